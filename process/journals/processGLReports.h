// TprocessGLReports (row 23 of the process table): the day book ("GL_Daybook"
// rows of `process`) and the ledger ("GL_Ledger") of one company and month
// as fixed-width text (Company; Parameters_0 the year, four digits;
// Parameters_1 the month, a whole number 0-13 matched as a number, so "3"
// and "03" are the same month), stored zipped as an attachment of the row.
//
// Both books take the company's posted journals of the month (Status 70;
// cancelled ones, 75, are in neither) and first renumber their
// `DayBook_Number` 1, 2, 3 ... by journal number, so either book printed
// first gives the same numbers.
//
// The files (fixed layouts users print; their texts are the system's own):
// - Windows-1252, CR LF after every line, the last one too.
// - The day book: 80 characters a line (account 10, description 30, debits
//   20, credits 20), each journal with its lines, a sub-rule and its sums,
//   then the grand sums.
// - The ledger: 129 characters a line (day-book number 10, line 5, type and
//   reference 12, journal number 12, description 30, debits, credits and
//   balance 20 each): every account with an opening balance (periods 00 to
//   the month before, from the "CO" balances; credits minus debits for a
//   creditor account) or movements, its lines with a running balance and
//   its sums, then the grand sums.
// - A left-aligned cell keeps its first characters; an amount is written
//   with "," thousands and "." decimals, two of them, rounded half away
//   from zero, right-aligned; one wider than its column is "#" across it.
// - Dates dd/mm/yyyy and times hh:nn:ss in the ledger's local time.
//
// Outcome: Status 70 with "OK", or 9 with the reason; Delivery_DateTime is
// not written. The renumbering, the attachment and the outcome are one
// transaction; a failed book keeps none of them. A lost link leaves the row
// queued and ends the run.
//
// Thread safety: one object per worker and run, on the worker's thread.
#pragma once

#include <string>

namespace kvx {
class Currency;
class TKVXUserSession;
}

namespace kvx::process::journals {

class TprocessGLReports {
 public:
  // The session is the caller's; it is never owned or freed here.
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // Every queued day book, then every queued ledger, in request order.
  // Answers "OK"; raises on a lost link or when a queue cannot be read.
  std::string Execute_Bulk();

  // Row `vid`'s book made, stored and its outcome written; answers the
  // outcome ("Error: No recs" for a row that is gone or no longer queued).
  std::string GL_Reports_Daybook(const std::string& vid);
  std::string GL_Reports_Ledger(const std::string& vid);

 private:
  enum class TBook { Daybook, Ledger };
  std::string Report(const std::string& vid, TBook book);
  // Appends `text` and CR LF to the book being made.
  void AddLine(const std::string& text);

  TKVXUserSession* FKVXUserSession = nullptr;
  std::string ReportStream;  // the book being made, in UTF-8
};

// A cell of the books, `width` characters: left-aligned text keeps its first
// characters and is filled with blanks on the right; right-aligned text is
// filled with blanks on the left, and text wider than the column is "#"
// across it.
std::string ReportCell(const std::string& text, size_t width, bool right);

// An amount as the books write it: "," thousands, "." and two decimals,
// rounded half away from zero ("-1,234,567.89", "0.00").
std::string ReportAmount(const Currency& value);

}  // namespace kvx::process::journals
