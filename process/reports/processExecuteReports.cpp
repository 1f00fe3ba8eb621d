#include "process/reports/processExecuteReports.h"

#include <unistd.h>

#include <stdexcept>

#include "base/KVX.Answer.h"
#include "base/KVX.ReportManager.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Error.h"
#include "core/KVX.NumberText.h"
#include "core/KVX.Paths.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.Request.h"
#include "process/KVX.Statements.h"
#include "process/KVX.Status.Process.h"
#include "process/KVX.UnitOfWork.h"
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
  host_.Start(ConfigDirectory, "TProcessExecuteReports");
  started_ = true;
}

namespace {

// The host's text of what stopped a run.
std::string HostFailure(const std::exception& e) {
  return "Error: 001 TProcessExecuteReports.ExecuteReport, " + ExceptionClassName(e) + ", " + e.what();
}

}  // namespace

void TProcessExecuteReports::ExecuteReport() {
  // A start-up that met a failed statement on a link that stands ends the
  // report as any failure of its run does (both rows at 9, below); one
  // without a link is a lost link: nothing was touched, and the report
  // thread hands the claim back to the queue.
  std::string startup_failure;
  const auto link_lost = [this] {
    const dac::TUniConnection* link = Session().KVXDatabase().DBConnection();
    return !link || !link->Connected();
  };
  if (!started_) {
    if (EntityDB.empty() || EntityId.empty() || ReportId.empty())
      throw kvx::EKVXError("EntityDatabase, EntityId, ReportId");
    try {
      Start();
    } catch (const dac::EDBConnectionError&) {
      throw;
    } catch (const std::exception& e) {
      if (link_lost()) throw dac::EDBConnectionError(e.what());
      // Connected; the global parameters could not be read.
      started_ = true;
      startup_failure = HostFailure(e);
    }
  }
  const TStatements global(Session(), "StartupConfig", TAnswerForm::Plain);
  const TStatements process(Session(), "ProcessOrchestra", TAnswerForm::Plain);
  // Without its global row the outcome has nowhere to go: the report thread
  // logs the reason. One that could not be read is closed by its request's
  // id all the same.
  std::string global_id;
  try {
    const std::vector<std::string> rows = global.SelectIds(
        "SELECT [Id] FROM *globaldatabase*.[reports] WHERE [Process_Report_Id]=" + SQLLiteral(ReportId));
    if (rows.empty()) throw kvx::EKVXError("No existe el reporte en cola " + ReportId);
    global_id = rows.front();
  } catch (const EStatementFailed& e) {
    if (startup_failure.empty()) startup_failure = HostFailure(e);
  }
  const std::string global_row =
      global_id.empty() ? "[Process_Report_Id]=" + SQLLiteral(ReportId) : "[Id]=" + SQLLiteral(global_id);
  const auto close_global = [&](TReportQueueStatus status, const std::string& text) {
    global.Execute("UPDATE *globaldatabase*.[reports] SET [Status]=" + SQLLiteral(status) +
                   ", [Last_Status]=" + SQLLiteral(text) + " WHERE " + global_row);
  };

  // Both rows closed as failed with `text`, in one unit: the request only
  // while it is still queued, and only where its database can be read (a
  // refused login may name one that cannot), so that it never waits on a
  // global row that is closed.
  const auto fail = [&](const std::string& text) {
    TUnitOfWork unit(Session(), "report_host");
    try {
      TUnitOfWork request_unit(Session(), "report_request");
      if (const std::optional<TRequest> request =
              TRequest::LockSelected(process, ReportId, TRequestSelection{std::string()}))
        request->Finish(process, text, text, {{"Process_Time", FormatDoubleRoundTrip(0)}});
      request_unit.Commit();
    } catch (const EStatementFailed&) {
      // Out of reach: the global row alone.
    }
    close_global(TReportQueueStatus::Failed, text);
    unit.Commit();
  };

  // The login writes the entity's last access, a row the entity's own
  // worker also writes: it stands outside the report's unit of work, so
  // that row is never held for the time a report takes.
  try {
    Session().LoginEntity(EntityDB, "*companyid*", "*companyname*", EntityId);
  } catch (const ELoginEntityError& e) {
    // The session answers a lost link as a refused login: the link that
    // would write the refusal is not the one that failed.
    if (link_lost()) throw dac::EDBConnectionError(e.what());
    fail(startup_failure.empty() ? HostFailure(kvx::EKVXError(e.what())) : startup_failure);
    return;
  }
  if (!startup_failure.empty()) {
    fail(startup_failure);
    return;
  }

  // The request's outcome and the global row's land together or not at all
  // (both databases are on the session's one link). A lost link ends the run
  // with both as they were: the report thread hands the claim back to the
  // queue and the next pass produces the request once.
  std::string failure;
  try {
    TProcessReport report;
    report.SetKVXUserSession(&Session());
    const std::optional<bool> produced = report.RequestReport(ReportId, [&](bool done) {
      close_global(done ? TReportQueueStatus::Done : TReportQueueStatus::Failed, "");
    });
    if (!produced) {
      // Ended already: the global row takes the outcome the request holds.
      TUnitOfWork unit(Session(), "report_host");
      const std::optional<TRequest> request = TRequest::Read(process, ReportId);
      close_global(request && request->Status() == StatusValue(TProcessStatus::Done) ? TReportQueueStatus::Done
                                                                                       : TReportQueueStatus::Failed,
                   "");
      unit.Commit();
    }
    return;
  } catch (const dac::EDBConnectionError&) {
    throw;
  } catch (const std::exception& e) {
    failure = HostFailure(e);
  }
  // Nothing of the run landed.
  fail(failure);
}

}  // namespace kvx::process::reports
