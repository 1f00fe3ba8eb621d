// The archive steps of the requests that bring workbooks in a zip archive
// attached to their `process` row (the spreadsheet layouts, the payments
// layout): the attachment read within the request's limits, its workbook
// entries written into a work folder of the request's own, and the folder
// removed with everything in it whatever happens.
//
// Entry names come from outside: a name never shapes a path. Each workbook
// gets a working name of the program's (its place in the archive and its
// extension), so "a/x.xlsx" and "b/x.xlsx" are two workbooks, and keeps its
// entry name without folders (SanitizeFileName, at most 100 characters) to
// be named in answers.
//
// Thread safety: no state of its own; a work folder belongs to one thread.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/KVX.ServerIni.h"

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process {
class TStatements;
}

namespace kvx::process::importer {

// The answer of an attachment that is no zip archive of workbooks (a fixed
// text the front end shows).
inline constexpr char kInvalidZip[] = "Archivo ZIP Inválido...";

// The workbook entries the layouts take (upper-case, with the dot).
inline constexpr std::string_view kLayoutWorkbookExtensions[] = {".XLS", ".XLSX"};

struct TLayoutWorkbook {
  std::string path;  // the working file
  std::string name;  // the entry's name without folders, safe to show
};

// A request's own folder under the controller's temporary folder and the
// entity (TempDirectory + EntityId + "/" + a new id + "/"): created by the
// constructor (raises std::system_error when it cannot be), removed with
// its contents by the destructor (never raises).
class TLayoutWorkFolder {
 public:
  explicit TLayoutWorkFolder(TKVXUserSession& session);
  // A folder of the caller's choosing (created likewise).
  explicit TLayoutWorkFolder(std::string folder);
  ~TLayoutWorkFolder();
  TLayoutWorkFolder(const TLayoutWorkFolder&) = delete;
  TLayoutWorkFolder& operator=(const TLayoutWorkFolder&) = delete;
  // With its "/" at the end.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The layout limits of the session's "server.ini" ([Limits]).
server_ini::LayoutLimits LayoutLimitsOf(TKVXUserSession& session);

// The archive attached to request `request_id`: the File of its first
// attachments row (by Id). Raises ERefusal with the answer: kInvalidZip when
// the request has none or it is empty; "Error: el archivo adjunto excede el
// límite de <n> bytes (LayoutMaxAttachmentBytes)" beyond the limit (its
// bytes are never read then). A failed statement raises as `db` does.
std::string LayoutAttachment(const TStatements& db, std::string_view request_id,
                             const server_ini::LayoutLimits& limits);

// The workbook entries (an extension of `extensions`, upper-case with the
// dot, compared in any case) of the zip archive `archive`, written into
// `folder` in archive order under working names that keep the extension;
// folders and other entries are skipped. Raises ERefusal with the answer: kInvalidZip for
// bytes that are no zip archive, a damaged entry, or an archive without a
// workbook (an .xlsx attached unzipped is itself a zip package without
// one); "Error: el archivo ZIP contiene más de <n> libros
// (LayoutMaxWorkbooks)"; "Error: el archivo ZIP excede el límite de
// descompresión (InflateMaxBytes/InflateMaxRatio)" when inflating passes the
// budget (platform/ZipArchive.h). What was written stays in the folder for
// its owner to remove.
std::vector<TLayoutWorkbook> ExtractLayoutWorkbooks(
    const std::string& archive, const std::string& folder, const server_ini::LayoutLimits& limits,
    std::span<const std::string_view> extensions = kLayoutWorkbookExtensions);

}  // namespace kvx::process::importer
