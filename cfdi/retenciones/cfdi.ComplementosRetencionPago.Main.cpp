#include "cfdi/retenciones/cfdi.ComplementosRetencionPago.Main.h"

#include "base/KVX.Strings.h"
#include "cfdi/KVX.RetencionesIni.h"
#include "cfdi/KVX.XMLs.h"
#include "cfdi/bindings/cfdi.Standard.CfdiRetencionPagov1_DataBinding.h"
#include "cfdi/retenciones/cfdi.ComplementosRetencionPago.Dividendos.h"
#include "cfdi/retenciones/cfdi.ComplementosRetencionPago.Intereses.h"
#include "cfdi/retenciones/cfdi.ComplementosRetencionPago.PlanesdeRetiro.h"
#include "platform/IniFiles.h"
#include "platform/Xml.XMLDoc.h"

namespace cfdi {

namespace ret = cfdi::Standard::CfdiRetencionPagov1_DataBinding;
namespace ri = cfdi::retenciones;

namespace {

using Builder = std::string (*)(const inifiles::TMemIniFile&, const ret::IXMLRetenciones&);

// The builders in their building order.
constexpr struct {
  uint32_t bit;
  Builder build;
} kBuilders[] = {
    {kRetencionDividendos, &DividendosFromIni},
    {kRetencionIntereses, &InteresesFromIni},
    {kRetencionPlanesderetiro, &PlanesderetiroFromIni},
};

// Every value entering the document is cleaned as every CFDI value is: a
// control character would make the XML not well-formed, a bar would split a
// field of the original string.
void Load(inifiles::TMemIniFile& ini, std::string_view ini_text) { kvx::CfdiIniSetText(ini, ini_text); }

uint32_t ComplementsOf(const inifiles::TMemIniFile& ini) {
  uint32_t bits = 0;
  if (ri::HasDividendos(ini)) bits |= kRetencionDividendos;
  if (ri::HasIntereses(ini)) bits |= kRetencionIntereses;
  if (ri::HasPlanesderetiro(ini)) bits |= kRetencionPlanesderetiro;
  return bits;
}

}  // namespace

uint32_t RetentionComplementsInIni(std::string_view ini_text) {
  inifiles::TMemIniFile ini;
  Load(ini, ini_text);
  return ComplementsOf(ini);
}

std::string InsertRetentionComplementsIntoXml(const std::string& xml_text, std::string_view ini_text) {
  inifiles::TMemIniFile ini;
  Load(ini, ini_text);
  const uint32_t bits = ComplementsOf(ini);
  if (bits == 0) return xml_text;

  std::string result = xml_text;
  for (const auto& row : kBuilders) {
    if (!(bits & row.bit)) continue;
    xml::IXMLDocument doc = xml::LoadXMLDocument(result);
    ret::IXMLRetenciones root = ret::GetRetenciones(doc);
    // A placeholder marks where the complement goes, in front of those built
    // before; its written form ("<retenciones:*complementoRetenciones*/>")
    // cannot occur in any complement's text.
    xml::IXMLNode placeholder = root->Complemento()->AddChild("*complementoRetenciones*", 0);
    const std::string marker = placeholder->XML();
    const std::string built = row.build(ini, root);
    result = kvx::ReplaceAll(root->XML(), marker, built);
  }
  return result;
}

}  // namespace cfdi
