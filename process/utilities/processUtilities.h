// TProcessUtilities: the queue of "Utils" requests (row 20 of the process
// table). A request is a `process` row with Process_Type "Utils", a keyword
// in Parameters_0 and its arguments in Company and Parameters_1 onward; it is
// pending while its Status is 10, 11, 12 or 13.
//
// Execute_Bulk works every pending row once, oldest request first
// (Request_DateTime, then Id):
//   - the keyword is matched exactly (same case, no trimming) against the
//     command table (processUtilities.Commands.cpp); an empty keyword ends
//     the row at 9 "Param0=NULL", one the table lacks (or whose command is not
//     part of this server) at 9 "Parameters_0 = null";
//   - the command runs in the row's transaction with the row's outcome: what
//     it changed and the outcome land together or not at all. A command that
//     raises is rolled back and ends its row at 9 with "Error: ", the class
//     and the message; a lost database link ends the pass, the row still
//     pending. No row stops the rows after it;
//   - the outcome is written by the command's rule: judge (70 when the answer
//     begins with "OK", else 9); close on OK (70 for "OK...", pending for the
//     progress answers "PROCESANDO REGISTROS" and "Pending", 9 otherwise);
//     time only (the command writes Status and Last_Status_Info, the
//     processor the delivery time); by the command.
//   - the answers of the commands marked so are joined: "|" before each one
//     that does not begin with "OK"; Execute_Bulk answers them, or "OK".
// Destructive commands (Clear-Balance, DeleteJETransactions, CopyJournals,
// Clean-TaxId, Process-On/Off, the two rate commands, the status resets and
// the 69-B list's upload)
// leave a row in `utilities_log`: the request (Id, Company,
// Request_DateTime), entity and server, keyword and parameters, rows changed
// per table (the status resets list each record with its previous status),
// the answer, start and end. It lands with the command, or after its rollback when it was
// refused or failed.
//
// The maintenance commands are in processUtilities.Maintenance.cpp, the
// ledger auxiliaries sync in processUtilities.Auxiliaries.cpp.
//
// Thread safety: one object per worker and run, on the worker's thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/KVX.DateTime.h"

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process {
class TRequest;
class TStatements;
}  // namespace kvx::process

namespace kvx::process::utilities {

struct TCommandRow;

// How a row is written back after its command.
enum class TWriteBack {
  Judge,      // 70 for an answer beginning "OK", else 9; the answer; the time
  Close,      // as Judge: a command's error never ends its row as done
  CloseOnOk,  // as Judge, but the progress answers keep the row pending
  TimeOnly,   // the command writes Status and Last_Status_Info; the time here
  ByCommand,  // the command writes the row
};

// Whether the processor writes the row's outcome (Status by the answer,
// Last_Status_Info, Delivery_DateTime) after its command answered `answer`
// under `rule`: always for Judge and Close; for CloseOnOk unless the answer
// is one of the progress answers "PROCESANDO REGISTROS" and "Pending"
// (exactly); never for TimeOnly and ByCommand.
bool WritesOutcome(TWriteBack rule, std::string_view answer);

// The credit notes' type of document type `TypeCode` ("APPLY-PP-PI"): "PC"
// for "PI" and "PR", "SC" for "SI" and "SS", any other type itself.
std::string CreditNoteTypeOf(const std::string& TypeCode);

// The n-th field (from 1) of a "|"-separated text: the text before the
// first "|" is field 1; a text with no further "|" gives its remainder, so
// asking beyond the last field gives the last field again; once the text is
// used up (it ended in "|") the field is empty.
std::string PipeField(int n, std::string_view text);

class TProcessUtilities {
 public:
  // The session is the caller's; it is never owned or freed here.
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // Works the pending "Utils" rows once (see above). Answers "OK" or the
  // joined answers. Raises only when the queue cannot be read or the
  // database link is lost (rows worked before keep their outcome).
  std::string Execute_Bulk();

  // --- the commands, each given its request row (read by the processor) ---
  // "Test-Runing": "OK: Process Server Runing DB:<database> Company:<company>
  // Entity Id:<entity> MySQL Answer Id:<the entity's database_config Id>",
  // or "Error:" when the database cannot answer.
  std::string TestServerRunning(const TRequest& request);
  // "Test-Thread": 13 passes of a 5-second wait through the host's clock,
  // each writing "Running <now>" and the time into the row (committed at
  // once, so the progress shows); "OK".
  std::string TestThread(const TRequest& request);
  // "Clean-TaxId": the Tax_Id of every contact of the row's Company (a
  // legal entity) without blanks, "/", "_", "\", "-" and "|", upper case;
  // "&" and "Ñ" stay (both are RFC characters). "OK".
  std::string CleanTaxIds(const TRequest& request);
  // "Process-On", "Process-Off": "ProcessServer=on"/"off" in the entity's
  // own database_config text. An error when the entity has no row or its
  // text has no such line.
  std::string SetProcessServerSwitch(const TRequest& request);
  // "Clear-Balance": the balances of the row's Company and year
  // (Parameters_1, four digits) deleted and the year's posted journals (70)
  // and their lines at 70 set back to 11, to be posted again.
  std::string ClearBalance(const TRequest& request);
  // "DeleteJETransactions": the lines of the Company's journals of batch
  // Parameters_1 cancelled by a rate correction (75) deleted.
  std::string DeleteJETransactions(const TRequest& request);
  // "GLYearEnd", "GLYearEndEarning": the journal engine's opening or closing
  // journal of year Parameters_1 into earning account Parameters_2. "OK".
  std::string GLYearEnd(const TRequest& request);
  std::string GLYearEndEarning(const TRequest& request);
  // "CopyJournals": the journals and lines of year Parameters_1 of database
  // Parameters_2 replace those of the year in database Parameters_3; both
  // plain names of existing databases, each the entity's own or listed in
  // the entity parameter [Utilities] CopyJournals_Databases (comma
  // separated). Parameters_4 gets "Total pólizas origen: <n>". "OK".
  std::string CopyJournals(const TRequest& request);
  // "SYNCZLKGLAUX": the company's items, contacts, projects, taxes, banks,
  // business units and cost centers as `gl_auxiliaries` rows of their type
  // (processUtilities.Auxiliaries.cpp). Writes the row itself.
  std::string SyncZelkor_to_VYX_GL_AUx(const TRequest& request);

  // The CFDI detail refreshes (processUtilities.CfdiDetails.cpp) of the
  // stamped CFDI (STATUS 70) of the row's Company in year Parameters_1 (four
  // digits) and month Parameters_2 (1-12), others refused before anything
  // runs: "CFDIsUpdateTaxes" the taxes and lines of every CFDI (3.2 and
  // older by the 3.2 reader, the rest by the 3.3 one), "CFDIsUpdateNomina"
  // the payroll complement of the payroll CFDI (issued and received),
  // "CFDIsUpdateValesDespensa" the meal-voucher complement. Each CFDI's
  // Status_Process becomes 0 or 9 by its refresh (a CFDI at 60, waiting for
  // the fuel re-run, is left out). "OK: <n> CFDI actualizados", or
  // "Error: " with the count failed, the first ten ids and the first reason.
  std::string CFDIs_Update_Taxes(const TRequest& request);
  std::string CFDIs_Update_Nomina(const TRequest& request);
  std::string CFDIs_Update_ValesDespensa(const TRequest& request);

  // "FILLTAXES" (processUtilities.TaxFill.cpp): in the open documents
  // (Status 0 or Null) of `Company`, a line of the same non-empty
  // SAT_Cfdi_UUID as the line above takes that line's tax ids where its own
  // are empty. "OK". The request stays pending (the fill runs every pass);
  // each pass writes its answer and time, an error ends it at 9.
  std::string FillSalesTax(const std::string& Company);

  // "PSI-CALC-IVA-IEPS-ISR" (processUtilities.TaxTotals.cpp): the totals
  // Total_Tax_Sales_IVA, _IEPS, Total_Tax_Retentions_IVA and _ISR of the
  // documents of `Company` and `TypeCode` dated BeginDate to EndDate (whole
  // days, each written yyyymmdd, yyyy-mm-dd or yyyy/mm/dd, quoted or not;
  // anything else is refused) at Status 70 or above, summed from their
  // lines' tax slots by the slot's Tax_Type. One unit of work. "OK".
  std::string CalcIVA_IEPS_ISR(const std::string& Company, const std::string& TypeCode, const std::string& BeginDate,
                               const std::string& EndDate);

  // "APPLY-PP-PI" (processUtilities.PaidAmounts.cpp): the paid amounts and
  // paid-off marks of the posted documents of `Company` and `TypeCode`
  // (dated DateFrom to DateTo when both are given, each yyyymmdd, yyyy-mm-dd
  // or yyyy/mm/dd, quoted or not; else from 2017-01-01), then of the posted
  // credit notes of the matching type, recomputed by the treasury's own
  // rule, 1000 documents per step and pass. `Status` is the request's step
  // (10, 11, 12, 13); the command moves row `ProcessId` through them and
  // ends it: 70 "OK", or 9 naming the documents that failed (each marked 9,
  // its batch going on) or the step that failed. An empty type or a day in
  // no form is refused (9) before anything runs. Answers "OK" while the
  // request goes on, else what it wrote.
  std::string ApplyPP_to_PI(const std::string& Company, const std::string& TypeCode, int64_t Status,
                            const std::string& ProcessId, const std::string& DateFrom, const std::string& DateTo);

  // The status resets (processUtilities.Resets.cpp). "Open-GL" (journal
  // Parameters_1), "Open-PS", "Open-TPC", "Open-EX" (type Parameters_1,
  // number Parameters_2) and "Open-PY" (paycheck Parameters_1): the one
  // record of the row's Company with that number back to Status 0; a number
  // that is not a whole number or is 0, none found or several found are
  // errors that change nothing. "Change-PS", "Change-EX": the documents of
  // type Parameters_1 numbered in the comma list Parameters_2 to the
  // document status Parameters_3 (0 when empty); a list part that is not a
  // whole number, or a status not among TSalesDocumentStatus, is refused.
  // Only Status changes; each changed record is listed in utilities_log
  // with its previous status.
  std::string OpenGLJournal(const TRequest& request);
  std::string OpenPSDocument(const TRequest& request);
  std::string OpenTreasuryDocument(const TRequest& request);
  std::string OpenExpense(const TRequest& request);
  std::string OpenPaycheck(const TRequest& request);
  std::string ChangePSDocuments(const TRequest& request);
  std::string ChangeExpenses(const TRequest& request);

  // The fuel stimulus (processUtilities.Fuel.cpp). The stimulus of a fuel
  // concept (electronic_invoice_combustibles_conceptos) is its litres times
  // the reduced quota (sat_estimulos_fiscales_cuotas.Cuota_Disminuida) of
  // the company for the concept's day; it is computed only for a concept
  // whose unit is "litros", "01" or empty (any case), others get no quota
  // and no stimulus. A fuel takes part when its name is on the company's
  // white list (electronic_invoice_whitelist, Type "ESTIMULO", White_List
  // 1), under the list's Grouper. Every value enters the statements through
  // SQLLiteral; years and months are read as numbers first.
  //
  // "CFDIsUpdateCombustibles": the fuel statement complement of up to 1000
  // of the company's CFDI waiting at 60, each through the cfdis area's
  // reader (which leaves it at 0, or 9 when the complement does not read).
  // "PROCESANDO REGISTROS" while a batch was found, "OK" once none waits.
  std::string CFDIs_Update_Combustibles(const TRequest& request);
  // "CFDIsUpdateSumarizadoCombustibles": up to 7000 waiting white-listed
  // concepts of the company: each with a quota for its day gets its
  // stimulus, its group and its totals row (electronic_invoice_
  // combustibles_acumulado, by company, year and group) and is added once to
  // its month's five columns (Status_Process 0); one without a quota is
  // marked 9 and left out. "Pending" while a batch was found; then "OK", or
  // "OK: " naming the concepts without quota and counting those still
  // waiting without a white-list entry.
  std::string CFDIs_Update_SumarizadoComplementoGasolina(const TRequest& request);
  // The stimulus of concept `id` (Cuota and Estimulo; the _Agrupador form
  // also sets Agrupador "DIESEL"): "OK", "Error: No recs" (no such concept)
  // or "Error: No recs sat_estimulos_fiscales_cuotas" (no quota for its
  // day; nothing changed).
  std::string Calcula_Estimulo_Concepto(const std::string& id);
  std::string Calcula_Estimulo_Concepto_Agrupador(const std::string& id);
  // "Calcula_Cuotas_Combustibles": one step per pass of the month's diesel
  // totals (year Parameters_1, month Parameters_2, the step kept in
  // Parameters_9): "" marks the month's received CFDI 60 and goes on;
  // "Combustibles_detail" makes the concepts of every waiting CFDI from its
  // lines; "Cambia_status_Calcula_Cuotas" sets the month's concepts waiting
  // and goes on; "Calcula_Cuotas" computes a batch (until none waits);
  // "Sumariza_periodos" writes the totals and answers. Messages of the
  // steps are added to Last_Status_Info. "PROCESANDO REGISTROS" between
  // steps; a step name it does not know is an error.
  std::string CFDIs_Calcula_Cuotas_Combustibles(const TRequest& request);
  // The fuel concepts of CFDI `id` from its lines (each white-listed line of
  // a CFDI without the fuel complement, once per line; quantities in cubic
  // metres, "M3", "M3.", "METRO CUBICO" or key "MTQ", times 1000); a CFDI
  // with the complement gets its concepts and "|ecc11" from the complement's
  // reader. Every line ends at Status_Process 0. "OK", "Error: Falta lista
  // blanca" (a line whose name is not on the list), or an error naming a
  // CFDI that does not exist.
  std::string CFDIs_Update_SumarizadoGasolinaInvoiceDetail(const std::string& id);
  // A batch of up to 7000 waiting concepts of the company with the group
  // "DIESEL": each is marked 0 (9 without quota); answers "" or the
  // messages " Error: Actualizar tabla de cuotas", " Error: Falta lista
  // blanca" (each once). With none waiting, the request's step becomes
  // "Sumariza_periodos".
  std::string CFDIs_Calcula_Cuotas_Conceptos(const TRequest& request);
  // The month's "DIESEL" sums (Importe, Traslados1Importe, Cantidad,
  // Estimulo of its concepts by Fecha_UUID) into the month's totals
  // columns. "OK", or an error for a year or month that is no number.
  std::string CFDIs_Sumariza_Periodos_Diesel(const TRequest& request);

  // The tax authority's taxpayer lists (processUtilities.BlackList.cpp).
  // "UploadBlackListSAT69B": the CSV list of the request's zip attachment
  // (process/utilities/KVX.SatList69B.h) replaces the shared 69-B list
  // (global sat_lista_negra_69b) in the command's transaction, only when
  // every CSV file of the archive reads and the last one has taxpayers; an
  // archive without CSV changes nothing ("OK"). The global parameter
  // [SAT69B] UploadEntities may name the entities allowed (comma separated;
  // empty: all). The attachment's size and the rows are limited by
  // server.ini [Limits] (SatListMaxAttachmentBytes, SatListMaxRows).
  // Logged in utilities_log with the rows before and after.
  std::string UploadBlackListSAT69B(const TRequest& request);
  // "MarkBlackListSAT69B": every CFDI of the row's Company whose sender is
  // listed takes the listed situation in Status_SAT_69B. "OK".
  std::string MarkBlackListSAT69B(const TRequest& request);
  // "Fill_BlackList_Table": a watch row (electronic_invoice_blacklist) for
  // every sender RFC, not empty, of the company's received CFDI that has
  // none yet. "OK".
  std::string Fill_BlackList_Table(const TRequest& request);
  // "SAT_BlackList_Table": each watched sender of the company found in the
  // global sat_lista_negra takes its final resolution's date; others keep
  // theirs. "OK".
  std::string SAT_BlackList_Table(const TRequest& request);

  // "SAT_CFD22Listado" (processUtilities.Cfd22Report.cpp): the monthly
  // report of the CFD 2.x documents (ECfdi20In/Eg, ECfdi22In/Eg) issued by
  // RFC Parameters_1 (the RFC's shape checked) in year Parameters_2 and
  // month Parameters_3 (whole numbers): a line per document issued in the
  // month (state "1", Status 70 or 75), then one per document cancelled in
  // it (state "0", Status 75, its cancellation date), each "|" and twelve
  // fields each closed by "|"; amounts in pesos (a foreign currency times
  // its rate) with two decimals, half away from zero; Windows-1252, CR LF
  // after every line. Named "1" + RFC + month + year + ".txt" (no leading
  // zeros) and stored zipped as an attachment of the request (File_Size its
  // kilobytes). The file is written in a working folder of the request's
  // own, removed on every path. "OK", or an error naming the parameter or
  // the document (Id) without receiver RFC, folio, UUID or date.
  std::string CFD22_SATReporteListado(const TRequest& request);

  // Rows changed per table by the command being run (for utilities_log).
  void CountChanged(const std::string& table, uint64_t rows) { changed_[table] += rows; }
  // One record changed in `table`, as the log lists it ("Id Number:previous
  // status"): written after the table's count.
  void ListChanged(const std::string& table, const std::string& record) { listed_[table].push_back(record); }

 private:
  enum class TCfdiRefresh { Taxes, Nomina, ValesDespensa };
  std::string RefreshCfdis(const TRequest& request, TCfdiRefresh refresh);
  std::string WorkRow(const std::string& id, std::string& joined);
  std::string RunCommand(const TCommandRow& row, const TRequest& request, bool& raised);
  void WriteLog(const TCommandRow& row, const TRequest& request, const std::string& answer, TDateTime start);
  std::string YearEnd(const TRequest& request, bool closing);
  size_t SetRecordsStatus(const TRequest& request, std::string_view table, const std::string& where, int status);
  std::string OpenRecord(const TRequest& request, std::string_view table, int number_at, bool typed,
                         std::string_view invalid, std::string_view missing);
  std::string ChangeRecords(const TRequest& request, std::string_view table);
  std::string ConceptStimulus(const std::string& id, bool diesel);

  TKVXUserSession* FKVXUserSession = nullptr;
  std::map<std::string, uint64_t> changed_;
  std::map<std::string, std::vector<std::string>> listed_;
};

}  // namespace kvx::process::utilities
