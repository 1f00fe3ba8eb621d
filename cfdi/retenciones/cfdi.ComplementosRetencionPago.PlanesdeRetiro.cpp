/*
 * Turns the retirement-plans sections of the INI text into one planesderetiro11 element, and such
 * an element's text back into a bound object. The element is built in a document of its own and
 * leaves only as text, which InsertRetentionComplementsIntoXml puts in place of its placeholder.
 * The caller's root receives nothing here but the prefix declaration and the schema pair.
 */
#include "cfdi/retenciones/cfdi.ComplementosRetencionPago.PlanesdeRetiro.h"

#include "cfdi/KVX.RetencionesIni.h"
#include "cfdi/KVX.XMLs.h"
#include "cfdi/complementos/cfdi.complementos.Comun.h"
#include "platform/Xml.XMLDoc.h"

namespace cfdi {

namespace pr = cfdi::ComplementosRetencionPago::PlanesdeRetiro_DataBinding;
namespace ri = cfdi::retenciones;

std::string PlanesderetiroFromIni(const inifiles::TMemIniFile& ini,
                                  const cfdi::Standard::CfdiRetencionPagov1_DataBinding::IXMLRetenciones& root) {
  // An absent key and an empty one both read as "", so the code below treats them alike.
  auto read = [&](std::string_view section, std::string_view key) { return ini.ReadString(section, key, ""); };

  pr::IXMLPlanesderetiro planes = pr::NewPlanesderetiro();
  // This must happen during the build: the caller serialises the root right after it, and the
  // returned text relies on the root for its prefix.
  cfdi::complementos::AddComplementNamespace(*root, "planesderetiro11", kNsPlanesderetiro11, kXsdPlanesderetiro11);

  const std::string_view s = ri::kSectionPlanesderetiro;
  // Attributes in the schema's order: required ones always, the others only
  // when given.
  static constexpr struct {
    // Used both as INI key and as attribute name, so one spelling must fit both.
    const char* key;
    bool required;
  } kCampos[] = {
      {"Version", true},
      {"SistemaFinanc", true},
      {"MontTotAportAnioInmAnterior", false},
      {"MontIntRealesDevengAniooInmAnt", true},
      {"HuboRetirosAnioInmAntPer", true},
      {"MontTotRetiradoAnioInmAntPer", false},
      {"MontTotExentRetiradoAnioInmAnt", false},
      {"MontTotExedenteAnioInmAnt", false},
      {"HuboRetirosAnioInmAnt", true},
      {"MontTotRetiradoAnioInmAnt", false},
      {"NumReferencia", false},
  };
  for (const auto& campo : kCampos) {
    const std::string v = read(s, campo.key);
    if (campo.required)
      planes->SetAttribute(campo.key, kvx::ValueOrErrorMark(v));
    else if (!v.empty())
      planes->SetAttribute(campo.key, v);
  }

  // Here n is the whole section name, not its number. With sections 1, 2 and 4 filled, two
  // elements are added and section 4 is not reached.
  ri::WalkNumberedSections(ini, ri::kSectionPlanesConcepto, ri::kPlanesConceptoWalkKey, [&](const std::string& n) {
    pr::IXMLPlanesderetiro_AportacionesODepositos item = planes->Add();
    item->SetTipoAportacionODeposito(kvx::ValueOrErrorMark(read(n, "TipoAportacionODeposito")));
    item->SetMontAportODep(kvx::ValueOrErrorMark(read(n, "MontAportODep")));
    if (auto v = read(n, "RFCFiduciaria"); !v.empty()) item->SetRFCFiduciaria(v);
  });
  return planes->XML();
}

ComplementosRetencionPago::PlanesdeRetiro_DataBinding::IXMLPlanesderetiro PlanesderetiroFromXml(
    std::string_view text) {
  return ComplementosRetencionPago::PlanesdeRetiro_DataBinding::GetPlanesderetiro(xml::LoadXMLDocument(text));
}

}  // namespace cfdi
