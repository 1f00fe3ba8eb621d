// The print helpers on the test MariaDB: the related-CFDI block of a mail,
// the renumbered payment sections, and the ledger auxiliary of a contact
// (written once per company and id, the second call's values kept; a
// statement that fails raises).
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

using cfdi::pdf::CfdiGetRelacionados;
using cfdi::pdf::FixPaymentSupplementLabels;
using cfdi::pdf::Update_gl_auxiliaries;

// The lower-case header sits between two exact ones to show that it is neither renamed nor
// counted: the header after it becomes 1.2, not 1.3.
TEST(FixPaymentSupplementLabelsTest, HeadersAreNumberedInOrderAndOnlyInTheirExactCase) {
  const std::string ini =
      "[Pagos]\r\nVersion=1.0\r\n[PagosDoctoRelacionado]\r\nIdDocumento=a\r\n[pagosdoctorelacionado]\r\n"
      "IdDocumento=x\r\n[PagosDoctoRelacionado]\r\nIdDocumento=b\r\n[PagosDoctoRelacionado]\r\nIdDocumento=c\r\n";
  EXPECT_EQ(FixPaymentSupplementLabels(ini),
            "[Pagos]\r\nVersion=1.0\r\n[PagosDoctoRelacionado1.1]\r\nIdDocumento=a\r\n[pagosdoctorelacionado]\r\n"
            "IdDocumento=x\r\n[PagosDoctoRelacionado1.2]\r\nIdDocumento=b\r\n[PagosDoctoRelacionado1.3]\r\n"
            "IdDocumento=c\r\n");
  EXPECT_EQ(FixPaymentSupplementLabels("[Pagos]\r\n"), "[Pagos]\r\n");
}

// Gives each test a session on the test databases and an empty gl_auxiliaries table. The
// related-CFDI test uses it for the session alone and prepares its own tables.
class UpdateGlAuxiliariesTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    // A skip or a fatal failure inside the base SetUp only returns from that function, so it has
    // to be asked for here before Db() and the session are used.
    if (IsSkipped() || HasFatalFailure()) return;
    zzz::test::UseTestDatabases(session, Db(), &controller, "E1");
    ASSERT_EQ(session.ExecuteQuery(&q, "DELETE FROM *database*.[gl_auxiliaries]"), "OK");
  }
  // An armed fault is not held by the fixture object, so it would outlive the test. TearDown also
  // runs when an assertion has ended the test body early.
  void TearDown() override { platform::DisarmAllFaults(); }
  // Gives the whole table as one string, each row closed by ';' and sorted by Id, so an extra,
  // missing or duplicated row shows up in a plain comparison. An empty table gives "".
  std::string Rows() {
    // The same dataset serves SetUp and every earlier call of Rows(), so it is closed before being
    // opened with a new statement.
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

constexpr char kUuid1[] = "6F3E5B7C-1A2B-4C3D-8E9F-0A1B2C3D4E5F";
constexpr char kUuid2[] = "11111111-2222-4333-8444-555555555555";

std::string WithRelated(const std::string& version) {
  return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><cfdi:Comprobante "
                     "xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" Version=\"") +
         version + "\" version=\"" + version +
         "\" Serie=\"B\" Folio=\"7\"><cfdi:CfdiRelacionados TipoRelacion=\"01\"><cfdi:CfdiRelacionado UUID=\"" +
         kUuid1 + "\"/><cfdi:CfdiRelacionado UUID=\"" + kUuid2 + "\"/></cfdi:CfdiRelacionados></cfdi:Comprobante>";
}

TEST_F(UpdateGlAuxiliariesTest, RelatedBlockNamesStoredDocumentsAndZeroForUnknownOnes) {
  ASSERT_EQ(session.ExecuteQuery(&q, "DELETE FROM *globaldatabase*.[sat_tiporelacion]"), "OK");
  ASSERT_EQ(session.ExecuteQuery(&q, "INSERT INTO *globaldatabase*.[sat_tiporelacion] (Id, c_TipoRelacion, Descripcion) "
                                     "VALUES ('01', '01', 'Nota de crédito de los documentos relacionados')"),
            "OK");
  // Only kUuid1 gets a stored invoice afterwards, so kUuid2 is certain to be the unknown document.
  ASSERT_EQ(session.ExecuteQuery(&q, "DELETE FROM *database*.[electronic_invoice]"), "OK");
  ASSERT_EQ(session.ExecuteQuery(&q, std::string("INSERT INTO *database*.[electronic_invoice] (Id, Company, Serie, "
                                                 "Number, UUID, DateTime) VALUES ('EI1', 'C01', 'A', 15, '") +
                                         kUuid1 + "', '2021-05-03 10:00:00')"),
            "OK");
  // The stored document is named by Serie and Number, "A-15". The unknown one has an empty series
  // and number zero, which leaves "-0" before its UUID.
  EXPECT_EQ(CfdiGetRelacionados(session, WithRelated("3.3")),
            std::string("\r\n  CFDIS Relacionados\r\n        01 Nota de crédito de los documentos relacionados:\r\n"
                        "        A-15 ") + kUuid1 + "\r\n        -0 " + kUuid2 + "\r\n");
  EXPECT_EQ(CfdiGetRelacionados(session, WithRelated("3.2")), "") << "a CFDI 3.2 gives no block";
  EXPECT_EQ(CfdiGetRelacionados(session, "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" "
                                         "Version=\"3.3\"/>"),
            "");
}

TEST_F(UpdateGlAuxiliariesTest, SecondCallUpdatesTheSameRow) {
  // The apostrophe would end an SQL literal, the backslash is an escape character in MariaDB, and
  // brackets enclose names in the statements here; all must come back as they were given.
  Update_gl_auxiliaries(session, "K01", "C01", "2", "", "O'Brien [y] \\ cía");
  EXPECT_EQ(Rows(), "K01|C01|2||O'Brien [y] \\ cía;");
  Update_gl_auxiliaries(session, "K01", "C01", "3", "AUX", "Otro");
  EXPECT_EQ(Rows(), "K01|C01|3|AUX|Otro;");
}

TEST_F(UpdateGlAuxiliariesTest, FailingStatementRaises) {
  // Armed only now, after SetUp has run its own DELETE through the session.
  platform::ArmFault(platform::FaultPoint::DbExecute, 2);
  EXPECT_THROW(Update_gl_auxiliaries(session, "K02", "C01", "2", "", "Nadie"), kvx::EKVXError);
  // Rows() queries through the same session, so the fault is cleared before the check that no K02
  // row was left behind.
  platform::DisarmAllFaults();
  EXPECT_EQ(Rows(), "");
}

}  // namespace
