// TKVXUserSession: who works (the identity), on which entity and company,
// through which database object, with which settings. Every batch process, the
// process server and the report manager work through one.
//
// A host makes the session, sets KVXServerController, loads the database
// object's connection properties ("db.ini"), connects, loads the global
// parameters (config row 1) and logs into an entity with LoginEntity; then it
// hands the session to each process it runs. Every host does the first steps
// through process/KVX.HostSession.h.
//
// Parameter stores (INI texts): global (the installation), database (the
// entity database's database_config row) and entity (the current company's
// legal_entities row). The Read forms lower-case the letters A-Z of the value
// (and of the default) and nothing else; the ReadAsIs forms keep the value.
//
// Thread safety: a session belongs to one thread (not safe from several);
// each worker thread makes its own.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/KVX.Database0.h"
#include "base/KVX.RestClient.h"
#include "core/KVX.DateTime.h"
#include "core/KVX.Error.h"
#include "platform/Data.DataSet.h"
#include "platform/IniFiles.h"

namespace kvx {

class TKVXServerController;

// LoginEntity's failure: the message is the failing statement's answer.
class ELoginEntityError : public kvx::EKVXError {
 public:
  using kvx::EKVXError::EKVXError;
};

// A JSON Web Token refused by SetJWTToken (unreadable or not verified).
class EJWTTokenError : public kvx::EKVXError {
 public:
  using kvx::EKVXError::EKVXError;
};

class TKVXUserSession {
 public:
  TKVXUserSession();
  ~TKVXUserSession();
  TKVXUserSession(const TKVXUserSession&) = delete;
  TKVXUserSession& operator=(const TKVXUserSession&) = delete;

  TKVXServerController* KVXServerController = nullptr;  // not owned; set by the host
  std::string SessionId;                                // carried for the host
  std::vector<std::string> LogErrors;                   // read by the entity worker
  dac::TDataSet* LogChangesDataset = nullptr;           // not owned; carried for the host

  TKVXDatabase0& KVXDatabase() { return *database_; }
  TKVXRestClient& RestClient() { return *rest_client_; }

  // --- identity
  TKVXUserSesionParams& Identity() { return identity_; }
  const std::string& User() const { return identity_.User; }
  const std::string& UserId() const { return identity_.UserId; }
  const std::string& UserEmail() const { return identity_.UserEmail; }
  const std::string& UserName() const { return identity_.UserName; }
  const std::string& EntityId() const { return identity_.EntityId; }
  const std::string& EntityDatabase() const { return identity_.EntityDatabase; }
  const std::string& CompanyName() const { return identity_.CompanyName; }
  const std::string& UserLanguage() const { return identity_.UserLanguage; }
  void SetUserLanguage(std::string v) { identity_.UserLanguage = std::move(v); }
  const std::string& CompanyId() const { return identity_.CompanyId; }
  void SetCompanyId(std::string v) { identity_.CompanyId = std::move(v); }
  const std::string& BusinessUnitId() const { return identity_.BusinessUnitId; }
  void SetBusinessUnitId(std::string v) { identity_.BusinessUnitId = std::move(v); }
  const std::string& GlobalDatabase() const { return identity_.GlobalDatabase; }
  void SetGlobalDatabase(std::string v) { identity_.GlobalDatabase = std::move(v); }
  bool IsAdministrator() const { return identity_.UserAdmin; }
  bool IsSuperUser() const { return identity_.UserSuperUser; }
  // The controller's FilesDirectory + EntityId + "/"; "" without a controller.
  std::string EntityFilesDirectoryPath() const;

  // --- statements: the identity's EntityDatabase, EntityId, CompanyId,
  // UserId and BusinessUnitId go into the database object's parameters, then
  // the database object runs the statement (answers as TKVXDatabase0's).
  // The processes' build holds these (ZZZ_RAW_STATEMENT, base/KVX.Database0.h).
  ZZZ_RAW_STATEMENT std::string OpenDataset(dac::TDataSet* Dataset, std::string_view SQL, std::string_view Filter,
                                            std::string_view CurrentId, std::string_view reference);
  ZZZ_RAW_STATEMENT std::string ExecuteQuery(dac::TDataSet* Dataset, std::string_view SQL,
                                             std::string_view Reference = {});
  ZZZ_RAW_STATEMENT std::string ExecuteQueryWithBytes(dac::TDataSet* Dataset, std::string_view SQL,
                                                      const std::vector<std::string_view>& Bytes,
                                                      std::string_view Reference = {});

  // A new record id from the controller; raises std::logic_error when the
  // host set none.
  std::string NewId10();
  // The local date-time now by the controller's clock (base/KVX.Clock.h),
  // by the system clock when the host set no controller. Every "now" a
  // process writes is read here, so a test's clock decides it.
  TDateTime Now() const;

  // --- parameters
  void ParametersGlobalSet(std::string_view AIniText);
  void ParametersDatabaseSet(std::string_view AIniText);
  void ParametersEntitySet(std::string_view AIniText);
  std::string ParametersGlobalRead(std::string_view Group, std::string_view KeyName,
                                   std::string_view DefaultValue) const;
  std::string ParametersGlobalReadAsIs(std::string_view Group, std::string_view KeyName,
                                       std::string_view DefaultValue) const;
  std::string ParametersDatabaseRead(std::string_view Group, std::string_view KeyName,
                                     std::string_view DefaultValue) const;
  std::string ParametersDatabaseReadAsIs(std::string_view Group, std::string_view KeyName,
                                         std::string_view DefaultValue) const;
  // Every line of the section as stored (IniTextSectionLines): the EXT2
  // column map keeps an INI text of its own there.
  std::string ParametersDatabaseReadSectionValues(std::string_view Group) const;
  std::string ParametersEntityRead(std::string_view Group, std::string_view KeyName,
                                   std::string_view DefaultValue) const;
  std::string ParametersEntityReadAsIs(std::string_view Group, std::string_view KeyName,
                                       std::string_view DefaultValue) const;
  const inifiles::TMemIniFile& ParametersGlobal() const { return global_; }
  const inifiles::TMemIniFile& ParametersEntity() const { return entity_; }

  // --- login
  // Binds the session to an entity and company and loads the database and
  // entity stores (statements LoginEntity01 to LoginEntity05); stamps the
  // entity's Last_Access (no row, no stamp). Answers true, or raises
  // ELoginEntityError with the first answer that is not "OK".
  bool LoginEntity(std::string_view ADatabase, std::string_view ACompanyId, std::string_view ACompanyName,
                   std::string_view AEntityId);
  // Reloads the entity store (LoginEntity04) and the database store
  // (LoginEntity05) without looking at the answers.
  void LoadDatabaseAndEntityConfigs();
  // Clears the identity; the stores keep their texts.
  void Logout();

  // Takes the identity from a JSON Web Token, but only a verified one:
  // Logout, then the token's header and payload are read, and the token is
  // checked with JWTVerifier (signing input "header.payload", the decoded
  // signature, the "alg" of the header). Without a verifier, or when it
  // refuses, EJWTTokenError is raised and the identity stays empty. A
  // verified token's claims User, UserId, UserEmail, UserName, UserLanguage,
  // UserAdmin, UserSuperUser, EntityId, EntityDatabase, CompanyId,
  // CompanyName, BusinessUnitId fill the identity; the token becomes the REST
  // client's bearer token. The server itself never calls it.
  std::function<bool(std::string_view signing_input, std::string_view signature, std::string_view alg)>
      JWTVerifier;
  bool SetJWTToken(std::string_view AJWTToken);

  // The language stores (the user's and the installation's language texts).
  void SetLanguage(std::string_view AIniText);
  void SetLanguageDefault(std::string_view AIniText);
  const inifiles::TMemIniFile& Language() const { return language_; }
  const inifiles::TMemIniFile& LanguageDefault() const { return language_default_; }

 private:
  void CopyIdentityToDatabase();
  std::string RunLoginStatement(dac::TDataSet& q, const std::string& sql, const char* reference,
                                std::string_view current_id = "");

  std::unique_ptr<TKVXDatabase0> database_;
  std::unique_ptr<TKVXRestClient> rest_client_;
  TKVXUserSesionParams identity_;
  inifiles::TMemIniFile language_, language_default_;
  inifiles::TMemIniFile entity_, database_params_, global_;
  std::string database_params_text_;  // as set, for its sections' lines
};

// The value, or "" when it is null (any other value passes unchanged, also
// an unassigned one).
dac::TValue NoNullString(const dac::TValue& value);
// The value, or the integer 0 when it is null.
dac::TValue NoNullNumber(const dac::TValue& value);

}  // namespace kvx
