// The journal engine on the test MariaDB: scripts whose Asiento.Query1
// selects literal source rows, run through Create_Journals, the journal read
// back; scripts that cannot be followed; a failure at every statement
// leaving the database as it was.
#include "process/journals/processGLCreateJournals.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "support/HttpPeer.h"
#include "support/TestSession.h"

namespace {

namespace gl = kvx::process::journals;
using kvx::SQLLiteral;

// A journal script as an ordered list of Poliza1 keys; tests write their
// variants as edits of the base one.
struct Script {
  // A vector rather than a map: Text() writes the keys in the order they were first set.
  std::vector<std::pair<std::string, std::string>> keys;
  // Replaces the value in place, so an edited key keeps its position, and appends a key not seen
  // before. Keys are compared case-sensitively: an edit has to spell the key as the base script
  // does, or the text ends up with two lines that differ in case alone.
  Script& Set(const std::string& key, const std::string& value) {
    for (auto& [k, v] : keys) {
      if (k == key) {
        v = value;
        return *this;
      }
    }
    keys.emplace_back(key, value);
    return *this;
  }
  // Exact match as in Set; a key that is absent leaves the script unchanged. The returned
  // reference may belong to a temporary, which is fine as long as Text() is called in the same
  // expression.
  Script& Remove(const std::string& key) {
    std::erase_if(keys, [&](const auto& kv) { return kv.first == key; });
    return *this;
  }
  std::string Text() const {
    // Poliza0 carries a Query1 of its own as a decoy: an engine that read it instead of Poliza1
    // would get a single row without the columns the tests refer to.
    std::string t = "[Poliza0]\r\nAsiento.Query1=SELECT 1\r\n[Poliza1]\r\n";
    for (const auto& [k, v] : keys) t += k + "=" + v + "\r\n";
    return t;
  }
};

// Source rows as literal SELECTs: N, Total, Tax, Customer, Doc, DocTotal,
// Type_code and DocDateTime (a DATETIME column).
std::string Rows(const std::vector<std::string>& rows, const std::string& date = "2024-03-10 08:00:00",
                 const std::string& type = "SI") {
  // The first row names the columns; later rows can be bare values, because a UNION takes its
  // column names from the first SELECT.
  std::string union_rows;
  for (const auto& r : rows) union_rows += (union_rows.empty() ? "SELECT " : " UNION ALL SELECT ") + r;
  // The closing WHERE holds for any id that is not empty, and it lets a test append " AND 1=0" to
  // get the same query with no rows.
  return "SELECT '" + type + "' AS Type_code, CAST('" + date + "' AS DATETIME) AS DocDateTime, r.* FROM (" +
         union_rows + ") r WHERE '*currentid*'<>''";
}

// DocTotal is the document's total repeated on each row: 100.00 + 16.00 + 50.00 + 8.00 + 25.50 +
// 4.08 = 203.58, so one summary debit balances the six detail credits.
const std::vector<std::string> kThreeRows = {
    "1 AS N, 100.00 AS Total, 16.00 AS Tax, 'CL1' AS Customer, 'D-1' AS Doc, 203.58 AS DocTotal",
    "2, 50.00, 8.00, 'CL1', 'D-1', 203.58",
    "3, 25.50, 4.08, 'CL2', 'D-1', 203.58",
};

// Three rows, detail entries 2 (income) and 3 (tax), summary entry 1
// (the customer's total): 7 lines.
Script BaseScript() {
  Script s;
  // The mixed case in keys, in "ds01"/"DS01" and in "CREDIT"/"credit", and the blanks inside
  // dataset( ), are deliberate: the results show that the engine reads them all alike. A test that
  // changes the description must use this lower-case key.
  s.Set("Asiento.Query1", Rows(kThreeRows))
      .Set("asiento.1.master.description", "Venta dataset(ds01,Doc)")
      .Set("Asiento.1.Master.Date", "dataset(DS01, DocDateTime )")
      .Set("Asiento.1.Master.Type_Doc", "SI")
      .Set("Asiento.1.Master.Reference", "dataset(ds01,Doc)")
      .Set("Asiento.2.Detail.Account", "4000")
      .Set("Asiento.2.Detail.Amount", "dataset(ds01,Total)")
      .Set("Asiento.2.Detail.Type", "CREDIT")
      .Set("Asiento.2.Detail.Contact", "dataset(ds01,Customer)")
      .Set("Asiento.2.Detail.Document", "dataset(ds01,Doc)")
      .Set("Asiento.2.Detail.Description", "Ingreso dataset(ds01,N)")
      .Set("Asiento.3.Detail.Account", "2000")
      .Set("Asiento.3.Detail.Amount", "dataset(ds01,Tax)")
      .Set("Asiento.3.Detail.Type", "credit")
      .Set("Asiento.1.Resumen.Account", "1100")
      .Set("Asiento.1.Resumen.Amount", "dataset(ds01,DocTotal)")
      .Set("Asiento.1.Resumen.Type", "Debit")
      .Set("Asiento.1.Resumen.Contact", "dataset(ds01,Customer)");
  // The detail entries run once per source row and the summary once per journal. Entry 3 has
  // neither Contact nor Document, so its lines show what the engine writes when those keys are
  // missing.
  return s;
}

// A fixed "now" in June 2024, while the source rows are dated in March. The reversal test depends
// on the two months being different.
struct HandClock : kvx::TKVXClock {
  kvx::TDateTime now = kvx::EncodeDateTime(2024, 6, 15, 12, 0, 0);
  kvx::TDateTime Now() override { return now; }
};

// Gives each test company C01 with its accounts, ledgers and one known contact, and an engine
// bound to the script code SalesInvoices. Tests that need a fresh database halfway through call
// SetUp() again, so it has to be repeatable.
class JournalEngineTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    // A skip or fatal failure in the base SetUp returns from that function alone, so it is checked
    // here before any SQL runs.
    if (IsSkipped() || HasFatalFailure()) return;
    controller.SetClock(clock);
    zzz::test::UseTestDatabases(session, Db(), &controller, "E1");
    // Emptying the tables first keeps rows of an earlier test, or of an earlier part of the same
    // test, from changing numbers, batches, periods or rates.
    for (const char* table : {"journals_config", "gr_next_numbers", "gl_batches", "gl_accounts", "gl_ledgers",
                              "gl_open_periods", "currencies_exchanges", "gr_contacts", "contacts_legal_entities",
                              "gl_journals_master", "gl_journals_detail", "legal_entities"}) {
      Exec(std::string("DELETE FROM *database*.[") + table + "]");
    }
    Exec("INSERT INTO *database*.[legal_entities] ([Id],[Name]) VALUES ('C01','Uno')");
    // Code 4000 exists in both companies under different ids. A C01 journal must show A4000; B4000
    // would mean the account was looked up without its company.
    Exec(
        "INSERT INTO *database*.[gl_accounts] ([Id],[Company],[Account]) VALUES ('A4000','C01','4000'),"
        "('A2000','C01','2000'),('A1100','C01','1100'),('B4000','C02','4000')");
    // The journals are expected on L1, which is neither the first row inserted (L2) nor the lowest
    // id of the table (L0, which belongs to C02).
    Exec("INSERT INTO *database*.[gl_ledgers] ([Id],[Company]) VALUES ('L2','C01'),('L1','C01'),('L0','C02')");
    // CL1 is known here but not in gr_contacts, so a journal has to copy it. CL2 of the third
    // source row is in neither table, and the journal is still accepted.
    Exec(
        "INSERT INTO *database*.[contacts_legal_entities] ([Id],[Company],[Name],[Tax_Id]) VALUES "
        "('CL1','C01','Cliente Uno','AAA010101AAA')");
    engine.SetKVXUserSession(&session);
    // Has to equal the Type_Code that SetScript stores, which is how the engine finds its script.
    engine.JournalScriptCode = "SalesInvoices";
  }
  // A test that stops early may leave a fault armed; without this it would go off in the next
  // test.
  void TearDown() override { platform::DisarmAllFaults(); }

  // A failed ASSERT here ends Exec but not the test that called it, so later statements still run;
  // the SQL in the message shows which one failed first.
  void Exec(const std::string& sql) { ASSERT_EQ(session.ExecuteQuery(&x, sql), "OK") << sql; }
  // Deletes whatever scripts the company has before inserting, so a second call replaces the
  // script instead of adding another.
  void SetScript(const Script& s, const std::string& company = "C01", const std::string& code = "SalesInvoices") {
    Exec("DELETE FROM *database*.[journals_config] WHERE [Company]=" + SQLLiteral(company));
    Exec("INSERT INTO *database*.[journals_config] ([Id],[Type_Code],[Company],[Config]) VALUES (" +
         SQLLiteral(session.NewId10()) + "," + SQLLiteral(code) + "," + SQLLiteral(company) + "," +
         SQLLiteral(s.Text()) + ")");
  }
  // Stores the script and then runs it for document DOC1. Tests that want a second document under
  // the same script call the engine directly.
  std::string Run(const Script& s, bool reversal = false, const std::string& company = "C01") {
    SetScript(s, company);
    return engine.Create_Journals("DOC1", company, reversal, "");
  }
  // Master, Lines, Value, LineTexts and Footprint all go through the one dataset q. Opening a new
  // query replaces the previous result, so read or copy what you need from a returned reference
  // before calling any of them again.
  dac::TUniQuery& Query(const std::string& sql) {
    q.Close();
    EXPECT_EQ(session.OpenDataset(&q, sql, "", "", "t"), "OK") << sql;
    return q;
  }
  std::string Value(const std::string& sql) {
    auto& r = Query(sql);
    return r.IsEmpty() ? "<none>" : r.Fields(0).AsString();
  }
  dac::TUniQuery& Master() { return Query("SELECT * FROM *database*.[gl_journals_master] ORDER BY [Number]"); }
  dac::TUniQuery& Lines() {
    return Query("SELECT * FROM *database*.[gl_journals_detail] ORDER BY [Id_Journal],[Line]");
  }
  // Line by line: "account debit credit document".
  std::vector<std::string> LineTexts() {
    std::vector<std::string> out;
    auto& l = Lines();
    for (l.First(); !l.Eof(); l.Next()) {
      out.push_back(l.FieldByName("Account").AsString() + " " + l.FieldByName("Debit").AsCurrency().ToString(2) + " " +
                    l.FieldByName("Credit").AsCurrency().ToString(2) + " " + l.FieldByName("Document").AsString());
    }
    return out;
  }
  // Everything a call can write, counted.
  std::string Footprint() {
    // Three row counts, the contact count and the sum of the last numbers, joined by slashes. With
    // no next-numbers row the sum is -1 rather than 0, so even a row created with number 0 would
    // show: untouched tables give "0/0/0/0/-1", one base journal gives "1/7/1/1/1".
    return Value(
        "SELECT CONCAT((SELECT COUNT(*) FROM *database*.[gl_journals_master]),'/',"
        "(SELECT COUNT(*) FROM *database*.[gl_journals_detail]),'/',"
        "(SELECT COUNT(*) FROM *database*.[gl_batches]),'/',"
        "(SELECT COUNT(*) FROM *database*.[gr_contacts]),'/',"
        "(SELECT COALESCE(SUM([GL_Journal]),-1) FROM *database*.[gr_next_numbers]))");
  }

  // Members are destroyed in reverse order: the datasets go first, then the engine, the session
  // and the controller, and the clock given to the controller last.
  HandClock clock;
  kvx::TKVXServerController controller;
  kvx::TKVXUserSession session;
  gl::TProcessGLCreateJournals engine;
  dac::TUniQuery q, x;
};

TEST_F(JournalEngineTest, ThreeRowsTwoDetailEntriesAndASummaryMakeSevenLines) {
  ASSERT_EQ(Run(BaseScript()), "OK");
  auto& m = Master();
  ASSERT_EQ(m.RecordCount(), 1);
  EXPECT_EQ(m.FieldByName("Number").AsInteger(), 1);  // no next-numbers row: the first is 1
  EXPECT_EQ(m.FieldByName("Status").AsInteger(), 10);
  EXPECT_TRUE(m.FieldByName("Last_Status").IsNull());
  // Year and month of the journal's date followed by its document type: 2024-03-10 and SI give
  // 202403SI.
  EXPECT_EQ(m.FieldByName("Id_Batch").AsString(), "202403SI");
  EXPECT_EQ(m.FieldByName("Description").AsString(), "Venta D-1");
  EXPECT_EQ(m.FieldByName("Reference").AsString(), "D-1");
  EXPECT_EQ(m.FieldByName("Ledger").AsString(), "L1");
  EXPECT_EQ(m.FieldByName("Company").AsString(), "C01");
  EXPECT_EQ(kvx::FormatDateTime("yyyy-mm-dd hh:nn:ss", m.FieldByName("Date").AsDateTime()), "2024-03-10 08:00:00");
  // The base script has no DateTime_Posting, so the posting date falls back to the journal's date.
  EXPECT_EQ(m.FieldByName("DateTime_Posting").AsDateTime(), m.FieldByName("Date").AsDateTime());
  // "Now" is Mexican local time whatever the host's zone.
  const auto mexico = kvx::FromUnixTimeInZone(kvx::ToUnixTimeLocal(clock.now), "America/Mexico_City");
  EXPECT_EQ(kvx::FormatDateTime("yyyy-mm-dd hh:nn", m.FieldByName("Last_Edit_Date").AsDateTime()),
            kvx::FormatDateTime("yyyy-mm-dd hh:nn", mexico));
  // Copied now, because LineTexts() reopens the dataset that m refers to.
  const std::string journal = m.FieldByName("Id").AsString();

  // Row by row, entry 2 and then entry 3, with the summary after the last row. The summary takes
  // DocTotal once: adding it up over the three rows would give 610.74. Lines without a document
  // end in a blank.
  EXPECT_EQ(LineTexts(), (std::vector<std::string>{"A4000 0.00 100.00 D-1", "A2000 0.00 16.00 ", "A4000 0.00 50.00 D-1",
                                                   "A2000 0.00 8.00 ", "A4000 0.00 25.50 D-1", "A2000 0.00 4.08 ",
                                                   "A1100 203.58 0.00 "}));
  auto& l = Lines();
  int line = 0;
  for (l.First(); !l.Eof(); l.Next()) {
    // Line numbers run from 1 without gaps across detail and summary lines.
    EXPECT_EQ(l.FieldByName("Line").AsInteger(), ++line);
    EXPECT_EQ(l.FieldByName("Id_Journal").AsString(), journal);
    EXPECT_EQ(l.FieldByName("Status").AsInteger(), 10);
    EXPECT_EQ(l.FieldByName("Item").AsString(), "#");
    EXPECT_EQ(l.FieldByName("Flag_2").IsNull(), line == 7);  // summary lines carry Flag_3 alone
  }
  l.First();
  EXPECT_EQ(l.FieldByName("Contact").AsString(), "CL1");
  EXPECT_EQ(l.FieldByName("Description").AsString(), "Ingreso 1");
  l.Next();
  // The second line comes from entry 3, which names no contact; "#" is the value stored for that,
  // as it is for Item above.
  EXPECT_EQ(l.FieldByName("Contact").AsString(), "#");

  // The batch did not exist, so the engine created it, with status 10 and its own id as
  // description.
  EXPECT_EQ(Value("SELECT CONCAT([Id],'|',[Month],'|',[Year],'|',[Status],'|',[Description]) FROM "
                  "*database*.[gl_batches]"),
            "202403SI|03|2024|10|202403SI");
  // The contact known only to the legal entity is copied once.
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT([Id],'|',[Name],'|',[Tax_Id],'|',[Flag_1]) ORDER BY [Id]) FROM "
                  "*database*.[gr_contacts]"),
            "CL1|Cliente Uno|AAA010101AAA|1");

  // The next document: the next number, the same batch.
  ASSERT_EQ(engine.Create_Journals("DOC2", "C01", false, ""), "OK");
  EXPECT_EQ(Value("SELECT GROUP_CONCAT([Number] ORDER BY [Number]) FROM *database*.[gl_journals_master]"), "1,2");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[gl_batches]"), "1");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[gr_contacts]"), "1");
  // The table holds the last number given out, not the next one: after journals 1 and 2 it says 2.
  EXPECT_EQ(Value("SELECT [GL_Journal] FROM *database*.[gr_next_numbers] WHERE [Company]='C01'"), "2");
}

// A batch is identified by company and id together, so both companies can have a 202403SI side by
// side.
TEST_F(JournalEngineTest, TheCompanysOwnBatchAsStored) {
  // Another company's batch of the same id is not the journal's.
  Exec(
      "INSERT INTO *database*.[gl_batches] ([Id],[Company],[Month],[Year],[Description],[Status]) VALUES "
      "('202403SI','C02','03','2024','Otra',11)");
  ASSERT_EQ(Run(BaseScript()), "OK");
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT([Company],'|',[Id],'|',[Month],'|',[Year],'|',[Status],'|',"
                  "[Description]) ORDER BY [Company]) FROM *database*.[gl_batches]"),
            "C01|202403SI|03|2024|10|202403SI,C02|202403SI|03|2024|11|Otra");

  // A batch the company already has is joined under the id it is stored with, and left as it is.
  Exec("DELETE FROM *database*.[gl_batches] WHERE [Company]='C01'");
  // The stored id differs from the computed 202403SI in case alone. The database matches the two,
  // and the journal must take the stored spelling; status 11 and the description "Marzo" show
  // whether the row was overwritten.
  Exec(
      "INSERT INTO *database*.[gl_batches] ([Id],[Company],[Month],[Year],[Description],[Status]) VALUES "
      "('202403si','C01','03','2024','Marzo',11)");
  ASSERT_EQ(engine.Create_Journals("DOC2", "C01", false, ""), "OK");
  EXPECT_EQ(Value("SELECT [Id_Batch] FROM *database*.[gl_journals_master] WHERE [Number]=2"), "202403si");
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT([Company],'|',[Id],'|',[Status],'|',[Description]) ORDER BY "
                  "[Company]) FROM *database*.[gl_batches]"),
            "C01|202403si|11|Marzo,C02|202403SI|11|Otra");
}

// Each case edits the base script over one source row and compares the lines written. GREATERTHAN
// is strict: with a tax of 5.00, "greater than 5" fails and "greater than 4" holds. EQUAL(5,5.00)
// fails too, so the two spellings of the amount do not count as equal there.
TEST_F(JournalEngineTest, EntriesAndTheirKeys) {
  // A zero Total makes entry 2 the one that may be dropped, while Tax and DocTotal of 5.00 keep
  // entry 3 and the summary balanced. Customer is empty, and TaxType and Reclassify carry blanks
  // to show where the engine trims and where it does not.
  const std::vector<std::string> zero_row = {
      "1 AS N, 0.00 AS Total, 5.00 AS Tax, '' AS Customer, 'D-1' AS Doc, 5.00 AS DocTotal, ' IEPS ' AS TaxType, "
      "' 1 ' AS Reclassify"};
  // "set" is applied on top of BaseScript, and "lines" is the complete expected journal in the
  // form of LineTexts().
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> set;
    std::vector<std::string> rows;
    std::vector<std::string> lines;
  } cases[] = {
      {"zero amount dropped", {}, zero_row, {"A2000 0.00 5.00 ", "A1100 5.00 0.00 "}},
      {"zero kept with false",
       {{"Asiento.2.Detail.DeleteIfAmountCero", "false"}},
       zero_row,
       {"A4000 0.00 0.00 D-1", "A2000 0.00 5.00 ", "A1100 5.00 0.00 "}},
      {"zero kept in RV",
       {{"Asiento.1.Master.Type_Doc", "RV"}},
       zero_row,
       {"A4000 0.00 0.00 D-1", "A2000 0.00 5.00 ", "A1100 5.00 0.00 "}},
      {"zero dropped with 0",
       {{"Asiento.2.Detail.DeleteIfAmountCero", "0"}},
       zero_row,
       {"A2000 0.00 5.00 ", "A1100 5.00 0.00 "}},
      {"IEPS with blanks dropped, the next entry still read",
       {{"Asiento.2.Detail.TaxType", "dataset(ds01,TaxType)"}, {"Asiento.2.Detail.DeleteIfAmountCero", "FALSE"}},
       zero_row,
       {"A2000 0.00 5.00 ", "A1100 5.00 0.00 "}},
      {"ieps kept",
       {{"Asiento.2.Detail.TaxType", "ieps"}, {"Asiento.2.Detail.DeleteIfAmountCero", "FALSE"}},
       zero_row,
       {"A4000 0.00 0.00 D-1", "A2000 0.00 5.00 ", "A1100 5.00 0.00 "}},
      {"a gap in the detail entries ends them", {{"Asiento.2.Detail.Account", ""}}, zero_row, {"A1100 5.00 0.00 "}},
      {"a condition that fails",
       {{"Asiento.3.Detail.IF", "GREATERTHAN(dataset(ds01,Tax),5)"}},
       zero_row,
       {"A1100 5.00 0.00 "}},
      {"IF holds, IF2 fails",
       {{"Asiento.3.Detail.IF", "greaterthan(dataset(ds01,Tax),4)"}, {"Asiento.3.Detail.IF2", "EQUAL(5,5.00)"}},
       zero_row,
       {"A1100 5.00 0.00 "}},
      {"reclassification: reversing line, then the new one",
       {{"Asiento.3.Detail.VarDocReclassification", " 1 "},
        {"Asiento.3.Detail.DocumentOld", "OLD"},
        {"Asiento.3.Detail.Document", "NEW"}},
       zero_row,
       {"A2000 0.00 -5.00 OLD", "A2000 0.00 5.00 NEW", "A1100 5.00 0.00 "}},
      {"a condition over an empty column holds",
       {{"Asiento.3.Detail.IF", " dataset(ds01,Customer) "}, {"Asiento.3.Detail.IF2", "dataset(ds01,Customer)"}},
       zero_row,
       {"A2000 0.00 5.00 ", "A1100 5.00 0.00 "}},
      {"a padded reclassification value is none: the flag is trimmed as written",
       {{"Asiento.3.Detail.VarDocReclassification", " dataset(ds01,Reclassify) "}},
       zero_row,
       {"A2000 0.00 5.00 ", "A1100 5.00 0.00 "}},
      {"yes is no reclassification",
       {{"Asiento.3.Detail.VarDocReclassification", "yes"}},
       zero_row,
       {"A2000 0.00 5.00 ", "A1100 5.00 0.00 "}},
      {"an unknown account keeps its code",
       {{"Asiento.3.Detail.Account", "9999"}},
       zero_row,
       {"9999 0.00 5.00 ", "A1100 5.00 0.00 "}},
      {"a zero summary writes nothing", {{"Asiento.1.Resumen.Amount", "0"}}, zero_row, {"A2000 0.00 5.00 "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Empties the tables again, so that each case reads back its own journal alone.
    SetUp();
    Script s = BaseScript();
    s.Set("Asiento.Query1", Rows(c.rows));
    for (const auto& [k, v] : c.set) s.Set(k, v);
    const std::string answer = Run(s);
    // Just the prefix is compared: some cases, such as a failed condition that leaves the summary
    // by itself, produce an unbalanced journal, and the answer to that is "OK:" followed by a
    // note.
    EXPECT_TRUE(answer.starts_with("OK")) << answer;
    EXPECT_EQ(LineTexts(), c.lines);
  }
}

// Three runs: a plain journal in a closed month, a reversal of it, and a reversal when the current
// month is closed as well. A reversal moves to the month of the clock, June, instead of staying in
// March.
TEST_F(JournalEngineTest, ReversalOfAClosedMonthLandsInTheCurrentOne) {
  Exec(
      "INSERT INTO *database*.[gl_open_periods] ([Id],[Company],[Year],[Month],[Closed]) VALUES "
      "('P1','C01','2024','03',1)");
  // Without reversal a closed month keeps the journal at 9, and says why.
  EXPECT_EQ(Run(BaseScript()), "OK:Póliza creada Error: El periodo se encuentra cerrado");
  EXPECT_EQ(Value("SELECT CONCAT([Status],'|',[Last_Status],'|',[Id_Batch]) FROM *database*.[gl_journals_master]"),
            "9|Error: El periodo se encuentra cerrado|202403SI");

  SetUp();
  // SetUp() has emptied gl_open_periods, so the closed month has to be entered again.
  Exec(
      "INSERT INTO *database*.[gl_open_periods] ([Id],[Company],[Year],[Month],[Closed]) VALUES "
      "('P1','C01','2024','03',1)");
  ASSERT_EQ(Run(BaseScript(), true), "OK");
  auto& m = Master();
  EXPECT_EQ(m.FieldByName("Status").AsInteger(), 10);
  // The batch follows the date the journal ended up with, 2024-06, and not the March date of the
  // source row.
  EXPECT_EQ(m.FieldByName("Id_Batch").AsString(), "202406SI");
  const auto mexico = kvx::FromUnixTimeInZone(kvx::ToUnixTimeLocal(clock.now), "America/Mexico_City");
  EXPECT_EQ(kvx::FormatDateTime("yyyy-mm-dd hh:nn", m.FieldByName("Date").AsDateTime()),
            kvx::FormatDateTime("yyyy-mm-dd hh:nn", mexico));
  // A reversal keeps each amount on its side and changes the sign: a credit of 100.00 becomes a
  // credit of -100.00, not a debit.
  EXPECT_EQ(LineTexts().front(), "A4000 0.00 -100.00 D-1");
  EXPECT_EQ(LineTexts().back(), "A1100 -203.58 0.00 ");

  // The current month closed too: written at 9.
  SetUp();
  Exec(
      "INSERT INTO *database*.[gl_open_periods] ([Id],[Company],[Year],[Month],[Closed]) VALUES "
      "('P1','C01','2024','03',1),('P2','C01','2024','06',1)");
  EXPECT_EQ(Run(BaseScript(), true), "OK:Póliza creada Error: El periodo se encuentra cerrado");
  EXPECT_EQ(Value("SELECT CONCAT([Status],'|',[Id_Batch]) FROM *database*.[gl_journals_master]"), "9|202406SI");
  // A closed period changes the status but not the content: all seven lines are still written.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[gl_journals_detail]"), "7");
}

TEST_F(JournalEngineTest, AdjustmentLineSettlesAnImbalanceWithinItsTolerance) {
  Script s;
  // Debit 100.00 against credit 99.98, an imbalance of 0.02 for the runs below.
  s.Set("Asiento.Query1", Rows({"100.00 AS D, 99.98 AS C"}))
      .Set("Asiento.1.Master.Description", "Ajuste")
      .Set("Asiento.2.Detail.Account", "1100")
      .Set("Asiento.2.Detail.Amount", "dataset(ds01,D)")
      .Set("Asiento.2.Detail.Type", "DEBIT")
      .Set("Asiento.3.Detail.Account", "4000")
      .Set("Asiento.3.Detail.Amount", "dataset(ds01,C)")
      .Set("Asiento.3.Detail.Type", "CREDIT")
      .Set("Asiento.3.Detail.AutoAdjustment", "0.05");
  // 0.02 lies within the tolerance of 0.05, so the adjusting entry takes up the difference, 99.98
  // + 0.02 = 100.00, on its own line; no extra line is added.
  EXPECT_EQ(Run(s), "OK");
  EXPECT_EQ(LineTexts(), (std::vector<std::string>{"A1100 100.00 0.00 ", "A4000 0.00 100.00 "}));

  SetUp();
  // A tolerance equal to the difference is not enough: 0.02 against 0.02 leaves the line as it
  // was, so the comparison is strict.
  s.Set("Asiento.3.Detail.AutoAdjustment", "0.02");
  EXPECT_EQ(Run(s), "OK:Póliza creada Error:No cuadra la póliza");
  EXPECT_EQ(LineTexts(), (std::vector<std::string>{"A1100 100.00 0.00 ", "A4000 0.00 99.98 "}));
  // An imbalance is reported in the answer but does not lower the status to 9 as a closed period
  // does.
  EXPECT_EQ(Value("SELECT [Status] FROM *database*.[gl_journals_master]"), "10");

  SetUp();
  // Without the key no line may absorb the difference, whatever its size.
  s.Remove("Asiento.3.Detail.AutoAdjustment");
  EXPECT_EQ(Run(s), "OK:Póliza creada Error:No cuadra la póliza");
}

// Goes through the three limit errors: too many source rows (00-1), too many detail lines (00-2)
// and a summary beyond the line limit (00-3). Unlike a script that cannot be followed, a refused
// journal leaves its master row at status 9 with the error in Last_Status.
TEST_F(JournalEngineTest, LimitsRefuseTheJournalWithItsMasterAlone) {
  // The handler below runs on the server's thread, so notes is touched under this lock on both
  // sides. Both are declared before the peer and therefore outlive it.
  std::mutex mutex;
  std::vector<std::string> notes;
  zzz::test::HttpPeer<> peer;
  peer.server.Post("/Services/ServiceDebug/Log", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    notes.push_back(req.body);
    res.set_content("{\"value\":\"OK\"}", "application/json");
  });
  peer.Start();
  session.RestClient().SetHost(peer.Url());

  Script rows_limit = BaseScript();
  // Three source rows against a limit of two.
  rows_limit.Set("Asiento.LimitRecords", "2");
  const std::string answer = Run(rows_limit);
  EXPECT_EQ(answer, "Error 00-1: Query SalesInvoices excede el límite de registros permitidos 2");
  EXPECT_EQ(Value("SELECT CONCAT([Status],'|',[Last_Status]) FROM *database*.[gl_journals_master]"), "9|" + answer);
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[gl_journals_detail]"), "0");
  {
    std::lock_guard lock(mutex);
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find("\"TProcessGLCreateJournals.Create_Journals\""), std::string::npos) << notes[0];
    // The searched text stops just before the accented letter, so it matches however the JSON body
    // writes that letter.
    EXPECT_NE(notes[0].find("excede el l"), std::string::npos) << notes[0];
  }

  // One row, twelve detail entries, line limit 10: the eleventh line would
  // still be written, the twelfth refuses the journal; no line stays.
  SetUp();
  Script lines_limit;
  lines_limit.Set("Asiento.Query1", Rows({"1 AS A"}))
      .Set("Asiento.1.Master.Description", "Muchas")
      .Set("Asiento.LimitRecords", "1");
  // Entries 2 to 13 are twelve in all. The numbers must follow one another, because a gap ends the
  // detail entries.
  for (int n = 2; n <= 13; ++n) {
    lines_limit.Set("Asiento." + std::to_string(n) + ".Detail.Account", "4000")
        .Set("Asiento." + std::to_string(n) + ".Detail.Amount", "1");
  }
  const std::string refused = Run(lines_limit);
  EXPECT_EQ(refused,
            "Error 00-2: RecordCount 1 Script SalesInvoices ha excedido el límite de partidas permitidas - "
            "10 Asiento.13.Detail ");
  // The refused journal has used up number 1.
  EXPECT_EQ(Value("SELECT CONCAT([Status],'|',[Number]) FROM *database*.[gl_journals_master]"), "9|1");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[gl_journals_detail]"), "0");
  // Without its account, entry 13 no longer counts even though its amount is still in the script;
  // entries 2 to 12 give the eleven lines expected below.
  lines_limit.Remove("Asiento.13.Detail.Account");
  SetUp();
  EXPECT_TRUE(Run(lines_limit).starts_with("OK"));
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[gl_journals_detail]"), "11");

  // The summary's own limit text: eleven detail lines, then the summary.
  SetUp();
  lines_limit.Set("Asiento.1.Resumen.Account", "1100").Set("Asiento.1.Resumen.Amount", "11");
  EXPECT_EQ(Run(lines_limit),
            "Error 00-3: RecordCount 1 Script SalesInvoices ha excedido el límite de partidas "
            "permitidas - 10 Asiento.1.Resumen ");
  // The eleven detail lines had passed the limit by themselves, yet none of them stays once the
  // summary is refused.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[gl_journals_detail]"), "0");
}

TEST_F(JournalEngineTest, NumbersContinueAndEachCompanyKeepsItsOwn) {
  // 41 is the last number C01 used, so the journal gets 42 and the row is updated to 42. The 7 of
  // C02 must not move.
  Exec(
      "INSERT INTO *database*.[gr_next_numbers] ([Id],[Company],[GL_Journal]) VALUES ('N1','C01',41),"
      "('N2','C02',7)");
  ASSERT_EQ(Run(BaseScript()), "OK");
  EXPECT_EQ(Value("SELECT [Number] FROM *database*.[gl_journals_master]"), "42");
  EXPECT_EQ(Value("SELECT GROUP_CONCAT([GL_Journal] ORDER BY [Company]) FROM *database*.[gr_next_numbers]"), "42,7");
}

// Amounts in MXN are divided by the rate of the reporting currency, USD. Each SetUp() recreates
// the legal entity without a reporting currency, so every part of the test sets it again.
TEST_F(JournalEngineTest, ReportingAmountsFromTheRateOfThePostingDate) {
  Exec("UPDATE *database*.[legal_entities] SET [GL_Reporting_Currency_Id]='USD' WHERE [Id]='C01'");
  Exec(
      "INSERT INTO *database*.[currencies_exchanges] ([Id],[Company],[Currency],[Date],[Exchange]) VALUES "
      "('X1','C01','USD','2024-03-10',20),('X2','C01','USD','2024-03-11',10)");
  Script s;
  // T is A + B, so the journal balances. Entries 3 and 4 have no Type and are expected on the
  // credit side.
  s.Set("Asiento.Query1", Rows({"2.50 AS A, 7.50 AS B, 10.00 AS T"}))
      .Set("Asiento.1.Master.Description", "Moneda")
      .Set("Asiento.1.Master.Date", "dataset(ds01,DocDateTime)")
      .Set("Asiento.2.Detail.Account", "1100")
      .Set("Asiento.2.Detail.Amount", "dataset(ds01,T)")
      .Set("Asiento.2.Detail.Type", "DEBIT")
      .Set("Asiento.2.Detail.Source_Currency_Id", "MXN")
      .Set("Asiento.3.Detail.Account", "4000")
      .Set("Asiento.3.Detail.Amount", "dataset(ds01,A)")
      .Set("Asiento.3.Detail.Source_Currency_Id", "MXN")
      .Set("Asiento.4.Detail.Account", "4000")
      .Set("Asiento.4.Detail.Amount", "dataset(ds01,B)")
      .Set("Asiento.4.Detail.Source_Currency_Id", "MXN");
  auto reporting = [&] {
    std::string out;
    auto& l = Lines();
    for (l.First(); !l.Eof(); l.Next()) {
      out += l.FieldByName("Reporting_Debit").AsCurrency().ToString(2) + "/" +
             l.FieldByName("Reporting_Credit").AsCurrency().ToString(2) + "@" +
             l.FieldByName("Reporting_Currency_Exchange").AsCurrency().ToString(2) + " ";
    }
    return out;
  };
  // 2.50 / 20 = 0.125 and 7.50 / 20 = 0.375: halves to the even neighbour.
  EXPECT_EQ(Run(s), "OK");
  // 0.125 becomes 0.12 and 0.375 becomes 0.38, which add up to the debit of 0.50. Rounding halves
  // up would give 0.13 + 0.38 = 0.51 and unbalance the reporting amounts.
  EXPECT_EQ(reporting(), "0.50/0.00@20.00 0.00/0.12@20.00 0.00/0.38@20.00 ");

  // The posting date chooses the rate.
  SetUp();
  Exec("UPDATE *database*.[legal_entities] SET [GL_Reporting_Currency_Id]='USD' WHERE [Id]='C01'");
  Exec(
      "INSERT INTO *database*.[currencies_exchanges] ([Id],[Company],[Currency],[Date],[Exchange]) VALUES "
      "('X1','C01','USD','2024-03-10',20),('X2','C01','USD','2024-03-11',10)");
  // Day first: 11 March, which has the rate 10. Read month first it would be 3 November, a day
  // without a rate. The journal's own date stays 10 March, so the rate 20 would show that the
  // wrong date was used.
  s.Set("Asiento.1.Master.DateTime_Posting", "11/03/2024");
  EXPECT_EQ(Run(s), "OK");
  EXPECT_EQ(reporting(), "1.00/0.00@10.00 0.00/0.25@10.00 0.00/0.75@10.00 ");

  // "RevD" documents take no rate: other currencies get 0.
  SetUp();
  Exec("UPDATE *database*.[legal_entities] SET [GL_Reporting_Currency_Id]='USD' WHERE [Id]='C01'");
  Exec(
      "INSERT INTO *database*.[currencies_exchanges] ([Id],[Company],[Currency],[Date],[Exchange]) VALUES "
      "('X1','C01','USD','2024-03-10',20)");
  s.Remove("Asiento.1.Master.DateTime_Posting");
  // The type arrives through the Type_code column of the source rows; this script has no Type_Doc
  // key.
  s.Set("Asiento.Query1", Rows({"2.50 AS A, 7.50 AS B, 10.00 AS T"}, "2024-03-10 08:00:00", "RevD"));
  EXPECT_EQ(Run(s), "OK");
  EXPECT_EQ(reporting(), "0.00/0.00@0.00 0.00/0.00@0.00 0.00/0.00@0.00 ");

  // No rate for the day: no engine error (the checks refuse such a journal).
  SetUp();
  Exec("UPDATE *database*.[legal_entities] SET [GL_Reporting_Currency_Id]='USD' WHERE [Id]='C01'");
  // Back to ordinary SI rows, now with a reporting currency but no exchange row at all.
  s.Set("Asiento.Query1", Rows({"2.50 AS A, 7.50 AS B, 10.00 AS T"}));
  EXPECT_EQ(Run(s), "OK");
  EXPECT_EQ(Value("SELECT [Status] FROM *database*.[gl_journals_master]"), "10");
}

TEST_F(JournalEngineTest, ScriptsThatCannotBeFollowedWriteNothing) {
  // Taken once for all the cases: none of them may write anything, so the tables need no reset in
  // between. The figure includes the next numbers, so these errors must come before a number is
  // taken, unlike the limit errors.
  const std::string empty = Footprint();
  // The case without a description removes the key in the lower-case spelling of BaseScript, since
  // Remove matches exactly. In the last case the column's text is the very reference that reads
  // it, so expanding it yields itself again and the engine has to give up with an error.
  struct Case {
    const char* name;
    std::string config;  // "" : no script row
    std::string answer;
  } cases[] = {
      {"no script row", "", "Error:journals_config WHERE [Type_Code]='SalesInvoices' AND [Company]='C01' "},
      {"no Poliza1", "[Poliza2]\r\nAsiento.Query1=SELECT 1\r\n", "Error desconocido"},
      {"no Query1", Script(BaseScript()).Remove("Asiento.Query1").Text(), "Error desconocido"},
      {"Query1 fails", Script(BaseScript()).Set("Asiento.Query1", "SELECT * FROM nowhere_at_all WHERE 1=1").Text(),
       "Error: al abrir Query1 "},
      {"no rows", Script(BaseScript()).Set("Asiento.Query1", Rows(kThreeRows) + " AND 1=0").Text(),
       "Asiento.Query1 sin Registros"},
      {"no description", Script(BaseScript()).Remove("asiento.1.master.description").Text(),
       "Error: Poliza1 Asiento.1.Master.Description vacío en el script SalesInvoices"},
      {"a database name that is not plain", Script(BaseScript()).Set("Asiento.TargetDataBase", "x` WHERE 1;--").Text(),
       "Error: Asiento.TargetDataBase no es un nombre de base de datos válido"},
      {"a date that is not one", Script(BaseScript()).Set("Asiento.1.Master.Date", "mañana").Text(),
       "Error: Poliza1 Asiento.1.Master.Date no es una fecha: mañana"},
      {"a column holding a reference to itself",
       Script(BaseScript())
           .Set("Asiento.Query1", Rows({"'dataset(ds01,Description)' AS Description, 1 AS Total"}))
           .Set("Asiento.2.Detail.Description", "dataset(ds01,Description)")
           .Text(),
       "Error: el valor de Poliza1 Asiento.2.Detail.Description=dataset(ds01,Description) no termina de expandirse "
       "(se refiere a sí mismo)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Exec("DELETE FROM *database*.[journals_config]");
    // An empty config leaves the table without a row, which is the first case.
    if (!c.config.empty()) {
      Exec(
          "INSERT INTO *database*.[journals_config] ([Id],[Type_Code],[Company],[Config]) VALUES ('J1',"
          "'SalesInvoices','C01'," +
          SQLLiteral(c.config) + ")");
    }
    EXPECT_EQ(engine.Create_Journals("DOC1", "C01", false, ""), c.answer);
    EXPECT_EQ(Footprint(), empty);
  }
}

TEST_F(JournalEngineTest, QuotesInCompanyAndContactIdsStayValues) {
  // A quote, a backslash and a comment end in the company, and quotes around an OR in the contact
  // id: text that would change a statement if it were joined in without being quoted as a literal.
  const std::string company = "C'1\\*/";
  const std::string contact_id = "O'Brien' OR '1'='1";
  Exec("INSERT INTO *database*.[legal_entities] ([Id]) VALUES (" + SQLLiteral(company) + ")");
  Exec("INSERT INTO *database*.[contacts_legal_entities] ([Id],[Company],[Name]) VALUES (" + SQLLiteral(contact_id) +
       "," + SQLLiteral(company) + ",'Q')");
  Script s = BaseScript();
  // The doubled quotes are SQL escapes; the column's value is contact_id exactly. The zero tax
  // drops entry 3, and 5.00 against 5.00 balances, so the answer is a plain OK.
  s.Set("Asiento.Query1", Rows({"1 AS N, 5.00 AS Total, 0 AS Tax, 'O''Brien'' OR ''1''=''1' AS Customer, 'D' AS Doc, "
                                "5.00 AS DocTotal"}));
  ASSERT_EQ(Run(s, false, company), "OK");
  EXPECT_EQ(Value("SELECT [Company] FROM *database*.[gl_journals_master]"), company);
  EXPECT_EQ(Value("SELECT [Id] FROM *database*.[gr_contacts]"), contact_id);
  // The fixture's accounts belong to C01 and C02, so for this company the code is unknown and
  // stays 4000 instead of becoming an account id.
  EXPECT_EQ(Value("SELECT [Account] FROM *database*.[gl_journals_detail] ORDER BY [Line] LIMIT 1"), "4000");
}

// Every statement of one call, and its commit, failing in turn: the database
// stays as it was and the caller learns of it; then a clean call writes one
// journal.
TEST_F(JournalEngineTest, AFailureAtAnyStatementLeavesNothingBehind) {
  // With a reporting currency, so the rate's query is among the statements.
  Exec("UPDATE *database*.[legal_entities] SET [GL_Reporting_Currency_Id]='USD' WHERE [Id]='C01'");
  Exec("INSERT INTO *database*.[currencies_exchanges] ([Id],[Company],[Currency],[Date],[Exchange]) VALUES "
       "('X1','C01','USD','2024-03-10',20)");
  SetScript(BaseScript());
  const std::string before = Footprint();
  // Takes back what a successful call wrote, including the next-numbers row, so that Footprint()
  // equals "before" again. Script, rate and legal entity stay.
  auto clean = [&] {
    Exec("DELETE FROM *database*.[gl_journals_master]");
    Exec("DELETE FROM *database*.[gl_journals_detail]");
    Exec("DELETE FROM *database*.[gl_batches]");
    Exec("DELETE FROM *database*.[gr_contacts]");
    Exec("DELETE FROM *database*.[gr_next_numbers]");
  };
  // The link learns the tables' keys on its first writes: count the second call.
  ASSERT_EQ(engine.Create_Journals("DOC1", "C01", false, ""), "OK");
  clean();
  // Reset after the deletes of clean() and read before the next clean(), so that the count covers
  // the engine's call alone.
  platform::ResetFaultCounters();
  ASSERT_EQ(engine.Create_Journals("DOC1", "C01", false, ""), "OK");
  const long statements = platform::FaultCallCount(platform::FaultPoint::DbExecute);
  // Guards the loop: if the counter stood at or near zero, the loop would try next to nothing and
  // the test would pass without proving anything.
  ASSERT_GT(statements, 15);
  clean();
  // One round more than there are statements; the last one lets all of them succeed and fails the
  // commit.
  for (long i = 1; i <= statements + 1; ++i) {
    SCOPED_TRACE("statement " + std::to_string(i));
    const bool commit = i > statements;
    platform::ArmFault(commit ? platform::FaultPoint::DbCommit : platform::FaultPoint::DbExecute, commit ? 1 : i);
    std::string outcome;
    // A failure may come back as an answer or as an EKVXError, and both count as telling the
    // caller. An exception of another type is not caught and fails the test.
    try {
      outcome = engine.Create_Journals("DOC1", "C01", false, "");
    } catch (const kvx::EKVXError& e) {
      outcome = std::string("raised: ") + e.what();
    }
    // Disarmed before Footprint(), whose own query could otherwise meet the fault.
    platform::DisarmAllFaults();
    EXPECT_FALSE(outcome.starts_with("OK")) << outcome;
    // An empty answer would pass the check above, yet it would tell the caller nothing.
    EXPECT_FALSE(outcome.empty());
    EXPECT_EQ(Footprint(), before) << outcome;
  }
  ASSERT_EQ(engine.Create_Journals("DOC1", "C01", false, ""), "OK");
  // The last figure is the number given out: 1, so none of the failed calls used one up.
  EXPECT_EQ(Footprint(), "1/7/1/1/1");
}

TEST_F(JournalEngineTest, InsideTheCallersTransaction) {
  SetScript(BaseScript());
  const std::string before = Footprint();
  dac::TUniConnection& conn = *session.KVXDatabase().DBConnection();
  // StartTransaction needs an open connection, and Footprint() and the engine have to share it for
  // the rollback below to cover them.
  if (!conn.Connected()) session.KVXDatabase().DBConnect();
  conn.StartTransaction();
  ASSERT_EQ(engine.Create_Journals("DOC1", "C01", false, ""), "OK");
  EXPECT_TRUE(conn.InTransaction());  // never committed by the engine
  conn.Rollback();
  // Had the engine committed by itself, its rows would have survived the rollback.
  EXPECT_EQ(Footprint(), before);

  // A failed call inside it undoes its own part only.
  conn.StartTransaction();
  // A row of the caller's own, written before the failing call. It belongs to C09, so it does not
  // affect which ledger C01 gets.
  Exec("INSERT INTO *database*.[gl_ledgers] ([Id],[Company]) VALUES ('KEEP','C09')");
  // The position counts the statements the engine runs from here on, so a change in its first
  // reads can move the fault to another statement.
  platform::ArmFault(platform::FaultPoint::DbExecute, 6);  // a read after the savepoint
  EXPECT_THROW(engine.Create_Journals("DOC1", "C01", false, ""), kvx::EKVXError);
  platform::DisarmAllFaults();
  // The same transaction has to be usable after the failure: this retry and the KEEP row are
  // committed together, and the footprint shows a single journal.
  ASSERT_EQ(engine.Create_Journals("DOC1", "C01", false, ""), "OK");
  conn.Commit();
  EXPECT_EQ(Footprint(), "1/7/1/1/1");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[gl_ledgers] WHERE [Id]='KEEP'"), "1");
}

}  // namespace
