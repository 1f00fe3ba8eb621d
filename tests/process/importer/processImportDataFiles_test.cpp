// Workbook imports on the test MariaDB: workbooks written by the workbook
// layer and by openpyxl load into documents and their lines; a failing row
// stores nothing.
#include "process/importer/processImportDataFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "base/KVX.Zip.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "platform/Streams.h"
#include "platform/workbook/Workbook.h"
#include "support/TestEnv.h"
#include "support/TestPeers.h"
#include "support/TestSession.h"
#include "support/TwoEntities.h"

namespace {

using kvx::SQLLiteral;
using kvx::process::importer::TprocessImportDataFiles;
using Rows = std::vector<std::vector<std::string>>;

// A workbook of text cells by the workbook layer: sheet name, then rows.
std::string Book(const std::vector<std::pair<std::string, Rows>>& sheets) {
  auto book = workbook::Workbook::Create();
  for (const auto& [name, rows] : sheets) {
    workbook::Sheet& sheet = book->AddSheet(name);
    for (size_t r = 0; r < rows.size(); ++r)
      for (size_t c = 0; c < rows[r].size(); ++c)
        if (!rows[r][c].empty()) sheet.SetText(static_cast<int>(r) + 1, static_cast<int>(c) + 1, rows[r][c]);
  }
  return book->SaveToBytes();
}

// The stored form: a zip archive whose first entry is the workbook.
std::string Stored(const std::string& bytes) {
  platform::TMemoryStream source(bytes), archive;
  kvx::ZipStreamAsEntry(source, "book.xlsx", archive);
  return archive.Bytes();
}

std::string Hex(const std::string& bytes) {
  static const char* d = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += d[c >> 4];
    out += d[c & 15];
  }
  return out;
}

const std::string kDefinition =
    "[Datasets]\n; the document and its lines\ndataset1_CurrentyId=M1\n"
    "SQL1=SELECT * FROM *database*.[purchases_sales_master] WHERE [Id]='*currentid*'\n"
    "SQL2=SELECT * FROM *database*.[purchases_sales_detail] WHERE [Purchases_Sales_Id]='*currentid*'\n";

class ImportDataFilesTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    zzz::test::UseTestDatabases(session, Db(), &controller, "E1");
    controller.TempDirectory = zzz::test::MakeTempDir("import-data") + "/";
    for (const char* table : {"import_data_files", "purchases_sales_master", "purchases_sales_detail"})
      Exec(std::string("DELETE FROM *database*.[") + table + "]");
    Exec("INSERT INTO *database*.[purchases_sales_master] ([Id],[Company],[Status],[Description],[Number]) VALUES "
         "('M1','C01',5,'old',3)");
    importer.SetKVXUserSession(&session);
  }

  void Exec(const std::string& sql) { ASSERT_EQ(session.ExecuteQuery(&x, sql), "OK") << sql; }
  std::string Value(const std::string& sql) {
    q.Close();
    EXPECT_EQ(session.OpenDataset(&q, sql, "", "", "t"), "OK") << sql;
    return q.IsEmpty() ? "<none>" : q.Fields(0).IsNull() ? "<null>" : q.Fields(0).AsString();
  }
  void Queue(const std::string& id, const std::string& definition, const std::string& book,
             const std::string& sheet1 = "Docs", const std::string& sheet2 = "Lines") {
    Exec("INSERT INTO *database*.[import_data_files] ([Id],[Company],[Status],[Long_Parameters_0],[Sheet1],[Sheet2],"
         "[File],[File_Name]) VALUES (" +
         SQLLiteral(id) + ",'C01',10," + SQLLiteral(definition) + "," + SQLLiteral(sheet1) + "," + SQLLiteral(sheet2) +
         ",X'" + Hex(Stored(book)) + "','book.xlsx')");
  }
  std::string Outcome(const std::string& id) {
    return Value("SELECT CONCAT([Status],'|',REPLACE(IFNULL([Import_Log],'-'),'\\r\\n','~')) FROM "
                 "*database*.[import_data_files] WHERE [Id]=" +
                 SQLLiteral(id));
  }
  std::string Documents() {
    return Value("SELECT GROUP_CONCAT(CONCAT_WS('|',[Id],[Company],[Status],[Description],[Number],[Total_Amount],"
                 "[DateTime]) ORDER BY [Description] SEPARATOR '; ') FROM *database*.[purchases_sales_master]");
  }

  kvx::TKVXServerController controller;
  kvx::TKVXUserSession session;
  dac::TUniQuery q, x;
  TprocessImportDataFiles importer;
};

TEST_F(ImportDataFilesTest, SheetsUpdateAndInsert) {
  Queue("R1", kDefinition,
        Book({{"Docs",
               {{"Id", " Description ", "status", "Total_Amount", "Number", "DateTime", "Company"},
                {"M1", "nuevo", "99", "1,234.50", "7.50", "2024-03-05 10:20", "C99"},
                {},
                {"", "segundo", "", "- 15", "0", "", ""},
                {"", "", "", "", "", "", ""},
                {"", "tercero", "", "abc", "$12", "5/3/2024", ""}}},
              {"Lines",
               {{"Id", "Purchases_Sales_Id", "Description", "Line", "Quantity"},
                {"*newid*", "*currentid*", "*newid*", "1", "2"}}}}));
  importer.Execute_Bulk();
  EXPECT_EQ(Outcome("R1"), "70|OK: End~");
  // M1 updated (its Status and Company never from the sheet), then two new
  // documents; the last stored is the current one.
  const std::string docs = Documents();
  EXPECT_EQ(docs.substr(0, docs.find("; ")), "M1|C01|5|nuevo|7|1234.5000|2024-03-05 00:00:00") << docs;
  const std::string second = Value("SELECT [Id] FROM *database*.[purchases_sales_master] WHERE [Description]='segundo'");
  const std::string third = Value("SELECT [Id] FROM *database*.[purchases_sales_master] WHERE [Description]='tercero'");
  EXPECT_EQ(second.size(), 10u);
  EXPECT_EQ(docs, "M1|C01|5|nuevo|7|1234.5000|2024-03-05 00:00:00; " + second + "|C01|segundo|-15.0000; " + third +
                      "|C01|tercero|12|0.0000|2024-03-05 00:00:00");
  // "*currentid*" on the second sheet is the first target's current record;
  // two "*newid*" cells get two ids.
  EXPECT_EQ(Value("SELECT CONCAT_WS('|',[Purchases_Sales_Id],[Line],[Quantity],[Company],LENGTH([Id]),"
                  "LENGTH([Description]),[Id]<>[Description]) FROM *database*.[purchases_sales_detail]"),
            third + "|1|2.000000|C01|10|10|1");
}

// Numbers and dates as openpyxl writes them, read through their formats.
TEST_F(ImportDataFilesTest, FormattedCellsOfAnOpenpyxlWorkbook) {
  std::string python;
  for (const char* p : {"/usr/bin/python3", "python3"})
    if (zzz::test::RunCommand({p, "-c", "import openpyxl"}).status == 0) {
      python = p;
      break;
    }
  ZZZ_REQUIRE(!python.empty(), "python3 with openpyxl (Debian python3-openpyxl)");
  const std::string script =
      "import io,sys,datetime,openpyxl\n"
      "b=openpyxl.Workbook();s=b.active;s.title='Docs'\n"
      "s.append(['Id','Description','Total_Amount','Number','DateTime'])\n"
      "s.append(['M1','formato',1234.5,7.5,datetime.datetime(2024,3,5,10,20)])\n"
      "s['C2'].number_format='#,##0.00';s['D2'].number_format='0.00';s['E2'].number_format='dd/mm/yyyy hh:mm'\n"
      "b.create_sheet('Lines')\n"
      "o=io.BytesIO();b.save(o);sys.stdout.write(o.getvalue().hex())\n";
  auto r = zzz::test::RunCommand({python, "-c", script});
  ASSERT_EQ(r.status, 0) << r.out;
  std::string book;
  for (size_t i = 0; i + 1 < r.out.size(); i += 2) book += static_cast<char>(std::stoi(r.out.substr(i, 2), nullptr, 16));
  Queue("R1", kDefinition, book);
  importer.Execute_Bulk();
  EXPECT_EQ(Outcome("R1"), "70|OK: End~");
  EXPECT_EQ(Documents(), "M1|C01|5|formato|7|1234.5000|2024-03-05 00:00:00");
}

TEST_F(ImportDataFilesTest, AFailingRowStoresNothing) {
  const std::string docs = Book({{"Docs", {{"Id", "Description"}, {"", "nuevo"}}}});
  std::vector<std::tuple<std::string, std::string, std::string, std::string>> cases{
      {"F1", kDefinition, docs, "9|Err: Hoja 2 Col:0 Ln:0- /  E: EImportError no existe la hoja 'Lines'~Error: End~"},
      {"F2", kDefinition, Book({{"Docs", {{"Id", "Description", "DESCRIPTION "}, {"", "a", "b"}}}, {"Lines", {}}}),
       "9|Err: Hoja 1 Col:0 Ln:0- /  E: EImportError el encabezado 'DESCRIPTION ' se repite~Error: End~"},
      {"F3", kDefinition, Book({{"Docs", {{"Id", "", "Description"}, {"", "a", "b"}}}, {"Lines", {}}}),
       "9|Err: Hoja 1 Col:0 Ln:0- /  E: EImportError la columna 2 no tiene encabezado~Error: End~"},
      {"F4", "[Datasets]\nSQL1=SELECT * FROM *database*.[purchases_sales_master]\n", docs,
       "9|Error: Falta indicar el currentid~Error: End~"},
      {"F6", "[Datasets]\ndataset1_CurrentyId=M1\nSQL1=SELECT * FROM *globaldatabase*.[legal_entities]\n", docs,
       "9|Error: la definición debe ser una sola consulta SELECT de una tabla de la empresa: SELECT * FROM "
       "*globaldatabase*.[legal_entities]~Error: End~"},
      {"F7", "[Datasets]\ndataset1_CurrentyId=M1\nSQL1=DELETE FROM *database*.[purchases_sales_master]\n", docs,
       "9|Error: la definición debe ser una sola consulta SELECT de una tabla de la empresa: DELETE FROM "
       "*database*.[purchases_sales_master]~Error: End~"},
      {"F8", kDefinition, "no workbook", "9|Error: No se puede abrir el archivo de Excel~Error: End~"},
      {"F9", kDefinition,
       Book({{"Docs", {{"Id", "Description", "DateTime"}, {"", "a", "2024-01-01"}, {"", "b", "31/02/2024"}}},
             {"Lines", {}}}),
       "9|Err: Hoja 1 Col:2 Ln:2-DateTime / 31/02/2024 E: EConvertError '31/02/2024' no es una fecha válida~Error: "
       "End~"},
  };
  // INTO however it is spelt: refused by its text before it runs. The path
  // as a plain quoted text, the only form INTO OUTFILE takes.
  const std::string outfile = "'" + controller.TempDirectory + "leaked.txt'";
  const std::string master = "SELECT * FROM *database*.[purchases_sales_master]";
  const std::string into = "9|Error: la consulta de la definición no puede llevar INTO (solo lee su tabla): ";
  for (const auto& [id, sql] : std::vector<std::pair<std::string, std::string>>{
           {"F11", master + " into outfile " + outfile},
           {"F12", master + "\tINTO\tOUTFILE " + outfile},
           {"F13", master + "/**/INTO/**/OUTFILE " + outfile},
           {"F14", master + " /*!50000INTO OUTFILE " + outfile + "*/"}})
    cases.emplace_back(id, "[Datasets]\ndataset1_CurrentyId=M1\nSQL1=" + sql + "\n", docs, into + sql + "~Error: End~");
  for (const auto& [id, definition, book, expected] : cases) Queue(id, definition, book);
  importer.Execute_Bulk();
  for (const auto& [id, definition, book, expected] : cases) EXPECT_EQ(Outcome(id), expected) << id;
  EXPECT_FALSE(std::filesystem::exists(controller.TempDirectory + "leaked.txt"));
  // A text longer than its column fails its row with the database's reason.
  Queue("F10", kDefinition,
        Book({{"Docs", {{"Id", "Our_Reference"}, {"", std::string(150, 'x')}}}, {"Lines", {}}}));
  importer.Import_Data_File("F10");
  const std::string f10 = Outcome("F10");
  EXPECT_EQ(f10.substr(0, 50), "9|Err: Hoja 1 Col:2 Ln:1- /  E: EDBStatementError ") << f10;
  EXPECT_NE(f10.find("Data too long for column 'Our_reference'"), std::string::npos) << f10;
  EXPECT_EQ(f10.find("SQL:"), std::string::npos) << f10;
  EXPECT_EQ(f10.find(Db().Entity()), std::string::npos) << f10;
  EXPECT_EQ(Documents(), "M1|C01|5|old|3");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[purchases_sales_detail]"), "0");
}

// The statements run on the entity's own report account, on a server of two
// entities set up as docs/Operating.md says: the global database, or a subquery on
// it or on the other entity's table, is refused by the database server and
// nothing of the sheet is imported; a subquery on the entity's own table is
// read, and the row imported.
TEST_F(ImportDataFilesTest, StatementsReadTheEntityOnly) {
  const zzz::test::TwoEntities two(Db());
  const std::string master = "SELECT * FROM *database*.[purchases_sales_master] WHERE [Id]=";
  struct Case {
    std::string id, sql, value;
  };
  std::vector<Case> cases{{"G0", "SELECT * FROM " + session.GlobalDatabase() + ".entities", ""}};
  for (const auto& read : two.Reads())
    cases.push_back({"R" + std::to_string(cases.size()), master + "'*currentid*' AND 'A'=" + read.subquery,
                     read.value});
  for (const Case& c : cases)
    Queue(c.id, "[Datasets]\ndataset1_CurrentyId=M1\nSQL1=" + c.sql + "\n",
          Book({{"Docs", {{"Id", "Description"}, {"M1", "nuevo"}}}, {"Lines", {}}}));
  importer.Execute_Bulk();
  for (const Case& c : cases) {
    const std::string outcome = Outcome(c.id);
    if (c.value.empty()) {
      EXPECT_EQ(outcome.substr(0, 8), "9|Error:") << c.id << " " << outcome;
      EXPECT_NE(outcome.find(zzz::test::TwoEntities::kRefused), std::string::npos) << c.id << " " << outcome;
      // The server's reason, never the statement the databases' names were
      // put in.
      EXPECT_EQ(outcome.find("SQL:"), std::string::npos) << c.id << " " << outcome;
    } else {
      EXPECT_EQ(outcome, "70|OK: End~") << c.id;
    }
  }
  EXPECT_EQ(Documents(), "M1|C01|5|nuevo|3");
}

// SQL2 without SQL1: the second sheet is imported into its target (no first
// target, so "*currentid*" is empty); the first sheet has no records.
TEST_F(ImportDataFilesTest, SecondStatementAlone) {
  Queue("S1",
        "[Datasets]\ndataset1_CurrentyId=M1\n"
        "SQL2=SELECT * FROM *database*.[purchases_sales_detail] WHERE [Purchases_Sales_Id]='*currentid*'\n",
        Book({{"Docs", {{"Id", "Description"}}},
              {"Lines", {{"Purchases_Sales_Id", "Description", "Line"}, {"M1", "linea*currentid*", "4"}}}}));
  importer.Execute_Bulk();
  EXPECT_EQ(Outcome("S1"), "70|OK: End~");
  EXPECT_EQ(Value("SELECT CONCAT_WS('|',[Purchases_Sales_Id],[Description],[Line],[Company]) FROM "
                  "*database*.[purchases_sales_detail]"),
            "M1|linea|4|C01");
}

// The outcome is stored with the records: when it cannot be, the records go
// back too, the row stays queued, and the next run imports it once.
TEST_F(ImportDataFilesTest, AnOutcomeNotStoredImportsNothing) {
  dac::TUniConnection root;
  zzz::test::TestDatabases::Connect(root);
  const std::string trigger = "`" + Db().Entity() + "`.import_outcome_refused";
  root.ExecSQL("CREATE TRIGGER " + trigger + " BEFORE UPDATE ON `" + Db().Entity() +
               "`.import_data_files FOR EACH ROW SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'outcome refused'");
  Queue("O1", kDefinition, Book({{"Docs", {{"Id", "Description"}, {"", "nuevo"}}}, {"Lines", {}}}));
  EXPECT_ANY_THROW(importer.Execute_Bulk());
  root.ExecSQL("DROP TRIGGER " + trigger);
  EXPECT_EQ(Outcome("O1"), "10|-");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[purchases_sales_master] WHERE [Description]='nuevo'"), "0");
  importer.Execute_Bulk();
  EXPECT_EQ(Outcome("O1"), "70|OK: End~");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[purchases_sales_master] WHERE [Description]='nuevo'"), "1");
}

// The targets are read on the report account's own link: a lost one, before
// any of the targets' statements, is no failure of the row. The pass ends
// with nothing of the row kept, and the next pass imports it as a clean run
// does. A link lost while the account's link is being set up is the
// account's failure to connect, told as such, with nothing kept.
TEST_F(ImportDataFilesTest, ALostReportLinkLeavesTheRowWaiting) {
  const auto ep = zzz::test::DatabaseEndpoint();
  if (!ep || ep->report_user.empty()) GTEST_SKIP() << "no report account configured";
  const std::string user = ep->report_user + "_" + Db().Entity();
  dac::TUniConnection killer;
  zzz::test::TestDatabases::Connect(killer);
  // Ends every link of the report account and waits until the server has.
  const auto end_report_links = [&] {
    dac::TUniQuery q;
    q.SetConnection(&killer);
    const std::string mine = "FROM information_schema.PROCESSLIST WHERE USER=" + SQLLiteral(user);
    q.SetSQL("SELECT ID " + mine);
    q.Open();
    std::vector<std::string> ids;
    for (q.First(); !q.Eof(); q.Next()) ids.push_back(q.Fields(0).AsString());
    q.Close();
    for (const std::string& id : ids) killer.ExecSQL("KILL CONNECTION " + id);
    q.SetSQL("SELECT COUNT(*) " + mine);
    for (int i = 0; i < 1000; ++i) {
      q.Open();
      const bool gone = q.Fields(0).AsInteger() == 0;
      q.Close();
      if (gone) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return !ids.empty();
  };
  const std::string book = Book({{"Docs", {{"Id", "Description"}, {"M1", "nuevo"}, {"", "segundo"}}},
                                 {"Lines", {{"Purchases_Sales_Id", "Line"}, {"*currentid*", "1"}}}});
  const auto seed = [&] {
    Exec("DELETE FROM *database*.[import_data_files]");
    Exec("DELETE FROM *database*.[purchases_sales_detail]");
    Exec("DELETE FROM *database*.[purchases_sales_master] WHERE [Id]<>'M1'");
    Exec("UPDATE *database*.[purchases_sales_master] SET [Description]='old' WHERE [Id]='M1'");
    Queue("L1", kDefinition, book);
  };
  const auto imported = [&] {
    return Value("SELECT [Description] FROM *database*.[purchases_sales_master] WHERE [Id]='M1'") + " | " +
           Value("SELECT COUNT(*) FROM *database*.[purchases_sales_master]") + " documents, " +
           Value("SELECT COUNT(*) FROM *database*.[purchases_sales_detail]") + " lines";
  };
  seed();
  importer.Execute_Bulk();
  ASSERT_EQ(Outcome("L1"), "70|OK: End~");
  const std::string clean = imported();
  ASSERT_EQ(clean, "nuevo | 2 documents, 1 lines");

  int lost = 0;
  for (int nth = 1; nth < 200; ++nth) {
    SCOPED_TRACE("report links ended before statement " + std::to_string(nth));
    seed();
    bool reached = false, ended = false;
    platform::ArmFaultHook(platform::FaultPoint::DbExecute, nth, [&] {
      reached = true;
      ended = end_report_links();
    });
    try {
      importer.Execute_Bulk();
    } catch (const std::exception&) {
    }
    platform::DisarmAllFaults();
    if (!reached) break;
    if (!ended) continue;
    ++lost;
    const std::string outcome = Outcome("L1");
    if (outcome.starts_with("9|Error: the report account could not connect: ")) {
      EXPECT_EQ(outcome.find("SQL:"), std::string::npos) << outcome;
      EXPECT_EQ(imported(), "old | 1 documents, 0 lines");
      continue;
    }
    if (outcome == "10|-") {
      EXPECT_EQ(imported(), "old | 1 documents, 0 lines");
      importer.Execute_Bulk();
    }
    EXPECT_EQ(Outcome("L1"), "70|OK: End~");
    EXPECT_EQ(imported(), clean);
  }
  EXPECT_GT(lost, 0) << "no statement met a report link to end";
}

}  // namespace
