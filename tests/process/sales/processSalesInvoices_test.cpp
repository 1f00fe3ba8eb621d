// The sales invoice process against a real MariaDB: the CFDI request
// (folio, queued row), the steps by status with and without the company's
// journal script, the cancellation hand-over, the queue's limit, the client
// hook, and a failure at every statement of one request and of one journal
// and collection record.
#include "process/sales/processSalesInvoices.h"

#include <gtest/gtest.h>

#include <string>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "process/emission/process.Cfdi.Emission.h"
#include "support/CfdiEmissionFixture.h"
#include "support/DbFaultSweep.h"
#include "support/SalesInvoicesFixture.h"
#include "support/SatPaymentsFixture.h"
#include "support/TestSession.h"

namespace {

namespace em = zzz::test::emission;
namespace sales = zzz::test::sales;
using kvx::SQLLiteral;
using kvx::process::sales::TProcessSalesInvoices;

// Ten characters. Doc and Row fall back to this Id, so a test with one document need not name it.
constexpr char kDoc[] = "SDOC000001";

// Tests seed a document at some status, run whole cycles through Execute_Bulk, and read the
// outcome back through sql_ rather than through the session the process works with. Statuses and
// texts are therefore judged by what reached the tables, not by what the process object holds.
class SalesInvoicesTest : public zzz::test::DatabaseSuite {
 protected:
  // A skip or fatal failure in the base SetUp leaves that function alone, so it has to be asked
  // about here before a database is touched. csd_ must be filled before Reseed, which hands it to
  // SeedEntity.
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ZZZ_REQUIRE_SAT();
    zzz::test::TestDatabases::Connect(sql_);
    csd_ = em::TestCsd(kvx::process::emission::kCertificateKeyIndex);
    zzz::test::UseTestDatabases(session_, Db(), &controller_, em::kEntity);
    Reseed();
  }
  // Armed faults and the installed client steps live outside the fixture object. Left in place,
  // they would carry over into whichever test runs next in the same process.
  void TearDown() override {
    platform::DisarmAllFaults();
    kvx::process::sales::SalesInvoicesSteps() = {};
  }
  // Loops call this before each case, because the expected folios and row counts are those of a
  // fresh seed. It also empties the global parameters, which the mail subject test fills. It
  // leaves the client steps and the session's entity parameters alone, so a test that changes
  // those between cases must reset them itself.
  void Reseed() {
    em::SeedEntity(sql_, Db(), csd_, "");
    sales::SeedSales(sql_, Db());
    session_.ParametersGlobalSet("");
  }
  std::string E(const std::string& table) { return "`" + Db().Entity() + "`." + table; }
  void Exec(const std::string& sql) { sql_.ExecSQL(sql); }
  std::string Value(const std::string& sql) { return zzz::test::payments::Value(sql_, sql); }
  // The column is pasted in as SQL text, while the id goes through SQLLiteral, so pass a column
  // name or expression here and never a value.
  std::string Doc(const std::string& column, const std::string& id = kDoc) {
    return Value("SELECT " + column + " FROM " + E("purchases_sales_master") + " WHERE Id=" + SQLLiteral(id));
  }
  // Reads the row with the lowest Id when a document has several. The test with three rows for one
  // document therefore reads them with GROUP_CONCAT instead.
  std::string Row(const std::string& column, const std::string& id = kDoc) {
    return Value("SELECT " + column + " FROM " + E("electronic_invoice") + " WHERE Source_Id=" + SQLLiteral(id) +
                 " ORDER BY Id LIMIT 1");
  }
  std::string Count(const std::string& table) { return Value("SELECT COUNT(*) FROM " + E(table)); }
  // Makes a new process object per cycle, so nothing kept in the object can pass from one cycle to
  // the next. The empty return is expected even when a document fails, since its failure is told
  // in Status and Last_Status.
  void RunBulk() {
    TProcessSalesInvoices p;
    p.SetKVXUserSession(&session_);
    EXPECT_EQ(p.Execute_Bulk(), "");
  }

  dac::TUniConnection sql_;
  em::StoredCsd csd_;
  // Declared before session_, which is given its address, so it is destroyed after the session.
  kvx::TKVXServerController controller_;
  kvx::TKVXUserSession session_;
};

// The seeded series stands at 41 and its counter holds the last number used. The document gets 41
// + 1 = 42, and Next_Number reads 42 afterwards, not 43.
TEST_F(SalesInvoicesTest, AReleasedDocumentGetsItsFolioAndItsCfdiQueued) {
  const struct {
    const char* type;
    const char* row_type;
  } cases[] = {{"SI", "ECfdi33In"}, {"SC", "ECfdi33Eg"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // Puts the counter back to 41, so the credit note expects folio 42 just as the invoice does.
    Reseed();
    sales::AddDocument(sql_, Db(), kDoc, c.type, 57, 10);
    RunBulk();
    EXPECT_EQ(Doc("Status"), "11");
    EXPECT_EQ(Doc("Last_Status"), "Create E Invoice:OK");
    EXPECT_EQ(Doc("Serie"), "A");
    EXPECT_EQ(Doc("Serie_Folio"), "42");
    EXPECT_EQ(Value("SELECT Next_Number FROM " + E("series")), "42");
    EXPECT_EQ(Row("Unique_Id"), std::string(c.type) + "57");
    EXPECT_EQ(Row("Type_Code"), c.row_type);
    // The same value for an invoice and a credit note; Type_Code is what tells the two rows apart.
    EXPECT_EQ(Row("Source_Type"), "SIIn1");
    EXPECT_EQ(Row("Status"), "10");
    EXPECT_EQ(Row("Company"), "C01");
    const std::string ini = Row("Source_Text");
    // Searched as one piece, so the two keys must stand next to each other, in this order and with
    // CR LF line ends.
    EXPECT_NE(ini.find("Serie=A\r\nFolio=42\r\n"), std::string::npos) << ini;
  }
}

// The document is released with folio 7 already on it. It must keep that number, and the counter
// must stay at 41, or a folio would be lost for a document that needed none.
TEST_F(SalesInvoicesTest, ADocumentWithAFolioKeepsIt) {
  sales::AddDocument(sql_, Db(), kDoc, "SI", 57, 10);
  Exec("UPDATE " + E("purchases_sales_master") + " SET Serie='A', Serie_Folio='7'");
  RunBulk();
  EXPECT_EQ(Doc("Status"), "11");
  EXPECT_EQ(Doc("Serie_Folio"), "7");
  EXPECT_EQ(Value("SELECT Next_Number FROM " + E("series")), "41");
}

// The steps by status, with and without the company's script.
TEST_F(SalesInvoicesTest, EachStatusTakesItsSteps) {
  // The condition 1=0 makes the query return no row. The second loop stores this script and
  // expects the posting to be refused.
  const std::string failing_script =
      "[Poliza1]\r\nAsiento.Query1=SELECT 1 FROM DUAL WHERE 1=0\r\n"
      "Asiento.1.Master.Description=x\r\n";
  // One row per starting status and situation. The column journals is compared with
  // gl_journals_master, and records with both treasury_master and treasury_detail, since a record
  // comes with exactly one line.
  const struct Case {
    const char* name;
    const char* type;
    int status;
    bool paid;
    const char* script;  // "" none
    std::string end_status;
    std::string last_status;  // "" not checked
    int journals, records;
  } cases[] = {
      {"11 with script, paid: journal and record", "SI", 11, true, "SalesInvoices", "72", "", 1, 1},
      {"11 credit note with its script", "SC", 11, true, "SalesCredits", "72", "", 1, 1},
      {"11 without script: record only", "SI", 11, true, "", "72", " Create Treasury:OK", 0, 1},
      {"11 another type's script does not count", "SC", 11, true, "SalesInvoices", "72", " Create Treasury:OK", 0, 1},
      {"11 not paid: journal, no record", "SI", 11, false, "SalesInvoices", "72", "", 1, 0},
      {"12 with script: journal only", "SI", 12, true, "SalesInvoices", "70", "", 1, 0},
      {"12 without script: the reason", "SI", 12, true, "", "9",
       "Post Journals:Error: No existe configuración - journals_config SalesInvoices C01", 0, 0},
      {"13: record only", "SI", 13, true, "SalesInvoices", "72", " Create Treasury:OK", 0, 1},
      {"74 with script: the reversal", "SI", 74, true, "SalesInvoices", "75", "", 1, 0},
      {"74 without script: nothing posted", "SI", 74, true, "", "75", "Cancel Journals:OK", 0, 0},
      {"14: the request only", "SI", 14, true, "SalesInvoices", "70", "Create E Invoice:OK", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reseed();
    sales::AddDocument(sql_, Db(), kDoc, c.type, 1520, c.status, c.paid);
    // The script is stored under a name that belongs to a document type, SalesInvoices for SI and
    // SalesCredits for SC. A credit note with just the invoices' script is expected to behave as
    // if it had none.
    if (*c.script) sales::AddScript(sql_, Db(), c.script);
    RunBulk();
    EXPECT_EQ(Doc("Status"), c.end_status) << Doc("Last_Status");
    // Compared whole, including the blank that starts " Create Treasury:OK". The cases with an
    // empty text leave it unchecked but still show it when the end status is wrong.
    if (!c.last_status.empty()) {
      EXPECT_EQ(Doc("Last_Status"), c.last_status);
    }
    EXPECT_EQ(Count("gl_journals_master"), std::to_string(c.journals));
    EXPECT_EQ(Count("treasury_master"), std::to_string(c.records));
    EXPECT_EQ(Count("treasury_detail"), std::to_string(c.records));
    // The reference is the type followed by the number, so number 1520 gives SI1520 or SC1520.
    if (c.records == 1) {
      EXPECT_EQ(Value("SELECT Our_Reference FROM " + E("treasury_master")), std::string(c.type) + "1520");
      EXPECT_EQ(Value("SELECT Type_Code FROM " + E("treasury_master")), "TrCo");
    }
  }
  // A journal that fails: 79 for a journal-only document, 9 and no record
  // for one waiting for both.
  for (auto [status, end] : {std::pair{12, "79"}, std::pair{11, "9"}}) {
    SCOPED_TRACE(status);
    Reseed();
    // Paid on purpose: at status 11 a collection record would be due, so an empty treasury_master
    // shows that the failed journal held it back.
    sales::AddDocument(sql_, Db(), kDoc, "SI", 1520, status, true);
    sales::AddScript(sql_, Db(), "SalesInvoices", failing_script);
    RunBulk();
    EXPECT_EQ(Doc("Status"), end);
    // rfind with position 0 can match at the start of the text alone, which makes this a prefix
    // test.
    EXPECT_EQ(Doc("Last_Status").rfind("Post Journals:", 0), 0u) << Doc("Last_Status");
    EXPECT_EQ(Count("treasury_master"), "0");
    // MAX over no rows is Null, so a missing counter row and an unused counter both read as 0.
    // Either way no collection number was spent.
    EXPECT_EQ(Value("SELECT COALESCE(MAX(Treasury_Collect), 0) FROM " + E("next_numbers")), "0");
  }
}

// Rows at 70 and 71 are moved to 15 and the other listed statuses stay as they were. The document
// itself remains at 15 in each case.
TEST_F(SalesInvoicesTest, ACancellationReachesOnlyTheStampedRow) {
  const struct {
    int row_status;
    std::string after;
  } cases[] = {{70, "15"}, {71, "15"}, {65, "65"}, {9, "9"}, {15, "15"}, {75, "75"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row_status);
    Reseed();
    sales::AddDocument(sql_, Db(), kDoc, "SI", 57, 15);
    Exec("INSERT INTO " + E("electronic_invoice") +
         " (Id, Company, Unique_Id, Source_Type, Source_Id, Status) VALUES ('E1', 'C01', 'SI57', 'SIIn1', " +
         SQLLiteral(kDoc) + ", " + std::to_string(c.row_status) + ")");
    RunBulk();
    // The document is still at 15 after the first cycle, so the second one must find the work done
    // and change nothing more.
    RunBulk();
    EXPECT_EQ(Row("Status"), c.after);
    EXPECT_EQ(Doc("Status"), "15");
  }
  // Of two rows, the stamped one; another company's row is not touched.
  Reseed();
  sales::AddDocument(sql_, Db(), kDoc, "SI", 57, 15);
  // E1 has the lowest Id but stands at 9, so picking the document's first row would miss the
  // stamped one. E3 has the same Unique_Id and source as E2 but belongs to C02. In order of Id the
  // expected statuses are 9, 15, 70.
  Exec("INSERT INTO " + E("electronic_invoice") +
       " (Id, Company, Unique_Id, Source_Type, Source_Id, Status) VALUES ('E1', 'C01', 'SI57a', 'SIIn1', " +
       SQLLiteral(kDoc) + ", 9), ('E2', 'C01', 'SI57', 'SIIn1', " + SQLLiteral(kDoc) +
       ", 70), ('E3', 'C02', 'SI57', 'SIIn1', " + SQLLiteral(kDoc) + ", 70)");
  RunBulk();
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(Status ORDER BY Id) FROM " + E("electronic_invoice")), "9,15,70");
}

// A row at 9 goes back to 10 with a newly built text, while a row at 70 keeps both its status and
// its text. The document reaches 11 in both cases, and the count of 1 shows that the refused row
// is rewritten in place rather than joined by a second one.
TEST_F(SalesInvoicesTest, AReleasedAgainDocumentRewritesOnlyARefusedRow) {
  for (auto [status, kept] : {std::pair{9, false}, std::pair{70, true}}) {
    SCOPED_TRACE(status);
    Reseed();
    sales::AddDocument(sql_, Db(), kDoc, "SI", 57, 10);
    Exec("UPDATE " + E("purchases_sales_master") + " SET Serie='A', Serie_Folio='42'");
    Exec("INSERT INTO " + E("electronic_invoice") +
         " (Id, Company, Unique_Id, Type_Code, Source_Type, Source_Id, Source_Text, Status, XML) VALUES ('E1', "
         "'C01', 'SI57', 'ECfdi33In', 'SIIn1', " +
         SQLLiteral(kDoc) + ", 'old', " + std::to_string(status) + ", '<x/>')");
    RunBulk();
    EXPECT_EQ(Doc("Status"), "11");
    EXPECT_EQ(Row("Status"), kept ? "70" : "10");
    EXPECT_EQ(Row("Source_Text") == "old", kept);
    EXPECT_EQ(Count("electronic_invoice"), "1");
  }
}

TEST_F(SalesInvoicesTest, EachCycleTakesTheHundredLowestNumbers) {
  // Added from the highest number down, so a cycle that took documents in the order of insertion
  // would leave number 1 waiting instead of 101.
  for (int n = 101; n >= 1; --n) {
    // Two letters and eight digits make ten characters, plus one for the closing zero.
    char id[11];
    std::snprintf(id, sizeof id, "SD%08d", n);
    sales::AddDocument(sql_, Db(), id, "SI", n, 10);
  }
  RunBulk();
  EXPECT_EQ(Value("SELECT COUNT(*) FROM " + E("purchases_sales_master") + " WHERE Status=11"), "100");
  EXPECT_EQ(Doc("Status", "SD00000101"), "10");
  // One hundred folios on top of 41 give 141, so the document left waiting has spent none.
  EXPECT_EQ(Value("SELECT Next_Number FROM " + E("series")), "141");
  RunBulk();  // the 100 at 11 get their collection step first
  EXPECT_EQ(Value("SELECT COUNT(*) FROM " + E("purchases_sales_master") + " WHERE Status=72"), "100");
  // The hundred documents at 11 filled this cycle's limit, so number 101 has to wait a second
  // time.
  EXPECT_EQ(Doc("Status", "SD00000101"), "10");
  RunBulk();
  EXPECT_EQ(Doc("Status", "SD00000101"), "11");
  // Documents at 72 no longer take up places, so the third cycle reaches number 101 and gives it
  // 141 + 1 = 142.
  EXPECT_EQ(Doc("Serie_Folio", "SD00000101"), "142");
}

TEST_F(SalesInvoicesTest, FailuresEndAt9WithTheReasonAndSpendNoFolio) {
  sales::AddDocument(sql_, Db(), kDoc, "SI", 57, 10);
  Exec("DELETE FROM `" + Db().Global() + "`.entities");  // no provider: the INI text cannot be built
  RunBulk();
  EXPECT_EQ(Doc("Status"), "9");
  EXPECT_EQ(Doc("Last_Status"), "Error: except Error: PAC Selection");
  EXPECT_EQ(Doc("Serie_Folio"), "");
  // The folio, the counter and the queued row are checked together, because a number spent on a
  // document that failed would leave a gap in the series.
  EXPECT_EQ(Value("SELECT Next_Number FROM " + E("series")), "41");
  EXPECT_EQ(Count("electronic_invoice"), "0");

  // A document id that matches nothing: nothing written anywhere.
  TProcessSalesInvoices p;
  p.SetKVXUserSession(&session_);
  EXPECT_EQ(p.Execute("NOSUCHDOC"), "");
  EXPECT_EQ(Count("next_numbers"), "0");
}

// The company's own settings ask for the project check and the session's settings refuse it. The
// project ends as closed only if the settings were read from the document's company.
TEST_F(SalesInvoicesTest, EachDocumentReadsItsOwnCompanysParameters) {
  sales::AddDocument(sql_, Db(), kDoc, "SI", 57, 10);
  Exec("INSERT INTO " + E("projects") + " (Id, Company, Status_Project) VALUES ('P1', 'C01', 'open')");
  Exec("UPDATE " + E("purchases_sales_master") + " SET Project_Id='P1'");
  // The doubled backslashes reach MariaDB as escapes, which it turns into real line ends when it
  // stores the text. The parameters set on the session below carry real line ends from the start.
  Exec(
      "UPDATE " + E("legal_entities") +
      " SET "
      "Config_File='[PurchasesSales]\\r\\nValidateProjectStatus=true\\r\\n[Projects]\\r\\nStatusCloseId=closed\\r\\n'");
  session_.ParametersEntitySet("[PurchasesSales]\r\nValidateProjectStatus=false\r\n");  // another company's
  RunBulk();
  EXPECT_EQ(Doc("Status"), "11");
  EXPECT_EQ(Value("SELECT Status_Project FROM " + E("projects")), "closed");
}

// In the table, hooked means that the text added by the client step is in the queued CFDI text,
// and noted means that Last_Status names the missing step. A missing step is no failure, as the
// document still reaches 11.
TEST_F(SalesInvoicesTest, TheMailSubjectHookRunsForItsEntitiesAndIsNamedWhenMissing) {
  const std::string entity = em::kEntity;
  const struct {
    const char* name;
    std::string config;
    const char* type;
    bool installed;
    bool hooked;
    bool noted;
  } cases[] = {
      {"both types, installed", "MailSubjectEntities=x;" + entity, "SC", true, true, false},
      {"invoices only, an invoice", "MailSubjectInvoiceEntities=" + entity, "SI", true, true, false},
      {"invoices only, a credit note", "MailSubjectInvoiceEntities=" + entity, "SC", true, false, false},
      {"not in the list", "MailSubjectEntities=x", "SI", true, false, false},
      {"not installed", "MailSubjectEntities=" + entity, "SI", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Reseed();
    sales::AddDocument(sql_, Db(), kDoc, c.type, 57, 10);
    // Has to come after Reseed, which empties the global parameters.
    session_.ParametersGlobalSet("[processSalesInvoices]\r\n" + c.config + "\r\n");
    // Reseed does not remove a step installed by the case before, and the case without one would
    // otherwise still find it.
    kvx::process::sales::SalesInvoicesSteps() = {};
    if (c.installed)
      kvx::process::sales::SalesInvoicesSteps().ActualizaDatosCorreoSI = [](const std::string& ini) {
        return ini + "[Comprobante]\r\neMailSubject=FACTURA\r\n";
      };
    RunBulk();
    EXPECT_EQ(Doc("Status"), "11");
    EXPECT_EQ(Row("Source_Text").find("eMailSubject=FACTURA") != std::string::npos, c.hooked);
    EXPECT_EQ(Doc("Last_Status").find("ActualizaDatosCorreoSI no disponible") != std::string::npos, c.noted)
        << Doc("Last_Status");
  }
}

// A failure at each statement: the document is untouched (waiting for the
// next cycle), or at 9 with a reason (without the statement) and nothing of
// its steps left, or done with everything its step writes.
TEST_F(SalesInvoicesTest, AFailureAtAnyStatementLeavesNothingHalfWritten) {
  const struct {
    const char* name;
    int status;
    std::string done;
  } cases[] = {{"the CFDI request", 10, "11"}, {"the journal and the collection record", 11, "72"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Serves both the counted run and the sweep as the way back to the same starting state. The
    // document is paid and has its script, so at status 11 both a journal and a record are due.
    auto seed = [&] {
      Reseed();
      sales::AddDocument(sql_, Db(), kDoc, "SI", 57, c.status, true);
      sales::AddScript(sql_, Db(), "SalesInvoices");
    };
    seed();
    // A run without faults that measures how many calls there are to fail. The two assertions
    // after it make sure that this run went to the end and made enough statements for the sweep to
    // mean something.
    const zzz::test::DbCalls calls = zzz::test::CountDbCalls([&] { RunBulk(); });
    ASSERT_EQ(Doc("Status"), c.done);
    ASSERT_GT(calls.statements, 5);
    zzz::test::SweepDbFaults(
        calls, seed, [&] { RunBulk(); },
        [&] {
          const std::string status = Doc("Status");
          const bool done = status == c.done;
          // A document still at its first status needs no reason, but the checks of its tables
          // further down apply to it as well.
          if (!done && status != std::to_string(c.status)) {
            EXPECT_EQ(status, "9");
            const std::string text = Doc("Last_Status");
            EXPECT_NE(text.find("Error"), std::string::npos) << text;
            // The reason alone: never the statement, which names the
            // entity's database.
            EXPECT_EQ(text.find(" SQL:"), std::string::npos) << text;
            EXPECT_EQ(text.find(Db().Entity()), std::string::npos) << text;
          }
          if (c.status == 10) {
            // Counter, folio and queued row must move together: 42, 42 and one row when done,
            // otherwise 41, no folio and no row.
            EXPECT_EQ(Value("SELECT Next_Number FROM " + E("series")), done ? "42" : "41");
            EXPECT_EQ(Doc("Serie_Folio"), done ? "42" : "");
            EXPECT_EQ(Count("electronic_invoice"), done ? "1" : "0");
          } else {
            EXPECT_EQ(Count("gl_journals_master"), done ? "1" : "0");
            // The seeded script posts a journal of three lines, so fewer than three beside a
            // master would be a half-written journal.
            EXPECT_EQ(Count("gl_journals_detail"), done ? "3" : "0");
            EXPECT_EQ(Count("treasury_master"), done ? "1" : "0");
            EXPECT_EQ(Count("treasury_detail"), done ? "1" : "0");
            EXPECT_EQ(Value("SELECT COALESCE(MAX(Treasury_Collect), 0) FROM " + E("next_numbers")), done ? "1" : "0");
          }
        });
  }
}

}  // namespace
