#include "server/KVX.ServerEnvironment.h"

#include "process/reports/processExecuteReports.h"

namespace kvx::server {

TReportHostFn InstalledReportHost(const std::string& configDirectory) {
  return [configDirectory](const std::string& entityDatabase, const std::string& entityId,
                           const std::string& reportId) {
    process::TProcessExecuteReports host;
    host.EntityDB = entityDatabase;
    host.EntityId = entityId;
    host.ReportId = reportId;
    if (!configDirectory.empty()) host.ConfigDirectory = configDirectory;
    host.ExecuteReport();
  };
}

}  // namespace kvx::server
