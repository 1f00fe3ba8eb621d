// Taddon_brisko_processFiles: the Brisko client's workbooks, run by the
// entity worker when [BRISKO] ProcessFiles is "on". Three queues (process
// types), each request carrying its workbooks zipped, worked in this order:
//   Bri_Bal1   Insert_Balance: a trial balance replacing the company's
//              `trial_balances` of version Parameters_0, year Parameters_1
//              and month Parameters_2. Sheet 1: the header row ("natural
//              account" in column A, the last of rows 2 to 15), then one
//              account a row while column A is not blank (account D,
//              beginning balance E, ending balance G); sheet 2: after an
//              "oracle account" row the next row's column A is the account,
//              and its "total -" row gives its debits (K) and credits (L),
//              down to "report total" or the last used row
//   Bri_Bal2   Insert_Balance_Kessbrink: the Kessbrink trial balance; the
//              rows of the version in A2, year Parameters_1 and month
//              Parameters_2 replaced by one row a sheet row from row 2 while
//              J is not blank (version A, month C, year D, account J,
//              balances K to N)
//   Bri_GLRep  Insert_GL_Report: each report one staged batch
//              (`gl_journals_import_master`) and a staged journal line
//              (`gl_journals_import_detail`) per report row naming an
//              account; the columns by their headings (GLReport.cpp)
//
// Each request is one unit of work: its deletions, insertions and outcome
// land together, 70 "OK" or 9 with the reason, which names the workbook,
// sheet, row and column of a cell that does not read. A year that is no
// whole number or an empty month refuses a balance request before anything
// runs. Workbooks come through the one attachment road
// (common/KVX.AttachmentSheets.h), within its limits.
//
// Thread safety: one object per run, on the entity worker's thread; the
// static conversions are pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/KVX.Currency.h"
#include "core/KVX.DateTime.h"

namespace dac {
class TVirtualTable;
}

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process {
class TRequest;
}

namespace kvx::addons {

// The queue types (Process_Type) the add-on works, in their order.
inline constexpr std::string_view kBriskoBalances = "Bri_Bal1";
inline constexpr std::string_view kBriskoKessbrinkBalances = "Bri_Bal2";
inline constexpr std::string_view kBriskoGLReports = "Bri_GLRep";

// A "gl period" cell read: its month and year texts.
struct TBriskoPeriod {
  std::string month;
  std::string year;
};

class Taddon_brisko_processFiles {
 public:
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // The three queues; answers "". A lost link or a failed commit raises
  // (the request stays queued).
  std::string Execute_Bulk();

  // Work request `vid` (see above) and answer its answer; "Error: No recs"
  // when it is gone, no longer queued or of another type.
  std::string Insert_Balance(const std::string& vid);
  std::string Insert_Balance_Kessbrink(const std::string& vid);
  std::string Insert_GL_Report(const std::string& vid);

  // --- the GL report's conversions (pure)
  // "account": four times, the text after its first "." (at most 30
  // characters) when it holds one; then its first 6 characters.
  static std::string AccountCell(std::string_view shown);
  // "gl period" ("Jan-21": month "01", year "2021"; other month names stay
  // as their three characters, lower-cased).
  static TBriskoPeriod PeriodCell(std::string_view shown);
  // "debit", "credit": "," thousands dropped, "." decimals, an exponent as
  // a sheet shows one ("5.55112E-17"); four decimals; "" is 0, nullopt for a
  // text that is no amount.
  static std::optional<Currency> AmountCell(std::string_view shown);
  // "gl date": dd/mm/yyyy (or the other fixed forms of DateCellText).
  static std::optional<TDateTime> DateCell(std::string_view shown);
  // "je id": a whole number as the cell shows it ("" is 0, "1,204" and
  // "12.00" are whole); nullopt for any other text ("12.5", "12abc").
  static std::optional<int64_t> JournalCell(std::string_view shown);

 private:
  template <class Body>
  std::string WorkRequest(const std::string& vid, std::string_view type, const char* reference, Body body);
  std::string LoadBalances(const process::TRequest& request);
  std::string LoadKessbrinkBalances(const process::TRequest& request);
  std::string LoadGLReports(const process::TRequest& request);

  TKVXUserSession* FKVXUserSession = nullptr;
};

}  // namespace kvx::addons
