/*
 * Turns one sheet row's operation number and DATO texts into changes to a day row's amounts,
 * driven by constant tables. ApplyInterfaceOperation reads the number, makes the writes listed for
 * it, runs the rules that tie operations together and finally recomputes the sales totals. The
 * caller passes the same TDayValues for row after row, so a later Set replaces an earlier one, and
 * the gross values kept beside the amounts let the nets be worked out afresh. Unreadable texts and
 * sums out of range are raised as EValueConvertError. Nothing is kept between calls except what is
 * in the caller's TDayValues.
 */
#include "addons/ekvo/addon_ekvo_processUtilities.Operations.h"

#include "base/KVX.DateUtils.h"
#include "core/KVX.Text.h"
#include "process/KVX.CellLiteral.h"
#include "process/KVX.ProcessErrors.h"
#include "process/treasury/KVX.TreasuryText.h"

namespace kvx::addons::ekvo {

namespace {

using A = TDayAmount;

// Where a written value comes from: DATO_n, or the sale's interest.
constexpr int kSaleInterest = 0;

// With Set the last row of an operation wins; with Add the rows accumulate. Operations 701 and 702
// add into the same APARTADOS_IMPORTE, while each also sets a column of its own.
enum class TWrite : uint8_t { Set, Add };

// One column written by one operation. An operation has as many entries as columns it fills, and
// one DATO may feed several of them, as DATO_6 does for 205.
struct TOperationWrite {
  int operation;
  TDayAmount column;
  int dato;  // kSaleInterest or a DATO number
  TWrite how;
};

constexpr TWrite S = TWrite::Set;

// The operations of the client's interface, each with its writes in order.
constexpr TOperationWrite kOperationWrites[] = {
    {101, A::LIQ_NOR_CAPITAL, 3, S}, {101, A::LIQ_NOR_RENDIMIENTO, 4, S}, {101, A::LIQ_NOR_INTERES_A_FAVOR, 5, S},
    {101, A::LIQ_NOR_DESCUENTO, 9, S}, {101, A::LIQ_NOR_DESCUENTO_FIDELIDAD, 10, S}, {101, A::LIQ_NOR_IVA, 6, S},
    {101, A::LIQ_NOR_PAGOS_A_CUENTA, 7, S},
    {102, A::LIQ_EXT_CAPITAL, 3, S}, {102, A::LIQ_EXT_RENDIMIENTO, 4, S}, {102, A::LIQ_EXT_INTERES_A_FAVOR, 5, S},
    {102, A::LIQ_EXT_DESCUENTO, 9, S}, {102, A::LIQ_EXT_DESCUENTO_FIDELIDAD, 10, S},
    {102, A::LIQ_EXT_CARGO_EXT, 8, S}, {102, A::LIQ_EXT_IVA, 6, S}, {102, A::LIQ_EXT_PAGOS_A_CUENTA, 7, S},
    {103, A::REF_NOR_CAPITAL, 3, S}, {103, A::REF_NOR_RENDIMIENTO, 4, S}, {103, A::REF_NOR_INTERES_A_FAVOR, 5, S},
    {103, A::REF_NOR_DESCUENTO, 9, S}, {103, A::REF_NOR_DESCUENTO_FIDELIDAD, 10, S}, {103, A::REF_NOR_IVA, 6, S},
    {103, A::REF_NOR_PAGOS_A_CUENTA, 7, S}, {103, A::REF_NOR_IMPORTE_DEV, 8, S},
    {104, A::REF_EXT_CAPITAL, 3, S}, {104, A::REF_EXT_RENDIMIENTO, 4, S}, {104, A::REF_EXT_INTERES_A_FAVOR, 5, S},
    {104, A::REF_EXT_DESCUENTO, 9, S}, {104, A::REF_EXT_DESCUENTO_FIDELIDAD, 11, S},
    {104, A::REF_EXT_CARGO_EXT, 10, S}, {104, A::REF_EXT_IVA, 6, S}, {104, A::REF_EXT_PAGOS_A_CUENTA, 7, S},
    {104, A::REF_EXT_IMPORTE_DEV, 8, S},
    {107, A::REF_AUT_CAPITAL, 3, S}, {107, A::REF_AUT_RENDIMIENTO, 4, S}, {107, A::REF_AUT_INTERES_A_FAVOR, 5, S},
    {107, A::REF_AUT_DESCUENTO, 9, S}, {107, A::REF_AUT_IVA, 6, S}, {107, A::REF_AUT_PAGOS_A_CUENTA, 7, S},
    {107, A::REF_AUT_IMPORTE_DEV, 8, S},
    {109, A::ABONOS_IMPORTE, 2, S},
    {201, A::VENTAS_CAPITAL_NORMAL, 6, S}, {201, A::VENTAS_COMISION_NORMAL, 8, S},
    {201, A::VENTAS_INTERES_NORMAL, kSaleInterest, S}, {201, A::VENTAS_REMANENTE_NORMAL, 10, S},
    {201, A::VENTAS_IVA_NORMAL, 9, S},
    {202, A::VENTAS_CAPITAL_APARTADO, 6, S}, {202, A::VENTAS_COMISION_APARTADO, 8, S},
    {202, A::VENTAS_INTERES_APARTADO, 15, S}, {202, A::VENTAS_REMANENTE_APARTADO, 10, S},
    {202, A::VENTAS_IVA_APARTADO, 9, S},
    {205, A::VENTAS_CAPITAL_FUNDICION, 6, S}, {205, A::VENTAS_COMISION_FUNDICION, 8, S},
    {205, A::VENTAS_INTERES_FUNDICION, kSaleInterest, S}, {205, A::VENTAS_REMANENTE_FUNDICION, 10, S},
    {205, A::VENTAS_IVA_FUNDICION, 9, S}, {205, A::VENTA_LABORATORIO, 5, S},
    {205, A::VENTA_LABORATORIO_CAPITAL, 6, S},
    {703, A::APARTADOS_LIQUIDACION_WEB, 3, S}, {703, A::APARTADOS_LIQUIDACION, 3, S},
    {112, A::REP_CONTRATO_MONTO, 3, S}, {112, A::REP_CONTRATO_IVA, 4, S},
    {108, A::EGRESOS_EMPENO, 3, S},
    {2003, A::EGRESOS_EMPENO_UN_DIA, 3, S},
    {110, A::EGRESOS_PAGO_REMANENTE, 3, S},
    {115, A::EGRESOS_DEVOLUCIONES, 3, S},
    {705, A::APARTADOS_DEVOLUCION, 3, S},
    {701, A::APARTADOS_IMPORTE, 3, TWrite::Add}, {701, A::APARTADOS_NUEVOS, 3, S},
    {702, A::APARTADOS_IMPORTE, 3, TWrite::Add}, {702, A::APARTADOS_P_CTA, 3, S},
    {2004, A::CARTERA_BOVEDA, 3, S},
    {2005, A::CARTERA_VENCIDOS, 3, S},
    {2006, A::CARTERA_VENCIDOS_EN_VENTA, 3, S},
    {2007, A::COLOCACION_TOTAL, 3, S},
    {2008, A::VENTAS_OTROS, 2, TWrite::Add},
};

// What follows an operation's writes.
enum class TRule : uint8_t { LayawayA, LayawayB, NetOutflow, NetOverdue };

struct TOperationRule {
  int operation;
  TRule rule;
};

// Both operations of a pair are listed, because either may come first in a delivery and the joint
// value has to be right after the second one.
constexpr TOperationRule kOperationRules[] = {
    {202, TRule::LayawayA}, {703, TRule::LayawayB},   {108, TRule::NetOutflow},
    {2003, TRule::NetOutflow}, {2005, TRule::NetOverdue}, {2006, TRule::NetOverdue},
};

// The sales totals: each the sum of its four kinds; each same-day total a
// copy of its same-day foundry column.
struct TSalesTotal {
  TDayAmount total, normal, layaway, internet, foundry, same_day, foundry_same_day;
};

// Also the source for IsWrittenByLoad: a column named here as internet or foundry_same_day is
// thereby left out of what the load writes back.
constexpr TSalesTotal kSalesTotals[] = {
    {A::VENTAS_CAPITAL, A::VENTAS_CAPITAL_NORMAL, A::VENTAS_CAPITAL_APARTADO, A::VENTAS_CAPITAL_INTERNET,
     A::VENTAS_CAPITAL_FUNDICION, A::VENTAS_CAPITAL_UN_DIA, A::VENTAS_CAPITAL_FUNDICION_UN_DIA},
    {A::VENTAS_COMISION, A::VENTAS_COMISION_NORMAL, A::VENTAS_COMISION_APARTADO, A::VENTAS_COMISION_INTERNET,
     A::VENTAS_COMISION_FUNDICION, A::VENTAS_COMISION_UN_DIA, A::VENTAS_COMISION_FUNDICION_UN_DIA},
    {A::VENTAS_INTERES, A::VENTAS_INTERES_NORMAL, A::VENTAS_INTERES_APARTADO, A::VENTAS_INTERES_INTERNET,
     A::VENTAS_INTERES_FUNDICION, A::VENTAS_INTERES_UN_DIA, A::VENTAS_INTERES_FUNDICION_UN_DIA},
    {A::VENTAS_REMANENTE, A::VENTAS_REMANENTE_NORMAL, A::VENTAS_REMANENTE_APARTADO, A::VENTAS_REMANENTE_INTERNET,
     A::VENTAS_REMANENTE_FUNDICION, A::VENTAS_REMANENTE_UN_DIA, A::VENTAS_REMANENTE_FUNDICION_UN_DIA},
    {A::VENTAS_IVA, A::VENTAS_IVA_NORMAL, A::VENTAS_IVA_APARTADO, A::VENTAS_IVA_INTERNET, A::VENTAS_IVA_FUNDICION,
     A::VENTAS_IVA_UN_DIA, A::VENTAS_IVA_FUNDICION_UN_DIA},
};

// a + b and a - b, refused beyond the money type's range.
Currency Sum(Currency a, Currency b) {
  int64_t raw = 0;
  // Signed overflow is undefined in C++, so the raw values are added with a checked builtin, and
  // the result is used only when it fits in 64 bits.
  if (__builtin_add_overflow(a.Raw(), b.Raw(), &raw))
    throw process::EValueConvertError("importe fuera de rango: " + a.ToString() + " + " + b.ToString());
  return Currency::FromRaw(raw);
}
Currency Difference(Currency a, Currency b) {
  int64_t raw = 0;
  if (__builtin_sub_overflow(a.Raw(), b.Raw(), &raw))
    throw process::EValueConvertError("importe fuera de rango: " + a.ToString() + " - " + b.ToString());
  return Currency::FromRaw(raw);
}

Currency Dato(const TOperationRow& row, int n) { return OperationAmount(sheet::kDato[n], row.dato[n]); }

// A sale's interest (operations 201 and 205): DATO_15, or DATO_7 when it is
// 0; within the window a negative DATO_15 is added to DATO_7.
Currency SaleInterest(const TOperationRow& row, std::string_view day_key, const TInterestWindow& window) {
  const Currency interest = Dato(row, 15);
  // The keys have the year first and a fixed width, so text order is date order.
  const bool in_window = day_key >= window.from && day_key <= window.to;
  if (interest.IsZero()) return Dato(row, 7);
  // With DATO_15 at -40 and DATO_7 at 100, the interest is 60 inside the window and -40 outside
  // it. DATO_7 is read only when it is needed, so a sheet without that column fails only on such
  // rows.
  if (in_window && interest < Currency()) return Sum(interest, Dato(row, 7));
  return interest;
}

// The layaway sales as they stand.
Currency LayawaySales(const TDayValues& day) {
  Currency t;
  for (A a : {A::VENTAS_CAPITAL_APARTADO, A::VENTAS_COMISION_APARTADO, A::VENTAS_INTERES_APARTADO,
              A::VENTAS_REMANENTE_APARTADO, A::VENTAS_IVA_APARTADO})
    t = Sum(t, day[a]);
  return t;
}

// The net of a gross value less its part: the part comes off only when
// both are there, once, from the last gross value.
Currency Net(Currency gross, Currency part) {
  // A gross of 500 with a part of 120 gives 380. A part that arrives before its gross leaves 0
  // rather than -120.
  return !gross.IsZero() && !part.IsZero() ? Difference(gross, part) : gross;
}

void ApplyRule(TRule rule, int operation, TDayValues& day) {
  switch (rule) {
    case TRule::LayawayA:
      // Operation 202 after 703: the column still holds the amount 703 set. With 300 there and
      // layaway sales of 1000 it becomes 700, the same as when 703 comes second.
      if (!day[A::APARTADOS_LIQUIDACION].IsZero())
        day[A::APARTADOS_LIQUIDACION] = Difference(LayawaySales(day), day[A::APARTADOS_LIQUIDACION]);
      break;
    case TRule::LayawayB:
      // Operation 703 has just set the column to its own amount. Without layaway sales yet, that
      // amount stays as it is for a later 202 to pick up. APARTADOS_LIQUIDACION_WEB keeps the
      // plain amount either way.
      if (const Currency t = LayawaySales(day); !t.IsZero())
        day[A::APARTADOS_LIQUIDACION] = Difference(t, day[A::APARTADOS_LIQUIDACION]);
      break;
    case TRule::NetOutflow:
      // Only 108 brings a new gross. On 2003 the column may already hold a net, so the subtraction
      // starts from gross_outflow: after 108 with 500, a 2003 with 120 gives 380, and another with
      // 150 gives 350, not 230.
      if (operation == 108) day.gross_outflow = day[A::EGRESOS_EMPENO];
      day[A::EGRESOS_EMPENO] = Net(day.gross_outflow, day[A::EGRESOS_EMPENO_UN_DIA]);
      break;
    case TRule::NetOverdue:
      // Works like the outflow: 2005 brings the gross, and 2006 only changes the part taken from
      // it.
      if (operation == 2005) day.gross_overdue = day[A::CARTERA_VENCIDOS];
      day[A::CARTERA_VENCIDOS] = Net(day.gross_overdue, day[A::CARTERA_VENCIDOS_EN_VENTA]);
      break;
  }
}

}  // namespace

TDayValues TDayValues::Stored(const std::array<Currency, kDayAmountCount>& stored) {
  TDayValues v;
  v.amount = stored;
  // Without these two seeds, a 2003 or 2006 row arriving without its 108 or 2005 would net against
  // a gross of 0 and wipe the stored amount.
  v.gross_outflow = v[A::EGRESOS_EMPENO];
  v.gross_overdue = v[A::CARTERA_VENCIDOS];
  return v;
}

std::optional<int64_t> BranchNumber(std::string_view shown) {
  return ParseWholeNumber<int64_t>(TrimControls(shown));
}

TDateTime OperationDay(std::string_view shown) {
  // A text shorter than ten characters is taken whole, since substr stops at its end.
  const std::optional<TDateTime> day = process::DateCellText(shown.substr(0, 10));
  if (!day)
    throw process::EValueConvertError(std::string(sheet::kDay) + " '" + std::string(shown) + "' no es una fecha");
  return *day;
}

std::optional<TPawnLine> OperationLine(std::string_view shown) {
  const std::optional<Currency> number = process::treasury::AmountText(shown);
  if (!number || number->Raw() % Currency::kScale != 0) return std::nullopt;
  return PawnLineOfFileNumber(number->Units());
}

bool IsWrittenByLoad(TDayAmount column) {
  for (const TSalesTotal& t : kSalesTotals)
    if (column == t.internet || column == t.foundry_same_day) return false;
  return true;
}

std::optional<int64_t> OperationNumber(std::string_view shown) {
  const std::optional<Currency> number = process::treasury::AmountText(shown);
  if (!number)
    throw process::EValueConvertError(std::string(sheet::kOperation) + " '" + std::string(shown) +
                                      "' no es un número");
  // A fraction is not an error here: the row matches no operation and only has its totals
  // recomputed. "101.00" is still read as 101.
  if (number->Raw() % Currency::kScale != 0) return std::nullopt;
  return number->Units();
}

Currency OperationAmount(std::string_view column, std::optional<std::string_view> shown) {
  // A missing column is an error, unlike an empty cell, which reads as 0. The check runs only for
  // a DATO the row's operation asks for, so a sheet may lack columns its operations do not use.
  if (!shown) throw process::EValueConvertError("falta la columna " + std::string(column));
  const std::optional<Currency> amount = process::treasury::AmountText(*shown);
  if (!amount)
    throw process::EValueConvertError(std::string(column) + " '" + std::string(*shown) + "' no es un importe");
  return *amount;
}

void ApplyInterfaceOperation(const TOperationRow& row, TDayValues& day, std::string_view day_key,
                             const TInterestWindow& window) {
  const std::optional<int64_t> operation = OperationNumber(row.operation);
  if (operation) {
    // The whole table is scanned without stopping at a match, because an operation has several
    // entries. An unknown number matches none and writes nothing.
    for (const TOperationWrite& w : kOperationWrites) {
      if (w.operation != *operation) continue;
      const Currency value = w.dato == kSaleInterest ? SaleInterest(row, day_key, window) : Dato(row, w.dato);
      day[w.column] = w.how == TWrite::Add ? Sum(day[w.column], value) : value;
    }
    // Rules must follow all the writes: 202 sums the five layaway columns just set, and 108 copies
    // its new EGRESOS_EMPENO as the gross.
    for (const TOperationRule& r : kOperationRules)
      if (r.operation == *operation) ApplyRule(r.rule, r.operation, day);
  }
  for (const TSalesTotal& t : kSalesTotals) {
    // Built anew from the four kinds, never added to the old total, so running it after each row
    // counts nothing twice. The same-day column is not part of the sum.
    day[t.total] = Sum(Sum(Sum(day[t.normal], day[t.layaway]), day[t.internet]), day[t.foundry]);
    day[t.same_day] = day[t.foundry_same_day];
  }
}

}  // namespace kvx::addons::ekvo
