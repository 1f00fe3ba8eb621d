// Map: the command table (keyword, arguments, command, write-back rule,
// joined, logged), the queue pass (Execute_Bulk, WorkRow), a command run in
// its frame (RunCommand), the destructive commands' log (WriteLog).
#include "process/utilities/processUtilities.h"

#include <array>
#include <memory>
#include <string_view>

#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.ServerIni.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.EventLog.h"
#include "process/KVX.ProcessContract.h"
#include "process/KVX.Request.h"
#include "process/KVX.RequestFrame.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/KVX.Status.Process.h"
#include "process/KVX.UnitOfWork.h"
#include "process/cfdis/processCFDIs.h"
#include "process/cfdis/processItems.h"
#include "process/emission/process.Cfdi.Cancel.h"
#include "process/journals/processGLEntryJournals.h"
#include "process/multicurrency/processMultiCurrencies.h"
#include "process/payroll/processPayroll.h"
#include "process/treasury/processTreasury.h"

namespace kvx::process::utilities {

// What the processor passes to a command (all commands are given the row;
// most read their own arguments from it).
enum class TArguments {
  Nothing,
  Id,
  Company,            // the row's Company, which must be given
  CompanyParameters,  // Company, Parameters_1..3 as texts
  ApplyPP,            // Company, Parameters_1, Status, Id, Parameters_2, Parameters_3
  PayOff,             // Parameters_1, Parameters_2 as an amount, Parameters_3, Company
};

// A command of the table: nullptr where the command is not part of this
// server yet (its keyword is answered like an unknown one).
using TCommand = std::string (*)(TProcessUtilities&, const TRequest&);

struct TCommandRow {
  std::string_view keyword;  // Parameters_0, matched exactly
  TArguments arguments;
  TCommand command;
  TWriteBack rule;
  bool joined;  // its error answers join Execute_Bulk's answer
  bool logged;  // destructive: a utilities_log row
  // The command commits its progress as it goes ("Test-Thread"): it runs
  // outside the row's transaction, and its row's outcome is written after.
  bool progress = false;
};

namespace {

constexpr std::string_view kReference = "TProcessUtilities";

// The answers of rows without a command. Read by the front end: fixed texts.
constexpr std::string_view kEmptyKeyword = "Param0=NULL";
constexpr std::string_view kUnknownKeyword = "Parameters_0 = null";

template <class P>
std::unique_ptr<P> Made(TProcessUtilities& u) {
  auto p = std::make_unique<P>();
  p->SetKVXUserSession(u.KVXUserSession());
  return p;
}

// Commands of other processes, given the row's Id.
template <class P, std::string (P::*Op)(const std::string&)>
std::string ById(TProcessUtilities& u, const TRequest& r) {
  return (Made<P>(u).get()->*Op)(r.Id());
}

// The item-alias commands answer nothing: they write their row.
template <void (cfdis::TprocessItems::*Op)(const std::string&)>
std::string ItemsById(TProcessUtilities& u, const TRequest& r) {
  (Made<cfdis::TprocessItems>(u).get()->*Op)(r.Id());
  return "OK";
}

template <std::string (TProcessUtilities::*Op)(const TRequest&)>
std::string Own(TProcessUtilities& u, const TRequest& r) {
  return (u.*Op)(r);
}

// "TreasuryPayOffAdjustment": the tolerance must read as an amount and the
// company be given; refused before anything runs.
std::string PayOff(TProcessUtilities& u, const TRequest& r) {
  const std::optional<Currency> tolerance = r.Amount(2);
  if (!tolerance) return "Error: Parameters_2 no es un importe válido: '" + r.Text(2) + "'";
  return Made<treasury::TProcessTreasury>(u)->Treasury_PayOff_Adjustment(r.Text(1), *tolerance, r.Text(3),
                                                                        r.Company());
}

// "FILLTAXES": a standing request. Each pass writes its answer and time and
// leaves the row pending; an error ends it at 9.
std::string FillTaxes(TProcessUtilities& u, const TRequest& r) {
  const std::string answer = u.FillSalesTax(r.Company());
  TKVXUserSession& s = *u.KVXUserSession();
  const TStatements db(s, kReference, TAnswerForm::Plain);
  if (!IsOk(answer)) {
    r.Finish(db, answer);
    return answer;
  }
  r.Touch(db, answer);
  return answer;
}

// "PSI-CALC-IVA-IEPS-ISR": the company, the type and the two days.
std::string CalcTaxTotals(TProcessUtilities& u, const TRequest& r) {
  return u.CalcIVA_IEPS_ISR(r.Company(), r.Text(1), r.Text(2), r.Text(3));
}

// "APPLY-PP-PI": the company, the type, the step, the row and the two days.
std::string ApplyPaidAmounts(TProcessUtilities& u, const TRequest& r) {
  return u.ApplyPP_to_PI(r.Company(), r.Text(1), r.Status(), r.Id(), r.Text(2), r.Text(3));
}

// "CFDIsUpdateCombustibleInvoiceDetail": the front end names the CFDI by the
// request's own Id.
std::string FuelLinesOfRequestId(TProcessUtilities& u, const TRequest& r) {
  return u.CFDIs_Update_SumarizadoGasolinaInvoiceDetail(r.Id());
}

// "SYNCCONTACTS" runs nothing: a row left pending would stay so for ever.
std::string NoOperation(TProcessUtilities&, const TRequest&) {
  return "Error: SYNCCONTACTS no tiene operación en este servidor";
}

using TA = TArguments;
using TW = TWriteBack;
using cfdis::TProcessCFDIs;
using cfdis::TprocessItems;
using emission::TProcessCfdiCancel;
using journals::TprocessGLEntryJournals;
using multicurrency::TprocessMultiCurrencies;
using payroll::TProcessPayroll;
using treasury::TProcessTreasury;
using U = TProcessUtilities;

// The keywords in the order they are tested. Keywords are the front end's:
// fixed texts, spelled as the system has them ("Test-Runing").
constexpr std::array<TCommandRow, 56> kCommands = {{
    {"SYNCCONTACTS", TA::Nothing, NoOperation, TW::Judge, false, false},
    {"SYNCZLKGLAUX", TA::Id, Own<&U::SyncZelkor_to_VYX_GL_AUx>, TW::ByCommand, true, false},
    {"FILLTAXES", TA::Company, FillTaxes, TW::ByCommand, true, false},
    {"PSI-CALC-IVA-IEPS-ISR", TA::CompanyParameters, CalcTaxTotals, TW::Judge, false, false},
    {"APPLY-PP-PI", TA::ApplyPP, ApplyPaidAmounts, TW::ByCommand, false, false},
    {"Test-Thread", TA::Id, Own<&U::TestThread>, TW::Close, true, false, true},
    {"Test-Runing", TA::Id, Own<&U::TestServerRunning>, TW::Close, true, false},
    {"Open-GL", TA::Id, Own<&U::OpenGLJournal>, TW::Judge, true, true},
    {"Open-EX", TA::Id, Own<&U::OpenExpense>, TW::Judge, true, true},
    {"Open-PY", TA::Id, Own<&U::OpenPaycheck>, TW::Judge, true, true},
    {"Change-EX", TA::Id, Own<&U::ChangeExpenses>, TW::Judge, true, true},
    {"Open-PS", TA::Id, Own<&U::OpenPSDocument>, TW::Judge, true, true},
    {"Change-PS", TA::Id, Own<&U::ChangePSDocuments>, TW::Judge, true, true},
    {"Open-TPC", TA::Id, Own<&U::OpenTreasuryDocument>, TW::Judge, true, true},
    {"Clean-TaxId", TA::Id, Own<&U::CleanTaxIds>, TW::Close, true, true},
    {"Process-On", TA::Id, Own<&U::SetProcessServerSwitch>, TW::Close, true, true},
    {"Process-Off", TA::Id, Own<&U::SetProcessServerSwitch>, TW::Close, true, true},
    {"DeleteJETransactions", TA::Id, Own<&U::DeleteJETransactions>, TW::Close, true, true},
    {"Clear-Balance", TA::Id, Own<&U::ClearBalance>, TW::Close, true, true},
    {"CFDIsUpdateNomina", TA::Id, Own<&U::CFDIs_Update_Nomina>, TW::Close, true, false},
    {"CFDIsUpdateCombustibles", TA::Id, Own<&U::CFDIs_Update_Combustibles>, TW::CloseOnOk, true, false},
    {"CFDIsUpdateComplementoPago", TA::Id, ById<TProcessCFDIs, &TProcessCFDIs::CFDIs_Update_ComplementoPago_Bulk>,
     TW::Judge, true, false},
    {"CFDIsUpdateRelacionados", TA::Id, ById<TProcessCFDIs, &TProcessCFDIs::CFDIs_Update_Relacionados_Bulk>,
     TW::Judge, true, false},
    {"CFDIsUpdateSumarizadoCombustibles", TA::Id, Own<&U::CFDIs_Update_SumarizadoComplementoGasolina>,
     TW::CloseOnOk, true, false},
    {"Calcula_Cuotas_Combustibles", TA::Id, Own<&U::CFDIs_Calcula_Cuotas_Combustibles>, TW::CloseOnOk, true, false},
    {"CFDIsUpdateCombustibleInvoiceDetail", TA::Id, FuelLinesOfRequestId, TW::Close, true, false},
    {"CFDIsUpdateValesDespensa", TA::Id, Own<&U::CFDIs_Update_ValesDespensa>, TW::Close, true, false},
    {"CFDIsUpdateTaxes", TA::Id, Own<&U::CFDIs_Update_Taxes>, TW::Judge, true, false},
    {"GLYearEnd", TA::Id, Own<&U::GLYearEnd>, TW::Judge, true, false},
    {"GLYearEndEarning", TA::Id, Own<&U::GLYearEndEarning>, TW::Judge, true, false},
    {"UploadBlackListSAT69B", TA::Id, Own<&U::UploadBlackListSAT69B>, TW::Judge, true, true},
    {"MarkBlackListSAT69B", TA::Id, Own<&U::MarkBlackListSAT69B>, TW::Judge, true, false},
    {"Fill_BlackList_Table", TA::Id, Own<&U::Fill_BlackList_Table>, TW::Judge, true, false},
    {"SAT_BlackList_Table", TA::Id, Own<&U::SAT_BlackList_Table>, TW::Judge, true, false},
    {"SAT_CFD22Listado", TA::Id, Own<&U::CFD22_SATReporteListado>, TW::Judge, true, false},
    {"ADD_XML_ALIAS_CODE", TA::Id, ItemsById<&TprocessItems::Execute_XML_Alias_bulk>, TW::TimeOnly, false, false},
    {"FILL_PURCHASES_SALES_ITEMS_ALIAS", TA::Id, ItemsById<&TprocessItems::Fill_Purchases_Item_Alias>, TW::TimeOnly,
     false, false},
    {"GLReportingExchange", TA::Id, ById<TprocessGLEntryJournals, &TprocessGLEntryJournals::UpdateGLReportingExchange>,
     TW::Judge, true, false},
    {"UpdateCurrencyExchange", TA::Id,
     ById<TprocessMultiCurrencies, &TprocessMultiCurrencies::UpdateCurrencyExchangePS>, TW::Judge, true, true},
    {"CopyJournals", TA::Id, Own<&U::CopyJournals>, TW::Judge, true, true},
    {"MOVIMIENTOS_SUA_IMSS", TA::Id, ById<TProcessPayroll, &TProcessPayroll::Modificaciones_SUA_IMSS_File>, TW::Judge,
     true, false},
    {"ALTA_IMSS", TA::Id, ById<TProcessPayroll, &TProcessPayroll::AltaIMSS_File>, TW::Judge, true, false},
    {"BAJA_IMSS", TA::Id, ById<TProcessPayroll, &TProcessPayroll::BajaIMSS_File>, TW::Judge, true, false},
    {"MODIFICACION_IMSS", TA::Id, ById<TProcessPayroll, &TProcessPayroll::ModificacionIMSS_File>, TW::Judge, true,
     false},
    {"MODIFICACION_SALARIOS", TA::Id, ById<TProcessPayroll, &TProcessPayroll::Wage_modification_process>, TW::Judge,
     true, false},
    {"Calcula_SDI", TA::Id, ById<TProcessPayroll, &TProcessPayroll::Execute_Bulk_Employee_SDI>, TW::Judge, true,
     false},
    {"Calc_Balance_Statement", TA::Id, ById<TProcessTreasury, &TProcessTreasury::Treasury_Calc_Balance_Statement>,
     TW::Judge, true, false},
    {"TreasuryPayOffAdjustment", TA::PayOff, PayOff, TW::Judge, true, false},
    {"Treasury_Statement", TA::Id, ById<TProcessTreasury, &TProcessTreasury::Treasury_Statement_Process>, TW::Judge,
     true, false},
    {"Treasury_Commissions", TA::Id, ById<TProcessTreasury, &TProcessTreasury::Treasury_GL_Commissions>, TW::Judge,
     true, false},
    {"Treasury_Interest_Income", TA::Id, ById<TProcessTreasury, &TProcessTreasury::Treasury_GL_Interest_Income>,
     TW::Judge, true, false},
    {"Treasury_Investment_WithDrawal", TA::Id,
     ById<TProcessTreasury, &TProcessTreasury::Treasury_GL_Investment_WithDrawal>, TW::Judge, true, false},
    {"Statement_Link_Documents", TA::Id, ById<TProcessTreasury, &TProcessTreasury::Treasury_Statement_Contact>,
     TW::Judge, true, false},
    {"Statement_Link_Amount_Documents", TA::Id,
     ById<TProcessTreasury, &TProcessTreasury::Treasury_Statement_Amount_Documents>, TW::Judge, true, false},
    {"UpdateTableCurrenciesExchanges", TA::Id,
     ById<TprocessMultiCurrencies, &TprocessMultiCurrencies::UpdateTableCurrenciesExchanges>, TW::Judge, true, true},
    {"StatusWSSAT", TA::Id, ById<TProcessCfdiCancel, &TProcessCfdiCancel::ProcessConsultaCfdiSATService>, TW::Judge,
     true, false},
}};

const TCommandRow* FindCommand(std::string_view keyword) {
  for (const TCommandRow& row : kCommands)
    if (row.keyword == keyword) return &row;
  return nullptr;
}

// The queue's rows: pending at 10 to 13 alike.
const TRequestSelection kPending{std::string(queue::kUtils),
                                 {TProcessStatus::Queued, TProcessStatus::StepOne, TProcessStatus::StepTwo,
                                  TProcessStatus::StepThree}};

bool IsPending(int64_t status) {
  return status == StatusValue(TProcessStatus::Queued) || status == StatusValue(TProcessStatus::StepOne) ||
         status == StatusValue(TProcessStatus::StepTwo) || status == StatusValue(TProcessStatus::StepThree);
}

bool TakesCompany(TArguments a) {
  return a == TArguments::Company || a == TArguments::CompanyParameters || a == TArguments::ApplyPP ||
         a == TArguments::PayOff;
}

}  // namespace

bool WritesOutcome(TWriteBack rule, std::string_view answer) {
  switch (rule) {
    case TWriteBack::Judge:
    case TWriteBack::Close:
      return true;
    case TWriteBack::CloseOnOk:
      // The progress answers mean "more to do": the row stays pending for
      // the next pass. Fixed texts of the commands that give them.
      return answer != "PROCESANDO REGISTROS" && answer != "Pending";
    case TWriteBack::TimeOnly:
    case TWriteBack::ByCommand:
      return false;
  }
  return true;
}

std::string TProcessUtilities::Execute_Bulk() {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kReference, TAnswerForm::Plain);
  const std::vector<std::string> ids = TRequest::Selected(db, kPending);
  std::string joined;
  for (const std::string& id : ids) {
    // A row whose outcome cannot be written stays pending (its work rolled
    // back); the rows after it are still worked.
    const std::string failed = GuardRow([&] {
      WorkRow(id, joined);
      return std::string();
    });
    if (failed.empty()) continue;
    eventlog::Log("TProcessUtilities " + s.EntityId() + " " + id + ": " + failed, "Error");
    joined += "|" + failed;
  }
  return joined.empty() ? "OK" : joined;
}

std::string TProcessUtilities::WorkRow(const std::string& id, std::string& joined) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kReference, TAnswerForm::Plain);
  const TDateTime start = s.Now();
  {
    const std::optional<TRequest> look = TRequest::Read(db, id);
    const TCommandRow* row = look ? FindCommand(look->Text(0)) : nullptr;
    if (row != nullptr && row->progress && look->Type() == queue::kUtils && IsPending(look->Status())) {
      const std::string answer = GuardRow([&] { return row->command(*this, *look); });
      TUnitOfWork work(s, "utilities");
      look->Finish(db, answer);
      work.Commit();
      if (row->joined && !IsOk(answer)) joined += "|" + answer;
      return answer;
    }
  }
  std::string answer;
  const TCommandRow* ran = nullptr;
  const auto work = [&](const TRequest& request) -> std::optional<std::string> {
    const std::string& keyword = request.Text(0);
    if (keyword.empty()) return answer = std::string(kEmptyKeyword);
    const TCommandRow* row = FindCommand(keyword);
    if (row == nullptr || row->command == nullptr) return answer = std::string(kUnknownKeyword);
    ran = row;
    bool raised = false;
    if (TakesCompany(row->arguments) && TrimControls(request.Company()).empty()) {
      answer = "Error: Falta la empresa (Company) del comando " + keyword;
      raised = true;  // refused: judged below like a command that raised
    } else {
      answer = RunCommand(*row, request, raised);
    }
    if (row->logged) WriteLog(*row, request, answer, start);
    // A command that raised, or was refused before it ran, ends its row
    // whatever its rule: left pending it would fail again on every pass.
    const TWriteBack rule = raised ? TWriteBack::Judge : row->rule;
    if (WritesOutcome(rule, answer)) return answer;
    if (rule == TWriteBack::TimeOnly) request.Touch(db);
    return std::nullopt;
  };
  bool finished = false;  // the work ran to its end
  const std::optional<std::string> written =
      RunRequest(s, db, id, kPending, TRequestFrame{"utilities"}, [&](const TRequest& request) {
        std::optional<std::string> outcome = work(request);
        finished = true;
        return outcome;
      });
  // A work that raised after its command answered (its log could not be
  // written) was undone and its row ended with the failure: that failure is
  // the row's answer, joined whatever the keyword, as a pass's failure.
  if (written && !written->empty() && !finished) {
    answer = *written;
    joined += "|" + answer;
    return answer;
  }
  if (ran != nullptr && ran->joined && !IsOk(answer)) joined += "|" + answer;
  return answer;
}

std::string TProcessUtilities::RunCommand(const TCommandRow& row, const TRequest& request, bool& raised) {
  TKVXUserSession& s = *FKVXUserSession;
  changed_.clear();
  listed_.clear();
  raised = true;
  std::string answer = GuardRow([&] {
    TUnitOfWork command(s, "utilities_command");
    std::string a = row.command(*this, request);
    command.Commit();
    raised = false;
    return a;
  });
  if (raised) {  // rolled back
    changed_.clear();
    listed_.clear();
  }
  return answer;
}

void TProcessUtilities::WriteLog(const TCommandRow& row, const TRequest& request, const std::string& answer,
                                 TDateTime start) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kReference, TAnswerForm::Plain);
  dac::TUniQuery q;
  db.Select(q, "SELECT [Request_DateTime] FROM *database*.[process] WHERE [Id]=" + SQLLiteral(request.Id()));
  std::string parameters;
  for (int n = 1; n <= 4; ++n)
    if (!request.Text(n).empty())
      parameters += (parameters.empty() ? "" : "; ") + ("Parameters_" + std::to_string(n)) + "=" + request.Text(n);
  std::string changed;
  for (const auto& [table, rows] : changed_) {
    changed += (changed.empty() ? "" : "; ") + table + "=" + std::to_string(rows);
    const auto listed = listed_.find(table);
    if (listed != listed_.end())
      for (size_t i = 0; i < listed->second.size(); ++i) changed += (i == 0 ? ": " : ", ") + listed->second[i];
  }
  const std::string dir = s.KVXServerController ? s.KVXServerController->ConfigDirectory : "";
  TSQLColumns columns = {
      {"Id", SQLLiteral(s.NewId10())},
      {"Process_Id", SQLLiteral(request.Id())},
      {"Company", SQLLiteral(request.Company())},
      {"Entity_Id", SQLLiteral(s.EntityId())},
      {"Server_Number", SQLLiteral(server_ini::ReadNumber(server_ini::ServerIniPath(dir)))},
      {"Keyword", SQLLiteral(row.keyword)},
      {"Parameters", SQLLiteral(parameters)},
      {"Rows_Changed", SQLLiteral(changed)},
      {"Answer", SQLLiteral(Utf8LeftBytes(answer, TRequest::kInfoBytes))},
      {"Start_DateTime", SQLDateTimeLiteral(start)},
      {"End_DateTime", SQLDateTimeLiteral(s.Now())},
  };
  if (!q.IsEmpty() && !q.FieldByName("Request_DateTime").IsNull())
    columns.emplace_back("Request_DateTime", SQLDateTimeLiteral(q.FieldByName("Request_DateTime").AsDateTime()));
  try {
    db.Execute(SQLInsertStatement("utilities_log", columns));
  } catch (const EStatementFailed& e) {
    // The row keeps why its log was refused: the server's message, never
    // the statement, which names the entity's database.
    throw EStatementFailed(FailureMessage(e));
  }
}

}  // namespace kvx::process::utilities
