// The printed CFDI: the tables a template reads, filled from CFDI stamped
// on the offline test provider (and a payroll CFDI written by hand), the
// verification QR code read back with zbarimg, the stamp's string against
// the tax authority's transform, and a whole print with the default
// template read back with pdftotext, pdftoppm and zbarimg.
#include "cfdi/pdf/cfdi.Pdf.Cfdi2PDF_Flexcel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "PrintTestSupport.h"
#include "base/KVX.Numbers.h"
#include "cfdi/KVX.XMLs.h"
#include "platform/ZipArchive.h"
#include "platform/workbook/Workbook.h"
#include "support/CfdiDocuments.h"

namespace {

using cfdi::pdf::TCfdi2Pdf_Flexcel;
using cfdi::pdf::TReportFlexCelVersion;
using zzz::test::EditIni;
using zzz::test::IniSet;
using zzz::test::cfdi33::ReplaceAll;
using zzz::test::print::StampedXml;
using zzz::test::print::StampText;

// A plain substring search that respects case and matches anywhere in the text, so a short part
// can also be found inside a longer word or number.
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The base income CFDI with related CFDI, a customs number, INI-only texts
// and addresses.
const char kRel1[] = "11111111-2222-3333-4444-555555555555";
const char kRel2[] = "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE";

// The same INI text serves twice: it is stamped into the CFDI, and it is handed to the printer by
// SetIN1Text for what the XML does not carry. Some values are chosen to hit limits: the
// seven-digit postal code 4250199 must come out as 42501, the 1200 characters of ExtrasTexto01
// exceed a field of 999, and Notas holds only blanks so that ExtrasNotas is used. Changing a value
// here changes what two tests expect.
std::string InvoiceIni() {
  return EditIni(zzz::test::IncomeIni33(),
                 {IniSet("Comprobante", "FolioInterno", "FI-77"), IniSet("Comprobante", "formaPagoDescripcion", "03-Transferencia"),
                  IniSet("Emisor", "Calle", "Reforma**CR**222"), IniSet("Emisor", "CodigoPostal", "4250199"),
                  IniSet("EntregarEn", "Calle", "Bodega**CR**Norte"), IniSet("Extras", "Notas", "  "),
                  IniSet("Extras", "ExtrasNotas", "Nota de respaldo"),
                  IniSet("Extras", "ExtrasTexto01", std::string(1200, 'x')),
                  IniSet("Concepto1", "InformacionAduaneraNumeroPedimento", "21  47  3807  8003832"),
                  IniSet("Concepto2", "ConceptoTexto01", "segunda**CR**línea"),
                  IniSet("CfdiRelacionados", "TipoRelacion", "04"), IniSet("CfdiRelacionado1", "UUID", kRel1),
                  IniSet("CfdiRelacionado2", "UUID", kRel2)});
}

// A second customs number on the first line, after the one it has.
std::string WithSecondCustoms(std::string xml) {
  // The text must match the stamped XML character for character, double spaces included. The check
  // is an EXPECT because an ASSERT needs a function that returns void; when it fails, the XML goes
  // on without a second number and the customs checks of the callers fail too.
  const std::string first = "<cfdi:InformacionAduanera NumeroPedimento=\"21  47  3807  8003832\"/>";
  EXPECT_TRUE(Has(xml, first)) << xml;
  // The two numbers differ only in their last digit, 8003832 and 8003833, so a test can tell which
  // of them reached the printed line.
  return ReplaceAll(xml, first, first + "<cfdi:InformacionAduanera NumeroPedimento=\"21  47  3807  8003833\"/>");
}

std::string Field(dac::TDataSet& t, const char* name) { return t.FieldByName(name).AsString(); }

// Templates find fields by name, but this test also fixes their positions, types and sizes. A
// field inserted in the middle shifts the ones after it and fails here; one added at the end
// changes the count below.
TEST(Cfdi2PdfTables, DefinesTheContractsTablesInOrder) {
  TCfdi2Pdf_Flexcel p;
  p.DefineComprobanteFields();
  auto& dm = p.DataModule();
  // Defining the fields leaves these two tables open but the document's table closed, which is why
  // the test opens the document and line tables itself before it reads their fields.
  EXPECT_TRUE(dm.datasetComplemento.Active());
  EXPECT_TRUE(dm.datasetLeyendasFiscales.Active());
  EXPECT_FALSE(dm.datasetComprobante.Active());
  dm.datasetComprobante.Open();
  dm.datasetConceptos.Open();
  // The counts are asserted, not just expected, because the cases below index fields up to the
  // last one: 204 of 205 here and 116 of 117 for the lines.
  ASSERT_EQ(dm.datasetComprobante.FieldCount(), 205);
  // The third withheld-tax group follows the older fields.
  ASSERT_EQ(dm.datasetConceptos.FieldCount(), 117);
  // One field to check: its table, its zero-based position, and what must be found there. A size
  // of 0 means that the size is not compared, as for numbers, blobs and memos.
  struct Case {
    dac::TDataSet* table;
    int index;
    const char* name;
    dac::TFieldType type;
    int size;
  } cases[] = {
      {&dm.datasetComprobante, 0, "Version", dac::TFieldType::String, 3},
      {&dm.datasetComprobante, 2, "folio", dac::TFieldType::String, 40},
      {&dm.datasetComprobante, 8, "certificado", dac::TFieldType::String, 8000},
      // As long as the schema lets the CFDI's value be.
      {&dm.datasetComprobante, 9, "condicionesDePago", dac::TFieldType::String, 1000},
      {&dm.datasetComprobante, 10, "Subtotal", dac::TFieldType::Decimal, 0},
      {&dm.datasetComprobante, 38, "Emisor_nombre", dac::TFieldType::String, 254},
      {&dm.datasetComprobante, 64, "Receptor_NumRegIdTrib", dac::TFieldType::String, 40},
      {&dm.datasetComprobante, 90, "TimbreFiscalDigital_CodigoDeBarras", dac::TFieldType::Blob, 0},
      {&dm.datasetComprobante, 107, "ExtrasTexto01", dac::TFieldType::String, 999},
      {&dm.datasetComprobante, 202, "ExtrasNotas", dac::TFieldType::Memo, 0},
      {&dm.datasetComprobante, 204, "ExtrasComplemento", dac::TFieldType::String, 100000},
      {&dm.datasetConceptos, 3, "noIdentificacion", dac::TFieldType::String, 100},
      {&dm.datasetConceptos, 4, "Cantidad", dac::TFieldType::Float, 0},
      {&dm.datasetConceptos, 14, "Item", dac::TFieldType::Integer, 0},
      {&dm.datasetConceptos, 15, "CuentaPredial", dac::TFieldType::String, 150},
      {&dm.datasetConceptos, 26, "ImpuestosTraslado1Base", dac::TFieldType::Decimal, 0},
      {&dm.datasetConceptos, 97, "ImpuestosTraslado12Importe", dac::TFieldType::Decimal, 0},
      {&dm.datasetConceptos, 109, "ImpuestosRetencion2Importe", dac::TFieldType::Decimal, 0},
      {&dm.datasetConceptos, 110, "Pedimento", dac::TFieldType::String, 40},
      {&dm.datasetConceptos, 111, "ImpuestosRetencion3Base", dac::TFieldType::Decimal, 0},
      {&dm.datasetConceptos, 116, "ImpuestosRetencion3Importe", dac::TFieldType::Decimal, 0},
  };
  for (const Case& c : cases) {
    dac::TField& f = c.table->Fields(c.index);
    EXPECT_EQ(f.FieldName(), c.name) << c.index;
    EXPECT_EQ(f.DataType(), c.type) << c.name;
    if (c.size) {
      EXPECT_EQ(f.Size(), c.size) << c.name;
    }
  }
}

// Base of the tests that stamp a CFDI first. The reference check sits in SetUp so that it comes
// before the body of each of them.
class Cfdi2PdfStamped : public ::testing::Test {
 protected:
  void SetUp() override { ZZZ_REQUIRE_CFDI33_REFERENCES(); }
};

// Follows one invoice through the whole fill. The XML, the INI text and the logo are set first,
// then the fields are defined, then FillFromCfdi33 loads the rows; the checks read the tables
// afterwards. The second customs number is added after stamping, so the fill is working on text
// that differs from what was sealed.
TEST_F(Cfdi2PdfStamped, FillsTheDocumentLinesCustomsTaxesAndStamp) {
  const std::string xml = WithSecondCustoms(StampedXml(InvoiceIni()));
  TCfdi2Pdf_Flexcel p;
  p.XML_Text = xml;
  p.SetIN1Text(InvoiceIni());
  // Nine bytes that are no complete image: the fill must pass the logo through byte for byte,
  // without decoding it.
  p.Logo_Stream = platform::TMemoryStream(std::string("\x89PNG-logo", 9));
  // Set to the older version on purpose, so that the check after the fill proves that
  // FillFromCfdi33 itself switches to rfxVer6.
  p.ReportFlexCelVersion = TReportFlexCelVersion::rfxVer3;
  p.DefineComprobanteFields();
  p.FillFromCfdi33();
  EXPECT_EQ(p.ReportFlexCelVersion, TReportFlexCelVersion::rfxVer6);
  auto& dm = p.DataModule();

  dac::TDataSet& c = dm.datasetComprobante;
  ASSERT_EQ(c.RecordCount(), 1);
  EXPECT_EQ(Field(c, "folio"), "1001");
  EXPECT_EQ(Field(c, "FolioInterno"), "FI-77");
  EXPECT_EQ(Field(c, "formaDePagoDescripcion"), "03-Transferencia");
  EXPECT_EQ(c.FieldByName("Total").AsCurrency().ToString(), "1636.67");
  // The expected words come from the same conversion function, so this checks that the right total
  // and currency reach it, not the wording. The wording is spelled out in the full print test.
  EXPECT_EQ(Field(c, "Total_En_Letra"), kvx::AmountToWords(kvx::Currency::Parse("1636.67").value(), "MXN"));
  EXPECT_EQ(Field(c, "TipoRelacion"), "04");
  // Each related UUID is followed by a bar and a space, the last one included, so the list ends
  // with a separator.
  EXPECT_EQ(Field(c, "CfdiRelacionados"), std::string(kRel1) + "| " + kRel2 + "| ");
  // The attribute is read from the root's start tag alone, up to its first closing bracket, so
  // that nothing from a nested element can be picked up.
  EXPECT_EQ(Field(c, "certificado"), kvx::XmlAttrValueOrEmpty("Certificado", kvx::XmlTextBetween("<cfdi:Comprobante", ">", xml)));
  // Cut to their fields' sizes.
  EXPECT_EQ(Field(c, "ExtrasTexto01"), std::string(999, 'x'));
  EXPECT_EQ(Field(c, "Emisor_DomicilioFiscal_codigoPostal"), "42501");
  // "**CR**": kept in the issuer's address, a line break in delivery texts;
  // blank notes fall back to ExtrasNotas.
  EXPECT_EQ(Field(c, "Emisor_DomicilioFiscal_calle"), "Reforma**CR**222");
  // The line break is a carriage return plus a line feed, as in the line texts further down.
  EXPECT_EQ(Field(c, "EntregarEn_Calle"), "Bodega\r\nNorte");
  EXPECT_EQ(Field(c, "ExtrasNotas"), "Nota de respaldo");
  EXPECT_EQ(c.FieldByName("Logo").AsBytes(), std::string("\x89PNG-logo", 9));

  // The document's taxes: withheld rows first, the rate as a percentage.
  EXPECT_EQ(Field(c, "ListaImpuestosRetenidos"), "001 50, 002 53.33");
  // Each entry is the tax code, the rate if the row has one, and the amount. The rate 0.160000
  // prints as 16% and amounts lose their trailing zeros; the document's withheld rows carry no
  // rate, hence "001 50".
  EXPECT_EQ(Field(c, "ListaImpuestosTrasladados"), "002 16% 240");
  EXPECT_EQ(c.FieldByName("totalImpuestosTrasladados_IVA").AsCurrency().ToString(), "240");
  EXPECT_EQ(c.FieldByName("totalImpuestosRetenidos_IVA").AsCurrency().ToString(), "53.33");
  EXPECT_EQ(c.FieldByName("totalImpuestosRetenidos_ISR").AsCurrency().ToString(), "50");
  dac::TDataSet& taxes = dm.datasetImpuestos;
  // Two withheld rows and one transferred row. IVA appears in both groups, so the first and last
  // rows are checked to show that the withheld group comes first.
  ASSERT_EQ(taxes.RecordCount(), 3);
  taxes.First();
  EXPECT_EQ(Field(taxes, "tipo"), "Retención");
  EXPECT_EQ(Field(taxes, "impuestoDescripcion"), "001-ISR");
  taxes.Last();
  EXPECT_EQ(Field(taxes, "impuestoDescripcion"), "002-IVA");
  // The table keeps the rate as the fraction 0.16; only the printed list turns it into a
  // percentage.
  EXPECT_DOUBLE_EQ(taxes.FieldByName("tasa").AsFloat(), 0.16);

  // Lines paired with their INI sections by position; the customs rows
  // under their line.
  dac::TDataSet& lines = dm.datasetConceptos;
  ASSERT_EQ(lines.RecordCount(), 2);
  lines.First();
  EXPECT_EQ(lines.FieldByName("Item").AsInteger(), 0);
  // The line has a single Pedimento field but two customs numbers, and the last one read, ending
  // in 8003833, is the one it keeps. Both remain available in the customs table.
  EXPECT_EQ(Field(lines, "Pedimento"), "21  47  3807  8003833");
  EXPECT_EQ(Field(lines, "ConceptoTexto01"), "");
  EXPECT_DOUBLE_EQ(lines.FieldByName("Cantidad").AsFloat(), 2);
  EXPECT_EQ(lines.FieldByName("ImpuestosTraslado1TasaOCuota").AsCurrency().ToString(), "0.16");
  // Tax groups that a line does not use stay null instead of holding zero, so an absent tax can be
  // told from a tax of zero.
  EXPECT_TRUE(lines.FieldByName("ImpuestosTraslado2Base").IsNull());
  dac::TDataSet& customs = dm.datasetInformacionAduanera;
  // The customs table shows only the rows of the current line. The same table counts 2 here and 0
  // after lines.Next(), so the position of the line table matters for each of these checks.
  EXPECT_EQ(customs.RecordCount(), 2);
  lines.Next();
  EXPECT_EQ(lines.FieldByName("Item").AsInteger(), 1);
  EXPECT_EQ(Field(lines, "ConceptoTexto01"), "segunda\r\nlínea");
  // Withheld taxes take the numbered groups in the order of the line's XML, so the ISR code 001
  // lands in group 2 here because it is the line's second retention.
  EXPECT_EQ(Field(lines, "ImpuestosRetencion2Impuestos"), "001");
  EXPECT_EQ(customs.RecordCount(), 0);

  // The stamp, its original string as the tax authority's transform gives
  // it, and the QR code of the verification text.
  const std::string uuid = kvx::XmlAttrValueOrEmpty("UUID", StampText(xml));
  EXPECT_EQ(Field(c, "TimbreFiscalDigital_UUID"), uuid);
  EXPECT_EQ(Field(c, "TimbreFiscalDigital_RfcProvCertif"), kvx::XmlAttrValueOrEmpty("RfcProvCertif", StampText(xml)));
  std::string stamp = StampText(xml);
  // A stamp cut out of the CFDI loses a namespace declared on an enclosing element. Without the
  // declaration the tfd prefix is unbound, and the transform would not recognise the element.
  if (!Has(stamp, "xmlns:tfd="))
    stamp = ReplaceAll(stamp, "<tfd:TimbreFiscalDigital ",
                       "<tfd:TimbreFiscalDigital xmlns:tfd=\"http://www.sat.gob.mx/TimbreFiscalDigital\" ");
  const std::string dir = zzz::test::MakeTempDir("cfdi-pdf");
  zzz::test::WriteFile(dir + "/tfd.xml", stamp);
  auto xslt = zzz::test::RunCommand(
      {"xsltproc", zzz::test::cfdi33::Cfd("TimbreFiscalDigital/cadenaoriginal_TFD_1_1.xslt"), dir + "/tfd.xml"});
  ASSERT_EQ(xslt.status, 0) << xslt.out;
  EXPECT_EQ(Field(c, "TimbreFiscalDigital_CadenaOriginalTFD"), xslt.out);
  EXPECT_FALSE(c.FieldByName("TimbreFiscalDigital_CodigoDeBarras").AsBytes().empty());

  // Clearing closes the table and drops its rows but keeps the field definitions: reopened, it has
  // no rows and still 205 fields.
  p.ClearTables();
  EXPECT_FALSE(c.Active());
  c.Open();
  EXPECT_EQ(c.RecordCount(), 0);
  EXPECT_EQ(c.FieldCount(), 205);
}

TEST_F(Cfdi2PdfStamped, PrintsTheTaxAuthoritysExampleAndAThirdRetention) {
  std::string xml = StampedXml(zzz::test::IncomeIni33());
  // The document's taxes of the example, and a line that withholds ISR, IVA
  // and IEPS.
  const std::regex taxes("</cfdi:Conceptos><cfdi:Impuestos[^>]*>.*</cfdi:Impuestos>");
  // The pattern starts at the closing Conceptos tag, so the taxes inside each line are left alone
  // and only the document's own are swapped. It relies on the XML having no line break in that
  // stretch, since the dot does not match one. If nothing matched, the XML would come back
  // unchanged and the lists below would fail.
  xml = std::regex_replace(
      xml, taxes,
      "</cfdi:Conceptos><cfdi:Impuestos TotalImpuestosRetenidos=\"110.67\" TotalImpuestosTrasladados=\"240.50\">"
      "<cfdi:Retenciones><cfdi:Retencion Impuesto=\"002\" Importe=\"10.67\"/><cfdi:Retencion Impuesto=\"001\" "
      "Importe=\"100.00\"/></cfdi:Retenciones><cfdi:Traslados><cfdi:Traslado Impuesto=\"002\" TipoFactor=\"Tasa\" "
      "TasaOCuota=\"0.160000\" Importe=\"160.00\"/><cfdi:Traslado Impuesto=\"003\" TipoFactor=\"Tasa\" "
      "TasaOCuota=\"0.080000\" Importe=\"80.50\"/><cfdi:Traslado Impuesto=\"003\" TipoFactor=\"Cuota\" "
      "TasaOCuota=\"0.350000\" Importe=\"35.00\"/></cfdi:Traslados></cfdi:Impuestos>",
      std::regex_constants::format_first_only);
  // The closing tag is part of the searched text so that the new retention goes in last and
  // becomes the line's third. Its figures agree with each other: 500.00 at 0.08 is 40.00.
  const std::string last_retention = "Importe=\"50.00\"/></cfdi:Retenciones>";
  ASSERT_TRUE(Has(xml, last_retention));
  xml = ReplaceAll(xml, last_retention,
                   "Importe=\"50.00\"/><cfdi:Retencion Base=\"500.00\" Impuesto=\"003\" TipoFactor=\"Tasa\" "
                   "TasaOCuota=\"0.080000\" Importe=\"40.00\"/></cfdi:Retenciones>");
  TCfdi2Pdf_Flexcel p;
  p.XML_Text = xml;
  p.DefineComprobanteFields();
  p.FillFromCfdi33();
  dac::TDataSet& c = p.DataModule().datasetComprobante;
  // A Tasa is a proportion and prints as a percentage, 0.080000 as 8%. A Cuota is an amount per
  // unit and prints as it is, 0.35.
  EXPECT_EQ(Field(c, "ListaImpuestosTrasladados"), "002 16% 160, 003 8% 80.5, 003 0.35 35");
  // Rows keep the order of the XML; they are not sorted by tax code, so 002 comes before 001 here.
  EXPECT_EQ(Field(c, "ListaImpuestosRetenidos"), "002 10.67, 001 100");
  EXPECT_EQ(c.FieldByName("totalImpuestosTrasladados_IVA").AsCurrency().ToString(), "160");
  // The two IEPS rows are added together, 80.50 + 35.00 = 115.5, whether they are a rate or a
  // quota.
  EXPECT_EQ(c.FieldByName("totalImpuestosTrasladados_IEPS").AsCurrency().ToString(), "115.5");
  EXPECT_EQ(c.FieldByName("totalImpuestosRetenidos_IVA").AsCurrency().ToString(), "10.67");
  EXPECT_EQ(c.FieldByName("totalImpuestosRetenidos_ISR").AsCurrency().ToString(), "100");
  dac::TDataSet& lines = p.DataModule().datasetConceptos;
  lines.Last();
  EXPECT_EQ(Field(lines, "ImpuestosRetencion3Impuestos"), "003");
  EXPECT_EQ(lines.FieldByName("ImpuestosRetencion3Importe").AsCurrency().ToString(), "40");
}

// A payroll CFDI 3.3 as a provider returns it, written by hand: the amount in
// words leaves out the taxed meal vouchers (the last perception of exactly
// that name).
TEST(Cfdi2PdfPayroll, WordsLeaveOutTheMealVouchers) {
  // The perceptions rule out wrong ways to pick the vouchers. The right result is 10500.00 -
  // 500.00 = 10000. Taking the first match would give 10200, adding both 9700, and ignoring case
  // 9800, because the last perception differs only in its letters. The exempt 2.00 must not be
  // subtracted either.
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
      "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" xmlns:nomina12=\"http://www.sat.gob.mx/nomina12\" "
      "Version=\"3.3\" Serie=\"N\" Folio=\"7\" Fecha=\"2024-03-15T10:20:30\" Sello=\"abc\" NoCertificado=\"1\" "
      "Certificado=\"x\" SubTotal=\"11000.00\" Descuento=\"500.00\" Moneda=\"MXN\" Total=\"10500.00\" "
      "TipoDeComprobante=\"n\" MetodoPago=\"PUE\" LugarExpedicion=\"42501\">"
      "<cfdi:Emisor Rfc=\"EKU9003173C9\" Nombre=\"ESCUELA KEMPER URGATE\" RegimenFiscal=\"601\"/>"
      "<cfdi:Receptor Rfc=\"URE180429TM6\" Nombre=\"EMPLEADO\" UsoCFDI=\"P01\"/>"
      "<cfdi:Conceptos><cfdi:Concepto ClaveProdServ=\"84111505\" Cantidad=\"1\" ClaveUnidad=\"ACT\" "
      "Descripcion=\"Pago de nómina\" ValorUnitario=\"11000.00\" Importe=\"11000.00\" Descuento=\"500.00\"/>"
      "</cfdi:Conceptos><cfdi:Complemento><nomina12:Nomina Version=\"1.2\"><nomina12:Percepciones>"
      "<nomina12:Percepcion Concepto=\"VALES DE DESPENSA\" ImporteGravado=\"300.00\" ImporteExento=\"1.00\"/>"
      "<nomina12:Percepcion Concepto=\"SUELDO\" ImporteGravado=\"10000.00\" ImporteExento=\"0\"/>"
      "<nomina12:Percepcion Concepto=\"VALES DE DESPENSA\" ImporteGravado=\"500.00\" ImporteExento=\"2.00\"/>"
      "<nomina12:Percepcion Concepto=\"Vales de Despensa\" ImporteGravado=\"700.00\" ImporteExento=\"0\"/>"
      "</nomina12:Percepciones></nomina12:Nomina></cfdi:Complemento></cfdi:Comprobante>";
  TCfdi2Pdf_Flexcel p;
  p.XML_Text = xml;
  p.DefineComprobanteFields();
  p.FillFromCfdi33();
  EXPECT_EQ(Field(p.DataModule().datasetComprobante, "Total_En_Letra"),
            kvx::AmountToWords(kvx::Currency::FromInt(10000), "MXN"));
  // Leaving the vouchers out affects only the words: all four perceptions are kept as rows, the
  // two with the same name included.
  EXPECT_EQ(p.DataModule().datasetPercepciones.RecordCount(), 4);
  // Without an INI text the codes the templates print by their description
  // print as themselves.
  EXPECT_EQ(Field(p.DataModule().datasetComprobante, "Emisor_RegimenFiscalDescripcion"), "601");
  EXPECT_EQ(Field(p.DataModule().datasetComprobante, "Receptor_UsoCFDIDescripcion"), "P01");
}

TEST(Cfdi2PdfQr, VerificationTextsDecodeFromTheirCodes) {
  ZZZ_REQUIRE_PROGRAM("zbarimg");
  const std::string host = "https://verificacfdi.facturaelectronica.sat.gob.mx/default.aspx";
  const std::string uuid = "5FB2822E-396D-4725-8521-CDC4BDD20CCF";
  // The total and seal given, and the tt and fe expected from them. The fe is the last eight
  // characters of the seal, or the whole seal when it is shorter. The tt drops trailing zeros and
  // rounds to six decimals, so 1234.5678905 becomes 1234.567891. A total that does not parse,
  // including one with a thousands comma, becomes 0.
  struct Case {
    const char* total;
    const char* sello;
    const char* tt;
    const char* fe;
  } cases[] = {
      {"1234.5", "QWERTYUIOPasdfghjkl==", "1234.5", "fghjkl=="},
      {"100", "ABCDEFGH12345678", "100", "12345678"},
      {"no es número", "ABCDEFGH12345678", "0", "12345678"},
      {"0.10", "abc", "0.1", "abc"},
      {"1234.5678905", "ABCDEFGH12345678", "1234.567891", "12345678"},
      {"1,234.50", "ABCDEFGH12345678", "0", "12345678"},
  };
  const std::string dir = zzz::test::MakeTempDir("cfdi-qr");
  for (const Case& c : cases) {
    const std::string expected = host + "?id=" + uuid + "&re=EKU9003173C9&rr=URE180429TM6&tt=" + c.tt + "&fe=" + c.fe;
    // The text is compared on its own first, so that a wrong text can be told from a badly drawn
    // code.
    EXPECT_EQ(TCfdi2Pdf_Flexcel::QrText33("EKU9003173C9", "URE180429TM6", c.total, uuid, c.sello), expected);
    // A new stream for each case, so the file written below holds one image and replaces that of
    // the case before.
    platform::TMemoryStream bmp;
    TCfdi2Pdf_Flexcel::QrTextCfdi33("EKU9003173C9", "URE180429TM6", c.total, uuid, c.sello, bmp);
    bmp.SaveToFile(dir + "/qr.bmp");
    // With --raw the program prints only the decoded text, without the code type in front, and
    // ends it with a line feed.
    auto read = zzz::test::RunCommand({"zbarimg", "--raw", "-q", dir + "/qr.bmp"});
    EXPECT_EQ(read.out, expected + "\n") << c.total;
  }
  // The 3.2 text has no host and no seal part, and its total has a fixed width of 17 characters:
  // ten integer digits, the point and six decimals. A total that is no number gives all zeros in
  // that width.
  EXPECT_EQ(TCfdi2Pdf_Flexcel::QrText32("AAA010101AAA", "XAXX010101000", "1234.5", uuid),
            "?re=AAA010101AAA&rr=XAXX010101000&tt=0000001234.500000&id=" + uuid);
  EXPECT_EQ(TCfdi2Pdf_Flexcel::QrText32("A", "B", "x", "U"), "?re=A&rr=B&tt=0000000000.000000&id=U");
}

// Guards the template against the field definitions: a field renamed in only one of them is
// reported here with its table and name.
TEST(Cfdi2PdfTemplate, EveryTagOfTheDefaultTemplateNamesAFieldOfTheContract) {
  const std::string path = zzz::test::SourceDir() + "/schema/reports/Report_CFDI.xlsx";
  auto book = workbook::Workbook::Open(path);
  TCfdi2Pdf_Flexcel p;
  p.DefineComprobanteFields();
  std::map<std::string, dac::TVirtualTable*> tables;
  for (dac::TVirtualTable* t : p.DataModule().Tables()) {
    // The tables are opened first because some of them are still closed after the definition, then
    // indexed by the name that the tags use.
    t->Open();
    tables[t->Name()] = t;
  }
  // Matches only tags of the form table.field made of letters, digits and underscores; other
  // template tags are passed over.
  const std::regex tag("<#([A-Za-z0-9_]+)\\.([A-Za-z0-9_]+)>");
  std::set<std::string> seen;
  // Sheets, rows and columns count from 1 and the last one is included.
  for (int s = 1; s <= book->SheetCount(); ++s) {
    workbook::Sheet& sheet = book->GetSheet(s);
    for (int row = 1; row <= sheet.LastRow(); ++row)
      for (int col = 1; col <= sheet.LastColumn(); ++col) {
        const std::string text = sheet.ValueText(row, col);
        for (std::sregex_iterator m(text.begin(), text.end(), tag), end; m != end; ++m) {
          const std::string table = (*m)[1], field = (*m)[2];
          // This has to stop the test: the lookup on the next line would insert a null table for
          // an unknown name and then call through it.
          ASSERT_TRUE(tables.count(table)) << table;
          EXPECT_NE(tables[table]->FindField(field), nullptr) << table << "." << field;
          seen.insert(field);
        }
      }
  }
  // Without this the test would pass on a template in which no tag was found at all. Only field
  // names are collected, so it does not tell which table a field was used from.
  for (const char* needed : {"Total_En_Letra", "TimbreFiscalDigital_UUID", "TimbreFiscalDigital_CodigoDeBarras", "Logo",
                             "descripcion", "numero", "ListaImpuestosTrasladados", "Total"})
    EXPECT_TRUE(seen.count(needed)) << needed;
}

// Goes through the public path a caller would use: template, XML, INI text and file name are set,
// CreateXLS_File defines and fills the tables by itself, and CreatePDF_File then prints the
// workbook. The result is judged by outside programs, not by this code's own reader.
TEST_F(Cfdi2PdfStamped, PrintsTheDefaultTemplateToAPdfWithItsQrCode) {
  ZZZ_REQUIRE_PROGRAM("pdftotext");
  ZZZ_REQUIRE_PROGRAM("pdftoppm");
  ZZZ_REQUIRE_PROGRAM("zbarimg");
  const std::string xml = WithSecondCustoms(StampedXml(InvoiceIni()));
  const std::string dir = zzz::test::MakeTempDir("cfdi-print");
  TCfdi2Pdf_Flexcel p;
  platform::TMemoryStream tpl;
  tpl.LoadFromFile(zzz::test::SourceDir() + "/schema/reports/Report_CFDI.xlsx");
  p.SetStreamTemplate(tpl);
  p.XML_Text = xml;
  p.SetIN1Text(InvoiceIni());
  p.FileName = dir + "/doc.xls";
  // A file that is no workbook already sits at the target, so the creation must replace it;
  // otherwise the package could not be opened further down.
  zzz::test::WriteFile(p.FileName, "an older workbook");
  ASSERT_EQ(p.CreateXLS_File(), "OK");
  // An empty FileNamePDF is filled in by adding .pdf to the whole workbook name, extension
  // included. The next line then shows that another name can be set before printing.
  EXPECT_EQ(p.FileNamePDF, dir + "/doc.xls.pdf");
  p.FileNamePDF = dir + "/doc.pdf";
  ASSERT_EQ(p.CreatePDF_File(), "OK");
  EXPECT_FALSE(p.DataModule().datasetComprobante.Active());

  // The working workbook is an xlsx package whatever its name.
  auto zip = platform::ZipArchive::OpenMemory(zzz::test::ReadFile(p.FileName));
  bool workbook_part = false;
  // This part is the main one of an xlsx package, so finding it shows the format even though the
  // file is named .xls.
  for (size_t i = 0; i < zip->EntryCount(); ++i) workbook_part |= zip->Entry(i).name == "xl/workbook.xml";
  EXPECT_TRUE(workbook_part);

  const std::string uuid = kvx::XmlAttrValueOrEmpty("UUID", StampText(xml));
  auto text = zzz::test::RunCommand({"pdftotext", "-layout", dir + "/doc.pdf", "-"});
  ASSERT_EQ(text.status, 0) << text.out;
  EXPECT_TRUE(Has(text.out, uuid)) << text.out;
  // The template's number format adds the thousands separator; the table itself holds 1636.67.
  EXPECT_TRUE(Has(text.out, "1,636.67")) << text.out;
  EXPECT_TRUE(Has(text.out, "un mil seiscientos treinta y seis pesos 67/100 m.n.")) << text.out;
  EXPECT_TRUE(Has(text.out, "8003833")) << text.out;

  // The page is drawn at 200 dots per inch so that the code's modules are large enough to read.
  // With -singlefile only the first page is written, as page.png without a page number, so the
  // code must be on that page.
  auto png = zzz::test::RunCommand({"pdftoppm", "-r", "200", "-png", "-singlefile", dir + "/doc.pdf", dir + "/page"});
  ASSERT_EQ(png.status, 0) << png.out;
  auto read = zzz::test::RunCommand({"zbarimg", "--raw", "-q", dir + "/page.png"});
  const std::string root = kvx::XmlTextBetween("<cfdi:Comprobante", ">", xml);
  // The whole output is compared, so the page must hold exactly one readable code, and that code
  // must carry the seal of the CFDI itself.
  EXPECT_EQ(read.out, TCfdi2Pdf_Flexcel::QrText33("EKU9003173C9", "URE180429TM6", "1636.67", uuid,
                                                  kvx::XmlAttrValueOrEmpty("Sello", root)) +
                          "\n");
}

// The older report interface works from the template stream only; the newer
// one from a template file when given, and keeps the filled workbook in
// StreamReport, writing no file without a FileName.
TEST(Cfdi2PdfInterfaces, Ver3UsesTheStreamAndVer6TheFileOrTheReportStream) {
  const std::string dir = zzz::test::MakeTempDir("cfdi-interfaces");
  auto book = workbook::Workbook::Create();
  // The file template starts with "desde" and the stream template with "flujo", so the first cell
  // of each report tells which template it came from.
  book->AddSheet("Hoja1").SetText(1, 1, "desde <#datasetComprobante.Version>");
  zzz::test::WriteFile(dir + "/file.xlsx", book->SaveToBytes());
  // The same workbook is changed only after its bytes went to the file, so the file keeps the
  // earlier text.
  book->GetSheet(1).SetText(1, 1, "flujo <#datasetComprobante.Version>");
  platform::TMemoryStream stream_template(book->SaveToBytes());
  auto first_cell = [](const std::string& bytes) {
    return workbook::Workbook::OpenXlsxBytes(bytes)->GetSheet(1).ValueText(1, 1);
  };

  TCfdi2Pdf_Flexcel p;
  p.SetStreamTemplate(stream_template);
  p.FileTemplate = dir + "/file.xlsx";
  p.XML_Text = "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" Version=\"3.3\"/>";
  // The tables are filled once and serve three reports, so creating a workbook through these
  // methods must not clear them.
  p.DefineComprobanteFields();
  p.FillFromCfdi33();
  p.FileName = dir + "/v3.xls";
  ASSERT_EQ(p.CreateXLS_Ver3_File(), "OK");
  EXPECT_EQ(first_cell(zzz::test::ReadFile(p.FileName)), "flujo 3.3");
  p.FileName = dir + "/v6.xls";
  ASSERT_EQ(p.CreateXLS_Ver6_File(), "OK");
  EXPECT_EQ(first_cell(zzz::test::ReadFile(p.FileName)), "desde 3.3");
  // With neither a template file nor an output name, version 6 falls back to the stream template
  // and leaves its result in StreamReport.
  p.FileTemplate.clear();
  p.FileName.clear();
  ASSERT_EQ(p.CreateXLS_Ver6_File(), "OK");
  EXPECT_EQ(first_cell(p.StreamReport().Bytes()), "flujo 3.3");
  p.FileNamePDF = dir + "/none.pdf";
  // FileName is still empty here, and the answer is an error even though StreamReport holds a
  // filled workbook.
  EXPECT_TRUE(Has(p.CreatePDF_File(), "Error: "));
}

TEST(Cfdi2PdfFailures, AnswerErrorsAndLeaveNoPdf) {
  const std::string dir = zzz::test::MakeTempDir("cfdi-fail");
  {
    // A quantity that is no number stops the fill of a CFDI 3.2.
    TCfdi2Pdf_Flexcel p;
    p.XML_Text = ReplaceAll(zzz::test::CfdiDocument("cfdi32.xml"), "cantidad=\"1\"", "cantidad=\"uno\"");
    // Makes sure the replacement took place; with the quantity untouched, the test would be trying
    // a valid document.
    ASSERT_TRUE(Has(p.XML_Text, "cantidad=\"uno\""));
    p.FileName = dir + "/a.xls";
    // A failure comes back as text starting with "Error: " instead of an exception, and it leaves
    // the tables closed and no workbook behind.
    const std::string answer = p.CreateXLS_File();
    EXPECT_TRUE(Has(answer, "Error: ")) << answer;
    EXPECT_FALSE(p.DataModule().datasetComprobante.Active());
    EXPECT_FALSE(std::filesystem::exists(p.FileName));
  }
  {
    TCfdi2Pdf_Flexcel p;
    p.FileName = dir + "/missing.xls";
    p.FileNamePDF = dir + "/missing.pdf";
    // The workbook was never created, but a PDF from an earlier print exists. It must be gone
    // after the failure, or a caller could take it for the new one.
    zzz::test::WriteFile(p.FileNamePDF, "%PDF stale");
    const std::string answer = p.CreatePDF_File();
    EXPECT_TRUE(Has(answer, "Error: ")) << answer;
    EXPECT_FALSE(std::filesystem::exists(p.FileNamePDF));
  }
}

TEST(Cfdi2PdfIni, CleaningTurnsBarsIntoSlashesAndDropsControls) {
  TCfdi2Pdf_Flexcel p;
  // Mixes both kinds of line end and leaves the last line without one. In the value, the bar
  // becomes a slash while the tab and the control character disappear without leaving a space:
  // A/BC.
  p.SetIN1Text("[Comprobante]\r\nFolioInterno=A|B\tC\x01\r\n[Extras]\nNotas=n");
  p.XML_Text = "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" Version=\"3.3\"/>";
  p.DefineComprobanteFields();
  p.FillFromCfdi33();
  dac::TDataSet& c = p.DataModule().datasetComprobante;
  EXPECT_EQ(Field(c, "FolioInterno"), "A/BC");
  // A Notas with text goes to the ExtrasNotas field; the INI's own ExtrasNotas is needed only when
  // Notas is blank.
  EXPECT_EQ(Field(c, "ExtrasNotas"), "n");
  // No stamp: its fields stay empty; the words of zero.
  EXPECT_TRUE(c.FieldByName("TimbreFiscalDigital_UUID").IsNull());
  EXPECT_TRUE(c.FieldByName("TimbreFiscalDigital_CodigoDeBarras").IsNull());
  // The root has neither total nor currency, so the words are those of zero with an empty currency
  // code, and the fill does not fail.
  EXPECT_EQ(Field(c, "Total_En_Letra"), kvx::AmountToWords(kvx::Currency(), ""));
}

}  // namespace
