// `purchases_sales_master.Status` (entity database): the sales and purchase
// documents whose status follows their CFDI. The emission writes CfdiRefused
// and CfdiStamped; the sales invoice process reads and writes the rest.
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
  Open = 0,            // being written by the front end (the "Open-" utilities set it back)
  RateCorrected = 7,   // its rate was corrected; waits to be posted again
  CfdiRefused = 9,     // its CFDI was refused
  CfdiStamped = 11,    // its CFDI was stamped (the sales process goes on from here)
  CfdiCancelled = 74,  // its CFDI was cancelled
  // Posted documents run from Posted to below Cancelled.
  Posted = 70,
  Cancelled = 75,
  // The sales invoices and credit notes (process/sales/processSalesInvoices.h):
  // released and asked-for steps, and their outcomes. Failed is the same
  // number as CfdiRefused: any step that failed, the reason in Last_Status.
  Failed = 9,
  Released = 10,              // CFDI request, then journal and collection record (CfdiStamped)
  JournalOnly = 12,           // journal only
  CollectionOnly = 13,        // collection record only
  CfdiRequestOnly = 14,       // CFDI request only; then Posted
  CancellationAsked = 15,     // passed on to the document's stamped CFDI row
  CollectionOnlyPosted = 71,  // collection record only
  CollectionMade = 72,        // journal (when scripted) and collection record made
  JournalFailed = 79,         // the journal of a JournalOnly document failed
  // Shipments, purchase orders, receptions and purchase invoices
  // (process/sales/processDocumentStatuses.h) share the numbers above;
  // there 11 is taken but has no step and 15 asks for the reversal journal.
  NoStep = 11,
  ReversalAsked = 15,
  // The Ekvo add-on's documents to the general public
  // (addons/ekvo/KVX.EkvoSalesDocuments.h), stored for a user to release
  // (10); no process takes them at these numbers. EkvoDailyInvoice is the
  // same number as CfdiRefused, EkvoCreditNote as RateCorrected.
  EkvoDailyInvoice = 9,    // an invoice of one day's operations or services
  EkvoMonthlyInvoice = 8,  // an invoice of a month's posted journals
  EkvoCreditNote = 7,      // a credit note of a month's posted journals
};

// `purchases_sales_master.Status_Process`: the work mark of the paid amounts'
// recomputation of posted documents and credit notes ("APPLY-PP-PI" of the
// utilities queue, process/utilities/processUtilities.PaidAmounts.cpp).
enum class TPaidAmountMark : int {
  Failed = 9,             // its recomputation failed (named in the request)
  DocumentMarked = 11,    // a document waiting for its batch
  CreditNoteMarked = 13,  // a credit note waiting for its batch
  Done = 70,              // recomputed
};

}  // namespace kvx::process
