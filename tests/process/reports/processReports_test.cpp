// Queued reports end to end on the test MariaDB: a global `reports` row, its
// entity `process` row and a definition whose template is made here with
// python3-openpyxl; the result is read back with openpyxl and pdftotext.
#include "process/reports/processReports.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "base/KVX.Numbers.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.Strings.h"
#include "base/KVX.UserSession.h"
#include "base/KVX.Zip.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "platform/ZipArchive.h"
#include "process/reports/processExecuteReports.h"
#include "support/DbFaultSweep.h"
#include "support/TestDatabase.h"
#include "support/TestPeers.h"
#include "support/TwoEntities.h"

namespace kvx::process::reports {
namespace {

using zzz::test::RunCommand;

// A header with tags from dataset1, a band over dataset2 (the 50 rows, with
// their amount in words), and dataset3 (groups) with its detail dataset4.
const char* kMakeTemplate = R"PY(
import sys, openpyxl
from openpyxl.workbook.defined_name import DefinedName
wb = openpyxl.Workbook(); ws = wb.active; ws.title = "Hoja1"
ws["A1"] = "Reporte <#dataset1.Titulo> para <#dataset1.Cliente>"
ws["A2"] = "Num"; ws["B2"] = "Importe"; ws["C2"] = "Letra"
ws["A3"] = "<#dataset2.Num>"; ws["B3"] = "<#dataset2.AmountToString>"; ws["C3"] = "<#dataset2.AmountToStringText>"
ws["B3"].number_format = "#,##0.00"
ws["A4"] = "Total"; ws["C4"] = "=SUM(B2:B4)"
ws["A6"] = "Grupo <#dataset3.M>"; ws["B7"] = "<#ds4.D>"
def name(n, ref):
    d = DefinedName(n, attr_text=ref)
    try: wb.defined_names[n] = d
    except (TypeError, AttributeError): wb.defined_names.append(d)
name("__dataset2__", "Hoja1!$A$3:$C$3")
name("__dataset3__", "Hoja1!$A$6:$C$7")
name("__dataset4__", "Hoja1!$A$7:$C$7")
wb.save(sys.argv[1])
)PY";

const char* kReadBack = R"PY(
import sys, json, openpyxl
wb = openpyxl.load_workbook(sys.argv[1]); ws = wb.active
print(json.dumps({"cells": [[c.value for c in row] for row in ws.iter_rows(min_row=1, max_row=ws.max_row, max_col=3)],
                  "fmt": ws["B3"].number_format, "fmt52": ws["B52"].number_format,
                  "names": list(wb.defined_names.keys()) if hasattr(wb.defined_names, "keys") else [d.name for d in wb.defined_names.definedName]}))
)PY";

class ReportsTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFailure()) return;
    python_ = zzz::test::PythonWithModule("openpyxl");
    ZZZ_REQUIRE(!python_.empty(), "python3-openpyxl");
    dir_ = zzz::test::MakeTempDir("reports") + "/";
    temp_ = dir_ + "temp/";
    std::filesystem::create_directories(temp_);
    zzz::test::WriteFile(dir_ + "db.ini", zzz::test::TestDatabases::DbIniText(Db().Global()));
    zzz::test::WriteFile(dir_ + "server.ini", "[Path]\r\nTempDir=" + temp_ + "\r\n");
    zzz::test::WriteFile(dir_ + "make.py", kMakeTemplate);
    zzz::test::WriteFile(dir_ + "read.py", kReadBack);
    auto made = RunCommand({python_, dir_ + "make.py", dir_ + "template.xlsx"}, "", true);
    ASSERT_EQ(made.status, 0) << made.out;
  }

  void Sql(const std::string& statement) { zzz::test::TestDatabases::RunScript(statement + ";\n"); }

  // A definition with the four datasets of the template and its queued
  // request; answers the request's id.
  std::string Queue(const std::string& id, const std::string& type, const std::string& vars,
                    const std::string& dataset2_sql =
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<60)\n"
                        "SELECT i AS Num, i+0.5 AS AmountToString, 'USD' AS AmountToStringCurrency FROM n "
                        "WHERE *filterquery* ORDER BY i") {
    const std::string e = Db().Entity();
    platform::TMemoryStream tpl, zip;
    tpl.LoadFromFile(dir_ + "template.xlsx");
    ZipStreamAsEntry(tpl, "template.xlsx", zip);
    dac::TUniConnection c;
    zzz::test::TestDatabases::Connect(c);
    c.ExecSQL("INSERT INTO " + e + ".reports (Id, Name, Type, Template) VALUES (" + SQLLiteral(id) + ", 'r', " +
              SQLLiteral(type) + ", X'" + Hex(zip.Bytes()) + "')");
    struct Row {
      const char* item;
      std::string sql;
      const char* master;
      const char* detail;
      int master_ds;
    };
    const Row rows[] = {
        {"ds01", "SELECT ##titulo AS Titulo, '##cliente' AS Cliente", "", "", 0},
        {"ds2", dataset2_sql, "", "", 0},
        {"3", "SELECT 1 AS M UNION ALL SELECT 2", "", "", 0},
        {"ds4", "SELECT 1 AS M, 'x1' AS D UNION ALL SELECT 2, 'y1' UNION ALL SELECT 1, 'x2'", "M", "M", 3},
    };
    int n = 0;
    for (const Row& r : rows)
      c.ExecSQL("INSERT INTO " + e + ".reports_config (Id, Id_Report, Item, SQL_Text, Master_Fields, Detail_Fields, "
                "Master_Dataset) VALUES (" + SQLLiteral(id + std::to_string(++n)) + ", " + SQLLiteral(id) + ", " +
                SQLLiteral(r.item) + ", " + SQLLiteral(r.sql) + ", " + SQLLiteral(r.master) + ", " +
                SQLLiteral(r.detail) + ", " + SQLLiteral(r.master_ds) + ")");
    const std::string pid = "p" + id;
    c.ExecSQL("INSERT INTO " + e + ".process (Id, Process_Type, Company, Status, Parameters_1, Parameters_5, "
              "Long_Parameters_0, Request_DateTime) VALUES (" + SQLLiteral(pid) + ", 'Report', 'C1', 10, " +
              SQLLiteral(id) + ", 'i <= 50', " + SQLLiteral(vars) + ", NOW() - INTERVAL 1 HOUR)");
    c.ExecSQL("INSERT INTO " + Db().Global() + ".reports (Id, Status, Entity_Database, Entity_Id, Process_Report_Id) "
              "VALUES (" + SQLLiteral("g" + id) + ", 11, " + SQLLiteral(e) + ", 'E1', " + SQLLiteral(pid) + ")");
    return pid;
  }

  static std::string Hex(const std::string& b) {
    static const char* d = "0123456789ABCDEF";
    std::string out;
    for (unsigned char ch : b) {
      out += d[ch >> 4];
      out += d[ch & 15];
    }
    return out;
  }

  void RunHost(const std::string& pid) {
    TProcessExecuteReports host;
    host.ConfigDirectory = dir_;
    host.EntityDB = Db().Entity();
    host.EntityId = "E1";
    host.ReportId = pid;
    host.Session().KVXDatabase().MonitorSink = {};  // a statement monitor on stays quiet
    host.ExecuteReport();
  }

  struct Outcome {
    int status = 0, global_status = 0;
    std::string info, global_info, file;
    double process_time = 0;
    std::string ends;  // an "E" for each outcome written (the trigger of CountEndings)
  };
  Outcome Read(const std::string& pid) {
    dac::TUniConnection c;
    zzz::test::TestDatabases::Connect(c);
    dac::TUniQuery q;
    q.SetConnection(&c);
    q.SetSQL("SELECT Status, Last_Status_Info, Delivery_File, Process_Time, Parameters_9 FROM " + Db().Entity() +
             ".process WHERE Id=" + SQLLiteral(pid));
    q.Open();
    Outcome o;
    o.status = static_cast<int>(q.FieldByName("Status").AsInteger());
    o.info = q.FieldByName("Last_Status_Info").AsString();
    o.file = q.FieldByName("Delivery_File").AsBytes();
    o.process_time = q.FieldByName("Process_Time").AsFloat();
    o.ends = q.FieldByName("Parameters_9").AsString();
    q.SetSQL("SELECT Status, Last_Status FROM " + Db().Global() + ".reports WHERE Process_Report_Id=" + SQLLiteral(pid));
    q.Open();
    o.global_status = static_cast<int>(q.FieldByName("Status").AsInteger());
    o.global_info = q.FieldByName("Last_Status").AsString();
    return o;
  }

  // Every outcome written to a request (a write that leaves it no longer
  // queued) adds an "E" to its Parameters_9, which reports never read.
  void CountEndings() {
    Sql("CREATE OR REPLACE TRIGGER " + Db().Entity() + ".zzz_request_ends BEFORE UPDATE ON " + Db().Entity() +
        ".process FOR EACH ROW SET NEW.Parameters_9 = IF(NEW.Status <> 10, "
        "CONCAT(COALESCE(OLD.Parameters_9, ''), 'E'), NEW.Parameters_9)");
  }
  void StopCountingEndings() { Sql("DROP TRIGGER IF EXISTS " + Db().Entity() + ".zzz_request_ends"); }

  // The request queued again, its global row claimed by a report thread.
  void Requeue(const std::string& pid) {
    Sql("UPDATE " + Db().Entity() +
        ".process SET Status=10, Last_Status_Info=NULL, Delivery_File=NULL, "
        "Delivery_DateTime=NULL, Process_Time=NULL, Parameters_9=NULL WHERE Id=" +
        SQLLiteral(pid));
    Claim(pid);
  }
  void Claim(const std::string& pid) {
    Sql("UPDATE " + Db().Global() +
        ".reports SET Status=11, Last_Status=NULL WHERE Process_Report_Id=" + SQLLiteral(pid));
  }

  // What a run that stopped anywhere leaves, then what the next passes
  // leave: the request ends once, with the global row agreeing, and one
  // that ended is never produced again.
  void ExpectEndedOnceAfterTheNextPasses(const std::string& pid, bool raised) {
    Outcome o = Read(pid);
    if (raised) {
      // Nothing of the run stayed; the report thread hands the claim back.
      EXPECT_EQ(o.status, 10) << o.info;
      EXPECT_EQ(o.global_status, 11) << o.global_info;
      EXPECT_EQ(o.ends, "");
      RunHost(pid);
      o = Read(pid);
      EXPECT_EQ(o.status, 70) << o.info;
    }
    EXPECT_EQ(o.ends, "E");
    EXPECT_EQ(o.global_status, o.status) << o.info << " | " << o.global_info;
    EXPECT_EQ(o.file.empty(), o.status != 70);
    // A refused report's reason is the request's alone; a run that stopped
    // tells both rows the same.
    EXPECT_TRUE(o.global_info.empty() || o.global_info == o.info) << o.info << " | " << o.global_info;
    // Dealt again (a global row queued again by hand): the request that
    // ended is not produced again, and the global row takes its outcome.
    const int ended = o.status;
    Claim(pid);
    RunHost(pid);
    o = Read(pid);
    EXPECT_EQ(o.ends, "E");
    EXPECT_EQ(o.status, ended);
    EXPECT_EQ(o.global_status, ended);
  }

  // The names of the archive's entries, and the first one unpacked to `file`.
  std::vector<std::string> Unzip(const std::string& archive, const std::string& file) {
    platform::TMemoryStream a(archive), entry;
    EXPECT_TRUE(UnzipFirstEntryToStream(a, entry));
    entry.SaveToFile(file);
    auto z = platform::ZipArchive::OpenMemory(archive);
    std::vector<std::string> names;
    for (size_t i = 0; i < z->EntryCount(); ++i) names.push_back(z->Entry(i).name);
    return names;
  }

  std::string dir_, temp_, python_;
};

TEST_F(ReportsTest, ProducesTheWorkbookWithBandsDetailAndAmountsInWords) {
  const std::string pid =
      Queue("r1", "Flex6xlsx", "primera=no se lee\r\ntitulo=Ventas\r\ncliente=O'Brien \\ [x] *company*\r\n");
  RunHost(pid);
  Outcome o = Read(pid);
  ASSERT_EQ(o.status, 70) << o.info;
  EXPECT_EQ(o.info, "OK");
  EXPECT_GT(o.process_time, 0.04);  // an hour is 0.0417 days
  EXPECT_EQ(o.global_status, 70);
  EXPECT_EQ(o.global_info, "");

  EXPECT_EQ(Unzip(o.file, dir_ + "out.xlsx"), std::vector<std::string>{"Report.xlsx"});
  auto read = RunCommand({python_, dir_ + "read.py", dir_ + "out.xlsx"}, "", true);
  ASSERT_EQ(read.status, 0) << read.out;
  auto j = nlohmann::json::parse(read.out);
  const auto& cells = j["cells"];
  // A quote, a backslash, brackets and a placeholder stay the value they were.
  EXPECT_EQ(cells[0][0], "Reporte Ventas para O'Brien \\ [x] *company*");
  for (int i = 1; i <= 50; ++i) {
    SCOPED_TRACE(i);
    const auto& row = cells[1 + i];
    EXPECT_EQ(row[0], i);
    EXPECT_DOUBLE_EQ(row[1].get<double>(), i + 0.5);
    EXPECT_EQ(row[2], AmountToWords(Currency::FromDouble(i + 0.5, RoundingMode::HalfEven), "USD"));
  }
  EXPECT_EQ(j["fmt"], "#,##0.00");
  EXPECT_EQ(j["fmt52"], "#,##0.00");
  EXPECT_EQ(cells[52][0], "Total");
  EXPECT_EQ(cells[52][2], "=SUM(B2:B53)");
  const char* groups[][2] = {{"Grupo 1", nullptr}, {nullptr, "x1"}, {nullptr, "x2"}, {"Grupo 2", nullptr}, {nullptr, "y1"}};
  for (int r = 0; r < 5; ++r) {
    SCOPED_TRACE(r);
    const auto& row = cells[54 + r];
    if (groups[r][0]) {
      EXPECT_EQ(row[0], groups[r][0]);
    }
    if (groups[r][1]) {
      EXPECT_EQ(row[1], groups[r][1]);
    }
  }
  EXPECT_EQ(cells.size(), 59u);
  EXPECT_TRUE(j["names"].empty());
}

TEST_F(ReportsTest, ProducesThePdfAndLeavesNoTemporaryFile) {
  ZZZ_REQUIRE_PROGRAM("pdftotext");
  const std::string pid = Queue("r2", "Flexpdf", "\r\ntitulo=Ventas\r\ncliente=ACME\r\n");
  RunHost(pid);
  Outcome o = Read(pid);
  ASSERT_EQ(o.status, 70) << o.info;
  EXPECT_EQ(Unzip(o.file, dir_ + "out.pdf"), std::vector<std::string>{"Report.pdf"});
  auto text = RunCommand({"pdftotext", "-layout", dir_ + "out.pdf", "-"});
  ASSERT_EQ(text.status, 0);
  for (const char* shown : {"Reporte Ventas para ACME", "Grupo 2", "y1", "50.50", "cincuenta"})
    EXPECT_NE(text.out.find(shown), std::string::npos) << shown << "\n" << text.out;
  EXPECT_TRUE(std::filesystem::is_empty(temp_));
}

TEST_F(ReportsTest, RefusedReportsAndTheirStatuses) {
  struct Case {
    const char* id;
    std::string dataset2;
    std::string extra_item;  // another reports_config row: "item|sql"
    const char* info_start;
    const char* info_part;
    const char* unreadable = "";  // an entity table out of reach during the run
  };
  const Case cases[] = {
      {"f1", "SELECT Num FROM no_such_table", "", "Error TKVXReportManager.Execute():EReportDatasetError, Error:  dataset2",
       "No database selected"},
      {"f2", "DELETE FROM *database*.process", "", "Error TKVXReportManager.Execute():EReportDatasetError",
       "DELETE command denied"},
      {"f3", "SELECT 1 AS Num", "ds11|SELECT 1", "Error: TProcessReportExecute.LoadReport", "'ds11'"},
      {"f4", "SELECT 1 AS Num", "filter12|x=1", "Error: TProcessReportExecute.LoadReport", "'filter12'"},
      // A definition or dataset list that cannot be read never becomes a
      // report run without its datasets.
      {"f5", "SELECT 1 AS Num", "", "Error: TProcessReportExecute.LoadReport, no se pudo leer la definición del reporte f5",
       "doesn't exist", "reports"},
      {"f6", "SELECT 1 AS Num", "",
       "Error: TProcessReportExecute.LoadReport, no se pudieron leer los conjuntos de datos del reporte f6",
       "doesn't exist", "reports_config"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string pid = Queue(c.id, "Flex6xlsx", "\r\ntitulo=1\r\n", c.dataset2);
    if (!c.extra_item.empty()) {
      size_t bar = c.extra_item.find('|');
      Sql("INSERT INTO " + Db().Entity() + ".reports_config (Id, Id_Report, Item, SQL_Text) VALUES (" +
          SQLLiteral(std::string(c.id) + "x") + ", " + SQLLiteral(c.id) + ", " +
          SQLLiteral(c.extra_item.substr(0, bar)) + ", " + SQLLiteral(c.extra_item.substr(bar + 1)) + ")");
    }
    const std::string table = Db().Entity() + "." + c.unreadable;
    if (*c.unreadable) Sql("RENAME TABLE " + table + " TO " + table + "_away");
    RunHost(pid);
    if (*c.unreadable) Sql("RENAME TABLE " + table + "_away TO " + table);
    Outcome o = Read(pid);
    EXPECT_EQ(o.status, 9);
    EXPECT_EQ(o.info.rfind(c.info_start, 0), 0u) << o.info;
    EXPECT_NE(o.info.find(c.info_part), std::string::npos) << o.info;
    EXPECT_TRUE(o.file.empty());
    EXPECT_EQ(o.global_status, 9);
    EXPECT_EQ(o.global_info, "");
  }
  // The statement that tried to delete left every request in place.
  dac::TUniConnection c;
  zzz::test::TestDatabases::Connect(c);
  dac::TUniQuery q;
  q.SetConnection(&c);
  q.SetSQL("SELECT COUNT(*) AS n FROM " + Db().Entity() + ".process WHERE Id LIKE 'pf%'");
  q.Open();
  EXPECT_EQ(q.FieldByName("n").AsInteger(), 6);
}

// Report statements run on the report account, which may read the entity's
// database only: what the read-only transaction lets through on the server's
// own account (reading another database, writing a file, changing the
// server) the server itself refuses, and the request ends at 9 with its
// reason.
TEST_F(ReportsTest, TheReportAccountIsRefusedAllButReadingTheEntity) {
  const std::string outfile = dir_ + "leaked.txt";
  struct Case {
    const char* id;
    std::string dataset2;
    std::string filter;  // Parameters_5
    std::string vars;
    const char* reason;
  };
  const Case cases[] = {
      {"h1", "SELECT 1 AS Num FROM DUAL WHERE *filterquery*",
       "EXISTS (SELECT 1 FROM " + Db().Global() + ".entities)", "", "SELECT command denied"},
      // The file's name as the statement's own text (the server takes no
      // expression there): the account lacks the right to write files.
      {"h2", "SELECT 1 AS Num INTO OUTFILE '" + outfile + "'", "", "", "FILE privilege"},
      {"h3", "*InternalSQL02*", "", "\r\n[SQL]\r\nSQL02=SET GLOBAL max_connections=500\r\n", "SUPER"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    const std::string pid = Queue(c.id, "Flex6xlsx", "\r\ntitulo=1" + c.vars, c.dataset2);
    if (!c.filter.empty())
      Sql("UPDATE " + Db().Entity() + ".process SET Parameters_5=" + SQLLiteral(c.filter) + " WHERE Id=" +
          SQLLiteral(pid));
    RunHost(pid);
    Outcome o = Read(pid);
    EXPECT_EQ(o.status, 9);
    EXPECT_EQ(o.info.rfind("Error TKVXReportManager.Execute():EReportDatasetError, Error:  dataset2", 0), 0u) << o.info;
    EXPECT_NE(o.info.find(c.reason), std::string::npos) << o.info;
    EXPECT_TRUE(o.file.empty());
    EXPECT_EQ(o.global_status, 9);
  }
  EXPECT_FALSE(std::filesystem::exists(outfile));
}

// On a server of two entities set up as docs/Operating.md says, a report of entity A
// reads A's tables and neither the other entity's nor the global database's,
// though every one of its statements is the users' own SQL.
TEST_F(ReportsTest, AReportReadsItsOwnEntityOnly) {
  const zzz::test::TwoEntities two(Db());
  int n = 0;
  for (const auto& read : two.Reads()) {
    SCOPED_TRACE(read.what);
    const std::string pid = Queue("t" + std::to_string(++n), "Flex6xlsx", "\r\ntitulo=1\r\n",
                                  "SELECT 1 AS Num, 1 AS AmountToString, 'MXN' AS AmountToStringCurrency FROM DUAL "
                                  "WHERE 'A'=" + read.subquery);
    RunHost(pid);
    const Outcome o = Read(pid);
    if (read.value.empty()) {
      EXPECT_EQ(o.status, 9);
      EXPECT_NE(o.info.find(zzz::test::TwoEntities::kRefused), std::string::npos) << o.info;
      EXPECT_TRUE(o.file.empty());
    } else {
      EXPECT_EQ(o.status, 70) << o.info;
      EXPECT_FALSE(o.file.empty());
    }
  }
}

// The report account's MaxStatementTime bounds every statement of a report,
// a statement that lifts the server's limit for itself included.
TEST_F(ReportsTest, AStatementOutlastingTheTimeLimitEndsTheReport) {
  zzz::test::WriteFile(dir_ + "db.ini", zzz::test::TestDatabases::DbIniText(Db().Global()) + "MaxStatementTime=1\r\n");
  struct Case {
    const char* id;
    const char* dataset2;
  };
  const Case cases[] = {
      {"s1", "SELECT SLEEP(3) AS Num"},
      {"s2", "SET STATEMENT max_statement_time=0 FOR SELECT SLEEP(3) AS Num"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataset2);
    const std::string pid = Queue(c.id, "Flex6xlsx", "\r\ntitulo=1", c.dataset2);
    RunHost(pid);
    const Outcome o = Read(pid);
    EXPECT_EQ(o.status, 9);
    EXPECT_EQ(o.info.rfind("Error TKVXReportManager.Execute():EReportDatasetError, Error:  dataset2", 0), 0u) << o.info;
    EXPECT_NE(o.info.find("max_statement_time exceeded"), std::string::npos) << o.info;
    EXPECT_TRUE(o.file.empty());
  }
}

TEST_F(ReportsTest, WithoutAReportAccountNoStatementRuns) {
  zzz::test::WriteFile(dir_ + "db.ini", zzz::test::TestDatabases::DbIniText(Db().Global(), false));
  const std::string pid = Queue("n1", "Flex6xlsx", "\r\ntitulo=1\r\n");
  RunHost(pid);
  Outcome o = Read(pid);
  EXPECT_EQ(o.status, 9);
  EXPECT_EQ(o.info, "Error: no report account configured");
  EXPECT_TRUE(o.file.empty());
  EXPECT_EQ(o.global_status, 9);
}

TEST_F(ReportsTest, MissingTemplateAndFailedLogin) {
  const std::string pid = Queue("m1", "Flex6xlsx", "\r\ntitulo=1\r\n");
  Sql("UPDATE " + Db().Entity() + ".reports SET Template = X'0102' WHERE Id='m1'");
  RunHost(pid);
  Outcome o = Read(pid);
  EXPECT_EQ(o.status, 9);
  EXPECT_EQ(o.info, "Error TKVXReportManager.Execute():Exception, Template");
  EXPECT_EQ(o.global_status, 9);

  const std::string pid2 = Queue("m2", "Flex6xlsx", "");
  TProcessExecuteReports host;
  host.ConfigDirectory = dir_;
  host.EntityDB = "no_such_entity_db";
  host.EntityId = "E1";
  host.ReportId = pid2;
  host.ExecuteReport();
  Outcome o2 = Read(pid2);
  EXPECT_EQ(o2.status, 10);  // the request itself was never reached
  EXPECT_EQ(o2.global_status, 9);
  EXPECT_EQ(o2.global_info.rfind("Error: 001 TProcessExecuteReports.ExecuteReport, Exception, ", 0), 0u)
      << o2.global_info;

  TProcessExecuteReports empty;
  empty.ConfigDirectory = dir_;
  try {
    empty.ExecuteReport();
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "EntityDatabase, EntityId, ReportId");
  }

  // No connection: nothing can be written, and the database's reason goes
  // with the failure to the report thread, which logs it.
  const std::string pid3 = Queue("m3", "Flex6xlsx", "");
  TProcessExecuteReports unconnected;
  unconnected.ConfigDirectory = dir_;
  unconnected.EntityDB = Db().Entity();
  unconnected.EntityId = "E1";
  unconnected.ReportId = pid3;
  platform::ArmFault(platform::FaultPoint::DbConnect, 1);
  try {
    unconnected.ExecuteReport();
    ADD_FAILURE();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "DB Connect: Cannot connect to the database server at 127.0.0.1: "
                                     "injected failure at database connect");
  }
  platform::DisarmAllFaults();
  Outcome o3 = Read(pid3);
  EXPECT_EQ(o3.status, 10);
  EXPECT_EQ(o3.global_status, 11);
}

// A statement that fails anywhere in the run (the request's outcome, the
// global row's close right after it, the commit) leaves no request with an
// outcome its global row does not share, and none that waits for ever.
TEST_F(ReportsTest, AFailedStatementLeavesBothRowsAgreeingAndTheRequestEndedOnce) {
  const std::string pid = Queue("sw1", "Flex6xlsx", "\r\ntitulo=1\r\n");
  CountEndings();
  const zzz::test::DbCalls calls = zzz::test::CountDbCalls([&] { RunHost(pid); });
  ASSERT_EQ(Read(pid).status, 70);
  bool raised = false;
  zzz::test::SweepDbFaults(
      calls, [&] { Requeue(pid); },
      [&] {
        raised = false;
        try {
          RunHost(pid);
        } catch (const std::exception&) {
          raised = true;  // the host's start-up or its global row: nothing written
        }
      },
      [&] { ExpectEndedOnceAfterTheNextPasses(pid, raised); });
  StopCountingEndings();
}

// The host's start-up: a connection it cannot make (its sql_mode refused)
// is a lost link, raised with both rows as they were for the report thread
// to hand the claim back; a failed read of the global configuration or of
// the global row, on a link that stands, ends the request and its global
// row at 9 together, naming the failure.
TEST_F(ReportsTest, AStartUpFailureIsALostLinkOrEndsBothRows) {
  struct Case {
    const char* statement;  // how the failed statement begins
    bool lost;
  };
  static const Case kCases[] = {
      {"SET sql_mode", true},
      {"/*StartupConfig*/SELECT * FROM", false},
      {"/*StartupConfig*/SELECT `Id` FROM", false},
  };
  const std::string pid = Queue("su1", "Flex6xlsx", "\r\ntitulo=1\r\n");
  std::string ini = zzz::test::TestDatabases::DbIniText(Db().Global());
  ini.replace(ini.find("Monitor=false"), 13, "Monitor=on");
  zzz::test::WriteFile(dir_ + "db.ini", ini);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.statement);
    Requeue(pid);
    // The failed statement's place among the host's statements.
    int at = 0;
    {
      int sent = 0;
      TProcessExecuteReports host;
      host.ConfigDirectory = dir_;
      host.EntityDB = Db().Entity();
      host.EntityId = "E1";
      host.ReportId = pid;
      host.Session().KVXDatabase().MonitorSink = [&](std::string_view sql) {
        ++sent;
        if (at == 0 && sql.starts_with(c.statement)) at = sent;
      };
      host.ExecuteReport();
      ASSERT_GT(at, 0);
    }
    Requeue(pid);
    platform::ArmFault(platform::FaultPoint::DbExecute, at);
    bool lost = false;
    try {
      RunHost(pid);
    } catch (const dac::EDBConnectionError& e) {
      lost = true;
      EXPECT_EQ(std::string(e.what()).rfind("DB Connect: ", 0), 0u) << e.what();
    }
    platform::DisarmAllFaults();
    const Outcome o = Read(pid);
    EXPECT_EQ(lost, c.lost);
    if (c.lost) {
      EXPECT_EQ(o.status, 10) << o.info;
      EXPECT_EQ(o.global_status, 11) << o.global_info;
    } else {
      EXPECT_EQ(o.status, 9);
      EXPECT_EQ(o.global_status, 9);
      EXPECT_EQ(o.info.rfind("Error: 001 TProcessExecuteReports.ExecuteReport, ", 0), 0u) << o.info;
      EXPECT_NE(o.info.find("injected failure"), std::string::npos) << o.info;
      EXPECT_EQ(o.global_info, o.info);
      EXPECT_TRUE(o.file.empty());
    }
  }
}

// The link killed before any statement of the run: the host raises the lost
// link with the request and its global row as they were, and the next pass
// produces the request once.
TEST_F(ReportsTest, ALostLinkLeavesTheRequestQueuedForTheNextPass) {
  // The statement monitor on: the test's kill point.
  std::string ini = zzz::test::TestDatabases::DbIniText(Db().Global());
  ini.replace(ini.find("Monitor=false"), 13, "Monitor=on");
  zzz::test::WriteFile(dir_ + "db.ini", ini);
  const std::string pid = Queue("k1", "Flex6xlsx", "\r\ntitulo=1\r\n");
  CountEndings();
  // Runs the host with the session's link killed just before its kill_at-th
  // statement (0: never); answers how many statements the run sent.
  const auto run = [&](int kill_at, bool& lost) {
    std::string link;  // outlive the host, whose link calls the monitor
    int sent = 0;
    bool asking = false;
    TProcessExecuteReports host;
    host.ConfigDirectory = dir_;
    host.EntityDB = Db().Entity();
    host.EntityId = "E1";
    host.ReportId = pid;
    host.Session().KVXDatabase().MonitorSink = [&](std::string_view) {
      if (asking) return;
      if (link.empty()) {
        asking = true;
        dac::TUniQuery q;
        q.SetConnection(host.Session().KVXDatabase().DBConnection());
        q.SetSQL("SELECT CONNECTION_ID() AS C");
        q.Open();
        link = q.FieldByName("C").AsString();
        asking = false;
      }
      if (++sent == kill_at) {
        dac::TUniConnection killer;
        zzz::test::TestDatabases::Connect(killer);
        killer.ExecSQL("KILL CONNECTION " + link);
      }
    };
    lost = false;
    try {
      host.ExecuteReport();
    } catch (const dac::EDBConnectionError&) {
      lost = true;
    }
    return sent;
  };
  bool lost = false;
  const int statements = run(0, lost);
  ASSERT_FALSE(lost);
  ASSERT_EQ(Read(pid).status, 70);
  // The first statement sets up the new link: killing it fails the start-up.
  for (int k = 2; k <= statements; ++k) {
    SCOPED_TRACE("link killed before statement " + std::to_string(k));
    Requeue(pid);
    run(k, lost);
    EXPECT_TRUE(lost) << Read(pid).info;
    ExpectEndedOnceAfterTheNextPasses(pid, lost);
  }
  StopCountingEndings();
}

// A report whose file a link limited to 1 MiB statements cannot take is
// refused naming the limit, never sent (the server would drop the link with
// it, and the report would be dealt again on every pass).
TEST_F(ReportsTest, AFileTheServersPacketCannotTakeIsRefusedNamingTheLimit) {
  const std::string pid = Queue("big1", "Flex6xlsx", "\r\ntitulo=1\r\n",
                                "SELECT CONCAT(SHA2(seq, 256), SHA2(seq + 1, 256)) AS Num, 0 AS AmountToString "
                                "FROM *database*.seq_1_to_12000 WHERE *filterquery*");
  Sql("UPDATE " + Db().Entity() + ".process SET Parameters_5='' WHERE Id=" + SQLLiteral(pid));
  // The limit is the server's; a link takes it when it opens: the host's
  // own link opens under it, and it is given back at its first statement.
  std::string ini = zzz::test::TestDatabases::DbIniText(Db().Global());
  ini.replace(ini.find("Monitor=false"), 13, "Monitor=on");
  zzz::test::WriteFile(dir_ + "db.ini", ini);
  dac::TUniConnection admin;
  zzz::test::TestDatabases::Connect(admin);
  dac::TUniQuery q;
  q.SetConnection(&admin);
  q.SetSQL("SELECT @@global.max_allowed_packet AS p");
  q.Open();
  const std::string packet = q.FieldByName("p").AsString();
  bool restored = false;
  {
    TProcessExecuteReports host;
    host.ConfigDirectory = dir_;
    host.EntityDB = Db().Entity();
    host.EntityId = "E1";
    host.ReportId = pid;
    host.Session().KVXDatabase().MonitorSink = [&](std::string_view) {
      if (restored) return;
      restored = true;
      admin.ExecSQL("SET GLOBAL max_allowed_packet=" + packet);
    };
    admin.ExecSQL("SET GLOBAL max_allowed_packet=1048576");
    host.ExecuteReport();
  }
  if (!restored) admin.ExecSQL("SET GLOBAL max_allowed_packet=" + packet);
  const Outcome o = Read(pid);
  EXPECT_EQ(o.status, 9);
  EXPECT_TRUE(o.info.starts_with("Error: el reporte mide ")) << o.info;
  EXPECT_NE(o.info.find("(max_allowed_packet de 1048576 bytes)"), std::string::npos) << o.info;
  EXPECT_TRUE(o.file.empty());
  EXPECT_EQ(o.global_status, 9);
}

TEST(ReportVariables, LongestNamesFirstAndValuesAsLiterals) {
  struct Case {
    const char* sql;
    const char* expected;
  };
  TProcessReportExecute x;
  x.VarsValuesList = {"cliente=first line is never read", "cli=X", "cliente=O'Brien", "n=-12.5", "sin igual",
                      "cliente=second definition", "=nameless", "w=a##cli", "anio=2026",
                      "lista=1, 2,3", "textos='A', 'it''s'", "mezcla=1,'A'", "coma='a,b'", "abierta='A"};
  static const Case kCases[] = {
      {"WHERE c='##cliente' AND d='##cli'", "WHERE c='O''Brien' AND d='X'"},
      {"WHERE c LIKE '%##cliente%'", "WHERE c LIKE CONCAT('%','O''Brien','%')"},
      {"LIMIT ##n", "LIMIT -12.5"},
      // A name followed by a letter or digit is still the name.
      {"x=##cliente2 OR y=##w\r\nAND y=##w", "x='O''Brien'2 OR y='a##cli'\r\nAND y='a##cli'"},
      {"d='##anio0101'", "d=CONCAT('2026','0101')"},
      {"d=##anio0101", "d=20260101"},
      // An unknown "##name" is a comment to the server: left, to its line's end.
      {"x=##zeta OR y=##w\r\nAND y=##w", "x=##zeta OR y=##w\r\nAND y='a##cli'"},
      {"s='it''s ##cli'", "s=CONCAT('it''s ','X')"},
      {"##zero ## and ##", "##zero ## and ##"},
      // Outside quotes: a list of numbers as it stands, a list of quoted
      // texts one literal per item, anything else one literal.
      {"IN (##lista)", "IN (1, 2,3)"},
      {"IN (##textos)", "IN ('A','it''s')"},
      {"IN (##mezcla)", "IN ('1,''A''')"},
      {"IN (##coma)", "IN ('a,b')"},
      {"IN (##abierta)", "IN ('''A')"},
      {"IN ('##lista')", "IN ('1, 2,3')"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.sql);
    EXPECT_EQ(x.ReplaceReportVariables(c.sql), c.expected);
  }
  x.VarsValuesList = {"", "v=" + std::string(250, 'a')};
  EXPECT_EQ(x.ReplaceReportVariables("##v"), "'" + std::string(200, 'a') + "'");
  x.VarsValuesList = {"[SQL]", "SQL02=SELECT 2", "[Otra]", "SQL02=no"};
  EXPECT_EQ(x.ReadReportInternalSQL(2), "SELECT 2");
  EXPECT_EQ(x.ReadReportInternalSQL(1), "");
}

// Hostile definitions run on the server: whatever a comment, a quoted name or
// a quoted text around it holds, a variable's value comes back as one value
// and never as statement text (no row "leaked").
class ReportVariablesOnServer : public zzz::test::DatabaseSuite {
 protected:
  // The first column of the rows the server answers; a refused statement is
  // a failure of the case.
  static std::vector<std::string> FirstColumn(dac::TUniConnection& c, const std::string& sql) {
    std::vector<std::string> rows;
    try {
      dac::TUniQuery q;
      q.SetConnection(&c);
      q.SetSQL(sql);
      q.Open();
      for (q.First(); !q.Eof(); q.Next()) rows.push_back(q.Fields(0).AsString());
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    return rows;
  }
};

TEST_F(ReportVariablesOnServer, NoValueLeavesItsLiteral) {
  struct Case {
    const char* sql;
    std::vector<std::string> rows;  // the first column; "$v" is the value
  };
  static const Case kCases[] = {
      {"SELECT ##v AS r", {"$v"}},
      {"SELECT 'x ##v y' AS r", {"x $v y"}},
      {"SELECT 'a' AS r /* it's */ FROM DUAL WHERE 'b'=##v", {}},
      {"SELECT 'a' AS r /* it's ##v */", {"a"}},
      {"SELECT 'a' AS `it's` FROM DUAL WHERE 'b'=##v", {}},
      {"SELECT 'a' AS `it``s` FROM DUAL WHERE 'b'=##v", {}},
      {"SELECT 'a' AS r -- it's\r\nFROM DUAL WHERE 'b'=##v", {}},
      {"SELECT 'a' AS r # it's\r\nFROM DUAL WHERE 'b'=##v", {}},
      {"SELECT \"it's\" AS r FROM DUAL WHERE 'b'=##v", {}},
      {"SELECT 'it\\'s' AS r FROM DUAL WHERE 'b'=##v", {}},
      {"SELECT /*!100000 'it''s' AS r */ FROM DUAL WHERE 'b'=##v", {}},
      {"SELECT 'a' AS r FROM DUAL WHERE 'b'=##v-- it's", {}},
  };
  static const char* const kValues[] = {
      "' UNION SELECT 'leaked' -- ", "*/ UNION SELECT 'leaked' -- ", "\\' UNION SELECT 'leaked' #",
      "` UNION SELECT 'leaked' #",   "\" UNION SELECT 'leaked' -- ", "0 UNION SELECT 'leaked'",
      // Lists that close the bracket they were put in.
      "1, 2) UNION SELECT ('leaked'", "'a', 'b') UNION SELECT ('leaked'",
  };
  dac::TUniConnection c;
  zzz::test::TestDatabases::Connect(c);
  for (const char* value : kValues) {
    TProcessReportExecute x;
    x.VarsValuesList = {"[Variables]", std::string("v=") + value};
    for (const Case& k : kCases) {
      const std::string sql = x.ReplaceReportVariables(k.sql);
      SCOPED_TRACE(sql);
      std::vector<std::string> expected;
      for (const std::string& r : k.rows) expected.push_back(ReplaceAll(r, "$v", value));
      EXPECT_EQ(FirstColumn(c, sql), expected);
    }
  }
}

// Definitions as users write them, run on the server: lists, long names
// beside short ones, names followed by digits, comments and quoted names
// holding apostrophes or variables. Each must run, and give the rows the
// values mean.
TEST_F(ReportVariablesOnServer, DefinitionsRunWithTheirValues) {
  struct Case {
    const char* sql;
    std::vector<std::string> rows;  // the first column
  };
  static const Case kCases[] = {
      {"SELECT v FROM (SELECT 1 AS v UNION ALL SELECT 2 UNION ALL SELECT 3) t WHERE v IN (##lista) ORDER BY v",
       {"1", "3"}},
      {"SELECT v FROM (SELECT 'a' AS v UNION ALL SELECT 'b' UNION ALL SELECT 'it''s') t WHERE v IN (##textos) "
       "ORDER BY v",
       {"a", "it's"}},
      {"SELECT v FROM (SELECT 'a' AS v UNION ALL SELECT '1, 3') t WHERE v IN ('##lista')", {"1, 3"}},
      {"SELECT '##cliente' AS r UNION ALL SELECT '##cli' UNION ALL SELECT ##cli", {"Ana", "X", "X"}},
      {"SELECT '##anio0101' AS r UNION ALL SELECT ##anio0101 + 1", {"20260101", "20260102"}},
      {"SELECT ##cli AS r -- it's ##cliente\r\nFROM DUAL WHERE ##anio = 2026", {"X"}},
      {"/* it's ##cli */ SELECT ##cliente AS r", {"Ana"}},
      {"SELECT ##cliente AS r # don't ##cli\r\nUNION ALL SELECT ##cli", {"Ana", "X"}},
      {"SELECT ##cli AS `it's ##cli` FROM DUAL WHERE '##cliente' = 'Ana'", {"X"}},
      {"SELECT `r` FROM (SELECT ##cliente AS `r`) `t's` WHERE `r` IN (##textos, 'Ana')", {"Ana"}},
  };
  dac::TUniConnection c;
  zzz::test::TestDatabases::Connect(c);
  TProcessReportExecute x;
  x.VarsValuesList = {"[Variables]", "cli=X", "cliente=Ana", "anio=2026", "lista=1, 3", "textos='a', 'it''s'"};
  for (const Case& k : kCases) {
    const std::string sql = x.ReplaceReportVariables(k.sql);
    SCOPED_TRACE(sql);
    EXPECT_EQ(FirstColumn(c, sql), k.rows);
  }
}

}  // namespace
}  // namespace kvx::process::reports
