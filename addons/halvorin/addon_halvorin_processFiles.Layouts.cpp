// The Halvorin client's report and listing layouts and its cancellation
// texts, read into what the loads write (see the header).
#include "addons/halvorin/addon_halvorin_processFiles.Layouts.h"

#include <algorithm>
#include <array>

#include "addons/halvorin/addon_halvorin_processFiles.h"
#include "core/KVX.CodePage.h"
#include "core/KVX.NumberText.h"
#include "core/KVX.Text.h"
#include "platform/workbook/Csv.h"
#include "platform/workbook/Workbook.h"
#include "process/KVX.CellLiteral.h"

namespace kvx::addons {

namespace {

// The balance report's cells.
constexpr int kBalanceFirstRow = 14, kBalanceAccount = 5, kBalanceAmount = 11;
// Rows and columns count from 1, so 7 and 10 address cell J7, and column 11 in the line above is
// K.
constexpr int kRangeRow = 7, kRangeColumn = 10;
// The movements report's.
constexpr int kMovementsFirstRow = 7, kMovementsAccount = 4, kMovementsDebits = 8, kMovementsCredits = 10;
// The cancellation text's fields (counted from 1).
constexpr size_t kUuidField = 1, kDateField = 12;

std::string Where(int row, int column) {
  return "renglón " + std::to_string(row) + ", columna " + ::workbook::ColumnName(column);
}

// Cuts quoted cell text at 40, so one long cell cannot swell a refusal.
std::string Shown(std::string_view text) { return std::string(Utf8Left(text, 40)); }

// The amount of a cell, or the refusal naming it. A number cell is read
// from its exact decimal form (a very small one may be written with an
// exponent).
std::optional<Currency> AmountAt(const ::workbook::Sheet& sheet, int row, int column, std::string& refused) {
  // The cell pointer can be null, so it is tested before its type is read. A missing cell takes
  // the text path below, not the number path.
  const ::workbook::Cell* cell = sheet.FindCell(row, column);
  const std::string text = sheet.ValueText(row, column);
  std::optional<Currency> amount;
  if (cell && cell->type == ::workbook::CellType::Number) {
    // When no plain form comes back, amount stays unset and the cell is refused like unreadable
    // text.
    if (const std::optional<std::string> plain = PlainNumberText(text)) amount = Currency::Parse(*plain, RoundingMode::HalfEven);
  } else {
    amount = HalvorinAmountCell(text);
  }
  // refused is written on failure only, so callers can pass the report's own field for each cell
  // and return as soon as nullopt comes back.
  if (!amount) refused = Where(row, column) + ": '" + Shown(text) + "' no es un importe";
  return amount;
}

// Characters `from` to `from` + 6 of `text` (counted from 1); fewer when the
// text is shorter.
std::string Piece(std::string_view text, size_t from) {
  // The test comes before substr, which throws when it starts past the end. With 12 bytes of text,
  // from = 10 gives the last 3, and from = 13 gives "".
  return from - 1 < text.size() ? std::string(text.substr(from - 1, 7)) : std::string();
}

}  // namespace

bool HalvorinPlainAccount(std::string_view text) {
  // The check is a round trip: the number read must print back as the same text. "0110" reads as
  // 110, prints "110" and so fails, which keeps two spellings of one account from both loading.
  return !text.empty() && std::to_string(CFDI_Folio(text)) == text;
}

std::optional<int> HalvorinYear(std::string_view text) {
  const std::optional<int> year = ParseWholeNumber<int>(TrimControls(text));
  if (!year || *year < 1000 || *year > 9999) return std::nullopt;
  return year;
}

std::optional<std::string> HalvorinMonthText(std::string_view text) {
  const std::optional<int> month = ParseWholeNumber<int>(TrimControls(text));
  if (!month || *month < 1 || *month > 12) return std::nullopt;
  // The text is rebuilt from the number, so the input's own zeros and blanks never reach the
  // result: 3 becomes "03" and 12 stays "12".
  return std::string(*month < 10 ? "0" : "") + std::to_string(*month);
}

std::optional<Currency> HalvorinAmountCell(std::string_view text) {
  const std::string_view t = TrimControls(text);
  // A blank is a valid zero, distinct from nullopt, which callers turn into a refusal of the
  // sheet.
  if (t.empty()) return Currency();
  if (!IsPlainDecimal(t)) return std::nullopt;
  // With halves to even at four decimals, 0.00005 becomes 0.0000 and 0.00015 becomes 0.0002.
  return Currency::Parse(t, RoundingMode::HalfEven);
}

THalvorinBalanceReport ReadHalvorinBalanceReport(const ::workbook::Sheet& sheet) {
  THalvorinBalanceReport report;
  const std::string range = sheet.ValueText(kRangeRow, kRangeColumn);
  if (TrimControls(range).empty()) {
    report.refused = Where(kRangeRow, kRangeColumn) + ": falta el rango de fechas";
    return report;
  }
  // The pieces are cut from the untrimmed text, so a leading blank counts as character 1. Only a
  // blank cell is refused above; a short range gives short or empty ends, which the caller
  // receives unchecked.
  report.rangeFrom = Piece(range, 2);
  report.rangeTo = Piece(range, 10);
  if (TrimControls(sheet.ValueText(kBalanceFirstRow, kBalanceAccount)).empty()) {
    report.refused = Where(kBalanceFirstRow, kBalanceAccount) + ": falta la primera cuenta";
    return report;
  }
  // Reading stops at the end marker or at the last used row.
  const int last = sheet.LastRow();
  // Blank accounts are passed over instead of ending the loop, so the last used row is needed as a
  // bound when the marker is absent.
  for (int row = kBalanceFirstRow; row <= last; ++row) {
    std::string account = sheet.ValueText(row, kBalanceAccount);
    // The marker is tested before the account check, otherwise its row would be listed in skipped
    // and reading would go on below it.
    if (TrimControls(account) == "P&L Result") break;
    // Only the first row is trimmed. "110001 " therefore loads from row 14, but in row 15 it fails
    // the plain-account check and goes to skipped.
    if (row == kBalanceFirstRow) account = std::string(TrimControls(account));
    // This drops truly empty cells only; a later cell holding just blanks is not empty and ends up
    // in skipped.
    if (account.empty()) continue;
    if (!HalvorinPlainAccount(account)) {
      report.skipped.push_back(row);
      continue;
    }
    // The amount is read after the account is accepted, so text in column K of a skipped row
    // cannot refuse the report.
    const std::optional<Currency> amount = AmountAt(sheet, row, kBalanceAmount, report.refused);
    if (!amount) {
      // One bad amount drops the lines already gathered, so a refused report never carries a
      // partial load.
      report.lines.clear();
      return report;
    }
    report.lines.push_back({row, std::move(account), *amount});
  }
  return report;
}

THalvorinMovementsReport ReadHalvorinMovementsReport(const ::workbook::Sheet& sheet) {
  THalvorinMovementsReport report;
  // The first blank account is the only end, unlike the balance report. A blank row 7 gives no
  // lines and no refusal, and anything below a gap is not read.
  for (int row = kMovementsFirstRow;; ++row) {
    std::string account = sheet.ValueText(row, kMovementsAccount);
    if (TrimControls(account).empty()) break;
    if (row == kMovementsFirstRow) account = std::string(TrimControls(account));
    const std::optional<Currency> debits = AmountAt(sheet, row, kMovementsDebits, report.refused);
    // Credits are read only once debits have passed, so the refusal names the first bad cell of
    // the row and is not overwritten by the second.
    const std::optional<Currency> credits =
        debits ? AmountAt(sheet, row, kMovementsCredits, report.refused) : std::nullopt;
    if (!debits || !credits) {
      report.lines.clear();
      return report;
    }
    report.lines.push_back({row, std::move(account), *debits, *credits});
  }
  return report;
}

THalvorinPostingListing ReadHalvorinPostingListing(const ::workbook::Sheet& sheet) {
  THalvorinPostingListing listing;
  // These indexes serve both kHeaders and column, so their order must match the header texts;
  // kNames is the count.
  enum { kYear, kMonth, kAccount, kKey, kAmount, kFlag, kNames };
  static constexpr std::array<std::string_view, kNames> kHeaders{"year", "month", "g/l", "pk", "amount in local cur.",
                                                                 "balances"};
  // Zero means the header was not found, which is unambiguous because sheet columns start at 1.
  std::array<int, kNames> column{};
  for (int c = 1;; ++c) {
    const std::string header = LowerAZ(std::string(TrimControls(sheet.ValueText(1, c))));
    if (header.empty()) break;
    for (size_t n = 0; n < kNames; ++n)
      if (header == kHeaders[n]) column[n] = c;
  }
  // These four must exist, and the first one missing in this order is named. The amount and the
  // flag are optional.
  for (const int n : {kAccount, kYear, kMonth, kKey}) {
    if (column[n] == 0) {
      listing.refused = "renglón 1: falta la columna '" + std::string(kHeaders[n]) + "'";
      return listing;
    }
  }
  // Guards optional columns: a missing one yields "" without asking the sheet for column 0.
  auto text = [&](int row, int n) { return column[n] ? sheet.ValueText(row, column[n]) : std::string(); };
  for (int row = 2; !TrimControls(text(row, kAccount)).empty(); ++row) {
    THalvorinPostingLine line;
    line.row = row;
    const std::optional<int> year = HalvorinYear(text(row, kYear));
    const std::optional<std::string> month = HalvorinMonthText(text(row, kMonth));
    if (!year || !month) {
      // When both values fail, the year is the one reported.
      const int n = year ? kMonth : kYear;
      listing.refused = Where(row, column[n]) + ": '" + Shown(text(row, n)) + "' no es " +
                        (year ? "un mes entre 1 y 12" : "un año de cuatro cifras");
      listing.lines.clear();
      return listing;
    }
    line.year = *year;
    line.month = *month;
    // The account is kept as written, while key and flag are trimmed, so blanks around an account
    // survive into the line.
    line.account = text(row, kAccount);
    line.key = std::string(TrimControls(text(row, kKey)));
    line.flag = std::string(TrimControls(text(row, kFlag)));
    // Without this column the line keeps its default amount; reading column 0 is avoided.
    if (column[kAmount]) {
      const std::optional<Currency> amount = AmountAt(sheet, row, column[kAmount], listing.refused);
      if (!amount) {
        listing.lines.clear();
        return listing;
      }
      line.amount = *amount;
    }
    listing.lines.push_back(std::move(line));
  }
  return listing;
}

THalvorinCancelText ReadHalvorinCancelText(std::string_view bytes, const THalvorinTextLimits& limits) {
  THalvorinCancelText text;
  // Decoding comes first, so the line limit measures decoded bytes, not the bytes of the file.
  const std::string decoded = DecodeTextFileBytes(bytes);
  // The limits hold before the fields are split: lines and their bytes.
  uint64_t lines = 0;
  for (size_t from = 0; from < decoded.size();) {
    size_t end = decoded.find_first_of("\r\n", from);
    if (end == std::string::npos) end = decoded.size();
    if (end - from > limits.lineBytes) {
      text.refused = "línea " + std::to_string(lines + 1) + ": pasa de " + std::to_string(limits.lineBytes) +
                     " bytes (TextMaxLineBytes)";
      return text;
    }
    if (++lines > limits.lines) {
      text.refused = "el archivo pasa de " + std::to_string(limits.lines) + " líneas (LayoutMaxRows)";
      return text;
    }
    // A CR LF pair is one line end. "a\r\nb\r\n" counts 2 lines, since the final break leaves from
    // at the end of the text. After a last line without a break, end equals the size, which
    // compare accepts, and from passes it to stop the loop.
    from = end + (decoded.compare(end, 2, "\r\n") == 0 ? 2 : 1);
  }
  const std::vector<std::vector<std::string>> rows = ::workbook::ParseCsv(decoded, '~');
  for (size_t n = 1; n < rows.size(); ++n) {
    const std::vector<std::string>& fields = rows[n];
    const int line = static_cast<int>(n) + 1;
    // A blank line (the file's last, as a rule) names nothing.
    if (std::all_of(fields.begin(), fields.end(), [](const std::string& f) { return TrimControls(f).empty(); }))
      continue;
    // Field 1 is sure to exist here: all_of is true for an empty list, so a row without fields was
    // already passed over.
    const std::string uuid(TrimControls(fields[kUuidField - 1]));
    // A row with fewer than 12 fields gives an empty date instead of reading past its end.
    const std::string date = fields.size() >= kDateField ? std::string(TrimControls(fields[kDateField - 1])) : "";
    const std::optional<TDateTime> day = process::DateTimeCellText(date);
    // A missing UUID is reported ahead of a bad date, and either one discards the lines read so
    // far.
    if (uuid.empty() || !day) {
      text.refused = "línea " + std::to_string(line) +
                     (uuid.empty() ? std::string(", campo 1: falta el UUID")
                                   : ", campo 12: '" + Shown(date) + "' no es una fecha");
      text.lines.clear();
      return text;
    }
    text.lines.push_back({line, uuid, *day});
  }
  return text;
}

}  // namespace kvx::addons
