// The Halvorin vendor loads: the client's vendor master and its vendors'
// bank data into the company's contacts.
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "addons/addon_halvorin_processFiles.Run.h"
#include "addons/common/KVX.AttachmentSheets.h"
#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.Strings.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Text.h"
#include "platform/Crypto.h"
#include "platform/Data.UniQuery.h"
#include "platform/Data.VirtualTable.h"
#include "platform/Files.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.ProcessErrors.h"

namespace kvx::addons {

namespace {

constexpr std::string_view kOldWorkbooks[] = {".XLS"};

std::string HexDigest(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  // Each byte gives two digits, high half first, so 0x0A becomes "0a". The unsigned type matters:
  // a negative char would index outside the digit table.
  for (unsigned char c : platform::Digest(bytes, platform::HashAlg::Sha256)) out += kDigits[c >> 4], out += kDigits[c & 15];
  return out;
}

// A record's cell under a header, trimmed ("" when the sheet lacks it).
struct TRow {
  // Holds a reference and reads the sheet's current record, so one TRow serves the whole loop as
  // the sheet moves on; the sheet must outlive it.
  dac::TVirtualTable& sheet;
  std::vector<std::string> headers;  // trimmed, lower-cased
  // The first matching column wins when a header occurs twice. With `contains` the header may have
  // more text around it, so "vat registration no." is found by "vat registration no".
  std::string Cell(std::string_view header, bool contains = false) const {
    for (size_t c = 0; c < headers.size(); ++c)
      if (contains ? headers[c].find(header) != std::string::npos : headers[c] == header)
        return std::string(TrimControls(sheet.Fields(static_cast<int>(c)).AsString()));
    return "";
  }
};

// The bank code the tax authority gives a bank: three digits.
std::string BankCode(int64_t code) {
  // Pads on the left: 2 becomes "002" and 12 becomes "012"; a longer code is kept whole.
  std::string text = std::to_string(code);
  while (text.size() < 3) text = "0" + text;
  return text;
}

}  // namespace

std::string Taddon_halvorin_processFiles::Update_Vendors(const std::string& vid, const std::string&) {
  return LoadRequest(vid, [&](const std::string& company) { return LoadVendors(vid, company, false); });
}

std::string Taddon_halvorin_processFiles::Update_Vendors_Bank(const std::string& vid, const std::string&) {
  return LoadRequest(vid, [&](const std::string& company) { return LoadVendors(vid, company, true); });
}

// Serves both loads; `banks` selects the columns read, the checks and the wording of the answer.
// Each workbook is opened, compared with those already loaded, worked record by record and then
// recorded. Problems with the request, the files or the data come back as the answer text and end
// the whole request, while a failing statement is not caught here.
std::string Taddon_halvorin_processFiles::LoadVendors(const std::string& vid, const std::string& company, bool banks) {
  TKVXUserSession& s = *FKVXUserSession;
  const char* reference =
      banks ? "Taddon_halvorin_processFiles Update Vendors Bank" : "Taddon_halvorin_processFiles Update Vendors";
  // This text is stored with each loaded workbook and searched for later, so changing it would
  // make earlier loads unknown. As it differs between the two loads, one workbook can be used once
  // for each.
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
    // A refusal's text becomes the answer; other exceptions go on to the caller.
    return e.what();
  }

  // Both tallies run across all workbooks, while record numbers start again at 1 in each one.
  int worked = 0;
  std::vector<std::string> unchanged;
  for (const common::TAttachmentWorkbook& workbook : workbooks) {
    if (!road.ConnectXLS(workbook.path)) return "No se puede abrir el archivo de Excel " + workbook.name;
    dac::TVirtualTable sheet;
    const std::string read = road.FillDatasetXLS(false, sheet, "", 0);
    if (!IsExactlyOk(read)) return read;
    // Workbooks are recognised by content, not by name, so a renamed copy is still found while a
    // file with one byte changed counts as new.
    const std::string digest = HexDigest(platform::ReadRegularFile(workbook.path, 1LL << 40).bytes);
    // The match also needs the same company, so two companies may load the same file. A hit ends
    // the request without reading the workbooks after it.
    if (!db.SelectIds("SELECT [Id] FROM *database*.[xx_loaded_files] WHERE [Kind]=" + SQLLiteral(kind) +
                      " AND [Company]=" + SQLLiteral(company) + " AND [Sha256]=" + SQLLiteral(digest) + " LIMIT 1")
             .empty())
      return "Archivo: " + workbook.name + " Cargado Previamnete";

    TRow row{sheet, {}};
    for (int c = 0; c < sheet.FieldCount(); ++c)
      row.headers.push_back(LowerAZ(TrimControls(sheet.Fields(c).FieldName())));
    int record = 0;
    for (sheet.First(); !sheet.Eof(); sheet.Next()) {
      // Counted before any check, so the number in a message is the record's place in the sheet,
      // with 1 as the first record below the headers.
      ++record;
      const std::string at = "Error: libro " + workbook.name + ", registro " + std::to_string(record) + ": ";
      const std::string code = row.Cell("vendor");
      if (!banks) {
        const std::string country = row.Cell("cty"), name = row.Cell("name 1"), customer = row.Cell("customer");
        // Spaces, dashes and slashes are removed before the width check and the store, so "DE
        // 123-456/7" is kept as "DE1234567".
        const std::string vat = RemoveChars(row.Cell("vat registration no", true), CharSetOf(" -/"));
        // Only a leading row without values ends the sheet.
        if (record == 1 && code.empty() && country.empty() && name.empty() && customer.empty() && vat.empty()) break;
        // A blank record further down is not taken as the end of the sheet; it stops the load here
        // with its number.
        if (code.empty()) return at + "falta el código de proveedor";
        // All widths are checked before the record's first statement, and an overlong text is
        // refused instead of cut. The widths count characters, not bytes.
        for (const auto& [text, width, header] : {std::tuple{code, size_t{50}, "vendor"},
                                                  std::tuple{country, size_t{100}, "cty"},
                                                  std::tuple{name, size_t{255}, "name 1"},
                                                  std::tuple{vat, size_t{20}, "vat registration no"},
                                                  std::tuple{customer, size_t{50}, "customer"}})
          if (Utf8Left(text, width).size() != text.size())
            return at + "columna '" + header + "': el texto pasa de " + std::to_string(width) + " caracteres";
        // An empty cell is written as NULL, so loading a vendor again clears a name, country or
        // tax id that the new sheet leaves blank.
        auto textOrNull = [](const std::string& t) { return t.empty() ? std::string("NULL") : SQLLiteral(t); };
        // Only the exact text "MX" gives 1; other countries and an empty cell give 3. The same
        // value serves both role columns.
        const std::string role = SQLLiteral(int64_t{country == "MX" ? 1 : 3});
        TSQLColumns columns{{"Name", textOrNull(name)},
                            {"Country", textOrNull(country)},
                            {"Tax_Id", textOrNull(vat)},
                            {"Role_Supplier_Creditor", role}};
        // Without a customer number these two columns stay out of the statement, so an existing
        // contact keeps what it has.
        if (!customer.empty()) {
          columns.emplace_back("Role_Customer_Debtor", role);
          columns.emplace_back("xx_customer", SQLLiteral(customer));
        }
        const std::string where = "[Company]=" + SQLLiteral(company) + " AND [Id]=" + SQLLiteral(code);
        // Id and Company are added only for an insert; for an update they are the key. A code
        // repeated in the sheet inserts its row once and then updates it, so its last record
        // counts.
        if (db.SelectIds("SELECT [Id] FROM *database*.[contacts_legal_entities] WHERE " + where).empty()) {
          columns.emplace_back("Id", SQLLiteral(code));
          columns.emplace_back("Company", SQLLiteral(company));
          db.Execute(SQLInsertStatement("contacts_legal_entities", columns));
        } else {
          db.Execute(SQLUpdateStatement("contacts_legal_entities", columns, where));
        }
        ++worked;
        continue;
      }

      const std::string keyText = row.Cell("bank key"), account = row.Cell("bank account"), country = row.Cell("ctry");
      // As with the vendors, a blank first record leaves only the record loop, so the workbook is
      // still recorded as loaded below.
      if (record == 1 && keyText.empty() && account.empty() && country.empty()) break;
      // An empty bank key is looked up as key 0, whereas a text that is not a whole number stops
      // the load.
      const std::optional<int64_t> key = keyText.empty() ? std::optional<int64_t>(0) : ParseWholeNumber<int64_t>(keyText);
      if (!key) return at + "columna 'bank key': '" + Utf8Left(keyText, 40) + "' no es un número entero";
      if (Utf8Left(account, 50).size() != account.size())
        return at + "columna 'bank account': el texto pasa de 50 caracteres";
      dac::TUniQuery bank;
      db.Select(bank, "SELECT [Sat_code] FROM *database*.[xx_bank_key] WHERE [Company]=" + SQLLiteral(company) +
                          " AND [Bank_key]=" + SQLLiteral(*key) + " LIMIT 1");
      const std::string where = "[Company]=" + SQLLiteral(company) + " AND [Id]=" + SQLLiteral(code);
      // An unknown bank, an empty vendor code or an unknown vendor does not stop the load; the
      // record is noted for the answer and its contact is left alone. The tests run in this order,
      // so the contact query is made only when the first two pass.
      if (bank.IsEmpty() || code.empty() ||
          db.SelectIds("SELECT [Id] FROM *database*.[contacts_legal_entities] WHERE " + where).empty()) {
        unchanged.push_back(std::to_string(record));
        continue;
      }
      // Reached only for a known vendor and bank, so a bank without a code stops the load only
      // when a contact would need it.
      if (process::fields::IsNull(bank, "Sat_code")) return at + "el banco " + keyText + " no tiene Sat_code";
      db.Execute(SQLUpdateStatement("contacts_legal_entities",
                                    {{"xx_bank_key", SQLLiteral(*key)},
                                     {"Treasury_Beneficiary_Bank_Account", SQLLiteral(account)},
                                     {"Treasury_Beneficiary_Bank_Id",
                                      SQLLiteral(BankCode(process::fields::Whole(bank, "Sat_code")))}},
                                    where));
      ++worked;
    }
    // Written after the last record, so a return on a bad record leaves the workbook unrecorded
    // and it can be sent again; contacts already inserted are then found and updated.
    db.Execute(SQLInsertStatement("xx_loaded_files", {{"Id", SQLLiteral(s.NewId10())},
                                                      {"Kind", SQLLiteral(kind)},
                                                      {"Company", SQLLiteral(company)},
                                                      {"File_Name", SQLLiteral(Utf8Left(workbook.name, 255))},
                                                      {"Sha256", SQLLiteral(digest)},
                                                      {"Link_Id", SQLLiteral(vid)},
                                                      {"Loaded_DateTime", SQLDateTimeLiteral(s.Now())}}));
  }
  std::string answer = "OK: " + std::to_string(worked) + (banks ? " cuentas" : " proveedores");
  // Skipped records are counted in full but only the first five are listed. Nine accounts set and
  // records 2, 5 and 9 skipped give "OK: 9 cuentas; sin proveedor o banco: 3 (registros 2 5 9)";
  // with six or more skipped the list ends in " ...)". The vendor load adds nothing to this list,
  // so its answer is the count alone.
  if (!unchanged.empty()) {
    answer += "; sin proveedor o banco: " + std::to_string(unchanged.size()) + " (registros";
    for (size_t i = 0; i < unchanged.size() && i < 5; ++i) answer += " " + unchanged[i];
    answer += unchanged.size() > 5 ? " ...)" : ")";
  }
  return answer;
}

}  // namespace kvx::addons
