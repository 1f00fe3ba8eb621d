#include "cfdi/KVX.CfdiIni.h"

#include "base/KVX.Ini.h"
#include "cfdi/KVX.XMLs.h"
#include "cfdi/standard/cfdi.Standard.Ini2Xml33.h"
#include "core/KVX.ByteScan.h"

namespace kvx {

namespace {

// What cleaning (kvx::CadenaClean) would change in the text.
struct TUnclean {
  bool controls = false;  // a control character other than a line break
  bool bars = false;      // "|"
  bool tab_entity = false;  // "&#x9;"
  bool legacy_keys = false;  // an older tax key spelling (renamed for the document)
};

TUnclean FindUnclean(std::string_view text) {
  TUnclean u;
  u.controls = kvx::FindControl(text, kvx::kLineBreaks) != std::string_view::npos;
  u.bars = kvx::FindByte(text, '|') != std::string_view::npos;
  u.tab_entity = text.find("&#x9;") != std::string_view::npos;
  u.legacy_keys = cfdi::standard::HasLegacyTaxKeys(text);
  return u;
}

}  // namespace

TCfdiIni::TCfdiIni(std::string_view ini_text) : text_(ini_text) {
  const TUnclean u = FindUnclean(text_);
  clean_ = !u.controls && !u.bars && !u.tab_entity;
  legacy_keys_ = u.legacy_keys;
  // Cleaning changes no name, and no value from empty to given or back, when
  // it only turns "|" into "/" (no switch name or value holds either).
  switches_as_builders_ = !u.controls && !u.tab_entity;
}

inifiles::TMemIniFile& TCfdiIni::Builders() {
  if (!builders_loaded_) {
    // As kvx::CfdiIniSetText loads it (the scan for what to clean made once).
    if (clean_)
      IniSetText(builders_, text_);
    else
      IniSetText(builders_, CadenaClean(text_));
    builders_loaded_ = true;
  }
  return builders_;
}

const inifiles::TMemIniFile& TCfdiIni::Document() {
  if (!legacy_keys_) return Builders();
  if (!document_) {
    document_ = std::make_unique<inifiles::TMemIniFile>();
    CfdiIniSetText(*document_, cfdi::standard::RenameLegacyTaxKeys(text_));
  }
  return *document_;
}

const inifiles::TMemIniFile& TCfdiIni::Switches() {
  if (switches_as_builders_) return Builders();
  if (!switches_) {
    switches_ = std::make_unique<inifiles::TMemIniFile>();
    IniSetText(*switches_, text_);
  }
  return *switches_;
}

}  // namespace kvx
