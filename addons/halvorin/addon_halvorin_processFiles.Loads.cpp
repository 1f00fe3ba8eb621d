// The Halvorin loads of the client's workbooks into staging: the frame every
// load shares (one transaction with its request's outcome, a file loaded
// once per company and kind) and the CFDI reference lists.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "addons/halvorin/addon_halvorin_processFiles.Run.h"
#include "addons/common/KVX.AttachmentSheets.h"
#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "base/KVX.Xls.h"
#include "core/KVX.Paths.h"
#include "core/KVX.Text.h"
#include "platform/Crypto.h"
#include "platform/Data.UniQuery.h"
#include "platform/Data.VirtualTable.h"
#include "platform/Files.h"
#include "platform/workbook/Workbook.h"
#include "process/KVX.EventLog.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.ProcessErrors.h"
#include "process/KVX.RequestFrame.h"

namespace kvx::addons {

namespace {

// Copies the rows of a client's workbook into staging and remembers each loaded file by the
// SHA-256 of its content. The two request entry points differ only in the list they name; both
// pass LoadRefList to the LoadRequest frame. LoadRefList looks for an earlier load before its
// first insert, then writes the rows, and records the file last. The digest, check and record
// steps also exist as free functions, for loads that choose their own kind. ConnectFile stands
// apart: it imports one sheet into a table and touches no staging table itself.
constexpr char kReference[] = "Taddon_halvorin_processFiles";

// Two lowercase digits per byte, high half first: 0x4F gives "4f", so a SHA-256 digest of 32 bytes
// gives 64 characters. The loop reads unsigned char because a signed one would turn bytes from
// 0x80 up into negative indexes.
std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) out += kDigits[c >> 4], out += kDigits[c & 15];
  return out;
}

// The text the front end shows for a file loaded before (as written).
std::string LoadedBefore(const std::string& name) { return "Archivo: " + name + " Cargado Previamnete"; }

}  // namespace

// The callback receives only the company of the request's row, so a load that also needs the
// request's id has to capture it, as both entry points do.
std::string Taddon_halvorin_processFiles::LoadRequest(
    const std::string& vid, const std::function<std::string(const std::string& company)>& load) {
  TKVXUserSession& s = *FKVXUserSession;
  const process::TStatements db(s, kReference, process::TAnswerForm::Plain);
  // The row its caller names, at any status. The load's rows and its
  // outcome land together; a refused or failed load leaves nothing but its
  // outcome.
  static const process::TRequestSelection kNamedRow{"", {}};
  static const process::TRequestFrame kFrame{"halvorin_load", process::TFinishFields::All, {},
                                             process::TOutcomeLanding::AloneAfterRollback};
  const std::optional<std::string> answer = process::RunRequest(
      s, db, vid, kNamedRow, kFrame, [&](const process::TRequest& request) { return load(request.Company()); });
  return answer ? *answer : "Error: No recs";
}

std::string Taddon_halvorin_processFiles::Xls_LoadAndFill_xx_RefCfdi(const std::string& vid) {
  return LoadRequest(vid, [&](const std::string& company) { return LoadRefList(vid, company, THalvorinRefList::Issued); });
}

std::string Taddon_halvorin_processFiles::Xls_LoadAndFill_xx_RefCfdiEg(const std::string& vid) {
  return LoadRequest(vid,
                     [&](const std::string& company) { return LoadRefList(vid, company, THalvorinRefList::Received); });
}

// Returns "OK" or the text that says why nothing was loaded. It opens no transaction of its own
// and relies on LoadRequest to undo rows already inserted when a later one is refused.
std::string Taddon_halvorin_processFiles::LoadRefList(const std::string& vid, const std::string& company,
                                                      THalvorinRefList list) {
  TKVXUserSession& s = *FKVXUserSession;
  const process::TStatements db(s, kReference, process::TAnswerForm::Plain);
  // Read once, so that all rows of a load and its xx_loaded_files record carry the same time.
  const TDateTime started = s.Now();
  // Stored in Tipo and also made part of the loaded file's Kind ("xx_refcfdi EM"), so the digest
  // check for one list does not see loads of the other.
  const std::string kind = list == THalvorinRefList::Issued ? "EM" : "RE";

  common::TAttachmentSheets road(s);
  std::vector<common::TAttachmentWorkbook> books;
  // Only a refusal becomes an answer here; other exceptions pass on to the frame.
  try {
    books = road.ExtractAttachmentSheets(vid, common::kWorkbookExtensions, kReference);
  } catch (const process::ERefusal& e) {
    return e.what();
  }
  // The list is the archive's first workbook; its rows keep the stored
  // file's name.
  const common::TAttachmentWorkbook& book = books.front();
  dac::TUniQuery attachment;
  db.Select(attachment, "SELECT [File_Name] FROM *database*.[attachments] WHERE [Link_Id]=" + SQLLiteral(vid) +
                            " ORDER BY [Id] LIMIT 1");
  std::string name = ExtractFileName(process::fields::Text(attachment, "File_Name"));
  if (name.empty()) name = book.name;
  // Cut before the name is searched for, because ArchivoOrigen holds the cut name: a search with
  // the full text would miss an earlier load of a long name.
  if (Utf8Left(name, kHalvorinTextColumn).size() != name.size()) name = Utf8Left(name, kHalvorinTextColumn);

  if (!road.ConnectXLS(book.path)) return "No se puede abrir el archivo: " + name;
  dac::TVirtualTable sheet;
  const std::string read = road.FillDatasetXLS(true, sheet, "", 0);
  if (!IsExactlyOk(read)) return read;

  // A file is loaded once per company and list: by its content, and the
  // received list also by its name.
  const std::string digest = Hex(platform::Digest(platform::ReadRegularFile(book.path, 1LL << 40).bytes,
                                                  platform::HashAlg::Sha256));
  // A corrected workbook sent again under its old name is therefore refused for the received list
  // once rows of that name exist, while the issued list takes it because its digest is new.
  if (list == THalvorinRefList::Received &&
      !db.SelectIds("SELECT [Id] FROM *database*.[xx_refcfdi] WHERE [ArchivoOrigen]=" + SQLLiteral(name) +
                    " LIMIT 1")
           .empty())
    return LoadedBefore(name);
  if (!db.SelectIds("SELECT [Id] FROM *database*.[xx_loaded_files] WHERE [Kind]=" + SQLLiteral("xx_refcfdi " + kind) +
                    " AND [Company]=" + SQLLiteral(company) + " AND [Sha256]=" + SQLLiteral(digest) + " LIMIT 1")
           .empty())
    return LoadedBefore(name);

  // Collected in column order, the same order as the cells below, so that headers[c] names the
  // column of cells[c].
  std::vector<std::string> headers;
  for (int c = 0; c < sheet.FieldCount(); ++c) headers.push_back(sheet.Fields(c).FieldName());
  int record = 0;
  for (sheet.First(); !sheet.Eof(); sheet.Next()) {
    // Counted from 1 over the dataset's rows: a refusal in the third one reads "registro 3".
    ++record;
    std::vector<std::string> cells;
    for (int c = 0; c < sheet.FieldCount(); ++c) cells.push_back(sheet.Fields(c).AsString());
    THalvorinRecord row = RefCfdiRecord(list, headers, cells);
    // One refused row ends the whole load, even when earlier rows are already inserted.
    if (!row.refused.empty())
      return "Error: libro " + book.name + ", registro " + std::to_string(record) + ", " + row.refused;
    // These columns come from the load, not from the workbook. The values are placed in the
    // statement as SQL text, so each must go through a literal function first.
    row.columns.emplace_back("Id", SQLLiteral(s.NewId10()));
    row.columns.emplace_back("Tipo", SQLLiteral(kind));
    row.columns.emplace_back("ArchivoOrigen", SQLLiteral(name));
    row.columns.emplace_back("FechaProceso", SQLDateTimeLiteral(started));
    db.Execute(SQLInsertStatement("xx_refcfdi", row.columns));
  }
  // Written after the rows and in their transaction: a load that is rolled back leaves no record,
  // and the same file can be tried again. A sheet without rows is recorded too, and answers "OK".
  db.Execute(SQLInsertStatement("xx_loaded_files", {{"Id", SQLLiteral(s.NewId10())},
                                                    {"Kind", SQLLiteral("xx_refcfdi " + kind)},
                                                    {"Company", SQLLiteral(company)},
                                                    {"File_Name", SQLLiteral(name)},
                                                    {"Sha256", SQLLiteral(digest)},
                                                    {"Link_Id", SQLLiteral(vid)},
                                                    {"Loaded_DateTime", SQLDateTimeLiteral(started)}}));
  return "OK";
}

// Depends on the content alone, so a renamed copy has the same digest. It must stay the same
// computation as in LoadRefList, or the two would no longer recognise each other's records.
std::string HalvorinFileDigest(const std::string& path) {
  return Hex(platform::Digest(platform::ReadRegularFile(path, 1LL << 40).bytes, platform::HashAlg::Sha256));
}

// Only reads. The kind is compared as a whole, so the caller must pass the same text here and to
// HalvorinRecordLoad.
bool HalvorinLoadedBefore(const process::TStatements& db, const std::string& kind, const std::string& company,
                          const std::string& digest) {
  return !db.SelectIds("SELECT [Id] FROM *database*.[xx_loaded_files] WHERE [Kind]=" + SQLLiteral(kind) +
                       " AND [Company]=" + SQLLiteral(company) + " AND [Sha256]=" + SQLLiteral(digest) + " LIMIT 1")
              .empty();
}

// Call it after the load's rows are written and in the same transaction, so that a failed load is
// not remembered as done. The time is that of this call, not of the load's start as in
// LoadRefList.
void HalvorinRecordLoad(TKVXUserSession& s, const process::TStatements& db, const std::string& kind,
                        const std::string& company, const std::string& name, const std::string& digest,
                        const std::string& vid) {
  db.Execute(SQLInsertStatement("xx_loaded_files", {{"Id", SQLLiteral(s.NewId10())},
                                                    {"Kind", SQLLiteral(kind)},
                                                    {"Company", SQLLiteral(company)},
                                                    {"File_Name", SQLLiteral(Utf8Left(name, kHalvorinTextColumn))},
                                                    {"Sha256", SQLLiteral(digest)},
                                                    {"Link_Id", SQLLiteral(vid)},
                                                    {"Loaded_DateTime", SQLDateTimeLiteral(s.Now())}}));
}

// Gives other files the wording of LoadedBefore, which the unnamed namespace keeps local.
std::string HalvorinLoadedBeforeAnswer(const std::string& name) { return LoadedBefore(name); }

// Only the header is normalised, so the name must be passed in lower case and trimmed: the header
// "FOLIO" is found as "folio", but never as "Folio". The first of several equal headers wins; -1
// means none.
int HalvorinFieldOf(dac::TVirtualTable& rows, std::string_view name) {
  for (int c = 0; c < rows.FieldCount(); ++c)
    if (LowerAZ(TrimControls(rows.Fields(c).FieldName())) == name) return c;
  return -1;
}

// The caller gets one fixed error text for every failure; the actual cause goes only to the event
// log.
std::string Taddon_halvorin_processFiles::ConnectFile(const std::string& Filename, const std::string& sheetName,
                                                      dac::TVirtualTable& rows) {
  std::string cause;
  try {
    std::unique_ptr<workbook::Workbook> book = workbook::Workbook::Open(Filename);
    // Open can report failure by a null pointer or by an exception; both end in the same log
    // entry.
    if (!book) {
      cause = "no es un libro";
    } else {
      cause = ImportSheetToDataset(false, rows, *book, sheetName, 0);
      if (IsExactlyOk(cause)) return "OK";
    }
  } catch (const std::exception& e) {
    cause = ExceptionClassName(e) + " " + e.what();
  }
  // Logs the file's name without its folder.
  eventlog::Log(FKVXUserSession->EntityId() + ": ConnectFile " + ExtractFileName(Filename) + " [" + sheetName +
                    "]: " + cause,
                "Err");
  return "error connection to db";
}

}  // namespace kvx::addons
