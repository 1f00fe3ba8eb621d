// The ledger auxiliary of a contact, on the test MariaDB: written once per
// company and id, the second call's values kept; a statement that fails
// raises.
#include <gtest/gtest.h>

#include <string>

#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "cfdi/pdf/cfdi.Pdf.PrintHelpers.h"
#include "core/KVX.Error.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "support/TestSession.h"

namespace {

using cfdi::pdf::Update_gl_auxiliaries;

class UpdateGlAuxiliariesTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    zzz::test::UseTestDatabases(session, Db(), &controller, "E1");
    ASSERT_EQ(session.ExecuteQuery(&q, "DELETE FROM *database*.[gl_auxiliaries]"), "OK");
  }
  void TearDown() override { platform::DisarmAllFaults(); }
  std::string Rows() {
    q.Close();
    EXPECT_EQ(session.OpenDataset(&q,
                                  "SELECT CONCAT([Id],'|',[Company],'|',[Type],'|',[Auxiliary],'|',[Description]) "
                                  "FROM *database*.[gl_auxiliaries] ORDER BY [Id]",
                                  "", "", "t"),
              "OK");
    std::string out;
    for (q.First(); !q.Eof(); q.Next()) out += q.Fields(0).AsString() + ";";
    return out;
  }
  kvx::TKVXServerController controller;
  kvx::TKVXUserSession session;
  dac::TUniQuery q;
};

TEST_F(UpdateGlAuxiliariesTest, SecondCallUpdatesTheSameRow) {
  Update_gl_auxiliaries(session, "K01", "C01", "2", "", "O'Brien [y] \\ cía");
  EXPECT_EQ(Rows(), "K01|C01|2||O'Brien [y] \\ cía;");
  Update_gl_auxiliaries(session, "K01", "C01", "3", "AUX", "Otro");
  EXPECT_EQ(Rows(), "K01|C01|3|AUX|Otro;");
}

TEST_F(UpdateGlAuxiliariesTest, FailingStatementRaises) {
  platform::ArmFault(platform::FaultPoint::DbExecute, 2);
  EXPECT_THROW(Update_gl_auxiliaries(session, "K02", "C01", "2", "", "Nadie"), kvx::EKVXError);
  platform::DisarmAllFaults();
  EXPECT_EQ(Rows(), "");
}

}  // namespace
