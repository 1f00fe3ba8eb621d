// A database failure at every point of a run, one at a time: the sweep
// counts the statements and commits a clean run passes through, then, for
// each of them in turn, seeds the data again, arms that call to fail, runs
// and checks what is left.
//
//   auto counts = zzz::test::CountDbCalls([&] { ASSERT_EQ(Run(), "OK"); });
//   zzz::test::SweepDbFaults(counts, seed, [&] { try { Run(); } catch (...) {} },
//                            [&] { EXPECT_EQ(State(), ...); });
//
// SweepLostLinks does the same with the session's link ended by another
// client just before each statement in turn.
//
// Thread safety: the fault points are the program's; one sweep at a time.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/KVX.UserSession.h"
#include "platform/Data.UniConnection.h"
#include "platform/FaultPoints.h"
#include "support/TestDatabase.h"

namespace zzz::test {

struct DbCalls {
  long statements = 0, commits = 0;
};

// Runs `run` with the fault counters reset and answers how many statements
// and commits it passed through.
inline DbCalls CountDbCalls(const std::function<void()>& run) {
  platform::ResetFaultCounters();
  run();
  return {platform::FaultCallCount(platform::FaultPoint::DbExecute),
          platform::FaultCallCount(platform::FaultPoint::DbCommit)};
}

// For each statement, then each commit, of `calls`: seed(), the call armed
// to fail, run() (which must not raise), every point disarmed, check().
inline void SweepDbFaults(const DbCalls& calls, const std::function<void()>& seed, const std::function<void()>& run,
                          const std::function<void()>& check) {
  for (long i = 1; i <= calls.statements + calls.commits; ++i) {
    const bool commit = i > calls.statements;
    SCOPED_TRACE(
        (commit ? "failing commit " + std::to_string(i - calls.statements) : "failing statement " + std::to_string(i)));
    seed();
    platform::ArmFault(commit ? platform::FaultPoint::DbCommit : platform::FaultPoint::DbExecute,
                       static_cast<int>(commit ? i - calls.statements : i));
    run();
    platform::DisarmAllFaults();
    check();
  }
}

// For each statement of `calls`: seed(), that statement refused, run() (what
// it raises is the pass's end, dropped), and, where `outcome()` then answers
// a failed request ("9 " and its text), the text checked: it names the
// injected failure, never a statement ("SQL:") nor `database`, and
// `nothing_kept()` checks the request's work is gone. At least one refusal
// must end the request so.
inline void ExpectRefusalsToldByReason(const DbCalls& calls, const std::function<void()>& seed,
                                       const std::function<void()>& run, const std::function<std::string()>& outcome,
                                       const std::string& database, const std::function<void()>& nothing_kept) {
  int failed = 0;
  SweepDbFaults(
      {calls.statements, 0}, seed,
      [&] {
        try {
          run();
        } catch (const std::exception&) {
        }
      },
      [&] {
        const std::string text = outcome();
        if (text.rfind("9 ", 0) != 0) return;
        ++failed;
        EXPECT_NE(text.find("injected failure"), std::string::npos) << text;
        EXPECT_EQ(text.find("SQL:"), std::string::npos) << text;
        EXPECT_EQ(text.find(database), std::string::npos) << text;
        nothing_kept();
      });
  EXPECT_GT(failed, 0) << "no refused statement ended the request";
}

// For each statement of a run in turn, until the run no longer reaches it:
// seed(), the link of `session` ended from a link of the test's own just
// before that statement, run() (which must not raise), every point
// disarmed, check(). Answers how many links were ended.
inline int SweepLostLinks(kvx::TKVXUserSession& session, const std::function<void()>& seed,
                          const std::function<void()>& run, const std::function<void()>& check) {
  dac::TUniConnection killer;
  TestDatabases::Connect(killer);
  int losses = 0;
  for (int nth = 1; nth < 1000; ++nth) {
    SCOPED_TRACE("link ended before statement " + std::to_string(nth));
    seed();
    bool fired = false;
    platform::ArmFaultHook(platform::FaultPoint::DbExecute, nth, [&] {
      fired = true;
      TestDatabases::EndLink(killer, *session.KVXDatabase().DBConnection());
    });
    run();
    platform::DisarmAllFaults();
    if (!fired) break;
    ++losses;
    check();
  }
  return losses;
}

}  // namespace zzz::test
