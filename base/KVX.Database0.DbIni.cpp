// TKVXDatabase0, "db.ini": how the connection file is decoded and read into
// the connection properties.
#include "base/KVX.Database0.h"

#include <optional>

#include "base/KVX.Ini.h"
#include "core/KVX.CodePage.h"
#include "core/KVX.Text.h"
#include "platform/Files.h"

namespace kvx {

void TKVXDBConnectionProperties::LoadINIFileParams(const std::string& AFile) {
  std::optional<std::string> bytes = platform::ReadWholeFile(AFile);
  if (!bytes) return;
  const std::string text = DecodeTextFileBytes(*bytes);
  auto read = [&](const char* section, const char* key) { return ReadIniTextValue(text, section, key, ""); };
  const char* kConn = "DatabaseConnection";
  std::string provider = UpperAZ(read(kConn, "Provider"));
  if (provider == "MYSQL") ProviderName = TKVXDBProviderName::KVXMySQL;
  else if (provider == "MSSQL") ProviderName = TKVXDBProviderName::KVXSQLServer;
  else if (provider == "ORACLE") ProviderName = TKVXDBProviderName::KVXOracle;
  else if (provider == "SQLLITE") ProviderName = TKVXDBProviderName::KVXSQLite;
  Server = read(kConn, "Server");
  UserName = read(kConn, "User");
  Password = read(kConn, "Password");
  TKVXScrambleTables tables{read(kConn, "ScrambleTable1"), read(kConn, "ScrambleTable2")};
  if (tables.Valid()) ScrambleTables = tables;
  if (auto key_index = ParseWholeNumber<int>(TrimControls(read(kConn, "PasswordKeyIndex"))))
    PasswordKeyIndex = *key_index;
  if (Password.empty()) {
    PasswordEncrypt = read(kConn, "PasswordEncrypt");
    if (!PasswordEncrypt.empty()) Password = DecryptText(PasswordEncrypt, PasswordKeyIndex, ScrambleTables);
  }
  if (auto port = ParseWholeNumber<int>(TrimControls(read(kConn, "Port")))) Port = *port;
  std::string monitor = ReadIniTextValue(text, kConn, "Monitor", "off");
  if (LowerAZ(monitor) == "on") MonitorActive = true;
  GlobalDatabase = read("GlobalDatabase", "Database");
  const char* kReport = "ReportConnection";
  ReportAccount.UserName = read(kReport, "User");
  ReportAccount.Password = read(kReport, "Password");
  if (ReportAccount.Password.empty()) {
    std::string scrambled = read(kReport, "PasswordEncrypt");
    if (!scrambled.empty()) ReportAccount.Password = DecryptText(scrambled, PasswordKeyIndex, ScrambleTables);
  }
  if (auto seconds = ParseWholeNumber<int>(TrimControls(read(kReport, "MaxStatementTime"))); seconds && *seconds > 0)
    ReportAccount.MaxStatementSeconds = *seconds;
}

}  // namespace kvx
