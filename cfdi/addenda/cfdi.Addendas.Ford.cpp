#include "cfdi/addenda/cfdi.Addendas.Ford.h"

#include "cfdi/addenda/cfdi.Addendas.Common.h"

namespace cfdi::addenda {

namespace ford = cfdi::Addendas::Ford_DataBinding;

namespace {

constexpr std::string_view kAsnKeys[] = {"ASN1", "ASN2", "ASN3", "ASN4", "ASN5"};

}  // namespace

std::string AddendaFordFromIni(inifiles::TMemIniFile& ini,
                               const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda&,
                               const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante&, kvx::TDateTime) {
  const TAddendaSection section = AddendaSection(ini, "Ford");
  ford::IXMLAddenda addenda = ford::NewAddendaFord();
  addenda->SetAttribute("xsi:schemaLocation",
                        std::string(kFordNamespace) + " " + std::string(kFordNamespace) + "/cfdiAddendaFord_1_0.xsd");
  // The fragment stands inside the CFDI, whose root declares "xsi": the
  // declaration the layer adds to a document of its own is taken back.
  addenda->RemoveAttribute("xmlns:xsi");
  const ford::IXMLAddenda_FOMASN fomasn = addenda->FOMASN();
  fomasn->Setversion("1.0");
  fomasn->SetGSDB(section.Value("GSDB"));
  for (std::string_view key : kAsnKeys)
    if (const std::string_view asn = section.Value(key); !asn.empty()) fomasn->ASN()->Add(asn);
  return addenda->XML();
}

}  // namespace cfdi::addenda
