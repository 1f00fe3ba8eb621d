// The program's event log.
//
// One logger for the whole program: the window, the dealer and any worker
// thread (client add-ons write some lines) write through Log. Each entry
// becomes one line
//
//   "yyyy-mm-dd : hh:nn:ss | Info: text"   (or "Error: text")
//
// with the time stamp taken when Log is called. The line goes to every
// registered output, all outputs seeing the lines in one and the same order.
// Outputs are what make the log visible: the window adds one that appends to
// its memo (handing lines from other threads to the window's thread) and one
// that writes to standard error, so a host without a desktop still sees it.
//
// Thread safety: every function here may be called from any thread. Outputs
// are called one line at a time under the logger's lock; an output must not
// call back into the logger.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "core/KVX.DateTime.h"

namespace kvx::eventlog {

enum class TLogLevel { Info, Error };

// Receives each finished line (no line break at its end).
using TLogOutput = std::function<void(const std::string& line)>;

// Registers an output; the answer identifies it for RemoveOutput.
int AddOutput(TLogOutput output);
// Unregisters an output; after the call it is not called again. Unknown ids
// are ignored.
void RemoveOutput(int id);

// One entry. `kind` "Err" writes at level Error, any other kind at Info.
void Log(std::string_view message, std::string_view kind = "");
void Write(TLogLevel level, std::string_view message);

// The line of one entry, as the outputs receive it.
std::string FormatLine(TDateTime when, TLogLevel level, std::string_view message);

// Where the time stamps come from; the local clock unless a test sets
// another. An empty function restores the local clock.
void SetClock(std::function<TDateTime()> now);

// An output that writes each line and a line break to standard error.
TLogOutput StandardErrorOutput();

}  // namespace kvx::eventlog
