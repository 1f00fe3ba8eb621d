// The text an add-on's request stores for a failure its work raised: the
// row guard's words ("Error: ", the class the answers give it, a blank and
// the message; process/KVX.RowGuard.h), with the statement a refused one
// carries left out (process::WithoutStatement). A user reads the reason on
// the row, never the statement nor the entity database's name. It is the
// `tell` of GuardRow: `GuardRow(work, common::RequestFailure)`; a lost link
// never reaches it.
//
// Thread safety: pure.
#pragma once

#include <exception>
#include <string>

#include "base/KVX.Answer.h"
#include "process/KVX.Statements.h"

namespace kvx::addons::common {

inline std::string RequestFailure(const std::exception& e) {
  return "Error: " + ExceptionClassName(e) + " " + std::string(process::WithoutStatement(e.what()));
}

}  // namespace kvx::addons::common
