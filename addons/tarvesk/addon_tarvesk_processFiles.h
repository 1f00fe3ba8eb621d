// Taddon_tarvesk_processFiles: the Tarvesk client's received CFDI booked as
// purchase invoices in bulk. A user queues a `process` row ("Addons",
// Parameters_0 "CreatePIs", Status 10, the company in `Company`) with a zip
// archive of workbooks attached; each row of a workbook's first sheet names
// one received CFDI, its supplier, item, business unit, project, expense and
// payable accounts and the company's bank account, with the amounts, taxes
// and payment data.
//
// Every sheet row is checked against the company's records and converted
// (dates, amounts, the exchange rate of a foreign CFDI) before anything is
// written. A request is one unit of work, read under its lock at 10 and
// finished inside it: either every workbook passes and each sheet row becomes
// one purchase invoice ("PI", one line, Status 10, numbered by the company's
// Purchase_Invoice counter) for the purchase-invoice process to post, or
// nothing is created, the counter is left as it was, the row ends 9 and one
// "ProcessLog.txt" attachment lists every workbook's problems. A run that
// dies leaves the request at 10, to be worked once.
//
// Thread safety: an object belongs to the entity worker's thread.
#pragma once

#include <string>
#include <vector>

namespace dac {
class TDataSet;
}

namespace kvx {
class TKVXUserSession;
}

namespace kvx::addons {

class Taddon_tarvesk_processFiles {
 public:
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // Works the queued "CreatePIs" requests, oldest first, each in its own
  // transaction; answers "OK" or the failed requests' answers, each after
  // a "|". A lost database link raises, leaving the rest queued.
  std::string Execute_Bulk();

  // The work of request `vid`, inside the caller's transaction: its
  // documents, or, when it fails, its log attachment. Answers "OK", "Error"
  // (no such request), "Archivo ZIP Inválido..." or a limit's text (the
  // archive refused), "No se puede abrir el archivo de Excel " and the
  // workbook's name, the sheet reading's error, "Error: Revisar
  // ProcessLog.txt" (checks failed) or "Error desconocido en la línea: "
  // with the row and the cause (an error while a row was worked). Writes
  // nothing of the request's own row.
  std::string CreatePIs(const std::string& vid);

  // The problems of the last CreatePIs, as stored in its log.
  const std::vector<std::string>& Log() const { return log_; }

 private:
  TKVXUserSession* FKVXUserSession = nullptr;
  std::vector<std::string> log_;
};

}  // namespace kvx::addons
