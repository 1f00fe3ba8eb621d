// `treasury_bank_statement.Status` (entity database): a bank statement line
// from its import to its payment record or journal. An empty status (Null)
// is an imported line that is open for matching, as 0 is.
//
// Stored numbers, read and written by the front end: never change or reuse
// one (core/KVX.StatusCode.h).
//
// Thread safety: constants.
#pragma once

#include "core/KVX.StatusCode.h"

namespace kvx::process {

enum class TBankStatementStatus : int {
  Open = 0,               // imported under a confirmed balance that agreed; open for matching
  Failed = 9,             // its record or journal failed (reason in Last_Status)
  ToRecord = 10,          // to be recorded as a payment or collection (set outside the server)
  Commission = 11,        // commission or VAT-on-commission line awaiting its journal
  InterestIncome = 12,    // interest-income line awaiting its journal
  InvestmentWithdrawal = 13,  // investment-withdrawal line awaiting its journal
  Provisional = 30,       // inserted by an import whose confirmed balance is not checked yet
  Recorded = 70,          // its payment or collection record was made
  Journaled = 72,         // its journal was made
};

}  // namespace kvx::process
