#include "process/cfdis/KVX.InboxDrop.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Paths.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "platform/Files.h"
#include "platform/ZipArchive.h"
#include "process/KVX.EventLog.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.ProcessContract.h"
#include "process/KVX.Request.h"
#include "process/KVX.Statements.h"
#include "process/KVX.Status.Process.h"

namespace kvx::process::cfdis {

namespace {

using fields::Text;

const std::string kProcess = "*database*.[process]";
// Read by the front end: a fixed text.
const std::string kInvalidZip = "Archivo ZIP Inválido...";

// The folder name an archive entry lands under, "" when it must not land:
// absolute, climbing out with "..", or no plain file name once cut at the
// last "/" or "\".
std::string LandingName(const std::string& entry) {
  if (entry.empty() || entry[0] == '/' || entry[0] == '\\') return "";
  size_t at = 0;
  while (at <= entry.size()) {
    size_t end = entry.find_first_of("/\\", at);
    if (end == std::string::npos) end = entry.size();
    if (entry.compare(at, end - at, "..") == 0) return "";
    at = end + 1;
  }
  const size_t cut = entry.find_last_of("/\\");
  const std::string name = cut == std::string::npos ? entry : entry.substr(cut + 1);
  return IsSafeFileName(name) ? name : "";
}

std::string Extension(const std::string& entry) {
  const size_t dot = entry.find_last_of('.');
  const size_t cut = entry.find_last_of("/\\");
  if (dot == std::string::npos || (cut != std::string::npos && dot < cut)) return "";
  return UpperAZ(entry.substr(dot));
}

struct TDrop {
  size_t index = 0;
  std::string name;
};

std::string EntryBytes(platform::ZipArchive& upload, size_t index) {
  std::string bytes;
  upload.ReadEntry(index, 1 << 20, [&](const char* data, size_t size) { bytes.append(data, size); });
  return bytes;
}

// Whether `path` is a plain file holding exactly `bytes`.
bool HoldsExactly(const std::string& path, const std::string& bytes) {
  const platform::TFileInfo info = platform::FileInfo(path);
  if (info.kind != platform::TFileKind::Regular || info.size != static_cast<long long>(bytes.size())) return false;
  return platform::ReadRegularFile(path, info.size).bytes == bytes;
}

// The upload inside the stored wrapper: nullptr with `answer` set when
// there is none to read.
std::unique_ptr<platform::ZipArchive> OpenUpload(const TStatements& db, const std::string& vid, const TInboxDrop& how,
                                                 std::string& answer) {
  dac::TUniQuery attachment;
  db.Select(attachment, "SELECT * FROM *database*.[attachments] WHERE [Link_Id]=" + SQLLiteral(vid));
  std::string stored = attachment.IsEmpty() ? std::string() : Text(attachment, "File");
  std::string inner;
  try {
    if (!stored.empty()) {
      auto wrapper = platform::ZipArchive::OpenMemory(std::move(stored));
      if (wrapper->EntryCount() > 0) {
        wrapper->ReadEntry(0, 1 << 20, [&](const char* data, size_t size) { inner.append(data, size); });
      }
    }
  } catch (const platform::ZipLimitError&) {
    throw;
  } catch (const platform::ZipError&) {
    inner.clear();
  }
  if (inner.empty()) {
    answer = kInvalidZip;
    return nullptr;
  }
  std::unique_ptr<platform::ZipArchive> upload;
  try {
    upload = platform::ZipArchive::OpenMemory(std::move(inner));
  } catch (const platform::ZipLimitError&) {
    throw;
  } catch (const platform::ZipError&) {
    answer = how.not_an_archive;
    return nullptr;
  }
  if (upload->EntryCount() == 0 && how.empty_is_invalid) {
    answer = kInvalidZip;
    return nullptr;
  }
  return upload;
}

// The mark of a drop placed whole whose outcome is not stored yet: a file
// named by the entity and the row in the private folder "inbox-drops"
// beside the temporary folder (it outlives the process). Written once every
// file has moved, removed once the outcome is stored: a row found queued
// with its mark was placed by an earlier attempt, whatever the upload has
// taken from the folder since, and is never placed again.
std::string PlacedMark(const TKVXUserSession& s, const std::string& vid, bool create) {
  const std::string temp = s.KVXServerController ? s.KVXServerController->TempDirectory : std::string();
  const std::string folder = platform::PrivateFolderBeside(temp, "inbox-drops", create);
  return folder.empty() ? std::string() : SafeJoinPath(folder, SanitizeFileName(s.EntityId() + "_" + vid + ".placed"));
}

bool IsMarkedPlaced(const TKVXUserSession& s, const std::string& vid) {
  const std::string mark = PlacedMark(s, vid, false);
  std::error_code ec;
  return !mark.empty() && std::filesystem::exists(mark, ec);
}

// Once the outcome is stored. A mark that stays is logged: were the row
// queued again, it would be taken as placed.
void RemovePlacedMark(const TKVXUserSession& s, const std::string& vid) {
  std::string mark;
  try {
    mark = PlacedMark(s, vid, false);
    if (!mark.empty()) platform::RemoveFile(mark);
  } catch (const std::exception& e) {
    eventlog::Write(eventlog::TLogLevel::Error, "inbox drop " + vid + ": mark " + mark + " not removed: " + e.what());
  }
}

void RemoveWorkFolder(const std::string& work) {
  if (work.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(work, ec);
}

// The drop itself, after the row was read: its answer. `work` is set to the
// row's work folder once it is made. A file placed without the rest is
// taken back; once every file is placed, the mark says so.
std::string Drop(TKVXUserSession& s, const TStatements& db, const std::string& vid, const std::string& company,
                 const TInboxDrop& how, std::string& work) {
  dac::TUniQuery legal;
  // A refusal is told by its reason, never by the statement.
  std::string answer = StatementsAnswer(
      [&] { db.Select(legal, "SELECT [Id] FROM *database*.[legal_entities] WHERE [Id]=" + SQLLiteral(company)); });
  if (IsOk(answer) && (legal.IsEmpty() || company.empty())) {
    answer = "Error: la compañía '" + company + "' no existe";
  } else if (IsOk(answer) && !IsSafeFileName(company)) {
    answer = "Error: la compañía '" + company + "' no es un nombre de carpeta válido";
  }
  if (IsOk(answer)) {
    const std::string temp = s.KVXServerController ? s.KVXServerController->TempDirectory : std::string();
    const std::string inbox = s.KVXServerController ? s.KVXServerController->InBoxDirectory : std::string();
    const std::string entity = SanitizeFileName(s.EntityId());
    work = IncludeTrailingPathDelimiter(SafeJoinPath(SafeJoinPath(temp, entity), SanitizeFileName(vid)));
    const std::string target =
        IncludeTrailingPathDelimiter(SafeJoinPath(SafeJoinPath(SafeJoinPath(inbox, entity), company), how.folder));
    std::filesystem::remove_all(work);
    std::filesystem::create_directories(work);

    std::unique_ptr<platform::ZipArchive> upload = OpenUpload(db, vid, how, answer);
    if (upload) {
      // Every check before the first file moves.
      std::vector<TDrop> drops;
      std::string refused;
      std::set<std::string> names, repeated;
      for (size_t i = 0; i < upload->EntryCount(); ++i) {
        const platform::ZipEntryInfo entry = upload->Entry(i);
        if (entry.is_folder) continue;
        const std::string ext = Extension(entry.name);
        if (how.refused.count(ext) != 0) {
          refused += " no se acepta en " + how.folder + ": " + entry.name + ";";
          continue;
        }
        if (how.accepted.count(ext) == 0) continue;
        const std::string name = LandingName(entry.name);
        if (name.empty()) {
          refused += " nombre no permitido: " + entry.name + ";";
          continue;
        }
        if (!names.insert(name).second && repeated.insert(name).second) refused += " nombre repetido: " + name + ";";
        drops.push_back({i, name});
      }
      std::error_code ec;
      // A file that already stands there with the entry's very bytes
      // counts as placed: the very same file waits there already, or an
      // attempt at the row ended between its moves and its mark. It stays,
      // and is never taken back here.
      std::set<std::string> placed;
      for (const TDrop& d : drops) {
        if (repeated.count(d.name) == 0 && std::filesystem::exists(target + d.name, ec)) {
          if (HoldsExactly(target + d.name, EntryBytes(*upload, d.index)))
            placed.insert(d.name);
          else
            refused += " ya existe en " + how.folder + ": " + d.name + ";";
        }
      }
      if (!refused.empty()) {
        answer = "Error: no se movió ningún archivo;" + refused.substr(0, refused.size() - 1);
      } else {
        for (const TDrop& d : drops) {
          if (placed.count(d.name) == 0) platform::WriteWholeFile(work + d.name, EntryBytes(*upload, d.index));
        }
        std::filesystem::create_directories(target);
        std::vector<std::string> moved;
        std::string failed;
        // The files this attempt placed go again when a move fails, so the
        // drop stays whole or absent and the row can be queued again.
        auto undo = [&] {
          for (const std::string& name : moved) std::filesystem::remove(target + name, ec);
        };
        try {
          for (const TDrop& d : drops) {
            if (placed.count(d.name) != 0) continue;
            if (platform::MoveFileNoReplace(work + d.name, target + d.name)) {
              moved.push_back(d.name);
            } else {
              failed = d.name;
              break;
            }
          }
          // Every file placed: the mark says so until the outcome is stored.
          if (failed.empty()) {
            std::string list;
            for (const TDrop& d : drops) list += d.name + "\n";
            platform::ReplaceWholeFile(PlacedMark(s, vid, true), list);
          }
        } catch (...) {
          undo();
          throw;
        }
        if (!failed.empty()) {
          // Someone placed a file meanwhile.
          undo();
          answer = "Error: no se movió ningún archivo; ya existe en " + how.folder + ": " + failed;
        } else {
          answer = "OK";
        }
      }
    }
  }
  return answer;
}

}  // namespace

std::vector<std::string> QueuedProcessIds(TKVXUserSession& s, std::string_view type, int limit,
                                          const std::string& reference) {
  dac::TUniQuery q;
  TStatements(s, reference, TAnswerForm::Plain)
      .Select(q, "SELECT [Id] FROM " + kProcess + " WHERE [Process_Type]=" + SQLLiteral(type) +
                     " AND [Status]=" + SQLLiteral(TProcessStatus::Queued) + " ORDER BY [Id]" +
                     (limit > 0 ? " LIMIT " + std::to_string(limit) : std::string()));
  std::vector<std::string> ids;
  for (q.First(); !q.Eof(); q.Next()) ids.push_back(Text(q, "Id"));
  return ids;
}

std::string DropInboxArchive(TKVXUserSession& s, const std::string& vid, const TInboxDrop& how) {
  const TStatements db(s, how.reference, TAnswerForm::Plain);
  const std::optional<TRequest> request = TRequest::Read(db, vid);
  if (!request) return "Error: No recs";
  std::string answer;
  std::string work;
  try {
    // A row placed whole by an earlier attempt that could not store its
    // outcome: its files are the upload's now, and never placed again.
    answer = IsMarkedPlaced(s, vid) ? "OK" : Drop(s, db, vid, request->Company(), how, work);
  } catch (const platform::ZipLimitError& e) {
    answer = kInvalidZip + " " + e.what();
  } catch (const dac::EDBConnectionError&) {
    // A lost link ends the pass, not the row: it stays queued (its
    // statements all come before the first file moves).
    RemoveWorkFolder(work);
    throw;
  } catch (const std::exception& e) {
    answer = AsErrorAnswer(std::string(WithoutStatement(e.what())));
  }
  RemoveWorkFolder(work);
  // Not TRequest::Finish: the stored answer keeps its trailing blank, a
  // failure clears the archive's name from the request and no delivery time
  // is written, as the front end reads these rows.
  const bool ok = IsOk(answer);
  TSQLColumns outcome = {{"Status", SQLLiteral(ok ? TProcessStatus::Done : TProcessStatus::Failed)},
                         {"Last_Status_Info", SQLLiteral(answer + " ")}};
  if (!ok) outcome.push_back({"Long_Parameters_0", "''"});
  // A store that fails raises, the mark kept: the next attempt stores it.
  db.Execute(SQLUpdateStatement("process", outcome, "[Id]=" + SQLLiteral(vid)));
  if (ok) RemovePlacedMark(s, vid);
  return answer;
}

}  // namespace kvx::process::cfdis
