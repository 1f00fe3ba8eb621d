/*
 * Fills a fixed XML text by replacing its placeholders one after another, without a binding. The
 * table pairs each INI key with its placeholder, and the builder only walks it.
 */
#include "cfdi/addenda/cfdi.Addendas.INSABI.h"

#include <string_view>

#include "base/KVX.Strings.h"
#include "cfdi/KVX.XMLs.h"

namespace cfdi::addenda {

namespace {

// Each placeholder must be spelt as in the table below: one without an entry there would reach the
// output unfilled.
constexpr std::string_view kTemplate =
    "<REM><NOS>*nos*</NOS><OR>*or*</OR><CLUES>*clues*</CLUES><CONTRATO>*contrato*</CONTRATO>"
    "<FEEX>*feex*</FEEX><FEEN>*feen*</FEEN><FERE>*fere*</FERE></REM>";

struct TPlaceholder {
  std::string_view key, placeholder;
};

// In the order they are filled.
constexpr TPlaceholder kPlaceholders[] = {
    {"NOS", "*nos*"},           {"OR", "*or*"},     {"CLUES", "*clues*"}, {"CONTRATO", "*contrato*"},
    {"FEEX", "*feex*"},         {"FEEN", "*feen*"}, {"FERE", "*fere*"},
};

}  // namespace

std::string AddendaINSABIFromIni(inifiles::TMemIniFile& ini,
                                 const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda&,
                                 const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante&, kvx::TDateTime) {
  const inifiles::TMemIniFile::TSectionView section = ini.ReadSectionView("Addenda_INSABI");
  // A working copy that each pass searches whole, earlier values included. With NOS "A&B" the
  // first pass gives <NOS>A&amp;B</NOS>.
  std::string text(kTemplate);
  // A value with "&" or "<" would leave the fragment ill-formed: escaped.
  for (const TPlaceholder& p : kPlaceholders)
    text = kvx::ReplaceAll(text, p.placeholder, kvx::XmlEscape(section.Value(p.key)));
  return text;
}

}  // namespace cfdi::addenda
