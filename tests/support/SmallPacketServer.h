// A suite run on a MariaDB server of its own whose statements take at most
// kSmallPacketBytes (mariadbd --max-allowed-packet): the tests of a statement
// too big for the server. The shared test server's limit is left alone: a
// link takes the server's global limit when it opens, so a lowered global
// would reach every test program running beside the suite, and a program
// that died before giving it back would leave it lowered for the rest of
// the run.
//
//   class BigVoucherTest : public zzz::test::OnSmallPacketServer<PayrollTest> {};
//   TEST_F(BigVoucherTest, X) { ... every link of the suite has the limit ... }
//
// The server starts before the suite's databases are made (DatabaseSuite)
// and stands as the process's test server (ZZZ_DB_PORT, so DatabaseEndpoint,
// TestDatabases::Connect and the sessions of TestSession.h reach it) until
// the suite ends; then the setting is given back and the server stopped.
// Starting it takes a few seconds, once a suite.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/TestEnv.h"

namespace zzz::test {

// The small server's max_allowed_packet: 1 MiB.
inline constexpr long long kSmallPacketBytes = 1 << 20;

// Starts the small server and points the process's test server at it;
// false, with the reason in `error` and the setting as it was, when it did
// not start.
bool StartSmallPacketServer(std::string& error);
// Gives the process's test server back and stops the small one; nothing
// when none runs.
void StopSmallPacketServer();

// `Fixture` (a DatabaseSuite) on the small server. Skips (fails in CI)
// without the test server's settings or mariadbd, as the suites that start
// a server of their own do.
template <class Fixture>
class OnSmallPacketServer : public Fixture {
 public:
  static void SetUpTestSuite() {
    error_.clear();
    if (!DatabaseEndpoint() || !HaveProgram("mariadbd")) return;
    if (StartSmallPacketServer(error_)) Fixture::SetUpTestSuite();
  }
  static void TearDownTestSuite() {
    Fixture::TearDownTestSuite();
    StopSmallPacketServer();
  }

 protected:
  void SetUp() override {
    ZZZ_REQUIRE_DATABASE();
    ZZZ_REQUIRE_PROGRAM("mariadbd");
    ASSERT_EQ(error_, "") << "the small-packet server did not start";
    Fixture::SetUp();
  }

 private:
  static inline std::string error_;
};

}  // namespace zzz::test
