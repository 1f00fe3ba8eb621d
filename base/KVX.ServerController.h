// The server controller: one per host (the process dealer, each entity
// worker, each report host), owned by the host that creates it. It carries
// the host's folders, the path of "db.ini", the default language, the host's
// id manager and the clock the host and its processes read.
//
// Folders end in "/" (they are used as prefixes: callers append file names).
// Every text starts empty; LoadServerConfig fills them from the
// configuration folder (process/KVX.HostSession.h does it for every host).
//
// Thread safety: a controller belongs to the thread of its host; not safe
// from several threads.
#pragma once

#include <memory>
#include <string>

#include "base/KVX.Clock.h"
#include "base/KVX.IdManager.h"

namespace kvx {

class TKVXServerController {
 public:
  // Makes the id manager (its start time, and so the T of its ids, is now).
  // The clock is the system's until SetClock.
  TKVXServerController();
  ~TKVXServerController();
  TKVXServerController(const TKVXServerController&) = delete;
  TKVXServerController& operator=(const TKVXServerController&) = delete;

  std::string FilesDirectory;         // root of the per-entity folders (+ entity id + "/")
  std::string CertificatesDirectory;  // certificate files
  std::string TempDirectory;          // temporary files
  std::string ConfigDirectory;        // the executable's folder
  std::string InBoxDirectory;         // root of the inbox folder tree
  std::string GlobalFilesDirectory;   // files shared by all entities
  std::string FilesDelivery;          // where results are delivered
  std::string DatabaseServerParams;   // full path of "db.ini"
  std::string DefaultLanguage;        // default language code

  // A new record id from this controller's id manager.
  std::string NewId10();
  TKVXIdManager& IdManager() { return *id_manager_; }

  // The clock of this host (never null). The clock is not owned and must
  // outlive the controller.
  TKVXClock& Clock() const { return *clock_; }
  void SetClock(TKVXClock& clock) { clock_ = &clock; }

  // Fills every text above from the configuration folder `configDirectory`
  // ("/" added when missing; "" for the working folder): ConfigDirectory
  // itself, DatabaseServerParams (its "db.ini"), and from its
  // "server.ini", through base/KVX.ServerIni.h, the six folders of section
  // Path (TempDir, CertificatesDir, InBox, GlobalFilesDir, EntitiesFilesDir,
  // DeliveryFilesDir, with their defaults) and DefaultLanguage. A missing
  // "server.ini" gives "" for all of these. Also sets the process's inflate
  // budget (platform::SetDefaultInflateBudget) from section Limits, whose
  // defaults hold even without the file. Raises std::system_error when the
  // file exists but cannot be read.
  void LoadServerConfig(const std::string& configDirectory);

 private:
  std::unique_ptr<TKVXIdManager> id_manager_;
  TKVXClock* clock_ = &SystemClock();
};

}  // namespace kvx
