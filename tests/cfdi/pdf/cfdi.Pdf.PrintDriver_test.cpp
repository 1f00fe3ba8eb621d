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
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "base/KVX.Zip.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "platform/workbook/Workbook.h"
#include "support/CfdiDocuments.h"
#include "support/CfdiPrintFixture.h"
#include "support/TestSession.h"

namespace {

using kvx::SQLLiteral;
using zzz::test::print::HexLiteral;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Zip(const std::string& bytes) {
  platform::TMemoryStream source(bytes), archive;
  kvx::ZipStreamAsEntry(source, "t.xlsx", archive);
  return archive.Bytes();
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

  // A format that names a path stays a file name inside the folder.
  const std::string away = zzz::test::EditIni(base_ini, {zzz::test::IniSet("Extras", "formatoCfd", "/../x")});
  const std::string answer = Print(away);
  EXPECT_EQ(answer, "ErrorArchivo Inexistente " + dir_ + "files/Report_CFDI_.._x.zip");
  zzz::test::WriteFile(dir_ + "files/Report_CFDI_.._x.zip", Zip(tpl));
  EXPECT_EQ(Print(away), "OK");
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

}  // namespace
