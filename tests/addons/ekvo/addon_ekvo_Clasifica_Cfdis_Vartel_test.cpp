// The Ekvo classification of CFDI lines on the test MariaDB: the two rule
// tables over descriptions stored and read back, the sales matching against
// a fixture of series, branches and day rows, the operations' links, the
// grouped sales, the queue's statuses, and a database failure at every
// point of a run over two CFDI.
#include "addons/ekvo/addon_ekvo_Clasifica_Cfdis_Vartel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "EkvoFixture.h"
#include "base/KVX.Clock.h"
#include "base/KVX.SQLLiteral.h"
#include "core/KVX.DateTime.h"
#include "platform/FaultPoints.h"
#include "process/KVX.EventLog.h"
#include "support/DbFaultSweep.h"

namespace {

using kvx::SQLLiteral;
namespace ekvo = kvx::addons::ekvo;

// The text a UTF-8 text becomes when its bytes are read as Latin-1 and
// written again as UTF-8 ("ñ" becomes "Ã±"; "í" becomes "Ã" and a soft
// hyphen), as the client's older invoices store some phrases.
std::string ReadAsLatin1(std::string_view utf8) {
  std::string out;
  // The unsigned type matters: where char is signed, bytes from 0x80 up would be negative and pass
  // the ASCII test below.
  for (unsigned char c : utf8) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // Each high byte becomes a two-byte sequence. "ñ" is C3 B1: C3 gives C3 83 ("Ã") and B1
      // gives C2 B1 ("±").
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Collects the event log's lines while it lives.
class LogLines {
 public:
  LogLines() {
    // The callback keeps a pointer to this object, so a LogLines must stay where it was built and
    // must not be copied while it is registered.
    id_ = kvx::eventlog::AddOutput([this](const std::string& line) { lines.push_back(line); });
  }
  // Unregisters before the members are destroyed; otherwise the next log line would be pushed into
  // a dead vector.
  ~LogLines() { kvx::eventlog::RemoveOutput(id_); }
  bool Names(const std::string& text) const {
    for (const std::string& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  // Public so that a test can empty it between runs and tie each message to the run that wrote it.
  std::vector<std::string> lines;

 private:
  int id_ = 0;
};

// Fixes the time at 2 April 2024, 09:30, which is the delivery time the queue tests expect on
// closed requests, and turns every wait into a no-op.
class FixedClock : public kvx::TKVXClock {
 public:
  kvx::TDateTime Now() override { return kvx::EncodeDateTime(2024, 4, 2, 9, 30, 0); }
  void Sleep(int) override {}
};

// Seeds a small company and gives the tests writers for requests, CFDI, lines and day rows, plus
// readers that return columns as one "|"-joined text. A test writes its rows, runs a step of
// classes_ and compares those texts. Progress shows in Status_Process: 61 is waiting, 0 is done
// and 9 is failed.
class EkvoClassificationTest : public zzz::test::EkvoSuite {
 protected:
  void SetUp() override {
    EkvoSuite::SetUp();
    // The return inside the base SetUp leaves only that method, so a skipped or failed setup has
    // to be checked again here before the session is used.
    if (IsSkipped() || HasFatalFailure()) return;
    controller_.SetClock(clock_);
    // The base class does not empty these three tables, and rows left by an earlier test would
    // clash with the fixed Ids or be classified along with the new ones.
    for (const char* table : {"electronic_invoice", "electronic_invoice_detail", "series"})
      Exec(std::string("DELETE FROM *database*.[") + table + "]");
    classes_.SetKVXUserSession(&session_);
    // Company C1: series "A" of branch BU1, series "B" of BU2; "Z" has no
    // series row.
    Exec(
        "INSERT INTO *database*.[series] ([Id],[Company],[Serie]) VALUES ('S1','C1','A'),('S2','C1','B'),"
        "('S9','C2','A')");
    // Serie holds the Id of the series row here, not its letter, so a CFDI reaches its branch
    // through two steps: letter "A" of C1 is S1, and S1 belongs to BU1. C2 has a series "A" as
    // well, so the lookup must respect the company.
    Exec(
        "INSERT INTO *database*.[business_units] ([Id],[Company],[Serie]) VALUES ('BU1','C1','S1'),"
        "('BU2','C1','S2'),('BU9','C2','S9')");
  }

  // The long parameter starts as 'x' so that a test can see whether closing the request emptied
  // it.
  void Request(const std::string& id, const std::string& code, int status = 10, const std::string& company = "C1") {
    Exec(
        "INSERT INTO *database*.[process] ([Id],[Process_Type],[Parameters_0],[Company],[Status],[Request_DateTime],"
        "[Long_Parameters_0]) VALUES (" +
        SQLLiteral(id) + ",'Addons'," + SQLLiteral(code) + "," + SQLLiteral(company) + "," + std::to_string(status) +
        ",'2024-04-01','x')");
  }
  // A CFDI flagged for the classification (or with `flag`).
  void Cfdi(const std::string& id, const std::string& series, const std::string& when, const std::string& total,
            int flag = 61, const std::string& type = "ECfdi33In", const std::string& source = "") {
    // The total is spliced in as a bare number, while the text values are quoted. Status 70 stands
    // for a stamped CFDI; the test that needs a refused one changes it afterwards.
    Exec(
        "INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[Type_Code],[Serie],[Number],[DateTime],"
        "[Total_Amount],[Status_Process],[Source_Id],[Status]) VALUES (" +
        SQLLiteral(id) + ",'C1'," + SQLLiteral(type) + "," + SQLLiteral(series) + ",1," + SQLLiteral(when) + "," +
        total + "," + std::to_string(flag) + "," + SQLLiteral(source) + ",70)");
  }
  // A line; `description` and the other values as literals.
  void Line(const std::string& id, const std::string& cfdi, const std::string& description,
            const std::string& linked = "NULL", const std::string& more_names = "",
            const std::string& more_values = "") {
    // The description goes in unquoted by this helper, which lets a caller pass NULL. more_names
    // and more_values must each begin with a comma and list their columns in the same order.
    Exec(
        "INSERT INTO *database*.[electronic_invoice_detail] ([Id],[Electronic_Invoice_Id],[Description],"
        "[xx_operacion_diaria_id]" +
        more_names + ") VALUES (" + SQLLiteral(id) + "," + SQLLiteral(cfdi) + "," + description + "," + linked +
        more_values + ")");
  }
  // A day row of `branch`, day and pawn line with the columns given (literals).
  void Day(const std::string& id, const std::string& branch, const std::string& day, const std::string& line,
           const std::map<std::string, std::string>& amounts) {
    // Works on a copy of the amounts, and the identifying columns are set last, so they win over
    // entries of the same name. Columns not given are left out of the INSERT, which is how the
    // tests obtain Null parts.
    std::map<std::string, std::string> row = amounts;
    row["Id"] = SQLLiteral(id);
    row["Company"] = "'C1'";
    row["Unidad_negocio"] = SQLLiteral(branch);
    row["Fecha"] = SQLLiteral(day);
    row["Ramo_prendario"] = SQLLiteral(line);
    Insert("xx_operacion_diaria", row);
  }

  // Each line's classification columns, in line order.
  std::string Classified(const std::string& line) {
    // xx_ramo is the pawn line read from the description and xx_ramo2 the one found through the
    // total. A Null reads "<null>" and a missing line "<no row>", so a lost row cannot pass for an
    // unclassified one.
    return Value(
        "SELECT [xx_ramo],[xx_ramo2],[xx_clasificacion],[xx_capital],[xx_comision],[xx_interes],[xx_remanente],"
        "[xx_iva],[xx_apartados_liquidados],[xx_capital_fundicion],[xx_capital_fundicion_un_dia] FROM "
        "*database*.[electronic_invoice_detail] WHERE [Id]=" +
        SQLLiteral(line));
  }
  std::string Flag(const std::string& cfdi) {
    return Value("SELECT [Status_Process] FROM *database*.[electronic_invoice] WHERE [Id]=" + SQLLiteral(cfdi));
  }
  std::string Row(const std::string& id) {
    // The "-" stands for a request without a delivery time, meaning one that has not been closed.
    return Value(
        "SELECT [Status],[Last_Status_Info],[Long_Parameters_0],COALESCE([Delivery_DateTime],'-') FROM "
        "*database*.[process] WHERE [Id]=" +
        SQLLiteral(id));
  }

  FixedClock clock_;
  ekvo::Taddon_ekvo_ClasificaCfdisVartel classes_;
};

// ---- The rule tables ----

TEST_F(EkvoClassificationTest, DescriptionsStoredAndReadBackFindTheirPawnLineAndClass) {
  const std::string kNone = "No Identificado";
  struct Case {
    std::string description, pawn_line, classification;
  };
  // The broken spelling does not always share the class of the correct one. "Certificados de
  // Garantía" without a comma gives CertificadoGarantia when spelled correctly but
  // CertificadosGarantia when garbled, and a garbled text with the comma gives CertificadoGarantia
  // again. Longer phrases must also win over those they contain: "operaciones de desempeño
  // extemporáneo" is not a plain Desempeno.
  auto garbled = ReadAsLatin1;
  // Every phrase of rule table 2 alone, in its order, then the edges.
  const std::vector<Case> cases = {
      {"ALMACENAJE COBRADO", kNone, "Almacenaje"},
      {"operaciones de DesempeñoExtemporaneo soportadas", kNone, "DesempenoExtemporaneo"},
      {garbled("operaciones de desempeño extemporáneo"), kNone, "DesempenoExtemporaneo"},
      {"operaciones de desempeño extemporáneo", kNone, "DesempenoExtemporaneo"},
      {garbled("operaciones de Desempeño soportadas"), kNone, "Desempeno"},
      {"operaciones de desempeño", kNone, "Desempeno"},
      {"operaciones de Desempeño", kNone, "Desempeno"},
      {garbled("operaciones de refrendo extemporáneo,"), kNone, "RefrendoExtemporaneo"},
      {garbled("operaciones de refrendo automático"), "AUTOS", "RefrendoAutomatico"},
      {"operaciones de refrendo automático", "AUTOS", "RefrendoAutomatico"},
      {"INTERESES COBRADOS POR :,  refrendo extemporaneo,", kNone, "RefrendoExtemporaneo"},
      {"operaciones de RefrendoAutomatico", "AUTOS", "RefrendoAutomatico"},
      {"operaciones de RefrendoExtemporaneo soportadas", kNone, "RefrendoExtemporaneo"},
      {"operaciones de refrendo extemporáneo", kNone, "RefrendoExtemporaneo"},
      {"refrendo extemporaneo", kNone, "RefrendoExtemporaneo"},
      {"REFRENDOEXTEMPORANEO", kNone, "RefrendoExtemporaneo"},
      {"Refrendo Extemporaneo", kNone, "RefrendoExtemporaneo"},
      {"operaciones de refrendo,", kNone, "Refrendo"},
      {"operaciones de Refrendo", kNone, "Refrendo"},
      {"operaciones de refrendo", kNone, "Refrendo"},
      {"INTERESES COBRADOS POR Refrendo", kNone, "Refrendo"},
      {"operaciones de Reimpresion soportadas", kNone, "Reimpresion"},
      {"rendimiento de ventas de prendas usadas", kNone, "RendimientoVentasPrendas"},
      {"RENDIMIENTO DE VENTAS", kNone, "RendimientoVentasPrendas"},
      {garbled("Certificado de Satisfacción"), kNone, "CertificadoSatisfacción"},
      {garbled("Certificados de Garantía,"), kNone, "CertificadoGarantia"},
      {"Certificados de Garantía", kNone, "CertificadoGarantia"},
      {"Cobro de Servicios,", kNone, "CobroServicios"},
      {"rendimientos de ventas de prendas usadas,", kNone, "RendimientoVentaPrendas"},
      {"ventas de prendas usadas efectuadas,", kNone, "VentaPrendas"},
      {"Gramos de Oro Fino,", kNone, "OroFino"},
      {"Recargas de Tiempo Aire,", "OTROS INGRESOS", "TiempoAire"},
      {"SERVICIOS ADMINISTRATIVOS,", kNone, "SERVICIOS"},
      {"Venta de Seguros de Vida y Comisiones,", "OTROS INGRESOS", "SeguroVidayComisiones"},
      {garbled("operaciones de reimpresión"), kNone, "Reimpresion"},
      {"operaciones de reimpresión", kNone, "Reimpresion"},
      {"ventas de prendas usadas efectuadas", kNone, "VentaPrendas"},
      {garbled("Certificados de Garantía"), kNone, "CertificadosGarantia"},
      {"Certificados de Garant", kNone, "CertificadosGarantia"},
      {"Comisiones de Autos,", "AUTOS", "ComisionesAutos"},
      {"operaciones de ComisionApartado", kNone, "ComisionesApartado"},
      {"Seguros de Autos", "AUTOS", "SegurosAuto"},
      // Rule table 2 is case-sensitive; table 1 raises a-z only.
      {"VENTAS DE PRENDAS USADAS EFECTUADAS,", kNone, kNone},
      {"Recargas de Tiempo Aire, ALHAJAS", "OTROS INGRESOS", "TiempoAire"},
      {"Empeño de alhajas", "ALHAJAS", kNone},
      {"Plata y varios", "PLATA", kNone},
      {"Certificados de Garantía, plata", "PLATA", "CertificadoGarantia"},
      {"", kNone, kNone},
  };
  Cfdi("E1", "A", "2024-03-05 10:00:00", "100");
  for (size_t i = 0; i < cases.size(); ++i) {
    char id[24];
    // Zero-padding to three digits makes the order of the Ids the order of the cases, which the
    // comparison by index below depends on.
    std::snprintf(id, sizeof id, "L%03zu", i);
    // Linked lines: a sales line linked already is only classified.
    Line(id, "E1", SQLLiteral(cases[i].description), "'OP1'");
  }
  // A Null description must be classified like an empty one, not skipped. Its Id does not match
  // 'L0%', so it stays out of the comparison by index and is checked by itself.
  Line("LNULL", "E1", "NULL");
  Request("P1", "Taddon_ekvo_ClasificaCfdisVartel");
  // This answer means the run found work. The request is finished only when a later run finds
  // nothing flagged and answers "OK", as the second call below does.
  ASSERT_EQ(classes_.ClasificaCfdisVartel("P1"), "PROCESANDO REGISTROS");
  const std::vector<std::string> stored = Column(
      "SELECT [Description],[xx_ramo],[xx_clasificacion],[xx_ramo2],[xx_capital] FROM "
      "*database*.[electronic_invoice_detail] WHERE [Id] LIKE 'L0%' ORDER BY [Id]");
  // Stops the test here if rows are missing, since the loop below indexes both lists with the same
  // i.
  ASSERT_EQ(stored.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].description);
    // The last two columns stay Null even for the VentaPrendas cases: these lines are linked to
    // OP1, so no sales are matched or copied.
    EXPECT_EQ(stored[i],
              cases[i].description + "|" + cases[i].pawn_line + "|" + cases[i].classification + "|<null>|<null>");
    // The same text is classified again without the database, so a difference between the two
    // results points to storing and reading, not to the rules.
    const ekvo::TLineClass pure = ekvo::ClassifyDescription(cases[i].description);
    EXPECT_EQ(std::string(pure.pawn_line) + "|" + std::string(pure.classification),
              cases[i].pawn_line + "|" + cases[i].classification);
  }
  EXPECT_EQ(Classified("LNULL"),
            "No Identificado|<null>|No Identificado|<null>|<null>|<null>|<null>|<null>|<null>|"
            "<null>|<null>");
  // The flag drops although many lines were not identified: 0 means processed, not recognised.
  EXPECT_EQ(Flag("E1"), "0");
  EXPECT_EQ(classes_.ClasificaCfdisVartel("P1"), "OK");
  EXPECT_EQ(classes_.ClasificaCfdisVartel("NOSUCH"), "Error: No recs");
}

// ---- The sales matching ----

TEST_F(EkvoClassificationTest, SalesLinesTakeTheDaySalesOfTheirPawnLineOrOfTheMatchingOne) {
  // BU1 on 5 March 2024. Alhajas: plain 120 + 10 + 5 + 0 + 2.4 = 137.4,
  // without its smelting sales (30 and 10 of capital) 97.4. Plata: 200.5.
  // Relojes: its capital's one-day part is Null, so its capital counts 0
  // and its sales are the commission's 8.
  // clang-format off
  Day("D1", "BU1", "2024-03-05", "Alhajas",
      {{"VENTAS_CAPITAL", "100"}, {"VENTAS_CAPITAL_UN_DIA", "20"}, {"VENTAS_COMISION", "10"},
       {"VENTAS_COMISION_UN_DIA", "0"}, {"VENTAS_INTERES", "5"}, {"VENTAS_INTERES_UN_DIA", "0"},
       {"VENTAS_REMANENTE", "0"}, {"VENTAS_REMANENTE_UN_DIA", "0"}, {"VENTAS_IVA", "2.4"}, {"VENTAS_IVA_UN_DIA", "0"},
       {"VENTAS_CAPITAL_FUNDICION", "30"}, {"VENTAS_CAPITAL_FUNDICION_UN_DIA", "10"},
       {"VENTAS_COMISION_FUNDICION", "0"}, {"VENTAS_COMISION_FUNDICION_UN_DIA", "0"},
       {"VENTAS_INTERES_FUNDICION", "0"}, {"VENTAS_INTERES_FUNDICION_UN_DIA", "0"},
       {"VENTAS_REMANENTE_FUNDICION", "0"}, {"VENTAS_REMANENTE_FUNDICION_UN_DIA", "0"},
       {"VENTAS_IVA_FUNDICION", "0"}, {"VENTAS_IVA_FUNDICION_UN_DIA", "0"}, {"APARTADOS_LIQUIDACION", "7"}});
  // clang-format on
  Day("D2", "BU1", "2024-03-05", "plata", {{"VENTAS_CAPITAL", "200"}, {"VENTAS_CAPITAL_UN_DIA", "0.5"}});
  Day("D3", "BU1", "2024-03-05", "Relojes",
      {{"VENTAS_CAPITAL", "100"}, {"VENTAS_COMISION", "8"}, {"VENTAS_COMISION_UN_DIA", "0"}});
  // 6 March: Alhajas and Plata sell alike; BU2's Alhajas on 5 March.
  Day("D4", "BU1", "2024-03-06", "Alhajas", {{"VENTAS_CAPITAL", "50"}, {"VENTAS_CAPITAL_UN_DIA", "0"}});
  // 40 + 10 equals the 50 + 0 of Alhajas on the same day, so a total of 50 fits both lines and the
  // result shows which one is kept.
  Day("D5", "BU1", "2024-03-06", "Plata", {{"VENTAS_CAPITAL", "40"}, {"VENTAS_CAPITAL_UN_DIA", "10"}});
  // 1 + 1 = 2 exists only in BU2, so E7 can find it only if its series "B" leads to that branch.
  Day("D6", "BU2", "2024-03-05", "Alhajas", {{"VENTAS_CAPITAL", "1"}, {"VENTAS_CAPITAL_UN_DIA", "1"}});

  // This phrase classifies as VentaPrendas but names no pawn line, which is what sends a line to
  // the matching by total.
  const std::string sale = "'Factura que ampara ventas de prendas usadas efectuadas, del día'";
  // Eleven Nulls, one for each column Classified reads: a sales line without a match is left
  // wholly untouched, and not even its class is written.
  const std::string none = "<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>|<null>";
  struct Case {
    const char* name;
    const char* cfdi;
    const char* series;
    // The time must not matter, only the day: E2 is issued at 23:59:59 and still matches the rows
    // of 5 March.
    const char* when;
    // Compared with the sum of a day row's components, each with its one-day part. For Plata that
    // is 200 + 0.5 = 200.5, so 200.55 is 0.05 away and matches, while 200.4499 is 0.0501 away and
    // does not.
    const char* total;
    std::string description;
    // In the order of Classified. For E4 the capital is 120 - 30 - 10 = 80, the smelting parts
    // appear in the last two columns, and 80 + 10 + 5 + 0 + 2.4 gives the total of 97.4.
    std::string expected;
  } cases[] = {
      {"a named pawn line copies its sales whatever the total", "E1", "A", "2024-03-05 10:00:00", "999",
       "'ALHAJAS: ventas de prendas usadas efectuadas,'", "ALHAJAS|<null>|VentaPrendas|120|10|5|0|2.4|7|<null>|<null>"},
      {"a difference of exactly 0.05 matches", "E2", "A", "2024-03-05 23:59:59", "200.55", sale,
       "No Identificado|Plata|VentaPrendas|200.5|0|0|0|0|0|<null>|<null>"},
      {"0.0501 does not", "E3", "A", "2024-03-05 10:00:00", "200.4499", sale, none},
      {"Alhajas without its smelting sales", "E4", "A", "2024-03-05 10:00:00", "97.4", sale,
       "No Identificado|Alhajas sin Fundición|VentaPrendas|80|10|5|0|2.4|7|30|"
       "10"},
      {"a Null part makes its component 0", "E5", "A", "2024-03-05 10:00:00", "8", sale,
       "No Identificado|Relojes|VentaPrendas|0|8|0|0|0|0|<null>|<null>"},
      {"the later of two matching lines stays", "E6", "A", "2024-03-06 10:00:00", "50", sale,
       "No Identificado|Plata|VentaPrendas|50|0|0|0|0|0|<null>|<null>"},
      {"another series, another branch", "E7", "B", "2024-03-05 10:00:00", "2", sale,
       "No Identificado|Alhajas|VentaPrendas|2|0|0|0|0|0|<null>|<null>"},
      {"no branch: a named line gets zeros", "E8", "Z", "2024-03-05 10:00:00", "500",
       "'Plata: ventas de prendas usadas efectuadas,'", "PLATA|<null>|VentaPrendas|0|0|0|0|0|0|<null>|<null>"},
      {"no branch: a total near zero matches every line, Autos last", "E9", "Z", "2024-03-05 10:00:00", "0.03", sale,
       "No Identificado|Autos|VentaPrendas|0|0|0|0|0|0|<null>|<null>"},
  };
  for (const Case& c : cases) {
    Cfdi(c.cfdi, c.series, c.when, c.total);
    Line(std::string("L") + c.cfdi, c.cfdi, c.description);
  }
  // Two unmatched sales lines of one CFDI both match its total.
  Cfdi("EA", "A", "2024-03-05 10:00:00", "200.5");
  // A match does not use up the day row: each of the two lines gets the full 200.5, and the amount
  // is not split between them.
  Line("LA1", "EA", sale);
  Line("LA2", "EA", sale);
  Request("P1", "Taddon_ekvo_ClasificaCfdisVartel");
  // One run takes all the flagged CFDI, so the cases share a single request and must not depend on
  // one another.
  ASSERT_EQ(classes_.ClasificaCfdisVartel("P1"), "PROCESANDO REGISTROS");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Classified(std::string("L") + c.cfdi), c.expected);
    // This holds for E3 too. A CFDI whose sales line found no match also counts as processed and
    // is not tried again.
    EXPECT_EQ(Flag(c.cfdi), "0");
  }
  for (const char* line : {"LA1", "LA2"})
    EXPECT_EQ(Classified(line), "No Identificado|Plata|VentaPrendas|200.5|0|0|0|0|0|<null>|<null>");
}

// ---- Whole or nothing ----

TEST_F(EkvoClassificationTest, AFailureLeavesItsCfdiUntouchedAndFlaggedAndTheNextIsClassified) {
  LogLines log;
  // Rebuilds the same start before each run. The series and branches from SetUp stay, as the
  // deletes below do not touch them, and the log is emptied so that its lines belong to the coming
  // run.
  const auto seed = [&] {
    log.lines.clear();
    for (const char* table : {"electronic_invoice", "electronic_invoice_detail", "xx_operacion_diaria", "process"})
      Exec(std::string("DELETE FROM *database*.[") + table + "]");
    Day("D1", "BU1", "2024-03-05", "Plata", {{"VENTAS_CAPITAL", "200"}, {"VENTAS_CAPITAL_UN_DIA", "0"}});
    Cfdi("E1", "A", "2024-03-05 10:00:00", "200");
    // Two lines in E1 make a half-done CFDI visible: one is settled by its description alone, the
    // other also needs the day's sales.
    Line("L11", "E1", "'operaciones de refrendo'");
    Line("L12", "E1", "'ventas de prendas usadas efectuadas,'");
    Cfdi("E2", "A", "2024-03-05 11:00:00", "200");
    Line("L21", "E2", "'ventas de prendas usadas efectuadas,'");
    Request("P1", "Taddon_ekvo_ClasificaCfdisVartel");
  };
  // An injected failure may leave the step as an exception. It is swallowed because the test
  // judges what the database holds afterwards, not how the call ended.
  const auto run = [&] {
    try {
      classes_.ClasificaCfdisVartel("P1");
    } catch (const std::exception&) {
    }
  };
  const std::string refrendo = "No Identificado|Refrendo";
  const std::string plata = "No Identificado|Plata";
  const auto state = [&](const std::string& cfdi) {
    std::string s = Flag(cfdi);
    // CONCAT_WS skips Nulls, so an untouched line reads "[]" and one without a matched pawn line
    // reads "[No Identificado|Refrendo]", with no gap for the missing part.
    for (const std::string& l : Column("SELECT CONCAT_WS('|',[xx_ramo],[xx_ramo2],[xx_clasificacion]) FROM "
                                       "*database*.[electronic_invoice_detail] WHERE [Electronic_Invoice_Id]=" +
                                       SQLLiteral(cfdi) + " ORDER BY [Id]"))
      s += " [" + l + "]";
    return s;
  };
  const std::string e1_done = "0 [" + refrendo + "] [" + plata + "|VentaPrendas]";
  const std::string e2_done = "0 [" + plata + "|VentaPrendas]";

  seed();
  // The counting run does the real work as well, and the two state checks below confirm that an
  // undisturbed run reaches the expected end before failures are injected.
  const zzz::test::DbCalls calls = zzz::test::CountDbCalls(run);
  // Guards against an empty sweep: if the run ended early, few statements would be counted and the
  // checks would prove little.
  ASSERT_GT(calls.statements, 10);
  ASSERT_EQ(state("E1"), e1_done);
  ASSERT_EQ(state("E2"), e2_done);
  zzz::test::SweepDbFaults(calls, seed, run, [&] {
    // Kept from before the second run, because the last checks need to know whether a CFDI had
    // already been marked failed.
    const std::string e1 = state("E1"), e2 = state("E2");
    // Each CFDI classified whole with its flag at 0, or untouched and still
    // flagged (or marked failed): never 0 over untouched lines.
    EXPECT_TRUE(e1 == e1_done || e1 == "61 [] []" || e1 == "9 [] []") << e1;
    EXPECT_TRUE(e2 == e2_done || e2 == "61 []" || e2 == "9 []") << e2;
    // A CFDI marked failed is named in the event log, and the one after it
    // was still classified in the same run.
    if (e1 == "9 [] []") {
      EXPECT_TRUE(log.Names("ClasificaCfdisVartel CFDI E1: Error: ")) << log.lines.size();
      EXPECT_EQ(e2, e2_done);
    }
    if (e2 == "9 []") {
      EXPECT_TRUE(log.Names("ClasificaCfdisVartel CFDI E2: Error: "));
    }
    // The next run classifies what is still flagged.
    run();
    // A CFDI still at 61 must now be done. One marked 9 is exempt, since the step picks up only
    // what is flagged 61.
    EXPECT_TRUE(state("E1") == e1_done || e1 == "9 [] []") << state("E1");
    EXPECT_TRUE(state("E2") == e2_done || e2 == "9 []") << state("E2");
  });
}

// ---- The operations' links ----

TEST_F(EkvoClassificationTest, FlaggedOperationsLinkTheLinesOfTheirSalesDocumentsCfdi) {
  // VENTAS_CAPITAL comes without its one-day part and the commission is 5 + 1, so L1 expects 100
  // and 6. In the sales matching a Null part would have turned the whole capital into 0.
  Day("OP1", "BU1", "2024-03-05", "Alhajas",
      {{"Status_Process", "61"},
       {"PURCHASES_SALES_ID", "'PS1'"},
       {"VENTAS_CAPITAL", "100"},
       {"VENTAS_COMISION", "5"},
       {"VENTAS_COMISION_UN_DIA", "1"},
       {"APARTADOS_LIQUIDACION", "3"}});
  Day("OP2", "BU1", "2024-03-05", "Plata",
      {{"Status_Process", "61"}, {"PURCHASES_SALES_ID", "'PS2'"}, {"VENTAS_CAPITAL", "7"}});
  // No CFDI carries PS3 as its source, so this operation must end at 9 with the document named in
  // the log.
  Day("OP3", "BU1", "2024-03-05", "Varios", {{"Status_Process", "61"}, {"PURCHASES_SALES_ID", "'PS3'"}});
  Day("OP4", "BU1", "2024-03-05", "Autos", {{"Status_Process", "61"}});
  // Its document does have a CFDI, EP5, but its flag is 0, so line L6 must stay unlinked.
  Day("OP5", "BU1", "2024-03-05", "Relojes", {{"Status_Process", "0"}, {"PURCHASES_SALES_ID", "'PS5'"}});
  // The CFDI's own flag is 0 in this test: the step is driven by the flag of the operation, not by
  // that of the invoice.
  Cfdi("EP1", "A", "2024-03-05 10:00:00", "0", 0, "ECfdi33In", "PS1");
  Line("L1", "EP1", "'x'", "NULL", ",[xx_clasificacion]", ",'VentaPrendas'");
  Line("L2", "EP1", "'x'", "NULL", ",[xx_clasificacion]", ",'RefrendoAutomatico'");
  // Links are given to every line of the CFDI, but amounts only to the exact text 'VentaPrendas'.
  // This lower-case one is therefore linked and gets no amounts.
  Line("L3", "EP1", "'x'", "NULL", ",[xx_clasificacion]", ",'ventaprendas'");
  // Two CFDI of PS2: the refused one has the lower Id; the stamped one counts.
  Cfdi("EP2A", "A", "2024-03-05 10:00:00", "0", 0, "ECfdi33In", "PS2");
  Exec("UPDATE *database*.[electronic_invoice] SET [Status]=9 WHERE [Id]='EP2A'");
  Line("L4", "EP2A", "'x'", "NULL", ",[xx_clasificacion]", ",'VentaPrendas'");
  Cfdi("EP2B", "A", "2024-03-05 10:00:00", "0", 0, "ECfdi33In", "PS2");
  Line("L5", "EP2B", "'x'", "NULL", ",[xx_clasificacion]", ",'VentaPrendas'");
  Cfdi("EP5", "A", "2024-03-05 10:00:00", "0", 0, "ECfdi33In", "PS5");
  Line("L6", "EP5", "'x'");
  // A CFDI with an empty source: an operation without a document finds none.
  Cfdi("EP0", "A", "2024-03-05 10:00:00", "0", 0, "ECfdi33In", "");
  // If the missing document of OP4 were compared as an empty text, it would find this CFDI and
  // link L7.
  Line("L7", "EP0", "'x'");
  Request("P1", "Taddon_ekvo_ClasificaCfdisOP");

  LogLines log;
  ASSERT_EQ(classes_.ClasificaCFDiOP("P1"), "PROCESANDO REGISTROS");
  const auto line = [&](const std::string& id) {
    // xx_ramo is read along to show that linking an operation does not write a classification.
    return Value(
        "SELECT [xx_operacion_diaria_id],[xx_capital],[xx_comision],[xx_interes],[xx_apartados_liquidados],"
        "[xx_ramo] FROM *database*.[electronic_invoice_detail] WHERE [Id]=" +
        SQLLiteral(id));
  };
  // A Null part counts as 0 here.
  EXPECT_EQ(line("L1"), "OP1|100|6|0|3|<null>");
  EXPECT_EQ(line("L2"), "OP1|<null>|<null>|<null>|<null>|<null>");
  EXPECT_EQ(line("L3"), "OP1|<null>|<null>|<null>|<null>|<null>");
  EXPECT_EQ(line("L4"), "<null>|<null>|<null>|<null>|<null>|<null>");
  EXPECT_EQ(line("L5"), "OP2|7|0|0|0|<null>");
  EXPECT_EQ(line("L6"), "<null>|<null>|<null>|<null>|<null>|<null>");
  EXPECT_EQ(line("L7"), "<null>|<null>|<null>|<null>|<null>|<null>");
  // A failed operation does not hold back the others: OP3 and OP4 end at 9 while OP1 and OP2 are
  // done.
  EXPECT_EQ(Column("SELECT [Id],[Status_Process] FROM *database*.[xx_operacion_diaria] ORDER BY [Id]"),
            (std::vector<std::string>{"OP1|0", "OP2|0", "OP3|9", "OP4|9", "OP5|0"}));
  EXPECT_TRUE(log.Names("ClasificaCFDiOP operacion OP3: Error: el documento de venta 'PS3'"));
  EXPECT_TRUE(log.Names("ClasificaCFDiOP operacion OP4: "));
  // The operations at 9 no longer count as waiting, so the request can finish despite them.
  EXPECT_EQ(classes_.ClasificaCFDiOP("P1"), "OK");
}

// Applies the same failure sweep to the links: an operation's flag and the lines of its CFDI must
// change together. A flag at 0 over unlinked lines would lose the links, since later runs skip
// that operation.
TEST_F(EkvoClassificationTest, AnOperationsLinksLandWholeOrNotAtAll) {
  LogLines log;
  const auto seed = [&] {
    log.lines.clear();
    for (const char* table : {"electronic_invoice", "electronic_invoice_detail", "xx_operacion_diaria", "process"})
      Exec(std::string("DELETE FROM *database*.[") + table + "]");
    Day("OP1", "BU1", "2024-03-05", "Alhajas",
        {{"Status_Process", "61"}, {"PURCHASES_SALES_ID", "'PS1'"}, {"VENTAS_CAPITAL", "100"}});
    Day("OP2", "BU1", "2024-03-05", "Plata",
        {{"Status_Process", "61"}, {"PURCHASES_SALES_ID", "'PS2'"}, {"VENTAS_CAPITAL", "7"}});
    Cfdi("EP1", "A", "2024-03-05 10:00:00", "0", 0, "ECfdi33In", "PS1");
    Line("L1", "EP1", "'x'", "NULL", ",[xx_clasificacion]", ",'VentaPrendas'");
    // A second line that gets a link but no amounts, so that a stop between the two lines would
    // show in the state text.
    Line("L2", "EP1", "'x'", "NULL", ",[xx_clasificacion]", ",'Refrendo'");
    Cfdi("EP2", "A", "2024-03-05 10:00:00", "0", 0, "ECfdi33In", "PS2");
    Line("L3", "EP2", "'x'", "NULL", ",[xx_clasificacion]", ",'VentaPrendas'");
    Request("P1", "Taddon_ekvo_ClasificaCfdisOP");
  };
  const auto run = [&] {
    try {
      classes_.ClasificaCFDiOP("P1");
    } catch (const std::exception&) {
    }
  };
  const auto state = [&](const std::string& op, const std::string& cfdi) {
    std::string s = Value("SELECT [Status_Process] FROM *database*.[xx_operacion_diaria] WHERE [Id]=" + SQLLiteral(op));
    for (const std::string& l : Column("SELECT CONCAT_WS('|',[xx_operacion_diaria_id],[xx_capital]) FROM "
                                       "*database*.[electronic_invoice_detail] WHERE [Electronic_Invoice_Id]=" +
                                       SQLLiteral(cfdi) + " ORDER BY [Id]"))
      s += " [" + l + "]";
    return s;
  };
  // The amounts show four decimals here because the server turns them into text inside CONCAT_WS,
  // whereas the other tests read the bare column and see "100".
  const std::string op1_done = "0 [OP1|100.0000] [OP1]", op2_done = "0 [OP2|7.0000]";
  seed();
  const zzz::test::DbCalls calls = zzz::test::CountDbCalls(run);
  ASSERT_GT(calls.statements, 10);
  ASSERT_EQ(state("OP1", "EP1"), op1_done);
  ASSERT_EQ(state("OP2", "EP2"), op2_done);
  zzz::test::SweepDbFaults(calls, seed, run, [&] {
    const std::string op1 = state("OP1", "EP1"), op2 = state("OP2", "EP2");
    EXPECT_TRUE(op1 == op1_done || op1 == "61 [] []" || op1 == "9 [] []") << op1;
    EXPECT_TRUE(op2 == op2_done || op2 == "61 []" || op2 == "9 []") << op2;
    // Once the failure has struck OP1, nothing is left to disturb OP2, so OP2 must be complete in
    // the same run.
    if (op1 == "9 [] []") {
      EXPECT_TRUE(log.Names("ClasificaCFDiOP operacion OP1: Error: ")) << log.lines.size();
      EXPECT_EQ(op2, op2_done);
    }
    // The second run has to finish what is still at 61. What was marked 9 is left as it is.
    run();
    EXPECT_TRUE(state("OP1", "EP1") == op1_done || op1 == "9 [] []");
    EXPECT_TRUE(state("OP2", "EP2") == op2_done || op2 == "9 []");
  });
}

// ---- The grouped sales ----

TEST_F(EkvoClassificationTest, ADaysGroupOfSalesLinesMatchesAPawnLineWithin002) {
  const auto day = [&](const std::string& id, const std::string& date, const std::string& line,
                       const std::string& capital) {
    Day(id, "BU1", date, line, {{"VENTAS_CAPITAL", capital}, {"VENTAS_CAPITAL_UN_DIA", "0"}});
  };
  day("D1", "2016-01-10", "Plata", "50");
  day("D2", "2016-01-11", "Alhajas", "50");
  day("D3", "2016-01-12", "Varios", "10");
  day("D4", "2016-02-20", "Varios", "10");
  const std::string unmatched = ",[xx_clasificacion],[xx_ramo],[Importe]";
  // Writes a line as the classification would leave it: a sale with no pawn line named and none
  // matched. The amount goes into Importe, and the defaults make the line unlinked.
  const auto sale = [&](const std::string& id, const std::string& cfdi, const std::string& amount,
                        const std::string& ramo = "'No Identificado'", const std::string& linked = "NULL") {
    Line(id, cfdi, "'x'", linked, unmatched, ",'VentaPrendas'," + ramo + "," + amount);
  };
  // 10 January, series "A": two CFDI, 30 + 20.02 against Plata's 50.
  Cfdi("G1", "A", "2016-01-10 09:00:00", "30", 0, "ECfdi32In");
  sale("GL01", "G1", "30");
  // The sum 50.02 is exactly 0.02 above Plata's 50, so the limit itself still matches. The 50.0201
  // of the next day is just past it.
  Cfdi("G2", "A", "2016-01-10 18:00:00", "20.02", 0, "ECfdi32In");
  sale("GL02", "G2", "20.02");
  // 11 January: 50.0201 against Alhajas' 50.
  Cfdi("G3", "A", "2016-01-11 09:00:00", "50.0201", 0, "ECfdi32In");
  sale("GL03", "G3", "50.0201");
  // 12 January: the group's first line is linked already (skipped); a CFDI
  // 3.3 and one of 20 February (outside the period) are not grouped.
  Cfdi("G4", "A", "2016-01-12 09:00:00", "10", 0, "ECfdi32In");
  sale("GL04", "G4", "4", "'No Identificado'", "'OPX'");
  sale("GL05", "G4", "6");
  Cfdi("G5", "A", "2016-01-12 09:00:00", "10", 0, "ECfdi33In");
  sale("GL06", "G5", "10");
  Cfdi("G6", "A", "2016-02-20 09:00:00", "10", 0, "ECfdi32In");
  sale("GL07", "G6", "10");
  Request("P1", "Taddon_ekvo_AgrupaVentas");

  const auto ramo2 = [&] {
    return Column("SELECT [Id],[xx_ramo2],[xx_capital] FROM *database*.[electronic_invoice_detail] ORDER BY [Id]");
  };
  // Takes the company and not a request Id, and answers "OK" straight away, without a first
  // "PROCESANDO REGISTROS".
  ASSERT_EQ(classes_.Agrupa_VentasPrendas("C1"), "OK");
  // The matched amount is written once, on the group's first line. GL02 belongs to the same match
  // but stays Null, so adding up the lines does not count the 50 twice.
  EXPECT_EQ(ramo2(), (std::vector<std::string>{"GL01|Plata Acumulado|50", "GL02|<null>|<null>", "GL03|<null>|<null>",
                                               "GL04|<null>|<null>", "GL05|<null>|<null>", "GL06|<null>|<null>",
                                               "GL07|<null>|<null>"}));
  // The period is a setting: up to 21 February takes the 20th's group.
  session_.ParametersDatabaseSet("[EKVO]\r\nAgrupaVentasHasta=20160221\r\n");
  ASSERT_EQ(classes_.Agrupa_VentasPrendas("C1"), "OK");
  // The readings are ordered by Id, so the last entry is GL07, the line of 20 February.
  EXPECT_EQ(ramo2().back(), "GL07|Varios Acumulado|10");
  // Replaces the whole parameter text, so the end date set above is gone as well. A date with
  // dashes must come back as an error text and not fall back to the default period.
  session_.ParametersDatabaseSet("[EKVO]\r\nAgrupaVentasDesde=2016-01-01\r\n");
  EXPECT_EQ(classes_.Agrupa_VentasPrendas("C1"),
            "Error: [EKVO] AgrupaVentasDesde '2016-01-01' no es una fecha aaaammdd");
}

// ---- The queue ----

TEST_F(EkvoClassificationTest, TheQueueClosesARequestInTheRunThatFindsNothingLeft) {
  Cfdi("E1", "A", "2024-03-05 10:00:00", "100");
  Line("L1", "E1", "'operaciones de refrendo'");
  // The statuses cover both sides of the selection: 10, 12 and 13 are served, while 70 (closed)
  // and 9 (failed) are left alone. The code is compared with its exact case, so the lower-case one
  // is refused.
  Request("R10", "Taddon_ekvo_ClasificaCfdisVartel", 10);
  Request("R12", "Taddon_ekvo_ClasificaCfdisOP", 12);
  Request("R70", "Taddon_ekvo_ClasificaCfdisVartel", 70);
  Request("R09", "Taddon_ekvo_ClasificaCfdisVartel", 9);
  Request("RLC", "taddon_ekvo_clasificacfdisvartel", 10);
  Request("RAG", "Taddon_ekvo_AgrupaVentas", 13, "C2");
  // The marker text shows whether a run wrote to the row, even where the status would have stayed
  // the same.
  Exec("UPDATE *database*.[process] SET [Last_Status_Info]='antes' WHERE [Id] IN ('R10','R70','R09')");

  classes_.Execute_Bulk();
  // The first run handles E1: its row stays as it was.
  EXPECT_EQ(Row("R10"), "10|antes|x|-");
  EXPECT_EQ(Flag("E1"), "0");
  // No operation is flagged, so this request finds nothing to do and closes in the first run:
  // status 70, long parameter emptied and the fixed clock's time as delivery.
  EXPECT_EQ(Row("R12"), "70|OK||2024-04-02 09:30:00");
  EXPECT_EQ(Row("R70"), "70|antes|x|-");
  EXPECT_EQ(Row("R09"), "9|antes|x|-");
  // A refused request gets a delivery time too but keeps its long parameter, unlike one closed
  // with "OK".
  EXPECT_EQ(Row("RLC"), "9|Parameters_0 = null|x|2024-04-02 09:30:00");
  EXPECT_EQ(Row("RAG"), "70|OK||2024-04-02 09:30:00");

  // E1 is at 0 by now, so the second run finds nothing flagged and R10 closes.
  classes_.Execute_Bulk();
  EXPECT_EQ(Row("R10"), "70|OK||2024-04-02 09:30:00");
}

// A step that raises leaves its row queued, saying why on the row and in
// the event log.
TEST_F(EkvoClassificationTest, AStepThatRaisesLeavesItsRowLoggedAndTheOthersAreServed) {
  Cfdi("E1", "A", "2024-03-05 10:00:00", "100");
  Line("L1", "E1", "'operaciones de refrendo'");
  Request("R1", "Taddon_ekvo_ClasificaCfdisVartel");
  // A second request, refused for its upper-case code, shows that the queue goes on after R1 has
  // failed.
  Request("RLC", "TADDON_EKVO_CLASIFICACFDISVARTEL");
  LogLines log;
  // The sixth statement, R1's read of its flagged CFDI, fails (after the
  // selection, the row's transaction, its lock, the work's savepoint and
  // the step's read of its request).
  platform::ArmFault(platform::FaultPoint::DbExecute, 6);
  classes_.Execute_Bulk();
  // Disarmed before the checks, because they read through the same database layer.
  platform::DisarmAllFaults();
  // The status stays at 10 and there is no delivery time, so the next run takes the request up
  // again; the reason is kept on the row meanwhile.
  EXPECT_EQ(Row("R1"), "10|En espera: Error: injected failure at database execute|x|-");
  EXPECT_EQ(Flag("E1"), "61");
  EXPECT_TRUE(log.Names("Taddon_ekvo_ClasificaCfdisVartel Taddon_ekvo_ClasificaCfdisVartel R1: Error: "))
      << log.lines.size();
  EXPECT_EQ(Row("RLC"), "9|Parameters_0 = null|x|2024-04-02 09:30:00");
}

}  // namespace
