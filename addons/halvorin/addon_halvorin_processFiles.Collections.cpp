// The Halvorin collections: the CFDI of each paid invoice journal carried to
// the staged lines of the clearing journal that settled it, as the client's
// workbooks pair them ("documentno", "clrng doc."), in the request's company
// and whole or not at all.
#include <optional>
#include <string>
#include <vector>

#include "addons/halvorin/addon_halvorin_processFiles.Run.h"
#include "addons/common/KVX.AttachmentSheets.h"
#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "platform/Data.VirtualTable.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.ProcessErrors.h"

namespace kvx::addons {

namespace {

// Pairs paid invoices with the journals that settled them and copies the invoice's CFDI data onto
// the settling journal's staged lines. Each workbook record gives two journal numbers: the first
// leads to CFDI UUIDs and from there to the stored invoices, the second to the lines to be
// written. Lines that already carry a CFDI keep it, but are still tied to this request and passed
// on to CFDI_Update_transaction. Records that lead to no CFDI are counted and reported and do not
// stop the load, while an unreadable book or a bad first record does.
constexpr char kReference[] = "Taddon_halvorin_processFiles CFDI_Update_Collect";
// A staged line's status: waiting (10), written to the ledger (70), and
// carried a collection's CFDI (11).
constexpr int kLineWaiting = 10, kLineWritten = 70, kLineCollected = 11;
// How many passed-over records the answer names; the rest are only counted.
constexpr size_t kNamed = 5;

// The values of one CFDI as they are written to the lines. A missing total is held as zero, and a
// missing or zero exchange rate as 1.
struct TInvoice {
  std::string uuid, taxId, currency;
  Currency total, exchange;
};

}  // namespace

std::string Taddon_halvorin_processFiles::CFDI_Update_Collect(const std::string& vId) {
  return LoadRequest(vId, [&](const std::string& company) { return LoadCollections(vId, company); });
}

// Lines are updated as the records are read and no unit of work is opened here, so an error in a
// later book is returned after earlier ones have been written. Undoing them falls to the caller.
std::string Taddon_halvorin_processFiles::LoadCollections(const std::string& vid, const std::string& company) {
  TKVXUserSession& s = *FKVXUserSession;
  const process::TStatements db(s, kReference, process::TAnswerForm::Plain);

  common::TAttachmentSheets road(s);
  std::vector<common::TAttachmentWorkbook> books;
  try {
    books = road.ExtractAttachmentSheets(vid, common::kWorkbookExtensions, kReference);
  } catch (const process::ERefusal& e) {
    return e.what();
  }

  int carried = 0;
  size_t passedCount = 0;
  std::string passed;
  auto passOver = [&](const std::string& item) {
    if (passedCount++ < kNamed) passed += (passed.empty() ? "" : ", ") + item;
  };
  for (const common::TAttachmentWorkbook& book : books) {
    if (!road.ConnectXLS(book.path)) return "No se puede abrir el archivo de Excel " + book.name;
    dac::TVirtualTable sheet;
    const std::string read = road.FillDatasetXLS(true, sheet, "", 0);
    if (!IsExactlyOk(read)) return read;
    const int document = HalvorinFieldOf(sheet, "documentno"), clearing = HalvorinFieldOf(sheet, "clrng doc.");
    // A column that is not in the sheet reads as empty text. Without 'documentno' the first record
    // is then refused as a format error; without 'clrng doc.' every record that has a number is
    // passed over.
    auto text = [&](int field) { return field < 0 ? std::string() : std::string(TrimControls(sheet.Fields(field).AsString())); };
    int record = 0;
    for (sheet.First(); !sheet.Eof(); sheet.Next()) {
      ++record;
      const std::string number = text(document), clearingNumber = text(clearing);
      // An empty number in the first record is taken as a wrong layout and ends the load. In later
      // records it is skipped without being counted, which lets blank or total rows follow the
      // data.
      if (number.empty()) {
        if (record == 1) return "Error en formato archivo: libro " + book.name + ", el primer registro no tiene 'documentno'";
        continue;
      }
      const std::string item = book.name + " registro " + std::to_string(record);
      // A row without its clearing journal names no lines.
      if (clearingNumber.empty()) {
        passOver(item + " sin 'clrng doc.'");
        continue;
      }
      // The lines of one journal can share a CFDI, so DISTINCT keeps it from being carried once
      // per line. The order by UUID settles which CFDI comes first, and that one fills the lines
      // that are still blank.
      const std::vector<std::string> uuids = db.SelectIds(
          "SELECT DISTINCT [UUID_CFDI] FROM *database*.[gl_journals_import_detail] WHERE [Company]=" +
          SQLLiteral(company) + " AND [NumUnidenPol]=" + SQLLiteral(number) +
          " AND [UUID_CFDI] IS NOT NULL AND [UUID_CFDI]<>'' ORDER BY [UUID_CFDI]");
      // This tells whether a stored CFDI was found, not whether a line was written: a record whose
      // clearing journal has no lines is not reported as passed over.
      bool any = false;
      for (const std::string& uuid : uuids) {
        dac::TUniQuery q;
        db.Select(q, "SELECT [UUID], [Receptor_TaxId], [Total_Amount], [Currency_Id], [Currency_Exchange] FROM "
                     "*database*.[electronic_invoice] WHERE [Company]=" +
                         SQLLiteral(company) + " AND [UUID]=" + SQLLiteral(uuid) + " ORDER BY [Id] LIMIT 1");
        if (q.IsEmpty()) continue;
        any = true;
        const Currency exchange =
            process::fields::IsNull(q, "Currency_Exchange") ? Currency() : process::fields::Amount(q, "Currency_Exchange");
        const TInvoice cfdi{process::fields::Text(q, "UUID"), process::fields::Text(q, "Receptor_TaxId"),
                            process::fields::Text(q, "Currency_Id"),
                            process::fields::IsNull(q, "Total_Amount") ? Currency() : process::fields::Amount(q, "Total_Amount"),
                            exchange.IsZero() ? Currency::FromInt(1) : exchange};

        dac::TUniQuery lines;
        // The lines are read again for each CFDI, so the second one sees what the first has
        // written. For a journal with CFDI A and B, A fills the blank lines, and B finds them
        // filled and leaves their CFDI columns alone.
        db.Select(lines, "SELECT [Id], [UUID_CFDI], [TipCamb_CFDI], [Status] FROM "
                         "*database*.[gl_journals_import_detail] WHERE [Company]=" +
                             SQLLiteral(company) + " AND [NumUnidenPol]=" + SQLLiteral(clearingNumber) + " ORDER BY [Id]");
        for (lines.First(); !lines.Eof(); lines.Next()) {
          const std::string line = process::fields::Text(lines, "Id");
          // A line that already has a CFDI passes on its own stored rate, or zero if it has none;
          // the invoice's rate replaces it only when this CFDI is written to the line.
          Currency rate = process::fields::IsNull(lines, "TipCamb_CFDI") ? Currency()
                                                                          : process::fields::Amount(lines, "TipCamb_CFDI");
          TSQLColumns columns;
          if (TrimControls(process::fields::Text(lines, "UUID_CFDI")).empty()) {
            columns = {{"UUID_CFDI", SQLLiteral(cfdi.uuid)},
                       {"RFC_CFDI", SQLLiteral(cfdi.taxId)},
                       {"MontoTotal_CFDI", SQLLiteral(cfdi.total)},
                       {"Moneda_CFDI", SQLLiteral(cfdi.currency)},
                       {"TipCamb_CFDI", SQLLiteral(cfdi.exchange)}};
            rate = cfdi.exchange;
          }
          columns.emplace_back("Process_Id", SQLLiteral(vid));
          const int64_t status = process::fields::Whole(lines, "Status");
          // Only a waiting or written line moves to collected. Any other status stays as it is,
          // including a line that an earlier CFDI of the same record has already moved.
          if (status == kLineWaiting || status == kLineWritten) columns.emplace_back("Status", SQLLiteral(kLineCollected));
          db.Execute(SQLUpdateStatement("gl_journals_import_detail", columns, "[Id]=" + SQLLiteral(line)));
          CFDI_Update_transaction(line, cfdi.uuid, cfdi.taxId, cfdi.total, cfdi.currency, rate, vid);
          // Counts pairs of line and CFDI rather than distinct lines: two CFDI over three lines
          // add 6.
          ++carried;
        }
      }
      if (!any) passOver(item + " (" + number + ") sin CFDI");
    }
  }
  std::string answer = "OK: " + std::to_string(carried) + " líneas";
  if (passedCount)
    answer += "; " + std::to_string(passedCount) + " registros sin efecto (" + passed +
              (passedCount > kNamed ? ", ...)" : ")");
  return answer;
}

}  // namespace kvx::addons
