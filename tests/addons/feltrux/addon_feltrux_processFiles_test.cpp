// The Feltrux add-on on the test MariaDB: payment sheets applied to the
// instalments of a contract and of the contract collected with it, refused
// rows leaving nothing, price lists, hostile archives and cells, and a
// failure at any statement or commit leaving the request whole or untouched.
#include "addons/feltrux/addon_feltrux_processFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "support/CommaLocale.h"
#include "support/DbFaultSweep.h"
#include "support/StatementFiles.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

using kvx::Currency;
using kvx::addons::Taddon_feltrux_processFiles;
using nlohmann::json;
namespace files = zzz::test::statements;

// The order of these nine names decides the order of the values in Payment and in the rows that
// RowChecks writes out by hand.
const json kPaymentHeading = json::array(
    {"Contrato", "Importe", "Fecha", "Cuenta", "Forma_de_pago", "Contacto", "NumCheque", "ClaveRastreo", "NumCuenta"});

// A payment row that passes the checks on its form of payment: it has a tracking key and no
// cheque, so no cheque account is needed. Contract, amount and date are json so that a test can
// pass a number, a text or null for an empty cell.
json Payment(const json& contract, const json& amount, const json& date, const char* contact = "Ana Ruiz") {
  return json::array({contract, amount, date, "1020", "03", contact, nullptr, "CR-1", nullptr});
}

// Fixture for the Feltrux tests. Book and files::Zip make the attachment, Queue stores the
// request, Run works the queue, and Outcome and Column read back what is in the database. Seed
// supplies one small set of contracts that the payment tests share.
class FeltruxTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    // A skip or fatal failure in the base SetUp does not end this function, so it has to leave by
    // itself before it uses the database.
    if (IsSkipped() || HasFatalFailure()) return;
    ZZZ_REQUIRE(!files::Python().empty(), "python3 with openpyxl");
    dir_ = zzz::test::MakeTempDir("feltrux") + "/";
    controller_.TempDirectory = dir_ + "tmp/";
    controller_.ConfigDirectory = dir_;
    zzz::test::UseTestDatabases(session_, Db(), &controller_, "E1");
    // WorkFoldersGone opens this folder, so it has to exist even if a request never creates
    // anything in it.
    std::filesystem::create_directories(controller_.TempDirectory + "E1");
    Seed();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Contract 5 (K1) is collected with K2; Ana Ruiz signs K1.
  void Seed() {
    // Deletes before inserting, so that the fault sweeps can call it again for every round.
    for (const char* t : {"process", "attachments", "xx_contratos", "xx_clientes_firma", "xx_programacion_de_cobros",
                          "xx_movtos_dinero", "xx_centro_de_costos", "xx_inmuebles", "contacts_legal_entities"})
      Exec(std::string("DELETE FROM *database*.[") + t + "]");
    // Contract 7 belongs to company C02, while the requests are queued for C01: a number that
    // exists but must not be found.
    Exec(
        "INSERT INTO *database*.[xx_contratos] ([Id],[Company],[Numero_Contrato],[Id_Adicionales]) VALUES "
        "('K1','C01',5,'K2'),('K2','C01',6,NULL),('K9','C02',7,NULL)");
    // Luis Paz is a contact of the company without a row among the signers, which makes him a
    // known payer who is still refused.
    Exec(
        "INSERT INTO *database*.[contacts_legal_entities] ([Id],[Company],[Name]) VALUES ('P1','C01','Ana Ruiz'),"
        "('P2','C01','Luis Paz')");
    Exec("INSERT INTO *database*.[xx_clientes_firma] ([Id],[id_contrato],[contacto]) VALUES ('F1','K1','P1')");
    // The due dates alternate between K1, K2 and K1, so payment by due date has to cross from one
    // contract to the other and back. I1 starts with NULL in Abonos and the others with 0; both
    // mean that nothing has been paid.
    Exec(
        "INSERT INTO *database*.[xx_programacion_de_cobros] ([Id],[Id_master],[Company],[Cargos],[Abonos],"
        "[fecha_vencimiento]) VALUES ('I1','K1','C01',1000,NULL,'2024-01-10'),('I2','K2','C01',1000,0,'2024-02-10'),"
        "('I3','K1','C01',1000,0,'2024-03-10')");
  }
  void Exec(const std::string& sql) {
    dac::TUniQuery q;
    ASSERT_EQ(session_.ExecuteQuery(&q, sql), "OK") << sql;
  }
  // The first column of every row.
  std::vector<std::string> Column(const std::string& sql) {
    // Keeps the first field of each row only, so queries that check several columns join them with
    // CONCAT_WS. As that function leaves NULL arguments out, a column that may be NULL is wrapped
    // in IFNULL to hold its place.
    dac::TUniQuery q;
    EXPECT_EQ(session_.OpenDataset(&q, sql, "", "", "test"), "OK") << sql;
    std::vector<std::string> out;
    for (q.First(); !q.Eof(); q.Next()) out.push_back(q.Fields(0).AsString());
    return out;
  }
  // Unlike a list of records, rows must already begin with its headings.
  std::string Book(const json& rows) { return files::Xlsx(rows, dir_ + "b" + std::to_string(++books_) + ".xlsx"); }
  // A request of `type` queued with `file` attached (none when empty).
  void Queue(const std::string& id, std::string_view type, const std::string& file) {
    Exec("INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Request_DateTime]) VALUES (" +
         kvx::SQLLiteral(id) + "," + kvx::SQLLiteral(type) + ",'C01',10,'2024-05-01')");
    // With no attachment row at all, the request tests what happens when there is nothing to
    // unpack.
    if (file.empty()) return;
    std::string hex;
    // Two hexadecimal digits for each byte, for the X'...' literal below, which carries zero bytes
    // and quotes unharmed. The unsigned type keeps the index between 0 and 15 for bytes from 0x80
    // on.
    for (unsigned char c : file) hex += "0123456789ABCDEF"[c >> 4], hex += "0123456789ABCDEF"[c & 15];
    Exec("INSERT INTO *database*.[attachments] ([Id],[Link_Id],[File]) VALUES (" + kvx::SQLLiteral("A" + id) + "," +
         kvx::SQLLiteral(id) + ",X'" + hex + "')");
  }
  std::string Outcome(const std::string& id) {
    // CONCAT gives NULL as soon as one argument is NULL, hence the IFNULL. A request not yet
    // answered therefore reads "10 ", with the blank at the end.
    const auto v = Column(
        "SELECT CONCAT([Status],' ',IFNULL([Last_Status_Info],'')) FROM *database*.[process] "
        "WHERE [Id]=" +
        kvx::SQLLiteral(id));
    return v.empty() ? "" : v.front();
  }
  std::string Run() {
    // A new add-on object for each call, so a repeated run starts only from what the database and
    // the session hold.
    Taddon_feltrux_processFiles addon;
    addon.SetKVXUserSession(&session_);
    return addon.Execute_Bulk();
  }
  bool WorkFoldersGone() { return std::filesystem::is_empty(controller_.TempDirectory + "E1"); }

  kvx::TKVXServerController controller_;
  kvx::TKVXUserSession session_;
  std::string dir_;
  int books_ = 0;
};

// Read alike whatever the host's locale.
TEST_F(FeltruxTest, CellConversions) {
  // Stays in force to the end of the test, so every conversion below runs with the comma as the
  // decimal sign of the locale.
  const zzz::test::CommaLocale comma;
  EXPECT_EQ(Taddon_feltrux_processFiles::AmountCell("1,500.00"), Currency::FromInt(1500));
  // An empty cell is an amount of zero, while a text that is no number gives no value at all. The
  // two lead to different answers in RowChecks.
  EXPECT_EQ(Taddon_feltrux_processFiles::AmountCell(""), Currency());
  EXPECT_EQ(Taddon_feltrux_processFiles::AmountCell("mil"), std::nullopt);
  EXPECT_EQ(Taddon_feltrux_processFiles::ContractCell(" 12 "), 12);
  EXPECT_EQ(Taddon_feltrux_processFiles::ContractCell("'; DROP TABLE x; --"), std::nullopt);
  EXPECT_EQ(Taddon_feltrux_processFiles::ContractCell("12abc"), std::nullopt);
  // Numeric cells reach the add-on as they are shown, with thousands separators and two decimals,
  // so a whole number written that way has to be taken as a contract. A fraction other than zero
  // is refused.
  EXPECT_EQ(Taddon_feltrux_processFiles::ContractCell("1,005.00"), 1005);
  EXPECT_EQ(Taddon_feltrux_processFiles::ContractCell("5.5"), std::nullopt);
  // The text before the hyphen is the building and the rest the apartment; with no hyphen
  // everything is the apartment. The apartment is cut to six letters, counted as letters and not
  // as bytes: "ÁÉÍÓÚÜX" loses only its X, although each accented letter takes two bytes in UTF-8.
  struct {
    const char* shown;
    const char* building;
    const char* apartment;
  } units[] = {{"A-101", "A", "101"},
               {"Torre1", "", "Torre1"},
               {"B-1234567", "B", "123456"},
               {"Piso", "", "Piso"},
               {"Ñ-ÁÉÍÓÚÜX", "Ñ", "ÁÉÍÓÚÜ"}};
  for (const auto& u : units) {
    const kvx::addons::TFeltruxUnit unit = Taddon_feltrux_processFiles::UnitCell(u.shown);
    EXPECT_EQ(unit.building, u.building) << u.shown;
    EXPECT_EQ(unit.apartment, u.apartment) << u.shown;
  }
  // FromRaw counts ten-thousandths, so 855000 is 85.5. An area that cannot be read, or that lacks
  // the "m2", gives zero and not an error.
  EXPECT_EQ(Taddon_feltrux_processFiles::AreaCell("85.5m2"), Currency::FromRaw(855000));
  EXPECT_EQ(Taddon_feltrux_processFiles::AreaCell(" 85.5 m2"), Currency::FromRaw(855000));
  EXPECT_EQ(Taddon_feltrux_processFiles::AreaCell("85.5"), Currency());
  EXPECT_EQ(Taddon_feltrux_processFiles::AreaCell("n/a m2"), Currency());
  // A comma is no decimal point, nor a thousands separator to drop.
  EXPECT_EQ(Taddon_feltrux_processFiles::AreaCell("85,5m2"), Currency());
  EXPECT_EQ(Taddon_feltrux_processFiles::AreaCell("1,085.5m2"), Currency());
  EXPECT_EQ(Taddon_feltrux_processFiles::AmountText(Currency::FromInt(1234567)), "1,234,567.00");
  // 5000 ten-thousandths are one half: the text has a zero before the point and always two
  // decimals.
  EXPECT_EQ(Taddon_feltrux_processFiles::AmountText(Currency::FromRaw(5000)), "0.50");
  EXPECT_EQ(Taddon_feltrux_processFiles::AmountText(-Currency::FromInt(1000)), "-1,000.00");
}

// 1,500.00 over two instalments of 1,000.00 of both contracts by due date;
// refused rows (a date that does not exist, a payer who signs nothing, a
// contract that is not there, an amount beyond the balance) change nothing
// and the rows after them are still applied, under a comma locale.
TEST_F(FeltruxTest, PaymentsAppliedOldestDueFirstAndRefusedRowsLeaveNothing) {
  const zzz::test::CommaLocale comma;
  json rows = json::array({kPaymentHeading});
  // The 1500 fills I1 with 1000 and leaves 500 on I2. The 600 sent further down completes I2 with
  // 500 and puts 100 on I3. Of 3000 in charges 900 then remain, the balance that the refusal of
  // 99999 has to name.
  rows.push_back(Payment(5, 1500, "D:2024-04-01"));
  rows.push_back(Payment(5, 100, "31/02/2024"));
  rows.push_back(Payment(5, 100, "D:2024-04-02", "Luis Paz"));
  rows.push_back(Payment("'; DROP TABLE xx_contratos; --", 100, "D:2024-04-02"));
  rows.push_back(Payment(7, 100, "D:2024-04-02"));  // another company's contract
  rows.push_back(Payment(5, 600, "D:2024-04-03"));
  rows.push_back(Payment(5, 99999, "D:2024-04-04"));
  Queue("R1", kvx::addons::kFeltruxCollections, files::Zip({{"pagos/Abril.xlsx", Book(rows)}}));

  Run();
  // One refused row is enough for the request to end at 9, even though two payments were applied.
  // The reasons follow one another in the order of the rows, and applied rows add no text.
  EXPECT_EQ(Outcome("R1"),
            "9 La fecha de pago no es válida (31/02/2024). Contrato No. 5"
            "El cliente Luis Paz no firma el contrato. Contrato No. 5"
            "No existe el contrato indicado. Contrato No. '; DROP TABLE xx_contratos; --"
            "No existe el contrato indicado. Contrato No. 7.00"
            "El importe indicado 99,999.00excede el saldo pendiente (900.00). Contrato No. 5");
  EXPECT_EQ(Column("SELECT CONCAT_WS('|',[Id],[Abonos]) FROM *database*.[xx_programacion_de_cobros] ORDER BY [Id]"),
            (std::vector<std::string>{"I1|1000.0000", "I2|1000.0000", "I3|100.0000"}));
  // A movement for the contract's own instalment carries Id_Contrato, and one for the contract
  // collected with it carries Id_Adicionales instead. Importe is the part that went to that
  // instalment and Total_Pago the whole payment, so the parts of 1500 are 1000 and 500.
  EXPECT_EQ(Column("SELECT CONCAT_WS('|',[Id_Master],IFNULL([Id_Contrato],'-'),IFNULL([Id_Adicionales],'-'),"
                   "[Importe],[Total_Pago],[Fecha],[Contacto],[ClaveRastreo],[Moneda],[Tipo_Cambio]=1,[Status]) "
                   "FROM *database*.[xx_movtos_dinero] ORDER BY [Fecha],[Id_Master]"),
            (std::vector<std::string>{"I1|K1|-|1000.0000|1500.0000|2024-04-01|P1|CR-1|MXP|1|0",
                                      "I2|-|K2|500.0000|1500.0000|2024-04-01|P1|CR-1|MXP|1|0",
                                      "I2|-|K2|500.0000|600.0000|2024-04-03|P1|CR-1|MXP|1|0",
                                      "I3|K1|-|100.0000|600.0000|2024-04-03|P1|CR-1|MXP|1|0"}));
  // Four movements but two groups: the parts of one payment share an Id_Group.
  EXPECT_EQ(Column("SELECT COUNT(DISTINCT [Id_Group]) FROM *database*.[xx_movtos_dinero]"),
            std::vector<std::string>{"2"});
  // The contract text that holds a DROP TABLE was treated as a value, so the table and its three
  // seeded rows are still there.
  EXPECT_EQ(Column("SELECT COUNT(*) FROM *database*.[xx_contratos]"), std::vector<std::string>{"3"});
  EXPECT_TRUE(WorkFoldersGone());
}

// The checks of a row, in their order, each naming the contract.
TEST_F(FeltruxTest, RowChecks) {
  json rows = json::array({kPaymentHeading});
  rows.push_back(Payment(5, 100, nullptr));
  // An empty amount and the unreadable "cien" of the next row get different answers, though
  // neither can be applied.
  rows.push_back(Payment(5, nullptr, "D:2024-04-01"));
  rows.push_back(Payment(5, "cien", "D:2024-04-01"));
  // Written out in full because Payment always leaves the cheque and its account empty. This row
  // has a cheque without an account, the next has neither cheque nor tracking key, and the third
  // has both cheque and account and is the only one that pays.
  rows.push_back(json::array({5, 100, "D:2024-04-01", "1020", "03", "Ana Ruiz", "123", nullptr, nullptr}));
  rows.push_back(json::array({5, 100, "D:2024-04-01", "1020", "03", "Ana Ruiz", nullptr, nullptr, nullptr}));
  rows.push_back(json::array({5, 100, "D:2024-04-01", "1020", "03", "Ana Ruiz", "123", nullptr, "0042"}));
  // A signer whose contact id is also another company's contact.
  Exec("INSERT INTO *database*.[contacts_legal_entities] ([Id],[Company],[Name]) VALUES ('P3','C02','Pedro Sol')");
  // The signature on K1 does exist, so the refusal can only come from the contact belonging to
  // C02.
  Exec("INSERT INTO *database*.[xx_clientes_firma] ([Id],[id_contrato],[contacto]) VALUES ('F3','K1','P3')");
  rows.push_back(Payment(5, 100, "D:2024-04-01", "Pedro Sol"));
  Queue("R1", kvx::addons::kFeltruxCollections, files::Zip({{"a.xlsx", Book(rows)}}));
  Run();
  EXPECT_EQ(Outcome("R1"),
            "9 Falta indicar la fecha de pago. Contrato No. 5"
            "Debe indicar el importe. Contrato No. 5"
            "El importe no es válido (cien). Contrato No. 5"
            "Debe indicar el número de cuenta del cheque. Contrato No. 5"
            "Debe indicar el número de cheque o Clave de Rastreo. Contrato No. 5"
            "El cliente Pedro Sol no firma el contrato. Contrato No. 5");
  // The account "0042" keeps its leading zeros, so it travels as text all the way. The single
  // movement also shows that no refused row left anything.
  EXPECT_EQ(Column("SELECT CONCAT_WS('|',[Id_Master],[Importe],[NumCheque],[NumCuenta]) FROM "
                   "*database*.[xx_movtos_dinero]"),
            std::vector<std::string>{"I1|100.0000|123|0042"});
}

// A later workbook of the archive is read only when the ones before it
// answered "OK"; what the first applied stays with the refusal.
TEST_F(FeltruxTest, AWorkbookWithRefusalsEndsTheReading) {
  // The first row is applied and the second refused: a negative amount is answered like a missing
  // one.
  const json refused = json::array({kPaymentHeading, Payment(5, 100, "D:2024-04-01"), Payment(5, -1, "D:2024-04-01")});
  const json valid = json::array({kPaymentHeading, Payment(5, 200, "D:2024-04-02")});
  Queue("R1", kvx::addons::kFeltruxCollections, files::Zip({{"1.xlsx", Book(refused)}, {"2.xlsx", Book(valid)}}));
  Run();
  EXPECT_EQ(Outcome("R1"), "9 Debe indicar el importe. Contrato No. 5");
  // The 100 is present and the 200 of the second workbook is not. Refusals therefore do not undo
  // the good rows of the same workbook, but they do stop the archive there.
  EXPECT_EQ(Column("SELECT CONCAT_WS('|',[Id_Master],[Importe]) FROM *database*.[xx_movtos_dinero]"),
            std::vector<std::string>{"I1|100.0000"});
}

// Attachments that cannot be worked end the request at 9 naming why; an
// archive without a workbook's sheet rows is done.
TEST_F(FeltruxTest, AttachmentsThatCannotBeWorked) {
  // Each outcome is only the beginning of the expected text. The entry "../x.xlsx" is named in the
  // answer without its folder part.
  struct {
    const char* name;
    std::string file;
    const char* outcome;
  } cases[] = {
      {"no zip", "'; DROP TABLE process; --", "9 Archivo ZIP Inválido..."},
      {"no attachment", "", "9 Archivo ZIP Inválido..."},
      {"zip bomb", files::Zip({{"bomb.xlsx", std::string(size_t{20} << 20, '\0')}}),
       "9 Error: el archivo ZIP excede el límite de descompresión"},
      {"no workbook", files::Zip({{"../x.xlsx", "not a workbook"}}), "9 No se puede abrir el archivo de Excel x.xlsx"},
      {"headings only", files::Zip({{"x.xlsx", Book(json::array({kPaymentHeading}))}}), "70 OK"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The id R1 is used again for every case, so the previous request and its attachment have to
    // go first.
    Exec("DELETE FROM *database*.[process]");
    Exec("DELETE FROM *database*.[attachments]");
    Queue("R1", kvx::addons::kFeltruxCollections, c.file);
    Run();
    // Compares no more than the length of the expected text, as the answer for the oversized
    // archive goes on after it.
    EXPECT_EQ(Outcome("R1").substr(0, std::string(c.outcome).size()), c.outcome);
    EXPECT_TRUE(WorkFoldersGone());
  }
}

// A failure at any statement or commit of a request: either the request is
// done whole, or nothing of it is kept; queued again, it is applied once.
TEST_F(FeltruxTest, AFailureAnywhereKeepsNothingAndARetryAppliesOnce) {
  json rows = json::array({kPaymentHeading});
  rows.push_back(Payment(5, 1500, "D:2024-04-01"));
  const std::string archive = files::Zip({{"a.xlsx", Book(rows)}});
  const auto seed = [&] {
    Seed();
    Queue("R1", kvx::addons::kFeltruxCollections, archive);
  };
  // Sums the same money on both sides, as movements written and as payments on the instalments, so
  // a run that kept one without the other shows up. SUM over no rows is NULL, and so is the seeded
  // Abonos of I1; the IFNULLs turn both into 0. A whole application reads "2 1500.00 1500.00".
  const auto applied = [&] {
    return Column(
               "SELECT CONCAT(COUNT(*),' ',CAST(IFNULL(SUM([Importe]),0) AS DECIMAL(19,2))) FROM "
               "*database*.[xx_movtos_dinero]")
               .front() +
           " " +
           Column(
               "SELECT CONCAT(CAST(SUM(IFNULL([Abonos],0)) AS DECIMAL(19,2))) FROM "
               "*database*.[xx_programacion_de_cobros]")
               .front();
  };
  seed();
  // Serves as the reference run: it must succeed, and the calls it makes are those in which the
  // sweep then places its faults.
  const zzz::test::DbCalls calls = zzz::test::CountDbCalls([&] { EXPECT_EQ(Run(), "OK"); });
  zzz::test::SweepDbFaults(
      calls, seed,
      [&] {
        // An exception is one of the permitted endings, so it is dropped here and the state of the
        // database decides.
        try {
          Run();
        } catch (...) {
        }
      },
      [&] {
        const std::string outcome = Outcome("R1");
        // A fault that strikes after the work was committed can still leave the request done, and
        // then the full amounts must be there.
        if (outcome == "70 OK") {
          EXPECT_EQ(applied(), "2 1500.00 1500.00");
          return;
        }
        EXPECT_EQ(applied(), "0 0.00 0.00") << outcome;
        EXPECT_TRUE(WorkFoldersGone());
        // Only a request still waiting is run again, without touching its status. One that ended
        // at 9 has had its answer, and for it the check that nothing was applied is enough.
        if (outcome.rfind("10 ", 0) == 0) {
          EXPECT_EQ(Run(), "OK");
          EXPECT_EQ(applied(), "2 1500.00 1500.00");
        }
      });
}

// A refused statement of a request's work is its answer (9, nothing
// applied): the reason, never the statement nor the entity database's name.
TEST_F(FeltruxTest, ARefusedStatementIsAnsweredWithoutTheStatement) {
  const std::string archive =
      files::Zip({{"a.xlsx", Book(json::array({kPaymentHeading, Payment(5, 1500, "D:2024-04-01")}))}});
  const auto seed = [&] {
    Seed();
    Queue("R1", kvx::addons::kFeltruxCollections, archive);
  };
  seed();
  const zzz::test::DbCalls calls = zzz::test::CountDbCalls([&] { EXPECT_EQ(Run(), "OK"); });
  // Each refused statement is judged through the request's answer, which must not contain the
  // entity database's name passed here. The last function confirms for each that no movement was
  // written.
  zzz::test::ExpectRefusalsToldByReason(
      calls, seed, [&] { Run(); }, [&] { return Outcome("R1"); }, Db().Entity(),
      [&] { EXPECT_EQ(Column("SELECT COUNT(*) FROM *database*.[xx_movtos_dinero]"), std::vector<std::string>{"0"}); });
}

// Prices of available units changed, other units left, new units
// registered, a note per dated list and none borrowed by an undated one.
TEST_F(FeltruxTest, PriceLists) {
  Exec(
      "INSERT INTO *database*.[xx_centro_de_costos] ([Id],[Company],[Nombre]) VALUES ('P1','C01','Torre Sur'),"
      "('P2','C02','Torre Norte')");
  // U1 is for sale and already has a note; U2 is sold and has none. The pair shows that only
  // available units take a new price and that a new note is added after the old one.
  Exec(
      "INSERT INTO *database*.[xx_inmuebles] ([Id],[Company],[id_Centro_Costos],[Edificio_Casa],[Departamento],"
      "[Status_Inmueble],[M2],[Precio_Contado],[Observaciones]) VALUES "
      "('U1','C01','P1','A','101','Disponible',80,1000,'previa'),('U2','C01','P1','A','102','Vendido',80,1000,NULL)");
  // A-101 changes price, A-102 is sold and stays, and B-1234567 is new and is stored as apartment
  // 123456. A-103 and A-104 have no valid price, so they are reported and no unit is created for
  // them.
  const json dated = json::array({
      json::array({"Proyecto", "Inmueble", "Superficie", "Nuevo_Precio", "FECHA"}),
      json::array({"Torre Sur", "A-101", "90m2", 1200000, "01/05/2024"}),
      json::array({"Torre Sur", "A-102", "80m2", 1200000, "01/05/2024"}),
      json::array({"Torre Sur", "B-1234567", "85.5m2", 950000.5, "01/05/2024"}),
      json::array({"Torre Norte", "C-1", "70m2", 1, "01/05/2024"}),  // another company's project
      json::array({"Torre Sur", "A-103", "70m2", "mucho", "01/05/2024"}),
      json::array({"Torre Sur", "A-104", "70m2", nullptr, "01/05/2024"}),
      // A project the company does not have: passed over, its price unread.
      json::array({"Torre Oeste", "D-1", "70m2", "caro", "01/05/2024"}),
  });
  // Has no FECHA column. A-101 takes this later price of 1,300,000 but gains no note, and Casa9 is
  // created with an area of zero because "120" lacks the "m2".
  const json undated = json::array({
      json::array({"Proyecto", "Inmueble", "Superficie", "Nuevo_Precio"}),
      json::array({"Torre Sur", "A-101", "90m2", 1300000}),
      json::array({"Torre Sur", "Casa9", "120", 2000000}),
  });
  // The second workbook is applied although the first has refused rows, unlike the collections,
  // where a workbook with refusals ends the reading.
  Queue("R1", kvx::addons::kFeltruxPriceLists, files::Zip({{"a.xlsx", Book(dated)}, {"b.xlsx", Book(undated)}}));
  Run();
  EXPECT_EQ(Outcome("R1"),
            "9 El precio no es válido (mucho). Inmueble A-103|El precio no es válido (). Inmueble A-104");
  // Units that existed keep their area, 80 and not the 90 of the list, and have no type or
  // currency filled in; new ones get "Apartamento" and MXP. Casa9 comes first because its building
  // is empty, and its note is an empty text, while the NULL of A-102 shows as "-".
  EXPECT_EQ(Column("SELECT CONCAT_WS('|',[Company],[id_Centro_Costos],IFNULL([Tipo],'-'),[Edificio_Casa],"
                   "[Departamento],[Status_Inmueble],[M2],IFNULL([Moneda],'-'),[Precio_Contado],"
                   "REPLACE(IFNULL([Observaciones],'-'),'\r\n','/')) FROM *database*.[xx_inmuebles] "
                   "ORDER BY [Edificio_Casa],[Departamento]"),
            (std::vector<std::string>{
                "C01|P1|Apartamento||Casa9|Disponible|0.0000|MXP|2000000.0000|",
                "C01|P1|-|A|101|Disponible|80.0000|-|1300000.0000|previa/Lista de precios efectiva a partir del "
                "01/05/2024",
                "C01|P1|-|A|102|Vendido|80.0000|-|1000.0000|-",
                "C01|P1|Apartamento|B|123456|Disponible|85.5000|MXP|950000.5000|Lista de precios efectiva a partir "
                "del 01/05/2024"}));
  EXPECT_TRUE(WorkFoldersGone());

  // The same dated list once more: a second note line.
  Exec("DELETE FROM *database*.[attachments]");
  // Takes only the headings and the A-101 row of the dated list, without the rows refused before,
  // so this request can end at 70.
  Queue("R2", kvx::addons::kFeltruxPriceLists, files::Zip({{"a.xlsx", Book(json::array({dated[0], dated[1]}))}}));
  Run();
  EXPECT_EQ(Outcome("R2"), "70 OK");
  EXPECT_EQ(Column("SELECT REPLACE([Observaciones],'\r\n','/') FROM *database*.[xx_inmuebles] WHERE [Id]='U1'"),
            std::vector<std::string>{"previa/Lista de precios efectiva a partir del 01/05/2024/Lista de precios "
                                     "efectiva a partir del 01/05/2024"});
}

}  // namespace
