// The Ekvo daily invoices on the test MariaDB: a day row's global invoice
// and its lines, the day's cash-desk services invoice, the marks of rows and
// masters, the numbering and the general-public contact, a database failure
// at every point of one invoice, and two connections numbering at once.
#include "addons/ekvo/addon_ekvo_processCFDIs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "addons/ekvo/KVX.EkvoSalesDocuments.h"
#include "base/KVX.Clock.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.LocalTime.h"
#include "process/KVX.ProcessContract.h"
#include "process/KVX.Statements.h"
#include "process/KVX.UnitOfWork.h"
#include "support/DbFaultSweep.h"
#include "support/TestDatabase.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

using kvx::EncodeDateTime;
using kvx::SQLLiteral;
namespace ekvo = kvx::addons::ekvo;

// ---- The document date alone ----

TEST(EkvoDocumentDate, OperationsOfAnEndedMonthKeepItsLastDay) {
  // The cut between the month's end and now lies within minutes. 91.3125 days after 31 January
  // 2024 is 1 May at 07:30 and keeps now, while 91.3 days is 1 May at 07:12 and still gives the
  // last day of January.
  const kvx::TDateTime jan31 = kvx::EncodeDate(2024, 1, 31);
  const kvx::TDateTime month_end = EncodeDateTime(2024, 1, 31, 23, 57, 59, 999);
  struct Case {
    const char* name;
    kvx::TDateTime day, now, expected;
  } cases[] = {
      {"handled the next day", jan31, EncodeDateTime(2024, 2, 1, 10, 0, 0), month_end},
      {"handled in the same month", jan31, EncodeDateTime(2024, 1, 31, 18, 0, 0),
       EncodeDateTime(2024, 1, 31, 18, 0, 0)},
      {"three spans later", jan31, jan31 + 91.3125, jan31 + 91.3125},
      {"just under three spans", jan31, jan31 + 91.3, month_end},
      {"a December day in January", kvx::EncodeDate(2023, 12, 5), EncodeDateTime(2024, 1, 2, 9, 0, 0),
       EncodeDateTime(2023, 12, 31, 23, 57, 59, 999)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // TDateTime counts days, so 1e-9 is under a tenth of a millisecond: the 999 milliseconds of
    // the month's end are checked too.
    EXPECT_NEAR(ekvo::DocumentDate(c.now, c.day), c.expected, 1e-9);
  }
}

// ---- On the database ----

class TestClock : public kvx::TKVXClock {
 public:
  // Time stands still until a test moves now, so what a run stamps can be compared to the second.
  kvx::TDateTime Now() override { return now; }
  // Returns at once, so code that waits through this clock costs the test no time and does not
  // move now.
  void Sleep(int) override {}
  kvx::TDateTime now = EncodeDateTime(2024, 2, 1, 10, 0, 0);
};

// The least a process run needs: a session it borrows, which must outlive it, progress that goes
// nowhere, and a timer that has always elapsed, so no run is put off for having come too soon
// after the last.
class Cycle : public kvx::process::TProcessRunContext {
 public:
  explicit Cycle(kvx::TKVXUserSession& s) : s_(s) {}
  kvx::TKVXUserSession& Session() override { return s_; }
  void Progress(const std::string&) override {}
  bool ProcessTimerElapsed(const std::string&, int) override { return true; }

 private:
  kvx::TKVXUserSession& s_;
};

using Columns = std::map<std::string, std::string>;

// Holds one session wired to the test databases. Tests seed tables through it, call Run() for a
// pass of the queue, and read the outcome back as text with "|" between columns, so one comparison
// covers a whole row.
class EkvoInvoicesTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    // The base may skip or fail without a database; going on would use a session that has none.
    if (IsSkipped() || HasFatalFailure()) return;
    // Comes after the early return, so a skipped test makes no directory. TearDown still runs
    // then, with dir_ empty, and removes nothing.
    dir_ = zzz::test::MakeTempDir("ekvo-invoices") + "/";
    controller_.TempDirectory = dir_;
    controller_.SetClock(clock_);
    zzz::test::UseTestDatabases(session_, Db(), &controller_, "E1");
    // Needs the session wired by the line before, because CfdiNowAt asks the session for its time.
    CfdiNowAt(EncodeDateTime(2024, 2, 1, 10, 0, 0));
    Seed();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // The session's clock set so that the CFDI zone reads `local`.
  void CfdiNowAt(kvx::TDateTime local) {
    // Two steps, since the zone's offset is not known here. If the zone ran six hours behind the
    // clock, 10:00 would read as 04:00; the six hours missing are added, the clock stands at 16:00
    // and the zone reads 10:00. The assignment must come first, as the difference is measured from
    // it. It holds while both moments share one offset.
    clock_.now = local;
    clock_.now += local - kvx::process::CfdiNow(session_);
  }

  // The ASSERT leaves only this helper, not the test that called it: a failed statement is
  // reported with its text and the test goes on.
  void Exec(const std::string& sql) {
    dac::TUniQuery q;
    ASSERT_EQ(session_.ExecuteQuery(&q, sql), "OK") << sql;
  }
  // Gives one string for each row, its fields joined by "|". NULL becomes "<null>", so it can be
  // told from an empty text. EXPECT is used because ASSERT cannot stand in a function that returns
  // a value.
  std::vector<std::string> Column(const std::string& sql) {
    dac::TUniQuery q;
    EXPECT_EQ(session_.OpenDataset(&q, sql, "", "", ""), "OK") << sql;
    std::vector<std::string> out;
    for (q.First(); !q.Eof(); q.Next()) {
      std::string line;
      for (int i = 0; i < q.FieldCount(); ++i)
        line += (i ? "|" : "") + (q.Fields(i).IsNull() ? std::string("<null>") : q.Fields(i).AsString());
      out.push_back(line);
    }
    return out;
  }
  // The first row alone. A query without rows gives "<no row>", which keeps a missing row from
  // passing as an empty value.
  std::string Value(const std::string& sql) {
    auto v = Column(sql);
    return v.empty() ? "<no row>" : v[0];
  }

  // Company C1: MXN, "IVA 16", the five items, branch BU1 ("Centro",
  // series "A"); C2 has nothing.
  void Seed(bool items = true) {
    // Empties each table it names, whatever the company, so a test can call Seed again for every
    // case and start with no invoices, no numbering row and no contact.
    for (const char* table : {"xx_operacion_diaria", "xx_operacion_diaria_master", "xx_ekvo_cierre_caja",
                              "purchases_sales_master", "purchases_sales_detail", "next_numbers",
                              "contacts_legal_entities", "currencies", "taxes", "items", "business_units", "series"})
      Exec(std::string("DELETE FROM *database*.[") + table + "]");
    // The dollar row stands beside the peso row, so an invoice that shows CUR1 did not just take
    // the company's sole currency.
    Exec("INSERT INTO *database*.[currencies] ([Id],[Company],[Code]) VALUES ('CUR1','C1','MXN'),('USD1','C1','USD')");
    Exec(
        "INSERT INTO *database*.[taxes] ([Id],[Company],[Description],[SAT_Impuesto_Id],[SAT_TipoFactor]) VALUES "
        "('TAX16','C1','IVA 16','002','Tasa')");
    Exec("INSERT INTO *database*.[series] ([Id],[Company],[Serie],[Next_Number]) VALUES ('SER1','C1','A',0)");
    Exec("INSERT INTO *database*.[business_units] ([Id],[Company],[Name],[Serie]) VALUES ('BU1','C1','Centro','SER1')");
    if (items)
      Exec(
          "INSERT INTO *database*.[items] ([Id],[Company],[Description]) VALUES ('IREC','C1','Recargas de Tiempo "
          "Aire'),('ICER','C1','Certificados de Garantía'),('ISER','C1','Cobro de Servicios'),('IAUT','C1',"
          "'Comisiones de Autos'),('ITEL','C1','Venta de Seguros de Vida y Comisiones')");
  }

  // A master ready for the run: STATUS_CFDIs 11 and LAST_STATUS '.', the text it also has after a
  // run with nothing to tell. `caja` is the cash desk's status, 10 or 70 in these tests.
  void Master(const std::string& id, const std::string& day = "2024-01-31", int caja = 10,
              const std::string& company = "C1") {
    Exec(
        "INSERT INTO *database*.[xx_operacion_diaria_master] ([ID],[COMPANY],[UNIDAD_NEGOCIO],[FECHA],[STATUS],"
        "[STATUS_CAJA],[STATUS_CFDIs],[LAST_STATUS]) VALUES (" +
        SQLLiteral(id) + "," + SQLLiteral(company) + ",'BU1'," + SQLLiteral(day) + ",10," + std::to_string(caja) +
        ",11,'.')");
  }
  // A day row of BU1 on 31 January; `columns` holds literals.
  void DayRow(const std::string& id, Columns columns, const std::string& company = "C1") {
    // emplace leaves a key that is already there, so a case that gives its own Status or
    // Ramo_prendario keeps it and the others get these defaults. Values go into the SQL as they
    // are, so a text must bring its own quotes, as in "'Plata'".
    columns.emplace("Status", "11");
    columns.emplace("Ramo_prendario", "'Alhajas'");
    std::string names = "[Id],[Company],[Unidad_negocio],[Fecha]",
                values = SQLLiteral(id) + "," + SQLLiteral(company) + ",'BU1','2024-01-31'";
    // Names and values grow in the same pass, which keeps each value under its column.
    for (const auto& [k, v] : columns) names += ",[" + k + "]", values += "," + v;
    Exec("INSERT INTO *database*.[xx_operacion_diaria] (" + names + ") VALUES (" + values + ")");
  }
  // `income` is written into the SQL as a number, unquoted. `line` fills LINEA, by which the
  // services test reads its rows back.
  void Cash(const std::string& id, const std::string& service, const std::string& income, int status = 11,
            int line = 0) {
    Exec(
        "INSERT INTO *database*.[xx_ekvo_cierre_caja] ([Id],[Company],[unidad_negocio],[Fecha],[Concepto],[LINEA],"
        "[Ingreso],[Status]) VALUES (" +
        SQLLiteral(id) + ",'C1','BU1','2024-01-31'," + SQLLiteral(service) + "," + std::to_string(line) + "," + income +
        "," + std::to_string(status) + ")");
  }

  // One pass of the queue. The run's context is new each time but the session stays, so a second
  // Run() meets the tables just as the first left them.
  void Run() {
    Cycle cycle(session_);
    kvx::process::RunQueue<ekvo::TprocessEKVOCreateOP_CFDIs, &ekvo::TprocessEKVOCreateOP_CFDIs::Execute_Bulk>(cycle);
  }

  // Reads as Status|invoice|Last_Status: "11|-|<null>" is a row not touched yet, "12|" and an id
  // is an invoiced one.
  std::string DayStatus(const std::string& id) {
    return Value(
        "SELECT [Status],COALESCE([PURCHASES_SALES_ID],'-'),COALESCE([Last_Status],'<null>') FROM "
        "*database*.[xx_operacion_diaria] WHERE [Id]=" +
        SQLLiteral(id));
  }
  // STATUS_CFDIs comes first, then STATUS: "70|12|." has its invoices done and its cash-desk
  // services marked.
  std::string MasterStatus(const std::string& id) {
    return Value(
        "SELECT [STATUS_CFDIs],[STATUS],COALESCE([LAST_STATUS],'<null>') FROM "
        "*database*.[xx_operacion_diaria_master] WHERE [ID]=" +
        SQLLiteral(id));
  }
  // The invoice of a source row: its header and its lines.
  std::string Invoice(const std::string& id) {
    return Value(
        "SELECT [Type_Code],[Number],[Status],[Serie_Id],[Our_reference],[Your_reference],[Description],"
        "[Currency_Id],[Total_Subtotal],[Total_Tax_Sales],[Total_Amount],[DateTime] FROM "
        "*database*.[purchases_sales_master] WHERE [Id]=" +
        SQLLiteral(id));
  }
  // The line number always leads and sets the order, so a comparison also checks numbering and
  // sequence; `columns` replaces only what follows it.
  std::vector<std::string> Lines(const std::string& id, const std::string& columns =
                                                            "[Detail_User_Field2],[Document_Subtotal],"
                                                            "[Document_Tax_Sales1_Amount],[Document_Total_Amount]") {
    return Column("SELECT [Line]," + columns + " FROM *database*.[purchases_sales_detail] WHERE [Purchases_Sales_Id]=" +
                  SQLLiteral(id) + " ORDER BY [Line]");
  }
  // Gives an empty text for a day row without an invoice. No invoice has that id, so Lines() of it
  // comes back empty.
  std::string InvoiceOf(const std::string& day_row) {
    return Value("SELECT COALESCE([PURCHASES_SALES_ID],'') FROM *database*.[xx_operacion_diaria] WHERE [Id]=" +
                 SQLLiteral(day_row));
  }
  std::string Count(const std::string& table) { return Value("SELECT COUNT(*) FROM *database*.[" + table + "]"); }
  // MAX over no rows is NULL, hence -1 when the company has no numbering row, which means no
  // number was ever kept. Otherwise it is the last number given, so 1 after the first invoice.
  std::string Counter() {
    return Value("SELECT COALESCE(MAX([Sales_Invoice]),-1) FROM *database*.[next_numbers] WHERE [Company]='C1'");
  }

  // Members are destroyed from the last to the first, so the session goes before the controller
  // and the clock it was wired to.
  TestClock clock_;
  kvx::TKVXServerController controller_;
  kvx::TKVXUserSession session_;
  std::string dir_;
};

// One day row per case: which lines it gets, in which order, and its marks.
TEST_F(EkvoInvoicesTest, ADayRowGetsTheLinesOfItsAmounts) {
  struct Case {
    const char* name;
    Columns columns;
    // A line's subtotal is its amount less its tax, 116 - 16 = 100, but sales work back from the
    // tax, 16 / 0.16 = 100. Each figure is rounded by itself, halves to the even cent. With 6 and
    // 0.825 the tax becomes 0.82 and 5.175 becomes 5.18. With 1.165 and 0.16 the subtotal 1.005
    // becomes 1 and the total 1.16. A sales tax of 0.0125 gives 0.078125, so 0.08.
    std::vector<std::string> lines;  // Line|kind|subtotal|tax|total
    // A row with nothing to invoice moves to 12 as well, and the run is done with it. An amount
    // that only opens the gate, such as a lone contract replacement of 50, yields no line and so
    // no invoice.
    const char* row;                 // Status after the run
  } cases[] = {
      {"nothing to invoice", {}, {}, "12"},
      {"a negative amount", {{"LIQ_NOR_CFDI", "-5"}, {"LIQ_NOR_IVA", "-0.69"}}, {}, "12"},
      {"only the contract replacement", {{"REP_CONTRATO_CFDI", "50"}}, {}, "12"},
      {"only the sales of format 23", {{"TOTAL_VENTAS_F23", "50"}}, {}, "12"},
      {"a long-term redemption",
       {{"DESEMPENO_CONTRATO_LP_CFDI", "116"}, {"DESEMPENO_CONTRATO_LP_IVA", "16"}},
       {"1|DESEMPENO_CONTRATO_LP_CFDI|100|16|116"},
       "12"},
      {"sales with a commission",
       {{"VENTAS_COMISION", "3"}, {"VENTAS_IVA", "16"}, {"VENTAS_IVA_UN_DIA", "0"}, {"TOTAL_VENTAS_F23", "116"}},
       {"1|VENTAS|100|16|116"},
       "12"},
      // The gate: the format-23 sales, the contract replacements and the
      // six amounts to invoice add up to 0 or less.
      {"sales with a commission, gate 0", {{"VENTAS_COMISION", "3"}, {"VENTAS_IVA", "16"}}, {}, "12"},
      {"a redemption, gate -84",
       {{"LIQ_NOR_CFDI", "116"}, {"LIQ_NOR_IVA", "16"}, {"REP_CONTRATO_CFDI", "-200"}},
       {},
       "12"},
      {"a redemption, gate 0.0001",
       {{"LIQ_NOR_CFDI", "116"}, {"LIQ_NOR_IVA", "16"}, {"REP_CONTRATO_CFDI", "-115.9999"}},
       {"1|LIQ_NOR_CFDI|100|16|116"},
       "12"},
      {"sales without commission or interest", {{"VENTAS_IVA", "16"}, {"VENTAS_CAPITAL", "500"}}, {}, "12"},
      {"renewals only, numbered from 1",
       {{"REF_NOR_CFDI", "58"}, {"REF_NOR_IVA", "8"}, {"REF_EXT_CFDI", "11.6"}, {"REF_EXT_IVA", "1.6"}},
       {"1|REF_NOR_CFDI|50|8|58", "2|REF_EXT_CFDI|10|1.6|11.6"},
       "12"},
      {"every kind in its order, cents to even",
       {{"VENTAS_INTERES_UN_DIA", "1"},
        {"VENTAS_IVA", "0.0125"},
        {"DESEMPENO_CONTRATO_LP_CFDI", "1.165"},
        {"DESEMPENO_CONTRATO_LP_IVA", "0.16"},
        {"LIQ_NOR_CFDI", "2"},
        {"LIQ_EXT_CFDI", "3"},
        {"REF_NOR_CFDI", "4"},
        {"REF_EXT_CFDI", "5"},
        {"REF_AUT_CFDI", "6"},
        {"REF_AUT_IVA", "0.825"}},
       {"1|VENTAS|0.08|0.01|0.09", "2|DESEMPENO_CONTRATO_LP_CFDI|1|0.16|1.16", "3|LIQ_NOR_CFDI|2|0|2",
        "4|LIQ_EXT_CFDI|3|0|3", "5|REF_NOR_CFDI|4|0|4", "6|REF_EXT_CFDI|5|0|5", "7|REF_AUT_CFDI|5.18|0.82|6"},
       "12"},
      {"a row at 70 keeps it",
       {{"Status", "70"}, {"LIQ_NOR_CFDI", "116"}, {"LIQ_NOR_IVA", "16"}},
       {"1|LIQ_NOR_CFDI|100|16|116"},
       "70"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the last case, so the counter and the invoice count below speak of this one alone.
    Seed();
    Master("M1");
    DayRow("D1", c.columns);
    Run();
    // The master ends at 70 with or without an invoice. Its STATUS stays 10 because the day has no
    // cash-desk services to mark.
    EXPECT_EQ(MasterStatus("M1"), "70|10|.");
    const std::string invoice = InvoiceOf("D1");
    EXPECT_EQ(Value("SELECT [Status] FROM *database*.[xx_operacion_diaria] WHERE [Id]='D1'"), c.row);
    EXPECT_EQ(Lines(invoice), c.lines);
    if (c.lines.empty()) {
      EXPECT_EQ(invoice, "");
      EXPECT_EQ(Count("purchases_sales_master"), "0");
      EXPECT_EQ(Counter(), "-1");  // no number spent
    } else {
      // One number for the invoice, however many lines it has.
      EXPECT_EQ(Counter(), "1");
      EXPECT_EQ(Value("SELECT CONCAT([Type_Code],' ',[Number],' ',[Status]) FROM *database*.[purchases_sales_master] "
                      "WHERE [Id]=" +
                      SQLLiteral(invoice)),
                "SI 1 9");
    }
  }
}

// The invoice's header and the texts of its lines; the second invoice of
// the company takes the next number and the same contact.
TEST_F(EkvoInvoicesTest, TheGlobalInvoiceNamesBranchDayAndLine) {
  Master("M1");
  // The sales line takes its 100 from the tax of 16. The two capitals do not enter the amounts;
  // they are added up in the line's text, 1000.25 + 500.25 = 1500.5.
  DayRow("D1", {{"VENTAS_COMISION", "1"},
                {"VENTAS_IVA", "16"},
                {"VENTAS_CAPITAL", "1000.25"},
                {"VENTAS_CAPITAL_UN_DIA", "500.25"},
                {"REF_NOR_CFDI", "116"},
                {"REF_NOR_IVA", "16"}});
  DayRow("D2", {{"Ramo_prendario", "'Plata'"}, {"LIQ_EXT_CFDI", "58"}, {"LIQ_EXT_IVA", "8"}});
  Run();
  const std::string first = InvoiceOf("D1"), second = InvoiceOf("D2");
  // The header adds up both lines: 100 + 100, 16 + 16 and 116 + 116. The clock reads 1 February,
  // so the date is the last evening of January, the month of the operations.
  EXPECT_EQ(Invoice(first),
            "SI|1|9|SER1|OP20240131 Alhajas|A|Centro - Factura Global del Ramo Alhajas del día 31/01/2024|CUR1|"
            "200|32|232|2024-01-31 23:57:59");
  EXPECT_EQ(Lines(first, "[Description],[Detail_User_Field1],[Detail_User_Field3],[Item_Id],[Quantity]"),
            (std::vector<std::string>{
                "1|Factura global del ramo Alhajas que ampara ventas de prendas usadas efectuadas a público en "
                "general del día 31/01/2024 Capital:1500.5|Alhajas|20240131|<null>|1",
                "2|Factura global del ramo Alhajas que ampara operaciones de refrendo del día 31/01/2024|Alhajas|"
                "20240131|<null>|1"}));
  // The VAT slot is filled whole, as the CFDI's text reads it.
  EXPECT_EQ(Lines(first,
                  "[Document_Tax_Sales1_Id],[Document_Tax_Sales1_Base],[Document_Tax_Sales1_Percentage],"
                  "[Document_Tax_Sales1_Impuestos],[Document_Tax_Sales1_TipoFactor],[Document_Tax_Sales_Total],"
                  "[Auxiliary_Business_Unit_Id],[BaseItem_Currency_Id],[Local_Unit_Cost_Price],[Company]")[0],
            "1|TAX16|100|0.16|002|Tasa|16|BU1|CUR1|100|C1");
  EXPECT_EQ(Value("SELECT [Number] FROM *database*.[purchases_sales_master] WHERE [Id]=" + SQLLiteral(second)), "2");
  EXPECT_EQ(Counter(), "2");
  // Seed left no contacts, so the run made this one itself, and made it once for two invoices.
  EXPECT_EQ(Column("SELECT [Name],[Tax_Id] FROM *database*.[contacts_legal_entities] WHERE [Company]='C1'"),
            (std::vector<std::string>{"VENTA AL PUBLICO EN GENERAL|XAXX010101000"}));
  EXPECT_EQ(Value("SELECT COUNT(DISTINCT [Customer_Supplier_Contact_Legal_Entity_Id]) FROM "
                  "*database*.[purchases_sales_master]"),
            "1");
  EXPECT_EQ(DayStatus("D1"), "12|" + first + "|<null>");

  // Handled in the month of the operations: the date is now's.
  Seed();
  CfdiNowAt(EncodeDateTime(2024, 1, 31, 18, 30, 0));
  Master("M2");
  DayRow("D3", {{"LIQ_NOR_CFDI", "1"}});
  Run();
  EXPECT_EQ(Value("SELECT [DateTime] FROM *database*.[purchases_sales_master]"), "2024-01-31 18:30:00");
}

// A row that cannot be invoiced gets its reason and 9, and spends nothing;
// the master ends at 9 naming it, while the day's other rows are invoiced.
TEST_F(EkvoInvoicesTest, AFailedRowSpendsNothingAndNamesItsReason) {
  struct Case {
    const char* name;
    const char* last_status;  // a literal
    // Also picks the kind of case: a table's name empties that table, and an empty text means that
    // the row itself lacks its pawn line.
    std::string remove;       // what the company lacks
    const char* expected;     // the row's Last_Status
  } cases[] = {
      {"no pawn line, no earlier status", "NULL", "", "Falta Ramo Prendario"},
      {"no pawn line after an earlier status", "'Cargado'", "", "Cargado\rFalta Ramo Prendario"},
      {"no currency", "NULL", "currencies", "No existe currencies  con Code \"MXN\". Darlo de alta."},
      {"no tax", "NULL", "taxes", "No existe taxes con description \"IVA 16\". Darlo de alta."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seed();
    Master("M1");
    const bool no_line = c.remove.empty();
    DayRow("D1", {{"LIQ_NOR_CFDI", "116"},
                  {"LIQ_NOR_IVA", "16"},
                  {"Last_Status", c.last_status},
                  {"Ramo_prendario", no_line ? "''" : "'Alhajas'"}});
    // Only where the fault is the row's own. Without a currency or a tax this second row could not
    // be invoiced either.
    if (no_line) DayRow("D2", {{"LIQ_NOR_CFDI", "58"}, {"LIQ_NOR_IVA", "8"}});
    if (!no_line) Exec("DELETE FROM *database*.[" + c.remove + "]");
    Run();
    // The reason follows an earlier status after a carriage return instead of replacing it, and no
    // invoice id is kept.
    EXPECT_EQ(DayStatus("D1"), std::string("9|-|") + c.expected);
    // Looks for invoices no day row points to. The COALESCE matters: with a NULL in the list NOT
    // IN is never true, and the count would be 0 whatever was left behind.
    EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[purchases_sales_master] WHERE [Id] NOT IN (SELECT "
                    "COALESCE([PURCHASES_SALES_ID],'') FROM *database*.[xx_operacion_diaria])"),
              "0");
    // The master names the row and the new reason, without the earlier status the row still
    // carries in front of it.
    const std::string reason = no_line ? "Falta Ramo Prendario" : c.expected;
    EXPECT_EQ(MasterStatus("M1"), "9|10|D1: " + reason);
    if (no_line) {
      EXPECT_EQ(DayStatus("D2").substr(0, 3), "12|");
      // The failed row took no number, so the one spent belongs to D2.
      EXPECT_EQ(Counter(), "1");
    } else {
      EXPECT_EQ(Counter(), "-1");
      // The contact is not left behind either when no invoice came of it.
      EXPECT_EQ(Count("contacts_legal_entities"), "0");
    }
  }
}

// The day's cash-desk services: one invoice whose totals are its lines'.
TEST_F(EkvoInvoicesTest, TheServicesInvoiceHasALinePerServiceRow) {
  struct Case {
    const char* name;
    std::vector<std::pair<const char*, const char*>> rows;  // service, income
    int caja;
    bool items;
    // Income includes the tax: 1.00 / 1.16 is 0.86 and leaves 0.14.
    std::vector<std::string> lines;  // Line|item|service|subtotal|tax|total
    // The sums of the rounded lines, not a new division. Three rows of 1.00 give 2.58 and 0.42,
    // where 3.00 / 1.16 would give 2.59 and 0.41, and the header would no longer match its lines.
    const char* totals;              // subtotal|tax|total, "" for no invoice
    // Rows of 0 go to 12 without an invoice. A negative row stays at 11, and so does a row whose
    // item is missing.
    const char* rows_after;          // each row's Status, in order
    // STATUS becomes 12 with the services on an open cash desk, keeps 70 on a closed one, and is 9
    // when an item is missing. A negative row does not hold the master back: it ends at 70 and
    // LAST_STATUS names the row left out.
    const char* master;              // STATUS_CFDIs|STATUS|LAST_STATUS
  } cases[] = {
      {"two services",
       {{"Recargas", "116"}, {"Certificados", "58"}},
       10,
       true,
       {"1|IREC|Recargas|100|16|116", "2|ICER|Certificados|50|8|58"},
       "150|24|174",
       "12 12",
       "70|12|."},
      {"three rows of 1.00",
       {{"Servicios", "1"}, {"Servicios", "1"}, {"Servicios", "1"}},
       10,
       true,
       {"1|ISER|Servicios|0.86|0.14|1", "2|ISER|Servicios|0.86|0.14|1", "3|ISER|Servicios|0.86|0.14|1"},
       "2.58|0.42|3",
       "12 12 12",
       "70|12|."},
      // A row still at 11 waits for its journal, whatever the master says
      // of the day's cash desk.
      {"Telemedic at a closed cash desk",
       {{"Telemedic", "11.6"}},
       70,
       true,
       {"1|ITEL|Telemedic|10|1.6|11.6"},
       "10|1.6|11.6",
       "12",
       "70|70|."},
      {"a zero day", {{"Recargas", "0"}, {"Servicios", "0"}}, 10, true, {}, "", "12 12", "70|12|."},
      {"a zero day at a closed cash desk", {{"Recargas", "0"}}, 70, false, {}, "", "12", "70|70|."},
      {"a negative row",
       {{"Recargas", "116"}, {"Servicios", "-10"}},
       10,
       true,
       {"1|IREC|Recargas|100|16|116"},
       "100|16|116",
       "12 11",
       "70|12|Sin partida en la factura de servicios, ingreso 0 o menor: Servicios (K2)"},
      {"a missing item that is used",
       {{"Recargas", "116"}},
       10,
       false,
       {},
       "",
       "11",
       "9|9|No existe item con descripcion \"Recargas de Tiempo Aire\". Darlo de alta."},
      {"other concepts are no services", {{"Prendarios", "116"}}, 10, true, {}, "", "11", "70|10|."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seed(c.items);
    Master("M1", "2024-01-31", c.caja);
    int n = 0;
    for (const auto& [service, income] : c.rows) {
      ++n;
      // Ids and LINEA both count from 1, so the rows, the invoice's lines and the statuses read
      // back keep the order of the case.
      Cash("K" + std::to_string(n), service, income, 11, n);
    }
    Run();
    std::string statuses;
    for (const std::string& s : Column("SELECT [Status] FROM *database*.[xx_ekvo_cierre_caja] ORDER BY [LINEA]"))
      statuses += (statuses.empty() ? "" : " ") + s;
    EXPECT_EQ(statuses, c.rows_after);
    EXPECT_EQ(MasterStatus("M1"), c.master);
    // MAX turns "no invoice" into a NULL and so into an empty text, where a plain select would
    // give "<no row>".
    const std::string invoice = Value("SELECT COALESCE(MAX([Id]),'') FROM *database*.[purchases_sales_master]");
    EXPECT_EQ(Lines(invoice,
                    "[Item_Id],[Detail_User_Field2],[Document_Subtotal],[Document_Tax_Sales1_Amount],"
                    "[Document_Total_Amount]"),
              c.lines);
    if (*c.totals) {
      EXPECT_EQ(Value("SELECT [Total_Subtotal],[Total_Tax_Sales],[Total_Amount] FROM "
                      "*database*.[purchases_sales_master]"),
                c.totals);
      // Only rows with a line hold the invoice's id: in the case with a negative row that is one
      // of two.
      EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[xx_ekvo_cierre_caja] WHERE [Purchases_sales_Id]=" +
                      SQLLiteral(invoice)),
                std::to_string(c.lines.size()));
    } else {
      EXPECT_EQ(invoice, "");
      EXPECT_EQ(Counter(), "-1");
    }
  }

  // A missing item no row of the day uses stops nothing; the invoice's
  // texts are the services'.
  Seed(false);
  Exec("INSERT INTO *database*.[items] ([Id],[Company],[Description]) VALUES ('IREC','C1','Recargas de Tiempo Aire')");
  Master("M1");
  Cash("K1", "Recargas", "116");
  Run();
  EXPECT_EQ(MasterStatus("M1"), "70|12|.");
  const std::string invoice = Value("SELECT [Id] FROM *database*.[purchases_sales_master]");
  EXPECT_EQ(Invoice(invoice),
            "SI|1|9|SER1|OP20240131 Otros Ingresos|A|Centro - Venta Mostrador del día 31/01/2024|CUR1|100|"
            "16|116|2024-01-31 23:57:59");
  EXPECT_EQ(Lines(invoice, "[Description],[Detail_User_Field1],[Detail_User_Field3],[Document_Tax_Sales1_Impuestos]"),
            (std::vector<std::string>{"1| del día 31/01/2024|Otros Ingresos|20240131|002"}));
}

// A master whose services and day rows are all invoiced: one number each,
// without gaps, and a second run changes nothing.
TEST_F(EkvoInvoicesTest, AMasterGetsItsServicesAndItsDayRowsOnce) {
  Master("M1");
  Cash("K1", "Recargas", "116", 11, 1);
  Cash("K2", "Certificados", "58", 70, 2);
  const char* lines[] = {"'Alhajas'", "'Plata'", "'Varios'", "'Relojes'", "'Autos'"};
  // Each row has its own amount, 116 to 580, so an invoice can be matched to its row by its total.
  // The fifth starts at 70 and must still be invoiced.
  for (int i = 0; i < 5; ++i)
    DayRow("D" + std::to_string(i + 1), {{"Ramo_prendario", lines[i]},
                                         {"REF_NOR_CFDI", std::to_string(116 * (i + 1))},
                                         {"REF_NOR_IVA", std::to_string(16 * (i + 1))},
                                         {"Status", i == 4 ? "70" : "11"}});
  Run();
  EXPECT_EQ(MasterStatus("M1"), "70|12|.");
  // One number for the services and five for the day rows.
  EXPECT_EQ(Column("SELECT [Number] FROM *database*.[purchases_sales_master] ORDER BY [Number]"),
            (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
  EXPECT_EQ(Column("SELECT [Status] FROM *database*.[xx_operacion_diaria] ORDER BY [Id]"),
            (std::vector<std::string>{"12", "12", "12", "12", "70"}));
  // Joins on the id and the total together. Had two rows exchanged invoices, the amounts would
  // differ and the count would fall below 5.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[xx_operacion_diaria] op JOIN *database*.[purchases_sales_master] "
                  "ps ON ps.[Id]=op.[PURCHASES_SALES_ID] AND ps.[Total_Amount]=op.[REF_NOR_CFDI]"),
            "5");
  // The row its journal took keeps 70 on an open cash desk.
  EXPECT_EQ(Column("SELECT [Status] FROM *database*.[xx_ekvo_cierre_caja] ORDER BY [Id]"),
            (std::vector<std::string>{"12", "70"}));

  // Asked again, rows at 70 that hold their invoice are not invoiced twice.
  Exec("UPDATE *database*.[xx_operacion_diaria_master] SET [STATUS_CFDIs]=11");
  Exec("UPDATE *database*.[xx_ekvo_cierre_caja] SET [Status]=70");
  Run();
  EXPECT_EQ(Count("purchases_sales_master"), "6");
  EXPECT_EQ(MasterStatus("M1"), "70|12|.");
}

// 500 masters a run, the earliest days first.
TEST_F(EkvoInvoicesTest, ARunTakes500MastersEarliestFirst) {
  std::string values;
  for (int i = 0; i < 501; ++i) {
    // Days run against the order of insertion: M500 has 1 January 2023 and M0 the latest day. A
    // run that took the masters as inserted would leave M500 behind instead of M0.
    const kvx::TDateTime day = kvx::EncodeDate(2023, 1, 1) + (500 - i);
    values += std::string(values.empty() ? "" : ",") + "(" + SQLLiteral("M" + std::to_string(i)) + ",'C1','BU1'," +
              kvx::SQLDateLiteral(day) + ",10,10,11)";
  }
  Exec(
      "INSERT INTO *database*.[xx_operacion_diaria_master] ([ID],[COMPANY],[UNIDAD_NEGOCIO],[FECHA],[STATUS],"
      "[STATUS_CAJA],[STATUS_CFDIs]) VALUES " +
      values);
  Run();
  EXPECT_EQ(Column("SELECT [ID] FROM *database*.[xx_operacion_diaria_master] WHERE [STATUS_CFDIs]=11"),
            (std::vector<std::string>{"M0"}));
  Run();
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[xx_operacion_diaria_master] WHERE [STATUS_CFDIs]=70"), "501");
}

// A database failure at any point of one invoice: the row, the counter and
// the contact as they were (or the invoice whole), the master waiting
// saying why, then invoiced once.
TEST_F(EkvoInvoicesTest, ADatabaseFailureLeavesTheRowForTheNextRun) {
  // Rebuilds the same starting point for every failure, so none inherits what the one before left.
  auto seed = [&] {
    Seed();
    Master("M1");
    DayRow("D1", {{"LIQ_NOR_CFDI", "116"}, {"LIQ_NOR_IVA", "16"}});
  };
  // A failure may come out of the queue as an exception. That is no verdict here; what counts is
  // the state of the tables, checked below.
  auto run = [&] {
    try {
      Run();
    } catch (const std::exception&) {
    }
  };
  seed();
  // A run without failures, to learn which database calls there are to fail. The ASSERT after it
  // makes sure that this run went to its end, since a run cut short would leave later calls out of
  // the sweep.
  const zzz::test::DbCalls calls = zzz::test::CountDbCalls([&] { Run(); });
  ASSERT_EQ(MasterStatus("M1"), "70|10|.");
  zzz::test::SweepDbFaults(calls, seed, run, [&] {
    const std::string invoice = InvoiceOf("D1");
    // Two outcomes are allowed and nothing between them: no invoice, with counter, contact, header
    // and lines all absent, or the whole invoice with its row at 12.
    if (invoice.empty()) {
      EXPECT_EQ(DayStatus("D1"), "11|-|<null>");
      EXPECT_EQ(Counter(), "-1");
      EXPECT_EQ(Count("purchases_sales_master"), "0");
      EXPECT_EQ(Count("purchases_sales_detail"), "0");
      EXPECT_EQ(Count("contacts_legal_entities"), "0");
    } else {
      EXPECT_EQ(DayStatus("D1"), "12|" + invoice + "|<null>");
      EXPECT_EQ(Lines(invoice).size(), 1u);
    }
    // A master left at 11 says why it waits, unless the failure came
    // before its builders or in that very write.
    const std::string master = MasterStatus("M1");
    // rfind from position 0 is true only for a text that begins so. "11|10|." is accepted for
    // failures that left no chance to write a reason.
    if (master.rfind("11|", 0) == 0)
      EXPECT_TRUE(master == "11|10|." || master.rfind("11|10|En espera: ", 0) == 0) << master;
    else
      EXPECT_EQ(master, "70|10|.");
    // The next run, without a failure, must end the same way from either outcome. Number 1 again
    // shows that a failed attempt gave its number back.
    Run();
    EXPECT_EQ(MasterStatus("M1"), "70|10|.");
    EXPECT_EQ(Count("purchases_sales_master"), "1");
    EXPECT_EQ(Counter(), "1");
    EXPECT_EQ(DayStatus("D1").substr(0, 3), "12|");
  });
}

// An invoice the database refuses for good (a trigger's, with its own
// message) leaves its day row as it was and its master waiting at 11,
// saying why; once the cause is gone the next run invoices the day and the
// master ends 70 with nothing more to tell.
TEST_F(EkvoInvoicesTest, AMasterWaitingOnTheDatabaseSaysWhy) {
  Master("M1");
  DayRow("D1", {{"LIQ_NOR_CFDI", "116"}, {"LIQ_NOR_IVA", "16"}});
  // The trigger is made and dropped on a connection of its own, apart from the session under test.
  dac::TUniConnection sql;
  zzz::test::TestDatabases::Connect(sql);
  const std::string trigger = "`" + Db().Entity() + "`.zzz_refused";
  // SQLSTATE 45000 is the general state for errors raised by a user's own code. OR REPLACE lets
  // the test start even if an interrupted run left the trigger behind.
  sql.ExecSQL("CREATE OR REPLACE TRIGGER " + trigger + " BEFORE INSERT ON `" + Db().Entity() +
              "`.purchases_sales_master FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT='sin folios'");
  Run();
  // Dropped before anything is checked, so the second run meets a table that takes the invoice.
  sql.ExecSQL("DROP TRIGGER " + trigger);
  // A refusal by the database counts as waiting: master and row stay at 11 and are taken up again,
  // unlike missing data, which ends at 9. The reason is the row's id and the trigger's own
  // message.
  EXPECT_EQ(MasterStatus("M1"), "11|10|En espera: D1: sin folios");
  EXPECT_EQ(DayStatus("D1"), "11|-|<null>");
  Run();
  // The '.' is back: the reason for waiting does not outlive the invoice.
  EXPECT_EQ(MasterStatus("M1"), "70|10|.");
  EXPECT_EQ(DayStatus("D1").substr(0, 3), "12|");
}

// Two connections numbering one company's invoices at once, starting
// without a numbering row: every number once, none skipped.
TEST_F(EkvoInvoicesTest, TwoConnectionsNeverTakeOneNumberTwice) {
  constexpr int kEach = 25;
  // Sized before the threads start, and each thread writes only to its own entry, so no lock is
  // needed.
  std::vector<std::vector<int64_t>> taken(2);
  std::vector<std::string> errors(2);
  std::vector<std::thread> workers;
  for (int w = 0; w < 2; ++w) {
    // `w` is copied because the loop changes it while the thread runs. The rest is captured by
    // reference and lives until after the join.
    workers.emplace_back([&, w]() {
      // Each thread has its own controller and session, so the two meet in the database alone.
      kvx::TKVXServerController c;
      kvx::TKVXUserSession s;
      zzz::test::UseTestDatabases(s, Db(), &c, "E1");
      const kvx::process::TStatements db(s, "numbering", kvx::process::TAnswerForm::Plain);
      try {
        for (int i = 0; i < kEach; ++i) {
          // One unit of work for each number: taken and committed before the next, which lets the
          // two connections interleave instead of one going through its 25 first.
          kvx::process::TUnitOfWork work(s, "numbering");
          taken[w].push_back(ekvo::TSaleLookups(db, "C1").NextNumber(kvx::process::counters::kSalesInvoice));
          work.Commit();
        }
      } catch (const std::exception& e) {
        // An exception that left the thread would end the whole program, so its text is kept for
        // the main thread to compare.
        errors[w] = e.what();
      }
    });
  }
  // Both must have ended before their results are read.
  for (auto& w : workers) w.join();
  EXPECT_EQ(errors, (std::vector<std::string>{"", ""}));
  std::vector<int64_t> all = taken[0];
  all.insert(all.end(), taken[1].begin(), taken[1].end());
  std::sort(all.begin(), all.end());
  std::vector<int64_t> expected(2 * kEach);
  for (int i = 0; i < 2 * kEach; ++i) expected[i] = i + 1;
  // Sorted, the numbers must be exactly 1 to 50: one given twice or one skipped would shift the
  // list.
  EXPECT_EQ(all, expected);
  // The stored counter agrees with the last number given, so the next invoice would follow without
  // a gap.
  EXPECT_EQ(Counter(), std::to_string(2 * kEach));
}

}  // namespace
