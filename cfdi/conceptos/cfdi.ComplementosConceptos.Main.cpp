/*
 * Puts the concept complements into a finished document by working on its text. The INI text is
 * first asked whether any concept wants one; if so, the document is loaded, placeholders are added
 * to it, and it is written out again with each placeholder replaced by its fragment. The overloads
 * that take INI text only load it and pass it on.
 */
#include "cfdi/conceptos/cfdi.ComplementosConceptos.Main.h"

#include "base/KVX.Ini.h"
#include "cfdi/KVX.CfdiIni.h"
#include "cfdi/KVX.XMLs.h"
#include "cfdi/conceptos/cfdi.ComplementoConceptos.PorCuentadeTerceros.h"
#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "platform/IniFiles.h"
#include "platform/Xml.XMLDoc.h"

namespace cfdi::complementosconceptos {

namespace c33 = cfdi::Standard::cfdv33_DataBinding;
namespace terceros = cfdi::complementoconceptos;

TComplementosConceptos ConceptComplementsInIni(std::string_view ini_text) {
  inifiles::TMemIniFile ini;
  kvx::IniSetText(ini, ini_text);
  return ConceptComplementsInIni(ini);
}

// The quantity and `rfc` tests match those of PorCuentadeTercerosFromIni and must change together
// with them, or a complement could be skipped. One hit is enough, since the set holds a kind once.
TComplementosConceptos ConceptComplementsInIni(const inifiles::TMemIniFile& ini) {
  TComplementosConceptos kinds;
  for (int n = 1; !ini.ReadString("Concepto" + std::to_string(n), "Cantidad", "").empty(); ++n) {
    std::string section = "Concepto" + std::to_string(n) + "ComplementoConceptoPorCuentadeTerceros";
    if (!ini.ReadString(section, "rfc", "").empty()) {
      kinds.insert(TComplementoConcepto::PorCuentadeTerceros);
      break;
    }
  }
  return kinds;
}

std::string InsertConceptComplementsIntoXml(const std::string& xml_text, std::string_view ini_text) {
  kvx::TCfdiIni ini(ini_text);
  return InsertConceptComplementsIntoXml(xml_text, ini);
}

std::string InsertConceptComplementsIntoXml(const std::string& xml_text, kvx::TCfdiIni& ini) {
  // Returning before the parse hands back the very same text, with no reformatting and no parse
  // error.
  if (ConceptComplementsInIni(ini.Switches()).empty()) return xml_text;
  auto doc = xml::LoadXMLDocument(xml_text);
  auto comprobante = c33::GetComprobante33(doc);
  terceros::TFragmentosConcepto fragmentos;
  terceros::PorCuentadeTercerosFromIni(ini.Builders(), comprobante, fragmentos);
  std::string text = comprobante->XML();
  for (const auto& f : fragmentos) {
    // The asterisk after the number keeps position 1 from matching the placeholder of position 10.
    std::string placeholder = "<cfdi:" + terceros::ConceptPlaceholderName(f.Posicion) + "/>";
    size_t pos = 0;
    while ((pos = text.find(placeholder, pos)) != std::string::npos) {
      text.replace(pos, placeholder.size(), f.Xml);
      // Moves past the pasted fragment, so its own content is not searched and the loop must end.
      pos += f.Xml.size();
    }
  }
  return text;
}

}  // namespace cfdi::complementosconceptos
