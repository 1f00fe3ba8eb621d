// Map: settings and names; the claim note; one file's claim, read, rows and
// release (TUpload); the folders' masks; the sweep.
#include "process/inbox/processInBox_UploadFiles.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "base/KVX.Answer.h"
#include "base/KVX.Attachments.h"
#include "base/KVX.Base64.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.CodePage.h"
#include "core/KVX.Error.h"
#include "core/KVX.Paths.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "platform/Files.h"
#include "process/KVX.ProcessErrors.h"
#include "process/KVX.Statements.h"
#include "process/KVX.UnitOfWork.h"

namespace kvx::process::inbox {

namespace {

const std::string kRef = "TprocessInBox_UploadFiles";
constexpr std::string_view kSection = "processInBox_UploadFiles";
constexpr size_t kNameColumn = 255;  // files_inbox.File_Name
const std::string kNoteExtension = ".claim";

// ---- settings and names ---------------------------------------------------

long long SettingNumber(TKVXUserSession& s, std::string_view key, long long fallback) {
  const std::string text = s.ParametersDatabaseRead(kSection, key, "");
  const std::optional<long long> value = ParseWholeNumber<long long>(text);
  return value && *value >= 0 ? *value : fallback;
}

struct TLimits {
  long long min_age_ns;
  long long max_bytes;
  long long packet_bytes;  // the server's max_allowed_packet: the longest statement it takes
};

TLimits ReadLimits(TKVXUserSession& s, long long packet_bytes) {
  return {SettingNumber(s, "MinFileAgeSeconds", 10) * 1000000000LL, SettingNumber(s, "MaxFileSizeKB", 8192) * 1024,
          packet_bytes};
}

// The server's max_allowed_packet; raises when it cannot be read.
long long ServerPacketBytes(TKVXUserSession& s) { return TStatements(s, kRef, TAnswerForm::Plain).ServerPacketBytes(); }

// A name as the rows keep it: UTF-8, a name that is none read as the
// single-byte code page the files come from.
std::string RowName(const std::string& raw) { return IsValidUtf8(raw) ? raw : AnsiToUtf8(raw); }

// "*" any run, "?" one character; ASCII letters in any case.
bool MaskMatches(std::string_view name, std::string_view mask) {
  size_t n = 0, m = 0, star = std::string_view::npos, resume = 0;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || lower(mask[m]) == lower(name[n]))) {
      ++n;
      ++m;
    } else if (m < mask.size() && mask[m] == '*') {
      star = m++;
      resume = n;
    } else if (star != std::string_view::npos) {
      m = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

// The entries of a folder of the kind asked for, in name order; none when
// the folder is missing or unreadable.
std::vector<std::string> Entries(const std::string& folder, bool folders) {
  std::vector<std::string> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const bool is_folder = platform::FileInfo(folder + name).kind == platform::TFileKind::Folder;
    if (is_folder == folders) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

bool IsFolder(const std::string& path) { return platform::FileInfo(path).kind == platform::TFileKind::Folder; }

// The Base64 form a received CFDI's text keeps: lines of 76 characters
// separated by CR LF.
std::string Base64Lines(std::string_view bytes) {
  const std::string flat = Base64EncodeBytes(bytes);
  std::string out;
  out.reserve(flat.size() + flat.size() / 38 + 2);
  for (size_t i = 0; i < flat.size(); i += 76) {
    if (i > 0) out += "\r\n";
    out.append(flat, i, 76);
  }
  return out;
}

// ---- the claim note -------------------------------------------------------

// Written beside a claimed file before it is claimed, removed after it is
// released: what its row is to hold, so a later run can finish the work.
// One field a line, each as hexadecimal (names may hold any byte).
struct TClaim {
  bool reject = false;
  std::string company, layout, action, file_name, entry_name, reason;
  TFilesInboxStatus status = TFilesInboxStatus::Queued;
};

std::string Hex(std::string_view bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

std::string Unhex(std::string_view hex) {
  auto value = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    throw EFileRefused("nota de archivo reclamado dañada");
  };
  if (hex.size() % 2 != 0) throw EFileRefused("nota de archivo reclamado dañada");
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) out += static_cast<char>(value(hex[i]) * 16 + value(hex[i + 1]));
  return out;
}

std::string NoteText(const TClaim& c) {
  std::string out;
  for (const std::string* field : {&c.company, &c.layout, &c.action, &c.file_name, &c.entry_name, &c.reason})
    out += Hex(*field) + "\n";
  out += c.reject ? "reject\n" : "take\n";
  out += std::to_string(StatusValue(c.status)) + "\n";
  return out;
}

void Refuse(TClaim& c, const std::string& reason) {
  c.reject = true;
  c.reason = reason;
  c.status = TFilesInboxStatus::Failed;
}

// The claim a note tells. A note that is not whole (cut by a crash of a
// run that wrote it in place, damaged on the disk) cannot say what the file
// is: the claim becomes a refusal, with what the note's whole lines still
// tell, so the file is kept unread in the rejected folder beside a row at 9.
TClaim ParseNote(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t at; (at = text.find('\n', start)) != std::string::npos; start = at + 1)
    lines.push_back(text.substr(start, at - start));
  TClaim c;
  std::string* fields[] = {&c.company, &c.layout, &c.action, &c.file_name, &c.entry_name, &c.reason};
  bool whole = lines.size() == 8 && (lines[6] == "reject" || lines[6] == "take") && text.size() == start;
  for (size_t i = 0; i < 6 && i < lines.size(); ++i) {
    try {
      *fields[i] = Unhex(lines[i]);
    } catch (const EFileRefused&) {
      whole = false;
      fields[i]->clear();
    }
  }
  if (!whole) {
    Refuse(c, "Error: la nota del archivo reclamado está incompleta; el archivo se guardó sin leer en " +
                  std::string(kRejectedFolder));
    return c;
  }
  c.reject = lines[6] == "reject";
  c.status = lines[7] == std::to_string(StatusValue(TFilesInboxStatus::Failed)) ? TFilesInboxStatus::Failed
                                                                                 : TFilesInboxStatus::Queued;
  return c;
}

// The longest statement the rows of a file of `size` bytes can make, beyond
// kStatementRoom: the text as a hexadecimal literal (two characters a byte),
// of its Base64 lines for a received CFDI, of its decoded text otherwise (a
// byte may become three, a line feed CR LF); a PDF's or a spreadsheet's
// archive (deflate adds a little to what it cannot shrink) two characters a
// byte as well.
constexpr long long kStatementRoom = 64 * 1024;  // names, ids, the other columns
long long StatementBytes(const TClaim& c, long long size) {
  if (c.reject) return 0;
  if (c.action == "PDFValidate" || c.layout == "Excel") return 2 * (size + size / 1000 + 1024);
  if (c.action == "CFDValidate") {
    const long long base64 = 4 * ((size + 2) / 3);
    const long long breaks = base64 > 0 ? (base64 - 1) / 76 : 0;
    return 2 * (5 + base64 + 2 * breaks);
  }
  return 6 * size;
}

// ---- one file -------------------------------------------------------------

enum class TTake { Taken, Left };

class TUpload {
 public:
  TUpload(TKVXUserSession& s, const TLimits& limits) : s_(s), limits_(limits) {}

  // From here on the rows go in under one transaction, committed every
  // kFilesPerCommit files (a commit for each would cost as much as the
  // file's row), and each file is released only after the commit that holds
  // its row. What is not committed when the object goes (a failure ended the
  // pass) is rolled back and its files stay claimed for the next run, whose
  // recovery finds no row and takes them.
  void Batch() { batching_ = true; }
  // Commits the rows written since the last commit and releases their files.
  void Flush() {
    batch_.Commit();
    std::vector<TPending> done;
    done.swap(pending_);
    for (const TPending& p : done) Release(p.home, p.id, p.claim);
  }

  // Claims, reads, stores and releases the file `name` of `folder` (which
  // belongs to the company folder `home`). Left: not there, not old enough,
  // or changed while it was read. Raises on a failure, the file then left
  // claimed for the next run.
  TTake Take(const std::string& home, const std::string& folder, const std::string& name, TClaim c) {
    const platform::TFileInfo info = platform::FileInfo(folder + name);
    if (info.kind == platform::TFileKind::Missing || info.kind == platform::TFileKind::Folder) return TTake::Left;
    if (info.kind == platform::TFileKind::Link) {
      Refuse(c, "Error: el archivo es un enlace simbólico; no se leyó");
    } else if (info.kind == platform::TFileKind::Other) {
      Refuse(c, "Error: no es un archivo regular; no se leyó");
    } else if (info.age_ns < limits_.min_age_ns) {
      return TTake::Left;  // perhaps still being written
    } else if (info.size > limits_.max_bytes) {
      Refuse(c, "Error: el archivo mide " + std::to_string(info.size) + " bytes, más que el límite de " +
                    std::to_string(limits_.max_bytes / 1024) + " KB; no se leyó");
    }
    FitName(c);
    const std::string work = IncludeTrailingPathDelimiter(SafeJoinPath(home, kWorkFolder));
    std::filesystem::create_directories(work);
    const std::string id = s_.NewId10();
    const std::string note = SafeJoinPath(work, id + kNoteExtension);
    // Whole or not at all: a run that dies while writing it leaves only a
    // ".part" beside, and the file not yet claimed.
    platform::ReplaceWholeFile(note, NoteText(c));
    try {
      if (!platform::MoveFileNoReplace(folder + name, SafeJoinPath(work, id))) {
        platform::RemoveFile(note);
        return TTake::Left;
      }
    } catch (...) {
      std::error_code ec;
      std::filesystem::remove(note, ec);
      throw;
    }
    return Complete(home, id, c, &info, folder + name);
  }

  // What an earlier run left claimed in the company folder `home` of
  // `company`: a file whose row exists is released, one whose row does not
  // is taken. Each claim on its own: one that fails again waits for the next
  // run and holds back none after it.
  void Recover(const std::string& home, const std::string& company) {
    const std::string work = IncludeTrailingPathDelimiter(SafeJoinPath(home, kWorkFolder));
    if (!IsFolder(work)) return;
    const std::string part = kNoteExtension + ".part";
    auto ends = [](const std::string& name, const std::string& tail) {
      return name.size() > tail.size() && name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    };
    for (const std::string& entry : Entries(work, false)) {
      try {
        if (ends(entry, part)) {
          // A note whose writing a run did not finish: its file was never
          // claimed.
          const std::string id = entry.substr(0, entry.size() - part.size());
          if (IsSafeFileName(id) && platform::FileInfo(work + id).kind == platform::TFileKind::Missing)
            platform::RemoveFile(work + entry);
          continue;
        }
        if (!ends(entry, kNoteExtension)) continue;
        const std::string id = entry.substr(0, entry.size() - kNoteExtension.size());
        if (!IsSafeFileName(id)) continue;
        TClaim c = ParseNote(platform::ReadRegularFile(work + entry, 1 << 20).bytes);
        // The folder names the company; a note cannot move a file to another.
        c.company = company;
        if (c.file_name.empty()) c.file_name = id;
        FitName(c);
        if (RowExists(id)) {
          Release(home, id, c);
        } else if (platform::FileInfo(work + id).kind == platform::TFileKind::Missing) {
          platform::RemoveFile(work + entry);  // the claim itself never happened
        } else {
          Complete(home, id, c, nullptr, "");
        }
      } catch (const std::exception&) {
        // This claim waits for the next run; the others go on.
      }
    }
  }

 private:
  // A name longer than its column ends the row at 9, the name cut to fit.
  static void FitName(TClaim& c) {
    std::u32string chars = Utf8ToUtf32(c.file_name);
    if (chars.size() <= kNameColumn) return;
    c.file_name = Utf32ToUtf8(chars.substr(0, kNameColumn));
    if (!c.reject) Refuse(c, "Error: el nombre del archivo pasa de 255 caracteres; no se leyó");
  }

  bool RowExists(const std::string& id) {
    dac::TUniQuery q;
    TStatements(s_, kRef, TAnswerForm::Plain)
        .Select(q, "SELECT [Id] FROM *database*.[files_inbox] WHERE [Id]=" + SQLLiteral(id));
    return !q.IsEmpty();
  }

  TTake Complete(const std::string& home, const std::string& id, TClaim c, const platform::TFileInfo* before,
                 const std::string& origin) {
    const std::string work = IncludeTrailingPathDelimiter(SafeJoinPath(home, kWorkFolder));
    const std::string path = SafeJoinPath(work, id);
    platform::TRegularFile file;
    if (!c.reject) {
      try {
        file = platform::ReadRegularFile(path, limits_.max_bytes);
      } catch (const std::system_error& e) {
        // Failures that no later run would mend end as a row at 9 with the
        // file kept in the rejected folder: a file this account may not read
        // (another user's, mode 0600), or one swapped for something else
        // between the look and the claim. Others (an input error) leave the
        // claim for the next run.
        const int code = e.code().value();
        if (code == EACCES || code == EPERM) {
          Refuse(c, "Error: el servidor no tiene permiso para leer el archivo; no se leyó");
        } else if (code == EINVAL || code == ELOOP || code == EFBIG) {
          Refuse(c, code == EFBIG ? "Error: el archivo pasa del límite de " +
                                        std::to_string(limits_.max_bytes / 1024) + " KB; no se leyó"
                                  : std::string("Error: no es un archivo regular; no se leyó"));
        } else {
          throw;
        }
        platform::ReplaceWholeFile(SafeJoinPath(work, id + kNoteExtension), NoteText(c));
      }
    }
    if (!c.reject && limits_.packet_bytes > 0 &&
        StatementBytes(c, file.size) + kStatementRoom > limits_.packet_bytes) {
      // Its row would not fit one statement: the server would drop it on
      // every run.
      Refuse(c, "Error: el archivo mide " + std::to_string(file.size) +
                    " bytes; su registro no cabe en una instrucción de la base de datos (max_allowed_packet de " +
                    std::to_string(limits_.packet_bytes) + " bytes); no se guardó");
      file = {};
      platform::ReplaceWholeFile(SafeJoinPath(work, id + kNoteExtension), NoteText(c));
    }
    if (!c.reject) {
      const platform::TFileInfo after = platform::FileInfo(path);
      const bool held = static_cast<long long>(file.bytes.size()) == file.size && after.size == file.size &&
                        after.changed_ns == file.changed_ns &&
                        (!before || (before->size == file.size && before->changed_ns == file.changed_ns));
      if (!held) {
        // Still being written: back where it was, for a later run.
        if (!origin.empty() && platform::MoveFileNoReplace(path, origin))
          platform::RemoveFile(SafeJoinPath(work, id + kNoteExtension));
        return TTake::Left;
      }
    }
    if (batching_) {
      batch_.Unit();
      WriteRows(id, c, file.bytes);
      pending_.push_back({home, id, c});
      if (batch_.RowDone()) Flush();
      return TTake::Taken;
    }
    WriteRows(id, c, file.bytes);
    Release(home, id, c);
    return TTake::Taken;
  }

  void WriteRows(const std::string& id, const TClaim& c, const std::string& bytes) {
    const bool pdf = !c.reject && c.action == "PDFValidate";
    const bool excel = !c.reject && c.layout == "Excel";
    // A row of one statement inside a batch needs no savepoint: a statement
    // that fails leaves nothing of itself.
    if (batch_.IsOpen() && !pdf && !excel) {
      WriteRow(id, c, bytes, pdf, excel);
      return;
    }
    TUnitOfWork work(s_, "zzz_inbox_upload");
    WriteRow(id, c, bytes, pdf, excel);
    work.Commit();
  }

  void WriteRow(const std::string& id, const TClaim& c, const std::string& bytes, bool pdf, bool excel) {
    std::string text = "NULL", attachment = "NULL";
    if (!c.reject) {
      if (pdf || excel) {
        TKVXAttachmentFile file;
        file.LinkId = id;
        file.Company = c.company;
        file.FileName = c.entry_name;
        file.Content = bytes;
        file.FileType = pdf ? "pdf" : "excel";
        file.LinkSource = "file_inbox";
        const std::string stored = StoreAttachment(s_, file);
        if (pdf) attachment = SQLLiteral(stored);
      } else if (c.action == "CFDValidate") {
        text = SQLLiteral("(B64)" + Base64Lines(bytes));
      } else {
        text = SQLLiteral(NormalizeCrLf(DecodeTextFileBytes(bytes)));
      }
    }
    TStatements(s_, kRef, TAnswerForm::Plain)
        .Execute(SQLInsertStatement("files_inbox",
                                    {{"Id", SQLLiteral(id)},
                                     {"Company", SQLLiteral(c.company)},
                                     {"Source", "'FileFolder'"},
                                     {"Action", SQLLiteral(c.action)},
                                     {"File_Name", SQLLiteral(c.file_name)},
                                     {"File_Layout", SQLLiteral(c.layout)},
                                     {"File_Text", text},
                                     {"Attachments_id", attachment},
                                     {"Status", SQLLiteral(c.status)},
                                     {"Upload_DateTime", SQLDateTimeLiteral(s_.Now())},
                                     {"Last_Status", c.reason.empty() ? std::string("NULL") : SQLLiteral(c.reason)}}));
  }

  // After the commit: a taken file goes, a refused one is kept unchanged in
  // the rejected folder; then the note goes.
  void Release(const std::string& home, const std::string& id, const TClaim& c) {
    const std::string work = IncludeTrailingPathDelimiter(SafeJoinPath(home, kWorkFolder));
    if (c.reject) {
      const std::string rejected = IncludeTrailingPathDelimiter(SafeJoinPath(home, kRejectedFolder));
      std::filesystem::create_directories(rejected);
      if (platform::FileInfo(work + id).kind != platform::TFileKind::Missing &&
          !platform::MoveFileNoReplace(
              work + id,
              SafeJoinPath(rejected, SanitizeFileName(c.entry_name.empty() ? id : id + "_" + c.entry_name))))
        throw EKVXError("Error: ya existe en " + std::string(kRejectedFolder) + ": " + id);
    } else {
      platform::RemoveFile(work + id);
    }
    platform::RemoveFile(work + id + kNoteExtension);
  }

  static constexpr size_t kFilesPerCommit = 25;
  struct TPending {
    std::string home, id;
    TClaim claim;
  };

  TKVXUserSession& s_;
  TLimits limits_;
  bool batching_ = false;
  std::vector<TPending> pending_;
  // Declared last, so it is rolled back before anything else goes.
  TBatchedWork batch_{s_, "zzz_inbox_upload_batch", kFilesPerCommit};
};

std::string CompanyFolder(TKVXUserSession& s, const std::string& company) {
  const std::string inbox = s.KVXServerController ? s.KVXServerController->InBoxDirectory : std::string();
  if (inbox.empty() || !IsSafeFileName(company)) return {};
  return IncludeTrailingPathDelimiter(SafeJoinPath(SafeJoinPath(inbox, SanitizeFileName(s.EntityId())), company));
}

TClaim NewClaim(const std::string& company, const std::string& layout, const std::string& action,
                const std::string& row_name) {
  TClaim c;
  c.company = company;
  c.layout = layout;
  c.action = action;
  c.file_name = row_name;
  c.entry_name = SanitizeFileName(row_name);
  return c;
}

}  // namespace

// ---- the folders' masks ---------------------------------------------------

void TprocessInBox_UploadFiles::StoreInboxFile(const std::string& folder, const std::string& mask,
                                               const std::string& layout, const std::string& action,
                                               const std::string& company) {
  TKVXUserSession& s = *FKVXUserSession;
  const std::string home = CompanyFolder(s, company);
  const std::string dir = IncludeTrailingPathDelimiter(folder);
  if (home.empty() || !IsFolder(dir)) return;
  try {
    TUpload upload(s, ReadLimits(s, PacketBytes()));
    upload.Batch();
    for (const std::string& name : Entries(dir, false)) {
      if (!MaskMatches(name, mask)) continue;
      upload.Take(home, dir, name, NewClaim(company, layout, action, RowName(name)));
    }
    upload.Flush();
  } catch (const std::exception&) {
    // The pass over this folder and mask ends here; what was claimed (and
    // not committed) waits in the work folder for the next run.
  }
}

bool TprocessInBox_UploadFiles::StoreInboxExcelFile(const std::string& file_name, const std::string& suffix,
                                                    const std::string& action, const std::string& company,
                                                    TFilesInboxStatus status) {
  TKVXUserSession& s = *FKVXUserSession;
  const std::string home = CompanyFolder(s, company);
  if (home.empty()) return false;
  try {
    const std::string lower = LowerAZ(RowName(file_name));
    TClaim c = NewClaim(company, "Excel", action, lower + suffix);
    c.entry_name = SanitizeFileName(lower);
    c.status = status;
    TUpload upload(s, ReadLimits(s, PacketBytes()));
    return upload.Take(home, IncludeTrailingPathDelimiter(SafeJoinPath(home, "SateConta")), file_name, c) ==
           TTake::Taken;
  } catch (const std::exception&) {
    return false;
  }
}

// ---- the sweep ------------------------------------------------------------

long long TprocessInBox_UploadFiles::PacketBytes() {
  if (FPacketBytes <= 0) FPacketBytes = ServerPacketBytes(*FKVXUserSession);
  return FPacketBytes;
}

std::string TprocessInBox_UploadFiles::Execute_Bulk() {
  TKVXUserSession& s = *FKVXUserSession;
  try {
    const std::string inbox = s.KVXServerController ? s.KVXServerController->InBoxDirectory : std::string();
    if (inbox.empty()) return "";
    std::error_code ec;
    if (!std::filesystem::is_directory(SafeJoinPath(inbox, SanitizeFileName(s.EntityId())), ec)) return "";

    std::vector<std::string> companies;
    {
      dac::TUniQuery q;
      TStatements(s, kRef, TAnswerForm::Plain).Select(q, "SELECT [Id] FROM *database*.[legal_entities] ORDER BY [Id]");
      for (q.First(); !q.Eof(); q.Next()) companies.push_back(q.FieldByName("Id").AsString());
    }
    static constexpr const char* kCreateMasks[][2] = {
        {"*.in1", "Ini1"}, {"*.ex1", "Ext1"}, {"*.ex2", "Ext2"}, {"*.dat", "Dat"}};
    for (const std::string& company : companies) {
      const std::string home = CompanyFolder(s, company);
      if (home.empty() || !std::filesystem::is_directory(home, ec)) continue;
      try {
        TUpload(s, ReadLimits(s, PacketBytes())).Recover(home, company);
      } catch (const std::exception&) {
        // Left for the next run, as the claims themselves are.
      }

      const std::string create = home + "CreateCFDI/";
      if (IsFolder(create)) {
        const std::string mask = s.ParametersDatabaseRead(kSection, "CFDCreateSourceFileExt", "");
        const std::string layout = s.ParametersDatabaseRead(kSection, "CFDCreateSourceLayout", "");
        const std::string action = s.ParametersDatabaseRead(kSection, "CFDCreateSourceAction", "");
        if (!mask.empty() && !layout.empty()) StoreInboxFile(create, mask, layout, action, company);
        for (const auto& [m, l] : kCreateMasks) StoreInboxFile(create, m, l, "CFDCreate", company);
        for (const std::string& sub : Entries(create, true))
          for (const auto& [m, l] : kCreateMasks) StoreInboxFile(create + sub + "/", m, l, "CFDCreate", company);
      }
      const std::string ext1 = create + "Ext1/";
      StoreInboxFile(ext1, "*.txt", "Ext1", "CFDCreate", company);
      StoreInboxFile(ext1, "*.can", "Ext1", "CFDCancel", company);

      const std::string verify = home + "VerifyCFDI/";
      if (IsFolder(verify)) {
        const std::vector<std::string> subs = Entries(verify, true);
        StoreInboxFile(verify, "*.xml", "SatXML", "CFDValidate", company);
        for (const std::string& sub : subs) StoreInboxFile(verify + sub + "/", "*.xml", "SatXML", "CFDValidate", company);
        StoreInboxFile(verify, "*.pdf", "SatPDF", "PDFValidate", company);
        for (const std::string& sub : subs) StoreInboxFile(verify + sub + "/", "*.pdf", "SatPDF", "PDFValidate", company);
      }
      StoreInboxFile(home + "CreatePurchasesSales/", "*.in1", "Ini1", "PSCreate", company);

      StoreInboxFile(home, "*.in1", "Ini1", "CFDCreate", company);
      StoreInboxFile(home, "*.ex1", "Ext1", "CFDCreate", company);
      StoreInboxFile(home, "*.ex2", "Ext2", "CFDCreate", company);
      StoreInboxFile(home, "*.xml", "SatXML", "CFDValidate", company);

      const std::string sate = home + "SateConta/";
      if (!IsFolder(sate)) continue;
      for (const std::string& name : Entries(sate, false)) {
        const std::string lower = LowerAZ(RowName(name));
        const size_t dot = lower.rfind('.');
        const std::string ext = dot == std::string::npos ? std::string() : lower.substr(dot);
        if (ext != ".xls" && ext != ".xlsx" && ext != ".csv") continue;
        const bool cc = lower.find("glcc") != std::string::npos;
        const bool bc = lower.find("glbc") != std::string::npos;
        if (!cc && !bc) continue;
        auto taken = [&](const std::string& candidate) {
          dac::TUniQuery q;
          TStatements(s, kRef + " Upload SateConta", TAnswerForm::Plain)
              .Select(q, "SELECT [Id] FROM *database*.[files_inbox] WHERE [File_Name]=" + SQLLiteral(candidate));
          return !q.IsEmpty();
        };
        std::string suffix;
        try {
          for (int n = 1; taken(lower + suffix); ++n) suffix = "_" + std::to_string(n);
        } catch (const std::exception&) {
          continue;
        }
        const TFilesInboxStatus status = suffix.empty() ? TFilesInboxStatus::Queued : TFilesInboxStatus::Failed;
        // A name holding both marks is taken once, as a chart of accounts.
        if (cc && StoreInboxExcelFile(name, suffix, "SatUpdCC", company, status)) continue;
        if (bc) StoreInboxExcelFile(name, suffix, "SatUpdBC", company, status);
      }
    }
  } catch (const std::exception&) {
    // The sweep answers nothing; what it did not reach waits for the next run.
  }
  return "";
}

}  // namespace kvx::process::inbox
