// Map: the request (TRequest, ReadRequest), the selection (Selection), the
// file of a document (FileText, the names), the delivery (TDelivery), the
// export of one request (Export), the queues (Execute_Bulk).
#include "process/inbox/processCFDiDownLoad.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#include "base/KVX.Answer.h"
#include "base/KVX.Attachments.h"
#include "base/KVX.Database0.h"
#include "base/KVX.FileSize.h"
#include "base/KVX.ReportManager.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.Strings.h"
#include "base/KVX.UserSession.h"
#include "cfdi/pdf/cfdi.Pdf.PrintDriver.h"
#include "core/KVX.DateTime.h"
#include "core/KVX.Error.h"
#include "core/KVX.Paths.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "platform/Files.h"
#include "platform/ZipArchive.h"
#include "process/KVX.EntityHeartbeat.h"
#include "process/KVX.EventLog.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.ProcessContract.h"
#include "process/KVX.Request.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/KVX.Status.ElectronicInvoice.h"
#include "process/KVX.Status.Process.h"
#include "process/KVX.UnitOfWork.h"
#include "process/cfdis/KVX.InboxDrop.h"

namespace kvx::process::inbox {

namespace {

using eventlog::Log;
using fields::Text;

const std::string kReference = "TprocessCFDiDownLoad";
// Fixed texts the front end shows.
const std::string kNoYearMonth = "Error: Año y Mes";
const std::string kBadKind = "Error: tipo de documento no válido";
const std::string kNoRecs = "Error: No recs";
const std::string kZipFailed = "Error al generar archivo ZIP ";
const std::string kAttachFailed = "Error: Anexa ZIP";
const std::string kDeclaration = R"(<?xml version="1.0" encoding="UTF-8"?>)";
constexpr char kBom[] = "\xEF\xBB\xBF";
// The archive of a selection without documents: only the end record.
const std::string kEmptyZip = std::string("PK\x05\x06", 4) + std::string(18, '\0');
// The heartbeat of a long export: before rows 51, 102, 153, ...
constexpr size_t kHeartbeatEvery = 51;

struct TKind {
  std::string_view name;
  std::vector<std::string_view> type_codes;  // electronic_invoice.Type_Code
  std::string_view rfc_column;               // of the other party, "" when the RFC is not used
  bool retention;                            // printed by the retention printout
};

const TKind kKinds[] = {
    {"emi",
     {"ECfdi20In", "ECfdi20Eg", "ECfdi22In", "ECfdi22Eg", "ECfdi32In", "ECfdi32Eg", "ECfdi33In", "ECfdi33Eg"},
     "Receptor_TaxId",
     false},
    {"rec",
     {"ECfdi22InR", "ECfdi22EgR", "ECfdi32InR", "ECfdi32EgR", "ECfdi33InR", "ECfdi33EgR"},
     "Sender_TaxId",
     false},
    {"pa", {"ECfdi33Pa"}, "Receptor_TaxId", false},
    {"par", {"ECfdi33PaR"}, "Sender_TaxId", false},
    {"ret", {"ECfdiRet"}, "", true},
    {"retr", {"ECfdiRetR"}, "", true},
};

const TKind* FindKind(const std::string& name, bool vyx) {
  if (vyx && name != "emi" && name != "rec") return nullptr;
  for (const TKind& k : kKinds)
    if (k.name == name) return &k;
  return nullptr;
}

std::string Upper(const std::string& text) { return UpperAZ(TrimControls(text)); }
std::string Two(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

struct TRequest {
  std::string id, company;
  const TKind* kind = nullptr;
  std::string kind_name;
  int year = 0, month = 0, day = 0;
  std::string rfc, serie, pattern;
  bool pdf = false, folder = false, id_folder = false;
};

TRequest ReadRequest(const process::TRequest& q, bool vyx) {
  TRequest r;
  r.id = q.Id();
  r.company = q.Company();
  r.kind_name = LowerAZ(q.Text(0));
  r.kind = FindKind(r.kind_name, vyx);
  r.year = q.WholeInt(1).value_or(0);
  r.month = q.WholeInt(2).value_or(0);
  if (vyx) {
    r.folder = Upper(q.Text(3)) == "FTP";
    return r;
  }
  r.day = q.WholeInt(3).value_or(0);
  r.rfc = Upper(q.Text(4));
  r.pdf = Upper(q.Text(5)) == "PDF";
  r.folder = Upper(q.Text(6)) == "FTP";
  r.serie = Upper(q.Text(7));
  const std::string p8(TrimControls(q.Text(8)));
  if (r.folder && UpperAZ(p8) == "ID")
    r.id_folder = true;
  else
    r.pattern = p8;
  return r;
}

std::string Selection(const TRequest& r, bool vyx) {
  if (vyx) {
    return "SELECT [Serie], [Folio], [Date], [Sender_TaxId], [XML], [Receptor_TaxId], [PAC_UUID], [Company], [Id] "
           "FROM *database*.[sat_cfds_xmls] WHERE [Source]=" +
           SQLLiteral(UpperAZ(r.kind_name)) + " AND YEAR([Date])=" + SQLLiteral(r.year) +
           " AND MONTH([Date])=" + SQLLiteral(r.month) + " AND [Status]=" + SQLLiteral(TSatCfdsXmlsStatus::Accepted) +
           " AND [Company]=" + SQLLiteral(r.company) + " ORDER BY [Date], [Id]";
  }
  std::string codes;
  for (std::string_view code : r.kind->type_codes) codes += (codes.empty() ? "" : ",") + SQLLiteral(code);
  std::string sql =
      "SELECT [Serie], [Number], [DateTime], [Sender_TaxId], [XML], [XML_Addenda], [Source_Text], "
      "[Receptor_TaxId], [UUID], [Company], [Id] FROM *database*.[electronic_invoice] WHERE [Type_Code] IN (" +
      codes + ") AND MONTH([DateTime])=" + SQLLiteral(r.month) + " AND YEAR([DateTime])=" + SQLLiteral(r.year);
  if (r.day != 0) sql += " AND DAY([DateTime])=" + SQLLiteral(r.day);
  sql += " AND [Status] IN (" + SQLLiteral(TElectronicInvoiceStatus::Stamped) + "," +
         SQLLiteral(TElectronicInvoiceStatus::Cancelled) + ") AND [Company]=" + SQLLiteral(r.company);
  if (!r.rfc.empty() && !r.kind->rfc_column.empty())
    sql += " AND [" + std::string(r.kind->rfc_column) + "]=" + SQLLiteral(r.rfc);
  if (!r.serie.empty()) sql += " AND [Serie]=" + SQLLiteral(r.serie);
  if (!r.pattern.empty()) sql += " AND [Unique_Id] LIKE " + SQLLiteral(r.pattern);
  return sql + " ORDER BY [Type_Code], [DateTime], [Id]";
}

// The document as its file holds it: one UTF-8 declaration in front (a
// doubled one, a lower-case one and a bare version one are folded into it)
// and a final CR LF.
std::string FileText(std::string text) {
  const std::string lower = R"(<?xml version="1.0" encoding="utf-8"?>)";
  const std::string bare = R"(<?xml version="1.0"?>)";
  if (text.starts_with(kDeclaration + lower)) text = ReplaceAll(text, kDeclaration + lower, kDeclaration);
  if (text.starts_with(lower)) text = ReplaceAll(text, lower, kDeclaration);
  if (text.starts_with(bare)) text = ReplaceAll(text, bare, "");
  if (text.find(kDeclaration) == std::string::npos) text = kDeclaration + text;
  return text + "\r\n";
}

// A number column as a whole number, 0 when Null or not one.
int64_t WholeColumn(dac::TUniQuery& q, const char* column) {
  return ParseWholeNumber<int64_t>(TrimControls(Text(q, column))).value_or(0);
}

std::string Last12(const std::string& uuid) { return uuid.size() > 24 ? uuid.substr(24, 12) : std::string(); }

// The name before safety: the pattern's placeholders, or the default rule.
std::string RawName(dac::TUniQuery& q, bool vyx, const std::string& pattern) {
  const std::string serie = Text(q, "Serie");
  const std::string number = std::to_string(WholeColumn(q, vyx ? "Folio" : "Number"));
  const std::string sender = Text(q, "Sender_TaxId"), receptor = Text(q, "Receptor_TaxId");
  const std::string uuid = Text(q, vyx ? "PAC_UUID" : "UUID");
  if (vyx || pattern.empty()) return serie + number + "_" + sender + "_" + receptor + "_" + Last12(uuid);
  const DateParts d = DecodeDateTime(q.FieldByName("DateTime").AsDateTime());  // a Null day reads as day 0
  const std::string ymd = std::to_string(d.year) + Two(d.month) + Two(d.day);
  // The midnight hour is 00 a.m., noon 12 p.m.
  const std::string hms12 =
      Two(d.hour > 12 ? d.hour - 12 : d.hour) + Two(d.minute) + Two(d.second) + (d.hour < 12 ? " a.m." : " p.m.");
  std::string name = pattern;
  name = ReplaceAll(name, "*serie*", serie);
  name = ReplaceAll(name, "*folio*", number);
  name = ReplaceAll(name, "*rfcemisor*", sender);
  name = ReplaceAll(name, "*rfcreceptor*", receptor);
  name = ReplaceAll(name, "*fechahora12hr*", ymd + hms12);
  name = ReplaceAll(name, "*fechahora*", ymd);
  name = ReplaceAll(name, "*last12uuid*", Last12(uuid));
  return name;
}

// Where the files go: the archive in the work folder, or the result folder.
// Nothing reaches the result folder before every document's files are made,
// so an export cut short (a lost link ends the pass) leaves none of them
// there.
class TDelivery {
 public:
  TDelivery(const std::string& work, const std::string& archive_name, const std::string& folder)
      : work_(work), archive_path_(work + archive_name), folder_(folder) {
    if (folder_.empty()) zip_ = platform::ZipArchive::CreateFile(archive_path_);
  }

  // A base name no other document of this export has.
  std::string UniqueName(const std::string& raw) {
    const std::string name = SanitizeFileName(ReplaceAll(raw, "/", ""));
    std::string unique = name;
    for (int n = 2; !used_.insert(unique).second; ++n) unique = name + "_" + std::to_string(n);
    return unique;
  }

  // Hands over the work folder's file `name`. Entries are read from their
  // files when the archive is written, and files for the result folder are
  // moved there at the end, so both stay in the work folder until Close.
  void Deliver(const std::string& name) {
    if (zip_) {
      zip_->AddFile(name, work_ + name);
      ++entries_;
      return;
    }
    staged_.push_back(name);
  }

  // The archive's bytes, once every document is in; `size_kb` its size as
  // attachments keep it. In folder delivery the files go into the result
  // folder, replacing files of the same name, and the answer is empty.
  std::string Close(int64_t& size_kb) {
    if (!zip_) {
      std::filesystem::create_directories(folder_);
      for (const std::string& name : staged_) {
        const std::string target = folder_ + name;
        std::error_code ec;
        std::filesystem::remove(target, ec);
        if (!platform::MoveFileNoReplace(work_ + name, target))
          throw EKVXError("another file took the place of " + target);
      }
      return "";
    }
    if (entries_ == 0) {
      zip_.reset();  // writes nothing: an archive without entries is the end record alone
      platform::WriteWholeFile(archive_path_, kEmptyZip);
    } else {
      zip_->Close();
      zip_.reset();
    }
    std::optional<std::string> bytes = platform::ReadWholeFile(archive_path_);
    if (!bytes) throw EKVXError("the archive " + archive_path_ + " was not written");
    size_kb = FileSizeKB(archive_path_);
    return *bytes;
  }

 private:
  std::string work_, archive_path_, folder_;
  std::unique_ptr<platform::ZipArchive> zip_;
  size_t entries_ = 0;
  std::vector<std::string> staged_;  // for the result folder, in order
  std::set<std::string> used_;
};

void Heartbeat(TKVXUserSession& s) { EntityHeartbeat(s, "CFDiDownLoad"); }

// The print of one document beside `base`: "OK" or the reason it has none.
// A lost link is no document's reason: it is raised, and ends the pass.
std::string Print(TKVXUserSession& s, const TKind& kind, dac::TUniQuery& q, const std::string& base,
                  const std::string& text) {
  // The print finds the templates by the session's company; the worker's
  // session goes back to its own.
  struct TCompanyBack {
    TKVXUserSession& s;
    std::string company;
    ~TCompanyBack() { s.SetCompanyId(company); }
  } back{s, s.CompanyId()};
  s.SetCompanyId(Text(q, "Company"));
  std::string answer;
  try {
    answer = kind.retention
                 ? cfdi::pdf::CreateCFDIRetencionesPDFXLS_File(s, base, text, Text(q, "Source_Text"), Text(q, "Id"))
                 : cfdi::pdf::CreateCFDIPDFXLS_File(s, base, text, Text(q, "Source_Text"), Text(q, "Id"));
  } catch (const dac::EDBConnectionError&) {
    throw;
  } catch (const std::exception& e) {
    answer = "Error: CreateCFDIPDFXLS_File " + std::string(e.what());
  }
  std::error_code ec;
  if (IsOk(answer) && !std::filesystem::exists(base + ".pdf", ec)) answer = "Error: CreateCFDIPDFXLS_File sin PDF";
  std::filesystem::remove(base + ".xls", ec);
  return answer;
}

// A failed export carries no delivery time.
void WriteOutcome(TKVXUserSession& s, const process::TRequest& request, const std::string& outcome) {
  request.Finish(TStatements(s, kReference, TAnswerForm::Plain), outcome, TFinishFields::DeliveryTimeWhenDone);
}

}  // namespace

std::string TprocessCFDiDownLoad::CFDiDownLoad(const std::string& id) { return Export(id, false); }
std::string TprocessCFDiDownLoad::CFDiDownLoadVYX(const std::string& id) { return Export(id, true); }

std::string TprocessCFDiDownLoad::Export(const std::string& id, bool vyx) {
  TKVXUserSession& s = *FKVXUserSession;
  std::string outcome;
  const std::optional<process::TRequest> request =
      process::TRequest::ReadOrAnswer(TStatements(s, kReference, TAnswerForm::Plain), id, kNoRecs, outcome);
  if (!request) {
    // Nothing can be written to a row that cannot be read: it waits for
    // the next run.
    if (outcome != kNoRecs)
      Log(kReference + " " + id + ": " + std::string(WithoutStatement(outcome)) + " (la solicitud sigue en cola)",
          "Err");
    return outcome;
  }
  const TRequest r = ReadRequest(*request, vyx);
  outcome = "OK";
  if (r.year <= 0 || r.month < 1 || r.month > 12) {
    outcome = kNoYearMonth;
  } else if (!r.kind) {
    outcome = kBadKind;
  }

  std::string archive;
  int64_t archive_kb = 0;
  {
    // The request's work folder, removed with what it holds however the
    // export ends.
    platform::TRemovedPaths work_folder;
    std::string work;
    try {
      dac::TUniQuery rows;
      // A refused selection is the request's answer; a lost link is raised.
      if (IsOk(outcome))
        outcome =
            StatementsAnswer([&] { TStatements(s, kReference, TAnswerForm::Plain).Select(rows, Selection(r, vyx)); });
      if (IsOk(outcome)) {
        const std::string temp = s.KVXServerController ? s.KVXServerController->TempDirectory : std::string();
        const std::string inbox = s.KVXServerController ? s.KVXServerController->InBoxDirectory : std::string();
        const std::string entity = SanitizeFileName(s.EntityId());
        work = IncludeTrailingPathDelimiter(SafeJoinPath(SafeJoinPath(temp, entity), s.NewId10()));
        work_folder.paths.push_back(work);
        std::filesystem::create_directories(work);
        std::string folder;
        if (r.folder) {
          folder = SafeJoinPath(SafeJoinPath(SafeJoinPath(inbox, entity), r.company), "CreateCFDI_Result");
          if (vyx) folder = JoinPath(folder, "VYX");
          folder = JoinPath(folder, std::to_string(r.year) + Two(r.month) + r.kind_name);
          if (r.id_folder) folder = SafeJoinPath(folder, r.id);
          folder = IncludeTrailingPathDelimiter(folder);
        }
        const std::string archive_name =
            r.kind_name + "_" + std::to_string(r.year) + "_" + std::to_string(r.month) + ".zip";
        TDelivery delivery(work, archive_name, folder);
        const std::string pattern =
            vyx ? std::string() : s.ParametersDatabaseRead("ProcessCfdi32Emission", "XMLFileName", "");
        int without_pdf = 0;
        std::string first_reason;
        size_t n = 0;
        for (rows.First(); !rows.Eof(); rows.Next(), ++n) {
          if ((n + 1) % kHeartbeatEvery == 0) Heartbeat(s);  // n counts from 0: rows 51, 102, ...
          std::string text = vyx ? std::string() : Text(rows, "XML_Addenda");
          if (text.empty()) text = Text(rows, "XML");
          text = FileText(std::move(text));
          const std::string name = delivery.UniqueName(RawName(rows, vyx, pattern));
          platform::WriteWholeFile(work + name + ".xml", kBom + text);
          if (r.pdf) {
            const std::string printed = Print(s, *r.kind, rows, work + name, text);
            if (IsOk(printed)) {
              delivery.Deliver(name + ".pdf");
            } else if (++without_pdf == 1) {
              first_reason = WithoutStatement(printed);
            }
          }
          delivery.Deliver(name + ".xml");
        }
        archive = delivery.Close(archive_kb);
        outcome = "OK";
        if (without_pdf > 0) outcome += ", " + std::to_string(without_pdf) + " documentos sin PDF: " + first_reason;
      }
    } catch (const dac::EDBConnectionError&) {
      // No statement can run without the link: the pass ends, the request
      // stays queued and its next pass exports it whole.
      throw;
    } catch (const std::exception& e) {
      outcome = kZipFailed + ExceptionClassName(e) + ", " + std::string(WithoutStatement(e.what()));
    }
  }

  if (IsOk(outcome) && !r.folder) {
    // The archive and the request's outcome together: a crash between them
    // would export the month again.
    TUnitOfWork unit(s, "zzz_cfdi_download");
    bool stored = false;
    try {
      TKVXAttachmentFile file;
      file.LinkId = r.id;
      file.Company = r.company;
      file.FileName =
          ReplaceAll(r.kind_name + "_" + std::to_string(r.year) + "_" + std::to_string(r.month) + ".zip", ".zip", "");
      file.Content = std::move(archive);
      file.Zipped = false;
      file.FileSize = archive_kb;
      StoreAttachment(s, file);
      stored = true;
    } catch (const dac::EDBConnectionError&) {
      throw;  // the unit goes back; the request waits for the next pass
    } catch (const std::exception& e) {
      unit.Rollback();
      outcome = kAttachFailed + " " + std::string(WithoutStatement(e.what()));
    }
    if (stored) {
      WriteOutcome(s, *request, outcome);
      unit.Commit();
      return outcome;
    }
  }
  WriteOutcome(s, *request, outcome);
  return outcome;
}

std::string TprocessCFDiDownLoad::Execute_Bulk() {
  TKVXUserSession& s = *FKVXUserSession;
  std::string gathered;
  for (const bool vyx : {false, true}) {
    const std::string_view type = vyx ? queue::kCfdiADown : queue::kCfdiDown;
    for (const std::string& id :
         cfdis::QueuedProcessIds(s, type, 0, kReference + (vyx ? " CFDi_ADown" : " CFDi_Down"))) {
      // A request whose export raised was not finished: it stays queued. A
      // lost link ends the pass.
      bool finished = false;
      const std::string answer = GuardRow(
          [&] {
            std::string exported = Export(id, vyx);
            finished = true;
            return exported;
          },
          kMessageOnly);
      if (!finished)
        Log(kReference + " " + id + ": " + std::string(WithoutStatement(answer)) + " (la solicitud sigue en cola)",
            "Err");
      if (!IsOk(answer)) gathered += "|" + answer;
    }
  }
  return gathered.empty() ? "OK" : gathered;
}

}  // namespace kvx::process::inbox
