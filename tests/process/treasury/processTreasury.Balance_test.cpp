// Statement balances against a real MariaDB: the balance check of
// "Calc_Balance_Statement" and the "TrsyBalv01" uploads of the bank's
// fixed-format workbook (written by openpyxl, zipped onto the row), each
// with every statement refused in turn; the uploads through the entity
// worker's cycle are in
// tests/server/processExecuteEntity.TreasuryStatementsBalance_test.cpp.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "process/treasury/processTreasury.h"
#include "process/treasury/processTreasuryStatementsBalance.h"
#include "support/DbFaultSweep.h"
#include "support/SatPaymentsFixture.h"
#include "support/StatementFiles.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

using kvx::SQLLiteral;
using kvx::process::treasury::TProcessTreasury;
using kvx::process::treasury::TprocessTreasuryStatementsBalance;
using nlohmann::json;
namespace pay = zzz::test::payments;
namespace st = zzz::test::statements;

// The title row of the bank's workbook. A deposit comes under Abono and a withdrawal under Cargo.
const json kTitles = {"Fecha Operación", "Concepto", "Referencia", "Referencia Ampliada", "Cargo", "Abono", "Saldo"};

// Requests are rows of the process table at status 10, with their workbook zipped into
// attachments. Tests add them with the helpers below, run the process, and read status, reason and
// statement lines back through sql_.
class TreasuryBalanceTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    zzz::test::TestDatabases::Connect(sql_);
    // The tests count and list whole tables, so rows left by an earlier test would break them.
    for (const char* t : {"process", "attachments", "treasury_our_account", "treasury_bank_statement"})
      Exec("DELETE FROM " + E(t));
    Exec("INSERT INTO " + E("treasury_our_account") +
         " (Id, Company, Account_Number) VALUES ('ACC0000001', 'C01', '0123456789'), ('ACC0000002', 'C01', "
         "'999')");
    dir_ = zzz::test::MakeTempDir("treasury-balance") + "/";
    // The process works below tmp/, while the test's own workbooks are written straight into dir_.
    // The check for an empty work directory is thus not disturbed by the test's files.
    controller_.TempDirectory = dir_ + "tmp/";
    zzz::test::UseTestDatabases(session_, Db(), &controller_, "ent0000050");
  }
  std::string E(const std::string& table) { return "`" + Db().Entity() + "`." + table; }
  void Exec(const std::string& sql) { sql_.ExecSQL(sql); }
  std::vector<std::string> Column(const std::string& sql) { return pay::Column(sql_, sql); }
  std::string Value(const std::string& sql) { return pay::Value(sql_, sql); }
  // The first parameter goes to Parameters_0, the second to Parameters_1 and so on. rows_ gives
  // both the Id and the seconds added to the request time, so a row made later also has a later
  // request time, even within the same second.
  std::string Row(const std::string& type, const std::vector<std::string>& parameters) {
    const std::string id = "PRC" + std::to_string(1000000 + ++rows_);
    std::string columns, values;
    for (size_t i = 0; i < parameters.size(); ++i) {
      columns += ", Parameters_" + std::to_string(i);
      values += ", " + SQLLiteral(parameters[i]);
    }
    Exec("INSERT INTO " + E("process") + " (Id, Process_Type, Company, Status, Request_DateTime" + columns +
         ") VALUES (" + SQLLiteral(id) + ", " + SQLLiteral(type) + ", 'C01', 10, NOW() + INTERVAL " +
         std::to_string(rows_) + " SECOND" + values + ")");
    return id;
  }
  void Attach(const std::string& id, const std::string& name, const std::string& file) {
    // The attachment's Id reuses the digits of the request's, as PRC1000002 gives AT1000002, so
    // this works for one attachment per request.
    st::Attach(sql_, E("attachments"), "AT" + id.substr(3), id, name, file);
  }
  // Shares the counter with Row. Numbers may be skipped in either series, but no file name or Id
  // comes twice.
  std::string Workbook(const json& rows) { return st::Xlsx(rows, dir_ + "book" + std::to_string(++rows_) + ".xlsx"); }
  std::string Zip(const std::string& name, const std::string& bytes) { return st::Zip({{name, bytes}}); }
  // The balance starts at 7, a value that no calculation in these tests gives, so a line still
  // showing 7 was not written to.
  void Line(const std::string& id, const std::string& date, int deposit, int withdrawal,
            const std::string& company = "C01") {
    Exec("INSERT INTO " + E("treasury_bank_statement") +
         " (Id, Company, Bank_Account_Id, DateTime, Deposit, Withdrawal, Balance) VALUES (" + SQLLiteral(id) + ", " +
         SQLLiteral(company) + ", 'ACC0000001', " + SQLLiteral(date) + ", " + std::to_string(deposit) + ", " +
         std::to_string(withdrawal) + ", 7)");
  }
  std::string Status(const std::string& id) {
    return Value("SELECT CONCAT(Status, ':', Last_Status_Info) FROM " + E("process") + " WHERE Id=" + SQLLiteral(id));
  }

  dac::TUniConnection sql_;
  kvx::TKVXServerController controller_;
  kvx::TKVXUserSession session_;
  std::string dir_;
  int rows_ = 0;
};

// From 1,000.00 the two May lines of C01 give 1000 + 500 = 1500 and 1500 - 200 = 1300. L3 lies
// outside the range and LX belongs to another company, so both keep their 7.
TEST_F(TreasuryBalanceTest, RunningBalancesOnlyWhenTheClosingBalanceAgrees) {
  // Walked by DateTime, then Id; the other company's line is not counted.
  Line("L2", "2024-05-02 00:00:00", 0, 200);
  Line("L1", "2024-05-01 09:00:00", 500, 0);
  Line("LX", "2024-05-01 10:00:00", 999, 0, "C02");
  Line("L3", "2024-06-01 00:00:00", 1, 0);
  TProcessTreasury t;
  t.SetKVXUserSession(&session_);
  // Adds a fresh request per call, with just the closing balance changing. The dates come once
  // with dashes and once quoted without them, and the amount has a thousands separator, so the
  // accepted forms are tried as well.
  auto run = [&](const std::string& closing) {
    return t.Treasury_Calc_Balance_Statement(
        Row("Utils", {"Calc_Balance_Statement", "0123456789", "2024-05-01", "'20240531'", "1,000.00", closing}));
  };
  // One cent off is enough to refuse, and then not a single balance may have changed.
  EXPECT_EQ(run("1,300.01"), "Error: El saldo final indicado no coincide con los movimientos");
  EXPECT_EQ(Column("SELECT CONCAT(Balance, '') FROM " + E("treasury_bank_statement") + " ORDER BY Id"),
            (std::vector<std::string>{"7.0000", "7.0000", "7.0000", "7.0000"}));
  EXPECT_EQ(run("1300"), "OK");
  EXPECT_EQ(Column("SELECT CONCAT(Id, ':', Balance) FROM " + E("treasury_bank_statement") + " ORDER BY Id"),
            (std::vector<std::string>{"L1:1500.0000", "L2:1300.0000", "L3:7.0000", "LX:7.0000"}));
  EXPECT_EQ(run("mil"), "Error: except 'mil' no es un número");
  EXPECT_EQ(run(""), "Error: Faltán parámetros (Rango de fechas, Saldo Inicial y/o Final)");
  // Both reasons are reported, one straight after the other with no separator, so the expected
  // text is the two messages run together.
  EXPECT_EQ(t.Treasury_Calc_Balance_Statement(Row("Utils", {"Calc_Balance_Statement", "nope", "", "", "1", "1"})),
            "Error: La cuenta indicada no existeError: Faltán parámetros (Rango de fechas, Saldo Inicial y/o Final)");
}

// Six requests go through one cycle: two good ones with the same workbook and four broken in
// different ways. A broken one must end at 9 with its own reason without stopping those that
// follow it.
TEST_F(TreasuryBalanceTest, UploadsLoadedOnceAndBrokenOnesSetAside) {
  ZZZ_REQUIRE(!st::Python().empty(), "python3 with openpyxl");
  // The empty row between the two movements must be passed over and not taken as the end, since
  // the line after it is expected too. The quote in R'2 has to arrive in the table unchanged.
  const std::string book = Workbook({{"Cuenta", "0123456789", "Estado de cuenta"},
                                     kTitles,
                                     {"D:2024-05-03", "SPEI ", "R1", "ACME", nullptr, 1500, 1500},
                                     {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
                                     {"D:2024-05-04", "PAGO", "R'2", "", 200, nullptr, 1300}});
  const std::string good = Row("TrsyBalv01", {"0123456789"});
  Attach(good, "estado.xlsx", Zip("estado.xlsx", book));
  const std::string no_zip = Row("TrsyBalv01", {"0123456789"});
  // The bytes are no zip archive. The reason repeats the attachment's name just as it was stored.
  Attach(no_zip, "../../estado.xlsx", "not a zip");
  const std::string no_title =
      Row("TrsyBalv01", {"0123456789"});
  // The arrays are spelled out because nlohmann::json would read a braced list of pairs that start
  // with a string as an object, not as rows. The titles stop after Concepto, so Referencia is the
  // first column reported as missing.
  Attach(no_title, "e.xlsx",
         Zip("e.xlsx", Workbook(json::array({json::array({"Cuenta", "0123456789"}), json::array({"Fecha Operación", "Concepto"}),
                                             json::array({"D:2024-05-03", "X"})}))));
  const std::string bad_amount = Row("TrsyBalv01", {"0123456789"});
  // A good line stands before the one with the bad amount. It must not show up in the final list,
  // as an upload is loaded whole or not at all.
  Attach(bad_amount, "e.xlsx",
         Zip("e.xlsx", Workbook({{"Cuenta", "0123456789"},
                                 kTitles,
                                 {"D:2024-05-05", "OK LINE", "R9", "", nullptr, 5, 1305},
                                 {"D:2024-05-06", "X", "R3", "", "diez", nullptr, 1}})));
  // The blank before the number is enough to make the account differ from the one in the workbook.
  const std::string other = Row("TrsyBalv01", {" 0123456789"});
  Attach(other, "e.xlsx", Zip("e.xlsx", book));
  const std::string again = Row("TrsyBalv01", {"0123456789"});
  // The same workbook once more, requested later. It ends at 70 like the first, but the list below
  // still has two lines, so its movements were recognised as already loaded.
  Attach(again, "estado.xlsx", Zip("estado.xlsx", book));

  TprocessTreasuryStatementsBalance p;
  p.SetKVXUserSession(&session_);
  p.Execute_Bulk();
  EXPECT_EQ(Status(good), "70:OK");
  EXPECT_EQ(Status(no_zip), "9:Error: No se puede abrir el archivo: ../../estado.xlsx");
  EXPECT_EQ(Status(no_title), "9:Error: falta la columna Referencia");
  EXPECT_EQ(Status(bad_amount), "9:Error: Cargo 'diez' no es un número");
  EXPECT_EQ(Status(other),
            "9:Error: La cuenta del archivo de Excel no coincide con la indicada en el parámetro cero");
  EXPECT_EQ(Status(again), "70:OK");
  // Unique_Id is the date, reference, amount and balance put together without separators:
  // 03/05/2024, R1, 1,500.00 and 1,500.00. COALESCE is needed for the status because CONCAT_WS
  // would drop a Null and the column would go unnoticed.
  EXPECT_EQ(Column("SELECT CONCAT_WS('|', DATE(DateTime), Description, Document, Deposit, Withdrawal, Balance, "
                   "Unique_Id, COALESCE(Status, '-')) FROM " +
                   E("treasury_bank_statement") + " ORDER BY DateTime"),
            (std::vector<std::string>{"2024-05-03|SPEI ACME|R1|1500.0000|0.0000|1500.0000|03/05/2024R11,500.001,500.00|-",
                                      "2024-05-04|PAGO|R'2|0.0000|200.0000|1300.0000|04/05/2024R'2200.001,300.00|-"}));
  // No work file may stay behind, neither from the good uploads nor from the broken ones.
  EXPECT_TRUE(std::filesystem::is_empty(dir_ + "tmp/ent0000050"));
}

// A statement the database refuses, at each point of an upload or a balance
// check in turn, that ends the request ends it at 9 with the reason, never
// the statement nor the entity database's name, and nothing of it kept (an
// upload's lines, a check's balances).
TEST_F(TreasuryBalanceTest, ARefusedStatementIsTheRequestsReasonNeverTheStatement) {
  ZZZ_REQUIRE(!st::Python().empty(), "python3 with openpyxl");
  const std::string book = Workbook({{"Cuenta", "0123456789"},
                                     kTitles,
                                     {"D:2024-05-03", "SPEI ", "R1", "ACME", nullptr, 1500, 1500},
                                     {"D:2024-05-04", "PAGO", "R2", "", 200, nullptr, 1300}});
  // Ordered by date and then Id, so the lists can be compared directly whatever the order of
  // insertion.
  const auto lines = [&] {
    return Column("SELECT CONCAT_WS('|', Id, DATE(DateTime), Deposit, Withdrawal, Balance) FROM " +
                  E("treasury_bank_statement") + " ORDER BY DateTime, Id");
  };
  // seed restores the starting state, pass runs the request once, and nothing_kept checks the
  // statement lines after a request that was refused.
  const struct Case {
    const char* what;
    std::function<void()> seed, pass, nothing_kept;
  } cases[] = {
      {"upload",
       [&] {
         // Clears what the last pass left, so the process table holds PRC1 alone. The query for
         // status and reason further down relies on this, as it names no Id.
         Exec("DELETE FROM " + E("process"));
         Exec("DELETE FROM " + E("attachments"));
         Exec("DELETE FROM " + E("treasury_bank_statement"));
         Exec("INSERT INTO " + E("process") +
              " (Id, Process_Type, Company, Status, Parameters_0, Request_DateTime) VALUES "
              "('PRC1', 'TrsyBalv01', 'C01', 10, '0123456789', NOW())");
         Attach("PRC1", "estado.xlsx", Zip("estado.xlsx", book));
       },
       [&] {
         TprocessTreasuryStatementsBalance p;
         p.SetKVXUserSession(&session_);
         p.Execute_Bulk();
       },
       [&] { EXPECT_EQ(lines(), std::vector<std::string>{}); }},
      {"balance check",
       [&] {
         Exec("DELETE FROM " + E("process"));
         Exec("DELETE FROM " + E("treasury_bank_statement"));
         // The same sums as in the balance test, 1000 + 500 - 200 = 1300, so without a fault the
         // check agrees and would write new balances.
         Line("L1", "2024-05-01 09:00:00", 500, 0);
         Line("L2", "2024-05-02 00:00:00", 0, 200);
         Exec("INSERT INTO " + E("process") +
              " (Id, Process_Type, Company, Status, Parameters_0, Parameters_1, Parameters_2, Parameters_3, "
              "Parameters_4, Parameters_5, Request_DateTime) VALUES ('PRC1', 'Utils', 'C01', 10, "
              "'Calc_Balance_Statement', '0123456789', '2024-05-01', '2024-05-31', '1000', '1300', NOW())");
       },
       st::UtilitiesPass(session_),
       [&] {
         // 7: the balance before the check.
         EXPECT_EQ(lines(), (std::vector<std::string>{"L1|2024-05-01|500.0000|0.0000|7.0000",
                                                      "L2|2024-05-02|0.0000|200.0000|7.0000"}));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.seed();
    // Runs the pass once without faults to learn how many calls can be refused. Unless that run
    // ends at 70, a refusal later on would prove nothing.
    const zzz::test::DbCalls calls = zzz::test::CountDbCalls(c.pass);
    ASSERT_EQ(Status("PRC1"), "70:OK");
    // The callback returns status and reason as one text, and the entity database's name is handed
    // over so that it can be looked for in that text.
    zzz::test::ExpectRefusalsToldByReason(
        calls, c.seed, c.pass,
        [&] { return Value("SELECT CONCAT(Status, ' ', Last_Status_Info) FROM " + E("process")); }, Db().Entity(),
        c.nothing_kept);
  }
}

}  // namespace
