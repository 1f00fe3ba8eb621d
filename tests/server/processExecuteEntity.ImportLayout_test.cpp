// Spreadsheet layouts through the entity worker's real cycle: a queued
// journal layout becomes a journal, a queued outside-lines layout staged
// lines whose posting keys give their amounts in the same run, and an
// attachment that is no archive ends its request at 9 while the entity's run
// goes on to its end.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ServerTestSupport.h"
#include "base/KVX.SQLLiteral.h"
#include "support/StatementFiles.h"

namespace kvx::server {
namespace {

namespace st = zzz::test::statements;
using kvx::SQLLiteral;
using nlohmann::json;

// Three requests, each with its own attachment, are queued for a single worker run. The first
// attachment is plain text in place of an archive, the second a journal sheet, the third a sheet
// of outside lines. The checks then follow each to its own end: an error on the first request, a
// journal with two details from the second, one staged line from the third. Last, the entity's own
// status shows that the run reached its end despite the error.
constexpr char kEntity[] = "ent0000076";

class EntityImportLayoutTest : public zzz::test::ServerSuite {};

TEST_F(EntityImportLayoutTest, QueuedLayoutsAreImportedInOneCycle) {
  ZZZ_REQUIRE(!st::Python().empty(), "python3 with openpyxl");
  zzz::test::Sql sql;
  // Attach needs a connection object of its own, while the other statements go through sql.
  dac::TUniConnection c;
  zzz::test::TestDatabases::Connect(c);
  const std::string g = "`" + Db().Global() + "`.", e = "`" + Db().Entity() + "`.";
  for (const char* t : {"process", "attachments", "database_config", "gl_journals_master", "gl_journals_detail",
                        "gl_batches", "gr_next_numbers", "gl_journals_import_detail",
                        "gl_journals_import_sap_postingkeys"})
    sql.Exec("DELETE FROM " + e + t);
  sql.Exec("DELETE FROM " + g + "entities");
  sql.Exec("DELETE FROM " + g + "config");
  sql.Exec("INSERT INTO " + g + "config (Id, Config_File) VALUES (1, '')");
  sql.Exec("INSERT INTO " + g +
           "entities (Id, Database_Connection, ProcessServer_Number, ProcessServer_LastStatus, "
           "ProcessServer_LastStatus_Description) VALUES (" + SQLLiteral(kEntity) + ", " + SQLLiteral(Db().Entity()) +
           ", 1, 10, 'Start 0a')");
  sql.Exec("INSERT INTO " + e + "database_config (Id, Config_File) VALUES (" + SQLLiteral(kEntity) + ", '')");
  // Posting key 50 is marked as a credit for C01; the amount of the outside line depends on this
  // row.
  sql.Exec("INSERT INTO " + e + "gl_journals_import_sap_postingkeys (Company, Id, Credit) VALUES ('C01', '50', 1)");

  const std::string dir = zzz::test::MakeConfigDir(
      Db().Global(), tokens_->Url(), 1, "ExecuteProcess_Default=false\r\nExecuteProcess_TProcessImportLayout=true\r\n");
  // Both rows have the same type, number, month and year, so they make one journal, balanced at
  // 1500. The sheet has "dr" and month "3", and the journal must hold DR and 03. The empty amount
  // cells must come out as 0.0000.
  const std::string journals =
      st::Xlsx({{"Tipo_poliza", "NumUnidenPol", "Mes", "Anio", "Fecha_Poliza", "Concepto_Poliza", "NumCta",
                 "Concepto_transaccion", "Debe", "Haber", "UUID_CFDI", "CFD_CBB_NumFol", "NumFactExt", "Num_chq",
                 "BancoOriNal_Transfer", "MetPagoPol_Otro"},
                {"dr", "1", "3", "2024", "D:2024-03-15", "Nomina", "1101", "Sueldos", 1500, nullptr},
                {"dr", "1", "3", "2024", "D:2024-03-15", "Nomina", "2101", "Bancos", nullptr, 1500}},
               dir + "polizas.xlsx");
  // The line has one signed amount and no debit or credit column. With key 50 marked as a credit,
  // -250 must end as Debe 0 and Haber 250, without its sign.
  const std::string lines = st::Xlsx({{"NumUnidenPol", "Posting_Key", "Importe_MXN"}, {"SAP1", "50", -250}},
                                     dir + "lineas.xlsx");
  // Queues a request and links its file by the request's id. The attachment's id reuses the
  // digits, so PR00000001 gets AT00000001.
  auto queue = [&](const std::string& id, const std::string& type, const std::string& file) {
    sql.Exec("INSERT INTO " + e + "process (Id, Process_Type, Company, Status, Request_DateTime) VALUES (" +
             SQLLiteral(id) + ", " + SQLLiteral(type) + ", 'C01', 10, NOW())");
    st::Attach(c, e + "attachments", "AT" + id.substr(2), id, "", file);
  };
  // The bad attachment has the lowest id and is queued before the good ones, so the results of the
  // other two show that its failure stopped neither.
  queue("PR00000001", "Layout_GLJ", "not a zip");
  queue("PR00000002", "Layout_GLJ", st::Zip({{"polizas.xlsx", journals}}));
  queue("PR00000003", "GL_ImpDet", st::Zip({{"lineas.xlsx", lines}}));

  zzz::test::RunEntityWorkerOnce(dir, kEntity, Db().Entity());

  EXPECT_EQ(sql.Column("SELECT CONCAT(Id, ' ', Status, ' ', Last_Status_Info) FROM " + e + "process ORDER BY Id"),
            (std::vector<std::string>{"PR00000001 9 Archivo ZIP Inválido...", "PR00000002 70 OK",
                                      "PR00000003 70 OK"}));
  EXPECT_EQ(sql.Value("SELECT CONCAT_WS('|', Number, Type_Doc, Month, Id_Batch, Status) FROM " + e +
                      "gl_journals_master"),
            "1|DR|03|202403-DR|10");
  EXPECT_EQ(sql.Column("SELECT CONCAT_WS('|', Line, Account, Debit, Credit) FROM " + e +
                       "gl_journals_detail ORDER BY Line"),
            (std::vector<std::string>{"1|1101|1500.0000|0.0000", "2|2101|0.0000|1500.0000"}));
  // The staged line keeps status 0: this run gives it its amounts but makes no journal of it.
  EXPECT_EQ(sql.Value("SELECT CONCAT_WS('|', NumUnidenPol, Debe, Haber, Status) FROM " + e +
                      "gl_journals_import_detail"),
            "SAP1|0.0000|250.0000|0");
  // "End TProcessEntity" is 18 characters long, so LEFT cuts off whatever the worker writes after
  // it. The status was seeded as 10 with another text, so a 0 here must come from this run.
  EXPECT_EQ(sql.Value("SELECT CONCAT(ProcessServer_LastStatus, ' ', LEFT(ProcessServer_LastStatus_Description, 18)) "
                      "FROM " + g + "entities"),
            "0 End TProcessEntity");
}

}  // namespace
}  // namespace kvx::server
