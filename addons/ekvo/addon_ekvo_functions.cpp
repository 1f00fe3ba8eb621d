// Map: the tables (totals, VAT bases, comparisons, portfolio lines); the
// values of a row and the printed amounts; ApproveOP's steps in order: the
// row, its state in words, the previous day, the formats, the comparisons,
// the consistency checks, the portfolio, the answer.
#include "addons/ekvo/addon_ekvo_functions.h"

#include <array>
#include <optional>
#include <string_view>

#include "addons/ekvo/KVX.EkvoColumns.h"
#include "addons/ekvo/KVX.Status.Ekvo.h"
#include "base/EditExp.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.DateTime.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.Statements.h"

namespace kvx::addons::ekvo {

namespace {

// Checks one daily operation row, for one branch, pawn line and day, and answers whether its
// figures hold together. The tables of terms, VAT bases and comparisons are data; ApproveOP runs
// through them, so a new column or check is mostly a new table entry. The row is read once and
// supplies the terms, the totals, the comparisons and finally the amounts handed back. Findings
// gather as text in `log`, and an empty log at the end is what makes the answer "OK". The table
// order matters, because later totals and the total income comparison use results worked out
// earlier in the same pass.
constexpr char kReference[] = "TEKVO_Utilities ApproveOP";

// The totals worked out from a row, in the order they are summed.
enum class T : uint8_t {
  // The enumerators index the array of totals, so `Count_` has to stay last. It also serves as "no
  // total" in TTerm and TComparison.
  LiqNor, LiqExt, RefNor, RefAut, RefExt, SalesCapital, Sales, Replacements, LpAmortisations, LpRedemptions, Income,
  Expenditure, NetPlacement, Count_
};
constexpr size_t kTotals = static_cast<size_t>(T::Count_);

// One term of a total: a column of the row, or a total worked out before it.
struct TTerm {
  T total;
  // Only the side of zero counts: above zero adds the term, anything else subtracts it.
  int sign;
  std::string_view column;  // "" when `of` names a total
  T of = T::Count_;
};

// ApproveOP sums these in one pass from top to bottom, so a total must have all its terms listed
// before another total uses it. SalesCapital therefore precedes Sales and NetPlacement, and Income
// follows the totals it adds up; a total used too early would count as zero or as a partial sum.
// `VENTAS_CAPITAL_FUNDICION_UN_DIA` is not part of SalesCapital, which is why Sales and
// NetPlacement name it separately.
constexpr TTerm kTotalTerms[] = {
    {T::LiqNor, 1, "LIQ_NOR_CAPITAL"}, {T::LiqNor, 1, "LIQ_NOR_RENDIMIENTO"}, {T::LiqNor, -1, "LIQ_NOR_INTERES_A_FAVOR"},
    {T::LiqNor, -1, "LIQ_NOR_DESCUENTO"}, {T::LiqNor, -1, "LIQ_NOR_DESCUENTO_FIDELIDAD"}, {T::LiqNor, 1, "LIQ_NOR_IVA"},
    {T::LiqNor, -1, "LIQ_NOR_PAGOS_A_CUENTA"},

    {T::LiqExt, 1, "LIQ_EXT_CAPITAL"}, {T::LiqExt, 1, "LIQ_EXT_RENDIMIENTO"}, {T::LiqExt, -1, "LIQ_EXT_INTERES_A_FAVOR"},
    {T::LiqExt, -1, "LIQ_EXT_DESCUENTO"}, {T::LiqExt, -1, "LIQ_EXT_DESCUENTO_FIDELIDAD"},
    {T::LiqExt, 1, "LIQ_EXT_CARGO_EXT"}, {T::LiqExt, 1, "LIQ_EXT_IVA"}, {T::LiqExt, -1, "LIQ_EXT_PAGOS_A_CUENTA"},

    {T::RefNor, 1, "REF_NOR_RENDIMIENTO"}, {T::RefNor, -1, "REF_NOR_INTERES_A_FAVOR"},
    {T::RefNor, -1, "REF_NOR_DESCUENTO"}, {T::RefNor, -1, "REF_NOR_DESCUENTO_FIDELIDAD"}, {T::RefNor, 1, "REF_NOR_IVA"},
    {T::RefNor, -1, "REF_NOR_PAGOS_A_CUENTA"}, {T::RefNor, 1, "REF_NOR_IMPORTE_DEV"},

    // The automatic renewals add their discount, where the others subtract
    // theirs, and have no loyalty discount: the client's own rule.
    {T::RefAut, 1, "REF_AUT_RENDIMIENTO"}, {T::RefAut, -1, "REF_AUT_INTERES_A_FAVOR"}, {T::RefAut, 1, "REF_AUT_DESCUENTO"},
    {T::RefAut, 1, "REF_AUT_IVA"}, {T::RefAut, -1, "REF_AUT_PAGOS_A_CUENTA"}, {T::RefAut, 1, "REF_AUT_IMPORTE_DEV"},

    {T::RefExt, 1, "REF_EXT_RENDIMIENTO"}, {T::RefExt, -1, "REF_EXT_INTERES_A_FAVOR"},
    {T::RefExt, -1, "REF_EXT_DESCUENTO"}, {T::RefExt, -1, "REF_EXT_DESCUENTO_FIDELIDAD"},
    {T::RefExt, 1, "REF_EXT_CARGO_EXT"}, {T::RefExt, 1, "REF_EXT_IVA"}, {T::RefExt, -1, "REF_EXT_PAGOS_A_CUENTA"},
    {T::RefExt, 1, "REF_EXT_IMPORTE_DEV"},

    {T::SalesCapital, 1, "VENTAS_CAPITAL_NORMAL"}, {T::SalesCapital, 1, "VENTAS_CAPITAL_APARTADO"},
    {T::SalesCapital, 1, "VENTAS_CAPITAL_INTERNET"}, {T::SalesCapital, 1, "VENTAS_CAPITAL_FUNDICION"},

    {T::Sales, 1, "", T::SalesCapital}, {T::Sales, 1, "VENTAS_COMISION_NORMAL"},
    {T::Sales, 1, "VENTAS_COMISION_APARTADO"}, {T::Sales, 1, "VENTAS_COMISION_INTERNET"},
    {T::Sales, 1, "VENTAS_COMISION_FUNDICION"}, {T::Sales, 1, "VENTAS_INTERES_NORMAL"},
    {T::Sales, 1, "VENTAS_INTERES_APARTADO"}, {T::Sales, 1, "VENTAS_INTERES_INTERNET"},
    {T::Sales, 1, "VENTAS_INTERES_FUNDICION"}, {T::Sales, 1, "VENTAS_REMANENTE_NORMAL"},
    {T::Sales, 1, "VENTAS_REMANENTE_APARTADO"}, {T::Sales, 1, "VENTAS_REMANENTE_INTERNET"},
    {T::Sales, 1, "VENTAS_REMANENTE_FUNDICION"}, {T::Sales, 1, "VENTAS_IVA_NORMAL"}, {T::Sales, 1, "VENTAS_IVA_APARTADO"},
    {T::Sales, 1, "VENTAS_IVA_INTERNET"}, {T::Sales, 1, "VENTAS_IVA_FUNDICION"},
    {T::Sales, 1, "VENTAS_CAPITAL_FUNDICION_UN_DIA"}, {T::Sales, 1, "VENTAS_COMISION_FUNDICION_UN_DIA"},
    {T::Sales, 1, "VENTAS_INTERES_FUNDICION_UN_DIA"}, {T::Sales, 1, "VENTAS_REMANENTE_FUNDICION_UN_DIA"},
    {T::Sales, 1, "VENTAS_IVA_FUNDICION_UN_DIA"}, {T::Sales, -1, "APARTADOS_LIQUIDACION"},

    {T::Replacements, 1, "REP_CONTRATO_MONTO"}, {T::Replacements, 1, "REP_CONTRATO_IVA"},

    {T::LpAmortisations, 1, "AMORTIZA_CONTRATO_LP_CAPITAL"}, {T::LpAmortisations, 1, "AMORTIZA_CONTRATO_LP_RENDIMIENTO"},
    {T::LpAmortisations, -1, "AMORTIZA_CONTRATO_LP_INTERES_A_FAVOR"},
    {T::LpAmortisations, -1, "AMORTIZA_CONTRATO_LP_DESCUENTO"}, {T::LpAmortisations, 1, "AMORTIZA_CONTRATO_LP_IVA"},
    {T::LpAmortisations, -1, "AMORTIZA_CONTRATO_LP_PAGOS_A_CUENTA"},
    {T::LpAmortisations, 1, "AMORTIZA_CONTRATO_LP_IMPORTE_DEV"},

    // The long-term redemptions carry no returned amount.
    {T::LpRedemptions, 1, "DESEMPENO_CONTRATO_LP_CAPITAL"}, {T::LpRedemptions, 1, "DESEMPENO_CONTRATO_LP_RENDIMIENTO"},
    {T::LpRedemptions, -1, "DESEMPENO_CONTRATO_LP_INTERES_A_FAVOR"},
    {T::LpRedemptions, -1, "DESEMPENO_CONTRATO_LP_DESCUENTO"}, {T::LpRedemptions, 1, "DESEMPENO_CONTRATO_LP_IVA"},
    {T::LpRedemptions, -1, "DESEMPENO_CONTRATO_LP_PAGOS_A_CUENTA"},

    {T::Income, 1, "", T::LiqNor}, {T::Income, 1, "", T::LiqExt}, {T::Income, 1, "", T::RefNor},
    {T::Income, 1, "", T::RefExt}, {T::Income, 1, "", T::RefAut}, {T::Income, 1, "ABONOS_IMPORTE"},
    {T::Income, 1, "", T::Sales}, {T::Income, 1, "", T::Replacements}, {T::Income, 1, "APARTADOS_IMPORTE"},
    {T::Income, 1, "", T::LpAmortisations}, {T::Income, 1, "", T::LpRedemptions},

    {T::Expenditure, 1, "EGRESOS_EMPENO"}, {T::Expenditure, 1, "EGRESOS_EMPENO_UN_DIA"},
    {T::Expenditure, 1, "EGRESOS_PAGO_REMANENTE"}, {T::Expenditure, 1, "EGRESOS_DEVOLUCIONES"},
    {T::Expenditure, 1, "APARTADOS_DEVOLUCION"}, {T::Expenditure, 1, "PRESTAMOS_LP"},

    {T::NetPlacement, 1, "EGRESOS_EMPENO"}, {T::NetPlacement, 1, "EGRESOS_EMPENO_UN_DIA"},
    {T::NetPlacement, 1, "PRESTAMOS_LP"}, {T::NetPlacement, -1, "LIQ_NOR_CAPITAL"},
    {T::NetPlacement, -1, "LIQ_EXT_CAPITAL"}, {T::NetPlacement, -1, "", T::SalesCapital},
    {T::NetPlacement, -1, "VENTAS_CAPITAL_FUNDICION_UN_DIA"}, {T::NetPlacement, -1, "DESEMPENO_CONTRATO_LP_PRESTAMO"},
};

// The VAT checks: 16 % of the base against the VAT column, within ±1.00.
struct TVatCheck {
  // Entries left out of the braces are value-initialised, which gives them the sign 0 that ends
  // the base. The late renewals fill all five places and end with the array instead, so a sixth
  // term needs a larger array.
  std::array<std::pair<int, std::string_view>, 5> base;  // sign 0 ends the base
  std::string_view vat;
  std::string_view message;
};

constexpr TVatCheck kVatChecks[] = {
    {{{{1, "REF_NOR_RENDIMIENTO"}, {-1, "REF_NOR_INTERES_A_FAVOR"}, {-1, "REF_NOR_DESCUENTO"},
       {-1, "REF_NOR_DESCUENTO_FIDELIDAD"}}},
     "REF_NOR_IVA",
     "Error en calculos Refrendo Normal"},
    {{{{1, "REF_AUT_RENDIMIENTO"}, {-1, "REF_AUT_INTERES_A_FAVOR"}, {-1, "REF_AUT_DESCUENTO"}}},
     "REF_AUT_IVA",
     "Error en calculos Refrendo Automatico"},
    {{{{1, "REF_EXT_RENDIMIENTO"}, {-1, "REF_EXT_INTERES_A_FAVOR"}, {-1, "REF_EXT_DESCUENTO"},
       {-1, "REF_EXT_DESCUENTO_FIDELIDAD"}, {1, "REF_EXT_CARGO_EXT"}}},
     "REF_EXT_IVA",
     "Error en calculos Refrendo Extemporaneo"},
    {{{{1, "AMORTIZA_CONTRATO_LP_RENDIMIENTO"}, {-1, "AMORTIZA_CONTRATO_LP_INTERES_A_FAVOR"},
       {-1, "AMORTIZA_CONTRATO_LP_DESCUENTO"}}},
     "AMORTIZA_CONTRATO_LP_IVA",
     "Error en calculos Amortizaciones a largo plazo"},
    {{{{1, "DESEMPENO_CONTRATO_LP_RENDIMIENTO"}, {-1, "DESEMPENO_CONTRATO_LP_INTERES_A_FAVOR"},
       {-1, "DESEMPENO_CONTRATO_LP_DESCUENTO"}}},
     "DESEMPENO_CONTRATO_LP_IVA",
     "Error en calculos Desempe\xC3\xB1o a largo plazo"},
};

// Which format's flag a comparison waits for.
enum class TFormat : uint8_t { F23, F23A };

// A comparison with format 23: the expected column, the actual value (a
// total or a column), the tolerance in whole units and the 42-character
// label (a fixed text of the log).
struct TComparison {
  TFormat format;
  std::string_view expected;
  T actual;                 // T::Count_ when `actual_column` is the value
  std::string_view actual_column;
  // A difference exactly equal to the tolerance still passes; see Beyond.
  int64_t tolerance;
  std::string_view label;
};

// The positions are used by number in kNormalRenewals, kLateRenewals and kTotalIncome, so
// inserting or moving an entry means correcting those too. Both renewals must stay ahead of total
// income, which subtracts their differences. Each label begins with "Valor esperado", the text
// ApproveOP searches for to decide on the heading about format 23.
constexpr TComparison kComparisons[] = {
    {TFormat::F23, "TOTAL_REFRENDO_AUT_F23", T::RefAut, "", 1, "Valor esperado Refrendo Autom\xC3\xA1tico        "},
    {TFormat::F23A, "TOTAL_LIQUIDACION_NOR_F23", T::LiqNor, "", 1, "Valor esperado Liquidaci\xC3\xB3n Normal         "},
    {TFormat::F23A, "TOTAL_LIQUIDACION_EXT_F23", T::LiqExt, "", 1,
     "Valor esperado Liquidaci\xC3\xB3n Extempor\xC3\xA1nea   "},
    {TFormat::F23A, "TOTAL_REFRENDO_NOR_F23", T::RefNor, "", 10, "Valor esperado Refrendo Normal            "},
    {TFormat::F23A, "TOTAL_REFRENDO_EXT_F23", T::RefExt, "", 10, "Valor esperado Refrendo Extempor\xC3\xA1neo      "},
    {TFormat::F23A, "TOTAL_ABONOS_F23", T::Count_, "ABONOS_IMPORTE", 1, "Valor esperado Abonos                     "},
    {TFormat::F23A, "TOTAL_VENTAS_F23", T::Sales, "", 1, "Valor esperado Ventas                     "},
    {TFormat::F23A, "TOTAL_REPOSICION_CONTRATO_F23", T::Replacements, "", 1,
     "Valor esperado Reposici\xC3\xB3n de Contrato LP  "},
    {TFormat::F23A, "TOTAL_APARTADOS_F23", T::Count_, "APARTADOS_IMPORTE", 1,
     "Valor esperado Apartados                  "},
    {TFormat::F23A, "TOTAL_AMORTIZACIONES_F23", T::LpAmortisations, "", 1,
     "Valor esperado Amortizaciones a LP        "},
    {TFormat::F23A, "TOTAL_DESEMPENOS_LP_F23", T::LpRedemptions, "", 1,
     "Valor esperado Desempe\xC3\xB1os a LP            "},
    {TFormat::F23A, "TOTAL_PRESTAMO_LP_F23", T::Count_, "PRESTAMOS_LP", 1,
     "Valor esperado Pr\xC3\xA9stamos a LP             "},
    {TFormat::F23A, "TOTAL_INGRESOS_F23", T::Income, "", 1, "Valor esperado Total de Ingresos          "},
    {TFormat::F23A, "TOTAL_EGRESOS_F23", T::Expenditure, "", 1, "Valor esperado Total de Egresos           "},
};

// The comparisons whose difference is kept on the row (the renewals), and
// the one that takes them off again (total income).
constexpr std::string_view kRenewalDifference[] = {"REF_NOR_DIFERENCIA", "REF_EXT_DIFERENCIA"};
// Positions in kComparisons counted from zero: 3 is `TOTAL_REFRENDO_NOR_F23`, 4 is
// `TOTAL_REFRENDO_EXT_F23` and 12 is `TOTAL_INGRESOS_F23`.
constexpr size_t kNormalRenewals = 3, kLateRenewals = 4, kTotalIncome = 12;

// The previous day's row of the same branch and pawn line.
struct TPreviousDay {
  int64_t reports_status = 0;
  Currency portfolio;  // overdue + in sale + vault
};

// Cents with ties to even: the client's rounding of the day's net.
Currency Cents(Currency v) { return v.Round(2, RoundingMode::HalfEven); }

// An amount as the log prints it: "1,234.50", "-0.01".
std::string Printed(Currency v) { return editexp::FormatFloatMask("#,##0.00", Cents(v).ToDouble()); }

// The limits themselves are allowed: with a tolerance of 1, a difference of 1.00 or -1.00 passes
// and 1.01 does not. The difference is tested unrounded, while Printed shows it in cents, so a
// reported difference slightly over 1 can appear as "1.00".
bool Beyond(Currency difference, int64_t tolerance) {
  const Currency t = Currency::FromInt(tolerance);
  return difference > t || difference < -t;
}

}  // namespace

// Answers "OK" or "ERROR" and does not itself change the row's status; its one write is the
// renewals' difference. A missing row or an empty pawn line returns early with a bare message, an
// empty `Status` and both amounts as the caller passed them. A failure found by the checks returns
// the whole log in quotes and both amounts zero. A special approval skips steps 5 to 8, but a
// previous day that exists and is not approved still stops it.
std::string TEKVO_Utilities::ApproveOP(const std::string& id, bool Aprobacion_Especial, bool Aprobacion_Boveda,
                                       std::string& Status, std::string& log, Currency& Diferencia,
                                       Currency& TotalDiferencia) {
  (void)Aprobacion_Boveda;  // no check depends on a vault approval
  // The session is dereferenced unchecked, so it must have been set before the call.
  TKVXUserSession& s = *FKVXUserSession;
  const process::TStatements db(s, kReference, process::TAnswerForm::Plain);
  Status.clear();
  log.clear();

  // 1. The row. A read that fails raises: it is no missing row.
  dac::TUniQuery row;
  // All columns are selected because the tables above name them as data. Later reads of today's
  // figures come from this result, so an update made further down is not seen through `value`.
  db.Select(row,
            "SELECT * FROM *database*.[" + std::string(table::kDailyOperations) + "] WHERE [Id]=" + SQLLiteral(id));
  if (row.IsEmpty()) {
    log = "Registro Inexistente";
    return "ERROR";
  }
  const std::string line = process::fields::Text(row, day::kLine);
  if (line.empty()) {
    log = "Falta Ramo Prendario";
    return "ERROR";
  }
  auto value = [&](std::string_view column) { return process::fields::Amount(row, column); };
  auto whole = [&](std::string_view column) { return process::fields::Whole(row, column); };
  const std::string branch = process::fields::Text(row, day::kBranch);
  const std::string company = process::fields::Text(row, day::kCompany);
  const TDateTime date = row.FieldByName(day::kDay).AsDateTime();

  // 2. The row's state in words.
  const int64_t status = whole(day::kStatus);
  // The tests run in this order and the first match wins. A positive status that matches none of
  // them leaves the words empty, and the answer does not depend on them.
  if (status == StatusValue(TDailyOperationStatus::Approved) ||
      status == StatusValue(TDailyOperationStatus::InvoicePending))
    Status = "Aprobado";
  else if (status == StatusValue(TDailyOperationStatus::Posted))
    Status = "Contabilizado";
  else if (status == StatusValue(TDailyOperationStatus::InvoiceFailed) || status <= 0)
    Status = "Abierto";
  // This is the flag stored on the row, not the `Aprobacion_Especial` argument, which alone
  // decides whether the checks are skipped.
  if (whole("APROBACION_ESPECIAL") == 1) Status += " Con Aprobaci\xC3\xB3n Especial";

  // 3. The totals.
  std::array<Currency, kTotals> total{};
  // One pass is enough because of the table's order. With a capital of 300 and a yield of 30 as
  // the only amounts, LiqNor becomes 330, and the later Income term adds that 330 without reading
  // the columns again.
  for (const TTerm& t : kTotalTerms) {
    const Currency v = t.column.empty() ? total[static_cast<size_t>(t.of)] : value(t.column);
    Currency& sum = total[static_cast<size_t>(t.total)];
    sum = t.sign > 0 ? sum + v : sum - v;
  }
  auto Total = [&](T t) { return total[static_cast<size_t>(t)]; };

  // 4. The previous day of the same branch and line must be approved.
  std::optional<TPreviousDay> previous;
  {
    dac::TUniQuery q;
    // The day before is the calendar day, so a day without a row counts as missing even if an
    // older row exists. If several rows match, the lowest Id is taken.
    db.Select(q, "SELECT [STATUS_REPORTES],[CARTERA_VENCIDOS],[CARTERA_VENCIDOS_EN_VENTA],[CARTERA_BOVEDA] FROM "
                 "*database*.[" + std::string(table::kDailyOperations) + "] WHERE [Fecha]=" +
                     SQLDateLiteral(date - 1) + " AND [Company]=" + SQLLiteral(company) +
                     " AND [Unidad_negocio]=" + SQLLiteral(branch) +
                     " AND [Ramo_prendario]=" + SQLLiteral(line) + " ORDER BY [Id] LIMIT 1");
    if (!q.IsEmpty()) {
      // The values follow the field order of TPreviousDay. The three portfolio columns are added
      // here so that step 8 starts from a single opening balance.
      previous = TPreviousDay{process::fields::Whole(q, "STATUS_REPORTES"),
                              process::fields::Amount(q, "CARTERA_VENCIDOS") +
                                  process::fields::Amount(q, "CARTERA_VENCIDOS_EN_VENTA") +
                                  process::fields::Amount(q, "CARTERA_BOVEDA")};
      // Any reports status from Approved upwards is accepted. The test stands outside the block
      // for ordinary approvals, so it applies to special ones as well; a day with no row at all is
      // reported only in step 8.
      if (previous->reports_status < StatusValue(TReportsStatus::Approved))
        log += "Es necesario que el d\xC3\xAD" "a anterior este aprobado \n";
    }
  }

  // A special approval goes from here straight to the answer, so neither the formats, the VAT nor
  // the portfolio can stop it.
  if (!Aprobacion_Especial) {
    // 5. The client's formats must have been loaded.
    const bool f23 = whole("F23_PROCESADO") == 1, f23a = whole("F23A_PROCESADO") == 1;
    // Format 31 only has to be loaded; no comparison below waits for its flag.
    if (whole("F23_PROCESADO") == 0 || whole("F23A_PROCESADO") == 0 || whole("F31_PROCESADO") == 0)
      log += "Para aprobar es necesario cargar el formato 23, 23A y 31 \n";

    // 6. The comparisons with format 23.
    std::array<Currency, 2> renewal = {value(kRenewalDifference[0]), value(kRenewalDifference[1])};
    // `renewal` starts with the differences already on the row, and a difference worked out in
    // this loop replaces them. Total income comes later in the table and so uses the newest
    // values, or the stored ones when a renewal's comparison gave none.
    for (size_t i = 0; i < std::size(kComparisons); ++i) {
      const TComparison& c = kComparisons[i];
      // A format that is not loaded has its comparisons passed over, so the log gets the one
      // message above instead of a line for each total.
      if (!(c.format == TFormat::F23 ? f23 : f23a)) continue;
      const Currency actual = c.actual == T::Count_ ? value(c.actual_column) : Total(c.actual);
      Currency difference = value(c.expected) - actual;
      // Renewals are allowed to differ by up to 10 but income only by 1, so an accepted renewal
      // difference must not fail here a second time. Normal renewals expected at 500 and found at
      // 495 leave 5; income expected at 10,500 and found at 10,495 also differs by 5, and 5 - 5 -
      // 0 gives 0. The log prints this reduced difference, which may not equal the expected less
      // the actual value beside it.
      if (i == kTotalIncome) difference = difference - renewal[0] - renewal[1];
      if (Beyond(difference, c.tolerance))
        log += std::string(c.label) + Printed(value(c.expected)) + "   Valor actual " + Printed(actual) +
               "   Diferencia " + Printed(difference) + "\n";
      if ((i == kNormalRenewals || i == kLateRenewals) && !difference.IsZero()) {
        // The renewals' difference stays on the row, whatever the answer.
        const size_t r = i == kNormalRenewals ? 0 : 1;
        // Kept in memory as well as on the row, because `row` was read before the update and would
        // still give the old difference to total income.
        renewal[r] = difference;
        // The update runs even when the difference is within 10 and nothing was logged, and it
        // stores the unrounded amount.
        db.Execute(SQLUpdateStatement(table::kDailyOperations,
                                      {{std::string(kRenewalDifference[r]), SQLLiteral(difference)}},
                                      "[Id]=" + SQLLiteral(id)));
      }
    }

    // 7. VAT and capitals.
    for (const TVatCheck& c : kVatChecks) {
      Currency base;
      // Stops at the first sign 0, so the unused places are not looked up as columns with an empty
      // name.
      for (const auto& [sign, column] : c.base) {
        if (sign == 0) break;
        base = sign > 0 ? base + value(column) : base - value(column);
      }
      // The raw value counts ten-thousandths, so 1600 is 0.16. A base of 1,000.00 gives 160.00; a
      // VAT column of 161.00 still passes and 161.01 is logged.
      const Currency vat = Currency::Mul(base, Currency::FromRaw(1600), RoundingMode::HalfEven);
      if (Beyond(vat - value(c.vat), 1)) log += std::string(c.message) + "\n";
    }
    // The capital of the three kinds of renewal plus the net placement must give the total
    // placement. Renewals of 400 and a net placement of 500 call for a `COLOCACION_TOTAL` of 900,
    // give or take 1.00.
    const Currency capitals = value("REF_NOR_CAPITAL") + value("REF_AUT_CAPITAL") + value("REF_EXT_CAPITAL") +
                              Total(T::NetPlacement) - value("COLOCACION_TOTAL");
    if (Beyond(capitals, 1))
      log += "Error La suma de Capitales Refrendos + Col. Neta no cuadra con la Colocaci\xC3\xB3n Total  \n";

    // 8. The portfolio rolled forward from the previous day.
    if (!previous) {
      // The literal is split after the accented letter because a hexadecimal escape takes in every
      // hex digit that follows, and the next letter, "a", is one. The other split literals need it
      // for the same reason.
      log += "ERROR Falta captura d\xC3\xAD" "a anterior\n";
    } else {
      // The one-day smelting capital is added because SalesCapital leaves it out, though that
      // capital also lowers the portfolio.
      const Currency sales_capital = Total(T::SalesCapital) + value("VENTAS_CAPITAL_FUNDICION_UN_DIA");
      // Opening balance plus new loans, less the capital redeemed or sold. From 10,000, with 1,000
      // pawned, 300 redeemed and 200 sold, the result is 10,500.
      const Currency calculated = previous->portfolio + value("EGRESOS_EMPENO") + value("EGRESOS_EMPENO_UN_DIA") +
                                  value("PRESTAMOS_LP") - value("DESEMPENO_CONTRATO_LP_PRESTAMO") -
                                  value("LIQ_NOR_CAPITAL") - value("LIQ_EXT_CAPITAL") - sales_capital;
      // The adjustment `AJUSTE_PASE_A_VENTA` counts in today's captured portfolio but not in the
      // opening balance taken from the previous day.
      const Currency captured = value("CARTERA_BOVEDA") + value("CARTERA_VENCIDOS") +
                                value("CARTERA_VENCIDOS_EN_VENTA") + value("AJUSTE_PASE_A_VENTA");
      const std::string start = std::string(TrimControls(s.ParametersDatabaseReadAsIs(
          "EKVO", kPortfolioStartDateKey, kPortfolioStartDateDefault)));
      // The setting is compared as text, so it must hold eight digits, year first, such as
      // 20240131. On that day the balance is not rolled forward, and only a captured portfolio of
      // zero is reported.
      if (FormatDateTime("yyyymmdd", date) == start) {
        if (captured.IsZero()) log += "La cartera debe ser mayor a cero\n";
      } else if (calculated != captured) {
        log += "C\xC3\xA1lculo de Cartera por Sistema\n";
        log += "-------------------------------\n";
        // The terms are listed with their signs so that a reader can redo the sum. Each is rounded
        // to cents on its own, so the printed lines may add up to slightly more or less than the
        // printed total.
        log += "  Cartera d\xC3\xAD" "a Anterior      " + Printed(previous->portfolio) + "\n";
        log += "+ Empe\xC3\xB1o                    " + Printed(value("EGRESOS_EMPENO")) + "\n";
        log += "+ Empe\xC3\xB1o un d\xC3\xAD" "a             " + Printed(value("EGRESOS_EMPENO_UN_DIA")) + "\n";
        log += "+ Pr\xC3\xA9stamo a largo plazo    " + Printed(value("PRESTAMOS_LP")) + "\n";
        log += "- Desempeno a largo plazo    " + Printed(value("DESEMPENO_CONTRATO_LP_PRESTAMO")) + "\n";
        log += "- Liq. Normal Capital       " + Printed(value("LIQ_NOR_CAPITAL")) + "\n";
        log += "- Liq. Extempor\xC3\xA1nea Capital " + Printed(value("LIQ_EXT_CAPITAL")) + "\n";
        log += "- Ventas Capital            " + Printed(sales_capital) + "\n";
        log += "                            ---------------- \n";
        log += "                    Total..." + Printed(calculated) + "\n";
        log += "        Cartera Capturada..." + Printed(captured) + "\n";
        log += "              Diferencia...." + Printed(calculated - captured) + "\n";
      }
    }
    // The search runs on a lowered copy so that the log keeps its own letter case. A match means
    // at least one comparison failed, and the heading then goes above everything logged so far,
    // including messages from other steps.
    std::string lower = log;
    for (char& c : lower) c = LowerAZ(c);
    if (lower.find("valor esperado") != std::string::npos)
      log = "No coinciden los Totales con el formato 23\n" + log + "\n";
  }

  // 9. The answer.
  if (!log.empty()) {
    // Only this exit quotes the log. The amounts are cleared so that a caller cannot pick up
    // figures from a rejected operation.
    log = "\"" + log + "\"";
    Diferencia = Currency();
    TotalDiferencia = Currency();
    return "ERROR";
  }
  const Currency net = Total(T::Income) - Total(T::Expenditure);
  // The day's net is rounded to cents before it is taken from the format's figure, so fractions of
  // a cent in the net do not show up as a difference.
  const Currency d = value("TOTAL_DIFERENCIA_F23") - Cents(net);
  // Only a difference strictly between -1 and 1 is passed on. With 1,250.40 in the format and a
  // net of 1,250.00, `Diferencia` is 0.40 and `TotalDiferencia` 1,250.40. With 1,251.00 in the
  // format the difference is exactly 1, so `Diferencia` is 0 and `TotalDiferencia` stays at
  // 1,250.00. A larger gap gives no error here.
  Diferencia = d > Currency::FromInt(-1) && d < Currency::FromInt(1) ? d : Currency();
  TotalDiferencia = Cents(net + Diferencia);
  return "OK";
}

}  // namespace kvx::addons::ekvo
