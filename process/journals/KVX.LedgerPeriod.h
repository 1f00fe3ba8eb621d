// What the ledger's request processes (outside journals, the journal CSV,
// the books) share about a request: its year and month checked before any
// statement takes them, and the answer of a request's work.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"

namespace kvx::process::journals {

// Four ASCII digits.
bool IsFourDigitYear(std::string_view year);

// One or two ASCII digits, 0 to 13 (13: the year-end closing), as the month;
// nullopt for anything else. The text is taken as it stands.
std::optional<int> LedgerMonth(std::string_view month);

// The answer of `work`: a failed statement's answer as the database layer
// gave it (not "Error: " twice), any other failure "Error: " and its
// message; a lost link raises.
template <class F>
std::string StatementAnswer(F&& work) {
  return GuardRow(
      [&]() -> std::string {
        try {
          return work();
        } catch (const EStatementFailed& e) {
          return e.what();
        }
      },
      kMessageOnly);
}

}  // namespace kvx::process::journals
