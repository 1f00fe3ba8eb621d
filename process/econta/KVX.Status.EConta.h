// `trial_balances.Status` (entity database): which uploaded lines make the
// e-accounting trial balance of their company, version, year and month.
//
// Stored numbers, read by the front end and the trial balance file: never
// change or reuse one (core/KVX.StatusCode.h). The column's default is
// Reported, so an upload that writes no Status reports every line it loads.
//
// Thread safety: constants.
#pragma once

#include "core/KVX.StatusCode.h"

namespace kvx::process::econta {

enum class TTrialBalanceStatus : int {
  Reported = 70,  // taken by the balance check and the file
};

}  // namespace kvx::process::econta
