/*
 * Checks how a host's settings travel from server.ini into a controller, and from the controller
 * to the sessions that use it. LoadServerConfig runs on files written to temporary folders, and
 * the paths and language it fills in are compared with expected values. The server_ini readers are
 * then called directly, to pin what a missing file, a missing key and a written value yield. Two
 * pieces of state outlive a controller: the TEMP variable, and the process-wide inflate budget
 * that LoadServerConfig sets as a side effect.
 */
#include "base/KVX.ServerController.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "base/KVX.ServerIni.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Paths.h"
#include "platform/Files.h"
#include "platform/ZipArchive.h"
#include "support/TestEnv.h"

using namespace kvx;
using zzz::test::MakeTempDir;
using zzz::test::WriteFile;

TEST(ServerController, StartsEmpty) {
  TKVXServerController c;
  for (const std::string* s : {&c.FilesDirectory, &c.CertificatesDirectory, &c.TempDirectory,
                               &c.ConfigDirectory, &c.InBoxDirectory, &c.GlobalFilesDirectory,
                               &c.FilesDelivery, &c.DatabaseServerParams, &c.DefaultLanguage})
    EXPECT_EQ(*s, "");
}

// Every host fills its controller through LoadServerConfig, so every host
// sees the same folders: the working folder defaults to the process's private
// one, the next three to the environment's temporary folder, the last two to
// "".
TEST(ServerController, LoadServerConfig) {
  std::string dir = MakeTempDir("srv") + "/";
  std::string file = dir + "server.ini";
  const std::string scratch = MakeTempDir("scratch");
  // TEMP has to be set before PrivateWorkFolder is called, because the folder it returns lies
  // under TEMP, as the prefix check shows.
  setenv("TEMP", scratch.c_str(), 1);
  const std::string own = platform::PrivateWorkFolder();
  EXPECT_EQ(own.rfind(scratch + "/zelkorzurezaz-", 0), 0u) << own;
  struct Folders {
    std::string temp, certificates, inbox, global, entities, delivery, language;
  };
  // Each call fills a fresh controller, so no value carries over from one server.ini to the next.
  // The configuration folder and the db.ini path are checked here because they depend on the
  // folder alone, not on the file's content.
  auto load = [&](const std::string& folder) {
    TKVXServerController c;
    c.LoadServerConfig(folder);
    EXPECT_EQ(c.ConfigDirectory, dir);
    EXPECT_EQ(c.DatabaseServerParams, dir + "db.ini");
    return Folders{c.TempDirectory,  c.CertificatesDirectory, c.InBoxDirectory, c.GlobalFilesDirectory,
                   c.FilesDirectory, c.FilesDelivery,         c.DefaultLanguage};
  };
  auto expect = [](const Folders& got, const Folders& want) {
    EXPECT_EQ(got.temp, want.temp);
    EXPECT_EQ(got.certificates, want.certificates);
    EXPECT_EQ(got.inbox, want.inbox);
    EXPECT_EQ(got.global, want.global);
    EXPECT_EQ(got.entities, want.entities);
    EXPECT_EQ(got.delivery, want.delivery);
    EXPECT_EQ(got.language, want.language);
  };

  {
    // This block has to stay first: server.ini does not exist until the next one writes it.
    SCOPED_TRACE("no file: every key empty");
    expect(load(dir), {own, "", "", "", "", "", ""});
  }
  {
    SCOPED_TRACE("no [Path] keys: the defaults");
    WriteFile(file, "[ZelkorZureZaz]\r\nNumber=1\r\n");
    std::string t = scratch + "/";
    // The folder is passed without its trailing slash, and `load` still expects ConfigDirectory to
    // end in one.
    expect(load(dir.substr(0, dir.size() - 1)), {own, t, t, t, "", "", "SP"});
  }
  {
    SCOPED_TRACE("keys as written, \\ turned into /");
    WriteFile(file,
              "[path]\r\nTempDir=/t/\r\ninbox=C:\\Zaz\\InBox\\\r\nGlobalFilesDir=\r\n"
              "EntitiesFilesDir=/srv/files/\r\nDeliveryFilesDir=\\srv\\out\\\r\n"
              "[ZelkorFrontEnd]\r\nDefaultLanguage=EN\r\n");
    // Sections and keys match in any letter case, as [path] and inbox show. GlobalFilesDir is
    // present but empty and stays "", while the absent certificates key gets the default folder.
    expect(load(dir), {"/t/", scratch + "/", "C:/Zaz/InBox/", "", "/srv/files/", "/srv/out/", "EN"});
  }

  unsetenv("TEMP");
  const char* tmpdir = std::getenv("TMPDIR");
  // server.ini still holds the last block's text, which has no certificates key, so this folder
  // shows the fallback once TEMP is gone.
  TKVXServerController c;
  c.LoadServerConfig(dir);
  EXPECT_EQ(c.CertificatesDirectory,
            tmpdir && *tmpdir ? IncludeTrailingPathDelimiter(tmpdir) : std::string("/tmp/"));
}

TEST(ServerController, ClockIsTheSystemsUntilSet) {
  struct Fixed : TKVXClock {
    TDateTime Now() override { return 45000.5; }
  } fixed;
  TKVXServerController c;
  EXPECT_EQ(&c.Clock(), &SystemClock());
  TKVXUserSession session;
  // Date values count days, so 60 / 86400.0 allows a difference of one minute.
  EXPECT_NEAR(session.Now(), kvx::Now(), 60 / 86400.0) << "no controller: the system clock";
  session.KVXServerController = &c;
  // The clock is replaced after the session got its controller, so the session has to ask the
  // controller at the time of the call.
  c.SetClock(fixed);
  EXPECT_EQ(session.Now(), 45000.5);
}

TEST(ServerIni, EveryKeyWithItsDefault) {
  std::string dir = MakeTempDir("srv") + "/";
  std::string file = server_ini::ServerIniPath(dir);
  EXPECT_EQ(file, dir + "server.ini");
  EXPECT_EQ(server_ini::ReadDefaultLanguage(file), "");  // no file: no defaults either

  WriteFile(file, "[ZelkorZureZaz]\r\nNumber=3\r\n");
  EXPECT_EQ(server_ini::ReadNumber(file), "3");
  EXPECT_EQ(server_ini::ReadApiRestServerUri(file), "");
  EXPECT_EQ(server_ini::ReadProcessReportsTurnOff(file), "false");
  EXPECT_EQ(server_ini::ReadExecuteProcessDefault(file), "true");
  // A process without a key of its own takes ExecuteProcess_Default, which is itself "true" when
  // absent.
  EXPECT_EQ(server_ini::ReadExecuteProcess(file, "ExecuteProcess_TProcessSalesInvoices"), "true");
  EXPECT_EQ(server_ini::ReadDefaultLanguage(file), "SP");
  EXPECT_EQ(server_ini::ReadHttpTimeOut(file), "60000");
  EXPECT_EQ(server_ini::ReadFromEMail(file), "");
  EXPECT_EQ(server_ini::ReadEntitiesFilesDir(file), "");

  WriteFile(file,
            "[ZelkorZureZaz]\r\nNumber=1\r\nAPIRestServer_uriFull=http://127.0.0.1:8080/api/\r\n"
            "ProcessReportsTurnOff=true\r\nExecuteProcess_Default=false\r\n"
            "ExecuteProcess_TProcessSalesInvoices=true\r\n"
            "[ZelkorFrontEnd]\r\nDefaultLanguage=EN\r\n[HTTPWeb]\r\nTimeOut=30000\r\n"
            "[EMail]\r\nFrom_EMail=cfdi@example.com\r\n");
  EXPECT_EQ(server_ini::ReadApiRestServerUri(file), "http://127.0.0.1:8080/api/");
  EXPECT_EQ(server_ini::ReadProcessReportsTurnOff(file), "true");
  EXPECT_EQ(server_ini::ReadExecuteProcess(file, "ExecuteProcess_TProcessSalesInvoices"), "true");
  // No key for this process, so the file's ExecuteProcess_Default=false decides; the sales
  // invoices process above keeps its own "true".
  EXPECT_EQ(server_ini::ReadExecuteProcess(file, "ExecuteProcess_TProcessTreasury"), "false");
  EXPECT_EQ(server_ini::ReadExecuteProcess(file, server_ini::kExecuteProcessAddons), "false");
  EXPECT_EQ(server_ini::ReadDefaultLanguage(file), "EN");
  EXPECT_EQ(server_ini::ReadHttpTimeOut(file), "30000");
  EXPECT_EQ(server_ini::ReadFromEMail(file), "cfdi@example.com");
}

TEST(ServerIni, InflateLimitsAlwaysHold) {
  std::string dir = MakeTempDir("srv") + "/";
  std::string file = server_ini::ServerIniPath(dir);
  const uint64_t kDefaultBytes = uint64_t{256} << 20;
  struct Case {
    const char* ini;  // nullptr: no file
    uint64_t bytes, ratio;
  };
  // Empty, zero, negative, partly numeric and overflowing values all give the default, so no text
  // in the file can switch a limit off. The last number has 23 digits, more than 64 bits can hold.
  const Case cases[] = {
      {nullptr, kDefaultBytes, 200},
      {"[ZelkorZureZaz]\r\nNumber=1\r\n", kDefaultBytes, 200},
      {"[Limits]\r\nInflateMaxBytes=1048576\r\nInflateMaxRatio=50\r\n", 1048576, 50},
      {"[limits]\r\ninflatemaxbytes=\r\nInflateMaxRatio=0\r\n", kDefaultBytes, 200},
      {"[Limits]\r\nInflateMaxBytes=-5\r\nInflateMaxRatio=12x\r\n", kDefaultBytes, 200},
      {"[Limits]\r\nInflateMaxBytes=99999999999999999999999\r\n", kDefaultBytes, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini ? c.ini : "no file");
    // Removing the file first keeps the previous case's text from being read when a case has none.
    std::filesystem::remove(file);
    if (c.ini) WriteFile(file, c.ini);
    platform::InflateBudget b = server_ini::ReadInflateBudget(file);
    EXPECT_EQ(b.max_bytes, c.bytes);
    EXPECT_EQ(b.max_ratio, c.ratio);
    // A host's start sets them for every archive the process opens next.
    TKVXServerController controller;
    controller.LoadServerConfig(dir);
    EXPECT_EQ(platform::DefaultInflateBudget().max_bytes, c.bytes);
    EXPECT_EQ(platform::DefaultInflateBudget().max_ratio, c.ratio);
  }
  // The budget belongs to the process, so it is reset for the tests that run after this one.
  platform::SetDefaultInflateBudget({});
}
