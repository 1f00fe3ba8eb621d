// Taddon_ekvo_processUtilities: the Ekvo add-on's utilities queue. One run
// works, in this order, the users' requests to approve a range of days
// ("Addons" rows, Parameters_0 "EKVO-APROBAR-MASTER-OP" or the refused
// "EKVO-APROBAR-LOTE-OP"), the daily-operation deliveries of the client's
// operations system ("WEBSERVICE-VARTEL", a zip of workbooks attached) and
// the bank transactions waiting in `bank_transaction_master`.
//
// A delivery is one unit of work: the request is read under its lock at 10,
// its workbooks are read through the add-ons' workbook road
// (addons/common/KVX.AttachmentSheets.h) and every sheet row's operation is
// stored into the day row (`xx_operacion_diaria`) of its branch, day and pawn
// line (addon_ekvo_processUtilities.Operations.h); the day rows and the
// request's outcome commit together. Any failure (a workbook that does not
// open or read, a branch number that is no whole number or no branch of the
// company, a day or an amount that does not read, a failed statement) undoes
// every day row of the request and ends it 9 with a text naming the
// workbook and the sheet row; a lost link leaves it queued with nothing
// written.
//
// Day rows: the rows the request made before and that are still below 10
// are removed first, so a request worked again counts its amounts once; for
// each branch and day, the rows of the lines the branch works are made at 0
// ("Carga WebService", TIPO_VARTEL 1 on "Alhajas") unless one of the line is
// kept: one of this request at 10 or more, or one of another request above
// 10 (one of another request at 10 or below is removed and made again). Only
// rows below 10 take the file's amounts; an operation whose line has no row
// is left out.
//
// An approval request whose dates pass the checks approves the company's
// day rows of the range (ApproveBulkOP: each row checked by
// TEKVO_Utilities::ApproveOP and its approval committed before the next, so
// the next day sees it), then writes the refused days (RefuseDays) and
// brings the day masters up to date (ApproveBulkOP_Master), which commit
// with the request's outcome, 70. A statement the database refuses (or a
// value that does not read) ends the request 9 with the server's reason:
// the days approved before it stay approved, the day it ended on is refused
// with that reason, the masters follow what stands. A lost link leaves the
// request queued with nothing of its pass: the next run ends it as a clean
// run does, each refusal logged once. A waiting bank transaction is
// applied whole or not at all (ApplyBankTransactions), its outcome in the
// same transaction; at most 150 a run, in `Id` order. A header queued again
// applies none of its lines twice.
//
// Thread safety: an object belongs to the entity worker's thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "addons/ekvo/addon_ekvo_processUtilities.Operations.h"
#include "core/KVX.DateTime.h"

namespace dac {
class TVirtualTable;
}

namespace kvx {
class TKVXUserSession;
}

namespace kvx::addons::common {
class TAttachmentSheets;
}

namespace kvx::addons::ekvo {

// The commands of the queue (`Parameters_0` of its "Addons" rows): fixed
// texts the front end writes.
inline constexpr std::string_view kApproveMasterCommand = "EKVO-APROBAR-MASTER-OP";
inline constexpr std::string_view kApproveBatchCommand = "EKVO-APROBAR-LOTE-OP";
inline constexpr std::string_view kLoadDeliveryCommand = "WEBSERVICE-VARTEL";

// A bank header's answer when lines of it were applied before (it was
// queued again): the header is done, these lines are named after the text.
inline constexpr std::string_view kBankLinesAlreadyApplied = "OK | Renglones ya aplicados, no se aplican de nuevo: ";

// The entity-database settings of the add-on.
inline constexpr std::string_view kSettingsSection = "EKVO";
inline constexpr std::string_view kInterestWindowFromKey = "InterestWindowFrom";
inline constexpr std::string_view kInterestWindowToKey = "InterestWindowTo";

// The check of an approval request's dates (Parameters_1 and Parameters_2,
// eight digits year, month, day): "OK", or "Error: Fecha Desde" or "Error:
// Fecha Hasta" (the last bad one) for a text whose parts are no whole
// numbers or no day, "Error: Mes Desde-Hasta debe ser igual", "Error: Año
// Desde-Hasta debe ser igual".
std::string ApprovalDatesAnswer(std::string_view first_day, std::string_view last_day);

class Taddon_ekvo_processUtilities {
 public:
  Taddon_ekvo_processUtilities();
  ~Taddon_ekvo_processUtilities();
  Taddon_ekvo_processUtilities(const Taddon_ekvo_processUtilities&) = delete;
  Taddon_ekvo_processUtilities& operator=(const Taddon_ekvo_processUtilities&) = delete;

  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // Works the three queues; answers "" (every outcome is written into the
  // rows). A lost database link or a statement of the queue that fails
  // raises, leaving the rows not yet worked queued.
  std::string Execute_Bulk();

  // Loads the delivery of request `Id` into the day rows, inside the
  // caller's unit of work when there is one (a savepoint), else in one of
  // its own. `answer` goes out "OK" (everything stored) or as the failure
  // (nothing stored): the database's answer or "Error: No recs" for the
  // request; "Archivo ZIP Inválido..." or a limit's text for the archive;
  // "No se puede abrir el archivo de Excel " + workbook; the sheet reading's
  // text + " (archivo <workbook>)"; "Error: Num_suc_original <n> no existe.
  // Ln.<n>" or "Error: Num_suc_original '<text>' no es un número entero.
  // Ln.<n>" + " (archivo <workbook>)"; "**¡ERROR!** carga de archivo " + the
  // cause (column and text, or the statement's answer) + ". Ln.<n> (archivo
  // <workbook>)". Ln. counts the sheet's records (its non-blank rows below
  // the headings) from 1. Raises only for a lost link.
  void WebServiceProcessFile(std::string& answer, const std::string& Id);

  // A day row that failed its check, for RefuseDays: its id, the check's
  // log and the ledger clock's time of the check.
  struct TDayRefusal {
    std::string id, log;
    TDateTime when = 0;
  };

  // Approves, in branch, day and pawn-line order, the company's day rows of
  // the range (eight-digit days, checked) and of `branch` when it is not
  // blank, that are below 10 in STATUS_REPORTES: 10 with "BULK" and the
  // check's differences, each row in a unit of work of its own. A row that
  // fails its check is added to `refusals` and left as it was, for the
  // caller to write with its own outcome. Answers "OK", or "Error: " + the
  // server's reason (process::FailureMessage) for what ended the run: the
  // rows before it stay approved, the row it ended on, its check undone, is
  // added to `refusals` with that reason as its log. A lost link raises.
  std::string ApproveBulkOP(const std::string& branch, const std::string& company, const std::string& first_day,
                            const std::string& last_day, std::vector<TDayRefusal>& refusals);

  // Writes each refusal: STATUS_REPORTES 9, TIPO_APROBACION '' and the log
  // appended to LOG after "Usuario... Aprobación Masiva" and the time
  // ("yyyy-mm-dd hh:nn:ss", LAST_EDIT_* the same). On the caller's unit of
  // work; a failed statement raises.
  void RefuseDays(const std::vector<TDayRefusal>& refusals);

  // Brings the range's day rows and day masters up to date: approved rows
  // at STATUS 0 move to 10; every active branch of the company (or
  // `branch`) gets its master for each day; each master's STATUS_REPORTES
  // (the day's approved lines: 9 while a line the branch works has none),
  // STATUS_CAJA (the highest cash-closing status but "Prendarios"),
  // STATUS_CFDIs (raised to 70 once a day row has its sales document) and
  // STATUS (the lower of the first two, at most 99) follow. Runs on the
  // caller's unit of work; a failed statement raises.
  void ApproveBulkOP_Master(const std::string& branch, const std::string& company, const std::string& first_day,
                            const std::string& last_day);

  // Applies the lines of bank transaction `id`, in `Id` order, to their
  // accounts: each line takes the next number and carries the balance of
  // its account's current line (the applied one, Status 70 and
  // Record_Cancelled 0), which it replaces. A line already applied (its
  // header queued again) is skipped, never applied twice. On the caller's
  // unit of work. Answers "OK", kBankLinesAlreadyApplied followed by the
  // skipped lines' ids (", " between them; the others applied), "Error: No
  // recs", "Error: la cuenta <id> tiene <n> renglones vigentes" or "Error
  // en el proceso: " + the cause; on an answer not beginning "OK" the
  // caller rolls the lines back. A lost link raises.
  std::string ApplyBankTransactions(const std::string& id);

  // Opens a workbook of the current delivery as the one ReadOperationSheet
  // reads; false when it is missing, damaged or no workbook. Only while
  // WebServiceProcessFile runs.
  bool OpenOperationWorkbook(const std::string& FileName);

  // The first sheet of the open workbook into `table`: one text field per
  // column named by row 1 ("XYZ1", "XYZ2"... for empty headings), one record
  // per non-blank row, the texts as shown when `formatted`, nothing cut.
  // `answer` goes out "OK" or as the road's text (the sheet reading's
  // "Error al leer la información del archivo. Renglón: ..." or a limit's).
  void ReadOperationSheet(std::string& answer, bool formatted, dac::TVirtualTable& table);

 private:
  TKVXUserSession* FKVXUserSession = nullptr;
  // The workbook road of the delivery being loaded (it holds the workbook
  // being read and the request's work folder, removed with it).
  std::unique_ptr<common::TAttachmentSheets> Xls;
  // The in-memory table of the sheet being loaded.
  std::unique_ptr<dac::TVirtualTable> datasetExcel;
};

}  // namespace kvx::addons::ekvo
