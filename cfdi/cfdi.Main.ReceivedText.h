// The text of a received CFDI as the inbox stores it, made ready for the
// document holders and the validators: one decoding rule for loading and
// checking, in memory, and the refusals that keep a hostile file from ever
// reaching the XML parser.
//
// A stored text is either the XML itself or "(B64)" followed by the Base64
// of the file's bytes (in lines). The bytes are read by the rule of every
// text file (kvx::DecodeTextFileBytes): a UTF-8 byte-order mark skipped, a
// UTF-16 mark read as UTF-16, valid UTF-8 as it stands, anything else as
// Windows-1252 (so a Latin-1 file reads the same with its declaration or
// without). A declaration that names another encoding is rewritten to say
// UTF-8, which the text now is.
//
// Refused, with a reason that begins "Error al cargar el documento: ":
// - a DOCTYPE anywhere (no CFDI has one): nothing is ever expanded, fetched
//   or read, whatever entities it declares;
// - a NUL byte, or a text with no element at all (binary files);
// - elements nested deeper than kMaxReceivedXmlDepth (the document walkers
//   would otherwise need a stack as deep as the document);
// - an element left open at the end (a truncated file) or anything but
//   blanks, comments and processing instructions after the root;
// - a text above kMaxReceivedXmlBytes once decoded.
// `xsi:schemaLocation` is an attribute like any other: never fetched.
//
// Thread safety: pure functions.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cfdi {

inline constexpr size_t kMaxReceivedXmlDepth = 256;
inline constexpr size_t kMaxReceivedXmlBytes = 64u << 20;

struct TReceivedText {
  bool ok = false;
  std::string xml;    // UTF-8, when ok
  std::string error;  // the reason, when not ok
};

// The stored text (File_Text, Source_Text) decoded and checked.
TReceivedText ReceivedCfdiText(std::string_view stored);

// The same for the file's bytes themselves.
TReceivedText ReceivedCfdiBytes(std::string_view bytes);

}  // namespace cfdi
