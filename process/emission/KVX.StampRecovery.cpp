#include "process/emission/KVX.StampRecovery.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>
#include <vector>

#include "base/KVX.Answer.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Error.h"
#include "core/KVX.Paths.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "platform/Files.h"
#include "process/KVX.EventLog.h"
#include "process/KVX.Statements.h"

namespace kvx::process::emission {

namespace {

constexpr char kExtension[] = ".stamp.json";
// Read by operators in the row: what the stamp alone is missing, and why.
constexpr char kAloneNote[] = "Timbre guardado sin sus datos del comprobante: ";

// With `create` false, "" when there is none yet.
std::string RecoveryFolder(const TKVXUserSession& s, bool create) {
  return platform::PrivateFolderBeside(s.KVXServerController ? s.KVXServerController->TempDirectory : "", "recovery",
                                       create);
}

std::string Ref(std::string_view ref) { return std::string(ref); }

}  // namespace

void WriteRecoveryFile(TKVXUserSession& s, std::string_view emission, std::string_view ref, const std::string& id,
                       int64_t status, const std::string& uuid, const std::string& xml) {
  // The CFDI emission's files keep the name they always had.
  const std::string kind = emission == kCfdiEmission ? "" : "." + std::string(emission);
  std::string file = SanitizeFileName(s.EntityId() + "_" + id + kind + kExtension);
  try {
    file = SafeJoinPath(RecoveryFolder(s, true), file);
    nlohmann::json j = {{"EntityId", s.EntityId()},
                        {"EntityDatabase", s.EntityDatabase()},
                        {"Emission", std::string(emission)},
                        {"Id", id},
                        {"Status", status},
                        {"UUID", uuid},
                        {"XML", xml}};
    platform::ReplaceWholeFile(file, j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    eventlog::Write(eventlog::TLogLevel::Error,
                    Ref(ref) + " " + id + ": the stamp waits in " + file + " for the next run");
  } catch (const std::exception& e) {
    eventlog::Write(eventlog::TLogLevel::Error,
                    Ref(ref) + " " + id + ": recovery file " + file + " not written: " + e.what());
  }
}

void StoreRecoveredStamps(
    TKVXUserSession& s, std::string_view emission, std::string_view ref, const TSQLColumns& extra,
    const std::function<void(const std::string& id, int64_t status, const std::string& file)>& stored) {
  std::string folder;
  try {
    folder = RecoveryFolder(s, false);
  } catch (const std::system_error& e) {
    // Not a folder of this account alone: its files are not taken.
    eventlog::Write(eventlog::TLogLevel::Error, Ref(ref) + ": recovery folder not read: " + e.what());
    return;
  }
  if (folder.empty()) return;
  const std::string prefix = SanitizeFileName(s.EntityId() + "_");
  std::error_code ec;
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0 && name.size() > prefix.size() + std::strlen(kExtension) &&
        name.compare(name.size() - std::strlen(kExtension), std::string::npos, kExtension) == 0)
      files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    std::optional<std::string> bytes;
    try {
      bytes = platform::ReadWholeFile(file);
    } catch (const std::exception& e) {
      eventlog::Write(eventlog::TLogLevel::Error, Ref(ref) + ": recovery file not read: " + e.what());
      continue;
    }
    if (!bytes) continue;
    nlohmann::json j = nlohmann::json::parse(*bytes, nullptr, false);
    // Another emission's stamp waits for that emission.
    if (j.is_object() && j.value("Emission", std::string(kCfdiEmission)) != emission) continue;
    const bool readable = j.is_object() && j.value("EntityDatabase", "") == s.EntityDatabase() && j["Id"].is_string() &&
                          j["UUID"].is_string() && j["XML"].is_string() && j["Status"].is_number_integer();
    std::string id = readable ? j["Id"].get<std::string>() : "";
    std::string problem = readable ? "" : "not a recovery file of this entity";
    if (readable) {
      const std::string uuid = j["UUID"].get<std::string>();
      const int64_t status = j["Status"].get<int64_t>();
      TSQLColumns columns = {
          {"Status", SQLLiteral(status)}, {"UUID", SQLLiteral(uuid)}, {"XML", SQLLiteral(j["XML"].get<std::string>())}};
      columns.insert(columns.end(), extra.begin(), extra.end());
      const uint64_t stored_rows =
          TStatements(s, ref, TAnswerForm::Plain)
              .Execute(SQLUpdateStatement(
                  "electronic_invoice", columns,
                  "[Id]=" + SQLLiteral(id) + " AND ([UUID] IS NULL OR [UUID]='' OR [UUID]=" + SQLLiteral(uuid) + ")"));
      if (stored_rows == 1) {
        std::filesystem::remove(file, ec);
        eventlog::Write(eventlog::TLogLevel::Info, Ref(ref) + " " + id + ": stamp " + uuid + " stored from " + file);
        stored(id, status, file);
        continue;
      }
      problem = "its row is gone or holds another stamp";
    }
    std::filesystem::rename(file, file + ".conflict", ec);
    eventlog::Write(eventlog::TLogLevel::Error, Ref(ref) + " " + id + ": recovery file " + file + " not stored (" +
                                                    problem + "), kept as .conflict");
  }
}

TStampStore StoreStampInOrder(TKVXUserSession& session, std::string_view emission, std::string_view ref,
                              const std::string& id, int64_t status, const std::string& uuid, const std::string& xml,
                              const std::function<bool()>& post, const std::function<std::optional<std::string>()>& stored_uuid,
                              const TSQLColumns& alone, const std::string& alone_where) {
  TStampStore outcome;
  try {
    if (post()) return outcome;
    // No longer in flight: another worker sent the same bytes and stored
    // the same stamp, or the row was changed under the process.
    if (const std::optional<std::string> stored = stored_uuid(); stored && *stored == uuid) {
      outcome.how = TStampStored::ByAnotherWorker;
      return outcome;
    }
    outcome.failure = "the row is no longer waiting for this stamp";
  } catch (const std::exception& e) {
    // A lost link too: the stamp is logged and kept for the next run
    // before the pass ends.
    outcome.failure =
        dynamic_cast<const dac::EDBConnectionError*>(&e) != nullptr ? "the link to the database was lost" : e.what();
  }

  // The provider holds a stamp the row did not take: it is in the log so it
  // can be recovered by hand whatever follows, never re-sent silently.
  eventlog::Write(eventlog::TLogLevel::Error, std::string(ref) + " " + id + ": stamped but not stored (" +
                                                  outcome.failure + "): UUID " + uuid + " XML " + xml);
  try {
    TSQLColumns columns = alone;
    // Last_Status_Info is a TEXT column: a long statement error is cut.
    columns.push_back(
        {"Last_Status_Info", SQLLiteral(Utf8LeftBytes(std::string(kAloneNote) + outcome.failure, 65535))});
    if (TStatements(session, ref, TAnswerForm::Plain)
            .Execute(SQLUpdateStatement("electronic_invoice", columns, alone_where)) != 1)
      throw EKVXError("the stamp of " + id + " could not be stored: " + outcome.failure);
  } catch (const std::exception&) {
    // The next run stores it before anything else.
    WriteRecoveryFile(session, emission, ref, id, status, uuid, xml);
    throw;
  }
  outcome.how = TStampStored::Alone;
  return outcome;
}

}  // namespace kvx::process::emission
