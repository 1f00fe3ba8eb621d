// The collection or payment record of a paid document, as a table of
// documents against the record and line they give, and the documents that
// give none.
#include "process/sales/processTreasuryCreateFrom_Sales_Purchases.h"

#include <gtest/gtest.h>

#include <string>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "support/TestSession.h"

namespace {

using kvx::process::sales::TprocessTreasuryCreateFrom_Sales_Purchases;

// Statements here use the *database*.[table] notation, so they go through the session instead of a
// plain connection. Tests write a document, call CreateTreasuryRecord and read the record, its
// line and the company's counter.
class TreasuryRecordTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    zzz::test::UseTestDatabases(session_, Db(), &controller_, "E1");
  }
  // A failed ASSERT inside a helper leaves the helper alone, and the calling test goes on to its
  // next statement.
  void Exec(const std::string& sql) { ASSERT_EQ(session_.ExecuteQuery(&x_, sql), "OK") << sql; }
  // Gives a missing row and a Null their own texts, so that neither can pass for an empty string.
  // The counter checks rely on telling Null from a number.
  std::string Value(const std::string& sql) {
    dac::TUniQuery q;
    EXPECT_EQ(session_.OpenDataset(&q, sql, "", "", "t"), "OK") << sql;
    return q.IsEmpty() ? "<no row>" : q.Fields(0).IsNull() ? "<null>" : q.Fields(0).AsString();
  }
  void Reset() {
    for (const char* t : {"purchases_sales_master", "next_numbers", "treasury_master", "treasury_detail"})
      Exec(std::string("DELETE FROM *database*.[") + t + "]");
  }
  // TypeCode has to be set before the call, since it decides between a collection (TrCo) and a
  // payment (TrPa). The outcome comes back as text, either OK or a reason.
  std::string Create(const std::string& id, const std::string& type = "TrCo") {
    TprocessTreasuryCreateFrom_Sales_Purchases t;
    t.SetKVXUserSession(&session_);
    t.TypeCode = type;
    return t.CreateTreasuryRecord(id);
  }

  kvx::TKVXServerController controller_;
  kvx::TKVXUserSession session_;
  dac::TUniQuery x_;
};

// The share is the amount over the total, so 500 of 2000 gives 0.25. An amount of 0 or Null stands
// for the whole total, with a share of 1. With a total of 0 there is nothing to divide by, and the
// share is 1 as well.
TEST_F(TreasuryRecordTest, ARecordAndItsLineFromAPaidDocument) {
  const struct Case {
    const char* name;
    std::string document;  // values of Type_Code, Number, Total_Amount, Treasury_Amount
    const char* counter;   // the company's next_numbers row before ("" none)
    std::string number, amount, share, reference;
  } cases[] = {
      {"a part of the total", "'SI', 1520, 2000, 500", "", "1", "500", "0.25", "SI1520"},
      {"no amount: the total", "'SI', 1520, 2000, 0", "", "1", "2000", "1", "SI1520"},
      {"a Null amount: the total", "'SC', 7, 2000, NULL", "", "1", "2000", "1", "SC7"},
      {"a total of 0", "'SI', 3, 0, 300", "", "1", "300", "1", "SI3"},
      {"the company's counter goes on", "'SI', 1520, 2000, 500", "('N1', 'C01', 8, 41)", "42", "500", "0.25", "SI1520"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Reset();
    // Without a counter row the record gets number 1, and the row read back below was made on the
    // way. With a counter at 41 it gets 42.
    if (*c.counter)
      Exec(std::string("INSERT INTO *database*.[next_numbers] ([Id],[Company],[Treasury_Payment],[Treasury_Collect]) "
                       "VALUES ") +
           c.counter);
    Exec(
        "INSERT INTO *database*.[purchases_sales_master] ([Id],[Company],[Type_Code],[Number],[Total_Amount],"
        "[Treasury_Amount],[Treasury_Paid],[DateTime],[Currency_Id],[Currency_Exchange],[Treasury_Check_Number],"
        "[Customer_Supplier_Contact_Legal_Entity_Id]) VALUES ('D1','C01'," +
        c.document + ",1,'2024-03-15 10:00:00','USD',17.25,'CH-9','K01')");
    ASSERT_EQ(Create("D1"), "OK");
    const std::string m = " FROM *database*.[treasury_master]";
    EXPECT_EQ(Value("SELECT [Number]" + m), c.number);
    EXPECT_EQ(Value("SELECT [Our_Reference]" + m), c.reference);
    // CONCAT_WS drops a Null together with its separator, so the two bars after K01 show that the
    // beneficiary is empty text and not Null. User_Field1 and User_Field2 hold the two halves of
    // the reference, SI and 1520, and User_Field3 the document's Id. The date in 1899 is day zero
    // of a Delphi date, meaning that no treasury date was set.
    EXPECT_EQ(Value("SELECT CONCAT_WS('|',[Type_Code],[User_Field1],[User_Field2],[User_Field3],[Status],[Company],"
                    "[Currency_Id],[Currency_Exchange],[Treasury_Check_Number],"
                    "[Customer_Supplier_Contact_Legal_Entity_Id],[Treasury_Beneficiary],[DateTime],[Treasury_Date])" +
                    m),
              "TrCo|" + c.reference.substr(0, 2) + "|" + c.reference.substr(2) +
                  "|D1|10|C01|USD|17.2500|CH-9|K01||2024-03-15 10:00:00|1899-12-30 00:00:00");
    EXPECT_EQ(Value("SELECT [Treasury_Amount]" + m), c.amount);
    const std::string d = " FROM *database*.[treasury_detail]";
    EXPECT_EQ(Value("SELECT [Amount]" + d), c.amount);
    EXPECT_EQ(Value("SELECT [Percent_Partial_Payment]" + d), c.share);
    EXPECT_EQ(Value("SELECT CONCAT_WS('|',[Line],[Purchases_Sales_Id],[Description],[Company])" + d), "1|D1||C01");
    // The join counts the line only if it points at the Id of the record just made.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[treasury_detail] d JOIN *database*.[treasury_master] m "
                    "ON d.[Treasury_Id]=m.[Id]"),
              "1");
    EXPECT_EQ(Value("SELECT [Treasury_Collect] FROM *database*.[next_numbers]"), c.number);
    // A collection must leave the payment counter alone, at 8 where the row existed and at Null
    // where it was new.
    EXPECT_EQ(Value("SELECT [Treasury_Payment] FROM *database*.[next_numbers]"), *c.counter ? "8" : "<null>");
  }
  // A payment counts on its own counter.
  Reset();
  // The mirror case: the payment takes number 1 from its own counter, and the collection counter
  // stays Null.
  Exec(
      "INSERT INTO *database*.[purchases_sales_master] ([Id],[Company],[Type_Code],[Number],[Total_Amount],"
      "[Treasury_Paid]) VALUES ('D2','C01','PI',9,100,1)");
  ASSERT_EQ(Create("D2", "TrPa"), "OK");
  EXPECT_EQ(Value("SELECT CONCAT_WS('|',[Type_Code],[Number],[Our_Reference]) FROM *database*.[treasury_master]"),
            "TrPa|1|PI9");
  EXPECT_EQ(Value("SELECT [Treasury_Collect] FROM *database*.[next_numbers]"), "<null>");
}

// A document with Treasury_Paid at 0 or Null is no error: the answer is OK and no record is made.
// An unknown document and an unknown type give a reason instead. After these four calls the
// counter must still be 5, with no second counter row.
TEST_F(TreasuryRecordTest, NoRecordSpendsNoNumber) {
  Reset();
  Exec("INSERT INTO *database*.[next_numbers] ([Id],[Company],[Treasury_Collect]) VALUES ('N1','C01',5)");
  Exec(
      "INSERT INTO *database*.[purchases_sales_master] ([Id],[Company],[Type_Code],[Number],[Total_Amount],"
      "[Treasury_Paid]) VALUES ('D0','C01','SI',1,100,0), ('DN','C01','SI',2,100,NULL), ('D1','C01','SI',3,100,1)");
  EXPECT_EQ(Create("D0"), "OK");
  EXPECT_EQ(Create("DN"), "OK");
  EXPECT_EQ(Create("NOSUCHDOC"), "Error: purchases_sales_master NOSUCHDOC not found");
  // D1 is paid and would give a record, so the type code is the one thing that can refuse it.
  EXPECT_EQ(Create("D1", "XX"), "Error: TypeCode 'XX' names no treasury record");
  EXPECT_EQ(Value("SELECT [Treasury_Collect] FROM *database*.[next_numbers]"), "5");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[next_numbers]"), "1");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[treasury_master]"), "0");
}

}  // namespace
