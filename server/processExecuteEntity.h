// The entity worker: runs every batch process of one entity (one tenant
// database), in the fixed order of the process table, on the thread the
// dealer started for it.
//
// Map: construction (host session, REST token, timer store), Start (checks,
// the host's start-up of process/KVX.HostSession.h, running mark, login, the
// entity's own switch), ExecuteEntity (the process table, then the add-on block), the
// progress texts, the remembered timers, Stop (idle mark and timers, from the
// destructor).
//
// The entity's row in the global table `entities` goes: "Start 0a" (the
// dealer) -> "TProcessEntity Start 0" -> "Start TProcessEntity.ExecuteEntity"
// -> the progress text of each process that runs -> status 0 with
// "End TProcessEntity " and the date-time, always written "yyyy-mm-dd
// hh:nn:ss" (the server's locale is not the operators'). A switched-on process whose class
// is not built yet is skipped; the worker names the skipped classes once, in
// one progress text, after the add-on block.
//
// Failure: an exception raised by a process ends that process's run (the
// process is freed first) and is logged at level Error as "TProcessEntity "
// + entity id + " " + class name + ": " + the message; the processes and
// add-ons after it still run. A progress text that cannot be written is
// logged at level Error and the run goes on. An exception of the worker's
// other own steps (its start) ends the whole run at once; the destructor still
// writes the idle mark when the worker had connected. When the worker never
// connected (no token, "DB Connect", empty identity) or its last write fails,
// the mark stays at running: the dealer clears it once the worker's thread
// has ended (processExecuteDealer.h).
//
// Remembered timers (`entities.ProcessServer_LastVars`) are an INI text with
// section `LastProcessTimer`, one key per timer, the value written as
// "yyyy-mm-dd hh:nn:ss"; values written by earlier versions as
// "dd/mm/yyyy hh:nn:ss" (with or without an a.m./p.m. marker) are read too.
// A remembered moment later than now counts as elapsed (and is written anew),
// so a clock set back never holds a timer.
//
// Thread safety: a worker belongs to the thread that created it and owns
// everything it uses (controller, session, connection, REST client, timers).
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/KVX.Database0.h"
#include "core/KVX.Error.h"
#include "platform/IniFiles.h"
#include "process/KVX.HostSession.h"
#include "server/KVX.ServerEnvironment.h"

namespace kvx::server {

// ExecuteEntity's "Not Started": no bearer token (already logged where the
// token request failed), or the entity's database parameter `ZelkorZureZaz`
// of section `Process` is "off". Not an error of the run.
class ENotStarted : public kvx::EKVXError {
 public:
  ENotStarted() : kvx::EKVXError("Not Started") {}
};

class TProcessEntity {
 public:
  // Builds the host session (controller with the environment's clock, and
  // session), asks the front end's REST service for a bearer token (a
  // failure is logged; Start then finds no token), makes the empty timer
  // store and copies the identity (only EntityId and EntityDatabase are
  // used). `run_id` is the run's `ProcessServer_LastId` as the dealer's
  // claim wrote it (the worker keeps it, so the dealer knows its run's mark);
  // empty: the worker makes one.
  TProcessEntity(const TKVXUserSesionParams& params, const TServerEnvironment& environment,
                 std::string run_id = "");
  // Stop, then frees the session, the controller and the timer store. Never
  // raises: a failing end mark is logged.
  ~TProcessEntity();
  TProcessEntity(const TProcessEntity&) = delete;
  TProcessEntity& operator=(const TProcessEntity&) = delete;

  // The whole run for the entity. Raises ENotStarted when Start answers
  // false; any other exception is the failure of one of the worker's own
  // steps (a process's failure is logged, not raised).
  void ExecuteEntity();

  // The date-time text of the remembered timers and of the end mark, and its
  // reading (the older day-first form too); nullopt for an unreadable text.
  static std::string FormatTimerValue(TDateTime value);
  static std::optional<TDateTime> ParseTimerValue(const std::string& text);

 private:
  class TRunContext;

  bool Start();
  void Stop();
  void UpdateLastStatusProcessEntity(const std::string& text);
  void RunGuarded(std::string_view className, process::TProcessRunFn run, process::TProcessRunContext& context);
  bool ProcessTimerElapsed(const std::string& name, int seconds);
  bool IsProcessEnabled(std::string_view key);
  bool DatabaseSwitchOn(const process::TDatabaseSwitch& sw);
  std::string QuotedEntityId();

  TServerEnvironment FEnvironment;
  TKVXUserSesionParams GKVXUserSesionParams;
  std::string run_id_;
  process::TKVXHostSession GHost;
  std::unique_ptr<inifiles::TMemIniFile> GLastVarsMemIni;
};

}  // namespace kvx::server
