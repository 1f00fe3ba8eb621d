// The system's answer texts: how a caller tells success from failure.
//
// Expected outcomes are answered, not raised: a database statement, a mail,
// a process operation, a report answers a text that is "OK" (or begins with
// "OK": "OK Send", "OK SHA-1") on success and, as a rule, "Error..." with
// the reason otherwise. Exceptions are kept for failures that end a run
// (core/KVX.Error.h).
//
// Three readings, and each caller keeps the one it has always had:
//   IsOk          the text begins with "OK" (so "OK Send" and "OKAY" are
//                 success, "Ok" and " OK" are not); the reading of database
//                 answers, process operations and every RaiseUnlessOk.
//   IsExactlyOk   the whole text is "OK"; for callers that pass the answer
//                 on or store it (docs/ARCHITECTURE.md lists them).
//   IsError       the text begins with "Error" (case matters); for rows whose
//                 outcome fails only on an error answer, so a warning or a
//                 note that is neither "OK" nor "Error..." leaves them done.
// AsErrorAnswer gives a failure's text the "Error" opening once;
// ExceptionClassName names an exception's class in an answer;
// WithoutStatement is a failure's text as a user reads it.
//
// Thread safety: pure functions.
#pragma once

#include <exception>
#include <string>
#include <string_view>

#include "core/KVX.Error.h"

namespace kvx {

// Whether the answer begins with "OK" (case matters).
bool IsOk(std::string_view answer);

// Whether the answer is "OK" and nothing else.
bool IsExactlyOk(std::string_view answer);

// Whether the answer begins with "Error" (case matters).
bool IsError(std::string_view answer);

// The answer as it is when it begins with "Error", else "Error: " + answer.
std::string AsErrorAnswer(const std::string& answer);

// A failure's text without the statement the database layer appends to its
// answers (" SQL:" and what follows, base/KVX.Database0.h): the one form of a
// failure in a text a user reads (a row's outcome, a log), which never shows
// a statement nor the database's name in it.
inline std::string_view WithoutStatement(std::string_view failure) {
  const size_t sql = failure.find(" SQL:");
  return sql == std::string_view::npos ? failure : failure.substr(0, sql);
}

// The class name an error answer shows for an exception: the name the
// system's class carries (EKVXError::ClassName: the dataset model's own
// names, "EReportDatasetError", "ETemplateError", "EWorkbookError",
// "EZipError", "EConvertError", "Exception" for the unnamed ones),
// "EListError" for an index out of a list, "EInOutError" for a failed file
// operation, and "Exception" for anything else.
std::string ExceptionClassName(const std::exception& e);

// Raises E(answer) unless IsOk(answer): the caller chooses the class the
// failure keeps (ELoginEntityError, EReportDatasetError, ...), the system's
// root by default. The message is the whole answer but the statement a
// failed one carries (WithoutStatement).
template <class E = EKVXError>
void RaiseUnlessOk(const std::string& answer) {
  if (!IsOk(answer)) throw E(std::string(WithoutStatement(answer)));
}

}  // namespace kvx
