// Queueing a CFDI INI text in electronic_invoice: new row, rewrite of a
// refused row, a queued or stamped row left alone.
#include "process/emission/process.Cfdi.ElectronicInvoice.h"

#include <gtest/gtest.h>

#include "base/KVX.ServerController.h"
#include "platform/Data.UniQuery.h"
#include "support/TestSession.h"

namespace {

using kvx::process::QueueElectronicInvoice;
using kvx::process::TElectronicInvoiceQueueItem;

class QueueTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    zzz::test::UseTestDatabases(session, Db(), &controller, "E1");
    dac::TUniQuery q;
    ASSERT_EQ(session.ExecuteQuery(&q, "DELETE FROM *database*.[electronic_invoice]"), "OK");
  }
  dac::TUniQuery& Rows() {
    rows.Close();
    EXPECT_EQ(session.OpenDataset(&rows, "SELECT * FROM *database*.[electronic_invoice] ORDER BY [Id]", "", "", "t"),
              "OK");
    return rows;
  }
  kvx::TKVXServerController controller;
  kvx::TKVXUserSession session;
  dac::TUniQuery rows;
};

TEST_F(QueueTest, NewRefusedAndStampedRows) {
  TElectronicInvoiceQueueItem item{"C01", "A-1'; DROP", "ECfdi33In", "[Comprobante]\nSerie=A", "SIIn1", "S000000001"};
  ASSERT_EQ(QueueElectronicInvoice(session, item), "OK");
  auto& q = Rows();
  ASSERT_EQ(q.RecordCount(), 1);
  EXPECT_EQ(q.FieldByName("Unique_Id").AsString(), "A-1'; DROP");
  EXPECT_EQ(q.FieldByName("Status").AsInteger(), 10);
  EXPECT_EQ(q.FieldByName("Last_Status").AsString(), "OK");
  EXPECT_EQ(q.FieldByName("Source_Text").AsString(), "[Comprobante]\nSerie=A");
  EXPECT_EQ(q.FieldByName("Id").AsString().size(), 10u);

  // Refused with its retries reset: the source writes it again, Retries kept.
  dac::TUniQuery x;
  ASSERT_EQ(session.ExecuteQuery(&x, "UPDATE *database*.[electronic_invoice] SET [Status]=9, [Retries]=0, "
                                     "[Last_Status]='refused', [XML]='report'"),
            "OK");
  item.SourceText = "[Comprobante]\nSerie=B";
  ASSERT_EQ(QueueElectronicInvoice(session, item), "OK");
  auto& r = Rows();
  ASSERT_EQ(r.RecordCount(), 1);
  EXPECT_EQ(r.FieldByName("Status").AsInteger(), 10);
  EXPECT_EQ(r.FieldByName("Retries").AsInteger(), 0);
  EXPECT_EQ(r.FieldByName("XML").AsString(), "report");
  EXPECT_EQ(r.FieldByName("Source_Text").AsString(), "[Comprobante]\nSerie=B");

  // Stamped: left entirely alone, still "OK".
  ASSERT_EQ(session.ExecuteQuery(&x, "UPDATE *database*.[electronic_invoice] SET [Status]=70"), "OK");
  item.SourceText = "changed";
  ASSERT_EQ(QueueElectronicInvoice(session, item), "OK");
  auto& s = Rows();
  EXPECT_EQ(s.FieldByName("Status").AsInteger(), 70);
  EXPECT_EQ(s.FieldByName("Source_Text").AsString(), "[Comprobante]\nSerie=B");

  // Another company with the same key is its own document; an empty key a new one.
  item.Company = "C02";
  ASSERT_EQ(QueueElectronicInvoice(session, item), "OK");
  item.UniqueId = "";
  ASSERT_EQ(QueueElectronicInvoice(session, item), "OK");
  EXPECT_EQ(Rows().RecordCount(), 3);
}

}  // namespace
