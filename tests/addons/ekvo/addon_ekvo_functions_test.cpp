// The Ekvo day check on the test MariaDB: ApproveOP's answer, its log byte
// for byte and its two differences for one row each case, the renewal
// differences it keeps on the row, under a comma locale too; and an
// independent oracle (Python's decimal) for the totals, the VAT checks and
// the portfolio of generated rows.
#include "addons/ekvo/addon_ekvo_functions.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <algorithm>

#include "support/CommaLocale.h"
#include "EkvoFixture.h"

namespace {

using kvx::Currency;
using kvx::SQLLiteral;

// What one check gives back, as text. The amounts are kept as Currency prints them, so a case also
// pins their form: 0.50 has to read "0.5" and a zero "0".
struct Outcome {
  std::string answer, log, difference, total;
};

// Each check is two steps: Row() replaces the table's content with one day and, where wanted, the
// day before it, then Check() runs ApproveOP on that row. Exec, Insert, Value and session_ come
// from the suite.
class EkvoDayCheckTest : public zzz::test::EkvoSuite {
 protected:
  // Day row "R1" of branch BU1, "Alhajas", with its formats loaded and
  // `columns` over it; its previous day's row at `previous` (none when
  // nullopt), portfolio 0 unless given in `previous_columns`.
  void Row(const std::map<std::string, std::string>& columns, std::optional<int> previous = 10,
           const std::string& day = "2024-03-05", const std::string& previous_day = "2024-03-04",
           const std::map<std::string, std::string>& previous_columns = {}) {
    // Both days of the last case must go first. R1 and R0 are reused as ids, and a case without a
    // previous day would otherwise still find the old R0.
    Exec("DELETE FROM *database*.[xx_operacion_diaria]");
    // The values are SQL text as it goes into the statement, so strings bring their own quotes and
    // numbers stand bare. The three formats start as processed, because a case about totals would
    // otherwise also get the message about loading them.
    std::map<std::string, std::string> row = {{"Id", "'R1'"},          {"Company", "'C1'"},
                                              {"Unidad_negocio", "'BU1'"}, {"Fecha", SQLLiteral(day)},
                                              {"Ramo_prendario", "'Alhajas'"}, {"Status", "0"},
                                              {"F23_PROCESADO", "1"},    {"F23A_PROCESADO", "1"},
                                              {"F31_PROCESADO", "1"}};
    // Assignment, not insert(), so that a case can replace a default: "F23A_PROCESADO" given as
    // "0" takes the place of the "1" above.
    for (const auto& [k, v] : columns) row[k] = v;
    Insert("xx_operacion_diaria", row);
    // The row of the day before shares company, branch and pawn line with R1 and differs in its id
    // and date. Its STATUS_REPORTES is what the cases vary: 10 lets the check go on, 9 is refused.
    if (previous) {
      std::map<std::string, std::string> p = {{"Id", "'R0'"},
                                              {"Company", "'C1'"},
                                              {"Unidad_negocio", "'BU1'"},
                                              {"Fecha", SQLLiteral(previous_day)},
                                              {"Ramo_prendario", "'Alhajas'"},
                                              {"STATUS_REPORTES", std::to_string(*previous)}};
      // Used to give the previous day a portfolio, the opening amount from which the day's
      // portfolio is calculated.
      for (const auto& [k, v] : previous_columns) p[k] = v;
      Insert("xx_operacion_diaria", p);
    }
  }
  // Runs one check on the row that Row() left. The id is a parameter only so that a row that does
  // not exist can be asked for.
  Outcome Check(bool special = false, const std::string& id = "R1") {
    kvx::addons::ekvo::TEKVO_Utilities check;
    check.SetKVXUserSession(&session_);
    // The outputs start at values no case expects from a finished check. An output that ApproveOP
    // leaves alone then shows as "x" or 7 instead of passing for an empty log or a zero amount.
    std::string status = "x", log = "x";
    Currency difference = Currency::FromInt(7), total = Currency::FromInt(7);
    // The third argument is false in every check here. The status it fills in is not part of the
    // Outcome, so nothing in these tests depends on it.
    const std::string answer = check.ApproveOP(id, special, false, status, log, difference, total);
    return {answer, log, difference.ToString(), total.ToString()};
  }
};

// The table below gives one row per rule and the exact answer, log and amounts it must produce.
// Every failing case expects both amounts as "0", whatever TOTAL_DIFERENCIA_F23 says.
TEST_F(EkvoDayCheckTest, TheChecksOfOneRow) {
  const std::string no_match = "No coinciden los Totales con el formato 23\n";
  // The tolerances are inclusive. Normal redemptions of 100 against 101.00 differ by 1.00 and
  // pass, while 101.01 differs by 1.01 and is listed. Renewals are allowed ten instead of one. VAT
  // is held to 16 percent: a base of 100 asks for 16, so the recorded 10 is 6 away and gives the
  // calculation error.
  struct Case {
    const char* name;
    std::map<std::string, std::string> columns;
    // With no previous day an ordinary check ends in "Falta captura", except that a special
    // approval still passes without one.
    std::optional<int> previous;
    // A special approval skips the totals: payments of 500 with nothing behind them still give OK,
    // and the recorded difference of 0.4 comes back in both amounts. It does look at the previous
    // day, and one at 9 refuses it.
    bool special;
    // The difference is taken from the net rounded to cents, half to even, and kept only while it
    // is under one. 1,000.005 becomes 1,000.00; against 1,000.50 the difference is 0.5 and the
    // total 1000.5. Against 1,001.00 it is exactly 1, so it is dropped to 0 and the total stays
    // 1000.
    Outcome expected;
    // The dates come after the expected outcome so that most cases can leave them out. The two
    // dated 2014-03-01 sit on the built-in first portfolio day, where a portfolio of zero is
    // refused.
    std::string day = "2024-03-05", previous_day = "2024-03-04";
    // Only the case that rolls the portfolio forward needs these. The previous day's 1,000 + 60 +
    // 40 make 1,100, the day's pawns of 50 bring it to 1,150, and the captured 140 leaves the
    // 1,010.00 of its log.
    std::map<std::string, std::string> previous_columns = {};
  } cases[] = {
      {"nothing to find", {}, 10, false, {"OK", "", "0", "0"}},
      {"special approval with the previous day refused",
       {{"TOTAL_ABONOS_F23", "500"}, {"F23_PROCESADO", "0"}}, 9, true,
       {"ERROR", "\"Es necesario que el día anterior este aprobado \n\"", "0", "0"}},
      {"special approval checks nothing else", {{"TOTAL_ABONOS_F23", "500"}, {"TOTAL_DIFERENCIA_F23", "0.4"}}, {},
       true, {"OK", "", "0.4", "0.4"}},
      {"a difference of exactly the tolerance passes",
       {{"LIQ_NOR_RENDIMIENTO", "100"}, {"TOTAL_LIQUIDACION_NOR_F23", "101.00"}, {"TOTAL_INGRESOS_F23", "100"}},
       10, false, {"OK", "", "0", "100"}},
      {"one cent past it counts",
       {{"LIQ_NOR_RENDIMIENTO", "100"}, {"TOTAL_LIQUIDACION_NOR_F23", "101.01"}, {"TOTAL_INGRESOS_F23", "100"}},
       10,
       false,
       {"ERROR",
        "\"" + no_match +
            "Valor esperado Liquidación Normal         101.01   Valor actual 100.00   Diferencia 1.01\n\n\"",
        "0", "0"}},
      {"renewals within ten still keep their difference",
       {{"TOTAL_REFRENDO_NOR_F23", "10.00"}, {"TOTAL_INGRESOS_F23", "10"}}, 10, false, {"OK", "", "0", "0"}},
      {"a Null format-23 column reads 0",
       {{"ABONOS_IMPORTE", "5"}, {"TOTAL_INGRESOS_F23", "5"}},
       10,
       false,
       {"ERROR",
        "\"" + no_match + "Valor esperado Abonos                     0.00   Valor actual 5.00   Diferencia -5.00\n\n\"",
        "0", "0"}},
      {"format 23A missing: only comparison 1",
       {{"F23A_PROCESADO", "0"}, {"TOTAL_REFRENDO_AUT_F23", "5"}, {"TOTAL_LIQUIDACION_NOR_F23", "99"}},
       10,
       false,
       {"ERROR",
        "\"" + no_match +
            "Para aprobar es necesario cargar el formato 23, 23A y 31 \n"
            "Valor esperado Refrendo Automático        5.00   Valor actual 0.00   Diferencia 5.00\n\n\"",
        "0", "0"}},
      {"the first day of a line", {}, std::nullopt, false, {"ERROR", "\"ERROR Falta captura día anterior\n\"", "0", "0"}},
      {"net of 1,000.005 against 1,000.50",
       {{"ABONOS_IMPORTE", "1000.005"}, {"TOTAL_ABONOS_F23", "1000.005"}, {"TOTAL_INGRESOS_F23", "1000.005"},
        {"TOTAL_DIFERENCIA_F23", "1000.50"}},
       10, false, {"OK", "", "0.5", "1000.5"}},
      {"net of 1,000.005 against 1,001.00",
       {{"ABONOS_IMPORTE", "1000.005"}, {"TOTAL_ABONOS_F23", "1000.005"}, {"TOTAL_INGRESOS_F23", "1000.005"},
        {"TOTAL_DIFERENCIA_F23", "1001.00"}},
       10, false, {"OK", "", "0", "1000"}},
      {"automatic renewals add their discount",
       {{"REF_AUT_RENDIMIENTO", "10"}, {"REF_AUT_DESCUENTO", "10"}, {"TOTAL_REFRENDO_AUT_F23", "20"},
        {"TOTAL_INGRESOS_F23", "20"}},
       10, false, {"OK", "", "0", "20"}},
      {"VAT of normal renewals",
       {{"REF_NOR_RENDIMIENTO", "100"}, {"REF_NOR_IVA", "10"}, {"TOTAL_REFRENDO_NOR_F23", "110"},
        {"TOTAL_INGRESOS_F23", "110"}},
       10, false, {"ERROR", "\"Error en calculos Refrendo Normal\n\"", "0", "0"}},
      {"capitals against the total placement",
       {{"COLOCACION_TOTAL", "5"}},
       10,
       false,
       {"ERROR", "\"Error La suma de Capitales Refrendos + Col. Neta no cuadra con la Colocación Total  \n\"", "0",
        "0"}},
      {"the portfolio rolled forward",
       {{"EGRESOS_EMPENO", "50"}, {"TOTAL_EGRESOS_F23", "50"}, {"COLOCACION_TOTAL", "50"}, {"CARTERA_BOVEDA", "140"},
        {"TOTAL_DIFERENCIA_F23", "-50"}},
       10,
       false,
       {"ERROR",
        "\"Cálculo de Cartera por Sistema\n-------------------------------\n"
        "  Cartera día Anterior      1,100.00\n+ Empeño                    50.00\n"
        "+ Empeño un día             0.00\n+ Préstamo a largo plazo    0.00\n"
        "- Desempeno a largo plazo    0.00\n- Liq. Normal Capital       0.00\n"
        "- Liq. Extemporánea Capital 0.00\n- Ventas Capital            0.00\n"
        "                            ---------------- \n                    Total...1,150.00\n"
        "        Cartera Capturada...140.00\n              Diferencia....1,010.00\n\"",
        "0", "0"},
       "2024-03-05",
       "2024-03-04",
       {{"CARTERA_BOVEDA", "1000"}, {"CARTERA_VENCIDOS", "60"}, {"CARTERA_VENCIDOS_EN_VENTA", "40"}}},
      {"the first portfolio day with none", {}, 10, false,
       {"ERROR", "\"La cartera debe ser mayor a cero\n\"", "0", "0"}, "2014-03-01", "2014-02-28"},
      {"the first portfolio day with some", {{"CARTERA_BOVEDA", "5"}}, 10, false, {"OK", "", "0", "0"}, "2014-03-01",
       "2014-02-28"},
  };
  // The same cases must give the same bytes when the locale writes a decimal comma, because the
  // amounts go through text both in the log and in SQL.
  for (bool comma : {false, true}) {
    // The optional limits the comma locale to the second pass: it is made inside that pass and
    // destroyed at its end, before the checks that follow the table.
    std::optional<zzz::test::CommaLocale> locale;
    if (comma) locale.emplace();
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (comma ? " (comma locale)" : ""));
      // The row is written anew for each case and each pass, since a check stores its renewal
      // differences on it and the next one must not start from them.
      Row(c.columns, c.previous, c.day, c.previous_day, c.previous_columns);
      const Outcome got = Check(c.special);
      EXPECT_EQ(got.answer, c.expected.answer);
      // Compared whole, so the quotes around the log, its column padding and its line ends all
      // count. A change to the wording or the spacing in ApproveOP has to be made in the table
      // too.
      EXPECT_EQ(got.log, c.expected.log);
      EXPECT_EQ(got.difference, c.expected.difference);
      EXPECT_EQ(got.total, c.expected.total);
    }
  }
  // The renewal difference is kept on the row, and total income is
  // compared net of it.
  Row({{"TOTAL_REFRENDO_NOR_F23", "10.00"}, {"TOTAL_REFRENDO_EXT_F23", "-3"}, {"TOTAL_INGRESOS_F23", "7"}});
  // Nothing was renewed on this row, so the differences are the recorded totals themselves: 10.00,
  // just within the tolerance of ten, and -3. The income of 7 agrees because the calculated 0 + 10
  // - 3 is also 7; without the two differences it would be 6 past the tolerance.
  EXPECT_EQ(Check().answer, "OK");
  EXPECT_EQ(Value("SELECT [REF_NOR_DIFERENCIA],[REF_EXT_DIFERENCIA] FROM *database*.[xx_operacion_diaria] "
                  "WHERE [Id]='R1'"),
            "10|-3");
  // The first portfolio day is a setting.
  session_.ParametersDatabaseSet("[EKVO]\r\nPortfolioStartDate=20240305\r\n");
  // The setting is moved to Row()'s default day. The same empty row gave OK as the first case of
  // the table, so only the setting can cause the message now.
  Row({});
  EXPECT_EQ(Check().log, "\"La cartera debe ser mayor a cero\n\"");
  // Rows that cannot be checked.
  EXPECT_EQ(Check(false, "NOPE").log, "Registro Inexistente");
  // Changed after the insert, because the row needs a line to begin with and Row() would write its
  // default "Alhajas".
  Exec("UPDATE *database*.[xx_operacion_diaria] SET [Ramo_prendario]=NULL WHERE [Id]='R1'");
  const Outcome no_line = Check();
  // The total of 7 is the value Check() started with: without a pawn line ApproveOP returns before
  // it sets the amounts. Its log is also bare here, without the quotes that surround the log of a
  // finished check.
  EXPECT_EQ(no_line.answer + " " + no_line.log + " " + no_line.total, "ERROR Falta Ramo Prendario 7");
}

// Generated rows checked against Python's decimal arithmetic over the same
// rules written anew: the answer, which comparisons and consistency
// messages appear, and both differences.
TEST_F(EkvoDayCheckTest, AgreesWithAnIndependentOracle) {
  // All expected values of this test come from a python3 process, so there is nothing to compare
  // without it.
  ZZZ_REQUIRE(zzz::test::HaveProgram("python3"), "python3");
  // 200 rows, every other one made to agree with its expected totals, VAT,
  // placement and portfolio, give or take less than the tolerances.
  static constexpr char kOracle[] = R"(
import json, random
from decimal import Decimal as D, ROUND_HALF_EVEN
rnd = random.Random(93)
cents = lambda x: x.quantize(D('0.01'), ROUND_HALF_EVEN)
amount = lambda top: D(rnd.randint(0, top * 100)) / 100 if rnd.random() < 0.7 else D(0)
columns = ['LIQ_NOR_CAPITAL', 'LIQ_NOR_RENDIMIENTO', 'LIQ_NOR_INTERES_A_FAVOR', 'LIQ_NOR_IVA', 'LIQ_EXT_CAPITAL',
           'LIQ_EXT_CARGO_EXT', 'REF_NOR_CAPITAL', 'REF_NOR_RENDIMIENTO', 'REF_NOR_DESCUENTO', 'REF_AUT_RENDIMIENTO',
           'REF_AUT_DESCUENTO', 'REF_EXT_RENDIMIENTO', 'REF_EXT_CARGO_EXT', 'ABONOS_IMPORTE', 'VENTAS_CAPITAL_NORMAL',
           'VENTAS_IVA_APARTADO', 'APARTADOS_LIQUIDACION', 'APARTADOS_IMPORTE', 'REP_CONTRATO_MONTO', 'EGRESOS_EMPENO',
           'EGRESOS_DEVOLUCIONES', 'PRESTAMOS_LP', 'CARTERA_VENCIDOS']
rows, out = [], []
for n in range(200):
    r = {c: amount(5000) for c in columns}
    agree = n % 2 == 0
    noise = lambda tol: (D(rnd.randint(-99, 99)) / 100 * tol) if rnd.random() < 0.5 else D(0)
    for base, vat in [('REF_NOR', 'REF_NOR_IVA'), ('REF_AUT', 'REF_AUT_IVA'), ('REF_EXT', 'REF_EXT_IVA')]:
        r[vat] = amount(500)
    v = lambda c: r.get(c, D(0))
    bases = [v('REF_NOR_RENDIMIENTO') - v('REF_NOR_DESCUENTO'), v('REF_AUT_RENDIMIENTO') - v('REF_AUT_DESCUENTO'),
             v('REF_EXT_RENDIMIENTO') + v('REF_EXT_CARGO_EXT')]
    if agree:
        for b, vat in zip(bases, ['REF_NOR_IVA', 'REF_AUT_IVA', 'REF_EXT_IVA']):
            r[vat] = cents(b * D('0.16')) + noise(1)
    liq_nor = v('LIQ_NOR_CAPITAL') + v('LIQ_NOR_RENDIMIENTO') - v('LIQ_NOR_INTERES_A_FAVOR') + v('LIQ_NOR_IVA')
    liq_ext = v('LIQ_EXT_CAPITAL') + v('LIQ_EXT_CARGO_EXT')
    ref_nor = v('REF_NOR_RENDIMIENTO') - v('REF_NOR_DESCUENTO') + v('REF_NOR_IVA')
    ref_aut = v('REF_AUT_RENDIMIENTO') + v('REF_AUT_DESCUENTO') + v('REF_AUT_IVA')
    ref_ext = v('REF_EXT_RENDIMIENTO') + v('REF_EXT_CARGO_EXT') + v('REF_EXT_IVA')
    sales_cap = v('VENTAS_CAPITAL_NORMAL')
    sales = sales_cap + v('VENTAS_IVA_APARTADO') - v('APARTADOS_LIQUIDACION')
    income = liq_nor + liq_ext + ref_nor + ref_ext + ref_aut + v('ABONOS_IMPORTE') + sales + v('REP_CONTRATO_MONTO') + v('APARTADOS_IMPORTE')
    spent = v('EGRESOS_EMPENO') + v('EGRESOS_DEVOLUCIONES') + v('PRESTAMOS_LP')
    placement = v('EGRESOS_EMPENO') + v('PRESTAMOS_LP') - v('LIQ_NOR_CAPITAL') - v('LIQ_EXT_CAPITAL') - sales_cap
    prev = amount(100000)
    calc = prev + v('EGRESOS_EMPENO') + v('PRESTAMOS_LP') - v('LIQ_NOR_CAPITAL') - v('LIQ_EXT_CAPITAL') - sales_cap
    actual = {'TOTAL_REFRENDO_AUT_F23': (ref_aut, 1), 'TOTAL_LIQUIDACION_NOR_F23': (liq_nor, 1), 'TOTAL_LIQUIDACION_EXT_F23': (liq_ext, 1),
              'TOTAL_REFRENDO_NOR_F23': (ref_nor, 10), 'TOTAL_REFRENDO_EXT_F23': (ref_ext, 10), 'TOTAL_ABONOS_F23': (v('ABONOS_IMPORTE'), 1),
              'TOTAL_VENTAS_F23': (sales, 1), 'TOTAL_REPOSICION_CONTRATO_F23': (v('REP_CONTRATO_MONTO'), 1),
              'TOTAL_APARTADOS_F23': (v('APARTADOS_IMPORTE'), 1), 'TOTAL_PRESTAMO_LP_F23': (v('PRESTAMOS_LP'), 1),
              'TOTAL_EGRESOS_F23': (spent, 1)}
    for col, (act, tol) in actual.items():
        r[col] = act + noise(tol) if agree else amount(5000)
    diff_nor = r['TOTAL_REFRENDO_NOR_F23'] - ref_nor
    diff_ext = r['TOTAL_REFRENDO_EXT_F23'] - ref_ext
    r['TOTAL_INGRESOS_F23'] = income + diff_nor + diff_ext + noise(1) if agree else amount(50000)
    r['COLOCACION_TOTAL'] = v('REF_NOR_CAPITAL') + placement + noise(1) if agree else amount(5000)
    r['CARTERA_BOVEDA'] = calc - v('CARTERA_VENCIDOS') if agree else amount(100000)
    r['TOTAL_DIFERENCIA_F23'] = cents(income - spent) + (D(rnd.randint(-150, 150)) / 100)
    found = []
    labels = {'TOTAL_REFRENDO_AUT_F23': 'Autom', 'TOTAL_LIQUIDACION_NOR_F23': 'Liquidacion Normal',
              'TOTAL_LIQUIDACION_EXT_F23': 'Liquidacion Extemporanea', 'TOTAL_REFRENDO_NOR_F23': 'Refrendo Normal',
              'TOTAL_REFRENDO_EXT_F23': 'Refrendo Extemporaneo', 'TOTAL_ABONOS_F23': 'Abonos', 'TOTAL_VENTAS_F23': 'Ventas',
              'TOTAL_REPOSICION_CONTRATO_F23': 'Reposicion', 'TOTAL_APARTADOS_F23': 'Apartados',
              'TOTAL_PRESTAMO_LP_F23': 'Prestamos', 'TOTAL_EGRESOS_F23': 'Egresos'}
    for col, (act, tol) in actual.items():
        if abs(r[col] - act) > tol: found.append(labels[col])
    if abs(r['TOTAL_INGRESOS_F23'] - income - diff_nor - diff_ext) > 1: found.append('Ingresos')
    for name, b, vat in zip(['calculos Refrendo Normal', 'calculos Refrendo Automatico', 'calculos Refrendo Extemporaneo'], bases,
                            ['REF_NOR_IVA', 'REF_AUT_IVA', 'REF_EXT_IVA']):
        if abs((b * D('0.16')).quantize(D('0.0001'), ROUND_HALF_EVEN) - r[vat]) > 1: found.append(name)
    if abs(v('REF_NOR_CAPITAL') + placement - r['COLOCACION_TOTAL']) > 1: found.append('Capitales')
    if calc != r['CARTERA_BOVEDA'] + v('CARTERA_VENCIDOS'): found.append('Cartera')
    dif, tot = D(0), D(0)
    if not found:
        d = r['TOTAL_DIFERENCIA_F23'] - cents(income - spent)
        dif = d if -1 < d < 1 else D(0)
        tot = cents(income - spent + dif)
    text = lambda x: format(x.normalize(), 'f') if x != 0 else '0'
    rows.append({'columns': {k: str(x) for k, x in r.items()}, 'previous': str(prev)})
    out.append({'found': found, 'dif': text(dif), 'tot': text(tot)})
print(json.dumps({'rows': rows, 'verdicts': out}))
)";
  // The script seeds its generator with a fixed number, so every run checks the same rows. Even
  // rows are built from their own sums with noise of at most 0.99 of each tolerance, odd rows get
  // unrelated totals. TOTAL_DIFERENCIA_F23 lies up to 1.50 from the net, so that both kept and
  // dropped differences occur among the rows that pass.
  auto oracle = zzz::test::RunCommand({"python3", "-c", kOracle}, "", true);
  // Stops here with the script's output as the message; parsing what a failed script printed would
  // throw instead and hide the cause.
  ASSERT_EQ(oracle.status, 0) << oracle.out;
  // "rows" and "verdicts" run in parallel: entry n of one belongs to entry n of the other. Amounts
  // travel as decimal strings, so no binary floating point touches them on the way.
  const nlohmann::json made = nlohmann::json::parse(oracle.out);
  // Each verdict of the oracle and the text of its line in the log.
  const std::map<std::string, std::string> lines = {
      {"Autom", "Refrendo Automático "}, {"Liquidacion Normal", "Liquidación Normal "},
      {"Liquidacion Extemporanea", "Liquidación Extemporánea "}, {"Refrendo Normal", "esperado Refrendo Normal"},
      {"Refrendo Extemporaneo", "esperado Refrendo Extemporáneo"}, {"Abonos", "esperado Abonos"},
      {"Ventas", "esperado Ventas"}, {"Reposicion", "esperado Reposición"}, {"Apartados", "esperado Apartados"},
      {"Prestamos", "esperado Préstamos"}, {"Ingresos", "esperado Total de Ingresos"},
      {"Egresos", "esperado Total de Egresos"}, {"calculos Refrendo Normal", "calculos Refrendo Normal"},
      {"calculos Refrendo Automatico", "calculos Refrendo Automatico"},
      {"calculos Refrendo Extemporaneo", "calculos Refrendo Extemporaneo"},
      {"Capitales", "Error La suma de Capitales"}, {"Cartera", "Cálculo de Cartera"}};
  // Counts the rows that passed; the last check of the test needs it.
  int agreed = 0;
  for (size_t n = 0; n < made["rows"].size(); ++n) {
    const nlohmann::json& row = made["rows"][n];
    const nlohmann::json& want = made["verdicts"][n];
    // The whole row is put in the trace, so a failure can be repeated as a case of the table above
    // without running the script.
    SCOPED_TRACE("row " + std::to_string(n) + " " + row.dump());
    std::map<std::string, std::string> columns;
    for (auto it = row["columns"].begin(); it != row["columns"].end(); ++it)
      columns[it.key()] = it.value().get<std::string>();
    // The generated portfolio becomes the previous day's CARTERA_BOVEDA, the opening amount of the
    // script's own calculation. The previous day stands at 10, so a refusal can only come from the
    // row itself.
    Row(columns, 10, "2024-03-05", "2024-03-04", {{"CARTERA_BOVEDA", row["previous"].get<std::string>()}});
    const Outcome got = Check();
    EXPECT_EQ(got.answer, want["found"].empty() ? "OK" : "ERROR") << got.log;
    // Every message is checked both ways: one the oracle found must be in the log and one it did
    // not find must be absent. Several texts begin with "esperado" because "Refrendo Normal" alone
    // would also match the VAT message "Error en calculos Refrendo Normal".
    for (const auto& [key, text] : lines) {
      const bool listed = std::find(want["found"].begin(), want["found"].end(), key) != want["found"].end();
      EXPECT_EQ(got.log.find(text) != std::string::npos, listed) << key << "\n" << got.log;
    }
    // Text against text: the script strips trailing zeros and writes zero as "0", the way Currency
    // prints its amounts.
    EXPECT_EQ(got.difference, want["dif"].get<std::string>());
    EXPECT_EQ(got.total, want["tot"].get<std::string>());
    agreed += got.answer == "OK";
  }
  // A failing row has 0 for both amounts on both sides. If every row failed, the comparisons of
  // amounts above would hold without testing anything.
  EXPECT_GT(agreed, 0) << "no generated row passed: the oracle proves nothing of the answer's amounts";
}

}  // namespace
