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
