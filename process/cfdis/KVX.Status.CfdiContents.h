// `electronic_invoice.Status_Process` (entity database): the mark of the
// re-runs that copy a stored CFDI's contents into the detail tables.
//
// Stored numbers, read by the front end and by the utilities commands:
// never change or reuse one (core/KVX.StatusCode.h).
//
// Thread safety: constants.
#pragma once

#include "core/KVX.StatusCode.h"

namespace kvx::process::cfdis {

enum class TCfdiContentsMark : int {
  Idle = 0,          // nothing pending, or the last re-run ended
  Failed = 9,        // the last re-run answered an error
  Working = 50,      // worked right now by a bulk re-run
  WaitingFuel = 60,  // waiting for the fuel-statement re-run
  // Marked from outside the server for the Ekvo add-on's classification
  // of its lines (addons/ekvo), which ends it at Idle, or Failed when the
  // CFDI's classification was undone.
  EkvoClassification = 61,
};

// `electronic_invoice_combustibles_conceptos.Status_Process`: the fuel
// stimulus of one concept, and `electronic_invoice_detail.Status_Process`
// (Done once a line was looked at for fuel). Stored numbers, as above.
enum class TFuelConceptMark : int {
  Done = 0,      // its stimulus computed and counted in the totals
  NoQuota = 9,   // no reduced quota for its day: left out of the totals
  Waiting = 60,  // its stimulus to compute (a new concept's default)
};

}  // namespace kvx::process::cfdis
