// Stored files: rows of the entity table `attachments`, linked by Link_Id to
// the record they belong to (a process queue row, a document, an inbox row).
//
// A stored file is, as a rule, a zip archive with one Deflate entry named
// after the file (File_Type "std" for result and import files, "txt" for
// process logs, "pdf", "xml" and the like named by their writers); a few
// writers store a file unchanged; rows of File_Type "b64z" (written by the
// front end's side) hold the Base64 text of the file as zlib-compressed
// UTF-16LE text.
//
// Every routine works through the session's database object (the entity
// database of its identity) and raises on failure: kvx::EKVXError with
// the database layer's answer when a statement fails, the zip layer's
// errors for a damaged archive, std::system_error for a file that cannot be
// written.
//
// Thread safety: through one session, so on that session's thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"

namespace kvx {

struct TKVXAttachmentFile {
  std::string LinkId;       // the owning record's id
  std::string Company;      // the owning record's company
  std::string FileName;     // without folder; the archive's one entry
  std::string Content;      // the file's bytes
  std::string FileType = "std";
  std::string LinkSource;   // the kind of the owning record, when the writer names it
  std::string Description;
  bool Zipped = true;       // false: stored unchanged
  int64_t FileSize = -1;    // File_Size as the writer keeps it; -1: the bytes File holds
  std::string Unzipped;     // File_Unzipped ("1": stored unchanged) when the writer marks it
  std::string Version;      // File_Version when the writer gives one
};

// Inserts a new attachments row (Id a new NewId10, File_DateTime the
// session's Now, File_Size the size of what File holds unless the writer
// gives it) and answers its id. A refused write raises EKVXError with the
// database's answer, a file too big for one statement of the server's among
// them (the link refuses it unsent, naming the size and max_allowed_packet);
// a lost link raises dac::EDBConnectionError.
std::string StoreAttachment(TKVXUserSession& session, const TKVXAttachmentFile& file);

// Opens the attachments rows of a record ("SELECT * ... WHERE [Link_Id]=
// '*currentid*'") into `query`; answers the database layer's answer. A lost
// link raises dac::EDBConnectionError, as StoreAttachment does.
std::string OpenAttachments(TKVXUserSession& session, dac::TUniQuery& query, std::string_view link_id,
                            std::string_view reference);

// Writes the file held by the current row of an attachments dataset to
// `target_file` (created or replaced): a "b64z" row decoded, the archive
// StoreAttachment wraps a file in (exactly one entry, named as the row's
// `File_Name` when it has one) unpacked, anything else as stored (a
// workbook, a document or an archive of other entries comes back as the
// bytes that were stored). False, nothing written,
// when the stored file is empty (no File, or an archive whose entry is
// empty). An archive's entry is inflated into `target_file` + ".part" and
// renamed over the target when whole; a damaged entry or one beyond the
// inflate budget (platform/ZipArchive.h) raises and leaves the target as it
// was.
bool SaveAttachmentToFile(dac::TDataSet& row, const std::string& target_file);

// The working path for the current row's file: the controller's temporary
// folder + the entity id + the row's Id + the extension of File_Name (a
// name from outside becomes a path component only when it is a safe file
// name; raises kvx::UnsafePathError otherwise).
std::string AttachmentWorkPath(TKVXUserSession& session, dac::TDataSet& row);

}  // namespace kvx
