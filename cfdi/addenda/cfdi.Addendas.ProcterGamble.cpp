/*
 * Builds the ProcterGamble request for payment from one INI section and a set of fixed document
 * values; the CFDI itself is not read. The tree is filled from the top down and serialized under a
 * temporary root. Text edits then remove that root and put the namespace declaration on the
 * request, which relies on the request's type attribute being written first.
 */
#include "cfdi/addenda/cfdi.Addendas.ProcterGamble.h"

#include "base/KVX.Strings.h"
#include "cfdi/addenda/bindings/cfdi.Addendas.ProcterGamble_DataBinding.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaCampos.h"

namespace cfdi::addenda {

namespace pg = cfdi::Addendas::ProcterGamble_DataBinding;

void UnwrapAddendaProcterGamble(std::string& text) {
  text = kvx::ReplaceAll(text, "<Addenda>", "");
  text = kvx::ReplaceAll(text, "</Addenda>", "");
  // Matches only when type directly follows the element name. The replacement puts xmlns between
  // them, so running the edits again finds nothing and adds no second declaration.
  text = kvx::ReplaceAll(text, "<requestForPayment type=",
                         "<requestForPayment xmlns=\"" + std::string(cfdi::sellado::kNsCfd2) + "\" type=");
}

std::string AddendaProcterGambleFromIni(inifiles::TMemIniFile& ini,
                                        const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda&,
                                        const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante&, kvx::TDateTime) {
  // The section is read directly under its full name, and every key below must be spelled in full
  // too.
  const inifiles::TMemIniFile::TSectionView section = ini.ReadSectionView("Addenda_ProcterGamble");
  const auto value = [&](std::string_view key) { return section.Value(key); };

  pg::IXMLAddenda addenda = pg::NewAddenda();
  auto request = addenda->requestForPayment();
  // Must stay the first attribute of the request, because the namespace edit searches for
  // "<requestForPayment type=". With another one in front, the fragment would keep no namespace.
  request->Settype("SimpleInvoiceType");
  request->SetcontentVersion("1.3.1");
  request->SetdocumentStructureVersion("AMC7.1");
  request->SetdocumentStatus("ORIGINAL");

  auto identification = request->requestForPaymentIdentification();
  identification->SetentityType("INVOICE");
  identification->SetuniqueCreatorIdentification(
      value("RequestForPayment_RequestForPaymentIdentification_UniqueCreatorIdentification"));

  // The 0 in the key is the item's place in the list; just this one item is read.
  auto order = request->orderIdentification()->referenceIdentification()->Add();
  order->SetText(value("RequestForPayment_OrderIdentification_ReferenceIdentification_0_Text"));
  order->Settype("ON");

  auto first = request->AdditionalInformation()->Add();
  first->SetText(value("RequestForPayment_AdditionalInformation_0_1_Text"));
  first->Settype("IV");
  // Unlike the first reference, whose type is fixed, this one takes its type from the INI store as
  // well.
  auto second = request->AdditionalInformation()->Add();
  second->SetText(value("RequestForPayment_AdditionalInformation_0_2_Text"));
  second->Settype(value("RequestForPayment_AdditionalInformation_0_2_Type"));

  request->DeliveryNote()->referenceIdentification()->Add(
      value("RequestForPayment_DeliveryNote_ReferenceIdentification_2"));

  auto buyer = request->buyer();
  buyer->Setgln(kProcterGambleBuyerGln);
  buyer->contactInformation()->personOrDepartmentName()->Settext(
      value("RequestForPayment_Buyer_ContactInformation_PersonOrDepartmentName_Text"));

  auto currency = request->currency()->Add();
  currency->SetcurrencyISOCode(value("RequestForPayment_Currency_CurrencyISOCode"));
  currency->currencyFunction()->Add("BILLING_CURRENCY");

  // The key carries the Currency prefix although the element is a direct child of the request, so
  // the key cannot be derived from the element's place.
  request->SetshipmentDetail(value("RequestForPayment_Currency_ShipmentDetail"));

  std::string text = addenda->XML();
  UnwrapAddendaProcterGamble(text);
  return text;
}

}  // namespace cfdi::addenda
