// The Pembrix hooks run by their three callers once installed: the
// sales-invoice process, the payment CFDI process and the inbox converter,
// against the test MariaDB.
#include <gtest/gtest.h>

#include <string>

#include "addons/KVX.ClientHooks.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "process/emission/KVX.EmissionSteps.h"
#include "process/emission/process.Cfdi.Emission.h"
#include "process/inbox/processInBox_SendToEInvoice.h"
#include "process/payments/processSatPayments.h"
#include "process/sales/processSalesInvoices.h"
#include "support/CfdiEmissionFixture.h"
#include "support/SalesInvoicesFixture.h"
#include "support/SatPaymentsFixture.h"
#include "support/TestSession.h"

namespace kvx::addons {
namespace {

namespace em = zzz::test::emission;
namespace pay = zzz::test::payments;
namespace sales = zzz::test::sales;

// Gives each test a seeded entity with the client hooks installed. The hooks sit in step tables
// reached through global accessors, outside the fixture, so what one test installs lasts until
// TearDown empties it.
class PembrixCallers : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    // A skip or fatal failure inside the base SetUp returns only from that function, so it is
    // checked here before a connection is used.
    if (IsSkipped() || HasFatalFailure()) return;
    ZZZ_REQUIRE_SAT();
    zzz::test::TestDatabases::Connect(sql_);
    csd_ = em::TestCsd(process::emission::kCertificateKeyIndex);
    zzz::test::UseTestDatabases(session_, Db(), &controller_, em::kEntity);
    em::SeedEntity(sql_, Db(), csd_, "");
    InstallClientHooks();
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when SetUp skipped or failed, so the four tables are emptied
    // in that case too and the next test in the program meets no hooks left from this one.
    process::sales::SalesInvoicesSteps() = {};
    process::payments::SatPaymentsSteps() = {};
    process::inbox::InboxSteps() = {};
    process::emission::EmissionSteps() = {};
    session_.ParametersGlobalSet("");
  }
  // Names the entity's database in front of the table, so a statement does not depend on the
  // connection's current database.
  std::string E(const std::string& table) { return "`" + Db().Entity() + "`." + table; }
  std::string Value(const std::string& sql) { return pay::Value(sql_, sql); }

  dac::TUniConnection sql_;
  em::StoredCsd csd_;
  // Declared before session_, which is handed its address in SetUp: members are destroyed in
  // reverse order, so the session goes first.
  TKVXServerController controller_;
  TKVXUserSession session_;
};

TEST_F(PembrixCallers, AnInvoiceOfAListedEntityCarriesItsMailSubject) {
  struct Case {
    const char* name;
    std::string list;
    bool hooked;
  } cases[] = {{"listed", "MailSubjectInvoiceEntities=ent0000001", true},
               {"not listed: its text as built", "MailSubjectInvoiceEntities=otra", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Seeded again for each case, because the queries below read their tables without a WHERE and
    // expect this case's document.
    em::SeedEntity(sql_, Db(), csd_, "");
    sales::SeedSales(sql_, Db());
    sales::AddDocument(sql_, Db(), "SDOC000001", "SI", 57, 10);
    session_.ParametersGlobalSet("[processSalesInvoices]\r\n" + c.list + "\r\n");
    process::sales::TProcessSalesInvoices p;
    p.SetKVXUserSession(&session_);
    p.Execute_Bulk();
    const std::string text = Value("SELECT Source_Text FROM " + E("electronic_invoice"));
    // One comparison covers both directions: the subject must be there when the entity is listed
    // and absent when the list holds only otra. The search ends at PO:, so what follows it is not
    // checked.
    EXPECT_EQ(text.find("eMailSubject=FACTURA PARA PAGO: A42 PO:") != std::string::npos, c.hooked) << text;
    const std::string status = Value("SELECT Last_Status FROM " + E("purchases_sales_master"));
    EXPECT_EQ(status.find("no disponible"), std::string::npos) << status;
  }
}

TEST_F(PembrixCallers, APaymentNamesTheReferencesOfThePaidInvoices) {
  pay::SeedPayments(sql_, Db());
  // The first paid invoice comes from a sales document; the second from
  // none, so its reference is empty and its separator stays.
  sql_.ExecSQL("INSERT INTO " + E("purchases_sales_master") + " (Id, Company, Our_reference) VALUES ('SREF000001', "
               "'C01', 'OC-4500')");
  // The reference is two steps away from the payment: the paid invoice, then by Source_Id the
  // sales document SREF000001, whose Our_reference is OC-4500.
  sql_.ExecSQL("UPDATE " + E("electronic_invoice") + " SET Source_Id='SREF000001' WHERE Id=" +
               SQLLiteral(pay::kInvoicePpd));
  session_.ParametersGlobalSet("[processSatPayments]\r\nMailSubjectEntities=ent0000001\r\n");
  process::payments::TprocessSatPayments p;
  p.SetKVXUserSession(&session_);
  EXPECT_EQ(p.Execute_Bulk(), "OK");
  const std::string text = Value("SELECT Source_Text FROM " + E("electronic_invoice") +
                                 " WHERE Source_Type='PAIn1' AND Source_Id=" + SQLLiteral(pay::kPayment));
  // The line end is part of the search: OC-4500, its comma and space, the second invoice's empty
  // reference, then nothing more.
  EXPECT_NE(text.find("eMailSubject=COMPLEMENTO DE PAGO: PA12 FACTURA: OC-4500, \r\n"), std::string::npos) << text;
}

TEST_F(PembrixCallers, AnInboxFilesOrderAndRemarksReachItsSalesDocument) {
  // files_inbox must hold only row R1, as the checks below read it without a WHERE.
  for (const char* table : {"files_inbox", "purchases_sales_detail", "next_numbers", "contacts_legal_entities",
                            "attachments", "xx_contacts_external", "currencies"})
    sql_.ExecSQL("DELETE FROM " + E(table));
  sql_.ExecSQL("INSERT INTO " + E("currencies") + " (Id, Company, Code) VALUES ('CUR1', 'C01', 'MXN')");
  const std::string text =
      "[Comprobante]\r\nVersion=3.3\r\nSerie=A\r\nFolio=1024\r\nFecha=2026-01-02T10:00:00\r\nTipoDeComprobante=I\r\n"
      "CondicionesDePago=Credito\r\nSubTotal=100\r\nTotal=116\r\n[Emisor]\r\nRFC=EKU9003173C9\r\n[Receptor]\r\n"
      "RFC=XEXX010101000\r\nNombre=Cliente\r\n[Extras]\r\nExtrasTexto01=CLI7\r\nExtrasTexto03=Urgente\r\n"
      "ExtrasTexto04=4500\r\n[Concepto1]\r\nCantidad=1\r\nValorUnitario=100\r\nImporte=100\r\nDescripcion=c1\r\n";
  sql_.ExecSQL("INSERT INTO " + E("files_inbox") +
               " (Id, Company, Action, File_Layout, File_Text, Status, Upload_DateTime) VALUES ('R1', 'C01', "
               "'CreateSI33', 'Ini1', " + SQLLiteral(text) + ", 10, '2026-01-02 03:04:05')");
  session_.ParametersGlobalSet("[processInBox_SendToEInvoice]\r\nPembrixEntities=ent0000001\r\n");
  process::inbox::TProcessInBox_SendToEInvoice p;
  p.SetKVXUserSession(&session_);
  p.Execute_Bulk();
  // Serie A and Folio 1024 of the text come back as A-1024, and the row moves from Status 10 to
  // 70.
  EXPECT_EQ(Value("SELECT CONCAT(Status, '|', Last_Status) FROM " + E("files_inbox")), "70|OK A-1024");
  // Joined from three places of the text: CondicionesDePago gives Credito, ExtrasTexto04 gives
  // 4500 and ExtrasTexto03 gives Urgente.
  EXPECT_EQ(Value("SELECT Payment_Conditions FROM " + E("purchases_sales_master")),
            "Credito Pedido: 4500 Observaciones: Urgente");
  EXPECT_EQ(Value("SELECT File_Text FROM " + E("files_inbox")), text) << "the stored file stays as it came";
}

}  // namespace
}  // namespace kvx::addons
