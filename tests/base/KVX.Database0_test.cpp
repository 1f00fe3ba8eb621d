/*
 * Checks the database layer from statement text to live server. Statements are written with
 * placeholders and bracketed names; ExpandSQLMacros turns them into the server's dialect, and the
 * literal helpers write values in a form that this expansion leaves alone. TKVXDatabase0 joins
 * both: it connects with properties that can be read from an ini file, expands and runs
 * statements, and answers "OK" or an error text, while a refused connection raises. The first
 * tests need no server; the fixtures further down connect to a real one, and some tests arm faults
 * that must be disarmed afterwards.
 */
#include "base/KVX.Database0.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

#include "base/KVX.SQLLiteral.h"
#include "platform/Crypto.h"
#include "platform/Data.UniQuery.h"
#include "platform/Data.VirtualTable.h"
#include "platform/FaultPoints.h"
#include "support/Scramble.h"
#include "support/TestPeers.h"
#include "support/TestSession.h"

namespace {

using kvx::ExpandSQLMacros;
using kvx::TKVXDatabase0;
using kvx::TKVXDBProviderName;
using kvx::TKVXUserSesionParams;

// The values differ from one another so that an expanded text shows which one a placeholder took:
// *globaldatabase* gives glob, *database* ent01, *entityid* E1, *company* C01, *user* and *userid*
// U7, *businessunit* BU3.
TKVXUserSesionParams Params() {
  auto p = TKVXUserSesionParams::Create("glob", "ent01", "E1", "C01", "U7", "BU3", "SP");
  return p;
}

TEST(ExpandSQLMacros, MySQLCases) {
  struct Case {
    const char* sql;
    const char* filter;
    const char* current_id;
    const char* expected;
  };
  // An empty filter becomes 1=1, so WHERE *filter* stays valid. *limitmssql* leaves nothing on
  // MySQL, hence the two spaces after SELECT. The filter is SQL, so its own brackets and
  // placeholders are expanded; the current id is a value, so its quotes and backslashes are
  // doubled and the rest is kept.
  static const Case kCases[] = {
      {"SELECT [Config_File], [Id] FROM *database*.[legal_entities] WHERE [Id]='*company*' ", "", "",
       "SELECT `Config_File`, `Id` FROM ent01.`legal_entities` WHERE `Id`='C01' "},
      {"SELECT * FROM t WHERE *filter* *limit*", "", "", "SELECT * FROM t WHERE 1=1 LIMIT 500"},
      {"SELECT *limitmssql* * FROM t WHERE *filter*", "[Status]=10 AND Company='*company*'", "",
       "SELECT  * FROM t WHERE `Status`=10 AND Company='C01'"},
      {"SELECT 1 FROM t WHERE [Id]='*currentid*'", "", "a]b\\c", "SELECT 1 FROM t WHERE `Id`='a]b\\\\c'"},
      {"SELECT 1 FROM t WHERE [Id]='*currentid*'", "", "x' OR '1'='1",
       "SELECT 1 FROM t WHERE `Id`='x'' OR ''1''=''1'"},
      {"SELECT 1 FROM t WHERE [Id]='*currentid*'", "", "[/*x*/]", "SELECT 1 FROM t WHERE `Id`='[/*x*/]'"},
      {"SELECT *user*,*userid*,*businessunit*,*entityid*\r\nFROM *globaldatabase*.x", "", "",
       "SELECT U7,U7,BU3,E1\r\nFROM glob.x"},
      // A value is put in once and never read again: placeholders' and
      // marks' texts inside it stay as they were.
      {"WHERE [Id]='*currentid*'", "", "[company]", "WHERE `Id`='[company]'"},
      {"WHERE [Id]='*currentid*'", "", "a*company*b*limit*", "WHERE `Id`='a*company*b*limit*'"},
      {"WHERE [Id]='*currentid*'", "", "*OpenBracket**BackSlash*", "WHERE `Id`='*OpenBracket**BackSlash*'"},
      {"WHERE *filter*", "[Id]='*currentid*'", "*filter*", "WHERE `Id`='*filter*'"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(ExpandSQLMacros(c.sql, c.filter, c.current_id, TKVXDBProviderName::KVXMySQL, Params()), c.expected);
  }
}

// SQL Server keeps the brackets, loses the backticks and takes the limit as TOP 500 through
// *limitmssql*, so *limit* leaves nothing there. Oracle gets the whole statement wrapped in a
// ROWNUM query, and SQLite a LIMIT with double-quoted names.
TEST(ExpandSQLMacros, OtherServerKindsAndUnsafeDatabaseNames) {
  auto p = Params();
  EXPECT_EQ(ExpandSQLMacros("SELECT *limitmssql* [a] FROM `t` *limit*", "", "", TKVXDBProviderName::KVXSQLServer, p),
            "SELECT TOP 500 [a] FROM t ");
  EXPECT_EQ(ExpandSQLMacros("SELECT [a] FROM t *limit*", "", "", TKVXDBProviderName::KVXOracle, p),
            "SELECT * FROM (SELECT \"a\" FROM t ) WHERE ROWNUM<=500");
  EXPECT_EQ(ExpandSQLMacros("SELECT [a] FROM t *limit*", "", "", TKVXDBProviderName::KVXSQLite, p),
            "SELECT \"a\" FROM t LIMIT 500");
  // A database name goes into the statement as an identifier, not inside a quoted literal, so one
  // that holds a blank and a semicolon raises instead of being escaped.
  p.EntityDatabase = "ent01.x; DROP";
  EXPECT_THROW(ExpandSQLMacros("SELECT 1 FROM *database*.t", "", "", TKVXDBProviderName::KVXMySQL, p),
               dac::EDatabaseError);
  p.CompanyId = "C'1";
  // p still holds the refused database name, but this statement has no *database*, so only the
  // company's quote matters.
  EXPECT_EQ(ExpandSQLMacros("WHERE c='*company*'", "", "", TKVXDBProviderName::KVXMySQL, p), "WHERE c='C''1'");
}

TEST(SQLLiteral, ReadableWhenPlainHexWhenTranslationCouldTouchIt) {
  struct Case {
    std::string value, expected;
  };
  // Brackets, asterisks, backslashes and line breaks mean something to the translation, so a value
  // with one of them is written whole in hex: "a[b]" becomes the bytes 61 5B 62 5D. A lone quote
  // is just doubled.
  static const Case kCases[] = {
      {"Año", "'Año'"},
      {"O'Brien", "'O''Brien'"},
      {"", "''"},
      {"a[b]", "_utf8mb4 X'615B625D'"},
      {"*company*", "_utf8mb4 X'2A636F6D70616E792A'"},
      {"c:\\x", "_utf8mb4 X'633A5C78'"},
      {"l1\r\nl2", "_utf8mb4 X'6C310D0A6C32'"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(kvx::SQLLiteral(c.value), c.expected);
  }
  EXPECT_EQ(kvx::SQLLiteral(int64_t{-42}), "-42");
  EXPECT_EQ(kvx::SQLLiteral(*kvx::Currency::Parse("1234.50")), "1234.5");
  EXPECT_EQ(kvx::SQLDateTimeLiteral(kvx::EncodeDateTime(2024, 2, 29, 13, 45, 7)), "'2024-02-29 13:45:07'");
}

// A row's columns as one statement; an update with no condition never
// reaches the server.
TEST(SQLLiteral, RowStatementsFromColumnLists) {
  // The list's order fixes the order in both statements, and the values are already SQL text: a
  // plain string put here would go in unquoted.
  const kvx::TSQLColumns columns = {{"Status", kvx::SQLLiteral(70)}, {"Last_Status_Info", kvx::SQLLiteral("O'K")}};
  EXPECT_EQ(kvx::SQLInsertStatement("process", columns),
            "INSERT INTO *database*.[process] ([Status],[Last_Status_Info]) VALUES (70,'O''K')");
  EXPECT_EQ(kvx::SQLUpdateStatement("process", columns, "[Id]=" + kvx::SQLLiteral("P1")),
            "UPDATE *database*.[process] SET [Status]=70,[Last_Status_Info]='O''K' WHERE [Id]='P1'");
  // A condition of blanks counts as none, and an UPDATE without a condition would change every
  // row.
  EXPECT_THROW(kvx::SQLUpdateStatement("process", columns, " "), std::invalid_argument);
  EXPECT_THROW(kvx::SQLUpdateStatement("process", {}, "[Id]='P1'"), std::invalid_argument);
}

// Many rows under one column list: every value a literal as given (quotes
// doubled, a text the translation would touch in hex, Null as NULL); a row
// that does not fit the columns refuses the whole statement.
TEST(SQLLiteral, ManyRowsUnderOneColumnList) {
  const std::vector<std::string> columns = {"Id", "Amount", "Note"};
  EXPECT_EQ(kvx::SQLInsertRowsStatement("gl_journals_detail", columns,
                                        {{kvx::SQLLiteral("D1"), kvx::SQLLiteral(kvx::Currency::FromInt(-12)), "NULL"},
                                         {kvx::SQLLiteral("D2"), kvx::SQLLiteral(7), kvx::SQLLiteral("it's")},
                                         {kvx::SQLLiteral("D3"), kvx::SQLLiteral(0), kvx::SQLLiteral("a*b")}}),
            "INSERT INTO *database*.[gl_journals_detail] ([Id],[Amount],[Note]) VALUES ('D1',-12,NULL),"
            "('D2',7,'it''s'),('D3',0," +
                kvx::SQLLiteral("a*b") + ")");
  EXPECT_EQ(kvx::SQLLiteral("a*b").rfind("_utf8mb4 X'", 0), 0u);
  EXPECT_EQ(kvx::SQLInsertRowsStatement("process", {"Id"}, {{kvx::SQLLiteral("P1")}}),
            kvx::SQLInsertStatement("process", {{"Id", kvx::SQLLiteral("P1")}}))
      << "one row reads as the single-row builder's";
  // In the last case the row fits the list, none to none, so it is the empty column list itself
  // that is refused.
  const struct {
    const char* what;
    std::vector<std::string> columns;
    kvx::TSQLRows rows;
  } refused[] = {
      {"a short row", columns, {{"'D1'", "1", "NULL"}, {"'D2'", "2"}}},
      {"a long row", columns, {{"'D1'", "1", "NULL", "4"}}},
      {"no rows", columns, {}},
      {"no columns", {}, {{}}},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(kvx::SQLInsertRowsStatement("gl_journals_detail", c.columns, c.rows), std::invalid_argument);
  }
}

using zzz::test::Scramble;

TEST(DecryptText, UnscramblesWithTheKeyIndex) {
  for (int key : {1, 7, 64, 65}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(kvx::DecryptText(Scramble("zzz_local-pw", key), key), "zzz_local-pw");
  }
  EXPECT_EQ(kvx::DecryptText(Scramble("clave", 65), 1), "clave") << "an index above 64 counts as 1";
  EXPECT_NE(kvx::DecryptText(Scramble("clave", 3), 4), "clave");
  EXPECT_EQ(kvx::DecryptText("!!!", 1), "") << "not Base64 after the substitution";
}

TEST(EncryptText, IsReadBackByDecryptText) {
  const std::string texts[] = {"zzz_local-pw", "contraseña ¿sí?", "", "<RSAKeyValue><Modulus>tmec</Modulus>"};
  // 0 and 65 lie outside 1 to 64, so the round trip must hold for out-of-range indexes too; the
  // empty text must also survive it.
  for (int key : {0, 1, 11, 64, 65}) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(std::to_string(key) + " " + text);
      EXPECT_EQ(kvx::DecryptText(kvx::EncryptText(text, key), key), text);
    }
  }
  EXPECT_NE(kvx::EncryptText("clave", 11), platform::Base64Encode("clave")) << "scrambled, not plain Base64";
  // With Table2 one entry short the tables are unusable, and the answer is an empty text, not a
  // partly scrambled one.
  kvx::TKVXScrambleTables broken = kvx::TKVXScrambleTables::BuiltIn();
  broken.Table2.pop_back();
  EXPECT_EQ(kvx::EncryptText("clave", 11, broken), "");
}

TEST(LoadINIFileParams, ReadsTheConnectionFile) {
  std::string dir = zzz::test::MakeTempDir("dbini");
  struct Case {
    const char* text;
    TKVXDBProviderName provider;
    int port;
    bool monitor;
  };
  // Letter case in the provider's name does not matter. Monitor=yes counts as off, and a Port that
  // is missing or no number gives 0.
  static const Case kCases[] = {
      {"[DatabaseConnection]\nProvider=mysql\nPort=3307\nMonitor=ON\n", TKVXDBProviderName::KVXMySQL, 3307, true},
      {"[DatabaseConnection]\nProvider=db2\nPort=abc\nMonitor=yes\n", TKVXDBProviderName::KVXOracle, 0, false},
      {"[DatabaseConnection]\nProvider=MSSQL\n", TKVXDBProviderName::KVXSQLServer, 0, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    zzz::test::WriteFile(dir + "/db.ini", c.text);
    kvx::TKVXDBConnectionProperties p;
    // Preset to a value that the known names would change, so that an unknown provider such as db2
    // is seen to leave the property as it was.
    p.ProviderName = TKVXDBProviderName::KVXOracle;
    p.LoadINIFileParams(dir + "/db.ini");
    EXPECT_EQ(p.ProviderName, c.provider);
    EXPECT_EQ(p.Port, c.port);
    EXPECT_EQ(p.MonitorActive, c.monitor);
  }
  // The plain Password is empty and PasswordEncrypt holds the scrambled one, so the password must
  // come from the latter. Its byte F1 is ñ in the ANSI code page, which becomes C3 B1 in UTF-8.
  zzz::test::WriteFile(dir + "/db.ini", "[DatabaseConnection]\r\nServer=h\r\nUser=u\r\nPassword=\r\nPasswordEncrypt=" +
                                           Scramble("pw\xF1", 7) + "\r\n[GlobalDatabase]\r\nDatabase=g1\r\n");
  kvx::TKVXDBConnectionProperties p;
  p.LoadINIFileParams(dir + "/db.ini");
  EXPECT_EQ(p.Password, "pw\xC3\xB1") << "scrambled bytes read as ANSI text";
  EXPECT_EQ(p.GlobalDatabase, "g1");
  EXPECT_EQ(p.UserName, "u");
  EXPECT_EQ(p.ReportAccount.UserName, "") << "no report account unless the file names one";
  EXPECT_EQ(p.ReportAccount.MaxStatementSeconds, kvx::kReportMaxStatementSeconds);
  zzz::test::WriteFile(dir + "/db.ini", "[DatabaseConnection]\r\nUser=u\r\n[ReportConnection]\r\nUser=r\r\n"
                                        "PasswordEncrypt=" + Scramble("rpw", 7) + "\r\nMaxStatementTime=30\r\n");
  p.LoadINIFileParams(dir + "/db.ini");
  EXPECT_EQ(p.UserName, "u");
  EXPECT_EQ(p.ReportAccount.UserName, "r");
  EXPECT_EQ(p.ReportAccount.Password, "rpw");
  EXPECT_EQ(p.ReportAccount.MaxStatementSeconds, 30);
  std::string utf16be = "\xFE\xFF";  // decoded as "server.ini" is (DecodeTextFileBytes)
  // Big-endian UTF-16 of ASCII text has a zero byte before each character. The braces matter, as
  // += with a C string would add nothing for the zero.
  for (char c : std::string_view("[DatabaseConnection]\nServer=h16\n")) utf16be += {'\0', c};
  zzz::test::WriteFile(dir + "/db.ini", utf16be);
  p.LoadINIFileParams(dir + "/db.ini");
  EXPECT_EQ(p.Server, "h16");
  kvx::TKVXDBConnectionProperties untouched;
  untouched.Server = "keep";
  untouched.LoadINIFileParams(dir + "/missing.ini");
  EXPECT_EQ(untouched.Server, "keep");
}

TEST(LoadINIFileParams, LinkKeysFailClosed) {
  std::string dir = zzz::test::MakeTempDir("dbini");
  struct Case {
    const char* keys;
    bool tls;
    bool verify;
    int read_seconds;
    int write_seconds;
  };
  const int kRead = kvx::kDatabaseReadTimeoutSeconds, kWrite = kvx::kDatabaseWriteTimeoutSeconds;
  // Without keys TLS is off but the server check is on, ready for when TLS is switched on.
  // Timeouts that are zero, negative, not numbers or too large for an int fall back to the
  // defaults; 99999999999 is past 2147483647.
  static const Case kCases[] = {
      {"", false, true, kRead, kWrite},
      {"TLS=on\nReadTimeout=30\nWriteTimeout=5\n", true, true, 30, 5},
      {"TLS=TRUE\nTLSVerifyServer=\n", true, true, kRead, kWrite},
      {"TLS=1\nTLSVerifyServer=Off\n", true, false, kRead, kWrite},
      {"TLS=off\nTLSVerifyServer=no\n", false, false, kRead, kWrite},
      // A value that reads as neither keeps the link safe.
      {"TLS=enabled\nTLSVerifyServer=maybe\n", true, true, kRead, kWrite},
      {"ReadTimeout=0\nWriteTimeout=-5\n", false, true, kRead, kWrite},
      {"ReadTimeout=abc\nWriteTimeout=99999999999\n", false, true, kRead, kWrite},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.keys);
    zzz::test::WriteFile(dir + "/db.ini", std::string("[DatabaseConnection]\nTLSCAFile=/etc/ca.pem\n") + c.keys);
    kvx::TKVXDBConnectionProperties p;
    p.LoadINIFileParams(dir + "/db.ini");
    EXPECT_EQ(p.Tls, c.tls);
    EXPECT_EQ(p.TlsCAFile, "/etc/ca.pem");
    EXPECT_EQ(p.TlsVerifyServer, c.verify);
    EXPECT_EQ(p.ReadTimeoutSeconds, c.read_seconds);
    EXPECT_EQ(p.WriteTimeoutSeconds, c.write_seconds);
  }
  // The report account's link is the main one's, its statements bounded by
  // MaxStatementTime and waiting at least as long as they may run.
  zzz::test::WriteFile(dir + "/db.ini",
                       "[DatabaseConnection]\nUser=main\nPassword=m\nTLS=on\nTLSCAFile=/etc/ca.pem\n"
                       "ReadTimeout=10\n[ReportConnection]\nUser=rep\nPassword=r\nMaxStatementTime=120\n");
  kvx::TKVXDBConnectionProperties p;
  p.LoadINIFileParams(dir + "/db.ini");
  kvx::TKVXDBConnectionProperties report = p.ReportAccountProperties();
  EXPECT_EQ(report.UserName, "rep");
  EXPECT_EQ(report.Password, "r");
  EXPECT_TRUE(report.Tls);
  EXPECT_EQ(report.TlsCAFile, "/etc/ca.pem");
  EXPECT_TRUE(report.TlsVerifyServer);
  // The main link's 10 seconds would cut off a report that may run 120; 180 leaves the server time
  // to end the statement first.
  EXPECT_EQ(report.ReadTimeoutSeconds, 180);
  EXPECT_EQ(report.StatementTimeLimitSeconds, 120);
  EXPECT_EQ(p.StatementTimeLimitSeconds, 0) << "the main account's statements are the server's own";
}

// Connects db for each test and records in sent the statements handed to the server, so a test can
// compare the exact text. q is declared after db, so it is destroyed while db still exists.
class Database0Test : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db.DBConnectionProperties = zzz::test::TestConnectionProperties(Db(), true);
    db.MonitorSink = [this](std::string_view sql) { sent.emplace_back(sql); };
    ASSERT_TRUE(db.DBConnect());
    db.SetEntityDatabase(Db().Entity());
    db.SetCompanyId("C01");
    ASSERT_EQ(db.ExecuteQuery(&q, "DELETE FROM *database*.[process]"), "OK");
    // What connecting and the DELETE sent must not count in a test that expects one statement.
    sent.clear();
  }
  TKVXDatabase0 db;
  dac::TUniQuery q;
  std::vector<std::string> sent;
};

TEST_F(Database0Test, StatementReachesTheServerExpandedAndTagged) {
  // A bracket pasted into a literal would be translated; through the helper
  // it stays.
  ASSERT_EQ(db.ExecuteQuery(&q, "INSERT INTO *database*.[legal_entities] (Id, Config_File) VALUES ('C01', " +
                                    kvx::SQLLiteral("[A]") + ")"),
            "OK");
  sent.clear();
  // The last argument goes in front of the statement as a comment, so the text sent names where it
  // came from.
  ASSERT_EQ(db.OpenDataset(&q, "SELECT [Config_File], [Id] FROM *database*.[legal_entities] WHERE [Id]='*company*' ",
                           "", "", "LoginEntity04"),
            "OK");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], "/*LoginEntity04*/SELECT `Config_File`, `Id` FROM " + Db().Entity() +
                         ".`legal_entities` WHERE `Id`='C01'");
  EXPECT_EQ(q.FieldByName("Config_File").AsString(), "[A]");

  // An empty SQL runs the query's own text, expanded and tagged.
  q.SetSQL("SELECT COUNT(*) AS N FROM *database*.[legal_entities]\r\nWHERE *filter*");
  sent.clear();
  // Blanks count as an empty SQL, so the text set on q runs; the line break in it is kept.
  ASSERT_EQ(db.OpenDataset(&q, "  ", "", "", "Own"), "OK");
  EXPECT_EQ(sent.at(0), "/*Own*/SELECT COUNT(*) AS N FROM " + Db().Entity() + ".`legal_entities`\r\nWHERE 1=1");
  EXPECT_EQ(q.FieldByName("N").AsInteger(), 1);
  // A line comment ends at its line: what follows it is still the statement.
  ASSERT_EQ(db.OpenDataset(&q, "SELECT 1 AS a -- the first\r\n, 2 AS b # the second\r\n, 3 AS c", "", "", "C"), "OK");
  EXPECT_EQ(q.FieldByName("c").AsInteger(), 3);
  // *limitmssql* leaves nothing on MySQL, so there is no statement to run: the answer is an error
  // without detail and q is left closed.
  EXPECT_EQ(db.OpenDataset(&q, "*limitmssql*", "", "", "Empty"), "Error:");
  EXPECT_FALSE(q.Active());
}

TEST_F(Database0Test, QuotesInIdsAndFiltersStayValues) {
  // Two escapings are at work: C++ turns x\\\\y into x\\y, which the server stores as x\y. The
  // doubled quote gives q'1.
  ASSERT_EQ(db.ExecuteQuery(&q, "INSERT INTO *database*.[process] (Id, Parameters_0) VALUES ('ok1', 'a'), ('q''1', 'b'),"
                                " ('x\\\\y', 'c')"),
            "OK");
  struct Case {
    const char* current_id;
    int rows;
  };
  // If a quote in the id ended the literal, the first case would return all three rows and "ok1'
  // -- " one; as values they match nothing.
  static const Case kCases[] = {{"x' OR '1'='1", 0}, {"q'1", 1}, {"x\\y", 1}, {"ok1' -- ", 0}, {"ok1", 1}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.current_id);
    ASSERT_EQ(db.OpenDataset(&q, "SELECT * FROM *database*.[process] WHERE [Id]='*currentid*'", "", c.current_id, "T"),
              "OK");
    EXPECT_EQ(q.RecordCount(), c.rows);
  }
  // A filter built with the safe-literal helper, whatever the value holds.
  for (std::string v : {"q'1", "x\\y", "nope' OR 1=1 OR '", "*company*[x]/*"}) {
    SCOPED_TRACE(v);
    ASSERT_EQ(db.OpenDataset(&q, "SELECT * FROM *database*.[process] WHERE *filter*", "[Id]=" + kvx::SQLLiteral(v), "",
                             "T"),
              "OK");
    // Only two of the four values name a row; the others must match nothing, even the one with OR
    // 1=1.
    EXPECT_EQ(q.RecordCount(), v == "q'1" || v == "x\\y" ? 1 : 0);
  }
  // The server reads a current id back exactly as it was, whatever it holds.
  for (std::string v : {"[company]", "a*company*b*user*", "*OpenBracket*\\'", "l1\r\nl2\r", "/*x*/ ]["}) {
    SCOPED_TRACE(v);
    // Selecting the literal itself shows the value after the server has parsed it, so escaping
    // errors appear that a row count of 0 would hide.
    ASSERT_EQ(db.OpenDataset(&q, "SELECT '*currentid*' AS V", "", v, "T"), "OK");
    EXPECT_EQ(q.FieldByName("V").AsString(), v);
  }
}

// A file's bytes go in as a byte literal and come back as they were: a
// zero byte, bytes that are no UTF-8, the statement's own marks and CR LF.
TEST_F(Database0Test, BytesLiteralKeepsEveryByte) {
  // The length 4 keeps the leading zero byte, which would end a C string: 00, FF, z as 7A and the
  // quote as 27.
  EXPECT_EQ(kvx::SQLBytesLiteral(std::string("\x00\xFFz'", 4)), "X'00FF7A27'");
  EXPECT_EQ(kvx::SQLBytesLiteral(""), "X''");
  // C3 opens a two-byte UTF-8 character and "(" cannot continue it, so a text conversion on the
  // way would alter the bytes.
  const std::string files[] = {std::string("PK\x03\x04\x00\x00\xC3(", 8), "*database*[x]/*'\\\r\n", ""};
  for (const std::string& bytes : files) {
    SCOPED_TRACE(::testing::PrintToString(bytes));
    ASSERT_EQ(db.ExecuteQuery(&q, "DELETE FROM *database*.[attachments]"), "OK");
    ASSERT_EQ(db.ExecuteQuery(&q, kvx::SQLInsertStatement("attachments", {{"Id", kvx::SQLLiteral("A1")},
                                                                          {"File", kvx::SQLBytesLiteral(bytes)}})),
              "OK");
    ASSERT_EQ(db.OpenDataset(&q, "SELECT [File], LENGTH([File]) AS N FROM *database*.[attachments]", "", "", "T"),
              "OK");
    EXPECT_EQ(q.FieldByName("File").AsBytes(), bytes);
    EXPECT_EQ(q.FieldByName("N").AsInteger(), static_cast<int64_t>(bytes.size()));
  }
  // SetUp empties only process, so this table is cleared here for later tests.
  ASSERT_EQ(db.ExecuteQuery(&q, "DELETE FROM *database*.[attachments]"), "OK");
}

TEST_F(Database0Test, FailingStatementAnswersTheErrorText) {
  std::string answer =
      db.OpenDataset(&q, "SELECT *\r\nFROM *database*.[no_table] WHERE [Id]='*currentid*'", "", "z", "RefX");
  // The name of q is empty, which leaves its blanks standing: three before the class here, and
  // dsNamed between them further down. The statement is quoted as sent, tag included, with its
  // line break turned into a blank.
  EXPECT_EQ(answer, "Error:   EDBStatementError,Table '" + Db().Entity() + ".no_table' doesn't exist SQL:/*RefX*/SELECT * FROM " +
                        Db().Entity() + ".`no_table` WHERE `Id`='z'");
  EXPECT_FALSE(q.Active());
  q.SetName("dsNamed");
  answer = db.ExecuteQuery(&q, "UPDATE *database*.[process] SET Nope=1");
  EXPECT_EQ(answer.rfind("Error:  dsNamed EDBStatementError,", 0), 0u) << answer;
  EXPECT_NE(answer.find(" SQL:UPDATE " + Db().Entity() + ".`process` SET Nope=1"), std::string::npos);

  dac::TVirtualTable t;
  // ExecuteQuery needs a real query and raises on an in-memory table, while a null dataset in
  // OpenDataset gives an empty answer, which is neither OK nor an error text.
  EXPECT_THROW(db.ExecuteQuery(&t, "SELECT 1"), kvx::EInvalidCast);
  EXPECT_EQ(db.OpenDataset(nullptr, "SELECT 1", "", "", "x"), "");

  // The fault makes a valid statement fail; it is disarmed before the check so that nothing later
  // meets it.
  platform::ArmFault(platform::FaultPoint::DbExecute, 1);
  answer = db.OpenDataset(&q, "SELECT 1", "", "", "F");
  platform::DisarmAllFaults();
  EXPECT_EQ(answer.rfind("Error:  dsNamed EDBStatementError,injected failure", 0), 0u) << answer;
}

TEST_F(Database0Test, InMemoryTableTakesTheFilter) {
  dac::TVirtualTable t;
  t.AddField("Name", dac::TFieldType::String, 20);
  t.Open();
  for (const char* n : {"Año", "año", "otro"}) {
    t.Append();
    t.FieldByName("Name").SetAsString(n);
    t.Post();
  }
  t.Close();
  // The SQL is not used for an in-memory table. The comparison ignores case for ñ too, so AÑO
  // finds Año and año but not otro.
  EXPECT_EQ(db.OpenDataset(&t, "ignored", "Name='AÑO'", "", ""), "OK");
  EXPECT_EQ(t.RecordCount(), 2);
  // An empty filter takes the earlier one off, which brings back all three rows.
  EXPECT_EQ(db.OpenDataset(&t, "", "", "", ""), "OK");
  EXPECT_EQ(t.RecordCount(), 3);
  // A filter with an unclosed quote is answered as an error text, not raised.
  EXPECT_EQ(db.OpenDataset(&t, "", "Name = 'open", "", "").rfind("Error:  ", 0), 0u);
}

TEST_F(Database0Test, SqlModeAtConnectAndReconnectAfterALostLink) {
  ASSERT_EQ(db.OpenDataset(&q, "SELECT @@SESSION.sql_mode AS M, CONNECTION_ID() AS C", "", "", "m"), "OK");
  EXPECT_EQ(q.FieldByName("M").AsString(), "STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION");
  std::string id = q.FieldByName("C").AsString();
  dac::TUniConnection killer;
  zzz::test::TestDatabases::Connect(killer);
  killer.ExecSQL("KILL " + id);
  // The statement that meets the dead link fails with a connection error; the one after it
  // connects again. sql_mode belongs to the session, so each new link must set it anew.
  std::string answer = db.OpenDataset(&q, "SELECT 1 AS One", "", "", "lost");
  EXPECT_EQ(answer.rfind("Error:   EDBConnectionError,", 0), 0u) << answer;
  ASSERT_EQ(db.OpenDataset(&q, "SELECT @@SESSION.sql_mode AS M", "", "", "again"), "OK");
  EXPECT_EQ(q.FieldByName("M").AsString(), "STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION");
}

TEST_F(Database0Test, RefusedConnectionsRaiseAndLeaveNoLinkInUse) {
  struct Case {
    const char* name;
    std::function<void(TKVXDatabase0&)> arrange;
    const char* reason;  // in the error's text
  };
  const Case cases[] = {
      {"a wrong password, never shown",
       [](TKVXDatabase0& d) { d.DBConnectionProperties.Password = "Wr0ng-s3cret"; }, "Access denied"},
      {"a server kind that is not served",
       [](TKVXDatabase0& d) { d.DBConnectionProperties.ProviderName = TKVXDBProviderName::KVXSQLServer; },
       "is not served"},
      {"the connection itself fails", [](TKVXDatabase0&) { platform::ArmFault(platform::FaultPoint::DbConnect, 1); },
       "injected failure at database connect"},
      // Strict mode refused: the server would cut values silently, even a
      // stamp's, so the link is not used.
      {"sql_mode cannot be set", [](TKVXDatabase0&) { platform::ArmFault(platform::FaultPoint::DbExecute, 1); },
       "sql_mode could not be set"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TKVXDatabase0 other;
    other.DBConnectionProperties = db.DBConnectionProperties;
    other.MonitorSink = [](std::string_view) {};
    c.arrange(other);
    try {
      other.DBConnect();
      ADD_FAILURE() << "connected";
    } catch (const dac::EDBConnectionError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos);
    }
    // Disarmed in every pass, so a fault that was not used up cannot fall on the next case.
    platform::DisarmAllFaults();
    EXPECT_FALSE(other.DBConnection()->Connected());
  }
  // After a refused sql_mode the next statement connects again, in strict mode.
  TKVXDatabase0 again;
  again.DBConnectionProperties = db.DBConnectionProperties;
  again.MonitorSink = [](std::string_view) {};
  // The first statement on a new link sets sql_mode, so a fault on DbExecute hits exactly that
  // one.
  platform::ArmFault(platform::FaultPoint::DbExecute, 1);
  EXPECT_THROW(again.DBConnect(), dac::EDBConnectionError);
  // OpenDataset connects by itself when there is no link, so DBConnect is not called a second
  // time.
  ASSERT_EQ(again.OpenDataset(&q, "SELECT @@SESSION.sql_mode AS M", "", "", "again"), "OK");
  EXPECT_EQ(q.FieldByName("M").AsString(), "STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION");
}

TEST_F(Database0Test, ASilentServerEndsTheStatementAtTheReadTimeOut) {
  TKVXDatabase0 other;
  other.DBConnectionProperties = db.DBConnectionProperties;
  // SLEEP(5) outlasts the one second allowed, so the client gives up while the server is still
  // busy.
  other.DBConnectionProperties.ReadTimeoutSeconds = 1;
  other.MonitorSink = [](std::string_view) {};
  ASSERT_TRUE(other.DBConnect());
  std::string answer = other.OpenDataset(&q, "SELECT SLEEP(5) AS S", "", "", "slow");
  EXPECT_EQ(answer.rfind("Error:   EDBConnectionError,", 0), 0u) << answer;
  // The link is dropped, as a late reply on it could be taken for the answer to the next
  // statement.
  EXPECT_FALSE(other.DBConnection()->Connected());
}

// A second server of the suite's own that speaks TLS with a certificate of a
// test authority made for this run; started once, on the first test that
// needs it (each test runs as a program of its own: starting a server takes
// seconds, so its cases share one test).
class Database0TlsTest : public ::testing::Test {
 protected:
  static void TearDownTestSuite() { server_.reset(); }
  void SetUp() override {
    ZZZ_REQUIRE_DATABASE();
    ZZZ_REQUIRE_PROGRAM("openssl");
    ZZZ_REQUIRE_PROGRAM("mariadbd");
    if (!server_) {
      tls_ = zzz::test::MakeTestTls(zzz::test::MakeTempDir("dbtls"));
      // The second authority signs nothing that the server shows, which makes its root the wrong
      // one to check against.
      other_tls_ = zzz::test::MakeTestTls(zzz::test::MakeTempDir("dbtls-other"));
      ASSERT_TRUE(tls_.ok() && other_tls_.ok());
      auto server = std::make_unique<zzz::test::MariaDbPeer>();
      std::string error;
      ASSERT_TRUE(server->Start(
          {"--ssl-ca=" + tls_.ca_cert, "--ssl-cert=" + tls_.server_cert, "--ssl-key=" + tls_.server_key}, error))
          << error;
      // Kept only after Start has succeeded: a failed ASSERT returns earlier and leaves server_
      // null, so the next SetUp tries again.
      server_ = std::move(server);
    }
  }
  // The TLS server's properties as "db.ini" gives them.
  kvx::TKVXDBConnectionProperties FromDbIni(const std::string& link_keys) {
    auto ep = zzz::test::DatabaseEndpoint();
    std::string dir = zzz::test::MakeTempDir("dbini");
    zzz::test::WriteFile(dir + "/db.ini", "[DatabaseConnection]\nProvider=MYSQL\nServer=127.0.0.1\nPort=" +
                                              std::to_string(server_->port()) + "\nUser=" + ep->user +
                                              "\nPassword=" + ep->password + "\n" + link_keys +
                                              "[ReportConnection]\nUser=zzz_tls_report\nPassword=tls_rpw\n");
    kvx::TKVXDBConnectionProperties p;
    p.LoadINIFileParams(dir + "/db.ini");
    return p;
  }
  static std::string Cipher(TKVXDatabase0& d) {
    dac::TUniQuery q;
    // EXPECT and not ASSERT, because a fatal assertion can only stand in a function that returns
    // void. The status row is name and value, so field 1 is the cipher; it is empty on a link
    // without TLS.
    EXPECT_EQ(d.OpenDataset(&q, "SHOW SESSION STATUS LIKE 'Ssl_cipher'", "", "", "tls"), "OK");
    return q.Active() ? q.Fields(1).AsString() : "";
  }

  static inline std::unique_ptr<zzz::test::MariaDbPeer> server_;
  static inline zzz::test::TestTls tls_, other_tls_;
};

TEST_F(Database0TlsTest, VerifiedForTheMainAndTheReportAccountRefusedWhenUntrustedOrPlain) {
  TKVXDatabase0 main;
  main.DBConnectionProperties = FromDbIni("TLS=on\nTLSCAFile=" + tls_.ca_cert + "\n");
  main.MonitorSink = [](std::string_view) {};
  ASSERT_TRUE(main.DBConnect());
  EXPECT_NE(Cipher(main), "");
  // An account that the server lets in over TLS only.
  dac::TUniQuery q;
  // The report account named in the ini file can be relied on only after this, so the main
  // connection has to come first.
  ASSERT_EQ(main.ExecuteQuery(&q,
                              "CREATE OR REPLACE USER 'zzz_tls_report'@'127.0.0.1' IDENTIFIED BY 'tls_rpw' "
                              "REQUIRE SSL"),
            "OK");
  TKVXDatabase0 report;
  // Takes over the TLS keys of the main link; without TLS the server would turn this account away.
  report.DBConnectionProperties = main.DBConnectionProperties.ReportAccountProperties();
  report.MonitorSink = [](std::string_view) {};
  ASSERT_TRUE(report.DBConnect());
  EXPECT_NE(Cipher(report), "");
  ASSERT_EQ(report.OpenDataset(&q, "SELECT CURRENT_USER() AS U", "", "", "who"), "OK");
  EXPECT_EQ(q.FieldByName("U").AsString(), "zzz_tls_report@127.0.0.1");

  // Refused: each with the reason.
  auto ep = zzz::test::DatabaseEndpoint();
  struct Case {
    const char* name;
    std::string link_keys;
    bool plain_server;   // the suite's server, which speaks no TLS
    const char* reason;  // in the error's text; "" when it connects
  };
  const Case cases[] = {
      {"a certificate the configured authority did not sign", "TLS=on\nTLSCAFile=" + other_tls_.ca_cert + "\n", false,
       "certificate"},
      {"a test authority the system's roots do not hold", "TLS=on\n", false, "certificate"},
      {"a server without TLS is never used in clear", "TLS=on\nTLSCAFile=" + tls_.ca_cert + "\n", true, "SSL"},
      // Roots that are given are always checked, even with the check off.
      {"roots given with the check off", "TLS=on\nTLSVerifyServer=off\nTLSCAFile=" + other_tls_.ca_cert + "\n", false,
       "certificate"},
      // Switched off on purpose and without roots, the link is encrypted but
      // unchecked.
      {"no check asked for", "TLS=on\nTLSVerifyServer=off\n", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TKVXDatabase0 d;
    d.DBConnectionProperties = FromDbIni(c.link_keys);
    // Only the port changes, while address, account and keys stay, so the same TLS request now
    // meets a server that cannot answer it.
    if (c.plain_server) d.DBConnectionProperties.Port = ep->port;
    d.MonitorSink = [](std::string_view) {};
    if (std::string(c.reason).empty()) {
      ASSERT_TRUE(d.DBConnect());
      EXPECT_NE(Cipher(d), "");
      continue;
    }
    try {
      d.DBConnect();
      ADD_FAILURE() << "connected";
    } catch (const dac::EDBConnectionError& e) {
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
    }
    EXPECT_FALSE(d.DBConnection()->Connected());
  }
}

TEST_F(Database0Test, CopyEmptyFieldsFillsOnlyEmptySharedFields) {
  dac::TVirtualTable src, dst, none;
  src.AddField("A", dac::TFieldType::String, 10);
  src.AddField("B", dac::TFieldType::Integer);
  // Names are matched without regard to case: A fills a. B already holds 9 and keeps it, and C has
  // no partner in src.
  dst.AddField("a", dac::TFieldType::String, 10);
  dst.AddField("B", dac::TFieldType::Integer);
  dst.AddField("C", dac::TFieldType::String, 10);
  none.AddField("Z", dac::TFieldType::String, 10);
  for (auto* t : {&src, &dst, &none}) t->Open();
  src.Append();
  src.FieldByName("A").SetAsString("from");
  src.FieldByName("B").SetAsInteger(5);
  src.Post();
  dst.Append();
  dst.FieldByName("B").SetAsInteger(9);
  EXPECT_TRUE(kvx::CopyEmptyFields(src, dst));
  EXPECT_EQ(dst.FieldByName("A").AsString(), "from");
  EXPECT_EQ(dst.FieldByName("B").AsInteger(), 9);
  none.Append();
  // No field name is shared, so nothing is written and the answer is false.
  EXPECT_FALSE(kvx::CopyEmptyFields(src, none));
  EXPECT_TRUE(none.FieldByName("Z").IsNull());
}

}  // namespace
