// The ProcterGamble requestForPayment: its binding writes what it is told
// where it is first reached, and the builder's fragment from the INI text.
#include "cfdi/addenda/cfdi.Addendas.ProcterGamble.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cfdi/addenda/bindings/cfdi.Addendas.ProcterGamble_DataBinding.h"
#include "platform/Xml.XMLDoc.h"

namespace {

namespace pg = cfdi::Addendas::ProcterGamble_DataBinding;
using cfdi::addenda::AddendaProcterGambleFromIni;

TEST(ProcterGambleBinding, WritesWhatItIsToldWhereItIsFirstReached) {
  struct Case {
    const char* name;
    // What the row does to a new document. The lambdas capture nothing, which is what lets them
    // convert to this plain function pointer.
    void (*write)(const pg::IXMLAddenda&);
    std::string xml;
  };
  // Each row gives the complete XML after its calls, so an element created by accident fails as
  // surely as a missing one.
  const std::vector<Case> cases = {
      {"new document", [](const pg::IXMLAddenda&) {}, "<Addenda/>"},
      {"created on first read and once",
       [](const pg::IXMLAddenda& a) {
         // Merely asking for a child creates it. The later calls find the same element, so three
         // reads of requestForPayment and two of AdditionalInformation leave one of each.
         a->requestForPayment();
         a->requestForPayment()->AdditionalInformation();
         a->requestForPayment()->AdditionalInformation();
       },
       "<Addenda><requestForPayment><AdditionalInformation/></requestForPayment></Addenda>"},
      {"\"x\" then \"\" keeps \"x\"; \"\" alone writes nothing",
       [](const pg::IXMLAddenda& a) {
         // An empty text neither clears nor creates: type keeps "x", and shipmentDetail and
         // DeliveryDate, never given a value, leave no empty element behind.
         auto r = a->requestForPayment();
         r->Settype("x");
         r->Settype("");
         r->SetshipmentDetail("");
         r->SetDeliveryDate("");
       },
       "<Addenda><requestForPayment type=\"x\"/></Addenda>"},
      {"order as written",
       [](const pg::IXMLAddenda& a) {
         // Children stand in the order they were first reached, shipmentDetail before buyer, and
         // attributes in the order they were set, documentStatus before type. A builder that needs
         // a given order has to make its calls in that order.
         auto r = a->requestForPayment();
         r->SetshipmentDetail("s");
         r->buyer()->Setgln("g");
         r->SetdocumentStatus("ORIGINAL");
         r->Settype("t");
       },
       "<Addenda><requestForPayment documentStatus=\"ORIGINAL\" type=\"t\"><shipmentDetail>s</shipmentDetail>"
       "<buyer><gln>g</gln></buyer></requestForPayment></Addenda>"},
      {"two Add on AdditionalInformation, an empty text-list item, number 0",
       [](const pg::IXMLAddenda& a) {
         // Each Add makes a new element, even next to one of the same name. Unlike a setter given
         // "", Add("") on the text list does write its element, as an opening and a closing tag,
         // whereas the item with only a type closes itself. A number of 0 is a value and is
         // written, not taken for empty.
         auto r = a->requestForPayment();
         r->AdditionalInformation()->Add()->SetText("a");
         r->AdditionalInformation()->Add()->Settype("IV");
         r->DeliveryNote()->referenceIdentification()->Add("");
         r->lineItem()->Add()->Setnumber(0);
       },
       "<Addenda><requestForPayment><AdditionalInformation><referenceIdentification>a</referenceIdentification>"
       "<referenceIdentification type=\"IV\"/></AdditionalInformation><DeliveryNote><referenceIdentification>"
       "</referenceIdentification></DeliveryNote><lineItem number=\"0\"/></requestForPayment></Addenda>"},
      {"names in their exact case",
       [](const pg::IXMLAddenda& a) {
         // The names go out letter for letter, aditionalQuantity with a single d and a small a,
         // QuantityType with a capital. Changing a spelling in the binding changes the XML.
         auto item = a->requestForPayment()->lineItem()->Add();
         item->aditionalQuantity()->Add()->SetQuantityType("NUM");
         a->requestForPayment()->paymentTerms()->SetPaymentTermsRelationTime("REFERENCE_AFTER");
       },
       "<Addenda><requestForPayment><lineItem><aditionalQuantity QuantityType=\"NUM\"/></lineItem>"
       "<paymentTerms PaymentTermsRelationTime=\"REFERENCE_AFTER\"/></requestForPayment></Addenda>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new document for each row, so no element made by an earlier row can satisfy or spoil the
    // next one.
    pg::IXMLAddenda a = pg::NewAddenda();
    c.write(a);
    EXPECT_EQ(a->XML(), c.xml);
  }
  // Asking for the list adds no item: the count is 0 until Add, then 1. Items are indexed from 0,
  // and the one read back must be the very node that Add returned, not a copy.
  pg::IXMLAddenda a = pg::NewAddenda();
  auto list = a->requestForPayment()->currency();
  EXPECT_EQ(list->Count(), 0);
  auto added = list->Add();
  EXPECT_EQ(list->Count(), 1);
  EXPECT_TRUE(list->currency(0)->SameNode(added));
}

TEST(AddendaProcterGambleFromIni, FixedValuesKeysAndOrder) {
  // The opening tag that both rows expect. None of its values comes from a key in the rows, so
  // they must appear whatever the INI holds.
  const std::string ns = "<requestForPayment xmlns=\"http://www.sat.gob.mx/cfd/2\" type=\"SimpleInvoiceType\" "
                         "contentVersion=\"1.3.1\" documentStructureVersion=\"AMC7.1\" documentStatus=\"ORIGINAL\">";
  struct Case {
    const char* name;
    std::string section;
    std::string fragment;
  };
  // The first row shows where values land: of the two creator lines U-1 wins, the second reference
  // takes its type ATZ from a key while the first has a fixed IV, and the ShipmentDetail key,
  // though named under Currency, is written after the currency element. The second row finds its
  // key in lower case and shows what absent keys leave: empty reference elements, an empty
  // personOrDepartmentName, a currency without its code, the second reference without a type, and
  // no shipmentDetail.
  const std::vector<Case> cases = {
      {"all nine keys, markup escaped, a repeated key's first line",
       "RequestForPayment_RequestForPaymentIdentification_UniqueCreatorIdentification=U-1\n"
       "RequestForPayment_RequestForPaymentIdentification_UniqueCreatorIdentification=U-2\n"
       "RequestForPayment_OrderIdentification_ReferenceIdentification_0_Text=PO&1\n"
       "RequestForPayment_AdditionalInformation_0_1_Text=A1\n"
       "RequestForPayment_AdditionalInformation_0_2_Text=A2<\n"
       "RequestForPayment_AdditionalInformation_0_2_Type=ATZ\n"
       "RequestForPayment_DeliveryNote_ReferenceIdentification_2=DN\n"
       "RequestForPayment_Buyer_ContactInformation_PersonOrDepartmentName_Text=Compras\n"
       "RequestForPayment_Currency_CurrencyISOCode=MXN\n"
       "RequestForPayment_Currency_ShipmentDetail=Envío 7\n",
       ns + "<requestForPaymentIdentification><entityType>INVOICE</entityType>"
            "<uniqueCreatorIdentification>U-1</uniqueCreatorIdentification></requestForPaymentIdentification>"
            "<orderIdentification><referenceIdentification type=\"ON\">PO&amp;1</referenceIdentification>"
            "</orderIdentification><AdditionalInformation><referenceIdentification type=\"IV\">A1"
            "</referenceIdentification><referenceIdentification type=\"ATZ\">A2&lt;</referenceIdentification>"
            "</AdditionalInformation><DeliveryNote><referenceIdentification>DN</referenceIdentification>"
            "</DeliveryNote><buyer><gln>XXXXXXXXXXXXX</gln><contactInformation><personOrDepartmentName>"
            "<text>Compras</text></personOrDepartmentName></contactInformation></buyer><currency "
            "currencyISOCode=\"MXN\">"
            "<currencyFunction>BILLING_CURRENCY</currencyFunction></currency><shipmentDetail>Envío 7"
            "</shipmentDetail></requestForPayment>"},
      {"only the creator's identification",
       "requestforpayment_requestforpaymentidentification_uniquecreatoridentification=U\n",
       ns + "<requestForPaymentIdentification><entityType>INVOICE</entityType>"
            "<uniqueCreatorIdentification>U</uniqueCreatorIdentification></requestForPaymentIdentification>"
            "<orderIdentification><referenceIdentification type=\"ON\"></referenceIdentification>"
            "</orderIdentification><AdditionalInformation><referenceIdentification type=\"IV\">"
            "</referenceIdentification><referenceIdentification></referenceIdentification>"
            "</AdditionalInformation><DeliveryNote><referenceIdentification></referenceIdentification>"
            "</DeliveryNote><buyer><gln>XXXXXXXXXXXXX</gln><contactInformation><personOrDepartmentName/>"
            "</contactInformation></buyer><currency><currencyFunction>BILLING_CURRENCY</currencyFunction>"
            "</currency></requestForPayment>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    inifiles::TMemIniFile ini;
    // FirstWins is what makes the repeated creator key give U-1; the section's lines follow its
    // heading directly, so each needs its own line end.
    ini.SetText("[Addenda_ProcterGamble]\n" + c.section, inifiles::TRepeatedKey::FirstWins);
    // Both pointers are null and the last argument is 0, so the expected fragment rests on the INI
    // text alone.
    const std::string out = AddendaProcterGambleFromIni(ini, nullptr, nullptr, 0);
    EXPECT_EQ(out, c.fragment);
  }
}

}  // namespace
