// The Pembrix hooks: payment conditions and mail subjects as tables of
// cases, each unchanged by a second pass; the payment's references looked
// up in the test MariaDB.
#include "addons/pembrix/addon_Pembrix_processUtilities.h"

#include <gtest/gtest.h>

#include <string>

#include "base/KVX.UserSession.h"
#include "platform/Data.UniConnection.h"
#include "platform/FaultPoints.h"
#include "platform/IniFiles.h"
#include "process/KVX.ProcessErrors.h"
#include "support/TestDatabase.h"
#include "support/TestSession.h"

namespace kvx::addons {
namespace {

using P = Taddon_Pembrix_processUtilities;

// Keeps a key that was never written apart from one written empty.
std::string Read(const std::string& text, const std::string& section, const std::string& key) {
  inifiles::TMemIniFile ini;
  ini.SetText(text);
  return ini.ValueExists(section, key) ? ini.ReadString(section, key, "") : "<absent>";
}

// ExtrasTexto04 is the order and ExtrasTexto03 the remarks. Serie and Folio are joined without a
// separator, A and 7 giving A7, and when both are missing two blanks remain before "PO:".
TEST(PembrixHooks, PaymentConditionsAndInvoiceSubject) {
  struct Case {
    const char* name;
    std::string ini, conditions, subject;
  } cases[] = {
      {"neither order nor remarks", "[Comprobante]\r\nCondicionesDePago=Contado\r\nSerie=A\r\nFolio=7\r\n", "Contado",
       "FACTURA PARA PAGO: A7 PO:"},
      {"an order only", "[Comprobante]\r\nSerie=A\r\n[Extras]\r\nExtrasTexto04= 4500 \r\n", "Pedido: 4500",
       "FACTURA PARA PAGO: A PO: 4500"},
      {"order and remarks", "[Extras]\r\nExtrasTexto04=4500\r\nExtrasTexto03=Urgente\r\n",
       "Pedido: 4500 Observaciones: Urgente", "FACTURA PARA PAGO:  PO: 4500"},
      {"remarks only", "[Comprobante]\r\nCondicionesDePago=30 dias\r\n[Extras]\r\nExtrasTexto03=Urgente\r\n",
       "30 dias Observaciones: Urgente", "FACTURA PARA PAGO:  PO:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string extras = P::ActualizaExtras(c.ini);
    EXPECT_EQ(Read(extras, "Comprobante", "CondicionesDePago"), c.conditions.empty() ? "<absent>" : c.conditions);
    // The remarks are added to what CondicionesDePago already holds, so a second pass must see
    // that "30 dias Observaciones: Urgente" has them and not add them twice.
    EXPECT_EQ(P::ActualizaExtras(extras), extras);
    // Starts from the original text, not from extras, so each hook is tested without the other.
    const std::string subject = P::ActualizaDatosCorreoSI(c.ini);
    EXPECT_EQ(Read(subject, "Comprobante", "eMailSubject"), c.subject);
    EXPECT_EQ(P::ActualizaDatosCorreoSI(subject), subject);
  }
  // Every section and key kept in its order.
  EXPECT_EQ(P::ActualizaExtras("[Z]\r\nb=1\r\na=2\r\n[Extras]\r\nExtrasTexto04=9\r\n"),
            "[Z]\r\nb=1\r\na=2\r\n\r\n[Extras]\r\nExtrasTexto04=9\r\n\r\n[Comprobante]\r\nCondicionesDePago=Pedido: 9\r\n\r\n");
}

// Rows are written through sql_, a connection apart from the session the hook works with.
class PembrixPayments : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    zzz::test::TestDatabases::Connect(sql_);
    zzz::test::UseTestDatabases(session_, Db(), nullptr, "ent0000001");
    const std::string e = "`" + Db().Entity() + "`.";
    sql_.ExecSQL("DELETE FROM " + e + "electronic_invoice");
    sql_.ExecSQL("DELETE FROM " + e + "purchases_sales_master");
    sql_.ExecSQL("INSERT INTO " + e + "purchases_sales_master (Id, Company, Our_reference) VALUES "
                 "('S1', 'C01', 'OC-1'), ('S2', 'C01', 'OC-2'), ('S4', 'C01', 'OC-4')");
    // An invoice leads through Source_Id to the sales document whose Our_reference the subject
    // shows. E3 points to S2 but belongs to C02, E5 points to nothing, and E4 is there to reveal a
    // document that should not have been counted.
    sql_.ExecSQL("INSERT INTO " + e + "electronic_invoice (Id, Company, UUID, Source_Id, Status) VALUES "
                 "('E1', 'C01', 'U-1', 'S1', 70), ('E2', 'C01', 'U-2', 'S2', 70), ('E3', 'C02', 'U-3', 'S2', 70),"
                 "('E4', 'C01', 'U-4', 'S4', 70), ('E5', 'C01', 'U-5', NULL, 70)");
    hook_.SetKVXUserSession(&session_);
  }
  // A fault still armed when a test ends would otherwise strike in the next one.
  void TearDown() override { platform::DisarmAllFaults(); }

  dac::TUniConnection sql_;
  TKVXUserSession session_;
  // Declared last and so destroyed first, while the session it points to still exists.
  P hook_;
};

TEST_F(PembrixPayments, TheSubjectNamesTheFirstPaymentsDocuments) {
  const std::string head = "[Comprobante]\r\nSerie=P\r\nFolio=12\r\n";
  // The section suffix is payment, dot, document: "1.2" is the second document of the first
  // payment.
  auto docs = [](std::initializer_list<std::pair<const char*, const char*>> list) {
    std::string s;
    for (const auto& [section, uuid] : list)
      s += std::string("[PagosDoctoRelacionado") + section + "]\r\nIdDocumento=" + uuid + "\r\n";
    return s;
  };
  // In the second case three look-ups find nothing and the fourth gives OC-1, hence ", , , OC-1".
  // In the last one 1.3 is missing, so 1.4 is not reached; OC-4 in the subject would mean that it
  // or 2.1 had been counted.
  struct Case {
    const char* name;
    std::string ini, subject;
  } cases[] = {
      {"two invoices", docs({{"1.1", "U-1"}, {"1.2", "U-2"}}), "COMPLEMENTO DE PAGO: P12 FACTURA: OC-1, OC-2"},
      {"unknown, other company's and documentless invoices keep their separators",
       docs({{"1.1", "U-9"}, {"1.2", "U-3"}, {"1.3", "U-5"}, {"1.4", "U-1"}}),
       "COMPLEMENTO DE PAGO: P12 FACTURA: , , , OC-1"},
      {"no related document", "", "COMPLEMENTO DE PAGO: P12 FACTURA:"},
      {"a gap ends the list; a second payment never counts",
       docs({{"1.1", "U-1"}, {"1.2", "U-2"}, {"1.4", "U-4"}, {"2.1", "U-4"}}),
       "COMPLEMENTO DE PAGO: P12 FACTURA: OC-1, OC-2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = hook_.ActualizaDatosCorreoPA(head + c.ini, "C01");
    EXPECT_EQ(Read(out, "Comprobante", "eMailSubject"), c.subject);
    // The second pass looks the references up again with a subject already in place and must
    // replace it with the same text.
    EXPECT_EQ(hook_.ActualizaDatosCorreoPA(out, "C01"), out);
  }
}

TEST_F(PembrixPayments, AFailedLookUpNamesTheInvoice) {
  // Opens the connection before the fault is armed, so that the fault meets the look-up and not
  // the work of connecting.
  hook_.ActualizaDatosCorreoPA("[PagosDoctoRelacionado1.1]\r\nIdDocumento=U-1\r\n", "C01");  // connected
  platform::ArmFault(platform::FaultPoint::DbExecute, 1);
  try {
    hook_.ActualizaDatosCorreoPA("[PagosDoctoRelacionado1.1]\r\nIdDocumento=U-1\r\n", "C01");
    // Reached only if the hook returns normally; without it a swallowed database error would pass
    // the test.
    ADD_FAILURE() << "no failure";
  } catch (const process::ELookupFailed& e) {
    EXPECT_NE(std::string(e.what()).find("U-1"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace kvx::addons
