#include "platform/Files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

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

TEST_F(Files, CreatedFilesAreTheOwnersAndLinksAreNotFollowed) {
  const std::string target = dir_ + "target";
  WriteWholeFile(target, "kept");
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  { TFileStream f(dir_ + "stream", TFileStream::Mode::Create); }
  ASSERT_EQ(stat((dir_ + "stream").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A link planted where a working file will be written: neither writer
  // follows it, and what it points at keeps its bytes.
  ASSERT_EQ(symlink(target.c_str(), (dir_ + "planted").c_str()), 0);
  EXPECT_THROW(WriteWholeFile(dir_ + "planted", "overwritten"), std::system_error);
  EXPECT_THROW(TFileStream(dir_ + "planted", TFileStream::Mode::Create), std::system_error);
  EXPECT_EQ(ReadWholeFile(target), "kept");
}

TEST_F(Files, PrivateWorkFolderIsTheOwnersAndReplacesLeftovers) {
  // The folder of a run that has ended: a child process that has exited.
  pid_t dead = fork();
  if (dead == 0) _exit(0);
  ASSERT_GT(dead, 0);
  waitpid(dead, nullptr, 0);
  const std::string prefix = dir_ + "zelkorzurezaz-" + std::to_string(geteuid()) + "-";
  const std::string leftover = prefix + std::to_string(dead);
  ASSERT_EQ(mkdir(leftover.c_str(), 0700), 0);
  WriteWholeFile(leftover + "/invoice.xml", "<old/>");
  const std::string living = prefix + std::to_string(getppid());  // a run still going
  ASSERT_EQ(mkdir(living.c_str(), 0700), 0);

  setenv("TEMP", dir_.c_str(), 1);
  const std::string folder = PrivateWorkFolder();
  unsetenv("TEMP");
  EXPECT_EQ(folder, prefix + std::to_string(getpid()) + "/");
  EXPECT_EQ(PrivateWorkFolder(), folder);
  struct stat st {};
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_NE(stat(leftover.c_str(), &st), 0);
  EXPECT_EQ(stat(living.c_str(), &st), 0);
}

// A file replaced whole or not at all: never half a file under its name,
// the owner's only, and a failed write leaves the earlier file as it was.
TEST_F(Files, ReplaceWholeFileLeavesTheOldFileOrTheNewOne) {
  const std::string file = dir_ + "stamp.json";
  ReplaceWholeFile(file, "first");
  EXPECT_EQ(ReadWholeFile(file), "first");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ReplaceWholeFile(file, "second");
  EXPECT_EQ(ReadWholeFile(file), "second");
  EXPECT_FALSE(ReadWholeFile(file + ".part").has_value());

  ArmFault(FaultPoint::WriteFile, 1);
  EXPECT_THROW(ReplaceWholeFile(file, "third"), std::system_error);
  DisarmAllFaults();
  EXPECT_EQ(ReadWholeFile(file), "second") << "a failed write leaves the earlier file";
  EXPECT_THROW(ReplaceWholeFile(dir_ + "no/such/folder/x", "x"), std::system_error);
}

// The folder kept beside a working folder: beside a named one, under its own
// name beside the process's private one (which later runs remove), made
// private, and refused when someone else could have put files in it.
TEST_F(Files, PrivateFolderBesideIsKeptAndTheOwnersOnly) {
  const std::string work = dir_ + "temp/";
  EXPECT_EQ(PrivateFolderBeside(work, "recovery", false), "") << "nothing there, nothing made";
  EXPECT_EQ(PrivateFolderBeside(work, "recovery", true), dir_ + "recovery/");
  struct stat st {};
  ASSERT_EQ(::stat((dir_ + "recovery").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(PrivateFolderBeside(work, "recovery", false), dir_ + "recovery/");

  // The process's private folder lives under the temporary folder of the
  // program's first call (another test of this program may have named one
  // of its own): the folder beside it is looked for under that one.
  const std::string own = PrivateWorkFolder();
  const char* temp_before = std::getenv("TEMP");
  const std::string temp_saved = temp_before ? temp_before : "";
  setenv("TEMP", own.substr(0, own.rfind('/', own.size() - 2) + 1).c_str(), 1);
  const std::string kept = PrivateFolderBeside(own, "recovery", true);
  if (temp_before)
    setenv("TEMP", temp_saved.c_str(), 1);
  else
    unsetenv("TEMP");
  EXPECT_EQ(kept, own.substr(0, own.rfind('-', own.size() - 2) + 1) + "recovery/");
  ::rmdir(kept.c_str());

  ASSERT_EQ(::mkdir((dir_ + "open").c_str(), 0755), 0);
  ASSERT_EQ(::chmod((dir_ + "open").c_str(), 0755), 0);
  EXPECT_THROW(PrivateFolderBeside(work, "open", false), std::system_error);
  ASSERT_EQ(::symlink((dir_ + "recovery").c_str(), (dir_ + "link").c_str()), 0);
  EXPECT_THROW(PrivateFolderBeside(work, "link", true), std::system_error);
}

TEST_F(Files, MoveNeverReplacesAFile) {
  const std::string dir = zzz::test::MakeTempDir("move") + "/";
  WriteWholeFile(dir + "a.xml", "new");
  WriteWholeFile(dir + "b.xml", "old");
  EXPECT_FALSE(MoveFileNoReplace(dir + "a.xml", dir + "b.xml"));
  EXPECT_EQ(ReadWholeFile(dir + "a.xml"), "new");
  EXPECT_EQ(ReadWholeFile(dir + "b.xml"), "old");
  EXPECT_TRUE(MoveFileNoReplace(dir + "a.xml", dir + "c.xml"));
  EXPECT_FALSE(ReadWholeFile(dir + "a.xml").has_value());
  EXPECT_EQ(ReadWholeFile(dir + "c.xml"), "new");
  EXPECT_THROW(MoveFileNoReplace(dir + "missing.xml", dir + "d.xml"), std::system_error);

  // Across file systems (shared memory, when it is another one): a copy
  // linked into place, no hidden file left, an existing file kept.
  struct stat here {
  }, there{};
  if (::stat("/dev/shm", &there) != 0 || ::stat(dir.c_str(), &here) != 0 || here.st_dev == there.st_dev) return;
  const std::string other = "/dev/shm/zzz-move-" + std::to_string(::getpid()) + "/";
  std::filesystem::create_directories(other);
  WriteWholeFile(other + "x.pdf", "pdf");
  WriteWholeFile(other + "y.pdf", "pdf2");
  EXPECT_TRUE(MoveFileNoReplace(other + "x.pdf", dir + "x.pdf"));
  EXPECT_FALSE(MoveFileNoReplace(other + "y.pdf", dir + "x.pdf"));
  EXPECT_EQ(ReadWholeFile(dir + "x.pdf"), "pdf");
  EXPECT_EQ(ReadWholeFile(other + "y.pdf"), "pdf2");
  EXPECT_FALSE(ReadWholeFile(other + "x.pdf").has_value());
  size_t files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir)) files += e.path().filename().string()[0] == '.';
  EXPECT_EQ(files, 0u);
  std::filesystem::remove_all(other);
}
