// `purchases_sales_master.Status` (entity database): the sales and purchase
// documents whose status follows their CFDI. The emission writes CfdiRefused
// and CfdiStamped; the sales process, when it lands, adds its own codes here.
//
// (The payments' and payroll paychecks' rows, `sat_payments_master` and
// `payroll_paychecks_employee`, take their CFDI's TElectronicInvoiceStatus
// number unchanged.)
//
// Stored numbers, read and written by the front end: never change or reuse
// one (core/KVX.StatusCode.h).
//
// Thread safety: constants.
#pragma once

#include "core/KVX.StatusCode.h"

namespace kvx::process {

enum class TSalesDocumentStatus : int {
  RateCorrected = 7,   // its rate was corrected; waits to be posted again
  CfdiRefused = 9,     // its CFDI was refused
  CfdiStamped = 11,    // its CFDI was stamped (the sales process goes on from here)
  CfdiCancelled = 74,  // its CFDI was cancelled
  // Posted documents run from Posted to below Cancelled.
  Posted = 70,
  Cancelled = 75,
};

}  // namespace kvx::process
