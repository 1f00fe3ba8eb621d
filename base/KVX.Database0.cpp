#include "base/KVX.Database0.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <system_error>

#include "base/KVX.Ini.h"
#include "core/KVX.CodePage.h"
#include "core/KVX.Text.h"
#include "platform/Crypto.h"
#include "platform/Data.UniQuery.h"
#include "platform/Data.VirtualTable.h"

namespace kvx {

// ------------------------------------------------------------- helpers

namespace {

void ReplaceAll(std::string& s, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
}

std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

// The protection marks of SQLPreFix, in the order they are tried.
struct Mark {
  std::string_view plain, mark, restored;
};
constexpr Mark kMarks[] = {
    {"[", "*OpenBracket*", "["},
    {"]", "*CloseBracket*", "]"},
    {"\\", "*BackSlash*", "\\\\"},
    {"/*", "*OpenComment*", "/*"},
    {"*/", "*CloseComment*", "*/"},
};

// Turns the marks back in one pass, so a restored character never forms a
// mark with its neighbours.
std::string RestoreMarks(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    bool done = false;
    if (s[i] == '*') {
      for (const auto& m : kMarks) {
        if (s.compare(i, m.mark.size(), m.mark) == 0) {
          out += m.restored;
          i += m.mark.size();
          done = true;
          break;
        }
      }
    }
    if (!done) out += s[i++];
  }
  return out;
}

std::string ErrorAnswer(const dac::TDataSet& ds, const char* class_name, const std::string& message,
                        const std::string& sql) {
  std::string details = ds.Name() + " " + class_name + "," + message + " SQL:" + sql;
  ReplaceAll(details, "\r\n", "");
  return "Error:  " + details;
}

// Runs `run` and turns what it raises into the error answer.
template <class F>
std::string Answer(dac::TDataSet& ds, const std::string& sql, F&& run) {
  try {
    run();
    return "OK";
  } catch (const dac::EDatabaseError& e) {
    return ErrorAnswer(ds, e.ClassName(), e.what(), sql);
  } catch (const dac::EConvertError& e) {
    return ErrorAnswer(ds, "EConvertError", e.what(), sql);
  } catch (const std::exception& e) {
    return ErrorAnswer(ds, "Exception", e.what(), sql);
  }
}

std::string ReadConfigText(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::error_code ec(errno, std::generic_category());
    throw std::system_error(ec, "cannot read " + file);
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string bytes = ss.str();
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
  if (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF'))) {
    bool le = bytes[0] == '\xFF';
    std::u32string text;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      unsigned a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
      char32_t u = le ? (b << 8 | a) : (a << 8 | b);
      if (u >= 0xD800 && u < 0xDC00 && i + 3 < bytes.size()) {
        unsigned c = static_cast<unsigned char>(bytes[i + 2]), d = static_cast<unsigned char>(bytes[i + 3]);
        char32_t lo = le ? (d << 8 | c) : (c << 8 | d);
        if (lo >= 0xDC00 && lo < 0xE000) {
          u = 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00);
          i += 2;
        }
      }
      text.push_back(u);
    }
    return Utf32ToUtf8(text);
  }
  // No mark: the ANSI code page, unless the bytes are UTF-8 already (an
  // ANSI text with accented letters is practically never valid UTF-8).
  if (IsValidUtf8(bytes)) return bytes;
  return AnsiToUtf8(bytes);
}

bool ParseWholeNumber(std::string_view s, int& out) {
  s = TrimControls(s);
  if (s.empty()) return false;
  int v = 0;
  auto r = std::from_chars(s.data(), s.data() + s.size(), v);
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  out = v;
  return true;
}

std::string ProviderText(TKVXDBProviderName p) {
  switch (p) {
    case TKVXDBProviderName::KVXMySQL: return "MYSQL";
    case TKVXDBProviderName::KVXSQLServer: return "MSSQL";
    case TKVXDBProviderName::KVXOracle: return "ORACLE";
    case TKVXDBProviderName::KVXSQLite: return "SQLLITE";
  }
  return "";
}

const std::string& CheckedDatabaseName(const std::string& name) {
  for (char c : name) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
    if (!ok) throw dac::EDatabaseError("Invalid database name '" + name + "'");
  }
  return name;
}

}  // namespace

// ------------------------------------------------------------- records

const TKVXScrambleTables& TKVXScrambleTables::BuiltIn() {
  static const TKVXScrambleTables kTables{
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=",
      "hbv0Vde61/7LYSfgHWXsQZKuoNpmax9O=rTFy4Dnltik8GBUC+53wA2IEqRMPjJcz"};
  return kTables;
}

bool TKVXScrambleTables::Valid() const {
  if (Table1.size() != 65 || Table2.size() != 65) return false;
  std::string a = Table1, b = Table2;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  return a == b && std::adjacent_find(a.begin(), a.end()) == a.end();
}

TKVXDBConnectionProperties TKVXDBConnectionProperties::Create(
    TKVXDBProviderName AProviderName, std::string AServer, int APort, std::string AUserName,
    std::string APassword, std::string APasswordEncrypt, std::string ADatabase, std::string AGlobalDatabase,
    bool AMonitorActive) {
  TKVXDBConnectionProperties p;
  p.ProviderName = AProviderName;
  p.Server = std::move(AServer);
  p.Port = APort;
  p.UserName = std::move(AUserName);
  p.Password = std::move(APassword);
  p.PasswordEncrypt = std::move(APasswordEncrypt);
  p.Database = std::move(ADatabase);
  p.GlobalDatabase = std::move(AGlobalDatabase);
  p.MonitorActive = AMonitorActive;
  return p;
}

void TKVXDBConnectionProperties::LoadINIFileParams(const std::string& AFile) {
  std::error_code ec;
  if (!std::filesystem::exists(AFile, ec)) return;
  std::string text = ReadConfigText(AFile);
  auto read = [&](const char* section, const char* key) { return ReadIniTextValue(text, section, key, ""); };
  const char* kConn = "DatabaseConnection";
  std::string provider = UpperAscii(read(kConn, "Provider"));
  if (provider == "MYSQL") ProviderName = TKVXDBProviderName::KVXMySQL;
  else if (provider == "MSSQL") ProviderName = TKVXDBProviderName::KVXSQLServer;
  else if (provider == "ORACLE") ProviderName = TKVXDBProviderName::KVXOracle;
  else if (provider == "SQLLITE") ProviderName = TKVXDBProviderName::KVXSQLite;
  Server = read(kConn, "Server");
  UserName = read(kConn, "User");
  Password = read(kConn, "Password");
  TKVXScrambleTables tables{read(kConn, "ScrambleTable1"), read(kConn, "ScrambleTable2")};
  if (tables.Valid()) ScrambleTables = tables;
  int key_index = 0;
  if (ParseWholeNumber(read(kConn, "PasswordKeyIndex"), key_index)) PasswordKeyIndex = key_index;
  if (Password.empty()) {
    PasswordEncrypt = read(kConn, "PasswordEncrypt");
    if (!PasswordEncrypt.empty()) Password = DecryptText(PasswordEncrypt, PasswordKeyIndex, ScrambleTables);
  }
  int port = 0;
  if (ParseWholeNumber(read(kConn, "Port"), port)) Port = port;
  std::string monitor = ReadIniTextValue(text, kConn, "Monitor", "off");
  if (LowerAZ(monitor) == "on") MonitorActive = true;
  GlobalDatabase = read("GlobalDatabase", "Database");
}

TKVXUserSesionParams TKVXUserSesionParams::Create(std::string AGlobalDatabase, std::string AEntityDatabase,
                                                  std::string AEntityId, std::string ACompanyId,
                                                  std::string AUserId, std::string ABusinessUnitId,
                                                  std::string AUserLanguage) {
  TKVXUserSesionParams p;
  p.GlobalDatabase = std::move(AGlobalDatabase);
  p.EntityDatabase = std::move(AEntityDatabase);
  p.EntityId = std::move(AEntityId);
  p.CompanyId = std::move(ACompanyId);
  p.UserId = std::move(AUserId);
  p.BusinessUnitId = std::move(ABusinessUnitId);
  p.UserLanguage = std::move(AUserLanguage);
  return p;
}

void TKVXUserSesionParams::Clear() { *this = TKVXUserSesionParams(); }

// ------------------------------------------------------------- neutral SQL

std::string ExpandSQLMacros(std::string_view SQL, std::string_view Filter, std::string_view CurrentId,
                            TKVXDBProviderName Provider, const TKVXUserSesionParams& Params,
                            int QueryLimitRows) {
  std::string s(SQL);
  ReplaceAll(s, "*filter*", Filter.empty() ? std::string_view("1=1") : Filter);
  ReplaceAll(s, "*currentid*", TKVXDatabase0::SQLPreFix(CurrentId));
  // The identity's values come from rows (a process sets the company of the
  // row it works): protected like the current id, so a quote stays a value.
  ReplaceAll(s, "*company*", TKVXDatabase0::SQLPreFix(Params.CompanyId));
  ReplaceAll(s, "*user*", TKVXDatabase0::SQLPreFix(Params.UserId));
  ReplaceAll(s, "*userid*", TKVXDatabase0::SQLPreFix(Params.UserId));
  ReplaceAll(s, "*businessunit*", TKVXDatabase0::SQLPreFix(Params.BusinessUnitId));
  ReplaceAll(s, "*entityid*", TKVXDatabase0::SQLPreFix(Params.EntityId));
  // Database names stand unquoted before a table name: only a plain name.
  if (s.find("*database*") != std::string::npos) ReplaceAll(s, "*database*", CheckedDatabaseName(Params.EntityDatabase));
  if (s.find("*globaldatabase*") != std::string::npos)
    ReplaceAll(s, "*globaldatabase*", CheckedDatabaseName(Params.GlobalDatabase));
  std::string limit = std::to_string(QueryLimitRows);
  switch (Provider) {
    case TKVXDBProviderName::KVXMySQL:
      ReplaceAll(s, "*limit*", "LIMIT " + limit);
      ReplaceAll(s, "*limitmssql*", "");
      std::replace(s.begin(), s.end(), '[', '`');
      std::replace(s.begin(), s.end(), ']', '`');
      s = RestoreMarks(s);
      break;
    case TKVXDBProviderName::KVXSQLServer:
      ReplaceAll(s, "*limitmssql*", "TOP " + limit);
      ReplaceAll(s, "*limit*", "");
      s.erase(std::remove(s.begin(), s.end(), '`'), s.end());
      break;
    case TKVXDBProviderName::KVXOracle:
      if (s.find("*limit*") != std::string::npos || s.find("*limitmssql*") != std::string::npos) {
        ReplaceAll(s, "*limit*", "");
        ReplaceAll(s, "*limitmssql*", "");
        s = "SELECT * FROM (" + s + ") WHERE ROWNUM<=" + limit;
      }
      std::replace(s.begin(), s.end(), '[', '"');
      std::replace(s.begin(), s.end(), ']', '"');
      break;
    case TKVXDBProviderName::KVXSQLite:
      ReplaceAll(s, "*limit*", "LIMIT " + limit);
      ReplaceAll(s, "*limitmssql*", "");
      std::replace(s.begin(), s.end(), '[', '"');
      std::replace(s.begin(), s.end(), ']', '"');
      break;
  }
  ReplaceAll(s, "\r\n", " ");
  return s;
}

std::string TKVXDatabase0::SQLPreFix(std::string_view vString) {
  std::string out;
  out.reserve(vString.size() + 16);
  size_t i = 0;
  while (i < vString.size()) {
    bool done = false;
    for (const auto& m : kMarks) {
      if (vString.compare(i, m.plain.size(), m.plain) == 0) {
        out += m.mark;
        i += m.plain.size();
        done = true;
        break;
      }
    }
    if (done) continue;
    // A quote doubled stays inside the statement's own quotes.
    if (vString[i] == '\'') out += '\'';
    out += vString[i++];
  }
  return out;
}

// ------------------------------------------------------------- DecryptText

std::string DecryptText(std::string_view text, int key_index, const TKVXScrambleTables& tables) {
  const std::string& t1 = tables.Table1;
  const std::string& t2 = tables.Table2;
  if (t1.empty() || t2.size() < t1.size()) return "";
  if (key_index > 64 || key_index < 1) key_index = 1;
  size_t start = std::min(static_cast<size_t>(key_index - 1), t1.size() - 1);
  std::string lookup = t1.substr(start) + t1.substr(0, start);
  std::string b64;
  b64.reserve(text.size());
  for (char c : text) {
    size_t p = lookup.find(c);
    b64 += p == std::string::npos ? c : t2[p];
  }
  // Strict Base64: anything else means the text was not scrambled with
  // these tables.
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  unsigned acc = 0;
  int bits = 0;
  size_t pad = 0;
  for (char c : b64) {
    if (c == '=') {
      ++pad;
      continue;
    }
    if (pad) return "";
    size_t v = kAlphabet.find(c);
    if (v == std::string::npos) return "";
    acc = (acc << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  if (pad > 2) return "";
  return AnsiToUtf8(bytes);
}

std::string EncryptText(std::string_view text, int key_index, const TKVXScrambleTables& tables) {
  if (!tables.Valid()) return "";
  if (key_index > 64 || key_index < 1) key_index = 1;
  const std::string& t1 = tables.Table1;
  const size_t start = static_cast<size_t>(key_index - 1);
  const std::string lookup = t1.substr(start) + t1.substr(0, start);
  std::string out = platform::Base64Encode(Utf8ToAnsi(text));
  for (char& c : out) {
    const size_t p = tables.Table2.find(c);
    if (p == std::string::npos) return "";  // tables that are not the Base64 alphabet
    c = lookup[p];
  }
  return out;
}

// ------------------------------------------------------------- connection

bool ConnectFromProperties(dac::TUniConnection& Connection, const TKVXDBConnectionProperties& Properties) {
  if (Properties.ProviderName != TKVXDBProviderName::KVXMySQL)
    throw dac::EDBConnectionError("The database provider " + ProviderText(Properties.ProviderName) +
                                  " is not served; this server connects to MYSQL (MariaDB/MySQL) only");
  Connection.ProviderName = "MySQL";
  Connection.Server = Properties.Server;
  Connection.Port = Properties.Port;
  Connection.Username = Properties.UserName;
  Connection.Password = Properties.Password;
  if (Properties.Password.empty() && !Properties.PasswordEncrypt.empty())
    Connection.Password =
        DecryptText(Properties.PasswordEncrypt, Properties.PasswordKeyIndex, Properties.ScrambleTables);
  Connection.Database = Properties.Database;
  Connection.Connect();
  return Connection.Connected();
}

TKVXDatabase0::TKVXDatabase0() : connection_(std::make_unique<dac::TUniConnection>()) {
  params_.Clear();
  MonitorSink = [](std::string_view sql) { std::clog << "SQL: " << sql << '\n'; };
}

TKVXDatabase0::~TKVXDatabase0() { params_.Clear(); }

TKVXDBProviderName TKVXDatabase0::ProviderOfConnection() const { return connected_provider_; }

bool TKVXDatabase0::DBConnect() {
  if (DBConnectionProperties.MonitorActive) {
    connection_->Monitor = [this](std::string_view sql) {
      if (MonitorSink) MonitorSink(sql);
    };
  } else {
    connection_->Monitor = nullptr;
  }
  params_.GlobalDatabase = DBConnectionProperties.GlobalDatabase;
  connected_provider_ = DBConnectionProperties.ProviderName;
  ConnectFromProperties(*connection_, DBConnectionProperties);
  if (connection_->Connected() && connected_provider_ == TKVXDBProviderName::KVXMySQL) {
    dac::TUniQuery q;
    ExecuteQuery(&q, "SET sql_mode = 'STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION' ");
  }
  return connection_->Connected();
}

std::string TKVXDatabase0::OpenDataset(dac::TDataSet* Dataset, std::string_view SQL, std::string_view Filter,
                                       std::string_view CurrentId, std::string_view Reference) {
  if (connection_ && !connection_->Connected()) DBConnect();
  return OpenDatasetParams(Dataset, SQL, Filter, CurrentId, Reference, params_);
}

std::string TKVXDatabase0::OpenDatasetParams(dac::TDataSet* Dataset, std::string_view SQL,
                                             std::string_view Filter, std::string_view CurrentId,
                                             std::string_view Reference,
                                             const TKVXUserSesionParams& ADatabaseParams) {
  if (!Dataset) return "";
  if (!connection_) return "Error: KVXDBConnection not defined";
  if (!connection_->Connected()) DBConnect();
  if (auto* table = dynamic_cast<dac::TVirtualTable*>(Dataset)) {
    return Answer(*table, "", [&] {
      if (!Filter.empty()) {
        table->SetFilterCaseInsensitive(true);
        table->SetFilter(std::string(Filter));
        table->SetFiltered(true);
      } else {
        table->SetFiltered(false);
        table->SetFilter("");
      }
      table->Open();
    });
  }
  auto* query = dynamic_cast<dac::TUniQuery*>(Dataset);
  if (!query) return Answer(*Dataset, "", [&] { Dataset->Open(); });
  query->SetConnection(connection_.get());
  std::string_view trimmed = TrimControls(SQL);
  std::string s = trimmed.empty() ? query->SQL() : std::string(trimmed);
  try {
    s = ExpandSQLMacros(s, Filter, CurrentId, ProviderOfConnection(), ADatabaseParams, QueryLimitRows);
  } catch (const dac::EDatabaseError& e) {
    query->Close();
    return ErrorAnswer(*query, e.ClassName(), e.what(), s);
  }
  if (s.empty()) {
    query->Close();
    return "Error:";
  }
  s = "/*" + std::string(Reference) + "*/" + s;
  query->SetSQL(s);
  return Answer(*query, s, [&] { query->Open(); });
}

std::string TKVXDatabase0::ExecuteQuery(dac::TDataSet* Dataset, std::string_view SQL) {
  if (connection_ && !connection_->Connected()) DBConnect();
  return ExecuteQueryParams(Dataset, SQL, params_);
}

std::string TKVXDatabase0::ExecuteQueryParams(dac::TDataSet* Dataset, std::string_view SQL,
                                              const TKVXUserSesionParams& ADatabaseParams) {
  if (!Dataset) return "";
  if (!connection_) return "Error: KVXDBConnection not defined";
  if (!connection_->Connected()) DBConnect();
  auto* query = dynamic_cast<dac::TUniQuery*>(Dataset);
  if (!query) throw EInvalidCast("ExecuteQuery needs a query dataset");
  query->SetConnection(connection_.get());
  std::string_view trimmed = TrimControls(SQL);
  std::string s = trimmed.empty() ? query->SQL() : std::string(trimmed);
  try {
    s = ExpandSQLMacros(s, "", "", ProviderOfConnection(), ADatabaseParams, QueryLimitRows);
  } catch (const dac::EDatabaseError& e) {
    query->Close();
    return ErrorAnswer(*query, e.ClassName(), e.what(), s);
  }
  if (s.empty()) {
    query->Close();
    return "Error:";
  }
  query->SetSQL(s);
  return Answer(*query, s, [&] { query->Execute(); });
}

void TKVXDatabase0::AssignFromClaims(const std::map<std::string, std::string>& AUserIdentity) {
  auto take = [&](const char* claim, std::string& field) {
    auto it = AUserIdentity.find(claim);
    if (it != AUserIdentity.end()) field = it->second;
  };
  take("GlobalDatabase", params_.GlobalDatabase);
  take("EntityDatabase", params_.EntityDatabase);
  take("EntityId", params_.EntityId);
  take("CompanyId", params_.CompanyId);
  take("UserId", params_.UserId);
  take("BusinessUnitId", params_.BusinessUnitId);
  take("UserLanguage", params_.UserLanguage);
}

// ------------------------------------------------------------- CopyEmptyFields

bool CopyEmptyFields(dac::TDataSet& Source, dac::TDataSet& Target) {
  bool shared = false;
  for (int i = 0; i < Source.FieldCount(); ++i) {
    dac::TField& src = Source.Fields(i);
    dac::TField* dst = Target.FindField(src.FieldName());
    if (!dst) continue;
    shared = true;
    if (dst->AsString().empty() && dst->CanModify()) dst->SetValue(src.Value());
  }
  return shared;
}

}  // namespace kvx
