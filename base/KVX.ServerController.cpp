#include "base/KVX.ServerController.h"

#include <cstdlib>

#include "base/KVX.Ini.h"
#include "core/KVX.Paths.h"

namespace kvx {

TKVXServerController::TKVXServerController() : id_manager_(std::make_unique<TKVXIdManager>()) {}

TKVXServerController::~TKVXServerController() = default;

std::string TKVXServerController::NewId10() { return id_manager_->NewId10(); }

namespace {

// Windows always sets TEMP; here it is usually absent and TMPDIR or /tmp is
// the temporary folder.
std::string EnvironmentTempFolder() {
  for (const char* name : {"TEMP", "TMPDIR"}) {
    const char* v = std::getenv(name);
    if (v != nullptr && *v != '\0') return IncludeTrailingPathDelimiter(v);
  }
  return "/tmp/";
}

}  // namespace

void TKVXServerController::LoadServerConfigINIDirectories(const std::string& AFileName) {
  const std::string d = EnvironmentTempFolder();
  TempDirectory = ToLocalPath(ReadIniValue(AFileName, "Path", "TempDir", d));
  CertificatesDirectory = ToLocalPath(ReadIniValue(AFileName, "Path", "CertificatesDir", d));
  InBoxDirectory = ToLocalPath(ReadIniValue(AFileName, "Path", "InBox", d));
  GlobalFilesDirectory = ToLocalPath(ReadIniValue(AFileName, "Path", "GlobalFilesDir", d));
}

}  // namespace kvx
