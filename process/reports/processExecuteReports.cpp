#include "process/reports/processExecuteReports.h"

#include <unistd.h>

#include <stdexcept>

#include "base/KVX.ReportManager.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.ServerIni.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Paths.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.ProcessContract.h"
#include "process/reports/processReports.h"

namespace kvx::process {

std::string ExecutableDirectory() {
  std::string buf(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return "";
  buf.resize(static_cast<size_t>(n));
  return ExtractFilePath(buf);
}

TProcessExecuteReports::TProcessExecuteReports()
    : ConfigDirectory(ExecutableDirectory()),
      controller_(std::make_unique<TKVXServerController>()),
      session_(std::make_unique<TKVXUserSession>()) {
  session_->KVXServerController = controller_.get();
  session_->KVXDatabase().KVXServerController = controller_.get();
}

TProcessExecuteReports::~TProcessExecuteReports() = default;

void TProcessExecuteReports::Start() {
  if (started_) return;
  if (EntityDB.empty() || EntityId.empty() || ReportId.empty())
    throw std::runtime_error("EntityDatabase, EntityId, ReportId");
  const std::string dir = IncludeTrailingPathDelimiter(ConfigDirectory);
  const std::string ini = server_ini::ServerIniPath(dir);
  controller_->CertificatesDirectory = server_ini::ReadPath(ini, server_ini::kCertificatesDir);
  controller_->InBoxDirectory = server_ini::ReadPath(ini, server_ini::kInBox);
  controller_->TempDirectory = server_ini::ReadPath(ini, server_ini::kTempDir);
  controller_->GlobalFilesDirectory = server_ini::ReadPath(ini, server_ini::kGlobalFilesDir);
  controller_->FilesDirectory = server_ini::ReadPath(ini, server_ini::kEntitiesFilesDir);
  controller_->FilesDelivery = server_ini::ReadPath(ini, server_ini::kDeliveryFilesDir);
  controller_->DatabaseServerParams = dir + "db.ini";
  controller_->DefaultLanguage = server_ini::ReadDefaultLanguage(ini);
  controller_->ConfigDirectory = dir;

  TKVXDatabase0& db = session_->KVXDatabase();
  bool connected = false;
  try {
    db.DBConnectionProperties.LoadINIFileParams(dir + "db.ini");
    connected = db.DBConnect();
  } catch (const std::exception&) {
    connected = false;
  }
  if (!connected) throw std::runtime_error("DB Connect");
  dac::TUniQuery mode;
  session_->ExecuteQuery(&mode, "SET sql_mode = 'STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION' ");
  dac::TUniQuery config;
  if (session_->OpenDataset(&config, "SELECT * FROM *globaldatabase*.[config] WHERE [Id]=1", "", "",
                            "StartupConfig")
          .compare(0, 2, "OK") == 0 &&
      !config.IsEmpty())
    session_->ParametersGlobalSet(NoNullString(config.FieldByName("Config_File").Value()).AsString());
  started_ = true;
}

void TProcessExecuteReports::ExecuteReport() {
  if (!started_) Start();
  if (!started_) return;
  dac::TUniQuery global;
  std::string answer = session_->OpenDataset(
      &global, "SELECT * FROM *globaldatabase*.[reports] WHERE [Process_Report_Id]='*currentid*'", "", ReportId,
      "StartupConfig");
  // Without its global row the outcome has nowhere to go: the report thread
  // logs the reason.
  if (answer.compare(0, 2, "OK") != 0) throw std::runtime_error(answer);
  if (global.IsEmpty()) throw std::runtime_error("No existe el reporte en cola " + ReportId);
  try {
    try {
      session_->LoginEntity(EntityDB, "*companyid*", "*companyname*", EntityId);
    } catch (const ELoginEntityError& e) {
      throw std::runtime_error(e.what());
    }
    TProcessReport report;
    report.SetKVXUserSession(session_.get());
    bool produced = report.RequestReport(ReportId);
    global.Edit();
    global.FieldByName("Status").SetAsInteger(produced ? kStatusDone : kStatusFailed);
    global.FieldByName("Last_Status").SetAsString("");
    global.Post();
  } catch (const std::exception& e) {
    if (global.State() != dac::TDataSetState::Browse) global.Cancel();
    global.Edit();
    global.FieldByName("Status").SetAsInteger(kStatusFailed);
    global.FieldByName("Last_Status")
        .SetAsString("Error: 001 TProcessExecuteReports.ExecuteReport, " + ExceptionClassName(e) + ", " + e.what());
    global.Post();
  }
}

}  // namespace kvx::process
