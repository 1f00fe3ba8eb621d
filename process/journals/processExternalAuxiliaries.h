// TprocessExternalAuxiliaries (row 34 of the process table): the journals
// of outside accounting systems, staged line by line in
// `gl_journals_import_detail`, written into the ledger at 10 for the journal
// checks, when a user queues an "Addons" row with Parameters_0
// "APPLY_EXTERNALS_AUXILIARIES" (Parameters_1 the year as the lines store
// `Anio`, Parameters_2 the month as they store `Mes`, `Company` the
// company whose staged lines and journals these are).
//
// Settings: the database parameters of section `External_auxiliaries`
// (lower-cased, default "off"): `SAP` "on" runs the posting-key pass before
// the queue as well as after it; `Oracle` "on" takes each journal's number
// from `gl_journals_import_oracle_batch_name`, and with `Assign_GL_Number`
// "on" too the numbers are first given there. With `Oracle` off, the
// company parameter `GLNumberZelkor` of section `processExternalAuxiliaries`
// "true" gives every journal the company's next number
// (`gr_next_numbers.GL_Journal`); otherwise the staged journal id is the
// number.
//
// What the process guarantees:
// - Each journal (its number, batch, master, lines, documents, payments and
//   its staged lines' change to 10) is one transaction: it lands whole or
//   not at all, and a journal that fails leaves its lines staged and its
//   reason in the row's answer ("|" before each); the other journals go on.
// - Only the row's company's staged lines are taken, and a journal joins
//   only a master of the same company, type, year, month and number still
//   at 10; one already checked or posted fails the journal.
// - A row goes to 70 ("OK") or 9 (the reasons) with its delivery time. A
//   failure before its first journal (the company's parameters, the
//   numbers, the journal ids) leaves it queued with no outcome, the
//   numbers given until then kept for the next cycle. Past
//   10,000 lines written in one cycle the row stays at 10 after the journal
//   that passed the limit, keeping the reasons met so far in
//   Last_Status_Info for the answer of the cycle that ends it. A lost link
//   leaves the row queued and ends the run.
// - Counters (gr_next_numbers, the batch names' numbers) rise under their
//   row's lock; a year not of four digits or a month outside 0-13 is
//   refused before anything is read; values enter SQL only as literals.
// - Absent payment dates are written as Null, absent amounts as 0.
//
// Thread safety: one object per worker and run, on the worker's thread.
#pragma once

#include <optional>
#include <string>

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process {
class TRequest;
}

namespace kvx::process::journals {

class TprocessExternalAuxiliaries {
 public:
  // More than this many lines written ends a row's cycle.
  static constexpr int kLinesPerCycle = 10000;

  // The session is the caller's; it is never owned or freed here.
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // The posting-key pass when `SAP` is "on", every queued row in request
  // order, the posting-key pass again. Answers "OK"; raises on a lost link
  // or when the queue cannot be read.
  std::string Execute_Bulk();

  // One queued row by its Id: the numbers first when asked, then each
  // journal id of the period in order. Answers "Error: No recs" for a row
  // that is gone or no longer queued, the row's stored answer when it was
  // finished, "OK" when the cycle stopped at the line limit, and the
  // failure when the row's set-up failed (its parameters, its numbers, its
  // journal ids): the row then stays queued with no outcome written, the
  // numbers given until then kept. A cycle's journals land with the row's
  // outcome (or its telling at the cut) in the row's transaction, under
  // the row's lock.
  std::string Apply_GLJournalsImportDetail(const std::string& vid);

  // Gives each journal id the company's staged lines of row `vid`'s year
  // hold (every month, whatever their status) a number in
  // `gl_journals_import_oracle_batch_name`, unless it has one: the
  // company's next journal number, the counter and the name written
  // together, one journal id at a time. "OK", "Error: No recs", or "Error:
  // al asignar numeración pólizas" and the reason (the numbers given until
  // then stay).
  std::string Assign_GLNumber(const std::string& vid);

  // Writes the staged lines of journal id `vid` of `company`, `Year` and
  // `Month` (below 10) as one journal, in one transaction (a savepoint in
  // the caller's). Answers "OK" (also when no line is staged), or the
  // journal's error text with nothing of it written.
  std::string Export_Journals(const std::string& vid, const std::string& company, const std::string& Year,
                              const std::string& Month);

  // Lines written since the current row started.
  int vCountJournalDetail = 0;

 private:
  // The row's cycle: its answer, or nullopt when it stopped at the line
  // limit with the reasons so far told, or when its set-up failed
  // (`waiting_` then holds why).
  std::optional<std::string> ApplyRow(const TRequest& request);
  std::string WriteJournal(const std::string& vid, const std::string& company, const std::string& Year,
                           const std::string& Month);

  TKVXUserSession* FKVXUserSession = nullptr;
  bool oracle_ = false;
  bool zelkor_numbers_ = false;
  int written_ = 0;  // lines of the journal being written
  std::string waiting_;  // why the row's set-up left it queued
};

}  // namespace kvx::process::journals
