/*
 * Turns queued requests, each with attached workbooks, into retention payment records.
 * Execute_Bulk takes the queued ids and hands them one at a time to Import_Layout_PlanesdeRetiro,
 * which locks the request, lets ImportRecords do the work and stores its answer as the outcome.
 * ImportRecords first reads the sheets, with FindColumns matching headings to kLayout and Literal
 * converting cells, and only then writes one row to each of four tables per sheet row. Its own
 * unit of work sits inside the request's, so a refused import leaves no records while the refusal
 * itself is still saved.
 */
#include "addons/yendrix/addon_Yendrix_processUtilities.h"

#include <cmath>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "addons/common/KVX.AttachmentSheets.h"
#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Currency.h"
#include "core/KVX.DateTime.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "platform/Data.VirtualTable.h"
#include "process/KVX.CellLiteral.h"
#include "process/KVX.DocumentNumbers.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.LocalTime.h"
#include "process/KVX.ProcessContract.h"
#include "process/KVX.ProcessErrors.h"
#include "process/KVX.Request.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/KVX.UnitOfWork.h"
#include "process/retentions/KVX.Status.Retentions.h"

namespace kvx::addons {

namespace {

using process::TStatements;
using process::retentions::TRetentionRecordStatus;

constexpr char kQueueReference[] = "Taddon_Yendrix_processUtilities ";
constexpr char kReference[] = "Taddon_Yendrix_processUtilities.Import_Layout_PlanesdeRetiro";
constexpr char kCommand[] = "Layout_Yendrix_PlanesdeRetiro";
// The queue's requests, selected and locked alike.
std::string Ours() { return "[Parameters_0]=" + SQLLiteral(kCommand); }
constexpr process::TDocumentCounter kCounter = process::counters::kRetentionPayments;
constexpr char kSection[] = "YENDRIX";
constexpr char kTestReceiverKey[] = "TestReceiverRFC";
constexpr char kZipInvalid[] = "Error: Zip Invalido";
constexpr char kMissingColumn[] = "Error: Layout incorrecto falta columna ";

// The four tables a sheet row fills.
enum TTable { kMaster, kDetail, kPlan, kPlanLine, kTables };
// Indexed by TTable, so both lists must keep the same order. It is also the order of the inserts,
// which puts a parent row ahead of the rows that carry its Id.
constexpr const char* kTableNames[kTables] = {"sat_cfdi_retenciones_pagos_master", "sat_cfdi_retenciones_pagos_detail",
                                              "sat_cfdi_retenciones_pagos_retiros",
                                              "sat_cfdi_retenciones_pagos_retiros_detail"};

// How a cell becomes its column's value, and what an empty cell gives.
enum class TKind {
  Text,         // the text shown; empty: ""
  Amount,       // an amount; empty: 0
  Whole,        // a whole number; empty: 0
  WholeOrNull,  // a whole number; empty: Null (an integer column has no empty text)
  Day,          // a date; empty: the run's date
  Foreign,      // 1 for exactly "Extranjero", else 0
};

// One rule of the layout: the cell under heading `sheet` is converted as `kind` and stored in
// `column` of `table`. The two names can differ, as with RFCRecep, which goes to User_Field1.
struct TLayoutColumn {
  std::string_view sheet;
  TTable table;
  std::string_view column;
  TKind kind;
};

// FindColumns builds its field list in this order, and ImportRecords pairs the two by index. A
// heading added here must also be added to kCheckOrder, or its absence from a sheet would not be
// reported before the lookup that relies on it.
constexpr TLayoutColumn kLayout[] = {
    {"FechaExp", kMaster, "DateTime", TKind::Day},
    {"Description", kMaster, "Description", TKind::Text},
    {"CveRetenc", kMaster, "CveRetenc", TKind::Text},
    {"DescRetenc", kMaster, "DescRetenc", TKind::Text},
    {"Nacionalidad", kMaster, "Extranjero", TKind::Foreign},
    {"RFCRecep", kMaster, "User_Field1", TKind::Text},
    {"NomDenRazSocR", kMaster, "User_Field2", TKind::Text},
    {"CURPR", kMaster, "User_Field3", TKind::Text},
    {"NumRegldTrib", kMaster, "NumRegIdTrib", TKind::Text},
    {"MesIni", kMaster, "MesIni", TKind::Whole},
    {"MesFin", kMaster, "MesFin", TKind::WholeOrNull},
    {"Ejerc", kMaster, "Ejerc", TKind::WholeOrNull},
    {"montoTotOperacion", kMaster, "montoTotOperacion", TKind::Amount},
    {"montoTotGrav", kMaster, "montoTotGrav", TKind::Amount},
    {"montoTotExent", kMaster, "montoTotExent", TKind::Amount},
    {"montTotRet", kMaster, "montoTotRet", TKind::Amount},
    {"BaseRet", kDetail, "BaseRet", TKind::Amount},
    {"Impuesto", kDetail, "Impuesto", TKind::Text},
    {"montoRet", kDetail, "montoRet", TKind::Amount},
    {"TipoPagoRet", kDetail, "TipoPagoRet", TKind::Text},
    {"SistemaFinanc", kPlan, "SistemaFinanc", TKind::Text},
    {"MontTotAportAnioInmAnterior", kPlan, "MontTotAportAnioInmAnterior", TKind::Amount},
    {"MontIntRealesDevengAniooInmAnt", kPlan, "MontIntRealesDevengAniooInmAnt", TKind::Amount},
    {"HuboRetirosAnioInmAntPer", kPlan, "HuboRetirosAnioInmAntPer", TKind::Text},
    {"MontTotRetiradoAnioInmAntPer", kPlan, "MontTotRetiradoAnioInmAntPer", TKind::Amount},
    {"MontTotExentRetiradoAnioInmAnt", kPlan, "MontTotExentRetiradoAnioInmAnt", TKind::Amount},
    {"MontTotExedenteAnioInmAnt", kPlan, "MontTotExedenteAnioInmAnt", TKind::Amount},
    {"HuboRetirosAnioInmAnt", kPlan, "HuboRetirosAnioInmAnt", TKind::Text},
    {"MontTotRetiradoAnioInmAnt", kPlan, "MontTotRetiradoAnioInmAnt", TKind::Amount},
    {"NumReferencia", kPlan, "NumReferencia", TKind::Text},
    {"TipoAportacionODeposito", kPlanLine, "TipoAportacionODeposito", TKind::Text},
    {"MontAportODep", kPlanLine, "MontAportODep", TKind::Amount},
    {"RFCFiduciaria", kPlanLine, "RFCFiduciaria", TKind::Text},
};
// A position in kLayout counted from 0, so it has to change if an entry is inserted or removed
// ahead of RFCRecep.
constexpr size_t kReceiverColumn = 5;  // RFCRecep

// The order in which the headings are checked; the last one missing is the
// one the answer names (the receiver's name is checked twice).
constexpr std::string_view kCheckOrder[] = {
    "FechaExp", "Description", "CveRetenc", "DescRetenc", "Nacionalidad", "RFCRecep", "NomDenRazSocR", "CURPR",
    "NumRegldTrib", "NomDenRazSocR", "MesIni", "MesFin", "Ejerc", "montoTotOperacion", "montoTotGrav",
    "montoTotExent", "montTotRet", "BaseRet", "Impuesto", "montoRet", "TipoPagoRet", "SistemaFinanc",
    "MontTotAportAnioInmAnterior", "MontIntRealesDevengAniooInmAnt", "HuboRetirosAnioInmAntPer",
    "MontTotRetiradoAnioInmAntPer", "MontTotExentRetiradoAnioInmAnt", "MontTotExedenteAnioInmAnt",
    "HuboRetirosAnioInmAnt", "MontTotRetiradoAnioInmAnt", "NumReferencia", "TipoAportacionODeposito",
    "MontAportODep", "RFCFiduciaria"};

// Both sides of a heading comparison pass through here, so letter case and whatever TrimControls
// strips from the ends do not matter: "RFCRECEP" in a sheet matches RFCRecep.
std::string Folded(std::string_view heading) { return LowerAZ(TrimControls(heading)); }

// The sheet's field of each heading (folded), or the answer naming the last
// one missing.
std::optional<std::string> FindColumns(dac::TDataSet& sheet, std::vector<int>& fields) {
  std::map<std::string, int> by_name;
  // emplace keeps the entry already there, so when two columns fold to the same heading the
  // leftmost one is read.
  for (int f = 0; f < sheet.FieldCount(); ++f) by_name.emplace(Folded(sheet.Fields(f).FieldName()), f);
  std::optional<std::string> missing;
  for (std::string_view heading : kCheckOrder)
    if (!by_name.contains(Folded(heading))) missing = kMissingColumn + std::string(heading);
  if (missing) return missing;
  fields.clear();
  // at() finds its key because the headings of kLayout all appear in kCheckOrder, and the return
  // above has already handled a missing one.
  for (const TLayoutColumn& c : kLayout) fields.push_back(by_name.at(Folded(c.sheet)));
  return std::nullopt;
}

// A cell's SQL literal for its column; raises ERefusal naming row and column.
std::string Literal(const TLayoutColumn& c, const std::string& shown, int row, TDateTime run_day) {
  // Emptiness and conversion are judged on the trimmed text, while a refusal quotes the cell as it
  // was shown.
  const std::string_view text = TrimControls(shown);
  // Always throws, so the code after a call to it runs only when the optional holds a value.
  auto refuse = [&](const char* what) {
    throw process::ERefusal("Error: renglón " + std::to_string(row) + ", columna " + std::string(c.sheet) + ": '" +
                            shown + "' NO es " + what);
  };
  switch (c.kind) {
    case TKind::Text:
      return SQLLiteral(text);
    case TKind::Foreign:
      // Compares the untrimmed cell, case included: "extranjero" or "Extranjero " with a trailing
      // blank gives 0, and no content is refused here.
      return shown == "Extranjero" ? "1" : "0";
    case TKind::Day: {
      if (text.empty()) return SQLDateTimeLiteral(run_day);
      const std::optional<TDateTime> day = process::DateCellText(text);
      if (!day) refuse("una fecha");
      return SQLDateTimeLiteral(*day);
    }
    case TKind::Amount:
    case TKind::Whole:
    case TKind::WholeOrNull: {
      if (text.empty()) return c.kind == TKind::WholeOrNull ? "NULL" : "0";
      const std::optional<std::string> number = process::StrictAmountCellText(text);
      const std::optional<Currency> value = number ? Currency::Parse(*number) : std::nullopt;
      if (!value) refuse(c.kind == TKind::Amount ? "un importe" : "un número entero");
      if (c.kind != TKind::Amount) {
        // A remainder against the scale means there are decimals: in MesIni a value of 3.5 is
        // refused, while 3.00 passes and is written as 3.
        if (value->Raw() % Currency::kScale != 0) refuse("un número entero");
        return SQLLiteral(value->Units());
      }
      return SQLLiteral(*value);
    }
  }
  return "NULL";
}

}  // namespace

// Handles at most kRequestsPerRun requests per call; ids past that limit are dropped from this
// list untouched. Failures do not stop the loop: their answers are joined with a leading bar, so
// two of them give "|Error: a|Error: b", and "OK" is returned when there were none.
std::string Taddon_Yendrix_processUtilities::Execute_Bulk() {
  const TStatements db(*FKVXUserSession, kQueueReference, process::TAnswerForm::Plain);
  std::vector<std::string> ids = process::TRequest::QueuedIds(db, process::queue::kAddons, Ours());
  if (ids.size() > kRequestsPerRun) ids.resize(kRequestsPerRun);
  std::string failed;
  for (const std::string& id : ids) {
    const std::string answer = Import_Layout_PlanesdeRetiro(id);
    // An empty answer means the request could not be locked because it was taken meanwhile, which
    // does not count as a failure.
    if (!answer.empty() && !IsOk(answer)) failed += "|" + answer;
  }
  return failed.empty() ? "OK" : failed;
}

// Returns the answer stored on the request, or an empty text when the lock was not obtained. The
// lock is taken inside the unit of work and the outcome is written before the commit, so an
// exception that leaves this method commits neither records nor outcome.
std::string Taddon_Yendrix_processUtilities::Import_Layout_PlanesdeRetiro(const std::string& vid) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kReference, process::TAnswerForm::Plain);
  // The request's numbers, records and outcome land together.
  process::TUnitOfWork work(s, "yendrix_request");
  std::optional<process::TRequest> request = process::TRequest::LockQueued(db, vid, process::queue::kAddons, Ours());
  if (!request) return "";  // taken meanwhile: not locked
  const bool test = UpperAZ(TrimControls(request->Text(1))) == "TEST";
  // The inner unit of work ends inside this call, before Finish runs. A refusal returned by
  // ImportRecords therefore drops its records first, and the answer is then saved by the outer
  // commit.
  const std::string answer =
      process::GuardRow([&] { return ImportRecords(vid, request->Company(), test); });
  request->Finish(db, answer);
  work.Commit();
  return answer;
}

// Works in two passes: the first fills `rows` from all workbooks, the second numbers and inserts
// them. Any return before records.Commit() abandons the whole request, so one bad cell in the last
// workbook also holds back the rows of the earlier ones.
std::string Taddon_Yendrix_processUtilities::ImportRecords(const std::string& vid, const std::string& company,
                                                           bool test) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kReference, process::TAnswerForm::Plain);
  std::string test_rfc;
  if (test) {
    // Read before the attachments are opened, so a test run without its receiver setting ends at
    // once with an answer naming the missing parameter.
    test_rfc = std::string(TrimControls(s.ParametersDatabaseReadAsIs(kSection, kTestReceiverKey, "")));
    if (test_rfc.empty()) return "Error: falta el parámetro [" + std::string(kSection) + "] " + kTestReceiverKey;
  }

  // Undone whole when a workbook fails or anything raises.
  process::TUnitOfWork records(s, "yendrix_records");
  // The same object extracts the files and then reads them: ConnectXLS selects the workbook that
  // the following FillDatasetXLS loads.
  common::TAttachmentSheets road(s);
  std::vector<common::TAttachmentWorkbook> workbooks;
  try {
    workbooks = road.ExtractAttachmentSheets(vid, common::kWorkbookExtensions, kReference);
  } catch (const process::ERefusal& e) {
    return e.what() == std::string_view(common::kInvalidZip) ? kZipInvalid : e.what();
  }
  // floor drops the time of day, so 45000.75 becomes 45000. It is taken once, giving all empty
  // date cells of the request the same day even if the run passes midnight.
  const TDateTime run_day = std::floor(process::CfdiNow(s));
  // Every workbook is read and every cell converted before anything is
  // written, so a refused request writes nothing.
  struct TRecordRow {
    // One column list per TTable value, holding the sheet's values until the second pass puts the
    // keys in front.
    TSQLColumns columns[kTables];
    std::string rfc;
  };
  std::vector<TRecordRow> rows;
  for (const common::TAttachmentWorkbook& book : workbooks) {
    // The file name is added to an answer only when there is more than one workbook to tell apart.
    const std::string named = workbooks.size() > 1 ? " (archivo " + book.name + ")" : "";
    if (!road.ConnectXLS(book.path)) return "Error: No se puede abrir el archivo: " + book.name;
    dac::TVirtualTable sheet;
    const std::string read = road.FillDatasetXLS(true, sheet, "", 0);
    if (!IsExactlyOk(read)) return read + named;
    std::vector<int> fields;
    if (std::optional<std::string> missing = FindColumns(sheet, fields)) return *missing + named;

    // Counts as the spreadsheet does, with the headings as row 1. The increment comes before the
    // conversion, so an error in the first record names row 2.
    int row = 1;
    for (sheet.First(); !sheet.Eof(); sheet.Next()) {
      ++row;
      TRecordRow& r = rows.emplace_back();
      try {
        for (size_t i = 0; i < std::size(kLayout); ++i)
          r.columns[kLayout[i].table].push_back(
              {std::string(kLayout[i].column), Literal(kLayout[i], sheet.Fields(fields[i]).AsString(), row, run_day)});
      } catch (const process::ERefusal& e) {
        return e.what() + named;
      }
      // A test run changes only the RFC used to look up the receiver; User_Field1 has already
      // taken the sheet's own value.
      r.rfc = test ? test_rfc : std::string(TrimControls(sheet.Fields(fields[kReceiverColumn]).AsString()));
    }
  }

  for (TRecordRow& r : rows) {
    TSQLColumns* columns = r.columns;
    const std::string& rfc = r.rfc;
    std::string receiver;
    // A blank RFC skips the look-up, and one that matches no contact leaves `receiver` empty.
    // Neither refuses the request: the record is still written, with status Failed and an empty
    // receiver Id.
    if (!rfc.empty()) {
      dac::TUniQuery contact;
      db.Select(contact, "SELECT [Id] FROM *database*.[contacts_legal_entities] WHERE [Tax_Id]=" + SQLLiteral(rfc) +
                             " AND [Company]=" + SQLLiteral(company) + " ORDER BY [Id] LIMIT 1");
      if (!contact.IsEmpty()) receiver = process::fields::Text(contact, "Id");
    }
    const int64_t number = process::NextDocumentNumber(db, company, kCounter);
    // Test records get status Failed even when the test receiver is found, so Released is reached
    // only by a normal run with a known receiver.
    const bool ready = !test && !receiver.empty();

    // These two Ids are kept in variables because other rows refer to them: the detail and the
    // plan point to the master, and the plan line points to the plan.
    const std::string master = s.NewId10(), plan = s.NewId10();
    // Generated columns go ahead of those from the sheet. User_Field4 keeps the request's id,
    // which ties the record back to the request that brought it.
    columns[kMaster].insert(
        columns[kMaster].begin(),
        {{"Id", SQLLiteral(master)},
         {"Company", SQLLiteral(company)},
         {"Type_Code", "'RetPa'"},
         {"Number", SQLLiteral(number)},
         {"Receptor_Contact_Legal_Entity_Id", SQLLiteral(receiver)},
         {"User_Field4", SQLLiteral(vid)},
         {"RetirosActivos", "1"},
         {"Status", SQLLiteral(ready ? TRetentionRecordStatus::Released : TRetentionRecordStatus::Failed)}});
    columns[kDetail].insert(columns[kDetail].begin(), {{"Id", SQLLiteral(s.NewId10())},
                                                      {"Company", SQLLiteral(company)},
                                                      {"Sat_Cfdi_Retenciones_Pagos_Id", SQLLiteral(master)}});
    columns[kPlan].insert(columns[kPlan].begin(), {{"Id", SQLLiteral(plan)},
                                                  {"Company", SQLLiteral(company)},
                                                  {"sat_cfdi_retenciones_pagos_Id", SQLLiteral(master)}});
    columns[kPlanLine].insert(columns[kPlanLine].begin(),
                              {{"Id", SQLLiteral(s.NewId10())},
                               {"Company", SQLLiteral(company)},
                               {"sat_cfdi_retenciones_pagos_retiros_Id", SQLLiteral(plan)}});
    for (int t = 0; t < kTables; ++t) db.Execute(SQLInsertStatement(kTableNames[t], columns[t]));
  }
  // Reached only when all rows of all workbooks have been inserted. The records become final with
  // the caller's commit, together with the request's outcome.
  records.Commit();
  if (test)
    return "OK: corrida de prueba: " + std::to_string(rows.size()) + " registros en estado 9 con el receptor de prueba " +
           test_rfc + "; no se timbran";
  return "OK";
}

}  // namespace kvx::addons
