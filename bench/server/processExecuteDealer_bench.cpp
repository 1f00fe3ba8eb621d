// One dealer pass over a global database of 100 idle entities and 20 queued
// reports, with the server's pauses scaled down a thousandfold (5000 ms
// becomes 5 ms, so the five-slot wait still lets workers finish without
// spinning): the CPU time is the dealer's own, on the window's thread.
// Needs the MariaDB of scripts/test (ZZZ_DB_* in the environment).
//
// A second figure: the resident memory of the program's window, dealer and
// five entity workers that are all inside a running process.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPushButton>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "../../tests/server/ServerTestSupport.h"
#include "server/processExecuteDealer.h"
#include "server/processStandAloneMain.h"

namespace {

using kvx::server::TServerEnvironment;

// The clock handed to the dealer and the window under test. Besides shortening each wait, it lets
// a benchmark run code just before a thread sleeps; the hook gets the unscaled milliseconds, which
// tell one wait from another.
class ScaledClock : public kvx::TKVXClock {
 public:
  void Sleep(int ms) override {
    // The hook is copied under the lock and called after its release, so a long hook does not hold
    // up other sleepers and one that calls SetHook does not deadlock.
    std::function<void(int)> hook;
    {
      std::lock_guard lock(m_);
      hook = hook_;
    }
    if (hook) hook(ms);
    std::this_thread::sleep_for(std::chrono::microseconds(ms));
  }
  void SetHook(std::function<void(int)> hook) {
    std::lock_guard lock(m_);
    hook_ = std::move(hook);
  }

 private:
  std::mutex m_;
  std::function<void(int)> hook_;
};

// Holds the workers of the memory benchmark inside their process until the hook opens it. Workers
// test open under m; inside is atomic because it is counted and read without m.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  std::atomic<int> inside{0};
};
Gate gGate;

struct TWaitingProcess {
  kvx::TKVXUserSession* FKVXUserSession = nullptr;
  void SetKVXUserSession(kvx::TKVXUserSession* s) { FKVXUserSession = s; }
  std::string Execute_Bulk() {
    // Counted before the wait, so a worker may still be on its way there when the hook sees five.
    // The predicate covers this: a worker that arrives after the opening finds open true and does
    // not wait.
    ++gGate.inside;
    std::unique_lock lock(gGate.m);
    gGate.cv.wait(lock, [] { return gGate.open; });
    return "OK";
  }
};

struct TQuickProcess {
  kvx::TKVXUserSession* FKVXUserSession = nullptr;
  void SetKVXUserSession(kvx::TKVXUserSession* s) { FKVXUserSession = s; }
  std::string Execute_Bulk() { return "OK"; }
};

constexpr kvx::process::TProcessTableRow kQuick[] = {
    {"ExecuteProcess_TQuick", "quick", "TQuick", {},
     kvx::process::RunQueue<TQuickProcess, &TQuickProcess::Execute_Bulk>}};
constexpr kvx::process::TProcessTableRow kWaiting[] = {
    {"ExecuteProcess_TWaiting", "waiting", "TWaiting", {},
     kvx::process::RunQueue<TWaitingProcess, &TWaitingProcess::Execute_Bulk>}};

struct Setup {
  zzz::test::TestDatabases db;
  zzz::test::TokenService tokens;
  zzz::test::Sql sql;
  // Reads db, so db must stay declared above it: members are initialised in order of declaration.
  std::string g = "`" + db.Global() + "`";
  ScaledClock clock;

  Setup() {
    sql.Exec("INSERT INTO " + g + ".config (Id, Config_File) VALUES (1, '')");
  }
  void Entities(int n) {
    sql.Exec("DELETE FROM " + g + ".entities");
    sql.Exec("DELETE FROM `" + db.Entity() + "`.database_config");
    for (int i = 0; i < n; ++i) {
      char id[16];
      std::snprintf(id, sizeof id, "ent%07d", i);
      sql.Exec("INSERT INTO " + g + ".entities (Id, Database_Connection, ProcessServer_Number, ProcessServer_LastStatus) VALUES ('" +
               std::string(id) + "', '" + db.Entity() + "', 1, 0)");
      sql.Exec("INSERT INTO `" + db.Entity() + "`.database_config (Id, Config_File) VALUES ('" + id + "', '')");
    }
  }
  TServerEnvironment Environment(std::span<const kvx::process::TProcessTableRow> table) {
    TServerEnvironment env;
    env.configDirectory = zzz::test::MakeConfigDir(db.Global(), tokens.Url(), 1);
    // A pointer to this Setup's own clock, so the Setup must outlive the dealer or window that
    // receives the environment.
    env.clock = &clock;
    env.processes = table;
    env.addons = {};
    std::string global = g;
    // Marks the report done at once, on a connection of its own, with the database name captured
    // by value so that the callback does not depend on the Setup.
    env.reportHost = [global](const std::string&, const std::string&, const std::string& report) {
      zzz::test::Sql().Exec("UPDATE " + global + ".reports SET Status=70 WHERE Process_Report_Id='" + report + "'");
    };
    return env;
  }
};

long ResidentKb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    // For a line such as "VmRSS: 51200 kB" the six characters of the label are dropped; stol skips
    // the blanks and stops at the unit, giving 51200.
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

void BM_DealerPass100Entities20Reports(benchmark::State& state) {
  if (!zzz::test::DatabaseEndpoint()) {
    state.SkipWithError("no test MariaDB (run through scripts/test's environment)");
    return;
  }
  Setup s;
  s.Entities(100);
  kvx::server::TKVXProcessDealer dealer(s.Environment(kQuick));
  dealer.Start();
  for (auto _ : state) {
    state.PauseTiming();
    // Every pass must start from the same work: reports left at 70 by the pass before would no
    // longer be queued.
    s.sql.Exec("UPDATE " + s.g + ".entities SET ProcessServer_LastStatus=0");
    s.sql.Exec("DELETE FROM " + s.g + ".reports");
    for (int i = 0; i < 20; ++i) {
      std::string id = "rep" + std::to_string(1000000 + i);
      s.sql.Exec("INSERT INTO " + s.g + ".reports (Id, Status, Priority, DateTime_Request, Entity_Database, Entity_Id, Process_Report_Id) VALUES ('" +
                 id + "', 10, 1, NOW(), '" + s.db.Entity() + "', 'ent0000000', '" + id + "')");
    }
    state.ResumeTiming();
    dealer.ExecuteAll();
    state.PauseTiming();
    // Only ExecuteAll is timed. The workers still running are waited for with the timer stopped,
    // but before the next iteration resets the tables.
    dealer.WaitForThreads();
    state.ResumeTiming();
  }
  state.counters["entities_run"] = s.sql.Int("SELECT COUNT(*) FROM " + s.g + ".entities WHERE ProcessServer_LastStatus_Description LIKE 'End TProcessEntity %'");
  state.counters["reports_done"] = s.sql.Int("SELECT COUNT(*) FROM " + s.g + ".reports WHERE Status=70");
}
BENCHMARK(BM_DealerPass100Entities20Reports)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IdleServerWithFiveBusyWorkers(benchmark::State& state) {
  if (!zzz::test::DatabaseEndpoint()) {
    state.SkipWithError("no test MariaDB (run through scripts/test's environment)");
    return;
  }
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // QApplication keeps references to argc and argv, so they are static like the application
  // itself, which is created once and never deleted here.
  static int argc = 1;
  static char name[] = "bench";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  (void)app;
  Setup s;
  // The hook opens the gate only at a count of exactly five; with fewer entities the count would
  // not get there and the workers would stay parked.
  s.Entities(5);
  long peakKb = 0;
  for (auto _ : state) {
    gGate.open = false;
    gGate.inside = 0;
    kvx::server::TfrmProcessStandAloneMain window(s.Environment(kWaiting));
    window.show();
    s.clock.SetHook([&](int ms) {
      // The window waits for running work: the five workers are inside
      // their process now.
      if (ms == 1000 && gGate.inside == 5 && !gGate.open) {
        // Measured while all five are still held. Setting open under m then ensures that no worker
        // tests it, misses the notification and sleeps on.
        peakKb = std::max(peakKb, ResidentKb());
        std::lock_guard lock(gGate.m);
        gGate.open = true;
        gGate.cv.notify_all();
      }
    });
    window.OneCycleButton()->click();
    s.clock.SetHook({});
    window.Dealer().WaitForThreads();
  }
  state.counters["rss_mb_five_workers"] = peakKb / 1024.0;
}
BENCHMARK(BM_IdleServerWithFiveBusyWorkers)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
