// `sat_cfdi_retenciones_pagos_master.Status` (entity database): where a
// retention record stands for the retention drafts process
// (processRetentionsPaymentsInvoices.h). The retention emission copies the
// outcome of its electronic_invoice row back into the record (9 refused,
// 70 cancellation failed, 75 cancelled).
//
// Stored numbers, read and written by the front end: never change or reuse
// one (core/KVX.StatusCode.h).
//
// Thread safety: constants.
#pragma once

#include "core/KVX.StatusCode.h"

namespace kvx::process::retentions {

enum class TRetentionRecordStatus : int {
  Failed = 9,        // its draft failed, the reason in Last_Status
  Released = 10,     // new: its draft is written and queued (then DraftQueued)
  DraftQueued = 11,  // draft queued; Done on the next run
  Confirmed = 12,    // nothing to do; Done on the next run
  Withdrawn = 13,    // nothing to do; ends Failed with a reason naming it
  Reissue = 14,      // its draft is written and queued again (then Done)
  Dropped = 15,      // nothing to do; ends Failed with a reason naming it
  Done = 70,
  Cancelled = 75,    // its document was cancelled (the emission writes it)
};

// `files_outbox.Status` and `email_messages.Status` as the retention
// delivery writes them (read by the front end and the mail program).
enum class TFilesOutboxStatus : int {
  Waiting = 10,  // left for the front end to take
};
enum class TEmailMessageStatus : int {
  Queued = 10,  // waiting for the mail program
};

}  // namespace kvx::process::retentions
