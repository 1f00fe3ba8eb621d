// A CFDI INI text read once for its document and every complement of it.
//
// The document's builder (Ini2Xml33), the complement switches
// (ComplementsInIni, ConceptComplementsInIni) and the complement builders
// each read the text by their own long-standing rule:
//   document ...... kvx::CfdiIniSetText of RenameLegacyTaxKeys(text);
//   switches ...... the text loaded as it stands (kvx::IniSetText);
//   builders ...... kvx::CfdiIniSetText of the text.
// The three stores are the same store for nearly every text, and a text of a
// thousand concepts and goods takes longer to load than to build: this
// object loads it once and hands that one store to each reader whose rule
// gives the same content, loading another only for a text where it differs
// (an older tax key spelling somewhere in it; a control character other than
// a line break, or a "&#x9;", which cleaning removes from a name or a value).
// Every reader thus sees exactly what it would have read from the text.
//
// The text is not copied: it must outlive the object. The stores are built
// on first use. An object belongs to one thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/IniFiles.h"

namespace kvx {

class TCfdiIni {
 public:
  // The text is not copied: it must outlive the reader (a temporary string
  // is refused).
  explicit TCfdiIni(std::string_view ini_text);
  explicit TCfdiIni(std::string&& ini_text) = delete;
  TCfdiIni(const TCfdiIni&) = delete;
  TCfdiIni& operator=(const TCfdiIni&) = delete;

  std::string_view Text() const { return text_; }

  // What the complement builders read: every value cleaned
  // (kvx::CfdiIniSetText of the text).
  inifiles::TMemIniFile& Builders();
  // What the document's builder reads: the older tax key spellings renamed,
  // then cleaned.
  const inifiles::TMemIniFile& Document();
  // What decides which complements the text asks for: the text as it stands.
  const inifiles::TMemIniFile& Switches();

 private:
  std::string_view text_;
  bool clean_ = false;                 // nothing in the text to clean
  bool legacy_keys_ = false;           // an older tax key spelling in the text
  bool switches_as_builders_ = false;  // cleaning changes no switch
  bool builders_loaded_ = false;
  inifiles::TMemIniFile builders_;
  std::unique_ptr<inifiles::TMemIniFile> document_;  // only when it differs from builders_
  std::unique_ptr<inifiles::TMemIniFile> switches_;  // likewise
};

}  // namespace kvx
