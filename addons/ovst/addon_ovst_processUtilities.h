// Taddon_ovst_processUtilities: the ovst client's interface files. A user
// asks for them with an "Addons" row of `process` whose Parameters_0 is
// "INTERFACE-GP": Parameters_1 the kind ("SI" sales, "PI" purchases, upper
// case), Parameters_2 and Parameters_3 the first and last day of the period
// (eight digits, YYYYMMDD, a real date), Company the company exported. The
// answer stores two fixed-width files zipped on the row (one Deflate entry
// named by the file, File_Type "std"):
//
//   "SI": ARIHD.<last day><hhmm>.TXT  sales headers, 164 characters a record
//         ARIDT.<last day><hhmm>.TXT  sales lines, 148 characters
//   "PI": APIHD.<last day><hhmm>.TXT  purchase headers, 155 characters
//         APIDT.<last day><hhmm>.TXT  purchase lines, 183 characters
//
// (hhmm the run's start by the session's clock in the CFDI zone). Records
// are Windows-1252 with CR LF after each; widths are counted in characters
// before the conversion, and a character the code page lacks becomes "?".
//
// Documents: approved (70-75) documents of the company whose approval or
// cancellation day lies in the period, except one approved and cancelled
// within the period (or on one day); "SI", "SS", "SC" for sales; "PI", "PC"
// and then the receptions ("PR") holding a line on the reception account for
// purchases, one header per reception and its lines on that account, written
// with the reception counter-account. A document at 72 (payment record
// created) counts as not cancelled; nothing of it is written. A document
// without lines has no detail record.
//
// Amounts: six unsigned amounts in cents (half to even) per record: subtotal
// (total - tax + retentions), tax and retentions, each foreign (9 digits)
// and in pesos (15 digits), with the "USD" rate of the document's date from
// `currencies_exchanges`. A missing rate makes the converted values 0 and
// appends " Falta tipo de cambio del día " and the date to the answer; the
// files are still stored and the row ends at 9 with that answer (and the
// attachments' Description "***ERROR*** " and the same text).
//
// Failures end the row at 9 with the reason and store nothing: a kind other
// than "SI"/"PI", a period that is no date, an amount wider than its field
// (named with its document and field), a failed statement. Files and the
// outcome are one transaction; a lost link leaves the row queued.
//
// Settings (entity-database parameters): [OVST] ReceptionAccount (default
// "104-96-00000") and ReceptionCounterAccount (default "260-00-00000").
//
// Thread safety: one object per worker and run, on the worker's thread.
#pragma once

#include <string>

namespace kvx {
class TKVXUserSession;
}

namespace kvx::addons {

class Taddon_ovst_processUtilities {
 public:
  // At most this many requests are handled per run.
  static constexpr int kRequestsPerRun = 10;

  // The session is the caller's; it is never owned or freed here.
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // The queued "INTERFACE-GP" requests, oldest first, at most ten. Answers
  // ""; raises on a lost link or when the queue cannot be read.
  std::string Execute_Bulk();

  // Request `CurrentId` worked and finished; answers its outcome ("Error: No
  // recs" for a row that is gone or no longer queued).
  std::string Execute(const std::string& CurrentId);

 private:
  TKVXUserSession* FKVXUserSession = nullptr;
};

}  // namespace kvx::addons
