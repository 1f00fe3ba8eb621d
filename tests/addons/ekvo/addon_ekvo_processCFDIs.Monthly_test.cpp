// The Ekvo monthly invoices on the test MariaDB: "OP_Invoice" and
// "CC_Invoice" requests over posted journals (the marks of journals and
// lines, the groups' documents, their lines and amounts), "Check_GL_SI"
// rows, refused periods, and a database failure at every point of a
// request's run.
#include "addons/ekvo/addon_ekvo_processCFDIs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/KVX.Clock.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.LocalTime.h"
#include "process/KVX.ProcessContract.h"
#include "support/DbFaultSweep.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

using kvx::EncodeDateTime;
using kvx::SQLLiteral;
namespace ekvo = kvx::addons::ekvo;

// Time stands still at 2 April 2024, 10:00, and Sleep returns at once, so a wait in the process
// costs the tests nothing. The date reaches the documents: the lines expected below carry it as
// 20240402.
class TestClock : public kvx::TKVXClock {
 public:
  kvx::TDateTime Now() override { return now; }
  void Sleep(int) override {}
  kvx::TDateTime now = EncodeDateTime(2024, 4, 2, 10, 0, 0);
};

// The context that RunQueue needs, cut down to the session. It holds only a reference, so the
// session has to outlive it.
class Cycle : public kvx::process::TProcessRunContext {
 public:
  explicit Cycle(kvx::TKVXUserSession& s) : s_(s) {}
  kvx::TKVXUserSession& Session() override { return s_; }
  void Progress(const std::string&) override {}
  // Every timer counts as elapsed, so work that waits for an interval is done in the very next
  // Run().
  bool ProcessTimerElapsed(const std::string&, int) override { return true; }

 private:
  kvx::TKVXUserSession& s_;
};

// A journal line: its number, recorded concept ("" none), credit (a
// literal), business unit and, for cash closings, recorded branch.
struct JLine {
  // The tests fill these by position, so a new field belongs at the end; put anywhere else it
  // would shift the values of every journal below.
  int line;
  std::string concept_text;
  // Goes into the INSERT without quotes and must therefore be a valid SQL number. The same holds
  // for the status, whose default is the word NULL.
  std::string credit;
  std::string unit = "BU1";
  std::string description = "";
  // Empty texts are stored as NULL, not as ''. A line without concept and branch therefore looks
  // like one whose writer never recorded them.
  std::string branch = "";
  std::string status = "NULL";
  std::string account = "";
};

// A test writes journals with Journal(), queues work with Request(), lets Run() process the queue
// and then reads the outcome back as lines of text. Everything passes through the database; no
// method of the process is called directly.
class EkvoMonthlyTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    // The base SetUp may skip the test or fail, but that only returns from the base method.
    // Without this check the code below would go on to use a database that may not be there.
    if (IsSkipped() || HasFatalFailure()) return;
    dir_ = zzz::test::MakeTempDir("ekvo-monthly") + "/";
    controller_.TempDirectory = dir_;
    controller_.SetClock(clock_);
    zzz::test::UseTestDatabases(session_, Db(), &controller_, "E1");
    Seed();
  }
  void TearDown() override {
    session_.ParametersDatabaseSet("");
    std::filesystem::remove_all(dir_);
  }

  // The ASSERT ends this helper only: the failure is recorded, but the calling test runs on. It
  // also needs the method to return void.
  void Exec(const std::string& sql) {
    dac::TUniQuery q;
    ASSERT_EQ(session_.ExecuteQuery(&q, sql), "OK") << sql;
  }
  // Each row becomes one string with its fields joined by "|". NULL is written as "<null>", so
  // that it cannot be mistaken for an empty text, which leaves nothing between the bars.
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
  // Only the first row is returned. "<no row>" tells an empty result from a NULL field.
  std::string Value(const std::string& sql) {
    auto v = Column(sql);
    return v.empty() ? "<no row>" : v[0];
  }
  // Returned as text, to be compared with other results of Value(). The default condition keeps
  // the WHERE valid when all rows are wanted.
  std::string Count(const std::string& table, const std::string& where = "1=1") {
    return Value("SELECT COUNT(*) FROM *database*.[" + table + "] WHERE " + where);
  }

  // Company C1: MXN, "IVA 16", the items, branches BU1 "Centro" (series A)
  // and BU2 "Norte" (series B).
  void Seed() {
    // Emptying first makes Seed() repeatable within one test, as the case loops and the failure
    // sweep need. With next_numbers gone the documents count from 1 again, and with
    // contacts_legal_entities gone a test can tell whether a contact was created once or twice.
    for (const char* table : {"process", "gl_journals_master", "gl_journals_detail", "purchases_sales_master",
                              "purchases_sales_detail", "next_numbers", "contacts_legal_entities", "currencies",
                              "taxes", "items", "business_units", "series", "inv_batch"})
      Exec(std::string("DELETE FROM *database*.[") + table + "]");
    Exec("INSERT INTO *database*.[currencies] ([Id],[Company],[Code]) VALUES ('CUR1','C1','MXN')");
    // The invoices find their tax by this description within the company, so a test takes it away
    // by moving the row to another company.
    Exec(
        "INSERT INTO *database*.[taxes] ([Id],[Company],[Description],[SAT_Impuesto_Id],[SAT_TipoFactor]) VALUES "
        "('TAX16','C1','IVA 16','002','Tasa')");
    Exec(
        "INSERT INTO *database*.[series] ([Id],[Company],[Serie],[Next_Number]) VALUES ('SER1','C1','A',0),"
        "('SER2','C1','B',0)");
    // The two branches have different series, which lets a test see that a document took that of
    // its own branch.
    Exec(
        "INSERT INTO *database*.[business_units] ([Id],[Company],[Name],[Serie]) VALUES ('BU1','C1','Centro','SER1'),"
        "('BU2','C1','Norte','SER2')");
    // Cash-closing concepts become items: Recargas is invoiced as IREC, Servicios as ISER,
    // Comisiones as IAUT and Certificados as ICER.
    Exec(
        "INSERT INTO *database*.[items] ([Id],[Company],[Description]) VALUES ('IREC','C1','Recargas de Tiempo "
        "Aire'),('ICER','C1','Certificados de Garantía'),('ISER','C1','Cobro de Servicios'),('IAUT','C1',"
        "'Comisiones de Autos'),('ITEL','C1','Venta de Seguros de Vida y Comisiones')");
  }

  // A journal of C1 at `status`, of March 2024 unless told.
  void Journal(const std::string& id, const std::string& type, const std::vector<JLine>& lines,
               const std::string& description = "OP. Centro - Alhajas", const std::string& user_field1 = "Alhajas",
               int status = 70, const std::string& month = "3", const std::string& year = "2024",
               const std::string& date = "2024-03-15", const std::string& mark = "0") {
    // An empty user_field1 is stored as NULL, which makes the process look for the pawn line
    // elsewhere. `mark` is put in unquoted: 0 is a journal free to be taken, NULL one that is
    // passed over.
    Exec(
        "INSERT INTO *database*.[gl_journals_master] ([Id],[Type_Doc],[Company],[Status],[Year],[Month],[Date],"
        "[Description],[User_Field1],[xx_factura_status]) VALUES (" +
        SQLLiteral(id) + "," + SQLLiteral(type) + ",'C1'," + std::to_string(status) + "," + SQLLiteral(year) + "," +
        SQLLiteral(month) + "," + SQLLiteral(date) + "," + SQLLiteral(description) + "," +
        (user_field1.empty() ? "NULL" : SQLLiteral(user_field1)) + "," + mark + ")");
    int n = 0;
    // Line ids count the position in the list, not the line number: the seventh entry of JC is
    // JC-7 though its [Line] is 3. The lines repeat the journal's year and month, which the
    // process also reads from them.
    for (const JLine& l : lines) {
      ++n;
      auto text = [](const std::string& t) { return t.empty() ? std::string("NULL") : SQLLiteral(t); };
      Exec(
          "INSERT INTO *database*.[gl_journals_detail] ([Id],[Id_Journal],[Line],[Company],[Year],[Month],[Credit],"
          "[Business_Unit],[Description],[xx_factura_concepto],[detail_user_field6],[xx_factura_status],[Account]) "
          "VALUES (" +
          SQLLiteral(id + "-" + std::to_string(n)) + "," + SQLLiteral(id) + "," + std::to_string(l.line) + ",'C1'," +
          SQLLiteral(year) + "," + SQLLiteral(month) + "," + l.credit + "," + text(l.unit) + "," + text(l.description) +
          "," + text(l.concept_text) + "," + text(l.branch) + "," + l.status + "," + text(l.account) + ")");
    }
  }
  void Request(const std::string& id, const std::string& command, const std::string& year = "2024",
               const std::string& month = "3", const std::string& description = "") {
    // Queued at status 10 for company C1. The parameters are command, year, month and description
    // in that order, all stored as text, so a malformed period reaches the process just as it was
    // typed.
    Exec(
        "INSERT INTO *database*.[process] ([Id],[Process_Type],[Status],[Parameters_0],[Parameters_1],"
        "[Parameters_2],[Parameters_3],[Company],[Request_DateTime]) VALUES (" +
        SQLLiteral(id) + ",'Addons',10," + SQLLiteral(command) + "," + SQLLiteral(year) + "," + SQLLiteral(month) +
        "," + SQLLiteral(description) + ",'C1','2024-04-01')");
  }
  // One call works through every queued request, and several tests queue two or more before it. A
  // request that should run again has to be put back to 10 first.
  void Run() {
    Cycle cycle(session_);
    kvx::process::RunQueue<ekvo::TprocessEKVOCreateOP_CFDIs, &ekvo::TprocessEKVOCreateOP_CFDIs::Execute_Bulk>(cycle);
  }
  // The two are read together because a finished request may still have something to report:
  // "70|OK" can be followed by the journals it left.
  std::string RequestStatus(const std::string& id) {
    return Value("SELECT [Status],COALESCE([Last_Status_Info],'') FROM *database*.[process] WHERE [Id]=" +
                 SQLLiteral(id));
  }
  // Each document: type|number|status|our reference|description|subtotal|tax|total|branch.
  std::vector<std::string> Documents() {
    // Type_Code descending puts the invoices (SI) before the credit notes (SC). Branch and
    // reference settle the rest, so the expected lists do not depend on the order of insertion.
    return Column(
        "SELECT [Type_Code],[Number],[Status],[Our_reference],[Description],[Total_Subtotal],[Total_Tax_Sales],"
        "[Total_Amount],[Business_Unit_Id] FROM *database*.[purchases_sales_master] ORDER BY [Type_Code] DESC,"
        "[Business_Unit_Id],[Our_reference]");
  }
  // The lines of every document, in the order of Documents().
  std::vector<std::string> DocumentLines(const std::string& columns =
                                             "d.[Detail_User_Field2],d.[Document_Subtotal],"
                                             "d.[Document_Tax_Sales1_Amount],d.[Document_Total_Amount]") {
    // The type and the line number always come first, whatever columns are asked for. Sorting as
    // Documents() does keeps the lines of one document together.
    return Column("SELECT m.[Type_Code],d.[Line]," + columns +
                  " FROM *database*.[purchases_sales_detail] d JOIN *database*.[purchases_sales_master] m ON "
                  "d.[Purchases_Sales_Id]=m.[Id] ORDER BY m.[Type_Code] DESC,m.[Business_Unit_Id],"
                  "m.[Our_reference],d.[Line]");
  }
  // Each journal line's marks: id|status|request|pawn line|concept.
  std::vector<std::string> LineMarks(const std::string& journal) {
    // Sorted by line number and then by id. The expected lists therefore follow [Line], not the
    // order in which a test wrote the lines.
    return Column(
        "SELECT [Id],COALESCE([xx_factura_status],'-'),COALESCE([xx_factura_id],'-'),COALESCE([xx_factura_ramo],'-'),"
        "COALESCE([xx_factura_concepto],'-') FROM *database*.[gl_journals_detail] WHERE [Id_Journal]=" +
        SQLLiteral(journal) + " ORDER BY [Line],[Id]");
  }
  // The journal's own status, request and pawn line, "-" for NULL. A journal no request has
  // touched reads "0|-|-".
  std::string JournalMarks(const std::string& journal) {
    return Value(
        "SELECT COALESCE([xx_factura_status],'-'),COALESCE([xx_factura_id],'-'),COALESCE([xx_ramo],'-') FROM "
        "*database*.[gl_journals_master] WHERE [Id]=" +
        SQLLiteral(journal));
  }

  // Members are destroyed in reverse order: the session goes before the controller it was given,
  // and the controller before its clock. Keep them in this order.
  TestClock clock_;
  kvx::TKVXServerController controller_;
  kvx::TKVXUserSession session_;
  std::string dir_;
};

// ---- Operations journals ----

// One group per case: the sums of its recorded concepts become the
// invoice's lines in their order and, for returned sales, a credit note.
TEST_F(EkvoMonthlyTest, AnOperationsGroupGetsTheLinesOfItsSums) {
  // Accented words are split because \x takes every hex digit that follows: in "d\xC3\xAD" the
  // next letter "a" would be read as part of the escape.
  struct Case {
    const char* name;
    // One inner list per journal. All journals of a case share branch, pawn line and month, so
    // they form one group: the one day sales of 100 and -30 in two journals are added to 70 before
    // their sign decides between invoice and credit note.
    std::vector<std::vector<JLine>> journals;
    // Sales keep their decimals, 1000.006, where redemptions go to cents, 1000.01. Halves go to
    // the even cent: 70.125 becomes 70.12, its tax 11.2192 becomes 11.22, and the line totals
    // 81.34. Late charges join their yield, 40 + 1 = 41. Negative sums turn positive on the credit
    // note, with 16 percent on top: -1500 gives 1500, 240 and 1740. An empty list means no
    // document at all.
    std::vector<std::string> lines;  // type|line|kind|subtotal|tax|total
  } cases[] = {
      {"only VAT concepts", {{{5, "Liq Nor IVA", "16"}, {13, "Ref Nor IVA", "8"}}}, {}},
      {"returned sales give a credit note alone", {{{31, "Ventas", "-1500"}}}, {"SC|1|VENTAS|1500|240|1740"}},
      {"sales unrounded, redemptions to cents",
       {{{31, "Ventas", "1000.006"}, {4, "Liq Nor Rendimiento", "1000.006"}}},
       {"SI|1|VENTAS|1000.006|160|1160.006", "SI|2|LIQ_NOR_CFDI|1000.01|160|1160.01"}},
      {"one day sales of both signs add up first",
       {{{40,
          "Ventas 1 d\xC3\xAD"
          "a",
          "100"}},
        {{40,
          "Ventas 1 d\xC3\xAD"
          "a",
          "-30"}}},
       {"SI|1|VENTAS|70|11.2|81.2"}},
      {"sales and returned one day sales",
       {{{31, "Ventas", "100"},
         {40,
          "Ventas 1 d\xC3\xAD"
          "a",
          "-50"}}},
       {"SI|1|VENTAS|100|16|116", "SC|1|VENTAS|50|8|58"}},
      {"every line in its order",
       {{{60, "Ventas Certificados", "10"},
         {31, "Ventas", "20"},
         {4, "Liq Nor Rendimiento", "30"},
         {9, "Liq Ext Rendimiento", "40"},
         {10, "Liq Ext Cargo Extemporaneo", "1"},
         {14, "Ref Nor Rendimiento", "50"},
         {19, "Ref Ext Rendimiento", "60"},
         {20, "Ref Ext Cargo Extemporaneo", "2"},
         {25, "Ref Aut Rendimiento", "70.125"},
         {1, "", "999"}}},
       {"SI|1|Certificados|10|1.6|11.6", "SI|2|VENTAS|20|3.2|23.2", "SI|3|LIQ_NOR_CFDI|30|4.8|34.8",
        "SI|4|LIQ_EXT_CFDI|41|6.56|47.56", "SI|5|REF_NOR_CFDI|50|8|58", "SI|6|REF_EXT_CFDI|62|9.92|71.92",
        "SI|7|REF_AUT_CFDI|70.12|11.22|81.34"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from empty tables, since J1 and R1 are used again and a leftover document
    // would show up among its lines.
    Seed();
    int n = 0;
    for (const auto& lines : c.journals) Journal("J" + std::to_string(++n), "OP", lines);
    Request("R1", "OP_Invoice");
    Run();
    EXPECT_EQ(RequestStatus("R1"), "70|OK");
    EXPECT_EQ(DocumentLines(), c.lines);
    // Every line and journal of the request is closed, documents or not.
    EXPECT_EQ(Count("gl_journals_detail", "[xx_factura_status]=70 OR [xx_factura_concepto] IS NULL"),
              Count("gl_journals_detail"));
    // Holds for the case with only VAT concepts too: its journal is closed although no document
    // came of it, so no later request takes it again.
    EXPECT_EQ(Count("gl_journals_master", "[xx_factura_status]=70"), std::to_string(c.journals.size()));
    // No invoice without lines: a number is spent on each document only.
    EXPECT_EQ(Count("purchases_sales_master", "[Type_Code]='SI'"),
              Count("purchases_sales_master", "[Type_Code]='SI' AND [Total_Subtotal]>0"));
  }
}

TEST_F(EkvoMonthlyTest, AnInvoiceAndItsCreditNoteCarryTheGroupsTexts) {
  // The settings are not all copied as written: "pue" is stored as PUE, while "p01" stays in lower
  // case on these documents.
  session_.ParametersDatabaseSet(
      "[processInBox_SendToEInvoice]\r\nFormaPago=01\r\nMetodoPago=pue\r\nUsoCFDI=p01\r\nClaveProdServ=84121500\r\n"
      "ClaveUnidad=E48\r\n");
  // The journal's month is "7" and the request asks for "07"; they must still meet. The two lines
  // of opposite purpose give one invoice and one credit note from a single journal.
  Journal("J1", "OP", {{31, "Ventas", "-10"}, {14, "Ref Nor Rendimiento", "100"}}, "OP. Centro - Plata", "Plata", 70,
          "7");
  Request("R1", "OP_Invoice", "2024", "07");
  Run();
  EXPECT_EQ(RequestStatus("R1"), "70|OK");
  // Invoice and credit note both have number 1, as each type has its own counter. They also start
  // at different statuses, 8 and 7.
  EXPECT_EQ(Documents(),
            (std::vector<std::string>{"SI|1|8|OP 07-2024 Plata|Centro - Factura Global del Ramo Plata del 07-2024|100|"
                                      "16|116|BU1",
                                      "SC|1|7|OP 07-2024 Plata|Centro - Nota de cr\xC3\xA9"
                                      "dito Global del Ramo Plata del "
                                      "07-2024|10|1.6|11.6|BU1"}));
  // The contact's id is made during the run and cannot be foretold, so the query only asks whether
  // there is one.
  EXPECT_EQ(Column("SELECT [Type_Code],[Serie_Id],[Your_reference],[Payment_Method],[SAT_FormaPago_Id],"
                   "[SAT_MetodoPago_Id],[SAT_UsoCFDI_Id],[Customer_Supplier_Contact_Legal_Entity_Id] IS NOT NULL "
                   "FROM *database*.[purchases_sales_master] ORDER BY [Type_Code] DESC"),
            (std::vector<std::string>{"SI|SER1|A|NA|01|PUE|p01|1", "SC|SER1|A|NA|01|PUE|p01|1"}));
  EXPECT_EQ(DocumentLines("d.[Description],d.[Detail_User_Field1],d.[Detail_User_Field3],d.[SAT_ClaveProdServ],"
                          "d.[SAT_ClaveUnidad],d.[Document_Tax_Sales1_Percentage],d.[Document_Tax_Sales1_Impuestos],"
                          "d.[Document_Tax_Sales1_TipoFactor]"),
            (std::vector<std::string>{
                "SI|1|Factura global del ramo Plata que ampara operaciones de refrendo del  07-2024|Plata|20240402|"
                "84121500|E48|0.16|002|Tasa",
                "SC|1|Nota de cr\xC3\xA9"
                "dito global del ramo Plata que ampara ventas de prendas usadas efectuadas "
                "a p\xC3\xBA"
                "blico en general del 07-2024|Plata|20240402|84121500|E48|0.16|002|Tasa"}));
  // Both documents use the same contact, created on the first need.
  EXPECT_EQ(Count("contacts_legal_entities"), "1");
}

// Which journals a request takes, under which pawn line, and what it does
// with their lines.
TEST_F(EkvoMonthlyTest, TheMarkingStepTakesTheMonthsPostedJournals) {
  // Recorded pawn line; a description whose branch names a pawn line; a
  // journal written without concepts (by line number, line 9 by its text);
  // lines already at 15 or 70; a journal without pawn line; a journal of
  // another month, one unposted and one already taken.
  Journal("JA", "OP", {{4, "Liq Nor Rendimiento", "10"}}, "OP. Plata Centro - Alhajas", "Relojes");
  // Without a recorded pawn line it is read from the description, from the part after the dash:
  // "Plata" in the branch's name must not win, so JB belongs to Alhajas.
  Journal("JB", "OP", {{4, "Liq Nor Rendimiento", "20"}}, "OP. Plata Centro - Alhajas", "");
  Journal("JC", "OP",
          {{4, "", "30"},
           {9, "", "1", "BU1", "IVA"},
           {9, "", "2", "BU1", "iva"},
           {9, "", "0", "BU1", "Rendimiento"},
           {12, "", "5", "BU1", "", "", "15"},
           {13, "", "6", "BU1", "", "", "70"},
           {3, "", "100"},
           {9, "", "3", "BU1", "Cargo Extemporaneo"}},
          "OP. Centro - Varios", "");
  // Neither a recorded pawn line nor a dash in the description, so there is no group to put JD in.
  Journal("JD", "OP", {{4, "Liq Nor Rendimiento", "40"}}, "OP. Centro", "");
  // The date is still 15 March; only the month column says 4. Operations journals are chosen by
  // that column, not by their date.
  Journal("JE", "OP", {{4, "Liq Nor Rendimiento", "50"}}, "OP. Centro - Autos", "Autos", 70, "4");
  Journal("JF", "OP", {{4, "Liq Nor Rendimiento", "60"}}, "OP. Centro - Autos", "Autos", 10);
  // In everything else JG could be taken; only its mark is NULL instead of 0.
  Journal("JG", "OP", {{4, "Liq Nor Rendimiento", "70"}}, "OP. Centro - Autos", "Autos", 70, "3", "2024", "2024-03-15",
          "NULL");
  // The spaces around the year and the leading zero of the month must not keep the March journals
  // out.
  Request("R1", "OP_Invoice", " 2024 ", "03");
  Run();
  // A journal that cannot be placed does not fail the request. It is named in the result so that
  // someone can complete it.
  EXPECT_EQ(RequestStatus("R1"), "70|OK | P\xC3\xB3lizas OP sin ramo, no tomadas: JD");
  // The recorded "Relojes" goes before the "Alhajas" of the description.
  EXPECT_EQ(JournalMarks("JA"), "70|R1|Relojes");
  EXPECT_EQ(JournalMarks("JB"), "70|R1|Alhajas");
  EXPECT_EQ(JournalMarks("JC"), "70|R1|Varios");
  // Journals that were passed over keep their mark of 0 and no request id, so they remain free for
  // a request that fits them.
  for (const char* j : {"JD", "JE", "JF"}) EXPECT_EQ(JournalMarks(j), "0|-|-") << j;
  EXPECT_EQ(JournalMarks("JG"), "-|-|-");
  EXPECT_EQ(LineMarks("JC"),
            (std::vector<std::string>{
                "JC-7|-|-|-|-", "JC-1|70|R1|Varios|Liq Nor Rendimiento", "JC-2|70|R1|Varios|Liq Ext IVA",
                "JC-3|70|R1|Varios|", "JC-4|70|R1|Varios|Liq Ext Rendimiento",
                "JC-8|70|R1|Varios|Liq Ext Cargo Extemporaneo", "JC-5|15|-|-|-", "JC-6|70|-|-|-"}));
  // The numbers follow the pawn lines' names, not the journals' order: Alhajas comes before
  // Relojes although JA was written first.
  EXPECT_EQ(Documents(), (std::vector<std::string>{
                             "SI|1|8|OP 03-2024 Alhajas|Centro - Factura Global del Ramo Alhajas del 03-2024|20|3.2|"
                             "23.2|BU1",
                             "SI|2|8|OP 03-2024 Relojes|Centro - Factura Global del Ramo Relojes del 03-2024|10|1.6|"
                             "11.6|BU1",
                             "SI|3|8|OP 03-2024 Varios|Centro - Factura Global del Ramo Varios del 03-2024|33|5.28|"
                             "38.28|BU1"}));

  // An empty month, and a request for a month already invoiced: nothing.
  Request("R2", "OP_Invoice", "2024", "5");
  Request("R3", "OP_Invoice", "2024", "3");
  Run();
  EXPECT_EQ(RequestStatus("R2"), "70|OK");
  // JD still has no pawn line, so each request for the month names it again.
  EXPECT_EQ(RequestStatus("R3"), "70|OK | P\xC3\xB3lizas OP sin ramo, no tomadas: JD");
  EXPECT_EQ(Documents().size(), 3u);
}

TEST_F(EkvoMonthlyTest, TwoBranchesOfOneNameGetAnInvoiceEach) {
  // With equal names only the branch's id tells the two groups apart. Grouping by name would put
  // both journals on one invoice of 30.
  Exec("UPDATE *database*.[business_units] SET [Name]='Centro'");
  Journal("J1", "OP", {{4, "Liq Nor Rendimiento", "10"}});
  Journal("J2", "OP", {{4, "Liq Nor Rendimiento", "20", "BU2"}});
  Request("R1", "OP_Invoice");
  Run();
  EXPECT_EQ(RequestStatus("R1"), "70|OK");
  const auto docs = Documents();
  // An ASSERT, because the next lines index the list.
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[0],
            "SI|1|8|OP 03-2024 Alhajas|Centro - Factura Global del Ramo Alhajas del 03-2024|10|"
            "1.6|11.6|BU1");
  EXPECT_EQ(docs[1],
            "SI|2|8|OP 03-2024 Alhajas|Centro - Factura Global del Ramo Alhajas del 03-2024|20|"
            "3.2|23.2|BU2");
  // A journal of the month whose lines carry no period: "00-0".
  Journal("J4", "OP", {{4, "Liq Nor Rendimiento", "5", "BU2", "", "", "NULL"}}, "x", "Plata");
  // The journal itself keeps its March period and is still found through it. The reference is
  // built from the period of the lines, and without one it reads "00-0".
  Exec("UPDATE *database*.[gl_journals_detail] SET [Month]=NULL,[Year]=NULL WHERE [Id_Journal]='J4'");
  Request("R2", "OP_Invoice");
  Run();
  // Number 3 follows the two invoices above: the counter runs on over branches and requests.
  EXPECT_EQ(Value("SELECT [Our_reference] FROM *database*.[purchases_sales_master] WHERE [Number]=3"), "OP 00-0 Plata");
}

// Two companies' requests in one run: each is built for its own company,
// with that company's look-ups and counter.
TEST_F(EkvoMonthlyTest, EachRequestIsBuiltForItsOwnCompany) {
  // The currency and the tax have different ids in each company, so a look-up that ignored the
  // company, or one kept from the request before, would show in the result.
  Exec("INSERT INTO *database*.[currencies] ([Id],[Company],[Code]) VALUES ('CUR2','C2','MXN')");
  Exec(
      "INSERT INTO *database*.[taxes] ([Id],[Company],[Description],[SAT_Impuesto_Id],[SAT_TipoFactor]) VALUES "
      "('TAX2','C2','IVA 16','002','Tasa')");
  Journal("J1", "OP", {{4, "Liq Nor Rendimiento", "10"}});
  Journal("J2", "OP", {{4, "Liq Nor Rendimiento", "20", "BU2"}});
  // Only the journal's header is moved; its lines still say C1. J2 must go to R2 by the header's
  // company.
  Exec("UPDATE *database*.[gl_journals_master] SET [Company]='C2' WHERE [Id]='J2'");
  Request("R1", "OP_Invoice");
  Request("R2", "OP_Invoice");
  Exec("UPDATE *database*.[process] SET [Company]='C2' WHERE [Id]='R2'");
  Run();
  EXPECT_EQ(RequestStatus("R1"), "70|OK");
  EXPECT_EQ(RequestStatus("R2"), "70|OK");
  // Both invoices have number 1, which shows a counter per company. The lines must carry the
  // company and the tax of their request too, though J2's lines say C1.
  EXPECT_EQ(Column("SELECT m.[Company],m.[Business_Unit_Id],m.[Currency_Id],m.[Number],d.[Company],"
                   "d.[Document_Tax_Sales1_Id] FROM *database*.[purchases_sales_master] m JOIN "
                   "*database*.[purchases_sales_detail] d ON d.[Purchases_Sales_Id]=m.[Id] ORDER BY m.[Company]"),
            (std::vector<std::string>{"C1|BU1|CUR1|1|C1|TAX16", "C2|BU2|CUR2|1|C2|TAX2"}));
}

TEST_F(EkvoMonthlyTest, ARequestWithoutAYearAndMonthIsRefused) {
  Journal("J1", "OP", {{4, "Liq Nor Rendimiento", "10"}});
  // Periods that are not a four-digit year and a month from 1 to 12: SQL text after the year, a
  // year of two digits, months outside the range, an empty year and a letter after the month.
  struct Case {
    const char* year;
    const char* month;
  } cases[] = {{"2024' OR '1'='1", "3"}, {"24", "3"}, {"2024", "13"}, {"2024", "0"}, {"", "3"}, {"2024", "3a"}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "R" + std::to_string(++n);
    // The commands alternate, odd rows as OP_Invoice and even ones as CC_Invoice, so both are seen
    // to refuse a bad period.
    Request(id, n % 2 ? "OP_Invoice" : "CC_Invoice", c.year, c.month);
  }
  // All six are handled in one call, so a refused request must not stop those behind it.
  Run();
  for (int i = 1; i <= n; ++i)
    EXPECT_EQ(RequestStatus("R" + std::to_string(i)), "9|" + std::string(ekvo::kPeriodMissing)) << i;
  // The refusal comes before any marking: J1 would fit March 2024 and is still free.
  EXPECT_EQ(JournalMarks("J1"), "0|-|-");
}

// A group that cannot be built (no "IVA 16") is rolled back whole and named;
// the other groups are built; queued again, the request builds what is left.
TEST_F(EkvoMonthlyTest, AFailedGroupWaitsForTheRequestQueuedAgain) {
  // The tax still exists, but for another company, so the look-up for C1 finds nothing.
  Exec("UPDATE *database*.[taxes] SET [Company]='C9'");
  Journal("J1", "OP", {{4, "Liq Nor Rendimiento", "10"}});
  // A credit of 0 needs no invoice and therefore no tax, so this group can go through while the
  // other fails.
  Journal("J2", "OP", {{4, "Liq Nor Rendimiento", "0"}}, "OP. Centro - Plata", "Plata");
  Request("R1", "OP_Invoice");
  Run();
  // The message names the group by branch name, id and pawn line, enough to find it among many.
  EXPECT_EQ(RequestStatus("R1"),
            "9|Error: Centro (BU1) Alhajas: No existe taxes con description \"IVA 16\". Darlo de alta.");
  EXPECT_EQ(Documents().size(), 0u);
  // The number went back with the rollback. Had it been kept, the invoice made later would leave a
  // gap.
  EXPECT_EQ(Count("next_numbers"), "0");
  // Marking is not part of what is rolled back: J1 stays reserved for R1 at 10, which is how the
  // request finds it when queued again.
  EXPECT_EQ(JournalMarks("J1"), "10|R1|Alhajas");
  EXPECT_EQ(LineMarks("J1"), (std::vector<std::string>{"J1-1|10|R1|Alhajas|Liq Nor Rendimiento"}));
  // The group with nothing to invoice is past its own step, at 15, but is not closed while the
  // request stands as failed. It reaches 70 in the second run below.
  EXPECT_EQ(LineMarks("J2"), (std::vector<std::string>{"J2-1|15|R1|Plata|Liq Nor Rendimiento"}));

  Exec("UPDATE *database*.[taxes] SET [Company]='C1'");
  // The same row is queued again and not a new request, since the waiting journals carry the id
  // R1.
  Exec("UPDATE *database*.[process] SET [Status]=10 WHERE [Id]='R1'");
  Run();
  EXPECT_EQ(RequestStatus("R1"), "70|OK");
  EXPECT_EQ(Documents().size(), 1u);
  EXPECT_EQ(JournalMarks("J1"), "70|R1|Alhajas");
  EXPECT_EQ(JournalMarks("J2"), "70|R1|Plata");
  EXPECT_EQ(LineMarks("J2"), (std::vector<std::string>{"J2-1|70|R1|Plata|Liq Nor Rendimiento"}));
}

// A database failure at every point of a request's run: each group is
// whole or absent, the request failed or still queued; queued again, every
// document is made once and the numbers have no gap.
TEST_F(EkvoMonthlyTest, ADatabaseFailureLeavesEachGroupWholeOrAbsent) {
  // Four documents are expected of this data: J1 gives an invoice and a credit note, J2 an invoice
  // for another pawn line, J3 one from the cash closing. One failure can therefore hit either
  // command, and a group of two documents as well as groups of one.
  auto seed = [&] {
    Seed();
    Journal("J1", "OP", {{4, "Liq Nor Rendimiento", "10"}, {31, "Ventas", "-5"}});
    Journal("J2", "OP", {{4, "Liq Nor Rendimiento", "20"}}, "OP. Centro - Plata", "Plata");
    Journal("J3", "CC", {{2, "Recargas", "30", "BU1", "", "BU1"}}, "CC. Centro - Cierre de Caja", "");
    Request("R1", "OP_Invoice");
    Request("R2", "CC_Invoice");
  };
  // An exception may come out of the run when the database fails. It is dropped because the state
  // left in the tables is what gets judged.
  auto run = [&] {
    try {
      Run();
    } catch (...) {
    }
  };
  seed();
  // An undisturbed run comes first, to learn the database calls that the sweep then makes fail.
  const zzz::test::DbCalls calls = zzz::test::CountDbCalls([&] { Run(); });
  // Without a good first run the sweep would only test how a broken one fails, so these checks end
  // the test.
  ASSERT_EQ(RequestStatus("R1"), "70|OK");
  ASSERT_EQ(RequestStatus("R2"), "70|OK");
  ASSERT_EQ(Documents().size(), 4u);
  // A group's documents exist exactly when its lines are closed.
  auto whole = [&] {
    // The lines of a group, the condition that finds its documents, and how many there must be
    // when it is complete.
    struct Group {
      const char* lines;
      const char* documents;
      const char* count;
    } groups[] = {{"'J1-1','J1-2'", "[Our_reference]='OP 03-2024 Alhajas'", "2"},
                  {"'J2-1'", "[Our_reference]='OP 03-2024 Plata'", "1"},
                  {"'J3-1'", "[Our_reference]='CC 03-2024 Otros Ingresos'", "1"}};
    for (const Group& g : groups) {
      const std::string closed =
          Count("gl_journals_detail", std::string("[xx_factura_status]=70 AND [Id] IN (") + g.lines + ")");
      const std::string made = Count("purchases_sales_master", g.documents);
      // Documents beside open lines would be invoiced a second time, and closed lines without
      // documents never. For Alhajas a count of 1 is wrong too: it would be an invoice whose
      // credit note was lost.
      EXPECT_TRUE((closed == "0" && made == "0") || (closed != "0" && made == g.count)) << g.documents;
    }
    for (const char* r : {"R1", "R2"}) {
      // Two characters are compared, so the one-digit status 9 comes with its separator as "9|".
      const std::string status = RequestStatus(r).substr(0, 2);
      EXPECT_TRUE(status == "70" || status == "9|" || status == "10") << r << " " << RequestStatus(r);
    }
  };
  // The sweep is given the counted calls, how to rebuild the data, how to run it, and what must
  // hold afterwards. The last part checks the state left by the failure before it queues anything
  // again.
  zzz::test::SweepDbFaults(calls, seed, run, [&] {
    whole();
    // Queued again, the rest is built: each document once, no number skipped.
    Exec("UPDATE *database*.[process] SET [Status]=10 WHERE [Status]<>70");
    // No failure this time: whatever the broken run left open must now be completed.
    Run();
    EXPECT_EQ(RequestStatus("R1"), "70|OK");
    EXPECT_EQ(RequestStatus("R2"), "70|OK");
    // Only the count matters: a group built in both runs would make it more than 4.
    EXPECT_EQ(Column("SELECT [Type_Code],[Number],[Total_Subtotal] FROM *database*.[purchases_sales_master] "
                     "ORDER BY [Type_Code] DESC,[Number]")
                  .size(),
              4u);
    // Three invoices whose highest number is 3 leave no room for a skipped one. A number spent on
    // a group that was rolled back would make this 4/3.
    EXPECT_EQ(Value("SELECT CONCAT(MAX([Number]),'/',COUNT(*)) FROM *database*.[purchases_sales_master] WHERE "
                    "[Type_Code]='SI'"),
              "3/3");
    // Two lines of J1 and one each of J2 and J3.
    EXPECT_EQ(Count("gl_journals_detail", "[xx_factura_status]=70"), "4");
    EXPECT_EQ(Count("gl_journals_master", "[xx_factura_status]=70"), "3");
  });
}

// ---- Cash-closing journals ----

TEST_F(EkvoMonthlyTest, ACashClosingBranchGetsAnInvoiceOfItsServices) {
  // The 0.15 shows up as the percentage recorded on the lines, while the expected tax amounts stay
  // at 16 per 100.
  session_.ParametersDatabaseSet(
      "[processInBox_SendToEInvoice]\r\nUsoCFDI=p01\r\nImpuestosTraslado1TasaOCuota=0.15\r\n");
  // Recorded concepts and branch (the tax line on another unit), and a day
  // without "Recargas"; a zero line; the branch BU2's journal.
  Journal("C1", "CC",
          {{1, "", "0", "BU1"},
           {2, "Recargas", "312.45", "BU1", "", "BU1"},
           {3, "Recargas IVA", "49.99", "BUFIX", "", "BU1"},
           {22, "Comisiones", "250.50", "BU1", "", "BU1"}},
          "CC. Centro - Cierre de Caja", "", 70, "9", "2024", "2024-09-10");
  // The zero line is marked and closed like the others but gives no line on the invoice.
  Journal("C2", "CC", {{5, "Servicios", "100", "BU1", "", "BU1"}, {8, "Telemedic", "0", "BU1", "", "BU1"}},
          "CC. Centro - Cierre de Caja", "", 70, "9", "2024", "2024-09-11");
  // Dated in the last minute of September. Cash closings are taken by date range, so the range has
  // to reach the end of the last day.
  Journal("C3", "CC", {{11, "Certificados", "10", "BU2", "", "BU2"}}, "CC. Norte - Cierre de Caja", "", 70, "9", "2024",
          "2024-09-30 23:59:00");
  Request("R1", "CC_Invoice", "2024", "09");
  Run();
  EXPECT_EQ(RequestStatus("R1"), "70|OK");
  // BU1's invoice joins two days: 312.45 + 100 + 250.50 = 662.95, with taxes of 49.99 + 16 + 40.08
  // = 106.07. The tax is rounded on each line and then added, so the total agrees with the lines.
  EXPECT_EQ(Documents(),
            (std::vector<std::string>{"SI|1|8|CC 09-2024 Otros Ingresos|Centro - Venta Mostrador del 09-2024|662.95|"
                                      "106.07|769.02|BU1",
                                      "SI|2|8|CC 09-2024 Otros Ingresos|Norte - Venta Mostrador del 09-2024|10|1.6|"
                                      "11.6|BU2"}));
  // The lines follow a fixed order of concepts: Servicios of the second day stands before
  // Comisiones of the first. "Recargas IVA" gets no line of its own.
  EXPECT_EQ(
      DocumentLines("d.[Item_Id],d.[Description],d.[Detail_User_Field2],d.[Document_Subtotal],"
                    "d.[Document_Tax_Sales1_Amount],d.[Document_Total_Amount],d.[Document_Tax_Sales1_Percentage]"),
      (std::vector<std::string>{"SI|1|IREC|del  09-2024|Recargas|312.45|49.99|362.44|0.15",
                                "SI|2|ISER|del  09-2024|Servicios|100|16|116|0.15",
                                "SI|3|IAUT|del  09-2024|Comisiones|250.5|40.08|290.58|0.15",
                                "SI|1|ICER|del  09-2024|Certificados|10|1.6|11.6|0.15"}));
  // A single value means that both invoices agree. Here the setting "p01" comes out in capitals,
  // unlike on the operations documents.
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(DISTINCT [SAT_UsoCFDI_Id]) FROM *database*.[purchases_sales_master]"), "P01");
  EXPECT_EQ(LineMarks("C2"), (std::vector<std::string>{"C2-1|70|R1|CC|Servicios", "C2-2|70|R1|CC|Telemedic"}));
  EXPECT_EQ(LineMarks("C1")[0], "C1-1|-|-|-|-");
  // Cash closings have no pawn line; "CC" stands in that column for all of them.
  EXPECT_EQ(JournalMarks("C3"), "70|R1|CC");
  EXPECT_EQ(Count("contacts_legal_entities"), "1");

  // Asked again: nothing more, the contact reused.
  Request("R2", "CC_Invoice", "2024", "9");
  Run();
  EXPECT_EQ(RequestStatus("R2"), "70|OK");
  EXPECT_EQ(Documents().size(), 2u);
  // The contact was found again instead of being created for a second time.
  EXPECT_EQ(Count("contacts_legal_entities"), "1");
}

// Journals written without concepts: by line number, the branch of line 2,
// the commission lines by the company table; the month by date range.
TEST_F(EkvoMonthlyTest, CashClosingJournalsWithoutConceptsAreTakenByLine) {
  struct Case {
    const char* name;
    const char* settings;
    const char* month;
    std::vector<std::string> lines;  // type|line|kind|subtotal
  } cases[] = {
      {"another company: 24 and 25", "", "1", {"SI|1|Recargas|10", "SI|2|Comisiones|24"}},
      {"the commission company: 26 and 27",
       "[EKVO_Company1]\r\nId=C1\r\n",
       "01",
       {"SI|1|Recargas|10", "SI|2|Comisiones|26"}},
      {"October, not January", "", "10", {"SI|1|Servicios|7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seed();
    // Must be set for every case, including the empty text, because the session would otherwise
    // keep the commission company of the case before.
    session_.ParametersDatabaseSet(c.settings);
    Journal("J1", "CC",
            {{1, "", "99", "BUX"},
             {2, "", "10", "BU1", "", "", "NULL"},
             {3, "", "1.6", "BUFIX"},
             {24, "", "24", "BUFIX"},
             {25, "", "3", "BUFIX"},
             {26, "", "26", "BUFIX"},
             {27, "", "4", "BUFIX"}},
            "CC", "", 70, "1", "2024", "2024-01-20");
    Journal("J2", "CC", {{2, "", "10", "BU1"}}, "CC", "", 70, "1", "2024", "2024-01-21", "NULL");
    Journal("J3", "CC", {{2, "", "0", "BU2"}, {5, "", "7", "BU2"}}, "CC", "", 70, "10", "2024", "2024-10-02");
    Request("R1", "CC_Invoice", "2024", c.month);
    Run();
    EXPECT_EQ(RequestStatus("R1"), "70|OK");
    EXPECT_EQ(DocumentLines("d.[Detail_User_Field2],d.[Document_Subtotal]"), c.lines);
    // J2 would add another 10 to January's Recargas; its mark of NULL keeps it out.
    EXPECT_EQ(JournalMarks("J2"), "-|-|-");
  }
  // The journal without any branch is named and left.
  Seed();
  Journal("J1", "CC", {{5, "", "10", "BU1"}}, "CC", "", 70, "3", "2024", "2024-03-02");
  Request("R1", "CC_Invoice", "2024", "3");
  Run();
  EXPECT_EQ(RequestStatus("R1"), "70|OK | P\xC3\xB3lizas CC sin sucursal, no tomadas: J1");
  // Left at 0, so a request made after the journal is corrected can still take it.
  EXPECT_EQ(JournalMarks("J1"), "0|-|-");

  // A journal whose writer named its line on the master and recorded no
  // concept has no income: taken and closed, nothing invoiced.
  Seed();
  Journal("J1", "CC", {{1, "", "0", "BU1"}, {2, "", "300", "BU1"}, {3, "", "0", "BU1"}, {5, "", "180", "BU1"}},
          "CC", "", 70, "3", "2024", "2024-03-05");
  Exec("UPDATE *database*.[gl_journals_master] SET [xx_ramo]='CC' WHERE [Id]='J1'");
  Request("R1", "CC_Invoice", "2024", "3");
  Run();
  EXPECT_EQ(RequestStatus("R1"), "70|OK");
  EXPECT_EQ(Documents(), std::vector<std::string>{});
  EXPECT_EQ(JournalMarks("J1"), "70|R1|CC");
}

// ---- The check ----

TEST_F(EkvoMonthlyTest, TheCheckComparesPostedCreditsWithTheInvoices) {
  // The spaces, both separators and the comma at the end are meant: the list must still come out
  // as the two accounts 4100 and 4200.
  session_.ParametersDatabaseSet("[EKVO]\r\nCheckGLAccounts= 4100 ; 4200,\r\n");
  // Writes an invoice's header only. The check compares subtotals, so no detail lines are needed.
  auto invoice = [&](const std::string& id, const std::string& unit, const std::string& reference,
                     const std::string& subtotal, int status, const std::string& type = "SI") {
    Exec(
        "INSERT INTO *database*.[purchases_sales_master] ([Id],[Company],[Type_Code],[Business_Unit_Id],"
        "[Our_reference],[Total_Subtotal],[Status]) VALUES (" +
        SQLLiteral(id) + ",'C1'," + SQLLiteral(type) + "," + SQLLiteral(unit) + "," + SQLLiteral(reference) + "," +
        subtotal + "," + std::to_string(status) + ")");
  };
  // JLine has no field for the pawn line that marking leaves on a line, so it travels beside it
  // and is written in afterwards.
  auto line = [](const std::string& ramo, const std::string& credit, const std::string& account,
                 const std::string& unit = "BU1") {
    JLine l{4, "", credit, unit};
    l.account = account;
    l.status = "70";
    return std::make_pair(l, ramo);
  };
  // BU1: Alhajas 100 (invoice 100.05), Plata 100 (100.11), Relojes 50
  // (two invoices), Varios 30 (none), Autos 0 (none), no pawn line 10 (the
  // certificates' invoice), "Otro" 5; an account not listed, an unposted
  // journal, another company's; BU2: CC 20 (invoice 20).
  struct JournalCase {
    // One journal with its lines. Status and company are left at their defaults except in J5 and
    // J6, which exist to be ignored.
    std::string id;
    std::vector<std::pair<JLine, std::string>> lines;
    int status = 70;
    std::string company = "C1";
  };
  const std::vector<JournalCase> journals = {
      {"J1", {line("Alhajas", "60", "4100"), line("Alhajas", "40", "4200"), line("Alhajas", "500", "1100")}},
      {"J2", {line("Plata", "100", "4100"), line("Relojes", "50", "4100"), line("Varios", "30", "4100")}},
      {"J3", {line("Autos", "0", "4100"), line("", "10", "4100"), line("Otro", "5", "4100")}},
      {"J4", {line("CC", "20", "4100", "BU2")}},
      {"J5", {line("Alhajas", "1000", "4100")}, 10},
      {"J6", {line("Alhajas", "1000", "4100")}, 70, "C2"},
  };
  // Journal() always writes for C1 and without a pawn line, so each line and then the header are
  // corrected afterwards. The counter follows the list's order, as the ids made by Journal() do.
  for (const JournalCase& j : journals) {
    std::vector<JLine> lines;
    for (const auto& [l, ramo] : j.lines) lines.push_back(l);
    Journal(j.id, "OP", lines, "OP", "", j.status, "3");
    int n = 0;
    for (const auto& [l, ramo] : j.lines)
      Exec("UPDATE *database*.[gl_journals_detail] SET [xx_factura_ramo]=" +
           (ramo.empty() ? std::string("NULL") : SQLLiteral(ramo)) + ",[Company]=" + SQLLiteral(j.company) +
           " WHERE [Id]=" + SQLLiteral(j.id + "-" + std::to_string(++n)));
    Exec("UPDATE *database*.[gl_journals_master] SET [Company]=" + SQLLiteral(j.company) +
         " WHERE [Id]=" + SQLLiteral(j.id));
  }
  // The credits of BU2 belong to a cash closing, whose invoice has another kind of reference.
  Exec("UPDATE *database*.[gl_journals_master] SET [Type_Doc]='CC' WHERE [Id]='J4'");
  // A difference of up to 0.10 passes: 100 against 100.05 here and 20 against 19.90 in BU2. Plata
  // is 0.11 away and is reported.
  invoice("I1", "BU1", "OP 03-2024 Alhajas", "100.05", 70);
  invoice("I0", "BU1", "OP 03-2024 Alhajas", "12", 70, "SC");  // its credit note, stamped: no second SI
  invoice("I2", "BU1", "OP 03-2024 Plata", "100.11", 71);
  // Two invoices for one pawn line are not added up: the row gets no sum and no invoice id, only
  // the error.
  invoice("I3", "BU1", "OP 03-2024 Relojes", "50", 70);
  invoice("I4", "BU1", "OP 03-2024 Relojes", "50", 70);
  // Credits without a pawn line are compared with the invoice for Certificados.
  invoice("I5", "BU1", "OP 03-2024 Certificados", "9.95", 70);
  // At 75 the invoice does not count, so Varios is reported as having none. Those at 70 and 71 do
  // count.
  invoice("I6", "BU1", "OP 03-2024 Varios", "30", 75);
  // In March the invoice at 8 is passed over and I8 at 70 is used, which is why BU2 shows 19.9 and
  // no second invoice.
  invoice("I7", "BU2", "CC 03-2024 Otros Ingresos", "20", 8);
  invoice("I8", "BU2", "CC 03-2024 Otros Ingresos", "19.9", 70);
  Request("R1", "Check_GL_SI", " 2024 ", "3", "primera");
  Run();
  EXPECT_EQ(RequestStatus("R1"), "70|OK");
  // Alhajas comes to 60 + 40 = 100: the 500 on an account not in the list, the unposted journal
  // and the other company's are all left out. A sum of 0 without an invoice, as for Autos, is no
  // error, while "Otro" has no reference to search by.
  EXPECT_EQ(Column("SELECT [Company],[Year],[Month],[Description],[Auxiliary_Id],[Auxiliary_Description],[JD_Sum],"
                   "[PSM_Sum],COALESCE([PSM_Id],'-'),[Last_Status] FROM *database*.[inv_batch] ORDER "
                   "BY [Auxiliary_Id],[Auxiliary_Description]"),
            (std::vector<std::string>{
                "C1|2024|3|primera|BU1||10|9.95|I5|",
                "C1|2024|3|primera|BU1|Alhajas|100|100.05|I1|",
                "C1|2024|3|primera|BU1|Autos|0|<null>|-|",
                "C1|2024|3|primera|BU1|Otro|5|<null>|-|Error: Ramo sin referencia",
                "C1|2024|3|primera|BU1|Plata|100|100.11|I2|Error: Diferencia en Sumas",
                "C1|2024|3|primera|BU1|Relojes|50|<null>|-|Error: Existen m\xC3\xA1s de una SI para este ramo",
                "C1|2024|3|primera|BU1|Varios|30|<null>|-|Error: No se encontr\xC3\xB3 SI",
                "C1|2024|3|primera|BU2|CC|20|19.9|I8|",
            }));

  // December takes the invoices at 8; a month without lines writes nothing.
  Exec("DELETE FROM *database*.[inv_batch]");
  // Only the line's month changes; the journal's header still says March. The check sums by the
  // period on the lines.
  Exec("UPDATE *database*.[gl_journals_detail] SET [Month]='12' WHERE [Id_Journal]='J4'");
  Exec(
      "UPDATE *database*.[purchases_sales_master] SET [Our_reference]='CC 12-2024 Otros Ingresos' WHERE [Id] IN "
      "('I7','I8')");
  Request("R2", "Check_GL_SI", "2024", "12");
  Request("R3", "Check_GL_SI", "2024", "11");
  Run();
  EXPECT_EQ(RequestStatus("R2"), "70|OK");
  EXPECT_EQ(RequestStatus("R3"), "70|OK");
  // I7 at 8 is chosen now and I8 at 70 is not, the reverse of March. The single row also shows
  // that November wrote nothing.
  EXPECT_EQ(Column("SELECT [Auxiliary_Id],[JD_Sum],COALESCE([PSM_Id],'-'),[Last_Status] FROM *database*.[inv_batch]"),
            (std::vector<std::string>{"BU2|20|I7|"}));
}

TEST_F(EkvoMonthlyTest, TheCheckRefusesAMissingPeriodOrAccounts) {
  // R1 and R2 lack the accounts as well, yet must report the period: it is looked at first.
  Request("R1", "Check_GL_SI", "20a4", "3");
  Request("R2", "Check_GL_SI", "2024", "");
  // Its period is valid and no setting was made in this test, so only the missing accounts can
  // stop it.
  Request("R3", "Check_GL_SI", "2024", "3");
  Run();
  EXPECT_EQ(RequestStatus("R1"), "9|" + std::string(ekvo::kPeriodMissing));
  EXPECT_EQ(RequestStatus("R2"), "9|" + std::string(ekvo::kPeriodMissing));
  EXPECT_EQ(RequestStatus("R3"),
            "9|Error: falta la configuraci\xC3\xB3n CheckGLAccounts (secci\xC3\xB3n EKVO): las cuentas de la "
            "revisi\xC3\xB3n");
  // None of the three may leave a partial result behind.
  EXPECT_EQ(Count("inv_batch"), "0");
}

}  // namespace
