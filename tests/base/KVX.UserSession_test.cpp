/*
 * Exercises a user session from its in-memory parameters up to logins against a test database. The
 * first tests need no server: they set INI texts, an identity or a JWT directly and read them
 * back. The UserSessionTest fixture then seeds one entity, one company and one administrator
 * group, and its tests call LoginEntity, which loads the parameters and the administrator flag
 * from those rows. A session is used by one thread at a time here; the last test gives each thread
 * its own session and controller.
 */
#include "base/KVX.UserSession.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/KVX.Answer.h"
#include "base/KVX.Base64.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "platform/Data.UniQuery.h"
#include "support/TestSession.h"

namespace {

using dac::TValue;
using kvx::TKVXUserSession;

// The plain readers lower-case what they return, the default included, while the AsIs readers
// leave it alone. Only A to Z change, so "ÁRBOL Año" becomes "Árbol año": the accented capital
// stays.
TEST(UserSessionParameters, ReadFormsLowerCaseOnlyAToZ) {
  TKVXUserSession s;
  EXPECT_EQ(s.ParametersDatabaseRead("Process", "X", "On"), "on");
  EXPECT_EQ(s.ParametersDatabaseReadAsIs("Process", "X", "On"), "On");
  s.ParametersEntitySet("[Empresa]\r\nNombre=ÁRBOL Año\r\nFlag=TRUE\r\n");
  EXPECT_EQ(s.ParametersEntityRead("empresa", "NOMBRE", ""), "Árbol año");
  EXPECT_EQ(s.ParametersEntityRead("Empresa", "Flag", ""), "true");
  EXPECT_EQ(s.ParametersEntityReadAsIs("Empresa", "Nombre", ""), "ÁRBOL Año");
  s.ParametersGlobalSet("[EMail]\nHost=Smtp.X\n");
  EXPECT_EQ(s.ParametersGlobalRead("EMail", "Host", ""), "smtp.x");
  EXPECT_EQ(s.ParametersGlobalReadAsIs("EMail", "Host", ""), "Smtp.X");
  s.ParametersDatabaseSet("[Process]\nA=1\nB=Two\n");
  // The section is found in any letter case, and its lines come back ending in CRLF although they
  // were set with LF.
  EXPECT_EQ(s.ParametersDatabaseReadSectionValues("process"), "A=1\r\nB=Two\r\n");
  // A section holding an INI text of its own keeps its headers and its
  // repeated keys.
  s.ParametersDatabaseSet("[EXT2]\n##(IniImpuestosRetenidos)##\nIVA=20,36\n##(IniImpuestosTrasladados)##\nIVA=20,36\n");
  // The section is returned as its lines, not as a table of keys, so both IVA entries survive
  // under their own headers.
  EXPECT_EQ(s.ParametersDatabaseReadSectionValues("ext2"),
            "##(IniImpuestosRetenidos)##\r\nIVA=20,36\r\n##(IniImpuestosTrasladados)##\r\nIVA=20,36\r\n");
}

TEST(UserSessionParameters, NullSafeReadersReplaceOnlyNull) {
  EXPECT_EQ(kvx::NoNullString(TValue::Null()), TValue(std::string()));
  EXPECT_EQ(kvx::NoNullString(TValue(5)), TValue(5)) << "a number stays a number";
  EXPECT_EQ(kvx::NoNullNumber(TValue::Null()), TValue(0));
  EXPECT_EQ(kvx::NoNullNumber(TValue("x")), TValue("x"));
  // An unassigned value is not Null and passes through unchanged.
  EXPECT_TRUE(kvx::NoNullString(TValue()).IsUnassigned());
}

TEST(UserSessionParameters, EntityFilesFolderAndIds) {
  TKVXUserSession s;
  EXPECT_EQ(s.EntityFilesDirectoryPath(), "");
  // NewId10 raises while the session has no controller and no entity; the folder path is merely
  // empty then.
  EXPECT_THROW(s.NewId10(), std::logic_error);
  kvx::TKVXServerController c;
  c.FilesDirectory = "/srv/files/";
  s.KVXServerController = &c;
  s.Identity().EntityId = "E1";
  EXPECT_EQ(s.EntityFilesDirectoryPath(), "/srv/files/E1/");
  EXPECT_EQ(s.NewId10().size(), 10u);
}

// Encodes a token part the way JWT needs it: Base64 with - and _ in place of + and /, and no
// padding. For example, the 14 bytes of {"alg":"none"} give 20 characters ending in one =, so 19
// remain.
std::string Url64(const std::string& text) {
  std::string b = kvx::Base64EncodeBytes(text);
  for (char& c : b) c = c == '+' ? '-' : c == '/' ? '_' : c;
  while (!b.empty() && b.back() == '=') b.pop_back();
  return b;
}

TEST(UserSessionParameters, JwtGivesNoIdentityWithoutVerification) {
  TKVXUserSession s;
  s.Identity().UserId = "before";
  std::string token = Url64(R"({"alg":"HS256","typ":"JWT"})") + "." +
                      Url64(R"({"UserId":"U9","UserAdmin":true,"CompanyId":"C2"})") + "." + Url64("sig");
  // With no verifier installed the token is refused, and the identity set before is cleared as
  // well.
  EXPECT_THROW(s.SetJWTToken(token), kvx::EJWTTokenError);
  EXPECT_EQ(s.UserId(), "") << "logged out, nothing taken";
  s.JWTVerifier = [](std::string_view, std::string_view sig, std::string_view) { return sig == "bad"; };
  EXPECT_THROW(s.SetJWTToken(token), kvx::EJWTTokenError);
  EXPECT_FALSE(s.IsAdministrator());
  // The verifier receives the signed text (header and payload joined by a dot), the signature
  // already decoded, and the algorithm named in the header.
  s.JWTVerifier = [](std::string_view input, std::string_view sig, std::string_view alg) {
    return alg == "HS256" && sig == "sig" && input.find('.') != std::string_view::npos;
  };
  EXPECT_TRUE(s.SetJWTToken(token));
  EXPECT_EQ(s.UserId(), "U9");
  EXPECT_EQ(s.CompanyId(), "C2");
  EXPECT_TRUE(s.IsAdministrator());
  // The whole token, not just its claims, is handed on to the REST client.
  EXPECT_EQ(s.RestClient().BearerToken(), token);
  EXPECT_THROW(s.SetJWTToken("not a token"), kvx::EJWTTokenError);
  // An unsigned token: its signature part is empty, and the verifier still installed answers false
  // for any algorithm but HS256.
  std::string none = Url64(R"({"alg":"none"})") + "." + Url64(R"({"UserId":"X"})") + ".";
  EXPECT_THROW(s.SetJWTToken(none), kvx::EJWTTokenError);
}

class UserSessionTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    // A skip or fatal failure inside the base SetUp returns from that function only, so it has to
    // be tested here before the databases are touched.
    if (IsSkipped() || HasFatalFailure()) return;
    std::string g = "`" + Db().Global() + "`", e = "`" + Db().Entity() + "`";
    // Rows are deleted before they are inserted, so each test starts from the same data whatever
    // the last one left. U1 is an administrator through two links: UG1 puts the user in group G1,
    // and GL1 ties that group to company C01.
    zzz::test::TestDatabases::RunScript(
        "DELETE FROM " + g + ".entities;"
        "DELETE FROM " + e + ".legal_entities;"
        "DELETE FROM " + e + ".database_config;"
        "DELETE FROM " + e + ".security_groups;"
        "DELETE FROM " + e + ".security_user_groups;"
        "DELETE FROM " + e + ".security_group_legal_entities;"
        "INSERT INTO " + g + ".entities (Id, Database_Connection) VALUES ('E1', '" + Db().Entity() + "');"
        "INSERT INTO " + e + ".legal_entities (Id, Name, Config_File) VALUES ('C01', 'Uno', '[Empresa]\r\nSerie=A\r\n');"
        "INSERT INTO " + e + ".database_config (Id, Config_File) VALUES ('E1', '[Process]\r\nTProcessX=On\r\n');"
        "INSERT INTO " + e + ".security_groups (Id, Group_Name, Administrator) VALUES ('G1', 'Admins', 1);"
        "INSERT INTO " + e + ".security_user_groups (Id, User_Id, Group_Id) VALUES ('UG1', 'U1', 'G1');"
        "INSERT INTO " + e + ".security_group_legal_entities (Id, Group_Id, Legal_Entity) VALUES ('GL1', 'G1', 'C01');");
    zzz::test::UseTestDatabases(session, Db());
    ASSERT_TRUE(session.KVXDatabase().DBConnect());
  }
  TKVXUserSession session;
};

TEST_F(UserSessionTest, LoginEntityLoadsStoresAndStampsTheEntity) {
  session.Identity().UserId = "U1";
  double before = kvx::Now();
  ASSERT_TRUE(session.LoginEntity(Db().Entity(), "C01", "Uno", "E1"));
  EXPECT_TRUE(session.IsAdministrator());
  EXPECT_EQ(session.ParametersEntityReadAsIs("Empresa", "Serie", ""), "A");
  EXPECT_EQ(session.ParametersDatabaseRead("Process", "TProcessX", "off"), "on");
  dac::TUniQuery q;
  ASSERT_EQ(session.OpenDataset(&q, "SELECT [Last_Access] FROM *globaldatabase*.[entities] WHERE [Id]='*currentid*'",
                                "", "E1", "check"),
            "OK");
  // The login must have written the current time. The margin is two seconds, expressed in days.
  EXPECT_GE(q.FieldByName("Last_Access").AsDateTime(), before - 2.0 / 86400);
}

TEST_F(UserSessionTest, WorkerLoginWithoutCompanyAndWithoutConfigRow) {
  ASSERT_EQ(session.ExecuteQuery(nullptr, "x"), "");
  dac::TUniQuery q;
  // No login has named the database yet, so it is set by hand for the statement below, which
  // refers to it as *database*.
  session.Identity().EntityDatabase = Db().Entity();
  ASSERT_EQ(session.ExecuteQuery(&q, "UPDATE *database*.[database_config] SET [Config_File]=NULL"), "OK");
  // Leftover parameters, put in so that the check at the end can show that the login drops them
  // even when it finds no configuration to load.
  session.ParametersDatabaseSet("[Old]\nA=1\n");
  session.Identity().UserId = "U1";
  ASSERT_TRUE(session.LoginEntity(Db().Entity(), "*companyid*", "*companyname*", "NoSuchEntity"));
  // U1 is still in group G1, but the seeded link ties that group to C01 and not to the company
  // given here.
  EXPECT_FALSE(session.IsAdministrator());
  EXPECT_EQ(session.ParametersEntityReadAsIs("Empresa", "Serie", "none"), "none");
  EXPECT_EQ(session.ParametersDatabaseReadAsIs("Old", "A", "gone"), "gone");
}

TEST_F(UserSessionTest, LoginEntityRaisesTheFirstErrorAnswer) {
  session.Identity().UserId = "U1";
  try {
    session.LoginEntity("zzz_no_such_db", "C01", "Uno", "E1");
    FAIL();
  } catch (const kvx::ELoginEntityError& e) {
    // Searching backwards from position 0 can match only at the start, so this tests the message's
    // prefix.
    EXPECT_EQ(std::string(e.what()).rfind("Error:   EDBStatementError,", 0), 0u) << e.what();
    // The first statement's failure (its table named by the server), never
    // the statement itself.
    EXPECT_NE(std::string(e.what()).find("security_user_groups"), std::string::npos) << e.what();
    EXPECT_EQ(std::string(e.what()).find("SQL:"), std::string::npos) << e.what();
  }
  // A failed login leaves the new database name in the session; the next login replaces it.
  EXPECT_EQ(session.EntityDatabase(), "zzz_no_such_db");
  // A user id with a quote reaches the server as a value.
  session.Identity().UserId = "U1' OR '1'='1";
  // Pasted into the statement as text, the OR part would match U1's group and make this user an
  // administrator. Compared as one value it matches no row, and a login without groups still
  // succeeds.
  EXPECT_TRUE(session.LoginEntity(Db().Entity(), "C01", "Uno", "E1"));
  EXPECT_FALSE(session.IsAdministrator());
}

TEST_F(UserSessionTest, TwoThreadsWithTheirOwnSessions) {
  // Each thread writes its own element, and both are read after the joins, so no lock is needed.
  std::string results[2];
  auto work = [&](int n) {
    TKVXUserSession s;
    kvx::TKVXServerController c;
    zzz::test::UseTestDatabases(s, Db(), &c);
    // An exception leaving a thread's function would end the whole process, so its text becomes
    // the thread's result instead.
    try {
      s.KVXDatabase().DBConnect();
      s.Identity().UserId = "U1";
      s.LoginEntity(Db().Entity(), "C01", "Uno", "E1");
      for (int i = 0; i < 20; ++i) {
        dac::TUniQuery q;
        std::string id = s.NewId10();
        std::string a = s.ExecuteQuery(&q, "INSERT INTO *database*.[process] (Id, Company, Parameters_0) VALUES (" +
                                               kvx::SQLLiteral(id) + ", '*company*', " +
                                               kvx::SQLLiteral("t" + std::to_string(n)) + ")");
        if (!kvx::IsExactlyOk(a)) {
          results[n] = a;
          return;
        }
      }
      dac::TUniQuery q;
      s.OpenDataset(&q, "SELECT COUNT(*) AS N FROM *database*.[process] WHERE Parameters_0='t" + std::to_string(n) + "'",
                    "", "", "count");
      // Rows are counted by the thread's own tag, t0 or t1. SetUp does not empty the process
      // table, so other rows must not carry these tags.
      results[n] = q.FieldByName("N").AsString();
    } catch (const std::exception& e) {
      results[n] = e.what();
    }
  };
  std::thread a(work, 0), b(work, 1);
  a.join();
  b.join();
  EXPECT_EQ(results[0], "20");
  EXPECT_EQ(results[1], "20");
}

}  // namespace
