// Fixed-width padding, character filters, hexadecimal text and loading a text
// file whatever its encoding.
//
// Texts are UTF-8; every count and position is in Unicode characters, not
// bytes. The padding functions build the fixed-width records of the payroll
// social-security files, the day books and the client exports.
//
// Thread safety: pure functions.
#pragma once

#include <bitset>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/KVX.Error.h"

namespace kvx {

// A text that does not read as the number it must hold.
class EConvertError : public kvx::EKVXError {
 public:
  using kvx::EKVXError::EKVXError;
};

// A set of character codes 0 to 255.
using TSysCharSet = std::bitset<256>;
// The set of the characters of a UTF-8 text (those above 255 are left out).
TSysCharSet CharSetOf(std::string_view chars);
// The set of the codes first to last.
TSysCharSet CharSetRange(unsigned char first, unsigned char last);

// Each pair of hexadecimal digits (either case) from the start becomes the
// character of that code (0 to 255): "303031" gives "001". An odd last
// character is dropped; a pair that is not hexadecimal raises EConvertError.
std::string HexToText(std::string_view hex);

// Only the characters whose code is in the set (a character above 255 is
// always dropped); without them (a character above 255 is always kept).
std::string KeepChars(std::string_view text, const TSysCharSet& chars);
std::string RemoveChars(std::string_view text, const TSysCharSet& chars);

// The file's lines, each ending in CR LF (the last one too), decoded by the
// rule of every text file (kvx::DecodeTextFileBytes: byte-order marks,
// UTF-16, UTF-8, else Windows-1252). "" for a file that is missing or cannot
// be read; never raises.
std::string LoadTextFile(const std::string& file_name);

// Fixed width n. A longer text is cut to n characters (the left ones dropped
// by the ...Left functions, the right ones by the ...Right functions); a
// shorter one is filled with at most ten zeros or 45 blanks, so the result is
// shorter than n when n exceeds the text's length by more than that. n <= 0
// gives "". PadZerosLeft("123", 5) == "00123"; PadZerosLeft("1", 15) has 11
// characters.
std::string PadZerosLeft(std::string_view text, int n);
std::string PadZerosRight(std::string_view text, int n);
std::string PadSpacesLeft(std::string_view text, int n);
std::string PadSpacesRight(std::string_view text, int n);

// Every occurrence of `from` replaced by `to`, left to right, the inserted
// text never searched again. An empty `from` leaves the text as it is.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);

// A `from` and the text that takes its place.
struct TReplacement {
  std::string_view from, to;
};

// Every occurrence of each pair's `from` replaced by its `to` in one pass,
// left to right, the inserted text never searched again; where two `from`s
// start at the same place the earlier pair is taken. A pair whose `from` is
// empty is passed over. The text is copied once, its final size known first.
std::string ReplaceAll(std::string_view text, std::initializer_list<TReplacement> pairs);

}  // namespace kvx
