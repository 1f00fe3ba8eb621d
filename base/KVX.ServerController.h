// The server controller: one per host (the process dealer, each entity
// worker, each report host), owned by the host that creates it. It carries
// the host's folders, the path of "db.ini", the default language, and the
// host's id manager.
//
// Folders end in "/" (they are used as prefixes: callers append file names).
// Every text starts empty and is set by the host; LoadServerConfigINIDirectories
// fills four of them from "server.ini".
//
// Thread safety: a controller belongs to the thread of its host.
#pragma once

#include <memory>
#include <string>

#include "base/KVX.IdManager.h"

namespace kvx {

class TKVXServerController {
 public:
  // Makes the id manager (its start time, and so the T of its ids, is now).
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

  // Fills TempDirectory, CertificatesDirectory, InBoxDirectory and
  // GlobalFilesDirectory from the keys TempDir, CertificatesDir, InBox and
  // GlobalFilesDir of section "Path" of the file (read with ReadIniValue;
  // "\" in a value becomes "/"). An absent key gives the temporary folder of
  // the environment (TEMP, else TMPDIR, else "/tmp", with a "/" at its end);
  // a missing file gives "" for all four. Nothing else changes. Raises
  // std::system_error when the file exists but cannot be read.
  void LoadServerConfigINIDirectories(const std::string& AFileName);

 private:
  std::unique_ptr<TKVXIdManager> id_manager_;
};

}  // namespace kvx
