// The Halvorin add-on's loads on the test databases: requests queued with
// their zipped files attached and worked by a whole run of the add-on (the
// older steps switched on), the tables read back as text.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "addons/halvorin/addon_halvorin_processFiles.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "support/StatementFiles.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"
#include "support/XlsWriter.h"

namespace kvx::addons::testing {

namespace files = zzz::test::statements;

class HalvorinLoadsTest : public zzz::test::DatabaseSuite {
 protected:
  // The tables a test seeds and reads.
  virtual std::vector<const char*> Tables() const = 0;

  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    dir_ = zzz::test::MakeTempDir("halvorin_loads") + "/";
    controller_.TempDirectory = dir_ + "tmp/";
    controller_.InBoxDirectory = dir_ + "inbox/";
    controller_.ConfigDirectory = dir_;
    zzz::test::UseTestDatabases(session_, Db(), &controller_, "E1");
    std::filesystem::create_directories(controller_.TempDirectory + "E1");
    zzz::test::TestDatabases::Connect(c_);
    std::vector<const char*> tables{"process", "attachments", "xx_loaded_files"};
    for (const char* t : Tables()) tables.push_back(t);
    for (const char* t : tables) Exec(std::string("DELETE FROM *database*.[") + t + "]");
    session_.ParametersDatabaseSet("[HALVORIN]\r\nExecuteProcessOldProcess=on\r\n");
    addon_.SetKVXUserSession(&session_);
  }
  void TearDown() override {
    std::filesystem::remove_all(dir_);
    session_.ParametersDatabaseSet("");
  }

  void Exec(const std::string& sql) {
    dac::TUniQuery q;
    ASSERT_EQ(session_.ExecuteQuery(&q, sql), "OK") << sql;
  }
  std::vector<std::string> Column(const std::string& sql) {
    dac::TUniQuery q;
    EXPECT_EQ(session_.OpenDataset(&q, sql, "", "", ""), "OK") << sql;
    std::vector<std::string> out;
    for (q.First(); !q.Eof(); q.Next()) out.push_back(q.Fields(0).IsNull() ? "<null>" : q.Fields(0).AsString());
    return out;
  }
  std::string Value(const std::string& sql) {
    const std::vector<std::string> v = Column(sql);
    return v.empty() ? "<no row>" : v[0];
  }
  // A queued request with `parameters` (from Parameters_1) and the archive
  // of `entries` attached ("" attaches nothing).
  void Queue(const std::string& id, const std::string& type, const std::vector<std::string>& parameters,
             const std::string& archive, const std::string& company = "C1") {
    std::string cols = "[Id],[Process_Type],[Company],[Status],[Request_DateTime],[Parameters_0]";
    std::string vals = SQLLiteral(id) + "," + SQLLiteral(type) + "," + SQLLiteral(company) +
                       ",10,DATE_ADD('2024-01-01', INTERVAL " + std::to_string(++seconds_) + " SECOND),'Halvorin'";
    for (size_t n = 0; n < parameters.size(); ++n) {
      cols += ",[Parameters_" + std::to_string(n + 1) + "]";
      vals += "," + SQLLiteral(parameters[n]);
    }
    Exec("INSERT INTO *database*.[process] (" + cols + ") VALUES (" + vals + ")");
    if (!archive.empty()) files::Attach(c_, "`" + Db().Entity() + "`.attachments", "A" + id, id, id + ".zip", archive);
  }
  std::string Outcome(const std::string& id) {
    return Value("SELECT CONCAT(Status, ' ', COALESCE(Last_Status_Info, '')) FROM *database*.[process] WHERE Id=" +
                 SQLLiteral(id));
  }
  std::string Run() { return addon_.Execute_Bulk(); }

  std::string dir_;
  kvx::TKVXServerController controller_;
  kvx::TKVXUserSession session_;
  Taddon_halvorin_processFiles addon_;
  dac::TUniConnection c_;
  int seconds_ = 0;
};

// A cell of a test's sheet: a number when the text reads as one whole
// (std::stod), else text; "" writes no cell.
inline void AddCell(std::vector<zzz::test::XlsCell>& cells, int row, int col, const std::string& value) {
  if (value.empty()) return;
  size_t used = 0;
  try {
    const double number = std::stod(value, &used);
    if (used == value.size() && value.find_first_of(" +") == std::string::npos) {
      cells.push_back(zzz::test::XlsCell::Number(row, col, number));
      return;
    }
  } catch (const std::exception&) {
  }
  cells.push_back(zzz::test::XlsCell::Text(row, col, value));
}

}  // namespace kvx::addons::testing
