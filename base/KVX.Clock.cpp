/*
 * Reads the local time and blocks the calling thread, with one shared clock created on the first
 * call of SystemClock.
 */
#include "base/KVX.Clock.h"

#include <chrono>
#include <thread>

namespace kvx {

TDateTime TKVXClock::Now() { return kvx::Now(); }

void TKVXClock::Sleep(int milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

TKVXClock& SystemClock() {
  static TKVXClock* clock = new TKVXClock;  // worker threads may outlive statics
  return *clock;
}

}  // namespace kvx
