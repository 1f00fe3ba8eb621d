// The program as a start script runs it, without a display: its exit status
// tells a normal stop from a start refused because another process holds
// the server's number.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "server/ServerTestSupport.h"
#include "server/processStandAloneMain.h"

namespace kvx::server {
namespace {

using zzz::test::Sql;

class ProgramTest : public zzz::test::ServerSuite {
 protected:
  void SetUp() override {
    ServerSuite::SetUp();
    if (IsSkipped() || HasFailure()) return;
    g_ = "`" + Db().Global() + "`";
    for (const char* t : {"entities", "config", "process_server", "reports"}) sql_.Exec("DELETE FROM " + g_ + "." + t);
    sql_.Exec("INSERT INTO " + g_ + ".config (Id, Config_File) VALUES (1, '')");
  }

  // The program in a folder of its own with a configuration of `number`: it
  // reads "server.ini" and "db.ini" beside itself.
  std::string Program(int number) {
    const std::string dir = zzz::test::MakeConfigDir(Db().Global(), tokens_->Url(), number);
    const std::string program = dir + "ZelkorZureZaz";
    std::error_code linked;
    std::filesystem::create_hard_link(ZZZ_SERVER_PROGRAM, program, linked);
    if (linked) std::filesystem::copy_file(ZZZ_SERVER_PROGRAM, program);
    return program;
  }

  std::string g_;
  zzz::test::FakeClock clock_;
  Sql sql_;
};

TEST_F(ProgramTest, ARefusedNumberEndsWithItsOwnExitStatus) {
  const std::string program = Program(2);
  constexpr char kRefused[] =
      "Error: Process server 2: another process server with this number is running on this global database; this "
      "one does not start";
  struct Case {
    const char* press;
    bool numberHeld;
    int status;
  };
  const Case cases[] = {
      {"--one-cycle", false, 0},
      {"--start", false, 0},
      {"--one-cycle", true, kExitServerNumberTaken},
      {"--start", true, kExitServerNumberTaken},
  };
  for (const Case& c : cases) {
    const std::string press = c.press;
    SCOPED_TRACE(press + (c.numberHeld ? ", number held" : ", number free"));
    // The continuous loop of a normal start ends at the server's PowerOFF.
    sql_.Exec("REPLACE INTO " + g_ + ".process_server (Id, PowerOFF) VALUES ('Server2', " +
              (press == "--start" ? "1" : "0") + ")");
    std::unique_ptr<TKVXProcessDealer> holder;
    if (c.numberHeld) {
      TServerEnvironment env;
      env.configDirectory = zzz::test::MakeConfigDir(Db().Global(), tokens_->Url(), 2);
      env.clock = &clock_;
      env.processes = {};
      env.addons = {};
      holder = std::make_unique<TKVXProcessDealer>(env);
      holder->Start();
      ASSERT_TRUE(holder->Started());
    }
    const zzz::test::CommandResult r = zzz::test::RunCommand({program, press}, "", true);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_EQ(r.out.find(kRefused) != std::string::npos, c.numberHeld) << r.out;
    EXPECT_NE(r.out.find("Info: Stopped"), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace kvx::server
