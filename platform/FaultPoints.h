// Fault injection at the seam.
//
// Every platform call that can fail in production (a statement executed, a
// commit, an HTTP or FTP transfer, a mail sent, a signature made, a file
// read or written) asks CheckFault() with its point first. In production nothing is
// armed and the check is one relaxed atomic load. A test arms a point so that
// its Nth call from now fails as the real failure would, then runs a process
// and checks that it reports a clear error and leaves nothing half-written.
//
// Thread safety: all functions may be called from any thread; arming is meant
// for tests, before the code under test runs.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

#include "core/KVX.Error.h"

namespace platform {

enum class FaultPoint {
  DbConnect,
  DbExecute,  // any statement sent to the database server
  DbCommit,
  HttpPerform,  // an HTTP, SOAP or FTP transfer
  MailSend,
  Sign,      // a private-key signature
  ReadFile,  // a whole file read (platform/Files.h)
  WriteFile,
  RemoveFile,  // a file removed once its contents are safe elsewhere
  kCount
};

// The failure an armed point raises when the call site has no error value of
// its own to return.
class InjectedFault : public kvx::EKVXError {
 public:
  explicit InjectedFault(FaultPoint point);
  FaultPoint point() const { return point_; }

 private:
  FaultPoint point_;
};

// True when this call of `point` must fail (and disarms it). Counting starts
// when the point is armed: nth = 1 fails the next call.
bool CheckFault(FaultPoint point);

// Arms `point` so that its nth call from now fails; nth <= 0 disarms it.
void ArmFault(FaultPoint point, int nth);
// Arms `point` so that its nth call from now runs `hook` and then goes on as
// if nothing were armed: a test does something real at that call (another
// client ends the database link, so that the call meets a lost link). The
// hook runs once, on the caller's thread, with `point` disarmed; arming the
// point again or DisarmAllFaults drops a hook not yet run.
void ArmFaultHook(FaultPoint point, int nth, std::function<void()> hook);
void DisarmAllFaults();
// How many calls of `point` were checked since the counters were reset; lets
// a test find how many failure points a process passes through.
long FaultCallCount(FaultPoint point);
void ResetFaultCounters();

std::string FaultPointName(FaultPoint point);

}  // namespace platform
