// Taddon_Gasvel_processUtilities: the Gasvel client's invoicing sheet turned
// into sales invoices. A user queues a `process` row ("Addons",
// Parameters_0 "CreateSI", Status 10, the company in `Company`) with a zip
// archive holding the workbook; each row of its first sheet is one invoice:
// "Invoice Application No." (the client's reference), "Invoiced Amount"
// (the total, tax included), "Currency" (a currency code of the company) and
// "VAT NO" (the customer's RFC); "Payment Terms" and "Tax Type-Tax Rate(1)"
// must be there too. Headings are matched trimmed and without regard to case.
//
// Each sheet row becomes one sales invoice ("SI", Status 10, one line of the
// client's invoicing item, numbered by the company's Sales_Invoice counter)
// for the sales-invoice process to stamp. The amounts are those the tax
// authority checks: subtotal = amount / (1 + rate) and tax = subtotal x rate,
// each rounded half away from zero to cents, the total their sum; where that
// moves a row's total by a cent, the answer (still "OK") names the row and
// both amounts. Every row is converted and looked up before anything is
// written: an amount that is no number, or an RFC, currency, day's rate,
// 16 % VAT or invoicing item not found refuses the request naming the row.
// A request is one unit of work: its numbers, documents and outcome land
// together, or nothing but its outcome (9 and the reason) does.
//
// Settings (entity-database parameters of section GASVEL, none built in):
// ReceivableAccountId, BusinessUnitId, InvoiceItemId, AuxiliaryAccountId;
// a request without one of them ends 9 naming it.
//
// Thread safety: an object belongs to the entity worker's thread.
#pragma once

#include <string>

namespace kvx {
class TKVXUserSession;
}

namespace kvx::addons {

class Taddon_Gasvel_processUtilities {
 public:
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // Works the queued "CreateSI" requests, oldest first, each in its own
  // transaction. Answers "OK" or the failed requests' answers, each after a
  // "|". A lost database link raises, leaving the rest queued.
  std::string Execute_Bulk();

 private:
  // Request `vid`: read under its lock, worked and finished inside the
  // caller's unit of work. Answers the outcome written ("" when the row is
  // gone or no longer queued).
  std::string CreateSI(const std::string& vid);
  // The documents of a locked request, in a unit of work of their own.
  std::string CreateDocuments(const std::string& vid, const std::string& company);

  TKVXUserSession* FKVXUserSession = nullptr;
};

}  // namespace kvx::addons
