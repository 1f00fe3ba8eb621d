// The Quenlo add-on on the test MariaDB: lines whose Referencia holds a UUID
// linked to the company's one CFDI of it, the forms of the reference, a CFDI
// loaded after its line, and a failed look-up named in the event log.
#include "addons/quenlo/addon_quenlo_processFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "support/DbFaultSweep.h"
#include "support/EventLogLines.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

using kvx::SQLLiteral;
using kvx::addons::Taddon_quenlo_processFiles;

constexpr char kOwn[] = "QUE010101AAA";
constexpr char kVendor[] = "VEN020202BBB";
constexpr char kUuid[] = "0123abcd-4567-89ef-0123-456789abcdef";

class QuenloTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    zzz::test::UseTestDatabases(session_, Db(), nullptr, "E1");
    for (const char* t : {"gl_journals_import_detail", "electronic_invoice", "legal_entities"})
      Exec(std::string("DELETE FROM *database*.[") + t + "]");
    Exec("INSERT INTO *database*.[legal_entities] ([Id],[Tax_Id]) VALUES ('C01'," + SQLLiteral(kOwn) + ")");
  }
  void Invoice(const std::string& id, const std::string& company, const std::string& uuid, const char* sender,
               const char* receiver) {
    Exec(
        "INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[UUID],[Sender_TaxId],[Receptor_TaxId],"
        "[Total_Amount],[Currency_Id],[Currency_Exchange]) VALUES (" +
        SQLLiteral(id) + "," + SQLLiteral(company) + "," + SQLLiteral(uuid) + "," + SQLLiteral(sender) + "," +
        SQLLiteral(receiver) + ",116,'MXN',1)");
  }
  void Line(const std::string& id, const std::string& company, const std::string& referencia) {
    Exec("INSERT INTO *database*.[gl_journals_import_detail] ([Id],[Company],[Referencia]) VALUES (" +
         SQLLiteral(id) + "," + SQLLiteral(company) + "," + SQLLiteral(referencia) + ")");
  }
  void Exec(const std::string& sql) {
    dac::TUniQuery q;
    ASSERT_EQ(session_.ExecuteQuery(&q, sql), "OK") << sql;
  }
  // Link_UUID (null as "-"), UUID_CFDI, RFC_CFDI and MontoTotal_CFDI.
  std::string Outcome(const std::string& id) {
    dac::TUniQuery q;
    const std::string sql =
        "SELECT CONCAT_WS('|',IFNULL([Link_UUID],'-'),IFNULL([UUID_CFDI],''),IFNULL([RFC_CFDI],''),"
        "IFNULL([MontoTotal_CFDI],'')) FROM *database*.[gl_journals_import_detail] WHERE [Id]=" +
        SQLLiteral(id);
    EXPECT_EQ(session_.OpenDataset(&q, sql, "", "", "test"), "OK");
    return q.IsEmpty() ? "<none>" : q.Fields(0).AsString();
  }
  std::string Run() {
    Taddon_quenlo_processFiles addon;
    addon.SetKVXUserSession(&session_);
    return addon.Execute_Bulk();
  }

  kvx::TKVXUserSession session_;
};

TEST_F(QuenloTest, AReferenceLinksItsCompanysOneCfdi) {
  Invoice("E1", "C01", kUuid, kOwn, kVendor);
  Invoice("E2", "C01", "11111111-2222-3333-4444-555555555555", kVendor, kOwn);
  Invoice("E3", "C01", "11111111-2222-3333-4444-555555555555", kVendor, kOwn);
  Invoice("E4", "C02", "22222222-2222-3333-4444-555555555555", kVendor, kOwn);
  const std::string linked = std::string(kUuid) + "|" + kUuid + "|" + kVendor + "|116.0000";
  struct {
    const char* id;
    const char* company;
    std::string referencia;
    std::string outcome;
  } cases[] = {
      {"L1", "C01", kUuid, linked},
      // The company sent it: the counterpart is its receiver. Blanks inside
      // a longer reference go.
      {"L2", "C01", "0123abcd - 4567-89ef-0123-456789ab cdef ", linked},
      {"L3", "C01", "0123abcd-4567-89ef-0123-456789abcde", "-|||"},
      {"L4", "C01", "11111111-2222-3333-4444-555555555555", "11111111-2222-3333-4444-555555555555|||"},
      {"L5", "C01", "22222222-2222-3333-4444-555555555555", "22222222-2222-3333-4444-555555555555|||"},
      {"L6", "C01", "0123abcd-4567-89ef-0123-456789abcdef-extra text", "0123abcd-4567-89ef-0123-456789abcdef-extratext|||"},
      {"L7", "C01", "", "-|||"},
  };
  for (const auto& c : cases) Line(c.id, c.company, c.referencia);
  EXPECT_EQ(Run(), "");
  for (const auto& c : cases) EXPECT_EQ(Outcome(c.id), c.outcome) << c.referencia;
}

// A line linked before its CFDI was loaded finds it in a later cycle.
TEST_F(QuenloTest, ACfdiLoadedLaterIsLinked) {
  Line("L1", "C01", kUuid);
  Run();
  EXPECT_EQ(Outcome("L1"), std::string(kUuid) + "|||");
  Invoice("E1", "C01", kUuid, kVendor, kOwn);
  Run();
  EXPECT_EQ(Outcome("L1"), std::string(kUuid) + "|" + kUuid + "|" + kVendor + "|116.0000");
}

// A failure at any statement undoes the line's work, names the line in the
// event log, and the next cycle links it.
TEST_F(QuenloTest, AFailedLineIsLoggedAndTakenAgain) {
  const std::string linked = std::string(kUuid) + "|" + kUuid + "|" + kVendor + "|116.0000";
  const auto seed = [&] {
    Exec("DELETE FROM *database*.[gl_journals_import_detail]");
    Exec("DELETE FROM *database*.[electronic_invoice]");
    Invoice("E1", "C01", kUuid, kVendor, kOwn);
    Line("L1", "C01", kUuid);
  };
  seed();
  const zzz::test::DbCalls calls = zzz::test::CountDbCalls([&] { Run(); });
  ASSERT_EQ(Outcome("L1"), linked);
  for (long i = 1; i <= calls.statements; ++i) {
    SCOPED_TRACE("failing statement " + std::to_string(i));
    seed();
    zzz::test::EventLogLines log;
    platform::ArmFault(platform::FaultPoint::DbExecute, static_cast<int>(i));
    bool raised = false;
    try {
      Run();
    } catch (const std::exception&) {
      raised = true;  // the queue itself could not be read
    }
    platform::DisarmAllFaults();
    const std::string outcome = Outcome("L1");
    EXPECT_TRUE(outcome == "-|||" || outcome == std::string(kUuid) + "|||" || outcome == linked) << outcome;
    if (!raised && outcome != linked) { EXPECT_NE(log.Text().find("Id L1"), std::string::npos) << log.Text(); }
    Run();
    EXPECT_EQ(Outcome("L1"), linked);
  }
}

}  // namespace
