// The printed retention document: the fixtures checked against the tax
// authority's schemas, the tables a template reads, the QR code read back
// with zbarimg and the stamp's string against the authority's transform.
#include "cfdi/pdf/cfdi.Pdf.CfdiRetencionesPDF_Flexcel.h"

#include <gtest/gtest.h>

#include <string>

#include "RetentionDocuments.h"
#include "base/KVX.Numbers.h"
#include "cfdi/KVX.XMLs.h"
#include "core/KVX.Currency.h"
#include "support/TestEnv.h"

namespace {

using cfdi::pdf::TCfdiRetencionesPDF_Flexcel;
using zzz::test::ret::RetDoc;
using zzz::test::ret::RetXml;

// The value is read from the dataset's current record, so a test moves there with First or Next
// before it asks for a field.
std::string Field(dac::TDataSet& t, const char* name) { return t.FieldByName(name).AsString(); }

// The rest of the document keeps the RetDoc defaults. The folio R-15, the total 1234.5 and the two
// withheld taxes that the tests expect come from there, so changing a default changes those
// expectations too.
RetDoc WithDividends() {
  RetDoc d;
  d.complements = zzz::test::ret::Dividendos();
  return d;
}

// One document covers several variations: a foreign receiver, a single tax that replaces the
// default two, and two complements side by side. Planes(3) stands for three deposits, which the
// tables test expects as three rows.
RetDoc ForeignWithPlansAndInterest() {
  RetDoc d;
  d.cve = "26";
  d.foreign = true;
  d.taxes = "<retenciones:ImpRetenidos BaseRet=\"1234.5\" Impuesto=\"03\" montoRet=\"10\" TipoPagoRet=\"Pago definitivo\"/>";
  d.complements = zzz::test::ret::Planes(3) + zzz::test::ret::Intereses();
  return d;
}

// Leaving out the complement also leaves out the stamp, so the tests expect an empty UUID from
// this document.
RetDoc WithoutComplemento() {
  RetDoc d;
  d.complemento = false;
  return d;
}

TEST(RetencionesFixtures, ValidateAgainstTheAuthoritysSchemas) {
  ZZZ_REQUIRE_SAT();
  ZZZ_REQUIRE_PROGRAM("xmllint");
  // The trailing slash matters here and in dir, because file names are appended to both by plain
  // concatenation.
  const std::string ret = zzz::test::SatDir() + "/esquemas/retencionpago/1/";
  const std::string dir = zzz::test::MakeTempDir("ret-xsd") + "/";
  auto import = [](const std::string& ns, const std::string& file) {
    return "<xs:import namespace=\"" + ns + "\" schemaLocation=\"" + file + "\"/>";
  };
  // xmllint takes one schema file, while a document mixes the retention namespace with those of
  // its complements and the stamp. This wrapper declares nothing itself and only imports the five
  // schemas, so one run checks the whole document.
  zzz::test::WriteFile(
      dir + "ret.xsd",
      "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">" +
          import("http://www.sat.gob.mx/esquemas/retencionpago/1", ret + "retencionpagov1.xsd") +
          import("http://www.sat.gob.mx/esquemas/retencionpago/1/dividendos", ret + "dividendos/dividendos.xsd") +
          import("http://www.sat.gob.mx/esquemas/retencionpago/1/intereses", ret + "intereses/intereses.xsd") +
          import("http://www.sat.gob.mx/esquemas/retencionpago/1/planesderetiro11",
                 ret + "planesderetiro11/planesderetiro11.xsd") +
          import("http://www.sat.gob.mx/TimbreFiscalDigital",
                 zzz::test::SatDir() + "/sitio_internet/cfd/TimbreFiscalDigital/TimbreFiscalDigital.xsd") +
          "</xs:schema>");
  // The three documents go through the same doc.xml, one after the other. A failed check prints
  // xmllint's messages and the loop goes on to the next document.
  for (const RetDoc& d : {WithDividends(), ForeignWithPlansAndInterest(), WithoutComplemento()}) {
    zzz::test::WriteFile(dir + "doc.xml", RetXml(d));
    // With --nonet xmllint fetches nothing over the network, so what the schemas import has to be
    // found locally.
    auto valid = zzz::test::RunCommand({"xmllint", "--noout", "--nonet", "--schema", dir + "ret.xsd", dir + "doc.xml"},
                                       "", true);
    EXPECT_EQ(valid.status, 0) << valid.out;
  }
}

TEST(RetencionesTables, ADocumentWithDividendsAndTwoWithheldTaxes) {
  TCfdiRetencionesPDF_Flexcel p;
  p.XML_Text = RetXml(WithDividends());
  // Nine bytes: 0x89, PNG, a space and logo. They are no complete image; the Logo field must give
  // back exactly these bytes, so filling the tables may not decode or convert them.
  p.Logo_Stream = platform::TMemoryStream(std::string("\x89PNG logo", 9));
  p.FillFromRetenciones();
  auto& dm = p.DataModule();
  dac::TDataSet& r = dm.datasetRetenciones;
  ASSERT_EQ(r.RecordCount(), 1);
  r.First();
  // The count and the two positions pin the column layout: Cert at index 4 and Total_En_Letra as
  // the last of 32. A field that is added or moved has to be changed here as well. The assertion
  // stops the test before an index could go past the end.
  ASSERT_EQ(r.FieldCount(), 32);
  EXPECT_EQ(r.Fields(4).FieldName(), "Cert");
  EXPECT_EQ(r.Fields(31).FieldName(), "Total_En_Letra");
  // A national receiver fills its own columns and leaves the foreign ones as empty text. The
  // amount in words is computed with the same kvx::AmountToWords, so that row checks which amount
  // and currency are passed on, not the wording.
  struct Case {
    const char* field;
    std::string value;
  } cases[] = {
      {"Version", "1.0"},
      {"FolioInt", "R-15"},
      {"Cert", zzz::test::ret::LongCert()},
      {"CveRetenc", "14-Dividendos o utilidades distribuídas"},
      {"Emisor_RFCEmisor", "EKU9003173C9"},
      {"Receptor_Nacionalidad", "Nacional"},
      {"Receptor_Nacional_RFCRecep", "URE180429TM6"},
      {"Receptor_Extranjero_NumRegIdTrib", ""},
      {"Periodo_MesIni", "1"},
      {"Periodo_Ejerc", "2018"},
      {"Totales_montoTotOperacion", "1234.5"},
      {"Totales_montoTotRet", "123.45"},
      {"TimbreFiscalDigital_UUID", zzz::test::ret::kUuid},
      {"TimbreFiscalDigital_noCertificadoSAT", "20001000000200001428"},
      {"TimbreFiscalDigital_selloSAT", "c2VsbG8gU0FU"},
      {"Total_En_Letra", kvx::AmountToWords(kvx::Currency::Parse("1234.5").value(), "MXN")},
  };
  for (const Case& c : cases) EXPECT_EQ(Field(r, c.field), c.value) << c.field;
  EXPECT_EQ(r.FieldByName("Logo").AsBytes(), std::string("\x89PNG logo", 9));
  // BM are the two bytes that open a Windows bitmap. This shows only that an image was stored; the
  // RetencionesQr test reads a code's content back.
  EXPECT_EQ(r.FieldByName("TimbreFiscalDigital_CodigoDeBarras").AsBytes().substr(0, 2), "BM");

  dac::TDataSet& taxes = dm.datasetRetencionesImpuestosRetenidos;
  // The taxes keep the order 01, 02, and each code is joined to its name with a hyphen.
  ASSERT_EQ(taxes.RecordCount(), 2);
  taxes.First();
  EXPECT_EQ(Field(taxes, "Impuesto"), "01-ISR");
  EXPECT_EQ(Field(taxes, "montoRet"), "123.45");
  taxes.Next();
  EXPECT_EQ(Field(taxes, "Impuesto"), "02-IVA");
  EXPECT_EQ(Field(taxes, "TipoPagoRet"), "Pago provisional");

  dac::TDataSet& div = dm.datasetRetencionesDividendos;
  ASSERT_EQ(div.RecordCount(), 1);
  div.First();
  EXPECT_EQ(Field(div, "Version"), "1.0");
  EXPECT_EQ(Field(div, "Dividendos_DividOUtil_CveTipDivOUtil"), "01-Proviene de CUFIN");
  EXPECT_EQ(Field(div, "Dividendos_DividOUtil_MontISRAcredRetMexico"), "100.5");
  EXPECT_EQ(Field(div, "Dividendos_DividOUtil_MontRetExtDivExt"), "0");  // absent
  EXPECT_EQ(Field(div, "Dividendos_DividOUtil_TipoSocDistrDiv"), "Sociedad Nacional");
  EXPECT_EQ(Field(div, "Dividendos_Remanente_ProporcionRem"), "0.25");
  // Complements that the document does not carry leave their tables empty, without a blank row.
  EXPECT_EQ(dm.datasetRetencionesIntereses.RecordCount(), 0);
  EXPECT_EQ(dm.datasetRetencionesPlanesdeRetiro.RecordCount(), 0);
}

TEST(RetencionesTables, AForeignReceiverWithRetirementPlansAndInterest) {
  TCfdiRetencionesPDF_Flexcel p;
  p.XML_Text = RetXml(ForeignWithPlansAndInterest());
  p.FillFromRetenciones();
  auto& dm = p.DataModule();
  dac::TDataSet& r = dm.datasetRetenciones;
  r.First();
  // The key 26 is expected bare, whereas 14 in the dividends test is followed by its description.
  EXPECT_EQ(Field(r, "CveRetenc"), "26");
  EXPECT_EQ(Field(r, "Receptor_Nacional_RFCRecep"), "");
  EXPECT_EQ(Field(r, "Receptor_Extranjero_NumRegIdTrib"), "998877");
  EXPECT_EQ(Field(r, "Receptor_Extranjero_NomDenRazSocR"), "FOREIGN HOLDINGS LLC");
  dm.datasetRetencionesImpuestosRetenidos.First();
  EXPECT_EQ(Field(dm.datasetRetencionesImpuestosRetenidos, "Impuesto"), "03-IEPS");

  dac::TDataSet& plans = dm.datasetRetencionesPlanesdeRetiro;
  ASSERT_EQ(plans.RecordCount(), 3);
  const char* kinds[] = {"a", "b", "c"};
  plans.First();
  // There is one row per deposit. The version, interest and reference repeat in all three rows,
  // while kind and amount follow the deposit: i = 0 gives a and 100, i = 2 gives c and 300.
  for (int i = 0; i < 3; ++i, plans.Next()) {
    EXPECT_EQ(Field(plans, "Version"), "1.1");
    EXPECT_EQ(Field(plans, "MontIntRealesDevengAniooInmAnt"), "12.5");
    EXPECT_EQ(Field(plans, "NumReferencia"), "REF-9");
    EXPECT_EQ(Field(plans, "TipoAportacionODeposito"), kinds[i]);
    EXPECT_EQ(Field(plans, "MontAportODep"), std::to_string(100 * (i + 1)));
  }
  dac::TDataSet& interest = dm.datasetRetencionesIntereses;
  ASSERT_EQ(interest.RecordCount(), 1);
  interest.First();
  EXPECT_EQ(Field(interest, "SistFinanciero"), "SI");
  EXPECT_EQ(Field(interest, "MontIntReal"), "450.75");
  EXPECT_EQ(dm.datasetRetencionesDividendos.RecordCount(), 0);

  // A plan without deposits adds no row.
  RetDoc none;
  none.complements = zzz::test::ret::Planes(0);
  // The same object is filled a second time. The table held three rows until now, so a count of 0
  // also proves that a new fill drops the rows of the previous document. The dm reference must
  // stay valid across fills.
  p.XML_Text = RetXml(none);
  p.FillFromRetenciones();
  EXPECT_EQ(dm.datasetRetencionesPlanesdeRetiro.RecordCount(), 0);
}

TEST(RetencionesTables, ADocumentWithoutComplementoKeepsItsRecord) {
  TCfdiRetencionesPDF_Flexcel p;
  p.XML_Text = RetXml(WithoutComplemento());
  p.FillFromRetenciones();
  auto& dm = p.DataModule();
  ASSERT_EQ(dm.datasetRetenciones.RecordCount(), 1);
  dm.datasetRetenciones.First();
  EXPECT_EQ(Field(dm.datasetRetenciones, "TimbreFiscalDigital_UUID"), "");
  EXPECT_EQ(Field(dm.datasetRetenciones, "FolioInt"), "R-15");
  // The withheld taxes do not depend on the complement, so both rows are still there.
  EXPECT_EQ(dm.datasetRetencionesImpuestosRetenidos.RecordCount(), 2);
  EXPECT_EQ(dm.datasetRetencionesDividendos.RecordCount(), 0);
  EXPECT_EQ(dm.datasetRetencionesIntereses.RecordCount(), 0);
  EXPECT_EQ(dm.datasetRetencionesPlanesdeRetiro.RecordCount(), 0);

  // Amounts that are no number print as 0; a text that is no retention
  // document is refused.
  RetDoc odd;
  odd.total = "mil";
  p.XML_Text = RetXml(odd);
  p.FillFromRetenciones();
  dm.datasetRetenciones.First();
  EXPECT_EQ(Field(dm.datasetRetenciones, "Totales_montoTotOperacion"), "0");
  // The refusal comes as an exception and not as empty tables, so a caller has to be ready to
  // catch it.
  p.XML_Text = "no es XML";
  EXPECT_THROW(p.FillFromRetenciones(), std::exception);
}

TEST(RetencionesTables, TheStampsStringIsTheAuthoritysTransform) {
  ZZZ_REQUIRE_SAT();
  ZZZ_REQUIRE_PROGRAM("xsltproc");
  const std::string dir = zzz::test::MakeTempDir("ret-tfd") + "/";
  // The transform gets the stamp as a document of its own, while the class under test finds it
  // inside the whole retention. The two strings can agree only while RetXml embeds the same stamp
  // that Stamp returns.
  zzz::test::WriteFile(dir + "tfd.xml", zzz::test::ret::Stamp());
  auto expected = zzz::test::RunCommand(
      {"xsltproc", zzz::test::SatDir() + "/sitio_internet/timbrefiscaldigital/cadenaoriginal_TFD_1_0.xslt",
       dir + "tfd.xml"});
  ASSERT_EQ(expected.status, 0) << expected.out;
  TCfdiRetencionesPDF_Flexcel p;
  p.XML_Text = RetXml(WithDividends());
  p.FillFromRetenciones();
  p.DataModule().datasetRetenciones.First();
  // Without this check two empty strings would pass the comparison below. That comparison is
  // untrimmed, so a stray space or line break counts as a difference.
  EXPECT_FALSE(Field(p.DataModule().datasetRetenciones, "TimbreFiscalDigital_CadenaOriginalTFD").empty());
  EXPECT_EQ(Field(p.DataModule().datasetRetenciones, "TimbreFiscalDigital_CadenaOriginalTFD"), expected.out);
}

TEST(RetencionesQr, TheVerificationTextDecodesFromItsCode) {
  ZZZ_REQUIRE_PROGRAM("zbarimg");
  const std::string dir = zzz::test::MakeTempDir("ret-qr") + "/";
  // The total is written with ten integer digits and six decimals, so 1234.5 becomes
  // 0000001234.500000. A total that is no number becomes zeros in the same width, and an empty
  // receiver keeps its rr key. The expected texts end at id= because the UUID is appended in the
  // comparison.
  struct Case {
    const char* receptor;
    const char* total;
    const char* expected;
  } cases[] = {
      {"URE180429TM6", "1234.5", "?re=EKU9003173C9&rr=URE180429TM6&tt=0000001234.500000&id="},
      {"", "1234.5", "?re=EKU9003173C9&rr=&tt=0000001234.500000&id="},
      {"URE180429TM6", "no", "?re=EKU9003173C9&rr=URE180429TM6&tt=0000000000.000000&id="},
  };
  for (const Case& c : cases) {
    platform::TMemoryStream bmp;
    TCfdiRetencionesPDF_Flexcel::QrTextRetenciones("EKU9003173C9", c.receptor, c.total, zzz::test::ret::kUuid, bmp);
    bmp.SaveToFile(dir + "qr.bmp");
    auto read = zzz::test::RunCommand({"zbarimg", "--raw", "-q", dir + "qr.bmp"});
    // With --raw zbarimg prints the decoded text without the symbol type and ends it with a line
    // break, hence the newline.
    EXPECT_EQ(read.out, c.expected + std::string(zzz::test::ret::kUuid) + "\n") << c.total;
  }
}

TEST(RetencionesIni, KeepsTheTextWithSlashesAndWithoutTabs) {
  TCfdiRetencionesPDF_Flexcel p;
  // The value a|b, tab, c has to come out as a/bc: the bar turns into a slash and the tab
  // disappears without leaving a space. The CRLF pairs only separate the lines.
  p.SetIN1Text("[Extras]\r\nformatoCfd=a|b\tc\r\nNota=x");
  EXPECT_EQ(p.IN1Lines(), (std::vector<std::string>{"[Extras]", "formatoCfd=a/bc", "Nota=x"}));
}

}  // namespace
