/*
 * Works the queued Brisko requests one at a time and loads trial balances from their attached
 * workbooks. Execute_Bulk goes through the queues in a fixed order and hands each id to an entry
 * method, which calls WorkRequest with the loader to run. WorkRequest locks the request, runs the
 * loader inside an inner unit of work and records its answer in the outer one. The balance loaders
 * read the period first, then open each workbook through the attachment road and read its sheets
 * cell by cell, raising ERefusal to stop. The session must be set beforehand, since the methods
 * work through it.
 */
#include "addons/brisko/addon_brisko_processFiles.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "addons/common/KVX.AttachmentSheets.h"
#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Text.h"
#include "platform/workbook/Workbook.h"
#include "process/KVX.CellLiteral.h"
#include "process/KVX.ProcessErrors.h"
#include "process/KVX.Request.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/KVX.UnitOfWork.h"

namespace kvx::addons {

namespace {

using process::ERefusal;
using process::TAnswerForm;
using process::TRequest;
using process::TStatements;
using process::TUnitOfWork;

constexpr char kBalanceReference[] = "Taddon_brisko_processFiles Insert Balance";
constexpr char kKessbrinkReference[] = "Taddon_brisko_processFiles Insert Balance Kessbrink";
constexpr char kGLReportReference[] = "Brisko Insert GL Report";
constexpr char kBalances[] = "trial_balances";
// Column A of the first sheet's header row, of the second sheet's account
// rows, total rows and end (lower-cased).
constexpr char kHeader[] = "natural account";
constexpr char kAccountRow[] = "oracle account";
constexpr char kTotalRow[] = "total -";
constexpr char kReportTotal[] = "report total";
// The header row stands among these rows.
constexpr int kFirstHeaderRow = 2, kLastHeaderRow = 15;
enum Column { A = 1, C = 3, D = 4, E = 5, G = 7, J = 10, K = 11, L = 12, M = 13, N = 14 };

// A workbook as the answers name it, and where one of its cells stands.
struct TBook {
  // Refers to the name held by the caller's workbook entry, so a TBook must not outlive that
  // entry; the loaders build a new one in each loop turn.
  const std::string& name;
  std::string At(int sheet, int row, int col) const {
    return name + ", hoja " + std::to_string(sheet) + ", renglón " + std::to_string(row) + ", columna " +
           ::workbook::ColumnName(col);
  }
};

std::string Text(const ::workbook::Sheet& sheet, int row, int col) { return sheet.ValueText(row, col); }
std::string Lower(const ::workbook::Sheet& sheet, int row, int col) { return LowerAZ(Text(sheet, row, col)); }
// Trims before testing, so a cell holding only what TrimControls removes ends a row loop just as
// an empty cell does. Text and Lower do not trim.
bool Blank(const ::workbook::Sheet& sheet, int row, int col) { return TrimControls(Text(sheet, row, col)).empty(); }

// A balance cell: the number a number cell holds (a sum's residue shown
// "0.00" is 0), a text as an amount ("," thousands, "." decimals, an
// exponent as a sheet shows one), an empty cell 0; four decimals.
std::string Balance(const ::workbook::Sheet& sheet, int sheet_no, int row, int col, const TBook& book) {
  const ::workbook::Cell* cell = sheet.FindCell(row, col);
  // Stays unset for a cell type that no branch handles, as well as for a text that is no amount;
  // both end in the refusal below.
  std::optional<Currency> value;
  if (cell == nullptr || cell->type == ::workbook::CellType::Empty) {
    value = Currency();
  } else if (cell->type == ::workbook::CellType::Number) {
    value = process::AmountCellValue({}, cell->number);
  } else if (cell->type == ::workbook::CellType::Text) {
    value = process::AmountCellValue(cell->text, std::nullopt);
  }
  if (!value)
    throw ERefusal("Error: " + book.At(sheet_no, row, col) + ": \"" + sheet.ValueText(row, col) +
                   "\" no es un importe");
  // Already a literal: the loaders put it into the column list as it is, without a second
  // SQLLiteral.
  return SQLLiteral(*value);
}

// The workbook's sheet `index`, within the road's limits.
const ::workbook::Sheet& SheetOf(common::TAttachmentSheets& road, int index, const TBook& book) {
  const ::workbook::Workbook* workbook = road.ConnectedWorkbook();
  // Sheets count from 1, so index 2 needs a workbook of at least two sheets.
  if (workbook == nullptr || workbook->SheetCount() < index)
    throw ERefusal("Error: " + book.name + ": falta la hoja " + std::to_string(index));
  const ::workbook::Sheet& sheet = workbook->GetSheet(index);
  // The check also adds the sheet's rows to the request's running total, so a loader fetches each
  // sheet once and keeps the reference. That reference is good only until the next Open, because
  // the sheet belongs to the open workbook.
  if (std::string refused = road.SheetWithinLimits(sheet); !refused.empty())
    throw ERefusal(refused + " (" + book.name + ", hoja " + std::to_string(index) + ")");
  return sheet;
}

// The period of a balance request, read before anything runs.
struct TPeriod {
  int year;
  std::string month;
};
// Both texts are trimmed, and a bad one raises before a workbook is extracted or a row deleted.
// The year becomes a number, while the month stays text and is matched and stored as the request
// gives it.
TPeriod PeriodOf(const TRequest& request) {
  const std::optional<int> year = ParseWholeNumber<int>(TrimControls(request.Text(1)));
  if (!year) throw ERefusal("Error: el año \"" + request.Text(1) + "\" no es un número entero");
  const std::string month(TrimControls(request.Text(2)));
  if (month.empty()) throw ERefusal("Error: falta el mes");
  return {*year, month};
}

// The company's rows of one version and period.
std::string BalancesOf(const std::string& company, const std::string& version, const TPeriod& period) {
  // All four columns must match, so a deletion under this condition leaves the company's other
  // versions and periods alone.
  return "[Company]=" + SQLLiteral(company) + " AND [Trial_Balance_Version]=" + SQLLiteral(version) +
         " AND [Year]=" + SQLLiteral(period.year) + " AND [Month]=" + SQLLiteral(period.month);
}

std::vector<common::TAttachmentWorkbook> Workbooks(common::TAttachmentSheets& road, const std::string& id,
                                                   const char* reference) {
  return road.ExtractAttachmentSheets(id, common::kWorkbookExtensions, reference);
}

void Open(common::TAttachmentSheets& road, const common::TAttachmentWorkbook& book) {
  // Raising here ends the whole request, not just this workbook; LoadGLReports instead notes the
  // failure and goes on to the next one.
  if (!road.ConnectXLS(book.path)) throw ERefusal("No se puede abrir el archivo de Excel " + book.name);
}

}  // namespace

// --- the queues

std::string Taddon_brisko_processFiles::Execute_Bulk() {
  TKVXUserSession& s = *FKVXUserSession;
  const struct {
    std::string_view type;
    std::string (Taddon_brisko_processFiles::*load)(const std::string&);
  } queues[] = {{kBriskoBalances, &Taddon_brisko_processFiles::Insert_Balance},
                {kBriskoKessbrinkBalances, &Taddon_brisko_processFiles::Insert_Balance_Kessbrink},
                {kBriskoGLReports, &Taddon_brisko_processFiles::Insert_GL_Report}};
  for (const auto& queue : queues) {
    const std::string reference = "Taddon_brisko_processFiles " + std::string(queue.type);
    // A request that has left the queue by its turn gets "Error: No recs" from WorkRequest. The
    // returned answers are not used here, because WorkRequest has already recorded a locked
    // request's answer through Finish.
    for (const std::string& id : TRequest::QueuedIds(TStatements(s, reference, TAnswerForm::Plain), queue.type))
      (this->*queue.load)(id);
  }
  return {};
}

// Runs one loader between two nested units of work. The outer unit holds the request's lock and
// outcome, the inner one the loader's rows, so a refused request loses its rows but still gets its
// answer written. `body` returns "OK" or the reason, and may raise ERefusal instead.
template <class Body>
std::string Taddon_brisko_processFiles::WorkRequest(const std::string& vid, std::string_view type,
                                                    const char* reference, Body body) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, reference, TAnswerForm::Plain);
  // The request's rows and its outcome land together.
  TUnitOfWork work(s, "brisko_request");
  const std::optional<TRequest> request = TRequest::LockQueued(db, vid, type);
  if (!request) return "Error: No recs";
  std::string answer;
  {
    // The enclosing scope ends this unit before Finish runs, so the outcome is written outside it
    // and stays when the rows are dropped.
    TUnitOfWork rows(s, "brisko_rows");
    answer = process::GuardRow([&] {
      try {
        return body(*request);
      } catch (const ERefusal& e) {
        // Turns the refusal into a plain answer before it can reach GuardRow, so the reason keeps
        // its own wording.
        return std::string(e.what());
      }
    });
    // A loader that deleted the old balances and then met a bad cell does not get here, and the
    // old balances stay in place.
    if (IsOk(answer)) rows.Commit();
  }
  request->Finish(db, answer);
  work.Commit();
  return answer;
}

std::string Taddon_brisko_processFiles::Insert_Balance(const std::string& vid) {
  return WorkRequest(vid, kBriskoBalances, kBalanceReference,
                     [&](const TRequest& request) { return LoadBalances(request); });
}

std::string Taddon_brisko_processFiles::Insert_Balance_Kessbrink(const std::string& vid) {
  return WorkRequest(vid, kBriskoKessbrinkBalances, kKessbrinkReference,
                     [&](const TRequest& request) { return LoadKessbrinkBalances(request); });
}

// LoadGLReports returns its failures as text instead of raising them, so the IsOk test in
// WorkRequest is what keeps the batches it staged from being committed.
std::string Taddon_brisko_processFiles::Insert_GL_Report(const std::string& vid) {
  return WorkRequest(vid, kBriskoGLReports, kGLReportReference,
                     [&](const TRequest& request) { return LoadGLReports(request); });
}

// --- the trial balances

std::string Taddon_brisko_processFiles::LoadBalances(const TRequest& request) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kBalanceReference, TAnswerForm::Plain);
  const TPeriod period = PeriodOf(request);
  const std::string& version = request.Text(0);
  const std::string rows = BalancesOf(request.Company(), version, period);
  common::TAttachmentSheets road(s);
  for (const common::TAttachmentWorkbook& workbook : Workbooks(road, request.Id(), kBalanceReference)) {
    const TBook book{workbook.name};
    Open(road, workbook);
    const ::workbook::Sheet& accounts = SheetOf(road, 1, book);
    // The search has no break: with the heading in rows 4 and 9 it ends on 9. Rows start at 2, so
    // 0 can stand for "not found".
    int header = 0;
    for (int row = kFirstHeaderRow; row <= kLastHeaderRow; ++row)
      if (Lower(accounts, row, A) == kHeader) header = row;
    if (header == 0)
      throw ERefusal("Error: " + book.name + ": no hay renglón de encabezado (\"natural account\" en la columna A " +
                     "de los renglones 2 a 15)");

    // A later workbook of the same period replaces an earlier one's rows.
    db.Execute("DELETE FROM *database*.[trial_balances] WHERE " + rows);
    // Kept for the second sheet, whose total rows lead to an account and not to an id. It starts
    // empty for each workbook, as the deletion above has removed the rows of the one before.
    std::vector<std::pair<std::string, std::string>> loaded;  // id and account, in sheet order
    // With the header in row 9, reading starts at row 10 and ends at the first blank in column A,
    // even if filled rows follow.
    for (int row = header + 1; row <= accounts.LastRow() && !Blank(accounts, row, A); ++row) {
      loaded.emplace_back(s.NewId10(), Text(accounts, row, D));
      // Debits and Credits are left out because this sheet's loop does not read them; the second
      // sheet supplies them below.
      db.Execute(SQLInsertStatement(kBalances, {{"Id", SQLLiteral(loaded.back().first)},
                                                {"Company", SQLLiteral(request.Company())},
                                                {"Trial_Balance_Version", SQLLiteral(version)},
                                                {"Year", SQLLiteral(period.year)},
                                                {"Month", SQLLiteral(period.month)},
                                                {"Account", SQLLiteral(loaded.back().second)},
                                                {"Beginning_Balance", Balance(accounts, 1, row, E, book)},
                                                {"Ending_Balance", Balance(accounts, 1, row, G, book)}}));
    }

    // The debits and credits: each account's total row, down to the report's
    // total or the last used row. A total row changes the first row the
    // first sheet gave its account (compared as the table compares
    // accounts), the rows of the period being exactly those just loaded.
    const ::workbook::Sheet& totals = SheetOf(road, 2, book);
    // Unset until the first "oracle account" row, so a total row above it is passed over. It then
    // holds until the next such row.
    std::optional<std::string> account;
    for (int row = 1; row <= totals.LastRow(); ++row) {
      const std::string a = Lower(totals, row, A);
      // Trimmed here, whereas the account row must match the whole cell and a total row only has
      // to contain its mark.
      if (TrimControls(a) == kReportTotal) break;
      if (a == kAccountRow) {
        // With "oracle account" in row 5 the account comes from A6; the loop still visits row 6
        // like any other.
        account = Text(totals, row + 1, A);
      } else if (account && a.find(kTotalRow) != std::string::npos) {
        // Searching in sheet order finds the first row of an account listed twice, so the second
        // gets no debits or credits.
        const auto first = std::find_if(loaded.begin(), loaded.end(),
                                        [&](const auto& l) { return SameTextAsStored(l.second, *account); });
        // An account the first sheet did not list changes nothing, and its K and L cells are not
        // even converted, so a text there refuses nothing.
        if (first != loaded.end())
          db.Execute(SQLUpdateStatement(
              kBalances, {{"Debits", Balance(totals, 2, row, K, book)}, {"Credits", Balance(totals, 2, row, L, book)}},
              "[Id]=" + SQLLiteral(first->first)));
      }
    }
  }
  return "OK";
}

std::string Taddon_brisko_processFiles::LoadKessbrinkBalances(const TRequest& request) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kKessbrinkReference, TAnswerForm::Plain);
  const TPeriod period = PeriodOf(request);
  common::TAttachmentSheets road(s);
  for (const common::TAttachmentWorkbook& workbook : Workbooks(road, request.Id(), kKessbrinkReference)) {
    const TBook book{workbook.name};
    Open(road, workbook);
    const ::workbook::Sheet& sheet = SheetOf(road, 1, book);
    db.Execute("DELETE FROM *database*.[trial_balances] WHERE " +
               BalancesOf(request.Company(), Text(sheet, 2, A), period));
    // Row 2 is the first data row, and its column A has already given the version for the deletion
    // above. Rows after the first blank J are not read.
    for (int row = 2; row <= sheet.LastRow() && !Blank(sheet, row, J); ++row) {
      const std::optional<int> year = ParseWholeNumber<int>(TrimControls(Text(sheet, row, D)));
      if (!year)
        throw ERefusal("Error: " + book.At(1, row, D) + ": el año \"" + Text(sheet, row, D) +
                       "\" no es un número entero");
      // One pass is enough, as all four amounts stand in the row itself. A bad amount further down
      // raises after earlier rows were inserted, and WorkRequest then leaves them uncommitted.
      db.Execute(SQLInsertStatement(kBalances, {{"Id", SQLLiteral(s.NewId10())},
                                                {"Company", SQLLiteral(request.Company())},
                                                {"Trial_Balance_Version", SQLLiteral(Text(sheet, row, A))},
                                                {"Year", SQLLiteral(*year)},
                                                {"Month", SQLLiteral(Text(sheet, row, C))},
                                                {"Account", SQLLiteral(Text(sheet, row, J))},
                                                {"Beginning_Balance", Balance(sheet, 1, row, K, book)},
                                                {"Debits", Balance(sheet, 1, row, L, book)},
                                                {"Credits", Balance(sheet, 1, row, M, book)},
                                                {"Ending_Balance", Balance(sheet, 1, row, N, book)}}));
    }
  }
  return "OK";
}

}  // namespace kvx::addons
