// The Feltrux add-on through the entity worker's real cycle: with its switch
// on, a queued payment sheet is applied and its request done; with the
// switch off the request waits.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "ServerTestSupport.h"
#include "addons/KVX.AddonRegistry.h"
#include "base/KVX.SQLLiteral.h"
#include "support/StatementFiles.h"

namespace kvx::server {
namespace {

using kvx::SQLLiteral;
using nlohmann::json;

// One queued payment sheet goes through two worker runs that differ in the entity's configuration
// alone. The seed links a contract, its contact and one scheduled charge, and the sheet names the
// contract and the contact as a client would write them. The first run has the add-on's switch
// missing and must leave the request at 10. The second has it on and must close the same request,
// record the money movement and credit the charge. The off case has to come first, because a run
// with the switch on uses up the request.
constexpr char kEntity[] = "ent0000087";

class EntityFeltruxTest : public zzz::test::ServerSuite {};

TEST_F(EntityFeltruxTest, APaymentSheetIsAppliedWhenTheSwitchIsOn) {
  ZZZ_REQUIRE(!zzz::test::statements::Python().empty(), "python3 with openpyxl");
  zzz::test::Sql sql;
  const std::string g = "`" + Db().Global() + "`.", e = "`" + Db().Entity() + "`.";
  for (const char* t : {"process", "attachments", "database_config", "xx_contratos", "xx_clientes_firma",
                        "xx_programacion_de_cobros", "xx_movtos_dinero", "contacts_legal_entities"})
    sql.Exec("DELETE FROM " + e + t);
  sql.Exec("DELETE FROM " + g + "entities");
  sql.Exec("DELETE FROM " + g + "config");
  sql.Exec("INSERT INTO " + g + "config (Id, Config_File) VALUES (1, '')");
  sql.Exec("INSERT INTO " + g +
           "entities (Id, Database_Connection, ProcessServer_Number, ProcessServer_LastStatus, "
           "ProcessServer_LastStatus_Description) VALUES (" +
           SQLLiteral(kEntity) + ", " + SQLLiteral(Db().Entity()) + ", 1, 10, 'Start 0a')");
  // These rows are what the sheet is matched against: contract number 5 is K1, F1 ties contact P1
  // to it, and I1 is its charge of 1000 with nothing paid yet. The movement expected at the end
  // names I1, K1 and P1, so these ids and the sheet's values have to change together.
  sql.Exec("INSERT INTO " + e + "xx_contratos (Id, Company, Numero_Contrato) VALUES ('K1', 'C01', 5)");
  sql.Exec("INSERT INTO " + e + "contacts_legal_entities (Id, Company, Name) VALUES ('P1', 'C01', 'Ana Ruiz')");
  sql.Exec("INSERT INTO " + e + "xx_clientes_firma (Id, id_contrato, contacto) VALUES ('F1', 'K1', 'P1')");
  sql.Exec("INSERT INTO " + e +
           "xx_programacion_de_cobros (Id, Id_master, Company, Cargos, Abonos, fecha_vencimiento) VALUES "
           "('I1', 'K1', 'C01', 1000, 0, '2024-01-10')");
  sql.Exec("INSERT INTO " + e +
           "process (Id, Process_Type, Company, Status, Request_DateTime) VALUES ('PR00000001', 'INM_Cobros', 'C01', "
           "10, NOW())");
  const std::string dir = zzz::test::MakeConfigDir(Db().Global(), tokens_->Url(), 1,
                                                   "ExecuteProcess_Default=false\r\nExecuteProcess_Addons=true\r\n");
  // The payment of 400 is less than the charge of 1000, so it leaves the charge partly paid.
  const std::string book = zzz::test::statements::Xlsx(
      json::array({json::array({"Contrato", "Importe", "Fecha", "Cuenta", "Forma_de_pago", "Contacto", "ClaveRastreo"}),
                   json::array({"5", 400, "D:2024-04-01", "1020", "03", "Ana Ruiz", "CR-1"})}),
      dir + "pagos.xlsx");
  // The zip goes into the statement as a hexadecimal literal, since raw bytes such as quotes or
  // zeros would break the SQL text. Each byte gives two digits, high half first: 0x50 becomes
  // "50". The loop variable is unsigned because a negative char would index before the digit
  // string.
  std::string hex;
  for (unsigned char c : zzz::test::statements::Zip({{"pagos.xlsx", book}}))
    hex += "0123456789ABCDEF"[c >> 4], hex += "0123456789ABCDEF"[c & 15];
  sql.Exec("INSERT INTO " + e + "attachments (Id, Link_Id, File) VALUES ('A1', 'PR00000001', X'" + hex + "')");

  // The empty text is the switched-off pass and the second text the switched-on one. The request
  // and its attachment are not seeded again in between.
  for (const char* config : {"", "[INMOBILIARIA]\r\nProcessFiles=on\r\n"}) {
    SCOPED_TRACE(config);
    // The configuration row has the same Id in both passes, so the old one is removed before the
    // new one goes in.
    sql.Exec("DELETE FROM " + e + "database_config");
    sql.Exec("INSERT INTO " + e + "database_config (Id, Config_File) VALUES (" + SQLLiteral(kEntity) + ", " +
             SQLLiteral(config) + ")");
    zzz::test::RunEntityWorkerOnce(dir, kEntity, Db().Entity(), kvx::process::ProcessTable(),
                                   kvx::addons::AddonTable());
    // This check belongs to the switched-off pass; the outcome of the other pass is checked after
    // the loop.
    if (*config == '\0') { EXPECT_EQ(sql.Value("SELECT CONCAT(Status) FROM " + e + "process"), "10"); }
  }
  EXPECT_EQ(sql.Value("SELECT CONCAT(Status, ' ', Last_Status_Info) FROM " + e + "process"), "70 OK");
  // The movement carries ids where the sheet had a number and a name: contract 5 has become K1 and
  // the contact P1, and Id_Master points at the charge I1.
  EXPECT_EQ(sql.Value("SELECT CONCAT_WS('|', Id_Master, Id_Contrato, Importe, Fecha, Contacto) FROM " + e +
                      "xx_movtos_dinero"),
            "I1|K1|400.0000|2024-04-01|P1");
  // Abonos started at 0 and must now equal the 400 paid.
  EXPECT_EQ(sql.Value("SELECT CONCAT(Abonos) FROM " + e + "xx_programacion_de_cobros"), "400.0000");
}

}  // namespace
}  // namespace kvx::server
