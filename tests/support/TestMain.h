// How a test program ends for CTest, which runs it once per suite: failed
// when any test failed; skipped (exit kSkippedExitCode, the tests' CTest
// property SKIP_RETURN_CODE) when every test it ran skipped; passed
// otherwise. Read from the counts, not the output: a suite whose every test
// failed also prints "[  PASSED  ] 0 tests".
#pragma once

namespace zzz::test {

inline constexpr int kSkippedExitCode = 77;

// InitGoogleTest has run; runs every test and answers the exit code.
int RunAllTestsForCTest();

}  // namespace zzz::test
