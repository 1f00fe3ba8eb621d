// `gl_journals_master.Status` and `gl_journals_detail.Status` (entity
// database): where a journal of the general ledger stands.
//
// Stored numbers, read and written by the front end and the ledger's
// reports: never change or reuse one (core/KVX.StatusCode.h).
//
// Thread safety: constants.
#pragma once

#include "core/KVX.StatusCode.h"

namespace kvx::process::journals {

enum class TJournalStatus : int {
  YearEnd = 0,   // made by a year-end operation, not queued
  MasterOnly = 5,    // master written, its lines still to come (the Halvorin add-on's two-pass export); the checks take it not
  LinesWritten = 7,  // lines written record by record after such a master; the checks take it not
  OnRequest = 8,  // entered, left out of the checks until a user queues it (the Ekvo journals on request)
  Refused = 9,   // master only; the reasons in Last_Status
  Entered = 10,  // waiting for the checks
  Checked = 11,  // waiting to be added into the balances
  Posted = 70,   // added into the balances
  Cancelled = 75,  // cancelled by a rate correction (batch "borrar"); its lines wait to be deleted
};

// `gl_batches.Status` of a batch the journal engine opens.
inline constexpr TJournalStatus kNewBatchStatus = TJournalStatus::Entered;

}  // namespace kvx::process::journals
