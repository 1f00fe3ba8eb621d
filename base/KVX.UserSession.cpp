/*
 * Carries out the work of a session: it sends SQL to the database object under the current
 * identity, reads settings from in-memory INI stores, and fills the identity from an entity login
 * or a verified token. The identity is the shared state: the three statement methods copy it into
 * the database object first, so a changed company or user takes effect with the next statement.
 * LoginEntity relies on this, setting the entity and company before its first query; the UserId
 * must already be there. The parameter readers see only what the matching Set method last stored,
 * which for the database and entity stores normally happens during login.
 */
#include "base/KVX.UserSession.h"

#include <nlohmann/json.hpp>

#include "base/KVX.Answer.h"
#include "base/KVX.Base64.h"
#include "base/KVX.Clock.h"
#include "base/KVX.Ini.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "core/KVX.DateTime.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"

namespace kvx {

namespace {

// Turns the URL-safe alphabet back into the standard one and restores the padding that tokens
// leave off, because Base64DecodeBytes is given standard text. A part of 6 characters gets two '='
// to reach 8; one of 8 gets none.
std::string Base64UrlDecode(std::string_view part) {
  std::string s(part);
  for (char& c : s) {
    if (c == '-') c = '+';
    else if (c == '_') c = '/';
  }
  while (s.size() % 4) s += '=';
  return Base64DecodeBytes(s);
}

}  // namespace

// Both objects are made here and never replaced, so the references from KVXDatabase() and
// RestClient() hold for the life of the session.
TKVXUserSession::TKVXUserSession()
    : database_(std::make_unique<TKVXDatabase0>()), rest_client_(std::make_unique<TKVXRestClient>()) {}

TKVXUserSession::~TKVXUserSession() = default;

// Nothing is put between FilesDirectory and the id, so the directory must end in its own
// separator: "/data/" and "E1" give "/data/E1/".
std::string TKVXUserSession::EntityFilesDirectoryPath() const {
  if (!KVXServerController) return "";
  return KVXServerController->FilesDirectory + identity_.EntityId + "/";
}

// Runs before each statement because the identity can change at any time through Identity() or the
// setters. A statement run directly on KVXDatabase() skips this copy and works with the values of
// the last one.
void TKVXUserSession::CopyIdentityToDatabase() {
  TKVXDatabase0& db = *database_;
  db.SetEntityDatabase(identity_.EntityDatabase);
  db.SetEntityId(identity_.EntityId);
  db.SetCompanyId(identity_.CompanyId);
  db.SetUserId(identity_.UserId);
  db.SetBusinessUnitId(identity_.BusinessUnitId);
}

std::string TKVXUserSession::OpenDataset(dac::TDataSet* Dataset, std::string_view SQL, std::string_view Filter,
                                         std::string_view CurrentId, std::string_view reference) {
  CopyIdentityToDatabase();
  return database_->OpenDataset(Dataset, SQL, Filter, CurrentId, reference);
}

std::string TKVXUserSession::ExecuteQuery(dac::TDataSet* Dataset, std::string_view SQL, std::string_view Reference) {
  CopyIdentityToDatabase();
  return database_->ExecuteQuery(Dataset, SQL, Reference);
}

std::string TKVXUserSession::ExecuteQueryWithBytes(dac::TDataSet* Dataset, std::string_view SQL,
                                                   const std::vector<std::string_view>& Bytes,
                                                   std::string_view Reference) {
  CopyIdentityToDatabase();
  return database_->ExecuteQueryWithBytes(Dataset, SQL, Bytes, Reference);
}

std::string TKVXUserSession::NewId10() {
  if (!KVXServerController) throw std::logic_error("NewId10: the session has no server controller");
  return KVXServerController->NewId10();
}

TDateTime TKVXUserSession::Now() const {
  return KVXServerController ? KVXServerController->Clock().Now() : SystemClock().Now();
}

void TKVXUserSession::ParametersGlobalSet(std::string_view AIniText) { IniSetText(global_, AIniText); }
void TKVXUserSession::ParametersDatabaseSet(std::string_view AIniText) {
  IniSetText(database_params_, AIniText);
  // The text is kept beside the parsed store because ParametersDatabaseReadSectionValues needs the
  // lines as written; the two must be set together.
  database_params_text_ = std::string(AIniText);
}
void TKVXUserSession::ParametersEntitySet(std::string_view AIniText) { IniSetText(entity_, AIniText); }

// Callers must compare the answer with lower-case text: a stored "TRUE" comes back as "true".
// Values whose case matters, such as paths, belong to the ReadAsIs form.
std::string TKVXUserSession::ParametersGlobalRead(std::string_view Group, std::string_view KeyName,
                                                  std::string_view DefaultValue) const {
  return LowerAZ(global_.ReadString(Group, KeyName, DefaultValue));
}
std::string TKVXUserSession::ParametersGlobalReadAsIs(std::string_view Group, std::string_view KeyName,
                                                      std::string_view DefaultValue) const {
  return global_.ReadString(Group, KeyName, DefaultValue);
}
std::string TKVXUserSession::ParametersDatabaseRead(std::string_view Group, std::string_view KeyName,
                                                    std::string_view DefaultValue) const {
  return LowerAZ(database_params_.ReadString(Group, KeyName, DefaultValue));
}
std::string TKVXUserSession::ParametersDatabaseReadAsIs(std::string_view Group, std::string_view KeyName,
                                                        std::string_view DefaultValue) const {
  return database_params_.ReadString(Group, KeyName, DefaultValue);
}
std::string TKVXUserSession::ParametersDatabaseReadSectionValues(std::string_view Group) const {
  return IniTextSectionLines(database_params_text_, Group);
}
std::string TKVXUserSession::ParametersEntityRead(std::string_view Group, std::string_view KeyName,
                                                  std::string_view DefaultValue) const {
  return LowerAZ(entity_.ReadString(Group, KeyName, DefaultValue));
}
std::string TKVXUserSession::ParametersEntityReadAsIs(std::string_view Group, std::string_view KeyName,
                                                      std::string_view DefaultValue) const {
  return entity_.ReadString(Group, KeyName, DefaultValue);
}

// Returns only when the answer is OK, so LoginEntity can read q straight after each call. The same
// q serves every statement, so a result must be used before the next call. current_id is the value
// for the *currentid* mark.
std::string TKVXUserSession::RunLoginStatement(dac::TDataSet& q, const std::string& sql, const char* reference,
                                               std::string_view current_id) {
  std::string answer = OpenDataset(&q, sql, "", current_id, reference);
  RaiseUnlessOk<ELoginEntityError>(answer);
  return answer;
}

bool TKVXUserSession::LoginEntity(std::string_view ADatabase, std::string_view ACompanyId,
                                  std::string_view ACompanyName, std::string_view AEntityId) {
  // Set before any statement runs, since the marks *database*, *company* and *entityid* are filled
  // from the identity.
  identity_.EntityDatabase = std::string(ADatabase);
  identity_.EntityId = std::string(AEntityId);
  identity_.CompanyId = std::string(ACompanyId);
  identity_.CompanyName = std::string(ACompanyName);

  dac::TUniQuery q;
  RunLoginStatement(q,
                    "SELECT [security_user_groups].[User_Id] AS User_Id, [security_groups].[Group_Name], "
                    "[security_groups].[Administrator], [security_groups].[Id] "
                    "FROM *database*.[security_user_groups]"
                    "LEFT JOIN *database*.[security_groups] ON [security_user_groups].[Group_Id]= "
                    "[security_groups].[Id] WHERE [User_Id]=" +
                        SQLLiteral(identity_.UserId),
                    "LoginEntity01");

  // A row comes back only if the user belongs to a group that is both marked Administrator and
  // linked to the current company; one such row is enough.
  RunLoginStatement(q,
                    " SELECT SUG.Group_Id, SGRP.`Administrator`, SGRP.`Group_Name`, SGLE.`Legal_Entity`, LE.`Name`"
                    " FROM *database*.security_user_groups SUG"
                    " LEFT JOIN *database*.`security_group_legal_entities` SGLE ON SUG.`Group_Id` = SGLE.`Group_Id`"
                    " LEFT JOIN *database*.security_groups SGRP ON SUG.`Group_Id`=SGRP.`Id`"
                    " LEFT JOIN *database*.`legal_entities` LE ON SGLE.`Legal_Entity`=LE.`Id`"
                    " WHERE SUG.User_Id='*user*' AND SGLE.`Legal_Entity`='*company*' AND Administrator=1",
                    "LoginEntity02");
  if (!q.IsEmpty()) identity_.UserAdmin = true;

  RunLoginStatement(q, "SELECT [Id], [Last_Access] FROM *globaldatabase*.[entities] WHERE [Id]='*currentid*'  ",
                    "LoginEntity03", identity_.EntityId);
  if (!q.IsEmpty()) {
    q.Edit();
    q.FieldByName("Last_Access").SetAsDateTime(Now());
    // A failed write of the stamp also ends the login, converted so that the caller meets the same
    // exception type as for a failed statement.
    try {
      q.Post();
    } catch (const dac::EDatabaseError& e) {
      throw ELoginEntityError("Error:  " + q.Name() + " " + e.ClassName() + "," + e.what());
    }
  }

  RunLoginStatement(q, "SELECT [Config_File], [Id] FROM *database*.[legal_entities] WHERE [Id]='*company*' ",
                    "LoginEntity04");
  // A null Config_File becomes an empty text, which replaces whatever the store held for the
  // previous company.
  ParametersEntitySet(NoNullString(q.FieldByName("Config_File").Value()).AsString());
  RunLoginStatement(q, "SELECT [Config_File], [Id] FROM *database*.[database_config] WHERE [Id]='*entityid*' ",
                    "LoginEntity05");
  ParametersDatabaseSet(NoNullString(q.FieldByName("Config_File").Value()).AsString());
  return true;
}

// Each store is replaced only when its own statement answers OK; otherwise it keeps its present
// text, and the other is still tried. The rows are chosen by the identity, so the entity and
// company must be set already.
void TKVXUserSession::LoadDatabaseAndEntityConfigs() {
  dac::TUniQuery q;
  if (IsOk(OpenDataset(&q, "SELECT [Config_File], [Id] FROM *database*.[legal_entities] WHERE [Id]='*company*' ",
                       "", "", "LoginEntity04")))
    ParametersEntitySet(NoNullString(q.FieldByName("Config_File").Value()).AsString());
  if (IsOk(OpenDataset(&q, "SELECT [Config_File], [Id] FROM *database*.[database_config] WHERE [Id]='*entityid*' ",
                       "", "", "LoginEntity05")))
    ParametersDatabaseSet(NoNullString(q.FieldByName("Config_File").Value()).AsString());
}

void TKVXUserSession::Logout() { identity_.Clear(); }

// The order matters: the old identity is cleared first, so a refused token leaves nobody logged
// in, and no claim is copied until the signature has been accepted.
bool TKVXUserSession::SetJWTToken(std::string_view AJWTToken) {
  Logout();
  size_t d1 = AJWTToken.find('.');
  // A missing first dot carries npos on, so one test covers both missing dots. For "aa.bbb.cc" d1
  // is 2 and d2 is 6, making the payload the 6 - 2 - 1 = 3 characters from position 3.
  size_t d2 = d1 == std::string_view::npos ? d1 : AJWTToken.find('.', d1 + 1);
  if (d2 == std::string_view::npos) throw EJWTTokenError("The token is not a JSON Web Token");
  nlohmann::json header, claims;
  try {
    header = nlohmann::json::parse(Base64UrlDecode(AJWTToken.substr(0, d1)));
    claims = nlohmann::json::parse(Base64UrlDecode(AJWTToken.substr(d1 + 1, d2 - d1 - 1)));
  } catch (const nlohmann::json::exception& e) {
    throw EJWTTokenError(std::string("The token cannot be decoded: ") + e.what());
  }
  // A missing or non-text "alg" becomes "", which is refused below like "none".
  std::string alg = header.is_object() && header.contains("alg") && header["alg"].is_string()
                        ? header["alg"].get<std::string>()
                        : "";
  std::string signature = Base64UrlDecode(AJWTToken.substr(d2 + 1));
  // The verifier gets the encoded text before the second dot, not the decoded JSON, because that
  // is what a token's signature covers.
  if (!JWTVerifier || alg.empty() || alg == "none" ||
      !JWTVerifier(AJWTToken.substr(0, d2), signature, alg))
    throw EJWTTokenError("The token's signature is not verified; no identity is taken from it");
  if (!claims.is_object()) throw EJWTTokenError("The token's payload is not a set of claims");
  // An absent claim leaves the field as Logout left it. A claim that is not text is stored as its
  // JSON text, so the number 12 becomes "12".
  auto text = [&](const char* name, std::string& field) {
    if (!claims.contains(name)) return;
    const auto& v = claims[name];
    field = v.is_string() ? v.get<std::string>() : v.dump();
  };
  // Accepts true, a non-zero number or the word "true" in any case; the text "1" gives false. A
  // claim of another type leaves the flag alone.
  auto flag = [&](const char* name, bool& field) {
    if (!claims.contains(name)) return;
    const auto& v = claims[name];
    if (v.is_boolean()) field = v.get<bool>();
    else if (v.is_number()) field = v.get<double>() != 0;
    else if (v.is_string()) field = LowerAZ(v.get<std::string>()) == "true";
  };
  text("User", identity_.User);
  text("UserId", identity_.UserId);
  text("UserEmail", identity_.UserEmail);
  text("UserName", identity_.UserName);
  text("UserLanguage", identity_.UserLanguage);
  flag("UserAdmin", identity_.UserAdmin);
  flag("UserSuperUser", identity_.UserSuperUser);
  text("EntityId", identity_.EntityId);
  text("EntityDatabase", identity_.EntityDatabase);
  text("CompanyId", identity_.CompanyId);
  text("CompanyName", identity_.CompanyName);
  text("BusinessUnitId", identity_.BusinessUnitId);
  // Reached only after verification, so a refused token never becomes the bearer token of later
  // REST calls.
  rest_client_->SetBearerToken(std::string(AJWTToken));
  return true;
}

void TKVXUserSession::SetLanguage(std::string_view AIniText) { IniSetText(language_, AIniText); }
void TKVXUserSession::SetLanguageDefault(std::string_view AIniText) { IniSetText(language_default_, AIniText); }

// Applied to Config_File before AsString, so a null column reads as an empty INI text.
dac::TValue NoNullString(const dac::TValue& value) {
  return value.IsNull() ? dac::TValue(std::string()) : value;
}

// Only null is replaced; any other value keeps its own type, so the result is not necessarily an
// integer.
dac::TValue NoNullNumber(const dac::TValue& value) { return value.IsNull() ? dac::TValue(0) : value; }

}  // namespace kvx
