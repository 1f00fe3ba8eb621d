// The Halvorin vendor loads: the client's vendor master and its vendors'
// bank data into the company's contacts.
#include <charconv>
#include <cmath>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "addons/halvorin/addon_halvorin_processFiles.Run.h"
#include "addons/common/KVX.AttachmentSheets.h"
#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.Strings.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.NumberText.h"
#include "core/KVX.Text.h"
#include "platform/Crypto.h"
#include "platform/Data.UniQuery.h"
#include "platform/Data.VirtualTable.h"
#include "platform/Files.h"
#include "platform/workbook/Workbook.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.ProcessErrors.h"

namespace kvx::addons {

namespace {

// Loads a request's attached workbooks into `contacts_legal_entities`, either as vendor master
// data or as bank data of vendors already there. Both public methods go through LoadRequest, which
// hands the company to LoadVendors. Each workbook is opened, compared by digest with
// `xx_loaded_files`, walked record by record and then entered in that table. A record that cannot
// be used ends the load with an answer naming workbook and record; otherwise the answer counts the
// records worked.
constexpr std::string_view kOldWorkbooks[] = {".XLS"};

std::string HexDigest(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  // Each byte gives two digits, high half first: 0x3F becomes "3f". The byte must be unsigned,
  // since 0x80 and above would otherwise index before the table.
  for (unsigned char c : platform::Digest(bytes, platform::HashAlg::Sha256)) out += kDigits[c >> 4], out += kDigits[c & 15];
  return out;
}

// A record's cell under a header, trimmed ("" when the sheet lacks it).
struct TRow {
  // Held by reference: Cell reads the record the sheet's cursor stands on, so its answers change
  // with each Next().
  dac::TVirtualTable& sheet;
  std::vector<std::string> headers;  // trimmed, lower-cased
  // The field of the first header that is (or, with `contains`, holds)
  // `header`; -1 when the sheet has none.
  int Field(std::string_view header, bool contains = false) const {
    // The leftmost match wins when headers repeat. `header` must be passed in lower case, because
    // the stored headers are and the comparison is exact.
    for (size_t c = 0; c < headers.size(); ++c)
      if (contains ? headers[c].find(header) != std::string::npos : headers[c] == header) return static_cast<int>(c);
    return -1;
  }
  // Tells a missing column from an empty cell, which Cell answers alike. The vendor update depends
  // on it: a missing name or country column is left as stored, an empty cell clears it.
  bool Has(std::string_view header, bool contains = false) const { return Field(header, contains) >= 0; }
  std::string Cell(std::string_view header, bool contains = false) const {
    const int c = Field(header, contains);
    return c < 0 ? std::string() : std::string(TrimControls(sheet.Fields(c).AsString()));
  }
};

// The sheet row of each record the unformatted load keeps: rows 2 on with a
// cell that is not blank, as ImportSheetToDataset drops the others.
std::vector<int> RecordRows(const ::workbook::Sheet& sheet) {
  // Row 1 holds the headers. With row 3 blank between filled rows 2 and 4 the answer is {2, 4}, so
  // the second record is found at sheet row 4.
  std::vector<int> rows;
  const int lastColumn = sheet.LastColumn();
  for (int r = 2; r <= sheet.LastRow(); ++r)
    for (int c = 1; c <= lastColumn; ++c)
      if (!TrimControls(sheet.ValueText(r, c)).empty()) {
        rows.push_back(r);
        break;
      }
  return rows;
}

// A bank account as the contacts keep it: a number cell's value in whole
// digits, without separators or decimals (a CLABE of 18 digits would read
// "1.3718000001234568e+17" as a value); any other cell its text.
std::string AccountText(const ::workbook::Sheet* sheet, int row, int column, const std::string& text) {
  // Rows and columns count from 1 here, and 0 means unknown; the text is then used as it came.
  const ::workbook::Cell* cell = sheet && row > 0 && column > 0 ? sheet->FindCell(row, column) : nullptr;
  if (!cell || cell->type != ::workbook::CellType::Number || !std::isfinite(cell->number)) return text;
  const double whole = std::round(cell->number);
  // Rounding -0.3 gives a negative zero, which would print as "-0"; the test puts a plain zero in
  // its place.
  return FormatDouble(whole == 0 ? 0.0 : whole, std::chars_format::fixed, 0);
}

// The bank code the tax authority gives a bank: three digits.
std::string BankCode(int64_t code) {
  // 2 becomes "002" and 72 becomes "072"; a code of three digits or more stays as it is.
  std::string text = std::to_string(code);
  while (text.size() < 3) text = "0" + text;
  return text;
}

}  // namespace

// The second argument is not used: the company is the one LoadRequest passes to the callback.
std::string Taddon_halvorin_processFiles::Update_Vendors(const std::string& vid, const std::string&) {
  return LoadRequest(vid, [&](const std::string& company) { return LoadVendors(vid, company, false); });
}

std::string Taddon_halvorin_processFiles::Update_Vendors_Bank(const std::string& vid, const std::string&) {
  return LoadRequest(vid, [&](const std::string& company) { return LoadVendors(vid, company, true); });
}

std::string Taddon_halvorin_processFiles::LoadVendors(const std::string& vid, const std::string& company, bool banks) {
  TKVXUserSession& s = *FKVXUserSession;
  const char* reference =
      banks ? "Taddon_halvorin_processFiles Update Vendors Bank" : "Taddon_halvorin_processFiles Update Vendors";
  // The kind keeps the two loads apart in `xx_loaded_files`, so one workbook can be loaded for a
  // company once as vendors and once as banks.
  const std::string kind = banks ? "contacts_legal_entities banks" : "contacts_legal_entities vendors";
  const process::TStatements db(s, reference, process::TAnswerForm::Plain);
  const std::optional<process::TRequest> request = process::TRequest::Read(db, vid);
  if (!request) return "Error: No recs";
  if (TrimControls(request->Text(1)).empty()) return "Error: la solicitud no tiene Parameters_1";

  common::TAttachmentSheets road(s);
  std::vector<common::TAttachmentWorkbook> workbooks;
  try {
    workbooks = road.ExtractAttachmentSheets(vid, kOldWorkbooks, reference);
  } catch (const process::ERefusal& e) {
    // A refusal to extract becomes the request's answer; exceptions of other types go on to the
    // caller.
    return e.what();
  }

  int worked = 0;
  std::vector<std::string> unchanged;
  for (const common::TAttachmentWorkbook& workbook : workbooks) {
    if (!road.ConnectXLS(workbook.path)) return "No se puede abrir el archivo de Excel " + workbook.name;
    dac::TVirtualTable sheet;
    const std::string read = road.FillDatasetXLS(false, sheet, "", 0);
    if (!IsExactlyOk(read)) return read;
    // The digest is taken over the file's bytes, so a renamed copy still counts as loaded, while a
    // workbook saved again with other bytes counts as new.
    const std::string digest = HexDigest(platform::ReadRegularFile(workbook.path, 1LL << 40).bytes);
    if (!db.SelectIds("SELECT [Id] FROM *database*.[xx_loaded_files] WHERE [Kind]=" + SQLLiteral(kind) +
                      " AND [Company]=" + SQLLiteral(company) + " AND [Sha256]=" + SQLLiteral(digest) + " LIMIT 1")
             .empty())
      return "Archivo: " + workbook.name + " Cargado Previamnete";

    TRow row{sheet, {}};
    // Position c in `headers` is field c of the sheet, which lets Field's answer index both.
    for (int c = 0; c < sheet.FieldCount(); ++c)
      row.headers.push_back(LowerAZ(TrimControls(sheet.Fields(c).FieldName())));
    const ::workbook::Workbook* book = road.ConnectedWorkbook();
    // Sheets count from 1. Without a connected workbook `cells` stays null and the accounts are
    // taken from their text.
    const ::workbook::Sheet* cells = book && book->SheetCount() > 0 ? &book->GetSheet(1) : nullptr;
    const std::vector<int> rows = cells ? RecordRows(*cells) : std::vector<int>();
    int record = 0;
    for (sheet.First(); !sheet.Eof(); sheet.Next()) {
      ++record;
      const std::string at = "Error: libro " + workbook.name + ", registro " + std::to_string(record) + ": ";
      const std::string code = row.Cell("vendor");
      if (!banks) {
        const std::string country = row.Cell("cty"), name = row.Cell("name 1"), customer = row.Cell("customer");
        // The header is matched by part of its text, so a longer title holding these words is
        // found too. `vat` loses spaces, hyphens and slashes: "AB-12/3 C" becomes "AB123C".
        const std::string vatCell = row.Cell("vat registration no", true);
        const std::string vat = RemoveChars(vatCell, CharSetOf(" -/"));
        // Only a leading row without values ends the sheet.
        if (record == 1 && code.empty() && country.empty() && name.empty() && customer.empty() && vat.empty()) break;
        if (code.empty()) return at + "falta el código de proveedor";
        // Too long a text is refused rather than cut. If Utf8Left shortens it, it had more
        // characters than the column takes: a name of 255 passes, one of 256 ends the load.
        for (const auto& [text, width, header] : {std::tuple{code, size_t{50}, "vendor"},
                                                  std::tuple{country, size_t{100}, "cty"},
                                                  std::tuple{name, size_t{255}, "name 1"},
                                                  std::tuple{vat, size_t{20}, "vat registration no"},
                                                  std::tuple{customer, size_t{50}, "customer"}})
          if (Utf8Left(text, width).size() != text.size())
            return at + "columna '" + header + "': el texto pasa de " + std::to_string(width) + " caracteres";
        auto textOrNull = [](const std::string& t) { return t.empty() ? std::string("NULL") : SQLLiteral(t); };
        const std::string where = "[Company]=" + SQLLiteral(company) + " AND [Id]=" + SQLLiteral(code);
        dac::TUniQuery stored;
        // Read before the write for two reasons: the stored country stands in when the sheet has
        // no "cty" column, and an empty result turns the write into an insert.
        db.Select(stored, "SELECT [Country] FROM *database*.[contacts_legal_entities] WHERE " + where);
        // The roles follow the country: the sheet's, or without that column
        // the contact's own.
        const std::string roleCountry = row.Has("cty") || stored.IsEmpty()
                                            ? country
                                            : std::string(TrimControls(process::fields::Text(stored, "Country")));
        // The comparison is exact: "MX" gives 1, while "US", "mx" and an empty country give 3.
        const std::string role = SQLLiteral(int64_t{roleCountry == "MX" ? 1 : 3});
        // Only the columns the sheet has are written, and the RFC only from
        // a filled cell: the received CFDI are joined to their vendor by it.
        TSQLColumns columns{{"Role_Supplier_Creditor", role}};
        if (row.Has("name 1")) columns.emplace_back("Name", textOrNull(name));
        if (row.Has("cty")) columns.emplace_back("Country", textOrNull(country));
        if (!vatCell.empty()) columns.emplace_back("Tax_Id", textOrNull(vat));
        // A blank customer cell leaves both customer columns as stored, so a role given earlier is
        // not taken away.
        if (!customer.empty()) {
          columns.emplace_back("Role_Customer_Debtor", role);
          columns.emplace_back("xx_customer", SQLLiteral(customer));
        }
        if (stored.IsEmpty()) {
          columns.emplace_back("Id", SQLLiteral(code));
          columns.emplace_back("Company", SQLLiteral(company));
          db.Execute(SQLInsertStatement("contacts_legal_entities", columns));
        } else {
          db.Execute(SQLUpdateStatement("contacts_legal_entities", columns, where));
        }
        ++worked;
        continue;
      }

      const std::string keyText = row.Cell("bank key"), country = row.Cell("ctry");
      // The record's sheet row, to tell a number cell from a text.
      const size_t index = static_cast<size_t>(record - 1);
      // The row list is used when it matches the sheet record for record. Otherwise 0 makes
      // AccountText fall back on the text, since a list out of step would give one vendor the
      // account of another.
      const int sheetRow =
          rows.size() == static_cast<size_t>(sheet.RecordCount()) && index < rows.size() ? rows[index] : 0;
      // Field counts from 0 and the workbook from 1, hence the + 1; a missing header gives -1 + 1
      // = 0, the unknown column.
      const std::string account = AccountText(cells, sheetRow, row.Field("bank account") + 1, row.Cell("bank account"));
      // The break ends the walk of this sheet, not the load: the workbook is still entered as
      // loaded below and the next one follows.
      if (record == 1 && keyText.empty() && account.empty() && country.empty()) break;
      // An empty key is looked up as 0; a text such as "12a" gives no number and ends the load.
      const std::optional<int64_t> key = keyText.empty() ? std::optional<int64_t>(0) : ParseWholeNumber<int64_t>(keyText);
      if (!key) return at + "columna 'bank key': '" + Utf8Left(keyText, 40) + "' no es un número entero";
      if (Utf8Left(account, 50).size() != account.size())
        return at + "columna 'bank account': el texto pasa de 50 caracteres";
      dac::TUniQuery bank;
      db.Select(bank, "SELECT [Sat_code] FROM *database*.[xx_bank_key] WHERE [Company]=" + SQLLiteral(company) +
                          " AND [Bank_key]=" + SQLLiteral(*key) + " LIMIT 1");
      const std::string where = "[Company]=" + SQLLiteral(company) + " AND [Id]=" + SQLLiteral(code);
      // The contact is looked for once a bank was found and a code given. Bank data never creates
      // a contact: the record is skipped and its number kept for the answer.
      if (bank.IsEmpty() || code.empty() ||
          db.SelectIds("SELECT [Id] FROM *database*.[contacts_legal_entities] WHERE " + where).empty()) {
        unchanged.push_back(std::to_string(record));
        continue;
      }
      if (process::fields::IsNull(bank, "Sat_code")) return at + "el banco " + keyText + " no tiene Sat_code";
      db.Execute(SQLUpdateStatement("contacts_legal_entities",
                                    {{"xx_bank_key", SQLLiteral(*key)},
                                     {"Treasury_Beneficiary_Bank_Account", SQLLiteral(account)},
                                     {"Treasury_Beneficiary_Bank_Id",
                                      SQLLiteral(BankCode(process::fields::Whole(bank, "Sat_code")))}},
                                    where));
      ++worked;
    }
    // Entered after the sheet's last record, so a load that returned early on a bad record makes
    // no entry for that workbook.
    db.Execute(SQLInsertStatement("xx_loaded_files", {{"Id", SQLLiteral(s.NewId10())},
                                                      {"Kind", SQLLiteral(kind)},
                                                      {"Company", SQLLiteral(company)},
                                                      {"File_Name", SQLLiteral(Utf8Left(workbook.name, 255))},
                                                      {"Sha256", SQLLiteral(digest)},
                                                      {"Link_Id", SQLLiteral(vid)},
                                                      {"Loaded_DateTime", SQLDateTimeLiteral(s.Now())}}));
  }
  std::string answer = "OK: " + std::to_string(worked) + (banks ? " cuentas" : " proveedores");
  if (!unchanged.empty()) {
    answer += "; sin proveedor o banco: " + std::to_string(unchanged.size()) + " (registros";
    // Five record numbers at most are listed: skipping 2, 4, 5, 8, 9, 11 and 12 gives "7
    // (registros 2 4 5 8 9 ...)". Record numbers start again at 1 in each workbook.
    for (size_t i = 0; i < unchanged.size() && i < 5; ++i) answer += " " + unchanged[i];
    answer += unchanged.size() > 5 ? " ...)" : ")";
  }
  return answer;
}

}  // namespace kvx::addons
