/*
 * Turns small INI texts, put together in memory, into CFDI 3.3 XML and searches the resulting
 * string for the expected attributes, order and omissions. Ini() supplies header, issuer and
 * receiver, kConcepto the body of a concept, and the tests add their own keys between or after
 * them. As the output is compared as text and not parsed, attribute order and spacing are part of
 * what is checked. The amount formatter and the renaming of old tax keys are also called directly.
 */
#include "cfdi/standard/cfdi.Standard.Ini2Xml33.h"

#include <gtest/gtest.h>

#include <locale>
#include <string>

#include "core/KVX.Currency.h"

namespace {

using cfdi::standard::FormatAmount;
using cfdi::standard::Ini2Xml33;

// A minimal document; tests add or replace sections.
std::string Ini(const std::string& comprobante_extra, const std::string& rest,
                const std::string& tipo = "I", const std::string& moneda = "MXN") {
  // comprobante_extra goes in just ahead of [Emisor], so its keys belong to [Comprobante] and it
  // must end in a line break. rest follows the receiver's last key, so it has to open with a
  // section of its own or its keys would fall into [Receptor].
  return "[Comprobante]\r\nFolio=1\r\nFecha=2024-01-02T03:04:05\r\nFormaPago=03\r\nSubTotal=100\r\n"
         "Moneda=" + moneda + "\r\nTotal=116\r\nTipoDeComprobante=" + tipo + "\r\nMetodoPago=PUE\r\n"
         "LugarExpedicion=42501\r\n" + comprobante_extra +
         "[Emisor]\r\nRfc=EKU9003173C9\r\nNombre=Emisor\r\nRegimenFiscal=601\r\n"
         "[Receptor]\r\nRfc=URE180429TM6\r\nNombre=Receptor\r\nUsoCFDI=G03\r\n" + rest;
}

// Holds neither a section name nor Cantidad: the caller writes both ahead of it, since the
// quantity decides whether a concept counts at all. The closing line break lets discounts or taxes
// be appended to the same concept.
const char* kConcepto =
    "ClaveProdServ=01010101\r\nClaveUnidad=H87\r\nUnidad=Pieza\r\nNoIdentificacion=X1\r\n"
    "Descripcion=Art\r\nValorUnitario=100\r\nImporte=100\r\n";

bool Has(const std::string& xml, const std::string& part) { return xml.find(part) != std::string::npos; }
int Count(const std::string& xml, const std::string& part) {
  int n = 0;
  for (size_t p = xml.find(part); p != std::string::npos; p = xml.find(part, p + 1)) ++n;
  return n;
}

// Digits are rounded as written: 1.00495 at two decimals gives 1.00 because the first dropped
// digit is 4. Blanks around the number, a plus sign and a missing digit on one side of the point
// are accepted; an exponent, a thousands comma, a second point or hex is not.
TEST(FormatAmount, RoundsHalfAwayFromZeroOnTheWrittenDigits) {
  struct Case {
    const char* text;
    int decimals;
    const char* expected;  // nullptr: not a number
  } const cases[] = {
      {"1500", 2, "1500.00"},      {"2.675", 2, "2.68"},  // binary floating point would give 2.67
      {"1.005", 2, "1.01"},        {"-1.005", 2, "-1.01"},
      {"1.00495", 2, "1.00"},      // no second rounding through four decimals
      {"0.125", 2, "0.13"},        {"-0.004", 2, "0.00"},  // no "-0.00"
      {"12345.5", 0, "12346"},     {"0.5", 0, "1"},         {"-0.5", 0, "-1"},
      {"999.995", 2, "1000.00"},   {"1.2345675", 6, "1.234568"},
      {"4115.1666", 4, "4115.1666"}, {" +7.1 ", 3, "7.100"},   {".5", 2, "0.50"},
      {"5.", 2, "5.00"},           {"007", 1, "7.0"},
      {"123456789012345678901.5", 0, "123456789012345678902"},
      {"", 2, nullptr},            {"1,000.00", 2, nullptr}, {"1e3", 2, nullptr},
      {"abc", 2, nullptr},         {".", 2, nullptr},        {"-", 2, nullptr},
      {"1.2.3", 2, nullptr},       {"0x10", 2, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.decimals));
    auto got = FormatAmount(c.text, c.decimals);
    if (!c.expected) {
      // The message reads got only when the expectation fails, that is when it does hold a value,
      // so an empty optional is not dereferenced.
      EXPECT_FALSE(got.has_value()) << *got;
      continue;
    }
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, c.expected);
    // Where the money type can hold the amount, it agrees.
    if (c.decimals <= 4 && std::string(c.text).size() < 16 && std::string(c.text).find_first_of("e") == std::string::npos) {
      auto money = kvx::Currency::Parse(c.text, kvx::RoundingMode::HalfAwayFromZero);
      std::string t = c.text;
      size_t dot = t.find('.');
      // With more than four digits after the point, Parse would round once and Round a second
      // time. For 1.00495 that means 1.0050 and then 1.01, while the direct result is 1.00.
      bool four = dot == std::string::npos || t.size() - dot - 1 <= 4;
      if (money && four) {
        EXPECT_EQ(money->Round(c.decimals, kvx::RoundingMode::HalfAwayFromZero).ToString(c.decimals), c.expected);
      }
    }
  }
}

// A comma as the program's decimal point changes nothing that is written.
TEST(Ini2Xml33, WritesTheSameWhateverTheLocale) {
  struct Comma : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The byte 3 means groups of three digits: a stream with this facet would write 1500 as 1.500.
    std::string do_grouping() const override { return "\3"; }
  };
  std::string ini = Ini("Descuento=10.5\r\nTipoCambio=1.000000\r\n",
                        std::string("[Concepto1]\r\nCantidad=1.5\r\n") + kConcepto);
  std::string before = Ini2Xml33(ini, 4);
  // The new locale owns the facet, so the bare new needs no delete. global() changes the whole
  // process and returns the former locale, which is put back before the expectations and before
  // other tests run.
  std::locale old = std::locale::global(std::locale(std::locale::classic(), new Comma));
  std::string after = Ini2Xml33(ini, 4);
  std::locale::global(old);
  EXPECT_EQ(before, after);
  EXPECT_TRUE(Has(after, "SubTotal=\"100.00\" Descuento=\"10.50\"")) << after;
  // The second argument, 4, sets the decimals of ValorUnitario, while the header amounts keep the
  // two of MXN.
  EXPECT_TRUE(Has(after, "ValorUnitario=\"100.0000\"")) << after;
}

// The extra keys stand at the end of [Comprobante], yet Serie comes out before Folio and
// CondicionesDePago before SubTotal: the order is the writer's, not that of the INI. Seal,
// certificate number and certificate have no key and come out as placeholder texts.
TEST(Ini2Xml33, RootAttributesInOrderWithPlaceholders) {
  std::string xml = Ini2Xml33(Ini("Serie=F\r\nCondicionesDePago=30 días\r\nConfirmacion=ABC12\r\n",
                                  std::string("[Concepto1]\r\nCantidad=1\r\n") + kConcepto),
                              2);
  // rfind with start position 0 can match nowhere but at the very beginning, so this is a
  // starts-with check.
  EXPECT_EQ(xml.rfind("<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" "
                      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                      "xsi:schemaLocation=\"http://www.sat.gob.mx/cfd/3 "
                      "http://www.sat.gob.mx/sitio_internet/cfd/3/cfdv33.xsd\" Version=\"3.3\" Serie=\"F\" "
                      "Folio=\"1\" Fecha=\"2024-01-02T03:04:05\" Sello=\"**¡Sello!**\" FormaPago=\"03\" "
                      "NoCertificado=\"**¡NoCertificado!**\" Certificado=\"**¡Certificado!**\" "
                      "CondicionesDePago=\"30 días\" SubTotal=\"100.00\" Moneda=\"MXN\" Total=\"116.00\" "
                      "TipoDeComprobante=\"I\" MetodoPago=\"PUE\" LugarExpedicion=\"42501\" "
                      "Confirmacion=\"ABC12\">",
                      0),
            0u)
      << xml;
  EXPECT_EQ(xml.find("<?xml"), std::string::npos);
}

// Concepts are read by number from 1 until one has no quantity. Sections 1, 2 and 4 give two
// concepts, since 3 is absent; an empty Cantidad in the second gives one, and the complete third
// is not reached.
TEST(Ini2Xml33, ConceptListEndsAtTheFirstConceptWithoutQuantity) {
  struct Case {
    const char* name;
    std::string concepts;
    int expected;
  } const cases[] = {
      {"third missing", std::string("[Concepto1]\r\nCantidad=1\r\n") + kConcepto + "[Concepto2]\r\nCantidad=2\r\n" +
                            kConcepto + "[Concepto4]\r\nCantidad=4\r\n" + kConcepto,
       2},
      {"second without quantity", std::string("[Concepto1]\r\nCantidad=1\r\n") + kConcepto +
                                      "[Concepto2]\r\nCantidad=\r\n" + kConcepto + "[Concepto3]\r\nCantidad=3\r\n" +
                                      kConcepto,
       1},
      {"none", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string xml = Ini2Xml33(Ini("", c.concepts), 2);
    // The blank after the name keeps the enclosing Conceptos element out of the count.
    EXPECT_EQ(Count(xml, "<cfdi:Concepto "), c.expected) << xml;
  }
}

// Keys and section names match without regard to case, blanks around the equals sign and the value
// are dropped, and a bar in a name becomes a slash. The transfer numbered 10 in [IMPUESTOS] is
// found with no 1 to 9 before it, so unlike concepts, transfers are not read up to the first gap.
TEST(Ini2Xml33, IniReadingRules) {
  std::string ini =
      "Rfc=NADA\r\n; before any section: not read\r\n" +
      Ini("", "[Concepto1]\r\ncantidad = 2 \r\n" + std::string(kConcepto) +
                  "IMPUESTOSTRASLADO1BASE=100\r\nimpuestostraslado1impuestos=002\r\n"
                  "ImpuestosTraslado1TipoFactor=Tasa\r\nImpuestosTraslado1TasaOCuota=0.160000\r\n"
                  "ImpuestosTraslado1Importe=16.00\r\n"
                  "[IMPUESTOS]\r\nImpuestosTraslado10Impuestos=002\r\nImpuestosTraslado10TipoFactor=Tasa\r\n"
                  "ImpuestosTraslado10TasaOCuota=0.160000\r\nImpuestosTraslado10Importe=16.00\r\n"
                  "TotalImpuestosTrasladados=16.00\r\n") +
      "[receptor]\r\nRFC=XAXX010101000\r\nNombre=Público | en general\r\n";
  std::string xml = Ini2Xml33(ini, 2);
  // The later [receptor] continues the section; its RFC is the same key as Rfc.
  EXPECT_TRUE(Has(xml, "<cfdi:Receptor Rfc=\"XAXX010101000\" Nombre=\"Público / en general\" UsoCFDI=\"G03\"/>"))
      << xml;
  EXPECT_TRUE(Has(xml, "Cantidad=\"2\"")) << xml;
  EXPECT_TRUE(Has(xml, "<cfdi:Traslado Base=\"100\" Impuesto=\"002\" TipoFactor=\"Tasa\" TasaOCuota=\"0.160000\" "
                       "Importe=\"16.00\"/>"))
      << xml;
  EXPECT_TRUE(Has(xml, "<cfdi:Impuestos TotalImpuestosTrasladados=\"16.00\"><cfdi:Traslados><cfdi:Traslado "
                       "Impuesto=\"002\""))
      << xml;
  EXPECT_FALSE(Has(xml, "NADA"));
  // An old key loses its last s and its prefix gets the standard spelling. Traslado10 is renamed
  // and 11 is not, Retencion3 is and 4 is not, and 0 and 010 do not count as numbers. What follows
  // the match is kept, so IMPUESTOSX gives ImpuestoX; a double s loses one letter and is not taken
  // up again; a text that breaks off inside the key comes back as it was.
  EXPECT_EQ(cfdi::standard::RenameLegacyTaxKeys(
                "impuestosRETENCION3impuestos=1\r\nImpuestosRetencion4Impuestos=2\r\nIMPUESTOSTRASLADO10IMPUESTOSX=3\r\n"
                "ImpuestosTraslado010Impuestos=4\r\nImpuestosTraslado11Impuestos=5\r\nImpuestosTraslado0Impuestos=6\r\n"
                "ImpuestosTraslado1Impuestoss=7\r\nImpuestosTraslado1Impuesto=8\r\nImpuestosTraslado"),
            "ImpuestosRetencion3Impuesto=1\r\nImpuestosRetencion4Impuestos=2\r\nImpuestosTraslado10ImpuestoX=3\r\n"
            "ImpuestosTraslado010Impuestos=4\r\nImpuestosTraslado11Impuestos=5\r\nImpuestosTraslado0Impuestos=6\r\n"
            "ImpuestosTraslado1Impuestos=7\r\nImpuestosTraslado1Impuesto=8\r\nImpuestosTraslado");
  // Found wherever they start (the text is looked through eight bytes at once).
  for (const std::string lead : {"", "1", "1234567", "12345678", "iiiiiiiimmm"}) {
    SCOPED_TRACE(lead);
    // The leads have 0, 1, 7, 8 and 11 bytes, so the key starts at different places within a block
    // of eight. The run of i repeats the key's own first letter.
    EXPECT_EQ(cfdi::standard::RenameLegacyTaxKeys(lead + "ImpuestosTraslado2Impuestos=9"),
              lead + "ImpuestosTraslado2Impuesto=9");
    EXPECT_TRUE(cfdi::standard::HasLegacyTaxKeys(lead + "xImpuestosRetencion1Impuestos"));
    EXPECT_FALSE(cfdi::standard::HasLegacyTaxKeys(lead + "ImpuestosRetencion1Impuesto"));
  }
}

// JPY and XXX are written without decimals although the caller asks for 4 and 6. The currency is
// recognised in lower case but copied as given. For MXN, detail 6 applies to ValorUnitario, so
// 99.1234567 becomes 99.123457, while Importe keeps two decimals.
TEST(Ini2Xml33, DecimalsByCurrency) {
  struct Case {
    const char* moneda;
    int detail;
    const char* expected;
  } const cases[] = {
      {"jpy", 4, "SubTotal=\"100\" Moneda=\"jpy\" Total=\"116\""},
      {"XXX", 6, "SubTotal=\"100\" Moneda=\"XXX\" Total=\"116\""},
      {"MXN", 6, "SubTotal=\"100.00\" Moneda=\"MXN\" Total=\"116.00\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.moneda);
    std::string xml = Ini2Xml33(Ini("", "[Concepto1]\r\nCantidad=1\r\nValorUnitario=99.1234567\r\nImporte=99.5\r\n"
                                        "ClaveProdServ=1\r\nClaveUnidad=H87\r\nDescripcion=A\r\n",
                                    "I", c.moneda),
                                c.detail);
    EXPECT_TRUE(Has(xml, c.expected)) << xml;
    std::string unit = std::string(c.moneda) == "MXN" ? "ValorUnitario=\"99.123457\" Importe=\"99.50\""
                                                      : "ValorUnitario=\"99\" Importe=\"100\"";
    EXPECT_TRUE(Has(xml, unit)) << xml;
  }
}

// The same full input runs through five document types, so whatever is absent was left out by the
// converter. P carries none of the listed items; T loses payment form and method, discount, rate
// and taxes but keeps CondicionesDePago; N loses just Unidad.
TEST(Ini2Xml33, DocumentTypesLeaveOutWhatTheyMayNotCarry) {
  const std::string header = "CondicionesDePago=Contado\r\nDescuento=5\r\nTipoCambio=1\r\n";
  const std::string conceptos = std::string("[Concepto1]\r\nCantidad=1\r\n") + kConcepto +
                              "Descuento=5\r\nImpuestosTraslado1Base=100\r\nImpuestosTraslado1Impuesto=002\r\n"
                              "ImpuestosTraslado1TipoFactor=Tasa\r\nImpuestosTraslado1TasaOCuota=0.160000\r\n"
                              "ImpuestosTraslado1Importe=16\r\n";
  struct Case {
    const char* tipo;
    bool forma_metodo, condiciones, descuento_cambio, unidad, noident, impuestos;
  } const cases[] = {
      {"I", true, true, true, true, true, true},     {"E", true, true, true, true, true, true},
      {"P", false, false, false, false, false, false}, {"T", false, true, false, true, true, false},
      {"N", true, true, true, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tipo);
    std::string xml = Ini2Xml33(Ini(header, conceptos, c.tipo), 2);
    EXPECT_EQ(Has(xml, "FormaPago="), c.forma_metodo);
    EXPECT_EQ(Has(xml, "MetodoPago="), c.forma_metodo);
    EXPECT_EQ(Has(xml, "CondicionesDePago="), c.condiciones);
    EXPECT_EQ(Has(xml, "TipoCambio="), c.descuento_cambio);
    // Two hits are the header's discount and the concept's; a type that may not carry a discount
    // must drop both.
    EXPECT_EQ(Count(xml, "Descuento=\"5.00\""), c.descuento_cambio ? 2 : 0);
    // The value is part of the search because ClaveUnidad= also contains Unidad=.
    EXPECT_EQ(Has(xml, "Unidad=\"Pieza\""), c.unidad);
    EXPECT_EQ(Has(xml, "NoIdentificacion="), c.noident);
    EXPECT_EQ(Has(xml, "<cfdi:Impuestos>"), c.impuestos) << xml;
    EXPECT_TRUE(Has(xml, "SubTotal=\"100.00\""));  // amounts are formatted for every type
  }
}

// Transfer 1 is exempt although the INI gives it a rate and an amount. In the concept it is
// written without those two; at document level it disappears, so transfer 2 becomes the first in
// the list.
TEST(Ini2Xml33, ExemptTransfersAndDocumentTaxes) {
  std::string conceptos = std::string("[Concepto1]\r\nCantidad=1\r\n") + kConcepto +
                        "ImpuestosTraslado1Base=100\r\nImpuestosTraslado1Impuesto=002\r\n"
                        "ImpuestosTraslado1TipoFactor=Exento\r\nImpuestosTraslado1TasaOCuota=0.160000\r\n"
                        "ImpuestosTraslado1Importe=16\r\n"
                        "ImpuestosTraslado2Base=100\r\nImpuestosTraslado2Impuesto=003\r\n"
                        "ImpuestosTraslado2TipoFactor=Cuota\r\nImpuestosTraslado2TasaOCuota=1.500000\r\n"
                        "ImpuestosTraslado2Importe=1.5\r\n"
                        "[Impuestos]\r\nImpuestosTraslado1Impuesto=002\r\nImpuestosTraslado1TipoFactor=Exento\r\n"
                        "ImpuestosTraslado2Impuesto=003\r\nImpuestosTraslado2TipoFactor=Cuota\r\n"
                        "ImpuestosTraslado2TasaOCuota=1.500000\r\nImpuestosTraslado2Importe=1.5\r\n"
                        "TotalImpuestosTrasladados=1.5\r\nTotalImpuestosRetenidos=9\r\n";
  std::string xml = Ini2Xml33(Ini("", conceptos), 2);
  // Tax amounts are copied as they stand: Importe stays 1.5 and is not padded to 1.50.
  EXPECT_TRUE(Has(xml, "<cfdi:Traslados><cfdi:Traslado Base=\"100\" Impuesto=\"002\" TipoFactor=\"Exento\"/>"
                       "<cfdi:Traslado Base=\"100\" Impuesto=\"003\" TipoFactor=\"Cuota\" TasaOCuota=\"1.500000\" "
                       "Importe=\"1.5\"/></cfdi:Traslados>"))
      << xml;
  // The exempt tax is not a document total; no withholding: no total of them.
  EXPECT_TRUE(Has(xml, "<cfdi:Impuestos TotalImpuestosTrasladados=\"1.5\"><cfdi:Traslados><cfdi:Traslado "
                       "Impuesto=\"003\" TipoFactor=\"Cuota\" TasaOCuota=\"1.500000\" Importe=\"1.5\"/>"
                       "</cfdi:Traslados></cfdi:Impuestos></cfdi:Comprobante>"))
      << xml;
  EXPECT_FALSE(Has(xml, "TotalImpuestosRetenidos"));
}

// Blanks and hyphens are taken out of an RFC. In a name, pairs of blanks become one in a single
// pass: runs of four, two and three end as two, one and two, so a long run is not fully collapsed.
// An empty Nombre gives the issuer an empty attribute but the receiver the error mark.
TEST(Ini2Xml33, IssuerAndReceiverRules) {
  struct Case {
    const char* name;
    std::string emisor, receptor;
    std::string expected_emisor, expected_receptor;
  } const cases[] = {
      {"foreign receiver without tax id",
       "Rfc=EKU 900317-3C9\r\nNombre=A    B  C   D\r\nRegimenFiscal=601\r\n",
       "Rfc=XEXX-010101-000\r\nNombre=Acme\r\nResidenciaFiscal=USA\r\nNumRegIdTrib=\r\nUsoCFDI=P01\r\n",
       "<cfdi:Emisor Rfc=\"EKU9003173C9\" Nombre=\"A  B C  D\" RegimenFiscal=\"601\"/>",
       "<cfdi:Receptor Rfc=\"XEXX010101000\" Nombre=\"Acme\" ResidenciaFiscal=\"USA\" UsoCFDI=\"P01\"/>"},
      {"national receiver never states a residence",
       "Rfc=EKU9003173C9\r\nNombre=\r\nRegimenFiscal=601\r\n",
       "Rfc=URE180429TM6\r\nNombre=\r\nResidenciaFiscal=USA\r\nNumRegIdTrib=1\r\nUsoCFDI=G03\r\n",
       "<cfdi:Emisor Rfc=\"EKU9003173C9\" Nombre=\"\" RegimenFiscal=\"601\"/>",
       "<cfdi:Receptor Rfc=\"URE180429TM6\" Nombre=\"**¡ERROR!**\" UsoCFDI=\"G03\"/>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string ini = "[Comprobante]\r\nTipoDeComprobante=I\r\n[Emisor]\r\n" + c.emisor + "[Receptor]\r\n" + c.receptor;
    std::string xml = Ini2Xml33(ini, 2);
    EXPECT_TRUE(Has(xml, c.expected_emisor)) << xml;
    EXPECT_TRUE(Has(xml, c.expected_receptor)) << xml;
  }
}

TEST(Ini2Xml33, ValueRulesOfHeaderAndConcepts) {
  // Alternates a two-byte ñ with a one-byte a. The first 1000 characters are 500 of each, 1000 +
  // 500 = 1500 bytes, which is the length cut out in the comparison below.
  std::string long_text;
  for (int i = 0; i < 1200; ++i) long_text += i % 2 ? "a" : "ñ";
  std::string conceptos = "[Concepto1]\r\nCantidad=1\r\nClaveProdServ=01010101\r\nClaveUnidad=H87\r\n"
                        "Descripcion=" + long_text + "\r\nValorUnitario=1\r\nImporte=1\r\nDescuento=0.00\r\n"
                        "InformacionAduaneraNumeroPedimento=\r\nCuentaPredial=\r\n";
  struct Case {
    const char* name;
    std::string extra;
    std::string expected;
    std::string before;  // ahead of the INI text
  } const cases[] = {
      {"MXN rate of one", "TipoCambio=1.000000\r\n", "Moneda=\"MXN\" TipoCambio=\"1\" Total=", ""},
      {"MXN other rate kept", "TipoCambio=1.500000\r\n", "TipoCambio=\"1.500000\"", ""},
      // Only the number one itself becomes "1"; the schema refuses the rest.
      {"MXN rate of minus one kept", "TipoCambio=-1.000000\r\n", "TipoCambio=\"-1.000000\"", ""},
      {"zero discount left out", "Descuento=0.00\r\n", "SubTotal=\"100.00\" Moneda=", ""},
      {"discount not a number marked", "Descuento=diez\r\n", "Descuento=\"**¡ERROR!** diez\"", ""},
      {"empty rate left out", "TipoCambio=\r\n", "Moneda=\"MXN\" Total=", ""},
      // An editor's UTF-8 mark ahead of the first section is not part of it.
      {"byte-order mark skipped", "", "Folio=\"1\" Fecha=\"2024-01-02T03:04:05\"", "\xEF\xBB\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string xml = Ini2Xml33(c.before + Ini(c.extra, conceptos), 2);
    EXPECT_TRUE(Has(xml, c.expected)) << xml;
    // The description keeps its first 1000 characters; empty optional
    // keys and a zero discount leave nothing behind.
    EXPECT_TRUE(Has(xml, "Descripcion=\"" + long_text.substr(0, 1500) + "\""));
    // The concept's discount is looked for right after its Importe, since some rows put a
    // Descuento into the header, where a plain search would find it.
    EXPECT_FALSE(Has(xml, "InformacionAduanera") || Has(xml, "CuentaPredial") ||
                 Has(xml, "Importe=\"1.00\" Descuento"));
  }
  // A missing header leaves marks, never a document that looks whole.
  std::string bare = Ini2Xml33("[Concepto1]\r\nCantidad=1\r\n", 2);
  for (const char* attr : {"Fecha", "Moneda", "TipoDeComprobante", "LugarExpedicion", "SubTotal", "Total",
                           "RegimenFiscal", "UsoCFDI", "ClaveProdServ", "ClaveUnidad", "Descripcion",
                           "ValorUnitario", "Importe"}) {
    SCOPED_TRACE(attr);
    // The blank ahead of the name keeps Total from being satisfied by SubTotal. RegimenFiscal and
    // UsoCFDI are found too, so the issuer and receiver elements are written even when their
    // sections are absent.
    EXPECT_TRUE(Has(bare, std::string(" ") + attr + "=\"**¡ERROR!**\"")) << bare;
  }
}

}  // namespace
