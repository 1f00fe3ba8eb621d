// The Ekvo driver: which steps its switches run, in which order, and a step
// that raises logged while the next one still runs (stand-in steps record
// their runs); then a branch's day through the add-on's real queues in the
// driver's order, with the ledger posting between its cycles, run twice.
#include "addons/ekvo/addon_ekvo_processMain.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "EkvoFixture.h"

#include "addons/ekvo/addon_ekvo_Clasifica_Cfdis_Vartel.h"
#include "addons/ekvo/addon_ekvo_processCFDIs.h"
#include "addons/ekvo/addon_ekvo_processPolizas_OP_CC.h"
#include "addons/ekvo/addon_ekvo_processUtilities.h"
#include "base/KVX.UserSession.h"
#include "process/KVX.EventLog.h"
#include "process/KVX.ProcessContract.h"
#include "process/journals/processGLEntryJournals.h"

namespace {

namespace ekvo = kvx::addons::ekvo;

std::vector<std::string> g_runs;

// A stand-in step: records its name and the session it was given.
template <int N>
class Recording {
 public:
  void SetKVXUserSession(kvx::TKVXUserSession* s) { session_ = s; }
  std::string Execute_Bulk() {
    g_runs.push_back(std::string(kNames[N]) + (session_ ? "" : " without session"));
    return "ignored";
  }
  static constexpr const char* kNames[] = {"utilities", "journals", "invoices", "classification"};

 private:
  kvx::TKVXUserSession* session_ = nullptr;
};

class Raising {
 public:
  void SetKVXUserSession(kvx::TKVXUserSession*) {}
  std::string Execute_Bulk() {
    g_runs.push_back("raising");
    throw std::runtime_error("la consulta fall\xC3\xB3");
  }
};

// The driver's table with stand-ins in place of the add-on's classes.
constexpr ekvo::TEkvoStep kRecorded[] = {
    {"processUtilities", "Utilities", ekvo::RunEkvoStep<Recording<0>>},
    {"processUtilities", "Journals", ekvo::RunEkvoStep<Recording<1>>},
    {"processCFDIs_OP", "Invoices", ekvo::RunEkvoStep<Recording<2>>},
    {"Taddon_ekvo_ClasificaCfdisVartel", "Classification", ekvo::RunEkvoStep<Recording<3>>},
};

TEST(EkvoDriver, TheSwitchesChooseTheStepsInTheirOrder) {
  struct Case {
    const char* name;
    const char* parameters;
    std::vector<std::string> runs;
  } cases[] = {
      {"no key", "", {}},
      {"no key of the section", "[OTHER]\r\nprocessUtilities=on\r\n", {}},
      {"on in any letter case",
       "[EKVO]\r\nprocessUtilities=On\r\nprocessCFDIs_OP=ON\r\nTaddon_ekvo_ClasificaCfdisVartel=on\r\n",
       {"utilities", "journals", "invoices", "classification"}},
      {"true, yes and 1 are off",
       "[EKVO]\r\nprocessUtilities=true\r\nprocessCFDIs_OP=yes\r\nTaddon_ekvo_ClasificaCfdisVartel=1\r\n",
       {}},
      {"the utilities bring the journals", "[EKVO]\r\nprocessUtilities=on\r\n", {"utilities", "journals"}},
      {"only the classification", "[EKVO]\r\nTaddon_ekvo_ClasificaCfdisVartel=on\r\n", {"classification"}},
      {"the driver's own switch runs nothing", "[EKVO]\r\nprocessMain=on\r\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kvx::TKVXUserSession session;
    session.ParametersDatabaseSet(c.parameters);
    g_runs.clear();
    ekvo::Taddon_ekvo_processMain driver(kRecorded);
    driver.SetKVXUserSession(&session);
    EXPECT_EQ(driver.Execute_Bulk(), "");
    EXPECT_EQ(g_runs, c.runs);
  }
}

TEST(EkvoDriver, AStepThatRaisesIsLoggedAndTheNextStillRuns) {
  static constexpr ekvo::TEkvoStep kSteps[] = {
      {"processUtilities", "Taddon_ekvo_processUtilities", ekvo::RunEkvoStep<Raising>},
      {"processUtilities", "TprocessEKVOCreatePolizas_OP_CC", ekvo::RunEkvoStep<Recording<1>>},
  };
  kvx::TKVXUserSession session;
  session.Identity().EntityId = "ent0000098";
  session.ParametersDatabaseSet("[EKVO]\r\nprocessUtilities=on\r\n");
  std::vector<std::string> log;
  const int out = kvx::eventlog::AddOutput([&](const std::string& line) { log.push_back(line); });
  g_runs.clear();
  ekvo::Taddon_ekvo_processMain driver(kSteps);
  driver.SetKVXUserSession(&session);
  driver.Execute_Bulk();
  kvx::eventlog::RemoveOutput(out);
  EXPECT_EQ(g_runs, (std::vector<std::string>{"raising", "journals"}));
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(
      log[0].find("Error: Taddon_ekvo_processMain ent0000098 Taddon_ekvo_processUtilities: la consulta fall\xC3\xB3"),
      std::string::npos)
      << log[0];
}

TEST(EkvoDriver, TheAddOnsOwnTableRunsItsFourClasses) {
  const auto steps = ekvo::EkvoSteps();
  ASSERT_EQ(steps.size(), 4u);
  std::vector<std::string> rows;
  for (const ekvo::TEkvoStep& s : steps) rows.push_back(std::string(s.key) + " " + std::string(s.className));
  EXPECT_EQ(rows, (std::vector<std::string>{
                      "processUtilities Taddon_ekvo_processUtilities",
                      "processUtilities TprocessEKVOCreatePolizas_OP_CC",
                      "processCFDIs_OP TprocessEKVOCreateOP_CFDIs",
                      "Taddon_ekvo_ClasificaCfdisVartel Taddon_ekvo_ClasificaCfdisVartel",
                  }));
  // What each step runs: the class its row names, so a swapped step fails.
  using Run = void (*)(kvx::TKVXUserSession&);
  const Run runs[] = {ekvo::RunEkvoStep<ekvo::Taddon_ekvo_processUtilities>,
                      ekvo::RunEkvoStep<ekvo::TprocessEKVOCreatePolizas_OP_CC>,
                      ekvo::RunEkvoStep<ekvo::TprocessEKVOCreateOP_CFDIs>,
                      ekvo::RunEkvoStep<ekvo::Taddon_ekvo_ClasificaCfdisVartel>};
  for (size_t i = 0; i < steps.size(); ++i) EXPECT_EQ(steps[i].run, runs[i]) << steps[i].className;
}

// ---- A day through the real queues ----

using kvx::SQLLiteral;
using Lines = std::vector<std::string>;

// What a day left: the documents (type|reference|subtotal|tax|total|kinds
// of their lines), the journals (type|status|invoicing mark), the sums of
// the posted lines per account (account|debit|credit), and each source
// row's status (id|status|... ).
struct TDayState {
  Lines documents, journals, accounts, rows;
  bool operator==(const TDayState&) const = default;
};

void PrintTo(const TDayState& d, std::ostream* out) {
  for (const auto* part : {&d.documents, &d.journals, &d.accounts, &d.rows}) {
    *out << "\n  [";
    for (const std::string& l : *part) *out << " " << l << ";";
    *out << " ]";
  }
}

class EkvoDayRoadTest : public zzz::test::EkvoSuite {
 protected:
  // Company C1 with its documents' look-ups; branch BU1 "Centro" works
  // "Alhajas"; every operations account is GA, the cash desk's accounts are
  // named after their use, all of them in the ledger L1.
  void Seed() {
    Clear();
    for (const char* table : {"purchases_sales_master", "purchases_sales_detail", "next_numbers",
                              "contacts_legal_entities", "currencies", "taxes", "items", "series", "gl_ledgers",
                              "gl_accounts", "gl_balances"})
      Exec(std::string("DELETE FROM *database*.[") + table + "]");
    Exec("INSERT INTO *database*.[currencies] ([Id],[Company],[Code]) VALUES ('CUR1','C1','MXN')");
    Exec("INSERT INTO *database*.[taxes] ([Id],[Company],[Description],[SAT_Impuesto_Id],[SAT_TipoFactor]) VALUES "
         "('TAX16','C1','IVA 16','002','Tasa')");
    Exec("INSERT INTO *database*.[series] ([Id],[Company],[Serie],[Next_Number]) VALUES ('SER1','C1','A',0)");
    Exec("INSERT INTO *database*.[items] ([Id],[Company],[Description]) VALUES ('IREC','C1','Recargas de Tiempo "
         "Aire'),('ICER','C1','Certificados de Garant\xC3\xAD"
         "a'),('ISER','C1','Cobro de Servicios'),('IAUT','C1',"
         "'Comisiones de Autos'),('ITEL','C1','Venta de Seguros de Vida y Comisiones')");
    Exec("INSERT INTO *database*.[business_units] ([Id],[Company],[Name],[Serie],[xx_ramo_alhajas],"
         "[xx_cuenta_bancos_sucursal_a_corporativo]) VALUES ('BU1','C1','Centro','SER1',1,'BANCO')");
    Exec("INSERT INTO *database*.[legal_entities] ([Id],[GL_Ledger_Id]) VALUES ('C1','L1')");
    Exec("INSERT INTO *database*.[gl_ledgers] ([Id],[Company]) VALUES ('L1','C1')");
    Exec("INSERT INTO *database*.[gl_accounts] ([Id],[Company],[Account]) VALUES ('GA','C1','1100'),"
         "('FONDO','C1','1101'),('BANCO','C1','1102'),('RECARGAS','C1','4101'),('IVAXP','C1','2101'),"
         "('ENVIOS','C1','2102'),('OTROS','C1','4102'),('CERT','C1','4103')");
    std::map<std::string, std::string> pawn = {{"Id", "'AALH'"}, {"COMPANY", "'C1'"},
                                               {"RAMO_PRENDARIO", "'Alhajas'"}, {"AJUSTA_0_0x", "'GA'"}};
    for (const char* c :
         {"LIQ_NOR_TOTAL", "LIQ_NOR_PAGOS_A_CUENTA", "LIQ_NOR_CAPITAL", "LIQ_NOR_RENDIMIENTO", "LIQ_NOR_IVA",
          "LIQ_EXT_TOTAL", "LIQ_EXT_PAGOS_A_CUENTA", "LIQ_EXT_CAPITAL", "LIQ_EXT_RENDIMIENTO", "LIQ_EXT_CARGO_EXT",
          "LIQ_EXT_IVA", "REF_NOR_TOTAL", "REF_NOR_PAGOS_A_CUENTA", "REF_NOR_RENDIMIENTO", "REF_NOR_IVA",
          "REF_NOR_IMPORTE_DEV", "REF_EXT_TOTAL", "REF_EXT_PAGOS_A_CUENTA", "REF_EXT_RENDIMIENTO",
          "REF_EXT_CARGO_EXT", "REF_EXT_IVA", "REF_EXT_IMPORTE_DEV", "REF_AUT_PAGOS_A_CUENTA", "REF_AUT_IMPORTE_DEV",
          "REF_AUT_RENDIMIENTO", "REF_AUT_IVA", "ABONOS_IMPORTE_CARGO", "ABONOS_IMPORTE_ABONO", "VENTAS_TOTAL",
          "VENTAS_CAPITAL", "VENTAS_COMISION", "VENTAS_IVA", "VENTAS_REMANENTE", "VENTAS_TOTAL_UN_DIA",
          "VENTAS_CAPITAL_UN_DIA", "VENTAS_COMISION_UN_DIA", "VENTAS_IVA_UN_DIA", "VENTAS_REMANENTE_UN_DIA",
          "REP_CONTRATO_TOTAL_CARGO", "REP_CONTRATO_TOTAL_ABONO", "EGRESOS_EMPENO_CARGO", "EGRESOS_EMPENO_ABONO",
          "EGRESOS_EMPENO_UN_DIA_CARGO", "EGRESOS_EMPENO_UN_DIA_ABONO", "EGRESOS_PAGO_REMANENTE_CARGO",
          "EGRESOS_PAGO_REMANENTE_ABONO", "EGRESOS_DEVOLUCIONES_CARGO", "EGRESOS_DEVOLUCIONES_ABONO"})
      pawn[c] = "'GA'";
    Insert("xx_operacion_cuentas_contab", pawn);
    Insert("xx_operacion_cuentas_contab",
           {{"Id", "'ACAJA'"}, {"COMPANY", "'C1'"}, {"RAMO_PRENDARIO", "'Caja'"}, {"Fondo_operativo", "'FONDO'"},
            {"Recargas", "'RECARGAS'"}, {"Iva_x_pagar", "'IVAXP'"}, {"Envios_dinero", "'ENVIOS'"},
            {"Otros", "'OTROS'"}, {"Certificados", "'CERT'"}});
    session_.ParametersDatabaseSet("[EKVO]\r\nprocessUtilities=on\r\nprocessCFDIs_OP=on\r\n");
  }

  // The day 5 March 2024 of BU1: its master, a cash-closing or cash-origin
  // row, a day row of "Alhajas" with its amounts.
  void Master(int caja) {
    Insert("xx_operacion_diaria_master",
           {{"ID", "'M1'"}, {"COMPANY", "'C1'"}, {"UNIDAD_NEGOCIO", "'BU1'"}, {"FECHA", "'2024-03-05'"},
            {"STATUS", "10"}, {"STATUS_CAJA", std::to_string(caja)}, {"STATUS_CFDIs", "11"}, {"LAST_STATUS", "'.'"}});
  }
  void Closing(const std::string& table, const std::string& id, int line, const std::string& name, const char* in,
               const char* out, int status) {
    Insert(table, {{"Id", SQLLiteral(id)}, {"unidad_negocio", "'BU1'"}, {"Company", "'C1'"},
                   {"Fecha", "'2024-03-05'"}, {"LINEA", std::to_string(line)}, {"Concepto", SQLLiteral(name)},
                   {"Ingreso", in}, {"Egreso", out}, {"Status", std::to_string(status)}});
  }
  void Day(std::map<std::string, std::string> amounts) {
    amounts.insert({{"Id", "'D1'"}, {"Company", "'C1'"}, {"Unidad_negocio", "'BU1'"}, {"Fecha", "'2024-03-05'"},
                    {"Ramo_prendario", "'Alhajas'"}, {"Status", "10"}});
    Insert("xx_operacion_diaria", amounts);
  }

  void Queue(const std::string& id, const std::string& command, const std::string& first, const std::string& last) {
    Insert("process", {{"Id", SQLLiteral(id)}, {"Process_Type", "'Addons'"}, {"Status", "10"},
                       {"Parameters_0", SQLLiteral(command)}, {"Parameters_1", SQLLiteral(first)},
                       {"Parameters_2", SQLLiteral(last)}, {"Company", "'C1'"}});
  }
  // One worker cycle: the ledger checks and posts what is entered, then the
  // add-on's driver runs its steps.
  void Cycle() {
    kvx::process::journals::TprocessGLEntryJournals ledger;
    ledger.SetKVXUserSession(&session_);
    ledger.Execute_Bulk();
    ledger.Execute_Bulk();
    struct TContext : kvx::process::TProcessRunContext {
      kvx::TKVXUserSession* s;
      kvx::TKVXUserSession& Session() override { return *s; }
      void Progress(const std::string&) override {}
      bool ProcessTimerElapsed(const std::string&, int) override { return false; }
    } context;
    context.s = &session_;
    kvx::process::RunQueue<ekvo::Taddon_ekvo_processMain, &ekvo::Taddon_ekvo_processMain::Execute_Bulk>(context);
  }
  // The day's road, as a user drives it: the journals asked for with the
  // day's invoices (and the bank headers waiting), the journals asked for
  // again once the invoices ran, then the month's invoices of the posted
  // journals. Run `n` queues its own requests; a later run asks again for
  // everything the first asked for.
  void Road(int n) {
    const std::string run = std::to_string(n);
    Exec("UPDATE *database*.[xx_operacion_diaria_master] SET [STATUS_CFDIs]=11");
    Exec("UPDATE *database*.[bank_transaction_master] SET [Status]=10");
    Queue("J" + run + "A", "EKVO-APROBAR-POLIZAS", "20240305", "20240305");
    Cycle();
    Queue("J" + run + "B", "EKVO-APROBAR-POLIZAS", "20240305", "20240305");
    Cycle();
    Queue("I" + run + "O", "OP_Invoice", "2024", "3");
    Queue("I" + run + "C", "CC_Invoice", "2024", "3");
    Cycle();
  }

  TDayState State() {
    TDayState d;
    d.documents = Column(
        "SELECT m.[Type_Code],m.[Our_reference],m.[Total_Subtotal],m.[Total_Tax_Sales],m.[Total_Amount],"
        "(SELECT GROUP_CONCAT(l.[Detail_User_Field2] ORDER BY l.[Line]) FROM *database*.[purchases_sales_detail] l "
        "WHERE l.[Purchases_Sales_Id]=m.[Id]) FROM "
        "*database*.[purchases_sales_master] m ORDER BY m.[Our_reference],m.[Total_Amount]");
    d.journals = Column(
        "SELECT [Type_Doc],[Status],COALESCE([xx_factura_status],'-') FROM "
        "*database*.[gl_journals_master] ORDER BY [Number]");
    d.accounts = Column(
        "SELECT d.[Account],SUM(COALESCE(d.[Debit],0)),SUM(COALESCE(d.[Credit],0)) FROM "
        "*database*.[gl_journals_detail] d JOIN *database*.[gl_journals_master] m ON m.[Id]=d.[Id_Journal] WHERE "
        "m.[Status]=70 GROUP BY d.[Account] HAVING SUM(COALESCE(d.[Debit],0))<>0 OR SUM(COALESCE(d.[Credit],0))<>0 "
        "ORDER BY d.[Account]");
    for (const char* sql :
         {"SELECT [Id],[Status] FROM *database*.[xx_ekvo_cierre_caja] ORDER BY [Id]",
          "SELECT [Id],[Status] FROM *database*.[xx_ekvo_cierre_caja_origen] ORDER BY [Id]",
          "SELECT [Id],[Status] FROM *database*.[xx_operacion_diaria] ORDER BY [Id]",
          "SELECT [ID],[STATUS],[STATUS_CFDIs] FROM *database*.[xx_operacion_diaria_master]",
          "SELECT [Id],[Line],[Beginning_Balance],[Ending_Balance],[Status],[Record_Cancelled] FROM "
          "*database*.[bank_transaction_detail] ORDER BY [Id]",
          "SELECT [Id],[Status] FROM *database*.[bank_transaction_master] ORDER BY [Id]"})
      for (const std::string& row : Column(sql)) d.rows.push_back(row);
    return d;
  }
};

TEST_F(EkvoDayRoadTest, EachDayInvoicedOnceUnderItsConceptAndPostedOnce) {
  const char* closing = "xx_ekvo_cierre_caja";
  const char* origin = "xx_ekvo_cierre_caja_origen";
  struct Case {
    const char* name;
    std::function<void()> day;
    TDayState expected;
  } cases[] = {
      // A cash closing of no service: its journal has no income to invoice.
      {"a service-less day",
       [&] {
         Master(10);
         Closing(closing, "K1", 1, "Env\xC3\xADos de Dinero", "300", "120", 10);
         Closing(origin, "O1", 1, "Efectivo", "180", "0", 10);
       },
       {{},
        {"CC|70|70"},
        {"BANCO|180|0", "ENVIOS|120|300", "FONDO|300|300"},
        {"K1|70", "O1|70", "M1|10|70"}}},
      // The journal took the top-up before the day's services invoice ran:
      // the row keeps 70 and is journalized once.
      {"a journalized service row invoiced after its journal",
       [&] {
         Master(11);
         Closing(closing, "K1", 1, "Recargas", "116", "0", 11);
         Closing(closing, "K2", 2, "Otros", "50", "0", 10);
       },
       {{"SI|CC 03-2024 Otros Ingresos|100|16|116|Recargas", "SI|OP20240305 Otros Ingresos|100|16|116|Recargas"},
        {"CC|70|70"},
        {"FONDO|166|0", "IVAXP|0|16", "OTROS|0|50", "RECARGAS|0|100"},
        {"K1|70", "K2|70", "M1|12|70"}}},
      // A top-up arriving after its day was journalized: invoiced, then
      // journalized on its own.
      {"a late service row",
       [&] {
         Master(70);
         Closing(closing, "K1", 1, "Otros", "50", "0", 70);
         Closing(closing, "K2", 2, "Recargas", "116", "0", 11);
       },
       {{"SI|CC 03-2024 Otros Ingresos|100|16|116|Recargas", "SI|OP20240305 Otros Ingresos|100|16|116|Recargas"},
        {"CC|70|70"},
        {"FONDO|116|0", "IVAXP|0|16", "RECARGAS|0|100"},
        {"K1|70", "K2|70", "M1|70|70"}}},
      // The gate adds the format-23 sales, the contract replacements and the
      // amounts to invoice: at -84 and at 0 the day row gets no invoice and
      // spends no number (its posted journal's sales still reach the month's
      // invoice).
      {"gate -84",
       [&] {
         Master(10);
         Day({{"LIQ_NOR_CFDI", "116"}, {"LIQ_NOR_IVA", "16"}, {"REP_CONTRATO_CFDI", "-200"}});
       },
       {{}, {"OP|70|70"}, {"GA|16|16"}, {"D1|70", "M1|10|70"}}},
      {"gate 0",
       [&] {
         Master(10);
         Day({{"VENTAS_COMISION", "100"}, {"VENTAS_IVA", "16"}, {"TOTAL_VENTAS_F23", "0"}});
       },
       {{"SI|OP 03-2024 Alhajas|100|16|116|VENTAS"}, {"OP|70|70"}, {"GA|216|216"}, {"D1|70", "M1|10|70"}}},
      {"gate positive",
       [&] {
         Master(10);
         Day({{"VENTAS_COMISION", "100"}, {"VENTAS_IVA", "16"}, {"TOTAL_VENTAS_F23", "116"}});
       },
       {{"SI|OP 03-2024 Alhajas|100|16|116|VENTAS", "SI|OP20240305 Alhajas|100|16|116|VENTAS"},
        {"OP|70|70"},
        {"GA|216|216"},
        {"D1|70", "M1|10|70"}}},
      // A header queued again applies none of its lines twice.
      {"a bank header re-queued",
       [&] {
         Insert("bank_transaction_master", {{"Id", "'H1'"}, {"Status", "10"}});
         Insert("bank_transaction_detail", {{"Id", "'L1'"}, {"Bank_Transaction_Id", "'H1'"},
                                              {"Bank_Account_Id", "'A1'"}, {"Deposit", "100"},
                                              {"Record_Cancelled", "1"}});
       },
       {{}, {}, {}, {"L1|1|0|100|70|0", "H1|70"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Seed();
    c.day();
    Road(1);
    const TDayState first = State();
    EXPECT_EQ(first, c.expected);
    Road(2);
    EXPECT_EQ(State(), first) << "the second run changed the day";
  }
  // The re-queued header names what it did not apply again.
  EXPECT_EQ(Value("SELECT [Last_Status] FROM *database*.[bank_transaction_master] WHERE [Id]='H1'"),
            std::string(ekvo::kBankLinesAlreadyApplied) + "L1");
}

}  // namespace
