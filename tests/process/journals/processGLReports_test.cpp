// The day book and the ledger on the test MariaDB: a month worked by hand
// (a creditor account, opening balances, a cancelled journal, texts and an
// amount wider than their columns) byte for byte against files built here
// from the column tables, read back from Windows-1252 by iconv.
#include "process/journals/processGLReports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/KVX.DateUtils.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.CodePage.h"
#include "core/KVX.DateTime.h"
#include "platform/Data.UniQuery.h"
#include "platform/ZipArchive.h"
#include "process/KVX.LocalTime.h"
#include "support/SmallPacketServer.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

using kvx::SQLLiteral;
using kvx::process::journals::TprocessGLReports;

// Stands still at one instant, so the date and time a run prints can be compared to the second,
// and returns from Sleep at once so that no wait slows a test.
class FixedClock : public kvx::TKVXClock {
 public:
  kvx::TDateTime Now() override { return kvx::EncodeDateTime(2024, 4, 2, 18, 5, 9); }
  void Sleep(int) override {}
};

// The columns as the books lay them out, counted in characters.
std::string L(const std::string& text, size_t width) {
  // Width counts code points, so the text is widened first: "Línea" is 5 characters but 6 bytes,
  // and padding by bytes would shift each column after an accent.
  std::u32string c = kvx::Utf8ToUtf32(text);
  if (c.size() > width) c.resize(width);
  return kvx::Utf32ToUtf8(c) + std::string(width - c.size(), ' ');
}
// Amounts are set to the right, and one that does not fit becomes a full column of # rather than a
// cut number that reads as a smaller one. With the default of 20, 1,250.00 gets 12 blanks and the
// 21 characters of kWide become 20 signs.
std::string R(const std::string& text, size_t width = 20) {
  const size_t n = kvx::Utf8ToUtf32(text).size();
  return n > width ? std::string(width, '#') : std::string(width - n, ' ') + text;
}
const std::string kWide = "99,999,999,999,999.99";  // 21 characters
const std::string kRule = " -------------------";
// The blanks before the totals: 40 is the day book's account and description (10 + 30), 69 the
// ledger's five text columns (10 + 5 + 12 + 12 + 30).
const std::string k40(40, ' '), k69(69, ' ');

// Both texts are 31 characters, one past the column of 30, so the last letter is lost in a table
// column but still printed where the text has a line of its own.
const std::string kLongAccount = "Descripción de cuenta de 31 car";
const std::string kLongJournal = "Póliza de ingresos del mes tres";

// Each test starts from the same month of C01, queues requests in the process table, lets a new
// process object take them and then reads the request's row (Outcome) and its attached archive
// (Book). The return value of a run is not enough, since it is OK even when a request is refused.
class GLReportsTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    controller_.SetClock(clock_);
    zzz::test::UseTestDatabases(session_, Db(), &controller_, "E1");
    for (const char* t : {"process", "attachments", "legal_entities", "gl_journals_master", "gl_journals_detail",
                          "gl_accounts", "gl_balances"})
      Exec(std::string("DELETE FROM *database*.[") + t + "]");
    Exec("INSERT INTO *database*.[legal_entities] ([Id],[Name]) VALUES ('C01','Comercial Ñandú'),('C02','Otra')");
    // A2 is the creditor account, whose balance is credits less debits. A4 has neither balance nor
    // movement and is expected in no ledger, while A5 with a balance alone is. B1 repeats the
    // number 1101 in the other company.
    Exec("INSERT INTO *database*.[gl_accounts] ([Id],[Company],[Account],[Description],[Creditor]) VALUES "
         "('A1','C01','1101','Caja',0),('A2','C01','2101','Proveedores',1),"
         "('A3','C01','12345678901'," + SQLLiteral(kLongAccount) + ",0),('A4','C01','5000','Sin nada',0),"
         "('A5','C01','6000','Solo saldo',0),('A6','C01','9000','Grande',0),('B1','C02','1101','Caja',0)");
    // Opening balances: only "CO" rows of the year count.
    Balance("1", "A1", "CO", "2024", "[Debits00]=1000,[Debits01]=300,[Credits01]=100,[Debits02]=50,[Credits11]=25,"
                                     "[Debits12]=7000");
    Balance("2", "A2", "CO", "2024", "[Credits00]=800,[Debits01]=200");
    Balance("3", "A5", "CO", "2024", "[Debits00]=70");
    // This row and the next carry 999 under another type and another year; taking either into
    // Caja's opening would turn 1,250.00 into 2,249.00.
    Balance("4", "A1", "AU", "2024", "[Debits00]=999");
    Balance("5", "A1", "CO", "2023", "[Debits00]=999");
    Journal("J1", "C01", 20, "03", 70, "DR", "R-20", "Compra de mercancía",
            {{"A1", "1500.005", "0"}, {"A2", "0", "1500.005"}});
    // Inserted after J1 but with the lower number 10, so a numbering by insertion order or Id
    // would give J1 the 1 that belongs here.
    Journal("J2", "C01", 10, "03", 70, "IN", "R-10", kLongJournal, {{"A3", "200", "0"}, {"A2", "0", "200"}});
    // Cancelled (75) with a number between J2's 10 and J1's 20: it must leave no gap, so J1 is
    // still number 2.
    Journal("J3", "C01", 15, "03", 75, "DR", "R-15", "Cancelada", {{"A1", "999", "0"}, {"A2", "0", "999"}});
    // Its month is stored as 3 where the others have 03, and both forms are expected to be taken
    // as March.
    Journal("J4", "C01", 30, "3", 70, "DR", "R-30", "Grande",
            {{"A6", "99999999999999.99", "0"}, {"A6", "0", "99999999999999.99"}});
    // At status 10 with the lowest number of C01, so it would take day-book number 1 and push the
    // others on if unposted journals were counted.
    Journal("J5", "C01", 5, "03", 10, "DR", "R-5", "Sin revisar", {{"A1", "1", "0"}});
    Journal("J6", "C02", 1, "03", 70, "DR", "R-1", "Otra empresa", {{"B1", "1", "0"}});
  }

  void Exec(const std::string& sql) { ASSERT_EQ(session_.ExecuteQuery(&x_, sql), "OK") << sql; }
  std::string Value(const std::string& sql) {
    q_.Close();
    EXPECT_EQ(session_.OpenDataset(&q_, sql, "", "", "t"), "OK") << sql;
    return q_.IsEmpty() ? "<none>" : q_.Fields(0).IsNull() ? "<null>" : q_.Fields(0).AsString();
  }
  void Balance(const std::string& id, const std::string& account, const std::string& type, const std::string& year,
               const std::string& set) {
    Exec("INSERT INTO *database*.[gl_balances] ([Id],[Company],[Year],[Ledger],[Account],[Type],[Auxiliary]) VALUES (" +
         SQLLiteral(id) + ",'C01'," + SQLLiteral(year) + ",'#'," + SQLLiteral(account) + "," + SQLLiteral(type) +
         ",'#')");
    Exec("UPDATE *database*.[gl_balances] SET " + set + " WHERE [Id]=" + SQLLiteral(id));
  }
  // Each entry of lines is account, debit, credit. The amounts go into the statement as bare text,
  // so 1500.005 reaches the server with its half cent and is not first passed through a
  // floating-point number.
  void Journal(const std::string& id, const std::string& company, int number, const std::string& month, int status,
               const std::string& type, const std::string& reference, const std::string& description,
               const std::vector<std::vector<std::string>>& lines) {
    Exec("INSERT INTO *database*.[gl_journals_master] ([Id],[Company],[Number],[Month],[Year],[Status],[Type_Doc],"
         "[Reference],[Description]) VALUES (" +
         SQLLiteral(id) + "," + SQLLiteral(company) + "," + SQLLiteral(number) + "," + SQLLiteral(month) +
         ",'2024'," + SQLLiteral(status) + "," + SQLLiteral(type) + "," + SQLLiteral(reference) + "," +
         SQLLiteral(description) + ")");
    int n = 0;
    for (const auto& l : lines) {
      ++n;
      Exec("INSERT INTO *database*.[gl_journals_detail] ([Id],[Id_Journal],[Line],[Account],[Debit],[Credit]) "
           "VALUES (" + SQLLiteral(id + "-" + std::to_string(n)) + "," + SQLLiteral(id) + "," + SQLLiteral(n) + "," +
           SQLLiteral(l[0]) + "," + l[1] + "," + l[2] + ")");
    }
  }
  // The month is stored just as given, since the heading repeats it (Mes:3 or Mes:03). Status 10
  // is what a run picks up.
  void Queue(const std::string& id, const std::string& type, const std::string& month) {
    Exec("INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Parameters_0],[Parameters_1],"
         "[Request_DateTime]) VALUES (" + SQLLiteral(id) + "," + SQLLiteral(type) + ",'C01',10,'2024'," +
         SQLLiteral(month) + ",'2024-04-01 10:00:00')");
  }
  std::string Run() {
    TprocessGLReports p;
    p.SetKVXUserSession(&session_);
    return p.Execute_Bulk();
  }
  // CONCAT gives NULL as soon as one part is NULL, hence the IFNULL on the two columns that can be
  // empty; a trailing - means no delivery time was written.
  std::string Outcome(const std::string& id) {
    return Value("SELECT CONCAT([Status],'|',IFNULL([Last_Status_Info],''),'|',IFNULL([Delivery_DateTime],'-')) "
                 "FROM *database*.[process] WHERE [Id]=" + SQLLiteral(id));
  }
  // The request's one book, read from Windows-1252 by iconv.
  std::string Book(const std::string& id) {
    // Uses a query of its own, then checks the attachment from the outside in: one row, an archive
    // whose entry has the name stored beside it, a name that starts with E1 and ends in .txt, and
    // last the bytes.
    dac::TUniQuery q;
    EXPECT_EQ(session_.OpenDataset(&q, "SELECT [File],[File_Name] FROM *database*.[attachments] WHERE [Link_Id]=" +
                                           SQLLiteral(id), "", "", "t"),
              "OK");
    EXPECT_EQ(q.RecordCount(), 1);
    if (q.IsEmpty()) return "";
    auto zip = platform::ZipArchive::OpenMemory(q.Fields(0).AsBytes());
    EXPECT_EQ(zip->Entry(0).name, q.Fields(1).AsString());
    EXPECT_TRUE(q.Fields(1).AsString().rfind("E1", 0) == 0 && q.Fields(1).AsString().ends_with(".txt"));
    std::string bytes;
    zip->ReadEntry(0, 65536, [&](const char* data, size_t size) { bytes.append(data, size); });
    // Prefers iconv as a decoder independent of the code under test; without the program the
    // project's own conversion stands in.
    if (!zzz::test::HaveProgram("iconv")) return kvx::AnsiToUtf8(bytes);
    const auto r = zzz::test::RunCommand({"iconv", "-f", "WINDOWS-1252", "-t", "UTF-8"}, bytes);
    EXPECT_EQ(r.status, 0);
    return r.out;
  }
  std::string Today() { return kvx::DateToDDMMYYYY(kvx::process::LedgerNow(session_)); }
  std::string Now() { return Today() + " " + kvx::TimeToHHMMSS(kvx::process::LedgerNow(session_)); }

  // Members are destroyed in reverse order, so the queries go before the session and the clock
  // last of all.
  FixedClock clock_;
  kvx::TKVXServerController controller_;
  kvx::TKVXUserSession session_;
  dac::TUniQuery q_, x_;
};

std::string Lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// The ledger's heading, rule and opening line of an account.
std::vector<std::string> LedgerAccount(const std::string& title, const std::string& opening) {
  // The rule and heading fill 129 characters. The opening line skips 39 for the first four
  // columns, puts its label in the 30 of the description and skips 40 for debit and credit, so the
  // amount stands under Saldo.
  return {title,
          L("Póliza", 10) + L("Línea", 5) + L(" Tipo       ", 12) + L("No. Único", 12) + L("Descripción", 30) +
              R("Débitos") + R("Créditos") + R("Saldo"),
          "--------- " + std::string("-----") + " ---------- " + "----------- " +
              "------------------------------" + kRule + kRule + kRule,
          std::string(39, ' ') + L("Saldo inicial", 30) + std::string(40, ' ') + R(opening)};
}
std::string Movement(const std::string& daybook, const std::string& line, const std::string& type_ref,
                     const std::string& number, const std::string& description, const std::string& debit,
                     const std::string& credit, const std::string& balance) {
  return L(daybook, 10) + L(line, 5) + L(" " + type_ref, 12) + L(number, 12) + L(description, 30) + R(debit) +
         R(credit) + R(balance);
}

// The ledger first, then the day book: both number the month's posted
// journals by their number, and each prints what the hand-worked month says.
TEST_F(GLReportsTest, LedgerAndDaybookOfAMonth) {
  Queue("R1", "GL_Ledger", "3");
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Outcome("R1"), "70|OK|-");
  std::vector<std::string> ledger = {"Comercial Ñandú", "Libro de Mayor - Año:2024 Mes:3", "Fecha: " + Now(), ""};
  auto add = [](std::vector<std::string>& to, const std::vector<std::string>& more) {
    to.insert(to.end(), more.begin(), more.end());
  };
  // Caja: 1,000 + 300 - 100 + 50 before March.
  add(ledger, LedgerAccount("Cuenta:1101 - Caja", "1,250.00"));
  // 1,250.00 + 1,500.01 = 2,750.01: the stored 1500.005 is expected rounded up to the cent, in the
  // movement, the total and the balance alike.
  add(ledger, {Movement("2", "1", "DRR-20", "20", "Compra de mercancía", "1,500.01", "0.00", "2,750.01"),
               k69 + kRule + kRule + kRule, k69 + R("1,500.01") + R("0.00") + R("2,750.01")});
  add(ledger, LedgerAccount("Cuenta:12345678901 - " + kLongAccount, "0.00"));
  add(ledger, {Movement("1", "1", "INR-10", "10", kLongJournal, "200.00", "0.00", "200.00"),
               k69 + kRule + kRule + kRule, k69 + R("200.00") + R("0.00") + R("200.00")});
  // Proveedores, a creditor account: 800 - 200 before March, then credits.
  add(ledger, LedgerAccount("Cuenta:2101 - Proveedores", "600.00"));
  // For a creditor a credit raises the balance: 600.00 + 200.00 = 800.00, then + 1,500.01 =
  // 2,300.01.
  add(ledger, {Movement("1", "2", "INR-10", "10", kLongJournal, "0.00", "200.00", "800.00"),
               Movement("2", "2", "DRR-20", "20", "Compra de mercancía", "0.00", "1,500.01", "2,300.01"),
               k69 + kRule + kRule + kRule, k69 + R("0.00") + R("1,700.01") + R("2,300.01")});
  add(ledger, LedgerAccount("Cuenta:6000 - Solo saldo", "70.00"));
  add(ledger, {k69 + kRule + kRule + kRule, k69 + R("0.00") + R("0.00") + R("70.00")});
  add(ledger, LedgerAccount("Cuenta:9000 - Grande", "0.00"));
  // The debit and its balance have 21 characters and print as #, yet the credit brings the balance
  // back to exactly 0.00, so the sum behind the signs is kept in full.
  add(ledger, {Movement("3", "1", "DRR-30", "30", "Grande", kWide, "0.00", kWide),
               Movement("3", "2", "DRR-30", "30", "Grande", "0.00", kWide, "0.00"), k69 + kRule + kRule + kRule,
               k69 + R(kWide) + R(kWide) + R("0.00")});
  // kWide stands here for any amount too wide: the real totals, 1,500.01 + 200.00 +
  // 99,999,999,999,999.99, are longer still and print the same 20 signs.
  add(ledger, {"", k69 + " ===================" + " ===================", k69 + R(kWide) + R(kWide)});
  EXPECT_EQ(Book("R1"), Lines(ledger));
  // 129 is 69 characters of text and three amounts of 20, counted in characters because accents
  // take two bytes in UTF-8.
  for (const std::string& l : ledger) EXPECT_LE(kvx::Utf8ToUtf32(l).size(), 129u) << l;

  // Marks each journal with 99 so the run shows which it renumbers: J1, J2 and J4 change, while
  // the cancelled, unposted and other company's journals keep the 99.
  Exec("UPDATE *database*.[gl_journals_master] SET [DayBook_Number]=99");
  Queue("R2", "GL_Daybook", "03");
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Outcome("R2"), "70|OK|-");
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT([Id],':',[DayBook_Number]) ORDER BY [Id]) FROM "
                  "*database*.[gl_journals_master]"),
            "J1:2,J2:1,J3:99,J4:3,J5:99,J6:99");
  const std::string heading = L("Cuenta", 10) + L("Descripción", 30) + R("Débitos") + R("Créditos");
  const std::string rule = "--------- " + std::string("-----------------------------") + " " + kRule + kRule;
  const std::vector<std::string> daybook = {
      "Comercial Ñandú", "Libro de Diario - Año:2024 Mes:03", "Fecha: " + Today(), "",
      "Póliza:1  Tipo:IN Ref:R-10  No. Único:10", "Descripción:" + kLongJournal, heading, rule,
      L("12345678901", 10) + L(kLongAccount, 30) + R("200.00") + R("0.00"),
      L("2101", 10) + L("Proveedores", 30) + R("0.00") + R("200.00"), k40 + kRule + kRule,
      k40 + R("200.00") + R("200.00"),
      "Póliza:2  Tipo:DR Ref:R-20  No. Único:20", "Descripción:Compra de mercancía", heading, rule,
      L("1101", 10) + L("Caja", 30) + R("1,500.01") + R("0.00"),
      L("2101", 10) + L("Proveedores", 30) + R("0.00") + R("1,500.01"), k40 + kRule + kRule,
      k40 + R("1,500.01") + R("1,500.01"),
      "Póliza:3  Tipo:DR Ref:R-30  No. Único:30", "Descripción:Grande", heading, rule,
      L("9000", 10) + L("Grande", 30) + R(kWide) + R("0.00"), L("9000", 10) + L("Grande", 30) + R("0.00") + R(kWide),
      k40 + kRule + kRule, k40 + R(kWide) + R(kWide),
      "", k40 + " ===================" + " ===================", k40 + R(kWide) + R(kWide)};
  EXPECT_EQ(Book("R2"), Lines(daybook));
  for (const std::string& l : daybook) EXPECT_LE(kvx::Utf8ToUtf32(l).size(), 80u) << l;
}

// The opening balance is the periods before the month: period 00 alone for
// January, 00 to 11 for December.
TEST_F(GLReportsTest, OpeningBalanceOfJanuaryAndDecember) {
  Exec("DELETE FROM *database*.[gl_accounts] WHERE [Id]<>'A1'");
  // January takes period 00 alone. December adds 300 - 100 + 50 - 25 to the 1,000 and leaves out
  // the 7,000 of period 12, the month itself.
  struct Case {
    const char* month;
    const char* opening;
  } const cases[] = {{"1", "1,000.00"}, {"12", "1,225.00"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.month);
    const std::string id = std::string("M") + c.month;
    Queue(id, "GL_Ledger", c.month);
    EXPECT_EQ(Run(), "OK");
    EXPECT_EQ(Outcome(id), "70|OK|-");
    std::vector<std::string> ledger = {"Comercial Ñandú", std::string("Libro de Mayor - Año:2024 Mes:") + c.month,
                                       "Fecha: " + Now(), ""};
    for (const std::string& l : LedgerAccount("Cuenta:1101 - Caja", c.opening)) ledger.push_back(l);
    ledger.push_back(k69 + kRule + kRule + kRule);
    ledger.push_back(k69 + R("0.00") + R("0.00") + R(c.opening));
    ledger.push_back("");
    ledger.push_back(k69 + " ===================" + " ===================");
    ledger.push_back(k69 + R("0.00") + R("0.00"));
    EXPECT_EQ(Book(id), Lines(ledger));
  }
}

TEST_F(GLReportsTest, RequestsThatMakeNoBook) {
  Queue("R1", "GL_Daybook", "14");
  Queue("R2", "GL_Ledger", "3 OR 1=1");
  // The run answers OK although both requests are refused; the refusal is in each request's row,
  // at 9 with its reason.
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Outcome("R1"), "9|Error: Mes inválido: '14'|-");
  EXPECT_EQ(Outcome("R2"), "9|Error: Mes inválido: '3 OR 1=1'|-");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[attachments]"), "0");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[gl_journals_master] WHERE [DayBook_Number] IS NOT NULL"), "0");
  TprocessGLReports p;
  p.SetKVXUserSession(&session_);
  EXPECT_EQ(p.GL_Reports_Ledger("NOPE"), "Error: No recs");
}

// On a server whose statements take at most 1 MiB.
class GLReportsSmallPacketTest : public zzz::test::OnSmallPacketServer<GLReportsTest> {};

// A day book too big for one statement of the server's (a large company's
// month) is never sent (the server would drop the link on every run, and
// the request would wait for ever): the request ends at 9 naming the limit,
// its renumbering undone, and the request behind it gets its book in the
// same run.
TEST_F(GLReportsSmallPacketTest, ADaybookPastTheServersPacketEndsAt9AndTheNextIsServed) {
  // 5,000 posted journals of March whose references and descriptions do not
  // compress: an archive whose row (a literal of two characters a byte)
  // passes 1 MiB.
  Exec(
      "INSERT INTO *database*.[gl_journals_master] ([Id],[Company],[Number],[Month],[Year],[Status],[Type_Doc],"
      "[Reference],[Description]) SELECT CONCAT('G', seq), 'C01', 1000 + seq, '03', '2024', 70, 'DR', "
      "LEFT(SHA2(CONCAT('r', seq), 512), 100), LEFT(CONCAT(SHA2(seq, 512), SHA2(-seq, 512)), 255) "
      "FROM *database*.[seq_1_to_5000]");
  // April has no journals, so the second book is small enough to be stored behind the first.
  Queue("R1", "GL_Daybook", "03");
  Queue("R2", "GL_Daybook", "04");

  EXPECT_EQ(Run(), "OK");
  const std::string refused = Outcome("R1");
  // The size between the two fixed parts is left open, since it depends on how well the archive
  // compresses.
  EXPECT_TRUE(refused.starts_with("9|Error:  EDBStatementError,La instrucción mide ")) << refused;
  EXPECT_TRUE(
      refused.ends_with(" bytes y no cabe en un paquete de la base de datos (max_allowed_packet de 1048576 "
                        "bytes)|-"))
      << refused;
  // None of the numbers given while the book was built may remain, or the journals would claim a
  // place in a book that does not exist.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[gl_journals_master] WHERE [DayBook_Number] IS NOT NULL"), "0");
  EXPECT_EQ(Outcome("R2"), "70|OK|-");
  EXPECT_EQ(Value("SELECT GROUP_CONCAT([Link_Id]) FROM *database*.[attachments]"), "R2");
}

}  // namespace
