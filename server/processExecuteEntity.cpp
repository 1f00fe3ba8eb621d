#include "server/processExecuteEntity.h"

#include <cmath>
#include <cstdio>
#include <utility>

#include "base/KVX.Ini.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerIni.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Error.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.EventLog.h"
#include "process/KVX.Statements.h"
#include "server/KVX.ServerHosts.h"
#include "server/KVX.Status.Entities.h"

namespace kvx::server {

namespace {

// Fixed texts of the entity's row: operators and the dealer read them.
constexpr char kTimerSection[] = "LastProcessTimer";
constexpr char kExecuteEntityText[] = "Start TProcessEntity.ExecuteEntity";
constexpr char kStartText[] = "TProcessEntity Start 0";
constexpr char kEndText[] = "End TProcessEntity ";
constexpr char kNotBuiltText[] = "Not built, skipped: ";

}  // namespace

// What a process run reaches of its worker.
class TProcessEntity::TRunContext : public process::TProcessRunContext {
 public:
  explicit TRunContext(TProcessEntity& worker) : worker_(worker) {}
  TKVXUserSession& Session() override { return worker_.GHost.Session(); }
  void Progress(const std::string& text) override { worker_.UpdateLastStatusProcessEntity(text); }
  bool ProcessTimerElapsed(const std::string& name, int seconds) override {
    return worker_.ProcessTimerElapsed(name, seconds);
  }

 private:
  TProcessEntity& worker_;
};

TProcessEntity::TProcessEntity(const TKVXUserSesionParams& params, const TServerEnvironment& environment,
                               std::string run_id)
    : FEnvironment(environment),
      GKVXUserSesionParams(params),
      run_id_(std::move(run_id)),
      GHost(*FEnvironment.clock),
      GLastVarsMemIni(std::make_unique<inifiles::TMemIniFile>()) {
  std::string serverIni = server_ini::ServerIniPath(FEnvironment.configDirectory);
  std::string host = server_ini::ReadApiRestServerUri(serverIni);
  RequestSystemToken(GHost.Session().RestClient(), serverIni, host,
                     "TProcessEntity " + GKVXUserSesionParams.EntityId);
}

TProcessEntity::~TProcessEntity() {
  try {
    Stop();
  } catch (const std::exception& e) {
    eventlog::Log("TProcessEntity.Stop " + GKVXUserSesionParams.EntityId + ": " + e.what(), "Err");
  }
}

std::string TProcessEntity::QuotedEntityId() { return SQLLiteral(GKVXUserSesionParams.EntityId); }

bool TProcessEntity::Start() {
  const TKVXUserSesionParams& id = GKVXUserSesionParams;
  if (id.EntityDatabase.empty() || id.EntityId.empty()) {
    throw kvx::EKVXError("EntityDatabase=\"\", EntityId=\"\", ReportId=\"\"");
  }
  const std::string errors = LinesCrLf(GHost.Session().LogErrors);
  if (errors.find("<FatalError>") != std::string::npos) throw kvx::EKVXError(errors);
  if (!HasUsableToken(GHost.Session().RestClient())) return false;

  GHost.Start(FEnvironment.configDirectory, "TProcessEntity " + id.EntityId);

  {
    dac::TUniQuery q;
    process::TStatements(GHost.Session(), "TProcessEntity", process::TAnswerForm::Plain)
        .Select(q, "SELECT * FROM *globaldatabase*.[entities] WHERE [Id]=" + QuotedEntityId());
    if (q.IsEmpty()) throw kvx::EKVXError("TProcessEntity: no entities row for " + id.EntityId);
    q.Edit();
    q.FieldByName("ProcessServer_LastDateTime").SetAsDateTime(FEnvironment.clock->Now());
    q.FieldByName("ProcessServer_LastStatus").SetAsInteger(StatusValue(TEntityRunMark::Running));
    q.FieldByName("ProcessServer_LastStatus_Description").SetAsString(kStartText);
    if (run_id_.empty()) run_id_ = GHost.Session().NewId10();
    q.FieldByName("ProcessServer_LastId").SetAsString(run_id_);
    q.Post();
    GLastVarsMemIni->SetText(NoNullString(q.FieldByName("ProcessServer_LastVars").Value()).AsString());
  }

  GHost.Session().LoginEntity(id.EntityDatabase, "*companyid*", "*companyname*", id.EntityId);
  return GHost.Session().ParametersDatabaseRead("Process", "ZelkorZureZaz", "on") != "off";
}

void TProcessEntity::Stop() {
  // Only a worker that connected writes its end mark.
  if (!GHost.Session().KVXDatabase().DBConnection()->Connected()) return;
  TKVXClock& clock = *FEnvironment.clock;
  dac::TUniQuery q;
  process::TStatements(GHost.Session(), "TProcessEntity.Stop", process::TAnswerForm::Plain)
      .Select(q,
              "SELECT ProcessServer_LastDateTime, ProcessServer_LastStatus, "
              "ProcessServer_LastStatus_Description, ProcessServer_LastId, ProcessServer_LastVars, Id "
              "FROM *globaldatabase*.[entities] WHERE [Id]=" +
                  QuotedEntityId());
  if (q.IsEmpty()) return;
  TDateTime now = clock.Now();
  q.Edit();
  q.FieldByName("ProcessServer_LastDateTime").SetAsDateTime(now);
  q.FieldByName("ProcessServer_LastStatus").SetAsInteger(StatusValue(TEntityRunMark::Idle));
  q.FieldByName("ProcessServer_LastStatus_Description").SetAsString(kEndText + FormatTimerValue(now));
  q.FieldByName("ProcessServer_LastId").SetAsString("");
  q.FieldByName("ProcessServer_LastVars").SetAsString(IniGetText(*GLastVarsMemIni));
  q.Post();
}

// A progress text is for operators: one that cannot be written (a statement
// refused, a link lost for a moment) is logged, and the run goes on, so the
// processes after it (emission and cancellation among them) are not lost for
// the cycle over a note.
void TProcessEntity::UpdateLastStatusProcessEntity(const std::string& text) {
  try {
    dac::TUniQuery q;
    process::TStatements(GHost.Session(), "TProcessEntity.UpdateLastStatusProcessEntity", process::TAnswerForm::Plain)
        .Select(q,
                "SELECT ProcessServer_LastDateTime, ProcessServer_LastStatus_Description, Id "
                "FROM *globaldatabase*.[entities] WHERE [Id]=" +
                    QuotedEntityId());
    if (q.IsEmpty()) return;
    q.Edit();
    q.FieldByName("ProcessServer_LastDateTime").SetAsDateTime(FEnvironment.clock->Now());
    q.FieldByName("ProcessServer_LastStatus_Description").SetAsString(text);
    q.Post();
  } catch (const std::exception& e) {
    eventlog::Write(eventlog::TLogLevel::Error, "TProcessEntity " + GKVXUserSesionParams.EntityId +
                                                    " progress text \"" + text + "\" not written: " + e.what());
  }
}

std::string TProcessEntity::FormatTimerValue(TDateTime value) {
  return FormatDateTime("yyyy-mm-dd hh:nn:ss", value);
}

std::optional<TDateTime> TProcessEntity::ParseTimerValue(const std::string& raw) {
  const std::string text(TrimControls(raw));
  if (auto v = ParseDateTime("yyyy-mm-dd hh:nn:ss", text)) return v;
  // Earlier versions wrote the machine's short date and long time: day first,
  // possibly a 12-hour clock with an a.m./p.m. marker.
  int d = 0, m = 0, y = 0, h = 0, n = 0, s = 0, used = 0;
  if (std::sscanf(text.c_str(), "%d/%d/%d %d:%d:%d%n", &d, &m, &y, &h, &n, &s, &used) != 6) {
    return std::nullopt;
  }
  std::string marker;
  for (char ch : text.substr(static_cast<size_t>(used)))
    if (ch != ' ' && ch != '.') marker += ch;
  marker = LowerAZ(marker);
  if (marker == "pm" && h < 12) h += 12;
  else if (marker == "am" && h == 12) h = 0;
  else if (!marker.empty() && marker != "am" && marker != "pm") return std::nullopt;
  return TryEncodeDateTime(DateParts{y, m, d, h, n, s, 0});
}

bool TProcessEntity::ProcessTimerElapsed(const std::string& name, int seconds) {
  TDateTime now = FEnvironment.clock->Now();
  std::optional<TDateTime> last = ParseTimerValue(GLastVarsMemIni->ReadString(kTimerSection, name, ""));
  TDateTime from = last ? *last : now - 2 + 1;  // missing or unreadable: one day ago
  double elapsed = std::floor((now - from) * 86400.0 + 1e-6);
  // A moment still to come (the clock was set back, or an old day-first
  // value read the other way) would hold the timer until that moment plus
  // its interval: it counts as elapsed and is written anew.
  if (elapsed > seconds || from > now) {
    GLastVarsMemIni->WriteString(kTimerSection, name, FormatTimerValue(now));
    return true;
  }
  return false;
}

bool TProcessEntity::IsProcessEnabled(std::string_view key) {
  std::string serverIni = server_ini::ServerIniPath(FEnvironment.configDirectory);
  return LowerAZ(server_ini::ReadExecuteProcess(serverIni, key)) == "true";
}

bool TProcessEntity::DatabaseSwitchOn(const process::TDatabaseSwitch& sw) {
  return GHost.Session().ParametersDatabaseRead(std::string(sw.section), std::string(sw.key), "off") == "on";
}

// One process's run. A process that raises loses the rest of its own run,
// not the entity's: the failure is logged with the entity and the process,
// and the processes after it still run (a queue that one bad row stopped for
// good would stop every later process of the entity with it).
void TProcessEntity::RunGuarded(std::string_view className, process::TProcessRunFn run,
                                process::TProcessRunContext& context) {
  try {
    run(context);
  } catch (const std::exception& e) {
    eventlog::Write(eventlog::TLogLevel::Error,
                    "TProcessEntity " + GKVXUserSesionParams.EntityId + " " + std::string(className) + ": " + e.what());
  }
}

void TProcessEntity::ExecuteEntity() {
  if (!Start()) throw ENotStarted();
  UpdateLastStatusProcessEntity(kExecuteEntityText);

  TRunContext context(*this);
  std::vector<std::string_view> notBuilt;
  for (const process::TProcessTableRow& row : FEnvironment.processes) {
    if (!IsProcessEnabled(row.switchKey)) continue;
    if (!row.onlyWhen.empty() && !DatabaseSwitchOn(row.onlyWhen)) continue;
    if (!row.run) {
      notBuilt.push_back(row.className);
      continue;
    }
    UpdateLastStatusProcessEntity(std::string(row.progressText));
    RunGuarded(row.className, row.run, context);
  }

  if (IsProcessEnabled(process::kAddonsSwitchKey)) {
    UpdateLastStatusProcessEntity(std::string(addons::kAddonsStartText));
    for (const addons::TAddonTableRow& row : FEnvironment.addons) {
      if (!DatabaseSwitchOn(row.switchParameter)) continue;
      if (!row.run) {
        notBuilt.push_back(row.className);
        continue;
      }
      UpdateLastStatusProcessEntity(std::string(row.progressText));
      RunGuarded(row.className, row.run, context);
    }
  }

  if (!notBuilt.empty()) {
    // The row's progress column holds 255 characters: as many names as fit.
    constexpr size_t kColumnSize = 255;
    std::string text = kNotBuiltText;
    for (size_t i = 0; i < notBuilt.size(); ++i) {
      std::string next = (i ? ", " : "") + std::string(notBuilt[i]);
      if (text.size() + next.size() + (i + 1 < notBuilt.size() ? 5 : 0) > kColumnSize) {
        text += ", ...";
        break;
      }
      text += next;
    }
    UpdateLastStatusProcessEntity(text);
  }
  FEnvironment.clock->Sleep(1000);
}

}  // namespace kvx::server
