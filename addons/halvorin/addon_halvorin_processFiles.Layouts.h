// The Halvorin client's report and listing layouts read into the amounts a
// load writes, and its "~"-delimited cancellation texts into the CFDI they
// name: pure steps over a sheet already opened (within the road's limits)
// or a file's bytes, so the loads keep only their statements.
//
// A layout names what it refuses by row and column ("renglón 14, columna K:
// 'abc' no es un importe"); nothing is sized from what a file claims.
//
// Thread safety: pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/KVX.ServerIni.h"
#include "core/KVX.Currency.h"
#include "core/KVX.DateTime.h"

namespace workbook {
class Sheet;
}

namespace kvx::addons {

// An account text of the balance report that loads: a plain whole number,
// written back as itself (110001 and -5; not 0110, "110001 ", 1100-01, +5,
// Total or ""), as `CFDI_Folio` reads it.
bool HalvorinPlainAccount(std::string_view text);

// A month text of a request or a listing as the loads store it: a whole
// number 1-12, blanks around forgiven, as two digits ("3" and "03" give
// "03"); nullopt for anything else.
std::optional<std::string> HalvorinMonthText(std::string_view text);
// A four-digit year (1000-9999), blanks around forgiven; nullopt else.
std::optional<int> HalvorinYear(std::string_view text);

// An amount cell: empty (blanks only) is 0, a plain decimal ("." decimals,
// no thousands separator) is its amount halves to even at four decimals;
// nullopt for anything else.
std::optional<Currency> HalvorinAmountCell(std::string_view text);

// ---- the balance report (beginning and ending loads) ------------------------

// Rows from 14 down to the one whose column E, trimmed, reads "P&L Result"
// (not loaded), or to the sheet's last used row; column E the account,
// column K the amount. Cell J7 holds the report's date range: its
// characters 2-8 and 10-16 are the range's ends.
struct THalvorinBalanceLine {
  int row = 0;
  std::string account;
  Currency amount;
};
struct THalvorinBalanceReport {
  std::string rangeFrom, rangeTo;
  std::vector<THalvorinBalanceLine> lines;  // the plain accounts, in sheet order
  std::vector<int> skipped;                 // rows with an account that is no plain account
  std::string refused;                      // "" or why the report cannot be read
};
THalvorinBalanceReport ReadHalvorinBalanceReport(const ::workbook::Sheet& sheet);

// ---- the movements report ------------------------------------------------------

// Rows from 7 down to the first whose column D is blank: column D the
// account (row 7 trimmed, later rows as written), H the debits, J the
// credits.
struct THalvorinMovementLine {
  int row = 0;
  std::string account;
  Currency debits, credits;
};
struct THalvorinMovementsReport {
  std::vector<THalvorinMovementLine> lines;
  std::string refused;
};
THalvorinMovementsReport ReadHalvorinMovementsReport(const ::workbook::Sheet& sheet);

// ---- the posting-key listing ----------------------------------------------------

// Row 1 names the columns up to its first blank cell ("year", "month",
// "g/l", "pk", "amount in local cur.", "balances", trimmed and lower-cased;
// the last of equal names counts); lines from row 2 down to the first blank
// "g/l". A missing column reads as "" (the amount as 0).
struct THalvorinPostingLine {
  int row = 0;
  int year = 0;
  std::string month;  // two digits
  std::string account, key, flag;
  Currency amount;
};
struct THalvorinPostingListing {
  std::vector<THalvorinPostingLine> lines;
  std::string refused;
};
THalvorinPostingListing ReadHalvorinPostingListing(const ::workbook::Sheet& sheet);

// ---- the "~"-delimited cancellation text ---------------------------------------

// What one text file may bring: its lines (the first, a header, included)
// and the bytes of one line (server.ini's defaults).
struct THalvorinTextLimits {
  uint64_t lines = kvx::server_ini::LayoutLimits{}.rows;
  uint64_t lineBytes = kvx::server_ini::kTextMaxLineBytesDefault;
};
struct THalvorinCancelLine {
  int line = 0;  // counted from 1, the header being 1
  std::string uuid;
  TDateTime cancelled = 0;
};
struct THalvorinCancelText {
  std::vector<THalvorinCancelLine> lines;
  std::string refused;
};
// The file's bytes decoded as a text file is (byte-order marks, UTF-16,
// UTF-8, else Windows-1252), split by "~" into fields; from line 2 on, the
// UUID in field 1 (trimmed) and the cancellation date and time in field 12
// (as the cell readers take them: "yyyy-mm-dd", "d/m/yyyy", a date alone
// being midnight, or followed by its time, "10:11" or "10:11:12"). A line
// without a UUID, a date that does not read, or a file past the limits is
// refused, naming the line.
THalvorinCancelText ReadHalvorinCancelText(std::string_view bytes, const THalvorinTextLimits& limits);

}  // namespace kvx::addons
