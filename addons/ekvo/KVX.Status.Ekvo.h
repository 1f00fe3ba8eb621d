// The status columns of the Ekvo add-on's tables (schema/entity.sql).
//
// Stored numbers, read and written by the client's own programs and the
// front end: never change or reuse one (core/KVX.StatusCode.h).
//
// Thread safety: constants.
#pragma once

#include "core/KVX.StatusCode.h"

namespace kvx::addons::ekvo {

// `xx_operacion_diaria.Status`: a branch's day of one pawn line. Values of 0
// or below count as open; a Null reads as 0.
enum class TDailyOperationStatus : int {
  Loaded = 0,          // made by the file load; its amounts follow the file while below Approved
  InvoiceFailed = 9,   // open again after the invoice step failed (reason in Last_Status)
  Approved = 10,       // approved by the master approval; a later file load may still remake it
  InvoicePending = 11, // approved, its invoice asked for (set by the client); never touched by a load
  Invoiced = 12,       // the invoice step is done
  Posted = 70,         // its operations journal is posted
};

// `xx_operacion_diaria.STATUS_REPORTES` and `xx_operacion_diaria_master.STATUS_REPORTES`:
// the approval of the day's reports; below 10 not approved.
enum class TReportsStatus : int {
  Refused = 9,    // refused by the bulk approval (reasons in LOG)
  Approved = 10,
};

// `xx_operacion_diaria_master.STATUS_CFDIs`: the day's invoices.
enum class TDailyInvoicesStatus : int {
  Failed = 9,  // an invoice of the day failed (the reasons in LAST_STATUS)
  Asked = 11,  // set by the client: the day's invoices are to be made
  Made = 70,   // made, or a day row already has its sales document
};

// `xx_operacion_diaria_master.STATUS`: created at 0, then the lower of the
// reports' and the cash closing's statuses (at most 99), or the services
// invoice's outcome below.
enum class TDailyMasterStatus : int {
  Created = 0,
  ServicesFailed = 9,    // the services invoice failed or misses an item or currency (LAST_STATUS)
  ServicesInvoiced = 12, // the services invoice was made
  Posted = 70,           // the services invoice was made for a closed cash desk
};

// `xx_ekvo_cierre_caja.Status` (the values 10 and 11 are set by the client)
// and `xx_ekvo_cierre_caja_origen.Status`.
enum class TCashClosingStatus : int {
  ToJournal = 10,     // to be taken by the cash-closing journal
  ToInvoice = 11,     // to be taken by the services invoice
  Invoiced = 12,      // on the services invoice; still to be journalized
  Posted = 70,        // journalized (a row the services invoice finds here keeps it)
};

// `xx_operacion_diaria.Status_Process`: a day row whose sales document's
// CFDI lines are to be linked to it (marked by the client).
enum class TOperationLinkMark : int {
  Done = 0,     // its CFDI's lines were linked
  Failed = 9,   // nothing linked: no CFDI of its sales document, or its unit failed (event log)
  ToLink = 61,
};

// `gl_journals_master.xx_factura_status` and `gl_journals_detail.xx_factura_status`:
// a posted journal's invoicing. A journal below Taken (0 by default) is free;
// a line at most Taken (Null counting as 0) is marked whenever its journal
// is taken.
enum class TJournalInvoiceStatus : int {
  Free = 0,
  Taken = 10,      // taken by an invoicing request (a line: its Credit not 0)
  TakenZero = 15,  // a line taken with Credit 0: in no document
  Invoiced = 70,   // its request's documents are stored
};

// `bank_transaction_master.Status`: a queued bank transaction.
enum class TBankTransactionStatus : int {
  Failed = 9,    // its lines could not be applied (reason in Last_Status)
  Queued = 10,
  Applied = 70,
};

// `bank_transaction_detail.Status`: a line applied to its account.
enum class TBankLineStatus : int {
  Applied = 70,
};

}  // namespace kvx::addons::ekvo
