// The program as a start script runs it, without a display: its exit status
// tells a normal stop from a start refused because another process holds
// the server's number, and from a start that failed.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "server/ServerTestSupport.h"
#include "server/processStandAloneMain.h"
#include "support/TestPeers.h"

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

// A server started before its database (or before the front end's token
// service) ends at once without serving: a failure, so that a service
// manager set to restart a failed service starts it again.
TEST_F(ProgramTest, AStartThatFailsEndsWithItsOwnExitStatus) {
  const std::string closed = std::to_string(zzz::test::FreeLoopbackPort());
  struct Case {
    const char* name;
    const char* press;
    bool database_down;  // else the token service down
    const char* logged;
  } const cases[] = {
      {"database down", "--start", true, "DB Connect"},
      {"database down", "--one-cycle", true, "DB Connect"},
      {"token service down", "--start", false, "APIRestServer_uriFull"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + c.press);
    sql_.Exec("REPLACE INTO " + g_ + ".process_server (Id, PowerOFF) VALUES ('Server2', 1)");
    const std::string program = Program(2);
    const std::string dir = std::filesystem::path(program).parent_path().string() + "/";
    if (c.database_down) {
      std::string db_ini = zzz::test::TestDatabases::DbIniText(Db().Global());
      const size_t port = db_ini.find("Port=") + 5;
      db_ini.replace(port, db_ini.find("\r\n", port) - port, closed);
      zzz::test::WriteFile(dir + "db.ini", db_ini);
    } else {
      zzz::test::WriteFile(dir + "server.ini",
                           "[ZelkorZureZaz]\r\nNumber=2\r\n" + std::string(zzz::test::kTestMasterPinLine) +
                               "APIRestServer_uriFull=http://127.0.0.1:" + closed + "/\r\n[Path]\r\nTempDir=" + dir +
                               "\r\n");
    }
    const zzz::test::CommandResult r = zzz::test::RunCommand({program, c.press}, "", true);
    EXPECT_EQ(r.status, kExitStartFailed) << r.out;
    EXPECT_NE(r.out.find(c.logged), std::string::npos) << r.out;
  }
}

}  // namespace
}  // namespace kvx::server
