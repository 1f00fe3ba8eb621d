// The process dealer: decides which work this server starts, and when; and
// the two worker thread classes it starts.
//
// Map: TKVXProcessDealer (start, one pass, reports, counts, shut-down, the
// threads it started), TThreadEntityAllProcess (one entity's run through the
// entity worker), TThreadEntityReports (one queued report through the report
// host).
//
// Coordination is through rows of the global database only: an entity of
// this server is running while its `entities.ProcessServer_LastStatus` is
// Running (10, server/KVX.Status.Entities.h), a report while its
// `reports.Status` is Running (11, process/reports/KVX.Status.Reports.h)
// with this server's number, and
// the server stops when its `process_server.PowerOFF` is 1. The counts are
// read from those rows each time. At most 5 entity workers and 10 report
// workers run per server. Each server serves only the entities whose
// `ProcessServer_Number` is its own number; queued reports go to whichever
// server claims them first. Both claims are one conditional update checked
// by the rows it matched, so one entity run or one report is taken once.
//
// One process per server number: from its start to its end the dealer holds
// the database lock (GET_LOCK) named after its number and its global
// database, on its own connection. A second process with the same number
// (or, both without one, number 0) does not start: it logs at level Error
// "Process server <n>: another process server with this number is running on
// this global database; this one does not start" and asks to stop. Each pass
// checks that the lock is still held (a connection made again has lost it);
// when another process has taken it, the dealer logs it and asks to stop.
//
// Marks that no worker will clear: the dealer remembers which entity or
// report each thread it started serves (an entity with the id of its run,
// `ProcessServer_LastId`). Once such a thread has ended and its row still
// holds that run's mark for this server, the dealer clears it (entity: idle
// again; report: status 9 with an error text, or queued again when its host
// lost the database link), so the five-slot wait does not
// wait on it. A thread rests after its run has cleared its mark; an entity or
// report is never dealt again while a thread this dealer started for it is
// still there, and the mark of a later run is never cleared for an earlier
// one, so one entity or report has one run at a time. The window's wait after a stop, and its refusal to
// close, count the threads themselves (EntityThreadsRunning,
// ReportThreadsRunning), never the marks. At its start the
// dealer also clears the marks an earlier run of this server left: entity
// rows go back to idle, report rows get status 9 and the text
// "Error: the process server restarted while the report was running".
//
// Thread safety: a dealer is used on one thread (the window's). The threads
// it starts own everything they use; they share no memory with the dealer
// beyond the environment, which is read-only.
#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <string>
#include <thread>

#include "base/KVX.Database0.h"
#include "process/KVX.HostSession.h"
#include "server/KVX.ServerEnvironment.h"

namespace kvx {
class TKVXRestClient;
}  // namespace kvx

namespace kvx::server {

// A line of the event log (kind "Err": level Error, else Info). Unlike the
// window's own Log, processes no window events.
void Log(const std::string& message, const std::string& kind = "");

class TKVXProcessDealer {
 public:
  // Creates the host session (controller with the environment's clock, and
  // session) and the dealer's own REST client. Reads nothing yet.
  explicit TKVXProcessDealer(TServerEnvironment environment);
  // Waits for the threads it started to end (they end by themselves), then
  // frees the REST client, the session and the controller.
  ~TKVXProcessDealer();
  TKVXProcessDealer(const TKVXProcessDealer&) = delete;
  TKVXProcessDealer& operator=(const TKVXProcessDealer&) = delete;

  // Set by a successful Start, never cleared.
  bool Started() const { return FStarted; }
  // Set when this dealer gave up because another process holds its server
  // number (its start refused, or the number taken during a pass); cleared
  // by a successful Start.
  bool NumberTaken() const { return FNumberTaken; }
  // While set, a pass does nothing.
  bool PleaseStop() const { return FPleaseStop; }
  void SetPleaseStop(bool value) { FPleaseStop = value; }
  int ServerNumber() const { return ProcessSrvNum; }

  // First start; nothing when started. Asks the front end's service for a
  // token first; the service unreachable: logs "APIRestServer_uriFull: " +
  // the address at level Error, stays not started and sets PleaseStop. Then
  // the host's start-up (process/KVX.HostSession.h): raises "DB Connect: " and
  // the reason when the global database cannot be connected, and the database layer's error
  // text when a start-up statement fails. Then the server number's lock:
  // held by another process, it stays not started and sets PleaseStop (see
  // above).
  void Start();
  // One pass. Answers "PowerOFF" when this server's row asks it to power off
  // (PleaseStop is then set for good), "" otherwise (PleaseStop is also set
  // for good when another process has taken the server number's lock). Raises with the
  // database layer's error text when the server's row cannot be read.
  std::string ExecuteAll();
  // Deals queued reports to report threads while fewer than 10 of this
  // server's run. Deals none when the program has no report host. Answers "".
  std::string ExecuteReports();
  // Entities / reports of this server marked running; 0 when not started.
  int CountProcessRunning();
  int CountProcessReportsRunning();
  // Entity / report threads this dealer started that have not ended yet.
  // Read from the threads themselves, not from the database: a running mark
  // left by anything else (another program, a server of the same number, a
  // mark that could not be cleared) never counts. Reads no database.
  int EntityThreadsRunning() const { return ThreadsRunning(TWorker::Kind::Entity); }
  int ReportThreadsRunning() const { return ThreadsRunning(TWorker::Kind::Report); }
  // Sets this server's PowerOFF to 1 (when started) and PleaseStop.
  void ShutDown();

  // Waits until every thread this dealer started has ended, clearing the
  // marks they left. For the program's end and for tests.
  void WaitForThreads();

 private:
  struct TWorker {
    enum class Kind { Entity, Report } kind;
    std::string key;  // entity id, or the reports row id
    std::string run;  // entity: the run's ProcessServer_LastId (its own mark)
    std::shared_ptr<std::atomic<bool>> done;
    std::thread thread;
    // Report: its host ended by a lost database link (set before `done`).
    std::shared_ptr<std::atomic<bool>> linkLost = {};
  };

  static std::string ServerLockName(const std::string& globalDatabase, int number);
  bool HoldServerLock();
  int ThreadsRunning(TWorker::Kind kind) const;
  bool Serves(TWorker::Kind kind, const std::string& key) const;
  bool ReadPowerOff();
  int CountRunning(const std::string& sql);
  void ReapEndedThreads(bool wait);
  void ClearStaleMarks(const TWorker& worker);
  std::string RunningEntitiesWhere() const;

  TServerEnvironment FEnvironment;
  bool FStarted = false;
  bool FPleaseStop = false;
  bool FNumberTaken = false;
  int ProcessSrvNum = 0;
  bool ProcessReportsTurnOff = false;
  std::string FLockName;
  process::TKVXHostSession FHost;
  std::unique_ptr<TKVXRestClient> FKVXRestClient;
  std::list<TWorker> FWorkers;
};

// Runs one entity's processes: the entity worker created from the identity
// (only EntityId and EntityDatabase are filled) and the run's id (RunId,
// written by the dealer's claim, kept by the worker), ExecuteEntity, freed (its
// destructor writes the idle mark), then 1000 ms of rest when the run ended
// normally. An exception of the run is logged at level Error with the entity
// id, except the "Not Started" of an entity switched off or without a token.
class TThreadEntityAllProcess {
 public:
  explicit TThreadEntityAllProcess(const TServerEnvironment& environment) : FEnvironment(environment) {}
  TKVXUserSesionParams KVXUserSesionParams;
  std::string RunId;
  void Execute();

 private:
  TServerEnvironment FEnvironment;
};

// Runs one queued report through the report host. When one of the three
// texts is empty it waits 3000 ms and ends when one still is; after a normal
// run it rests 1000 ms. An exception of the host is logged at level Error;
// a lost database link also sets LinkLost, and the dealer then puts the
// report back in the queue instead of closing it.
class TThreadEntityReports {
 public:
  explicit TThreadEntityReports(const TServerEnvironment& environment) : FEnvironment(environment) {}
  std::string EntityDB;
  std::string EntityId;
  std::string ReportId;
  bool LinkLost = false;
  void Execute();

 private:
  TServerEnvironment FEnvironment;
};

}  // namespace kvx::server
