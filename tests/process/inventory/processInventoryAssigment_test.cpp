// The inventory assignment on the test MariaDB: a shipment's amounts
// recomputed (rates, prices, IEPS under IVA, retentions, the discount),
// and the rounding checked against python3's decimal module.
#include "process/inventory/processInventoryAssigment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Error.h"
#include "platform/Data.UniQuery.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

using kvx::Currency;
using kvx::SQLLiteral;
using kvx::process::inventory::TprocessInventoryAssigment;

TEST(InventoryAssigmentRounding, HalfToEvenLikePythonDecimal) {
  const char* amounts[] = {"0.125", "0.375", "-0.125", "2.5", "3.5", "-2.5", "0.0050", "1.2345", "1.2355",
                           "99999.9999", "-7.77775", "12345678.5"};
  std::string script =
      "import sys\nfrom decimal import Decimal, ROUND_HALF_EVEN\n"
      "for line in sys.stdin.read().split():\n"
      "  a, n = line.split(',')\n"
      "  d = Decimal(a).quantize(Decimal(1).scaleb(-int(n)), rounding=ROUND_HALF_EVEN)\n"
      "  print(abs(d) if d == 0 else d)\n";
  std::string input;
  std::vector<std::string> got;
  for (const char* a : amounts) {
    for (int n = 0; n <= 4; ++n) {
      input += std::string(a) + "," + std::to_string(n) + "\n";
      // The amount as a ratio of whole numbers: digits / 10^decimals.
      std::string digits;
      int decimals = 0;
      bool after = false;
      for (const char* c = a; *c; ++c) {
        if (*c == '.') {
          after = true;
        } else {
          digits += *c;
          decimals += after ? 1 : 0;
        }
      }
      __int128 den = 1;
      for (int i = 0; i < decimals; ++i) den *= 10;
      got.push_back(TprocessInventoryAssigment::RoundTo(std::stoll(digits), den, n).ToString(n));
    }
  }
  auto r = zzz::test::RunCommand({"python3", "-c", script}, input, true);
  ASSERT_EQ(r.status, 0) << r.out;
  std::string want;
  for (const auto& g : got) want += g + "\n";
  EXPECT_EQ(want, r.out);
  EXPECT_EQ(TprocessInventoryAssigment::RoundTo(125, 1000, 2).ToString(), "0.12");
  EXPECT_EQ(TprocessInventoryAssigment::RoundTo(375, 1000, 2).ToString(), "0.38");
  // Below units and beyond the money type's decimals.
  EXPECT_EQ(TprocessInventoryAssigment::RoundTo(250, 1, -2).ToString(), "200");
  EXPECT_EQ(TprocessInventoryAssigment::RoundTo(123456789, 100000000, 8).ToString(), "1.2346");
  EXPECT_THROW(TprocessInventoryAssigment::RoundTo(1, 1, 21), kvx::EKVXError);
  EXPECT_THROW(TprocessInventoryAssigment::RoundTo(1, 1, -21), kvx::EKVXError);
}

class ShipmentAmountsTest : public zzz::test::DatabaseSuite {
 public:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    zzz::test::UseTestDatabases(session, Db(), &controller, "E1");
    session.ParametersDatabaseSet("");
    session.ParametersEntitySet("");
    for (const char* table :
         {"purchases_sales_master", "purchases_sales_detail", "currencies", "currencies_exchanges", "taxes"}) {
      Exec(std::string("DELETE FROM *database*.[") + table + "]");
    }
    Exec("INSERT INTO *database*.[currencies] ([Id],[Local_Currency]) VALUES ('PESO',1),('USD',0),('EUR',NULL)");
    Exec("INSERT INTO *database*.[currencies_exchanges] ([Id],[Company],[Currency],[Date],[Exchange]) VALUES "
         "('X1','C01','USD','2024-05-01',17.5),('X2','C02','USD','2024-05-01',99),('X3','C01','USD','2024-04-30',"
         "98),('X4','C01','PESO','2024-05-01',5),('X5','C01','EUR','2024-05-01',0)");
    Exec("INSERT INTO *database*.[taxes] ([Id],[Tax_Type],[Percentage]) VALUES ('IEPS8','IEPS',8),"
         "('IVA16','IVA',16),('RET10','ISR',10),('OTHER','LOCAL',3)");
  }
  void Exec(const std::string& sql) { ASSERT_EQ(session.ExecuteQuery(&x, sql), "OK") << sql; }
  std::vector<std::string> Column(const std::string& sql) {
    q.Close();
    EXPECT_EQ(session.OpenDataset(&q, sql, "", "", "t"), "OK") << sql;
    std::vector<std::string> out;
    for (q.First(); !q.Eof(); q.Next()) out.push_back(q.Fields(0).IsNull() ? "<null>" : q.Fields(0).AsString());
    return out;
  }
  void Document(const std::string& exchange, const std::string& discount) {
    Exec("INSERT INTO *database*.[purchases_sales_master] ([Id],[Company],[Type_Code],[DateTime],"
         "[Currency_Exchange],[Discount_Percentage]) VALUES ('D1','C01','SS','2024-05-01 18:30:00'," +
         exchange + "," + discount + ")");
  }
  // Line `line` of D1: quantity, base currency and price, tax slots.
  void DocLine(int line, const std::string& quantity, const std::string& currency, const std::string& price,
               const std::string& s1 = "", const std::string& s2 = "", const std::string& r1 = "") {
    Exec("INSERT INTO *database*.[purchases_sales_detail] ([Id],[Purchases_Sales_Id],[Line],[Company],[Quantity],"
         "[BaseItem_Currency_Id],[BaseItem_Unit_Cost_Price],[Document_Tax_Sales1_Id],[Document_Tax_Sales2_Id],"
         "[Document_Tax_Retention1_Id],[Document_Tax_Sales1_Amount],[Document_Tax_Sales2_Amount]) VALUES (" +
         SQLLiteral("L" + std::to_string(line)) + ",'D1'," + SQLLiteral(line) + ",'C01'," + quantity + "," +
         (currency.empty() ? std::string("NULL") : SQLLiteral(currency)) + "," + price + "," + SQLLiteral(s1) + "," +
         SQLLiteral(s2) + "," + SQLLiteral(r1) + ",1.11,2.22)");
  }
  std::vector<std::string> Lines() {
    return Column("SELECT CONCAT_WS(' ',[Line],[BaseItem_Currency_Id],[BaseItem_Currency_Exchange],"
                  "[Local_Unit_Cost_Price],[Document_Unit_Cost_Price],[Document_Subtotal],"
                  "[Document_Tax_Sales1_Amount],[Document_Tax_Sales2_Amount],[Document_Tax_Retention1_Amount],"
                  "[Document_Tax_Sales_Total],[Document_Tax_Retentions_Total],[Document_Total_Amount]) FROM "
                  "*database*.[purchases_sales_detail] ORDER BY [Line]");
  }
  std::string Totals() {
    return Column("SELECT CONCAT_WS(' ',[Total_Subtotal],[Total_Discount],[Total_Tax_Sales],[Total_Tax_Retentions],"
                  "[Total_Amount]) FROM *database*.[purchases_sales_master]")[0];
  }
  void Run() {
    TprocessInventoryAssigment p;
    p.SetKVXUserSession(&session);
    p.Shipment_Amounts("D1");
  }

  kvx::TKVXServerController controller;
  kvx::TKVXUserSession session;
  dac::TUniQuery q, x;
};

TEST_F(ShipmentAmountsTest, LinesThenTotals) {
  Document("0", "0");
  DocLine(1, "1", "", "100", "IEPS8", "IVA16", "RET10");   // MXN: not in currencies, local
  DocLine(2, "2", "USD", "10.001", "OTHER", "NOPE");        // the day's rate of C01; slots kept
  DocLine(3, "1", "EUR", "3");                              // a rate of 0: 1
  DocLine(4, "1", "PESO", "3");                             // local despite a rate
  Run();
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "1 MXN 1.0000 100.000000 100.000000 100.0000 8.0000 17.2800 10.0000 25.2800 10.0000 115.2800",
                         "2 USD 17.5000 175.020000 175.020000 350.0400 1.1100 2.2200 0.0000 3.3300 0.0000 353.3700",
                         "3 EUR 1.0000 3.000000 3.000000 3.0000 1.1100 2.2200 0.0000 3.3300 0.0000 6.3300",
                         "4 PESO 1.0000 3.000000 3.000000 3.0000 1.1100 2.2200 0.0000 3.3300 0.0000 6.3300",
                     }));
  EXPECT_EQ(Totals(), "456.0400 0.0000 35.2700 10.0000 481.3100");
}

TEST_F(ShipmentAmountsTest, TheDocumentsRateAndDecimals) {
  session.ParametersEntitySet("[PurchasesSales]\nDecimals=3\n");
  Document("3", "0");
  DocLine(1, "1", "USD", "1");
  Run();
  // 17.5 / 3 = 5.8333..., to three decimals.
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "1 USD 17.5000 17.500000 5.833000 5.8330 1.1100 2.2200 0.0000 3.3300 0.0000 9.1630"}));
}

TEST_F(ShipmentAmountsTest, TaxesFallOnTheAmountAfterTheDiscount) {
  Document("0", "10");
  DocLine(1, "2", "", "100", "IEPS8", "IVA16");
  Run();
  // Subtotal 200, discount 20: IEPS 8 % of 180, IVA 16 % of 180 + 14.40.
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         "1 MXN 1.0000 100.000000 100.000000 200.0000 14.4000 31.1000 0.0000 45.5000 0.0000 245.5000"}));
  EXPECT_EQ(Totals(), "200.0000 20.0000 45.5000 0.0000 225.5000");
}

TEST_F(ShipmentAmountsTest, DecimalsOutsideTheRangeChangeNothing) {
  Document("0", "0");
  DocLine(1, "1", "", "100", "IEPS8", "IVA16");
  const auto before = Lines();
  session.ParametersEntitySet("[PurchasesSales]\nDecimals=21\n");
  EXPECT_THROW(Run(), kvx::EKVXError);
  EXPECT_EQ(Lines(), before);
  // Not a whole number: 2.
  session.ParametersEntitySet("[PurchasesSales]\nDecimals=2.5\n");
  Run();
  EXPECT_EQ(Totals(), "100.0000 0.0000 25.2800 0.0000 125.2800");
}

}  // namespace
