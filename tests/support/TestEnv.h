// What the tests need from their surroundings: the throwaway MariaDB server
// that scripts/test starts, the tax authority's reference files (the folder
// named by ZZZ_SAT_DIR), scratch folders, and running outside programs
// (xsltproc, openssl, xmllint, zbarimg, python3) as real peers.
//
// Outside CI a test whose peer is missing is skipped with the reason; in CI
// (CI=true) it fails, so nothing passes by not running.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace zzz::test {

bool InCI();

// The source tree's root folder.
std::string SourceDir();

// How to reach the test MariaDB server (ZZZ_DB_HOST, ZZZ_DB_PORT, ZZZ_DB_USER,
// ZZZ_DB_PASSWORD from scripts/test, and the report account ZZZ_DB_REPORT_USER,
// ZZZ_DB_REPORT_PASSWORD, "" when unset); nullopt when scripts/test did not
// start one.
struct DbEndpoint {
  std::string host;
  int port = 0;
  std::string user;
  std::string password;
  std::string report_user;
  std::string report_password;
};
std::optional<DbEndpoint> DatabaseEndpoint();

// The tax authority's schemas, transforms and test certificates: the folder
// named by the environment variable ZZZ_SAT_DIR (scripts/lib/setup.sh sets
// it, by default to ../shared/sat beside the checkout; scripts/fetch-sat
// fills one). "" when the variable is unset or the folder holds no
// "sitio_internet".
std::string SatDir();
// What ZZZ_REQUIRE_SAT names when SatDir() is "": the folder looked for.
std::string SatDirRequirement();

// A new empty folder for one test, removed when the program ends.
std::string MakeTempDir(const std::string& hint = "t");

// Runs a program (argv[0] looked up in PATH) with `input` on its standard
// input; its standard output, and standard error after it when asked.
struct CommandResult {
  int status = -1;  // exit code; -1 when it could not run or was killed
  std::string out;
};
CommandResult RunCommand(const std::vector<std::string>& argv, const std::string& input = "",
                         bool merge_stderr = false);
bool HaveProgram(const std::string& name);

std::string ReadFile(const std::string& path);

// The most this process has held in memory so far, in MiB (getrusage's
// peak resident size): a test of a limit compares it before and after.
// nullopt in a build with the address sanitizer, whose quarantine keeps
// freed memory resident, so that peaks say nothing there.
std::optional<long> PeakResidentMiB();
void WriteFile(const std::string& path, const std::string& bytes);

}  // namespace zzz::test

// Skips the test (fails it in CI) when `cond` is false; `what` names the peer.
#define ZZZ_REQUIRE(cond, what)                                              \
  do {                                                                       \
    if (!(cond)) {                                                           \
      if (::zzz::test::InCI()) FAIL() << (what) << " is missing";            \
      GTEST_SKIP() << (what) << " is missing (run the tests through scripts/test)"; \
    }                                                                        \
  } while (0)

#define ZZZ_REQUIRE_DATABASE() \
  ZZZ_REQUIRE(::zzz::test::DatabaseEndpoint().has_value(), "the test MariaDB server")
#define ZZZ_REQUIRE_SAT() \
  ZZZ_REQUIRE(!::zzz::test::SatDir().empty(), ::zzz::test::SatDirRequirement())
#define ZZZ_REQUIRE_PROGRAM(name) ZZZ_REQUIRE(::zzz::test::HaveProgram(name), "the program " name)
