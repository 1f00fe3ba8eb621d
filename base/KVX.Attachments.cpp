#include "base/KVX.Attachments.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "base/KVX.Answer.h"
#include "base/KVX.LostLink.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "base/KVX.Zip.h"
#include "core/KVX.DateTime.h"
#include "core/KVX.Error.h"
#include "core/KVX.Paths.h"
#include "platform/Data.UniConnection.h"
#include "platform/Streams.h"
#include "platform/ZipArchive.h"

namespace kvx {

namespace {

bool IsZipArchive(std::string_view bytes) {
  return bytes.size() >= 4 && bytes[0] == 'P' && bytes[1] == 'K' &&
         ((bytes[2] == 3 && bytes[3] == 4) || (bytes[2] == 5 && bytes[3] == 6));
}

// Whether `bytes` are the archive StoreAttachment makes of a file: one entry,
// named as the row's file (when the row names one). A workbook, a document or
// an archive stored as it is (several entries, or one of another name) is
// the file itself.
bool IsWrappedFile(const std::string& bytes, const std::string& file_name) {
  if (!IsZipArchive(bytes)) return false;
  std::unique_ptr<platform::ZipArchive> zip;
  try {
    zip = platform::ZipArchive::OpenMemory(bytes);
  } catch (const platform::ZipError&) {
    return false;  // begins like an archive, but is none
  }
  if (zip->EntryCount() != 1) return false;
  const platform::ZipEntryInfo entry = zip->Entry(0);
  return !entry.is_folder && (file_name.empty() || entry.name == file_name);
}

}  // namespace

std::string StoreAttachment(TKVXUserSession& session, const TKVXAttachmentFile& file) {
  std::string stored = file.Content;
  if (file.Zipped) {
    platform::TMemoryStream source(file.Content);
    platform::TMemoryStream archive;
    ZipStreamAsEntry(source, ExtractFileName(file.FileName), archive);
    stored = archive.Bytes();
  }
  dac::TUniQuery q;
  const std::string opened =
      session.OpenDataset(&q, "SELECT * FROM *database*.[attachments] WHERE 1=0", "", "", "StoreAttachment");
  // A lost link is raised as what it is: it ends the caller's pass, not the
  // caller's row.
  RaiseIfLinkLost(session.KVXDatabase(), opened);
  RaiseUnlessOk(opened);
  std::string id = session.NewId10();
  q.Append();
  q.FieldByName("Id").SetAsString(id);
  q.FieldByName("Link_Id").SetAsString(file.LinkId);
  if (!file.LinkSource.empty()) q.FieldByName("Link_Source").SetAsString(file.LinkSource);
  q.FieldByName("Company").SetAsString(file.Company);
  q.FieldByName("File").SetAsBytes(stored);
  q.FieldByName("File_Name").SetAsString(ExtractFileName(file.FileName));
  q.FieldByName("File_Size").SetAsInteger(file.FileSize >= 0 ? file.FileSize : static_cast<int64_t>(stored.size()));
  q.FieldByName("File_DateTime").SetAsDateTime(session.Now());
  q.FieldByName("File_Type").SetAsString(file.FileType);
  q.FieldByName("Description").SetAsString(file.Description);
  if (!file.Unzipped.empty()) q.FieldByName("File_Unzipped").SetAsString(file.Unzipped);
  if (!file.Version.empty()) q.FieldByName("File_Version").SetAsString(file.Version);
  try {
    q.Post();
  } catch (const dac::EDBConnectionError&) {
    throw;
  } catch (const dac::EDatabaseError& e) {
    throw kvx::EKVXError(std::string("Error:  ") + e.ClassName() + "," + e.what());
  }
  return id;
}

std::string OpenAttachments(TKVXUserSession& session, dac::TUniQuery& query, std::string_view link_id,
                            std::string_view reference) {
  const std::string opened = session.OpenDataset(
      &query, "SELECT * FROM *database*.[attachments] WHERE [Link_Id]='*currentid*'", "", link_id, reference);
  // A lost link ends the caller's pass, not the caller's row.
  RaiseIfLinkLost(session.KVXDatabase(), opened);
  return opened;
}

bool SaveAttachmentToFile(dac::TDataSet& row, const std::string& target_file) {
  std::string blob = row.FieldByName("File").AsBytes();
  if (blob.empty()) return false;
  if (dac::FoldCase(row.FieldByName("File_Type").AsString()) == "b64z") {
    B64zToFile(blob, target_file);
    return true;
  }
  if (IsWrappedFile(blob, row.FieldByName("File_Name").AsString())) {
    // Inflated straight into a file beside the target (within the archive's
    // budget, platform/ZipArchive.h), never whole in memory; the target is
    // replaced only once the entry is complete.
    platform::TMemoryStream archive(std::move(blob));
    const std::string part = target_file + ".part";
    bool written = false;
    try {
      platform::TFileStream content(part, platform::TFileStream::Mode::Create);
      written = UnzipFirstEntryToStream(archive, content);
    } catch (...) {
      std::remove(part.c_str());
      throw;
    }
    if (!written) {
      std::remove(part.c_str());
      return false;
    }
    if (std::rename(part.c_str(), target_file.c_str()) != 0) {
      const int e = errno;
      std::remove(part.c_str());
      throw std::system_error(e, std::generic_category(), "Cannot write file \"" + target_file + "\"");
    }
    return true;
  }
  platform::TMemoryStream(blob).SaveToFile(target_file);
  return true;
}

std::string AttachmentWorkPath(TKVXUserSession& session, dac::TDataSet& row) {
  if (!session.KVXServerController) throw std::logic_error("AttachmentWorkPath: the session has no server controller");
  std::string ext = ExtractFileExt(row.FieldByName("File_Name").AsString());
  std::string name = session.EntityId() + row.FieldByName("Id").AsString() + ext;
  return SafeJoinPath(session.KVXServerController->TempDirectory, name);
}

}  // namespace kvx
