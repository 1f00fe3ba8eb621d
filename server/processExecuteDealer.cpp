#include "server/processExecuteDealer.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "base/KVX.RestClient.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerIni.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Text.h"
#include "platform/Crypto.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.EventLog.h"
#include "process/KVX.Statements.h"
#include "process/reports/KVX.Status.Reports.h"
#include "server/KVX.ServerHosts.h"
#include "server/KVX.Status.Entities.h"
#include "server/processExecuteEntity.h"

namespace kvx::server {

namespace {

// Texts of the server's row, read by operators: fixed.
constexpr char kStartedCycle[] = "TKVXProcessDealer Started Cycle";
constexpr char kEndCycle[] = "TKVXProcessDealer End Process Cycle";
constexpr char kRefAll[] = "Process-ExecuteAll";
constexpr char kRefServerRow[] = "Process-ExecuteEntity";
constexpr char kRestartedReport[] = "Error: the process server restarted while the report was running";
constexpr char kEndedReport[] = "Error: the report host ended without writing the report's status";
constexpr char kClearedEntity[] = "End TProcessEntity (cleared by the dealer: the worker ended without its end mark)";

constexpr int kMaxEntityWorkers = 5;
constexpr int kMaxReportWorkers = 10;

using process::TAnswerForm;
using process::TStatements;
using process::reports::TReportQueueStatus;

}  // namespace

void Log(const std::string& message, const std::string& kind) { eventlog::Log(message, kind); }

TKVXProcessDealer::TKVXProcessDealer(TServerEnvironment environment)
    : FEnvironment(std::move(environment)),
      FHost(*FEnvironment.clock),
      FKVXRestClient(std::make_unique<TKVXRestClient>()) {}

TKVXProcessDealer::~TKVXProcessDealer() {
  try {
    ReapEndedThreads(true);
  } catch (const std::exception& e) {
    Log(std::string("TKVXProcessDealer: ") + e.what(), "Err");
  }
  // Threads whose marks could not be checked are still to be joined.
  for (TWorker& w : FWorkers) {
    if (w.thread.joinable()) w.thread.join();
  }
  // The number is given back here rather than with the connection: the
  // database server drops a closed connection's locks only once it has
  // seen the close, so a process started right after this one ends could
  // still find the number taken.
  if (FStarted) {
    try {
      dac::TUniQuery q;
      TStatements(FHost.Session(), kRefAll, TAnswerForm::Plain)
          .Select(q, "SELECT RELEASE_LOCK(" + SQLLiteral(FLockName) + ")");
    } catch (const std::exception& e) {
      Log(std::string("TKVXProcessDealer: ") + e.what(), "Err");
    }
  }
  FKVXRestClient.reset();
}

std::string TKVXProcessDealer::RunningEntitiesWhere() const {
  return " WHERE ([ProcessServer_Number]=" + std::to_string(ProcessSrvNum) +
         ") AND (([ProcessServer_InActive]=0) OR ([ProcessServer_InActive] IS NULL)) ";
}

void TKVXProcessDealer::Start() {
  if (FStarted) return;
  const std::string& dir = FEnvironment.configDirectory;
  std::string serverIni = server_ini::ServerIniPath(dir);
  std::string host = server_ini::ReadApiRestServerUri(serverIni);
  if (!RequestSystemToken(*FKVXRestClient, serverIni, host, "TKVXProcessDealer")) {
    Log("APIRestServer_uriFull: " + host, "Err");
    FStarted = false;
    FPleaseStop = true;
    return;
  }

  ProcessSrvNum = ParseServerNumber(server_ini::ReadNumber(serverIni));
  ProcessReportsTurnOff = LowerAZ(server_ini::ReadProcessReportsTurnOff(serverIni)) == "true";

  FHost.Start(dir, "TKVXProcessDealer");

  // One process per server number: the marks below are cleared as left by a
  // run that ended, which holds only while no other process serves the
  // number.
  FLockName = ServerLockName(FHost.Session().KVXDatabase().DBConnectionProperties.GlobalDatabase, ProcessSrvNum);
  if (!HoldServerLock()) {
    Log("Process server " + std::to_string(ProcessSrvNum) +
            ": another process server with this number is running on this global database; this one does not start",
        "Err");
    FStarted = false;
    FPleaseStop = true;
    FNumberTaken = true;
    return;
  }

  {
    // Marks an earlier run of this server left: its entities are idle again.
    TStatements(FHost.Session(), kRefAll, TAnswerForm::Plain)
        .Execute(
            "UPDATE *globaldatabase*.[entities] SET [ProcessServer_LastStatus]=" + SQLLiteral(TEntityRunMark::Idle) +
            ", [ProcessServer_LastStatus_Description]='', [ProcessServer_LastId]='' " + RunningEntitiesWhere() +
            " AND ([ProcessServer_LastStatus]=" + SQLLiteral(TEntityRunMark::Running) + ")");
  }
  {
    // ... and the reports it had taken end as failed, so that nobody waits on
    // them and the front end shows the request as not produced.
    TStatements(FHost.Session(), kRefAll, TAnswerForm::Plain)
        .Execute("UPDATE *globaldatabase*.[reports] SET [Status]=" + SQLLiteral(TReportQueueStatus::Failed) +
                 ", [Last_Status]=" + SQLLiteral(kRestartedReport) +
                 " WHERE [Status]=" + SQLLiteral(TReportQueueStatus::Running) +
                 " AND [ProcessServer_Number]=" + std::to_string(ProcessSrvNum));
  }
  FStarted = true;
  FPleaseStop = false;
  FNumberTaken = false;
}

// The lock's name: the server number on its global database (lock names are
// the database server's, shared by every database on it), at most the 64
// characters a lock name may have.
std::string TKVXProcessDealer::ServerLockName(const std::string& globalDatabase, int number) {
  std::string name = "ZelkorZureZaz.server" + std::to_string(number) + "." + globalDatabase;
  if (name.size() <= 64) return name;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : platform::Digest(globalDatabase, platform::HashAlg::Sha1)) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return "ZelkorZureZaz.server" + std::to_string(number) + "." + hex;
}

// Takes the lock unless this connection holds it already (taking it twice
// would have to be given back twice); true when held.
bool TKVXProcessDealer::HoldServerLock() {
  dac::TUniQuery q;
  const std::string name = SQLLiteral(FLockName);
  TStatements(FHost.Session(), kRefAll, TAnswerForm::Plain)
      .Select(q, "SELECT IF(IS_USED_LOCK(" + name + ") = CONNECTION_ID(), 1, GET_LOCK(" + name + ", 0)) AS [Held]");
  return !q.IsEmpty() && !q.Fields(0).IsNull() && q.Fields(0).AsInteger() == 1;
}

bool TKVXProcessDealer::ReadPowerOff() {
  dac::TUniQuery q;
  TStatements(FHost.Session(), kRefServerRow, TAnswerForm::Plain)
      .Select(q, "SELECT * FROM *globaldatabase*.[process_server] WHERE [Id]=" +
                     SQLLiteral("Server" + std::to_string(ProcessSrvNum)));
  if (q.IsEmpty()) return false;
  return NoNullNumber(q.FieldByName("PowerOFF").Value()).AsInteger() == 1;
}

int TKVXProcessDealer::CountRunning(const std::string& sql) {
  dac::TUniQuery q;
  TStatements(FHost.Session(), kRefAll, TAnswerForm::Plain).Select(q, sql);
  return static_cast<int>(NoNullNumber(q.FieldByName("RecCount").Value()).AsInteger());
}

std::string TKVXProcessDealer::ExecuteAll() {
  std::string answer;
  if (FPleaseStop) return answer;
  if (!FStarted) Start();
  if (!FStarted) return answer;
  // The lock goes with the connection: a link that broke and was made again
  // holds it no more, and another process may have taken the number since.
  if (!HoldServerLock()) {
    Log("Process server " + std::to_string(ProcessSrvNum) +
            ": the server number is held by another process server; this one stops",
        "Err");
    FPleaseStop = true;
    FNumberTaken = true;
    return answer;
  }
  ReapEndedThreads(false);
  TKVXClock& clock = *FEnvironment.clock;
  TDateTime t = clock.Now();
  std::string serverId = "Server" + std::to_string(ProcessSrvNum);

  dac::TUniQuery server;
  TStatements(FHost.Session(), kRefServerRow, TAnswerForm::Plain)
      .Select(server, "SELECT * FROM *globaldatabase*.[process_server] WHERE [Id]=" + SQLLiteral(serverId));
  if (server.IsEmpty()) {
    server.Append();
    server.FieldByName("Id").SetAsString(serverId);
  } else {
    server.Edit();
  }
  server.FieldByName("Last_DateTime").SetAsDateTime(t);
  server.FieldByName("Last_Status").SetAsString(kStartedCycle);
  server.Post();
  if (NoNullNumber(server.FieldByName("PowerOFF").Value()).AsInteger() == 1) {
    FPleaseStop = true;
    return "PowerOFF";
  }

  if (!FPleaseStop && !ProcessReportsTurnOff) ExecuteReports();

  std::string where = RunningEntitiesWhere();
  std::string countSql = "SELECT Count(*) AS RecCount FROM *globaldatabase*.[entities]" + where +
                         " AND ([ProcessServer_LastStatus]=" + SQLLiteral(TEntityRunMark::Running) + ")";
  CountRunning(countSql);

  dac::TUniQuery idle;
  TStatements(FHost.Session(), kRefAll, TAnswerForm::Plain)
      .Select(idle, "SELECT * FROM *globaldatabase*.[entities] " + where +
                        " AND (([ProcessServer_LastStatus] is NULL) OR ([ProcessServer_LastStatus]=" +
                        SQLLiteral(TEntityRunMark::Idle) +
                        ")) "
                        " ORDER BY [ProcessServer_LastDateTime] ASC, [Id] ");
  for (idle.First(); !idle.Eof() && !FPleaseStop; idle.Next()) {
    if (ReadPowerOff()) {
      answer = "PowerOFF";
      FPleaseStop = true;
    }
    if (!FPleaseStop && !ProcessReportsTurnOff) ExecuteReports();
    int running = CountRunning(countSql);
    while (!FPleaseStop && running >= kMaxEntityWorkers) {
      if (ReadPowerOff()) {
        answer = "PowerOFF";
        FPleaseStop = true;
      } else {
        clock.Sleep(5000);
        ReapEndedThreads(false);
        running = CountRunning(countSql);
      }
    }
    if (FPleaseStop) break;

    std::string entityId = NoNullString(idle.FieldByName("Id").Value()).AsString();
    // A thread of this dealer that marked its entity idle may still be
    // resting: its entity waits for the next pass.
    if (Serves(TWorker::Kind::Entity, entityId)) continue;
    const std::string runId = FHost.Session().NewId10();
    {
      // The claim: one conditional update, checked by the rows it matched,
      // so that an entity marked meanwhile (by anyone) is not run twice.
      const uint64_t claimed =
          TStatements(FHost.Session(), kRefAll, TAnswerForm::Plain)
              .Execute("UPDATE *globaldatabase*.[entities] SET [ProcessServer_LastDateTime]=" +
                       SQLDateTimeLiteral(clock.Now()) + ", [ProcessServer_LastStatus]=" +
                       SQLLiteral(TEntityRunMark::Running) + ", [ProcessServer_LastStatus_Description]='Start 0a'" +
                       ", [ProcessServer_LastId]=" + SQLLiteral(runId) + " WHERE [Id]=" + SQLLiteral(entityId) +
                       " AND [ProcessServer_Number]=" + std::to_string(ProcessSrvNum) +
                       " AND ([ProcessServer_LastStatus] IS NULL OR " +
                       "[ProcessServer_LastStatus]=" + SQLLiteral(TEntityRunMark::Idle) + ")");
      if (claimed != 1) continue;
    }

    auto thread = std::make_unique<TThreadEntityAllProcess>(FEnvironment);
    thread->KVXUserSesionParams.EntityDatabase =
        NoNullString(idle.FieldByName("Database_Connection").Value()).AsString();
    thread->KVXUserSesionParams.EntityId = entityId;
    thread->RunId = runId;
    auto done = std::make_shared<std::atomic<bool>>(false);
    FWorkers.push_back({TWorker::Kind::Entity, entityId, runId, done,
                        std::thread([t = std::move(thread), done] {
                          t->Execute();
                          done->store(true);
                        })});
    clock.Sleep(1000);
  }

  server.Edit();
  server.FieldByName("Last_DateTime").SetAsDateTime(t);
  server.FieldByName("Last_Status").SetAsString(kEndCycle);
  server.Post();
  return answer;
}

std::string TKVXProcessDealer::ExecuteReports() {
  if (!FEnvironment.reportHost) return "";
  dac::TUniQuery queued;
  TStatements(FHost.Session(), kRefAll, TAnswerForm::Plain)
      .Select(queued, "SELECT * FROM *globaldatabase*.[reports] WHERE [Status]=" +
                          SQLLiteral(TReportQueueStatus::Queued) + " ORDER BY `Priority` ASC,`DateTime_Request`");
  if (queued.IsEmpty()) return "";  // nothing to deal: the running count would not matter
  int running = CountRunning("SELECT COUNT(*) AS RecCount FROM *globaldatabase*.[reports] WHERE [Status]=" +
                             SQLLiteral(TReportQueueStatus::Running) +
                             " AND ProcessServer_Number=" + std::to_string(ProcessSrvNum));
  int free = kMaxReportWorkers - running;
  for (queued.First(); !queued.Eof() && free >= 1; queued.Next()) {
    std::string rowId = NoNullString(queued.FieldByName("Id").Value()).AsString();
    if (Serves(TWorker::Kind::Report, rowId)) continue;  // queued again while its last thread rests
    // The claim: one conditional update, which only one server can make.
    const uint64_t claimed =
        TStatements(FHost.Session(), kRefAll, TAnswerForm::Plain)
            .Execute("UPDATE *globaldatabase*.[reports] SET [Status]=" + SQLLiteral(TReportQueueStatus::Running) +
                     ", [ProcessServer_Number]=" + std::to_string(ProcessSrvNum) + " WHERE [Id]=" + SQLLiteral(rowId) +
                     " AND [Status]=" + SQLLiteral(TReportQueueStatus::Queued));
    if (claimed != 1) continue;  // another server took it first
    --free;
    auto thread = std::make_unique<TThreadEntityReports>(FEnvironment);
    thread->EntityDB = NoNullString(queued.FieldByName("Entity_Database").Value()).AsString();
    thread->EntityId = NoNullString(queued.FieldByName("Entity_Id").Value()).AsString();
    thread->ReportId = NoNullString(queued.FieldByName("Process_Report_Id").Value()).AsString();
    auto done = std::make_shared<std::atomic<bool>>(false);
    auto linkLost = std::make_shared<std::atomic<bool>>(false);
    FWorkers.push_back({TWorker::Kind::Report, rowId, "", done, std::thread([t = std::move(thread), done, linkLost] {
                          t->Execute();
                          linkLost->store(t->LinkLost);
                          done->store(true);
                        }),
                        linkLost});
    FEnvironment.clock->Sleep(1000);
  }
  return "";
}

int TKVXProcessDealer::CountProcessRunning() {
  if (!FStarted) return 0;
  ReapEndedThreads(false);
  return CountRunning("SELECT Count(*) AS RecCount FROM *globaldatabase*.[entities]" + RunningEntitiesWhere() +
                      " AND ([ProcessServer_LastStatus]=" + SQLLiteral(TEntityRunMark::Running) + ")");
}

int TKVXProcessDealer::CountProcessReportsRunning() {
  if (!FStarted) return 0;
  ReapEndedThreads(false);
  return CountRunning("SELECT Count(*) AS RecCount FROM *globaldatabase*.[reports] WHERE [Status]=" +
                      SQLLiteral(TReportQueueStatus::Running) + " AND ProcessServer_Number=" +
                      std::to_string(ProcessSrvNum));
}

int TKVXProcessDealer::ThreadsRunning(TWorker::Kind kind) const {
  int n = 0;
  for (const TWorker& w : FWorkers) n += w.kind == kind && !w.done->load();
  return n;
}

// Ended threads not reaped yet count too: reaping one clears its row's mark.
bool TKVXProcessDealer::Serves(TWorker::Kind kind, const std::string& key) const {
  return std::any_of(FWorkers.begin(), FWorkers.end(),
                     [&](const TWorker& w) { return w.kind == kind && w.key == key; });
}

void TKVXProcessDealer::ShutDown() {
  if (FStarted) {
    dac::TUniQuery server;
    TStatements(FHost.Session(), kRefServerRow, TAnswerForm::Plain)
        .Select(server, "SELECT * FROM *globaldatabase*.[process_server] WHERE [Id]=" +
                            SQLLiteral("Server" + std::to_string(ProcessSrvNum)));
    if (!server.IsEmpty()) {
      server.Edit();
      server.FieldByName("PowerOFF").SetAsInteger(1);
      server.Post();
      FPleaseStop = true;
    }
  } else {
    FPleaseStop = true;
  }
}

void TKVXProcessDealer::WaitForThreads() { ReapEndedThreads(true); }

void TKVXProcessDealer::ReapEndedThreads(bool wait) {
  for (auto it = FWorkers.begin(); it != FWorkers.end();) {
    if (!wait && !it->done->load()) {
      ++it;
      continue;
    }
    it->thread.join();
    TWorker ended = std::move(*it);
    it = FWorkers.erase(it);
    if (FStarted) ClearStaleMarks(ended);
  }
}

void TKVXProcessDealer::ClearStaleMarks(const TWorker& worker) {
  const TStatements db(FHost.Session(), kRefAll, TAnswerForm::Plain);
  std::string number = std::to_string(ProcessSrvNum);
  if (worker.kind == TWorker::Kind::Entity) {
    const uint64_t cleared = db.Execute(
        "UPDATE *globaldatabase*.[entities] SET [ProcessServer_LastStatus]=" + SQLLiteral(TEntityRunMark::Idle) +
        ", [ProcessServer_LastStatus_Description]=" + SQLLiteral(kClearedEntity) +
        ", [ProcessServer_LastId]='' WHERE [Id]=" + SQLLiteral(worker.key) + " AND [ProcessServer_LastId]=" +
        SQLLiteral(worker.run) + " AND [ProcessServer_LastStatus]=" + SQLLiteral(TEntityRunMark::Running) +
        " AND [ProcessServer_Number]=" + number);
    if (cleared > 0) Log("Entity " + worker.key + ": running mark cleared, its worker had ended", "Err");
  } else if (worker.linkLost && worker.linkLost->load()) {
    // The host lost its link before the report's outcome landed: nothing of
    // it was kept, and the report goes back to the queue to be produced once.
    const uint64_t queued = db.Execute(
        "UPDATE *globaldatabase*.[reports] SET [Status]=" + SQLLiteral(TReportQueueStatus::Queued) +
        " WHERE [Id]=" + SQLLiteral(worker.key) + " AND [Status]=" + SQLLiteral(TReportQueueStatus::Running) +
        " AND [ProcessServer_Number]=" + number);
    if (queued > 0) Log("Report " + worker.key + ": its host lost the database link, queued again", "Err");
  } else {
    const uint64_t cleared = db.Execute(
        "UPDATE *globaldatabase*.[reports] SET [Status]=" + SQLLiteral(TReportQueueStatus::Failed) +
        ", [Last_Status]=" + SQLLiteral(kEndedReport) + " WHERE [Id]=" + SQLLiteral(worker.key) +
        " AND [Status]=" + SQLLiteral(TReportQueueStatus::Running) + " AND [ProcessServer_Number]=" + number);
    if (cleared > 0) Log("Report " + worker.key + ": running mark cleared, its host had ended", "Err");
  }
}

void TThreadEntityAllProcess::Execute() {
  const std::string& entityId = KVXUserSesionParams.EntityId;
  try {
    {
      TProcessEntity worker(KVXUserSesionParams, FEnvironment, RunId);
      // (The XML DOM of this program has one implementation: there is no
      // vendor to choose per thread.)
      worker.ExecuteEntity();
    }
    FEnvironment.clock->Sleep(1000);
  } catch (const ENotStarted&) {
    // An entity switched off, or no token (logged where the request failed).
  } catch (const std::exception& e) {
    Log("TThreadEntityAllProcess " + entityId + ": " + e.what(), "Err");
  } catch (...) {
    Log("TThreadEntityAllProcess " + entityId + ": unknown exception", "Err");
  }
}

void TThreadEntityReports::Execute() {
  try {
    if (EntityDB.empty() || EntityId.empty() || ReportId.empty()) {
      FEnvironment.clock->Sleep(3000);
      if (EntityDB.empty() || EntityId.empty() || ReportId.empty()) return;
    }
    FEnvironment.reportHost(EntityDB, EntityId, ReportId);
    FEnvironment.clock->Sleep(1000);
  } catch (const dac::EDBConnectionError& e) {
    LinkLost = true;
    Log("TThreadEntityReports " + ReportId + ": " + e.what(), "Err");
  } catch (const std::exception& e) {
    Log("TThreadEntityReports " + ReportId + ": " + e.what(), "Err");
  } catch (...) {
    Log("TThreadEntityReports " + ReportId + ": unknown exception", "Err");
  }
}

}  // namespace kvx::server
