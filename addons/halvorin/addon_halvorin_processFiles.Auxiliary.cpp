// The Halvorin journal import load: the client's ledger auxiliaries staged
// as journal lines of its company, linked to its CFDI by document number.
#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "addons/halvorin/addon_halvorin_processFiles.Run.h"
#include "addons/common/KVX.AttachmentSheets.h"
#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Paths.h"
#include "core/KVX.Text.h"
#include "platform/Crypto.h"
#include "platform/Data.UniQuery.h"
#include "platform/Files.h"
#include "platform/workbook/Workbook.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.ProcessErrors.h"
#include "process/importer/KVX.LayoutArchive.h"

namespace kvx::addons {

namespace {

// Turns the workbooks attached to a request into rows of `gl_journals_import_master` and
// `gl_journals_import_detail`. LoadAuxiliaries gets the company through LoadRequest, reads its tax
// id, accounts and posting keys into one TCompanyBooks, and consults that copy for every sheet
// row. A row goes from cells matched to headers, through AuxiliaryLine, to a column list that
// grows with the debit or credit side, the CFDI and the foreign invoice before it is inserted. The
// digest is looked up before a workbook is staged and recorded after its last row, so an entry in
// `xx_loaded_files` stands for a sheet read to its end.
constexpr char kReference[] = "Taddon_halvorin_processFiles Insert Auxiliary";
// Both the lookup and the record in `xx_loaded_files` use this value. Changing it would make
// workbooks loaded earlier look new.
constexpr char kKind[] = "gl_journals_import";
// The rows without a known posting key that an answer names.
constexpr int kNamedUnknownKeys = 5;

// Two lower-case digits per byte, high half first: the byte 175 gives 10 and 15, so "af". The text
// is compared with stored digests, so its case and order must stay as they are.
std::string HexDigest(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : platform::Digest(bytes, platform::HashAlg::Sha256)) out += kDigits[c >> 4], out += kDigits[c & 15];
  return out;
}

// The company's tables the lines are decided by, read once per request.
struct TCompanyBooks {
  std::string taxId;
  std::map<std::string, std::pair<std::string, std::string>> accounts;  // lower-cased Id: user fields 1 and 2
  std::map<std::string, bool> keys;                                      // lower-cased Id: a credit key
  std::vector<std::string> foreignAccounts;
};

// A company without a legal entity row ends the load with an exception, while missing accounts or
// keys just leave their maps empty. The one query object serves all three selects, so the tax id
// is copied out before the next select replaces it.
TCompanyBooks ReadBooks(TKVXUserSession& s, const process::TStatements& db, const std::string& company) {
  TCompanyBooks b;
  dac::TUniQuery q;
  db.Select(q, "SELECT [Tax_Id] FROM *database*.[legal_entities] WHERE [Id]=" + SQLLiteral(company));
  if (q.IsEmpty()) throw process::ELookupFailed("la empresa " + company + " no existe");
  b.taxId = process::fields::Text(q, "Tax_Id");
  db.Select(q, "SELECT [Id], [User_Field1], [User_Field2] FROM *database*.[gl_accounts] WHERE [Company]=" +
                   SQLLiteral(company));
  for (q.First(); !q.Eof(); q.Next()) {
    // A blank user field becomes "0", so Linked compares plain "0" and "1" and needs no case for
    // empty text.
    auto field = [&](const char* f) {
      const std::string v(TrimControls(process::fields::Text(q, f)));
      return v.empty() ? std::string("0") : v;
    };
    b.accounts[LowerAZ(process::fields::Text(q, "Id"))] = {field("User_Field1"), field("User_Field2")};
  }
  db.Select(q, "SELECT [Id], [Credito] FROM *database*.[xx_posting_keys] WHERE [Company]=" + SQLLiteral(company));
  // A Null `Credito` counts as a credit key; only a stored 0 makes a debit key.
  for (q.First(); !q.Eof(); q.Next())
    b.keys[LowerAZ(process::fields::Text(q, "Id"))] =
        process::fields::IsNull(q, "Credito") || process::fields::Whole(q, "Credito") != 0;
  b.foreignAccounts = SplitList(s.ParametersDatabaseReadAsIs(kHalvorinSection, "ForeignInvoiceAccounts", "440010,440310"));
  return b;
}

// Whether a line that found its CFDI is linked to it: unless its account
// says never (user fields "1" and "0"), or only for credit keys ("1" and
// "1", a known debit key not linked).
bool Linked(const TCompanyBooks& b, const THalvorinAuxLine& line) {
  // An account the company does not have sets no restriction, so its line is linked.
  const auto account = b.accounts.find(LowerAZ(line.account));
  if (account == b.accounts.end()) return true;
  const auto& [uf1, uf2] = account->second;
  if (uf1 == "1" && uf2 == "0") return false;
  if (uf1 == "1" && uf2 == "1") {
    // With "1" and "1" an unknown key still links; only a key known as debit stops it. Other
    // pairs, such as "0" and "1", fall through to linked.
    const auto key = b.keys.find(LowerAZ(line.key));
    if (key != b.keys.end() && !key->second) return false;
  }
  return true;
}

}  // namespace

std::string Taddon_halvorin_processFiles::Xls_LoadAndFill_GlJournalsImport(const std::string& vid) {
  return LoadRequest(vid, [&](const std::string& company) { return LoadAuxiliaries(vid, company); });
}

// Works workbook by workbook and returns the answer text; the first refusal ends the whole request
// with its "Error: ..." text. Unknown posting keys are no refusal: such rows are staged without a
// side and named in the final answer.
std::string Taddon_halvorin_processFiles::LoadAuxiliaries(const std::string& vid, const std::string& company) {
  TKVXUserSession& s = *FKVXUserSession;
  const process::TStatements db(s, kReference, process::TAnswerForm::Plain);
  const std::optional<process::TRequest> request = process::TRequest::Read(db, vid);
  if (!request) return "Error: No recs";
  const TCompanyBooks books = ReadBooks(s, db, company);

  common::TAttachmentSheets road(s);
  std::vector<common::TAttachmentWorkbook> workbooks;
  // A refusal from the extraction becomes the answer itself; other exceptions leave this method.
  try {
    workbooks = road.ExtractAttachmentSheets(vid, common::kWorkbookExtensions, kReference);
  } catch (const process::ERefusal& e) {
    return e.what();
  }

  // The spreadsheet requests' limits: rows of all workbooks, columns of a
  // sheet.
  const server_ini::LayoutLimits limits = process::importer::LayoutLimitsOf(s);
  // Runs across all workbooks, since the row limit is for the request and not for one sheet.
  int lines = 0;
  // The rows whose posting key is unknown: the first five named by workbook,
  // the rest counted.
  std::vector<std::pair<std::string, std::vector<int>>> unknownKeys;
  int unknownCount = 0;
  for (const common::TAttachmentWorkbook& workbook : workbooks) {
    const std::string where = "libro " + workbook.name;
    std::unique_ptr<::workbook::Workbook> book;
    try {
      book = ::workbook::Workbook::Open(workbook.path);
    } catch (const std::exception& e) {
      return "Error: " + where + ", renglón 1: no se puede abrir (" + e.what() + ")";
    }
    if (!book || book->SheetCount() == 0) return "Error: " + where + ", renglón 1: no se puede abrir";

    // A workbook is staged once per company, by its content.
    const std::string digest = HexDigest(platform::ReadRegularFile(workbook.path, 1LL << 40).bytes);
    // The file name takes no part in the match: a renamed copy is refused, while the same content
    // for another company is accepted.
    if (!db.SelectIds("SELECT [Id] FROM *database*.[xx_loaded_files] WHERE [Kind]=" + SQLLiteral(kKind) +
                      " AND [Company]=" + SQLLiteral(company) + " AND [Sha256]=" + SQLLiteral(digest) + " LIMIT 1")
             .empty())
      return "Archivo: " + workbook.name + " Cargado Previamnete";

    const ::workbook::Sheet& sheet = book->GetSheet(1);
    if (static_cast<uint64_t>(sheet.LastColumn()) > limits.columns)
      return "Error: " + where + ": la hoja tiene " + std::to_string(sheet.LastColumn()) + " columnas; el límite es " +
             std::to_string(limits.columns) + " (LayoutMaxColumns)";
    std::vector<std::string> headers;
    // The first blank header ends the list, so columns to its right are not read even when they
    // hold data. The column limit is tested above, before any header is read.
    for (int c = 1;; ++c) {
      const std::string h(TrimControls(sheet.ValueText(1, c)));
      if (h.empty()) break;
      headers.push_back(LowerAZ(h));
    }
    const auto gl = std::find(headers.begin(), headers.end(), "g/l");
    if (gl == headers.end()) return "Error: " + where + ", renglón 1: falta la columna 'g/l'";
    // The list counts from 0 and the sheet from 1: "g/l" at index 2 is column 3.
    const int glColumn = static_cast<int>(gl - headers.begin()) + 1;

    // One master row per workbook. Its Id goes into `Id_Batch` of the detail rows below, so it
    // must be drawn before the row loop.
    const std::string batch = s.NewId10();
    db.Execute(SQLInsertStatement("gl_journals_import_master", {{"Id", SQLLiteral(batch)},
                                                               {"Batch", SQLLiteral(request->Text(2))},
                                                               {"Description", SQLLiteral(request->Text(3))},
                                                               {"Company", SQLLiteral(company)}}));
    // The sheet ends at the first row whose "g/l" cell is blank; anything below that row is not
    // loaded.
    for (int row = 2; !TrimControls(sheet.ValueText(row, glColumn)).empty(); ++row) {
      // Tested before the row is staged: with a limit of 1000, the row met when `lines` is already
      // 1000 is refused.
      if (static_cast<uint64_t>(lines) >= limits.rows)
        return "Error: la solicitud pasa de " + std::to_string(limits.rows) + " renglones (LayoutMaxRows)";
      std::vector<std::string> cells;
      // Cells line up with `headers` by index. Some headers need the text as the sheet displays
      // it, the others the underlying value.
      for (size_t c = 0; c < headers.size(); ++c)
        cells.push_back(HalvorinAuxShownHeader(headers[c]) ? sheet.DisplayText(row, static_cast<int>(c) + 1)
                                                           : sheet.ValueText(row, static_cast<int>(c) + 1));
      THalvorinAuxLine line = AuxiliaryLine(headers, cells);
      if (!line.refused.empty()) return "Error: " + where + ", renglón " + std::to_string(row) + ", " + line.refused;
      auto& columns = line.columns;

      // The posting key decides the side.
      const auto key = books.keys.find(LowerAZ(line.key));
      // An amount of -250.00 under a credit key gives Debe 0 and Haber 250.00; under a debit key
      // the amount goes to Debe with its sign unchanged. A row without an amount gets neither
      // column and is not counted as an unknown key.
      if (line.hasAmount && key != books.keys.end()) {
        const bool credit = key->second;
        columns.emplace_back("Debe", SQLLiteral(credit ? Currency() : line.amount));
        columns.emplace_back("Haber", SQLLiteral(credit ? -line.amount : Currency()));
        // A key that does not parse as a whole number is stored as 0.
        columns.emplace_back("xx_Post_Key", SQLLiteral(ParseWholeNumber<int64_t>(line.key).value_or(0)));
      } else if (line.hasAmount && ++unknownCount <= kNamedUnknownKeys) {
        // Workbooks are handled one after another, so comparing with the last group is enough to
        // keep one group per workbook.
        if (unknownKeys.empty() || unknownKeys.back().first != workbook.name)
          unknownKeys.emplace_back(workbook.name, std::vector<int>());
        unknownKeys.back().second.push_back(row);
      }

      if (line.hasDocument) {
        // The company's CFDI whose Unique_Id is the document number.
        dac::TUniQuery cfdi;
        db.Select(cfdi,
                  "SELECT [Id], [UUID], [Sender_TaxId], [Receptor_TaxId], [Total_Amount], [Currency_Id], "
                  "[Currency_Exchange], [xx_polizas] FROM *database*.[electronic_invoice] WHERE [Company]=" +
                      SQLLiteral(company) + " AND [Unique_Id]=" + SQLLiteral(line.document) + " LIMIT 1");
        if (!cfdi.IsEmpty()) {
          // The list ends in a comma: "1001," with document 1002 becomes "1001,1002,". A number
          // already present is not added again.
          std::string polizas = process::fields::Text(cfdi, "xx_polizas");
          if (!HalvorinListHasItem(polizas, line.document)) polizas += line.document + ",";
          db.Execute(SQLUpdateStatement("electronic_invoice",
                                        {{"xx_anio", SQLLiteral(line.year)},
                                         {"xx_mes", SQLLiteral(line.month)},
                                         {"xx_polizas", SQLLiteral(polizas)}},
                                        "[Id]=" + SQLLiteral(process::fields::Text(cfdi, "Id"))));
          // The invoice has its year, month and list updated before this test, so an unlinked line
          // still leaves its mark there; only the CFDI columns of the journal line are held back.
          if (Linked(books, line)) {
            // The journal line carries the other party's tax id: the receptor when the company
            // issued the invoice, otherwise the sender.
            const std::string sender = process::fields::Text(cfdi, "Sender_TaxId");
            columns.emplace_back("UUID_CFDI", SQLLiteral(process::fields::Text(cfdi, "UUID")));
            columns.emplace_back(
                "RFC_CFDI",
                SQLLiteral(sender == books.taxId ? process::fields::Text(cfdi, "Receptor_TaxId") : sender));
            columns.emplace_back("MontoTotal_CFDI", SQLLiteral(process::fields::Amount(cfdi, "Total_Amount")));
            columns.emplace_back("Moneda_CFDI", SQLLiteral(process::fields::Text(cfdi, "Currency_Id")));
            columns.emplace_back("TipCamb_CFDI", process::fields::IsNull(cfdi, "Currency_Exchange")
                                                     ? std::string("NULL")
                                                     : SQLLiteral(process::fields::Text(cfdi, "Currency_Exchange")));
          }
        }

        // A foreign vendor's invoice on the foreign-invoice accounts.
        const bool listed = std::find(books.foreignAccounts.begin(), books.foreignAccounts.end(), line.account) !=
                            books.foreignAccounts.end();
        dac::TUniQuery vendor;
        // The vendor is looked up only for a listed account with a vendor. The condition below
        // repeats both tests so that the query is not asked for rows when it was never run.
        if (listed && !line.vendor.empty())
          db.Select(vendor, "SELECT [Tax_Id], [Role_Supplier_Creditor] FROM *database*.[contacts_legal_entities] "
                            "WHERE [Company]=" +
                                SQLLiteral(company) + " AND [Id]=" + SQLLiteral(line.vendor));
        if (listed && !line.vendor.empty() && !vendor.IsEmpty() &&
            process::fields::Whole(vendor, "Role_Supplier_Creditor") == 3) {
          columns.emplace_back("NumFactExt", SQLLiteral(line.reference));
          columns.emplace_back("TaxId_Ext", SQLLiteral(process::fields::Text(vendor, "Tax_Id")));
          if (line.currency != "MXN") {
            // The rate is the line's amount over its second amount, both without sign: -1850.00
            // over -100.00 gives 18.5. A zero second amount gives rate 0 instead of a division by
            // zero.
            const Currency total = line.secondAmount.Abs();
            columns.emplace_back("MontoTotal_Ext", SQLLiteral(total));
            columns.emplace_back("Moneda_Ext", SQLLiteral(line.secondCurrency));
            columns.emplace_back("TipCamb_Ext",
                                 SQLLiteral(total.IsZero() ? Currency()
                                                           : Currency::Div(line.amount.Abs(), total, RoundingMode::HalfEven)));
          } else {
            columns.emplace_back("MontoTotal_Ext", SQLLiteral(line.amount.Abs()));
            columns.emplace_back("Moneda_Ext", SQLLiteral("MXN"));
            columns.emplace_back("TipCamb_Ext", SQLLiteral(Currency::FromInt(1)));
          }
        }
      }
      columns.emplace_back("Id", SQLLiteral(s.NewId10()));
      columns.emplace_back("Id_Batch", SQLLiteral(batch));
      columns.emplace_back("Company", SQLLiteral(company));
      db.Execute(SQLInsertStatement("gl_journals_import_detail", columns));
      ++lines;
    }
    // Written inside the workbook loop, so a later attachment of the same request is checked
    // against it too.
    db.Execute(SQLInsertStatement("xx_loaded_files", {{"Id", SQLLiteral(s.NewId10())},
                                                      {"Kind", SQLLiteral(kKind)},
                                                      {"Company", SQLLiteral(company)},
                                                      {"File_Name", SQLLiteral(Utf8Left(workbook.name, 255))},
                                                      {"Sha256", SQLLiteral(digest)},
                                                      {"Link_Id", SQLLiteral(vid)},
                                                      {"Loaded_DateTime", SQLDateTimeLiteral(s.Now())}}));
  }
  // With seven unknown keys the answer names five rows, grouped by workbook, and ends the list
  // with "y 2 más".
  std::string answer = "OK: " + std::to_string(lines) + " líneas";
  if (!unknownKeys.empty()) {
    answer += "; sin clave de contabilización conocida (";
    for (size_t b = 0; b < unknownKeys.size(); ++b) {
      answer += (b ? "; " : "") + unknownKeys[b].first + ", renglones";
      for (int r : unknownKeys[b].second) answer += " " + std::to_string(r);
    }
    if (unknownCount > kNamedUnknownKeys) answer += " y " + std::to_string(unknownCount - kNamedUnknownKeys) + " más";
    answer += ")";
  }
  return answer;
}

}  // namespace kvx::addons
