// The Halvorin add-on's cost per cycle. An idle run (the client's folder
// empty of new files, nothing queued, the older steps and the linking run
// on) repeats every cycle of every entity that has the add-on: its
// statements (the DbExecute fault point's calls) are counted beside the
// time, and a run of more than 30 is refused. The intake of 1,000 new files
// of 200 KB is measured against reading and zipping the same files with the
// zip layer and bare INSERTs of the same three rows per file, in one
// transaction on one connection to the same server in the same run; the
// intake should take at most 1.5 times as long.
//
// Needs the test MariaDB (ZZZ_DB_HOST, ZZZ_DB_PORT, ZZZ_DB_USER,
// ZZZ_DB_PASSWORD, as scripts/bench exports them).
#include <benchmark/benchmark.h>
#include <sys/time.h>

#include <filesystem>
#include <string>

#include "addons/halvorin/addon_halvorin_processFiles.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "base/KVX.Zip.h"
#include "bench/BenchDatabase.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "platform/FaultPoints.h"
#include "platform/Files.h"
#include "platform/Streams.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

using zzz::bench::HaveDatabase;
using zzz::bench::TheWorld;

constexpr int kFiles = 1000;
constexpr size_t kFileBytes = 200 * 1024;

struct World : zzz::bench::TSessionWorld {
  std::string folder;

  World() : TSessionWorld("") {
    const std::string dir = zzz::test::MakeTempDir("halvorin-bench") + "/";
    controller.TempDirectory = dir + "tmp/";
    controller.InBoxDirectory = dir + "inbox/";
    session.ParametersDatabaseSet(
        "[HALVORIN]\r\nIntakeCompany=C9\r\nIntakeMaxFilesPerRun=5000\r\nExecuteProcessOldProcess=on\r\n"
        "ExecuteProcess=on\r\n");
    folder = controller.InBoxDirectory + "E1/C9/Addons/";
    std::filesystem::create_directories(folder + "idle");
  }

  // The files of the intake, written once with their last change an hour ago.
  void Files() {
    if (std::filesystem::exists(folder + "mes")) return;
    std::filesystem::create_directories(folder + "mes");
    std::string bytes(kFileBytes, '\0');
    uint32_t x = 12345;
    for (size_t i = 0; i < bytes.size(); ++i) {
      x = x * 1103515245u + 12345u;
      bytes[i] = static_cast<char>("0123456789;ABCDEF\r\n"[(x >> 16) % 19]);
    }
    struct timeval now;
    gettimeofday(&now, nullptr);
    const struct timeval times[2] = {{now.tv_sec - 3600, 0}, {now.tv_sec - 3600, 0}};
    for (int n = 0; n < kFiles; ++n) {
      const std::string path = folder + "mes/cobranza2021" + std::to_string(100 + n % 12 + 1).substr(1) + "_" +
                               std::to_string(n) + ".xls";
      zzz::test::WriteFile(path, bytes);
      utimes(path.c_str(), times);
    }
  }

  void Reset() {
    for (const char* t : {"process", "attachments", "ftp_files"}) sql.ExecSQL(std::string("DELETE FROM ") + e + t);
  }

  int64_t Count(const char* table) {
    dac::TUniQuery q;
    q.SetConnection(&sql);
    q.SetSQL(std::string("SELECT COUNT(*) FROM ") + e + table);
    q.Open();
    return q.Fields(0).AsInteger();
  }
};

void BM_IdleRun(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  w.Reset();
  long statements = 0;
  for (auto _ : state) {
    const long before = platform::FaultCallCount(platform::FaultPoint::DbExecute);
    kvx::addons::Taddon_halvorin_processFiles addon;
    addon.SetKVXUserSession(&w.session);
    addon.Execute_Bulk();
    statements = platform::FaultCallCount(platform::FaultPoint::DbExecute) - before;
  }
  state.counters["statements"] = static_cast<double>(statements);
  if (statements > 30) state.SkipWithError(("an idle run sent " + std::to_string(statements) + " statements").c_str());
}
BENCHMARK(BM_IdleRun)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Intake(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  w.Files();
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    state.ResumeTiming();
    kvx::addons::Taddon_halvorin_processFiles addon;
    addon.SetKVXUserSession(&w.session);
    addon.Upload_FTP();
    state.PauseTiming();
    if (w.Count("attachments") != kFiles) state.SkipWithError("the intake did not register every file");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_Intake)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

void BM_BareZipAndInserts(benchmark::State& state) {
  if (!HaveDatabase(state)) return;
  World& w = TheWorld<World>();
  w.Files();
  for (auto _ : state) {
    state.PauseTiming();
    w.Reset();
    state.ResumeTiming();
    w.sql.StartTransaction();
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(w.folder + "mes")) {
      const std::string name = entry.path().filename().string();
      platform::TMemoryStream source(platform::ReadRegularFile(entry.path().string(), 64 << 20).bytes), archive;
      kvx::ZipStreamAsEntry(source, name, archive);
      const std::string id = kvx::SQLLiteral("P" + std::to_string(++n));
      w.sql.ExecSQL("INSERT INTO " + w.e +
                    "process (Id, Company, Process_Type, Parameters_0, Parameters_1, Parameters_2, Parameters_3, "
                    "Request_DateTime, Status) VALUES (" + id + ", 'C9', 'QMRCollect', 'Halvorin', 'Hoja1', '202101', " +
                    kvx::SQLLiteral(name) + ", NOW(), 0)");
      w.sql.ExecSQL("INSERT INTO " + w.e +
                    "attachments (Id, Link_Id, Company, File_Name, File, File_Size, File_DateTime, File_Type) VALUES (" +
                    kvx::SQLLiteral("A" + std::to_string(n)) + ", " + id + ", 'C9', " + kvx::SQLLiteral(name) + ", " +
                    kvx::SQLBytesLiteral(archive.Bytes()) + ", " + std::to_string(archive.Bytes().size()) +
                    ", NOW(), 'std')");
      w.sql.ExecSQL("INSERT INTO " + w.e +
                    "ftp_files (Id, Company, ftp_type, File_Name, File_Type, File_DateTime, Link_Id) VALUES (" +
                    kvx::SQLLiteral("F" + std::to_string(n)) + ", 'C9', 'Upload', " + kvx::SQLLiteral(name) +
                    ", '.xls', NOW(), " + id + ")");
    }
    w.sql.Commit();
  }
  state.SetItemsProcessed(state.iterations() * kFiles);
}
BENCHMARK(BM_BareZipAndInserts)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
