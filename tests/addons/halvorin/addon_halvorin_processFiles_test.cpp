// The Halvorin add-on's driver on the test databases, its handlers replaced
// by counting stubs: which rows and items each step hands over, how rows end,
// the caps of the journal exports, the linking run's statements and
// switches, and the folder intake's rules and files.
#include "addons/halvorin/addon_halvorin_processFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "platform/Data.VirtualTable.h"
#include "process/KVX.Statements.h"
#include "support/CommaLocale.h"
#include "support/DbFaultSweep.h"
#include "support/EventLogLines.h"
#include "support/StatementFiles.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"
#include "support/XlsWriter.h"

namespace kvx::addons {
namespace {

using H = THalvorinHandlerId;

// ---- the recognition rules ---------------------------------------------------

struct TRuleCase {
  const char* name;
  std::vector<std::string> expected;  // "type|p0|p1|p2|p3|p4" per registration, "-" for unset
  // Set for month 13 alone, where the recogniser must also say why it turned the name down. The
  // other names that yield no registration, such as month 00, year 0, a letter among the digits or
  // a period cut short, must pass in silence, so for them an unexpected refusal fails the check.
  bool refused = false;
};

// Writes a match as one text so a whole registration compares in a single check. An unset
// parameter shows as "-", which keeps it apart from one set to the empty string; the latter would
// leave nothing between its two bars.
std::string Shown(const THalvorinFileMatch& m) {
  std::string out(m.processType);
  for (const auto& p : m.parameters) out += "|" + (p ? *p : std::string("-"));
  return out;
}

// Feeds bare names to the recogniser without a database or folder. Matches are compared in the
// order they are returned, so the name holding two markers also fixes that the auxiliary comes
// before the virtual one.
TEST(HalvorinRules, FileNamesAskForTheirRegistrations) {
  // The second code is in capitals while its file name below is in lower case, so company codes
  // have to match without regard to case. The names themselves are lower case here; the intake
  // tests are where capitals in a name are tried.
  const std::vector<std::string> codes{"8523", "MX99"};
  // The kinds cut the same six digits differently. "auxiliar202103.xls" keeps 202103 as one
  // parameter after the sheet name, while "balfinal8523202112.xls" first sheds the company code
  // 8523 and then yields year 2021 and month 12 as two parameters. The extension is part of the
  // rule: an auxiliary must be .xls, a collection file .xlsx, and the references are accepted with
  // either.
  const TRuleCase cases[] = {
      {"auxiliar202103.xls", {"QMR_Aux1|Halvorin|Hoja1|202103|auxiliar202103.xls|-"}},
      {"auxiliar202103.xlsx", {}},
      {"cobranza202103.xlsx", {"QMRCollect|Halvorin|Hoja1|202103|cobranza202103.xlsx|-"}},
      {"balfinal8523202112.xls", {"QMR_EndBal|Halvorin|2021|12|1|balfinal8523202112.xls"}},
      {"balfinalmx99202101.xls", {"QMR_EndBal|Halvorin|2021|01|1|balfinalmx99202101.xls"}},
      {"balmov8523202102.xls", {"QMR_MovBal|Halvorin|2021|02|1|balmov8523202102.xls"}},
      {"balmov7777202102.xls", {}},  // not a configured company code
      {"virtual202105.xls", {"QMR_Vir|Halvorin|Hoja1|202105|virtual202105.xls|-"}},
      {"refcfdipa20210315.xls", {"QMR_Ref|Halvorin|Miscelaneos|refcfdipa20210315.xls|-|-"}},
      {"refcfdive202103.xlsx", {"QMR_Ref|Halvorin|Miscelaneos|refcfdive202103.xlsx|-|-"}},
      {"refcfdipa000003.xls", {}},  // year 0
      {"cfdicanemi202101.xls", {"QMR_CanQMR|Halvorin|cfdicanemi202101.xls|-|-|-"}},
      {"cfdicanven202101.xls", {"QMR_CanVen|Halvorin|cfdicanven202101.xls|-|-|-"}},
      {"auxiliar202113.xls", {}, true},  // no month 13
      {"auxiliar202100.xls", {}},
      {"auxiliar2021a3.xls", {}},
      {"auxiliar+20213.xls", {}},
      {"auxiliar2021.xls", {}},
      // The period follows the marker wherever it stands.
      {"copia auxiliar202103.xls", {"QMR_Aux1|Halvorin|Hoja1|202103|copia auxiliar202103.xls|-"}},
      // One name, two kinds: registered for each.
      {"auxiliar202103 virtual202104.xls",
       {"QMR_Aux1|Halvorin|Hoja1|202103|auxiliar202103 virtual202104.xls|-",
        "QMR_Vir|Halvorin|Hoja1|202104|auxiliar202103 virtual202104.xls|-"}},
      {"", {}},
  };
  for (const TRuleCase& c : cases) {
    const THalvorinRecognition r = RecognizeHalvorinFile(c.name, codes);
    std::vector<std::string> got;
    for (const auto& m : r.matches) got.push_back(Shown(m));
    EXPECT_EQ(got, c.expected) << c.name;
    // Only the presence of a refusal is compared here; its wording is checked through the log in
    // the intake test, with "el mes 13 no existe".
    EXPECT_EQ(!r.refusals.empty(), c.refused) << c.name;
  }
}

// ---- the driver ----------------------------------------------------------------

class HalvorinTest : public zzz::test::DatabaseSuite {
 protected:
  // Gives each test an empty set of the driver's common tables and a session bound to entity E1.
  // Tables used by few tests, such as xx_refcfdi or electronic_invoice_detail, are not cleared
  // here, so a test that reads them has to empty them itself before seeding.
  void SetUp() override {
    DatabaseSuite::SetUp();
    // A skip or a fatal failure inside the base class's SetUp returns from that function alone.
    // Without this check the rest would go on to prepare folders and run statements on databases
    // that were not set up.
    if (IsSkipped() || HasFatalFailure()) return;
    // The folder settings are built by plain concatenation, so the trailing slash has to be part
    // of the path. ConfigDirectory is this same folder, which is why a test can later drop a
    // server.ini into it.
    dir_ = zzz::test::MakeTempDir("halvorin") + "/";
    controller_.TempDirectory = dir_ + "tmp/";
    controller_.InBoxDirectory = dir_ + "inbox/";
    controller_.ConfigDirectory = dir_;
    zzz::test::UseTestDatabases(session_, Db(), &controller_, "E1");
    for (const char* table : {"process", "attachments", "ftp_files", "xx_process_files_config", "electronic_invoice",
                              "gl_journals_import_detail", "gl_journals_master", "gl_batches",
                              "contacts_legal_entities"})
      Exec(std::string("DELETE FROM *database*.[") + table + "]");
    Params("");
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    session_.ParametersDatabaseSet("");
  }

  // Replaces the whole settings text rather than adding to it: whatever an earlier call set is
  // gone, and just the client's RFC remains beside the lines given. A test that must do without
  // the RFC has to call ParametersDatabaseSet directly.
  void Params(const std::string& lines) {
    session_.ParametersDatabaseSet("[HALVORIN]\r\nClientRfc=CLI010101AAA\r\n" + lines);
  }
  // The fatal assertion leaves this helper, not the calling test, so after a refused statement the
  // test goes on with the data it has. The failing SQL is printed to make the first such message
  // the one to read.
  void Exec(const std::string& sql) {
    dac::TUniQuery q;
    ASSERT_EQ(session_.ExecuteQuery(&q, sql), "OK") << sql;
  }
  // Returns the first field of each row in the order the query gives, so a query that can return
  // several rows needs its own ORDER BY to compare reliably. NULL becomes "<null>", distinct from
  // an empty text.
  std::vector<std::string> Column(const std::string& sql) {
    dac::TUniQuery q;
    EXPECT_EQ(session_.OpenDataset(&q, sql, "", "", ""), "OK") << sql;
    std::vector<std::string> out;
    for (q.First(); !q.Eof(); q.Next()) out.push_back(q.Fields(0).IsNull() ? "<null>" : q.Fields(0).AsString());
    return out;
  }
  // First row of Column, or "<no row>" when there is none. Together with "<null>" this lets a
  // failed comparison tell a missing request from one whose field is unset.
  std::string Value(const std::string& sql) {
    auto v = Column(sql);
    return v.empty() ? "<no row>" : v[0];
  }
  // Adds a request at status 10, the state from which the driver takes work. Request times are a
  // fixed date plus `seconds`, so tests with several requests decide their order explicitly
  // instead of relying on the clock. Parameters past those given are not named in the INSERT and
  // keep the column's default.
  void Queue(const std::string& id, const std::string& type, const std::vector<std::string>& params,
             const std::string& company = "C1", int seconds = 0) {
    std::string cols = "[Id],[Process_Type],[Company],[Status],[Request_DateTime]";
    // Values go in as quoted literals, so a parameter like x' OR '1'='1 is stored exactly as
    // written. That matters for the tests which check how the driver itself treats such text when
    // it builds its own queries.
    std::string vals = SQLLiteral(id) + "," + SQLLiteral(type) + "," + SQLLiteral(company) +
                       ",10,DATE_ADD('2024-01-01', INTERVAL " + std::to_string(seconds) + " SECOND)";
    for (size_t n = 0; n < params.size(); ++n) {
      cols += ",[Parameters_" + std::to_string(n) + "]";
      vals += "," + SQLLiteral(params[n]);
    }
    Exec("INSERT INTO *database*.[process] (" + cols + ") VALUES (" + vals + ")");
  }
  // Joins status and message, for example "70 OK". A request that was not touched shows as "10 "
  // with the trailing blank, because the missing message is turned into an empty text; without
  // COALESCE the whole CONCAT would be NULL.
  std::string Outcome(const std::string& id) {
    return Value("SELECT CONCAT(Status, ' ', COALESCE(Last_Status_Info, '')) FROM *database*.[process] WHERE Id=" +
                 SQLLiteral(id));
  }

  // Every handler a stub that records "<handler> id[/company][/clearing]"
  // and answers "OK".
  void Stubs() {
    // Runs over the handler count instead of naming handlers, so a handler added to the
    // enumeration gets a stub too. The index is captured by value, since the stubs are called
    // after the loop variable is gone. Tests that want another behaviour replace single entries
    // after calling this.
    for (size_t i = 0; i < kHalvorinHandlerCount; ++i) {
      addon_.Handler(static_cast<H>(i)) = [this, i](const THalvorinItem& item) {
        std::string call = std::to_string(i) + " " + item.id;
        // Company and clearing are appended only when the step filled them in, so the recorded
        // text also shows what a step hands over. "F1/C1/0" is a line with its company and
        // clearing "0", while a bare "F1" came from a step that passes the id alone.
        if (!item.company.empty()) call += "/" + item.company;
        if (!item.clearing.empty()) call += "/" + item.clearing;
        calls_.push_back(call);
        return std::string("OK");
      };
    }
  }
  // Builds the text a stub records for the same handler, using the enumeration's number, so
  // expected lists can be written with handler names and survive a renumbering.
  static std::string Call(H h, const std::string& rest) { return std::to_string(static_cast<int>(h)) + " " + rest; }

  // One full cycle of the driver. The recorded calls are cleared first, so calls_ holds the latest
  // run alone, while counters and replaced handlers in addon_ carry over from run to run as they
  // would in a long-lived object.
  std::string Run() {
    calls_.clear();
    addon_.SetKVXUserSession(&session_);
    return addon_.Execute_Bulk();
  }

  std::string dir_;
  kvx::TKVXServerController controller_;
  kvx::TKVXUserSession session_;
  // Declared after the controller and the session because members are destroyed in reverse order:
  // the add-on, which is given a pointer to the session, goes before what it points to.
  Taddon_halvorin_processFiles addon_;
  std::vector<std::string> calls_;
};

// The add-on's lines of a log text, without their entity prefix.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  size_t from = 0;
  // Takes complete lines only; text after the last line break is dropped. The search restarts one
  // past the break, so empty lines are stepped over without ending the loop.
  for (size_t end; (end = text.find('\n', from)) != std::string::npos; from = end + 1) {
    const std::string line = text.substr(from, end - from);
    const size_t at = line.find(": E1: ");
    // The six skipped characters are ": E1: ", the entity mark in front of the add-on's message.
    // Lines without that mark are left out, which allows the exact comparisons of whole lists in
    // the tests below.
    if (at != std::string::npos) out.push_back(line.substr(at + 6));
  }
  return out;
}

// With nothing queued and no intake company set, the run must neither fail nor call a handler. The
// exact list also shows that the older steps stay quiet by default, as any "Pre-While" line of
// theirs would break the comparison.
TEST_F(HalvorinTest, AnIdleRunLogsItsFrameAndAnswersNothing) {
  Stubs();
  zzz::test::EventLogLines log;
  EXPECT_EQ(Run(), "");
  EXPECT_EQ(Lines(log.Text()), (std::vector<std::string>{
                                   "Start addon QMR Bulk", "Ln 154 Upload_FTP",
                                   "Upload_FTP: falta [HALVORIN] IntakeCompany; no se registran archivos"}));
  EXPECT_TRUE(calls_.empty());
}

TEST_F(HalvorinTest, TheClientsCfdiOfAYearAreHandedOverAndTheRequestUsedUp) {
  // The rows differ in one property at a time. EI4 falls on the first day of the next year, EI5
  // has another sender, and ER2 names the client as receiver but lacks the received type ending in
  // R. EI2 belongs to C2 although the requests are C1's, and it is still expected, so a request
  // covers the year across companies. The quote in EI3's UUID tests how the text is passed on.
  Exec("INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[DateTime],[Sender_TaxId],[Receptor_TaxId],"
       "[UUID],[Type_Code]) VALUES "
       "('EI1','C1','2019-03-01','CLI010101AAA','X','U-1','ECfdi33In'),"
       "('EI2','C2','2019-01-01','CLI010101AAA','X','U-2','ECfdi33In'),"
       "('EI3','C1','2019-07-01','CLI010101AAA','X','U''3','ECfdi33In'),"
       "('EI4','C1','2020-01-01','CLI010101AAA','X','U-4','ECfdi33In'),"
       "('EI5','C1','2019-02-01','OTRO010101AA','X','U-5','ECfdi33In'),"
       "('ER1','C1','2019-02-01','PRV010101AAA','CLI010101AAA','R-1','ECfdi33InR'),"
       "('ER2','C1','2019-02-02','PRV010101AAA','CLI010101AAA','R-2','ECfdi33In')");
  Stubs();
  Queue("P1", "QMRCfdiFillUF", {"2019"}, "C1", 1);
  Queue("P2", "QMRCfdiFillUF", {"2019", "U-1"}, "C1", 2);
  // A year is checked as a whole text, so digits followed by anything else end the request at 9
  // before a handler is called. P4 carries quotes in the UUID instead, which is valid input: it is
  // searched as plain text, matches nothing and ends normally with 0 CFDI.
  Queue("P3", "QMRCfdiFillUF", {"2019 OR 1=1"}, "C1", 3);
  Queue("P4", "QMRCfdiFillUF", {"2019", "x' OR '1'='1"}, "C1", 4);
  Queue("P5", "QMRLinkCfdi", {"Emitidos", "2019"}, "C1", 5);
  Queue("P6", "QMRLinkCfdi", {"Recibidos", "2019"}, "C1", 6);
  zzz::test::EventLogLines log;
  Run();

  // The two kinds of request walk the same invoices in different orders. The fill takes EI1, EI2,
  // EI3, while the link follows the invoice dates: EI2 of January, EI1 of March, EI3 of July. The
  // link items also carry the invoice's own company, C2 for EI2, not the request's.
  EXPECT_EQ(calls_, (std::vector<std::string>{
                        Call(H::CFDI_Xml_FillUserFields, "EI1"), Call(H::CFDI_Xml_FillUserFields, "EI2"),
                        Call(H::CFDI_Xml_FillUserFields, "EI3"), Call(H::CFDI_Xml_FillUserFields, "EI1"),
                        Call(H::CFDI_Emitidos_LinkToGlJournalsImport, "EI2/C2"),
                        Call(H::CFDI_Emitidos_LinkToGlJournalsImport, "EI1/C1"),
                        Call(H::CFDI_Emitidos_LinkToGlJournalsImport, "EI3/C1"),
                        Call(H::CFDI_Recibidos_LinkToGlJournalsImport, "ER1/C1")}));
  EXPECT_EQ(Outcome("P1"), "70 OK: 3 CFDI, 0 con error");
  EXPECT_EQ(Outcome("P2"), "70 OK: 1 CFDI, 0 con error");
  EXPECT_EQ(Outcome("P3"), "9 Error: el año '2019 OR 1=1' no es un número entero entre 1 y 9999");
  EXPECT_EQ(Outcome("P4"), "70 OK: 0 CFDI, 0 con error");
  EXPECT_EQ(Outcome("P5"), "70 OK: 3 CFDI, 0 con error");
  EXPECT_NE(Value("SELECT Delivery_DateTime FROM *database*.[process] WHERE Id='P1'"), "<null>");
  const std::string text = log.Text();
  // The progress counts differ by step: the fill logs from 0/3 to 2/3, the links from 1/3 to 3/3.
  // The texts are matched as they are, so aligning the counters would have to change both places.
  for (const char* line : {"A00-01 CFDI_LoadXml_FillUserFields 0/3", "A00-01 CFDI_LoadXml_FillUserFields 2/3",
                           "A01-01 CFDI_Emitidos_LinkToGlJournalsImport Id:EI2 1/3",
                           "A01-01 CFDI_Emitidos_LinkToGlJournalsImport Id:EI3 3/3", "A01-02 Id:ER1 1/1"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
}

// A CFDI whose step the database refuses leaves its request queued with
// what the CFDI before it got, saying why; the run after the cause is gone
// works it whole and ends it.
TEST_F(HalvorinTest, ACfdiTheDatabaseRefusesLeavesItsRequestWaitingWithTheReason) {
  Exec(
      "INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[DateTime],[Sender_TaxId],[Receptor_TaxId],"
      "[UUID],[Type_Code]) VALUES ('EI1','C1','2019-03-01','CLI010101AAA','X','U-1','ECfdi33In'),"
      "('EI2','C1','2019-04-01','CLI010101AAA','X','U-2','ECfdi33In')");
  // This row is the cause of the refusal. EI2's stub inserts the same key, and deleting the row
  // later is what lets the second run succeed.
  Exec("INSERT INTO *database*.[ftp_files] ([Id],[File_Name]) VALUES ('DUP','x')");
  Queue("P1", "QMRCfdiFillUF", {"2019"});
  // EI1 leaves a row of its own; EI2 adds one the table already holds.
  addon_.Handler(H::CFDI_Xml_FillUserFields) = [this](const THalvorinItem& item) {
    const process::TStatements db(session_, "test", process::TAnswerForm::Plain);
    // EI1's insert is an INSERT IGNORE because the request is worked from the start again on the
    // second run, when EI1's row is still there from the first. The stub's last line would answer
    // "OK", so the reason shown in the outcome has to come from Execute leaving the stub early.
    db.Execute(item.id == "EI2" ? "INSERT INTO *database*.[ftp_files] ([Id],[File_Name]) VALUES ('DUP','y')"
                                : "INSERT IGNORE INTO *database*.[ftp_files] ([Id],[File_Name]) VALUES (" +
                                      SQLLiteral("F" + item.id) + ",'x')");
    return std::string("OK");
  };
  Run();
  EXPECT_EQ(Outcome("P1"), "10 En espera: CFDI EI2: Error: Duplicate entry 'DUP' for key 'PRIMARY'");
  // FEI1 survives although the request did not finish: the work of a CFDI that succeeded is kept
  // when a later one is refused. Handlers must therefore stand being repeated on the same CFDI.
  EXPECT_EQ(Column("SELECT Id FROM *database*.[ftp_files] ORDER BY Id"), (std::vector<std::string>{"DUP", "FEI1"}));
  Exec("DELETE FROM *database*.[ftp_files] WHERE [Id]='DUP'");
  Run();
  // The count is 2, not 1, since the second run works the whole request again instead of resuming
  // at EI2.
  EXPECT_EQ(Outcome("P1"), "70 OK: 2 CFDI, 0 con error");
}

// Contrasts a switch that is off, which leaves the request untouched at status 10, with a missing
// setting, which ends it at 9. Someone can turn a step back on later and lose no request, whereas
// an absent RFC is reported at once.
TEST_F(HalvorinTest, SwitchesAndMissingSettingsLeaveOrEndTheRequests) {
  Queue("P1", "QMRCfdiFillUF", {"2019"});
  Queue("P2", "QMR_Ref", {"Halvorin"});
  Queue("P3", "QMR_RefEg", {"Halvorin"});
  Stubs();
  // Off (in any spelling), the requests wait; the loads take no work.
  Params("ExecuteProcessCFDI_Xml_FillUserFields=OFF\r\nExecuteProcessXls_LoadAndFill_xx_RefCfdi=off\r\n"
         "ExecuteProcessXls_LoadAndFill_xx_RefCfdiEg=no\r\n");
  Run();
  EXPECT_TRUE(calls_.empty());
  // The flag tells whether the loads took in work during the run; the linking run depends on it
  // later. It has to stay false here although two load requests are waiting, because both were
  // switched off.
  EXPECT_FALSE(addon_.vProcess_info);
  for (const char* id : {"P1", "P2", "P3"}) EXPECT_EQ(Outcome(id), "10 ") << id;

  // On (a capital counts), the loads take work; without the client's RFC
  // the CFDI request ends naming the setting.
  session_.ParametersDatabaseSet("[HALVORIN]\r\nExecuteProcessXls_LoadAndFill_xx_RefCfdiEg=On\r\n");
  Run();
  // The settings now name one switch, yet P2's load runs as well: a load switch that is absent
  // counts as on. The older steps behave the other way round and need theirs set.
  EXPECT_EQ(calls_, (std::vector<std::string>{Call(H::Xls_LoadAndFill_xx_RefCfdi, "P2"),
                                              Call(H::Xls_LoadAndFill_xx_RefCfdiEg, "P3")}));
  EXPECT_TRUE(addon_.vProcess_info);
  EXPECT_EQ(Outcome("P1"), "9 Error: falta el RFC del cliente ([HALVORIN] ClientRfc)");
}

TEST_F(HalvorinTest, AMissingHandlerLeavesItsRowsQueuedAndARaisingOneEndsOnlyItsRow) {
  Params("ExecuteProcessOldProcess=on\r\n");
  Queue("B1", "QMR_Bank", {}, "C1", 1);
  Queue("B2", "QMR_Bank", {}, "C1", 2);
  Queue("V1", "QMR_EndBal", {}, "C1", 3);
  Queue("V2", "QMR_EndBal", {}, "C1", 4);
  // An empty handler stands for a step that is not available. Its two requests must stay queued
  // without a message, so they can still be worked once a handler exists.
  addon_.Handler(H::Process_EndBalance) = nullptr;
  // The raising stub's work goes with its row; the next row is worked.
  addon_.Handler(H::Update_Vendors_Bank) = [this](const THalvorinItem& item) -> std::string {
    Exec("INSERT INTO *database*.[ftp_files] ([Id],[File_Name]) VALUES (" + SQLLiteral("F" + item.id) + ",'x')");
    // Thrown after the insert above, so the test can see whether that insert is undone. Of the two
    // rows the stub writes, FB2 alone may remain, which means each request's work has its own
    // transaction.
    if (item.id == "B1") throw std::runtime_error("sin banco");
    // The stub ends its own request here, as this step leaves writing the outcome to the handler.
    // For the raising row the stub never gets this far, and the driver has to write the 9 itself.
    Exec("UPDATE *database*.[process] SET [Status]=70,[Last_Status_Info]='OK' WHERE [Id]=" + SQLLiteral(item.id));
    return "OK";
  };
  zzz::test::EventLogLines log;
  Run();
  // The second run finds B1 and B2 already ended and only the two balance requests left, which
  // makes the missing handler reported again.
  Run();
  EXPECT_EQ(Outcome("B1").rfind("9 Error: ", 0), 0u) << Outcome("B1");
  EXPECT_NE(Outcome("B1").find("sin banco"), std::string::npos);
  EXPECT_EQ(Outcome("B2"), "70 OK");
  EXPECT_EQ(Column("SELECT Id FROM *database*.[ftp_files]"), (std::vector<std::string>{"FB2"}));
  EXPECT_EQ(Outcome("V1"), "10 ");
  EXPECT_EQ(Outcome("V2"), "10 ");
  const std::string text = log.Text();
  const std::string missing = "QMR_EndBal: Process_EndBalance no está disponible";
  const size_t first = text.find(missing);
  // Fatal, because with no match `first + 1` would wrap round to 0 and the next search would start
  // at the beginning of the text instead of after the first hit.
  ASSERT_NE(first, std::string::npos);
  // Once per run: two runs, two lines.
  EXPECT_NE(text.find(missing, first + 1), std::string::npos);
  // No third occurrence: two requests were waiting in each of the two runs, so the message is
  // logged by step and not by request.
  EXPECT_EQ(text.find(missing, text.find(missing, first + 1) + 1), std::string::npos);
}

// The older steps need ExecuteProcessOldProcess switched on. With the setting absent or OFF the
// request is not handed over and no "Pre-While" line appears; "yes" is what lets them run. Tests
// of those steps therefore set the switch first.
TEST_F(HalvorinTest, TheOlderStepsRunUnlessSwitchedOff) {
  // Here "C1" is the id of the request, and also the default company. The recorded call shows it
  // in the id's place, with no company after it.
  Queue("C1", "QMR_CanVen", {});
  Stubs();
  for (const char* off : {"", "ExecuteProcessOldProcess=OFF\r\n"}) {
    Params(off);
    zzz::test::EventLogLines log;
    Run();
    EXPECT_TRUE(calls_.empty()) << off;
    EXPECT_EQ(log.Text().find("Pre-While"), std::string::npos) << off;
  }
  Params("ExecuteProcessOldProcess=yes\r\n");
  zzz::test::EventLogLines log;
  Run();
  EXPECT_EQ(calls_, (std::vector<std::string>{Call(H::CFDI_Cancel_Vendor, "C1")}));
  EXPECT_NE(log.Text().find("Ln 1076 Final Addon Halvorin"), std::string::npos);
  // Work was taken in: the linking run goes.
  EXPECT_NE(log.Text().find("Ln 706 Inicia Vinculaciones"), std::string::npos);
}

TEST_F(HalvorinTest, CancellationsSearchTheirOwnCompanysInvoices) {
  Params("ExecuteProcessOldProcess=on\r\n");
  Exec("INSERT INTO *database*.[electronic_invoice] ([Id],[Company]) VALUES ('A1','C1'),('A2','C1'),('B1','C2')");
  Queue("R1", "QMR_CanVen", {}, "C1", 1);
  Queue("R2", "QMR_CanVen", {}, "C2", 2);
  std::vector<std::string> seen;
  // The stub asks the driver for the invoices of its request's company, as a cancellation would.
  // The returned query is the driver's own object, held by reference, so its contents change when
  // another company is asked for.
  addon_.Handler(H::CFDI_Cancel_Vendor) = [&](const THalvorinItem& item) {
    const std::string company = Value("SELECT Company FROM *database*.[process] WHERE Id=" + SQLLiteral(item.id));
    dac::TUniQuery& invoices = addon_.CompanyInvoices(company);
    // The record count is taken while the row is being worked: 2 for C1 and 1 for C2. If the set
    // opened for the first request were reused for the second, R2 would also show 2.
    seen.push_back(item.id + ":" + std::to_string(invoices.RecordCount()));
    return std::string("OK");
  };
  zzz::test::EventLogLines log;
  Run();
  EXPECT_EQ(seen, (std::vector<std::string>{"R1:2", "R2:1"}));
  // The first row's invoices are opened before the walk; the second row's
  // company's when it comes.
  std::vector<std::string> canVen;
  for (const std::string& line : Lines(log.Text()))
    if (line.find("QMR_CanVen") != std::string::npos) canVen.push_back(line);
  EXPECT_EQ(canVen, (std::vector<std::string>{"QMR_CanVen open EI", "Pre-While QMR_CanVen", "Pre-While QMR_CanVenR1",
                                              "Pre-While QMR_CanVenR2", "QMR_CanVen open EI"}));
}

TEST_F(HalvorinTest, JournalExportsStopAtTheirCapsAndAnswerTheirFirstRequest) {
  Params("ExecuteProcessOldProcess=on\r\n");
  Exec("INSERT INTO *database*.[gl_batches] ([Id],[Company]) VALUES ('B1','C1')");
  // Ten staged journals of the period, one of another company, one of
  // another period; each export writes 2,500 lines.
  for (int j = 1; j <= 10; ++j)
    Exec("INSERT INTO *database*.[gl_journals_import_detail] ([Id],[Company],[Status],[NumUnidenPol],[Anio],[Mes]) "
         "VALUES ('L" + std::to_string(j) + "','C1',0,'J" + std::to_string(100 + j) + "','2021','03')");
  // Two decoys: LX has the right period but another company, LY the right company but the next
  // month. LY is not a decoy for long, since it is exactly what request G2 asks for.
  Exec("INSERT INTO *database*.[gl_journals_import_detail] ([Id],[Company],[Status],[NumUnidenPol],[Anio],[Mes]) "
       "VALUES ('LX','C2',0,'J999','2021','03'),('LY','C1',0,'J998','2021','04')");
  Queue("G1", "QMR_GLZlk", {"Halvorin", "2021", "03"}, "C1", 1);
  Queue("G2", "QMR_GLZlk", {"Halvorin", "2021", "04"}, "C1", 2);
  std::vector<std::string> exported;
  // Stands in for the export in the two ways the driver relies on: it moves the journal's lines
  // out of status 0, so they are not offered again, and it adds the lines written to the shared
  // counter. Without the first, the next run would begin at J101 again; without the second, the
  // line cap would see nothing.
  addon_.Handler(H::Export_Journals) = [&](const THalvorinItem& item) {
    exported.push_back(item.id);
    Exec("UPDATE *database*.[gl_journals_import_detail] SET [Status]=10 WHERE [NumUnidenPol]=" +
         SQLLiteral(item.id) + " AND [Company]=" + SQLLiteral(item.company));
    addon_.vCountJournalDetail += 2500;
    return std::string("OK");
  };
  Run();
  // Five journals of 2,500 lines bring the counter to 12,500 and the run stops there with J106
  // still staged. The request must stay at 10 without a message, because its period is not
  // finished.
  EXPECT_EQ(exported, (std::vector<std::string>{"J101", "J102", "J103", "J104", "J105"}));
  EXPECT_EQ(Outcome("G1"), "10 ");
  exported.clear();
  Run();
  EXPECT_EQ(exported, (std::vector<std::string>{"J106", "J107", "J108", "J109", "J110"}));
  EXPECT_EQ(Outcome("G1"), "10 ");
  exported.clear();
  // The third run finds no staged journal left for March and only then ends G1. It does not go on
  // to G2 in the same run, so a period costs one closing run after its last export, and G2's
  // single journal J998 waits for the fourth.
  Run();
  EXPECT_TRUE(exported.empty());
  EXPECT_EQ(Outcome("G1"), "70 OK");
  EXPECT_EQ(Outcome("G2"), "10 ");
  Run();
  EXPECT_EQ(exported, (std::vector<std::string>{"J998"}));
  EXPECT_EQ(Outcome("G2"), "70 OK");
}

TEST_F(HalvorinTest, MasterExportsQueueTheirLinesOnceAndFailuresJoin) {
  Params("ExecuteProcessOldProcess=on\r\n");
  Queue("M1", "QMR_GLZlk2", {"Halvorin", "2021", "05"}, "C1", 1);
  Queue("M2", "QMR_GLZlk2", {"Halvorin", "2021", "06"}, "C1", 2);
  Queue("M3", "QMR_GLZlk2", {"Halvorin", "2021", "07"}, "C1", 3);
  Queue("D1", "QMR_GLZlk3", {"Halvorin", "2021", "05"}, "C1", 4);
  // JM2 is inserted before JM1, yet JM1 is expected first, so the details follow the journal
  // number and not the insertion. JMX belongs to another company and JMD is past status 5; neither
  // may reach the handler.
  Exec("INSERT INTO *database*.[gl_journals_master] ([Id],[Company],[Number],[Year],[Month],[Status]) VALUES "
       "('JM2','C1',2,'2021','05',5),('JM1','C1',1,'2021','05',5),('JMX','C2',3,'2021','05',5),"
       "('JMD','C1',4,'2021','05',10)");
  Stubs();
  // M1's failure ends that request and the walk goes on to M2. After M2's success the walk stops,
  // which leaves M3 queued for another run.
  addon_.Handler(H::Export_Journal_Master) = [](const THalvorinItem& item) {
    return item.id == "M1" ? std::string("Error: sin lotes") : std::string("OK");
  };
  addon_.Handler(H::Export_Journal_Detail) = [this](const THalvorinItem& item) {
    calls_.push_back("detail " + item.id);
    return item.id == "JM2" ? std::string("Error: cuenta") : std::string("OK");
  };
  Run();
  EXPECT_EQ(Outcome("M1"), "9 Error: sin lotes");
  EXPECT_EQ(Outcome("M2"), "70 OK");
  EXPECT_EQ(Outcome("M3"), "10 ");
  // The follow-up is the succeeding request's, and is worked in the run.
  const std::string follow = Value(
      "SELECT CONCAT_WS('|', Company, Parameters_0, Parameters_1, Parameters_2) FROM *database*.[process] WHERE "
      "Process_Type='QMR_GLZlk4'");
  // The new request copies M2's company and period (2021, 06), not those of the failed M1 or the
  // waiting M3.
  EXPECT_EQ(follow, "C1|Halvorin|2021|06");
  EXPECT_EQ(calls_.size(), 3u);
  EXPECT_EQ(calls_[0], "detail JM1");
  EXPECT_EQ(calls_[1], "detail JM2");
  // Just the beginning is compared, since the follow-up request gets its id when it is created and
  // the test cannot know it. Its being the third call shows that the request made by the master
  // step is worked in the same run, after the details.
  EXPECT_EQ(calls_[2].rfind(Call(H::Export_Journal_Detail_Script, ""), 0), 0u);
  // Failures are gathered across the journals, each with a bar in front, and the request ends at 9
  // when the gathered text is not empty. JM1's "OK" adds nothing, so "|Error: cuenta" is JM2's
  // alone, and JM2 did not keep JM1 from being exported.
  EXPECT_EQ(Outcome("D1"), "9 |Error: cuenta");
}

TEST_F(HalvorinTest, UnreadableBatchesEndTheRunWithTheDriversAnswer) {
  Params("ExecuteProcessOldProcess=on\r\n");
  Queue("G1", "QMR_GLZlk", {"Halvorin", "2021", "03"});
  Queue("F1", "QMR_FixDes", {"Halvorin"});
  Stubs();
  // Renaming the table makes opening it fail without touching its contents. It is renamed back
  // straight after the run, before the checks, so that they and later tests find the schema
  // complete.
  Exec("RENAME TABLE *database*.[gl_batches] TO *database*.[gl_batches_away]");
  zzz::test::EventLogLines log;
  const std::string answer = Run();
  Exec("RENAME TABLE *database*.[gl_batches_away] TO *database*.[gl_batches]");
  EXPECT_EQ(answer, "Error: al abrir la tabla gl_batches.");
  // The step's first request waits saying why; the steps after it wait
  // for the run to reach them.
  EXPECT_EQ(Outcome("G1"), "10 En espera: Error: al abrir la tabla gl_batches.");
  // F1 belongs to a step after the failing one. It keeps an empty message, which distinguishes
  // "not reached" from G1's "En espera" with its reason.
  EXPECT_EQ(Outcome("F1"), "10 ");
  EXPECT_EQ(log.Text().find("Ln 1076 Final Addon Halvorin"), std::string::npos);
  // The masters' export likewise.
  Exec("DELETE FROM *database*.[process] WHERE [Id]='G1'");
  // G1 had to be removed first: its step comes earlier and would end the run with the same answer
  // before the masters' export is reached, so the check would pass without testing it.
  Queue("M1", "QMR_GLZlk2", {"Halvorin", "2021", "03"});
  Exec("RENAME TABLE *database*.[gl_batches] TO *database*.[gl_batches_away]");
  const std::string masters = Run();
  Exec("RENAME TABLE *database*.[gl_batches_away] TO *database*.[gl_batches]");
  EXPECT_EQ(masters, "Error: al abrir la tabla gl_batches.");
  EXPECT_EQ(Outcome("M1"), "10 En espera: Error: al abrir la tabla gl_batches.");
}

TEST_F(HalvorinTest, TheDriverAnswersTextCancellationsAndDescriptionFixes) {
  Params("ExecuteProcessOldProcess=on\r\n");
  Queue("T1", "QMR_CanTXT", {}, "C1", 1);
  Queue("T2", "QMR_CanTXT", {}, "C1", 2);
  Queue("F1", "QMR_FixDes", {}, "C1", 3);
  Queue("F2", "QMR_FixDes", {}, "C1", 4);
  Queue("F3", "QMR_FixDes", {}, "C1", 5);
  // Every request gets an old delivery time and message, so a field the driver leaves alone can be
  // told from one it wrote. Otherwise T1's kept date and F1's renewed one could not be
  // distinguished.
  Exec("UPDATE *database*.[process] SET [Delivery_DateTime]='2020-01-02 03:04:05', [Last_Status_Info]='antes'");
  addon_.Handler(H::CFDI_Cancel_TXT) = [](const THalvorinItem& item) {
    return item.id == "T1" ? std::string("OK") : std::string("Error: sin archivo");
  };
  addon_.Handler(H::Fix_Journals_Descriptions) = [](const THalvorinItem& item) {
    // Three answers, three endings: "OK" closes at 70, "In Process" leaves the request exactly as
    // it was, and other text closes at 9 with that text as message. The cancellation step differs:
    // an error there leaves T2 queued with its old message.
    return item.id == "F1" ? std::string("OK") : item.id == "F2" ? std::string("In Process") : std::string("Error x");
  };
  Run();
  EXPECT_EQ(Value("SELECT CONCAT_WS('|', Status, Last_Status_Info, Delivery_DateTime) FROM *database*.[process] "
                  "WHERE Id='T1'"),
            "70|OK|2020-01-02 03:04:05");
  EXPECT_EQ(Outcome("T2"), "10 antes");
  EXPECT_EQ(Outcome("F1"), "70 OK");
  EXPECT_NE(Value("SELECT Delivery_DateTime FROM *database*.[process] WHERE Id='F1'"), "2020-01-02 03:04:05");
  EXPECT_EQ(Outcome("F2"), "10 antes");
  EXPECT_EQ(Outcome("F3"), "9 Error x");
}

TEST_F(HalvorinTest, TheLinkingRunFollowsItsSwitchesAndStatements) {
  Stubs();
  // Role 3 against role 1 decides the foreign invoices. F1 and F2 are alike apart from vendor and
  // reference, and only F1, of the role 3 vendor, is expected to reach Update_Foreign_Invoice.
  Exec("INSERT INTO *database*.[contacts_legal_entities] ([Id],[Company],[Role_Supplier_Creditor]) VALUES "
       "('V1','C1',3),('V2','C1',1)");
  // K1 to K3 are for the bank step, which wants a line with a UUID and a clearing journal other
  // than its own. K1 qualifies; K2 fails on its year, 2014, and K3 because its clearing journal J1
  // is the journal it stands in.
  Exec("INSERT INTO *database*.[gl_journals_import_detail] ([Id],[Company],[Status],[NumCta],[xx_vendor],"
       "[xx_reference],[xx_clrngdoc],[NumUnidenPol],[UUID_CFDI],[Anio]) VALUES "
       "('F1','C1',0,'440010','V1','R1',NULL,'J1',NULL,'2021'),"
       "('F2','C1',0,'440010','V2','R2',NULL,'J1',NULL,'2021'),"
       "('K1','C2',0,'440010',NULL,NULL,'J9','J1','U-1','2021'),"
       "('K2','C1',0,'440010',NULL,NULL,'J9','J1','U-2','2014'),"
       "('K3','C1',0,'440010',NULL,NULL,'J1','J1','U-3','2021')");
  // The steps look their SELECTs up by the text in Description, and inner quotes are doubled
  // because a statement is stored inside a statement. Two entries are deliberately unusable, an
  // UPDATE and a query without Company, and the clearing statement is left out altogether; the run
  // has to pass over the three and still reach the parts and the banks.
  Exec("INSERT INTO *database*.[xx_process_files_config] ([Description],[Config]) VALUES "
       "('Compensacion', 'SELECT [Id], [Company] FROM *database*.[gl_journals_import_detail] WHERE [Id]=''F1'''),"
       "('440010 Reference', 'SELECT [Id], [Company] FROM *database*.[gl_journals_import_detail] WHERE [Id] IN "
       "(''F1'',''K1'')'),"
       "('440310 Reference', 'UPDATE *database*.[gl_journals_import_detail] SET [Status]=7'),"
       "('411010 Reference', 'SELECT [Id] FROM *database*.[gl_journals_import_detail]'),"
       "('400010 451010 704100 Reference', 'SELECT [Id], [Company] FROM *database*.[gl_journals_import_detail] "
       "WHERE [Id]=''K3''')");

  // No work taken in and ExecuteProcess off: no linking run.
  Params("ExecuteProcessOldProcess=on\r\n");
  {
    zzz::test::EventLogLines log;
    Run();
    EXPECT_EQ(log.Text().find("Ln 706"), std::string::npos);
    EXPECT_TRUE(calls_.empty());
  }

  Params("ExecuteProcessOldProcess=on\r\nExecuteProcess=on\r\n");
  zzz::test::EventLogLines log;
  Run();
  // The order is that of the driver's steps: compensations, foreign invoices, reception links,
  // parts, banks. The usable reference statement gives two calls with clearing "0". Foreign
  // invoices get the id alone, so that handler must find the company on the line itself.
  EXPECT_EQ(calls_, (std::vector<std::string>{
                        Call(H::CFDI_Update_OtherPayment, "F1/C1"), Call(H::Update_Foreign_Invoice, "F1"),
                        Call(H::CFDI_Update_UniqueID_Reception, "F1/C1/0"),
                        Call(H::CFDI_Update_UniqueID_Reception, "K1/C2/0"), Call(H::CFDI_Update_Parts, "K3/C1"),
                        Call(H::CFDI_Update_Banks, "K1/C2")}));
  const std::string text = log.Text();
  // The stored UPDATE is refused by the server and changed nothing; a
  // statement without Company and a missing one are skipped, named.
  EXPECT_EQ(Column("SELECT DISTINCT Status FROM *database*.[gl_journals_import_detail]"),
            (std::vector<std::string>{"0"}));
  EXPECT_NE(text.find("Cta 440310 Reference: Error"), std::string::npos);
  EXPECT_NE(text.find("debe devolver Id y Company"), std::string::npos);
  EXPECT_NE(text.find("no tiene la consulta '440010 440310 411010 Clearing'"), std::string::npos);
  // Each query's end is logged before its lines.
  std::vector<std::string> linking;
  for (const std::string& line : Lines(text)) {
    // Reads the number after "Ln ", for example 706 from "Ln 706 Inicia Vinculaciones"; other
    // lines count as 0 and drop out. The range keeps the linking run's own markers and leaves out
    // those of the steps before and after it.
    const int n = line.rfind("Ln ", 0) == 0 ? std::atoi(line.c_str() + 3) : 0;
    if (n >= 706 && n <= 1009) linking.push_back(line);
  }
  // The markers are compared as a complete list, so an added, missing or reordered log text in
  // this stretch fails the test. The numbers are part of the messages and do not follow the source
  // when it is edited.
  EXPECT_EQ(
      linking,
      (std::vector<std::string>{
          "Ln 706 Inicia Vinculaciones", "Ln 711 Solicita Query CFDI_Update_OtherPayment",
          "Ln 713 Terminó Query CFDI_Update_OtherPayment", "Ln 728 Terminó proceso CFDI_Update_OtherPayment",
          "Ln 735 Solicita Query Update_Foreign_Invoice", "Ln 737 Terminó Query Update_Foreign_Invoice",
          "Ln 753 Terminó proceso Update_Foreign_Invoice", "Ln 813 CFDI_Update_UniqueID_Reception 1/2",
          "Ln 813 CFDI_Update_UniqueID_Reception 2/2",
          "Ln 952 Solicita Query REMISIONES CFDI_Update_Parts 400010 451010 704100 Reference",
          "Ln 954 Terminó Query REMISIONES CFDI_Update_Parts 400010 451010 704100 Reference",
          "Ln 973 procesando Update_Parts-glimportdetail K3 1/1", "Ln 982 Terminó proceso REMISIONES CFDI_Update_Parts",
          "Ln 990 Solicita Query CFDI_Update_Banks", "Ln 992 Terminó Query CFDI_Update_Banks",
          "Ln 1000 CFDI_Update_Banks 1/1", "Ln 1009 Terminó proceso CFDI_Update_Banks"}));

  // The reception links off: the other sub-steps still run.
  Params("ExecuteProcessOldProcess=on\r\nExecuteProcess=on\r\nExecuteProcessCFDI_Update_UniqueID_Reception=off\r\n");
  Run();
  EXPECT_EQ(calls_, (std::vector<std::string>{Call(H::CFDI_Update_OtherPayment, "F1/C1"),
                                              Call(H::Update_Foreign_Invoice, "F1"), Call(H::CFDI_Update_Parts, "K3/C1"),
                                              Call(H::CFDI_Update_Banks, "K1/C2")}));

  // Without a report account no configured statement runs.
  session_.KVXDatabase().DBConnectionProperties.ReportAccount.UserName.clear();
  zzz::test::EventLogLines none;
  Run();
  // The two calls that remain come from queries the driver builds itself. The other three steps
  // depend on configured statements, which run through the report account and so have nothing to
  // run with once its user name is empty.
  EXPECT_EQ(calls_, (std::vector<std::string>{Call(H::Update_Foreign_Invoice, "F1"),
                                              Call(H::CFDI_Update_Banks, "K1/C2")}));
  EXPECT_NE(none.Text().find("no report account configured"), std::string::npos);
}

TEST_F(HalvorinTest, ConnectFileReadsANamedSheetOrAnswersOneFailure) {
  const std::string xls = dir_ + "cancel.xls";
  // The wanted sheet is the second one, so reading the first by default would give the wrong
  // columns. Its first row names the fields and is not counted, which leaves one record, and the
  // number cell 2 has to read back as "2" without decimals.
  zzz::test::WriteFile(xls, zzz::test::XlsFile({{"Otra", {zzz::test::XlsCell::Text(1, 1, "x")}},
                                                {"Comprobantes",
                                                 {zzz::test::XlsCell::Text(1, 1, "UUID"),
                                                  zzz::test::XlsCell::Text(1, 2, "Motivo"),
                                                  zzz::test::XlsCell::Text(2, 1, "U-1"),
                                                  zzz::test::XlsCell::Number(2, 2, 2)}}}));
  zzz::test::WriteFile(dir_ + "text.xls", "UUID,Motivo\n");
  addon_.SetKVXUserSession(&session_);
  dac::TVirtualTable rows;
  ASSERT_EQ(addon_.ConnectFile(xls, "Comprobantes", rows), "OK");
  rows.First();
  EXPECT_EQ(rows.RecordCount(), 1);
  EXPECT_EQ(rows.FieldByName("UUID").AsString(), "U-1");
  EXPECT_EQ(rows.FieldByName("Motivo").AsString(), "2");
  zzz::test::EventLogLines log;
  // Three different causes share one answer: a sheet that is not in the workbook, a text file with
  // an .xls name, and a file that does not exist. Callers can test a single text, and the cause is
  // found in the log beside file and sheet.
  for (const std::string& file : {xls, dir_ + "text.xls", dir_ + "missing.xls"}) {
    dac::TVirtualTable none;
    EXPECT_EQ(addon_.ConnectFile(file, file == xls ? "Datos" : "Comprobantes", none), "error connection to db") << file;
  }
  EXPECT_NE(log.Text().find("ConnectFile cancel.xls [Datos]: "), std::string::npos);
}

// ---- the addenda's user fields ------------------------------------------------------

TEST_F(HalvorinTest, TheClientsAddendaFillTheUserFieldsAndDeliveryNotes) {
  // Line breaks and blanks are placed between the elements on purpose. They become text in the XML
  // tree, and counting them as concepts would shift the delivery notes onto the wrong invoice
  // lines.
  const std::string open =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" "
      "Version=\"3.2\"><cfdi:Conceptos>\n  ";
  const std::string withNotes =
      open +
      "<cfdi:Concepto unidad=\"pza\" descripcion=\"a\"/>\n  <cfdi:Concepto unidad=\"pza\" descripcion=\"b\"/>\n  "
      "<cfdi:Concepto unidad=\"pza\" descripcion=\"c\"/>\n</cfdi:Conceptos><cfdi:Addenda xmlns:x=\"urn:x\">"
      "<AddendaP/><AddendaA><Documento NumeroDoc=\"N1\" referencia=\"R1\" claveCliente=\"K1\"/><Remisiones>"
      "<Remision remision=\"101\"/>\n<Remision remision=\"abc\"/></Remisiones></AddendaA></cfdi:Addenda>"
      "</cfdi:Comprobante>";
  const std::string byUnit =
      open +
      "<cfdi:Concepto unidad=\"Remision\" descripcion=\"55\"/><cfdi:Concepto unidad=\"pza\" descripcion=\"9\"/>"
      "<cfdi:Concepto unidad=\"remision\" descripcion=\"x\"/></cfdi:Conceptos></cfdi:Comprobante>";
  const std::string other = open +
                            "<cfdi:Concepto unidad=\"pza\" descripcion=\"1\"/></cfdi:Conceptos><cfdi:Addenda>"
                            "<Otra><Documento tipoDoc=\"F\"/></Otra></cfdi:Addenda></cfdi:Comprobante>";
  Exec("DELETE FROM *database*.[electronic_invoice_detail]");
  int n = 0;
  // The null entry needs the cast so that the list has a single element type; it stands for the
  // fourth invoice, whose XML is the broken "<no". Handlers are not stubbed in this test, so the
  // add-on's own parsing runs.
  for (const std::string* xml : {&withNotes, &byUnit, &other, static_cast<const std::string*>(nullptr)}) {
    const std::string id = "EI" + std::to_string(++n);
    // Two user fields start as 'antes' to show which cases overwrite them. An addenda with a
    // document rewrites both, with an empty text for an attribute it lacks, while an invoice
    // without an addenda or with unreadable XML keeps them.
    Exec("INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[DateTime],[Sender_TaxId],[XML],"
         "[User_Field2],[User_Field7]) VALUES (" +
         SQLLiteral(id) + ",'C1','2021-05-0" + std::to_string(n) + "','CLI010101AAA'," +
         SQLLiteral(xml ? *xml : std::string("<no")) + ",'antes','antes')");
    for (int line = 1; line <= 3; ++line)
      Exec("INSERT INTO *database*.[electronic_invoice_detail] ([Id],[Electronic_Invoice_Id],[Line]) VALUES (" +
           SQLLiteral(id + "L" + std::to_string(line)) + "," + SQLLiteral(id) + "," + std::to_string(line) + ")");
  }
  Queue("P1", "QMRCfdiFillUF", {"2021"});
  Run();
  // The unreadable XML is counted as an error but does not hold the request back: it ends at 70.
  // That is unlike a refusal by the database, which leaves the request queued, since reading the
  // same text again would not change the result.
  EXPECT_EQ(Outcome("P1"), "70 OK: 4 CFDI, 1 con error");
  EXPECT_EQ(Column("SELECT CONCAT_WS('|', Id, COALESCE(User_Field1,'-'), COALESCE(User_Field2,'-'), "
                   "COALESCE(User_Field3,'-'), COALESCE(User_Field4,'-'), COALESCE(User_Field6,'-'), "
                   "COALESCE(User_Field7,'-')) FROM *database*.[electronic_invoice] ORDER BY Id"),
            (std::vector<std::string>{"EI1|<AddendaA><Remisiones>|N1|R1||K1|", "EI2|SinAddenda|antes|-|-|-|antes",
                                      "EI3|AddendaOtra|||||F", "EI4|-|antes|-|-|-|antes"}));
  EXPECT_EQ(Column("SELECT CONCAT_WS('|', Id, COALESCE(Detail_User_Field1,'-')) FROM "
                   "*database*.[electronic_invoice_detail] ORDER BY Id"),
            (std::vector<std::string>{"EI1L1|101", "EI1L2|0", "EI1L3|0", "EI2L1|55", "EI2L2|-", "EI2L3|0", "EI3L1|-",
                                      "EI3L2|-", "EI3L3|-", "EI4L1|-", "EI4L2|-", "EI4L3|-"}));
}

TEST(HalvorinAddenda, DocumentValuesLongerThanTheirColumnRefuseTheCfdiWhole) {
  auto cfdi = [](const std::string& addenda) {
    return "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\"><cfdi:Conceptos><cfdi:Concepto/>"
           "</cfdi:Conceptos><cfdi:Addenda>" + addenda + "</cfdi:Addenda></cfdi:Comprobante>";
  };
  std::string accented;
  // Each character takes two bytes in UTF-8, so the value is 510 bytes long and 255 characters. A
  // limit measured in bytes would turn this accepted case down.
  for (int i = 0; i < 255; ++i) accented += "\xC3\xA9";
  struct TCase {
    std::string xml, kind, refused;
  };
  const TCase cases[] = {
      // 255 characters fit, however many bytes they take.
      {cfdi("<AddendaA><Documento referencia=\"" + accented + "\"/><Remisiones><Remision remision=\"4\"/>"
            "</Remisiones></AddendaA>"),
       "<AddendaA><Remisiones>", ""},
      {cfdi("<AddendaA><Documento tipoDoc=\"" + std::string(256, 'x') + "\"/></AddendaA>"), "",
       "el atributo tipoDoc del documento de la addenda pasa de 255 caracteres"},
      {"<Factura/>", "", "no es un Comprobante"},
      {"<cfdi:Comprobante", "", "no es un XML"},
  };
  for (const TCase& c : cases) {
    const THalvorinAddendaFields r = HalvorinAddendaFields(c.xml);
    EXPECT_EQ(r.kind, c.kind) << c.refused;
    // The reason is compared by its beginning, which lets the parser's own detail follow it. For
    // the accepted case the expected text is empty and this comparison always holds, so the next
    // check on emptiness is the one that counts there.
    EXPECT_EQ(r.refused.substr(0, c.refused.size()), c.refused);
    EXPECT_EQ(r.refused.empty(), c.refused.empty()) << r.refused;
    EXPECT_EQ(r.hasDocument, c.refused.empty()) << c.refused;
    // The accepted CFDI has one concept and so one line. A refused one must come back with neither
    // lines nor document, so a caller cannot store half of it.
    EXPECT_EQ(r.lines.size(), c.refused.empty() ? 1u : 0u) << c.refused;
  }
}

// ---- the issued CFDI's journal links ------------------------------------------------

TEST_F(HalvorinTest, IssuedCfdiAreLinkedToTheirCompanysJournalsOnce) {
  // These tables are outside the common clean-up. Rows left by another test could satisfy a rule
  // here and add links to the expected list.
  for (const char* t : {"xx_refcfdi", "xx_cfdi_link_gl_journals_import", "electronic_invoice_detail"})
    Exec(std::string("DELETE FROM *database*.[") + t + "]");
  // Each invoice is meant for one rule. EI1 names its journal as 00123, EI2 is found by UUID in
  // the references, EI3 by series, folio and day, EI4 and EI5 by their delivery notes. EI6 to EI8
  // must stay unlinked: a number too large, quotes in series and folio, and a company without that
  // journal.
  Exec("INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[DateTime],[Serie],[Folio],[UUID],[Sender_TaxId],"
       "[Receptor_TaxId],[User_Field3],[User_Field6]) VALUES "
       "('EI1','C1','2021-03-01 10:00:00','A','1','U-1','CLI010101AAA','REC010101AAA','00123','K1'),"
       "('EI2','C1','2021-03-02','A','2','U-2','CLI010101AAA','REC010101AAA',NULL,'K1'),"
       "('EI3','C1','2021-03-03','B','42','U-3','CLI010101AAA','REC010101AAA','','K1'),"
       "('EI4','C1','2021-03-04','A','4','U-4','CLI010101AAA','REC010101AAA',NULL,'K1'),"
       "('EI5','C1','2021-03-05','A','5','U-5','CLI010101AAA','REC010101AAA',NULL,'K1'),"
       "('EI6','C1','2021-03-06','A','6','U-6','CLI010101AAA','REC010101AAA',NULL,'K1'),"
       "('EI7','C1','2021-03-07','A'' OR ''1''=''1','1 OR 1=1','U-7','CLI010101AAA','REC010101AAA',NULL,'K1'),"
       "('EI8','C2','2021-03-08','A','8','U-8','CLI010101AAA','REC010101AAA','123','K1')");
  // R3 matches EI3 although it stores the folio as 0042 and another UUID, since sender, receiver,
  // series and day agree. R5 would match as well but for its sender, and R4 is what EI7's "1 OR
  // 1=1" would catch if its text were read as SQL instead of a value.
  Exec("INSERT INTO *database*.[xx_refcfdi] ([Id],[Tipo],[Serie],[Folio],[UUID],[RfcEmisor],[RfcReceptor],[FechaHora],"
       "[Referencia]) VALUES "
       "('R1','EM','A','2','U-2','CLI010101AAA','REC010101AAA','2021-03-02','500'),"
       "('R2','EM','','','U-2','CLI010101AAA','REC010101AAA','2021-01-01','600'),"
       "('R3','EM','B','0042','X','CLI010101AAA','REC010101AAA','2021-03-03 09:00:00','777'),"
       "('R4','EM','A','1','X','CLI010101AAA','REC010101AAA','2021-03-07','999'),"
       "('R5','EM','B','42','X','OTRO010101AA','REC010101AAA','2021-03-03','555')");
  // L12 has journal number 0 on purpose: EI6's note 99999999999 does not fit 32 bits, and a
  // conversion that fell back to 0 would link it there. L9 carries 950 as its reference and not as
  // its number, with another customer than the invoice's, which leads to the last rule, 005b.
  Exec("INSERT INTO *database*.[gl_journals_import_detail] ([Id],[Company],[NumUnidenPol],[Fecha_Poliza],"
       "[xx_reference],[xx_customer]) VALUES "
       "('L1','C1','123','2021-03-01','','K1'),('L2','C1','500','2021-03-02','','K1'),"
       "('L3','C1','600','2021-03-02','','K1'),('L4','C1','J1','2021-03-03','777','K1'),"
       "('L5','C1','J2','2021-03-03','777','K1'),('L6','C1','J3','2021-03-03','777','K1'),"
       "('L7','C1','900','2021-03-04','','K1'),('L8','C1','901','2021-03-04','','K1'),"
       "('L9','C1','J5','2021-03-05','950','K2'),('L10','C1','555','2021-03-03','','K1'),"
       "('L11','C1','999','2021-03-07','','K1'),('L12','C1','0','2021-03-06','','K1')");
  Exec("INSERT INTO *database*.[electronic_invoice_detail] ([Id],[Electronic_Invoice_Id],[Line],"
       "[Detail_User_Field1]) VALUES ('D1','EI4',1,'900'),('D2','EI4',2,'901'),('D3','EI5',1,'950'),"
       "('D4','EI6',1,'99999999999'),('D5','EI1',1,'901')");
  Params("");
  // The second pass queues a new request for the same year and expects the identical nine links,
  // so linking again must replace or recognise what is there. The request counts 8 CFDI without
  // errors both times: finding no journal is not an error.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    Queue("P" + std::to_string(run), "QMRLinkCfdi", {"Emitidos", "2021"});
    Run();
    EXPECT_EQ(Outcome("P" + std::to_string(run)), "70 OK: 8 CFDI, 0 con error");
    // Ln is 0 when the link comes from the invoice as a whole and the invoice line's number when
    // it comes from a delivery note, 1 and 2 for EI4. EI1 has a note of its own for 901, but the
    // first rule already succeeded and the later ones are not tried.
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', UUID, NumUnidenPol, Ln, Regla_Vinculacion, Referencia, "
                     "DATE(NumUnidenPol_Fecha), FechaHora_Cfdi) FROM *database*.[xx_cfdi_link_gl_journals_import] "
                     "ORDER BY UUID, NumUnidenPol"),
              (std::vector<std::string>{
                  "U-1|123|0|A0101-001|123|2021-03-01|2021-03-01 10:00:00",
                  "U-2|500|0|A0101-002B|500|2021-03-02|2021-03-02 00:00:00",
                  "U-2|600|0|A0101-002B|600|2021-03-02|2021-03-02 00:00:00",
                  "U-3|J1|0|A0101-003|777|2021-03-03|2021-03-03 00:00:00",
                  "U-3|J2|0|A0101-003|777|2021-03-03|2021-03-03 00:00:00",
                  "U-3|J3|0|A0101-003|777|2021-03-03|2021-03-03 00:00:00",
                  "U-4|900|1|A0101-004|900|2021-03-04|2021-03-04 00:00:00",
                  "U-4|901|2|A0101-004|901|2021-03-04|2021-03-04 00:00:00",
                  "U-5|J5|1|A0101-005b|950|2021-03-05|2021-03-05 00:00:00"}));
  }
  // The journal line is marked with the reference and the rule that linked it. L10, L12 and the
  // other candidates that must not match have to keep both fields unset.
  EXPECT_EQ(Column("SELECT CONCAT_WS('|', Id, COALESCE(User_Field1,'-'), COALESCE(User_Field2,'-')) FROM "
                   "*database*.[gl_journals_import_detail] WHERE Id IN ('L1','L9','L10','L12') ORDER BY Id"),
            (std::vector<std::string>{"L1|123|A0101-001", "L10|-|-", "L12|-|-", "L9|950|A0101-005b"}));
}

TEST_F(HalvorinTest, ReceivedCfdiAreLinkedToOneJournalOfTheirCompanyByTheRuleCascade) {
  for (const char* t : {"xx_refcfdi", "xx_cfdi_link_gl_journals_import"})
    Exec(std::string("DELETE FROM *database*.[") + t + "]");
  const std::string me = "CLI010101AAA";
  // The folio's digits are what is compared: "A-00456" stands for 456, and R5 has no folio and
  // falls back on its Number, 789. RD repeats R1's UUID in company C2 and must get C2's journal.
  // RX has the issued type ending, so 14 of the 15 rows are counted.
  Exec("INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[DateTime],[Serie],[Folio],[Number],[UUID],"
       "[Sender_TaxId],[Receptor_TaxId],[Total_Amount],[Type_Code]) VALUES "
       "('R1','C1','2021-03-01 10:00:00','A','A-00456',NULL,'U-1','PRV1','" + me + "',116.40,'ECfdi33InR'),"
       "('R2','C1','2021-03-02','','A-00456',NULL,'U-2','PRV2','" + me + "',10.00,'ECfdi33InR'),"
       "('R3','C1','2021-03-03','','0456',NULL,'U-3','PRV3','" + me + "',100,'ECfdi33InR'),"
       "('R4','C1','2021-03-04','','12',NULL,'U-4','PRV4','" + me + "',100,'ECfdi33InR'),"
       "('R5','C1','2021-03-05','','',789,'U-5','PRV5','" + me + "',100,'ECfdi33EgR'),"
       "('R6','C1','2021-03-06','','789',NULL,'U-6','LST010101AAA','" + me + "',100,'ECfdi33InR'),"
       "('R7','C1','2021-03-07','B','0031',NULL,'U-7','PRV7','" + me + "',100,'ECfdi33InR'),"
       "('R8','C1','2021-03-08','','77',NULL,'U-8','PRV8','" + me + "',100,'ECfdi33InR'),"
       "('R9','C1','2021-03-09','','5555',NULL,'U-9','PRV9','" + me + "',100,'ECfdi33InR'),"
       "('RA','C1','2021-03-10','A'' OR ''1''=''1','1 OR 1=1',NULL,'U-A','PRV1','" + me + "',100,'ECfdi33InR'),"
       "('RB','C1','2021-03-11','','%_',NULL,'U-B','PRV1','" + me + "',100,'ECfdi33InR'),"
       "('RC','C1','2021-03-12','','ABC',NULL,'U-C','PRV1','" + me + "',100,'ECfdi33InR'),"
       "('RE','C1','2021-03-13','C','A77',NULL,'U-E','PRVE','" + me + "',100,'ECfdi33InR'),"
       "('RD','C2','2021-03-01','A','A-00456',NULL,'U-1','PRV1','" + me + "',116.40,'ECfdi33InR'),"
       "('RX','C1','2021-03-01','A','A-00456',NULL,'U-X','PRV1','" + me + "',116.40,'ECfdi33InE')");
  // Vendors are found by RFC within the company. The blanks round V100 must be trimmed to match
  // the journal line, PRV9 has two contacts of which the second, V9B, owns the journal, and the C2
  // rows must not lend their codes to C1.
  Exec("INSERT INTO *database*.[contacts_legal_entities] ([Id],[Company],[Tax_Id]) VALUES "
       "(' V100 ','C1','PRV1'),('V200','C1','PRV2'),('V300','C1','PRV3'),('V400','C1','PRV4'),"
       "('V500','C1','PRV5'),('V600','C1','LST010101AAA'),('V9A','C1','PRV9'),('V9B','C1','PRV9'),"
       "('W100','C2','PRV1'),('V300','C2','PRV4')");
  // F1 finds R7 through folio 31 against 0031 and gives the journal 42 from "P-0042"; F4 is the
  // same document as an issued one and would give 99. F2 and F3 carry status 74 and 75, which are
  // written as the link itself, "Status74" and "Status75", in place of a journal number.
  Exec("INSERT INTO *database*.[xx_refcfdi] ([Id],[Tipo],[Serie],[Folio],[UUID],[RfcEmisor],[RfcReceptor],[FechaHora],"
       "[Referencia],[Status]) VALUES "
       "('F1','RE','B','31','X','PRV7','" + me + "','2021-03-07 08:00:00','P-0042',0),"
       "('F2','RE','','','U-8','PRV8','" + me + "','2021-01-01','',74),"
       "('F3','RE','','','U-C','PRV1','" + me + "','2021-01-01','',75),"
       "('F4','EM','B','31','X','PRV7','" + me + "','2021-03-07','99',0),"
       // A lettered folio is found as stored.
       "('F5','RE','C','A77','X','PRVE','" + me + "','2021-03-13 09:00:00','P-0043',0)");
  // Amounts are compared in the journal's currency with some slack: R1's 116.40 accepts 116.00,
  // and R2's 10.00 times 19.5 is 195.00 against 195.50. G3 is reached by a later rule, as its
  // reference merely contains 456. GA to GD hold "%", "_", "0" and "1", which a folio used as a
  // pattern or read as 0 would hit.
  Exec("INSERT INTO *database*.[gl_journals_import_detail] ([Id],[Company],[NumUnidenPol],[Fecha_Poliza],"
       "[xx_reference],[xx_vendor],[Debe],[Haber],[xx_ExchangeGL]) VALUES "
       "('G1','C1','J1','2021-03-01','456','V100',0,116.00,'1'),"
       "('G2','C1','J2','2021-03-02','456','V200',0,195.50,'19.5'),"
       "('G3','C1','J3','2020-12-01','INV456-X','V300',0,98,'1'),"
       "('G4','C1','J4','2021-03-04','12','V400',0,50,'1'),"
       "('G5','C1','J5','2022-01-01','X789','V500',0,1,'1'),"
       "('G6','C1','J6','2021-03-06','R789','CLIENTE9',0,1,'1'),"
       "('G6b','C1','J6b','2021-03-06','R789','V600',0,1,'1'),"
       "('G7','C1','42','2021-03-07','','',0,0,'1'),"
       "('G9','C1','J9','2021-03-09','5555','V9B',0,100,'1'),"
       "('GA','C1','JA','2021-03-10','%','V100',0,100,'1'),"
       "('GB','C1','JB','2021-03-10','_','V100',100,0,'1'),"
       "('GC','C1','JC','2021-03-10','0','V100',100,0,'1'),"
       "('GD','C1','JD','2021-03-10','1','V100',100,0,'1'),"
       "('GE','C1','43','2021-03-13','','',0,0,'1'),"
       "('H1','C2','K1','2021-03-01','456','W100',0,116.00,'1')");
  // The lists replace the vendor found by RFC with a fixed code. LST010101AAA stands second, after
  // a blank, so entries must be trimmed; R6 then goes to the line of CLIENTE9, J6, although V600
  // is its contact and J6b fits otherwise.
  Params("VendorRfcList1=AAA010101AAA, LST010101AAA\r\nVendorCode1=CLIENTE9\r\n"
         "VendorRfcList2=PRV4\r\nVendorCode2=V400\r\n");
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    Queue("Q" + std::to_string(run), "QMRLinkCfdi", {"Recibidos", "2021"});
    Run();
    EXPECT_EQ(Outcome("Q" + std::to_string(run)), "70 OK: 14 CFDI, 0 con error");
    // Eleven links for 14 CFDI: R4, whose journal has half its amount, RA and RB stay without one.
    // The second round must leave the same list, including a single row for each of the two
    // companies that share U-1.
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', Company, UUID, NumUnidenPol, Regla_Vinculacion, Referencia, "
                     "COALESCE(DATE(NumUnidenPol_Fecha),'-')) FROM *database*.[xx_cfdi_link_gl_journals_import] "
                     "ORDER BY Company, UUID, NumUnidenPol"),
              (std::vector<std::string>{
                  "C1|U-1|J1|A0102-001|456|2021-03-01", "C1|U-2|J2|A0102-001|456|2021-03-02",
                  "C1|U-3|J3|A0102-003|456|2020-12-01", "C1|U-5|J5|A0102-004|789|2022-01-01",
                  "C1|U-6|J6|A0102-004|789|2021-03-06", "C1|U-7|42|A0102-005|42|2021-03-07",
                  "C1|U-8|Status74|A0102-005b|Status74|2021-03-08", "C1|U-9|J9|A0102-001|5555|2021-03-09",
                  "C1|U-C|Status75|A0102-005c|Status75|2021-03-12", "C1|U-E|43|A0102-005|43|2021-03-13",
                  "C2|U-1|K1|A0102-001|456|2021-03-01"}));
  }
  // The third user field keeps the vendor code through which the line was found. It reads
  // "sinVendor" for G7, since the journal number came from a reference row and no vendor took
  // part.
  EXPECT_EQ(Column("SELECT CONCAT_WS('|', Id, COALESCE(User_Field1,'-'), COALESCE(User_Field2,'-'), "
                   "COALESCE(User_Field3,'-')) FROM *database*.[gl_journals_import_detail] WHERE Id IN "
                   "('G1','G4','G6','G6b','G7','G9','GA','GB','GC','GD') ORDER BY Id"),
            (std::vector<std::string>{"G1|456|A0102-001|V100", "G4|-|-|-", "G6|789|A0102-004|CLIENTE9",
                                      "G6b|-|-|-", "G7|42|A0102-005|sinVendor", "G9|5555|A0102-001|V9B", "GA|-|-|-",
                                      "GB|-|-|-", "GC|-|-|-", "GD|-|-|-"}));
}

// A reference row is the CFDI's only when its folio is the CFDI's folio as
// text, as stored or without leading zeros: "77-B", "77.0" or "77abc" of the
// same series and day are other documents, listed first here.
TEST_F(HalvorinTest, AReceivedCfdisReferenceRowHasItsFolioAsText) {
  for (const char* t : {"xx_refcfdi", "xx_cfdi_link_gl_journals_import"})
    Exec(std::string("DELETE FROM *database*.[") + t + "]");
  const std::string me = "CLI010101AAA";
  // The CFDI of each series: its folio.
  const std::pair<const char*, const char*> cfdi[] = {{"F", "77"}, {"G", "077"}, {"H", "77"}};
  // Reference rows of that day, by Id: series, folio, status.
  const std::tuple<const char*, const char*, int> rows[] = {{"F", "77-B", 75},  {"F", "077", 75},  {"F", "77.0", 75},
                                                            {"F", "77abc", 75}, {"F", "77", 74},   {"G", "77-B", 75},
                                                            {"G", "77", 74},    {"H", "77-B", 75}, {"H", " 77", 75}};
  // The three series separate the cases. F must take "77" and not "077", as leading zeros are
  // dropped from the invoice's folio and not from the row's. G, stored as 077, therefore finds
  // "77". H has just "77-B" and " 77" and must find nothing.
  for (const auto& [serie, folio] : cfdi)
    Exec(
        "INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[DateTime],[Serie],[Folio],[UUID],"
        "[Sender_TaxId],[Receptor_TaxId],[Total_Amount],[Type_Code]) VALUES (" +
        SQLLiteral(std::string("R") + serie) + ",'C1','2021-05-03 10:00:00'," + SQLLiteral(serie) + "," +
        SQLLiteral(folio) + "," + SQLLiteral(std::string("U-") + serie) + ",'PRVF'," + SQLLiteral(me) +
        ",100,'ECfdi33InR')");
  int n = 0;
  // Ids follow the order of the table, so the rows that must be rejected come first in their
  // series. A comparison by number would then pick a row with status 75 and show up as Status75 in
  // the links.
  for (const auto& [serie, folio, status] : rows)
    Exec(
        "INSERT INTO *database*.[xx_refcfdi] ([Id],[Tipo],[Serie],[Folio],[UUID],[RfcEmisor],[RfcReceptor],"
        "[FechaHora],[Referencia],[Status]) VALUES (" +
        SQLLiteral("Z" + std::to_string(++n)) + ",'RE'," + SQLLiteral(serie) + "," + SQLLiteral(folio) +
        ",'X','PRVF'," + SQLLiteral(me) + ",'2021-05-03 08:00:00',''," + SQLLiteral(status) + ")");
  Queue("Q1", "QMRLinkCfdi", {"Recibidos", "2021"});
  Run();
  EXPECT_EQ(Outcome("Q1"), "70 OK: 3 CFDI, 0 con error");
  // Two links for three CFDI: H is worked and counted but gets no row.
  EXPECT_EQ(Column("SELECT CONCAT_WS('|', UUID, NumUnidenPol, Regla_Vinculacion) FROM "
                   "*database*.[xx_cfdi_link_gl_journals_import] ORDER BY UUID"),
            (std::vector<std::string>{"U-F|Status74|A0102-005b", "U-G|Status74|A0102-005b"}));
}

// Text that is a whole number keeps its sign; otherwise the digits are joined, so "12/34" gives
// 1234. No digits, or more than 64 bits can hold, give 0, which callers have to treat as "no
// folio" and not as a number to search.
TEST(HalvorinRules, FoliosAreTheReferencesWholeNumberOrItsDigits) {
  const std::pair<const char*, int64_t> cases[] = {
      {"A-000123", 123}, {"12/34", 1234}, {"-45", -45}, {"+7", 7},   {"", 0},
      {"abc", 0},        {"9223372036854775807", INT64_MAX},        {"x99999999999999999999", 0}};
  for (const auto& [text, folio] : cases) EXPECT_EQ(CFDI_Folio(text), folio) << text;
  // The allowed set works on bytes, not characters. Allowing 0xC3 alone keeps the first half of
  // the two-byte letter and drops the second, so a set for accented text must contain both bytes.
  // Likewise StripNonNumeric accepts ASCII digits and removes the Arabic one.
  std::bitset<256> ab;
  ab.set('a'), ab.set('b'), ab.set(0xC3);
  EXPECT_EQ(StripNonConforming("xaybz\xC3\xA9", ab), "ab\xC3");
  EXPECT_EQ(StripNonNumeric("A-0 1\xD9\xA3x2"), "012");
}

TEST_F(HalvorinTest, ReceivedCfdiFillTheirJournalsLinesAndCarryOverToTheClearingJournal) {
  for (const char* t : {"gl_journals_import_detail_documents"}) Exec(std::string("DELETE FROM *database*.[") + t + "]");
  Exec("INSERT INTO *database*.[contacts_legal_entities] ([Id],[Company],[Tax_Id],[Name]) VALUES "
       "('V1','C1','PRV1',' Prov Uno '),('V1','C2','OTHER','Otra')");
  // E1 is written in lower case for type and RFC and still has to be found. E2 has the same number
  // and sender but another type and must not be chosen; E3 has the number M1 looks for, but in
  // another company. E1 already lists journal 5001.
  Exec("INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[Number],[Type_Code],[UUID],[Sender_TaxId],"
       "[Total_Amount],[Currency_Id],[Currency_Exchange],[xx_polizas]) VALUES "
       "('E1','C1',123,'ecfdi33inr','U-IN','prv1',116,'MXN',NULL,'5001,'),"
       "('E2','C1',123,'ECfdi33EgR','U-EG','PRV1',50,'MXN',1,NULL),"
       "('E3','C2',77,'ECfdi33InR','U-C2','PRV1',10,'MXN',1,NULL),"
       "('E4','C1',88,'ECfdi33InR','U-CL','PRV1',50,'USD',18.5,NULL)");
  // Journal 501 shows the spread from one line: A1 finds the invoice, A2 has an empty UUID and is
  // filled too, A3 already has another UUID and gets an extra document row, while A4 of another
  // type and A5 of another company stay as they are. J1's reference would match, but its journal
  // number X1 is not numeric and nothing is written.
  Exec("INSERT INTO *database*.[gl_journals_import_detail] ([Id],[Company],[Status],[Tipo_Poliza],[NumUnidenPol],"
       "[Anio],[Mes],[xx_reference],[xx_vendor],[xx_clrngdoc],[UUID_CFDI],[RFC_CFDI],[MontoTotal_CFDI],"
       "[Moneda_CFDI],[TipCamb_CFDI]) VALUES "
       "('A1','C1',0,'D','501','2021','03','AB-000123','V1',NULL,NULL,NULL,NULL,NULL,NULL),"
       "('A2','C1',0,'D','501','2021','03','','',NULL,'',NULL,NULL,NULL,NULL),"
       "('A3','C1',0,'D','501','2021','03','','',NULL,'U-OTHER','R',1,'MXN',NULL),"
       "('A4','C1',0,'I','501','2021','03','','',NULL,NULL,NULL,NULL,NULL,NULL),"
       "('A5','C2',0,'D','501','2021','03','','',NULL,NULL,NULL,NULL,NULL,NULL),"
       "('B1','C1',0,'D','5001','2021','04','123','V1',NULL,NULL,NULL,NULL,NULL,NULL),"
       "('M1','C1',0,'D','600','2021','03','X-77','V1',NULL,NULL,NULL,NULL,NULL,NULL),"
       "('M2','C1',0,'D','601','2021','03','999','NOPE',NULL,NULL,NULL,NULL,NULL,NULL),"
       "('J1','C1',0,'D','X1','2021','03','123','V1',NULL,NULL,NULL,NULL,NULL,NULL),"
       "('K1','C1',0,'D','700','2021','05','','','800','U-CL','PRV1',50,'USD',18.5),"
       "('K2','C1',0,'D','800','2021','05','','','',NULL,NULL,NULL,NULL,NULL),"
       "('K3','C1',0,'D','800','2021','05','','','','U-Z','RZ',1,'MXN',1),"
       "('K4','C1',0,'D','700','2021','05','','','700','U-CL','PRV1',50,'USD',18.5),"
       "('K5','C1',0,'D','702','2021','05','','','','U-CL','PRV1',50,'USD',18.5),"
       "('K6','C1',0,'D','701','2021','05','','','801','U-GONE','RFCG',10,'MXN',NULL),"
       "('K7','C1',0,'D','801','2021','05','','','','U-Y','RY',1,'MXN',1)");
  // The second statement feeds the carry-over to the clearing journal. K1 points at 800 and K6 at
  // 801; K4 names its own journal and K5 none, so neither may carry anything. ORDER BY fixes which
  // line writes last to an invoice.
  Exec("INSERT INTO *database*.[xx_process_files_config] ([Description],[Config]) VALUES "
       "('440010 Reference', 'SELECT [Id], [Company] FROM *database*.[gl_journals_import_detail] WHERE [Id] IN "
       "(''A1'',''B1'',''M1'',''M2'',''J1'') ORDER BY [Id]'),"
       "('440010 440310 411010 Clearing', 'SELECT [Id], [Company] FROM *database*.[gl_journals_import_detail] "
       "WHERE [Id] IN (''K1'',''K4'',''K5'',''K6'') ORDER BY [Id]')");
  Params("ExecuteProcessOldProcess=on\r\nExecuteProcess=on\r\n");
  // Both statements return the same lines on the second run, now already filled. Identical results
  // twice mean that document rows are not doubled and journal numbers are not listed again.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    Run();
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', Id, COALESCE(UUID_CFDI,'-'), COALESCE(RFC_CFDI,'-'), "
                     "COALESCE(MontoTotal_CFDI,'-'), COALESCE(Moneda_CFDI,'-'), COALESCE(TipCamb_CFDI,'-'), "
                     "COALESCE(xx_Observaciones,'-')) FROM *database*.[gl_journals_import_detail] ORDER BY Id"),
              (std::vector<std::string>{
                  "A1|U-IN|prv1|116.0000|MXN|1.000000|-", "A2|U-IN|prv1|116.0000|MXN|1.000000|-",
                  "A3|U-OTHER|R|1.0000|MXN|-|-", "A4|-|-|-|-|-|-", "A5|-|-|-|-|-|-",
                  "B1|U-IN|prv1|116.0000|MXN|1.000000|-", "J1|-|-|-|-|-|-",
                  "K1|U-CL|PRV1|50.0000|USD|18.500000|-", "K2|U-CL|PRV1|50.0000|USD|18.500000|-",
                  "K3|U-Z|RZ|1.0000|MXN|1.000000|-", "K4|U-CL|PRV1|50.0000|USD|18.500000|-",
                  "K5|U-CL|PRV1|50.0000|USD|18.500000|-", "K6|U-GONE|RFCG|10.0000|MXN|-|-",
                  "K7|U-Y|RY|1.0000|MXN|1.000000|-",
                  "M1|-|-|-|-|-|Falta Comprobante 77 PRV1 - Prov Uno", "M2|-|-|-|-|-|Falta Comprobante 999  - "}));
    // A line that already has a UUID keeps it, and the further CFDI goes to this table. K7
    // receives U-GONE from K6 although no invoice has that UUID, so the clearing copies the line's
    // own values; its missing exchange rate is stored as 1.
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', Id_import_detail, Company, UUID_CFDI, RFC_CFDI, MontoTotal_CFDI, "
                     "Moneda_CFDI, TipCamb_CFDI, Process_Id) FROM *database*.[gl_journals_import_detail_documents] "
                     "ORDER BY Id_import_detail"),
              (std::vector<std::string>{"A3|C1|U-IN|PRV1|116.0000|MXN|1.000000|",
                                        "K3|C1|U-CL|PRV1|50.0000|USD|18.500000|",
                                        "K7|C1|U-GONE|RFCG|10.0000|MXN|1.000000|"}));
    // 501 is added next to 5001, which a plain text search would have taken for present. The month
    // is 04 because B1 is worked after A1 and the last line sets it. E4 records just the clearing
    // journal 800 that K1 filled.
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', Id, COALESCE(xx_anio,'-'), COALESCE(xx_mes,'-'), "
                     "COALESCE(xx_polizas,'-')) FROM *database*.[electronic_invoice] ORDER BY Id"),
              (std::vector<std::string>{"E1|2021|04|5001,501,", "E2|-|-|-", "E3|-|-|-", "E4|2021|05|800,"}));
  }
}

TEST_F(HalvorinTest, DeliveryNoteLinesTakeTheIssuedCfdiThatInvoicedThem) {
  for (const char* t : {"gl_journals_import_detail_documents", "electronic_invoice_detail"})
    Exec(std::string("DELETE FROM *database*.[") + t + "]");
  // The exchange rate 0 must arrive as 1.000000 on the lines. E6 belongs to C2 and invoices note
  // 815, which P5 of company C1 asks for and must not get.
  Exec("INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[UUID],[Receptor_TaxId],[Total_Amount],"
       "[Currency_Id],[Currency_Exchange]) VALUES ('E5','C1','U-812','CUS1',200,'MXN',0),"
       "('E6','C2','U-815','CUS2',10,'MXN',1)");
  Exec("INSERT INTO *database*.[electronic_invoice_detail] ([Id],[Company],[Electronic_Invoice_Id],[Line],"
       "[Detail_User_Field1]) VALUES ('D1','C1','E5',1,'812'),('D2','C2','E6',1,'815')");
  // 4294968108 is 812 plus 2 to the power of 32. Cut to 32 bits it would turn into 812 and take
  // E5's invoice, so P3 has to end with the note reported as not invoiced.
  Exec("INSERT INTO *database*.[gl_journals_import_detail] ([Id],[Company],[Status],[NumUnidenPol],[Anio],[Mes],"
       "[xx_reference],[UUID_CFDI]) VALUES "
       "('P1','C1',0,'900','2022','07','REM-812',NULL),('P2','C1',0,'901','2022','07','812','U-OLD'),"
       "('P3','C1',0,'902','2022','07','4294968108',NULL),('P4','C1',0,'903','2022','07','813',NULL),"
       "('P5','C1',0,'904','2022','07','815',NULL)");
  Exec("INSERT INTO *database*.[xx_process_files_config] ([Description],[Config]) VALUES "
       "('400010 451010 704100 Reference', 'SELECT [Id], [Company] FROM *database*.[gl_journals_import_detail] "
       "ORDER BY [Id]')");
  Params("ExecuteProcessOldProcess=on\r\nExecuteProcess=on\r\n");
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    Run();
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', Id, COALESCE(UUID_CFDI,'-'), COALESCE(RFC_CFDI,'-'), "
                     "COALESCE(MontoTotal_CFDI,'-'), COALESCE(TipCamb_CFDI,'-'), COALESCE(xx_Observaciones,'-')) "
                     "FROM *database*.[gl_journals_import_detail] ORDER BY Id"),
              (std::vector<std::string>{"P1|U-812|CUS1|200.0000|1.000000|-", "P2|U-OLD|-|-|-|-",
                                        "P3|-|-|-|-|Remisión 4294968108 no tiene CFDI",
                                        "P4|-|-|-|-|Remisión 813 no tiene CFDI",
                                        "P5|-|-|-|-|Remisión 815 no tiene CFDI"}));
    // P2 keeps its own UUID and gets the invoice as a further document instead. Its journal 901 is
    // still listed on the invoice below, since both ways count as linked.
    EXPECT_EQ(Column("SELECT CONCAT_WS('|', Id_import_detail, UUID_CFDI, RFC_CFDI, MontoTotal_CFDI, TipCamb_CFDI) "
                     "FROM *database*.[gl_journals_import_detail_documents] ORDER BY Id_import_detail"),
              (std::vector<std::string>{"P2|U-812|CUS1|200.0000|1.000000"}));
    EXPECT_EQ(Value("SELECT CONCAT_WS('|', xx_anio, xx_mes, xx_polizas) FROM *database*.[electronic_invoice] "
                    "WHERE Id='E5'"),
              "2022|07|900,901,");
  }
}

// A database failure at each statement and commit of a request linking two
// CFDI, then the runs that follow while it is queued: the request failed
// whole with no link kept, or it ends as a clean run does, every CFDI
// linked (a CFDI that failed is never counted "con error" and left behind).
TEST_F(HalvorinTest, AFailureAnywhereInTheLinksEndsAsACleanRunOrKeepsNothing) {
  // Rebuilds the starting state completely, including the request, because a faulty run may have
  // left links, marks or an ended request behind.
  auto seed = [&] {
    for (const char* t : {"xx_refcfdi", "xx_cfdi_link_gl_journals_import", "electronic_invoice_detail",
                          "electronic_invoice", "gl_journals_import_detail", "process"})
      Exec(std::string("DELETE FROM *database*.[") + t + "]");
    Exec(
        "INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[DateTime],[Serie],[Folio],[UUID],"
        "[Sender_TaxId],[Receptor_TaxId],[User_Field6]) VALUES "
        "('EI4','C1','2021-03-04','A','4','U-4','CLI010101AAA','REC010101AAA','K1'),"
        "('EI5','C1','2021-03-05','A','5','U-5','CLI010101AAA','REC010101AAA','K1')");
    Exec(
        "INSERT INTO *database*.[electronic_invoice_detail] ([Id],[Electronic_Invoice_Id],[Line],"
        "[Detail_User_Field1]) VALUES ('D1','EI4',1,'900'),('D2','EI4',2,'901'),('D3','EI5',1,'950')");
    Exec(
        "INSERT INTO *database*.[gl_journals_import_detail] ([Id],[Company],[NumUnidenPol],[Fecha_Poliza],"
        "[xx_reference],[xx_customer]) VALUES ('L7','C1','900','2021-03-04','','K1'),"
        "('L8','C1','901','2021-03-04','','K1'),('L9','C1','J5','2021-03-05','950','K2')");
    Queue("P1", "QMRLinkCfdi", {"Emitidos", "2021"});
  };
  // One list with the links first and the journal lines' marks after them, so a link kept without
  // its marks, or marks without their link, shows up in the comparison.
  auto state = [&] {
    std::vector<std::string> out = Column(
        "SELECT CONCAT_WS('|', UUID, NumUnidenPol, Ln, Regla_Vinculacion, Referencia) FROM "
        "*database*.[xx_cfdi_link_gl_journals_import] ORDER BY UUID, NumUnidenPol");
    for (const std::string& v : Column("SELECT CONCAT_WS('|', Id, COALESCE(User_Field1,'-'), "
                                       "COALESCE(User_Field2,'-')) FROM *database*.[gl_journals_import_detail] "
                                       "ORDER BY Id"))
      out.push_back(v);
    return out;
  };
  seed();
  const std::vector<std::string> before = state();
  const auto calls = zzz::test::CountDbCalls([&] { Run(); });
  // Fatal: the run just counted is the model for the sweep. If it did not end cleanly, `clean`
  // would hold a wrong state and each fault would be measured against it.
  ASSERT_EQ(Outcome("P1"), "70 OK: 2 CFDI, 0 con error");
  const std::vector<std::string> clean = state();
  ASSERT_EQ(clean,
            (std::vector<std::string>{"U-4|900|1|A0101-004|900", "U-4|901|2|A0101-004|901", "U-5|J5|1|A0101-005b|950",
                                      "L7|900|A0101-004", "L8|901|A0101-004", "L9|950|A0101-005b"}));
  zzz::test::SweepDbFaults(
      calls, seed,
      [&] {
        // Runs at most three times, and after the first only while the request is still at status
        // 10. The later runs are made without preparing the data again, so they have to get along
        // with whatever the interrupted one left.
        for (int run = 0; run < 3 && (run == 0 || Outcome("P1").rfind("10 ", 0) == 0); ++run) {
          // The failure may leave Execute_Bulk as an exception. That is accepted here, since the
          // test judges the state of the database afterwards and not how the error travelled.
          try {
            Run();
          } catch (const std::exception&) {
          }
        }
      },
      [&] {
        const std::string outcome = Outcome("P1");
        if (outcome.rfind("9 Error", 0) == 0) {
          EXPECT_EQ(state(), before) << outcome;
        } else {
          EXPECT_EQ(outcome, "70 OK: 2 CFDI, 0 con error");
          EXPECT_EQ(state(), clean);
        }
      });
}

// ---- the bank transfers ---------------------------------------------------------------

TEST_F(HalvorinTest, TransfersFillTheVendorAndBankLinesOfTheirCompany) {
  Exec("DELETE FROM *database*.[treasury_our_account]");
  // Account and bank number are texts with leading zeros that must be preserved, as in 0123 and
  // 002. The C2 account, and the C2 contact with the same id V1, are there to show that data of
  // another company is not used.
  Exec("INSERT INTO *database*.[treasury_our_account] ([Id],[Company],[Account_Number],[Bank_Id]) VALUES "
       "('OA1','C1','0123','002'),('OA2','C2','7777','009')");
  Exec("INSERT INTO *database*.[contacts_legal_entities] ([Id],[Company],[Name],[Country],"
       "[Treasury_Beneficiary_Bank_Account],[Treasury_Beneficiary_Bank_Id]) VALUES "
       "('V1','C1','Prov','MX','999','012'),('V2','C1','Dos','mx','888','044'),('V3','C1','Tres','MX','777','002'),"
       "('V1','C2','Otra','US','555','099')");
  // K1 and K2 are vendor lines cleared by journal J9, whose bank lines are B1 and B2. B2 is
  // inserted first but B1 is the earlier by date and id, and B1 is the one used. K4 points at J8,
  // which has no bank line, and K3's vendor is excluded by the setting.
  Exec("INSERT INTO *database*.[gl_journals_import_detail] ([Id],[Company],[Status],[NumCta],[xx_clrngdoc],"
       "[NumUnidenPol],[UUID_CFDI],[Anio],[xx_vendor],[RFC_CFDI],[Haber],[xx_ExchangeGL],[xx_amountLCurr2],[xx_Curr],"
       "[Fecha_Poliza]) VALUES "
       "('K1','C1',0,'440010','J9','J1','U-1','2021','V1','RFC1',500,'18.5',-1000,'USD','2021-03-01'),"
       "('K2','C1',0,'440010','J9','J2','U-2','2021','V2','RFC2',300,'1',0,'MXN','2021-03-01'),"
       "('K3','C1',0,'440010','J9','J3','U-3','2021','V3','RFC3',300,'1',0,'MXN','2021-03-01'),"
       "('K4','C1',0,'440010','J8','J4','U-4','2021','V1','RFC4',300,'1',0,'MXN','2021-03-01'),"
       "('B2','C1',10,'OA1',NULL,'J9',NULL,'2021',NULL,NULL,300,'1',0,'MXN','2021-03-10'),"
       "('B1','C1',10,'OA1',NULL,'J9',NULL,'2021',NULL,NULL,200,NULL,0,'MXN','2021-03-09')");
  Params("ExecuteProcessOldProcess=on\r\nExecuteProcess=on\r\nBankExcludedVendor=V3\r\n");
  Run();
  // K1 takes its second-currency amount: -1000 becomes 1000 USD at 18.5, not the 500 in Haber. B1
  // is reached through both K1 and K2 and shows K2's account and beneficiary, the later of the
  // two, with its own amount of 200 and a missing rate stored as 1.
  EXPECT_EQ(Column("SELECT CONCAT_WS('|', Id, COALESCE(CtaOri_Transfer,'-'), COALESCE(BancoOriNal_Transfer,'-'), "
                   "COALESCE(CtaDest_Transfer,'-'), COALESCE(BancoDestNal_Transfer,'-'), "
                   "COALESCE(BancoDestExt_Transfer,'-'), COALESCE(Fecha_Transfer,'-'), COALESCE(Benef_Transfer,'-'), "
                   "COALESCE(RFC_Transfer,'-'), COALESCE(Monto_Transfer,'-'), COALESCE(Moneda_Transfer,'-'), "
                   "COALESCE(TipCamb_Transfer,'-')) FROM *database*.[gl_journals_import_detail] ORDER BY Id"),
            (std::vector<std::string>{
                "B1|0123|002|888|012|044|2021-03-09|Dos|RFC2|200.0000|MXN|1.000000",
                "B2|-|-|-|-|-|-|-|-|-|-|-",
                "K1|0123|002|999|012|-|2021-03-09|Prov|RFC1|1000.0000|USD|18.500000",
                "K2|0123|002|888|-|044|2021-03-09|Dos|RFC2|300.0000|MXN|1.000000",
                "K3|-|-|-|-|-|-|-|-|-|-|-", "K4|-|-|-|-|-|-|-|-|-|-|-"}));
}

// ---- foreign invoices and compensations ---------------------------------------------

TEST_F(HalvorinTest, ForeignInvoicesAndCompensationsFillTheirLinesWithinTheCompany) {
  Exec("DELETE FROM *database*.[legal_entities]");
  Exec("INSERT INTO *database*.[legal_entities] ([Id],[Tax_Id]) VALUES ('C1','CLI010101AAA')");
  Exec("INSERT INTO *database*.[contacts_legal_entities] ([Id],[Company],[Tax_Id],[Role_Supplier_Creditor],"
       "[xx_foreign_invoice]) VALUES ('V1','C1','FX1',3,NULL),('V2','C1','FX2',3,1),('V2','C2','OTHER',3,0)");
  Exec("INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[UUID],[Sender_TaxId],[Sender_Name],"
       "[Receptor_Name]) VALUES ('EI1','C1','U-1','CLI010101AAA','Nosotros','Cliente'),"
       "('EI9','C2','U-9','PRV010101AAA','Proveedor','Otra')");
  // F1 divides 2000 by 100 to get the rate 20, ignoring the signs. F2 has no second currency and
  // counts 1500 MXN at rate 1, its vendor being marked for foreign invoices. F3 names USD with an
  // amount of 0, where the division is impossible, so the line gets a remark and no figures.
  Exec("INSERT INTO *database*.[gl_journals_import_detail] ([Id],[Company],[Status],[NumCta],[xx_vendor],"
       "[xx_reference],[Debe],[Haber],[xx_amountLCurr2],[xx_LCur2],[UUID_CFDI],[Fecha_Poliza],[RFC_CFDI],"
       "[MontoTotal_CFDI],[Moneda_CFDI],[TipCamb_CFDI]) VALUES "
       "('F1','C1',0,'440010','V1','INV-1',0,-2000,-100,'USD',NULL,NULL,NULL,NULL,NULL,NULL),"
       "('F2','C1',0,'440310','V2','INV-2',1500,0,0,'',NULL,NULL,NULL,NULL,NULL,NULL),"
       "('F3','C1',0,'440010','V1','INV-3',0,-500,0,'USD',NULL,NULL,NULL,NULL,NULL,NULL),"
       "('O1','C1',0,'100','','',0,0,0,'','U-1','2021-03-01','RFCX',116,'MXN',1),"
       "('O2','C1',0,'100','','',0,0,0,'','U-9','2021-03-01','RFCY',5,'MXN',1),"
       "('O3','C1',0,'100','','',0,0,0,'',NULL,'2021-03-01',NULL,NULL,NULL,NULL)");
  // The pattern returns O1, O2 and O3, of which just O1 may change. O2's invoice belongs to
  // another company and O3 has no UUID. In O1 the client is the sender, so the beneficiary written
  // is the receiver's name.
  Exec("INSERT INTO *database*.[xx_process_files_config] ([Description],[Config]) VALUES ('Compensacion', "
       "'SELECT [Id], [Company] FROM *database*.[gl_journals_import_detail] WHERE [Id] LIKE ''O%''')");
  Params("ExecuteProcessOldProcess=on\r\nExecuteProcess=on\r\n");
  Run();
  EXPECT_EQ(Column("SELECT CONCAT_WS('|', Id, COALESCE(NumFactExt,'-'), COALESCE(TaxId_Ext,'-'), "
                   "COALESCE(MontoTotal_Ext,'-'), COALESCE(Moneda_Ext,'-'), COALESCE(TipCamb_Ext,'-'), "
                   "COALESCE(xx_Observaciones,'-'), COALESCE(MetPagoPol_Otro,'-'), COALESCE(Fecha_Otro,'-'), "
                   "COALESCE(Benef_Otro,'-'), COALESCE(RFC_Otro,'-'), COALESCE(Monto_Otro,'-')) FROM "
                   "*database*.[gl_journals_import_detail] ORDER BY Id"),
            (std::vector<std::string>{
                "F1|INV-1|FX1|100.0000|USD|20.000000|-|-|-|-|-|-",
                "F2|INV-2|FX2|1500.0000|MXN|1.000000|-|-|-|-|-|-",
                "F3|-|-|-|-|-|Error: factura extranjera sin importe en segunda moneda; no se calcula el tipo de "
                "cambio|-|-|-|-|-",
                "O1|-|-|-|-|-|-|17|2021-03-01|Cliente|RFCX|116.0000", "O2|-|-|-|-|-|-|-|-|-|-|-",
                "O3|-|-|-|-|-|-|-|-|-|-|-"}));
}

// ---- the folder intake ----------------------------------------------------------

class HalvorinIntakeTest : public HalvorinTest {
 protected:
  void SetUp() override {
    HalvorinTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The folder follows entity, company and "Addons" under the inbox, with one more level where
    // files are picked up. C9 differs from the company used elsewhere, so rows made by the intake
    // cannot be mistaken for requests queued by a test.
    root_ = controller_.InBoxDirectory + "E1/C9/Addons/";
    std::filesystem::create_directories(root_ + "enero");
    std::filesystem::create_directories(root_ + "febrero/hondo");
    // Replaces the settings made by the base class, client RFC included. The minimum age of 10
    // seconds is what the ages given to Put are measured against.
    session_.ParametersDatabaseSet("[HALVORIN]\r\nIntakeCompany=C9\r\n[processInBox_UploadFiles]\r\n"
                                   "MinFileAgeSeconds=10\r\n");
  }
  // A file whose last change is an hour ago (settled), or `age` seconds.
  void Put(const std::string& path, const std::string& bytes, int age = 3600) {
    zzz::test::WriteFile(root_ + path, bytes);
    Age(root_ + path, age);
  }
  static void Age(const std::string& path, int age) {
    struct timeval now;
    gettimeofday(&now, nullptr);
    // utimes takes the access time first and the modification time second; both are set back.
    // Writing a file renews its modification time, so the age must be set after the content.
    struct timeval times[2] = {{now.tv_sec - age, 0}, {now.tv_sec - age, 0}};
    utimes(path.c_str(), times);
  }
  std::string root_;
};

TEST_F(HalvorinIntakeTest, EachRecognisedSettledFileIsRegisteredOnceWithItsBytes) {
  // The capitals in name and extension must still match a rule, and the file is registered under
  // its lower-case name. The same name in febrero then counts as already known, so enero's bytes
  // are the ones expected in the archive.
  Put("enero/Auxiliar202103.XLS", "aux bytes");
  Put("enero/cobranza202103.xlsx", std::string(3000, 'c'));
  Put("enero/auxiliar202103.xlsx", "no rule");
  Put("enero/virtual202113.xls", "month 13");
  Put("enero/refcfdipa000003.xls", "year 0");
  Put("febrero/Auxiliar202103.xls", "same name elsewhere");
  // Just files exactly one folder below the root are taken: this one is a level too deep and the
  // next lies in the root itself. The balance in febrero has the same name as the one in the root,
  // and its content "balance" shows which was read.
  Put("febrero/hondo/virtual202104.xls", "too deep");
  Put("balfinal8523202112.xls", "in the root");
  Put("febrero/balfinal8523202112.xls", "balance");
  Put("febrero/virtual202105.xls", "fresh", 1);
  Put("febrero/cfdicanven202101.xls", "unreadable");
  ::chmod((root_ + "febrero/cfdicanven202101.xls").c_str(), 0);
  // Neither a symbolic link nor a pipe is a regular file. The pipe also guards the order of
  // checks: opening one for reading without a writer normally blocks, so the kind must be looked
  // at before the file is opened.
  std::filesystem::create_symlink(root_ + "enero/cobranza202103.xlsx", root_ + "febrero/cobranza202104.xlsx");
  ASSERT_EQ(::mkfifo((root_ + "febrero/cfdicanemi202101.xls").c_str(), 0600), 0);

  Stubs();
  zzz::test::EventLogLines log;
  Run();

  // File permissions do not bind the superuser, so the file stripped of its rights is readable
  // when the tests run as root and is then a proper registration. Under another user it has to be
  // left out.
  const bool root_reads_anything = ::geteuid() == 0;
  std::vector<std::string> expected{
      "QMR_Aux1|C9|0|Halvorin|Hoja1|202103|auxiliar202103.xls|",
      "QMR_EndBal|C9|0|Halvorin|2021|12|1|balfinal8523202112.xls",
      "QMRCollect|C9|0|Halvorin|Hoja1|202103|cobranza202103.xlsx|"};
  if (root_reads_anything) expected.insert(expected.begin() + 2, "QMR_CanVen|C9|0|Halvorin|cfdicanven202101.xls|||");
  // The rows show status 0 and not 10: the intake registers a request but does not release it to
  // the steps, so no handler works it in this run. Both lists are sorted because the folder order
  // is not fixed.
  std::vector<std::string> rows =
      Column("SELECT CONCAT_WS('|', Process_Type, Company, Status, Parameters_0, Parameters_1, "
             "COALESCE(Parameters_2,''), COALESCE(Parameters_3,''), COALESCE(Parameters_4,'')) FROM "
             "*database*.[process]");
  std::sort(rows.begin(), rows.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(Column("SELECT CONCAT_WS('|', f.File_Name, f.File_Type, f.ftp_type, f.Company) FROM *database*.[ftp_files] "
                   "f JOIN *database*.[process] p ON p.Id=f.Link_Id WHERE p.Process_Type='QMR_Aux1'"),
            (std::vector<std::string>{"auxiliar202103.xls|.xls|Upload|C9"}));

  // Each stored archive holds its own file's bytes, as python's zipfile reads it.
  dac::TUniQuery q;
  ASSERT_EQ(session_.OpenDataset(&q,
                                 "SELECT a.File_Name, a.File, a.File_Size, a.Company FROM *database*.[attachments] a "
                                 "JOIN *database*.[process] p ON p.Id=a.Link_Id ORDER BY a.File_Name",
                                 "", "", ""),
            "OK");
  std::map<std::string, std::string> bytes{{"auxiliar202103.xls", "aux bytes"},
                                           {"balfinal8523202112.xls", "balance"},
                                           {"cobranza202103.xlsx", std::string(3000, 'c')},
                                           {"cfdicanven202101.xls", "unreadable"}};
  int archives = 0;
  for (q.First(); !q.Eof(); q.Next(), ++archives) {
    const std::string name = q.FieldByName("File_Name").AsString();
    const std::string zip = dir_ + "a.zip";
    zzz::test::WriteFile(zip, q.FieldByName("File").AsString());
    // File_Size is the size of the stored archive and not of the file inside it, which for the
    // 3,000 repeated characters can differ widely.
    EXPECT_EQ(q.FieldByName("File_Size").AsString(), std::to_string(q.FieldByName("File").AsString().size()));
    EXPECT_EQ(q.FieldByName("Company").AsString(), "C9");
    const std::string out = dir_ + "a.out";
    // The script insists that the archive has exactly one entry with the registered name, so a
    // folder path or the capital spelling would fail. Reading it with another implementation than
    // the one that wrote it checks the format as well as the content.
    const std::string cmd = "python3 -c \"import zipfile,sys; z=zipfile.ZipFile(sys.argv[1]); "
                            "n=z.namelist(); assert n==[sys.argv[3]], n; open(sys.argv[2],'wb').write(z.read(n[0]))\" " +
                            zip + " " + out + " " + name;
    // Fatal, since after a failed extraction a.out would still hold the previous archive's bytes
    // or be missing.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << name;
    EXPECT_EQ(zzz::test::ReadFile(out), bytes[name]) << name;
  }
  EXPECT_EQ(archives, static_cast<int>(expected.size()));
  const std::string text = log.Text();
  EXPECT_NE(text.find("virtual202113.xls: el mes 13 no existe"), std::string::npos);
  EXPECT_NE(text.find("virtual202105.xls cambió hace poco"), std::string::npos);

  // The next cycle adds nothing; the settled file joins then.
  Age(root_ + "febrero/virtual202105.xls", 3600);
  Run();
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[process]"), std::to_string(expected.size() + 1));
  // A third run over the same folder adds nothing. The files stay where they are, as the last
  // check shows, so the intake has to recognise by its records what it already took.
  Run();
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[process]"), std::to_string(expected.size() + 1));
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[ftp_files]"), std::to_string(expected.size() + 1));
  EXPECT_TRUE(std::filesystem::exists(root_ + "enero/Auxiliar202103.XLS"));
}

TEST_F(HalvorinIntakeTest, FilesPastTheRunsCountWaitForTheNext) {
  // The size limit of 0 MB turns the one-byte file away and lets the empty ones through. That file
  // must not use up one of the two places of the run, or a single new registration would be seen
  // instead of two.
  session_.ParametersDatabaseSet("[HALVORIN]\r\nIntakeCompany=C9\r\nIntakeMaxFilesPerRun=2\r\nIntakeMaxFileMB=0\r\n");
  Put("enero/auxiliar202101.xls", "a");
  Put("enero/auxiliar202102.xls", "");
  Put("enero/auxiliar202103.xls", "");
  Put("enero/auxiliar202104.xls", "");
  zzz::test::EventLogLines log;
  Run();
  // A non-empty file is above a 0 MB cap; the empty ones pass, two a run.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[process]"), "2");
  EXPECT_NE(log.Text().find("auxiliar202101.xls no se pudo leer"), std::string::npos);
  EXPECT_NE(log.Text().find("1 archivos nuevos esperan"), std::string::npos);
  Run();
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[process]"), "3");
}

// ---- the reference lists ---------------------------------------------------------

namespace files = zzz::test::statements;
using nlohmann::json;

class HalvorinRefTest : public HalvorinTest {
 protected:
  void SetUp() override {
    HalvorinTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // Workbooks are made by a Python helper, so the tests of this fixture and those derived from
    // it depend on it being installed. The check comes after the base set-up and before anything
    // is seeded.
    ZZZ_REQUIRE(!files::Python().empty(), "python3 with openpyxl");
    std::filesystem::create_directories(controller_.TempDirectory + "E1");
    // A connection of the fixture's own, used to store attachments as raw bytes. It does not go
    // through the session, which is why Attach writes the database name out instead of using the
    // marker.
    zzz::test::TestDatabases::Connect(c_);
    for (const char* table : {"xx_refcfdi", "xx_loaded_files"}) Exec(std::string("DELETE FROM *database*.[") + table + "]");
  }
  // A queued request of `type` with the workbook of `rows` attached as `name`.
  std::string Request(const std::string& id, const std::string& type, const json& rows, const std::string& name) {
    // Makes the workbook and passes its bytes to the overload below, which returns them. A test
    // can thus attach the very same content again under another name.
    return Request(id, type, files::Xlsx(rows, dir_ + name), name);
  }
  std::string Request(const std::string& id, const std::string& type, const std::string& book,
                      const std::string& name) {
    // The counter gives each request a later time than the one before, so requests are worked in
    // the order in which the test writes them. This matters where a second load is refused because
    // of a first.
    Queue(id, type, {"Halvorin"}, "C1", ++seconds_);
    // The workbook lies in a folder inside the archive, while messages and stored names are
    // expected without it, so the loader has to cut the path off.
    Attach(id, name, files::Zip({{"dir/" + name, book}}));
    return book;
  }
  void Attach(const std::string& id, const std::string& name, const std::string& bytes) {
    files::Attach(c_, "`" + Db().Entity() + "`.attachments", "A" + id, id, name, bytes);
  }
  dac::TUniConnection c_;
  int seconds_ = 0;
};

TEST(HalvorinRules, ReferenceRecordsConvertTheirCellsOrLeaveThemUnset) {
  // Headers are matched after trimming and without regard to case. "006total" appears twice in
  // different spellings to show what two columns for one field do.
  const std::vector<std::string> issued{" Serie ", "FOLIO", "006total", "fecha", "subtotal", "otra", "006Total"};
  struct TCase {
    std::vector<std::string> cells;
    std::string expected;
  } cases[] = {
      {{" A ", "12", "1234.50", "04/03/2021", "x", "z", "7"}, "Serie='A' Folio='12' FechaHora='2021-03-04 00:00:00' Total=7"},
      {{"A", "12", "1,234.50", "2021-13-01", "1e3", "", ""}, "Serie='A' Folio='12'"},
      {{"'; DROP TABLE x; --", "", "0.00005", "2021-03-04 10:11:12", "-3.5", "", ""},
       "Serie='''; DROP TABLE x; --' Folio='' Total=0 FechaHora='2021-03-04 00:00:00' SubTotal=-3.5"},
  };
  for (const TCase& c : cases) {
    // In the first case the second total, 7, replaces 1234.50; in the last the second is empty and
    // the first value stays. Dates with slashes are read day first and times are dropped. Cells
    // that are no number or date are left out, while an empty text such as Folio is written as ''.
    const THalvorinRecord r = RefCfdiRecord(THalvorinRefList::Issued, issued, c.cells);
    std::string shown;
    for (const auto& [column, literal] : r.columns) shown += (shown.empty() ? "" : " ") + column + "=" + literal;
    EXPECT_EQ(shown, c.expected) << c.cells[0];
    EXPECT_EQ(r.refused, "");
  }
  const std::vector<std::string> received{"status", "Vendor"};
  // The received list has its own columns: "vendor" goes to ClaveVendor, and a status that is no
  // number becomes 0 instead of being left out.
  EXPECT_EQ(RefCfdiRecord(THalvorinRefList::Received, received, std::vector<std::string>{"x", "V1"}).columns,
            (std::vector<std::pair<std::string, std::string>>{{"Status", "0"}, {"ClaveVendor", "'V1'"}}));
  const THalvorinRecord long_text =
      RefCfdiRecord(THalvorinRefList::Received, received, std::vector<std::string>{"1", std::string(256, 'v')});
  // A text beyond the column refuses the record, and the columns must then be empty, so nothing
  // cut short can be stored by mistake.
  EXPECT_EQ(long_text.refused, "columna 'vendor': el texto pasa de 255 caracteres");
  EXPECT_TRUE(long_text.columns.empty());
}

TEST_F(HalvorinRefTest, ListsLoadWholeOnceAndNameWhatTheyRefuse) {
  const json issued = json::array({json::array({" Serie ", "FOLIO", "UUID", "006total", "fecha", "referencia"}),
                                   json::array({"A", "12", "U-1", "1,234.50", "no es fecha", "'; DROP TABLE x"}),
                                   json::array({"B", "13", "U-2", "1234.50", "2021-03-04", "R2"})});
  // The amount "1,234.50" and the date "no es fecha" do not stop the load: the row is stored with
  // both unset. A text that is too long, as in P6, stops it. The reference with a quote and DROP
  // TABLE must arrive as plain text.
  const std::string book = Request("P1", "QMR_Ref", issued, "refcfdimi202103.xlsx");
  Request("P2", "QMR_Ref", book, "otra copia.xlsx");  // the same content under another name
  const json received = json::array({json::array({"UUID", "Status", "documentno"}), json::array({"U-9", "x", "D1"}),
                                     json::array({"U-8", "3", "D2"})});
  Request("P3", "QMR_RefEg", received, "recibidos.xlsx");
  Request("P4", "QMR_RefEg", json::array({json::array({"UUID", "documentno"}), json::array({"U-7", "D3"})}),
          "recibidos.xlsx");  // another content under a loaded name
  Request("P5", "QMR_Ref", json::array({json::array({"serie", "folio"})}), "vacia.xlsx");
  Request("P6", "QMR_RefEg", json::array({json::array({"uuid", "vendor"}), json::array({"U-6", "V1"}),
                                          json::array({"U-5", std::string(300, 'v')})}),
          "larga.xlsx");
  Queue("P7", "QMR_Ref", {"Halvorin"}, "C1", ++seconds_);
  // Attached directly, without the Zip call in Request, so that the stored bytes really are no
  // archive.
  Attach("P7", "nozip.xls", "not a zip");

  Run();
  EXPECT_EQ(Outcome("P1"), "70 OK");
  // A load is refused when either content or name was seen: P2 repeats P1's bytes under a new
  // name, P4 brings new bytes under P3's name. The misspelling belongs to the message as the
  // program writes it and has to be kept here.
  EXPECT_EQ(Outcome("P2"), "9 Archivo: otra copia.xlsx Cargado Previamnete");
  EXPECT_EQ(Outcome("P3"), "70 OK");
  EXPECT_EQ(Outcome("P4"), "9 Archivo: recibidos.xlsx Cargado Previamnete");
  EXPECT_EQ(Outcome("P5"), "70 OK");
  EXPECT_EQ(Outcome("P6"),
            "9 Error: libro larga.xlsx, registro 2, columna 'vendor': el texto pasa de 255 caracteres");
  EXPECT_EQ(Outcome("P7"), "9 Archivo ZIP Inválido...");
  // CONCAT_WS leaves NULL fields out altogether, so the RE rows are shorter: their Serie and Folio
  // are unset and show no place, whereas the fields wrapped in COALESCE show "-". U-6 is absent
  // because P6 failed on its second record and the first went with it.
  EXPECT_EQ(Column("SELECT CONCAT_WS('|', Tipo, Serie, Folio, UUID, COALESCE(Total, '-'), COALESCE(FechaHora, '-'), "
                   "Referencia, COALESCE(Status, '-'), ArchivoOrigen) FROM *database*.[xx_refcfdi] ORDER BY UUID"),
            (std::vector<std::string>{"EM|A|12|U-1|-|-|'; DROP TABLE x|-|refcfdimi202103.xlsx",
                                      "EM|B|13|U-2|1234.5000|2021-03-04 00:00:00|R2|-|refcfdimi202103.xlsx",
                                      "RE|U-8|-|-|D2|3|recibidos.xlsx", "RE|U-9|-|-|D1|0|recibidos.xlsx"}));
  // The rows of one load share a single process time, so a load can be picked out as a whole.
  EXPECT_EQ(Value("SELECT COUNT(DISTINCT FechaProceso) FROM *database*.[xx_refcfdi] WHERE Tipo='EM'"), "1");
  // Three files are on record. A workbook with headers alone counts as loaded, P5, while the
  // refused and failed ones are not listed and do not block a later attempt.
  EXPECT_EQ(Column("SELECT CONCAT_WS('|', Kind, Company, File_Name, Link_Id) FROM *database*.[xx_loaded_files] "
                   "ORDER BY Link_Id"),
            (std::vector<std::string>{"xx_refcfdi EM|C1|refcfdimi202103.xlsx|P1", "xx_refcfdi RE|C1|recibidos.xlsx|P3",
                                      "xx_refcfdi EM|C1|vacia.xlsx|P5"}));
}

// ---- the ledger auxiliaries -------------------------------------------------------

TEST(HalvorinRules, APeriodIsAYearAndMonthOfText) {
  // One header and one cell are enough to check the period rule by itself. The month is always
  // written with two digits, "2021/3" giving 03, and a cell that is not a year and a month must
  // refuse the line.
  const std::vector<std::string> headers{"year/month"};
  const std::pair<std::string, std::string> cases[] = {
      {"2021/3", "2021 03"}, {"2021/11", "2021 11"}, {"A\x8B\x8B\x8B\x8B" "Mes\x8B\x8B\x8B\x8B\x8B\x8B\x8B\x8B\x8B\x8B\x8B\x8B", ""}};
  for (const auto& [cell, period] : cases) {
    const THalvorinAuxLine line = AuxiliaryLine(headers, std::vector<std::string>{cell});
    EXPECT_EQ(line.refused.empty() ? line.year + " " + line.month : "", period) << cell;
  }
}

TEST(HalvorinRules, ListItemsAreWholeItems) {
  // The list is a text with a comma after each item. "12" must not be found inside A312 or 112,
  // which would make a journal look already listed on its invoice. Blanks round an item are
  // ignored, and the empty text is not an item of an empty list.
  EXPECT_TRUE(HalvorinListHasItem("A312,12,", "12"));
  EXPECT_FALSE(HalvorinListHasItem("A312,", "12"));
  EXPECT_FALSE(HalvorinListHasItem("112,", "12"));
  EXPECT_TRUE(HalvorinListHasItem(" 12 ,", "12"));
  EXPECT_FALSE(HalvorinListHasItem("", ""));
}

class HalvorinAuxTest : public HalvorinRefTest {
 protected:
  void SetUp() override {
    HalvorinRefTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const char* table : {"gl_journals_import_master", "xx_posting_keys", "gl_accounts", "legal_entities"})
      Exec(std::string("DELETE FROM *database*.[") + table + "]");
    Exec("INSERT INTO *database*.[legal_entities] ([Id],[Tax_Id]) VALUES ('C1','CLI010101AAA')");
    // The two flags control linking by account. 'nolink' is in lower case and the sheet writes
    // NOLINK, so accounts are matched without regard to case; CREDITONLY is then used with a
    // debit, which must not give the line a UUID.
    Exec("INSERT INTO *database*.[gl_accounts] ([Id],[Company],[User_Field1],[User_Field2]) VALUES "
         "('440010','C1',NULL,NULL),('nolink','C1','1','0'),('CREDITONLY','C1','1','1')");
    // Credito 0 puts an amount in Debe and 1 in Haber. Key 31 is known but has no side, so the
    // sign of the amount decides there: a negative one goes to Haber.
    Exec("INSERT INTO *database*.[xx_posting_keys] ([Company],[Id],[Credito]) VALUES ('C1','40',0),('C1','50',1),"
         "('C1','31',NULL)");
    // An invoice is matched to a document number through Unique_Id within its company. EI2 starts
    // with "A312," in its list, which must not be mistaken for its own number 12, and Y1 exists in
    // C2 alone.
    Exec("INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[Unique_Id],[UUID],[Sender_TaxId],"
         "[Receptor_TaxId],[Total_Amount],[Currency_Id],[Currency_Exchange],[xx_polizas]) VALUES "
         "('EI1','C1','A312','U-1','CLI010101AAA','REC010101AAA',116,'MXN',1,NULL),"
         "('EI2','C1','12','U-2','PRV010101AAA','CLI010101AAA',50,'USD',17.5,'A312,'),"
         "('EI3','C2','Y1','U-3','CLI010101AAA','X',1,'MXN',1,NULL),"
         "('EI4','C1','C9','U-4','PRV010101AAA','CLI010101AAA',10,'MXN',1,NULL)");
    Exec("INSERT INTO *database*.[contacts_legal_entities] ([Id],[Company],[Tax_Id],[Role_Supplier_Creditor]) VALUES "
         "('V1','C1','FOREIGN1',3),('V1','C2','OTHER',3)");
  }
  // The blanks and capitals are deliberate, as the reader has to match headers after trimming and
  // lower-casing. The rows in the tests follow this column order.
  static json Headers() {
    return json::array({"Type", " DocumentNo ", "Pstng Date", "Text", "G/L", "Clrng doc.", "Amount in local cur.",
                        "Amount in loc.curr.2", "LCur2", "Vendor", "Reference", "YEAR/MONTH", "PK", "Curr."});
  }
  void QueueAux(const std::string& id, const std::vector<std::pair<std::string, std::string>>& books) {
    Queue(id, "QMR_Aux1", {"Halvorin", "Hoja1", "202103", "auxiliar202103.xls"}, "C1", ++seconds_);
    Attach(id, "auxiliar202103.zip", files::Zip(books));
  }
};

TEST_F(HalvorinAuxTest, LinesAreStagedWithTheirSidesLinksAndForeignInvoices) {
  const json rows = json::array({
      Headers(),
      json::array({"SA", "A312", "04.03.2021", "", "440010", "J9", -150.25, 0, "", "", "", "2021/3", "50", "MXN"}),
      json::array({"SA", "12", "D:2021-03-05", "Pago", "NOLINK", "", 100, 0, "", "", "", "2021/03", "40", "MXN"}),
      json::array({"SA", "A312", "x", "", "440010", "", 7, 0, "", "", "", "2021/3", "99", "MXN"}),
      json::array({"KR", "X1", "", "", "440010", "", -2000, -100, "USD", "V1", "INV-9", "2021/3", "31", "USD"}),
      json::array({"KR", "X2", "", "", "440010", "", -2000, 0, "USD", "V1", "INV-8", "2021/3", "31", "USD"}),
      json::array({"SA", "Y1", "", "", "440010", "", 1, 0, "", "", "", "2021/3", "40", "MXN"}),
      json::array({"SA", "C9", "", "", "CREDITONLY", "", 5, 0, "", "", "", "2021/3", "40", "MXN"}),
      json::array({"SA", "Z1", "", "", nullptr, "", 5, 0, "", "", "", "2021/3", "40", "MXN"}),
      json::array({"SA", "Z2", "", "", "440010", "", 5, 0, "", "", "", "2021/3", "40", "MXN"}),
  });
  // The same bytes are attached to both requests under different names, so the second must be
  // refused by content.
  const std::string book = files::Xlsx(rows, dir_ + "aux.xlsx");
  QueueAux("P1", {{"a/aux.xlsx", book}});
  QueueAux("P2", {{"b/otra.xlsx", book}});
  Params("ExecuteProcessOldProcess=on\r\n");
  Run();

  // Seven of nine rows are staged. The row without an account ends the reading, so Z1 and the
  // complete Z2 behind it are both left out. Row 4 is counted with the header as row 1 and is the
  // one with key 99; it is staged all the same and just named in the message.
  EXPECT_EQ(Outcome("P1"), "70 OK: 7 líneas; sin clave de contabilización conocida (aux.xlsx, renglones 4)");
  EXPECT_EQ(Outcome("P2"), "9 Archivo: otra.xlsx Cargado Previamnete");
  // Amounts are stored without sign: -150.25 with key 50 becomes 150.25 in Haber. X1 gets the rate
  // 2000 / 100 = 20, X2 has no second amount and gets 0 for both. An empty text becomes "..." and
  // a date that cannot be read stays unset.
  EXPECT_EQ(Column("SELECT CONCAT_WS('|', NumUnidenPol, COALESCE(Fecha_Poliza,'-'), Concepto_Poliza, NumCta, "
                   "Anio, Mes, COALESCE(Debe,'-'), COALESCE(Haber,'-'), COALESCE(xx_Post_Key,'-'), "
                   "COALESCE(UUID_CFDI,'-'), COALESCE(RFC_CFDI,'-'), COALESCE(NumFactExt,'-'), "
                   "COALESCE(TaxId_Ext,'-'), COALESCE(MontoTotal_Ext,'-'), COALESCE(Moneda_Ext,'-'), "
                   "COALESCE(TipCamb_Ext,'-'), Company) FROM *database*.[gl_journals_import_detail] ORDER BY "
                   "NumUnidenPol, Debe, Haber"),
            (std::vector<std::string>{
                "12|2021-03-05|Pago|NOLINK|2021|03|100.0000|0.0000|40|-|-|-|-|-|-|-|C1",
                // An unknown key leaves the sides at the table's 0.
                "A312|-|...|440010|2021|03|0.0000|0.0000|-|U-1|REC010101AAA|-|-|-|-|-|C1",
                "A312|2021-03-04|...|440010|2021|03|0.0000|150.2500|50|U-1|REC010101AAA|-|-|-|-|-|C1",
                "C9|-|...|CREDITONLY|2021|03|5.0000|0.0000|40|-|-|-|-|-|-|-|C1",
                "X1|-|...|440010|2021|03|0.0000|2000.0000|31|-|-|INV-9|FOREIGN1|100.0000|USD|20.000000|C1",
                "X2|-|...|440010|2021|03|0.0000|2000.0000|31|-|-|INV-8|FOREIGN1|0.0000|USD|0.000000|C1",
                "Y1|-|...|440010|2021|03|1.0000|0.0000|40|-|-|-|-|-|-|-|C1"}));
  // The journal is listed on the invoice even where the account keeps the UUID off the line, as
  // for 12 and C9. EI1 has two lines of A312 but lists it once, and EI2 gets 12 added after the
  // A312 it already had.
  EXPECT_EQ(Column("SELECT CONCAT_WS('|', Id, COALESCE(xx_anio,'-'), COALESCE(xx_mes,'-'), "
                   "COALESCE(xx_polizas,'-')) FROM *database*.[electronic_invoice] ORDER BY Id"),
            (std::vector<std::string>{"EI1|2021|03|A312,", "EI2|2021|03|A312,12,", "EI3|-|-|-", "EI4|2021|03|C9,"}));
  EXPECT_EQ(Value("SELECT CONCAT_WS('|', COUNT(*), MIN(Batch), MIN(Description)) FROM "
                  "*database*.[gl_journals_import_master]"),
            "1|202103|auxiliar202103.xls");
}

// Rows without a known posting key are named with their own workbook, the
// first five, the rest counted.
TEST_F(HalvorinAuxTest, UnknownPostingKeysAreNamedByWorkbook) {
  // Every row uses the unknown key 99, and document numbers are made from the workbook's name so
  // that they stay distinct between the two.
  auto book = [&](const std::string& name, int rows) {
    json sheet = json::array({Headers()});
    for (int r = 0; r < rows; ++r)
      sheet.push_back(
          json::array({"SA", name + std::to_string(r), "", "", "440010", "", 1, 0, "", "", "", "2021/3", "99", "MXN"}));
    return files::Xlsx(sheet, dir_ + name + ".xlsx");
  };
  QueueAux("P1", {{"uno.xlsx", book("uno", 4)}, {"dos.xlsx", book("dos", 3)}});
  Params("ExecuteProcessOldProcess=on\r\n");
  Run();
  // Four rows of the first workbook and one of the second make up the five that are named; the
  // remaining 3 - 1 = 2 are counted. The limit thus applies to the request and not to each
  // workbook.
  EXPECT_EQ(Outcome("P1"),
            "70 OK: 7 líneas; sin clave de contabilización conocida (uno.xlsx, renglones 2 3 4 5; "
            "dos.xlsx, renglones 2 y 2 más)");
}

TEST_F(HalvorinAuxTest, ARequestIsStagedWholeOrNotAtAll) {
  const std::string good = files::Xlsx(
      json::array({Headers(), json::array({"SA", "A312", "", "", "440010", "", 10, 0, "", "", "", "2021/3", "40", "MXN"})}),
      dir_ + "good.xlsx");
  const std::string bad = files::Xlsx(
      json::array({Headers(), json::array({"SA", "B1", "", "", "440010", "", "1,234.50", 0, "", "", "", "2021/3", "40",
                                           "MXN"})}),
      dir_ + "bad.xlsx");
  // The good workbook comes first on purpose: its line is ready or written when the second fails,
  // and it must not remain. In contrast to the reference lists, an amount that cannot be read
  // refuses the load here.
  QueueAux("P1", {{"good.xlsx", good}, {"bad.xlsx", bad}});
  Params("ExecuteProcessOldProcess=on\r\n");
  Run();
  EXPECT_EQ(Outcome("P1"),
            "9 Error: libro bad.xlsx, renglón 2, columna 'amount in local cur.': '1,234.50' no es un importe");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[gl_journals_import_detail]"), "0");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[gl_journals_import_master]"), "0");
  // The files must not be on record as loaded either, or the corrected request would be refused
  // because of good.xlsx.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[xx_loaded_files]"), "0");
  EXPECT_EQ(Value("SELECT COALESCE(xx_polizas, '-') FROM *database*.[electronic_invoice] WHERE Id='EI1'"), "-");

  // A database failure at any point leaves the database as it was and the
  // request at 9; queued again without it, the request stages once.
  Exec("DELETE FROM *database*.[process]");
  Exec("DELETE FROM *database*.[attachments]");
  const std::string second = files::Xlsx(
      json::array({Headers(), json::array({"SA", "12", "", "", "440010", "", 20, 0, "", "", "", "2021/4", "50", "MXN"})}),
      dir_ + "second.xlsx");
  auto seed = [&] {
    for (const char* t : {"process", "attachments", "gl_journals_import_detail", "gl_journals_import_master",
                          "xx_loaded_files"})
      Exec(std::string("DELETE FROM *database*.[") + t + "]");
    Exec("UPDATE *database*.[electronic_invoice] SET [xx_polizas]=NULL, [xx_anio]=NULL, [xx_mes]=NULL");
    QueueAux("P1", {{"good.xlsx", good}, {"second.xlsx", second}});
  };
  // Calls the handler directly, without the driver's run round it, so the fault points cover the
  // load's own statements and nothing else. The session has to be handed over by hand, as Run
  // usually does that.
  auto load = [&] { return addon_.Xls_LoadAndFill_GlJournalsImport("P1"); };
  addon_.SetKVXUserSession(&session_);
  seed();
  const zzz::test::DbCalls calls = zzz::test::CountDbCalls([&] { ASSERT_EQ(load().rfind("OK", 0), 0u); });
  zzz::test::SweepDbFaults(
      calls, seed,
      [&] {
        try {
          load();
        } catch (const std::exception&) {
        }
      },
      [&] {
        EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[gl_journals_import_detail]"), "0");
        EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[gl_journals_import_master]"), "0");
        EXPECT_EQ(Value("SELECT COALESCE(MAX(xx_polizas), '-') FROM *database*.[electronic_invoice]"), "-");
        const std::string outcome = Outcome("P1");
        // Either the failure was written to the request, or writing it failed too and the request
        // is still at 10 without a message. Both allow the reload below, which sets the status
        // back and expects two lines, one from each workbook.
        EXPECT_TRUE(outcome.rfind("9 ", 0) == 0 || outcome == "10 ") << outcome;
        Exec("UPDATE *database*.[process] SET [Status]=10");
        EXPECT_EQ(load().rfind("OK", 0), 0u);
        EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[gl_journals_import_detail]"), "2");
      });
}

TEST_F(HalvorinAuxTest, LimitsTextFilesAndTheHostsLocaleRefuseOrChangeNothing) {
  const json two = json::array({Headers(), json::array({"SA", "Q1", "D:2021-03-04", "", "440010", "", -1.5, 0, "",
                                                        "", "", "2021/3", "50", "MXN"}),
                                json::array({"SA", "Q2", "04.03.2021", "", "440010", "", 2.25, 0, "", "", "",
                                             "2021/3", "40", "MXN"})});
  // Two rows meet the limit of two exactly and must pass; the third workbook has one more and must
  // be refused. They share rows, but differ in content and name, so the refusal cannot be for a
  // repeated load.
  QueueAux("P1", {{"dos.xlsx", files::Xlsx(two, dir_ + "dos.xlsx")}});
  QueueAux("P2", {{"texto.xls", "Type,DocumentNo\nSA,1\n"}});
  QueueAux("P3", {{"tres.xlsx", files::Xlsx(json::array({Headers(), two[1], two[2], two[1]}), dir_ + "tres.xlsx")}});
  zzz::test::WriteFile(dir_ + "server.ini", "[Limits]\r\nLayoutMaxRows=2\r\n");
  addon_.SetKVXUserSession(&session_);
  {
    // Under this locale C functions expect a comma as decimal sign. Amounts such as -1.5 must
    // still be read and written with a point, or the statement or the stored value would be wrong.
    // The block ends the locale before the other loads.
    zzz::test::CommaLocale comma;
    ZZZ_REQUIRE_COMMA_LOCALE(comma);
    EXPECT_EQ(addon_.Xls_LoadAndFill_GlJournalsImport("P1"), "OK: 2 líneas");
  }
  EXPECT_EQ(Outcome("P2"), "10 ");
  EXPECT_EQ(addon_.Xls_LoadAndFill_GlJournalsImport("P2").rfind("Error: libro texto.xls, renglón 1: no se puede abrir", 0),
            0u);
  EXPECT_EQ(addon_.Xls_LoadAndFill_GlJournalsImport("P3"), "Error: la solicitud pasa de 2 renglones (LayoutMaxRows)");
  EXPECT_EQ(Column("SELECT CONCAT_WS('|', NumUnidenPol, Fecha_Poliza, Debe, Haber) FROM "
                   "*database*.[gl_journals_import_detail] ORDER BY NumUnidenPol"),
            (std::vector<std::string>{"Q1|2021-03-04|0.0000|1.5000", "Q2|2021-03-04|2.2500|0.0000"}));
}


// ---- the vendors ------------------------------------------------------------------

class HalvorinVendorTest : public HalvorinRefTest {
 protected:
  void SetUp() override {
    HalvorinRefTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    Exec("DELETE FROM *database*.[xx_bank_key]");
    // V1 exists in C2 beforehand, so loading V1 for C1 must create a second contact and leave this
    // one as it is. The bank codes are stored as plain numbers and appear with three digits on the
    // contact, 2 as 002.
    Exec("INSERT INTO *database*.[contacts_legal_entities] ([Id],[Company],[Name]) VALUES ('V1','C2','OTRA')");
    Exec("INSERT INTO *database*.[xx_bank_key] ([Company],[Bank_key],[Sat_code]) VALUES ('C1',1,2),('C1',2,12),"
         "('C1',3,137),('C2',4,44)");
    addon_.SetKVXUserSession(&session_);
  }
  using Cells = std::vector<zzz::test::XlsCell>;
  static Cells Row(int row, const std::vector<std::string>& texts) {
    Cells out;
    for (size_t c = 0; c < texts.size(); ++c)
      if (!texts[c].empty()) out.push_back(zzz::test::XlsCell::Text(row, static_cast<int>(c) + 1, texts[c]));
    return out;
  }
  static std::string Book(const std::vector<Cells>& rows) {
    Cells all;
    for (const Cells& r : rows) all.insert(all.end(), r.begin(), r.end());
    return zzz::test::XlsFile({{"Hoja1", all}});
  }
  void QueueBooks(const std::string& id, const std::string& type,
                  const std::vector<std::pair<std::string, std::string>>& books) {
    Queue(id, type, {"Halvorin", "x"}, "C1", ++seconds_);
    Attach(id, "proveedores.zip", files::Zip(books));
  }
};

TEST_F(HalvorinVendorTest, VendorsAndTheirBanksLoadIntoTheCompanysContacts) {
  const Cells headers = Row(1, {"Vendor", "Cty", "Name 1", " VAT Registration No. ", "Customer"});
  // The last row repeats the first vendor as "v1": it updates the same contact, so the result has
  // two contacts for three rows counted. Its RFC loses the hyphen, blank and slash but keeps & and
  // Ñ, which are valid in one.
  const std::string vendors = Book({headers, Row(2, {"V1", "MX", "Uno", "XXX", ""}), Row(3, {"V2", "", "Dos", "", "C2"}),
                                    Row(4, {"v1", "MX", "Uno bis", "AAA-010101 A&Ñ/", ""})});
  QueueBooks("P1", "QMR_Vendor", {{"a/prov.xls", vendors}, {"b/nuevo.xlsx", "ignored"}});
  EXPECT_EQ(addon_.Update_Vendors("P1", ""), "OK: 3 proveedores");
  EXPECT_EQ(Outcome("P1"), "70 OK: 3 proveedores");
  // The roles depend on the country: V1 with MX gets 1, V2 without one gets 3. The customer role
  // is set for V2 alone, since just that row names a customer.
  EXPECT_EQ(Column("SELECT CONCAT_WS('|', Id, Company, Name, COALESCE(Country,'-'), COALESCE(Tax_Id,'-'), "
                   "Role_Supplier_Creditor, COALESCE(Role_Customer_Debtor,'-'), COALESCE(xx_customer,'-')) FROM "
                   "*database*.[contacts_legal_entities] ORDER BY Company, Id"),
            (std::vector<std::string>{"V1|C1|Uno bis|MX|AAA010101A&Ñ|1|-|-", "V2|C1|Dos|-|-|3|3|C2",
                                      "V1|C2|OTRA|-|-|-|-"}));

  // The same workbook again is refused; a code beyond its column fails the
  // request whole; a leading empty row loads nothing.
  QueueBooks("P2", "QMR_Vendor", {{"prov.xls", vendors}});
  EXPECT_EQ(addon_.Update_Vendors("P2", ""), "Archivo: prov.xls Cargado Previamnete");
  // The code is 51 characters long, one above the limit, and stands in the second record, so V3 of
  // the first has to be undone with it. The later count of 1 for V3 and V4 is V4 alone.
  QueueBooks("P3", "QMR_Vendor",
             {{"largo.xls", Book({headers, Row(2, {"V3", "MX", "Tres", "", ""}), Row(3, {std::string(51, 'V')})})}});
  EXPECT_EQ(addon_.Update_Vendors("P3", ""),
            "Error: libro largo.xls, registro 2: columna 'vendor': el texto pasa de 50 caracteres");
  QueueBooks("P4", "QMR_Vendor", {{"vacio.xls", Book({headers, Row(3, {"V4", "MX", "Cuatro", "", ""})})}});
  EXPECT_EQ(addon_.Update_Vendors("P4", ""), "OK: 1 proveedores");
  // Entries with the .xlsx ending are passed over in this load, as the ignored one in P1 shows. An
  // archive with nothing else therefore counts as invalid.
  QueueBooks("P5", "QMR_Vendor", {{"solo.xlsx", "an xlsx only"}});
  EXPECT_EQ(addon_.Update_Vendors("P5", ""), "Archivo ZIP Inválido...");
  EXPECT_EQ(Outcome("P5"), "9 Archivo ZIP Inválido...");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[contacts_legal_entities] WHERE Id IN ('V3','V4')"), "1");

  Cells bank = Row(1, {"Vendor", "Bank Key", "Bank Account", "Ctry"});
  Cells numeric{zzz::test::XlsCell::Text(3, 1, "V2"), zzz::test::XlsCell::Number(3, 2, 2),
                zzz::test::XlsCell::Number(3, 3, 12345678901.0)};
  // Records are counted from the first row below the headers, so 4 and 5 in the answer are the
  // sheet's rows 5 and 6. V9 is no vendor of C1 and bank key 4 exists in C2 alone; both are
  // skipped and named while the rest is stored. V2 comes twice and keeps the later row.
  QueueBooks("B1", "QMR_Bank", {{"bancos.xls", Book({bank, Row(2, {"V1", "1", "0123", "MX"}), numeric,
                                                      Row(4, {"V2", "3", "99", "MX"}), Row(5, {"V9", "3", "1", ""}),
                                                      Row(6, {"V1", "4", "1", ""})})}});
  EXPECT_EQ(addon_.Update_Vendors_Bank("B1", ""), "OK: 3 cuentas; sin proveedor o banco: 2 (registros 4 5)");
  EXPECT_EQ(Column("SELECT CONCAT_WS('|', Id, COALESCE(xx_bank_key,'-'), COALESCE(Treasury_Beneficiary_Bank_Account,'-'), "
                   "COALESCE(Treasury_Beneficiary_Bank_Id,'-')) FROM *database*.[contacts_legal_entities] WHERE "
                   "Company='C1' AND Id IN ('V1','V2') ORDER BY Id"),
            (std::vector<std::string>{"V1|1|0123|002", "V2|3|99|137"}));
  // The first record is valid and would set V1's account to 777. Since the second fails, the check
  // below still expects 0123 from the earlier load.
  QueueBooks("B2", "QMR_Bank", {{"malo.xls", Book({bank, Row(2, {"V1", "2", "777", ""}), Row(3, {"V2", "x", "", ""})})}});
  EXPECT_EQ(addon_.Update_Vendors_Bank("B2", ""),
            "Error: libro malo.xls, registro 2: columna 'bank key': 'x' no es un número entero");
  EXPECT_EQ(Value("SELECT Treasury_Beneficiary_Bank_Account FROM *database*.[contacts_legal_entities] WHERE "
                  "Company='C1' AND Id='V1'"),
            "0123");
}

// A sheet writes only what it carries: a column it lacks or an empty RFC
// cell leaves the contact's value (the received CFDI find their vendor by
// its RFC), the roles follow the contact's own country when the sheet has
// none; a bank account in a number cell is written in whole digits.
TEST_F(HalvorinVendorTest, ASheetKeepsWhatItDoesNotCarry) {
  Exec(
      "INSERT INTO *database*.[contacts_legal_entities] ([Id],[Company],[Name],[Tax_Id],[Country],"
      "[Role_Supplier_Creditor]) VALUES ('V7','C1','Proveedor Siete','PSI010101AB1','MX',1)");
  const char* contact =
      "SELECT CONCAT_WS('|', COALESCE(Name,'-'), COALESCE(Country,'-'), COALESCE(Tax_Id,'-'), "
      "Role_Supplier_Creditor, COALESCE(Role_Customer_Debtor,'-'), COALESCE(xx_customer,'-'), "
      "COALESCE(Treasury_Beneficiary_Bank_Account,'-')) FROM *database*.[contacts_legal_entities] WHERE "
      "Company='C1' AND Id='V7'";
  // The loads run one after the other on the same contact, so each expected text builds on the one
  // before: the customer from the first sheet must still be there after the second, which has no
  // such column.
  const struct {
    bool banks;
    std::vector<Cells> rows;
    const char* contact;
  } loads[] = {
      {false, {Row(1, {"Vendor", "Customer"}), Row(2, {"V7", "K7"})}, "Proveedor Siete|MX|PSI010101AB1|1|1|K7|-"},
      {false,
       {Row(1, {"Vendor", "Name 1", "Cty", "VAT Registration No."}), Row(2, {"V7", "Siete SA", "MX", " "})},
       "Siete SA|MX|PSI010101AB1|1|1|K7|-"},
      {true,
       {Row(1, {"Vendor", "Bank Key", "Bank Account"}),
        Row(2, {"V7", "1"}),
        {zzz::test::XlsCell::Number(2, 3, 137180000012345678.0)}},
       "Siete SA|MX|PSI010101AB1|1|1|K7|137180000012345680"},
  };
  int n = 0;
  for (const auto& l : loads) {
    const std::string id = "P" + std::to_string(++n);
    SCOPED_TRACE(id);
    // Each sheet gets a file name of its own, as a name that was already loaded would be refused
    // before the sheet is read.
    QueueBooks(id, l.banks ? "QMR_Bank" : "QMR_Vendor", {{"hoja" + id + ".xls", Book(l.rows)}});
    const std::string answer = l.banks ? addon_.Update_Vendors_Bank(id, "") : addon_.Update_Vendors(id, "");
    EXPECT_EQ(answer.rfind("OK: 1 ", 0), 0u) << answer;
    EXPECT_EQ(Value(contact), l.contact);
  }
}

}  // namespace
}  // namespace kvx::addons
