// Yendrix retirement-plan retentions on the test MariaDB: requests with
// zipped workbooks written by openpyxl become retention records in the four
// tables, numbered by the company's counter; test runs, blank rows, missing
// columns, cells that do not read and a database failure at every point.
#include "addons/yendrix/addon_Yendrix_processUtilities.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.LocalTime.h"
#include "support/DbFaultSweep.h"
#include "support/StatementFiles.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

using kvx::SQLLiteral;
using nlohmann::json;
namespace files = zzz::test::statements;

const std::vector<std::string> kHeadings = {
    "FechaExp", "Description", "CveRetenc", "DescRetenc", "Nacionalidad", "RFCRecep", "NomDenRazSocR", "CURPR",
    "NumRegldTrib", "MesIni", "MesFin", "Ejerc", "montoTotOperacion", "montoTotGrav", "montoTotExent", "montTotRet",
    "BaseRet", "Impuesto", "montoRet", "TipoPagoRet", "SistemaFinanc", "MontTotAportAnioInmAnterior",
    "MontIntRealesDevengAniooInmAnt", "HuboRetirosAnioInmAntPer", "MontTotRetiradoAnioInmAntPer",
    "MontTotExentRetiradoAnioInmAnt", "MontTotExedenteAnioInmAnt", "HuboRetirosAnioInmAnt",
    "MontTotRetiradoAnioInmAnt", "NumReferencia", "TipoAportacionODeposito", "MontAportODep", "RFCFiduciaria"};

// A row for receiver `rfc`, with `cells` in place of the usual values.
json Row(const std::string& rfc, std::map<std::string, json> cells = {}) {
  std::map<std::string, json> v = {
      {"FechaExp", "D:2024-03-15"}, {"Description", "Plan " + rfc}, {"CveRetenc", "16"},
      {"DescRetenc", "Retiro"}, {"Nacionalidad", "Nacional"}, {"RFCRecep", rfc}, {"NomDenRazSocR", "Nombre"},
      {"CURPR", nullptr}, {"NumRegldTrib", nullptr}, {"MesIni", 1}, {"MesFin", 12}, {"Ejerc", 2023},
      {"montoTotOperacion", 10000}, {"montoTotGrav", 8000}, {"montoTotExent", 2000}, {"montTotRet", 1600},
      {"BaseRet", 8000}, {"Impuesto", "01"}, {"montoRet", 1600}, {"TipoPagoRet", "Pago definitivo"},
      {"SistemaFinanc", "SI"}, {"MontTotAportAnioInmAnterior", 5000}, {"MontIntRealesDevengAniooInmAnt", 120.5},
      {"HuboRetirosAnioInmAntPer", "NO"}, {"MontTotRetiradoAnioInmAntPer", 0},
      {"MontTotExentRetiradoAnioInmAnt", nullptr}, {"MontTotExedenteAnioInmAnt", nullptr},
      {"HuboRetirosAnioInmAnt", "NO"}, {"MontTotRetiradoAnioInmAnt", nullptr}, {"NumReferencia", "REF-" + rfc},
      {"TipoAportacionODeposito", "a"}, {"MontAportODep", 250.75}, {"RFCFiduciaria", "FID010101AAA"}};
  for (auto& [k, x] : cells) v[k] = x;
  json row = json::array();
  for (const std::string& h : kHeadings) row.push_back(v.at(h));
  return row;
}

class YendrixTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ZZZ_REQUIRE(!files::Python().empty(), "python3 with openpyxl");
    dir_ = zzz::test::MakeTempDir("yendrix") + "/";
    controller_.TempDirectory = dir_ + "tmp/";
    controller_.ConfigDirectory = dir_;
    zzz::test::UseTestDatabases(session_, Db(), &controller_, "E1");
    std::filesystem::create_directories(controller_.TempDirectory + "E1");
    session_.ParametersDatabaseSet("[YENDRIX]\nTestReceiverRFC=TST010101AAA\n");
    Seed();
  }
  void TearDown() override {
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }

  void Exec(const std::string& sql) {
    dac::TUniQuery q;
    ASSERT_EQ(session_.ExecuteQuery(&q, sql), "OK") << sql;
  }
  std::vector<std::string> Column(const std::string& sql) {
    dac::TUniQuery q;
    EXPECT_EQ(session_.OpenDataset(&q, sql, "", "", ""), "OK") << sql;
    std::vector<std::string> out;
    for (q.First(); !q.Eof(); q.Next()) out.push_back(q.Fields(0).IsNull() ? "<null>" : q.Fields(0).AsString());
    return out;
  }
  std::string Value(const std::string& sql) {
    auto v = Column(sql);
    return v.empty() ? "<no row>" : v[0];
  }

  void Seed() {
    for (const char* table : {"process", "attachments", "next_numbers", "contacts_legal_entities",
                              "sat_cfdi_retenciones_pagos_master", "sat_cfdi_retenciones_pagos_detail",
                              "sat_cfdi_retenciones_pagos_retiros", "sat_cfdi_retenciones_pagos_retiros_detail"})
      Exec(std::string("DELETE FROM *database*.[") + table + "]");
    Exec("INSERT INTO *database*.[contacts_legal_entities] ([Id],[Company],[Name],[Tax_Id]) VALUES "
         "('K1','C1','Uno','AAA010101AAA'),('KT','C1','Prueba','TST010101AAA'),('K2','C2','Otra','BBB010101BBB')");
  }

  std::string Book(const std::vector<json>& rows, const std::vector<std::string>& headings = kHeadings) {
    json sheet = json::array({headings});
    for (const json& r : rows) sheet.push_back(r);
    return files::Xlsx(sheet, dir_ + "b" + std::to_string(++books_) + ".xlsx");
  }
  // `code` as the front end wrote it.
  void Queue(const std::string& id, const std::vector<std::pair<std::string, std::string>>& books,
             const std::string& parameter = "", const char* code = "Layout_Yendrix_PlanesdeRetiro") {
    Exec("INSERT INTO *database*.[process] ([Id],[Process_Type],[Parameters_0],[Parameters_1],[Status],[Company],"
         "[Request_DateTime]) VALUES (" +
         SQLLiteral(id) + ",'Addons'," + SQLLiteral(code) + "," + SQLLiteral(parameter) +
         ",10,'C1','2024-03-01 10:00:00')");
    const std::string zip = files::Zip(books);
    std::string hex;
    for (unsigned char c : zip) hex += "0123456789ABCDEF"[c >> 4], hex += "0123456789ABCDEF"[c & 15];
    Exec("INSERT INTO *database*.[attachments] ([Id],[Link_Id],[File]) VALUES (" + SQLLiteral("A" + id) + "," +
         SQLLiteral(id) + ",X'" + hex + "')");
  }
  std::string Run() {
    kvx::addons::Taddon_Yendrix_processUtilities addon;
    addon.SetKVXUserSession(&session_);
    return addon.Execute_Bulk();
  }
  std::string Status(const std::string& id) {
    return Value("SELECT CONCAT([Status],' ',[Last_Status_Info]) FROM *database*.[process] WHERE [Id]=" +
                 SQLLiteral(id));
  }
  std::string Records() {
    return Value("SELECT CONCAT_WS('/', (SELECT COUNT(*) FROM *database*.[sat_cfdi_retenciones_pagos_master]), "
                 "(SELECT COUNT(*) FROM *database*.[sat_cfdi_retenciones_pagos_detail]), "
                 "(SELECT COUNT(*) FROM *database*.[sat_cfdi_retenciones_pagos_retiros]), "
                 "(SELECT COUNT(*) FROM *database*.[sat_cfdi_retenciones_pagos_retiros_detail]))");
  }
  std::string Counter() { return Value("SELECT [Sat_Cfdi_Retenciones_Pagos] FROM *database*.[next_numbers]"); }

  kvx::TKVXServerController controller_;
  kvx::TKVXUserSession session_;
  std::string dir_;
  int books_ = 0;
};

// Two requests of one company: numbered in order from a new counter row; a
// known receiver's record at 10, an unknown one's at 9; every column in its
// table, the empty cells at the layout's empty values, a blank row skipped.
TEST_F(YendrixTest, RowsBecomeNumberedRecordsInTheFourTables) {
  Queue("R1", {{"uno.xlsx", Book({Row("AAA010101AAA", {{"FechaExp", nullptr}, {"MesFin", nullptr}}),
                                  json::array(), Row("ZZZ010101ZZZ", {{"Nacionalidad", "Extranjero"}})})}});
  Queue("R2", {{"dos.xlsx", Book({Row("AAA010101AAA", {{"Nacionalidad", "extranjero"}})})}});
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Status("R1"), "70 OK");
  EXPECT_EQ(Status("R2"), "70 OK");
  EXPECT_EQ(Records(), "3/3/3/3");
  EXPECT_EQ(Value("SELECT CONCAT_WS(' ',[Company],[Sat_Cfdi_Retenciones_Pagos]) FROM *database*.[next_numbers]"),
            "C1 3");
  const std::string run_day =
      kvx::FormatDateTime("yyyy-mm-dd", std::floor(kvx::process::CfdiNow(session_))) + " 00:00:00";
  EXPECT_EQ(Column("SELECT CONCAT_WS('|',[Number],[User_Field4],[Status],[Receptor_Contact_Legal_Entity_Id],"
                   "[Type_Code],[RetirosActivos],[Extranjero],[DateTime],[MesIni],IFNULL([MesFin],'null'),[Ejerc],"
                   "[User_Field1],[Description],[montoTotRet],[Company]) FROM "
                   "*database*.[sat_cfdi_retenciones_pagos_master] ORDER BY [Number]"),
            (std::vector<std::string>{
                "1|R1|10|K1|RetPa|1|0|" + run_day + "|1|null|2023|AAA010101AAA|Plan AAA010101AAA|1600.0000|C1",
                "2|R1|9||RetPa|1|1|2024-03-15 00:00:00|1|12|2023|ZZZ010101ZZZ|Plan ZZZ010101ZZZ|1600.0000|C1",
                "3|R2|10|K1|RetPa|1|0|2024-03-15 00:00:00|1|12|2023|AAA010101AAA|Plan AAA010101AAA|1600.0000|C1"}));
  EXPECT_EQ(Value("SELECT CONCAT_WS('|',d.[Company],d.[BaseRet],d.[Impuesto],d.[montoRet],d.[TipoPagoRet],"
                  "p.[Company],p.[SistemaFinanc],p.[MontIntRealesDevengAniooInmAnt],p.[MontTotExedenteAnioInmAnt],"
                  "p.[NumReferencia],l.[Company],l.[TipoAportacionODeposito],l.[MontAportODep],l.[RFCFiduciaria]) "
                  "FROM *database*.[sat_cfdi_retenciones_pagos_master] m "
                  "JOIN *database*.[sat_cfdi_retenciones_pagos_detail] d ON d.[Sat_Cfdi_Retenciones_Pagos_Id]=m.[Id] "
                  "JOIN *database*.[sat_cfdi_retenciones_pagos_retiros] p ON p.[sat_cfdi_retenciones_pagos_Id]=m.[Id] "
                  "JOIN *database*.[sat_cfdi_retenciones_pagos_retiros_detail] l ON "
                  "l.[sat_cfdi_retenciones_pagos_retiros_Id]=p.[Id] WHERE m.[Number]=1"),
            "C1|8000.0000|01|1600.0000|Pago definitivo|C1|SI|120.5000|0.0000|REF-AAA010101AAA|C1|a|250.7500|"
            "FID010101AAA");
}

// The queue takes a code in other case or with a trailing blank, as the
// database compares it, and answers each request so taken: five such
// requests, the most a run takes, leave the next run to the later ones.
TEST_F(YendrixTest, CodesInOtherCaseOrWithATrailingBlankBlockNoLaterRequest) {
  const std::string book = Book({Row("AAA010101AAA")});
  for (int n = 1; n <= 5; ++n)
    Queue("R" + std::to_string(n), {{"uno.xlsx", book}}, "",
          n % 2 ? "layout_yendrix_planesderetiro" : "Layout_Yendrix_PlanesdeRetiro ");
  Queue("R6", {{"uno.xlsx", book}});
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Value("SELECT [Status] FROM *database*.[process] WHERE [Id]='R6'"), "10");
  EXPECT_EQ(Run(), "OK");
  for (int n = 1; n <= 6; ++n) EXPECT_EQ(Status("R" + std::to_string(n)), "70 OK") << n;
  EXPECT_EQ(Records(), "6/6/6/6");
}

// A test run, asked for in any case, looks every receiver up by the test RFC
// and leaves its records at 9 so that nothing is stamped; without the
// setting it is refused.
TEST_F(YendrixTest, ATestRunWritesItsRecordsAt9) {
  Queue("R1", {{"uno.xlsx", Book({Row("AAA010101AAA"), Row("ZZZ010101ZZZ")})}}, " test ");
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Status("R1"),
            "70 OK: corrida de prueba: 2 registros en estado 9 con el receptor de prueba TST010101AAA; no se timbran");
  EXPECT_EQ(Column("SELECT CONCAT_WS('|',[Status],[Receptor_Contact_Legal_Entity_Id],[User_Field1]) FROM "
                   "*database*.[sat_cfdi_retenciones_pagos_master] ORDER BY [Number]"),
            (std::vector<std::string>{"9|KT|AAA010101AAA", "9|KT|ZZZ010101ZZZ"}));

  Seed();
  session_.ParametersDatabaseSet("[YENDRIX]\n");
  Queue("R1", {{"uno.xlsx", Book({Row("AAA010101AAA")})}}, "TEST");
  Run();
  session_.ParametersDatabaseSet("[YENDRIX]\nTestReceiverRFC=TST010101AAA\n");
  EXPECT_EQ(Status("R1"), "9 Error: falta el parámetro [YENDRIX] TestReceiverRFC");
  EXPECT_EQ(Records(), "0/0/0/0");
}

// Requests refused whole: nothing written and no number spent.
TEST_F(YendrixTest, RefusedRequestsWriteNothing) {
  auto without = [](std::vector<std::string> drop, const std::string& rename = "") {
    std::vector<std::string> h;
    for (const std::string& x : kHeadings)
      if (std::find(drop.begin(), drop.end(), x) == drop.end()) h.push_back(x);
      else if (!rename.empty()) h.push_back(rename);
    return h;
  };
  const std::vector<std::string> no_names = without({"NumRegldTrib", "NomDenRazSocR"});
  const std::vector<std::string> no_ends = without({"FechaExp", "RFCFiduciaria"});
  const std::vector<std::string> capital_i = without({"NumRegldTrib"}, "NumRegIdTrib");
  auto short_row = [](const std::vector<std::string>& h) {
    json r = json::array();
    for (size_t i = 0; i < h.size(); ++i) r.push_back("x");
    return r;
  };
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> books;
    const char* answer;
  } cases[] = {
      {"two names missing", {{"a.xlsx", Book({short_row(no_names)}, no_names)}},
       "9 Error: Layout incorrecto falta columna NomDenRazSocR"},
      {"first and last missing", {{"a.xlsx", Book({short_row(no_ends)}, no_ends)}},
       "9 Error: Layout incorrecto falta columna RFCFiduciaria"},
      {"NumRegIdTrib with a capital I", {{"a.xlsx", Book({short_row(capital_i)}, capital_i)}},
       "9 Error: Layout incorrecto falta columna NumRegldTrib"},
      {"an amount that is no number", {{"a.xlsx", Book({Row("AAA010101AAA"), Row("AAA010101AAA", {{"montoRet", "1,o00"}})})}},
       "9 Error: renglón 3, columna montoRet: '1,o00' NO es un importe"},
      {"a date that is no day", {{"a.xlsx", Book({Row("AAA010101AAA", {{"FechaExp", "31/02/2024"}})})}},
       "9 Error: renglón 2, columna FechaExp: '31/02/2024' NO es una fecha"},
      {"a bad second workbook",
       {{"a.xlsx", Book({Row("AAA010101AAA")})}, {"b.xlsx", Book({short_row(no_ends)}, no_ends)}},
       "9 Error: Layout incorrecto falta columna RFCFiduciaria (archivo b.xlsx)"},
      {"no archive", {}, "9 Error: Zip Invalido"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Seed();
    if (c.books.empty()) {
      Queue("R1", {{"a.txt", "x"}});
    } else {
      Queue("R1", c.books);
    }
    Run();
    EXPECT_EQ(Status("R1"), c.answer);
    EXPECT_EQ(Records(), "0/0/0/0");
    EXPECT_EQ(Counter(), "<no row>");
  }
}

// A database failure at every statement and commit leaves no record and no
// number; queued again, the request is imported once.
TEST_F(YendrixTest, AFailureAnywhereKeepsNothingAndRequeuedImportsOnce) {
  const std::string book = Book({Row("AAA010101AAA"), Row("ZZZ010101ZZZ")});
  auto seed = [&] {
    Seed();
    Queue("R1", {{"a.xlsx", book}});
  };
  seed();
  const zzz::test::DbCalls calls = zzz::test::CountDbCalls([&] { ASSERT_EQ(Run(), "OK"); });
  ASSERT_EQ(Records(), "2/2/2/2");
  zzz::test::SweepDbFaults(
      calls, seed,
      [&] {
        try {
          Run();
        } catch (...) {
        }
      },
      [&] {
        EXPECT_EQ(Records(), "0/0/0/0");
        EXPECT_EQ(Counter(), "<no row>");
        Exec("UPDATE *database*.[process] SET [Status]=10");
        EXPECT_EQ(Run(), "OK");
        EXPECT_EQ(Records(), "2/2/2/2");
        EXPECT_EQ(Counter(), "2");
        EXPECT_EQ(Status("R1"), "70 OK");
      });
}

// A refused statement of a request's work is its answer (9, nothing
// written): the reason, never the statement nor the entity database's name.
TEST_F(YendrixTest, ARefusedStatementIsAnsweredWithoutTheStatement) {
  const std::string book = Book({Row("AAA010101AAA"), Row("ZZZ010101ZZZ")});
  auto seed = [&] {
    Seed();
    Queue("R1", {{"a.xlsx", book}});
  };
  seed();
  const zzz::test::DbCalls calls = zzz::test::CountDbCalls([&] { ASSERT_EQ(Run(), "OK"); });
  zzz::test::ExpectRefusalsToldByReason(
      calls, seed, [&] { Run(); }, [&] { return Status("R1"); }, Db().Entity(),
      [&] { EXPECT_EQ(Records(), "0/0/0/0"); });
}

}  // namespace
