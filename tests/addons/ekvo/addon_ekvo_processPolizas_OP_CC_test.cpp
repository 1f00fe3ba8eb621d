// The Ekvo journals on the test MariaDB: the lines of one day row's "OP"
// journal (pairs, sales split, cash desk, balancing line, income concepts)
// and of a day's "CC" journal, "EKVO-APROBAR-POLIZAS" requests over complete
// and incomplete days, the ledger posting what they write, and a database
// failure at every point of a journal.
#include "addons/ekvo/addon_ekvo_processPolizas_OP_CC.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EkvoFixture.h"
#include "process/KVX.ProcessContract.h"
#include "process/journals/processGLEntryJournals.h"
#include "support/DbFaultSweep.h"

namespace {

using kvx::SQLLiteral;
namespace ekvo = kvx::addons::ekvo;

const std::vector<std::string> kAccountColumns = {
    "LIQ_NOR_TOTAL", "LIQ_NOR_PAGOS_A_CUENTA", "LIQ_NOR_CAPITAL", "LIQ_NOR_RENDIMIENTO", "LIQ_NOR_IVA",
    "LIQ_EXT_TOTAL", "LIQ_EXT_PAGOS_A_CUENTA", "LIQ_EXT_CAPITAL", "LIQ_EXT_RENDIMIENTO", "LIQ_EXT_CARGO_EXT",
    "LIQ_EXT_IVA", "REF_NOR_TOTAL", "REF_NOR_PAGOS_A_CUENTA", "REF_NOR_RENDIMIENTO", "REF_NOR_IVA",
    "REF_NOR_IMPORTE_DEV", "REF_EXT_TOTAL", "REF_EXT_PAGOS_A_CUENTA", "REF_EXT_RENDIMIENTO", "REF_EXT_CARGO_EXT",
    "REF_EXT_IVA", "REF_EXT_IMPORTE_DEV", "REF_AUT_PAGOS_A_CUENTA", "REF_AUT_IMPORTE_DEV", "REF_AUT_RENDIMIENTO",
    "REF_AUT_IVA", "ABONOS_IMPORTE_CARGO", "ABONOS_IMPORTE_ABONO", "VENTAS_TOTAL", "VENTAS_CAPITAL",
    "VENTAS_COMISION", "VENTAS_IVA", "VENTAS_REMANENTE", "VENTAS_TOTAL_UN_DIA", "VENTAS_CAPITAL_UN_DIA",
    "VENTAS_COMISION_UN_DIA", "VENTAS_IVA_UN_DIA", "VENTAS_REMANENTE_UN_DIA", "REP_CONTRATO_TOTAL_CARGO",
    "REP_CONTRATO_TOTAL_ABONO", "EGRESOS_EMPENO_CARGO", "EGRESOS_EMPENO_ABONO", "EGRESOS_EMPENO_UN_DIA_CARGO",
    "EGRESOS_EMPENO_UN_DIA_ABONO", "EGRESOS_PAGO_REMANENTE_CARGO", "EGRESOS_PAGO_REMANENTE_ABONO",
    "EGRESOS_DEVOLUCIONES_CARGO", "EGRESOS_DEVOLUCIONES_ABONO"};

class EkvoJournalsTest : public zzz::test::EkvoSuite {
 protected:
  // BU1 of C1 works "Alhajas" and "Plata"; BUX belongs to C2. Each line's
  // account is the name of its account column.
  void Seed(bool cash_desk = true) {
    Exec("INSERT INTO *database*.[business_units] ([Id],[Company],[Name],[User_Field3],[xx_ramo_alhajas],"
         "[xx_ramo_plata]) VALUES ('BU1','C1','Centro','CONT1',1,1),('BUX','C2','Otra',NULL,1,0)");
    Exec("INSERT INTO *database*.[legal_entities] ([Id],[GL_Ledger_Id]) VALUES ('C1','L1')");
    for (const char* line : {"Alhajas", "Plata"}) {
      std::map<std::string, std::string> row = {{"Id", SQLLiteral(std::string("A") + line)},
                                                {"COMPANY", "'c1'"},
                                                {"RAMO_PRENDARIO", SQLLiteral(line)},
                                                {"AJUSTA_0_0x", "'AJUSTE'"}};
      for (const std::string& c : kAccountColumns) row[c] = SQLLiteral(c);
      Insert("xx_operacion_cuentas_contab", row);
    }
    if (cash_desk)
      Insert("xx_operacion_cuentas_contab", {{"Id", "'ACAJA'"}, {"COMPANY", "'C1'"}, {"RAMO_PRENDARIO", "'Caja'"},
                                             {"Fondo_operativo", "'FONDO'"}, {"Certificados", "'CERT'"},
                                             {"Iva_x_pagar", "'IVAXP'"}});
  }
  void Day(const std::string& id, const std::string& day, const std::string& line, int status = 10,
           std::map<std::string, std::string> more = {}, const std::string& branch = "BU1") {
    std::map<std::string, std::string> row = {{"Id", SQLLiteral(id)},         {"Company", "'C1'"},
                                              {"Unidad_negocio", SQLLiteral(branch)}, {"Fecha", SQLLiteral(day)},
                                              {"Ramo_prendario", SQLLiteral(line)}, {"Status", std::to_string(status)}};
    for (const auto& [k, v] : more) row[k] = v;
    Insert("xx_operacion_diaria", row);
  }
  void Request(const std::string& id, const std::string& first, const std::string& last,
               const std::string& status_switch = "", const std::string& branch = "") {
    Exec("INSERT INTO *database*.[process] ([Id],[Process_Type],[Parameters_0],[Parameters_1],[Parameters_2],"
         "[Parameters_3],[Parameters_4],[Status],[Company]) VALUES (" +
         SQLLiteral(id) + ",'Addons','EKVO-APROBAR-POLIZAS'," + SQLLiteral(first) + "," + SQLLiteral(last) + "," +
         SQLLiteral(branch) + "," + SQLLiteral(status_switch) + ",10,'C1')");
  }
  void Run() {
    struct TContext : kvx::process::TProcessRunContext {
      kvx::TKVXUserSession* s;
      kvx::TKVXUserSession& Session() override { return *s; }
      void Progress(const std::string&) override {}
      bool ProcessTimerElapsed(const std::string&, int) override { return false; }
    } context;
    context.s = &session_;
    kvx::process::RunQueue<ekvo::TprocessEKVOCreatePolizas_OP_CC, &ekvo::TprocessEKVOCreatePolizas_OP_CC::Execute_Bulk>(
        context);
  }
  std::string Status(const std::string& id) {
    return Value("SELECT [Status],[Last_Status_Info] FROM *database*.[process] WHERE [Id]=" + SQLLiteral(id));
  }
  // The lines of the journal of day row `row` ("line|account|debit|credit|
  // business unit|contact|concept"), numbered as written.
  std::vector<std::string> Lines(const std::string& ramo, const std::string& day = "2024-03-05") {
    return Column("SELECT d.[Line],d.[Account],d.[Description],d.[Debit],d.[Credit],d.[Business_Unit],d.[Contact],"
                  "d.[xx_factura_concepto] FROM *database*.[gl_journals_detail] d JOIN *database*.[gl_journals_master] "
                  "m ON m.[Id]=d.[Id_Journal] WHERE m.[User_Field1]=" + SQLLiteral(ramo) + " AND m.[Date]=" +
                  SQLLiteral(day) + " ORDER BY d.[Line]");
  }
};

// One journal's lines: a pair whose first column is Null counts 0, a
// negative amount stays on its side, the sales split into their taxed base
// and the rest, the other sales into their net and tax with the company's
// contact and business unit, and a rounding gap closed by "0.0x".
TEST_F(EkvoJournalsTest, TheLinesOfOneJournal) {
  Seed();
  session_.ParametersDatabaseSet("[EKVO_Company1]\r\nId=C1\r\nBusinessUnit=BUFIX\r\nContactCertificados=CCERT\r\n");
  Day("RA", "2024-03-05", "Alhajas", 10,
      {{"DESEMPENO_CONTRATO_LP_PAGOS_A_CUENTA", "0.02"}, {"LIQ_NOR_RENDIMIENTO", "10"}, {"LIQ_NOR_DESCUENTO", "30"},
       {"VENTAS_CAPITAL", "200"}, {"VENTAS_IVA", "16"}, {"VENTAS_CAPITAL_UN_DIA", "200"}, {"VENTAS_OTROS", "100"}});
  Day("RP", "2024-03-05", "Plata", 12, {{"DESEMPENO_CONTRATO_LP_PAGOS_A_CUENTA", "5"},
                                       {"VENTAS_OTROS", "1.16"}});
  Request("R1", "20240305", "20240305");
  Run();
  // The journal left unbalanced is named, with how its row is released.
  EXPECT_EQ(Status("R1"), "70|OK | RP 2024-03-05 Plata: p\xC3\xB3liza OP 2 descuadrada por 5.00" +
                              std::string(ekvo::kUnbalancedRelease));
  const std::vector<std::string> a = Lines("Alhajas");
  ASSERT_EQ(a.size(), 62u);
  EXPECT_EQ(a[0], "1|LIQ_NOR_TOTAL|Total|-20.02|0|BU1|CONT1|<null>");
  EXPECT_EQ(a[1], "2|LIQ_NOR_PAGOS_A_CUENTA|Pagos a Cuenta|0|0|BU1|CONT1|<null>") << "the pair's first column is Null";
  EXPECT_EQ(a[3], "4|LIQ_NOR_RENDIMIENTO|Rendimiento|0|-20|BU1|CONT1|Liq Nor Rendimiento");
  EXPECT_EQ(a[4], "5|LIQ_NOR_IVA|IVA|0|0|BU1|CONT1|Liq Nor IVA");
  EXPECT_EQ(a[28], "29|VENTAS_TOTAL|Total|216|0|BU1|CONT1|<null>");
  EXPECT_EQ(a[30], "31|VENTAS_COMISION|Capital|0|0|BU1|CONT1|Ventas");
  EXPECT_EQ(a[33], "34|VENTAS_REMANENTE|Remanente Ventas con IVA|100|0|BU1|CONT1|<null>");
  EXPECT_EQ(a[36], "37|VENTAS_REMANENTE|Remanente Ventas sin IVA|0|100|BU1|CONT1|<null>");
  EXPECT_EQ(a[44], "45|VENTAS_REMANENTE_UN_DIA|Remanente Ventas sin IVA un día|200|0|BU1|CONT1|<null>");
  EXPECT_EQ(a[58], "59|FONDO|Total|100|0|BU1|CONT1|<null>");
  EXPECT_EQ(a[59], "60|CERT|Ventas Otros (Certificados)|0|86.21|BU1|CCERT|Ventas Certificados");
  EXPECT_EQ(a[60], "61|IVAXP|IVA|0|13.79|BUFIX|CCERT|<null>");
  EXPECT_EQ(a[61], "62|AJUSTE|0.0x|0.02|<null>|BU1|CONT1|<null>");
  // A gap of 5.00 is no rounding: the journal stays unbalanced for the
  // checks to refuse.
  const std::vector<std::string> p = Lines("Plata");
  ASSERT_EQ(p.size(), 61u);
  EXPECT_EQ(p[60], "61|IVAXP|IVA|0|0.16|BUFIX|CCERT|<null>");
  EXPECT_EQ(Value("SELECT SUM([Debit])-SUM([Credit]) FROM *database*.[gl_journals_detail] d JOIN "
                  "*database*.[gl_journals_master] m ON m.[Id]=d.[Id_Journal] WHERE m.[User_Field1]='Plata'"),
            "-5");
  // The masters.
  EXPECT_EQ(Column("SELECT [Number],[Description],[User_Field2],[Ledger],[Id_Batch],[Status],[Type_Doc],[Reference],"
                   "[Flag_3] FROM *database*.[gl_journals_master] ORDER BY [Number]"),
            (std::vector<std::string>{"1|OP. Centro - Alhajas|Centro|L1|202403-OP|10|OP|20240305|3",
                                      "2|OP. Centro - Plata|Centro|L1|202403-OP|10|OP|20240305|3"}));
  EXPECT_EQ(Column("SELECT [Id],[Status] FROM *database*.[xx_operacion_diaria] ORDER BY [Id]"),
            (std::vector<std::string>{"RA|70", "RP|70"}));
}

// Without the company's cash-desk row the cash lines are left out and the
// lines after them are numbered three lower; without the company table the
// cash lines keep the branch's contact.
TEST_F(EkvoJournalsTest, WithoutTheCashDeskRow) {
  Seed(false);
  Day("RA", "2024-03-05", "Alhajas", 10, {{"DESEMPENO_CONTRATO_LP_PAGOS_A_CUENTA", "0.02"}, {"VENTAS_IVA", "0"},
                                          {"VENTAS_CAPITAL", "200"}});
  Day("RP", "2024-03-05", "Plata");
  Request("R1", "20240305", "20240305");
  Run();
  const std::vector<std::string> a = Lines("Alhajas");
  ASSERT_EQ(a.size(), 59u);
  EXPECT_EQ(a[33], "34|VENTAS_REMANENTE|Remanente Ventas con IVA|0|0|BU1|CONT1|<null>");
  EXPECT_EQ(a[35], "36|VENTAS_REMANENTE|Remanente Ventas sin IVA|200|0|BU1|CONT1|<null>");
  EXPECT_EQ(a[58], "59|AJUSTE|0.0x|0.02|<null>|BU1|CONT1|<null>");
  EXPECT_EQ(Lines("Plata").size(), 58u) << "balanced: no line 62";
}

// Requests over a range: a day waits until every line the branch works has
// its row; journals on request at 8 (" 8 ", not "08"); one batch a month;
// the counter goes on from where it stands; a row at 70 is never taken
// again; another company's branch and bad dates write nothing.
TEST_F(EkvoJournalsTest, RequestsOverARange) {
  Seed();
  Exec("INSERT INTO *database*.[gr_next_numbers] ([Id],[Company],[GL_Journal]) VALUES ('N1','C1',41)");
  Day("D1A", "2024-03-01", "Alhajas");
  Day("D1P", "2024-03-01", "Plata", 70);
  Day("D2A", "2024-03-02", "Alhajas");  // Plata still missing
  Day("DXA", "2024-03-01", "Alhajas", 10, {}, "BUX");
  Request("R1", "20240301", "20240331", " 8 ");
  Request("R2", "2024-03-01", "20240331");
  Run();
  EXPECT_EQ(Status("R1"), "70|OK");
  EXPECT_EQ(Status("R2"), "9|Error: Fecha Desde");
  EXPECT_EQ(Column("SELECT [Number],[Status],[Reference] FROM *database*.[gl_journals_master] ORDER BY [Number]"),
            (std::vector<std::string>{"42|8|20240301"}));
  EXPECT_EQ(Value("SELECT [GL_Journal] FROM *database*.[gr_next_numbers]"), "42");
  // Without the company table the cash lines keep the line's defaults.
  EXPECT_EQ(Value("SELECT CONCAT([Business_Unit],' ',[Contact]) FROM *database*.[gl_journals_detail] WHERE [Line]=61"),
            "BU1 CONT1");
  EXPECT_EQ(Column("SELECT [Id],[Status] FROM *database*.[xx_operacion_diaria] ORDER BY [Id]"),
            (std::vector<std::string>{"D1A|70", "D1P|70", "D2A|10", "DXA|10"}));
  // The missing line arrives: the day's two rows are journalized, in the
  // month's one batch.
  Day("D2P", "2024-03-02", "plata", 12);
  Request("R3", "20240301", "20240331", "08", "BU1");
  Run();
  EXPECT_EQ(Status("R3"), "70|OK");
  EXPECT_EQ(Column("SELECT [Number],[Status],[User_Field1] FROM *database*.[gl_journals_master] ORDER BY [Number]"),
            (std::vector<std::string>{"42|8|Alhajas", "43|10|Alhajas", "44|10|plata"}));
  EXPECT_EQ(Column("SELECT [Id],[Month],[Year],[Status] FROM *database*.[gl_batches]"),
            (std::vector<std::string>{"202403-OP|03|2024|10"}));
}

// A database failure at every statement and commit of a request of two
// journals: the request done with both, or failed (or still queued) with
// neither, no number, batch or row at 70 kept; queued again, each journal
// once.
TEST_F(EkvoJournalsTest, AFailureAnywhereLeavesNoHalfJournal) {
  auto seed = [&] {
    Clear();
    Seed();
    Day("RA", "2024-03-05", "Alhajas", 10, {{"VENTAS_OTROS", "100"}});
    Day("RP", "2024-03-05", "Plata", 10, {{"ABONOS_IMPORTE", "7"}});
    Request("R1", "20240305", "20240305");
  };
  seed();
  const zzz::test::DbCalls calls = zzz::test::CountDbCalls([&] { Run(); });
  ASSERT_EQ(Status("R1"), "70|OK");
  const std::vector<std::string> journals = Column(
      "SELECT m.[Number],m.[User_Field1],COUNT(*),SUM(d.[Debit]) FROM *database*.[gl_journals_master] m JOIN "
      "*database*.[gl_journals_detail] d ON d.[Id_Journal]=m.[Id] GROUP BY m.[Number],m.[User_Field1] ORDER BY 1");
  ASSERT_EQ(journals.size(), 2u);
  zzz::test::SweepDbFaults(
      calls, seed,
      [&] {
        try {
          Run();
        } catch (...) {
        }
      },
      [&] {
        // Every journal that landed has its row at 70 and its number; none
        // is half written.
        EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[xx_operacion_diaria] WHERE [Status]=70"),
                  Value("SELECT COUNT(*) FROM *database*.[gl_journals_master]"));
        EXPECT_EQ(Value("SELECT COALESCE(MAX([GL_Journal]),0) FROM *database*.[gr_next_numbers]"),
                  Value("SELECT COUNT(*) FROM *database*.[gl_journals_master]"));
        const std::string status = Status("R1");
        if (status != "70|OK") {
          EXPECT_TRUE(status.rfind("9|Error:", 0) == 0 || status == "10|<null>") << status;
          for (const char* t : {"gl_journals_master", "gl_journals_detail", "gl_batches"})
            EXPECT_EQ(Value(std::string("SELECT COUNT(*) FROM *database*.[") + t + "]"), "0") << t;
          EXPECT_EQ(Value("SELECT GROUP_CONCAT([Status] ORDER BY [Id]) FROM *database*.[xx_operacion_diaria]"),
                    "10,10");
          Exec("UPDATE *database*.[process] SET [Status]=10");
          Run();
        }
        EXPECT_EQ(Status("R1"), "70|OK");
        EXPECT_EQ(Column("SELECT m.[Number],m.[User_Field1],COUNT(*),SUM(d.[Debit]) FROM "
                         "*database*.[gl_journals_master] m JOIN *database*.[gl_journals_detail] d ON "
                         "d.[Id_Journal]=m.[Id] GROUP BY m.[Number],m.[User_Field1] ORDER BY 1"),
                  journals);
      });
}

}  // namespace

namespace {

class EkvoCashJournalsTest : public EkvoJournalsTest {
 protected:
  void Closing(const std::string& id, const std::string& table, int line, const std::string& name, const char* in,
               const char* out, int status = 10, const std::string& day = "2024-03-05",
               std::map<std::string, std::string> more = {}) {
    more["Id"] = SQLLiteral(id);
    more["unidad_negocio"] = "'BU1'";
    more["Company"] = "'C1'";
    more["Fecha"] = SQLLiteral(day);
    more["LINEA"] = std::to_string(line);
    more["Concepto"] = SQLLiteral(name);
    more["Ingreso"] = in;
    more["Egreso"] = out;
    more["Status"] = std::to_string(status);
    Insert(table, more);
  }
  void Desk() {
    std::map<std::string, std::string> row = {{"Id", "'ACAJA'"}, {"COMPANY", "'C1'"}, {"RAMO_PRENDARIO", "'Caja'"}};
    for (const char* c : {"Fondo_operativo", "Recargas", "Servicios", "Telemedic", "Certificados", "Iva_x_pagar",
                          "Iva_pendiente", "Envios_dinero", "Ventas", "Sobrante", "Faltante"})
      row[c] = SQLLiteral(std::string(c).substr(0, 8));
    Insert("xx_operacion_cuentas_contab", row);
    Exec("UPDATE *database*.[business_units] SET [xx_cuenta_bancos_corporativo_a_sucursal]='CORP-SUC',"
         "[xx_cuenta_bancos_sucursal_a_corporativo]='SUC-CORP' WHERE [Id]='BU1'");
  }
  std::vector<std::string> CashLines() {
    return Column("SELECT d.[Line],d.[Account],d.[Description],d.[Debit],d.[Credit],d.[Business_Unit],d.[Contact],"
                  "d.[xx_factura_concepto],d.[detail_user_field6] FROM *database*.[gl_journals_detail] d JOIN "
                  "*database*.[gl_journals_master] m ON m.[Id]=d.[Id_Journal] WHERE m.[Type_Doc]='CC' ORDER BY "
                  "m.[Number],d.[Line]");
  }
};

// One day's cash closing: services split into net and tax (lines 2, 5, 8
// and 11 the nets), company 1's two extra lines of new articles, money
// transfers, the day's cash with its overage and advance, a shortage; a row
// already at 70 and the pawn rows stay out, a concept in other letter case
// waits and is named.
TEST_F(EkvoCashJournalsTest, TheLinesOfADaysCashClosing) {
  Seed(false);
  Desk();
  session_.ParametersDatabaseSet("[EKVO_Company1]\r\nId=C1\r\nBusinessUnit=BUFIX\r\nContactServicios=CSERV\r\n"
                                 "ContactTelemedic=CTELE\r\nContactCertificados=CCERT\r\nContactVentas=CVENT\r\n");
  const char* closing = "xx_ekvo_cierre_caja";
  const char* origin = "xx_ekvo_cierre_caja_origen";
  Closing("K1", closing, 1, "Recargas", "100", "0", 10, "2024-03-05", {{"Last_Edit_User", "'ana'"}});
  Closing("K2", closing, 2, "Servicios", "1", "0", 12);
  Closing("K3", closing, 3, "Telemedic", "0", "100");
  Closing("K4", closing, 4, "Certificados", "0", "0");
  Closing("K5", closing, 5, "Ventas Artículos Nuevos", "116", "0");
  Closing("K6", closing, 6, "Envíos de Dinero", "300", "120");
  Closing("K7", closing, 7, "recargas", "5", "0");
  Closing("K8", closing, 8, "Otros", "9", "0", 70);
  Closing("K9", closing, 9, "Prendarios", "999", "0");
  Closing("O1", origin, 1, "Efectivo", "0", "500");
  Closing("O2", origin, 2, "Sobrante", "0", "15");
  Closing("O3", origin, 3, "Fondeo Anticipado", "100", "0");
  Request("R1", "20240305", "20240305");
  Run();
  EXPECT_EQ(Status("R1"), "70|OK | BU1 2024-03-05: concepto sin regla \"recargas\"");
  const std::vector<std::string> lines = CashLines();
  ASSERT_EQ(lines.size(), 3u * 4 + 4 + 4 + 2 + 2 + 2);
  EXPECT_EQ(lines[0], "1|Fondo_op|Total|100|0|BU1|CONT1|<null>|<null>");
  EXPECT_EQ(lines[1], "2|Recargas|Recargas|0|86.21|BU1|CSERV|Recargas|BU1");
  EXPECT_EQ(lines[2], "3|Iva_x_pa|IVA|0|13.79|BUFIX|CSERV|Recargas IVA|BU1");
  EXPECT_EQ(lines[4], "5|Servicio|Servicios|0|0.86|BU1|CSERV|Servicios|BU1");
  EXPECT_EQ(lines[7], "8|Telemedi|Telemedic|0|-86.21|BU1|CTELE|Telemedic|BU1");
  EXPECT_EQ(lines[10], "11|Certific|Certificados|0|0|BU1|CCERT|Certificados|BU1");
  EXPECT_EQ(lines[13], "14|Ventas|Ventas Artículos Nuevos|0|116|BU1|CVENT|<null>|<null>") << "company 1 keeps the branch";
  EXPECT_EQ(lines[14], "15|Iva_pend|Iva Pendiente de Cobro|16|0|BU1|CVENT|<null>|<null>");
  EXPECT_EQ(lines[15], "16|Iva_x_pa|IVA por Pagar|0|16|BUFIX|CVENT|<null>|<null>");
  EXPECT_EQ(lines[16], "17|Fondo_op|Total|300|0|BU1|CONT1|<null>|<null>");
  EXPECT_EQ(lines[19], "20|Fondo_op|Total|0|120|BU1|CONT1|<null>|<null>");
  // Cash −500 + overage −15 + advance 100 = −415: the branch's cheque.
  EXPECT_EQ(lines[20], "21|Fondo_op|Total|415|0|BU1|CONT1|<null>|<null>");
  EXPECT_EQ(lines[21], "22|CORP-SUC|Efectivo Cheque|0|415|BU1|CONT1|<null>|<null>");
  EXPECT_EQ(lines[22], "23|Faltante|Total|15|0|BU1|CONT1|<null>|<null>");
  EXPECT_EQ(lines[25], "26|CORP-SUC|Fondeo Anticipado|0|100|BU1|CONT1|<null>|<null>");
  EXPECT_EQ(Column("SELECT [Number],[Description],[Id_Batch],[Type_Doc],[Reference],[Last_Edit_User] FROM "
                   "*database*.[gl_journals_master]"),
            (std::vector<std::string>{"1|CC. Centro - Cierre de Caja|202403-CC|CC|20240305|ana"}));
  EXPECT_EQ(Column("SELECT [Id],[Status] FROM *database*.[xx_ekvo_cierre_caja] ORDER BY [Id]"),
            (std::vector<std::string>{"K1|70", "K2|70", "K3|70", "K4|70", "K5|70", "K6|70", "K7|10", "K8|70", "K9|10"}));
  EXPECT_EQ(Value("SELECT GROUP_CONCAT([Status]) FROM *database*.[xx_ekvo_cierre_caja_origen]"), "70,70,70");
  // The waiting row alone gives no second journal: its concept takes no line.
  Exec("UPDATE *database*.[process] SET [Status]=10");
  Run();
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[gl_journals_master]"), "1");
}

// A day whose company has no "Caja" row waits and is named; a day of pawn
// rows only gives no journal.
TEST_F(EkvoCashJournalsTest, DaysThatWait) {
  Seed(false);
  Closing("K1", "xx_ekvo_cierre_caja", 1, "Recargas", "100", "0");
  Closing("K2", "xx_ekvo_cierre_caja", 1, "Prendarios", "100", "0", 10, "2024-03-06");
  Request("R1", "20240305", "20240306");
  Run();
  EXPECT_EQ(Status("R1"), "70|OK | BU1 2024-03-05: sin cuentas \"Caja\"");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[gl_journals_master]"), "0");
  EXPECT_EQ(Value("SELECT GROUP_CONCAT([Status] ORDER BY [Id]) FROM *database*.[xx_ekvo_cierre_caja]"), "10,10");
}

// A database failure at every point of a request of one "CC" journal: no
// journal, number or row at 70 without its journal; queued again, once.
TEST_F(EkvoCashJournalsTest, AFailureAnywhereLeavesNoHalfCashJournal) {
  auto seed = [&] {
    Clear();
    Seed(false);
    Desk();
    Closing("K1", "xx_ekvo_cierre_caja", 1, "Recargas", "100", "0");
    Closing("K2", "xx_ekvo_cierre_caja", 2, "Otros", "5", "0");
    Closing("O1", "xx_ekvo_cierre_caja_origen", 1, "Efectivo", "105", "0");
    Request("R1", "20240305", "20240305");
  };
  seed();
  const zzz::test::DbCalls calls = zzz::test::CountDbCalls([&] { Run(); });
  ASSERT_EQ(Status("R1"), "70|OK");
  const std::vector<std::string> clean = CashLines();
  ASSERT_EQ(clean.size(), 7u);
  zzz::test::SweepDbFaults(
      calls, seed,
      [&] {
        try {
          Run();
        } catch (...) {
        }
      },
      [&] {
        const std::string journals = Value("SELECT COUNT(*) FROM *database*.[gl_journals_master]");
        EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[xx_ekvo_cierre_caja] WHERE [Status]=70"),
                  journals == "1" ? "2" : "0");
        EXPECT_EQ(Value("SELECT COALESCE(MAX([GL_Journal]),0) FROM *database*.[gr_next_numbers]"), journals);
        if (Status("R1") != "70|OK") {
          Exec("UPDATE *database*.[process] SET [Status]=10");
          Run();
        }
        EXPECT_EQ(Status("R1"), "70|OK");
        EXPECT_EQ(CashLines(), clean);
      });
}

}  // namespace


namespace {

// End to end: a day's "OP" journals and its "CC" journal, then the ledger's
// checks and posting: the balanced journals reach 70 and the balances, the
// one 5.00 off is refused by the checks.
TEST_F(EkvoCashJournalsTest, TheLedgerPostsWhatBalances) {
  Exec("INSERT INTO *database*.[business_units] ([Id],[Company],[Name],[xx_ramo_alhajas],[xx_ramo_plata]) VALUES "
       "('BU1','C1','Centro',1,1)");
  Exec("INSERT INTO *database*.[legal_entities] ([Id],[GL_Ledger_Id]) VALUES ('C1','L1')");
  Exec("DELETE FROM *database*.[gl_ledgers]");
  Exec("DELETE FROM *database*.[gl_accounts]");
  Exec("DELETE FROM *database*.[gl_balances]");
  Exec("INSERT INTO *database*.[gl_ledgers] ([Id],[Company]) VALUES ('L1','C1')");
  Exec("INSERT INTO *database*.[gl_accounts] ([Id],[Company],[Account]) VALUES ('GA','C1','1100')");
  for (const char* line : {"Alhajas", "Plata", "Caja"}) {
    std::map<std::string, std::string> row = {{"Id", SQLLiteral(std::string("A") + line)},
                                              {"COMPANY", "'C1'"},
                                              {"RAMO_PRENDARIO", SQLLiteral(line)}};
    for (const std::string& c : kAccountColumns) row[c] = "'GA'";
    for (const char* c : {"Fondo_operativo", "Certificados", "Iva_x_pagar", "Recargas", "Otros"}) row[c] = "'GA'";
    Insert("xx_operacion_cuentas_contab", row);
  }
  Day("RA", "2024-03-05", "Alhajas", 10, {{"LIQ_NOR_CAPITAL", "500"}, {"LIQ_NOR_RENDIMIENTO", "50"},
                                          {"LIQ_NOR_IVA", "8"}, {"VENTAS_OTROS", "100"}});
  Day("RP", "2024-03-05", "Plata", 10, {{"DESEMPENO_CONTRATO_LP_PAGOS_A_CUENTA", "5"}});
  Closing("K1", "xx_ekvo_cierre_caja", 1, "Recargas", "100", "0");
  Closing("K2", "xx_ekvo_cierre_caja", 2, "Otros", "5", "0");
  Request("R1", "20240305", "20240305");
  Run();
  ASSERT_EQ(Status("R1").rfind("70|OK | RP 2024-03-05 Plata: p\xC3\xB3liza OP 2 descuadrada por 5.00", 0), 0u);
  kvx::process::journals::TprocessGLEntryJournals ledger;
  ledger.SetKVXUserSession(&session_);
  ledger.Execute_Bulk();
  ledger.Execute_Bulk();
  EXPECT_EQ(Column("SELECT [Type_Doc],[User_Field1],[Status] FROM *database*.[gl_journals_master] ORDER BY [Number]"),
            (std::vector<std::string>{"OP|Alhajas|70", "OP|Plata|9", "CC|<null>|70"}));
  EXPECT_NE(Value("SELECT [Last_Status] FROM *database*.[gl_journals_master] WHERE [User_Field1]='Plata'"), "<null>");
  EXPECT_NE(Value("SELECT COUNT(*) FROM *database*.[gl_balances] WHERE [Company]='C1'"), "0");
}

// The company table's rules by slot: company 5 has no fixed business unit
// and no commissions contact, so its tax and commission lines keep the
// defaults; a company in no section takes only defaults and never company
// 1's two extra lines.
TEST_F(EkvoCashJournalsTest, TheCompanyTableBySlot) {
  struct Case {
    const char* name;
    const char* settings;
    std::vector<std::string> expected;  // line|account|debit|credit|business unit|contact
  } cases[] = {
      {"company 5",
       "[EKVO_Company5]\r\nId=C1\r\nContactVentas=CVENT\r\nContactServicios=CSERV\r\n",
       {"1|Fondo_op|116|0|BU1|CONT1", "2|Ventas|0|116|BU1|CVENT", "3|Fondo_op|116|0|BU1|CONT1",
        "4|<null>|0|100|BU1|CONT1", "5|Iva_x_pa|0|16|BU1|CONT1"}},
      {"no section", "",
       {"1|Fondo_op|116|0|BU1|CONT1", "2|Ventas|0|116|BU1|CONT1", "3|Fondo_op|116|0|BU1|CONT1",
        "4|<null>|0|100|BU1|CONT1", "5|Iva_x_pa|0|16|BU1|CONT1"}},
      {"company 2",
       "[EKVO_Company2]\r\nId=C1\r\nBusinessUnit=BUFIX\r\nContactVentas=CVENT\r\nContactComisiones=CCOM\r\n",
       {"1|Fondo_op|116|0|BU1|CONT1", "2|Ventas|0|116|BUFIX|CVENT", "3|Fondo_op|116|0|BU1|CONT1",
        "4|<null>|0|100|BU1|CCOM", "5|Iva_x_pa|0|16|BUFIX|CCOM"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear();
    Seed(false);
    Desk();
    session_.ParametersDatabaseSet(c.settings);
    Closing("K1", "xx_ekvo_cierre_caja", 1, "Ventas Artículos Nuevos", "116", "0");
    Closing("K2", "xx_ekvo_cierre_caja", 2, "Comisiones de Autos", "116", "0");
    Request("R1", "20240305", "20240305");
    Run();
    EXPECT_EQ(Column("SELECT d.[Line],d.[Account],d.[Debit],d.[Credit],d.[Business_Unit],d.[Contact] FROM "
                     "*database*.[gl_journals_detail] d ORDER BY d.[Line]"),
              c.expected);
  }
}

}  // namespace
