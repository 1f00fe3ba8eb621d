// The print driver on the test database: the template by the company's
// reference, by its alias and from the global files folder; a template that
// is no zip archive; the extra query of the template's report, run
// read-only with the company put in by the database layer; a payment CFDI
// with payroll, electoral and foreign-trade complements printed with their
// pages and read back from the PDF.
#include "cfdi/pdf/cfdi.Pdf.PrintDriver.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "PrintTestSupport.h"
#include "RetentionDocuments.h"
#include "base/KVX.Strings.h"
#include "cfdi/KVX.XMLs.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "base/KVX.Zip.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "platform/workbook/Workbook.h"
#include "support/CfdiDocuments.h"
#include "support/CfdiPrintFixture.h"
#include "support/LostLinkAt.h"
#include "support/TestSession.h"
#include "support/TwoEntities.h"

namespace {

using kvx::SQLLiteral;
using zzz::test::print::HexLiteral;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Zip(const std::string& bytes) {
  platform::TMemoryStream source(bytes), archive;
  kvx::ZipStreamAsEntry(source, "t.xlsx", archive);
  return archive.Bytes();
}

// A template that shows which one it is in A1, and the folio.
std::string MarkedTemplate(const std::string& marker) {
  auto book = workbook::Workbook::Create();
  workbook::Sheet& sheet = book->AddSheet("Hoja1");
  sheet.SetText(1, 1, marker);
  sheet.SetText(2, 1, "<#datasetComprobante.folio>");
  return book->SaveToBytes();
}

// The stamped income CFDI as another kind of document (the print does not
// check the seal).
std::string AsKind(const std::string& xml, const std::string& kind) {
  const std::string from = "TipoDeComprobante=\"I\"";
  std::string out = xml;
  out.replace(out.find(from), from.size(), "TipoDeComprobante=\"" + kind + "\"");
  return out;
}

// A one-sheet template showing the extra query's fields and the folio.
std::string QueryTemplate() {
  auto book = workbook::Workbook::Create();
  workbook::Sheet& sheet = book->AddSheet("Hoja1");
  sheet.SetText(1, 1, "<#datasetComprobante.folio>");
  sheet.SetText(2, 1, "<#dataset1.Name>");
  sheet.SetText(3, 1, "<#dataset1.AmountToStringText>");
  // A row per concept; the query's row moves with the concept's.
  sheet.SetText(5, 1, "<#datasetConceptos.descripcion>");
  sheet.SetText(5, 2, "<#dataset1.n>");
  book->Names().push_back({"__datasetConceptos__", 0, "Hoja1!$A$5:$B$5"});
  return book->SaveToBytes();
}

class PrintDriverTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    zzz::test::DatabaseSuite::SetUp();
    ZZZ_REQUIRE_CFDI33_REFERENCES();
    zzz::test::TestDatabases::Connect(sql_);
    e_ = "`" + Db().Entity() + "`.";
    for (const char* t : {"legal_entities", "reports", "reports_config"}) sql_.ExecSQL("DELETE FROM " + e_ + t);
    sql_.ExecSQL("INSERT INTO " + e_ + "legal_entities (Id, Name) VALUES ('C01', 'Empresa C01')");
    dir_ = zzz::test::MakeTempDir("print-driver") + "/";
    std::filesystem::create_directories(dir_ + "files");
    controller_.GlobalFilesDirectory = dir_ + "files/";
    controller_.TempDirectory = dir_;
    zzz::test::UseTestDatabases(session_, Db(), &controller_, "E1");
    session_.SetCompanyId("C01");
  }

  void AddReport(const std::string& id, const std::string& zip, const std::string& type = "Flex6xlsx",
                 const std::string& alias = "") {
    sql_.ExecSQL("INSERT INTO " + e_ + "reports (Id, Name, Type, Template, Form, Alias) VALUES (" + SQLLiteral(id) +
                 ", 'CFDI', " + SQLLiteral(type) + ", " + HexLiteral(zip) + ", " +
                 (alias.empty() ? "NULL" : "'frmLegalEntitiesEdit'") + ", " + SQLLiteral(alias) + ")");
  }

  std::string Print(const std::string& ini, const std::string& record_id = "") {
    // One stamped document; the INI texts differ only in what the XML does
    // not carry.
    return cfdi::pdf::CreateCFDIPDFXLS_File(session_, dir_ + "doc", zzz::test::print::StampedXml(zzz::test::IncomeIni33()), ini,
                                            record_id);
  }

  dac::TUniConnection sql_;
  std::string e_, dir_;
  kvx::TKVXServerController controller_;
  kvx::TKVXUserSession session_;
};

TEST_F(PrintDriverTest, FindsTheTemplateByAliasThenInTheGlobalFilesFolder) {
  const std::string base_ini = zzz::test::IncomeIni33();
  const std::string tpl = zzz::test::ReadFile(zzz::test::SourceDir() + "/schema/reports/Report_CFDI.xlsx");

  // No reference, no alias, no file: the file's path is the reason.
  EXPECT_EQ(Print(base_ini), "ErrorArchivo Inexistente " + dir_ + "files/Report_CFDI.zip");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "doc.pdf"));

  // The format names the template; an older engine's type still prints a
  // CFDI 3.3; the alias goes into the statement as a quoted literal.
  const std::string ini = zzz::test::EditIni(base_ini, {zzz::test::IniSet("Comprobante", "FormatoCfdi", "O'Carta")});
  AddReport("R2", Zip(tpl), "Flexxlsx", "Report_CFDIO'Carta");
  EXPECT_EQ(Print(ini), "OK");
  EXPECT_TRUE(std::filesystem::exists(dir_ + "doc.pdf"));
}

TEST_F(PrintDriverTest, ATemplateThatIsNoZipFailsWithoutPdf) {
  AddReport("R1", "no es un zip");
  sql_.ExecSQL("UPDATE " + e_ + "legal_entities SET Report_CFDI_Id='R1'");
  zzz::test::WriteFile(dir_ + "doc.pdf", "%PDF stale");
  const std::string answer = Print(zzz::test::IncomeIni33());
  EXPECT_TRUE(Has(answer, "ErrorError: EZipError, ")) << answer;
  EXPECT_FALSE(std::filesystem::exists(dir_ + "doc.pdf"));
}

TEST_F(PrintDriverTest, TheExtraQueryReadsWithTheCompanyAndCannotWrite) {
  AddReport("R1", Zip(QueryTemplate()));
  sql_.ExecSQL("UPDATE " + e_ + "legal_entities SET Report_CFDI_Id='R1'");
  sql_.ExecSQL("INSERT INTO " + e_ +
               "reports_config (Id, Id_Report, Item, Type, Company, SQL_Text) VALUES ('Q1', 'R1', 'ds01', 'Query', "
               "'C01', " +
               SQLLiteral("SELECT Name, 1234.5 AS AmountToString, 'USD' AS AmountToStringCurrency, 1 AS n FROM "
                          "*database*.[legal_entities] WHERE [Id]='*companyid*' AND *filterquery* UNION ALL "
                          "SELECT Name, 1, 'MXN', 2 FROM *database*.[legal_entities] WHERE [Id]='*company*'") +
               ")");
  ASSERT_EQ(Print(zzz::test::IncomeIni33(), "E000000001"), "OK");
  auto book = workbook::Workbook::Open(dir_ + "doc.xls");
  workbook::Sheet& sheet = book->GetSheet(1);
  EXPECT_EQ(sheet.ValueText(1, 1), "1001");
  EXPECT_EQ(sheet.ValueText(2, 1), "Empresa C01");
  EXPECT_EQ(sheet.ValueText(3, 1), "un mil doscientos treinta y cuatro dólares estadounidenses 50/100");
  EXPECT_EQ(sheet.ValueText(5, 1), "Computadora portátil");
  EXPECT_EQ(sheet.ValueText(5, 2), "1");
  EXPECT_EQ(sheet.ValueText(6, 1), "Honorarios");
  EXPECT_EQ(sheet.ValueText(6, 2), "2");

  // A statement that writes is refused by the read-only transaction: the
  // print goes on without its rows and nothing is changed.
  sql_.ExecSQL("UPDATE " + e_ + "reports_config SET SQL_Text=" +
               SQLLiteral("DELETE FROM *database*.[legal_entities] WHERE [Id]='*companyid*'"));
  std::filesystem::remove(dir_ + "doc.xls");
  ASSERT_EQ(Print(zzz::test::IncomeIni33(), "E000000001"), "OK");
  EXPECT_EQ(workbook::Workbook::Open(dir_ + "doc.xls")->GetSheet(1).ValueText(2, 1), "");
  dac::TUniQuery q;
  q.SetConnection(&sql_);
  q.SetSQL("SELECT COUNT(*) FROM " + e_ + "legal_entities");
  q.Open();
  EXPECT_EQ(q.Fields(0).AsString(), "1");
}

// On a server of two entities set up as docs/Operating.md says, the extra query of
// entity A's template reads A's tables; one on the other entity's table or
// on the global database is refused by the server, and the print goes on
// without its rows.
TEST_F(PrintDriverTest, TheExtraQueryReadsItsOwnEntityOnly) {
  const zzz::test::TwoEntities two(Db());
  AddReport("R1", Zip(QueryTemplate()));
  sql_.ExecSQL("UPDATE " + e_ + "legal_entities SET Report_CFDI_Id='R1'");
  for (const auto& read : two.Reads()) {
    SCOPED_TRACE(read.what);
    sql_.ExecSQL("DELETE FROM " + e_ + "reports_config");
    sql_.ExecSQL("INSERT INTO " + e_ +
                 "reports_config (Id, Id_Report, Item, Type, Company, SQL_Text) VALUES ('Q1', 'R1', 'ds01', "
                 "'Query', 'C01', " +
                 SQLLiteral("SELECT " + read.subquery + " AS Name, 1 AS AmountToString, 1 AS n") + ")");
    std::filesystem::remove(dir_ + "doc.xls");
    ASSERT_EQ(Print(zzz::test::IncomeIni33(), "E000000001"), "OK");
    EXPECT_EQ(workbook::Workbook::Open(dir_ + "doc.xls")->GetSheet(1).ValueText(2, 1), read.value);
  }
}

// A print inside the caller's unit of work: the extra query runs on the
// report account's connection of its own, so the caller's transaction stays
// open with its writes uncommitted, and its rollback takes them back.
TEST_F(PrintDriverTest, TheExtraQueryLeavesTheCallersTransactionOpen) {
  const auto endpoint = zzz::test::DatabaseEndpoint();
  ZZZ_REQUIRE(endpoint && !endpoint->report_user.empty(), "the report account of scripts/test");
  AddReport("R1", Zip(QueryTemplate()));
  sql_.ExecSQL("UPDATE " + e_ + "legal_entities SET Report_CFDI_Id='R1'");
  sql_.ExecSQL("INSERT INTO " + e_ +
               "reports_config (Id, Id_Report, Item, Type, Company, SQL_Text) VALUES ('Q1', 'R1', 'ds01', 'Query', "
               "'C01', " +
               SQLLiteral("SELECT CURRENT_USER() AS Name, 1 AS AmountToString, 1 AS n FROM *database*.[legal_entities] "
                          "WHERE [Id]='*companyid*'") +
               ")");
  session_.KVXDatabase().DBConnect();
  dac::TUniConnection& caller = *session_.KVXDatabase().DBConnection();
  caller.StartTransaction();
  caller.ExecSQL("INSERT INTO " + e_ + "legal_entities (Id, Name) VALUES ('C02', 'Sin confirmar')");

  ASSERT_EQ(Print(zzz::test::IncomeIni33(), "E000000001"), "OK");
  EXPECT_EQ(workbook::Workbook::Open(dir_ + "doc.xls")->GetSheet(1).ValueText(2, 1),
            endpoint->report_user + "_" + Db().Entity() + "@127.0.0.1");
  dac::TUniQuery open;
  open.SetConnection(&caller);
  open.SetSQL("SELECT @@in_transaction");
  open.Open();
  EXPECT_EQ(open.Fields(0).AsString(), "1");
  caller.Rollback();

  dac::TUniQuery q;
  q.SetConnection(&sql_);
  q.SetSQL("SELECT COUNT(*) FROM " + e_ + "legal_entities WHERE Id='C02'");
  q.Open();
  EXPECT_EQ(q.Fields(0).AsString(), "0") << "the caller's write went with its rollback";
}

// A payment CFDI that carries the payroll, electoral and foreign-trade
// complements of the other fixtures as well, every prefix declared on the
// root; a template with the complement text, the complement blocks, the
// settled documents and the perceptions.
TEST_F(PrintDriverTest, PrintsTheComplementPagesIntoThePdf) {
  ZZZ_REQUIRE_PROGRAM("pdftotext");
  auto element = [](const std::string& xml, const std::string& from, const std::string& to) {
    const size_t a = xml.find(from);
    return xml.substr(a, xml.find(to, a) + to.size() - a);
  };
  const std::string others = zzz::test::CfdiDocument("print33_complements.xml");
  const std::string payroll = zzz::test::CfdiDocument("print33_nomina.xml");
  std::string xml = zzz::test::CfdiDocument("print33_pagos.xml");
  const std::string declared = "xmlns:pago10=\"http://www.sat.gob.mx/Pagos\"";
  xml.replace(xml.find(declared), declared.size(),
              declared + " xmlns:nomina12=\"http://www.sat.gob.mx/nomina12\" xmlns:ine=\"http://www.sat.gob.mx/ine\" "
                         "xmlns:cce11=\"http://www.sat.gob.mx/ComercioExterior11\"");
  xml.insert(xml.find("<tfd:TimbreFiscalDigital"), element(others, "<ine:INE", "</ine:INE>") +
                                                       element(others, "<cce11:ComercioExterior", "</cce11:ComercioExterior>") +
                                                       element(payroll, "<nomina12:Nomina ", "</nomina12:Nomina>"));

  auto book = workbook::Workbook::Create();
  workbook::Sheet& sheet = book->AddSheet("Hoja1");
  sheet.SetText(1, 1, "<#datasetComprobante.ExtrasComplemento>");
  sheet.SetText(3, 1, "<#datasetComplemento.Complemento>");
  sheet.SetText(5, 1, "<#datasetPago10_detail.IdDocumento>");
  sheet.SetText(5, 2, "<#datasetPago10_detail.ImpPagado>");
  sheet.SetText(7, 1, "<#datasetPercepciones.Concepto>");
  book->Names().push_back({"__datasetComplemento__", 0, "Hoja1!$A$3:$B$3"});
  book->Names().push_back({"__datasetPago10_detail__", 0, "Hoja1!$A$5:$B$5"});
  book->Names().push_back({"__datasetPercepciones__", 0, "Hoja1!$A$7:$B$7"});
  AddReport("R1", Zip(book->SaveToBytes()));
  sql_.ExecSQL("UPDATE " + e_ + "legal_entities SET Report_CFDI_Id='R1', Report_Pagos_Id='R1'");

  ASSERT_EQ(cfdi::pdf::CreateCFDIPDFXLS_File(session_, dir_ + "pago", xml, "", ""), "OK");
  auto text = zzz::test::RunCommand({"pdftotext", dir_ + "pago.pdf", "-"});
  ASSERT_EQ(text.status, 0) << text.out;
  // A cell shows what its width and height let it: the first line of the
  // complement text, the last of each block.
  for (const char* shown : {"Tipo proceso: Ordinario", "C.P.:7500", "Valor Dólares: 2.92", "11111111-2222-3333-4444",
                            "AAAAAAAA-BBBB-CCCC-DDDD", "500.50", "Horas extra fin de semana", "Sueldo"})
    EXPECT_TRUE(Has(text.out, shown)) << shown << "\n" << text.out;
}

// Which template prints which document: the company's references by kind,
// the alias by format and suffix, the file in the global files folder.
TEST_F(PrintDriverTest, ChoosesTheTemplateByKindReferenceAliasAndFile) {
  using zzz::test::IniSet;
  const std::string income = zzz::test::print::StampedXml(zzz::test::IncomeIni33());
  std::string cfdi32 = zzz::test::CfdiDocument("cfdi32.xml");
  ASSERT_NE(cfdi32.find("tipoDeComprobante=\"ingreso\""), std::string::npos);
  auto kind32 = [&](const std::string& kind) {
    std::string out = cfdi32;
    const std::string from = "tipoDeComprobante=\"ingreso\"";
    return out.replace(out.find(from), from.size(), "tipoDeComprobante=\"" + kind + "\"");
  };
  struct Case {
    const char* name;
    std::string xml;
    std::string refs;  // the UPDATE of legal_entities
    std::vector<std::pair<std::string, std::string>> aliases;  // alias, marker
    std::vector<std::pair<std::string, std::string>> files;    // file in files/, marker
    std::vector<zzz::test::IniEdit> edits;
    bool skip, validation;
    std::string suffix;
    std::string marker;  // the template that printed ("" = the company's "cfdi"), or
    std::string answer;  // the answer ("@" = the files folder)
  } cases[] = {
      {"payroll, empty reference", AsKind(income, "N"), "Report_Nomina_Id=''", {}, {}, {}, false, false, "", "", ""},
      {"payroll, dangling reference", AsKind(income, "N"), "Report_Nomina_Id='NADA'", {}, {}, {}, false, false, "",
       "", ""},
      {"payroll, own reference", AsKind(income, "N"), "Report_Nomina_Id='RNOM'", {}, {}, {}, false, false, "",
       "nomina", ""},
      {"payment, dangling reference", AsKind(income, "P"), "Report_Pagos_Id='NADA'", {}, {}, {}, false, false, "",
       "", ""},
      {"payment, own reference", AsKind(income, "P"), "Report_Pagos_Id='RPAG'", {}, {}, {}, false, false, "",
       "pagos", ""},
      {"transfer, no reference: the alias", AsKind(income, "T"), "Report_Traslado_Id=NULL",
       {{"Report_CFDI", "alias"}}, {{"Report_CFDI.zip", "archivo"}}, {}, false, false, "", "alias", ""},
      {"transfer, no reference, no alias: the file", AsKind(income, "T"), "Report_Traslado_Id=NULL", {},
       {{"Report_CFDI.zip", "archivo"}}, {}, false, false, "", "archivo", ""},
      {"transfer, own reference", AsKind(income, "T"), "Report_Traslado_Id='RTRA'", {}, {}, {}, false, false, "",
       "traslado", ""},
      {"FormatoCfdi beats formatoCfd", income, "Report_CFDI_Id=NULL",
       {{"Report_CFDIA", "A"}, {"Report_CFDIB", "B"}}, {},
       {IniSet("Comprobante", "FormatoCfdi", " A "), IniSet("Extras", "formatoCfd", "B")}, false, false, "", "A", ""},
      {"formatoCfd alone", income, "Report_CFDI_Id=NULL", {{"Report_CFDIA", "A"}, {"Report_CFDIB", "B"}}, {},
       {IniSet("Extras", "formatoCfd", "B")}, false, false, "", "B", ""},
      {"neither format", income, "Report_CFDI_Id=NULL", {}, {}, {}, false, false, "", "",
       "ErrorArchivo Inexistente @Report_CFDI.zip"},
      {"a suffix, trimmed", income, "Report_CFDI_Id=NULL", {}, {{"Report_CFDIBX.zip", "sufijo"}},
       {IniSet("Extras", "formatoCfd", "B")}, false, false, " X ", "sufijo", ""},
      {"skip: the alias", income, "", {{"Report_CFDI", "alias"}}, {}, {}, true, false, "", "alias", ""},
      {"validation: the validation file", income, "", {{"Report_CFDI", "alias"}},
       {{"Report_CFDI_Validation.zip", "validacion"}}, {}, false, true, "", "validacion", ""},
      {"both flags", income, "", {{"Report_CFDI_Validation", "validacion"}}, {}, {}, true, true, "", "validacion",
       ""},
      {"CFDI 3.2 \"Ingreso\"", kind32("Ingreso"), "", {}, {}, {}, false, false, "", "", ""},
      {"CFDI 3.2 of no kind", kind32("otro"), "", {}, {}, {}, false, false, "", "", "ErrorError"},
      {"a format that climbs out", income, "Report_CFDI_Id=NULL", {}, {{"Report_CFDI../x.zip", "fuera"}},
       {IniSet("Extras", "formatoCfd", "../x")}, false, false, "", "", "ErrorArchivo Inexistente @Report_CFDI../x.zip"},
      {"a format with a quote", income, "Report_CFDI_Id=NULL", {{"Report_CFDIa'b", "comilla"}}, {},
       {IniSet("Extras", "formatoCfd", "a'b")}, false, false, "", "comilla", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sql_.ExecSQL("DELETE FROM " + e_ + "reports");
    std::filesystem::remove_all(dir_ + "files");
    std::filesystem::create_directories(dir_ + "files/Report_CFDI..");
    for (const char* ref : {"CFDI", "NOM", "PAG", "TRA"}) AddReport(std::string("R") + ref, Zip(MarkedTemplate(
        std::string(ref) == "CFDI" ? "cfdi" : std::string(ref) == "NOM" ? "nomina" : std::string(ref) == "PAG" ? "pagos" : "traslado")),
        std::string(ref) == "CFDI" ? "Flexxlsx" : "Flex6xlsx");
    sql_.ExecSQL("UPDATE " + e_ + "legal_entities SET Report_CFDI_Id='RCFDI', Report_Nomina_Id=NULL, "
                 "Report_Pagos_Id=NULL, Report_Traslado_Id=NULL");
    if (!c.refs.empty()) sql_.ExecSQL("UPDATE " + e_ + "legal_entities SET " + c.refs);
    int n = 0;
    for (const auto& [alias, marker] : c.aliases) AddReport("A" + std::to_string(++n), Zip(MarkedTemplate(marker)), "Flex6xlsx", alias);
    for (const auto& [file, marker] : c.files) zzz::test::WriteFile(dir_ + "files/" + file, Zip(MarkedTemplate(marker)));
    std::filesystem::remove(dir_ + "doc.xls");
    const std::string ini = zzz::test::EditIni(zzz::test::IncomeIni33(), c.edits);
    const std::string answer =
        cfdi::pdf::CreateCFDIPDFXLS_File(session_, dir_ + "doc", c.xml, ini, "", c.skip, c.validation, "", c.suffix);
    if (!c.answer.empty()) {
      EXPECT_EQ(answer, kvx::ReplaceAll(c.answer, "@", dir_ + "files/"));
      EXPECT_FALSE(std::filesystem::exists(dir_ + "doc.pdf"));
      continue;
    }
    ASSERT_EQ(answer, "OK");
    EXPECT_TRUE(std::filesystem::is_regular_file(dir_ + "doc.pdf"));
    EXPECT_EQ(workbook::Workbook::Open(dir_ + "doc.xls")->GetSheet(1).ValueText(1, 1), c.marker.empty() ? "cfdi" : c.marker);
  }
}

TEST_F(PrintDriverTest, AFailedPdfLeavesTheWorkbookAndNoPdf) {
  AddReport("R1", Zip(MarkedTemplate("cfdi")));
  sql_.ExecSQL("UPDATE " + e_ + "legal_entities SET Report_CFDI_Id='R1'");
  // A folder where the PDF should go: it cannot be written or removed.
  std::filesystem::create_directories(dir_ + "doc.pdf/keep");
  const std::string answer = Print(zzz::test::IncomeIni33());
  EXPECT_EQ(answer.rfind("ErrorError: ", 0), 0u) << answer;
  EXPECT_TRUE(std::filesystem::is_regular_file(dir_ + "doc.xls"));
  EXPECT_FALSE(std::filesystem::is_regular_file(dir_ + "doc.pdf"));
}

TEST_F(PrintDriverTest, ATemplateBeyondTheConfiguredSizeIsRefused) {
  // Highly compressible: a few KiB zipped, far more unpacked.
  auto book = workbook::Workbook::Create();
  book->AddSheet("Hoja1").SetText(1, 1, std::string(30000, 'x'));
  const std::string big = book->SaveToBytes();
  AddReport("R1", Zip(big));
  sql_.ExecSQL("UPDATE " + e_ + "legal_entities SET Report_CFDI_Id='R1'");
  controller_.ConfigDirectory = dir_;
  zzz::test::WriteFile(dir_ + "server.ini", "[Limits]\r\nTemplateMaxBytes=" + std::to_string(big.size() / 2) + "\r\n");
  const std::string answer = Print(zzz::test::IncomeIni33());
  EXPECT_EQ(answer.rfind("ErrorError: ", 0), 0u) << answer;
  EXPECT_FALSE(std::filesystem::exists(dir_ + "doc.pdf"));
  zzz::test::WriteFile(dir_ + "server.ini", "[Limits]\r\nTemplateMaxBytes=" + std::to_string(big.size()) + "\r\n");
  EXPECT_EQ(Print(zzz::test::IncomeIni33()), "OK");
}

// The whole print on the test database: the catalogue's text beside the
// payment form, the totals and the amount in words in the PDF, and the QR
// code of the rendered page.
TEST_F(PrintDriverTest, PrintsTheStoredCfdiWithCatalogueTextsAndItsQrCode) {
  ZZZ_REQUIRE_PROGRAM("pdftotext");
  ZZZ_REQUIRE_PROGRAM("pdftoppm");
  ZZZ_REQUIRE_PROGRAM("zbarimg");
  const std::string g = "`" + Db().Global() + "`.";
  sql_.ExecSQL("DELETE FROM " + g + "sat_formapago");
  sql_.ExecSQL("INSERT INTO " + g + "sat_formapago (Id, Descripcion) VALUES ('01', 'Efectivo')");
  zzz::test::print::AttachDefaultCfdiTemplate(sql_, Db(), "C01");
  const std::string ini = zzz::test::EditIni(zzz::test::IncomeIni33(), {zzz::test::IniSet("Comprobante", "FormaPago", "01")});
  const std::string xml = zzz::test::print::StampedXml(ini);
  ASSERT_EQ(cfdi::pdf::CreateCFDIPDFXLS_File(session_, dir_ + "doc", xml, ini, ""), "OK");
  const std::string text = zzz::test::print::PdfText(dir_ + "doc.pdf");
  EXPECT_TRUE(Has(text, "01-Efectivo")) << text;
  EXPECT_TRUE(Has(text, "1,636.67")) << text;
  EXPECT_TRUE(Has(text, "un mil seiscientos treinta y seis pesos 67/100 m.n.")) << text;
  const std::string uuid = kvx::XmlAttrValueOrEmpty("UUID", zzz::test::print::StampText(xml));
  const std::string read = zzz::test::print::PdfQr(dir_ + "doc.pdf");
  EXPECT_TRUE(Has(read, "?id=" + uuid + "&re=EKU9003173C9&rr=URE180429TM6&tt=1636.67&fe=")) << read;
}

// The project's default templates, stored for the company as scripts/run
// stores them for the demo company: each kind of document prints its own
// data (a payroll voucher its perceptions, deductions and other payments, a
// payment receipt its payment and the documents it settles).
TEST_F(PrintDriverTest, EachKindPrintsItsOwnDataWithTheDefaultTemplates) {
  ZZZ_REQUIRE_PROGRAM("pdftotext");
  auto sql = zzz::test::RunCommand({zzz::test::SourceDir() + "/scripts/lib/default_templates.sh", "C01"});
  ASSERT_EQ(sql.status, 0) << sql.out;
  zzz::test::TestDatabases::RunScript(sql.out, Db().Entity());
  zzz::test::ret::RetDoc retention;
  retention.complements = zzz::test::ret::Dividendos();
  struct Case {
    const char* name;
    bool retention;
    std::string xml;
    std::vector<std::string> shown;
  } cases[] = {
      {"payroll",
       false,
       zzz::test::CfdiDocument("print33_nomina.xml"),
       {"Recibo de nómina", "CURP: XEXX010101HNEXXXA4", "No. de empleado: E-0042", "Antigüedad: P1Y2M15D",
        "Periodo: 2024-03-01 al 2024-03-15", "Horas extra fin de semana", "10000.00", "Seguridad social", "1200.00",
        "Subsidio para el empleo", "Total percepciones", "11500.00", "Total deducciones", "Total otros pagos",
        "Horas extra: 4 horas en 2 días", "10,200.00", "diez mil doscientos pesos 00/100 m.n.",
        "9A1B2C3D-4E5F-4A6B-8C7D-0E1F2A3B4C5D"}},
      {"payment",
       false,
       zzz::test::CfdiDocument("print33_pagos.xml"),
       {"Recibo de pago", "Fecha de pago: 2024-04-01T12:00:00", "No. de operación: OP-77", "Monto: 1500.50 MXN",
        "un mil quinientos pesos 50/100 m.n.", "11111111-2222-3333-4444-555555555555", "A 1001", "2000.00",
        "AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE", "500.50", "0C7C7A8E-1D4B-4E2A-9B3F-6A5D4C3B2A19"}},
      {"retention",
       true,
       zzz::test::ret::RetXml(retention),
       {"Constancia de retenciones", "Folio: R-15", "14-Dividendos o utilidades distribuídas",
        "UNIVERSIDAD ROBOTICA ESPAÑOLA", "01-ISR", "Pago definitivo", "123.45", "01-Proviene de CUFIN",
        zzz::test::ret::kUuid}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string answer =
        c.retention ? cfdi::pdf::CreateCFDIRetencionesPDFXLS_File(session_, dir_ + c.name, c.xml, "", "")
                    : cfdi::pdf::CreateCFDIPDFXLS_File(session_, dir_ + c.name, c.xml, "", "");
    ASSERT_EQ(answer, "OK");
    const std::string text = zzz::test::print::PdfText(dir_ + c.name + ".pdf");
    for (const std::string& shown : c.shown) EXPECT_TRUE(Has(text, shown)) << shown << "\n" << text;
  }
}

// The retention document's print: its own reference, names and printout.
TEST_F(PrintDriverTest, PrintsARetentionDocumentWithItsOwnTemplate) {
  ZZZ_REQUIRE_PROGRAM("pdftotext");
  ZZZ_REQUIRE_PROGRAM("pdftoppm");
  ZZZ_REQUIRE_PROGRAM("zbarimg");
  zzz::test::ret::RetDoc d;
  d.complements = zzz::test::ret::Dividendos();
  const std::string xml = zzz::test::ret::RetXml(d);
  auto print = [&](const std::string& ini) {
    return cfdi::pdf::CreateCFDIRetencionesPDFXLS_File(session_, dir_ + "ret", xml, ini, "");
  };
  EXPECT_EQ(print(""), "ErrorArchivo Inexistente " + dir_ + "files/Report_Ret.zip");
  // Only [Extras] names the format of a retention document.
  EXPECT_EQ(print("[Comprobante]\r\nFormatoCfdi=A\r\n[Extras]\r\nformatoCfd=B\r\n"),
            "ErrorArchivo Inexistente " + dir_ + "files/Report_RetB.zip");

  const std::string tpl = zzz::test::ret::SmallTemplate();
  AddReport("RRET", Zip(tpl));
  sql_.ExecSQL("UPDATE " + e_ + "legal_entities SET Report_Ret_Id='RRET', Report_CFDI_Id=NULL");
  ASSERT_EQ(print(""), "OK");
  const std::string text = zzz::test::print::PdfText(dir_ + "ret.pdf");
  EXPECT_TRUE(Has(text, "Clave: 14-Dividendos o utilidades distribuídas")) << text;
  EXPECT_TRUE(Has(text, "Total: 1234.5")) << text;
  EXPECT_TRUE(Has(text, "01-ISR")) << text;
  EXPECT_TRUE(Has(text, "02-IVA")) << text;
  EXPECT_EQ(zzz::test::print::PdfQr(dir_ + "ret.pdf"),
            std::string("?re=EKU9003173C9&rr=URE180429TM6&tt=0000001234.500000&id=") + zzz::test::ret::kUuid + "\n");

  // A damaged template is an answer; a text that is no retention document
  // raises, with no PDF left.
  sql_.ExecSQL("UPDATE " + e_ + "reports SET Template=" + HexLiteral(Zip(tpl).substr(0, 60)) +
               " WHERE Id='RRET'");
  const std::string damaged = print("");
  EXPECT_EQ(damaged.rfind("ErrorError: ", 0), 0u) << damaged;
  EXPECT_FALSE(std::filesystem::exists(dir_ + "ret.pdf"));
  sql_.ExecSQL("UPDATE " + e_ + "reports SET Template=" + HexLiteral(Zip(tpl)) + " WHERE Id='RRET'");
  EXPECT_THROW(cfdi::pdf::CreateCFDIRetencionesPDFXLS_File(session_, dir_ + "ret", "<x/>", "", ""), std::exception);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "ret.pdf"));
}

// A lost link is no missing company row and no template that is not there:
// both routines raise it (the caller's pass ends, and its next one prints),
// leaving no PDF. A company without its row is still the answer "Error"
// followed by "Error".
TEST_F(PrintDriverTest, ALostLinkIsRaisedNeverAnsweredAsAMissingRow) {
  const std::string income = zzz::test::print::StampedXml(zzz::test::IncomeIni33());
  const std::string retention = zzz::test::ret::RetXml(zzz::test::ret::RetDoc{});
  AddReport("R1", Zip(MarkedTemplate("cfdi")));
  AddReport("RRET", Zip(zzz::test::ret::SmallTemplate()));
  auto print = [&](bool ret, const std::string& record_id) {
    return ret ? cfdi::pdf::CreateCFDIRetencionesPDFXLS_File(session_, dir_ + "doc", retention, "", record_id)
               : cfdi::pdf::CreateCFDIPDFXLS_File(session_, dir_ + "doc", income, zzz::test::IncomeIni33(), record_id);
  };
  const struct Case {
    const char* name;
    bool retention;
    std::string refs;     // the UPDATE of legal_entities
    std::string needle;   // of the statement that meets the lost link
    std::string record;   // the record id: the extra query's configuration is read
  } cases[] = {
      {"the company row", false, "Report_CFDI_Id='R1'", "`legal_entities`", ""},
      {"the template by its alias", false, "Report_CFDI_Id=NULL", "frmLegalEntitiesEdit", ""},
      {"a catalogue description", false, "Report_CFDI_Id='R1'", "`sat_formapago`", ""},
      {"the template's extra query", false, "Report_CFDI_Id='R1'", "`reports_config`", "E1"},
      {"the retention's company row", true, "Report_Ret_Id='RRET'", "`legal_entities`", ""},
      {"the retention's extra query", true, "Report_Ret_Id='RRET'", "`reports_config`", "E1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sql_.ExecSQL("UPDATE " + e_ + "legal_entities SET " + c.refs);
    const std::string clean = print(c.retention, c.record);
    {
      zzz::test::LostLinkAt lose(session_.KVXDatabase(), c.needle);
      EXPECT_THROW(print(c.retention, c.record), dac::EDBConnectionError);
      EXPECT_TRUE(lose.Happened());
    }
    EXPECT_FALSE(std::filesystem::exists(dir_ + "doc.pdf"));
    EXPECT_EQ(print(c.retention, c.record), clean) << "the next statement connects again";
  }
  session_.SetCompanyId("NADIE");
  EXPECT_EQ(print(false, ""), "ErrorError");
  EXPECT_EQ(print(true, ""), "ErrorError");
  EXPECT_FALSE(std::filesystem::exists(dir_ + "doc.pdf"));
}

}  // namespace
