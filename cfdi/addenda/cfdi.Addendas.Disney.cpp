/*
 * Builds the Disney fragment in two stages: the binding is filled from the INI section and
 * serialised, then the wrapper element it was serialised in is cut out of the text. Only the
 * second stage works on plain text.
 */
#include "cfdi/addenda/cfdi.Addendas.Disney.h"

#include "cfdi/addenda/bindings/cfdi.Addendas.Disney_DataBinding.h"
#include "cfdi/addenda/cfdi.Addendas.Common.h"

namespace cfdi::addenda {

namespace disney = cfdi::Addendas::Disney_DataBinding;

namespace {

// Both tags are matched as literal text, so a wrapper written with an attribute or a prefix would
// stay. Values cannot match, since XML text has no bare "<" inside an attribute value.
constexpr TUnwrapEdit kUnwrap[] = {{"<Addenda>", ""}, {"</Addenda>", ""}};

}  // namespace

void UnwrapAddendaDisney(std::string& text) { UnwrapAddenda(text, kUnwrap); }

std::string AddendaDisneyFromIni(inifiles::TMemIniFile& ini,
                                 const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda&,
                                 const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante&, kvx::TDateTime) {
  const TAddendaSection section = AddendaSection(ini, "Disney");
  disney::IXMLAddendaType addenda = disney::NewAddendaDisney();
  const disney::IXMLSupplierInformationType supplier = addenda->Disney()->SupplierInformation();
  supplier->SetContactName(section.Value("SupplierInformation_ContactName"));
  supplier->SetPhoneNumber(section.Value("SupplierInformation_PhoneNumber"));
  supplier->SetEmail(section.Value("SupplierInformation_Email"));
  supplier->SetNumber(section.Value("SupplierInformation_Number"));
  const disney::IXMLTransactionType transaction = addenda->Disney()->Transaction();
  transaction->SetPurchaseOrder(section.Value("Transaction_PurchaseOrder"));
  transaction->SetGoodReceipt(section.Value("Transaction_GoodReceipt"));
  transaction->SetCasualBuyerEmail(section.Value("Transaction_CasualBuyerEmail"));
  // The wrapper is the binding's document element, so it can go only after serialising.
  std::string text = addenda->XML();
  UnwrapAddendaDisney(text);
  return text;
}

}  // namespace cfdi::addenda
