// TEKVO_Utilities: the Ekvo day check. ApproveOP decides whether one day row
// (`xx_operacion_diaria`: a branch's operations of one day and pawn line) may
// be approved: it recomputes the row's operation totals, compares them with
// the client's format-23 totals held in the same row, checks the VAT of
// renewals and long-term contracts and the capitals against the total
// placement, and rolls the loan portfolio forward from the previous day's
// row. Each discrepancy is a line of the log; a row that passes gets its
// day's net and its rounding difference against format 23.
//
// The totals, the VAT bases and the comparisons are tables of signed column
// terms (addon_ekvo_functions.cpp); amounts are four-decimal money, the
// printed values "1,234.50" (the cent-rounded amount through the system's
// number mask), whatever the host's locale.
//
// The only columns ApproveOP writes are REF_NOR_DIFERENCIA and
// REF_EXT_DIFERENCIA (the renewal differences against format 23), on the
// caller's unit of work; the caller stores the approval itself.
//
// Thread safety: an object belongs to the entity worker's thread.
#pragma once

#include <string>

#include "core/KVX.Currency.h"

namespace kvx {
class TKVXUserSession;
}

namespace kvx::addons::ekvo {

// The entity-database setting of the client's first portfolio day (eight
// digits): on that day the portfolio is only checked to be above zero.
inline constexpr std::string_view kPortfolioStartDateKey = "PortfolioStartDate";
inline constexpr std::string_view kPortfolioStartDateDefault = "20140301";

class TEKVO_Utilities {
 public:
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // Checks day row `id`. `Aprobacion_Especial` skips every check but the
  // previous day's approval; `Aprobacion_Boveda` waives nothing. `Status`
  // goes out as the row's state in words ("Aprobado", "Contabilizado",
  // "Abierto", "" and " Con Aprobación Especial"), `log` as the
  // discrepancies, one line each ended by a line feed, the whole in double
  // quotes when there is any. Answers "OK" with `Diferencia` (the difference
  // against format 23 when it lies strictly within ±1, else 0) and
  // `TotalDiferencia` (the day's net plus it, to cents), or "ERROR" with both
  // 0. A row that is missing or has no pawn line answers "ERROR" with the
  // reason as the whole `log` (not quoted) and leaves both amounts as given.
  // A failed statement (a read of the row or of the previous day's, a
  // difference's write) raises process::EStatementFailed, a lost link
  // dac::EDBConnectionError: no failed read passes for a missing row. A
  // column that does not convert raises.
  std::string ApproveOP(const std::string& id, bool Aprobacion_Especial, bool Aprobacion_Boveda, std::string& Status,
                        std::string& log, Currency& Diferencia, Currency& TotalDiferencia);

 private:
  TKVXUserSession* FKVXUserSession = nullptr;
};

}  // namespace kvx::addons::ekvo
