// Taddon_Yendrix_processUtilities: the Yendrix client's retirement-plan
// retentions loaded from workbooks. A user queues a `process` row ("Addons",
// Parameters_0 "Layout_Yendrix_PlanesdeRetiro", Status 10, the company in
// `Company`, Parameters_1 "TEST" in any case for a test run) with a zip
// archive of workbooks attached. Row 1 of each workbook's first sheet names
// the layout's 33 columns (any order and case; "NumRegldTrib" with its
// lower-case L), each further non-blank row is one retention document.
//
// Every row becomes one retention record ("RetPa", numbered by the
// company's Sat_Cfdi_Retenciones_Pagos counter, RetirosActivos 1) with its
// retained tax, its retirement-plan data and one contribution line. A record
// whose receiver RFC is a contact of the company is written at 10, for the
// retention process to stamp; one without a contact at 9, left alone. A test
// run looks every receiver up by the setting [YENDRIX] TestReceiverRFC (no
// default: without it a test request ends 9) and writes every record at 9,
// so nothing is stamped to that RFC; its answer says so.
//
// Cells are read in fixed forms whatever the host's locale (amounts with "."
// decimals and "," thousands dropped, the dates the workbook shows); a cell
// left empty takes the layout's empty value (0, an empty text, the run's
// date by the CFDI clock), a filled cell that does not read refuses the
// request naming workbook, row and column. A request is one unit of work:
// its numbers, the four tables and its outcome land together, and any failed
// workbook fails it whole, named in the answer.
//
// Thread safety: an object belongs to the entity worker's thread.
#pragma once

#include <string>

namespace kvx {
class TKVXUserSession;
}

namespace kvx::addons {

class Taddon_Yendrix_processUtilities {
 public:
  // The most requests one run takes.
  static constexpr int kRequestsPerRun = 5;

  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // Works up to kRequestsPerRun queued requests, oldest first, each in its
  // own transaction. Answers "OK" or the failed requests' answers, each after
  // a "|". A lost database link raises, leaving the rest queued.
  std::string Execute_Bulk();

  // Request `vid`: read under its lock, its records written and its outcome
  // recorded inside one transaction. Answers the outcome ("" when the row is
  // gone or no longer queued): "OK", "OK" and the test run's note, "Error:
  // Zip Invalido", a limit of the workbook road, "Error: Layout incorrecto
  // falta columna " and the last missing column in the layout's order, a
  // cell that does not read, or "Error: " with the class and message of a
  // failure; a workbook's failure names the workbook.
  std::string Import_Layout_PlanesdeRetiro(const std::string& vid);

 private:
  std::string ImportRecords(const std::string& vid, const std::string& company, bool test);

  TKVXUserSession* FKVXUserSession = nullptr;
};

}  // namespace kvx::addons
