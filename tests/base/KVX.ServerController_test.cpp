#include "base/KVX.ServerController.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/KVX.ServerIni.h"
#include "core/KVX.Paths.h"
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

TEST(ServerController, LoadServerConfigINIDirectories) {
  std::string dir = MakeTempDir("srv") + "/";
  std::string file = dir + "server.ini";
  setenv("TEMP", "/scratch/tmp", 1);

  TKVXServerController c;
  c.FilesDirectory = "/keep/";
  c.LoadServerConfigINIDirectories(file);  // no file: all four empty
  EXPECT_EQ(c.TempDirectory, "");
  EXPECT_EQ(c.CertificatesDirectory, "");
  EXPECT_EQ(c.InBoxDirectory, "");
  EXPECT_EQ(c.GlobalFilesDirectory, "");

  WriteFile(file, "[path]\r\nTempDir=/t/\r\ninbox=C:\\Zaz\\InBox\\\r\nGlobalFilesDir=\r\n");
  c.LoadServerConfigINIDirectories(file);
  EXPECT_EQ(c.TempDirectory, "/t/");
  EXPECT_EQ(c.CertificatesDirectory, "/scratch/tmp/");  // absent: TEMP + "/"
  EXPECT_EQ(c.InBoxDirectory, "C:/Zaz/InBox/");
  EXPECT_EQ(c.GlobalFilesDirectory, "");                // present and empty
  EXPECT_EQ(c.FilesDirectory, "/keep/");                // left to the host

  unsetenv("TEMP");
  const char* tmpdir = std::getenv("TMPDIR");
  c.LoadServerConfigINIDirectories(file);
  EXPECT_EQ(c.CertificatesDirectory,
            tmpdir && *tmpdir ? IncludeTrailingPathDelimiter(tmpdir) : std::string("/tmp/"));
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
  EXPECT_EQ(server_ini::ReadExecuteProcess(file, "TProcessSalesInvoices"), "true");
  EXPECT_EQ(server_ini::ReadDefaultLanguage(file), "SP");
  EXPECT_EQ(server_ini::ReadHttpTimeOut(file), "60000");
  EXPECT_EQ(server_ini::ReadFromEMail(file), "");
  EXPECT_EQ(server_ini::ReadPath(file, server_ini::kEntitiesFilesDir), "");

  WriteFile(file,
            "[ZelkorZureZaz]\r\nNumber=1\r\nAPIRestServer_uriFull=http://127.0.0.1:8080/api/\r\n"
            "ProcessReportsTurnOff=true\r\nExecuteProcess_Default=false\r\n"
            "ExecuteProcess_TProcessSalesInvoices=true\r\n"
            "[Path]\r\nEntitiesFilesDir=/srv/files/\r\nDeliveryFilesDir=\\srv\\out\\\r\n"
            "[ZelkorFrontEnd]\r\nDefaultLanguage=EN\r\n[HTTPWeb]\r\nTimeOut=30000\r\n"
            "[EMail]\r\nFrom_EMail=cfdi@example.com\r\n");
  EXPECT_EQ(server_ini::ReadApiRestServerUri(file), "http://127.0.0.1:8080/api/");
  EXPECT_EQ(server_ini::ReadProcessReportsTurnOff(file), "true");
  EXPECT_EQ(server_ini::ReadExecuteProcess(file, "TProcessSalesInvoices"), "true");
  EXPECT_EQ(server_ini::ReadExecuteProcess(file, "TProcessTreasury"), "false");
  EXPECT_EQ(server_ini::ReadExecuteProcess(file, "Addons"), "false");
  EXPECT_EQ(server_ini::ReadPath(file, server_ini::kEntitiesFilesDir), "/srv/files/");
  EXPECT_EQ(server_ini::ReadPath(file, server_ini::kDeliveryFilesDir), "/srv/out/");
  EXPECT_EQ(server_ini::ReadDefaultLanguage(file), "EN");
  EXPECT_EQ(server_ini::ReadHttpTimeOut(file), "30000");
  EXPECT_EQ(server_ini::ReadFromEMail(file), "cfdi@example.com");
}
