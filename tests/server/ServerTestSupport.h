// What the server tests share: a clock that records the server's pauses and
// returns at once, the front end's token service played by an HTTP server on
// loopback, and a configuration folder ("server.ini", "db.ini") for a host.
#pragma once

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "base/KVX.Clock.h"
#include "core/KVX.DateTime.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.ProcessRegistry.h"
#include "server/processExecuteEntity.h"
#include "support/HttpPeer.h"
#include "support/TestDatabase.h"
#include "support/TestEnv.h"

namespace zzz::test {

// Now() starts at the real time and moves only by the pauses asked of
// Sleep, which returns at once after calling the hook (on the sleeping
// thread). Safe from several threads.
class FakeClock : public kvx::TKVXClock {
 public:
  FakeClock() : now_(kvx::Now()) {}
  kvx::TDateTime Now() override {
    std::lock_guard lock(m_);
    return now_;
  }
  void Sleep(int ms) override {
    std::function<void(int)> hook;
    {
      std::lock_guard lock(m_);
      sleeps_.push_back(ms);
      now_ += ms / 86400000.0;
      hook = hook_;
    }
    if (hook) hook(ms);
    std::this_thread::yield();
  }
  void Advance(double seconds) {
    std::lock_guard lock(m_);
    now_ += seconds / 86400.0;
  }
  void SetHook(std::function<void(int)> hook) {
    std::lock_guard lock(m_);
    hook_ = std::move(hook);
  }
  std::vector<int> Sleeps() {
    std::lock_guard lock(m_);
    return sleeps_;
  }
  int CountSleeps(int ms) {
    int n = 0;
    for (int s : Sleeps()) n += s == ms;
    return n;
  }
  void ClearSleeps() {
    std::lock_guard lock(m_);
    sleeps_.clear();
  }

 private:
  std::mutex m_;
  kvx::TDateTime now_;
  std::vector<int> sleeps_;
  std::function<void(int)> hook_;
};

// The front end's token service: POST /Auth/AuthTokens/TokenCreate answers
// {"value": "<token>"}, or 401 while refusing.
class TokenService {
 public:
  TokenService() {
    peer_.server.Post("/Auth/AuthTokens/TokenCreate", [this](const httplib::Request&, httplib::Response& res) {
      ++requests_;
      if (refuse_) {
        res.status = 401;
        res.set_content("denied", "text/plain");
        return;
      }
      res.set_content(R"({"value": "token-)" + std::to_string(requests_.load()) + R"("})", "application/json");
    });
    peer_.Start();
  }
  std::string Url() const { return peer_.Url(); }
  void SetRefuse(bool refuse) { refuse_ = refuse; }
  int Requests() const { return requests_; }

 private:
  std::atomic<bool> refuse_{false};
  std::atomic<int> requests_{0};
  HttpPeer<> peer_;  // last: stopped before the state its handler uses goes
};

// A suite on the test databases with the front end's token service, shared by
// the suite's tests; the service accepts again before each test.
class ServerSuite : public DatabaseSuite {
 protected:
  static void SetUpTestSuite() {
    DatabaseSuite::SetUpTestSuite();
    tokens_ = new TokenService;
  }
  static void TearDownTestSuite() {
    delete tokens_;
    tokens_ = nullptr;
    DatabaseSuite::TearDownTestSuite();
  }
  void SetUp() override {
    DatabaseSuite::SetUp();
    if (IsSkipped() || HasFailure()) return;
    tokens_->SetRefuse(false);
  }

  inline static TokenService* tokens_ = nullptr;
};

// The master PIN the tests' configurations show the token service.
inline constexpr const char* kTestMasterPinLine = "APIRestServer_MasterPIN=test-master-pin\r\n";

// A folder holding "server.ini" (section ZelkorZureZaz with the test master
// PIN, unless `withPin` is false, and the given extra lines) and a "db.ini"
// that reaches the test server with `global` as the global database. Answers
// the folder, ending in "/".
inline std::string MakeConfigDir(const std::string& global, const std::string& restUrl, int number,
                                 const std::string& extraServerLines = "", bool withPin = true) {
  std::string dir = MakeTempDir("cfg") + "/";
  std::string ini = "[ZelkorZureZaz]\r\n";
  if (number >= 0) ini += "Number=" + std::to_string(number) + "\r\n";
  if (withPin) ini += kTestMasterPinLine;
  ini += "APIRestServer_uriFull=" + restUrl + "\r\n" + extraServerLines + "\r\n[Path]\r\nTempDir=" + dir +
         "\r\n";
  WriteFile(dir + "server.ini", ini);
  WriteFile(dir + "db.ini", TestDatabases::DbIniText(global));
  return dir;
}

// A folder for an entity worker that runs the emission and the process of
// switch key `process_switch` alone: "server.ini" (number 1, the test master
// PIN, the front end at `rest_url`, every other process off, TempDir and
// InBox inside the folder) and "db.ini". Answers the folder, ending in "/".
inline std::string MakeEmissionWorkerDir(const std::string& global, const std::string& rest_url,
                                         const std::string& process_switch) {
  std::string dir = MakeTempDir("worker") + "/";
  std::filesystem::create_directories(dir + "tmp");
  WriteFile(dir + "server.ini",
            "[ZelkorZureZaz]\r\nNumber=1\r\n" + std::string(kTestMasterPinLine) + "APIRestServer_uriFull=" + rest_url +
                "\r\nExecuteProcess_Default=false\r\n"
                "ExecuteProcess_TProcessCfdiEmission=true\r\n" +
                process_switch + "=true\r\n[Path]\r\nTempDir=" + dir + "tmp/\r\nInBox=" + dir + "inbox/\r\n");
  WriteFile(dir + "db.ini", TestDatabases::DbIniText(global));
  return dir;
}

// One run of an entity's worker, as the dealer's thread makes it: the
// program's process table (or `processes`), the add-on rows `addons` (none
// unless given), the configuration of `config_dir`, pauses that return at
// once.
inline void RunEntityWorkerOnce(
    const std::string& config_dir, const std::string& entity_id, const std::string& entity_database,
    std::span<const kvx::process::TProcessTableRow> processes = kvx::process::ProcessTable(),
    std::span<const kvx::addons::TAddonTableRow> addons = {}) {
  FakeClock clock;
  kvx::server::TServerEnvironment env;
  env.configDirectory = config_dir;
  env.clock = &clock;
  env.processes = processes;
  env.addons = addons;
  kvx::TKVXUserSesionParams params;
  params.EntityId = entity_id;
  params.EntityDatabase = entity_database;
  kvx::server::TProcessEntity worker(params, env);
  worker.ExecuteEntity();
}

// Direct statements on the test server, for a test's own rows and checks.
class Sql {
 public:
  Sql() { TestDatabases::Connect(c_); }
  uint64_t Exec(const std::string& sql) { return c_.ExecSQL(sql); }
  // The first column of every row, as text ("" for null).
  std::vector<std::string> Column(const std::string& sql) {
    dac::TUniQuery q;
    q.SetConnection(&c_);
    q.SetSQL(sql);
    q.Open();
    std::vector<std::string> out;
    for (q.First(); !q.Eof(); q.Next()) out.push_back(q.Fields(0).IsNull() ? "" : q.Fields(0).AsString());
    return out;
  }
  std::string Value(const std::string& sql) {
    auto v = Column(sql);
    return v.empty() ? "<no row>" : v[0];
  }
  int Int(const std::string& sql) { return std::stoi(Value(sql)); }

 private:
  dac::TUniConnection c_;
};

}  // namespace zzz::test
