// TKVXDatabase0, "db.ini": how the connection file is decoded and read into
// the connection properties.
#include "base/KVX.Database0.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "base/KVX.Ini.h"
#include "core/KVX.CodePage.h"
#include "core/KVX.Text.h"
#include "platform/Files.h"

namespace kvx {

namespace {

// An empty value is not "off", so a missing key leaves it to the caller what its absence means.
bool SwitchedOff(const std::string& value) {
  const std::string v = LowerAZ(std::string(TrimControls(value)));
  return v == "off" || v == "false" || v == "no" || v == "0";
}

// Empty text, text that is no number, 0 and negative numbers all give nullopt, so the caller's
// default or earlier value holds.
std::optional<int> PositiveSeconds(const std::string& value) {
  auto seconds = ParseWholeNumber<int>(TrimControls(value));
  if (seconds && *seconds > 0) return seconds;
  return std::nullopt;
}

}  // namespace

void TKVXDBConnectionProperties::LoadINIFileParams(const std::string& AFile) {
  std::optional<std::string> bytes = platform::ReadWholeFile(AFile);
  // Without the file every property keeps the value it had.
  if (!bytes) return;
  const std::string text = DecodeTextFileBytes(*bytes);
  auto read = [&](const char* section, const char* key) { return ReadIniTextValue(text, section, key, ""); };
  const char* kConn = "DatabaseConnection";
  std::string provider = UpperAZ(read(kConn, "Provider"));
  // A missing or unknown provider matches no branch and leaves ProviderName as it was.
  if (provider == "MYSQL") ProviderName = TKVXDBProviderName::KVXMySQL;
  else if (provider == "MSSQL") ProviderName = TKVXDBProviderName::KVXSQLServer;
  else if (provider == "ORACLE") ProviderName = TKVXDBProviderName::KVXOracle;
  else if (provider == "SQLLITE") ProviderName = TKVXDBProviderName::KVXSQLite;
  Server = read(kConn, "Server");
  UserName = read(kConn, "User");
  Password = read(kConn, "Password");
  TKVXScrambleTables tables{read(kConn, "ScrambleTable1"), read(kConn, "ScrambleTable2")};
  // The tables and the key index must be read before the passwords below, which are unscrambled
  // with them. A pair that is not valid is passed over whole, so the two tables in use always
  // belong together.
  if (tables.Valid()) ScrambleTables = tables;
  if (auto key_index = ParseWholeNumber<int>(TrimControls(read(kConn, "PasswordKeyIndex"))))
    PasswordKeyIndex = *key_index;
  // A plain password wins: PasswordEncrypt is then not even read.
  if (Password.empty()) {
    PasswordEncrypt = read(kConn, "PasswordEncrypt");
    if (!PasswordEncrypt.empty()) Password = DecryptText(PasswordEncrypt, PasswordKeyIndex, ScrambleTables);
  }
  if (auto port = ParseWholeNumber<int>(TrimControls(read(kConn, "Port")))) Port = *port;
  std::string monitor = ReadIniTextValue(text, kConn, "Monitor", "off");
  if (LowerAZ(monitor) == "on") MonitorActive = true;
  const std::string tls = read(kConn, "TLS");
  // TLS needs a value to be on: a missing key means off, "1" or "on" means on.
  Tls = !TrimControls(tls).empty() && !SwitchedOff(tls);
  TlsCAFile = read(kConn, "TLSCAFile");
  // The default is the reverse of TLS: the server is verified unless the file switches it off in
  // words.
  TlsVerifyServer = !SwitchedOff(read(kConn, "TLSVerifyServer"));
  ReadTimeoutSeconds = PositiveSeconds(read(kConn, "ReadTimeout")).value_or(kDatabaseReadTimeoutSeconds);
  WriteTimeoutSeconds = PositiveSeconds(read(kConn, "WriteTimeout")).value_or(kDatabaseWriteTimeoutSeconds);
  GlobalDatabase = read("GlobalDatabase", "Database");
  const char* kReport = "ReportConnection";
  ReportAccount.UserName = read(kReport, "User");
  ReportAccount.Password = read(kReport, "Password");
  if (ReportAccount.Password.empty()) {
    std::string scrambled = read(kReport, "PasswordEncrypt");
    // The report password shares the key index and the tables of the main connection.
    if (!scrambled.empty()) ReportAccount.Password = DecryptText(scrambled, PasswordKeyIndex, ScrambleTables);
  }
  if (auto seconds = PositiveSeconds(read(kReport, "MaxStatementTime"))) ReportAccount.MaxStatementSeconds = *seconds;
}

TKVXDBConnectionProperties TKVXDBConnectionProperties::ReportAccountProperties() const {
  TKVXDBConnectionProperties report = *this;
  report.UserName = ReportAccount.UserName;
  report.Password = ReportAccount.Password;
  // ConnectFromProperties turns to PasswordEncrypt when Password is empty; left in place, the main
  // account's password would be tried for the report user.
  report.PasswordEncrypt.clear();
  report.StatementTimeLimitSeconds = ReportAccount.MaxStatementSeconds;
  // The server's "maximum statement execution time exceeded" is the reason
  // a report shows, not a link cut by the client a moment before.
  constexpr int kMargin = 60;
  // The comparison keeps the sum below from overflowing an int. With a statement limit of 600 and
  // a read timeout of 300 the link waits 660 seconds; a longer read timeout stays.
  if (ReportAccount.MaxStatementSeconds < std::numeric_limits<int>::max() - kMargin)
    report.ReadTimeoutSeconds = std::max(report.ReadTimeoutSeconds, ReportAccount.MaxStatementSeconds + kMargin);
  return report;
}

}  // namespace kvx
