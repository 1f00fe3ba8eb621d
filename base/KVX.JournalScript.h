// The values of a journal script (the ledger's INI texts in
// `journals_config`, section "Poliza1"): references to the source rows put
// in, conditions, expressions and dates read the one way the journal engine
// (process/journals/processGLCreateJournals.h) reads them. Scripts are
// written outside the system, so every reader here ends on any text: a
// reference that is not one becomes an error text, a value that keeps
// expanding raises, an expression that cannot be evaluated is 0.
//
// Thread safety: pure functions (ExpandDatasetRefs reads the dataset's
// current row; the dataset belongs to the caller's thread).
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/KVX.Currency.h"
#include "core/KVX.DateTime.h"
#include "core/KVX.Error.h"

namespace dac {
class TDataSet;
}

namespace kvx::journal_script {

// A script value the engine cannot follow (the text is the engine's answer).
class EJournalScriptError : public kvx::EKVXError {
 public:
  using kvx::EKVXError::EKVXError;
};

// How many rounds one value's expansion may take, and how long it may grow,
// before it is taken for a reference to itself.
inline constexpr int kMaxExpansionRounds = 1000;
inline constexpr size_t kMaxExpandedBytes = 256 * 1024;

// `text` with every "dataset(ds01,Column)" (the name in any case, blanks
// around name and column ignored) replaced by the column's value on the
// current row of `rows`: "" for NULL, dates as "yyyy-mm-dd hh:nn:ss",
// numbers with "." whatever the locale. A value holding a reference is
// expanded in turn. A column the rows lack gives "*Error* Campo Indefinido "
// and the column's name; a reference to another dataset, or one without its
// comma or its ")", gives "*Error* Campo Indefinido" in its place, so the
// expansion always ends. A value that keeps expanding (a reference to
// itself) raises EJournalScriptError naming `key`, the script line.
std::string ExpandDatasetRefs(dac::TDataSet& rows, std::string text, std::string_view key);

// An expanded condition "OP(a,b)": EQUALSTR and EQUAL (texts equal, case
// counting), NOTEQUALSTR, LESSTHAN, LESSEQUALTHAN, GREATERTHAN,
// GREATEREQUALTHAN (operands read as numbers with four decimals, 0 when they
// do not read); the operator in any case, operands trimmed. Any other
// operator, or a text without "(" or without its ",", never holds.
bool EvaluateCondition(std::string_view text);

// An expanded expression evaluated by the formula evaluator (0 when it
// cannot be evaluated), its 15-digit text read back, then rounded to
// `decimals` places: half to the even neighbour, judged on the binary value.
double EvaluateExpression(std::string_view text, int decimals);
// The same as money (at most 4 decimals).
kvx::Currency EvaluateAmount(std::string_view text, int decimals);

// A date (and time) in one of the fixed forms "yyyy-mm-dd hh:nn:ss",
// "yyyy-mm-dd", "yyyy/mm/dd", "dd/mm/yyyy" (with or without the time, one or
// two digits for day and month); nullopt otherwise.
std::optional<kvx::TDateTime> ReadScriptDate(std::string_view text);

// A number as a script writes it ("." for decimals, whatever the locale),
// to four decimals; 0 when the text is not one.
kvx::Currency NumberOf(std::string_view text);
// `value` (a number already rounded by RoundHalfEven to `decimals` places)
// as money; raises EJournalScriptError beyond what kvx::Currency holds.
kvx::Currency AmountOf(double value, int decimals);
// `value` times 10^decimals rounded to the nearest whole number, a half to
// the even neighbour judged on the binary value, scaled back.
double RoundHalfEven(double value, int decimals);

}  // namespace kvx::journal_script
