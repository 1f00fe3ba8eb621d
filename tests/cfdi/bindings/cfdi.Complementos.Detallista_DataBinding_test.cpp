// The written-only bindings of the retail, electoral and fiscal-legends
// complements: how new elements are named (the prefix on the root and its
// chains of single children, none on list items), in which order children
// come out, and the typed and repeated values.
#include <gtest/gtest.h>

#include "cfdi/bindings/cfdi.Complementos.Detallista_DataBinding.h"
#include "cfdi/bindings/cfdi.Complementos.LeyendasFiscales_DataBinding.h"
#include "cfdi/bindings/cfdi.complementos.INE11_DataBinding.h"

namespace {

namespace det = cfdi::Complementos::Detallista_DataBinding;
namespace ine = cfdi::complementos::INE11_DataBinding;
namespace ley = cfdi::Complementos::LeyendasFiscales_DataBinding;

// The expected string is compared whole, so it pins names, nesting and the order of creation at
// once; moving a call above it changes the result.
TEST(DetallistaBinding, HeaderChildrenArePrefixedAndListItemsBare) {
  auto d = det::NewDetallista();
  EXPECT_EQ(d->XML(), "<detallista:detallista/>");
  // Calling the accessor of a single child is enough to create it, so the discarded result here
  // still puts an empty element in the output.
  d->shipmentDetail();
  d->buyer()->contactInformation();
  // On the root, specialInstruction() gives the list, which writes no element of its own; the
  // element appears with Add(). Each item is in turn the list of its text children.
  auto instruction = d->specialInstruction()->Add();
  instruction->Setcode("ZZZ");
  instruction->Add("uno");
  // Inserting at 0 pushes "uno" to index 1, which is what text(1) reads further down.
  instruction->Insert(0, "cero");
  // DeliveryNote() is called twice but creates one element: the second call finds the first one,
  // so both children end up under the same parent.
  d->DeliveryNote()->referenceIdentification()->Add("R1");
  d->DeliveryNote()->SetReferenceDate("");  // an empty text element stays, with both tags
  EXPECT_EQ(d->XML(),
            "<detallista:detallista><detallista:shipmentDetail/><detallista:buyer><detallista:contactInformation/>"
            "</detallista:buyer><specialInstruction code=\"ZZZ\"><text>cero</text><text>uno</text>"
            "</specialInstruction><detallista:DeliveryNote><referenceIdentification>R1</referenceIdentification>"
            "<detallista:ReferenceDate></detallista:ReferenceDate></detallista:DeliveryNote></detallista:detallista>");
  EXPECT_EQ(d->specialInstruction()->Count(), 1);
  EXPECT_EQ(d->specialInstruction()->specialInstruction(0)->text(1), "uno");
  EXPECT_EQ(d->DeliveryNote()->referenceIdentification()->referenceIdentification(0), "R1");
}

TEST(DetallistaBinding, LineItemsKeepTheOrderOfCreationAndANumberIsAWholeNumber) {
  auto d = det::NewDetallista();
  auto item = d->lineItem()->Add();
  item->Setnumber(3);
  item->Settype("SimpleInvoiceLineItemType");
  item->tradeItemIdentification()->Setgtin("7501234567890");
  item->netPrice()->SetAmount("2");
  item->grossPrice()->SetAmount("3");  // created after netPrice: written after it
  auto quantity = item->invoicedQuantity();
  quantity->SetunitOfMeasure("PZA");
  // The quantity is the element's own text, beside its unitOfMeasure attribute, so it needs
  // SetText instead of a child setter.
  quantity->SetText("4");
  auto total = item->totalLineAmount();
  total->grossAmount()->SetAmount("5");
  total->netAmount()->SetAmount("6");
  // This Amount hangs from the root's chain of single children and takes the prefix, while the
  // Amount elements below lineItem stay bare like the list item above them.
  d->totalAmount()->SetAmount("7");
  EXPECT_EQ(d->XML(),
            "<detallista:detallista><lineItem number=\"3\" type=\"SimpleInvoiceLineItemType\">"
            "<tradeItemIdentification><gtin>7501234567890</gtin></tradeItemIdentification>"
            "<netPrice><Amount>2</Amount></netPrice><grossPrice><Amount>3</Amount></grossPrice>"
            "<invoicedQuantity unitOfMeasure=\"PZA\">4</invoicedQuantity><totalLineAmount><grossAmount><Amount>5"
            "</Amount></grossAmount><netAmount><Amount>6</Amount></netAmount></totalLineAmount></lineItem>"
            "<detallista:totalAmount><detallista:Amount>7</detallista:Amount></detallista:totalAmount>"
            "</detallista:detallista>");
  EXPECT_EQ(d->lineItem()->lineItem(0)->number(), 3);
  // SetAttribute stores any text, past the typed setter. The conversion to a number happens on
  // reading, so the exception comes from number() and not from this line.
  item->SetAttribute("number", "tres");
  EXPECT_THROW(item->number(), xml::EConvertError);
  item->extendedAttributes()->Add()->SetproductionDate("2024-01-01");
  EXPECT_EQ(item->extendedAttributes()->Count(), 1);
}

TEST(IneAndLegendsBindings, ItemTagsAndNamespaces) {
  // INE is itself the list of its Entidad elements, and each Entidad the list of its Contabilidad
  // elements, so Add() is called on the nodes directly.
  auto i = ine::NewINE();
  i->SetVersion("1.1");
  i->SetIdContabilidad(7);
  auto entidad = i->Add();
  entidad->SetClaveEntidad("JAL");
  entidad->Add()->SetIdContabilidad(123456);
  EXPECT_EQ(i->XML(),
            "<ine:INE Version=\"1.1\" IdContabilidad=\"7\"><ine:Entidad ClaveEntidad=\"JAL\">"
            "<ine:Contabilidad IdContabilidad=\"123456\"/></ine:Entidad></ine:INE>");
  EXPECT_EQ(i->Entidad(0)->Contabilidad(0)->IdContabilidad(), 123456);

  // This root declares its namespace as the default one and carries no prefix, unlike the two
  // bindings above.
  auto l = ley::NewLeyendasFiscales();
  l->Setversion("1.0");
  l->Add()->SettextoLeyenda("b");
  // Inserted after "b" was added, yet written before it; "b" moves to index 1.
  l->Insert(0)->SettextoLeyenda("a");
  EXPECT_EQ(l->XML(),
            "<LeyendasFiscales xmlns=\"http://www.sat.gob.mx/leyendasFiscales\" version=\"1.0\">"
            "<Leyenda textoLeyenda=\"a\"/><Leyenda textoLeyenda=\"b\"/></LeyendasFiscales>");
  EXPECT_EQ(l->Leyenda(1)->textoLeyenda(), "b");
}

}  // namespace
