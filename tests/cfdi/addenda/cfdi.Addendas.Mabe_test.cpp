// The Mabe addenda on documents the stamped fixtures do not cover: every
// transfer and retention written, descriptions cut to 50 whole characters,
// the unit "No aplica", a discount of zero, no folio at all; the total in
// words in the document's currency whatever the process's locale; and the
// documents it cannot describe (not an invoice or a credit note, a total
// that is not an amount) named instead of written wrong. The case folders
// (cases/Mabe/) hold the stamped documents.
#include "cfdi/addenda/cfdi.Addendas.Mabe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BoundCfdi33.h"
#include "core/KVX.DateTime.h"
#include "support/CommaLocale.h"

namespace {

using cfdi::addenda::AddendaMabeFromIni;
using cfdi::addenda::EAddendaError;
using zzz::test::BuildOn;
using zzz::test::Cfdi33;
using zzz::test::Concepto;

// Handed to the builder as its date; the full fragments below expect it as fecha="2024-03-05".
const kvx::TDateTime kDay = kvx::EncodeDate(2024, 3, 5);
// One key only, written as ordenCompra="OC-1". With no Semana here and no Folio in the document,
// the fragment has no folio attribute.
const std::string kIni = "[Addenda_Mabe]\nOrdenCompra=OC-1\n";

// The builder's message, without a prefix. A build that succeeds gives "no error", so a missing
// refusal shows up as a mismatch with the expected message.
std::string Error(const std::string& xml) {
  try {
    BuildOn(&AddendaMabeFromIni, xml, kIni, kDay);
  } catch (const EAddendaError& e) {
    return e.what();
  }
  return "no error";
}

TEST(AddendaMabeFromIni, EveryTaxEveryLineCutByCharacters) {
  // 51 characters in 52 bytes: the cut must drop only the z and keep the é, which makes 51 bytes.
  // A cut at 50 bytes would leave half of the é.
  const std::string cut51 = std::string(49, 'a') + "éz";  // the 50th character takes two bytes
  // Exactly 50 characters but 51 bytes, so it must come through whole; a limit counted in bytes
  // would shorten it.
  const std::string whole50 = std::string(48, 'b') + "ño";
  // The three lines differ in Unidad: "No aplica" becomes N/A, "no aplica" stays as it is because
  // the match is case-sensitive, and a missing one writes no unidad. The lines without
  // NoIdentificacion likewise have no codigoArticulo. The taxes repeat a code on purpose: 002
  // twice among the transfers and 001 twice among the retentions must stay separate entries, in
  // document order, neither merged nor dropped for an amount of 0.00.
  const std::string xml = Cfdi33(
      "TipoDeComprobante=\"I\" SubTotal=\"300.00\" Descuento=\"0.00\" Total=\"348.00\"",
      "<cfdi:Conceptos>" +
          Concepto("NoIdentificacion=\"A-1\" Cantidad=\"1\" Unidad=\"No aplica\" Descripcion=\"" + cut51 +
                   "\" ValorUnitario=\"100.00\" Importe=\"100.00\"") +
          Concepto("Cantidad=\"2\" Unidad=\"no aplica\" Descripcion=\"" + whole50 +
                   "\" ValorUnitario=\"50.00\" Importe=\"100.00\"") +
          Concepto("Cantidad=\"1\" Descripcion=\"Flete\" ValorUnitario=\"100.00\" Importe=\"100.00\"") +
          "</cfdi:Conceptos><cfdi:Impuestos><cfdi:Retenciones>"
          "<cfdi:Retencion Impuesto=\"001\" Importe=\"10.00\"/><cfdi:Retencion Impuesto=\"002\" Importe=\"10.67\"/>"
          "<cfdi:Retencion Impuesto=\"001\" Importe=\"1.00\"/></cfdi:Retenciones><cfdi:Traslados>"
          "<cfdi:Traslado Impuesto=\"002\" TipoFactor=\"Tasa\" TasaOCuota=\"0.160000\" Importe=\"48.00\"/>"
          "<cfdi:Traslado Impuesto=\"003\" TipoFactor=\"Tasa\" TasaOCuota=\"0.080000\" Importe=\"8.00\"/>"
          "<cfdi:Traslado Impuesto=\"002\" TipoFactor=\"Tasa\" TasaOCuota=\"0.000000\" Importe=\"0.00\"/>"
          "</cfdi:Traslados></cfdi:Impuestos>");
  // The whole fragment is compared, so an attribute too many or out of order fails as well. The
  // first retention carries tasa="0" and the later ones "0.00", with no rate in the document for
  // any of them. Descuento="0.00" still writes its Descuentos element. The amounts are the
  // document's own, not recomputed: 300.00 + 56.00 - 21.67 would be 334.33, yet Total stays
  // 348.00, in figures and in words.
  EXPECT_EQ(BuildOn(&AddendaMabeFromIni, xml, kIni, kDay),
            "<mabe:Factura xmlns:mabe=\"http://www.zelkorzurezaz.mx/cfd/addenda/v1\" "
            "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
            "xsi:schemaLocation=\"http://www.zelkorzurezaz.mx/cfd/addenda/v1 "
            "http://www.zelkorzurezaz.mx/cfd/addenda/v1/mabev1.xsd\" version=\"1.0\" tipoDocumento=\"FACTURA\" "
            "fecha=\"2024-03-05\" ordenCompra=\"OC-1\">"
            "<mabe:Moneda importeConLetra=\"trescientos cuarenta y ocho pesos 00/100 m.n.\"/><mabe:Detalles>"
            "<Detalle noLineaArticulo=\"1\" codigoArticulo=\"A-1\" descripcion=\"" +
                std::string(49, 'a') +
                "é\" unidad=\"N/A\" cantidad=\"1\" precioSinIva=\"100.00\" importeSinIva=\"100.00\"/>"
                "<Detalle noLineaArticulo=\"2\" descripcion=\"" +
                whole50 +
                "\" unidad=\"no aplica\" cantidad=\"2\" precioSinIva=\"50.00\" importeSinIva=\"100.00\"/>"
                "<Detalle noLineaArticulo=\"3\" descripcion=\"Flete\" cantidad=\"1\" precioSinIva=\"100.00\" "
                "importeSinIva=\"100.00\"/></mabe:Detalles>"
                "<mabe:Descuentos tipo=\"DESCUENTO\" descripcion=\"No aplica\" importe=\"0.00\"/>"
                "<mabe:Subtotal importe=\"300.00\"/><mabe:Traslados>"
                "<Traslado tipo=\"002\" tasa=\"0.160000\" importe=\"48.00\"/>"
                "<Traslado tipo=\"003\" tasa=\"0.080000\" importe=\"8.00\"/>"
                "<Traslado tipo=\"002\" tasa=\"0.000000\" importe=\"0.00\"/></mabe:Traslados><mabe:Retenciones>"
                "<Retencion tipo=\"001\" tasa=\"0\" importe=\"10.00\"/>"
                "<Retencion tipo=\"002\" tasa=\"0.00\" importe=\"10.67\"/>"
                "<Retencion tipo=\"001\" tasa=\"0.00\" importe=\"1.00\"/></mabe:Retenciones>"
                "<mabe:Total importe=\"348.00\"/></mabe:Factura>");
}

TEST(AddendaMabeFromIni, TypeOfDocument) {
  for (const std::string tipo : {"I", "E"}) {
    // Total is a readable amount, so the type alone decides whether the document is accepted.
    const std::string out = BuildOn(&AddendaMabeFromIni, Cfdi33("TipoDeComprobante=\"" + tipo + "\" Total=\"1\"", ""),
                                     kIni, kDay);
    // The spaces around the text make it match one complete attribute standing between others.
    EXPECT_NE(out.find(tipo == "I" ? " tipoDocumento=\"FACTURA\" " : " tipoDocumento=\"NOTA CREDITO\" "),
              std::string::npos)
        << out;
  }
  // The lower-case "i" shows that the type is compared exactly, and "" that an empty type is
  // refused with its value quoted like the others.
  for (const std::string tipo : {"P", "T", "N", "i", ""})
    EXPECT_EQ(Error(Cfdi33("TipoDeComprobante=\"" + tipo + "\" Total=\"1\"", "")),
              "Addenda Mabe: TipoDeComprobante='" + tipo + "' no es una factura (I) ni una nota de crédito (E)");
}

// The words follow the document's currency (none and "MXN" are pesos); the
// total is read with "." under any locale, and a total that is no amount is
// named rather than worded as zero.
TEST(AddendaMabeFromIni, TotalInWordsInTheDocumentsCurrency) {
  struct Case {
    // An empty moneda leaves the Moneda attribute out of the document altogether, rather than
    // writing it empty.
    std::string moneda, total, words;
  };
  // Pesos end in "m.n." after the hundredths and dollars do not: 1160.50 gives "pesos 50/100
  // m.n.", 116.00 in USD "dólares estadounidenses 00/100".
  const std::vector<Case> cases = {
      {"", "1160.50", "un mil ciento sesenta pesos 50/100 m.n."},
      {"MXN", "1160.50", "un mil ciento sesenta pesos 50/100 m.n."},
      {"USD", "116.00", "ciento dieciseis dólares estadounidenses 00/100"},
  };
  // Builds a credit note with the row's total and currency and gives back only the worded total,
  // so the rows need not repeat the rest of the fragment.
  const auto words = [](const Case& c) {
    const std::string out = BuildOn(
        &AddendaMabeFromIni,
        Cfdi33("TipoDeComprobante=\"E\" Total=\"" + c.total + "\"" + (c.moneda.empty() ? "" : " Moneda=\"" + c.moneda + "\""),
               ""),
        kIni, kDay);
    // 17 is the length of importeConLetra=" with its opening quote: 15 letters, the equals sign
    // and the quote. The text then runs up to the next quote.
    const size_t at = out.find("importeConLetra=\"") + 17;
    return out.substr(at, out.find('"', at) - at);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moneda + " " + c.total);
    EXPECT_EQ(words(c), c.words);
    // Built after the first check, so each row is worded once before the comma locale is set up
    // and once under it. Its scope ends with the row.
    zzz::test::CommaLocale comma;
    if (comma.Active()) {
      EXPECT_EQ(words(c), c.words) << "under a comma locale";
    }
  }
  // A thousands separator, an empty total and a word are each refused with the text quoted as
  // given; "1,160.50" is not read as 1 or as 1160.50.
  for (const std::string total : {"1,160.50", "", "mil"})
    EXPECT_EQ(Error(Cfdi33("TipoDeComprobante=\"I\" Total=\"" + total + "\"", "")),
              "Addenda Mabe: Total='" + total + "' no es un importe");
  // The lowest amount's size is past the range: named, never worded wrapped.
  EXPECT_EQ(Error(Cfdi33("TipoDeComprobante=\"I\" Total=\"-922337203685477.5808\"", "")),
            "Addenda Mabe: Total='-922337203685477.5808' fuera del rango de los números");
}

// The lines' place: a document without concepts has no Detalles at all; a
// line's values are escaped where the binding escaped them.
TEST(AddendaMabeFromIni, DetallesOnlyWithConceptsValuesEscaped) {
  const std::string none = BuildOn(&AddendaMabeFromIni,
                                   Cfdi33("TipoDeComprobante=\"I\" SubTotal=\"1.00\" Total=\"1.00\"", ""), kIni, kDay);
  // "Detalle" is also the start of "Detalles", so this one search rules out both the container and
  // its lines.
  EXPECT_EQ(none.find("Detalle"), std::string::npos) << none;
  // The concept has only a code and a description, so its line must carry just those two after its
  // number. The values arrive already escaped: "&lt;1&gt;" must come out the same, not with its
  // ampersands escaped a second time.
  const std::string one = BuildOn(
      &AddendaMabeFromIni,
      Cfdi33("TipoDeComprobante=\"I\" SubTotal=\"1.00\" Total=\"1.00\"",
             "<cfdi:Conceptos>" + Concepto("NoIdentificacion=\"&lt;1&gt;\" Descripcion=\"a &amp; &quot;b&quot;\"") +
                 "</cfdi:Conceptos>"),
      kIni, kDay);
  // The match runs from the opening of Detalles into Subtotal, so it also shows that nothing
  // stands between them: without a Descuento attribute there is no Descuentos element, unlike the
  // 0.00 discount above.
  EXPECT_NE(one.find("<mabe:Detalles><Detalle noLineaArticulo=\"1\" codigoArticulo=\"&lt;1&gt;\" "
                     "descripcion=\"a &amp; &quot;b&quot;\"/></mabe:Detalles><mabe:Subtotal"),
            std::string::npos)
      << one;
}

// Every value the addenda writes, from the INI text and from the document,
// escaped in its place; the folio from Semana, else from the document.
TEST(AddendaMabeFromIni, EveryWrittenValueEscaped) {
  using zzz::test::Markup;
  // Gives the escaped form of the text that Markup gives for the same name. The document is built
  // with the escaped form and the INI with the plain one; both must end up as the escaped form in
  // the fragment.
  constexpr auto E = &zzz::test::EscapedMarkup;
  // Each value is made from its own short name, so a value written in another's place shows up.
  // The type and the total stay ordinary because the builder has to interpret them: "I" to accept
  // the document and 10.00 to word it. SubTotal, Descuento, the rates and the other amounts are
  // markup that is no number, which shows that they are copied as text without being read.
  const std::string xml = Cfdi33(
      "Folio=\"" + E("fo") + "\" TipoDeComprobante=\"I\" SubTotal=\"" + E("st") + "\" Descuento=\"" + E("de") +
          "\" Total=\"10.00\"",
      "<cfdi:Conceptos>" +
          Concepto("NoIdentificacion=\"" + E("ni") + "\" Cantidad=\"" + E("ca") + "\" Unidad=\"" + E("un") +
                   "\" Descripcion=\"" + E("ds") + "\" ValorUnitario=\"" + E("vu") + "\" Importe=\"" + E("im") + "\"") +
          "</cfdi:Conceptos><cfdi:Impuestos><cfdi:Retenciones><cfdi:Retencion Impuesto=\"" + E("ri") + "\" Importe=\"" +
          E("rm") + "\"/></cfdi:Retenciones><cfdi:Traslados><cfdi:Traslado Impuesto=\"" + E("ti") + "\" TasaOCuota=\"" +
          E("tt") + "\" Importe=\"" + E("tm") + "\"/></cfdi:Traslados></cfdi:Impuestos>");
  std::string ini = "[Addenda_Mabe]\n";
  // Each key's value is made from the key's own name, so two keys exchanged in the fragment cannot
  // pass. Semana is left out here because only the second pass below adds it.
  for (const char* key :
       {"OrdenCompra", "Referencia1", "Referencia2", "Moneda_TipoMoneda", "Moneda_TipoCambio", "Proveedor_Codigo",
        "Entrega_PlantaEntrega", "Entrega_Calle", "Entrega_NoExterior", "Entrega_NoInterior", "Entrega_CodigoPostal"})
    ini += std::string(key) + "=" + Markup(key) + "\n";
  // The document keeps its Folio in both passes. Without Semana the folio is "fo"; with it the
  // folio is Semana's value, so the INI key takes precedence over the document and is not merely a
  // second source.
  for (const bool semana : {false, true}) {
    SCOPED_TRACE(semana ? "Semana" : "Folio");
    const std::string folio = semana ? "Semana" : "fo";
    // Comparing the whole fragment fixes the order too: Moneda, Proveedor, Entrega, Detalles,
    // Descuentos, Subtotal, Traslados, Retenciones, Total. Proveedor and Entrega appear here
    // because their keys are given; the fragment of the first test, whose INI lacks them, has
    // neither element.
    EXPECT_EQ(BuildOn(&AddendaMabeFromIni, xml, ini + (semana ? "Semana=" + Markup("Semana") + "\n" : ""), kDay),
              "<mabe:Factura xmlns:mabe=\"http://www.zelkorzurezaz.mx/cfd/addenda/v1\" "
              "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
              "xsi:schemaLocation=\"http://www.zelkorzurezaz.mx/cfd/addenda/v1 "
              "http://www.zelkorzurezaz.mx/cfd/addenda/v1/mabev1.xsd\" version=\"1.0\" "
              "tipoDocumento=\"FACTURA\" folio=\"" +
                  E(folio) + "\" fecha=\"2024-03-05\" ordenCompra=\"" + E("OrdenCompra") + "\" referencia1=\"" +
                  E("Referencia1") + "\" referencia2=\"" + E("Referencia2") + "\"><mabe:Moneda tipoMoneda=\"" +
                  E("Moneda_TipoMoneda") + "\" tipoCambio=\"" + E("Moneda_TipoCambio") +
                  "\" importeConLetra=\"diez pesos 00/100 m.n.\"/><mabe:Proveedor codigo=\"" + E("Proveedor_Codigo") +
                  "\"/><mabe:Entrega plantaEntrega=\"" + E("Entrega_PlantaEntrega") + "\" calle=\"" +
                  E("Entrega_Calle") + "\" noExterior=\"" + E("Entrega_NoExterior") + "\" noInterior=\"" +
                  E("Entrega_NoInterior") + "\" codigoPostal=\"" + E("Entrega_CodigoPostal") +
                  "\"/><mabe:Detalles><Detalle noLineaArticulo=\"1\" codigoArticulo=\"" + E("ni") +
                  "\" descripcion=\"" + E("ds") + "\" unidad=\"" + E("un") + "\" cantidad=\"" + E("ca") +
                  "\" precioSinIva=\"" + E("vu") + "\" importeSinIva=\"" + E("im") +
                  "\"/></mabe:Detalles><mabe:Descuentos tipo=\"DESCUENTO\" descripcion=\"No aplica\" "
                  "importe=\"" +
                  E("de") + "\"/><mabe:Subtotal importe=\"" + E("st") + "\"/><mabe:Traslados><Traslado tipo=\"" +
                  E("ti") + "\" tasa=\"" + E("tt") + "\" importe=\"" + E("tm") +
                  "\"/></mabe:Traslados><mabe:Retenciones><Retencion tipo=\"" + E("ri") + "\" tasa=\"0\" importe=\"" +
                  E("rm") + "\"/></mabe:Retenciones><mabe:Total importe=\"10.00\"/></mabe:Factura>");
  }
}

}  // namespace
