// The one clock of the system: what time it is and how a thread waits.
//
// Every "now" a host or a process writes (the server's cycle marks, an
// entity's running mark and timers, a queued row's retry time, a report's
// delivery time) and every pause of the server (5000 ms between cycles and
// while every worker slot is taken, 1000 ms after each thread started and
// after each run, 3000 ms for an incomplete report row) goes through one
// TKVXClock. The window hands one down to the dealer and its threads, each
// host puts it into its controller (TKVXServerController::Clock), and a
// process reads it through its session (TKVXUserSession::Now). A test puts in
// a clock of its own: schedules are checked and waits return at once,
// nothing sleeps.
//
// Record ids (TKVXIdManager) keep to the real clock: they must stay unique
// across processes whatever a test's clock says.
//
// Thread safety: SystemClock() may be used from any thread. A replacement
// must be safe from several threads as well, since worker threads read and
// sleep through the clock they were handed.
#pragma once

#include "core/KVX.DateTime.h"

namespace kvx {

class TKVXClock {
 public:
  virtual ~TKVXClock() = default;
  // The local date-time now.
  virtual TDateTime Now();
  // Blocks the calling thread for `milliseconds` in one piece; nothing for 0
  // or less.
  virtual void Sleep(int milliseconds);
};

// The real clock; lives for the whole program (never destroyed, so worker
// threads may use it while the program ends).
TKVXClock& SystemClock();

}  // namespace kvx
