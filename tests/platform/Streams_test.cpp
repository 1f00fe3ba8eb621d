// Files written whole: never half a file under the name, owner-only when
// asked, and a failed write leaves the earlier file as it was.
#include "platform/Streams.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

#include "platform/FaultPoints.h"
#include "support/TestEnv.h"

namespace {

namespace fs = std::filesystem;

TEST(Streams, SaveFileWholeReplacesTheFileAtOnce) {
  const std::string dir = zzz::test::MakeTempDir("streams") + "/";
  const std::string file = dir + "stamp.json";
  platform::SaveFileWhole(file, "first", true);
  EXPECT_EQ(zzz::test::ReadFile(file), "first");
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(file + ".part"));

  platform::SaveFileWhole(file, "second", false);
  EXPECT_EQ(zzz::test::ReadFile(file), "second");

  platform::ArmFault(platform::FaultPoint::WriteFile, 1);
  EXPECT_THROW(platform::SaveFileWhole(file, "third", true), std::system_error);
  platform::DisarmAllFaults();
  EXPECT_EQ(zzz::test::ReadFile(file), "second") << "a failed write leaves the earlier file";
  EXPECT_THROW(platform::SaveFileWhole(dir + "no/such/folder/x", "x", true), std::system_error);
}

}  // namespace
