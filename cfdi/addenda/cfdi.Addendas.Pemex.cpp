/*
 * Builds the Pemex fragment from one INI section. The tree's root is the fragment itself, so the
 * namespace attributes are settled on it directly and its text is returned without any cutting.
 */
#include "cfdi/addenda/cfdi.Addendas.Pemex.h"

#include "cfdi/addenda/cfdi.Addendas.Common.h"
#include "core/KVX.Text.h"

namespace cfdi::addenda {

namespace pemex = cfdi::Addendas::Pemex_DataBinding;

std::string AddendaPemexFromIni(inifiles::TMemIniFile& ini,
                                const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda&,
                                const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante&, kvx::TDateTime) {
  const TAddendaSection section = AddendaSection(ini, "Pemex");
  // All nine values pass through here, so blanks around a key's value do not reach the XML.
  const auto value = [&](std::string_view key) { return kvx::TrimControls(section.Value(key)); };

  pemex::IXMLAddenda_Pemex addenda = pemex::NewAddendaPemex();
  addenda->SetAttribute("xmlns:pm", kPemexNamespace);
  // The attribute holds a pair parted by a blank: the namespace, then the schema file for it. Both
  // it and the "pm" declaration take the namespace from the binding's constant, so the two cannot
  // drift apart.
  addenda->SetAttribute("xsi:schemaLocation", std::string(kPemexNamespace) + " addenda-pemex-v2.xsd");
  // The fragment stands inside the CFDI, whose root declares "xsi": the
  // declaration the layer adds to a document of its own is taken back.
  addenda->RemoveAttribute("xmlns:xsi");
  addenda->SetCONTRATO(value("CONTRATO"));
  addenda->SetO_SURTIMIENTO(value("O_SURTIMIENTO"));
  addenda->SetC_GESTOR(value("C_GESTOR"));
  addenda->SetPOSICIONAP(value("POSICIONAP"));
  addenda->SetENTRADA(value("ENTRADA"));
  addenda->SetCEJECUTOR(value("CEJECUTOR"));
  addenda->SetRECEPSAP(value("RECEPSAP"));
  addenda->SetEJERCICIO(value("EJERCICIO"));
  addenda->SetNREMISION(value("NREMISION"));
  return addenda->XML();
}

}  // namespace cfdi::addenda
