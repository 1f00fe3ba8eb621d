// The Soriana delivery-note addenda on documents the stamped fixtures do not
// cover: the format's own worked example, byte for byte; the IVA of the
// document (its transfers summed) and of each article (its own concept's
// rate); the delivery-note number without series or folio; the discount.
// The case folders (cases/SorianaRemision/) hold the stamped documents.
#include "cfdi/addenda/cfdi.Addendas.SorianaRemision.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "BoundCfdi33.h"
#include "core/KVX.DateTime.h"

namespace {

using cfdi::addenda::AddendaSorianaRemisionFromIni;
using zzz::test::BuildOn;
using zzz::test::Cfdi33;
using zzz::test::Concepto;

// Midnight of a fixed day, passed to the builder as the building day. It gives FechaRemision
// 2024-03-05T00:00:00 whatever day the tests run. WorkedExample sets the document's own Fecha to
// 2023-11-30, so a builder reading the wrong date would show.
const kvx::TDateTime kDay = kvx::EncodeDate(2024, 3, 5);
// Ends in a line break so that a test can append more keys and have them fall in the same section,
// as SparseArticleInTheBindingsForm does.
const std::string kIni = "[Addenda_SorianaRemision]\nDSCargaRemisionProv_Remision_Proveedor=12345\n";

// Returns only the attributes, and callers wrap them in the element. The arguments are pasted in
// as they are, so a value with markup must come already escaped. Without an importe the attribute
// is left out altogether, which is not the same as an empty one.
std::string Traslado(const std::string& impuesto, const std::string& tasa, const std::string& importe = "") {
  return "Impuesto=\"" + impuesto + "\" TipoFactor=\"Tasa\" TasaOCuota=\"" + tasa + "\"" +
         (importe.empty() ? "" : " Importe=\"" + importe + "\"");
}

// An empty list would still give an Impuestos element with an empty Traslados inside, so a caller
// wanting a document without taxes must skip the call.
std::string DocumentTaxes(const std::vector<std::string>& traslados) {
  std::string out;
  for (const std::string& t : traslados) out += "<cfdi:Traslado " + t + "/>";
  return "<cfdi:Impuestos><cfdi:Traslados>" + out + "</cfdi:Traslados></cfdi:Impuestos>";
}

// Series A, folio 15, one IVA transfer, two concepts: only the supplier
// given, the building day 2024-03-05.
TEST(AddendaSorianaRemisionFromIni, WorkedExample) {
  // The concept taxes are 60.00 x 0.16 = 9.60 and 40.00 x 0.16 = 6.40, which agree with the
  // document's single transfer of 16.00.
  const std::string xml = Cfdi33(
      "Serie=\"A\" Folio=\"15\" Fecha=\"2023-11-30T23:59:59\" SubTotal=\"100.00\" Total=\"116.00\" "
      "TipoDeComprobante=\"I\"",
      "<cfdi:Conceptos>" +
          Concepto("NoIdentificacion=\"C-1\" Cantidad=\"1\" ValorUnitario=\"60.00\" Importe=\"60.00\"",
                   {Traslado("002", "0.160000", "9.60")}) +
          Concepto("NoIdentificacion=\"C-2\" Cantidad=\"2\" ValorUnitario=\"20.00\" Importe=\"40.00\"",
                   {Traslado("002", "0.160000", "6.40")}) +
          "</cfdi:Conceptos>" + DocumentTaxes({Traslado("002", "0.160000", "16.00")}));
  // The part both articles share, with three marks for what differs: % in the code, Q for the
  // quantity and V for the unit cost.
  const std::string articulo =
      "<Proveedor>12345</Proveedor><Remision>A-15</Remision><Codigo>C-%</Codigo>"
      "<CantidadUnidadCompra>Q</CantidadUnidadCompra><CostoNetoUnidadCompra>V</CostoNetoUnidadCompra>"
      "<PorcentajeIEPS>0</PorcentajeIEPS><PorcentajeIVA>0.160000</PorcentajeIVA></Articulos>";
  // Puts one article's values in place of the marks. Q and V are searched with the brackets around
  // them because a bare V also stands in the tag name PorcentajeIVA. The number n serves twice:
  // "2" gives RowOrder 2 and code C-2.
  const auto line = [&](const std::string& n, const std::string& q, const std::string& v) {
    std::string text = "<Articulos Id=\"Remision1\" RowOrder=\"" + n + "\">" + articulo;
    text.replace(text.find('%'), 1, n);
    text.replace(text.find(">Q<"), 3, ">" + q + "<");
    text.replace(text.find(">V<"), 3, ">" + v + "<");
    return text;
  };
  // Comparing the whole text also fixes the order of the elements and the absence of those with no
  // value here, such as Tienda and FolioPedido.
  EXPECT_EQ(BuildOn(&AddendaSorianaRemisionFromIni, xml, kIni, kDay),
            "<DSCargaRemisionProv xmlns=\"http://www.sat.gob.mx/cfd/2\"><Remision Id=\"Remision1\" RowOrder=\"0\">"
            "<Proveedor>12345</Proveedor><Remision>A-15</Remision><Consecutivo>0</Consecutivo>"
            "<FechaRemision>2024-03-05T00:00:00</FechaRemision><TipoMoneda>1</TipoMoneda>"
            "<CumpleReqFiscales>true</CumpleReqFiscales><Subtotal>100.00</Subtotal><Descuentos>0</Descuentos>"
            "<IEPS>0</IEPS><IVA>16.00</IVA><OtrosImpuestos>0</OtrosImpuestos><Total>116.00</Total>"
            "<CantidadPedidos>1</CantidadPedidos></Remision><Pedidos Id=\"Remision1\" RowOrder=\"1\">"
            "<Proveedor>12345</Proveedor><Remision>A-15</Remision><CantidadArticulos>2</CantidadArticulos>"
            "</Pedidos>" +
                line("1", "1", "60.00") + line("2", "2", "20.00") + "</DSCargaRemisionProv>");
}

// IVA is every IVA transfer of the document ("002" or "IVA"), summed
// exactly; each article carries its own concept's IVA rate, "0" for a
// concept without one or exempt from it.
TEST(AddendaSorianaRemisionFromIni, DocumentIvaSummedArticleRatesTheirOwn) {
  struct Case {
    const char* name;
    std::vector<std::string> document;
    // One inner list for each concept, holding its transfers; an empty inner list is a concept
    // without taxes.
    std::vector<std::vector<std::string>> concepts;
    std::string iva;
    // One expected rate for each concept, in document order.
    std::vector<std::string> rates;
  };
  // In "two IVA rates" the first concept lists its 003 transfer before the 002 one, so the rate
  // has to be chosen by tax and not by position. In the decimals case 16.5 + 0.255 must come out
  // as 16.755, neither rounded to two places nor padded.
  const std::vector<Case> cases = {
      {"named IVA", {Traslado("IVA", "0.160000", "16.00")}, {{Traslado("IVA", "0.160000", "16.00")}}, "16.00",
       {"0.160000"}},
      {"IEPS and ISR do not count",
       {Traslado("003", "0.080000", "8.00"), Traslado("001", "0.100000", "10.00")},
       {{Traslado("003", "0.080000", "8.00")}, {Traslado("001", "0.100000", "10.00")}},
       "0",
       {"0", "0"}},
      {"two IVA rates",
       {Traslado("002", "0.160000", "16.00"), Traslado("002", "0.080000", "4.00")},
       {{Traslado("003", "0.080000", "8.00"), Traslado("002", "0.160000", "16.00")},
        {Traslado("002", "0.080000", "4.00")}},
       "20.00",
       {"0.160000", "0.080000"}},
      {"sum keeps the most decimals",
       {Traslado("002", "0.160000", "16.5"), Traslado("IVA", "0.000000", "0.255")},
       {{Traslado("002", "0.160000", "16.5")}, {}},
       "16.755",
       {"0.160000", "0"}},
      {"no taxes", {}, {{}, {}}, "0", {"0", "0"}},
      {"an exempt concept among taxed ones",
       {Traslado("002", "0.160000", "16.00")},
       {{"Impuesto=\"002\" TipoFactor=\"Exento\""}, {Traslado("002", "0.160000", "16.00")}, {}},
       "16.00",
       {"0", "0.160000", "0"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string conceptos;
    for (const auto& own : c.concepts) {
      std::string xml_of;
      conceptos += "<cfdi:Concepto NoIdentificacion=\"X\" Cantidad=\"1\" ValorUnitario=\"1\">";
      for (const std::string& t : own) xml_of += "<cfdi:Traslado " + t + "/>";
      // A concept without transfers gets no Impuestos element at all, so the builder also meets
      // the case where the whole branch is absent.
      if (!xml_of.empty())
        conceptos += "<cfdi:Impuestos><cfdi:Traslados>" + xml_of + "</cfdi:Traslados></cfdi:Impuestos>";
      conceptos += "</cfdi:Concepto>";
    }
    const std::string xml = Cfdi33("Serie=\"A\" Folio=\"1\" TipoDeComprobante=\"I\"",
                                   "<cfdi:Conceptos>" + conceptos + "</cfdi:Conceptos>" +
                                       (c.document.empty() ? "" : DocumentTaxes(c.document)));
    const std::string out = BuildOn(&AddendaSorianaRemisionFromIni, xml, kIni, kDay);
    // The opening bracket keeps this search from matching inside PorcentajeIVA, so only the
    // document's amount can satisfy it.
    EXPECT_NE(out.find("<IVA>" + c.iva + "</IVA>"), std::string::npos) << out;
    std::vector<std::string> rates;
    // Collects the rates in the order written. The 15 is the length of the opening tag, so the
    // copied text runs from just after it to the next bracket.
    for (size_t at = out.find("<PorcentajeIVA>"); at != std::string::npos; at = out.find("<PorcentajeIVA>", at + 1))
      rates.push_back(out.substr(at + 15, out.find('<', at + 15) - at - 15));
    // Comparing whole lists also catches an article missing, added or out of order.
    EXPECT_EQ(rates, c.rates) << out;
  }
  // Both lists hold two transfers, because the amounts must be read as numbers to be added;
  // EveryWrittenValueEscaped shows a lone amount passing through as text. In the second list each
  // amount is acceptable alone, but their sum, 922337203685477.5808, is 2^63 ten-thousandths, one
  // more than a signed 64-bit integer holds. The error names the transfer at which the sum goes
  // over.
  const std::pair<std::vector<std::string>, std::string> kRefused[] = {
      {{Traslado("002", "0.160000", "16,00"), Traslado("002", "0.080000", "4.00")},
       "Addenda SorianaRemision: Traslado Importe='16,00' no es un importe"},
      {{Traslado("002", "0.160000", "922337203685477"), Traslado("002", "0.080000", "0.5808")},
       "Addenda SorianaRemision: Traslado Importe='0.5808' lleva el IVA fuera del rango de los números"},
  };
  for (const auto& [traslados, error] : kRefused) {
    try {
      BuildOn(&AddendaSorianaRemisionFromIni, Cfdi33("TipoDeComprobante=\"I\"", DocumentTaxes(traslados)), kIni,
              kDay);
      // Reached only if the builder accepted the amounts. An exception of another type is not
      // caught here and fails the test by itself.
      ADD_FAILURE() << "no error: " << error;
    } catch (const cfdi::addenda::EAddendaError& e) {
      EXPECT_EQ(std::string(e.what()), error);
    }
  }
}

TEST(AddendaSorianaRemisionFromIni, DeliveryNoteNumberAndDiscount) {
  struct Case {
    // The expected texts are whole elements; an empty remision means that no such element may be
    // written.
    std::string attributes, remision, descuentos;
  };
  // An empty series must leave no dash behind, so folio 15 alone gives 15 and not -15. The second
  // document has neither series nor folio.
  const std::vector<Case> cases = {
      {"Serie=\"\" Folio=\"15\"", "<Remision>15</Remision>", "<Descuentos>0</Descuentos>"},
      {"Descuento=\"10.00\"", "", "<Descuentos>10.00</Descuentos>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    const std::string out = BuildOn(&AddendaSorianaRemisionFromIni,
                                    Cfdi33(c.attributes + " TipoDeComprobante=\"I\"",
                                           "<cfdi:Conceptos>" + Concepto("Cantidad=\"1\"") + "</cfdi:Conceptos>"),
                                    kIni, kDay);
    std::string numbers;
    // The block that is also called Remision carries attributes, so its opening tag does not match
    // this search. The 11 is the length of the closing tag, which is kept in the copied text.
    for (size_t at = out.find("<Remision>"); at != std::string::npos; at = out.find("<Remision>", at + 1))
      numbers += out.substr(at, out.find("</Remision>", at) + 11 - at);
    // The number stands once in each of the Remision, Pedidos and Articulos blocks, hence three
    // times with the single concept used here.
    EXPECT_EQ(numbers, c.remision.empty() ? "" : c.remision + c.remision + c.remision) << out;
    EXPECT_NE(out.find(c.descuentos), std::string::npos) << out;
  }
}

// The order counts the articles written: children of cfdi:Conceptos that are
// no concepts of the CFDI's namespace count none.
TEST(AddendaSorianaRemisionFromIni, OrderCountsTheArticles) {
  // Each element fails one half of the match: the first has the right local name in another
  // namespace, the second the right namespace with another name.
  const std::string others = "<x:Concepto xmlns:x=\"urn:x\" Cantidad=\"9\"/><cfdi:Otro/>";
  const struct {
    std::string conceptos;
    int articles;
  } cases[] = {
      {Concepto("Cantidad=\"1\"") + others + Concepto("Cantidad=\"2\""), 2},
      {others, 0},
      {Concepto("Cantidad=\"1\""), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.conceptos);
    const std::string out =
        BuildOn(&AddendaSorianaRemisionFromIni,
                Cfdi33("TipoDeComprobante=\"I\"", "<cfdi:Conceptos>" + c.conceptos + "</cfdi:Conceptos>"), kIni, kDay);
    int written = 0;
    // The space after the name limits the match to the article blocks, since their opening tag
    // carries attributes and that of CantidadArticulos differs.
    for (size_t at = out.find("<Articulos "); at != std::string::npos; at = out.find("<Articulos ", at + 1)) ++written;
    EXPECT_EQ(written, c.articles) << out;
    // With no articles the count must still be written, as 0, and not be left out.
    EXPECT_NE(out.find("<CantidadArticulos>" + std::to_string(c.articles) + "</CantidadArticulos>"), std::string::npos)
        << out;
  }
}

// An article whose concept lacks values or holds ones that need escaping:
// nothing written for an empty value, the rest escaped, rate "0" without an
// IVA transfer.
TEST(AddendaSorianaRemisionFromIni, SparseArticleInTheBindingsForm) {
  // Cantidad is absent and ValorUnitario is present but empty; both must leave their element out.
  // The code is read as <C> and escaped once on output, so a doubly escaped result would fail.
  const std::string xml = Cfdi33(
      "Folio=\"7\" TipoDeComprobante=\"I\"",
      "<cfdi:Conceptos>" + Concepto("NoIdentificacion=\"&lt;C&gt;\" ValorUnitario=\"\"") + "</cfdi:Conceptos>");
  const std::string out = BuildOn(&AddendaSorianaRemisionFromIni, xml,
                                  kIni + "DSCargaRemisionProv_Remision_Tienda=T\n"
                                         "DSCargaRemisionProv_Pedido_FolioPedido=F&1\n",
                                  kDay);
  const size_t from = out.find("<Articulos ");
  // Stops the test here, since substr with npos would throw and hide the output.
  ASSERT_NE(from, std::string::npos) << out;
  EXPECT_EQ(out.substr(from),
            "<Articulos Id=\"Remision1\" RowOrder=\"1\"><Proveedor>12345</Proveedor><Remision>7</Remision>"
            "<FolioPedido>F&amp;1</FolioPedido><Tienda>T</Tienda><Codigo>&lt;C&gt;</Codigo>"
            "<PorcentajeIEPS>0</PorcentajeIEPS><PorcentajeIVA>0</PorcentajeIVA></Articulos></DSCargaRemisionProv>");
}

// Every value the addenda writes, from the INI text and from the document,
// escaped in its place (none of them taken for the markup the fragment is
// made of).
TEST(AddendaSorianaRemisionFromIni, EveryWrittenValueEscaped) {
  using zzz::test::Markup;
  // Used for the attributes of the XML and for the expected output, while the INI text takes the
  // plain Markup form. Each place passes its own tag, so that values written in each other's place
  // can be told apart.
  constexpr auto E = &zzz::test::EscapedMarkup;
  // The concept's rate and the amount of the document's only IVA transfer are no numbers here, yet
  // both are expected in the output, so the builder must copy them as text.
  const std::string xml =
      Cfdi33("Serie=\"" + E("se") + "\" Folio=\"" + E("fo") + "\" TipoDeComprobante=\"I\" SubTotal=\"" + E("st") +
                 "\" Descuento=\"" + E("de") + "\" Total=\"" + E("to") + "\"",
             "<cfdi:Conceptos>" +
                 Concepto("NoIdentificacion=\"" + E("ni") + "\" Cantidad=\"" + E("ca") + "\" ValorUnitario=\"" +
                              E("vu") + "\"",
                          {Traslado("002", E("tt"))}) +
                 "</cfdi:Conceptos>" + DocumentTaxes({Traslado("002", "0.160000", E("iv"))}));
  std::string ini = "[Addenda_SorianaRemision]\n";
  // Cutting 20 characters takes off "DSCargaRemisionProv_", so the first key's tag is
  // Remision_Proveedor, the one used in the expected text.
  for (const char* key :
       {"DSCargaRemisionProv_Remision_Proveedor", "DSCargaRemisionProv_Remision_Tienda",
        "DSCargaRemisionProv_Pedido_FolioPedido", "DSCargaRemisionProv_Remision_TipoBulto",
        "DSCargaRemisionProv_Remision_EntregaMercancia", "DSCargaRemisionProv_Remision_CantidadBultos",
        "DSCargaRemisionProv_Remision_FechaEntregaMercancia", "DSCargaRemisionProv_Remision_Cita",
        "DSCargaRemisionProv_Remision_FolioNotaEntrada", "DSCargaRemisionProv_Pedido_PedidoEmitidoProveedor"})
    ini += std::string(key) + "=" + Markup(std::string(key).substr(20)) + "\n";
  // The supplier, the note number and the store are repeated in all three blocks, the order folio
  // only in Pedidos and Articulos. The element order is the format's and does not follow the order
  // of the INI keys.
  EXPECT_EQ(
      BuildOn(&AddendaSorianaRemisionFromIni, xml, ini, kDay),
      "<DSCargaRemisionProv xmlns=\"http://www.sat.gob.mx/cfd/2\"><Remision Id=\"Remision1\" "
      "RowOrder=\"0\"><Proveedor>" +
          E("Remision_Proveedor") + "</Proveedor><Remision>" + E("se") + "-" + E("fo") +
          "</Remision><Consecutivo>0</Consecutivo><FechaRemision>2024-03-05T00:00:00</FechaRemision>"
          "<Tienda>" +
          E("Remision_Tienda") + "</Tienda><TipoMoneda>1</TipoMoneda><TipoBulto>" + E("Remision_TipoBulto") +
          "</TipoBulto><EntregaMercancia>" + E("Remision_EntregaMercancia") +
          "</EntregaMercancia><CumpleReqFiscales>true</CumpleReqFiscales><CantidadBultos>" +
          E("Remision_CantidadBultos") + "</CantidadBultos><Subtotal>" + E("st") + "</Subtotal><Descuentos>" + E("de") +
          "</Descuentos><IEPS>0</IEPS><IVA>" + E("iv") + "</IVA><OtrosImpuestos>0</OtrosImpuestos><Total>" + E("to") +
          "</Total><CantidadPedidos>1</CantidadPedidos><FechaEntregaMercancia>" + E("Remision_FechaEntregaMercancia") +
          "</FechaEntregaMercancia><Cita>" + E("Remision_Cita") + "</Cita><FolioNotaEntrada>" +
          E("Remision_FolioNotaEntrada") +
          "</FolioNotaEntrada></Remision><Pedidos Id=\"Remision1\" RowOrder=\"1\"><Proveedor>" +
          E("Remision_Proveedor") + "</Proveedor><Remision>" + E("se") + "-" + E("fo") + "</Remision><FolioPedido>" +
          E("Pedido_FolioPedido") + "</FolioPedido><Tienda>" + E("Remision_Tienda") +
          "</Tienda><CantidadArticulos>1</CantidadArticulos><PedidoEmitidoProveedor>" +
          E("Pedido_PedidoEmitidoProveedor") +
          "</PedidoEmitidoProveedor></Pedidos><Articulos Id=\"Remision1\" RowOrder=\"1\"><Proveedor>" +
          E("Remision_Proveedor") + "</Proveedor><Remision>" + E("se") + "-" + E("fo") + "</Remision><FolioPedido>" +
          E("Pedido_FolioPedido") + "</FolioPedido><Tienda>" + E("Remision_Tienda") + "</Tienda><Codigo>" + E("ni") +
          "</Codigo><CantidadUnidadCompra>" + E("ca") + "</CantidadUnidadCompra><CostoNetoUnidadCompra>" + E("vu") +
          "</CostoNetoUnidadCompra><PorcentajeIEPS>0</PorcentajeIEPS><PorcentajeIVA>" + E("tt") +
          "</PorcentajeIVA></Articulos></DSCargaRemisionProv>");
}

}  // namespace
