#include "base/KVX.ServerController.h"

#include "base/KVX.ServerIni.h"
#include "platform/ZipArchive.h"
#include "core/KVX.Paths.h"
#include "platform/Files.h"

namespace kvx {

TKVXServerController::TKVXServerController() : id_manager_(std::make_unique<TKVXIdManager>()) {}

TKVXServerController::~TKVXServerController() = default;

std::string TKVXServerController::NewId10() { return id_manager_->NewId10(); }

void TKVXServerController::LoadServerConfig(const std::string& configDirectory) {
  const std::string dir = IncludeTrailingPathDelimiter(configDirectory);
  const std::string ini = server_ini::ServerIniPath(dir);
  TempDirectory = server_ini::ReadTempDir(ini);
  // Without a folder set (no server.ini, no key, an empty value) the working
  // files go to a private one, never to the current or a shared folder.
  if (TempDirectory.empty()) TempDirectory = platform::PrivateWorkFolder();
  CertificatesDirectory = server_ini::ReadCertificatesDir(ini);
  InBoxDirectory = server_ini::ReadInBox(ini);
  GlobalFilesDirectory = server_ini::ReadGlobalFilesDir(ini);
  FilesDirectory = server_ini::ReadEntitiesFilesDir(ini);
  FilesDelivery = server_ini::ReadDeliveryFilesDir(ini);
  DefaultLanguage = server_ini::ReadDefaultLanguage(ini);
  // One budget for the whole process: every host reads the same file.
  platform::SetDefaultInflateBudget(server_ini::ReadInflateBudget(ini));
  ConfigDirectory = dir;
  DatabaseServerParams = JoinPath(dir, "db.ini");
}

}  // namespace kvx
