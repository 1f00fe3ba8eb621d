/*
 * Turns GoogleTest's counts into an exit code: a single passed test among skipped ones is enough
 * for 0.
 */
#include "support/TestMain.h"

#include <gtest/gtest.h>

namespace zzz::test {

int RunAllTestsForCTest() {
  const int result = RUN_ALL_TESTS();
  if (result != 0) return result;
  const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
  if (unit.failed_test_count() == 0 && unit.successful_test_count() == 0 && unit.skipped_test_count() > 0)
    return kSkippedExitCode;
  return 0;
}

}  // namespace zzz::test
