// `process.Status` (entity database): the common work queue's row status
// (process/KVX.ProcessContract.h).
//
// Stored numbers, read and written by the front end: never change or reuse
// one (core/KVX.StatusCode.h). Queues with codes of their own add them here
// when their process lands (the treasury's payment requests 21 and 25).
//
// Thread safety: constants.
#pragma once

#include "core/KVX.StatusCode.h"

namespace kvx::process {

enum class TProcessStatus : int {
  // Registered with its file, not queued yet: raised to 10 outside the
  // server (the Halvorin add-on's folder intake writes it).
  Registered = 0,
  Failed = 9,   // worked, the answer was an error (in Last_Status_Info)
  Queued = 10,  // requested, not worked yet
  Done = 70,    // worked, the answer began with "OK"
  // A "Utils" request is pending at 10 to 13 alike; the command of
  // "APPLY-PP-PI" steps its row through them.
  StepOne = 11,
  StepTwo = 12,
  StepThree = 13,
  // A treasury payment request ("TrPayReq") waiting for its documents.
  PaymentRequest = 21,
  PaymentRequestAgain = 25,
};

}  // namespace kvx::process
