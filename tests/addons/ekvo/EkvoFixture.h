// What the Ekvo add-on's database tests share: the session on the test
// databases with a work folder of its own, statements and reads by text,
// and day rows written from a column map.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace zzz::test {

class EkvoSuite : public DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    dir_ = MakeTempDir("ekvo") + "/";
    controller_.TempDirectory = dir_ + "tmp/";
    controller_.ConfigDirectory = dir_;
    UseTestDatabases(session_, Db(), &controller_, "E1");
    std::filesystem::create_directories(controller_.TempDirectory + "E1");
    Clear();
  }
  void TearDown() override {
    session_.ParametersDatabaseSet("");
    std::filesystem::remove_all(dir_);
  }

  // Empties the add-on's tables and its requests.
  void Clear() {
    for (const char* table : {"process", "attachments", "business_units", "xx_operacion_diaria",
                              "xx_operacion_diaria_master", "xx_ekvo_cierre_caja", "xx_ekvo_cierre_caja_origen", "bank_transaction_master",
                              "bank_transaction_detail", "xx_operacion_cuentas_contab", "gl_batches",
                              "gl_journals_master", "gl_journals_detail", "gr_next_numbers", "legal_entities"})
      Exec(std::string("DELETE FROM *database*.[") + table + "]");
  }

  void Exec(const std::string& sql) {
    dac::TUniQuery q;
    ASSERT_EQ(session_.ExecuteQuery(&q, sql), "OK") << sql;
  }
  // Each row's columns joined with "|", Null as "<null>".
  std::vector<std::string> Column(const std::string& sql) {
    dac::TUniQuery q;
    EXPECT_EQ(session_.OpenDataset(&q, sql, "", "", ""), "OK") << sql;
    std::vector<std::string> out;
    for (q.First(); !q.Eof(); q.Next()) {
      std::string line;
      for (int i = 0; i < q.FieldCount(); ++i)
        line += (i ? "|" : "") + (q.Fields(i).IsNull() ? std::string("<null>") : q.Fields(i).AsString());
      out.push_back(line);
    }
    return out;
  }
  std::string Value(const std::string& sql) {
    auto v = Column(sql);
    return v.empty() ? "<no row>" : v[0];
  }
  // A row of `table` with the columns given (values as SQL literals).
  void Insert(const std::string& table, const std::map<std::string, std::string>& columns) {
    std::string names, values;
    for (const auto& [name, value] : columns) {
      names += (names.empty() ? "[" : ",[") + name + "]";
      values += (values.empty() ? "" : ",") + value;
    }
    Exec("INSERT INTO *database*.[" + table + "] (" + names + ") VALUES (" + values + ")");
  }

  kvx::TKVXServerController controller_;
  kvx::TKVXUserSession session_;
  std::string dir_;
};

}  // namespace zzz::test
