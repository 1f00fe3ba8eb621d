// The AMECE 7.1 requestForPayment model in its three forms, one description
// (ProcterGamble's, Colgate's, Home Depot's): the same steps on each, what
// each writes. Colgate and ProcterGamble write nothing for "", Home Depot
// writes it; elements and attributes stand once reached, also by a read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cfdi/addenda/bindings/cfdi.Addendas.Amece71_DataBinding.h"
#include "cfdi/addenda/bindings/cfdi.Addendas.Colgate_DataBinding.h"
#include "cfdi/addenda/bindings/cfdi.Addendas.ProcterGamble_DataBinding.h"
#include "platform/Xml.XMLDoc.h"

namespace {

namespace colgate = cfdi::Addendas::Colgate_DataBinding;
namespace pg = cfdi::Addendas::ProcterGamble_DataBinding;
namespace amece = cfdi::Addendas::Amece71_DataBinding;

// The three wrappers share one shape, a doc that can print its XML and a Request() that yields
// requestForPayment, which lets Steps run the same lambdas on every form. Here the root is
// Addenda, so Request() goes through the document and makes the element on first use: a new
// document prints Addenda alone, and with requestForPayment inside after one call.
struct Colgate {
  colgate::IXMLAddenda doc = colgate::NewAddendaColgate();
  auto Request() { return doc->requestForPayment(); }
};
struct ProcterGamble {
  pg::IXMLAddenda doc = pg::NewAddenda();
  auto Request() { return doc->requestForPayment(); }
};
// This form has no Addenda around it. The document is requestForPayment itself, so Request()
// creates nothing and the first two steps print the same text.
struct HomeDepot {
  amece::IXMLrequestForPayment doc = amece::NewAddendaAmece71();
  auto Request() { return doc; }
};

// The XML of each step of the table below, in its order.
template <class Form>
std::vector<std::string> Steps() {
  std::vector<std::string> out;
  // Each step gets a fresh Form, so nothing reached in one step shows in the next, and its XML is
  // taken only after the lambda returns. One push for each call keeps the results in step with the
  // rows.
  const auto step = [&](auto&& write) {
    Form form;
    write(form);
    out.push_back(form.doc->XML());
  };
  step([](Form&) {});
  // The returned node is dropped on purpose: reaching it is what puts the element in the document.
  step([](Form& f) { f.Request(); });
  // Colgate and ProcterGamble skip the empty value, yet requestForPayment still appears because
  // Request() reached it before the setter ran.
  step([](Form& f) { f.Request()->Settype(""); });
  step([](Form& f) { f.Request()->buyer(); });
  step([](Form& f) { f.Request()->buyer()->gln(); });
  // Zero is a real number here and is written as such, not left out like an empty text. List
  // positions start at 0, so lineItem(1) is the second item, the one numbered 0.
  step([](Form& f) {
    f.Request()->lineItem()->Add()->Setnumber(1);
    f.Request()->lineItem()->Add()->Setnumber(0);
    EXPECT_EQ(f.Request()->lineItem()->Count(), 2);
    EXPECT_EQ(f.Request()->lineItem()->lineItem(1)->number(), 0);
  });
  // Unlike setting an empty text, reading the absent attribute leaves it in the document, empty,
  // in all three forms.
  step([](Form& f) { EXPECT_EQ(f.Request()->type(), ""); });
  // Escaping belongs to the printed XML only; the getter gives back the raw text that was set.
  step([](Form& f) {
    f.Request()->SetshipmentDetail("A&B<C");
    EXPECT_EQ(f.Request()->shipmentDetail(), "A&B<C");
  });
  // The error is caught inside the lambda so that the step still records its XML. The row then
  // proves that the failed access left no tax element behind.
  step([](Form& f) {
    try {
      f.Request()->tax()->tax(0);
      ADD_FAILURE() << "no error";
    } catch (const xml::EXMLDocError& e) {
      EXPECT_NE(std::string(e.what()).find("List index out of bounds"), std::string::npos) << e.what();
    }
  });
  return out;
}

// Rows and steps are matched by position alone, so a step added, removed or moved in Steps needs
// the same change here.
TEST(Amece71Model, OneDescriptionThreeForms) {
  struct Row {
    const char* name;
    std::string colgate, procter, homedepot;
  };
  const std::string rfp = "<requestForPayment/>";
  const std::vector<Row> rows = {
      {"a new document", "<Addenda/>", "<Addenda/>", rfp},
      {"requestForPayment read", "<Addenda>" + rfp + "</Addenda>", "<Addenda>" + rfp + "</Addenda>", rfp},
      {"type set to \"\"", "<Addenda>" + rfp + "</Addenda>", "<Addenda>" + rfp + "</Addenda>",
       "<requestForPayment type=\"\"/>"},
      {"buyer read", "<Addenda><requestForPayment><buyer/></requestForPayment></Addenda>",
       "<Addenda><requestForPayment><buyer/></requestForPayment></Addenda>",
       "<requestForPayment><buyer/></requestForPayment>"},
      {"buyer's gln read", "<Addenda><requestForPayment><buyer><gln/></buyer></requestForPayment></Addenda>",
       "<Addenda><requestForPayment><buyer><gln/></buyer></requestForPayment></Addenda>",
       "<requestForPayment><buyer><gln/></buyer></requestForPayment>"},
      {"two lineItem added, numbered 1 and 0",
       "<Addenda><requestForPayment><lineItem number=\"1\"/><lineItem number=\"0\"/></requestForPayment></Addenda>",
       "<Addenda><requestForPayment><lineItem number=\"1\"/><lineItem number=\"0\"/></requestForPayment></Addenda>",
       "<requestForPayment><lineItem number=\"1\"/><lineItem number=\"0\"/></requestForPayment>"},
      {"an attribute read stays, empty", "<Addenda><requestForPayment type=\"\"/></Addenda>",
       "<Addenda><requestForPayment type=\"\"/></Addenda>", "<requestForPayment type=\"\"/>"},
      {"& and < escaped",
       "<Addenda><requestForPayment><shipmentDetail>A&amp;B&lt;C</shipmentDetail></requestForPayment></Addenda>",
       "<Addenda><requestForPayment><shipmentDetail>A&amp;B&lt;C</shipmentDetail></requestForPayment></Addenda>",
       "<requestForPayment><shipmentDetail>A&amp;B&lt;C</shipmentDetail></requestForPayment>"},
      {"item 0 of an empty tax list", "<Addenda>" + rfp + "</Addenda>", "<Addenda>" + rfp + "</Addenda>", rfp},
  };
  const std::vector<std::string> colgate_steps = Steps<Colgate>();
  const std::vector<std::string> procter_steps = Steps<ProcterGamble>();
  const std::vector<std::string> homedepot_steps = Steps<HomeDepot>();
  // An assertion, not an expectation, because the loop below indexes the results by row. The other
  // two vectors come from the same template and so have the same length.
  ASSERT_EQ(colgate_steps.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].name);
    EXPECT_EQ(colgate_steps[i], rows[i].colgate);
    EXPECT_EQ(procter_steps[i], rows[i].procter);
    EXPECT_EQ(homedepot_steps[i], rows[i].homedepot);
  }
}

// Where the forms differ: DeliveryNote's items (Colgate's carry a type),
// specialInstruction and extendedAttributes (Home Depot's are lists).
TEST(Amece71Model, WhereTheFormsDiffer) {
  Colgate c;
  // Colgate's Add() returns a node that takes a text and a type. The type is set after the text
  // and still prints in the start tag.
  auto note = c.Request()->DeliveryNote()->referenceIdentification()->Add();
  note->SetText("DN-1");
  note->Settype("DQ");
  c.Request()->specialInstruction()->Add()->Settext("MIRO");
  c.Request()->lineItem()->Add()->extendedAttributes()->lotNumber()->SetproductionDate("2024-01-01");
  EXPECT_EQ(c.doc->XML(),
            "<Addenda><requestForPayment><DeliveryNote><referenceIdentification type=\"DQ\">DN-1"
            "</referenceIdentification></DeliveryNote><specialInstruction><text>MIRO</text></specialInstruction>"
            "<lineItem><extendedAttributes><lotNumber productionDate=\"2024-01-01\"/></extendedAttributes></lineItem>"
            "</requestForPayment></Addenda>");

  HomeDepot h;
  // Home Depot's items are plain texts, so Add takes the value directly and there is no type to
  // set.
  h.Request()->DeliveryNote()->referenceIdentification()->Add("DN-1");
  auto instruction = h.Request()->specialInstruction()->Add();
  instruction->Setcode("PUR");
  // One instruction holds several texts here, each appended by its own Add, where Colgate's sets a
  // single one with Settext.
  instruction->Add("uno");
  instruction->Add("dos");
  // Here extendedAttributes is itself the list of lotNumber elements, so Add() and Count() work on
  // it directly, while Colgate's offers one lotNumber reached by name.
  auto attributes = h.Request()->lineItem()->Add()->extendedAttributes();
  attributes->Add()->SetText("L1");
  attributes->Add()->SetText("L2");
  EXPECT_EQ(attributes->Count(), 2);
  EXPECT_EQ(h.doc->XML(),
            "<requestForPayment><DeliveryNote><referenceIdentification>DN-1</referenceIdentification></DeliveryNote>"
            "<specialInstruction code=\"PUR\"><text>uno</text><text>dos</text></specialInstruction><lineItem>"
            "<extendedAttributes><lotNumber>L1</lotNumber><lotNumber>L2</lotNumber></extendedAttributes></lineItem>"
            "</requestForPayment>");
}

}  // namespace
