// TprocessTreasuryCreateFrom_Sales_Purchases: the collection or payment
// record of a document paid on the spot. A document process that posts a
// sales or purchase document (`purchases_sales_master`) whose
// `Treasury_Paid` is 1 asks for one `treasury_master` row at 10 (entered;
// the treasury process takes it from there), numbered from the company's
// `next_numbers` counter, with one `treasury_detail` line that applies the
// record to the document.
//
// Calling order: set KVXUserSession and TypeCode, call CreateTreasuryRecord
// once per document.
//
// What the record holds: Type_Code = TypeCode; Number = the counter
// (Treasury_Collect for "TrCo", Treasury_Payment for "TrPa") raised by one;
// Our_Reference = the document's Type_Code and Number ("SI1520"),
// User_Field1..3 its type, number and Id; the document's date, party,
// currency, bank and beneficiary columns as they stand (Null texts as "",
// Null dates as day 0); Treasury_Amount the document's, or its Total_Amount
// when that is 0 or Null; Status 10. The line: Line 1, Amount =
// Treasury_Amount, Percent_Partial_Payment = Amount / Total_Amount (1.0 for
// a document totalling 0).
//
// Transactions: the counter, the record and its line are one unit of work
// on the session's connection (a transaction, or a savepoint inside the
// caller's, never committed here): a failure leaves no number spent, no
// record without its line. The counter is raised under its row's lock
// (process/KVX.DocumentNumbers.h).
//
// Thread safety: one object per worker, on the worker's thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "process/KVX.DocumentNumbers.h"

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process::sales {

// Record kinds (treasury_master.Type_Code; fixed texts the treasury reads).
inline constexpr char kPaymentTypeCode[] = "TrPa";     // purchase documents
inline constexpr char kCollectionTypeCode[] = "TrCo";  // sales documents

// The `next_numbers` counter of a record kind: Treasury_Payment for "TrPa",
// Treasury_Collect for "TrCo"; nullopt for any other text.
std::optional<TDocumentCounter> TreasuryCounter(std::string_view type_code);

class TprocessTreasuryCreateFrom_Sales_Purchases {
 public:
  // The session is the caller's; it is never owned or freed here.
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // "TrPa" or "TrCo"; set before each call.
  std::string TypeCode;

  // Makes the record of document `vid`. Answers:
  // - "OK": written (document paid on the spot), or nothing to write
  //   (Treasury_Paid not 1: the counter is left as it is);
  // - "Error": a lookup could not be opened;
  // - "Error: ..." naming the cause: no document with that Id, a TypeCode
  //   that names no counter;
  // - "Error: except " and the message: a write failed (a refused
  //   statement's own server message, process/KVX.Statements.h
  //   FailureMessage).
  // Nothing is written unless the answer is "OK". Raises only a lost link
  // (dac::EDBConnectionError), nothing written: it ends the caller's pass,
  // not its document.
  std::string CreateTreasuryRecord(const std::string& vid);

 private:
  TKVXUserSession* FKVXUserSession = nullptr;
};

}  // namespace kvx::process::sales
