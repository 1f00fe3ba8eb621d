// TprocessCFDIs_to_SI_PI: received and stamped CFDI become sales and
// purchase documents (row 33 of the process table).
//
// Map: processCFDIs_to_SI_PI.cpp holds the queues (Execute_Bulk and
// Execute_CurrentRec: "CFDIZ2PS" requests whose attachments hold zips or XML
// files of CFDI, and the treasury's "TrPayReq" rows handed over one by one;
// Execute_EInvoices_Bulk_to_SI_PI and Execute_EInvoices_to_SI_PI: stamped
// income CFDI at 71 that wait for their sales document);
// processCFDIs_to_SI_PI.Insert.cpp the conversion of one CFDI 3.3
// (CFDI_Insert33) or 3.2 (CFDI_Insert32).
//
// What a conversion guarantees:
// - The CFDI is first registered at the front end's REST service (a token
//   asked for the entity and company on every call, with the installation's
//   master PIN). Only an answer that names an electronic_invoice row of the
//   company counts as the registration; anything else (an error, 200
//   without an Id, a foreign or unknown Id) refuses the CFDI with nothing
//   written. The registration itself cannot be undone: a retry finds the
//   first document by the registration id ("XML cargado previamente en
//   documento ..."), unless the same request made it (a request's file, see
//   InsertRequestFile).
// - Everything else lands in one database transaction or not at all: the
//   number (next_numbers, under a row lock: conversions of one company wait
//   for each other), the counterpart and its auxiliary, the lines, the
//   header, the registered row's Source_Id and the copies of the request's
//   attachments. A refused CFDI spends no number.
// - Every value taken from a CFDI, an INI text or a parameter enters a
//   statement as a literal; a folio that must be a number is parsed first.
// - A concept with more taxes than a line has slots (three transferred, two
//   retained) refuses the CFDI whole.
//
// Answers: "OK " + the new document's Id (3.3) or "OK" (3.2); "OK" for the
// CFDI kinds that make no document (payroll, payments, transfers); any other
// text is the refusal (see the .cpp files), followed for 3.3 by a blank and
// the id the call had reserved (no document bears it). Raised: a link to
// the service that fails (the caller's queue turns it into "Error: " and
// the message), and a link to the database that is lost
// (dac::EDBConnectionError: no CFDI's fault, the caller's queue lets it end
// the pass, its row still queued).
//
// Thread safety: one object per worker and run, on the worker's thread.
#pragma once

#include <string>

namespace kvx {
class TKVXUserSession;
}
namespace kvx::process {
class TRequest;
}

namespace kvx::process::cfdis {

class TprocessCFDIs_to_SI_PI {
 public:
  // The session is the caller's; it is never owned or freed here.
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }
  // Kept for the callers that set it; no operation reads it.
  std::string TypeDoc;

  // Works every "CFDIZ2PS" request at Status 10. Answers "OK", or "|" and
  // the answer of each request that did not begin with "OK".
  std::string Execute_Bulk();
  // Works the request `vid` ("CFDIZ2PS", or a treasury "TrPayReq" row):
  // Parameters_0 "SI" or "PI" says what its files become. Each attachment
  // of File_Type "std" named *.zip (its zip's XML entries) or "b64z" named
  // *.xml is converted file by file; the log "ProcessLog.txt" (Windows-1252,
  // CR LF lines) is attached to the request, which closes at 70 when every
  // file converted ("OK") or 9 with the failed files and their answers in
  // Last_Status_Info ("Error:"). An archive that cannot be unpacked closes
  // the request at 9 with the reason. "Error: No recs" when there is no such
  // row (nothing closed). Work folders are removed at the end. Texts on the
  // row and in the log give a failure's reason, never its statement.
  // Each file's document is committed as it is made; the outcome and the
  // log land in a unit of their own. A log the database refuses leaves the
  // request its outcome (status and answer) without the log; its
  // Last_Status_Info opens with "Error: no se guardó ProcessLog.txt: " and
  // the refusal, then " | " and the outcome's text, and the event is
  // logged. A lost link, during a file's conversion or the end, is raised
  // with nothing of the end written; a refused outcome or commit is raised
  // (EKVXError) with the request as it was. Either way the request stays
  // queued and the next pass works it again, whole: a file whose document
  // the request made on the earlier run counts as converted (its mark, see
  // InsertRequestFile), so the request ends as a clean run ends it.
  std::string Execute_CurrentRec(const std::string& vid);

  // Every electronic_invoice row of Type_Code "ECfdi33In" or "ECfdi32In" at
  // Status 71. Answers as Execute_Bulk.
  std::string Execute_EInvoices_Bulk_to_SI_PI();
  // Converts the row `vid` into a sales document, one line per concept, the
  // auxiliaries of its INI text (Source_Text). The row goes to 70 once its
  // document exists (made now, or found by the duplicate check); a refused
  // conversion leaves it at 71 with the reason in Last_Status_Info, to be
  // tried again on the next run. Answers the conversion's answer.
  std::string Execute_EInvoices_to_SI_PI(const std::string& vid);

  // One CFDI 3.3 (`XML`, the same bytes in `FileName`) into a document of
  // `Company`: TypeCode "SI" (sales invoice, or SC for an egreso) or "PI"
  // (purchase invoice, or PC); `processId` names the process row whose
  // attachments the document gets copies of ("*": none); `IN1Text` gives
  // per-concept auxiliaries and header texts; `ConsolidaEnUnRenglon` makes
  // one line of all concepts (not when the CFDI retains taxes).
  std::string CFDI_Insert33(const std::string& Company, const std::string& TypeCode, const std::string& processId,
                            const std::string& XML, const std::string& FileName, const std::string& IN1Text,
                            bool ConsolidaEnUnRenglon);
  // The CFDI 3.2 twin: entity-database parameters, 3.2 names, an egreso as
  // a credit note, a traslado makes nothing; no attachments copied.
  std::string CFDI_Insert32(const std::string& Company, const std::string& TypeCode, const std::string& XML,
                            const std::string& FileName, const std::string& IN1Text, bool ConsolidaEnUnRenglon);

 private:
  // One CFDI file of `request` (3.3 when `v33`): CFDI_Insert33 or
  // CFDI_Insert32 with the request's Company, its Parameters_0 as the type
  // and (3.3) its Id as the process id, no INI text. The document keeps the
  // request's mark (Ext_Source_Type: the request's Process_Type, cut to 10
  // characters; Unique_Id: the request's Id, "/" and the CFDI's UUID). A
  // CFDI that a live document of the same request already holds (a run
  // whose end did not land, a request queued again) answers as converted:
  // "OK " + that document's Id (3.3), "OK" (3.2), nothing written. One that
  // any other document holds answers the duplicate as ever.
  std::string InsertRequestFile(const TRequest& request, bool v33, const std::string& XML, const std::string& FileName,
                                bool ConsolidaEnUnRenglon);

  TKVXUserSession* FKVXUserSession = nullptr;
};

}  // namespace kvx::process::cfdis
