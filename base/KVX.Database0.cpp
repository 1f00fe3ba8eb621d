// TKVXDatabase0, the connection: the records, connecting from the
// properties, running statements into datasets with their answers, and the
// dataset helpers. The other concerns of the unit are in
// KVX.Database0.NeutralSQL.cpp, KVX.Database0.Scramble.cpp and
// KVX.Database0.DbIni.cpp.
#include "base/KVX.Database0.h"

#include <iostream>

#include "base/KVX.Answer.h"
#include "base/KVX.Strings.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "platform/Data.VirtualTable.h"

namespace kvx {

// ------------------------------------------------------------- helpers

namespace {

// Builds "Error:  name class,message SQL:statement". The statement's breaks become blanks first,
// because the outer replacement deletes every break left and would join its words.
std::string ErrorAnswer(const dac::TDataSet& ds, const char* class_name, const std::string& message,
                        const std::string& sql) {
  // The answer is one line; the statement's own line breaks read as blanks.
  return "Error:  " + ReplaceAll(ds.Name() + " " + class_name + "," + message + " SQL:" + ReplaceAll(sql, "\r\n", " "),
                                 "\r\n", "");
}

// Runs `run` and turns what it raises into the error answer.
template <class F>
std::string Answer(dac::TDataSet& ds, const std::string& sql, F&& run) {
  // Handlers are tried in order, so the general one stands last. Whatever is not a std::exception
  // passes through to the caller.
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

// The spellings are those LoadINIFileParams accepts for "Provider", so a message names the
// provider as the file does.
std::string ProviderText(TKVXDBProviderName p) {
  switch (p) {
    case TKVXDBProviderName::KVXMySQL: return "MYSQL";
    case TKVXDBProviderName::KVXSQLServer: return "MSSQL";
    case TKVXDBProviderName::KVXOracle: return "ORACLE";
    case TKVXDBProviderName::KVXSQLite: return "SQLLITE";
  }
  return "";
}

}  // namespace

// ------------------------------------------------------------- records

TKVXDBConnectionProperties TKVXDBConnectionProperties::Create(
    TKVXDBProviderName AProviderName, std::string AServer, int APort, std::string AUserName,
    std::string APassword, std::string APasswordEncrypt, std::string ADatabase, std::string AGlobalDatabase,
    bool AMonitorActive) {
  // What has no parameter here, such as TLS, the time limits, the key index and the scramble
  // tables, keeps the record's defaults.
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

// ------------------------------------------------------------- connection

bool ConnectFromProperties(dac::TUniConnection& Connection, const TKVXDBConnectionProperties& Properties) {
  // Refused before the connection is touched, so its earlier settings survive the exception.
  if (Properties.ProviderName != TKVXDBProviderName::KVXMySQL)
    throw dac::EDBConnectionError("The database provider " + ProviderText(Properties.ProviderName) +
                                  " is not served; this server connects to MYSQL (MariaDB/MySQL) only");
  Connection.ProviderName = "MySQL";
  Connection.Server = Properties.Server;
  Connection.Port = Properties.Port;
  Connection.Username = Properties.UserName;
  Connection.Password = Properties.Password;
  // Properties read from the file arrive with the password already unscrambled; this serves those
  // that carry only the scrambled one, such as a record filled through Create.
  if (Properties.Password.empty() && !Properties.PasswordEncrypt.empty())
    Connection.Password =
        DecryptText(Properties.PasswordEncrypt, Properties.PasswordKeyIndex, Properties.ScrambleTables);
  Connection.Database = Properties.Database;
  Connection.Tls = Properties.Tls;
  Connection.TlsCAFile = Properties.TlsCAFile;
  Connection.TlsVerifyServer = Properties.TlsVerifyServer;
  Connection.ReadTimeout = Properties.ReadTimeoutSeconds;
  Connection.WriteTimeout = Properties.WriteTimeoutSeconds;
  Connection.StatementTimeLimit = Properties.StatementTimeLimitSeconds;
  // Everything above must be set by now, since the link is opened with these values.
  Connection.Connect();
  return Connection.Connected();
}

TKVXDatabase0::TKVXDatabase0() : connection_(std::make_unique<dac::TUniConnection>()) {
  params_.Clear();
  // A default that the owner may replace; it is called only while the monitor is active.
  MonitorSink = [](std::string_view sql) { std::clog << "SQL: " << sql << '\n'; };
}

TKVXDatabase0::~TKVXDatabase0() { params_.Clear(); }

// The provider as of the last DBConnect. A change of DBConnectionProperties reaches the SQL
// dialect only with the next connect.
TKVXDBProviderName TKVXDatabase0::ProviderOfConnection() const { return connected_provider_; }

// Opens the link with the current properties and prepares it for use. The other methods call it
// whenever they find the link down, so it also serves as the reconnect and sets the monitor, the
// global database and sql_mode anew each time. A failure raises an exception.
bool TKVXDatabase0::DBConnect() {
  if (DBConnectionProperties.MonitorActive) {
    // The sink is looked up at each statement, so one put in after connecting is used at once and
    // an empty one is passed over.
    connection_->Monitor = [this](std::string_view sql) {
      if (MonitorSink) MonitorSink(sql);
    };
  } else {
    // Takes away the hook of an earlier connect that had the monitor on.
    connection_->Monitor = nullptr;
  }
  // Each connect writes the property's value here, also over one that AssignFromClaims had put in.
  params_.GlobalDatabase = DBConnectionProperties.GlobalDatabase;
  // Set before the first statement, because ExecuteQuery below expands its SQL for this provider.
  connected_provider_ = DBConnectionProperties.ProviderName;
  ConnectFromProperties(*connection_, DBConnectionProperties);
  // The check for a live link also prevents a loop: ExecuteQuery calls DBConnect again when it
  // finds the link down.
  if (connection_->Connected() && connected_provider_ == TKVXDBProviderName::KVXMySQL) {
    // Without strict mode the server cuts or zeroes a value that does not fit
    // and answers success: a link on which it cannot be set is not used.
    dac::TUniQuery q;
    const std::string answer = ExecuteQuery(&q, "SET sql_mode = 'STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION' ");
    if (!IsOk(answer)) {
      // Closed before raising, or the next call would find the link connected and use it without
      // strict mode.
      connection_->Disconnect();
      throw dac::EDBConnectionError("The connection's sql_mode could not be set, so it is not used: " +
                                    std::string(WithoutStatement(answer)));
    }
  }
  return connection_->Connected();
}

std::string TKVXDatabase0::OpenDataset(dac::TDataSet* Dataset, std::string_view SQL, std::string_view Filter,
                                       std::string_view CurrentId, std::string_view Reference) {
  if (connection_ && !connection_->Connected()) DBConnect();
  return OpenDatasetParams(Dataset, SQL, Filter, CurrentId, Reference, params_);
}

// Opens three kinds of dataset: an in-memory table with a row filter, a query with expanded SQL,
// and any other dataset as it stands. Errors of expanding or opening come back as an "Error:"
// answer, but a failed connect raises, since DBConnect runs outside Answer.
std::string TKVXDatabase0::OpenDatasetParams(dac::TDataSet* Dataset, std::string_view SQL,
                                             std::string_view Filter, std::string_view CurrentId,
                                             std::string_view Reference,
                                             const TKVXUserSesionParams& ADatabaseParams) {
  if (!Dataset) return "";
  if (!connection_) return "Error: KVXDBConnection not defined";
  if (!connection_->Connected()) DBConnect();
  if (auto* table = dynamic_cast<dac::TVirtualTable*>(Dataset)) {
    return Answer(*table, "", [&] {
      // For an in-memory table the filter works on its rows; SQL, CurrentId and Reference have no
      // part in it. An empty filter clears the one left by an earlier open.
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
  // Blank SQL means the statement the query already holds.
  std::string s = trimmed.empty() ? query->SQL() : std::string(trimmed);
  try {
    s = ExpandSQLMacros(s, Filter, CurrentId, ProviderOfConnection(), ADatabaseParams, QueryLimitRows);
  } catch (const dac::EDatabaseError& e) {
    // Closed so that rows of an earlier open are not taken for this statement's result. The answer
    // shows the statement before expansion, as `s` was not assigned.
    query->Close();
    return ErrorAnswer(*query, e.ClassName(), e.what(), s);
  }
  if (s.empty()) {
    query->Close();
    return "Error:";
  }
  // Added after the expansion, so a placeholder's text inside the reference stays as it is. With
  // no reference an empty comment still leads the statement.
  s = "/*" + std::string(Reference) + "*/" + s;
  query->SetSQL(s);
  return Answer(*query, s, [&] { query->Open(); });
}

std::string TKVXDatabase0::ExecuteQuery(dac::TDataSet* Dataset, std::string_view SQL, std::string_view Reference) {
  if (connection_ && !connection_->Connected()) DBConnect();
  return ExecuteQueryParams(Dataset, SQL, params_, Reference);
}

std::string TKVXDatabase0::ExecuteQueryParams(dac::TDataSet* Dataset, std::string_view SQL,
                                              const TKVXUserSesionParams& ADatabaseParams,
                                              std::string_view Reference) {
  return RunStatement(Dataset, SQL, ADatabaseParams, Reference, nullptr);
}

// The bytes do not go through ExpandSQLMacros, so a "*" or bracket in them is not changed there.
// They are views: the caller keeps the data alive until the call returns.
std::string TKVXDatabase0::ExecuteQueryWithBytes(dac::TDataSet* Dataset, std::string_view SQL,
                                                 const std::vector<std::string_view>& Bytes,
                                                 std::string_view Reference) {
  if (connection_ && !connection_->Connected()) DBConnect();
  return RunStatement(Dataset, SQL, params_, Reference, &Bytes);
}

// The common path of the Execute methods; Bytes is null when there are no byte values to pass.
std::string TKVXDatabase0::RunStatement(dac::TDataSet* Dataset, std::string_view SQL,
                                        const TKVXUserSesionParams& ADatabaseParams, std::string_view Reference,
                                        const std::vector<std::string_view>* Bytes) {
  if (!Dataset) return "";
  if (!connection_) return "Error: KVXDBConnection not defined";
  if (!connection_->Connected()) DBConnect();
  auto* query = dynamic_cast<dac::TUniQuery*>(Dataset);
  // Unlike a database error this is raised, not answered: a dataset that cannot carry a statement
  // is a mistake in the calling code.
  if (!query) throw EInvalidCast("ExecuteQuery needs a query dataset");
  query->SetConnection(connection_.get());
  std::string_view trimmed = TrimControls(SQL);
  std::string s = trimmed.empty() ? query->SQL() : std::string(trimmed);
  try {
    // There is no filter or current id here: "*filter*" becomes "1=1" and "*currentid*" becomes
    // empty text.
    s = ExpandSQLMacros(s, "", "", ProviderOfConnection(), ADatabaseParams, QueryLimitRows);
  } catch (const dac::EDatabaseError& e) {
    query->Close();
    return ErrorAnswer(*query, e.ClassName(), e.what(), s);
  }
  if (s.empty()) {
    query->Close();
    return "Error:";
  }
  // Without a reference the statement is sent with no leading comment, unlike in
  // OpenDatasetParams.
  if (!Reference.empty()) s = "/*" + std::string(Reference) + "*/" + s;
  query->SetSQL(s);
  return Answer(*query, s, [&] {
    if (Bytes)
      query->ExecuteWithBytes(*Bytes);
    else
      query->Execute();
  });
}

// Copies the claims that are present. A missing claim leaves its field alone, while one present
// but empty clears it. Claim names must match exactly, upper and lower case included.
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
    // Set as soon as a name is found in both, so true means the datasets share a field, not that a
    // value was copied.
    shared = true;
    // Only an empty target takes the source's value: "" becomes 5, but a "0" already there stays.
    // Fields that cannot be modified are passed over.
    if (dst->AsString().empty() && dst->CanModify()) dst->SetValue(src.Value());
  }
  return shared;
}

}  // namespace kvx
