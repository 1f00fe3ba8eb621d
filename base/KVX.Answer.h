// The system's answer texts: how a caller tells success from failure.
//
// Expected outcomes are answered, not raised: a database statement, a mail,
// a process operation, a report answers a text that is "OK" (or begins with
// "OK": "OK Send", "OK SHA-1") on success and, as a rule, "Error..." with
// the reason otherwise. Exceptions are kept for failures that end a run
// (core/KVX.Error.h).
//
// Two readings, and each caller keeps the one it has always had:
//   IsOk          the text begins with "OK" (so "OK Send" and "OKAY" are
//                 success, "Ok" and " OK" are not); the reading of database
//                 answers, process operations and every RaiseUnlessOk.
//   IsExactlyOk   the whole text is "OK"; for callers that pass the answer
//                 on or store it (docs/ARCHITECTURE.md lists them).
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

#include "core/KVX.Error.h"

namespace kvx {

// Whether the answer begins with "OK" (case matters).
bool IsOk(std::string_view answer);

// Whether the answer is "OK" and nothing else.
bool IsExactlyOk(std::string_view answer);

// Raises E(answer) unless IsOk(answer): the caller chooses the class the
// failure keeps (ELoginEntityError, EReportDatasetError, ...), the system's
// root by default. The message is the whole answer.
template <class E = EKVXError>
void RaiseUnlessOk(const std::string& answer) {
  if (!IsOk(answer)) throw E(answer);
}

}  // namespace kvx
