#include "platform/Files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/FaultPoints.h"
#include "platform/Streams.h"
#include "support/TestEnv.h"

using namespace platform;

class Files : public ::testing::Test {
 protected:
  void TearDown() override { DisarmAllFaults(); }
  std::string dir_ = zzz::test::MakeTempDir("files") + "/";
};

TEST_F(Files, WholeFileOutAndIn) {
  const std::string bytes("a\0\xFF\r\n", 5);
  WriteWholeFile(dir_ + "f.bin", bytes);
  EXPECT_EQ(ReadWholeFile(dir_ + "f.bin"), bytes);
  WriteWholeFile(dir_ + "f.bin", "");
  EXPECT_EQ(ReadWholeFile(dir_ + "f.bin"), "");
  const std::string large(200000, 'x');  // more than one read's block
  WriteWholeFile(dir_ + "large.bin", large);
  EXPECT_EQ(ReadWholeFile(dir_ + "large.bin"), large);
}

TEST_F(Files, MissingIsNoFileAndUnreadableRaises) {
  EXPECT_EQ(ReadWholeFile(dir_ + "missing"), std::nullopt);
  EXPECT_EQ(ReadWholeFile(dir_ + "missing/below"), std::nullopt);
  EXPECT_THROW(ReadWholeFile(dir_), std::system_error);  // a folder cannot be read
  WriteWholeFile(dir_ + "locked", "x");
  if (geteuid() != 0) {  // root opens whatever the mode says
    chmod((dir_ + "locked").c_str(), 0);
    EXPECT_THROW(ReadWholeFile(dir_ + "locked"), FileOpenError);
  }
  EXPECT_THROW(WriteWholeFile(dir_ + "missing/below", "x"), std::system_error);
}

TEST_F(Files, FaultPointsFailTheCallAndLeaveTheFile) {
  WriteWholeFile(dir_ + "f.txt", "before");
  ArmFault(FaultPoint::ReadFile, 1);
  try {
    ReadWholeFile(dir_ + "f.txt");
    ADD_FAILURE() << "an armed read returned bytes";
  } catch (const std::system_error& e) {
    EXPECT_NE(std::string(e.what()).find("Cannot read file \"" + dir_ + "f.txt\""), std::string::npos);
  }
  EXPECT_EQ(ReadWholeFile(dir_ + "f.txt"), "before") << "the fault fails one call only";

  ArmFault(FaultPoint::WriteFile, 1);
  EXPECT_THROW(WriteWholeFile(dir_ + "f.txt", "after"), std::system_error);
  EXPECT_EQ(ReadWholeFile(dir_ + "f.txt"), "before");

  // A memory stream loads through the same reader.
  TMemoryStream m;
  ArmFault(FaultPoint::ReadFile, 1);
  EXPECT_THROW(m.LoadFromFile(dir_ + "f.txt"), std::system_error);
  EXPECT_THROW(m.LoadFromFile(dir_ + "missing"), std::system_error);
  m.LoadFromFile(dir_ + "f.txt");
  EXPECT_EQ(m.Bytes(), "before");
}
