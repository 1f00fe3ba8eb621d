// The demo set-up of scripts/run, made the way the script makes it: the rows
// of schema/demo.sql and the certificate row that zzz-certificate-row prints
// for the tax authority's test certificate. One pass of the demo entity's
// worker stamps the queued invoice, logs it, and leaves its XML and its PDF
// (the project's default templates, stored as scripts/run stores them, each
// catalogue code printed once with its meaning) in the company's outbox
// folder; the certificate program refuses what it cannot store.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "ServerTestSupport.h"
#include "base/KVX.Strings.h"
#include "process/emission/KVX.EmissionSteps.h"
#include "process/printing/KVX.PrintStep.h"
#include "support/CfdiEmissionFixture.h"
#include "support/EventLogLines.h"

namespace kvx::server {
namespace {

constexpr char kPassword[] = "12345678a";  // the published password of the test key

class DemoSetupTest : public zzz::test::DatabaseSuite {};

std::string Csd(const std::string& name) { return zzz::test::SatDir() + "/csd-test/" + name; }

zzz::test::CommandResult CertificateRow(const std::string& cer, const std::string& key, const std::string& input) {
  return zzz::test::RunCommand({ZZZ_CERTIFICATE_ROW, "CERTDEMO01", "democo0001", cer, key}, input);
}

TEST_F(DemoSetupTest, CertificateRowRefusesWhatItCannotStore) {
  ZZZ_REQUIRE_SAT();
  struct Case {
    const char* name;
    std::string cer, key, password;
  };
  const Case cases[] = {
      {"a wrong password", Csd("EKU9003173C9.cer"), Csd("EKU9003173C9.key"), "12345678b"},
      {"no password", Csd("EKU9003173C9.cer"), Csd("EKU9003173C9.key"), ""},
      {"the key of another certificate", Csd("CSD09_AAA010101AAA.cer"), Csd("EKU9003173C9.key"), kPassword},
      {"a key where the certificate should be", Csd("EKU9003173C9.key"), Csd("EKU9003173C9.key"), kPassword},
      {"a missing key", Csd("EKU9003173C9.cer"), Csd("absent.key"), kPassword},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = CertificateRow(c.cer, c.key, c.password + "\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "") << "nothing to store";
  }
}

TEST_F(DemoSetupTest, OnePassStampsTheQueuedInvoiceIntoTheOutbox) {
  ZZZ_REQUIRE_SAT();
  ZZZ_REQUIRE_PROGRAM("pdftotext");
  std::string demo = zzz::test::ReadFile(zzz::test::SourceDir() + "/schema/demo.sql");
  demo = ReplaceAll(ReplaceAll(demo, "@GLOBAL@", Db().Global()), "@ENTITY@", Db().Entity());
  zzz::test::TestDatabases::RunScript(demo);
  auto row = CertificateRow(Csd("EKU9003173C9.cer"), Csd("EKU9003173C9.key"), std::string(kPassword) + "\n");
  ASSERT_EQ(row.status, 0) << row.out;
  zzz::test::TestDatabases::RunScript(row.out, Db().Entity());
  auto report = zzz::test::RunCommand({zzz::test::SourceDir() + "/scripts/lib/default_templates.sh", "democo0001"});
  ASSERT_EQ(report.status, 0) << report.out;
  zzz::test::TestDatabases::RunScript(report.out, Db().Entity());

  zzz::test::emission::RecordingFrontEnd front;
  const std::string dir = zzz::test::MakeTempDir("demo") + "/";
  std::filesystem::create_directories(dir + "temp");
  zzz::test::WriteFile(dir + "server.ini", "[ZelkorZureZaz]\r\nNumber=1\r\nAPIRestServer_MasterPIN=test-master-pin\r\nAPIRestServer_uriFull=" + front.Url() +
                                               "\r\nExecuteProcess_Default=true\r\n[Path]\r\nTempDir=" + dir +
                                               "temp/\r\nInBox=" + dir + "inbox/\r\n");
  zzz::test::WriteFile(dir + "db.ini", zzz::test::TestDatabases::DbIniText(Db().Global()));
  process::emission::EmissionSteps() = {};
  process::printing::InstallCfdiPrintStep();

  std::string logged;
  {
    zzz::test::EventLogLines log;
    zzz::test::RunEntityWorkerOnce(dir, "demo000001", Db().Entity());
    logged = log.Text();
  }
  process::emission::EmissionSteps() = {};

  zzz::test::Sql q;
  const std::string e = "`" + Db().Entity() + "`.";
  EXPECT_EQ(q.Value("SELECT Status FROM " + e + "electronic_invoice WHERE Id='EDEMO00001'"), "70")
      << q.Value("SELECT Last_Status FROM " + e + "electronic_invoice WHERE Id='EDEMO00001'");
  EXPECT_EQ(q.Value("SELECT Status FROM " + e + "purchases_sales_master WHERE Id='SDEMO00001'"), "11");
  EXPECT_NE(logged.find("TProcessCfdiEmission EDEMO00001: stamped by MvxTest, UUID "), std::string::npos)
      << logged;
  std::vector<std::string> files;
  std::error_code ec;
  for (const auto& f : std::filesystem::directory_iterator(dir + "inbox/demo000001/democo0001/result/", ec))
    files.push_back(f.path().filename().string());
  // The XML and, printed with the project's default template, its PDF; the
  // default name ends with the UUID's last twelve digits.
  std::sort(files.begin(), files.end());
  const std::string uuid = q.Value("SELECT UUID FROM " + e + "electronic_invoice WHERE Id='EDEMO00001'");
  const std::string name = "A1-EKU9003173C9-URE180429TM6-" + uuid.substr(uuid.size() >= 12 ? uuid.size() - 12 : 0);
  EXPECT_EQ(files, (std::vector<std::string>{name + ".pdf", name + ".xml"}));
  EXPECT_TRUE(front.Mails().empty()) << "the demo sends no mail";

  // The printout shows each catalogue code once, with its meaning from the
  // catalogue rows the set-up filled.
  const auto text =
      zzz::test::RunCommand({"pdftotext", "-layout", dir + "inbox/demo000001/democo0001/result/" + name + ".pdf", "-"});
  ASSERT_EQ(text.status, 0) << text.out;
  for (const char* shown :
       {"Régimen fiscal: 601-General de Ley Personas Morales", "Uso del CFDI: G03-Gastos en general",
        "Forma de pago: 03-Transferencia electrónica de fondos"})
    EXPECT_NE(text.out.find(shown), std::string::npos) << shown << "\n" << text.out;
  for (const char* twice : {"601 601", "G03 G03", "03 03"})
    EXPECT_EQ(text.out.find(twice), std::string::npos) << twice << "\n" << text.out;

  // Its cancellation finds the document's certificate by number and company
  // in the row the certificate program wrote, and the provider is asked.
  q.Exec("UPDATE " + e + "electronic_invoice SET Status=15 WHERE Id='EDEMO00001'");
  zzz::test::RunEntityWorkerOnce(dir, "demo000001", Db().Entity());
  EXPECT_EQ(q.Value("SELECT Status FROM " + e + "electronic_invoice WHERE Id='EDEMO00001'"), "75")
      << q.Value("SELECT Status_SAT FROM " + e + "electronic_invoice WHERE Id='EDEMO00001'");
  EXPECT_EQ(q.Value("SELECT Status FROM " + e + "purchases_sales_master WHERE Id='SDEMO00001'"), "74");
}

// A database made before certificates.Company was written, or before a
// column was added, is brought up to date by schema/entity-upgrade.sql, as
// often as it runs.
TEST_F(DemoSetupTest, UpgradeOfAnOlderEntityDatabase) {
  ZZZ_REQUIRE_SAT();
  zzz::test::Sql q;
  const std::string e = "`" + Db().Entity() + "`.";
  q.Exec("INSERT INTO " + e + "legal_entities (Id, Certificate_Id) VALUES ('upg0000001', 'CERTUPG001')");
  auto row = zzz::test::RunCommand(
      {ZZZ_CERTIFICATE_ROW, "CERTUPG001", "upg0000001", Csd("EKU9003173C9.cer"), Csd("EKU9003173C9.key")},
      std::string(kPassword) + "\n");
  ASSERT_EQ(row.status, 0) << row.out;
  zzz::test::TestDatabases::RunScript(row.out, Db().Entity());
  EXPECT_EQ(q.Value("SELECT Company FROM " + e + "certificates WHERE Id='CERTUPG001'"), "upg0000001")
      << "the certificate program writes the company";
  q.Exec("UPDATE " + e + "certificates SET Company=NULL WHERE Id='CERTUPG001'");
  q.Exec("INSERT INTO " + e + "certificates (Id, Number, Company) VALUES ('CERTOTHER1', '1', 'otra000001')");
  q.Exec("ALTER TABLE " + e + "electronic_invoice DROP COLUMN Delivery_Due, DROP COLUMN Source_Text_Cancel");
  q.Exec("ALTER TABLE " + e + "next_numbers DROP COLUMN Sat_Cfdi_Retenciones_Pagos");
  q.Exec("ALTER TABLE " + e + "purchases_sales_detail MODIFY Measure_Id VARCHAR(10) NULL");
  q.Exec("ALTER TABLE " + e + "items_code_alias MODIFY Alias_Description VARCHAR(255) NULL");
  for (const char* t : {"sat_cfdi_retenciones_pagos_retiros_detail", "sat_cfdi_retenciones_pagos_retiros",
                        "sat_cfdi_retenciones_pagos_detail", "sat_cfdi_retenciones_pagos_master"})
    q.Exec("DROP TABLE " + e + t);
  q.Exec("ALTER TABLE " + e + "gl_accounts DROP COLUMN Level, DROP COLUMN Grouper_Type, DROP COLUMN grouper_Id, " +
         "DROP COLUMN Parent_Account_Id, DROP COLUMN InActive_Record");
  for (const char* t : {"trial_balances", "gl_accounts_grouper_exception", "sat_cuentas_codigos_agrupadores"})
    q.Exec("DROP TABLE " + e + t);
  q.Exec("ALTER TABLE " + e + "gl_journals_master DROP COLUMN Treasury_Date, DROP COLUMN Treasury_Amount");
  q.Exec("ALTER TABLE " + e + "gl_journals_detail DROP COLUMN SAT_Cfdi_Amount, " +
         "DROP COLUMN Source_Currency_Exchange_USD_To_Local");
  // A documents table made by another upgrade without some of these columns.
  q.Exec("ALTER TABLE " + e + "gl_journals_detail_documents DROP COLUMN Foreign_Exchange, DROP COLUMN CFD_CBB_Serie");
  q.Exec("DROP TABLE " + e + "gl_journals_detail_payments");
  q.Exec("ALTER TABLE " + e + "purchases_sales_master DROP INDEX purchases_sales_master_status_process, " +
         "DROP COLUMN Status_Process, DROP COLUMN Cfdi_Request_Only");
  const std::string upgrade = zzz::test::ReadFile(zzz::test::SourceDir() + "/schema/entity-upgrade.sql");
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    zzz::test::TestDatabases::RunScript(upgrade, Db().Entity());
    EXPECT_EQ(q.Value("SELECT Company FROM " + e + "certificates WHERE Id='CERTUPG001'"), "upg0000001");
    EXPECT_EQ(q.Value("SELECT Company FROM " + e + "certificates WHERE Id='CERTOTHER1'"), "otra000001")
        << "a company already written stays";
    EXPECT_EQ(q.Value("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA='" + Db().Entity() +
                      "' AND TABLE_NAME='electronic_invoice' AND COLUMN_NAME='Delivery_Due'"),
              "1");
    // The widths a CFDI concept may fill.
    EXPECT_EQ(q.Value("SELECT CONCAT(c1.CHARACTER_MAXIMUM_LENGTH, ' ', c2.CHARACTER_MAXIMUM_LENGTH) FROM "
                      "information_schema.COLUMNS c1, information_schema.COLUMNS c2 WHERE c1.TABLE_SCHEMA='" +
                      Db().Entity() + "' AND c1.TABLE_NAME='purchases_sales_detail' AND c1.COLUMN_NAME='Measure_Id' "
                      "AND c2.TABLE_SCHEMA=c1.TABLE_SCHEMA AND c2.TABLE_NAME='items_code_alias' AND "
                      "c2.COLUMN_NAME='Alias_Description'"),
              "20 1000");
    // The retention records' tables.
    EXPECT_EQ(q.Value("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA='" + Db().Entity() +
                      "' AND TABLE_NAME IN ('sat_cfdi_retenciones_pagos_master', 'sat_cfdi_retenciones_pagos_detail', "
                      "'sat_cfdi_retenciones_pagos_retiros', 'sat_cfdi_retenciones_pagos_retiros_detail')"),
              "68");
    // What the client add-ons write: the records' texts and company, their
    // counter, and an invoice's text before its first completion.
    EXPECT_EQ(q.Value("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA='" + Db().Entity() +
                      "' AND ((TABLE_NAME='next_numbers' AND COLUMN_NAME='Sat_Cfdi_Retenciones_Pagos') OR "
                      "(TABLE_NAME='electronic_invoice' AND COLUMN_NAME='Source_Text_Cancel') OR "
                      "(TABLE_NAME LIKE 'sat\\_cfdi\\_retenciones\\_pagos\\_%' AND COLUMN_NAME IN ('Company', "
                      "'Description', 'User_Field1', 'User_Field4')))"),
              "9");
    // The e-accounting columns and tables; a trial balance line reports by default.
    EXPECT_EQ(q.Value("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA='" + Db().Entity() +
                      "' AND TABLE_NAME='gl_accounts' AND COLUMN_NAME IN ('Level', 'Grouper_Type', 'grouper_Id', "
                      "'Parent_Account_Id', 'InActive_Record')"),
              "5");
    EXPECT_EQ(q.Value("SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA='" + Db().Entity() +
                      "' AND TABLE_NAME IN ('trial_balances', 'gl_accounts_grouper_exception', "
                      "'sat_cuentas_codigos_agrupadores')"),
              "3");
    EXPECT_EQ(q.Value("SELECT COLUMN_DEFAULT FROM information_schema.COLUMNS WHERE TABLE_SCHEMA='" + Db().Entity() +
                      "' AND TABLE_NAME='trial_balances' AND COLUMN_NAME='Status'"),
              "70");
    // The journals file's columns, the lines' documents and payments.
    EXPECT_EQ(q.Value("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA='" + Db().Entity() +
                      "' AND ((TABLE_NAME='gl_journals_master' AND COLUMN_NAME IN ('Treasury_Date', "
                      "'Treasury_Amount')) OR (TABLE_NAME='gl_journals_detail' AND COLUMN_NAME IN "
                      "('SAT_Cfdi_Amount', 'Source_Currency_Exchange_USD_To_Local')) OR "
                      "(TABLE_NAME='gl_journals_detail_documents' AND COLUMN_NAME IN ('Foreign_Exchange', "
                      "'CFD_CBB_Serie')) OR (TABLE_NAME='gl_journals_detail_payments' AND COLUMN_NAME IN "
                      "('Id_Detail', 'Other_Exchange')))"),
              "8");
    // The paid amounts' work mark of the documents, with its index.
    EXPECT_EQ(q.Value("SELECT COUNT(*) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA='" + Db().Entity() +
                      "' AND TABLE_NAME='purchases_sales_master' AND INDEX_NAME="
                      "'purchases_sales_master_status_process' AND COLUMN_NAME='Status_Process'"),
              "1");
    // The mark of a document's CFDI request made alone.
    EXPECT_EQ(q.Value("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA='" + Db().Entity() +
                      "' AND TABLE_NAME='purchases_sales_master' AND COLUMN_NAME='Cfdi_Request_Only'"),
              "1");
  }
}

}  // namespace
}  // namespace kvx::server
