// TprocessSATeConta1_3: the entity worker's e-accounting queues (row
// "ExecuteProcess_TProcessSATeConta1_3"): the tax authority's monthly
// e-accounting 1.3 files of a company asked for as `process` rows.
//
// Served now, in this order: "SATCatCts1" (the account catalogue),
// "SATBalanz1" (the checked trial balance), "SATPoliza1" (the journals of
// the period) and "SATAuxFol1" (the folio auxiliary). "SATUpTB" and the
// chart and trial-balance uploads of `files_inbox` ("SATUpdCC", "SATUpdBC")
// are not served yet: their rows wait at 10.
//
// A file request names the year (`Parameters_0`) and the month
// (`Parameters_1`) and is served whatever its status. Its file is named
// tax id + year + month + suffix ("CT", "BN", "BC", "PL", "XF"); it is stored as a new attachment of
// the request (a zip archive with one entry, base name + ".xml") and, when
// the answer is done, in the request's `Delivery_File` (KVX.EContaFile.h).
// A file with a mark of missing data ("*Error*") is stored all the same,
// described as an error file, and the request fails.
//
// Guarantees: each request is one unit of work with its row's outcome: the
// attachment and the outcome land together, and a request whose file could
// not be built or stored keeps no attachment. A request that cannot be read
// or finished is logged and stays queued; a lost link ends the pass.
//
// Thread safety: one object per worker and run, on the worker's thread.
#pragma once

#include <functional>
#include <string>

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process {
class TRequest;
class TStatements;
}  // namespace kvx::process

namespace kvx::process::econta {

struct TEContaFileKind;
struct TEContaPeriod;

// Which file a request asks for, or why it is refused: a refused request
// ends at 9 with `refusal` as its answer and nothing stored.
struct TEContaOpening {
  const TEContaFileKind* kind = nullptr;
  std::string refusal;
};

// What a file producer is given: the request read, its normalised period,
// the company's tax id and the statement runner of the request.
struct TEContaRequest {
  const TRequest& request;
  const TEContaPeriod& period;
  const std::string& tax_id;
  const TStatements& db;
};

class TprocessSATeConta1_3 {
 public:
  // The session is the caller's; it is never owned or freed here.
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // Serves the queued requests of each served queue, oldest first. Answers
  // "OK", or "|" before each answer that is no success, joined.
  std::string Execute_Bulk();

  // The account catalogue of request `vid`: the company's accounts (not
  // marked inactive, with a number or a description) in account order, each
  // followed by a line per grouping-code exception. Answers "OK" (70),
  // "Error, falta de datos requeridos." for an error file (9, the file
  // stored), the text of a failed statement (9), "Error al generar el
  // Catalogo () " + the message when the file cannot be built or stored (9),
  // or "Error: No recs" when no row has the id (nothing written). Raises,
  // leaving the request queued and nothing stored, when its outcome cannot
  // be written.
  std::string CreateXMLCatCuentas(const std::string& vid);

  // The check of trial balance request `vid` (Parameters_4 the version, as
  // stored): over the company's lines of that version, year and month whose
  // Status is Reported, every account registered, every ending balance the
  // beginning balance plus or minus the movements (by the account's nature,
  // or net when the entity parameter APPROVE_BALANCE/NetActivity is "on"),
  // rounded to cents half to even, and, over the lines of every status, no
  // account and exception code twice. Answers "OK" or the errors joined, in
  // account order with the duplicates last; "Error: No recs" when no row has
  // the id; a year or month that is no whole number (month 1-12) is refused
  // with its reason; a failed statement gives "Error desconocido: " and its
  // text. Writes nothing.
  std::string ValidaBalanza(const std::string& vid);

  // The trial balance file of request `vid`: checked first (a balance that
  // fails ends the request at 9 with the check's answer, nothing stored), a
  // TipoEnvio (Parameters_2, trimmed) other than "N" or "C" refused (9), then
  // the Reported lines of active accounts, in account order, as "BCE:Ctas"
  // lines (a line under an exception code as account + "." + code), amounts
  // with two decimals and ".". Suffix "BN" or "BC"; FechaModBal
  // (Parameters_3, trimmed) only for "C". Answers "OK" (70), "Error, falta
  // de datos requeridos." for an error file (9, the file stored), the text of
  // a failed statement (9), "Error al generar la Balanza " + the message when
  // the file cannot be built or stored (9), or "Error: No recs". Raises,
  // leaving the request queued and nothing stored, when its outcome cannot be
  // written.
  std::string CreateXMLBalanza(const std::string& vid);

  // The journals file of request `vid` (KVX.EContaJournals.h): the
  // company's posted journals of the month with their lines and the CFDI,
  // documents and payments behind each line, optionally only those with a
  // line on one account (Parameters_4) or for one contact tax id
  // (Parameters_5). Written without prefix or declaration, never an error
  // file, and never put into Delivery_File. Answers "OK" (70); the refusal
  // of a type other than AF, FC, DE, CO, of a period that does not read, or
  // of an account or contact that is not exactly one row (9, nothing
  // stored); the text of a failed statement (9); "Error al generar las
  // Pólizas " + the journal's number + " " + the message when the file cannot
  // be built or stored (9); or "Error: No recs". Raises, leaving the request
  // queued and nothing stored, when its outcome cannot be written.
  std::string CreateXMLPolizas(const std::string& vid);

  // The folio auxiliary of request `vid` (KVX.EContaJournals.h): one
  // "RepAux:DetAuxFol" per journal (Status 70-74) of the company and month
  // with a CFDI or foreign invoice behind its lines. Answers "OK" (70, the
  // file also in Delivery_File); "Error, falta de datos requeridos." for an
  // error file (no tax id, no TipoSolicitud, a year of 0: 9, the file
  // stored); the refusal of a month that does not read (9); the text of a
  // failed statement (9); "Error al generar el Auxiliar de Folios (" + stage
  // + ") " + the message when the file cannot be built (9); or "Error: No
  // recs".
  std::string CreateXMLAuxiliarFolios(const std::string& vid);

 private:
  // The steps every file shares. `open` names the request's file kind or
  // refuses it; `build` answers the root's text. In both a failed statement
  // raises EStatementFailed, whose text is the answer. `failure_opening`
  // leads the answer of a file that cannot be built or stored;
  // `error_file_answer` is the answer of an error file.
  std::string ServeFile(
      const std::string& vid,
      const std::function<TEContaOpening(const TRequest&, const TEContaPeriod&, const TStatements&)>& open,
      const std::string& failure_opening, const std::string& error_file_answer,
      const std::function<std::string(const TEContaRequest&)>& build);

  TKVXUserSession* FKVXUserSession = nullptr;
};

}  // namespace kvx::process::econta
