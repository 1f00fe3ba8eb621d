// TprocessGLEntryJournals: the journal checks and the posting into the
// balances (row 16 of the process table), and the auxiliaries mirror.
//
// Map: Execute_Bulk (unnumbered journals refused, default ledger, the
// entered journals checked one by one, then the checked ones posted),
// Execute (one journal's checks: rate, batch, month, year, ledger, lines,
// balance), UpdateGLBalances (the nine balance types, the change 11 -> 70),
// SyncAllAuxiliaries (taxes, contacts, business units and cost centres as
// auxiliaries), UpdateGLReportingExchange (reporting amounts of a month's
// posted journals anew, for the utilities command "GLReportingExchange"),
// the year-end journals (CreateYearEndJournalEntry,
// CreateYearEndEarningJournalEntry: "GLYearEnd", "GLYearEndEarning").
//
// Journal statuses (process/journals/KVX.Status.Journals.h): 10 entered ->
// 11 checked (master and lines, with the batch's Month and Year) -> 70
// posted, or 10 -> 9 refused with the reasons in Last_Status (cut to 99
// characters; the lines are left as they are).
//
// What the process guarantees:
// - Each journal's outcome (its posting date filled in, then the master and
//   lines to 11, or the master to 9) is one transaction; a read that fails
//   marks nothing: the journal stays at 10, the error (the database's
//   reason, never the statement) goes to the event log and into the run's
//   answer.
// - The posting is one transaction: the checked lines are locked, summed
//   into `gl_balances` for the nine types (one row per company, year,
//   ledger, account, type and auxiliary), and exactly those journals and
//   lines are marked 70; a failure rolls all of it back, so each line
//   reaches the balances once however often the posting runs.
// - A batch month that is not a period ("00" to "13") refuses the journal
//   ("Falta mes en el Lote:"), since its lines could never be posted.
// - Ids, months and years enter statements as literals.
//
// Settings: the database parameter `processLimitRowsEachTime` of section
// `Process` (default "100"): how many entered journals one run checks, by
// `Number` (the number its leading digits form; none: 0).
//
// Thread safety: one object per worker and run, on the worker's thread.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace dac {
class TDataSet;
}
namespace kvx {
class TKVXUserSession;
}

namespace kvx::process::journals {

class TprocessGLEntryJournals {
 public:
  // The session is the caller's; it is never owned or freed here.
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // When true, Execute leaves its journal unchecked.
  bool PleaseShutDown = false;

  // Checks up to the limit of entered journals, then posts every checked
  // one. Answers "OK", or "|" and the answer of each refused or failed
  // journal. Raises when a statement outside one journal's check fails (the
  // posting included, after its rollback).
  std::string Execute_Bulk();
  // The checks of journal `CurrentId`: "OK" (now at 11) or the reasons
  // (now at 9). Raises when a statement fails (the journal as it was).
  std::string Execute(const std::string& CurrentId);
  // Gives every tax ("6"), legal-entity contact ("2"), business unit ("4")
  // and cost centre ("7") of every company a `gl_auxiliaries` row under its
  // own id when no auxiliary has that id yet; never changes a row. "OK".
  std::string SyncAllAuxiliaries();
  // Recomputes the reporting-currency amounts of the posted journals (not
  // "RV") of the company, year and month of `process` row `processId`
  // (`Company`, `Parameters_1`, `Parameters_2`; month "5" and "05" alike):
  // each line Debit and Credit / the rate of the journal's posting date
  // (its Date when it has none), rounded half to even to cents, or its
  // source amounts when it is in the reporting currency; a difference left
  // goes into the first line (by `Line`). One transaction per journal. A
  // company without a reporting currency gets 0 everywhere. A journal whose
  // date has no rate keeps its amounts, and the answer is then an error
  // naming each such journal and date (the others are recomputed). Answers
  // "OK", "Error: No recs", "Error: Faltan parámetros de Año y Mes
  // Parameters_1 y 2", "Error: Faltan parámetros de fecha Parameters_1 y 2"
  // or the database's answer when the row cannot be read.
  std::string UpdateGLReportingExchange(const std::string& processId);

  // The year-end journals of company `ACompany` built from the year's posted
  // lines, at status 0 (they wait to be queued): the opening journal of
  // AYear + 1 (batch "<AYear+1>00-ST", dated 1 January, the balance-sheet
  // accounts carried on their side) and the closing journal of AYear (batch
  // "<AYear>13-ST", dated 31 December, the result accounts brought to
  // zero); accounts kept by auxiliary carry each auxiliary's balance with a
  // line that cancels them, and every account's balance once; the last line
  // gives the year's result to the account numbered
  // `AEarningAccountNumber`. Batch, number, master and lines in one
  // transaction (a failure leaves nothing); a company without a
  // next-numbers row gets one. Nothing happens for an empty earning account
  // number; a year that is not a number raises. Answer "".
  std::string CreateYearEndJournalEntry(const std::string& ACompany, const std::string& AEarningAccountNumber,
                                        const std::string& AYear);
  std::string CreateYearEndEarningJournalEntry(const std::string& ACompany,
                                               const std::string& AEarningAccountNumber, const std::string& AYear);

 private:
  void UpdateGLBalances();
  void YearEndJournal(const std::string& company, const std::string& earning, const std::string& year_text,
                      bool closing);
  void PostBalanceGroups(dac::TDataSet& groups, std::string_view type);
  void SyncAuxiliaries(const std::string& company, std::string_view table, std::string_view type,
                       std::string_view description);
  // Whether `table` has a row with Id `id` (remembered for the run).
  bool Exists(std::string_view table, const std::string& id);

  TKVXUserSession* FKVXUserSession = nullptr;
  std::map<std::string, bool> known_;
};

}  // namespace kvx::process::journals
