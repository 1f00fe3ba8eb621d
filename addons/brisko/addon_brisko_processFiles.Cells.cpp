// The Brisko general-ledger reports' cell conversions: pure, so the fuzz
// target builds them in alone.
#include "addons/brisko/addon_brisko_processFiles.h"

#include <string>

#include "core/KVX.Text.h"
#include "process/KVX.CellLiteral.h"

namespace kvx::addons {

namespace {

// Months as the report writes them, lower-cased.
constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                        "jul", "aug", "sep", "oct", "nov", "dec"};

}  // namespace

// Each pass cuts through the first dot, so four passes leave what follows the fourth:
// "01.200.3000.40.512345.00" becomes "512345.00" and then "512345". With fewer dots the later
// passes change nothing, so "100.200" gives "200".
std::string Taddon_brisko_processFiles::AccountCell(std::string_view shown) {
  std::string account(shown);
  for (int i = 0; i < 4; ++i)
    if (const size_t dot = account.find('.'); dot != std::string::npos)
      account = Utf8Left(std::string_view(account).substr(dot + 1), 30);
  return Utf8Left(account, 6);
}

TBriskoPeriod Taddon_brisko_processFiles::PeriodCell(std::string_view shown) {
  TBriskoPeriod period;
  period.month = LowerAZ(Utf8Left(TrimControls(shown), 3));
  // "sep" at index 8 gives "09" and "oct" at index 9 gives "10". An unmatched text stays as it is,
  // and LoadGLReports refuses it unless it is two digits.
  for (size_t m = 0; m < std::size(kMonths); ++m)
    if (period.month == kMonths[m]) period.month = (m < 9 ? "0" : "") + std::to_string(m + 1);
  // A text over six bytes is read one place further on: "Sep-21" from 4 and "Sept-21" from 5, both
  // giving "2021". One too short for a year leaves just "20", which LoadGLReports refuses for not
  // having four digits.
  const size_t from = shown.size() > 6 ? 5 : 4;
  period.year = "20" + std::string(from < shown.size() ? shown.substr(from, 2) : std::string_view());
  return period;
}

std::optional<Currency> Taddon_brisko_processFiles::AmountCell(std::string_view shown) {
  return process::AmountCellValue(shown, std::nullopt);
}

std::optional<TDateTime> Taddon_brisko_processFiles::DateCell(std::string_view shown) {
  return process::DateCellText(TrimControls(shown));
}

std::optional<int64_t> Taddon_brisko_processFiles::JournalCell(std::string_view shown) {
  const std::string_view text = TrimControls(shown);
  if (text.empty()) return 0;
  // The whole number the cell shows ("1,204", "12.00"); "12.5" and "12abc"
  // are none.
  const std::optional<std::string> plain = process::StrictAmountCellText(text);
  if (!plain) return std::nullopt;
  const size_t point = plain->find('.');
  if (point != std::string::npos && plain->find_first_not_of('0', point + 1) != std::string::npos)
    return std::nullopt;
  // Without a point this takes the whole text; ".00" leaves an empty whole part, hence the 0
  // below.
  std::string whole = plain->substr(0, point);
  if (whole.empty() || whole == "-" || whole == "+") return 0;
  return ParseWholeNumber<int64_t>(whole);
}

}  // namespace kvx::addons
