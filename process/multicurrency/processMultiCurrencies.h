// TprocessMultiCurrencies: the foreign-currency work of the general ledger
// (row 22 of the process table): exchange differences of open invoices,
// month-end revaluation of the accounts, and the journals of both through
// the journal engine.
//
// Map: Execute_Bulk (the four queues), Calculate_Exchange_rate_loss (one
// calculation of a company's open invoices), Revaluation_Account (one
// revaluation request), CreateRevaluationGLJournal and
// CreateAccountRevaluationGLJournal (their journals); the two utilities
// commands
// UpdateCurrencyExchangePS (rate corrections of a month's documents) and
// UpdateTableCurrenciesExchanges (rate tables copied between legal
// entities).
//
// The queues, worked once each per run in this order (a row's operation and
// its new status commit together):
//   1. `process` rows "GLExchRate" at 10: Calculate_Exchange_rate_loss ->
//      70 or 9, the answer in Last_Status_Info;
//   2. `documents_exchanges_rates_master` at 10: CreateRevaluationGLJournal
//      -> 70 or 9, the answer in Last_Status;
//   3. `gl_revaluation_master` at 10: Revaluation_Account -> 12 or 9;
//   4. `gl_revaluation_master` at 12 (read after queue 3, so a request
//      revalued in this run gets its journal in it):
//      CreateAccountRevaluationGLJournal -> 70 or 9.
// An exception inside a row's work rolls the row back (no journal, no new
// status: it waits for the next cycle) and leaves Execute_Bulk to the
// worker, which ends the entity's run.
//
// Month ends are whole days: a document or payment dated on the month's
// last day, at any hour, belongs to the month. Ids, types and periods enter
// statements as literals.
//
// Thread safety: one object per worker and run, on the worker's thread.
#pragma once

#include <string>

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process::multicurrency {

class TprocessMultiCurrencies {
 public:
  // The session is the caller's; it is never owned or freed here.
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // Works the four queues once. Answers "OK", or "|" and the answer of
  // each row that did not answer "OK...", in the order they were worked.
  // Raises when a statement fails (after the current row's rollback).
  std::string Execute_Bulk();

  // The exchange differences of `process` row `processId` (Company,
  // Parameters_0 "SI"/"PI" in any case, Parameters_1 year, Parameters_2
  // month "3" or "03"): one `documents_exchanges_rates_master` row at 0
  // and, per open foreign-currency invoice, a document row, a row per
  // payment applied up to the month end and a "RevD" summary row, all in
  // one transaction. Rows without a rate are at 9 and the master at 75; the
  // answer then still begins with "OK" and names each currency and day
  // without a rate. Errors (nothing written): "Error: No recs", "Error:
  // Falta indicar parámetro (PI/SI)", "Error: Falta indicar cuál es la
  // moneda local ", "Error: " and the failure's message. Never raises.
  std::string Calculate_Exchange_rate_loss(const std::string& processId);

  // Revalues the accounts of the company of `gl_revaluation_master` row
  // `vId` at the end of its Year and Month: its detail rows are replaced by
  // one row per account (not flagged Revaluation 1) with the account's
  // month-end rate and the reporting currency's, then the balances of its
  // "CO" rows of periods 00 to the month and the revaluations; both passes
  // in one transaction. Answers "OK"; "Error: Año o Mes erróneo"
  // (nothing written); "Error: Falta registrar tipo de cambio para las
  // monedas de las cuenta(s): <numbers>" (the rows written, those at 9, no
  // balances); "Error: Falta registrar tipo de cambio de la moneda de
  // reporteo <code> al <yyyy/mm/dd>" (the rows written, no balances); or
  // the database's answer when the row cannot be read. Raises when a later
  // statement fails (nothing of it left).
  std::string Revaluation_Account(const std::string& vId);

  // The journal of calculation `MasterId` by the company's script
  // "RevaluationDocuments", and of revaluation `MasterId` by
  // "RevaluationAccounts": the journal engine's answer, or "Error: No se
  // encontró registro en la tabla <table> con id : <MasterId>". Inside the
  // caller's transaction the journal lands with the caller's commit.
  std::string CreateRevaluationGLJournal(const std::string& MasterId);
  std::string CreateAccountRevaluationGLJournal(const std::string& MasterId);

  // The utilities command "UpdateCurrencyExchange" of `process` row
  // `processId` (Company, Parameters_1 "SI" or "PI" exactly, Parameters_2
  // year, Parameters_3 month): every foreign-currency document of the type
  // dated in that month and not cancelled whose rate differs from the one
  // recorded for its day takes the recorded rate, Status 7 and its old rate
  // in User_Field10; its posted journals (Type_Doc the type, Reference the
  // type and number) go to 75 in batch "borrar"; then the utilities
  // commands "DeleteJETransactions" (batch "borrar") and "Clear-Balance"
  // (the year) are queued. All of it in one transaction. Answers "OK",
  // "Error: Parámetors erróneos, indicar Tipo(SI/PI), Año y Mes", "Error:
  // Parámetors erróneos, indicar Tipo, Año y Mes" (year or month missing;
  // this text wins when both fail), or the database's answer when the row
  // cannot be read. Raises when a statement fails (nothing written).
  std::string UpdateCurrencyExchangePS(const std::string& processId);

  // The utilities command "UpdateTableCurrenciesExchanges" of `process` row
  // `processId` (Company, Parameters_1 and Parameters_2 the first and last
  // day, YYYYMMDD or yyyy-mm-dd): the legal entities of section
  // UpdateTableCurrenciesExchanges of the company's Config_File
  // (Targets_Legal_Entites_Ids: 'id','id'...) lose their rates of the range
  // and get those of Source_Legal_Entity_Id instead, matched by currency
  // code; a target without a currency of the source gets it first. One
  // transaction. Answers "OK", or an error with nothing changed: no
  // targets, a targets list, a day or a source that does not read as such
  // (a quote, anything beside ids in quotes), an unknown source, or "Error:
  // " and the failure's message.
  std::string UpdateTableCurrenciesExchanges(const std::string& processId);

 private:
  std::string MasterJournal(const std::string& table, const std::string& script, const std::string& MasterId);

  TKVXUserSession* FKVXUserSession = nullptr;
};

}  // namespace kvx::process::multicurrency
