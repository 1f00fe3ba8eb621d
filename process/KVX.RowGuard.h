// What ends a row and what ends a pass, decided once.
//
// A queue works its rows one by one; one row's failure must not stop the
// rows after it, and must not be lost either. GuardRow runs one row's work
// and answers what it answered, or, when it raised:
//   - a lost database link (dac::EDBConnectionError) is raised on: no row
//     can be worked or finished without the link, so the pass ends and the
//     rows stay queued for the next one;
//   - anything else ends the row: "Error: " + the class name answers give
//     it (kvx::ExceptionClassName) + " " + the message, for the caller to
//     store as the row's outcome. The message is a user's to read: the
//     statement a refused one carries is left out (WithoutStatement).
//
// A queue whose stored answers never named the class keeps its text with a
// `TRowFailureText` of its own (`kMessageOnly`: "Error: " + the message, or
// the message alone when it is an error answer already, as a failed
// statement's is); the front end shows these answers as they are stored.
//
// A caller whose failure text needs what the work had reached (the sheet
// row, the stage) tells it itself: `GuardRow(work, tell)` answers what
// `tell` answers for what was raised, or raises what `tell` raises in its
// place; a lost link never reaches `tell`.
//
// Thread safety: runs `work` on the calling thread; no state of its own.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "base/KVX.Answer.h"
#include "platform/Data.DataSet.h"
#include "process/KVX.Statements.h"

namespace kvx::process {

// How a row that raised is answered: `opening`, then the class name and a
// blank when `with_class`, then the message.
struct TRowFailureText {
  std::string_view opening = "Error: ";
  bool with_class = true;
};

// The answer of the queues that never named the class: "Error: " + message.
inline constexpr TRowFailureText kMessageOnly{"Error: ", false};

template <class F>
std::string GuardRow(F&& work, const TRowFailureText& text = {}) {
  try {
    return std::forward<F>(work)();
  } catch (const dac::EDBConnectionError&) {
    throw;
  } catch (const std::exception& e) {
    // A message that is an error answer already (a failed statement's) is
    // not opened twice.
    const std::string message(WithoutStatement(e.what()));
    if (!text.with_class && text.opening == kMessageOnly.opening && IsError(message)) return message;
    return std::string(text.opening) + (text.with_class ? ExceptionClassName(e) + " " : std::string()) + message;
  }
}

// The same, the failure told by the caller: `tell(e)` answers in the work's
// place (it reads the row or stage the work had reached), or raises the
// error the caller raises for it. `tell` runs inside the handler: a bare
// `throw;` raises what the work raised, as it is. The work may answer any
// type; `tell` answers the same.
template <class F, class T>
requires std::is_invocable_v<T&, const std::exception&>
auto GuardRow(F&& work, T&& tell) -> decltype(std::forward<F>(work)()) {
  try {
    return std::forward<F>(work)();
  } catch (const dac::EDBConnectionError&) {
    throw;
  } catch (const std::exception& e) {
    return tell(e);
  }
}

}  // namespace kvx::process
