// Texts of bank statements and treasury requests read the same way by every
// treasury unit: amounts with "." decimals and "," thousands (by the
// system's one rule, core/KVX.NumberText.h), the forms of a request day,
// UTF-8 cuts. None depends on the host's locale. And the one form of a
// failure in a command's or an upload's answer.
//
// Thread safety: pure functions.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "base/KVX.Answer.h"
#include "core/KVX.Currency.h"
#include "core/KVX.DateTime.h"
#include "core/KVX.NumberText.h"
#include "core/KVX.Text.h"
#include "process/KVX.Request.h"
#include "process/KVX.Statements.h"

namespace kvx::process::treasury {

inline std::string Trim(std::string_view text) { return std::string(TrimControls(text)); }

// An empty part is never contained.
inline bool Contains(std::string_view text, std::string_view part) {
  return !part.empty() && text.find(part) != std::string_view::npos;
}

// An amount as statements write it: "." decimals, "," only as the
// thousands separator between groups of three digits ("1,234.56"), blanks
// around; "" is 0. nullopt when it is no number, when a "," could be a
// decimal comma ("1234,56", "-1,5": refused, never read as another value)
// or when it is longer than any amount is written.
inline std::optional<Currency> AmountText(std::string_view shown) {
  if (shown.size() > 64) return std::nullopt;
  const std::optional<std::string> text = WithoutThousandsSeparators(TrimControls(shown));
  if (!text) return std::nullopt;
  if (text->empty()) return Currency();
  return Currency::Parse(*text, RoundingMode::HalfAwayFromZero);
}

// A request's day: "YYYY-MM-DD" or "YYYYMMDD", in quotes or not.
inline const TDayForms kRequestDayForms{{"yyyy-mm-dd", "yyyymmdd"}, true};

// A failure as a command's or an upload's answer keeps it: "Error: " and
// the message (a message that is an error answer already is kept as it
// stands). A statement the database refused gives the server's message,
// never the statement, which names the entity's database.
inline std::string FailureAnswer(const std::exception& e) {
  const std::string message = FailureMessage(e);
  return IsError(message) ? message : "Error: " + message;
}

}  // namespace kvx::process::treasury
