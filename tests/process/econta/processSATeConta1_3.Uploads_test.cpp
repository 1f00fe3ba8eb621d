// The chart of accounts and trial-balance uploads of the e-accounting
// process, on the test script's MariaDB: sheets in CSV, .xlsx (written by
// openpyxl) and .xls (tests/support/XlsWriter.h) inside zip attachments of
// files_inbox and process rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "core/KVX.Currency.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "platform/ZipArchive.h"
#include "process/KVX.ProcessErrors.h"
#include "process/econta/KVX.EContaSheet.h"
#include "process/econta/processSATeConta1_3.h"
#include "support/CommaLocale.h"
#include "support/DbFaultSweep.h"
#include "support/StatementFiles.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"
#include "support/XlsWriter.h"

namespace {

namespace fs = std::filesystem;
using kvx::SQLLiteral;
using kvx::process::econta::TprocessSATeConta1_3;

// The accented letters are UTF-8 bytes written as hex escapes, which holds only while the next
// letter is no hex digit, as the l here. Tests compare this text whole or as a prefix.
const std::string kZipInvalid = "Archivo ZIP Inv\xC3\xA1lido...";
const std::string kNoSheets = "Error: El archivo ZIP no contiene archivos CSV, XLS o XLSX";
const std::string kCannotLoad = "Error: No se puede cargar el archivo";
const std::string kNoAccountColumn = "Error: El archivo debe tener la columna Account para poder procesarlo";
// Incomplete on purpose: a test appends the line number and ": ", as in kUnknownAtLine + "4: ",
// and compares it as a prefix, because the database's own message follows.
const std::string kUnknownAtLine = "Error desconocido en la l\xC3\xADnea: ";

// One archive member. A name ending in a slash, such as "cuentas/", stands for a folder and
// carries no bytes.
struct Entry {
  std::string name, bytes;
};

// A zip archive of the entries, in order.
std::string Zip(const std::vector<Entry>& entries) {
  auto zip = platform::ZipArchive::OpenMemory("");
  for (const Entry& e : entries) zip->AddBytes(e.name, e.bytes);
  // Closing comes before reading the bytes, since a zip's central directory is written after its
  // last entry.
  zip->Close();
  return zip->Bytes();
}

// Gives each test a session, a controller and the process object over emptied tables. A test seeds
// rows with the helpers, calls the process directly, then reads the tables back as text through
// Value, Rows and what is built on them.
class EContaUploadTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    // A skip or fatal failure in the base SetUp returns only from that function, so it has to be
    // asked for here before the database is touched.
    if (IsSkipped() || HasFatalFailure()) return;
    zzz::test::UseTestDatabases(session, Db(), &controller, "E1");
    // The trailing slash matters, because paths are built from root by plain concatenation.
    root = zzz::test::MakeTempDir("econta-upload") + "/";
    // The process gets a folder of its own below root, so that TempFolderEmpty sees its working
    // files and not the sheets the tests write into root.
    controller.TempDirectory = root + "tmp/";
    fs::create_directories(controller.TempDirectory);
    // Rows left by an earlier test would disturb the counts and whole-table comparisons. The
    // journals table is not in this list; the test that uses it empties it itself.
    for (const char* t : {"process", "files_inbox", "attachments", "legal_entities", "gl_accounts", "trial_balances"})
      Exec(std::string("DELETE FROM *database*.[") + t + "]");
    Company("C01", "");
    // The process works through this session, so it must be set before a test makes its first
    // upload call.
    process.SetKVXUserSession(&session);
  }
  void TearDown() override {
    // Done here as well as in the tests, so that a test that ended early cannot leave a fault
    // armed for the next one.
    platform::DisarmAllFaults();
    session.ParametersEntitySet("");
  }

  // ASSERT needs a void function and returns only from this helper: a failed statement marks the
  // test as failed, but the test's next line still runs.
  void Exec(const std::string& sql) { ASSERT_EQ(session.ExecuteQuery(&x, sql), "OK") << sql; }
  std::string Value(const std::string& sql) {
    dac::TUniQuery q;
    EXPECT_EQ(session.OpenDataset(&q, sql, "", "", "t"), "OK") << sql;
    if (q.IsEmpty()) return "<none>";
    return q.Fields(0).IsNull() ? "<null>" : q.Fields(0).AsString();
  }
  // Every row of `sql`, its columns joined by "|".
  std::vector<std::string> Rows(const std::string& sql) {
    // The order is the query's own, so callers that compare whole lists sort in SQL. A "|" inside
    // a value cannot be told from the separator.
    dac::TUniQuery q;
    EXPECT_EQ(session.OpenDataset(&q, sql, "", "", "t"), "OK") << sql;
    std::vector<std::string> out;
    for (q.First(); !q.Eof(); q.Next()) {
      std::string line;
      for (int i = 0; i < q.FieldCount(); ++i)
        line += (i ? "|" : "") + (q.Fields(i).IsNull() ? std::string("<null>") : q.Fields(i).AsString());
      out.push_back(line);
    }
    return out;
  }
  // The config text is the INI content stored with the company; the semicolon case sets its
  // delimiter there. The id goes through SQLLiteral, which lets a test use a company such as C'1.
  void Company(const std::string& id, const std::string& config) {
    Exec("INSERT INTO *database*.[legal_entities] ([Id],[Name],[Tax_Id],[Config_File]) VALUES (" + SQLLiteral(id) +
         ",'Uno','EKU9003173C9'," + SQLLiteral(config) + ")");
  }
  // The id is the row's key and the number is what a sheet's Account column holds; tests keep the
  // two different to see which one was stored. Level goes into the statement unquoted, so it must
  // be a number.
  void Account(const std::string& id, const std::string& number, const std::string& description,
               const std::string& company = "C01", const std::string& level = "3") {
    Exec("INSERT INTO *database*.[gl_accounts] ([Id],[Company],[Account],[Description],[Level],[Creditor],"
         "[InActive_Record]) VALUES (" +
         SQLLiteral(id) + "," + SQLLiteral(company) + "," + SQLLiteral(number) + "," + SQLLiteral(description) + "," +
         level + ",0,0)");
  }
  void Attach(const std::string& link, const std::string& name, const std::string& bytes) {
    dac::TUniQuery q;
    // The condition is never true: the query brings the table's columns without rows, and the new
    // row is appended to that empty set. The file's bytes thus travel as a field value and not
    // inside SQL text.
    ASSERT_EQ(session.OpenDataset(&q, "SELECT * FROM *database*.[attachments] WHERE 1=0", "", "", "t"), "OK");
    q.Append();
    q.FieldByName("Id").SetAsString(session.NewId10());
    // The link is the Id of the files_inbox or process row the attachment belongs to; without it
    // the upload finds no archive.
    q.FieldByName("Link_Id").SetAsString(link);
    q.FieldByName("File_Name").SetAsString(name);
    q.FieldByName("File").SetAsBytes(bytes);
    q.FieldByName("File_DateTime").SetAsDateTime(kvx::EncodeDate(2023, 5, 2));
    q.Post();
  }
  // A files_inbox row as the inbox sweep files it.
  void Inbox(const std::string& id, const std::string& action, const std::string& company = "C01") {
    // Status 10 is a queued row. The tests expect 70 after a good upload and 9 after a refused
    // one.
    Exec("INSERT INTO *database*.[files_inbox] ([Id],[Company],[Action],[Status],[Upload_DateTime]) VALUES (" +
         SQLLiteral(id) + "," + SQLLiteral(company) + "," + SQLLiteral(action) + ",10,'2023-05-02 10:00:00')");
  }
  // The process counterpart of Inbox. Its outcome text ends up in Last_Status_Info, where
  // files_inbox has Last_Status.
  void Request(const std::string& id, const std::string& type, const std::string& company = "C01") {
    Exec("INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Request_DateTime]) VALUES (" +
         SQLLiteral(id) + "," + SQLLiteral(type) + "," + SQLLiteral(company) + ",10,'2023-05-02 10:00:00')");
  }
  std::string InboxColumn(const std::string& id, const std::string& column) {
    // The column name is joined in as it is, so pass only literal names; the id is quoted.
    return Value("SELECT [" + column + "] FROM *database*.[files_inbox] WHERE [Id]=" + SQLLiteral(id));
  }
  std::string ProcessColumn(const std::string& id, const std::string& column) {
    return Value("SELECT [" + column + "] FROM *database*.[process] WHERE [Id]=" + SQLLiteral(id));
  }
  // The company's chart: account, description, level, inactive mark, in
  // account order.
  std::vector<std::string> Chart(const std::string& company = "C01") {
    // Adding 0 makes the inactive mark come back as a number, so an inactive account reads
    // "1000|Caja|3|1". The Id settles the order among accounts of equal number.
    return Rows("SELECT [Account],[Description],[Level],[InActive_Record]+0 FROM *database*.[gl_accounts] WHERE "
                "[Company]=" +
                SQLLiteral(company) + " ORDER BY [Account],[Id]");
  }
  std::vector<std::string> Lines() {
    // Covers all companies, so a line filed under a wrong one shows up. Sorting is by the stored
    // Account text, which puts "2000" and "7777" before "AC1105".
    return Rows(
        "SELECT [Company],[Trial_Balance_Version],[Year],[Month],[Account],[Beginning_Balance],[Debits],[Credits],"
        "[Ending_Balance],[Status] FROM *database*.[trial_balances] ORDER BY [Account],[Id]");
  }
  bool TempFolderEmpty() {
    // Folders are passed over: an empty working folder may stay behind, a file in it may not.
    for (const auto& e : fs::recursive_directory_iterator(controller.TempDirectory))
      if (e.is_regular_file()) return false;
    return true;
  }
  std::string XlsxOf(const nlohmann::json& rows) {
    // The workbook is written straight into root, outside the controller's temporary folder, so it
    // does not count as a leftover.
    return zzz::test::statements::Xlsx(rows, root + "sheet.xlsx");
  }

  // The session is given the controller's address and the process the session's. Members are
  // destroyed in reverse order, so this order keeps each one alive longer than its user.
  kvx::TKVXServerController controller;
  kvx::TKVXUserSession session;
  dac::TUniQuery x;
  TprocessSATeConta1_3 process;
  std::string root;
};

// ---- chart of accounts --------------------------------------------------

const std::string kChartCsv =
    "Account,Description,Company,Color,Level,Id,Status\r\n"
    "2000,Proveedores nuevos,XX,Rojo,2,ZZ,9\r\n"
    ",,,,,,\r\n"
    "3000,Capital,,,1,,\r\n";

// The chart after kChartCsv over the stored 1000 and 2000.
const std::vector<std::string> kChartAfter = {"1000|Caja|3|1", "2000|Proveedores nuevos|2|0", "3000|Capital|1|0"};

// Stored 1000 and 2000, a file of 2000 and 3000 (a header of no column, the
// columns Id, Company and Status ignored, a blank row no account) in a
// folder of the archive beside a .txt entry: 1000 ends inactive, 2000 is
// rewritten, 3000 is new with a new Id and the request's company; the same
// file again changes nothing. Each sheet format and delimiter gives the same
// chart, also under a comma locale.
TEST_F(EContaUploadTest, ChartUploadReplacesTheCompanysAccountsInEveryFormat) {
  // The .xlsx case needs a real workbook, which Python writes, so the requirement is checked
  // before any case runs.
  ZZZ_REQUIRE(!zzz::test::statements::Python().empty(), "python3 with openpyxl");
  using zzz::test::XlsCell;
  // Rows and columns count from 1. The accounts are numeric cells here, yet must arrive as the
  // text "2000" and "3000", with no decimals.
  const std::string xls = zzz::test::XlsFile({{"Hoja1",
                                               {XlsCell::Text(1, 1, "Account"), XlsCell::Text(1, 2, "Description"),
                                                XlsCell::Text(1, 3, "Level"), XlsCell::Number(2, 1, 2000),
                                                XlsCell::Text(2, 2, "Proveedores nuevos"), XlsCell::Number(2, 3, 2),
                                                XlsCell::Number(3, 1, 3000), XlsCell::Text(3, 2, "Capital"),
                                                XlsCell::Number(3, 3, 1)}}});
  // Numbers shown "2,000.00" are read by their value.
  const std::string xlsx = XlsxOf(nlohmann::json::array(
      {{"Account", "Description", "Level"}, {2000, "Proveedores nuevos", 2}, {3000, "Capital", 1}}));
  // The entry is the sheet's path inside the archive and config the company's INI text. Between
  // them the cases cover a sheet in a folder, an extension in capitals, bare line feeds and a
  // delimiter with spaces around it.
  struct Case {
    std::string name, entry, bytes, config;
  } cases[] = {
      {"csv", "cuentas/glcc2021.csv", kChartCsv, ""},
      {"semicolon", "glcc.CSV", "Account;Description;Level\n2000;Proveedores nuevos;2\n3000;Capital;1\n",
       "[processSATeConta1_3]\r\nDelimiter= ; \r\n"},
      {"xlsx", "cuentas/glcc2021.xlsx", xlsx, ""},
      {"xls", "glcc2021.xls", xls, ""},
  };
  for (bool comma : {false, true}) {
    // An optional, so that the locale is set in the second pass only and stays in force until that
    // pass ends.
    std::optional<zzz::test::CommaLocale> locale;
    if (comma) {
      locale.emplace();
      // A machine without such a locale ends the loop here; the first pass has already checked all
      // formats.
      if (!locale->Active()) break;
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name + (comma ? " under a comma locale" : ""));
      Exec("DELETE FROM *database*.[gl_accounts]");
      Exec("DELETE FROM *database*.[files_inbox]");
      Exec("DELETE FROM *database*.[attachments]");
      // The company is stored anew in each case because its config, and with it the delimiter,
      // changes.
      Exec("DELETE FROM *database*.[legal_entities]");
      Company("C01", c.config);
      Account("A1", "1000", "Caja");
      Account("A2", "2000", "Proveedores");
      // Company C02 has the same number 1000. A statement that forgot to filter by company would
      // mark this account inactive too.
      Account("B1", "1000", "Otra empresa", "C02");
      Inbox("F1", "SatUpdCC");
      // The text entry carries an account 9999, which would appear in the chart if entries of
      // other kinds were read.
      Attach("F1", "glcc.zip", Zip({{"cuentas/", ""}, {c.entry, c.bytes}, {"leeme.txt", "Account\n9999\n"}}));
      ASSERT_EQ(process.Update_GL_Accounts("F1"), "OK");
      EXPECT_EQ(InboxColumn("F1", "Status"), "70");
      EXPECT_EQ(InboxColumn("F1", "Last_Status"), "OK");
      EXPECT_EQ(Chart(), kChartAfter);
      // The stored row is updated in place. Its Id must survive, because trial-balance lines and
      // journals refer to accounts by Id.
      EXPECT_EQ(Value("SELECT [Id] FROM *database*.[gl_accounts] WHERE [Account]='2000'"), "A2");
      // Ten characters show an Id made by the system; the sheet's own Id column is ignored.
      EXPECT_EQ(Value("SELECT LENGTH([Id]) FROM *database*.[gl_accounts] WHERE [Account]='3000'"), "10");
      EXPECT_EQ(Chart("C02"), std::vector<std::string>{"1000|Otra empresa|3|0"}) << "another company's chart";
      EXPECT_TRUE(TempFolderEmpty());

      // Back to queued with the same attachment. This time 3000 already exists and must be
      // updated, not added again, and 1000 must stay inactive.
      Exec("UPDATE *database*.[files_inbox] SET [Status]=10");
      ASSERT_EQ(process.Update_GL_Accounts("F1"), "OK");
      EXPECT_EQ(Chart(), kChartAfter) << "loaded twice";
    }
  }
}

// A refused or failing upload leaves the chart as it was and ends the row
// at 9 with its reason; so does a failing second file after a good first.
TEST_F(EContaUploadTest, RefusedOrFailingChartUploadLeavesTheChartUntouched) {
  // Longer than the Description column takes, so the database refuses the row after an earlier one
  // has gone in.
  const std::string too_long(300, 'x');
  struct Case {
    std::string name;
    std::vector<Entry> entries;  // empty: no attachment
    std::string raw;             // an attachment that is no archive
    std::string outcome;
  } cases[] = {
      {"no attachment", {}, "", kZipInvalid},
      {"no archive", {}, "Account\n3000\n", kZipInvalid},
      {"no sheet in the archive", {{"glcc.txt", "Account\n3000\n"}}, "", kNoSheets},
      {"header account in lower case", {{"glcc.csv", "account,Description\n3000,Capital\n"}}, "", kNoAccountColumn},
      {"second file without Account",
       {{"a.csv", "Account,Description\n3000,Capital\n"}, {"b.csv", "Description\nSin cuenta\n"}},
       "",
       kNoAccountColumn},
      {"no workbook", {{"glcc.xlsx", "Account,Description\n3000,Capital\n"}}, "", kCannotLoad},
      {"a description beyond its column",
       {{"glcc.csv", "Account,Description\n3000,Capital\n\n4000," + too_long + "\n"}},
       "",
       kUnknownAtLine + "4: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DELETE FROM *database*.[gl_accounts]");
    Exec("DELETE FROM *database*.[files_inbox]");
    Exec("DELETE FROM *database*.[attachments]");
    Account("A1", "1000", "Caja");
    Account("A2", "2000", "Proveedores");
    Inbox("F1", "SATUpdCC");
    if (!c.entries.empty()) Attach("F1", "glcc.zip", Zip(c.entries));
    if (!c.raw.empty()) Attach("F1", "glcc.zip", c.raw);
    const std::string answer = process.Update_GL_Accounts("F1");
    // Compared by its beginning, since some reasons go on with a message from the database.
    EXPECT_TRUE(answer.starts_with(c.outcome)) << answer;
    EXPECT_EQ(InboxColumn("F1", "Status"), "9");
    // The row must hold the same full text the caller got, not just the expected beginning.
    EXPECT_EQ(InboxColumn("F1", "Last_Status"), answer);
    // Both marks are still 0, so marking the absent accounts inactive was undone or never done,
    // and no account 3000 is left from the rows that were good.
    EXPECT_EQ(Chart(), (std::vector<std::string>{"1000|Caja|3|0", "2000|Proveedores|3|0"}));
    EXPECT_TRUE(TempFolderEmpty());
  }
  // An Id without a row gives an answer of its own; there is no row to carry a status.
  EXPECT_EQ(process.Update_GL_Accounts("NADA"), "Error: No recs");
}

// Values from the file reach the statements only as values: a quote in the
// company, an Account cell that reads as SQL, an entry named to climb out of
// the working folder.
TEST_F(EContaUploadTest, HostileChartValuesStayValues) {
  Company("C'1", "");
  Account("A1", "1000", "Caja", "C'1");
  // An account of another company: had the quote in C'1 or the cell's OR widened a condition, this
  // row would be changed or marked inactive.
  Account("A2", "2000", "Proveedores", "C01");
  Inbox("F1", "SATUpdCC", "C'1");
  Attach("F1", "glcc.zip",
         Zip({{"..\\..\\x.csv", "Account,Description\n1' OR '1'='1,Inyectada\n1000,Caja\n"}}));
  ASSERT_EQ(process.Update_GL_Accounts("F1"), "OK");
  // The sheet has no Level column: the new account gets Null there, while the stored 1000 keeps
  // its 3.
  EXPECT_EQ(Chart("C'1"), (std::vector<std::string>{"1' OR '1'='1|Inyectada|<null>|0", "1000|Caja|3|0"}));
  EXPECT_EQ(Chart("C01"), std::vector<std::string>{"2000|Proveedores|3|0"});
  EXPECT_FALSE(fs::exists(root + "x.csv"));
  // Since root ends in a slash, the first parent_path only drops that slash and the second one
  // climbs, so this looks in the folder above the test's own.
  EXPECT_FALSE(fs::exists(fs::path(root).parent_path().parent_path() / "x.csv"));
  EXPECT_TRUE(TempFolderEmpty());
}

// A database failure at each statement or commit, or a working file that
// cannot be written: the chart is replaced whole with the row at 70, or
// untouched with the row at 9 and its reason, or untouched with the row
// queued.
TEST_F(EContaUploadTest, ChartUploadFailureAtEveryPointLeavesNothingHalfWritten) {
  const std::vector<std::string> before = {"1000|Caja|3|0", "2000|Proveedores|3|0"};
  // The sweep needs the same starting state for each failure, as the run before may have replaced
  // the chart or changed the row's status.
  auto seed = [&] {
    Exec("DELETE FROM *database*.[gl_accounts]");
    Exec("DELETE FROM *database*.[files_inbox]");
    Exec("DELETE FROM *database*.[attachments]");
    Account("A1", "1000", "Caja");
    Account("A2", "2000", "Proveedores");
    Inbox("F1", "SATUpdCC");
    Attach("F1", "glcc.zip", Zip({{"glcc.csv", kChartCsv}}));
  };
  // An injected failure may leave the upload as an exception. It is swallowed because the tables,
  // not the return value, decide whether the run was right.
  auto run = [&] {
    try {
      process.Update_GL_Accounts("F1");
    } catch (const std::exception&) {
    }
  };
  // The status says which chart to expect: 70 means the whole new one, and 9 or 10 the old one
  // untouched. A new chart under a row not at 70, or the reverse, fails.
  auto check = [&] {
    const std::string status = InboxColumn("F1", "Status");
    if (status == "70") {
      EXPECT_EQ(Chart(), kChartAfter);
    } else {
      if (status == "9")
        EXPECT_NE(InboxColumn("F1", "Last_Status"), "");
      else
        EXPECT_EQ(status, "10");
      EXPECT_EQ(Chart(), before);
    }
    EXPECT_TRUE(TempFolderEmpty());
  };
  seed();
  // A run without faults measures how many database calls an upload makes; the sweep takes these
  // counts to know where to fail.
  auto counts = zzz::test::CountDbCalls([&] { ASSERT_EQ(process.Update_GL_Accounts("F1"), "OK"); });
  zzz::test::SweepDbFaults(counts, seed, run, check);

  seed();
  // Armed after seeding, so that the fault falls on the upload's own working file.
  platform::ArmFault(platform::FaultPoint::WriteFile, 1);
  const std::string answer = process.Update_GL_Accounts("F1");
  // Disarmed before the checks.
  platform::DisarmAllFaults();
  EXPECT_TRUE(answer.starts_with(kUnknownAtLine + "0: ")) << answer;
  EXPECT_EQ(InboxColumn("F1", "Status"), "9");
  EXPECT_EQ(Chart(), before);
}

// ---- trial balance --------------------------------------------------------

const std::string kBalanceCsv =
    "Trial_Balance_Version,Year,Month,Account,Beginning_Balance,Debits,Credits,Ending_Balance,Id,Company,Status,"
    "Nota\r\n"
    "V1,2023,04,1105,100,\"1,250.75\",50.5,1300.25,X,XX,9,libre\r\n"
    "V1,2023,04,2000,0,0,10,10,,,,\r\n"
    ",,,,,,,,,,,\r\n"
    "V1,2023,04,7777,,,,,,,,\r\n";

// The lines of kBalanceCsv: 1105 is the one account of that number (its
// Id), 2000 has two accounts and 7777 none (their numbers); Status by its
// default; empty amounts Null.
const std::vector<std::string> kBalanceLines = {
    "C01|V1|2023|04|2000|0|0|10|10|70",
    "C01|V1|2023|04|7777|<null>|<null>|<null>|<null>|70",
    "C01|V1|2023|04|AC1105|100|1250.75|50.5|1300.25|70",
};

// A files_inbox request and a process request load the same file: one line
// per data row with a new Id and the request's company, the outcome in the
// column of each table, no delivery time; the same file again doubles the
// lines. A header "account" in lower case is loaded without the look-up.
TEST_F(EContaUploadTest, TrialBalanceUploadLoadsEveryRowOfTheFile) {
  Account("AC1105", "1105", "Bancos");
  Account("AC2000", "2000", "Proveedores");
  Account("AD2000", "2000", "Proveedores bis");
  // The number 7777 exists, but under C02 only. The look-up must stay within the request's
  // company, so the line keeps the number.
  Account("OT7777", "7777", "Otra empresa", "C02");
  Inbox("F1", "SatUpdBC");
  // The attachment is a zip although its name ends in .csv: for trial balances that extension
  // tells the format of the sheet inside.
  Attach("F1", "glbc2023.csv", Zip({{"glbc2023.csv", kBalanceCsv}}));
  // The second argument names the table the request lives in, and with it the columns that receive
  // the outcome.
  ASSERT_EQ(process.Unzip_Files_GL_Trial_Balances("F1", "files_inbox"), "OK");
  EXPECT_EQ(InboxColumn("F1", "Status"), "70");
  EXPECT_EQ(InboxColumn("F1", "Last_Status"), "OK");
  EXPECT_EQ(Lines(), kBalanceLines);
  // Three different Ids of ten characters, one for each data row; the X in the file's Id column
  // was not taken.
  EXPECT_EQ(Value("SELECT COUNT(DISTINCT [Id]) FROM *database*.[trial_balances] WHERE LENGTH([Id])=10"), "3");
  EXPECT_TRUE(TempFolderEmpty());

  Request("P1", "SATUpTB");
  // The entry's name has no sheet extension at all, so the format can come only from the
  // attachment's name, here in capitals.
  Attach("P1", "balanza.CSV", Zip({{"cualquiera.bin", kBalanceCsv}}));
  ASSERT_EQ(process.Unzip_Files_GL_Trial_Balances("P1", "process"), "OK");
  EXPECT_EQ(ProcessColumn("P1", "Status"), "70");
  EXPECT_EQ(ProcessColumn("P1", "Last_Status_Info"), "OK");
  EXPECT_EQ(ProcessColumn("P1", "Delivery_DateTime"), "<null>");
  // Uploads add lines and do not replace those of the same month and version: 3 from the inbox and
  // 3 from this request.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[trial_balances]"), "6") << "loaded twice";

  // A workbook's numbers by their stored value, not as shown ("2,023.00",
  // "1,250.76").
  if (!zzz::test::statements::Python().empty()) {
    Exec("DELETE FROM *database*.[trial_balances]");
    Request("P3", "SATUpTB");
    Attach("P3", "balanza.xlsx",
           Zip({{"b.xlsx", XlsxOf(nlohmann::json::array({{"Trial_Balance_Version", "Year", "Month", "Account", "Debits"},
                                                         {"V2", 2023, 4, 1105, 1250.755}}))}}));
    ASSERT_EQ(process.Unzip_Files_GL_Trial_Balances("P3", "process"), "OK");
    // Month is "4" here and "04" in the CSV: the numeric cell has no leading zero to keep. Columns
    // missing from the sheet stay Null.
    EXPECT_EQ(Lines(), std::vector<std::string>{"C01|V2|2023|4|AC1105|<null>|1250.755|<null>|<null>|70"});
  }

  Exec("DELETE FROM *database*.[trial_balances]");
  Request("P2", "SATUpTB");
  Attach("P2", "b.csv", Zip({{"b.csv", "account,Debits\n1105,5\n"}}));
  ASSERT_EQ(process.Unzip_Files_GL_Trial_Balances("P2", "process"), "OK");
  // With the look-up this would read AC1105, as that account is in the chart.
  EXPECT_EQ(Value("SELECT [Account] FROM *database*.[trial_balances]"), "1105");
}

// A request that cannot be loaded ends at 9 with its reason and no line of
// its file: a row that fails after good ones takes them back with it.
TEST_F(EContaUploadTest, RefusedOrFailingTrialBalanceUploadKeepsNoLine) {
  Account("AC1105", "1105", "Bancos");
  // Longer than the version column takes, which makes the database refuse the row.
  const std::string too_long(60, 'v');
  struct Case {
    std::string name, file_name;
    std::vector<Entry> entries;
    std::string raw, outcome;
  } cases[] = {
      {"no attachment", "", {}, "", kZipInvalid},
      {"no archive", "b.csv", {}, "Year\n2023\n", kZipInvalid},
      {"a text file", "b.txt", {{"b.txt", kBalanceCsv}}, "", kCannotLoad},
      {"no workbook", "b.xlsx", {{"b.xlsx", kBalanceCsv}}, "", kCannotLoad},
      {"a version beyond its column",
       "b.csv",
       {{"b.csv", "Trial_Balance_Version,Account\nV1,1105\n" + too_long + ",1105\n"}},
       "",
       kUnknownAtLine + "3: "},
      {"a month that reads as SQL", "b.csv", {{"b.csv", "Month,Account\n3 OR 1=1,1105\n"}}, "", kUnknownAtLine + "2: "},
  };
  for (const Case& c : cases) {
    // Each case runs for both tables, since each has its own column for the reason.
    for (const char* table : {"files_inbox", "process"}) {
      SCOPED_TRACE(c.name + " in " + table);
      Exec("DELETE FROM *database*.[files_inbox]");
      Exec("DELETE FROM *database*.[process]");
      Exec("DELETE FROM *database*.[attachments]");
      const bool inbox = std::string(table) == "files_inbox";
      if (inbox)
        Inbox("R1", "SATUpdBC");
      else
        Request("R1", "SATUpTB");
      if (!c.entries.empty()) Attach("R1", c.file_name, Zip(c.entries));
      if (!c.raw.empty()) Attach("R1", c.file_name, c.raw);
      const std::string answer = process.Unzip_Files_GL_Trial_Balances("R1", table);
      EXPECT_TRUE(answer.starts_with(c.outcome)) << answer;
      EXPECT_EQ(inbox ? InboxColumn("R1", "Status") : ProcessColumn("R1", "Status"), "9");
      EXPECT_EQ(inbox ? InboxColumn("R1", "Last_Status") : ProcessColumn("R1", "Last_Status_Info"), answer);
      EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[trial_balances]"), "0");
      EXPECT_TRUE(TempFolderEmpty());
    }
  }
  EXPECT_EQ(process.Unzip_Files_GL_Trial_Balances("NADA", "process"), "Error: No recs");
  EXPECT_EQ(process.Unzip_Files_GL_Trial_Balances("NADA", "files_inbox"), "Error: No recs");
}

// Lines and status must be stored together: a row at 70 has all its lines, and a row at 9 or still
// queued has none.
TEST_F(EContaUploadTest, TrialBalanceUploadFailureAtEveryPointLeavesAllOrNone) {
  Account("AC1105", "1105", "Bancos");
  // The lines are deleted too, because uploads add to them and a rerun would count more than 3.
  // The chart is seeded once, as this upload only reads it.
  auto seed = [&] {
    Exec("DELETE FROM *database*.[trial_balances]");
    Exec("DELETE FROM *database*.[files_inbox]");
    Exec("DELETE FROM *database*.[attachments]");
    Inbox("F1", "SATUpdBC");
    Attach("F1", "glbc.csv", Zip({{"glbc.csv", kBalanceCsv}}));
  };
  auto run = [&] {
    try {
      process.Unzip_Files_GL_Trial_Balances("F1", "files_inbox");
    } catch (const std::exception&) {
    }
  };
  auto check = [&] {
    const std::string status = InboxColumn("F1", "Status");
    const std::string lines = Value("SELECT COUNT(*) FROM *database*.[trial_balances]");
    if (status == "70") {
      // The sheet has four rows under its header, and the blank one gives no line.
      EXPECT_EQ(lines, "3");
    } else {
      if (status == "9")
        EXPECT_NE(InboxColumn("F1", "Last_Status"), "");
      else
        EXPECT_EQ(status, "10");
      EXPECT_EQ(lines, "0");
    }
    EXPECT_TRUE(TempFolderEmpty());
  };
  seed();
  auto counts =
      zzz::test::CountDbCalls([&] { ASSERT_EQ(process.Unzip_Files_GL_Trial_Balances("F1", "files_inbox"), "OK"); });
  zzz::test::SweepDbFaults(counts, seed, run, check);

  seed();
  platform::ArmFault(platform::FaultPoint::WriteFile, 1);
  const std::string answer = process.Unzip_Files_GL_Trial_Balances("F1", "files_inbox");
  platform::DisarmAllFaults();
  EXPECT_TRUE(answer.starts_with("Error desconocido: ")) << answer;
  EXPECT_EQ(InboxColumn("F1", "Status"), "9");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[trial_balances]"), "0");
}

// An archive that inflates beyond the budget is refused before it is all
// read, for either upload, and nothing of it is stored.
TEST_F(EContaUploadTest, ArchivesBeyondTheInflateBudgetAreRefused) {
  Account("A1", "1000", "Caja");
  // The budget is shared by the whole program, so the old value is kept to be put back for later
  // tests.
  const platform::InflateBudget saved = platform::DefaultInflateBudget();
  // The first limit is 1 << 20, or 1,048,576 bytes, well below the sheet built next.
  platform::SetDefaultInflateBudget({uint64_t{1} << 20, 200});
  // The padding is 3 << 20, or 3,145,728 spaces. It compresses to very little, so the attachment
  // is small and passes the limit only when inflated.
  const std::string big = "Account,Description\n1105,Bancos\n" + std::string(3 << 20, ' ');
  Inbox("F1", "SATUpdCC");
  Attach("F1", "glcc.zip", Zip({{"glcc.csv", big}}));
  Inbox("F2", "SATUpdBC");
  Attach("F2", "glbc.csv", Zip({{"glbc.csv", big}}));
  const std::string chart = process.Update_GL_Accounts("F1");
  const std::string balance = process.Unzip_Files_GL_Trial_Balances("F2", "files_inbox");
  // Both answers are taken first and the budget restored before anything is checked.
  platform::SetDefaultInflateBudget(saved);
  // The added space shows that a detail follows the usual message, unlike the plain text given for
  // an attachment that is no archive.
  EXPECT_TRUE(chart.starts_with(kZipInvalid + " ")) << chart;
  EXPECT_TRUE(balance.starts_with(kZipInvalid + " ")) << balance;
  EXPECT_EQ(InboxColumn("F1", "Status"), "9");
  EXPECT_EQ(InboxColumn("F2", "Status"), "9");
  EXPECT_EQ(Chart(), std::vector<std::string>{"1000|Caja|3|0"});
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[trial_balances]"), "0");
  EXPECT_TRUE(TempFolderEmpty());
}

// The queue serves the uploads of both tables (the inbox writes the action
// in mixed case) in one pass; a kind no queue serves stays queued.
TEST_F(EContaUploadTest, QueueServesTheUploads) {
  Account("AC1105", "1105", "Bancos");
  Inbox("F1", "SatUpdCC");
  Attach("F1", "glcc.zip", Zip({{"glcc.csv", "Account,Description\n1105,Bancos nuevos\n"}}));
  Inbox("F2", "SatUpdBC");
  // Not an archive, so this request fails between two good ones and shows that a failure does not
  // stop the pass.
  Attach("F2", "glbc.xlsx", "no es un zip");
  Request("P1", "SATUpTB");
  Attach("P1", "b.csv", Zip({{"b.csv", "Account,Debits\n1105,5\n"}}));
  // A process type that the queue does not know; its row must be left as it is.
  Request("P2", "SATOtro1");
  // A served request adds nothing to the answer, while a failed one adds a bar and its reason. Of
  // the three served here only F2 fails.
  EXPECT_EQ(process.Execute_Bulk(), "|" + kZipInvalid);
  EXPECT_EQ(InboxColumn("F1", "Status"), "70");
  EXPECT_EQ(Chart(), std::vector<std::string>{"1105|Bancos nuevos|3|0"});
  EXPECT_EQ(InboxColumn("F2", "Status"), "9");
  EXPECT_EQ(ProcessColumn("P1", "Status"), "70");
  // The chart upload renamed account 1105 but kept its Id, so the look-up finds AC1105 whichever
  // upload is served first.
  EXPECT_EQ(Value("SELECT [Account] FROM *database*.[trial_balances]"), "AC1105");
  EXPECT_EQ(ProcessColumn("P2", "Status"), "10");
}

// ---- from the ledger to the file ------------------------------------------

// A month of posted journals summed per account by one query, uploaded as
// CSV (amounts with thousands separators), passes the check, and the file's
// Debe, Haber and SaldoFin are those sums.
TEST_F(EContaUploadTest, JournalSumsUploadedPassTheCheckAndReachTheFile) {
  // SetUp does not empty this table, and rows left in it would change the sums.
  Exec("DELETE FROM *database*.[gl_journals_detail]");
  Exec("INSERT INTO *database*.[gl_accounts] ([Id],[Company],[Account],[Description],[Level],[Creditor],"
       "[InActive_Record]) VALUES ('A1','C01','1105','Bancos',1,0,0),('A2','C01','2105','Proveedores',1,1,0),"
       "('A3','C01','4105','Ventas',1,1,0)");
  // D7 has status 10 and D8 belongs to month 05. Their 999 must not reach the sums, and would
  // stand out if it did.
  Exec("INSERT INTO *database*.[gl_journals_detail] ([Id],[Company],[Year],[Month],[Status],[Account],[Debit],"
       "[Credit]) VALUES ('D1','C01','2023','04',70,'A1',1234.5,0),('D2','C01','2023','04',70,'A3',0,1234.5),"
       "('D3','C01','2023','04',70,'A1',0,300.25),('D4','C01','2023','04',70,'A2',300.25,0),"
       "('D5','C01','2023','04',70,'A2',0,10000),('D6','C01','2023','04',70,'A1',10000,0),"
       "('D7','C01','2023','04',10,'A1',999,0),('D8','C01','2023','05',70,'A1',999,0)");
  // The ending balance follows the account's nature. For 1105 it is 11234.5 - 300.25 = 10934.25,
  // debits less credits; for the creditor account 2105 it is 10000 - 300.25 = 9699.75, credits
  // less debits.
  const std::vector<std::string> sums = Rows(
      "SELECT a.[Account], SUM(d.[Debit]), SUM(d.[Credit]), "
      "IF(a.[Creditor]=1, SUM(d.[Credit])-SUM(d.[Debit]), SUM(d.[Debit])-SUM(d.[Credit])) "
      "FROM *database*.[gl_journals_detail] d JOIN *database*.[gl_accounts] a ON a.[Id]=d.[Account] "
      "WHERE d.[Company]='C01' AND d.[Year]='2023' AND d.[Month]='04' AND d.[Status]=70 "
      "GROUP BY a.[Account], a.[Creditor] ORDER BY a.[Account]");
  ASSERT_EQ(sums.size(), 3u);
  std::string csv = "Trial_Balance_Version,Year,Month,Account,Beginning_Balance,Debits,Credits,Ending_Balance\r\n";
  // Puts a comma before each full group of three digits of the whole part: "11234.50" has five, so
  // the comma falls before the third and gives "11,234.50". The quotes keep that comma from
  // splitting the CSV cell. Meant for amounts that are not negative.
  const auto thousands = [](const std::string& amount) {
    const std::string whole = amount.substr(0, amount.find('.'));
    std::string out;
    for (size_t i = 0; i < whole.size(); ++i) {
      if (i && (whole.size() - i) % 3 == 0) out += ",";
      out += whole[i];
    }
    return "\"" + out + amount.substr(whole.size()) + "\"";
  };
  for (const std::string& row : sums) {
    std::vector<std::string> f;
    // Cuts the row at each bar. At the last field bar becomes the row's length, so the next start
    // lies past the end and the loop stops; an empty last field is still kept.
    for (size_t at = 0, bar; at <= row.size(); at = bar + 1) {
      bar = row.find('|', at);
      if (bar == std::string::npos) bar = row.size();
      f.push_back(row.substr(at, bar - at));
    }
    // The beginning balance is 0, so the ending balance equals the month's movement. It goes in
    // without separators, next to amounts that have them.
    csv += "V1,2023,4," + f[0] + ",0," + thousands(f[1]) + "," + thousands(f[2]) + "," + f[3] + "\r\n";
  }
  Inbox("F1", "SATUpdBC");
  Attach("F1", "glbc.csv", Zip({{"glbc.csv", csv}}));
  ASSERT_EQ(process.Unzip_Files_GL_Trial_Balances("F1", "files_inbox"), "OK");

  // Year, month and version repeat what the CSV holds, "2023", "4" and "V1", so that the request
  // finds the uploaded lines.
  Exec("INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Parameters_0],[Parameters_1],"
       "[Parameters_2],[Parameters_4],[Request_DateTime]) VALUES ('B1','SATBalanz1','C01',10,'2023','4','N','V1',"
       "'2023-05-02 10:00:00')");
  // The check runs before the file is made, on the same request.
  ASSERT_EQ(process.ValidaBalanza("B1"), "OK");
  ASSERT_EQ(process.CreateXMLBalanza("B1"), "OK");
  dac::TUniQuery q;
  ASSERT_EQ(session.OpenDataset(&q, "SELECT [Delivery_File] FROM *database*.[process] WHERE [Id]='B1'", "", "", "t"),
            "OK");
  // Read as bytes, since the stored file is searched exactly as it was delivered.
  const std::string file = q.Fields(0).AsBytes();
  for (const std::string& row : sums) {
    SCOPED_TRACE(row);
    std::vector<std::string> f;
    for (size_t at = 0, bar; at <= row.size(); at = bar + 1) {
      bar = row.find('|', at);
      if (bar == std::string::npos) bar = row.size();
      f.push_back(row.substr(at, bar - at));
    }
    // The file shows two decimals whatever the database returned, so 11234.5 has to be looked for
    // as "11234.50".
    const auto cents = [](const std::string& amount) { return kvx::Currency::Parse(amount)->ToString(2); };
    const std::string line = "NumCta=\"" + f[0] + "\" SaldoIni=\"0.00\" Debe=\"" + cents(f[1]) + "\" Haber=\"" +
                             cents(f[2]) + "\" SaldoFin=\"" + cents(f[3]) + "\"";
    EXPECT_NE(file.find(line), std::string::npos) << file;
  }
  // One line for each summed account: nothing was lost or loaded twice.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[trial_balances]"), std::to_string(sums.size()));
}

// ---- cells ----------------------------------------------------------------

// Each kind of column and what a cell gives it; unset is "<unset>".
TEST(EContaSheetCells, CellsConvertByTheColumnsType) {
  using kvx::process::econta::CellLiteral;
  using kvx::process::econta::TSheetCell;
  // A cell is its text and, for workbook numbers, the stored value. Slashed dates are read day
  // first, so 05/03/2021 is 5 March. The serial 44260.75 is the same day with its fraction
  // dropped, and 0.5 of a day is 12:00:00. An int cell of "12.7" gives 0, not 12.
  struct Case {
    std::string type;
    TSheetCell cell;
    std::string literal;
  } cases[] = {
      {"decimal", {" 1,234.50 ", {}}, "1234.5"},
      {"decimal", {"1250.75", 1250.75}, "1250.75"},
      {"decimal", {"abc", {}}, "0"},
      {"decimal", {"", {}}, "<unset>"},
      {"int", {"12.7", {}}, "0"},
      {"int", {"1,234", {}}, "1234"},
      {"tinyint", {" -1 ", {}}, "-1"},
      {"int", {"   ", {}}, "<unset>"},
      {"date", {"05/03/2021", {}}, "'2021-03-05'"},
      {"date", {"2021-03-05", {}}, "'2021-03-05'"},
      {"datetime", {"05/03/2021 13:45", {}}, "'2021-03-05'"},
      {"date", {"44260", 44260.75}, "'2021-03-05'"},
      {"time", {"7:05", {}}, "'07:05:00'"},
      {"time", {"13:45:10", {}}, "'13:45:10'"},
      {"time", {"0.5", 0.5}, "'12:00:00'"},
      {"varchar", {"  Caja  ", {}}, "'Caja'"},
      {"varchar", {"", {}}, "''"},
      {"varchar", {"1' OR '1'='1", {}}, "'1'' OR ''1''=''1'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type + " \"" + c.cell.text + "\"");
    // No value means that the column is left out. A blank decimal or int cell does that, while a
    // blank varchar gives an empty text.
    EXPECT_EQ(CellLiteral(c.type, c.cell).value_or("<unset>"), c.literal);
  }
  // These throw and so refuse the row: a day that does not exist, a word as a date, hour 25 and a
  // decimal of twenty nines. A word in a decimal column, by contrast, gives 0 above. The literal
  // is not used here.
  for (const Case& c : std::vector<Case>{{"date", {"31/02/2021", {}}, ""},
                                         {"date", {"mañana", {}}, ""},
                                         {"time", {"25:00", {}}, ""},
                                         {"decimal", {"99999999999999999999", {}}, ""}}) {
    SCOPED_TRACE(c.type + " \"" + c.cell.text + "\"");
    EXPECT_THROW(CellLiteral(c.type, c.cell), kvx::process::ERowRefused);
  }
}

}  // namespace
