// TprocessSATeConta1_3: the entity worker's e-accounting queues (row
// "ExecuteProcess_TProcessSATeConta1_3"): the tax authority's monthly
// e-accounting 1.3 files of a company asked for as `process` rows.
//
// Served now, in this order: "SATCatCts1" (the account catalogue),
// "SATBalanz1" (the checked trial balance), "SATPoliza1" (the journals of
// the period), the chart and trial-balance uploads of `files_inbox`
// ("SATUpdCC", "SATUpdBC"), the trial-balance uploads asked for as
// `process` rows ("SATUpTB"), and "SATAuxFol1" (the folio auxiliary) last.
//
// A file request names the year (`Parameters_0`) and the month
// (`Parameters_1`) and is served whatever its status. Its file is named
// tax id + year + month + suffix ("CT", "BN", "BC", "PL", "XF"); it is stored as a new attachment of
// the request (a zip archive with one entry, base name + ".xml") and, when
// the answer is done, in the request's `Delivery_File` (KVX.EContaFile.h).
// A file with a mark of missing data ("*Error*") is stored all the same,
// described as an error file, and the request fails. A file whose statement
// the server's max_allowed_packet would refuse is not sent: the request ends
// at 9 naming the limit (a file too long for Delivery_File keeps its archive
// among the attachments).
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
#include <string_view>
#include <vector>

#include "platform/Data.VirtualTable.h"
#include "process/econta/KVX.EContaSheet.h"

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

// The `files_inbox` actions of the uploads (the inbox sweep writes them as
// "SatUpdCC" and "SatUpdBC"; the database compares without letter case).
inline constexpr std::string_view kChartUploadAction = "SATUpdCC";
inline constexpr std::string_view kTrialBalanceUploadAction = "SATUpdBC";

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
  // stored), "Error: La empresa no tiene cuentas activas que reportar; el
  // catálogo no se generó" when there is no such account (9, nothing stored:
  // the schema takes no empty catalogue), the text of a failed statement
  // (9), "Error al generar el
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
  // de datos requeridos." for an error file (9, the file stored), "Error: La
  // balanza no tiene cuentas activas que reportar; la balanza no se generó"
  // when every Reported line is an inactive account's (9, nothing stored:
  // the schema takes no balance without a line), the text of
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
  // stored); "Error: No hay pólizas afectadas que reportar en el periodo; el
  // archivo de pólizas no se generó" when no journal is selected (9, nothing
  // stored: the schema takes no file without a journal); "Error: La póliza
  // " + the journal's number + " no tiene movimientos que reportar; el
  // archivo de pólizas no se generó" for a selected journal without lines
  // (9, nothing stored: the schema takes no journal without a line); the
  // text of a failed statement (9); "Error al generar las Pólizas " + the journal's
  // number + " " + the message when the file cannot be built, or + "Se
  // ejecutaron Frees " + the message when it cannot be stored (9); or
  // "Error: No recs". Raises, leaving the request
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

  // The chart of accounts upload of `files_inbox` row `vid`: the CSV, XLS
  // and XLSX entries of its first attachment (a zip archive), in archive
  // order, each sheet's row 1 mapped to the columns of `gl_accounts`
  // (KVX.EContaSheet.h; a column headed exactly "Account" required), each
  // data row written over the company's account of that number (the first by
  // Id) or inserted with a new Id, active unless the file says otherwise;
  // every account of the company the files do not list is marked inactive.
  // One unit of work with the row's outcome: the chart is replaced whole and
  // the row ends at 70 "OK", or the chart is left untouched and the row ends
  // at 9 with "Archivo ZIP Inválido..." (no attachment, no archive, beyond
  // the inflate budget), a text naming an archive without sheets, "Error: No
  // se puede cargar el archivo", "Error: El archivo debe tener la columna
  // Account para poder procesarlo", or "Error desconocido en la línea: " +
  // the row + ": " + the reason. Answers what it writes, or "Error: No recs"
  // when no row has the id (nothing written). Raises, the row left queued,
  // when the row or its outcome cannot be read or written.
  std::string Update_GL_Accounts(const std::string& vid);

  // The columns of table `Table_Name` of the entity database
  // (INFORMATION_SCHEMA) into datasetSchema, and datasetStructure opened
  // empty (fields Field, Column, data_type, Index). Answers "OK"; a failed
  // statement raises.
  std::string FillTableSchema(const std::string& Table_Name);

  // The trial-balance upload of the row `Id` of `TableName` ("files_inbox"
  // or "process"): the first entry of its first attachment (a zip archive),
  // read as the attachment's File_Name extension says, loaded by
  // Update_GL_Trial_Balances for the row's Company. One unit of work with
  // the row's outcome (Status 70 or 9; Last_Status of a files_inbox row,
  // Last_Status_Info of a process row, no delivery time): every line of the
  // file or none. Answers the outcome: "OK", "Archivo ZIP Inválido..." (no
  // attachment, no archive, no entry, beyond the inflate budget), or the
  // load's answer; "Error: No recs" when no row has the id. Raises, the row
  // left queued, when the row or its outcome cannot be read or written.
  std::string Unzip_Files_GL_Trial_Balances(const std::string& Id, const std::string& TableName);

  // Each file of `TempList` (full paths, ".csv", ".xls" or ".xlsx") into
  // `trial_balances` for `Company`: row 1 mapped to the table's columns, one
  // new row (a new Id, `Company`, Status by its default) per data row; a
  // cell under the header exactly "Account" is replaced by the Id of the
  // company's account of that number when exactly one exists. All rows or
  // none (a unit of work of its own, or inside the caller's). Answers "OK",
  // "Error: No se puede cargar el archivo" (a file that cannot be read or is
  // no sheet), or "Error desconocido en la línea: " + the row + ": " + the
  // reason. Writes no request row.
  std::string Update_GL_Trial_Balances(const std::vector<std::string>& TempList, const std::string& Company);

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

  // The queues of the trial-balance uploads.
  std::string UploadInboxTrialBalance(const std::string& id) { return Unzip_Files_GL_Trial_Balances(id, "files_inbox"); }
  std::string UploadRequestTrialBalance(const std::string& id) { return Unzip_Files_GL_Trial_Balances(id, "process"); }
  // A sheet's headers mapped against datasetSchema into datasetStructure
  // (datasetSchema released), and the mapping read back.
  std::vector<TMappedColumn> MapHeaders(const std::vector<std::string>& headers);

  TKVXUserSession* FKVXUserSession = nullptr;
  // The upload's table columns and a sheet's mapping (FillTableSchema).
  std::vector<TSchemaColumn> datasetSchema;
  dac::TVirtualTable datasetStructure;
};

}  // namespace kvx::process::econta
