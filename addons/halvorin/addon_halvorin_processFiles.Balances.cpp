// The Halvorin trial balance loads: the client's balance and movements
// reports and its posting-key listings into `trial_balances` of a company,
// each request whole or not at all (the frame of .Loads.cpp), and the
// header trimming of an auxiliary workbook.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "addons/halvorin/addon_halvorin_processFiles.Layouts.h"
#include "addons/halvorin/addon_halvorin_processFiles.Run.h"
#include "addons/common/KVX.AttachmentSheets.h"
#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Paths.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "platform/workbook/Workbook.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.ProcessErrors.h"

namespace kvx::addons {

namespace {

// The version the posting-key listings add into.
constexpr char kVirtualVersion[] = "1";
// The longest version `trial_balances` keeps.
constexpr size_t kVersionChars = 50;
// How many rows or accounts an answer names.
constexpr size_t kNamed = 5;

// Tells the balance loads apart in what they write down. `kind` is the part with lasting effect:
// it decides which earlier loads a workbook is compared with, so two loads sharing a kind refuse
// each other's files.
struct TBalanceSpec {
  const char* request;   // the request's and attachment's tag
  const char* balances;  // the trial balance statements' tag
  const char* kind;      // the `xx_loaded_files` kind
};

// A trial balance row of the period as stored (Null read as 0).
struct TStoredBalance {
  std::string id;
  Currency beginning, debits, credits, ending;
};

// The period's rows by account, ignoring case.
using TPeriodRows = std::map<std::string, TStoredBalance>;

// Made by RequestPeriod, or derived from its result for the month before, so the fields are
// already checked when they reach a statement.
struct TPeriod {
  std::string version;
  int year = 0;
  std::string month;  // two digits
};

// Year and month are compared as text. The month must have its leading zero: "3" would not match
// the rows stored under "03".
std::string PeriodCondition(const TPeriod& p, const std::string& company) {
  return "[Company]=" + SQLLiteral(company) + " AND [Trial_Balance_Version]=" + SQLLiteral(p.version) +
         " AND [Year]=" + SQLLiteral(std::to_string(p.year)) + " AND [Month]=" + SQLLiteral(p.month);
}

// Gives the loads a copy of the period in memory; they add to it and write the new totals back, so
// several lines for one account accumulate without reading again.
TPeriodRows ReadPeriod(const process::TStatements& db, const TPeriod& p, const std::string& company) {
  dac::TUniQuery q;
  db.Select(q, "SELECT [Id], [Account], [Beginning_Balance], [Debits], [Credits], [Ending_Balance] FROM "
               "*database*.[trial_balances] WHERE " +
                   PeriodCondition(p, company) + " ORDER BY [Id]");
  TPeriodRows rows;
  for (q.First(); !q.Eof(); q.Next()) {
    auto amount = [&](const char* f) { return process::fields::IsNull(q, f) ? Currency() : process::fields::Amount(q, f); };
    // When accounts repeat, or differ only in case, the first row by Id is kept and the others are
    // neither changed nor added in. The ordering in the query makes that choice the same on every
    // run.
    rows.try_emplace(FoldCase(process::fields::Text(q, "Account")),
                     TStoredBalance{process::fields::Text(q, "Id"), amount("Beginning_Balance"), amount("Debits"),
                                    amount("Credits"), amount("Ending_Balance")});
  }
  return rows;
}

// A new row of the period; the columns not given stay Null.
TStoredBalance InsertBalance(TKVXUserSession& s, const process::TStatements& db, const TPeriod& p,
                             const std::string& company, const std::string& account, TSQLColumns amounts) {
  // The returned row holds the new Id and zero amounts. A caller that inserted something else must
  // set it on the row before keeping it, or the next addition would start from 0.
  TStoredBalance row{s.NewId10(), {}, {}, {}, {}};
  // The list is this function's own copy, so the identifying columns can be put in front without
  // changing the caller's.
  amounts.insert(amounts.begin(), {{"Id", SQLLiteral(row.id)},
                                   {"Company", SQLLiteral(company)},
                                   {"Trial_Balance_Version", SQLLiteral(p.version)},
                                   {"Year", SQLLiteral(std::to_string(p.year))},
                                   {"Month", SQLLiteral(p.month)},
                                   {"Account", SQLLiteral(account)}});
  db.Execute(SQLInsertStatement("trial_balances", amounts));
  return row;
}

// Takes finished totals, not differences: the caller adds in memory first. Columns not given keep
// their stored value.
void UpdateBalance(const process::TStatements& db, const TStoredBalance& row, const TSQLColumns& amounts) {
  db.Execute(SQLUpdateStatement("trial_balances", amounts, "[Id]=" + SQLLiteral(row.id)));
}

// "; <what> (<book>: a b c ...)" naming up to kNamed items of the
// request's passed-over rows or accounts, or "" for none.
struct TPassedOver {
  explicit TPassedOver(std::string what_) : what(std::move(what_)) {}
  std::string what;
  size_t count = 0;
  std::string named;
  void Add(const std::string& book, const std::string& item) {
    // Counts each item but names the first five: with seven, `count` is 7 and `named` holds five
    // entries.
    if (count++ < kNamed) named += (named.empty() ? "" : ", ") + book + " " + item;
  }
  std::string Text() const {
    // Seven rows give "; 7 <what> (<five entries>, ...)". With no items the text is empty, so
    // answers can append it without a test.
    return count ? "; " + std::to_string(count) + " " + what + " (" + named + (count > kNamed ? ", ..." : "") + ")"
                 : "";
  }
};

// The period of a trial balance request, or the refusal.
std::optional<TPeriod> RequestPeriod(const process::TRequest& request, std::string& refused) {
  TPeriod p;
  const std::optional<int> year = HalvorinYear(request.Text(1));
  const std::optional<std::string> month = HalvorinMonthText(request.Text(2));
  p.version = request.Text(3);
  if (!year) {
    refused = "Error: el año '" + Utf8Left(request.Text(1), 40) + "' no es un año de cuatro cifras";
  } else if (!month) {
    refused = "Error: el mes '" + Utf8Left(request.Text(2), 40) + "' no es un número entre 1 y 12";
  } else if (Utf8Left(p.version, kVersionChars).size() != p.version.size()) {
    refused = "Error: la versión pasa de " + std::to_string(kVersionChars) + " caracteres";
  } else {
    p.year = *year;
    p.month = *month;
    return p;
  }
  return std::nullopt;
}

// The first sheet of a workbook of the road, within its limits, or the
// refusal.
const ::workbook::Sheet* OpenFirstSheet(common::TAttachmentSheets& road, const common::TAttachmentWorkbook& book,
                                        std::string& refused) {
  if (!road.ConnectXLS(book.path) || !road.ConnectedWorkbook() || road.ConnectedWorkbook()->SheetCount() == 0) {
    refused = "Error: libro " + book.name + ": no se puede abrir";
    return nullptr;
  }
  const ::workbook::Sheet& sheet = road.ConnectedWorkbook()->GetSheet(1);
  // An empty text means the sheet is within its limits; otherwise it is the refusal, and the
  // book's name is added to it here.
  if (std::string limit = road.SheetWithinLimits(sheet); !limit.empty()) {
    refused = limit + " (libro " + book.name + ")";
    return nullptr;
  }
  return &sheet;
}

}  // namespace

// The balance entry points differ only in the kind they pass on. The company used is the one
// LoadRequest hands to the callback.
std::string Taddon_halvorin_processFiles::Process_BegBalance(const std::string& vid, const std::string&) {
  return LoadRequest(vid, [&](const std::string& company) { return LoadBalances(vid, company, TBalanceLoad::Beginning); });
}
std::string Taddon_halvorin_processFiles::Process_EndBalance(const std::string& vid, const std::string&) {
  return LoadRequest(vid, [&](const std::string& company) { return LoadBalances(vid, company, TBalanceLoad::Ending); });
}
std::string Taddon_halvorin_processFiles::Process_MovBalance(const std::string& vid, const std::string&) {
  return LoadRequest(vid, [&](const std::string& company) { return LoadBalances(vid, company, TBalanceLoad::Movements); });
}
std::string Taddon_halvorin_processFiles::Process_GapBalance(const std::string& vid, const std::string&) {
  return LoadRequest(vid, [&](const std::string& company) { return LoadBalances(vid, company, TBalanceLoad::Gap); });
}
std::string Taddon_halvorin_processFiles::Process_VirtualBalance(const std::string& vid, const std::string&) {
  return LoadRequest(vid, [&](const std::string& company) { return LoadVirtualBalance(vid, company); });
}

// Reads the period once, then applies each workbook to that copy and to the table together.
// Beginning and Ending may create rows; Movements and Gap only add to rows that exist. Amounts are
// added to what is stored, so the digest check is what keeps a repeated file from counting twice.
std::string Taddon_halvorin_processFiles::LoadBalances(const std::string& vid, const std::string& company,
                                                       TBalanceLoad kind) {
  static const TBalanceSpec kSpecs[] = {
      {"Taddon_halvorin_processFiles Process_BegBalance", "Taddon_halvorin_processFiles Process_BegBalance",
       "trial_balances QMR_BegBal"},
      {"Taddon_halvorin_processFiles Process_EndBalance", "Taddon_halvorin_processFiles Process_EndBalance",
       "trial_balances QMR_EndBal"},
      {"Taddon_halvorin_processFiles Process_MovBalance", "Taddon_halvorin_processFiles Process_FinBalance",
       "trial_balances QMR_MovBal"},
      {"Taddon_halvorin_processFiles Process_MovBalance", "Taddon_halvorin_processFiles Process_FinBalance",
       "trial_balances QMR_MovBal"},
  };
  // Indexed by the enum's value, so the order of the table must follow the order of TBalanceLoad.
  // The Movements and Gap entries are alike, which makes a file loaded by one count as loaded for
  // the other.
  const TBalanceSpec& spec = kSpecs[static_cast<int>(kind)];
  TKVXUserSession& s = *FKVXUserSession;
  const process::TStatements db(s, spec.request, process::TAnswerForm::Plain);
  const process::TStatements balances(s, spec.balances, process::TAnswerForm::Plain);
  const std::optional<process::TRequest> request = process::TRequest::Read(db, vid);
  if (!request) return "Error: No recs";
  std::string refused;
  const std::optional<TPeriod> period = RequestPeriod(*request, refused);
  if (!period) return refused;

  common::TAttachmentSheets road(s);
  std::vector<common::TAttachmentWorkbook> books;
  try {
    books = road.ExtractAttachmentSheets(vid, common::kWorkbookExtensions, spec.request);
  } catch (const process::ERefusal& e) {
    return e.what();
  }

  // Must come before the workbooks: the rows found here decide between adding and inserting, and
  // stored amounts are the starting point of the sums.
  TPeriodRows current = ReadPeriod(balances, *period, company);
  TPeriodRows previous;
  if (kind == TBalanceLoad::Ending) {
    // The previous month's ending balances carried forward as this month's
    // beginning balances of the accounts it lacks.
    TPeriod before = *period;
    // January steps back into the year before: 2024 and "01" give 2023 and "12", while 2024 and
    // "03" give 2024 and "02". The number goes through HalvorinMonthText again to regain its
    // leading zero.
    const int month = std::stoi(period->month);
    before.year = month == 1 ? period->year - 1 : period->year;
    before.month = *HalvorinMonthText(std::to_string(month == 1 ? 12 : month - 1));
    dac::TUniQuery q;
    balances.Select(q, "SELECT [Id], [Account], [Ending_Balance] FROM *database*.[trial_balances] WHERE " +
                           PeriodCondition(before, company) + " ORDER BY [Id]");
    for (q.First(); !q.Eof(); q.Next()) {
      const std::string account = process::fields::Text(q, "Account");
      const Currency ending = process::fields::IsNull(q, "Ending_Balance") ? Currency()
                                                                            : process::fields::Amount(q, "Ending_Balance");
      TStoredBalance& carried = previous[FoldCase(account)];
      carried.ending = ending;
      // An account that already has a row this month keeps its beginning balance; the carry does
      // not overwrite it.
      if (current.count(FoldCase(account))) continue;
      // The ending balance starts at 0 because the report lines are added to it: a carried 500
      // gives beginning 500 and ending 0, and a report line of 620 then makes the ending 620. An
      // account absent from the report stays at 0.
      TStoredBalance row = InsertBalance(s, balances, *period, company, account,
                                         {{"Beginning_Balance", SQLLiteral(ending)},
                                          {"Debits", SQLLiteral(Currency())},
                                          {"Credits", SQLLiteral(Currency())},
                                          {"Ending_Balance", SQLLiteral(Currency())}});
      row.beginning = ending;
      // Entered into the copy so that the report lines below update this row instead of inserting
      // a second one for the account.
      current.emplace(FoldCase(account), std::move(row));
    }
  }

  int loaded = 0;
  TPassedOver noAccount{"renglones sin cuenta válida"}, noRow{"cuentas sin renglón del periodo"};
  for (const common::TAttachmentWorkbook& book : books) {
    const std::string digest = HalvorinFileDigest(book.path);
    // Tested before the sheet is opened, so a repeated file ends the request before any of its
    // lines are added.
    if (HalvorinLoadedBefore(db, spec.kind, company, digest)) return HalvorinLoadedBeforeAnswer(book.name);
    const ::workbook::Sheet* sheet = OpenFirstSheet(road, book, refused);
    if (!sheet) return refused;
    // Kept apart from `loaded` so that a book with no usable line is refused even when others in
    // the request had some.
    int bookLoaded = 0;

    if (kind == TBalanceLoad::Movements || kind == TBalanceLoad::Gap) {
      const THalvorinMovementsReport report = ReadHalvorinMovementsReport(*sheet);
      if (!report.refused.empty()) return "Error: libro " + book.name + ", " + report.refused;
      for (const THalvorinMovementLine& line : report.lines) {
        const auto found = current.find(FoldCase(line.account));
        // Movements do not create rows: an account without one in the period is named in the
        // answer and the load goes on.
        if (found == current.end()) {
          noRow.Add(book.name, line.account);
          continue;
        }
        // A reference, so the sums stay in the copy: with stored debits of 100, lines of 40 and 60
        // write 140 and then 200.
        TStoredBalance& row = found->second;
        row.debits = row.debits + line.debits;
        row.credits = row.credits + line.credits;
        UpdateBalance(balances, row, {{"Debits", SQLLiteral(row.debits)}, {"Credits", SQLLiteral(row.credits)}});
        ++bookLoaded;
      }
    } else {
      const THalvorinBalanceReport report = ReadHalvorinBalanceReport(*sheet);
      if (!report.refused.empty()) return "Error: libro " + book.name + ", " + report.refused;
      // A beginning balance must be taken at one point, so a report whose range starts and ends
      // differently is refused, and the answer shows both ends.
      if (kind == TBalanceLoad::Beginning && report.rangeFrom != report.rangeTo)
        return "Rango de Fechas Erróneos: libro " + book.name + ", J7 '" + report.rangeFrom + "' a '" +
               report.rangeTo + "'";
      // Rows the reader could not tie to an account do not stop the load; they are reported by
      // sheet row number.
      for (const int row : report.skipped) noAccount.Add(book.name, std::to_string(row));
      for (const THalvorinBalanceLine& line : report.lines) {
        const auto found = current.find(FoldCase(line.account));
        if (kind == TBalanceLoad::Beginning) {
          // One row per account: an account met again adds to its row.
          if (found == current.end()) {
            TStoredBalance row = InsertBalance(s, balances, *period, company, line.account,
                                               {{"Beginning_Balance", SQLLiteral(line.amount)}});
            row.beginning = line.amount;
            current.emplace(FoldCase(line.account), std::move(row));
          } else {
            // The row may come from an earlier line, an earlier book or the table itself. Lines of
            // 100 and 50 for a new account insert 100 and then update it to 150.
            TStoredBalance& row = found->second;
            row.beginning = row.beginning + line.amount;
            UpdateBalance(balances, row, {{"Beginning_Balance", SQLLiteral(row.beginning)}});
          }
        } else if (found != current.end()) {
          TStoredBalance& row = found->second;
          row.ending = row.ending + line.amount;
          UpdateBalance(balances, row, {{"Ending_Balance", SQLLiteral(row.ending)}});
        } else {
          const auto carried = previous.find(FoldCase(line.account));
          const Currency beginning = carried == previous.end() ? Currency() : carried->second.ending;
          // Debits and Credits are not given and stay Null until movements are loaded; ReadPeriod
          // reads them as 0, so later additions work.
          TStoredBalance row = InsertBalance(s, balances, *period, company, line.account,
                                             {{"Beginning_Balance", SQLLiteral(beginning)},
                                              {"Ending_Balance", SQLLiteral(line.amount)}});
          row.beginning = beginning;
          row.ending = line.amount;
          current.emplace(FoldCase(line.account), std::move(row));
        }
        ++bookLoaded;
      }
    }
    // A workbook that changed no row is refused instead of being recorded, since a recorded digest
    // would block loading it again once the period has its rows.
    if (bookLoaded == 0)
      return "Error: libro " + book.name + ": ninguna de sus cuentas tiene renglón en el periodo " +
             std::to_string(period->year) + "-" + period->month + ", versión '" + period->version + "'";
    loaded += bookLoaded;
    // Comes after the check above and inside the loop, so the next book is compared with this one
    // as well.
    HalvorinRecordLoad(s, db, spec.kind, company, book.name, digest, vid);
  }
  return "OK: " + std::to_string(loaded) + " cuentas" + noAccount.Text() + noRow.Text();
}

// Takes no period from the request: each listing line carries its own year and month, so one
// workbook can touch several periods of version "1". Rows are never created here. A line needs a
// known key, a flag of 0 or 1 and exactly one matching row, or it is passed over and reported.
std::string Taddon_halvorin_processFiles::LoadVirtualBalance(const std::string& vid, const std::string& company) {
  static constexpr char kReference[] = "Taddon_halvorin_processFiles process_VirtualBalance";
  static constexpr char kKind[] = "trial_balances QMR_Vir";
  TKVXUserSession& s = *FKVXUserSession;
  const process::TStatements db(s, kReference, process::TAnswerForm::Plain);
  if (!process::TRequest::Read(db, vid)) return "Error: No recs";

  common::TAttachmentSheets road(s);
  std::vector<common::TAttachmentWorkbook> books;
  try {
    books = road.ExtractAttachmentSheets(vid, common::kWorkbookExtensions, kReference);
  } catch (const process::ERefusal& e) {
    return e.what();
  }

  // The company's posting keys: a debit key (Credito 0) or a credit key.
  std::map<std::string, bool> credit;
  {
    dac::TUniQuery q;
    // Uses the same reference and the same query as the auxiliary load. As there, a Null `Credito`
    // makes a credit key.
    process::TStatements(s, "Taddon_halvorin_processFiles Insert Auxiliary", process::TAnswerForm::Plain)
        .Select(q, "SELECT [Id], [Credito] FROM *database*.[xx_posting_keys] WHERE [Company]=" + SQLLiteral(company));
    for (q.First(); !q.Eof(); q.Next())
      credit[FoldCase(process::fields::Text(q, "Id"))] =
          process::fields::IsNull(q, "Credito") || process::fields::Whole(q, "Credito") != 0;
  }
  // The company's version "1" rows by period and account; an account with
  // more than one row of its period takes no line.
  struct TVirtualRow {
    TStoredBalance row;
    // How many stored rows share the period and account. Lines are applied only when it is 1,
    // because with two rows nothing tells which should take the amount.
    int count = 0;
  };
  std::map<std::string, TVirtualRow> rows;
  // Gives keys such as "2024-03 110100". Stored rows and listing lines both go through it, so they
  // match whatever the case of the account.
  auto key = [](int year, const std::string& month, const std::string& account) {
    return std::to_string(year) + "-" + month + " " + FoldCase(account);
  };
  {
    dac::TUniQuery q;
    db.Select(q, "SELECT [Id], [Year], [Month], [Account], [Beginning_Balance], [Debits], [Credits] FROM "
                 "*database*.[trial_balances] WHERE [Company]=" +
                     SQLLiteral(company) + " AND [Trial_Balance_Version]=" + SQLLiteral(kVirtualVersion));
    for (q.First(); !q.Eof(); q.Next()) {
      const std::optional<int> year = HalvorinYear(process::fields::Text(q, "Year"));
      const std::optional<std::string> month = HalvorinMonthText(process::fields::Text(q, "Month"));
      // Rows with an unreadable year or month, or a month not written with two characters, are
      // left out. A row stored under "3" therefore takes no line, and does not count as a
      // duplicate of the one under "03".
      if (!year || !month || process::fields::Text(q, "Month").size() != 2) continue;
      auto amount = [&](const char* f) { return process::fields::IsNull(q, f) ? Currency() : process::fields::Amount(q, f); };
      TVirtualRow& r = rows[key(*year, *month, process::fields::Text(q, "Account"))];
      // Keeps the amounts of the first row met and only counts the rest. The ending balance is not
      // selected, and nothing below writes it.
      if (++r.count == 1)
        r.row = {process::fields::Text(q, "Id"), amount("Beginning_Balance"), amount("Debits"), amount("Credits"), {}};
    }
  }

  int added = 0;
  TPassedOver noKey{"líneas con clave de contabilización desconocida"}, noRow{"líneas sin un renglón del periodo"},
      noFlag{"líneas sin marca de saldos 0 o 1"};
  for (const common::TAttachmentWorkbook& book : books) {
    const std::string digest = HalvorinFileDigest(book.path);
    if (HalvorinLoadedBefore(db, kKind, company, digest)) return HalvorinLoadedBeforeAnswer(book.name);
    std::string refused;
    const ::workbook::Sheet* sheet = OpenFirstSheet(road, book, refused);
    if (!sheet) return refused;
    const THalvorinPostingListing listing = ReadHalvorinPostingListing(*sheet);
    if (!listing.refused.empty()) return "Error: libro " + book.name + ", " + listing.refused;
    int bookAdded = 0;
    // The tests run in the order key, flag, row, and a line is reported under the first it fails,
    // so it appears in one list only.
    for (const THalvorinPostingLine& line : listing.lines) {
      const auto side = credit.find(FoldCase(line.key));
      if (side == credit.end()) {
        noKey.Add(book.name, std::to_string(line.row));
        continue;
      }
      if (line.flag != "0" && line.flag != "1") {
        noFlag.Add(book.name, std::to_string(line.row));
        continue;
      }
      const auto found = rows.find(key(line.year, line.month, line.account));
      if (found == rows.end() || found->second.count != 1) {
        noRow.Add(book.name, std::to_string(line.row));
        continue;
      }
      TStoredBalance& row = found->second.row;
      if (line.flag == "0") {
        // A credit amount is subtracted, so a negative one raises the credits: 300 stored and -200
        // on the line give 500. A debit amount is added as it stands.
        if (side->second) {
          row.credits = row.credits - line.amount;
          UpdateBalance(db, row, {{"Credits", SQLLiteral(row.credits)}});
        } else {
          row.debits = row.debits + line.amount;
          UpdateBalance(db, row, {{"Debits", SQLLiteral(row.debits)}});
        }
      } else {
        // Flag "1" adds the amount with its sign to the beginning balance, whichever side the key
        // is on; the key must still be known to get this far.
        row.beginning = row.beginning + line.amount;
        UpdateBalance(db, row, {{"Beginning_Balance", SQLLiteral(row.beginning)}});
      }
      ++bookAdded;
    }
    // As in LoadBalances, a book that changed nothing is refused before its digest is recorded.
    if (bookAdded == 0)
      return "Error: libro " + book.name + ": ninguna de sus líneas tiene clave conocida y renglón de la versión 1";
    added += bookAdded;
    HalvorinRecordLoad(s, db, kKind, company, book.name, digest, vid);
  }
  return "OK: " + std::to_string(added) + " líneas" + noKey.Text() + noRow.Text() + noFlag.Text();
}

// Rewrites the file in place so that its header becomes row 1, where LoadAuxiliaries looks for the
// column names. File types other than "Aux" are answered "OK" untouched.
std::string Taddon_halvorin_processFiles::Debug_File(const std::string& Filename, const std::string& File_Type) {
  if (File_Type != "Aux") return "OK";
  // The workbook layer writes .xlsx whatever the name says: a file of
  // another name would be left holding what its name denies.
  if (LowerAZ(ExtractFileExt(Filename)) != ".xlsx")
    return "Error: " + ExtractFileName(Filename) + ": solo se reescriben libros .xlsx";
  try {
    std::unique_ptr<::workbook::Workbook> book = ::workbook::Workbook::Open(Filename);
    if (!book || book->SheetCount() == 0) return "Error: " + ExtractFileName(Filename) + ": no es un libro";
    ::workbook::Sheet& sheet = book->GetSheet(1);
    int header = 0;
    // Searches the first ten rows, joining 32 cells of each so that the column holding the title
    // does not matter. The loop does not stop at a match, so the last matching row is taken.
    for (int row = 1; row <= 10; ++row) {
      std::string joined;
      for (int c = 1; c <= 32; ++c) joined += sheet.ValueText(row, c);
      if (LowerAZ(joined).find("documentno") != std::string::npos) header = row;
    }
    // A header on row 4 removes rows 1 to 3. At 0 (not found) or 1 (already in place) nothing is
    // deleted or saved, and the answer is still "OK".
    if (header > 1) {
      sheet.DeleteRows(1, header - 1);
      book->Save(Filename);
    }
    return "OK";
  } catch (const std::exception& e) {
    return "Error: " + ExtractFileName(Filename) + ": " + e.what();
  }
}

}  // namespace kvx::addons
