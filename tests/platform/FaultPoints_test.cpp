#include "platform/FaultPoints.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(FaultPoints, TheNthCallFailsOnceAndOnlyThatPoint) {
  ResetFaultCounters();
  ArmFault(FaultPoint::DbExecute, 3);
  std::vector<bool> seen;
  for (int i = 0; i < 5; ++i) seen.push_back(CheckFault(FaultPoint::DbExecute));
  EXPECT_EQ(seen, (std::vector<bool>{false, false, true, false, false}));
  EXPECT_FALSE(CheckFault(FaultPoint::Sign));
  EXPECT_EQ(FaultCallCount(FaultPoint::DbExecute), 5);
  EXPECT_EQ(FaultCallCount(FaultPoint::Sign), 1);
  ArmFault(FaultPoint::Sign, 1);
  DisarmAllFaults();
  EXPECT_FALSE(CheckFault(FaultPoint::Sign));
}

// A hook runs once at its call, which then goes on; a check the hook makes of
// its own point neither fails nor runs it again; arming again or disarming
// drops a hook not yet run.
TEST(FaultPoints, AHookRunsOnceInPlaceOfTheFailure) {
  int runs = 0;
  std::vector<bool> inside;
  ArmFaultHook(FaultPoint::DbExecute, 2, [&] {
    ++runs;
    inside.push_back(CheckFault(FaultPoint::DbExecute));
  });
  std::vector<bool> seen;
  for (int i = 0; i < 4; ++i) seen.push_back(CheckFault(FaultPoint::DbExecute));
  EXPECT_EQ(seen, (std::vector<bool>{false, false, false, false}));
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(inside, (std::vector<bool>{false}));

  ArmFaultHook(FaultPoint::DbCommit, 1, [&] { ++runs; });
  ArmFault(FaultPoint::DbCommit, 1);
  EXPECT_TRUE(CheckFault(FaultPoint::DbCommit));
  ArmFaultHook(FaultPoint::DbCommit, 1, [&] { ++runs; });
  DisarmAllFaults();
  EXPECT_FALSE(CheckFault(FaultPoint::DbCommit));
  EXPECT_EQ(runs, 1);
}
