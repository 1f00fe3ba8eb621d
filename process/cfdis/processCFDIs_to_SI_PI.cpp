// The queues of received CFDI: requests with files ("CFDIZ2PS", and the
// treasury's rows handed over) and stamped income CFDI waiting at 71.
#include "process/cfdis/processCFDIs_to_SI_PI.h"

#include <exception>
#include <filesystem>
#include <optional>
#include <vector>

#include "base/KVX.Answer.h"
#include "base/KVX.Attachments.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "base/KVX.Zip.h"
#include "core/KVX.CodePage.h"
#include "core/KVX.Paths.h"
#include "core/KVX.Text.h"
#include "platform/Data.DataSet.h"
#include "platform/Data.UniQuery.h"
#include "platform/Files.h"
#include "platform/ZipArchive.h"
#include "process/KVX.EventLog.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.ProcessContract.h"
#include "process/KVX.Request.h"
#include "process/KVX.Statements.h"
#include "process/KVX.Status.ElectronicInvoice.h"
#include "process/KVX.UnitOfWork.h"

namespace kvx::process::cfdis {

namespace {

using fields::Text;

constexpr std::string_view kRef = "TprocessCFDIs_to_SI_PI";
// The log a request gets back (fixed name: the front end shows it).
constexpr std::string_view kLogName = "ProcessLog.txt";
// The request's end (its outcome and log), and the log's store within it.
constexpr char kRequestUnit[] = "cfdi_request";
constexpr char kLogUnit[] = "cfdi_request_log";

std::string JoinAnswers(const std::vector<std::string>& answers) {
  std::string joined;
  for (const std::string& a : answers)
    if (!IsOk(a)) joined += "|" + a;
  return joined.empty() ? "OK" : joined;
}

// The local path of an archive entry below `folder`, or "" when the entry's
// name would leave it (absolute, "..", a drive, control characters).
std::string EntryPath(const std::string& folder, const std::string& entry) {
  std::string local = ToLocalPath(entry);
  if (local.empty() || local.front() == '/') return "";
  std::string path = folder, part;
  size_t start = 0;
  while (start <= local.size()) {
    size_t end = local.find('/', start);
    if (end == std::string::npos) end = local.size();
    part = local.substr(start, end - start);
    if (!IsSafeFileName(part) || part.find(':') != std::string::npos) return "";
    path = JoinPath(path, part);
    start = end + 1;
  }
  return path;
}

// The ids a queue statement selects, read before any of them is worked.
std::vector<std::string> QueueIds(TKVXUserSession& s, const std::string& sql) {
  return TStatements(s, kRef, TAnswerForm::Plain).SelectIds(sql);
}

std::string BackslashName(std::string name) {
  for (char& c : name)
    if (c == '/') c = '\\';
  return name;
}

// One file to convert: where it is and the name the log gives it; a file
// that could not be taken out of its archive carries its reason instead.
struct TWorkFile {
  std::string path, name, refused;
};

}  // namespace

std::string TprocessCFDIs_to_SI_PI::Execute_Bulk() {
  std::vector<std::string> answers;
  for (const std::string& id :
       TRequest::QueuedIds(TStatements(*FKVXUserSession, kRef, TAnswerForm::Plain), queue::kCfdiZ2PS))
    answers.push_back(Execute_CurrentRec(id));
  return JoinAnswers(answers);
}

std::string TprocessCFDIs_to_SI_PI::Execute_CurrentRec(const std::string& vid) {
  TKVXUserSession& s = *FKVXUserSession;
  std::string unread;
  const std::optional<TRequest> request =
      TRequest::ReadOrAnswer(TStatements(s, kRef, TAnswerForm::Plain), vid, "Error: No recs", unread);
  if (!request) return unread;
  const std::string company = request->Company();
  const std::string type = request->Text(0);

  dac::TUniQuery q;
  std::string answer;

  std::vector<std::string> log;
  std::string summary;
  // The outcome and then its log, in one unit: a lost link takes both back
  // and the request waits whole for the next pass; a log the database
  // refuses leaves the request its outcome, its row telling first that it
  // has no log and why. A refused outcome or commit leaves the request as it
  // was (raised to the caller).
  auto close = [&](const std::string& final_answer, const std::string& info) {
    TKVXAttachmentFile file;
    file.LinkId = vid;
    file.Company = company;
    file.FileName = std::string(kLogName);
    file.FileType = "txt";
    // The log is read by Windows users: their code page and line ends.
    file.Content = Utf8ToAnsi(LinesCrLf(log));
    const TStatements db(s, kRef, TAnswerForm::Plain);
    const TSQLColumns more = {{"Process_Time", "0"}};
    TUnitOfWork work(s, kRequestUnit);
    request->Finish(db, final_answer, info, more);
    std::string refused;
    try {
      TUnitOfWork stored(s, kLogUnit);
      StoreAttachment(s, file);
      stored.Commit();
    } catch (const dac::EDBConnectionError&) {
      throw;
    } catch (const std::exception& e) {
      refused = e.what();
    }
    if (refused.empty()) {
      work.Commit();
      return final_answer;
    }
    // First in the text, so that a long outcome never cuts it off; the
    // reason without the statement.
    const std::string failure =
        "Error: no se guardó " + std::string(kLogName) + ": " + std::string(WithoutStatement(refused));
    request->Finish(db, final_answer, failure + " | " + info, more);
    work.Commit();
    eventlog::Log(std::string(kRef) + " " + s.EntityId() + ": request " + vid + " ended without its log " +
                      std::string(kLogName) + ": " + refused,
                  "Err");
    return final_answer;
  };

  if (type != "SI" && type != "PI") return close("Error: param0 SI/PI", "Error: param0 SI/PI");

  answer = OpenAttachments(s, q, vid, kRef);
  if (!IsOk(answer)) return answer;
  if (q.IsEmpty()) return close("Error: No recs attachments", "Error: No recs attachments");

  const bool per_concept = s.ParametersDatabaseRead("PurchasesSales", "Insert_XML_Transactions", "false") == "true";
  const std::string temp = s.KVXServerController != nullptr ? s.KVXServerController->TempDirectory : std::string();
  // The folders and files a request unpacks into, removed however its run
  // ends (a lost link that leaves it queued included).
  platform::TRemovedPaths made;
  int good = 0, bad = 0;
  std::string unpack_error;
  try {
    const std::string work = SafeJoinPath(temp, s.EntityId());
    std::filesystem::create_directories(work);
    for (q.First(); !q.Eof(); q.Next()) {
      const std::string id = Text(q, "Id");
      const std::string file_type = Text(q, "File_Type");
      const std::string file_name = Text(q, "File_Name");
      const std::string ext = UpperAZ(ExtractFileExt(file_name));
      std::vector<TWorkFile> files;
      if (file_type == "std" && ext == ".ZIP") {
        const std::string folder = SafeJoinPath(work, id);
        std::filesystem::create_directories(folder);
        made.paths.push_back(folder);
        const std::string archive_file = JoinPath(folder, id + ".zip");
        SaveAttachmentToFile(q, archive_file);
        auto archive = platform::ZipArchive::OpenFile(archive_file);
        log.push_back("Archivos procesados: " + std::to_string(archive->EntryCount()));
        for (size_t i = 0; i < archive->EntryCount(); ++i) {
          const std::string entry = archive->Entry(i).name;
          if (UpperAZ(ExtractFileExt(entry)) != ".XML") continue;
          log.push_back(BackslashName(entry));
          const std::string path = EntryPath(folder, entry);
          if (path.empty()) {
            files.push_back({"", BackslashName(entry), "Error: ruta no permitida en el archivo comprimido"});
            continue;
          }
          std::filesystem::create_directories(std::filesystem::path(path).parent_path());
          std::string bytes;
          archive->ReadEntry(i, 1 << 20, [&](const char* data, size_t size) { bytes.append(data, size); });
          platform::WriteWholeFile(path, bytes);
          files.push_back({path, BackslashName(entry), ""});
        }
        log.push_back("");
        archive.reset();
        std::filesystem::remove(archive_file);
      } else if (IsB64zXml(file_type, file_name)) {
        const std::string path = SafeJoinPath(work, id + ExtractFileExt(file_name));
        made.paths.push_back(path);
        SaveAttachmentToFile(q, path);
        files.push_back({path, file_name, ""});
      } else {
        continue;  // other kinds of attachment travel with the request untouched
      }

      for (const TWorkFile& f : files) {
        std::string one = f.refused;
        if (one.empty()) {
          try {
            const std::string text = NormalizeCrLf(DecodeTextFileBytes(platform::ReadWholeFile(f.path).value_or("")));
            if (text.find("cfdv32.xsd") != std::string::npos) {
              one = InsertRequestFile(*request, false, text, f.path, true);
            } else if (text.find("cfdv33.xsd") != std::string::npos) {
              one = InsertRequestFile(*request, true, text, f.path, !per_concept);
            } else {
              one = "Error: no es CFDI 3.2 ni 3.3";
            }
          } catch (const dac::EDBConnectionError&) {
            // No file's fault: the request waits, queued, for the next pass,
            // which counts the files converted so far as its own.
            throw;
          } catch (const std::exception& e) {
            one = "Error: " + std::string(WithoutStatement(e.what()));
          }
          std::error_code ignored;
          std::filesystem::remove(f.path, ignored);
        }
        if (IsOk(one)) {
          ++good;
          log.push_back(f.name + " OK");
        } else {
          ++bad;
          log.push_back(f.name + " Error: " + one);
          summary += ExtractFileName(f.name) + ": " + one + ", ";
        }
      }
    }
  } catch (const dac::EDBConnectionError&) {
    throw;
  } catch (const std::exception& e) {
    // An archive that cannot be unpacked ends the request, not the queue.
    unpack_error = "Error: " + std::string(WithoutStatement(e.what()));
  }
  if (!unpack_error.empty()) {
    log.push_back(unpack_error);
    return close(unpack_error, unpack_error + (summary.empty() ? "" : " " + summary));
  }
  log.push_back("Archivos correctos: " + std::to_string(good));
  log.push_back("Archivos erróneos: " + std::to_string(bad));
  return bad == 0 ? close("OK", "OK") : close("Error:", summary);
}

std::string TprocessCFDIs_to_SI_PI::Execute_EInvoices_Bulk_to_SI_PI() {
  std::vector<std::string> answers;
  for (const std::string& id : QueueIds(*FKVXUserSession,
                                        "SELECT [Id] FROM *database*.[electronic_invoice] WHERE [Type_Code] IN "
                                        "('ECfdi32In','ECfdi33In') AND [Status]=" +
                                            SQLLiteral(TElectronicInvoiceStatus::StampedAlternate) + " ORDER BY [Id]"))
    answers.push_back(Execute_EInvoices_to_SI_PI(id));
  return JoinAnswers(answers);
}

std::string TprocessCFDIs_to_SI_PI::Execute_EInvoices_to_SI_PI(const std::string& vid) {
  TKVXUserSession& s = *FKVXUserSession;
  dac::TUniQuery q;
  std::string answer = StatementsAnswer([&] {
    TStatements(s, kRef, TAnswerForm::Plain)
        .Select(q,
                "SELECT [Id],[Type_Code],[Company],[XML],[Source_Text] FROM *database*.[electronic_invoice] WHERE "
                "[Id]=" +
                    SQLLiteral(vid));
  });
  if (!IsOk(answer)) return answer;
  if (q.IsEmpty()) return "Error: No recs";
  const std::string type_code = Text(q, "Type_Code");
  const std::string company = Text(q, "Company");
  const std::string xml = Text(q, "XML");
  const std::string ini = Text(q, "Source_Text");

  const std::string temp = s.KVXServerController != nullptr ? s.KVXServerController->TempDirectory : std::string();
  platform::TRemovedPaths made;  // removed however the row's run ends
  try {
    const std::string file = SafeJoinPath(temp, s.EntityId() + s.NewId10() + ".xml");
    made.paths.push_back(file);
    // The registration sends the file's bytes: the stored text, as UTF-8
    // with its byte-order mark.
    platform::WriteWholeFile(file, "\xEF\xBB\xBF" + xml);
    answer = type_code == "ECfdi32In" ? CFDI_Insert32(company, "SI", xml, file, ini, false)
                                      : CFDI_Insert33(company, "SI", "*", xml, file, ini, false);
  } catch (const dac::EDBConnectionError&) {
    throw;  // the row waits at 71 for the next pass
  } catch (const std::exception& e) {
    answer = "Error: " + std::string(WithoutStatement(e.what()));
  }

  // The row is done once its document exists: made now, or made before
  // (found by the duplicate check). Otherwise it waits for the next run.
  const bool done = IsOk(answer) || answer.rfind("XML cargado previamente en documento ", 0) == 0 ||
                    answer.rfind("XML en documento no.", 0) == 0;
  dac::TUniQuery u;
  TStatements(s, kRef, TAnswerForm::Plain)
      .Execute(
          SQLUpdateStatement("electronic_invoice",
                             {done ? TSQLColumns::value_type{"Status", SQLLiteral(TElectronicInvoiceStatus::Stamped)}
                                   : TSQLColumns::value_type{"Last_Status_Info", SQLLiteral(answer)}},
                             "[Id]=" + SQLLiteral(vid)));
  return answer;
}

}  // namespace kvx::process::cfdis
