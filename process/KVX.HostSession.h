// The start-up every host of the process server shares: the process dealer,
// each entity worker and each report host get their controller, session and
// database connection here, from the configuration folder, in one way.
//
// A host makes one TKVXHostSession (the controller, with the host's clock,
// and the session wired to it; nothing read yet), does what it needs before
// connecting (the dealer and the entity worker ask the front end for a
// token), then calls Start:
//   1. the controller's folders, default language, ConfigDirectory and
//      "db.ini" path from the configuration folder
//      (TKVXServerController::LoadServerConfig: every "server.ini" key with
//      its default, base/KVX.ServerIni.h);
//   2. "db.ini" into the session's database object, and the connection,
//      which sets sql_mode (base/KVX.Database0.h);
//   3. the global parameters from row 1 of the global table `config`
//      (statement reference "StartupConfig"; no row leaves them empty).
//
// Thread safety: a host session belongs to the thread of its host, as the
// controller, session and connection it owns do; not safe from several
// threads.
#pragma once

#include <memory>
#include <string>

#include "base/KVX.Clock.h"

namespace kvx {
class TKVXServerController;
class TKVXUserSession;
}  // namespace kvx

namespace kvx::process {

class TKVXHostSession {
 public:
  // The controller (its clock: `clock`, which must outlive it) and the
  // session, whose controller and database object's controller it is.
  explicit TKVXHostSession(TKVXClock& clock = SystemClock());
  // Frees the session (and its connection), then the controller.
  ~TKVXHostSession();
  TKVXHostSession(const TKVXHostSession&) = delete;
  TKVXHostSession& operator=(const TKVXHostSession&) = delete;

  TKVXServerController& Controller() { return *controller_; }
  TKVXUserSession& Session() { return *session_; }

  // Steps 1 to 3 above, from the folder of "server.ini" and "db.ini"
  // (`configDirectory`, ending in "/"; "" for the working folder). A
  // connection that cannot be made is logged at level Error under `who` (the
  // database layer's message, which never holds the password) and raises
  // kvx::EKVXError("DB Connect: " + that message); a `config` statement
  // that fails raises kvx::EKVXError with the database layer's answer; a
  // "server.ini" or "db.ini" that exists but cannot be read raises
  // std::system_error.
  void Start(const std::string& configDirectory, const std::string& who);

 private:
  std::unique_ptr<TKVXServerController> controller_;
  std::unique_ptr<TKVXUserSession> session_;  // after the controller: freed first
};

}  // namespace kvx::process
