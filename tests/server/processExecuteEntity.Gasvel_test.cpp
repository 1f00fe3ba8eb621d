// Gasvel sales invoices through the entity worker's real cycles: with the
// add-ons' block and the client's switch on, a queued "CreateSI" request with
// a zipped sheet becomes sales invoices at 10 in the first cycle (the add-ons
// run after the batch processes); the next cycle's sales-invoice process
// queues their CFDI and the emission stamps them with the offline test
// provider. Each stamped CFDI is checked against cfdv33.xsd and its Total is
// its SubTotal plus the tax.
#include <gtest/gtest.h>

#include <string>

#include "../cfdi/Cfdi33References.h"
#include "ServerTestSupport.h"
#include "addons/KVX.AddonRegistry.h"
#include "core/KVX.Currency.h"
#include "process/emission/KVX.EmissionSteps.h"
#include "process/emission/process.Cfdi.Emission.h"
#include "support/CfdiEmissionFixture.h"
#include "support/SalesInvoicesFixture.h"
#include "support/StatementFiles.h"

namespace kvx::server {
namespace {

namespace em = zzz::test::emission;
namespace sales = zzz::test::sales;
namespace st = zzz::test::statements;

// An XML attribute of the root element.
std::string Attribute(const std::string& xml, const std::string& name) {
  // The leading space and the closing =" make the match cover a whole name: "Total" is found
  // neither inside SubTotal nor at the start of TotalImpuestosTrasladados. The first occurrence in
  // the document wins, so an attribute of a child element is found as well, provided no earlier
  // element has one of that name.
  const size_t at = xml.find(" " + name + "=\"");
  if (at == std::string::npos) return "";
  // The 3 covers the space, the equals sign and the opening quote. For "Total" the value starts 8
  // characters after the match.
  const size_t start = at + name.size() + 3;
  return xml.substr(start, xml.find('"', start) - start);
}

// Fixture for worker runs that go as far as stamping. SetUp seeds the entity with the test
// certificate and the client's settings, adds the sales data and writes a server directory that
// points at the recording front end. A test then adds its own rows and calls Cycle once for each
// worker run it needs; state passes from one run to the next through the database.
class EntityGasvelTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    // A skip or fatal failure inside the base SetUp ends that function but not this one, so it has
    // to be tested before the database is used.
    if (IsSkipped() || HasFatalFailure()) return;
    ZZZ_REQUIRE_CFDI33_REFERENCES();
    ZZZ_REQUIRE(!st::Python().empty(), "python3 with openpyxl");
    zzz::test::TestDatabases::Connect(sql_);
    csd_ = em::TestCsd(process::emission::kCertificateKeyIndex);
    // The [GASVEL] section holds both the client's switch and the ids its invoices are built with.
    // InvoiceItemId names ITGAS, which the test itself inserts into items.
    em::SeedEntity(sql_, Db(), csd_,
                   "[EMail]\r\nTurnOFF=true\r\n[GASVEL]\r\nProcessFiles=on\r\nReceivableAccountId=A1100\r\n"
                   "BusinessUnitId=BU1\r\nInvoiceItemId=ITGAS\r\nAuxiliaryAccountId=A4000\r\n");
    sales::SeedSales(sql_, Db());
    // The server.ini switch line is "<text>=true": two switches in one.
    dir_ = zzz::test::MakeEmissionWorkerDir(Db().Global(), front_.Url(),
                                            "ExecuteProcess_TProcessSalesInvoices=true\r\nExecuteProcess_Addons");
    // The emission steps are shared by the whole test program; resetting them keeps a replacement
    // made by another test out of these runs.
    process::emission::EmissionSteps() = {};
  }
  std::string E(const std::string& table) { return "`" + Db().Entity() + "`." + table; }
  void Cycle() {
    zzz::test::RunEntityWorkerOnce(dir_, em::kEntity, Db().Entity(), process::ProcessTable(),
                                   addons::AddonTable());
  }

  em::RecordingFrontEnd front_;
  dac::TUniConnection sql_;
  em::StoredCsd csd_;
  std::string dir_;
  zzz::test::Sql q_;
};

TEST_F(EntityGasvelTest, SheetRowsAreInvoicedAndStampedInTheNextCycle) {
  for (const char* t : {"process", "attachments", "taxes", "currencies_exchanges"}) q_.Exec("DELETE FROM " + E(t));
  q_.Exec("DELETE FROM `" + Db().Global() + "`.sat_moneda WHERE Id='USD'");
  q_.Exec("INSERT INTO `" + Db().Global() + "`.sat_moneda (Id, Decimales) VALUES ('USD', 2)");
  // The currencies already seeded become local ones of C01. The dollar is then added as a foreign
  // one with Id DLS and Code USD, so the sheet's "USD" matches the code and not the id, while the
  // exchange rates below refer to DLS.
  q_.Exec("UPDATE " + E("currencies") + " SET Company='C01', Local_Currency=1");
  q_.Exec("INSERT INTO " + E("currencies") + " (Id, Company, Code, Local_Currency) VALUES ('DLS', 'C01', 'USD', 0)");
  // The rate of the run's day, whatever the zone makes of it.
  q_.Exec("INSERT INTO " + E("currencies_exchanges") +
          " (Id, Company, Currency, Date, Exchange) VALUES ('X1', 'C01', 'DLS', CURDATE() - INTERVAL 1 DAY, 17.5), "
          "('X2', 'C01', 'DLS', CURDATE(), 17.5), ('X3', 'C01', 'DLS', CURDATE() + INTERVAL 1 DAY, 17.5)");
  q_.Exec("UPDATE " + E("measurements") + " SET SAT_ClaveUnidad_Id='E48'");
  q_.Exec("INSERT INTO " + E("items") +
          " (Id, Company, Description, Measurement_Id, SAT_ClaveProdServ_Id) VALUES ('ITGAS', 'C01', 'Gas', 'M1', "
          "'78101800')");
  // The same rate is stored twice, as the percentage 16 and as the fraction 0.16; keep the two in
  // step.
  q_.Exec("INSERT INTO " + E("taxes") +
          " (Id, Company, Tax_Type, Percentage, SAT_Impuesto_Id, SAT_TipoFactor, SAT_TasaOCuota_ValorMaximo) VALUES "
          "('IVA16', 'C01', 'IVA', 16, '002', 'Tasa', 0.16)");
  // The amounts differ in how they split at 16 percent. 116 is exactly 100 plus 16, while 100 /
  // 1.16 is 86.2068..., which has no exact split in cents. This gives the sum check at the end
  // some rounding to work on. The third row adds the foreign currency.
  const std::string book =
      st::Xlsx({{"Invoice Application No.", "Invoiced Amount", "Currency", "Payment Terms", "VAT NO",
                 "Tax Type-Tax Rate(1)"},
                {"GA-1", 116, "MXN", "30", "URE180429TM6", "IVA"},
                {"GA-2", 100, "MXN", "30", "URE180429TM6", "IVA"},
                {"GA-3", 250.5, "USD", "30", "URE180429TM6", "IVA"}},
               dir_ + "facturas.xlsx");
  q_.Exec("INSERT INTO " + E("process") +
          " (Id, Process_Type, Parameters_0, Company, Status, Request_DateTime) VALUES ('PR00000001', 'Addons', "
          "'CreateSI', 'C01', 10, NOW())");
  st::Attach(sql_, E("attachments"), "AT00000001", "PR00000001", "", st::Zip({{"facturas.xlsx", book}}));

  Cycle();
  // The request must have finished before anything else is worth checking, so a failure here stops
  // the test and shows the status text.
  ASSERT_EQ(q_.Value("SELECT CONCAT(Status, ' ', Last_Status_Info) FROM " + E("process")), "70 OK");
  EXPECT_EQ(q_.Column("SELECT CONCAT_WS('|', Number, Status, Total_Amount) FROM " + E("purchases_sales_master") +
                      " ORDER BY Number"),
            (std::vector<std::string>{"1|10|116.0000", "2|10|100.0000", "3|10|250.5000"}));
  // The counter must stand at the last number given out, matching invoices 1 to 3.
  EXPECT_EQ(q_.Value("SELECT Sales_Invoice FROM " + E("next_numbers") + " WHERE Company='C01'"), "3");

  Cycle();
  const std::vector<std::string> xmls =
      q_.Column("SELECT XML FROM " + E("electronic_invoice") + " WHERE Status=70 ORDER BY Unique_Id");
  // The test stops on a wrong count because xmls[2] is read below; the message lists the state of
  // each electronic invoice to show where it stuck.
  ASSERT_EQ(xmls.size(), 3u) << q_.Value("SELECT GROUP_CONCAT(CONCAT(Status, ' ', Last_Status)) FROM " +
                                         E("electronic_invoice"));
  for (const std::string& xml : xmls) {
    auto valid = zzz::test::cfdi33::ValidatePaymentCfdi33(xml);
    EXPECT_EQ(valid.status, 0) << valid.out << "\n" << xml;
    // Amounts are parsed into Currency so that the sum can be compared for equality without binary
    // floating-point error.
    const auto total = Currency::Parse(Attribute(xml, "Total"));
    const auto subtotal = Currency::Parse(Attribute(xml, "SubTotal"));
    const auto tax = Currency::Parse(Attribute(xml, "TotalImpuestosTrasladados"));
    ASSERT_TRUE(total && subtotal && tax) << xml;
    EXPECT_EQ(*total, *subtotal + *tax) << xml;
  }
  // Ordering by Unique_Id puts the third invoice, the one in dollars, last.
  EXPECT_NE(xmls[2].find("Moneda=\"USD\""), std::string::npos) << xmls[2];
}

}  // namespace
}  // namespace kvx::server
