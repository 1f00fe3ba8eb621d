// Outcomes as the inbox and validation rows keep them in `Last_Status` (a
// TEXT column: 65535 bytes). A failure is stored as "Error:" and its own
// message once; the statement that failed is never kept: it carries the
// document's whole text (a received CFDI as Base64), which would make the
// outcome too long for its column, the write fail and the row wait for ever.
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "core/KVX.Text.h"
#include "process/KVX.Statements.h"

namespace kvx::process::inbox {

inline constexpr size_t kOutcomeBytes = 65535;  // Last_Status TEXT

// `text` cut to the column, never in the middle of a UTF-8 character.
inline std::string FitOutcome(const std::string& text) { return Utf8LeftBytes(text, kOutcomeBytes); }

using process::WithoutStatement;

// "Error: " and the failure's message once: the "Error:" the failure itself
// begins with (a database answer, a raised answer) is not repeated.
inline std::string FailureOutcome(std::string_view failure) {
  std::string_view message = WithoutStatement(failure);
  while (message.substr(0, 6) == "Error:") {
    message.remove_prefix(6);
    while (!message.empty() && message.front() == ' ') message.remove_prefix(1);
  }
  return FitOutcome("Error: " + std::string(message));
}

}  // namespace kvx::process::inbox
