// The start-up every host shares, against the test MariaDB: the controller
// from "server.ini" (folders with their defaults, the host's clock), the
// connection from "db.ini" with its sql_mode, the global parameters; and how
// each start-up failure ends.
#include "process/KVX.HostSession.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.EventLog.h"
#include "support/TestDatabase.h"
#include "support/TestEnv.h"

namespace kvx::process {
namespace {

using zzz::test::MakeTempDir;
using zzz::test::TestDatabases;
using zzz::test::WriteFile;

class FixedClock : public TKVXClock {
 public:
  TDateTime Now() override { return 46000.25; }  // 2025-12-09 06:00:00
};

class HostSessionTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFailure()) return;
    dir_ = MakeTempDir("host") + "/";
    dac::TUniConnection c;
    TestDatabases::Connect(c);
    c.ExecSQL("DELETE FROM `" + Db().Global() + "`.config");
    c.ExecSQL("INSERT INTO `" + Db().Global() + "`.config (Id, Config_File) VALUES (1, " +
              SQLLiteral("[Mail]\r\nHost=smtp.example\r\n") + ")");
  }

  std::string dir_;
};

TEST_F(HostSessionTest, StartsFromTheConfigurationFolder) {
  WriteFile(dir_ + "server.ini", "[Path]\r\nEntitiesFilesDir=/srv/entities/\r\nTempDir=" + dir_ + "work/\r\n");
  WriteFile(dir_ + "db.ini", TestDatabases::DbIniText(Db().Global()));
  setenv("TEMP", "/scratch/hosts", 1);
  FixedClock clock;
  TKVXHostSession host(clock);
  host.Start(dir_, "HostSessionTest");
  unsetenv("TEMP");

  const TKVXServerController& c = host.Controller();
  // The folders a host works in are the same for the dealer, the entity
  // workers and the report hosts.
  EXPECT_EQ(c.TempDirectory, dir_ + "work/");
  EXPECT_EQ(c.CertificatesDirectory, "/scratch/hosts/");
  EXPECT_EQ(c.InBoxDirectory, "/scratch/hosts/");
  EXPECT_EQ(c.GlobalFilesDirectory, "/scratch/hosts/");
  EXPECT_EQ(c.FilesDirectory, "/srv/entities/");
  EXPECT_EQ(c.FilesDelivery, "");
  EXPECT_EQ(c.DefaultLanguage, "SP");
  EXPECT_EQ(c.ConfigDirectory, dir_);
  EXPECT_EQ(c.DatabaseServerParams, dir_ + "db.ini");
  EXPECT_EQ(&c.Clock(), &clock);

  TKVXUserSession& s = host.Session();
  EXPECT_EQ(s.Now(), 46000.25);
  EXPECT_EQ(s.ParametersGlobalReadAsIs("Mail", "Host", ""), "smtp.example");
  EXPECT_EQ(s.GlobalDatabase(), "");  // the identity is the host's to set
  dac::TUniQuery q;
  ASSERT_EQ(s.OpenDataset(&q, "SELECT @@SESSION.sql_mode AS M", "", "", "mode"), "OK");
  EXPECT_EQ(q.FieldByName("M").AsString(), "STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION");
  EXPECT_EQ(s.NewId10().size(), 10u);
}

TEST_F(HostSessionTest, StartUpFailures) {
  struct Case {
    const char* name;
    std::string db_ini;
    std::string raised;  // the start of the exception's text
    bool logged;         // an Error line under the host's name
  };
  const Case cases[] = {
      {"the database server cannot be reached",
       "[DatabaseConnection]\r\nProvider=MYSQL\r\nServer=127.0.0.1\r\nPort=9\r\nUser=x\r\nPassword=y\r\n", "DB Connect",
       true},
      {"the global `config` row cannot be read", TestDatabases::DbIniText("zzz_no_such_global_db"), "Error:  ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir_ + "db.ini", c.db_ini);
    std::vector<std::string> lines;
    std::mutex m;
    int out = eventlog::AddOutput([&](const std::string& line) {
      std::lock_guard lock(m);
      lines.push_back(line);
    });
    TKVXHostSession host;
    std::string raised = "<nothing raised>";
    try {
      host.Start(dir_, "HostSessionTest");
    } catch (const std::runtime_error& e) {
      raised = e.what();
    }
    eventlog::RemoveOutput(out);
    EXPECT_EQ(raised.rfind(c.raised, 0), 0u) << raised;
    bool logged = false;
    for (const std::string& l : lines) logged |= l.find("| Error: HostSessionTest: ") != std::string::npos;
    EXPECT_EQ(logged, c.logged);
    EXPECT_EQ(host.Session().ParametersGlobalReadAsIs("Mail", "Host", ""), "");
  }
}

}  // namespace
}  // namespace kvx::process
