// The Halvorin cancellations: the stored CFDI that the client's workbooks
// ("Comprobantes", "Datos") and "~"-delimited texts name, marked cancelled
// in the request's company, each request whole or not at all. Nothing is
// asked of a stamping provider: the marks are the client's own record.
#include <optional>
#include <string>
#include <vector>

#include "addons/halvorin/addon_halvorin_processFiles.Layouts.h"
#include "addons/halvorin/addon_halvorin_processFiles.Run.h"
#include "addons/common/KVX.AttachmentSheets.h"
#include "base/KVX.Answer.h"
#include "base/KVX.Ini.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.ServerIni.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "platform/Data.VirtualTable.h"
#include "platform/Files.h"
#include "platform/ZipArchive.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.ProcessErrors.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Status.ElectronicInvoice.h"
#include "process/KVX.UnitOfWork.h"
#include "process/importer/KVX.LayoutArchive.h"

namespace kvx::addons {

namespace {

// Marks stored CFDI as cancelled from lists attached to a request. Two entries read workbooks
// through CancelFromSheets, by serie and folio or by fiscal UUID; the third reads text files and
// also stores the cancellation time and the request's id. All of them feed TMarks, which updates a
// CFDI only when the lookup finds exactly one and otherwise counts the item for the answer. An
// item without a single match therefore does not fail the request, while an unreadable file or an
// exceeded limit does. The text entry opens its own unit of work, whereas CancelFromSheets opens
// none.
constexpr char kSheetsReference[] = "Taddon_halvorin_processFiles";
constexpr char kTextReference[] = "Taddon_halvorin_processFiles CFDI_Cancel_TXT";
constexpr std::string_view kXlsOnly[] = {".XLS"};
constexpr std::string_view kTextOnly[] = {".TXT"};
// The "server.ini" [Limits] key of a text line's bytes.

// The CFDI a file names, counted: marked, not found, found more than once.
struct TMarks {
  // The counters hold the full totals, while each list keeps only the first five items as examples
  // for the answer.
  int marked = 0;
  std::vector<std::string> missing, twice;
  size_t missingCount = 0, twiceCount = 0;

  // Marks the one CFDI `where` finds, else counts `item`.
  void Mark(const process::TStatements& db, const std::string& where, const TSQLColumns& more,
            const std::string& item) {
    // Two ids are enough to tell one match from several, hence LIMIT 2. The lookup does not filter
    // on Status, so a CFDI that is already cancelled, or is named twice in the files, is updated
    // and counted again.
    const std::vector<std::string> ids =
        db.SelectIds("SELECT [Id] FROM *database*.[electronic_invoice] WHERE " + where + " LIMIT 2");
    if (ids.size() != 1) {
      const bool none = ids.empty();
      // The counter rises for every item, but the item is stored only while the count before it
      // was below five. The sixth missing CFDI raises missingCount to 6 and leaves the list at
      // five.
      if ((none ? missingCount++ : twiceCount++) < 5) (none ? missing : twice).push_back(item);
      return;
    }
    TSQLColumns columns{{"Status", SQLLiteral(process::TElectronicInvoiceStatus::Cancelled)}};
    columns.insert(columns.end(), more.begin(), more.end());
    db.Execute(SQLUpdateStatement("electronic_invoice", columns, "[Id]=" + SQLLiteral(ids.front())));
    ++marked;
  }
  std::string Answer() const {
    std::string answer = "OK: " + std::to_string(marked) + " CFDI cancelados";
    auto named = [&](const char* what, size_t count, const std::vector<std::string>& items) {
      if (!count) return;
      answer += "; " + std::to_string(count) + " " + what + " (";
      for (size_t n = 0; n < items.size(); ++n) answer += (n ? ", " : "") + items[n];
      // The ellipsis shows that items were left out: seven missing give "; 7 sin CFDI de la
      // empresa (a, b, c, d, e, ...)", while three are listed in full.
      answer += count > items.size() ? ", ...)" : ")";
    };
    named("sin CFDI de la empresa", missingCount, missing);
    named("con más de un CFDI", twiceCount, twice);
    return answer;
  }
};

// The road's invalid-archive answer made plain when the attachment is a
// zip archive holding no entry of the kind asked for.
bool AttachmentIsZip(TKVXUserSession& s, const process::TStatements& db, const std::string& vid) {
  // Opening the archive is the whole test, and the opened object is dropped at once. A refusal
  // while fetching the attachment also counts as not a zip, so the caller keeps its first message;
  // other exceptions pass through.
  try {
    platform::ZipArchive::OpenMemory(
        process::importer::LayoutAttachment(db, vid, process::importer::LayoutLimitsOf(s)));
    return true;
  } catch (const process::ERefusal&) {
    return false;
  } catch (const platform::ZipError&) {
    return false;
  }
}

}  // namespace

std::string Taddon_halvorin_processFiles::CFDI_Cancel_QMR(const std::string& vid) {
  return LoadRequest(vid, [&](const std::string& company) { return CancelFromSheets(vid, company, false); });
}

std::string Taddon_halvorin_processFiles::CFDI_Cancel_Vendor(const std::string& vid) {
  return LoadRequest(vid, [&](const std::string& company) { return CancelFromSheets(vid, company, true); });
}

// With `vendor` set, the sheet "Datos" is read and a CFDI is found by UUID; without it, the sheet
// "Comprobantes" is read and the key is serie, folio and the company's own tax id as sender. Marks
// are executed row by row, so an error in a later book is returned after earlier books were
// marked, and undoing those falls to the caller.
std::string Taddon_halvorin_processFiles::CancelFromSheets(const std::string& vid, const std::string& company,
                                                           bool vendor) {
  TKVXUserSession& s = *FKVXUserSession;
  const process::TStatements db(s, kSheetsReference, process::TAnswerForm::Plain);
  const std::string sheetName = vendor ? "Datos" : "Comprobantes";

  // The company's RFC issued the CFDI of its own list.
  std::string taxId;
  if (!vendor) {
    dac::TUniQuery q;
    db.Select(q, "SELECT [Tax_Id] FROM *database*.[legal_entities] WHERE [Id]=" + SQLLiteral(company));
    if (q.IsEmpty()) return "Error: la empresa " + company + " no existe";
    taxId = process::fields::Text(q, "Tax_Id");
  }

  common::TAttachmentSheets road(s);
  std::vector<common::TAttachmentWorkbook> books;
  try {
    books = road.ExtractAttachmentSheets(vid, kXlsOnly, kSheetsReference);
  } catch (const process::ERefusal& e) {
    // Only the general invalid-archive text is replaced, and only when the attachment does open as
    // a zip; other refusals are returned unchanged.
    if (e.what() == std::string(common::kInvalidZip) && AttachmentIsZip(s, db, vid))
      return "Error: el archivo ZIP no contiene libros .xls";
    return e.what();
  }

  const server_ini::LayoutLimits limits = process::importer::LayoutLimitsOf(s);
  uint64_t records = 0;
  TMarks marks;
  for (const common::TAttachmentWorkbook& book : books) {
    const std::string where = "Error: libro " + book.name + ", hoja '" + sheetName + "'";
    dac::TVirtualTable rows;
    if (const std::string opened = ConnectFile(book.path, sheetName, rows); !IsExactlyOk(opened))
      return where + ": no se puede leer (" + opened + ")";
    // The count runs over all books, so the limit holds for the request as a whole: with a limit
    // of 1000, two books of 600 records fail at the second. The check comes before any row of the
    // current book is marked.
    records += static_cast<uint64_t>(rows.RecordCount());
    if (records > limits.rows)
      return "Error: la solicitud pasa de " + std::to_string(limits.rows) + " renglones (LayoutMaxRows)";
    // The vendor sheet needs no serie, so -1 there means unused, while for the other sheet a
    // negative index means the column is missing. When both columns are missing the message names
    // the folio.
    const int serie = vendor ? -1 : HalvorinFieldOf(rows, "serie");
    const int folio = HalvorinFieldOf(rows, vendor ? "folio fiscal" : "folio");
    if (folio < 0 || (!vendor && serie < 0))
      return where + ": falta la columna '" + (folio < 0 ? (vendor ? "folio fiscal" : "folio") : "serie") + "'";
    int record = 0;
    for (rows.First(); !rows.Eof(); rows.Next()) {
      ++record;
      const std::string item = book.name + " registro " + std::to_string(record);
      const std::string key(TrimControls(rows.Fields(folio).AsString()));
      if (vendor) {
        marks.Mark(db, "[Company]=" + SQLLiteral(company) + " AND [UUID]=" + SQLLiteral(key), {}, item);
        continue;
      }
      // The folio is the CFDI's number: one that is no whole number names none.
      const std::optional<int64_t> number = ParseWholeNumber<int64_t>(key);
      const std::string series(TrimControls(rows.Fields(serie).AsString()));
      // A folio that is no whole number is compared as [Number]=NULL, which SQL never holds true.
      // Mark then finds no id and counts the row as missing, so "A12" shows up in the answer
      // instead of being dropped silently.
      marks.Mark(db,
                 "[Company]=" + SQLLiteral(company) + " AND [Serie]=" + SQLLiteral(series) + " AND [Number]=" +
                     (number ? SQLLiteral(*number) : std::string("NULL")) + " AND [Sender_TaxId]=" + SQLLiteral(taxId),
                 {}, item);
    }
  }
  return marks.Answer();
}

std::string Taddon_halvorin_processFiles::CFDI_Cancel_TXT(const std::string& Process_Id) {
  TKVXUserSession& s = *FKVXUserSession;
  const process::TStatements db(s, kTextReference, process::TAnswerForm::Plain);
  const std::optional<process::TRequest> request = process::TRequest::Read(db, Process_Id);
  if (!request) return "Error: No recs";
  const std::string company = request->Company();

  // The lambda reports failures as text, and that text alone decides below between commit and
  // rollback. It must therefore begin with "OK" only when every file was read to its end.
  auto cancel = [&]() -> std::string {
    common::TAttachmentSheets road(s);
    std::vector<common::TAttachmentWorkbook> texts;
    try {
      texts = road.ExtractAttachmentSheets(Process_Id, kTextOnly, kTextReference);
    } catch (const process::ERefusal& e) {
      if (e.what() != std::string(common::kInvalidZip)) return e.what();
      return AttachmentIsZip(s, db, Process_Id) ? "Error desconocido: el archivo ZIP no contiene archivos .TXT"
                                                : "Archivo Inválido...";
    }
    const server_ini::LayoutLimits layout = process::importer::LayoutLimitsOf(s);
    THalvorinTextLimits limits;
    limits.lines = layout.rows;
    const std::string dir = s.KVXServerController ? s.KVXServerController->ConfigDirectory : std::string();
    // Without a server controller the directory is empty, and the path of the ini file is built
    // from that.
    limits.lineBytes = server_ini::ReadTextMaxLineBytes(server_ini::ServerIniPath(dir));

    TMarks marks;
    for (const common::TAttachmentWorkbook& text : texts) {
      const THalvorinCancelText file =
          ReadHalvorinCancelText(platform::ReadRegularFile(text.path, 1LL << 40).bytes, limits);
      // One refused file ends the whole request. Files before it have already been marked, and the
      // rollback below takes those marks back.
      if (!file.refused.empty()) return "Error: No se puede cargar el archivo " + text.name + ", " + file.refused;
      // Besides the status, each mark stores the line's own cancellation time and puts the
      // request's id in Cancel_User_Id, which leads from the CFDI back to the request.
      for (const THalvorinCancelLine& line : file.lines)
        marks.Mark(db, "[UUID]=" + SQLLiteral(line.uuid) + " AND [Company]=" + SQLLiteral(company),
                   {{"Cancel_DateTime", SQLDateTimeLiteral(line.cancelled)},
                    {"Cancel_User_Id", SQLLiteral(Process_Id)}},
                   text.name + " línea " + std::to_string(line.line));
    }
    return marks.Answer();
  };

  // The marks land with the driver's "OK" on the request, or not at all.
  std::string answer;
  {
    process::TUnitOfWork work(s, "halvorin_cancel_txt");
    answer = process::GuardRow(cancel);
    // The test is IsOk and not IsExactlyOk, because a good answer carries text after the "OK",
    // such as "OK: 3 CFDI cancelados".
    if (IsOk(answer)) {
      work.Commit();
      return answer;
    }
    work.Rollback();
  }
  // The failure is recorded only after the unit of work has been rolled back and its block left.
  // Written inside it, the request's answer would be undone together with the marks.
  request->Finish(db, answer);
  return answer;
}

}  // namespace kvx::addons
