// The folder intake of the Halvorin add-on: the client's new files
// registered as `process` rows at 0 with their file zipped as attachment.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "addons/halvorin/addon_halvorin_processFiles.Run.h"
#include "base/KVX.Zip.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Paths.h"
#include "core/KVX.Text.h"
#include "platform/Files.h"
#include "platform/Streams.h"
#include "process/KVX.EventLog.h"
#include "process/KVX.Status.Process.h"
#include "process/KVX.UnitOfWork.h"

namespace kvx::addons {

namespace {

// Registers new files from the company's intake folder as requests for later processing. Each
// sub-folder is scanned in name order, and a file must be recognised, not yet registered, old
// enough and unchanged while it is read. It is then zipped in memory and stored with its rows in a
// single unit of work. The files themselves are left in the folder, so the ftp_files row is what
// stops the next run from registering them again. A file that is skipped is tried afresh on each
// later run.
constexpr char kReference[] = "Taddon_halvorin_processFiles upload_ftp";
constexpr size_t kNameBytes = 255;  // ftp_files.File_Name, attachments.File_Name

// Blank, non-numeric and negative settings give the fallback, so "-5" for the file limit yields
// 500. Zero is accepted as a value: a limit of 0 files makes all new files wait.
long long Setting(TKVXUserSession& s, std::string_view section, std::string_view key, long long fallback) {
  const std::optional<long long> value =
      ParseWholeNumber<long long>(TrimControls(s.ParametersDatabaseReadAsIs(section, key, "")));
  return value && *value >= 0 ? *value : fallback;
}

// The entries of `folder` of one kind, in name order; links are neither
// folders nor files here.
std::vector<std::string> Entries(const std::string& folder, platform::TFileKind kind) {
  std::vector<std::string> out;
  std::error_code ec;
  // An error while opening or walking the folder ends the loop without an exception, and the names
  // gathered so far are returned. Sorting them makes the order independent of the file system,
  // which matters when the limit per run cuts the list.
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (platform::FileInfo(JoinPath(folder, name)).kind == kind) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

void Taddon_halvorin_processFiles::Upload_FTP() {
  TKVXUserSession& s = *FKVXUserSession;
  const std::string entity = s.EntityId();
  auto log = [&](const std::string& text) { eventlog::Log(entity + ": " + text); };

  const std::string company(TrimControls(s.ParametersDatabaseReadAsIs(kHalvorinSection, "IntakeCompany", "")));
  if (company.empty()) {
    log("Upload_FTP: falta [HALVORIN] IntakeCompany; no se registran archivos");
    return;
  }
  const std::string inbox = s.KVXServerController ? s.KVXServerController->InBoxDirectory : std::string();
  // The company and the entity become folder names in the path below, so both must pass as plain
  // file names before they are joined.
  if (inbox.empty() || !IsSafeFileName(company) || !IsSafeFileName(entity)) {
    log("Upload_FTP: la carpeta de entrada no es válida; no se registran archivos");
    return;
  }
  const std::string root = SafeJoinPath(SafeJoinPath(SafeJoinPath(ToLocalPath(inbox), entity), company), "Addons");
  // A company without this folder has nothing to take in, so the run ends without a log entry.
  if (platform::FileInfo(root).kind != platform::TFileKind::Folder) return;

  // The setting is in seconds and file ages are in nanoseconds: 10 becomes 10,000,000,000. The
  // size limit below goes from megabytes to bytes, 50 becoming 52,428,800.
  const long long minAgeNs = Setting(s, "processInBox_UploadFiles", "MinFileAgeSeconds", 10) * 1000000000LL;
  const long long maxBytes = Setting(s, kHalvorinSection, "IntakeMaxFileMB", 50) * 1024 * 1024;
  const long long maxFiles = Setting(s, kHalvorinSection, "IntakeMaxFilesPerRun", 500);
  const std::vector<std::string> codes =
      SplitList(s.ParametersDatabaseReadAsIs(kHalvorinSection, "BalanceFileCodes", "8523,mx99"));
  const process::TStatements db(s, kReference, process::TAnswerForm::Plain);

  long long taken = 0, waiting = 0;
  for (const std::string& sub : Entries(root, platform::TFileKind::Folder)) {
    const std::string folder = SafeJoinPath(root, sub);
    for (const std::string& raw : Entries(folder, platform::TFileKind::Regular)) {
      // The lower-case name is used for recognition, for the lookup and in the stored rows, so
      // names that differ only in A-Z case count as the same file. The raw name is kept for
      // opening the file, since the file system may tell case apart.
      const std::string name = LowerAZ(raw);
      if (name.size() > kNameBytes) {
        log("Upload_FTP: " + Utf8Left(name, 60) + "...: el nombre pasa de 255 caracteres; no se registra");
        continue;
      }
      const THalvorinRecognition rules = RecognizeHalvorinFile(name, codes);
      // Refusals are logged but do not block the file: if some rule also matched, it is still
      // registered for those matches.
      for (const std::string& refusal : rules.refusals) log("Upload_FTP: " + refusal + "; no se registra");
      if (rules.matches.empty()) continue;
      if (!db.SelectIds("SELECT [Id] FROM *database*.[ftp_files] WHERE [File_Name]=" + SQLLiteral(name)).empty())
        continue;  // registered before (in this or another sub-folder)
      // The limit is tested after the lookup for earlier registrations, so files already taken in
      // use up none of it and are not counted as waiting.
      if (taken >= maxFiles) {
        ++waiting;
        continue;
      }

      // Only a settled regular file is read, and it must hold still while
      // it is: a file still being written waits for a later run.
      const std::string path = SafeJoinPath(folder, raw);
      const platform::TFileInfo before = platform::FileInfo(path);
      if (before.kind != platform::TFileKind::Regular) continue;
      if (before.age_ns < minAgeNs) {
        log("Upload_FTP: " + name + " cambió hace poco; se registra en una vuelta posterior");
        continue;
      }
      platform::TRegularFile file;
      try {
        file = platform::ReadRegularFile(path, maxBytes);
      } catch (const std::system_error& e) {
        // A failed read costs only this file, and the run goes on with the next. Nothing was
        // written for it, so a later run tries it again.
        log("Upload_FTP: " + name + " no se pudo leer; no se registra: " + e.what());
        continue;
      }
      const platform::TFileInfo after = platform::FileInfo(path);
      // The state seen before the read, the one the read reports and the one after it must all
      // agree. A write just before opening shows between the first two, one during the read
      // between the last two. The change time is compared as well as the size because a rewrite
      // can leave the size equal.
      if (after.size != file.size || after.changed_ns != file.changed_ns || before.size != file.size ||
          before.changed_ns != file.changed_ns) {
        log("Upload_FTP: " + name + " cambió mientras se leía; se registra en una vuelta posterior");
        continue;
      }

      // The attachment's form: one Deflate entry named as the file.
      platform::TMemoryStream source(std::move(file.bytes)), zipped;
      ZipStreamAsEntry(source, name, zipped);
      // A reference into the zipped stream, not a copy, so the stream must live until the last
      // insert below.
      const std::string& archive = zipped.Bytes();

      // The file's rows land together or not at all.
      process::TUnitOfWork work(s, "halvorin_intake");
      // Each match gets its own request, attachment and ftp_files row, so a file with two matches
      // writes six rows, with the same archive stored twice. An exception here is not caught in
      // this method and ends the run, while files committed before it stay registered.
      for (const THalvorinFileMatch& match : rules.matches) {
        const std::string processId = s.NewId10();
        const TDateTime now = s.Now();
        TSQLColumns row{{"Id", SQLLiteral(processId)},
                        {"Company", SQLLiteral(company)},
                        {"Process_Type", SQLLiteral(match.processType)},
                        {"Request_DateTime", SQLDateTimeLiteral(now)},
                        {"Status", SQLLiteral(process::TProcessStatus::Registered)}};
        // The position in the list is the column number, and an unset value leaves its column out
        // without shifting the rest: "2024", unset, "03" fill Parameters_0 and Parameters_2.
        for (size_t n = 0; n < match.parameters.size(); ++n)
          if (match.parameters[n]) row.push_back({"Parameters_" + std::to_string(n), SQLLiteral(*match.parameters[n])});
        db.Execute(SQLInsertStatement("process", row));

        // The archive goes as a bound value: a literal would be twice its
        // size in the statement's text.
        db.ExecuteWithBytes(SQLInsertStatement("attachments", {{"Id", SQLLiteral(s.NewId10())},
                                                               {"Link_Id", SQLLiteral(processId)},
                                                               {"Company", SQLLiteral(company)},
                                                               {"File_Name", SQLLiteral(name)},
                                                               {"File", "?"},
                                                               {"File_Size", SQLLiteral(int64_t(archive.size()))},
                                                               {"File_DateTime", SQLDateTimeLiteral(now)},
                                                               {"File_Type", SQLLiteral("std")}}),
                            {archive});

        // Link_Id ties the file name to the request made for it, and File_Name is what the lookup
        // above searches on later runs.
        db.Execute(SQLInsertStatement("ftp_files", {{"Id", SQLLiteral(s.NewId10())},
                                                    {"Company", SQLLiteral(company)},
                                                    {"ftp_type", SQLLiteral("Upload")},
                                                    {"File_Name", SQLLiteral(name)},
                                                    {"File_Type", SQLLiteral(ExtractFileExt(name))},
                                                    {"File_DateTime", SQLDateTimeLiteral(now)},
                                                    {"Link_Id", SQLLiteral(processId)}}));
      }
      work.Commit();
      // Counts files, not requests: a file with two matches uses one place of the limit.
      ++taken;
      log("Upload_FTP: " + name + " registrado");
    }
  }
  if (waiting > 0)
    log("Upload_FTP: " + std::to_string(waiting) + " archivos nuevos esperan a la siguiente vuelta (" +
        "IntakeMaxFilesPerRun " + std::to_string(maxFiles) + ")");
}

}  // namespace kvx::addons
