// A bank deposit through the entity worker's real cycles: a statement line
// set to 10 and linked to a sales invoice becomes a collection record in the
// first cycle; the next posts its journal and pays the invoice off; asked to
// cancel, the one after reverses the journal and opens the invoice again.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "ServerTestSupport.h"
#include "base/KVX.SQLLiteral.h"
#include "support/CfdiEmissionFixture.h"
#include "support/TreasuryFixture.h"

namespace kvx::server {
namespace {

namespace em = zzz::test::emission;
using kvx::SQLLiteral;

// The test keeps its state in the tables: one folder and one entity serve four worker runs, and
// each run picks up what the one before left there. The statement line leads to the collection
// record, the record to the journal and to the invoice's paid amount, and a status set by hand
// between two runs starts the way back. The order of the runs and of the checks between them
// therefore matters.
class EntityTreasuryTest : public zzz::test::DatabaseSuite {};

TEST_F(EntityTreasuryTest, ADepositBecomesACollectionThatPaysItsInvoiceAndIsCancelled) {
  em::RecordingFrontEnd front;
  zzz::test::Sql sql;
  dac::TUniConnection c;
  zzz::test::TestDatabases::Connect(c);
  zzz::test::treasury::Rows rows(c, Db().Entity());
  rows.Seed();
  const std::string g = "`" + Db().Global() + "`.";
  sql.Exec("DELETE FROM " + g + "entities");
  sql.Exec("DELETE FROM " + g + "config");
  sql.Exec("INSERT INTO " + g + "config (Id, Config_File) VALUES (1, '')");
  sql.Exec("INSERT INTO " + g +
           "entities (Id, Database_Connection, ProcessServer_Number, ProcessServer_LastStatus, "
           "ProcessServer_LastStatus_Description) VALUES (" +
           SQLLiteral(em::kEntity) + ", " + SQLLiteral(Db().Entity()) + ", 1, 10, 'Start 0a')");
  sql.Exec("DELETE FROM " + rows.E("database_config"));
  sql.Exec("INSERT INTO " + rows.E("database_config") + " (Id, Config_File) VALUES (" + SQLLiteral(em::kEntity) +
           ", '')");
  rows.Script("TreasuryCollects");
  // Invoice, deposit and link all carry 1000, so the collection covers the invoice completely. A
  // smaller link would change both the share and the paid-off flag expected below.
  rows.Document("SI1", "SI", 57, "1000");
  rows.StatementLine("S1", "ACCMXN", "2024-03-05 09:00:00", "1000", "0", "SI");
  rows.Link("K1", "S1", "SI1", "1000");

  const std::string dir = zzz::test::MakeTempDir("treasury-worker") + "/";
  std::filesystem::create_directories(dir + "tmp");
  // The worker reads its settings from this file, so it has to exist before the first cycle. The
  // front end's address is written into it, which is why that object is created at the top of the
  // test and lives through all the runs.
  zzz::test::WriteFile(dir + "server.ini", "[ZelkorZureZaz]\r\nNumber=1\r\n" +
                                               std::string(zzz::test::kTestMasterPinLine) +
                                               "APIRestServer_uriFull=" + front.Url() +
                                               "\r\nExecuteProcess_Default=false\r\n"
                                               "ExecuteProcess_TProcessTreasury=true\r\n[Path]\r\nTempDir=" +
                                               dir + "tmp/\r\nInBox=" + dir + "inbox/\r\n");
  zzz::test::WriteFile(dir + "db.ini", zzz::test::TestDatabases::DbIniText(Db().Global()));
  auto cycle = [&] { zzz::test::RunEntityWorkerOnce(dir, em::kEntity, Db().Entity()); };
  // There is no WHERE, so this relies on the test never having more than one treasury record; the
  // cancellation changes that record and adds no other.
  auto record = [&](const std::string& column) {
    return sql.Value("SELECT " + column + " FROM " + rows.E("treasury_master"));
  };
  // Adding 0 makes MySQL return the flag as a number, so the result reads "1000.0000/1" for a paid
  // invoice and "0.0000/0" for an open one.
  auto invoice = [&] {
    return sql.Value("SELECT CONCAT(Treasury_Paid_Payments, '/', Treasury_Paid_Off+0) FROM " +
                     rows.E("purchases_sales_master") + " WHERE Id='SI1'");
  };

  cycle();
  EXPECT_EQ(sql.Value("SELECT CONCAT(Status, '|', Last_Status) FROM " + rows.E("treasury_bank_statement")), "70|OK");
  // The record is created at 10 and stays there for this cycle; posting it is the next cycle's
  // work.
  EXPECT_EQ(record("CONCAT_WS('|', Type_Code, Number, Status, Treasury_Amount)"), "TrCo|1|10|1000.0000");
  // The share is a fraction, not a percentage: 1000 of 1000 gives 1.
  EXPECT_EQ(sql.Value("SELECT CONCAT_WS('|', Line, Purchases_Sales_Id, Amount, Percent_Partial_Payment) FROM " +
                      rows.E("treasury_detail")),
            "1|SI1|1000.0000|1");
  // Creating the collection does not touch the invoice yet; its paid amount moves only when the
  // record is posted.
  EXPECT_EQ(invoice(), "0.0000/0");

  cycle();
  EXPECT_EQ(record("CONCAT(Status, '|', Last_Status)"), "70|OK");
  EXPECT_EQ(sql.Value("SELECT COUNT(*) FROM " + rows.E("gl_journals_master")), "1");
  EXPECT_EQ(invoice(), "1000.0000/1");

  // Status 15 asks for the cancellation. It is set on a record that has already reached 70, so
  // there is a journal to reverse.
  sql.Exec("UPDATE " + rows.E("treasury_master") + " SET Status=15");
  cycle();
  EXPECT_EQ(record("CONCAT(Status, '|', Last_Status)"), "75|OK Cancel");
  // The reversal is a second journal beside the first, which is kept, so the count goes from 1 to
  // 2.
  EXPECT_EQ(sql.Value("SELECT COUNT(*) FROM " + rows.E("gl_journals_master")), "2");
  EXPECT_EQ(invoice(), "0.0000/0");

  // One more run with nothing left to do: a cancelled record taken up again at 75 would show as a
  // third journal.
  cycle();
  EXPECT_EQ(sql.Value("SELECT COUNT(*) FROM " + rows.E("gl_journals_master")), "2");
}

}  // namespace
}  // namespace kvx::server
