// The fuel stimulus commands of the utilities queue on the test MariaDB,
// through the processor's pass: concepts made from a CFDI's lines, the
// complement's "|ecc11" mark, the yearly totals over several passes, and the
// month's diesel steps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "process/utilities/processUtilities.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

using kvx::SQLLiteral;
using kvx::process::utilities::TProcessUtilities;

// Time stands still at 9:00 on April 2nd, 2024, and Sleep returns at once, so waiting costs a test
// nothing.
struct HandClock : kvx::TKVXClock {
  kvx::TDateTime Now() override { return kvx::EncodeDateTime(2024, 4, 2, 9, 0, 0); }
  void Sleep(int) override {}
};

class FuelTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    controller.SetClock(clock);
    zzz::test::UseTestDatabases(session, Db(), &controller, "E1");
    session.ParametersDatabaseSet("");
    // The totals are summed over whole tables, so a row left by another test would change the
    // expected figures.
    for (const char* table : {"process", "electronic_invoice", "electronic_invoice_detail",
                              "electronic_invoice_combustibles_conceptos", "electronic_invoice_whitelist",
                              "sat_estimulos_fiscales_cuotas", "electronic_invoice_combustibles_acumulado"})
      Exec(std::string("DELETE FROM *database*.[") + table + "]");
    // The white list: two fuels taking part, one listed without, one with a
    // quote in its name.
    Exec("INSERT INTO *database*.[electronic_invoice_whitelist] ([Id],[Company],[Type],[Description],[White_List],"
         "[Grouper]) VALUES ('W1','C01','ESTIMULO','DIESEL AUTOMOTRIZ',1,'DIESEL'),"
         "('W2','C01','ESTIMULO','GAS NATURAL',1,'GAS'),('W3','C01','ESTIMULO','ACEITE',0,'OTROS'),"
         "('W4','C01','ESTIMULO'," + SQLLiteral("DIESEL O'HARA") + ",1,'DIESEL')");
  }

  void Exec(const std::string& sql) { ASSERT_EQ(session.ExecuteQuery(&x, sql), "OK") << sql; }
  std::string Value(const std::string& sql) {
    q.Close();
    EXPECT_EQ(session.OpenDataset(&q, sql, "", "", "t"), "OK") << sql;
    return q.IsEmpty() || q.Fields(0).IsNull() ? "<none>" : q.Fields(0).AsString();
  }
  // Parameters left out are stored as empty texts, not as NULL. Parameters_9 is not set here; a
  // test that needs it updates the row afterwards.
  void Utils(const std::string& id, const std::string& keyword, const std::string& p1 = "",
             const std::string& p2 = "") {
    Exec("INSERT INTO *database*.[process] ([Id],[Process_Type],[Company],[Status],[Parameters_0],[Parameters_1],"
         "[Parameters_2]) VALUES (" + SQLLiteral(id) + ",'Utils','C01',10," + SQLLiteral(keyword) + "," +
         SQLLiteral(p1) + "," + SQLLiteral(p2) + ")");
  }
  // "Status|Last_Status_Info" of a request.
  std::string Row(const std::string& id) {
    // A NULL message shows as "-", which tells a request that has reported nothing, "10|-", from
    // one with a text.
    return Value("SELECT CONCAT_WS('|', [Status], COALESCE([Last_Status_Info],'-')) FROM *database*.[process] "
                 "WHERE [Id]=" + SQLLiteral(id));
  }
  std::string Run() {
    TProcessUtilities p;
    p.SetKVXUserSession(&session);
    return p.Execute_Bulk();
  }
  // The CFDI goes in with Status_Process 0; a test that wants it already waiting sets 60 itself.
  void Cfdi(const std::string& id, const std::string& when, const std::string& xml = "",
            const std::string& tags = "", const std::string& type = "ECfdi33InR") {
    Exec("INSERT INTO *database*.[electronic_invoice] ([Id],[Company],[Type_Code],[DateTime],[Sender_TaxId],[XML],"
         "[Sat_Complemento],[Status],[Status_Process]) VALUES (" + SQLLiteral(id) + ",'C01'," + SQLLiteral(type) +
         "," + SQLLiteral(when) + ",'AAA010101AAA'," + SQLLiteral(xml) + "," + SQLLiteral(tags) + ",70,0)");
  }
  void Line(const std::string& cfdi, int line, const std::string& description, const std::string& unit,
            const std::string& key, const std::string& quantity) {
    // Only the quantity varies. Each line has an Importe of 100, taxes of 16 and 3 and
    // Status_Process 60, whatever the quantity, so expected sums are multiples of these.
    Exec("INSERT INTO *database*.[electronic_invoice_detail] ([Id],[Electronic_Invoice_Id],[Company],[Line],"
         "[Description],[Unidad],[SAT_ClaveUnidad],[Cantidad],[ValorUnitario],[Importe],"
         "[Impuestos_Traslado1_Importe],[Impuestos_Traslado2_Importe],[Status_Process]) VALUES (" +
         SQLLiteral(cfdi + "-" + std::to_string(line)) + "," + SQLLiteral(cfdi) + ",'C01'," + std::to_string(line) +
         "," + SQLLiteral(description) + "," + SQLLiteral(unit) + "," + SQLLiteral(key) + "," + quantity +
         ",20,100,16,3,60)");
  }
  // The day must be written YYYY-MM-DD, as the Id is cut from fixed positions: "2024-03-01" gives
  // Q20240301.
  void Quota(const std::string& day, const std::string& quota) {
    Exec("INSERT INTO *database*.[sat_estimulos_fiscales_cuotas] ([Id],[Company],[Fecha],[Cuota_Disminuida]) "
         "VALUES (" + SQLLiteral("Q" + day.substr(0, 4) + day.substr(5, 2) + day.substr(8, 2)) + ",'C01'," + SQLLiteral(day) + "," + quota + ")");
  }

  // Members are destroyed in reverse order, so the clock, declared first, outlives the controller
  // that was given it.
  HandClock clock;
  kvx::TKVXServerController controller;
  kvx::TKVXUserSession session;
  dac::TUniQuery q, x;
};

TEST_F(FuelTest, ConceptsFromTheLinesOfACfdi) {
  Cfdi("F1", "2024-03-05 10:00:00");
  // Cubic metres become litres by a factor of 1000, so 2 gives 2000.0000. Either the unit's text
  // or its key is enough, in upper or lower case: "Pieza" with "mtq" still turns 0.5 into 500.
  // Other units here, even "01" or an empty one, keep their quantity and are written as Litros.
  const struct {
    const char *description, *unit, *key, *quantity, *made;  // made: "Cantidad|Unidad", or none
  } lines[] = {
      {"DIESEL AUTOMOTRIZ", "Litros", "LTR", "40.5", "40.5000|Litros"},
      {"GAS NATURAL", "M3", "", "2", "2000.0000|Litros"},
      {"GAS NATURAL", "metro cubico", "", "1.25", "1250.0000|Litros"},
      {"GAS NATURAL", "m3.", "", "3", "3000.0000|Litros"},
      {"GAS NATURAL", "Pieza", "mtq", "0.5", "500.0000|Litros"},
      {"GAS NATURAL", "01", "", "7", "7.0000|Litros"},
      {"ACEITE", "Litros", "", "1", "<none>"},            // listed without stimulus
      {"DIESEL O'HARA", "", "", "10", "10.0000|Litros"},  // a quote in the name
  };
  int n = 0;
  // Lines are numbered from 1 in table order; the reading loop below counts the same way to find
  // each one's concept.
  for (const auto& l : lines) Line("F1", ++n, l.description, l.unit, l.key, l.quantity);
  Utils("F1", "CFDIsUpdateCombustibleInvoiceDetail");  // the request's Id names the CFDI
  EXPECT_EQ(Run(), "OK");
  EXPECT_EQ(Row("F1"), "70|OK");
  n = 0;
  for (const auto& l : lines) {
    ++n;
    EXPECT_EQ(Value("SELECT CONCAT_WS('|', CAST([Cantidad] AS DECIMAL(19,4)), [Unidad]) FROM "
                    "*database*.[electronic_invoice_combustibles_conceptos] WHERE [Electronic_Invoice_Id]='F1' AND "
                    "[Line]=" + std::to_string(n)),
              l.made)
        << l.description << " " << l.unit;
  }
  EXPECT_EQ(Value("SELECT CONCAT_WS('|', [Fecha], [Fecha_UUID], [RFC], [NombreCombustible], [Agrupador], [Type_Code], "
                  "[Importe], [Traslados1Importe], [Traslados2Importe], [Status_Process]) FROM "
                  "*database*.[electronic_invoice_combustibles_conceptos] WHERE [Line]=8"),
            "2024-03-05 10:00:00|2024-03-05 10:00:00|AAA010101AAA|DIESEL O'HARA|DIESEL|Concepto|100.000000|16|3|60");
  // All eight lines leave status 60, also the ACEITE line that made no concept, so none is left
  // waiting.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[electronic_invoice_detail] WHERE [Status_Process]=0"), "8");

  // Again: nothing new. A line whose fuel is not listed is named; a request
  // whose Id names no CFDI is an error.
  Line("F1", 9, "GASOLINA", "Litros", "", "1");
  // F1's finished request is put back to 10 so that the same CFDI is worked through a second time.
  Exec("UPDATE *database*.[process] SET [Status]=10");
  Utils("NOCFDI", "CFDIsUpdateCombustibleInvoiceDetail");
  Run();
  // A fuel missing from the list is an error, unlike ACEITE, which is listed with White_List 0 and
  // was passed over with OK.
  EXPECT_EQ(Row("F1"), "9|Error: Falta lista blanca");
  EXPECT_EQ(Row("NOCFDI"), "9|Error: No existe el CFDI 'NOCFDI' (electronic_invoice)");
  // Seven is the eight lines less ACEITE: the second pass doubled nothing and GASOLINA added
  // nothing.
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[electronic_invoice_combustibles_conceptos]"), "7");
}

TEST_F(FuelTest, ACfdiWithTheFuelComplementIsMarkedOnceAndMakesNoConceptFromItsLines) {
  const std::string xml = zzz::test::ReadFile(zzz::test::SourceDir() + "/tests/process/cfdis/documents/fuel33.xml");
  Cfdi("F2", "2024-03-05 10:00:00", xml, "|nom12");
  // By its fuel and unit this line would make a concept, so finding none of type Concepto below
  // shows that the complement takes the place of the lines.
  Line("F2", 1, "DIESEL AUTOMOTRIZ", "Litros", "", "10");
  for (int pass = 0; pass < 2; ++pass) {
    Utils("F2", "CFDIsUpdateCombustibleInvoiceDetail");
    EXPECT_EQ(Run(), "OK");
    EXPECT_EQ(Row("F2"), "70|OK");
    // The request's Id must be the CFDI's, so the finished one is removed before the second round
    // inserts F2 again.
    Exec("DELETE FROM *database*.[process]");
  }
  // The mark is added after the tags already there, and the second round does not add it again.
  EXPECT_EQ(Value("SELECT [Sat_Complemento] FROM *database*.[electronic_invoice] WHERE [Id]='F2'"), "|nom12|ecc11");
  EXPECT_EQ(Value("SELECT COUNT(*) FROM *database*.[electronic_invoice_combustibles_conceptos] WHERE "
                  "[Type_Code]='Concepto'"),
            "0");
  // The complement itself does make concepts, under another Type_Code; without this check, a CFDI
  // that made nothing at all would pass.
  EXPECT_NE(Value("SELECT COUNT(*) FROM *database*.[electronic_invoice_combustibles_conceptos]"), "0");
}

TEST_F(FuelTest, TheYearlyTotalsCountEachConceptOnceOverBatches) {
  Quota("2024-03-01", "0.5");
  Quota("2024-04-01", "0.25");
  // 7,001 diesel concepts of March 1st, and one of each kind beside them.
  for (int first = 0; first < 7001; first += 1000) {
    // Each INSERT takes up to 1000 rows and the eighth takes the last one. The quantity is joined
    // as text, 1 + i % 7 followed by ".5", so it runs from 1.5 to 7.5 and starts over.
    std::string values;
    for (int i = first; i < first + 1000 && i < 7001; ++i)
      values += std::string(values.empty() ? "" : ",") + "(" + SQLLiteral("K" + std::to_string(100000 + i)) +
                ",'C01','2024-03-01 08:00:00','DIESEL AUTOMOTRIZ','Litros'," + std::to_string(1 + i % 7) +
                ".5,10.25,1.6,0.4)";
    Exec("INSERT INTO *database*.[electronic_invoice_combustibles_conceptos] ([Id],[Company],[Fecha],"
         "[NombreCombustible],[Unidad],[Cantidad],[Importe],[Traslados1Importe],[Traslados2Importe]) VALUES " +
         values);
  }
  Exec("INSERT INTO *database*.[electronic_invoice_combustibles_conceptos] ([Id],[Company],[Fecha],"
       "[NombreCombustible],[Unidad],[Cantidad],[Importe],[Traslados1Importe],[Traslados2Importe]) VALUES "
       "('X1','C01','2024-04-01 00:00:00','GAS NATURAL','Kg',4,8,1,0),"              // another unit: no stimulus
       "('X2','C01','2024-04-01 23:00:00'," + SQLLiteral("DIESEL O'HARA") + ",'01',2,5,1,0),"
       "('X3','C01','2024-05-01 00:00:00','DIESEL AUTOMOTRIZ','',3,6,1,0),"             // no quota that day
       "('X4','C01','2024-03-01 00:00:00','GASOLINA','',3,6,1,0),"                      // not listed
       "('X5','C02','2024-03-01 00:00:00','DIESEL AUTOMOTRIZ','',3,6,1,0)");            // another company
  Utils("S1", "CFDIsUpdateSumarizadoCombustibles");
  // The 7,001 concepts do not fit in one pass: two end as pending and the third finishes.
  EXPECT_EQ(Run(), "|Pending");
  // Between passes the request stays in status 10 without a message, which lets the next pass take
  // it up again.
  EXPECT_EQ(Row("S1"), "10|-");
  EXPECT_EQ(Run(), "|Pending");
  EXPECT_EQ(Run(), "OK");
  // The two leftovers differ: X3 is closed with status 9 for want of a quota on May 1st, while X4
  // goes on waiting for its fuel to be listed. Neither stops the request from ending OK.
  EXPECT_EQ(Row("S1"), "70|OK: 1 conceptos sin cuota del día (Status_Process 9): X3; 1 conceptos sin lista blanca "
                       "esperan");
  // X1 is counted, status 0, although its unit earns no stimulus. X4 and X5 still read 60, a value
  // the insert above does not give.
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT([Id],':',[Status_Process]) ORDER BY [Id]) FROM "
                  "*database*.[electronic_invoice_combustibles_conceptos] WHERE [Id] LIKE 'X%'"),
            "X1:0,X2:0,X3:9,X4:60,X5:60");
  // Only the group is left because CONCAT_WS drops NULLs: a concept in Kg gets neither quota nor
  // stimulus.
  EXPECT_EQ(Value("SELECT CONCAT_WS('|', [Cuota], [Estimulo], [Agrupador]) FROM "
                  "*database*.[electronic_invoice_combustibles_conceptos] WHERE [Id]='X1'"),
            "GAS");
  // The quota is found by day, so 23:00 on April 1st still gets 0.25, and 2 x 0.25 = 0.5000. Unit
  // "01" counts as litres here too.
  EXPECT_EQ(Value("SELECT CONCAT_WS('|', [Cuota], [Estimulo], [Agrupador]) FROM "
                  "*database*.[electronic_invoice_combustibles_conceptos] WHERE [Id]='X2'"),
            "0.2500|0.5000|DIESEL");
  // For i = 1 the quantity is 2.5, and 2.5 x 0.5 = 1.2500.
  EXPECT_EQ(Value("SELECT CONCAT_WS('|', [Cuota], [Estimulo]) FROM "
                  "*database*.[electronic_invoice_combustibles_conceptos] WHERE [Id]='K100001'"),
            "0.5000|1.2500");

  // The totals equal an independent sum of the concepts counted, month by
  // month and group by group; the concept without quota is in none.
  for (const char* month : {"03", "04"})
    for (const char* group : {"DIESEL", "GAS"}) {
      // The two-digit month serves twice: as the start of the column names, such as [03_Importe],
      // and as a plain number compared with MONTH.
      const std::string m = month;
      const std::string totals =
          Value("SELECT CONCAT_WS('|', COALESCE(SUM([" + m + "_Importe]),0), COALESCE(SUM([" + m +
                "_Traslados1Importe]),0), COALESCE(SUM([" + m + "_Traslados2Importe]),0), COALESCE(SUM([" + m +
                "_Cantidad]),0), COALESCE(SUM([" + m + "_Estimulo]),0)) FROM "
                "*database*.[electronic_invoice_combustibles_acumulado] WHERE [Company]='C01' AND [Año]=2024 AND "
                "[NombreCombustible]=" + SQLLiteral(group));
      // The two results are compared as texts, so the sums are cast to four decimals like the
      // totals. Only concepts that point to the group's yearly row are summed, so a concept that
      // was counted but not linked to it would also show as a difference.
      const std::string sums = Value(
          "SELECT CONCAT_WS('|', CAST(COALESCE(SUM([Importe]),0) AS DECIMAL(19,4)), CAST(COALESCE(SUM("
          "[Traslados1Importe]),0) AS DECIMAL(19,4)), CAST(COALESCE(SUM([Traslados2Importe]),0) AS DECIMAL(19,4)), "
          "CAST(COALESCE(SUM([Cantidad]),0) AS DECIMAL(19,4)), CAST(COALESCE(SUM([Estimulo]),0) AS DECIMAL(19,4))) "
          "FROM *database*.[electronic_invoice_combustibles_conceptos] WHERE [Company]='C01' AND [Status_Process]=0 "
          "AND MONTH([Fecha])=" + m + " AND [Agrupador]=" + SQLLiteral(group) +
          " AND [Electronic_Invoice_Acumulado_Id]=(SELECT [Id] FROM "
          "*database*.[electronic_invoice_combustibles_acumulado] WHERE [Company]='C01' AND [Año]=2024 AND "
          "[NombreCombustible]=" + SQLLiteral(group) + ")");
      EXPECT_EQ(totals, sums) << month << " " << group;
    }
  // X3 is the only concept of May in this company, so the DIESEL row, filled for March and April,
  // has no value for that month.
  EXPECT_EQ(Value("SELECT [05_Importe] FROM *database*.[electronic_invoice_combustibles_acumulado] WHERE "
                  "[NombreCombustible]='DIESEL'"),
            "<none>");
}

TEST_F(FuelTest, TheMonthsDieselStepsRunToTheirTotals) {
  Quota("2024-05-10", "0.5");
  // May: a CFDI of diesel lines (one day without quota), another month's
  // CFDI already waiting, and a CFDI of another company.
  Cfdi("M1", "2024-05-10 12:00:00");
  // With the quota of May 10th this line earns 100 x 0.5 = 50.
  Line("M1", 1, "DIESEL AUTOMOTRIZ", "Litros", "", "100");
  // GASOLINA is not on the white list, which brings the first message into D1 without stopping it.
  Line("M1", 2, "GASOLINA", "Litros", "", "5");
  Cfdi("M2", "2024-05-11 12:00:00");
  Line("M2", 1, "DIESEL AUTOMOTRIZ", "Litros", "", "10");
  Cfdi("O1", "2024-01-10 12:00:00");
  // Status 60 is what makes this CFDI of January wait, so the request for May picks it up as well.
  Exec("UPDATE *database*.[electronic_invoice] SET [Status_Process]=60 WHERE [Id]='O1'");
  Line("O1", 1, "DIESEL AUTOMOTRIZ", "Litros", "", "1");
  Utils("D1", "Calcula_Cuotas_Combustibles", "2024", "5");
  Utils("D2", "Calcula_Cuotas_Combustibles", "2024", "6");  // a month without CFDI
  Utils("D3", "Calcula_Cuotas_Combustibles", "2024", "13");
  Utils("D4", "Calcula_Cuotas_Combustibles", "2024", "5");
  // Parameters_9 holds the step a request has reached; a name that is no step must be refused, not
  // taken as the start.
  Exec("UPDATE *database*.[process] SET [Parameters_9]='Sumar' WHERE [Id]='D4'");

  // The pass joins the results of its requests with bars. D1 and D2 have more steps to go, while
  // D3 and D4 end on their parameters.
  EXPECT_EQ(Run(), "|PROCESANDO REGISTROS|PROCESANDO REGISTROS|Error: Parameters_2 no es un mes (1 a 12): '13'"
                   "|Error: Parameters_9 no es un paso del cálculo de cuotas: 'Sumar'");
  // The next step is saved in the request's row, and the next Run, with a new processor, goes on
  // from there.
  EXPECT_EQ(Value("SELECT [Parameters_9] FROM *database*.[process] WHERE [Id]='D1'"), "Cambia_status_Calcula_Cuotas");
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT([Electronic_Invoice_Id],[Line]) ORDER BY [Electronic_Invoice_Id]) FROM "
                  "*database*.[electronic_invoice_combustibles_conceptos]"),
            "M11,M21,O11");  // the other month's waiting CFDI too
  // The message is kept with a space after it and the status stays 10. The next step adds its own
  // text behind, hence the two spaces in the following check.
  EXPECT_EQ(Row("D1"), "10|Error: Falta lista blanca ");
  EXPECT_EQ(Run(), "|PROCESANDO REGISTROS|PROCESANDO REGISTROS");
  // The second message comes from the days of M2 and O1, which have no quota.
  EXPECT_EQ(Row("D1"), "10|Error: Falta lista blanca  Error: Actualizar tabla de cuotas");
  // A request that ends OK adds nothing to the result, so D2 finishes in this pass without showing
  // in the text.
  EXPECT_EQ(Run(), "|PROCESANDO REGISTROS");  // D1: none waits any more
  EXPECT_EQ(Row("D2"), "70|OK");
  EXPECT_EQ(Run(), "OK");
  // On success the plain OK replaces the messages gathered on the way.
  EXPECT_EQ(Row("D1"), "70|OK");
  // M2 and O1 get their group but no stimulus, and stay at 9 for want of a quota; only M1 reaches
  // 0.
  EXPECT_EQ(Value("SELECT GROUP_CONCAT(CONCAT_WS(':', [Electronic_Invoice_Id], [Status_Process], "
                  "COALESCE([Agrupador],'-'), COALESCE([Estimulo],'-')) ORDER BY [Electronic_Invoice_Id]) FROM "
                  "*database*.[electronic_invoice_combustibles_conceptos]"),
            "M1:0:DIESEL:50.0000,M2:9:DIESEL:-,O1:9:DIESEL:-");
  // May takes in M2 even without a quota: 100 + 100 = 200, 16 + 16 = 32 and 100 + 10 = 110 litres,
  // with only M1's 50 as stimulus. O1 belongs to January and is not in these sums. The second tax
  // stays NULL, and June reads zero rather than NULL.
  EXPECT_EQ(Value("SELECT CONCAT_WS('|', [05_Importe], [05_Traslados1Importe], COALESCE([05_Traslados2Importe],'-'), "
                  "[05_Cantidad], [05_Estimulo], [06_Importe], [06_Cantidad], [06_Estimulo]) FROM "
                  "*database*.[electronic_invoice_combustibles_acumulado] WHERE [Company]='C01' AND [Año]=2024 AND "
                  "[NombreCombustible]='DIESEL'"),
            "200.0000|32.0000|-|110.0000|50.0000|0.0000|0.0000|0.0000");
}

}  // namespace
