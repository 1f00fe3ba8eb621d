// The Halvorin add-on through the entity worker's real cycle: with its
// switch on, a file the client drops into its folder becomes once a request
// registered at 0 with the file attached, and queued requests reach their
// step's handler (a reference list loaded, a staged journal exported), one
// request's failure ending that request alone.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "ServerTestSupport.h"
#include "addons/KVX.AddonRegistry.h"
#include "addons/halvorin/addon_halvorin_processFiles.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.ProcessContract.h"
#include "support/EventLogLines.h"
#include "support/StatementFiles.h"
#include "support/XlsWriter.h"

namespace kvx::server {
namespace {

using kvx::SQLLiteral;

// Requests and a dropped file are run through the Halvorin add-on by real worker runs, and the
// result is read from the tables and the event log. The fixture prepares an entity whose
// configuration has the switch on and a server directory with its own inbox. Tests queue requests
// with Queue, attach files where needed, run the worker and read a request back with Outcome. Some
// pass the registered add-on table; others pass a table of one row whose function replaces or
// removes a handler before the add-on walks the requests.
constexpr char kEntity[] = "ent0000088";

class EntityHalvorinTest : public zzz::test::ServerSuite {
 protected:
  void SetUp() override {
    ServerSuite::SetUp();
    // The base SetUp may have skipped or failed, and returning from it does not stop this
    // function, so the seeding below has to be guarded here.
    if (IsSkipped() || HasFailure()) return;
    g_ = "`" + Db().Global() + "`.";
    e_ = "`" + Db().Entity() + "`.";
    for (const char* t : {"process", "attachments", "database_config", "ftp_files"}) sql_.Exec("DELETE FROM " + e_ + t);
    sql_.Exec("DELETE FROM " + g_ + "entities");
    sql_.Exec("DELETE FROM " + g_ + "config");
    sql_.Exec("INSERT INTO " + g_ + "config (Id, Config_File) VALUES (1, '')");
    sql_.Exec("INSERT INTO " + g_ +
              "entities (Id, Database_Connection, ProcessServer_Number, ProcessServer_LastStatus, "
              "ProcessServer_LastStatus_Description) VALUES (" +
              SQLLiteral(kEntity) + ", " + SQLLiteral(Db().Entity()) + ", 1, 10, 'Start 0a')");
    // The doubled backslashes reach MySQL as \r\n escapes inside the quoted text, and MySQL turns
    // them into the line breaks that separate the settings. IntakeCompany is C9, while Queue uses
    // C1, so a request taken in from the folder belongs to another company than the queued ones.
    sql_.Exec("INSERT INTO " + e_ + "database_config (Id, Config_File) VALUES (" + SQLLiteral(kEntity) +
              ", '[HALVORIN]\\r\\nExecuteProcessAddon=on\\r\\nIntakeCompany=C9\\r\\nExecuteProcessOldProcess=on\\r\\n')");
    dir_ = zzz::test::MakeTempDir("halvorin") + "/";
    std::filesystem::create_directories(dir_ + "tmp");
    // The settings are written out here because the tests need their own [Path] section: InBox has
    // to lie under dir_, where the first test drops its file. The default is off and the add-ons
    // are on.
    zzz::test::WriteFile(dir_ + "server.ini",
                         "[ZelkorZureZaz]\r\nNumber=1\r\n" + std::string(zzz::test::kTestMasterPinLine) +
                             "APIRestServer_uriFull=" + tokens_->Url() +
                             "\r\nExecuteProcess_Default=false\r\nExecuteProcess_Addons=true\r\n[Path]\r\nTempDir=" +
                             dir_ + "tmp/\r\nInBox=" + dir_ + "inbox/\r\n");
    zzz::test::WriteFile(dir_ + "db.ini", zzz::test::TestDatabases::DbIniText(Db().Global()));
  }
  // Removes the server files together with the inbox and whatever a test put there.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The request starts at 10, and its time is 2024-01-01 plus the given seconds, so the second
  // argument 1 or 2 fixes which request is older whatever the speed of the test. No parameters are
  // written; a test that needs them updates the row before the run.
  void Queue(const std::string& id, const std::string& type, int second) {
    sql_.Exec("INSERT INTO " + e_ + "process (Id, Process_Type, Company, Status, Request_DateTime) VALUES (" +
              SQLLiteral(id) + ", " + SQLLiteral(type) + ", 'C1', 10, DATE_ADD('2024-01-01', INTERVAL " +
              std::to_string(second) + " SECOND))");
  }
  // CONCAT gives NULL as soon as one argument is NULL, so COALESCE keeps the status readable for a
  // request that has no text yet. An untouched request reads "10 " with the trailing space.
  std::string Outcome(const std::string& id) {
    return sql_.Value("SELECT CONCAT(Status, ' ', COALESCE(Last_Status_Info, '')) FROM " + e_ + "process WHERE Id=" +
                      SQLLiteral(id));
  }

  zzz::test::Sql sql_;
  std::string g_, e_, dir_;
};

// The add-on without its ending-balance load.
void RunWithoutEndBalance(process::TProcessRunContext& context) {
  addons::Taddon_halvorin_processFiles addon;
  addon.SetKVXUserSession(&context.Session());
  // Handler gives access to the add-on's own slot for that step, so it has to be emptied before
  // Execute_Bulk starts.
  addon.Handler(addons::THalvorinHandlerId::Process_EndBalance) = nullptr;
  addon.Execute_Bulk();
}

TEST_F(EntityHalvorinTest, AClientFileIsRegisteredOnceAndQueuedRowsWaitForTheirHandler) {
  // Below the inbox the path names the entity and then the company; C9 is the IntakeCompany of the
  // configuration.
  const std::string folder = dir_ + "inbox/" + kEntity + "/C9/Addons/marzo/";
  std::filesystem::create_directories(folder);
  zzz::test::WriteFile(folder + "Auxiliar202103.xls", "libro");
  // Access and modification times are both moved far into the past, so the file does not count as
  // just written when the worker looks at it.
  struct timeval old[2] = {{1700000000, 0}, {1700000000, 0}};
  utimes((folder + "Auxiliar202103.xls").c_str(), old);
  Queue("PB1", "QMR_EndBal", 1);

  zzz::test::EventLogLines log;
  // The row pairs the section and key of the switch set in SetUp with the function to run, here
  // the one without the ending-balance handler.
  const addons::TAddonTableRow table[] = {{{"HALVORIN", "ExecuteProcessAddon"}, "Taddon_halvorin_processFiles",
                                           "Taddon_halvorin_processFiles", RunWithoutEndBalance}};
  // Two runs over the same folder: the second finds the file again or its record, and must not
  // register another request. The empty process table leaves the add-on as the work of the run.
  zzz::test::RunEntityWorkerOnce(dir_, kEntity, Db().Entity(), {}, table);
  zzz::test::RunEntityWorkerOnce(dir_, kEntity, Db().Entity(), {}, table);

  // The new request's id is not known beforehand, so it is found through its attachment. PB1 has
  // no attachment and drops out of the join. The single row shows the file was registered once,
  // with 202103 taken from its name and the stored name in lower case.
  EXPECT_EQ(sql_.Column("SELECT CONCAT_WS('|', p.Process_Type, p.Status, p.Parameters_2, a.File_Name) FROM " + e_ +
                        "process p JOIN " + e_ + "attachments a ON a.Link_Id=p.Id"),
            (std::vector<std::string>{"QMR_Aux1|0|202103|auxiliar202103.xls"}));
  EXPECT_EQ(sql_.Value("SELECT COUNT(*) FROM " + e_ + "ftp_files"), "1");
  // No handler of its step in this server: the request waits, said once a run.
  EXPECT_EQ(Outcome("PB1"), "10 ");
  const std::string text = log.Text();
  const std::string waiting = std::string(kEntity) + ": QMR_EndBal: Process_EndBalance no está disponible";
  // The test has to stop here if the text is missing: the search for the second line starts one
  // past the first, and npos + 1 would wrap round to 0.
  ASSERT_NE(text.find(waiting), std::string::npos) << text;
  EXPECT_NE(text.find(std::string(kEntity) + ": Start addon QMR Bulk"), std::string::npos);
  EXPECT_NE(text.find(waiting, text.find(waiting) + 1), std::string::npos);  // two runs, two lines
}

TEST_F(EntityHalvorinTest, AQueuedReferenceListIsLoadedInTheCycle) {
  for (const char* t : {"xx_refcfdi", "xx_loaded_files"}) sql_.Exec("DELETE FROM " + e_ + t);
  Queue("PR1", "QMR_Ref", 1);
  // The cells are given as row, column and value: row 1 holds the headings and row 2 the one
  // reference expected in the table.
  const std::string book = zzz::test::XlsFile(
      {{"Miscelaneos",
        {zzz::test::XlsCell::Text(1, 1, "UUID"), zzz::test::XlsCell::Text(1, 2, "Referencia"),
         zzz::test::XlsCell::Text(2, 1, "U-1"), zzz::test::XlsCell::Text(2, 2, "R-1")}}});
  // Attach works on a connection object, so this test opens one beside the fixture's sql_.
  dac::TUniConnection c;
  zzz::test::TestDatabases::Connect(c);
  zzz::test::statements::Attach(c, e_ + "attachments", "APR1", "PR1", "refcfdimi202103.xls",
                                zzz::test::statements::Zip({{"refcfdimi202103.xls", book}}));
  zzz::test::RunEntityWorkerOnce(dir_, kEntity, Db().Entity(), {}, addons::AddonTable());
  EXPECT_EQ(Outcome("PR1"), "70 OK");
  // One data row gives one record, which also keeps the name of the file it came from.
  EXPECT_EQ(sql_.Column("SELECT CONCAT_WS('|', Tipo, UUID, Referencia, ArchivoOrigen) FROM " + e_ + "xx_refcfdi"),
            (std::vector<std::string>{"EM|U-1|R-1|refcfdimi202103.xls"}));
}

TEST_F(EntityHalvorinTest, AQueuedTrialBalanceAndATextCancellationAreWorkedInTheCycle) {
  for (const char* t : {"trial_balances", "xx_loaded_files", "electronic_invoice"}) sql_.Exec("DELETE FROM " + e_ + t);
  // The invoice carries the UUID named in the cancellation text and starts at 70, so the change to
  // 75 can be seen.
  sql_.Exec("INSERT INTO " + e_ + "electronic_invoice (Id, Company, UUID, Status) VALUES ('EI1', 'C1', 'U-1', 70)");
  Queue("PE1", "QMR_EndBal", 1);
  // The month is given as 3 without a leading zero, while the stored balance must show 03. The
  // period agrees with the heading written into the report below.
  sql_.Exec("UPDATE " + e_ + "process SET Parameters_1='2021', Parameters_2='3', Parameters_3='1' WHERE Id='PE1'");
  Queue("PT1", "QMR_CanTXT", 2);
  // Row 14 has an account in column 5 and its balance in column 11. Row 15 has a text in the
  // account column and no amount, and must not be counted: the outcome says 1 account.
  const std::string report = zzz::test::XlsFile(
      {{"Hoja1",
        {zzz::test::XlsCell::Text(7, 10, "[03.2021-03.2021]"), zzz::test::XlsCell::Text(14, 5, "110001"),
         zzz::test::XlsCell::Number(14, 11, 12.5), zzz::test::XlsCell::Text(15, 5, "P&L Result")}}});
  dac::TUniConnection c;
  zzz::test::TestDatabases::Connect(c);
  zzz::test::statements::Attach(c, e_ + "attachments", "APE1", "PE1", "balfinal.zip",
                                zzz::test::statements::Zip({{"balfinal8523202103.xls", report}}));
  // The fields are separated by tildes. The data line fills the first, the UUID, and the last, the
  // date, and leaves those between empty, so losing empty fields would shift the date out of
  // place.
  zzz::test::statements::Attach(
      c, e_ + "attachments", "APT1", "PT1", "canc.zip",
      zzz::test::statements::Zip({{"canc.txt", "UUID~x~x~x~x~x~x~x~x~x~x~Fecha\r\nU-1~~~~~~~~~~~2021-03-04\r\n"}}));
  zzz::test::RunEntityWorkerOnce(dir_, kEntity, Db().Entity(), {}, addons::AddonTable());
  EXPECT_EQ(Outcome("PE1"), "70 OK: 1 cuentas");
  EXPECT_EQ(sql_.Column("SELECT CONCAT_WS('|', Company, Year, Month, Account, Ending_Balance) FROM " + e_ +
                        "trial_balances"),
            (std::vector<std::string>{"C1|2021|03|110001|12.5000"}));
  EXPECT_EQ(Outcome("PT1"), "70 OK: 1 CFDI cancelados");
  // The cancellation takes its date from the text file and not from the day of the run, and
  // records the request's id, PT1, as the user.
  EXPECT_EQ(sql_.Value("SELECT CONCAT_WS('|', Status, DATE(Cancel_DateTime), Cancel_User_Id) FROM " + e_ +
                       "electronic_invoice"),
            "75|2021-03-04|PT1");
}

TEST_F(EntityHalvorinTest, AQueuedJournalExportWritesItsJournalInTheCycle) {
  for (const char* t : {"gl_journals_import_detail", "gl_journals_master", "gl_journals_detail", "gl_batches"})
    sql_.Exec("DELETE FROM " + e_ + t);
  // Both lines share number, type, year and month and balance at 10, so they form one journal. The
  // number is staged as 00123 and expected as 123, and the batch 202103-D joins year, month and
  // type.
  sql_.Exec("INSERT INTO " + e_ +
            "gl_journals_import_detail (Id, Company, Status, NumUnidenPol, Tipo_poliza, Anio, Mes, NumCta, Debe, "
            "Haber) VALUES ('S1', 'C1', 0, '00123', 'D', '2021', '03', '1000', 10, 0), "
            "('S2', 'C1', 0, '00123', 'D', '2021', '03', '2000', 0, 10)");
  Queue("PG1", "QMR_GLZlk", 1);
  sql_.Exec("UPDATE " + e_ + "process SET Parameters_1='2021', Parameters_2='03' WHERE Id='PG1'");
  zzz::test::RunEntityWorkerOnce(dir_, kEntity, Db().Entity(), {}, addons::AddonTable());
  EXPECT_EQ(Outcome("PG1"), "70 OK");
  EXPECT_EQ(sql_.Column("SELECT CONCAT_WS('|', m.Number, m.Status, m.Id_Batch, d.Line, d.Account) FROM " + e_ +
                        "gl_journals_master m JOIN " + e_ + "gl_journals_detail d ON d.Id_Journal=m.Id ORDER BY d.Line"),
            (std::vector<std::string>{"123|10|202103-D|1|1000", "123|10|202103-D|2|2000"}));
  // Both staged lines must move from 0 to 10, which tells lines already exported from those still
  // waiting.
  EXPECT_EQ(sql_.Value("SELECT GROUP_CONCAT(Status) FROM " + e_ + "gl_journals_import_detail"), "10,10");
}

// The add-on with its vendor load replaced: the request "PV1" raises.
void RunWithAVendorStub(process::TProcessRunContext& context) {
  addons::Taddon_halvorin_processFiles addon;
  addon.SetKVXUserSession(&context.Session());
  // The lambda holds references to this function's context. That holds good because the add-on is
  // local and Execute_Bulk calls the handler before the function returns.
  addon.Handler(addons::THalvorinHandlerId::Update_Vendors) = [&](const addons::THalvorinItem& item) -> std::string {
    if (item.id == "PV1") throw std::runtime_error("hoja ilegible");
    dac::TUniQuery q;
    // The stub closes the request itself, which is where the "70 OK" expected for PV2 comes from.
    context.Session().ExecuteQuery(
        &q, "UPDATE *database*.[process] SET [Status]=70, [Last_Status_Info]='OK' WHERE [Id]=" + SQLLiteral(item.id));
    return "OK";
  };
  addon.Execute_Bulk();
}

TEST_F(EntityHalvorinTest, ARequestWhoseHandlerRaisesEndsAloneAndTheWalkGoesOn) {
  // PV1 is one second older than PV2 and is the one that raises, so PV2 can show that the walk
  // continued past the failure.
  Queue("PV1", "QMR_Vendor", 1);
  Queue("PV2", "QMR_Vendor", 2);
  const addons::TAddonTableRow table[] = {{{"HALVORIN", "ExecuteProcessAddon"}, "Taddon_halvorin_processFiles",
                                           "Taddon_halvorin_processFiles", RunWithAVendorStub}};
  zzz::test::RunEntityWorkerOnce(dir_, kEntity, Db().Entity(), {}, table);
  // rfind with position 0 can match at the start alone, so this tests the prefix: status 9
  // followed by the error text.
  EXPECT_EQ(Outcome("PV1").rfind("9 Error: ", 0), 0u) << Outcome("PV1");
  EXPECT_NE(Outcome("PV1").find("hoja ilegible"), std::string::npos);
  // A failed request must get its delivery time as well, not just its error status.
  EXPECT_NE(sql_.Value("SELECT Delivery_DateTime FROM " + e_ + "process WHERE Id='PV1'"), "");
  EXPECT_EQ(Outcome("PV2"), "70 OK");
}

}  // namespace
}  // namespace kvx::server
