// TProcessTreasury, the bank statement import: the command (its archive,
// its transaction), the statement files as cells or lines, the bank layout,
// the sheet form with its classification, the text form, the confirmed
// balance.
//
// Map: reading helpers (cells, amounts, dates, lists, CSV typing, text
// decoding), the account and its lines (FindAccount, IsDuplicate,
// InsertLine), Treasury_Statement_Upload, Treasury_Statement_Upload_TXT,
// CheckConfirmedBalance, Treasury_Statement_Process (ImportStatementFiles).
#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>

#include "base/KVX.Answer.h"
#include "base/KVX.Database0.h"
#include "base/KVX.Ini.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.DateTime.h"
#include "core/KVX.Paths.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "platform/Files.h"
#include "platform/IniFiles.h"
#include "platform/ZipArchive.h"
#include "platform/workbook/Workbook.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.LocalTime.h"
#include "process/KVX.Request.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/KVX.Status.Process.h"
#include "process/KVX.UnitOfWork.h"
#include "process/treasury/KVX.Status.Treasury.h"
#include "process/treasury/KVX.TreasuryStatementFiles.h"
#include "process/treasury/KVX.TreasuryText.h"
#include "process/treasury/processTreasury.h"

namespace kvx::process::treasury {

namespace {

constexpr char kReference[] = "TProcessTreasury Treasury_Statement_Upload";
constexpr char kReferenceProcess[] = "TProcessTreasury Treasury_Statement_Process";
// Answers read by the front end and the utilities processor.
constexpr char kUnknown[] = "Error desconocido";
// Answers both a request whose attachment is missing or Null and an attachment that does not open
// as an archive.
constexpr char kInvalidZip[] = "Archivo ZIP Inválido...";
// Only a prefix: the file's name follows, and the reason too when the file was refused for a known
// one.
constexpr char kCannotLoad[] = "Error: No se puede cargar el archivo";
constexpr char kNoAccount[] = "Error: La cuenta indicada no existe";
constexpr char kAccountMismatch[] = "Error: La cuenta del estado no coincide con el archivo a procesar";
constexpr char kBalanceMismatch[] = "Error: El saldo confirmado no coincide con el saldo final";

// A layout key that holds a whole number; missing or not one: 0.
int LayoutNumber(const inifiles::TMemIniFile& ini, std::string_view key) {
  // Zero doubles as "not in the layout": callers either test for it or hand it to CellText and
  // CellAmount, which read a column below 1 as blank.
  return ParseWholeNumber<int>(Trim(ini.ReadString("Treasury_Layout", key, ""))).value_or(0);
}

// A required layout key: a whole number, else the file cannot be read.
int RequiredNumber(const inifiles::TMemIniFile& ini, std::string_view key) {
  const std::string value = Trim(ini.ReadString("Treasury_Layout", key, ""));
  auto n = ParseWholeNumber<int>(value);
  // Thrown before any row is read, so the message carries no row number; ImportStatementFiles puts
  // the file's name before it.
  if (!n) throw ERowRefused("la clave " + std::string(key) + " del formato del banco falta o no es un número");
  return *n;
}

// A column number or a list of them separated by commas (a blank last item
// is left out); required: anything that is not a number fails the file.
std::vector<int> RequiredColumns(const inifiles::TMemIniFile& ini, std::string_view key) {
  const std::string value = Trim(ini.ReadString("Treasury_Layout", key, ""));
  std::vector<int> columns;
  size_t start = 0;
  while (true) {
    const size_t comma = value.find(',', start);
    const std::string item = Trim(value.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    const bool last = comma == std::string::npos;
    // Only a blank last item after at least one number is forgiven: "3,5," gives 3 and 5, while a
    // blank value or "3,,5" refuses the file.
    if (!(last && item.empty() && !columns.empty())) {
      auto n = ParseWholeNumber<int>(item);
      if (!n) throw ERowRefused("la clave " + std::string(key) + " del formato del banco falta o no es un número");
      columns.push_back(*n);
    }
    if (last) break;
    start = comma + 1;
  }
  return columns;
}

// A comma-separated list of texts of the layout: the blanks after each
// comma are dropped, an item keeps those before its comma.
std::vector<std::string> TextList(std::string_view list) {
  // " COM , IVA" gives "COM " and "IVA". The loop always adds the last piece, so a blank list
  // gives one blank item, not an empty vector.
  std::vector<std::string> items;
  std::string rest = Trim(list);
  while (true) {
    const size_t comma = rest.find(',');
    if (comma == std::string::npos) {
      items.push_back(rest);
      break;
    }
    items.push_back(rest.substr(0, comma));
    // The text after each comma is cut to 500 bytes, so items beyond that length are lost; the
    // first item has no such limit.
    rest = Utf8LeftBytes(Trim(rest.substr(comma + 1)), 500);
  }
  return items;
}

bool AnyPresent(std::string_view description, const std::vector<std::string>& items) {
  return std::any_of(items.begin(), items.end(), [&](const std::string& i) { return Contains(description, i); });
}

// --- cells of the sheet form ---------------------------------------------

std::string CellText(const workbook::Sheet& sheet, int row, int col) {
  // Rows and columns count from 1, so the 0 that LayoutNumber gives for an absent key reads as a
  // blank cell instead of reaching the sheet.
  if (row < 1 || col < 1) return "";
  return sheet.ValueText(row, col);
}

// A missing or empty cell is zero, a number cell is rounded half away from zero to the precision
// of Currency, and any other cell is parsed from its text. `what` is the Spanish noun that opens
// the refusal, as in "el importe 'abc' no es un número".
Currency CellAmount(const workbook::Sheet& sheet, int row, int col, const char* what) {
  const workbook::Cell* cell = row < 1 || col < 1 ? nullptr : sheet.FindCell(row, col);
  if (cell == nullptr || cell->type == workbook::CellType::Empty) return Currency();
  // Number cells skip the text parser, so how the sheet displays them cannot change the amount.
  if (cell->type == workbook::CellType::Number) {
    try {
      return Currency::FromDouble(cell->number, RoundingMode::HalfAwayFromZero);
    } catch (const std::exception&) {  // beyond any amount: the file's fault, not the server's
      throw ERowRefused(std::string(what) + " '" + sheet.ValueText(row, col) + "' no es un importe válido");
    }
  }
  auto value = AmountText(sheet.ValueText(row, col));
  if (!value) throw ERowRefused(std::string(what) + " '" + sheet.ValueText(row, col) + "' no es un número");
  return *value;
}

// A date must be a number cell, whose value is taken as a TDateTime without conversion: whole days
// since 1899-12-30, with the time as the fraction, so 45292 is 2024-01-01. An empty cell is day 0.
// Unlike CellText it does not check its column, so the caller tests date_col first.
TDateTime CellDate(const workbook::Sheet& sheet, int row, int col) {
  const workbook::Cell* cell = sheet.FindCell(row, col);
  if (cell == nullptr || cell->type == workbook::CellType::Empty) return 0;
  if (cell->type != workbook::CellType::Number)
    throw ERowRefused("la fecha '" + sheet.ValueText(row, col) + "' no es una fecha");
  return cell->number;
}

// The day of the text form, "ddmmyyyy".
TDateTime TxtDate(const std::string& text) {
  auto date = ParseDateTime(kTxtDayForm, text);
  if (!date) throw ERowRefused("la fecha '" + text + "' no es una fecha");
  return *date;
}

// The text form's counterpart of CellAmount: `what` names the field in the refusal, and the
// caller's catch adds the row.
Currency TxtAmount(const std::string& text, const char* what) {
  auto value = AmountText(text);
  if (!value) throw ERowRefused(std::string(what) + " '" + text + "' no es un número");
  return *value;
}

// Rows count from 1, as in the sheet or text file, so the user can find the line.
std::string RowWhere(int row) { return "renglón " + std::to_string(row) + ": "; }

}  // namespace

// Filled by FindAccount from three tables: id and number come from the account, currency_code from
// its currency, company and layout from its bank. The lines are therefore stored under the bank
// row's company, and layout is the ini text that tells both upload forms where each value stands.
struct TProcessTreasury::TAccount {
  std::string id, number, currency_code, company, layout;
};

// One movement on its way from the file to InsertLine. Zero in a class amount (capital to
// tax_commissions) means the line is not of that class, and an empty status leaves the Status
// column out of the insert. CheckConfirmedBalance also fills one, only to classify a stored line.
struct TProcessTreasury::TLine {
  TDateTime date = 0;
  std::string description, document, unique_id, gl_account;
  Currency deposit, withdrawal, balance;
  Currency capital, interest, retention, investment, commissions, tax_commissions;
  std::optional<TBankStatementStatus> status;
};

namespace {

// The status a classified line waits in: interest, then investment, then
// commission overrides; nullopt for a plain movement.
template <class Line>
std::optional<TBankStatementStatus> ClassStatus(const Line& l) {
  // The tests run from weakest to strongest and each overwrites the last, so their order is the
  // rule: a line with an investment of 500 and commissions of 12 ends as Commission.
  std::optional<TBankStatementStatus> status;
  if (l.capital != Currency() || l.interest != Currency() || l.retention != Currency())
    status = TBankStatementStatus::InterestIncome;
  if (l.investment != Currency()) status = TBankStatementStatus::InvestmentWithdrawal;
  if (l.commissions != Currency() || l.tax_commissions != Currency()) status = TBankStatementStatus::Commission;
  return status;
}

// The amount the description holds after `label`, ended by `sign`; 0 when
// the label or the sign is absent or the text is no number.
Currency LabelAmount(const std::string& description, const std::string& label, char sign) {
  // With "CAP:1000.00+INT:25.50-ISR:5.10=", the label "INT:" and the sign '-' give 25.50. A blank
  // label has to be caught here, because find would match it at position 0 and read an amount from
  // the start of the description.
  const size_t p = label.empty() ? std::string::npos : description.find(label);
  if (p == std::string::npos) return Currency();
  // The closing sign is sought only within the 200 bytes after the label; one further away counts
  // as absent and gives zero.
  std::string text = Utf8LeftBytes(description.substr(p + label.size()), 200);
  const size_t end = text.find(sign);
  text = end == std::string::npos ? "" : text.substr(0, end);
  return AmountText(text).value_or(Currency());
}

}  // namespace

// Finds the account by its number within the company, then its currency and bank by Id. On false
// the account is left untouched. A missing currency or bank is no failure here: the account falls
// back to MXN or to a blank company and layout.
bool TProcessTreasury::FindAccount(const std::string& number, const std::string& company, TAccount& account) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kReference, TAnswerForm::Plain);
  dac::TUniQuery q;
  TStatements(s, kReference, TAnswerForm::Plain)
      .Select(q, "SELECT * FROM *database*.[treasury_our_account] WHERE [Account_Number]=" + SQLLiteral(number) +
                     " AND [Company]=" + SQLLiteral(company));
  if (q.IsEmpty()) return false;
  account.id = fields::Text(q, "Id");
  account.number = fields::Text(q, "Account_Number");
  dac::TUniQuery c;
  TStatements(s, kReference, TAnswerForm::Plain)
      .Select(c, "SELECT [Code] FROM *database*.[currencies] WHERE [Id]=" + SQLLiteral(fields::Text(q, "Currency_Id")));
  // The fallback is the code that the upload forms also turn "MXP" into, so the layout's currency
  // check works for an account without a currency too.
  account.currency_code = c.IsEmpty() ? "MXN" : fields::Text(c, "Code");
  dac::TUniQuery b;
  TStatements(s, kReference, TAnswerForm::Plain)
      .Select(b, "SELECT * FROM *database*.[banks] WHERE [Id]=" + SQLLiteral(fields::Text(q, "Bank_Id")));
  account.company = b.IsEmpty() ? "" : fields::Text(b, "Company");
  // A blank layout passes here, but the upload then refuses the file because RenglonInicial is
  // required.
  account.layout = b.IsEmpty() ? "" : fields::Text(b, "Config_File");
  return true;
}

// Asked for each row just before its insert, inside the same unit of work, so it finds a key
// repeated within one file or across the archive's files as well as one from an earlier import.
bool TProcessTreasury::IsDuplicate(const TAccount& account, const std::string& unique_id) {
  dac::TUniQuery q;
  // Per account: the same key in another account of the company is another
  // movement.
  TStatements(*FKVXUserSession, kReference, TAnswerForm::Plain)
      .Select(q, "SELECT [Id] FROM *database*.[treasury_bank_statement] WHERE [Unique_Id]=" + SQLLiteral(unique_id) +
                     " AND [Bank_Account_Id]=" + SQLLiteral(account.id) + " LIMIT 1");
  return !q.IsEmpty();
}

// Writes one movement with a new Id. Columns for absent optional values are left out of the
// statement altogether, so the table's own defaults apply to them; the caller must have checked
// for a duplicate first.
void TProcessTreasury::InsertLine(const TAccount& account, TLine& line) {
  TKVXUserSession& s = *FKVXUserSession;
  TSQLColumns row = {{"Id", SQLLiteral(s.NewId10())},
                     {"Company", SQLLiteral(account.company)},
                     {"Bank_Account_Id", SQLLiteral(account.id)},
                     // A movement without a date keeps day 0 (1899-12-30): it
                     // sorts before every dated line, as the confirmed balance
                     // counts it.
                     {"DateTime", SQLDateTimeLiteral(line.date)},
                     {"Description", SQLLiteral(line.description)},
                     {"Document", SQLLiteral(line.document)},
                     {"Deposit", SQLLiteral(line.deposit)},
                     {"Withdrawal", SQLLiteral(line.withdrawal)},
                     {"Balance", SQLLiteral(line.balance)},
                     {"Unique_Id", SQLLiteral(line.unique_id)}};
  // Unset for a plain movement of the sheet form and for every unconfirmed line of the text form.
  if (line.status) row.emplace_back("Status", SQLLiteral(*line.status));
  // The classes a line does not carry stay Null.
  auto set = [&](const char* column, Currency value) {
    if (value != Currency()) row.emplace_back(column, SQLLiteral(value));
  };
  set("Capital", line.capital);
  set("Interest_Income", line.interest);
  set("Retention_Taxes", line.retention);
  set("Investment_WithDrawal", line.investment);
  set("Commissions", line.commissions);
  set("Tax_Commissions", line.tax_commissions);
  if (!line.gl_account.empty()) row.emplace_back("GL_Account_Id", SQLLiteral(line.gl_account));
  TStatements(s, kReference, TAnswerForm::Plain).Execute(SQLInsertStatement("treasury_bank_statement", row));
}

// Reads the sheet as the bank's layout describes, inserts one line per new movement and, when a
// balance was confirmed, has CheckConfirmedBalance accept or reject them. It neither commits nor
// rolls back: ImportStatementFiles undoes everything on a thrown refusal or any answer other than
// a bare OK.
std::string TProcessTreasury::Treasury_Statement_Upload(const std::string& Treasury_Account_Id,
                                                        const workbook::Sheet& CsvExcel, bool ConfirmBalance,
                                                        Currency BalanceAmount, const std::string& tCompany) {
  TKVXUserSession& s = *FKVXUserSession;
  TAccount account;
  if (!FindAccount(Treasury_Account_Id, tCompany, account)) return kNoAccount;
  inifiles::TMemIniFile ini;
  IniSetText(ini, account.layout);

  const int last_row = CsvExcel.LastRow();
  const bool check_currency = SameTextAZ(Trim(ini.ReadString("Treasury_Layout", "ValidaMoneda", "")), "true");
  const int currency_col = check_currency ? LayoutNumber(ini, "Moneda") : 0;
  // The account check runs only when the layout gives both row and column; with either one at 0
  // the sheet is taken as belonging to the account.
  const int account_row = LayoutNumber(ini, "Renglon_Cuenta"), account_col = LayoutNumber(ini, "Columna_Cuenta");
  const int first_row = RequiredNumber(ini, "RenglonInicial");

  std::string answer = "OK";
  Currency sum;
  // Starts at the present and only moves back, so it ends as the date of the oldest line inserted,
  // or stays at now when none was.
  TDateTime earliest = LedgerNow(s);
  // The cell may hold just part of the number: "456789" passes for account 0123456789.
  if (account_row != 0 && account_col != 0 &&
      !Contains(account.number, CellText(CsvExcel, account_row, account_col))) {
    answer = kAccountMismatch;
  } else {
    const std::vector<int> description_cols = RequiredColumns(ini, "Descripcion");
    const std::vector<int> key_cols = RequiredColumns(ini, "IdUnico");
    const int date_col = LayoutNumber(ini, "Fecha"), document_col = LayoutNumber(ini, "Documento");
    // Chooses how money in and money out are told apart: blank means two separate columns,
    // "POSITIVO" means the sign of a single amount, and any other text is what the type column
    // holds for a deposit.
    const std::string deposit_text = Trim(ini.ReadString("Treasury_Layout", "DescripcionDeposito", ""));
    const int type_col = LayoutNumber(ini, "TipoDeposito"), amount_col = LayoutNumber(ini, "Importe");
    const int deposits_col = LayoutNumber(ini, "Depositos"), withdrawals_col = LayoutNumber(ini, "Retiros");
    const int balance_col = LayoutNumber(ini, "Saldo");

    auto text = [&](const char* section, const char* key) { return Trim(ini.ReadString(section, key, "")); };
    const std::string interest_text = text("Interest_Income", "Descripcion");
    const std::string capital_label = text("Interest_Income", "Capital");
    const std::string interest_label = text("Interest_Income", "Intereses");
    const std::string isr_label = text("Interest_Income", "ISR");
    const std::string investment_text = text("Investment_WithDrawal", "Descripcion");
    const std::vector<std::string> commission_texts =
        TextList(ini.ReadString("Treasury_Commissions", "Comisiones_Descripcion", ""));
    const std::string commission_account = text("Treasury_Commissions", "Comisiones_Cuenta");
    const std::vector<std::string> vat_texts =
        TextList(ini.ReadString("Treasury_Commissions", "IVA_Comisiones_Descripcion", ""));
    const std::string vat_account = text("Treasury_Commissions", "IVA_Cuenta");

    for (int row = first_row; row <= last_row; ++row) {
      // Counts from the first movement row, not from the top of the sheet. It stands outside the
      // row's try and adds RowWhere itself; inside, the catch would put the row number in twice.
      if (static_cast<size_t>(row - first_row) >= kMaxStatementRows)
        throw ERowRefused(RowWhere(row) + "el estado pasa de " + std::to_string(kMaxStatementRows) + " renglones");
      try {
        TLine line;
        if (description_cols.size() == 1) {
          line.description = Trim(CellText(CsvExcel, row, description_cols[0]));
        } else {
          // Joins the cells with single blanks, and the outer Trim absorbs empty ones: "PAGO", ""
          // and "123" give "PAGO 123".
          for (int col : description_cols) line.description = Trim(line.description + " " + Trim(CellText(CsvExcel, row, col)));
        }
        // The movements end at the first row without a description.
        if (line.description.empty()) break;
        if (check_currency) {
          std::string code = Trim(CellText(CsvExcel, row, currency_col));
          // MXP is the former code of the Mexican peso, which some statements still carry. Rows in
          // a currency other than the account's are passed over, not refused.
          if (code == "MXP") code = "MXN";
          if (code != account.currency_code) continue;
        }
        // The key is the raw cell texts run together in the layout's order, with no trimming or
        // separator. Changing IdUnico in a layout changes the keys, so movements already imported
        // would no longer be recognised and would be inserted again.
        for (int col : key_cols) line.unique_id += CellText(CsvExcel, row, col);
        // Skipped before its date and amounts are read, so a duplicate cannot refuse the file over
        // them and adds nothing to the sum checked against the confirmed balance.
        if (IsDuplicate(account, line.unique_id)) continue;
        if (date_col > 0) line.date = CellDate(CsvExcel, row, date_col);
        if (document_col > 0) line.document = CellText(CsvExcel, row, document_col);

        if (deposit_text.empty()) {
          if (deposits_col > 0) line.deposit = CellAmount(CsvExcel, row, deposits_col, "el depósito");
          if (withdrawals_col > 0) line.withdrawal = CellAmount(CsvExcel, row, withdrawals_col, "el retiro");
        } else if (deposit_text == "POSITIVO") {
          // An amount of -150.00 becomes a withdrawal of 150.00: withdrawals are kept as positive
          // figures and subtracted later. Zero counts as a deposit.
          const Currency amount = CellAmount(CsvExcel, row, amount_col, "el importe");
          if (amount >= Currency())
            line.deposit = amount;
          else
            line.withdrawal = amount.Abs();
        } else if (type_col > 0 && Trim(CellText(CsvExcel, row, type_col)) == deposit_text) {
          line.deposit = CellAmount(CsvExcel, row, amount_col, "el importe");
        } else if (amount_col > 0) {
          line.withdrawal = CellAmount(CsvExcel, row, amount_col, "el importe");
        }
        if (balance_col > 0) line.balance = CellAmount(CsvExcel, row, balance_col, "el saldo");

        // Bank charges and credits the ledger posts by their own journals.
        if (Contains(line.description, interest_text)) {
          // The three figures are read from the description itself, each ended by its own sign:
          // '+' after the capital, '-' after the interest, '=' after the retention. One that
          // cannot be read stays zero.
          line.capital = LabelAmount(line.description, capital_label, '+');
          line.interest = LabelAmount(line.description, interest_label, '-');
          line.retention = LabelAmount(line.description, isr_label, '=');
        }
        // This class and the two below copy the withdrawal, so they must come after the amounts
        // are read; on a deposit they stay zero.
        if (Contains(line.description, investment_text)) line.investment = line.withdrawal;
        if (AnyPresent(line.description, commission_texts)) {
          line.commissions = line.withdrawal;
          line.gl_account = commission_account;
        }
        // Comes after the commission test on purpose of order: a description matching both lists
        // keeps both amounts but ends with the VAT account.
        if (AnyPresent(line.description, vat_texts)) {
          line.tax_commissions = line.withdrawal;
          line.gl_account = vat_account;
        }

        if (ConfirmBalance) {
          // Marks the line for CheckConfirmedBalance, which finds it by this status. The class is
          // not lost meanwhile: its amounts are stored with the line and the status is worked out
          // from them again.
          line.status = TBankStatementStatus::Provisional;
          // A line without a date (day 0) pulls the earliest day back to it:
          // the statement then starts from no earlier balance.
          if (line.date < earliest) earliest = line.date;
          sum += line.deposit - line.withdrawal;
        } else {
          line.status = ClassStatus(line);
        }
        InsertLine(account, line);
      } catch (const ERowRefused& e) {
        // Adds the row, and ImportStatementFiles the file, so the user reads "Error: enero.csv
        // renglón 12: el importe 'abc' no es un número".
        throw ERowRefused(RowWhere(row) + e.what());
      }
    }
  }
  // Runs after an account mismatch too, then with a zero sum. A failed check replaces the answer
  // but a passed one never turns it into OK, so the caller still rolls back.
  if (ConfirmBalance) {
    std::string check = CheckConfirmedBalance(account, true, sum, earliest, BalanceAmount);
    if (!IsExactlyOk(check)) answer = check;
  }
  return answer;
}

std::string TProcessTreasury::TXTPositionValue(std::string_view Positions, std::string_view Text) {
  return PositionText(Positions, Text);
}

// The same course as the sheet form, with character positions in place of columns. It has no
// classification: interest, investment and commission amounts stay zero, and a line gets a status
// only when a balance is being confirmed.
std::string TProcessTreasury::Treasury_Statement_Upload_TXT(const std::string& Treasury_Account_Id,
                                                            const std::vector<std::string>& FileText,
                                                            bool ConfirmBalance, Currency BalanceAmount,
                                                            const std::string& tCompany) {
  TKVXUserSession& s = *FKVXUserSession;
  TAccount account;
  if (!FindAccount(Treasury_Account_Id, tCompany, account)) return kNoAccount;
  inifiles::TMemIniFile ini;
  IniSetText(ini, account.layout);
  auto key = [&](const char* name) { return Trim(ini.ReadString("Treasury_Layout", name, "")); };
  // The value at the key's position on a line; "" for a blank key.
  auto at = [&](const std::string& positions, const std::string& line) {
    return positions.empty() ? std::string() : TXTPositionValue(positions, line);
  };

  const bool check_currency = SameTextAZ(key("ValidaMoneda"), "true");
  const std::string currency_pos = key("Moneda"), account_pos = key("Cuenta");
  const int first_row = RequiredNumber(ini, "RenglonInicial");
  const int rows = static_cast<int>(FileText.size());
  // A row outside the file reads as blank, so the account check below cannot index past the end of
  // a short file or before its start.
  auto line_at = [&](int row) { return row >= 1 && row <= rows ? FileText[row - 1] : std::string(); };

  std::string answer = "OK";
  Currency sum;
  TDateTime earliest = LedgerNow(s);
  // The account is read from the first movement's own line, not from a heading as in the sheet
  // form.
  if (!account_pos.empty() && !Contains(account.number, at(account_pos, line_at(first_row)))) {
    answer = kAccountMismatch;
  } else {
    const std::string description1 = key("Descripcion1"), description2 = key("Descripcion2");
    std::vector<std::string> key_pos;
    // The order of this list is the order of the key's parts; a part the layout leaves out adds
    // nothing. Reordering it would change every key and defeat IsDuplicate for lines already
    // stored.
    for (const char* k : {"IdUnico1", "IdUnico2", "IdUnico3", "IdUnico4", "IdUnico5", "IdUnico6"})
      key_pos.push_back(key(k));
    const std::string date_pos = key("Fecha"), document_pos = key("Documento");
    const std::string deposit_text = key("DescripcionDeposito"), type_pos = key("TipoDeposito");
    const std::string amount_pos = key("Importe"), deposits_pos = key("Depositos"), withdrawals_pos = key("Retiros");
    const std::string balance_pos = key("Saldo");

    // Rows count from 1 and FileText from 0, so a RenglonInicial below 1 is raised to 1 to keep
    // the index valid.
    for (int row = std::max(first_row, 1); row <= rows; ++row) {
      const std::string& text = FileText[row - 1];
      try {
        TLine line;
        // The two parts are joined with no blank between them, unlike the sheet form's columns.
        // The movements end at the first line where both are empty.
        line.description = at(description1, text) + at(description2, text);
        if (line.description.empty()) break;
        if (check_currency) {
          std::string code = at(currency_pos, text);
          if (code == "MXP") code = "MXN";
          if (code != account.currency_code) continue;
        }
        for (const std::string& p : key_pos) line.unique_id += at(p, text);
        if (IsDuplicate(account, line.unique_id)) continue;
        // Read whether or not the layout names a position, where the sheet form leaves an unnamed
        // date at day 0; text that is not a date refuses the row.
        line.date = TxtDate(at(date_pos, text));
        line.document = at(document_pos, text);
        if (deposit_text.empty()) {
          if (!deposits_pos.empty()) line.deposit = TxtAmount(at(deposits_pos, text), "el depósito");
          if (!withdrawals_pos.empty()) line.withdrawal = TxtAmount(at(withdrawals_pos, text), "el retiro");
        } else if (deposit_text == "POSITIVO") {
          const Currency amount = TxtAmount(at(amount_pos, text), "el importe");
          if (amount >= Currency())
            line.deposit = amount;
          else
            line.withdrawal = amount.Abs();
        } else if (!type_pos.empty()) {
          // The amount is parsed before the type is compared, so an unreadable one refuses the row
          // either way; every type other than the deposit text is a withdrawal.
          const Currency amount = TxtAmount(at(amount_pos, text), "el importe");
          if (at(type_pos, text) == deposit_text)
            line.deposit = amount;
          else
            line.withdrawal = amount;
        }
        if (!balance_pos.empty()) line.balance = TxtAmount(at(balance_pos, text), "el saldo");
        if (ConfirmBalance) {
          line.status = TBankStatementStatus::Provisional;
          if (line.date < earliest) earliest = line.date;
          sum += line.deposit - line.withdrawal;
        }
        InsertLine(account, line);
      } catch (const ERowRefused& e) {
        throw ERowRefused(RowWhere(row) + e.what());
      }
    }
  }
  if (ConfirmBalance) {
    // False because this form does not classify: every confirmed line becomes Open.
    std::string check = CheckConfirmedBalance(account, false, sum, earliest, BalanceAmount);
    if (!IsExactlyOk(check)) answer = check;
  }
  return answer;
}

// Adds the sum of the new lines to the balance before them and compares it with the confirmed one.
// From 1000.00, a deposit of 300.00 and a withdrawal of 50.00 sum to 250.00, so 1250.00 must have
// been confirmed; the lines then get balances of 1300.00 and 1250.00 and leave Provisional. On a
// mismatch the provisional lines are deleted instead.
std::string TProcessTreasury::CheckConfirmedBalance(const TAccount& account, bool sheet_form, Currency sum,
                                                    double earliest, Currency confirmed) {
  TKVXUserSession& s = *FKVXUserSession;
  // The balance the statement starts from: the account's latest line of an
  // earlier day.
  Currency balance;
  {
    dac::TUniQuery q;
    // DateOf drops the time, so lines already stored for the earliest day itself do not count as
    // the starting point. Among lines with the same DateTime the highest Id wins.
    TStatements(s, kReference, TAnswerForm::Plain)
        .Select(q, "SELECT [Balance] FROM *database*.[treasury_bank_statement] WHERE [Bank_Account_Id]=" +
                       SQLLiteral(account.id) + " AND [DateTime]<" + SQLDateLiteral(DateOf(earliest)) +
                       " ORDER BY [DateTime] DESC, [Id] DESC LIMIT 1");
    // With no earlier line the statement starts from zero.
    if (!q.IsEmpty()) balance = fields::Amount(q, "Balance");
  }
  const std::string provisional = " WHERE [Bank_Account_Id]=" + SQLLiteral(account.id) +
                                  " AND [Status]=" + SQLLiteral(TBankStatementStatus::Provisional);
  // An exact comparison with no tolerance: a difference of one cent rejects the statement.
  if (balance + sum != confirmed) {
    dac::TUniQuery d;
    TStatements(s, kReference, TAnswerForm::Plain)
        .Execute("DELETE FROM *database*.[treasury_bank_statement]" + provisional);
    return kBalanceMismatch;
  }
  dac::TUniQuery q;
  // Must use the same order as the starting balance query, date and then Id, so that the last line
  // updated here is the one the next statement starts from.
  TStatements(s, kReference, TAnswerForm::Plain)
      .Select(q, "SELECT * FROM *database*.[treasury_bank_statement]" + provisional + " ORDER BY [DateTime], [Id]");
  for (q.First(); !q.Eof(); q.Next()) {
    // The running figure replaces any balance the file itself gave for the line.
    balance += fields::Amount(q, "Deposit") - fields::Amount(q, "Withdrawal");
    TLine line;
    line.capital = fields::Amount(q, "Capital");
    line.interest = fields::Amount(q, "Interest_Income");
    line.retention = fields::Amount(q, "Retention_Taxes");
    line.investment = fields::Amount(q, "Investment_WithDrawal");
    line.commissions = fields::Amount(q, "Commissions");
    line.tax_commissions = fields::Amount(q, "Tax_Commissions");
    // Recovers the class from the stored amounts, since Provisional took the place of the status
    // at insert. A line of no class becomes Open.
    std::optional<TBankStatementStatus> status = sheet_form ? ClassStatus(line) : std::nullopt;
    TStatements(s, kReference, TAnswerForm::Plain)
        .Execute(SQLUpdateStatement("treasury_bank_statement",
                                    {{"Balance", SQLLiteral(balance)},
                                     {"Status", SQLLiteral(status.value_or(TBankStatementStatus::Open))}},
                                    "[Id]=" + SQLLiteral(fields::Text(q, "Id"))));
  }
  return "OK";
}

std::string TProcessTreasury::Treasury_Statement_Process(const std::string& Process_Id) {
  // A statement the database refuses is the command's answer; the command's
  // unit of work has undone every line.
  return GuardRow([&] { return ImportStatementFiles(Process_Id); }, FailureAnswer);
}

// Unpacks the request's zip and passes each statement file in it to the sheet or text form, all
// within one unit of work. The archive is imported whole or not at all: the first file that fails
// undoes those before it and gives the answer.
std::string TProcessTreasury::ImportStatementFiles(const std::string& Process_Id) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kReferenceProcess, TAnswerForm::Plain);
  const std::optional<TRequest> request = TRequest::Read(db, Process_Id);
  if (!request) return kUnknown;
  const std::string company = request->Company();
  const std::string account_number = request->Text(1);
  const std::string confirmed_text = Trim(request->Text(2));
  // Blank text, not zero, means no balance check: "0" asks that the statement close at zero.
  const bool confirm = !confirmed_text.empty();
  const Currency confirmed = confirm ? AmountText(confirmed_text).value_or(Currency()) : Currency();

  // The command's own failures (none of them an "OK") are written to its row
  // at once; this outcome has never carried a delivery time.
  auto fail_row = [&](const std::string& answer) {
    request->Finish(db, answer, TFinishFields::WithoutDeliveryTime);
    return answer;
  };

  const std::string temp = s.KVXServerController ? s.KVXServerController->TempDirectory : std::string();
  const std::string folder = IncludeTrailingPathDelimiter(SafeJoinPath(temp, s.EntityId()));
  // Does nothing when the folder is already there from an earlier run.
  std::filesystem::create_directories(folder);

  dac::TUniQuery attachment;
  TStatements(s, kReferenceProcess, TAnswerForm::Plain)
      .Select(attachment, "SELECT * FROM *database*.[attachments] WHERE [Link_Id]=" + SQLLiteral(Process_Id) +
                              " ORDER BY [Id] LIMIT 1");
  if (attachment.IsEmpty() || attachment.FieldByName("File").IsNull()) return fail_row(kInvalidZip);
  // A new Id as the name keeps two imports by the same entity from overwriting each other's
  // archive.
  const std::string archive = folder + s.NewId10() + ".zip";
  platform::WriteWholeFile(archive, attachment.FieldByName("File").AsBytes());
  // Deletes its file on every way out of the scope, returns and exceptions alike. The error_code
  // form of remove is needed because a destructor that throws during unwinding would end the
  // program.
  struct TRemove {
    std::string path;
    ~TRemove() {
      std::error_code ec;
      std::filesystem::remove(path, ec);
    }
  } remove_archive{archive};
  // Declared after remove_archive so that it is destroyed first: the archive is closed before its
  // file is deleted, which Windows requires for an open file.
  std::unique_ptr<platform::ZipArchive> zip;
  try {
    zip = platform::ZipArchive::OpenFile(archive);
  } catch (const platform::ZipError&) {
    // No rollback here or above, since the unit of work has not begun.
    return fail_row(kInvalidZip);
  }

  TUnitOfWork unit(s, "zzz_treasury_statement");
  // Stays so when the archive holds no file of an accepted type, and is then what the user gets.
  std::string answer = kUnknown;
  try {
    for (size_t i = 0; i < zip->EntryCount(); ++i) {
      const platform::ZipEntryInfo entry = zip->Entry(i);
      if (entry.is_folder) continue;
      // Keeps only what follows the last slash of either kind, so "2024/enero.csv" is written as
      // "enero.csv" directly in the folder.
      const size_t slash = entry.name.find_last_of("/\\");
      const std::string name =
          SanitizeFileName(Utf8LeftBytes(slash == std::string::npos ? entry.name : entry.name.substr(slash + 1), 100));
      const std::string ext = UpperAZ(ExtractFileExt(name));
      // Other files in the archive are passed over without failing it.
      if (ext != ".CSV" && ext != ".XLS" && ext != ".XLSX" && ext != ".TXT") continue;
      const std::string path = SafeJoinPath(folder, name);
      // Declared before the workbook, so the workbook is released before its file is removed.
      TRemove remove_file{path};

      std::unique_ptr<workbook::Workbook> book;
      std::vector<std::string> lines;
      try {
        std::string bytes;
        zip->ReadEntry(i, 65536, [&](const char* data, size_t size) {
          // Counts the bytes as they are unpacked and stops before adding the piece that would
          // pass the limit, so memory use does not depend on the size the archive declares. The
          // shift by 20 turns bytes into MiB for the message.
          if (bytes.size() + size > kMaxStatementFileBytes)
            throw EFileRefused("el archivo pasa de " + std::to_string(kMaxStatementFileBytes >> 20) + " MiB");
          bytes.append(data, size);
        });
        platform::WriteWholeFile(path, bytes);
        // Text and CSV are parsed from memory; only the Excel forms are opened from the file just
        // written.
        if (ext == ".TXT")
          lines = StatementTextLines(bytes);
        else if (ext == ".CSV")
          book = StatementCsvBook(bytes);
        else
          book = workbook::Workbook::Open(path);
      } catch (const EFileRefused& e) {
        // The rollback must come first: fail_row writes the answer to the request's row, and
        // inside the unit of work that write would be undone with the lines.
        unit.Rollback();
        return fail_row(std::string(kCannotLoad) + " " + name + ": " + e.what());
      } catch (const std::exception&) {
        // Any other failure names only the file, leaving out the library's own message.
        unit.Rollback();
        return fail_row(std::string(kCannotLoad) + " " + name);
      }

      std::string file_answer;
      try {
        // Each file is checked against the same confirmed balance, and one read later sees the
        // lines of those before it, both as duplicates and as a starting balance.
        if (ext == ".TXT")
          file_answer = Treasury_Statement_Upload_TXT(account_number, lines, confirm, confirmed, company);
        else
          file_answer = Treasury_Statement_Upload(account_number, book->GetSheet(std::max(book->ActiveSheet(), 1)),
                                                  confirm, confirmed, company);
      } catch (const ERowRefused& e) {
        unit.Rollback();
        // The reason already begins with the row or the layout key at fault, so only a blank
        // separates it from the file's name.
        return "Error: " + name + " " + e.what();
      }
      if (!IsExactlyOk(file_answer)) {
        unit.Rollback();
        // Drops the seven characters of "Error: " so the prefix is not doubled: the unknown
        // account's answer becomes "Error: enero.csv: La cuenta indicada no existe".
        std::string reason = file_answer.starts_with("Error: ") ? file_answer.substr(7) : file_answer;
        return "Error: " + name + ": " + reason;
      }
      answer = file_answer;
    }
    // A failing file has already returned above, so only an archive without any statement file
    // gets here with something other than OK.
    if (!IsExactlyOk(answer)) {
      unit.Rollback();
      return answer;
    }
    unit.Commit();
    return answer;
  } catch (...) {
    // Covers what the handlers above do not, such as a refused SQL statement; rethrown so that
    // GuardRow in Treasury_Statement_Process can turn it into the answer.
    unit.Rollback();
    throw;
  }
}

}  // namespace kvx::process::treasury
