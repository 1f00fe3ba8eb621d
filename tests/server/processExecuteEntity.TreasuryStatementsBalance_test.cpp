// Bank statement uploads through the entity worker's real cycle: a queued
// "TrsyBalv01" workbook (amounts shown "1,500.00", day-first dates) becomes
// statement lines once, and a broken upload ends at 9 with its reason while
// the entity's run goes on to its end.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ServerTestSupport.h"
#include "base/KVX.SQLLiteral.h"
#include "support/StatementFiles.h"

namespace kvx::server {
namespace {

namespace st = zzz::test::statements;
using kvx::SQLLiteral;
using nlohmann::json;

constexpr char kEntity[] = "ent0000048";

class EntityStatementsBalanceTest : public zzz::test::ServerSuite {};

// Three requests share one run: a file that is not a zip, a good workbook, and the same workbook
// again. The first must not stop the other two, and the third must end well without adding lines.
TEST_F(EntityStatementsBalanceTest, QueuedStatementWorkbookIsLoadedOnceInOneCycle) {
  ZZZ_REQUIRE(!st::Python().empty(), "python3 with openpyxl");
  zzz::test::Sql sql;
  dac::TUniConnection c;
  zzz::test::TestDatabases::Connect(c);
  const std::string g = "`" + Db().Global() + "`.", e = "`" + Db().Entity() + "`.";
  // The checks read the process and statement tables whole, so both must hold nothing but this
  // test's rows.
  for (const char* t : {"process", "attachments", "treasury_our_account", "treasury_bank_statement",
                        "database_config"})
    sql.Exec("DELETE FROM " + e + t);
  sql.Exec("DELETE FROM " + g + "entities");
  sql.Exec("DELETE FROM " + g + "config");
  sql.Exec("INSERT INTO " + g + "config (Id, Config_File) VALUES (1, '')");
  sql.Exec("INSERT INTO " + g +
           "entities (Id, Database_Connection, ProcessServer_Number, ProcessServer_LastStatus, "
           "ProcessServer_LastStatus_Description) VALUES (" + SQLLiteral(kEntity) + ", " + SQLLiteral(Db().Entity()) +
           ", 1, 10, 'Start 0a')");
  sql.Exec("INSERT INTO " + e + "database_config (Id, Config_File) VALUES (" + SQLLiteral(kEntity) + ", '')");
  // The account number, not the id ACC0000001, is what ties things together: the same digits stand
  // in the workbook's first row and in each request's Parameters_0.
  sql.Exec("INSERT INTO " + e + "treasury_our_account (Id, Company, Account_Number) VALUES ('ACC0000001', 'C01', "
           "'0123456789')");

  const std::string dir = zzz::test::MakeConfigDir(
      Db().Global(), tokens_->Url(), 1,
      "ExecuteProcess_Default=false\r\nExecuteProcess_TTreasuryStatementsBalance=true\r\n");
  // The sheet opens with the account, then the headings, then the movements. The balances follow
  // from the amounts: 1500 after the deposit, then 1500 - 200 = 1300 after the charge. Each
  // movement leaves the opposite amount cell empty.
  const std::string book =
      st::Xlsx({{"Cuenta", "0123456789"},
                {"Fecha Operación", "Concepto", "Referencia", "Referencia Ampliada", "Cargo", "Abono", "Saldo"},
                {"D:2024-05-03", "SPEI ", "R1", "ACME", nullptr, 1500, 1500},
                {"D:2024-05-14", "PAGO", "R2", "", 200, nullptr, 1300}},
               dir + "estado.xlsx");
  // Each request gets its own second in Request_DateTime, so the three never tie on time. The
  // attachment id reuses the digits of the request's id: PR00000002 gets AT00000002.
  auto queue = [&](const std::string& id, int second, const std::string& file) {
    sql.Exec("INSERT INTO " + e + "process (Id, Process_Type, Company, Status, Request_DateTime, Parameters_0) "
             "VALUES (" + SQLLiteral(id) + ", 'TrsyBalv01', 'C01', 10, NOW() + INTERVAL " + std::to_string(second) +
             " SECOND, '0123456789')");
    st::Attach(c, e + "attachments", "AT" + id.substr(2), id, "estado.xlsx", file);
  };
  // The broken file has the earliest request time, so the good ones come after a failure.
  queue("PR00000001", 1, "not a zip");
  queue("PR00000002", 2, st::Zip({{"estado.xlsx", book}}));
  queue("PR00000003", 3, st::Zip({{"estado.xlsx", book}}));

  zzz::test::RunEntityWorkerOnce(dir, kEntity, Db().Entity());

  // The failed request keeps its reason in Last_Status_Info, with the attachment's name in it. The
  // repeated upload still ends at 70, as finding nothing new to load is not an error.
  EXPECT_EQ(sql.Column("SELECT CONCAT(Id, ' ', Status, ' ', Last_Status_Info) FROM " + e + "process ORDER BY Id"),
            (std::vector<std::string>{"PR00000001 9 Error: No se puede abrir el archivo: estado.xlsx",
                                      "PR00000002 70 OK", "PR00000003 70 OK"}));
  // Two rows, not four, show that the third request did not load the movements again. The
  // description joins Concepto and Referencia Ampliada, so "SPEI " and "ACME" give "SPEI ACME",
  // while an empty second part leaves "PAGO" alone. Empty amount cells are stored as 0.0000.
  EXPECT_EQ(sql.Column("SELECT CONCAT_WS('|', DATE(DateTime), Description, Deposit, Withdrawal, Balance) FROM " + e +
                       "treasury_bank_statement ORDER BY DateTime"),
            (std::vector<std::string>{"2024-05-03|SPEI ACME|1500.0000|0.0000|1500.0000",
                                      "2024-05-14|PAGO|0.0000|200.0000|1300.0000"}));
  // The entity's run reached its end.
  EXPECT_EQ(sql.Value("SELECT CONCAT(ProcessServer_LastStatus, ' ', LEFT(ProcessServer_LastStatus_Description, 18)) "
                      "FROM " + g + "entities"),
            "0 End TProcessEntity");
}

}  // namespace
}  // namespace kvx::server
