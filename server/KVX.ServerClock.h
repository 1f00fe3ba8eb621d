// The clock of the process server: what time it is and how the server waits.
//
// The window pauses 5000 ms between cycles and 1000 ms in its wait steps, the
// dealer 1000 ms after each thread it starts and 5000 ms while every worker
// slot is taken, the worker threads 1000 ms (3000 ms for an incomplete report
// row). All of these go through one TServerClock handed down from the window
// (or the test that builds the dealer), so a test replaces the waits with a
// clock that records them and returns at once.
//
// Thread safety: SystemClock() may be used from any thread; a replacement
// must be as well, since worker threads sleep through it.
#pragma once

#include "core/KVX.DateTime.h"

namespace kvx::server {

class TServerClock {
 public:
  virtual ~TServerClock() = default;
  // The local date-time now.
  virtual TDateTime Now();
  // Blocks the calling thread for `milliseconds` in one piece.
  virtual void Sleep(int milliseconds);
};

// The real clock; lives for the whole program.
TServerClock& SystemClock();

}  // namespace kvx::server
