// Outside journals through the entity worker's real cycle: a queued
// "APPLY_EXTERNALS_AUXILIARIES" row makes the staged lines a journal at 10,
// and the next cycle's journal checks post it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ServerTestSupport.h"
#include "base/KVX.SQLLiteral.h"

namespace kvx::server {
namespace {

using kvx::SQLLiteral;

// One test runs the entity worker twice over the same seeded databases and reads the outcome back
// with SQL. The seed registers the entity, gives it a company with a ledger and two accounts,
// stages two lines and queues one request for them. The first run has to close the request and
// leave a journal at 10; the second has to take that journal to 70 and write the balances. The
// runs hand over to each other through the database rows, so nothing may be cleared or seeded
// between them.
constexpr char kEntity[] = "ent0000077";

class EntityExternalAuxiliariesTest : public zzz::test::ServerSuite {};

TEST_F(EntityExternalAuxiliariesTest, StagedLinesBecomeAJournalThatTheChecksPost) {
  zzz::test::Sql sql;
  const std::string g = "`" + Db().Global() + "`.", e = "`" + Db().Entity() + "`.";
  // Several checks below read their table without a WHERE, so a row left by another test would
  // change what they see.
  for (const char* t : {"process", "database_config", "legal_entities", "gl_accounts", "gl_ledgers",
                        "gl_journals_master", "gl_journals_detail", "gl_batches", "gl_balances", "gr_next_numbers",
                        "gl_journals_import_detail", "gl_journals_import_sap_postingkeys"})
    sql.Exec("DELETE FROM " + e + t);
  sql.Exec("DELETE FROM " + g + "entities");
  sql.Exec("DELETE FROM " + g + "config");
  sql.Exec("INSERT INTO " + g + "config (Id, Config_File) VALUES (1, '')");
  sql.Exec("INSERT INTO " + g +
           "entities (Id, Database_Connection, ProcessServer_Number, ProcessServer_LastStatus, "
           "ProcessServer_LastStatus_Description) VALUES (" + SQLLiteral(kEntity) + ", " + SQLLiteral(Db().Entity()) +
           ", 1, 10, 'Start 0a')");
  sql.Exec("INSERT INTO " + e + "database_config (Id, Config_File) VALUES (" + SQLLiteral(kEntity) + ", '')");
  sql.Exec("INSERT INTO " + e + "legal_entities (Id, Config_File) VALUES ('C01', '')");
  sql.Exec("INSERT INTO " + e + "gl_ledgers (Id, Company) VALUES ('L1', 'C01')");
  sql.Exec("INSERT INTO " + e + "gl_accounts (Id, Company, Account) VALUES ('A1', 'C01', '1100'), ('A2', 'C01', '4000')");
  // Both lines carry number 7, type DR, year 2024 and month 03, so they belong to one journal,
  // which balances at 250 debit and 250 credit. The batch checked later, 202403-DR, is that year,
  // month and type joined. NumCta holds account numbers, while gl_balances is checked by account
  // id: 1100 is A1 and 4000 is A2.
  sql.Exec("INSERT INTO " + e +
           "gl_journals_import_detail (Id, Company, NumUnidenPol, Tipo_poliza, Anio, Mes, Fecha_Poliza, NumCta, "
           "Debe, Haber) VALUES ('S1', 'C01', '7', 'DR', '2024', '03', '2024-03-15', '1100', 250, 0), "
           "('S2', 'C01', '7', 'DR', '2024', '03', '2024-03-15', '4000', 0, 250)");
  // Parameters_1 and Parameters_2 repeat the Anio and Mes of the staged lines; change one and the
  // other has to follow.
  sql.Exec("INSERT INTO " + e +
           "process (Id, Process_Type, Company, Status, Parameters_0, Parameters_1, Parameters_2, Request_DateTime) "
           "VALUES ('PR00000001', 'Addons', 'C01', 10, 'APPLY_EXTERNALS_AUXILIARIES', '2024', '03', NOW())");

  const std::string dir = zzz::test::MakeConfigDir(Db().Global(), tokens_->Url(), 1,
                                                   "ExecuteProcess_Default=false\r\n"
                                                   "ExecuteProcess_TProcessGLEntryJournals=true\r\n"
                                                   "ExecuteProcess_TProcessExternalAuxiliaries=true\r\n");
  zzz::test::RunEntityWorkerOnce(dir, kEntity, Db().Entity());
  EXPECT_EQ(sql.Value("SELECT CONCAT(Status, ' ', Last_Status_Info) FROM " + e + "process"), "70 OK");
  EXPECT_EQ(sql.Value("SELECT CONCAT_WS('|', Number, Id_Batch, Status) FROM " + e + "gl_journals_master"),
            "7|202403-DR|10");

  // No new request is queued, so the journal left at 10 by the first run is the work under test
  // here.
  zzz::test::RunEntityWorkerOnce(dir, kEntity, Db().Entity());
  // CONCAT_WS skips NULL arguments. IFNULL turns a NULL Last_Status into an empty text, which
  // keeps the closing separator in "7|70|".
  EXPECT_EQ(sql.Value("SELECT CONCAT_WS('|', Number, Status, IFNULL(Last_Status, '')) FROM " + e +
                      "gl_journals_master"),
            "7|70|");
  // The journal's month 03 selects the columns Debits03 and Credits03; each account must show its
  // 250 on its own side and zero on the other.
  EXPECT_EQ(sql.Column("SELECT CONCAT_WS('|', Account, Debits03, Credits03) FROM " + e +
                       "gl_balances WHERE Type = 'CO' ORDER BY Account"),
            (std::vector<std::string>{"A1|250.0000|0.0000", "A2|0.0000|250.0000"}));
}

}  // namespace
}  // namespace kvx::server
