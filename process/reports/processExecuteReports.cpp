#include "process/reports/processExecuteReports.h"

#include <unistd.h>

#include <stdexcept>

#include "base/KVX.Answer.h"
#include "base/KVX.ReportManager.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Error.h"
#include "core/KVX.Paths.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.Statements.h"
#include "process/reports/KVX.Status.Reports.h"
#include "process/reports/processReports.h"

namespace kvx::process::reports {

std::string ExecutableDirectory() {
  std::string buf(4096, '\0');
  ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return "";
  buf.resize(static_cast<size_t>(n));
  return ExtractFilePath(buf);
}

TProcessExecuteReports::TProcessExecuteReports(TKVXClock& clock)
    : ConfigDirectory(ExecutableDirectory()), host_(clock) {}

TProcessExecuteReports::~TProcessExecuteReports() = default;

void TProcessExecuteReports::Start() {
  if (started_) return;
  if (EntityDB.empty() || EntityId.empty() || ReportId.empty())
    throw kvx::EKVXError("EntityDatabase, EntityId, ReportId");
  host_.Start(ConfigDirectory, "TProcessExecuteReports");
  started_ = true;
}

void TProcessExecuteReports::ExecuteReport() {
  if (!started_) Start();
  if (!started_) return;
  dac::TUniQuery global;
  // Without its global row the outcome has nowhere to go: the report thread
  // logs the reason.
  TStatements(Session(), "StartupConfig", TAnswerForm::Plain)
      .Select(global, "SELECT * FROM *globaldatabase*.[reports] WHERE [Process_Report_Id]=" + SQLLiteral(ReportId));
  if (global.IsEmpty()) throw kvx::EKVXError("No existe el reporte en cola " + ReportId);
  try {
    try {
      Session().LoginEntity(EntityDB, "*companyid*", "*companyname*", EntityId);
    } catch (const ELoginEntityError& e) {
      throw kvx::EKVXError(e.what());
    }
    TProcessReport report;
    report.SetKVXUserSession(&Session());
    bool produced = report.RequestReport(ReportId);
    global.Edit();
    global.FieldByName("Status").SetAsInteger(
        StatusValue(produced ? TReportQueueStatus::Done : TReportQueueStatus::Failed));
    global.FieldByName("Last_Status").SetAsString("");
    global.Post();
  } catch (const std::exception& e) {
    if (global.State() != dac::TDataSetState::Browse) global.Cancel();
    global.Edit();
    global.FieldByName("Status").SetAsInteger(StatusValue(TReportQueueStatus::Failed));
    global.FieldByName("Last_Status")
        .SetAsString("Error: 001 TProcessExecuteReports.ExecuteReport, " + ExceptionClassName(e) + ", " + e.what());
    global.Post();
  }
}

}  // namespace kvx::process::reports
