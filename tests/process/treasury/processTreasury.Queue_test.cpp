// The treasury queue against a real MariaDB: records posted, reversed and
// applied (advance balances, paid amounts and marks, credit notes), the
// paid-off requests, the payment requests and their logs, records made
// from statement lines, and a database failure and a lost link at every
// point of a run.
#include "process/treasury/processTreasury.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "base/KVX.Attachments.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.CodePage.h"
#include "platform/Data.UniConnection.h"
#include "platform/FaultPoints.h"
#include "platform/ZipArchive.h"
#include "support/DbFaultSweep.h"
#include "support/EventLogLines.h"
#include "support/SatPaymentsFixture.h"
#include "support/TestSession.h"
#include "support/TreasuryFixture.h"

namespace {

using kvx::SQLLiteral;
using kvx::process::treasury::TProcessTreasury;
namespace pay = zzz::test::payments;

class TreasuryQueueTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    zzz::test::TestDatabases::Connect(sql_);
    rows_ = std::make_unique<zzz::test::treasury::Rows>(sql_, Db().Entity());
    rows_->Seed();
    zzz::test::UseTestDatabases(session_, Db(), &controller_, "ent0000049");
  }
  void TearDown() override { platform::DisarmAllFaults(); }

  zzz::test::treasury::Rows& R() { return *rows_; }
  std::string Value(const std::string& sql) { return pay::Value(sql_, sql); }
  std::vector<std::string> Column(const std::string& sql) { return pay::Column(sql_, sql); }
  std::string Of(const std::string& table, const std::string& column, const std::string& id) {
    return Value("SELECT " + column + " FROM " + R().E(table) + " WHERE Id=" + SQLLiteral(id));
  }
  std::string Count(const std::string& table, const std::string& where = "1=1") {
    return Value("SELECT COUNT(*) FROM " + R().E(table) + " WHERE " + where);
  }
  // Paid amount and mark of a document, "999.5000/1".
  std::string Paid(const std::string& id) {
    return Of("purchases_sales_master", "CONCAT(COALESCE(Treasury_Paid_Payments,'-'),'/',Treasury_Paid_Off)", id);
  }
  std::string Run() {
    TProcessTreasury t;
    t.SetKVXUserSession(&session_);
    return t.Execute_Bulk();
  }

  dac::TUniConnection sql_;
  std::unique_ptr<zzz::test::treasury::Rows> rows_;
  kvx::TKVXServerController controller_;
  kvx::TKVXUserSession session_;
};

TEST_F(TreasuryQueueTest, AdvanceRecordsMoveTheirContactsBalancesBothWays) {
  const struct {
    const char* type;
    int status;
    const char* contact;
    const char* script;
    const char* end;
    const char* text;
    const char* payments;  // the contact's balances after the run
    const char* collects;
  } cases[] = {
      {"TrCo", 10, "K01", "TreasuryCollectsInAdvance", "70", "OK", "100.0000", "350.0000"},
      {"TrPa", 11, "K01", "TreasuryPaymentsInAdvance", "70", "OK", "350.0000", "100.0000"},
      {"TrCo", 15, "K01", "TreasuryCollectsInAdvance", "75", "OK Cancel", "100.0000", "-150.0000"},
      {"TrPa", 15, "K01", "TreasuryPaymentsInAdvance", "75", "OK Cancel", "-150.0000", "100.0000"},
      {"TrCo", 10, "NOBODY", "TreasuryCollectsInAdvance", "70", "OK", "100.0000", "100.0000"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.status) + " " + c.contact);
    R().Seed();
    R().Exec("UPDATE " + R().E("contacts_legal_entities") +
             " SET Treasury_Payments_InAdvance_Balance=100, Treasury_Collects_InAdvance_Balance=100");
    R().Script(c.script);
    R().Record("REC1", c.type, 1, c.status, "250", "MXN", "1", 1, c.contact);
    EXPECT_EQ(Run(), "OK");
    EXPECT_EQ(Of("treasury_master", "CONCAT(Status,'|',Last_Status)", "REC1"), std::string(c.end) + "|" + c.text);
    EXPECT_EQ(Count("gl_journals_master"), "1");
    EXPECT_EQ(Value("SELECT CONCAT(Treasury_Payments_InAdvance_Balance,'|',Treasury_Collects_InAdvance_Balance) "
                    "FROM " +
                    R().E("contacts_legal_entities") + " WHERE Id='K01' AND Company='C01'"),
              std::string(c.payments) + "|" + c.collects);
    // The other company's contact of the same Id is not touched.
    EXPECT_EQ(Value("SELECT COALESCE(Treasury_Collects_InAdvance_Balance,'-') FROM " +
                    R().E("contacts_legal_entities") + " WHERE Id='K01' AND Company='C02'"),
              "100.0000");
  }
}

TEST_F(TreasuryQueueTest, AJournalAnswerBeginningWithOkPostsAFailedOneAppliesNothing) {
  R().Document("D1", "SI", 1, "1000");
  R().Record("REC1", "TrCo", 1, 10, "1000", "MXN", "1", 1);
  R().Line("L1", "REC1", "D1", "1000", "", "0");
  // An unbalanced journal is still written: the record is posted.
  R().Script("TreasuryCollectsInAdvance", zzz::test::treasury::JournalScript("100"));
  R().Record("REC2", "TrCo", 2, 10, "1000");
  R().Line("L2", "REC2", "D1", "1000");
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Of("treasury_master", "CONCAT(Status,'|',Last_Status)", "REC1"), "70|OK");
  EXPECT_EQ(Value("SELECT CONCAT(SUM(Debit),'|',SUM(Credit)) FROM " + R().E("gl_journals_detail")),
            "100.0000|1000.0000");
  // No "TreasuryCollects" script: REC2 fails, its line gets 1 all the same,
  // and only REC1 counts in the invoice.
  EXPECT_EQ(Of("treasury_master", "Status", "REC2"), "9");
  EXPECT_EQ(Of("treasury_master", "Last_Status", "REC2").rfind("Post_Journals:", 0), 0u);
  EXPECT_EQ(Of("treasury_detail", "Percent_Partial_Payment", "L1"), "1");
  EXPECT_EQ(Of("treasury_detail", "Percent_Partial_Payment", "L2"), "1");
  EXPECT_EQ(Paid("D1"), "1000.0000/1");
  EXPECT_EQ(Count("gl_journals_master"), "1");
  EXPECT_EQ(Value("SELECT CONCAT(Treasury_Collects_InAdvance_Balance) FROM " + R().E("contacts_legal_entities") +
                  " WHERE Id='K01' AND Company='C01'"),
            "1000.0000");
}

TEST_F(TreasuryQueueTest, AtMostOneHundredRecordsARunLowestNumbersFirst) {
  for (int n = 101; n >= 1; --n) R().Record("R" + std::to_string(1000 + n), n % 2 ? "TrPa" : "TrCo", n, 10, "1");
  Run();
  EXPECT_EQ(Column("SELECT Number FROM " + R().E("treasury_master") + " WHERE Status=10"),
            std::vector<std::string>{"101"});
  Run();
  EXPECT_EQ(Count("treasury_master", "Status=10"), "0");
}

TEST_F(TreasuryQueueTest, APaidAmountIsRecomputedFromTheRecordsThatCount) {
  const struct {
    const char* name;
    const char* total;
    const char* document_currency;
    int overwrite;
    struct {
      int status;
      const char* amount;
      const char* currency;
      const char* rate;
    } others[2];         // records already there, not queued
    const char* amount;  // the queued record's line, MXN at 20 unless said
    const char* currency;
    const char* paid;
  } cases[] = {
      {"999.50 pays off", "1000", "MXN", 0, {}, "999.50", "MXN", "999.5000/1"},
      {"998.99 does not", "1000", "MXN", 0, {}, "998.99", "MXN", "998.9900/0"},
      {"998.99 marked by the user", "1000", "MXN", 1, {}, "998.99", "MXN", "998.9900/1"},
      {"rate 20 in another currency", "5000", "USD", 0, {}, "100", "MXN", "2000.0000/0"},
      {"own currency ignores the rate", "5000", "MXN", 0, {}, "100", "MXN", "100.0000/0"},
      {"records at 9 and 0 do not count",
       "1000",
       "MXN",
       0,
       {{9, "500", "MXN", "1"}, {0, "300", "MXN", "1"}},
       "100",
       "MXN",
       "100.0000/0"},
      {"posted records and pending cancellations count",
       "1000",
       "MXN",
       0,
       {{70, "500", "MXN", "1"}, {15, "300", "MXN", "1"}},
       "100",
       "MXN",
       "900.0000/0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    R().Seed();
    R().Script("TreasuryCollects");
    R().Document("D1", "SI", 1, c.total, c.document_currency, c.overwrite);
    int n = 0;
    for (const auto& o : c.others) {
      if (o.amount == nullptr) continue;
      const std::string id = "OLD" + std::to_string(++n);
      R().Record(id, "TrCo", 50 + n, o.status, o.amount, o.currency, o.rate);
      R().Line("L" + id, id, "D1", o.amount);
    }
    R().Record("REC1", "TrCo", 1, 10, c.amount, c.currency, "20");
    R().Line("L1", "REC1", "D1", c.amount);
    // This record alone: a cancellation queued at 15 still counts.
    TProcessTreasury t;
    t.SetKVXUserSession(&session_);
    EXPECT_EQ(t.Execute("REC1"), "OK");
    ASSERT_EQ(Of("treasury_master", "Status", "REC1"), "70");
    EXPECT_EQ(Paid("D1"), c.paid);
  }
}

TEST_F(TreasuryQueueTest, TwoRecordsPayOneInvoiceAndOneIsCancelled) {
  R().Script("TreasuryCollects");
  R().Document("D1", "SI", 1, "1000");
  R().Record("REC1", "TrCo", 1, 10, "600");
  R().Line("L1", "REC1", "D1", "600");
  R().Record("REC2", "TrCo", 2, 10, "400");
  R().Line("L2", "REC2", "D1", "400");
  Run();
  EXPECT_EQ(Paid("D1"), "1000.0000/1");
  R().Exec("UPDATE " + R().E("treasury_master") + " SET Status=15 WHERE Id='REC1'");
  Run();
  EXPECT_EQ(Of("treasury_master", "CONCAT(Status,'|',Last_Status)", "REC1"), "75|OK Cancel");
  EXPECT_EQ(Paid("D1"), "400.0000/0");
  EXPECT_EQ(Count("gl_journals_master"), "3");
  // A cancellation whose reversal fails changes no document.
  R().Exec("DELETE FROM " + R().E("journals_config"));
  R().Exec("UPDATE " + R().E("treasury_master") + " SET Status=15 WHERE Id='REC2'");
  Run();
  EXPECT_EQ(Of("treasury_master", "Status", "REC2"), "9");
  EXPECT_EQ(Paid("D1"), "400.0000/0");
}

TEST_F(TreasuryQueueTest, AnApplicationWithoutJournalIsAppliedOnce) {
  R().Document("D1", "SI", 1, "1000");
  R().Document("NC1", "SC", 7, "300");
  R().Document("NCUSD", "SC", 8, "300", "USD");
  R().Record("REC1", "TrCo", 1, 71, "300", "MXN", "NULL");
  R().Line("L1", "REC1", "D1", "300", "NC1");
  R().Line("L2", "REC1", "D1", "10", "NCUSD");
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE(run);
    Run();
    EXPECT_EQ(Of("treasury_master", "CONCAT(Status,'|',COALESCE(Last_Status,'-'))", "REC1"), "73|");
    EXPECT_EQ(Paid("D1"), "310.0000/0");
    // Its own currency at rate 1; the other one at the record's (none: 0).
    EXPECT_EQ(Paid("NC1"), "300.0000/1");
    EXPECT_EQ(Paid("NCUSD"), "0.0000/0");
    EXPECT_EQ(Count("gl_journals_master"), "0");
  }
}

TEST_F(TreasuryQueueTest, PaidOffRequestsTakeAnExactTypeAndANumber) {
  const struct {
    const char* type;
    const char* number;
    const char* status;
    const char* answer;
    const char* mark;
  } cases[] = {
      {" SI ", "12", "70", "OK", "0"},
      {"si", "12", "9", "Error: Debe indicar el tipo de documento (SI/PI)", "1"},
      {"SI", "abc", "9", "Error: Debe indicar el número de documento", "1"},
      {"PI", "12", "70", "OK", "1"},  // no purchase invoice 12: nothing changes
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.type) + "/" + c.number);
    R().Seed();
    R().Document("D1", "SI", 12, "1000");
    R().Document("D2", "SI", 12, "1000");
    R().Exec("UPDATE " + R().E("purchases_sales_master") + " SET Treasury_Paid_Off=1");
    R().Exec("UPDATE " + R().E("purchases_sales_master") + " SET Company='C02' WHERE Id='D2'");
    R().Exec(
        "INSERT INTO " + R().E("process") +
        " (Id, Process_Type, Company, Status, Parameters_0, Parameters_1) VALUES ('PR1', 'UnMarkTrsy', 'C01', 10, " +
        SQLLiteral(c.type) + ", " + SQLLiteral(c.number) + ")");
    Run();
    EXPECT_EQ(Of("process", "CONCAT(Status,'|',Last_Status_Info)", "PR1"), std::string(c.status) + "|" + c.answer);
    EXPECT_EQ(Of("purchases_sales_master", "Treasury_Paid_Off+0", "D1"), c.mark);
    EXPECT_EQ(Of("purchases_sales_master", "Treasury_Paid_Off+0", "D2"), "1");
  }
}

TEST_F(TreasuryQueueTest, PaymentRequestsAreHandedToTheDocumentsFromCfdi) {
  R().Exec("INSERT INTO " + R().E("process") +
           " (Id, Process_Type, Company, Status, Parameters_0) VALUES ('PR21', 'TrPayReq', 'C01', 21, 'SI'), "
           "('PR25', 'TrPayReq', 'C01', 25, 'PI'), ('PR10', 'TrPayReq', 'C01', 10, 'SI')");
  Run();
  // Closed by the documents' process itself: no attachments to convert.
  EXPECT_EQ(Column("SELECT CONCAT_WS('|', Id, Status) FROM " + R().E("process") + " ORDER BY Id"),
            (std::vector<std::string>{"PR10|10", "PR21|9", "PR25|9"}));
}

// A payment request whose log the database refuses ends with that refusal
// and says it has no log; one whose link is lost at the log waits whole, and
// the next run ends it as a clean run does, with one log. One request's
// files are no CFDI (9, its log naming them), the other holds none (70).
TEST_F(TreasuryQueueTest, APaymentRequestEndsWithItsLogOrSaysItHasNone) {
  struct Case {
    const char* what;
    bool lost;  // the link lost at the log's store, else the store refused
  };
  static const Case kCases[] = {{"the log's store refused", false}, {"the link lost at the log's store", true}};
  auto zip = [](const std::string& name, const std::string& bytes) {
    auto archive = platform::ZipArchive::OpenMemory("");
    archive->AddBytes(name, bytes);
    archive->Close();
    return archive->Bytes();
  };
  auto seed = [&] {
    R().Seed();
    R().Exec("DELETE FROM " + R().E("attachments"));
    R().Exec("INSERT INTO " + R().E("process") +
             " (Id, Process_Type, Company, Status, Parameters_0, Request_DateTime) VALUES "
             "('PR21', 'TrPayReq', 'C01', 21, 'SI', '2024-03-05 09:00:00'), "
             "('PR25', 'TrPayReq', 'C01', 25, 'PI', '2024-03-05 09:01:00')");
    for (const auto& [id, entry] : {std::pair<std::string, std::string>{"PR21", "nota.xml"}, {"PR25", "leeme.txt"}}) {
      kvx::TKVXAttachmentFile file;
      file.LinkId = id;
      file.Company = "C01";
      file.FileName = "lote.zip";
      file.Content = zip(entry, "<nota>no soy un CFDI</nota>");
      kvx::StoreAttachment(session_, file);
    }
  };
  auto outcome = [&](const std::string& id) { return Of("process", "CONCAT(Status,'|',Last_Status_Info)", id); };
  // The text of each log the request has (UTF-8, CR LF lines).
  auto logs = [&](const std::string& id) {
    dac::TUniQuery q;
    EXPECT_EQ(session_.OpenDataset(&q,
                                   "SELECT [File] FROM *database*.[attachments] WHERE [Link_Id]=" + SQLLiteral(id) +
                                       " AND [File_Name]='ProcessLog.txt' ORDER BY [Id]",
                                   "", "", "t"),
              "OK");
    std::vector<std::string> texts;
    for (q.First(); !q.Eof(); q.Next()) {
      auto archive = platform::ZipArchive::OpenMemory(q.FieldByName("File").AsBytes());
      std::string text;
      archive->ReadEntry(0, 1 << 16, [&](const char* data, size_t size) { text.append(data, size); });
      texts.push_back(kvx::AnsiToUtf8(text));
    }
    return texts;
  };
  const std::string no_cfdi = "9|nota.xml: Error: no es CFDI 3.2 ni 3.3, ";
  const std::vector<std::string> no_cfdi_log = {
      "Archivos procesados: 1\r\nnota.xml\r\n\r\nnota.xml Error: Error: no es CFDI 3.2 ni 3.3\r\n"
      "Archivos correctos: 0\r\nArchivos erróneos: 1\r\n"};
  const std::vector<std::string> empty_log = {
      "Archivos procesados: 1\r\n\r\nArchivos correctos: 0\r\nArchivos erróneos: 0\r\n"};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    seed();
    if (!c.lost)
      sql_.ExecSQL("CREATE OR REPLACE TRIGGER " + R().E("zzz_refused") + " BEFORE INSERT ON " + R().E("attachments") +
                   " FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='sin espacio para adjuntos'");
    dac::TUniConnection* link = session_.KVXDatabase().DBConnection();
    bool ended = false;
    if (c.lost)
      link->Monitor = [&](std::string_view sql) {
        if (ended || sql.find("INSERT") == std::string_view::npos || sql.find("attachments") == std::string_view::npos)
          return;
        ended = true;
        zzz::test::TestDatabases::EndLink(sql_, *link);
      };
    zzz::test::EventLogLines events;
    bool raised = false;
    try {
      Run();
    } catch (const dac::EDBConnectionError&) {
      raised = true;
    }
    link->Monitor = nullptr;
    if (!c.lost) sql_.ExecSQL("DROP TRIGGER " + R().E("zzz_refused"));
    EXPECT_EQ(raised, c.lost);
    if (c.lost) {
      ASSERT_TRUE(ended);
      // Nothing of the request's end landed: it waits whole.
      EXPECT_EQ(Of("process", "Status", "PR21"), "21");
      EXPECT_EQ(Of("process", "Status", "PR25"), "25");
      EXPECT_EQ(Count("attachments", "File_Name='ProcessLog.txt'"), "0");
      EXPECT_EQ(events.Text().find("without its log"), std::string::npos) << events.Text();
      Run();
      EXPECT_EQ(outcome("PR21"), no_cfdi);
      EXPECT_EQ(outcome("PR25"), "70|OK");
      EXPECT_EQ(logs("PR21"), no_cfdi_log);
      EXPECT_EQ(logs("PR25"), empty_log);
    } else {
      // No log: the request keeps its outcome, and its text says first
      // that it has no log and why; the event log tells the same, and
      // nothing waits.
      for (const auto& [id, had] : {std::pair<std::string, std::string>{"PR21", no_cfdi}, {"PR25", "70|OK"}}) {
        SCOPED_TRACE(id);
        const std::string now = outcome(id);
        const std::string status = had.substr(0, had.find('|') + 1);
        EXPECT_EQ(now.rfind(status + "Error: no se guardó ProcessLog.txt: ", 0), 0u) << now;
        EXPECT_NE(now.find("sin espacio para adjuntos"), std::string::npos) << now;
        EXPECT_TRUE(now.ends_with(" | " + had.substr(status.size()))) << now;
        EXPECT_TRUE(logs(id).empty());
        EXPECT_NE(events.Text().find("request " + id + " ended without its log"), std::string::npos) << events.Text();
      }
      EXPECT_EQ(events.Text().find("waits"), std::string::npos) << events.Text();
    }
  }
}

TEST_F(TreasuryQueueTest, StatementLinesBecomeRecords) {
  R().Document("SI1", "SI", 1, "1000");
  R().Document("PI1", "PI", 2, "1000");
  R().Document("PI2", "PI", 3, "0");
  R().Exec("INSERT INTO " + R().E("next_numbers") +
           " (Id, Company, Treasury_Collect, Treasury_Payment) VALUES ('N1', 'C01', 41, NULL)");
  R().Exec("INSERT INTO " + R().E("gl_open_periods") +
           " (Id, Company, Year, Month, Closed) VALUES ('P1', 'C01', '2024', '02', 1), ('P2', 'C01', '2024', '03', 0)");
  R().Exec("INSERT INTO " + R().E("currencies_exchanges") +
           " (Id, Company, Currency, Date, Exchange) VALUES ('X1', 'C01', 'USD', '2024-03-06', 17.25)");
  R().StatementLine("S1", "ACCMXN", "2024-03-05 09:00:00", "1000", "0", "SI");
  R().Link("K1", "S1", "SI1", "1000");
  R().StatementLine("S2", "ACCMXN", "2024-03-06 09:00:00", "0", "250", "PI", "P01");
  R().Link("K2", "S2", "PI1", "250");
  R().Link("K3", "S2", "PI2", "0");
  R().StatementLine("S3", "ACCUSD", "2024-03-06 10:00:00", "50", "0", "SI");
  R().StatementLine("S4", "ACCUSD", "2024-03-07 10:00:00", "50", "0", "SI");
  R().StatementLine("S5", "ACCNONE", "2024-02-10 10:00:00", "70", "0", "SI");
  R().StatementLine("S6", "ACCMXN", "2024-03-08 10:00:00", "70", "0", "");
  Run();

  EXPECT_EQ(
      Column("SELECT CONCAT_WS('|', Id, Status, Last_Status) FROM " + R().E("treasury_bank_statement") +
             " ORDER BY Id"),
      (std::vector<std::string>{"S1|70|OK", "S2|70|OK", "S3|70|OK",
                                "S4|70|OK: TrCo 45 en estado 9: Error: Falta la moneda o el tipo de cambio del día",
                                "S5|70|OK: TrCo 42 en estado 9: Error: El periodo esta cerrado",
                                "S6|9|Error: except la partida S6 no indica si es cobro (SI) o pago (PI)"}));
  EXPECT_EQ(Column("SELECT CONCAT_WS('|', Type_Code, Number, Status, COALESCE(Last_Status, '-'), Currency_Id, "
                   "Currency_Exchange, Treasury_Amount, Our_Reference, Treasury_Source_Bank_Id, "
                   "Treasury_Source_Bank_Account, Treasury_Source_Our_Account_Id, Treasury_Beneficiary_Tax_Id, "
                   "Treasury_InAdvance, DATE(Treasury_Date)) FROM " +
                   R().E("treasury_master") + " ORDER BY Type_Code, Number"),
            (std::vector<std::string>{
                "TrCo|42|9|Error: El periodo esta cerrado|MXN|1.0000|70.0000|REF-S5|BNK1|Cuenta sin "
                "moneda|ACCNONE|URE180429TM6|0|2024-02-10",
                "TrCo|43|10|-|MXN|1.0000|1000.0000|REF-S1|BNK1|Cuenta pesos|ACCMXN|URE180429TM6|0|2024-03-05",
                "TrCo|44|10|-|USD|17.2500|50.0000|REF-S3|BNK1|Cuenta dolares|ACCUSD|URE180429TM6|0|2024-03-06",
                "TrCo|45|9|-|USD|0.0000|50.0000|REF-S4|BNK1|Cuenta dolares|ACCUSD|URE180429TM6|0|2024-03-07",
                "TrPa|1|10|-|MXN|1.0000|250.0000|REF-S2|BNK1|Cuenta pesos|ACCMXN|AAA010101AAA|0|2024-03-06"}));
  EXPECT_EQ(Column("SELECT CONCAT_WS('|', m.Number, d.Line, d.Purchases_Sales_Id, d.Amount, "
                   "d.Percent_Partial_Payment, d.Payment_Type, d.Status, d.Company) FROM " +
                   R().E("treasury_detail") + " d JOIN " + R().E("treasury_master") +
                   " m ON m.Id=d.Treasury_Id ORDER BY m.Type_Code, m.Number, d.Line"),
            (std::vector<std::string>{"43|1|SI1|1000.0000|1|0|0|C01", "1|1|PI1|250.0000|0.25|0|0|C01",
                                      "1|2|PI2|0.0000|1|0|0|C01"}));
  EXPECT_EQ(Value("SELECT CONCAT(Treasury_Collect,'|',Treasury_Payment) FROM " + R().E("next_numbers")), "45|1");
  // Answers and logs name records, never the bank's description.
  EXPECT_EQ(Count("treasury_bank_statement", "Last_Status LIKE '%SPEI%'"), "0");
}

TEST_F(TreasuryQueueTest, ACompanysFirstRecordCreatesItsCounter) {
  R().StatementLine("S1", "ACCMXN", "2024-03-05 09:00:00", "0", "80", "PI", "P01");
  Run();
  EXPECT_EQ(Of("treasury_bank_statement", "Status", "S1"), "70");
  EXPECT_EQ(Value("SELECT CONCAT(Type_Code, Number) FROM " + R().E("treasury_master")), "TrPa1");
  EXPECT_EQ(Count("treasury_detail"), "0");
  EXPECT_EQ(Value("SELECT CONCAT(Company,'|',COALESCE(Treasury_Collect,'-'),'|',Treasury_Payment) FROM " +
                  R().E("next_numbers")),
            "C01|-|1");
}

// A database failure at any statement or commit of a run: the record is
// posted with its journal and application, or left at 9 (or still queued)
// with no journal; the statement line has its whole record or none, and no
// number is spent for nothing. A second run never writes a second journal
// or record. (The line's payment has no script, so it is never posted.)
TEST_F(TreasuryQueueTest, AFailureAnywhereLeavesNothingHalfWritten) {
  auto seed = [&] {
    R().Seed();
    R().Script("TreasuryCollects");
    R().Document("D1", "SI", 1, "1000");
    R().Document("P1", "PI", 2, "1000");
    R().Document("P2", "PI", 3, "500");
    R().Record("REC1", "TrCo", 1, 10, "1000");
    R().Line("L1", "REC1", "D1", "1000");
    R().StatementLine("S1", "ACCMXN", "2024-03-05 09:00:00", "0", "1500", "PI", "P01");
    R().Link("K1", "S1", "P1", "1000");
    R().Link("K2", "S1", "P2", "500");
  };
  auto run = [&] {
    try {
      Run();
    } catch (...) {
    }
  };
  auto consistent = [&] {
    const std::string status = Of("treasury_master", "Status", "REC1");
    const std::string journals = Count("gl_journals_master");
    if (status == "70") {
      EXPECT_EQ(journals, "1");
      EXPECT_EQ(Paid("D1"), "1000.0000/1");
    } else {
      EXPECT_TRUE(status == "9" || status == "10") << status;
      EXPECT_EQ(journals, "0");
      EXPECT_EQ(Paid("D1"), "0.0000/0");
    }
    const std::string line = Of("treasury_bank_statement", "Status", "S1");
    const std::string made = Count("treasury_master", "Id<>'REC1'");
    const std::string counter = Value("SELECT COALESCE(MAX(Treasury_Payment),0) FROM " + R().E("next_numbers"));
    if (line == "70") {
      EXPECT_EQ(made, "1");
      EXPECT_EQ(Count("treasury_detail", "Treasury_Id<>'REC1'"), "2");
      EXPECT_EQ(counter, "1");
    } else {
      EXPECT_TRUE(line == "9" || line == "10") << line;
      EXPECT_EQ(made, "0");
      EXPECT_EQ(Count("treasury_detail", "Treasury_Id<>'REC1'"), "0");
      EXPECT_EQ(counter, "0");
    }
  };
  seed();
  auto calls = zzz::test::CountDbCalls([&] { EXPECT_EQ(Run(), "OK"); });
  ASSERT_GT(calls.statements, 10);
  zzz::test::SweepDbFaults(calls, seed, run, [&] {
    consistent();
    const std::string record = Of("treasury_master", "Status", "REC1");
    run();
    consistent();
    EXPECT_LE(std::stoi(Count("gl_journals_master")), 1);
    EXPECT_LE(std::stoi(Count("treasury_master", "Id<>'REC1'")), 1);
    if (record == "70") {
      EXPECT_EQ(Of("treasury_master", "Status", "REC1"), "70");
    }
  });
}

// The link lost before each statement of a run in turn. Lost under one of
// the four selections, it empties that queue for the run and the other three
// are worked; lost while a row is worked, it ends the run with that row still
// queued. Either way each row ends as a run without the loss ends it, or
// waits as it was, and the next run ends every one of them (the payment
// request with its one log).
TEST_F(TreasuryQueueTest, ALinkLostUnderASelectionEmptiesThatQueueAndTheRestGoesOn) {
  const std::vector<std::string> queued = {"10", "10", "21", "10"}, ended = {"70", "70", "9", "70"};
  auto seed = [&] {
    R().Seed();
    R().Exec("DELETE FROM " + R().E("attachments"));  // the payment request's log of an earlier round
    R().Script("TreasuryCollects");
    R().Document("D1", "SI", 1, "1000");
    R().Record("REC1", "TrCo", 1, 10, "1000");
    R().Line("L1", "REC1", "D1", "1000");
    R().Document("D12", "SI", 12, "1000");
    R().Exec("UPDATE " + R().E("purchases_sales_master") + " SET Treasury_Paid_Off=1 WHERE Id='D12'");
    R().Exec("INSERT INTO " + R().E("process") +
             " (Id, Process_Type, Company, Status, Parameters_0, Parameters_1) VALUES "
             "('PR1', 'UnMarkTrsy', 'C01', 10, 'SI', '12'), ('PR21', 'TrPayReq', 'C01', 21, 'SI', NULL)");
    R().StatementLine("S1", "ACCMXN", "2024-03-05 09:00:00", "0", "80", "PI", "P01");
  };
  // The record, the paid-off request, the payment request, the line.
  auto rows = [&] {
    return std::vector<std::string>{Of("treasury_master", "Status", "REC1"), Of("process", "Status", "PR1"),
                                    Of("process", "Status", "PR21"), Of("treasury_bank_statement", "Status", "S1")};
  };
  std::set<size_t> emptied;  // the queues a lost link emptied
  for (int nth = 1;; ++nth) {
    SCOPED_TRACE("link lost before statement " + std::to_string(nth));
    seed();
    dac::TUniQuery linked;
    ASSERT_EQ(session_.OpenDataset(&linked, "SELECT 1", "", "", "t"), "OK");
    bool fired = false;
    platform::ArmFaultHook(platform::FaultPoint::DbExecute, nth, [&] {
      fired = true;
      dac::TUniQuery id;
      id.SetConnection(session_.KVXDatabase().DBConnection());
      id.SetSQL("SELECT CONNECTION_ID()");
      id.Open();
      sql_.ExecSQL("KILL CONNECTION " + id.Fields(0).AsString());
    });
    bool raised = false;
    try {
      EXPECT_EQ(Run(), "OK");
    } catch (const dac::EDBConnectionError&) {
      raised = true;
    }
    platform::DisarmAllFaults();
    if (!fired) break;  // the run passed every statement
    const std::vector<std::string> now = rows();
    std::vector<size_t> waiting;
    for (size_t i = 0; i < now.size(); ++i) {
      EXPECT_TRUE(now[i] == ended[i] || now[i] == queued[i]) << i << ": " << now[i];
      if (now[i] == queued[i]) waiting.push_back(i);
    }
    if (!raised) {
      // Lost under a selection: that queue alone waits.
      EXPECT_EQ(waiting.size(), 1u);
      emptied.insert(waiting.begin(), waiting.end());
    }
    EXPECT_EQ(Run(), "OK");
    EXPECT_EQ(rows(), ended);
    EXPECT_EQ(Of("treasury_master", "Last_Status", "REC1"), "OK");
    EXPECT_EQ(Count("gl_journals_master"), "1");
    EXPECT_EQ(Count("treasury_master", "Id<>'REC1'"), "1");
    EXPECT_EQ(Of("purchases_sales_master", "Treasury_Paid_Off+0", "D12"), "0");
    EXPECT_EQ(Count("attachments", "Link_Id='PR21' AND File_Name='ProcessLog.txt'"), "1");
    ASSERT_LT(nth, 300);
  }
  // Each of the four selections was met. (A statement more or less on a
  // link, its table keys asked again after a reconnect, may meet one twice.)
  EXPECT_EQ(emptied.size(), 4u);
}

// A write the server refuses (here a trigger's, with its own message) is
// the row's answer with "Error: except " and the server's message, never the
// statement that names the entity's database: in the journal step the
// record's outcome, which leaves the record at 9 with no journal; a
// statement line's record, which leaves the line at 9 with no record.
TEST_F(TreasuryQueueTest, ARefusedWriteStoresTheServersMessage) {
  R().Script("TreasuryCollects");
  R().Document("D1", "SI", 1, "1000");
  R().Record("REC1", "TrCo", 1, 10, "1000");
  R().Line("L1", "REC1", "D1", "1000");
  R().StatementLine("S1", "ACCMXN", "2024-03-05 09:00:00", "0", "80", "PI", "P01");
  sql_.ExecSQL("CREATE OR REPLACE TRIGGER " + R().E("zzz_refused") + " BEFORE UPDATE ON " + R().E("treasury_master") +
               " FOR EACH ROW IF NEW.Status <> 9"
               " THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='sin permiso de escritura'; END IF");
  sql_.ExecSQL("CREATE OR REPLACE TRIGGER " + R().E("zzz_refused_new") + " BEFORE INSERT ON " +
               R().E("treasury_master") +
               " FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='sin permiso para registrar'");
  Run();
  sql_.ExecSQL("DROP TRIGGER " + R().E("zzz_refused"));
  sql_.ExecSQL("DROP TRIGGER " + R().E("zzz_refused_new"));
  EXPECT_EQ(Of("treasury_master", "CONCAT(Status,'|',Last_Status)", "REC1"), "9|Error: except sin permiso de escritura");
  EXPECT_EQ(Count("gl_journals_master"), "0");
  EXPECT_EQ(Paid("D1"), "0.0000/0");
  EXPECT_EQ(Of("treasury_bank_statement", "CONCAT(Status,'|',Last_Status)", "S1"),
            "9|Error: except sin permiso para registrar");
  EXPECT_EQ(Count("treasury_master"), "1");
  EXPECT_EQ(Value("SELECT COALESCE(MAX(Treasury_Payment),0) FROM " + R().E("next_numbers")), "0");
}

}  // namespace
