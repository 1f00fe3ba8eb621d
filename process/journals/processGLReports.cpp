// Map: the cells and amounts (ReportCell, ReportAmount); the queues
// (Execute_Bulk); one request (Report: the period, the renumbering, the
// book, the attachment and the outcome); the day book and the ledger
// (DaybookLines, LedgerLines).
#include "process/journals/processGLReports.h"

#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "base/KVX.Answer.h"
#include "base/KVX.Attachments.h"
#include "base/KVX.DateUtils.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.CodePage.h"
#include "core/KVX.Currency.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.LocalTime.h"
#include "process/KVX.ProcessContract.h"
#include "process/KVX.Request.h"
#include "process/KVX.RequestFrame.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/journals/KVX.LedgerPeriod.h"
#include "process/journals/KVX.Status.Journals.h"

namespace kvx::process::journals {

// --- the cells and amounts -------------------------------------------------

std::string ReportCell(const std::string& text, size_t width, bool right) {
  // The width is counted in characters, not UTF-8 bytes, so "Débitos" takes seven columns and an
  // accented letter does not shift the cells after it.
  std::u32string chars = Utf8ToUtf32(text);
  if (chars.size() > width) {
    // This test must stay ahead of the cut: an amount that lost digits would still read as a
    // valid, smaller or larger amount.
    if (right) return std::string(width, '#');
    chars.resize(width);
  }
  const std::string fill(width - chars.size(), ' ');
  return right ? fill + Utf32ToUtf8(chars) : Utf32ToUtf8(chars) + fill;
}

// Works on the text of the rounded value, so no arithmetic touches the amount. For "-1234567.89"
// the sign is 1 and the point 8, so the whole part is "1234567"; commas go in where 6 and 3 digits
// remain, giving "1,234,567", and the sign and ".89" are put back around it.
std::string ReportAmount(const Currency& value) {
  const std::string plain = value.ToString(2);  // "-1234567.89"
  const size_t sign = plain[0] == '-' ? 1 : 0;
  const size_t point = plain.find('.');
  std::string whole = plain.substr(sign, point - sign), grouped;
  for (size_t i = 0; i < whole.size(); ++i) {
    // Without `i > 0`, a whole part of 3, 6 or 9 digits would start with a comma, as in
    // ",123,456".
    if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ',';
    grouped += whole[i];
  }
  return plain.substr(0, sign) + grouped + plain.substr(point);
}

namespace {

// The first two references go with reading the queues, the last two with the statements of a
// single book.
constexpr char kDaybookQueueRef[] = "TprocessGLReports GL_Daybook";
constexpr char kLedgerQueueRef[] = "TprocessGLReports GL_Ledger";
constexpr char kDaybookRef[] = "TprocessGLReports DayBook";
constexpr char kLedgerRef[] = "TprocessGLReports Ledger";

// The two rules below are literals that fill one amount column, leading blank included; a change
// of this width has to be made in them too, and in the blanks written before the sums.
constexpr size_t kAmountWidth = 20;
const std::string kAmountRule = " -------------------";
const std::string kAmountDoubleRule = " ===================";

std::string Amount(const Currency& value) { return ReportCell(ReportAmount(value), kAmountWidth, true); }



// The company's posted journals of the period, as a condition on alias m.
std::string PostedOfPeriod(const std::string& company, const std::string& year, int month) {
  // The renumbering and both books select with this one condition, so the journals numbered are
  // the journals printed. A statement using it must name `gl_journals_master` as m.
  return "m.[Company]=" + SQLLiteral(company) + " AND m.[Year]=" + SQLLiteral(year) + " AND m.[Month]=" +
         SQLLiteral(month) + " AND m.[Status]=" + SQLLiteral(TJournalStatus::Posted);
}


}  // namespace

// --- the queues ------------------------------------------------------------

std::string TprocessGLReports::Execute_Bulk() {
  TKVXUserSession& s = *FKVXUserSession;
  // The answer of each book is not looked at here: a refused request has its reason in its own
  // row, and the loop goes on to the next. Only an exception ends the run.
  for (const std::string& id : TRequest::QueuedIds(TStatements(s, kDaybookQueueRef, TAnswerForm::Plain),
                                                   queue::kGLDaybook))
    GL_Reports_Daybook(id);
  for (const std::string& id : TRequest::QueuedIds(TStatements(s, kLedgerQueueRef, TAnswerForm::Plain),
                                                   queue::kGLLedger))
    GL_Reports_Ledger(id);
  return "OK";
}

std::string TprocessGLReports::GL_Reports_Daybook(const std::string& vid) { return Report(vid, TBook::Daybook); }
std::string TprocessGLReports::GL_Reports_Ledger(const std::string& vid) { return Report(vid, TBook::Ledger); }

void TprocessGLReports::AddLine(const std::string& text) { ReportStream += text + "\r\n"; }

// --- one request -----------------------------------------------------------

std::string TprocessGLReports::Report(const std::string& vid, TBook book) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, book == TBook::Daybook ? kDaybookRef : kLedgerRef, TAnswerForm::Plain);
  // A failed book leaves nothing but its outcome.
  static const TRequestSelection kNamedRow{""};
  static const TRequestFrame kFrame{"gl_reports", TFinishFields::WithoutDeliveryTime, kMessageOnly,
                                    TOutcomeLanding::AloneAfterRollback};
  const std::optional<std::string> answer = RunRequest(s, db, vid, kNamedRow, kFrame, [&](const TRequest& request) {
    return StatementAnswer([&]() -> std::string {
      const std::string company = request.Company(), year = request.Text(0);
      if (!IsFourDigitYear(year)) return "Error: Año inválido: '" + year + "'";
      // An empty optional means an invalid month. Month 0 is a valid period, so the test below
      // must be on the optional and not on its value.
      const std::optional<int> month = LedgerMonth(TrimControls(request.Text(1)));
      if (!month) return "Error: Mes inválido: '" + request.Text(1) + "'";
      // The condition uses the parsed number, while the titles print the parameter as it was
      // entered: "3" and "03" select the same journals but show "Mes:3" and "Mes:03".
      const std::string period = PostedOfPeriod(company, year, *month);

      // The day-book numbers of the month, by journal number.
      const std::vector<std::string> journals =
          db.SelectIds("SELECT m.[Id] FROM *database*.[gl_journals_master] m WHERE " + period +
                       " ORDER BY m.[Number], m.[Id] FOR UPDATE");
      // The rows are locked by the FOR UPDATE above while they are numbered. Journals 12, 15 and
      // 40 become 1, 2 and 3; if 13 is posted later, the next book makes it 2 and moves 15 to 3.
      // The Id settles the order of equal journal numbers.
      for (size_t i = 0; i < journals.size(); ++i)
        db.Execute(SQLUpdateStatement("gl_journals_master", {{"DayBook_Number", SQLLiteral(int64_t(i + 1))}},
                                      "[Id]=" + SQLLiteral(journals[i])));

      dac::TUniQuery q;
      db.Select(q, "SELECT [Name] FROM *database*.[legal_entities] WHERE [Id]=" + SQLLiteral(company));
      // A company without a `legal_entities` row gets an empty first line; the book is still made.
      const std::string name = q.IsEmpty() ? std::string() : fields::Text(q, "Name");
      const TDateTime now = LedgerNow(s);
      // A book that failed half way leaves its text in this member, because the clearing at the
      // end is reached only on success. Without this line the next book of the run would start
      // with those remains.
      ReportStream.clear();
      AddLine(name);
      if (book == TBook::Daybook) {
        AddLine("Libro de Diario - Año:" + year + " Mes:" + request.Text(1));
        AddLine("Fecha: " + DateToDDMMYYYY(now));
        AddLine("");
        Currency grand_debit, grand_credit;
        dac::TUniQuery m;
        // Has to run after the renumbering, since it both prints and sorts by the `DayBook_Number`
        // just written.
        db.Select(m,
                  "SELECT m.[Id],m.[DayBook_Number],m.[Type_Doc],m.[Reference],m.[Number],m.[Description] "
                  "FROM *database*.[gl_journals_master] m WHERE " +
                      period + " ORDER BY m.[DayBook_Number]");
        for (m.First(); !m.Eof(); m.Next()) {
          AddLine("Póliza:" + std::to_string(fields::Whole(m, "DayBook_Number")) +
                  "  Tipo:" + fields::Text(m, "Type_Doc") + " Ref:" + fields::Text(m, "Reference") +
                  "  No. Único:" + std::to_string(fields::Whole(m, "Number")));
          AddLine("Descripción:" + fields::Text(m, "Description"));
          AddLine(ReportCell("Cuenta", 10, false) + ReportCell("Descripción", 30, false) +
                  ReportCell("Débitos", kAmountWidth, true) + ReportCell("Créditos", kAmountWidth, true));
          AddLine("--------- " + std::string("-----------------------------") + " " + kAmountRule + kAmountRule);
          // Declared inside the loop, so the sums start from zero for each journal.
          Currency debit, credit;
          dac::TUniQuery l;
          // The left join keeps a line whose account has no `gl_accounts` row; an inner join would
          // drop its amounts from the journal's sums and from the grand sums.
          db.Select(l,
                    "SELECT a.[Account],a.[Description],d.[Debit],d.[Credit] FROM "
                    "*database*.[gl_journals_detail] d LEFT JOIN *database*.[gl_accounts] a ON a.[Id]=d.[Account] "
                    "WHERE d.[Id_Journal]=" +
                        SQLLiteral(fields::Text(m, "Id")) + " ORDER BY d.[Line], d.[Id]");
          for (l.First(); !l.Eof(); l.Next()) {
            AddLine(ReportCell(fields::Text(l, "Account"), 10, false) +
                    ReportCell(fields::Text(l, "Description"), 30, false) + Amount(fields::Amount(l, "Debit")) +
                    Amount(fields::Amount(l, "Credit")));
            debit += fields::Amount(l, "Debit");
            credit += fields::Amount(l, "Credit");
          }
          // The 40 blanks cover the account (10) and description (30) columns, which puts the sums
          // under their amounts.
          AddLine(std::string(40, ' ') + kAmountRule + kAmountRule);
          AddLine(std::string(40, ' ') + Amount(debit) + Amount(credit));
          grand_debit += debit;
          grand_credit += credit;
        }
        // A month without posted journals still reaches this point: the book then has its headings
        // and grand sums of 0.00.
        AddLine("");
        AddLine(std::string(40, ' ') + kAmountDoubleRule + kAmountDoubleRule);
        AddLine(std::string(40, ' ') + Amount(grand_debit) + Amount(grand_credit));
      } else {
        AddLine("Libro de Mayor - Año:" + year + " Mes:" + request.Text(1));
        AddLine("Fecha: " + DateToDDMMYYYY(now) + " " + TimeToHHMMSS(now));
        AddLine("");
        // Opening sums: the periods before the month, by account Id.
        std::map<std::string, std::pair<Currency, Currency>> opening;
        // Month 0 has no earlier period. The column lists would be empty and SUM() would not be
        // valid SQL, so the map stays empty and every account opens at zero.
        if (*month > 0) {
          std::string debits, credits;
          for (int p = 0; p < *month; ++p) {
            // For month 2 the loop gives "[Debits00]+[Debits01]": period 00 is included and the
            // month itself is not, since its movements are added line by line further down.
            const std::string nn = (p < 10 ? "0" : "") + std::to_string(p);
            debits += (p ? "+" : "") + std::string("[Debits") + nn + "]";
            credits += (p ? "+" : "") + std::string("[Credits") + nn + "]";
          }
          dac::TUniQuery b;
          // Only the "CO" rows are read because the same posted lines are also summed under the
          // other balance types; without that condition they would count several times.
          db.Select(b, "SELECT [Account],SUM(" + debits + ") AS [Debits],SUM(" + credits +
                           ") AS [Credits] FROM "
                           "*database*.[gl_balances] WHERE [Type]='CO' AND [Company]=" +
                           SQLLiteral(company) + " AND [Year]=" + SQLLiteral(year) + " GROUP BY [Account]");
          for (b.First(); !b.Eof(); b.Next())
            opening[fields::Text(b, "Account")] = {fields::Amount(b, "Debits"), fields::Amount(b, "Credits")};
        }
        // The amounts stay numbers beside the finished cells, because the running balance depends
        // on the account's side, which is known only when the accounts are read.
        struct Movement {
          std::string cells;  // columns 1 to 5
          Currency debit, credit;
        };
        std::map<std::string, std::vector<Movement>> movements;
        dac::TUniQuery v;
        db.Select(v,
                  "SELECT d.[Account],d.[Line],d.[Debit],d.[Credit],m.[DayBook_Number],m.[Type_Doc],m.[Number],"
                  "m.[Reference],m.[Description] FROM *database*.[gl_journals_detail] d JOIN "
                  "*database*.[gl_journals_master] m ON d.[Id_Journal]=m.[Id] WHERE " +
                      period + " ORDER BY d.[Account], m.[Number], d.[Line], d.[Id]");
        // The query's order survives inside each vector, so every account's lines are already
        // sorted by journal number and line. The five cells add up to 69 characters.
        for (v.First(); !v.Eof(); v.Next())
          movements[fields::Text(v, "Account")].push_back(
              {ReportCell(std::to_string(fields::Whole(v, "DayBook_Number")), 10, false) +
                   ReportCell(std::to_string(fields::Whole(v, "Line")), 5, false) +
                   ReportCell(" " + fields::Text(v, "Type_Doc") + fields::Text(v, "Reference"), 12, false) +
                   ReportCell(std::to_string(fields::Whole(v, "Number")), 12, false) +
                   ReportCell(fields::Text(v, "Description"), 30, false),
               fields::Amount(v, "Debit"), fields::Amount(v, "Credit")});

        Currency grand_debit, grand_credit;
        dac::TUniQuery a;
        db.Select(a,
                  "SELECT [Id],[Account],[Description],[Creditor] FROM *database*.[gl_accounts] WHERE "
                  "[Company]=" +
                      SQLLiteral(company) + " ORDER BY [Account], [Id]");
        for (a.First(); !a.Eof(); a.Next()) {
          const std::string id = fields::Text(a, "Id");
          const bool creditor = fields::Whole(a, "Creditor") == 1;
          // An account without earlier balances gets a pair of zeros from the map's operator[], so
          // no separate lookup is needed.
          const auto [open_debit, open_credit] = opening[id];
          // A creditor account with debits of 100 and credits of 250 opens at 150; the same sums
          // on any other account open at -150.
          Currency balance = creditor ? open_credit - open_debit : open_debit - open_credit;
          const std::vector<Movement>& lines = movements[id];
          // An account whose earlier debits and credits cancel out is also left out when the month
          // has no lines for it.
          if (lines.empty() && balance.IsZero()) continue;
          AddLine("Cuenta:" + fields::Text(a, "Account") + " - " + fields::Text(a, "Description"));
          AddLine(ReportCell("Póliza", 10, false) + ReportCell("Línea", 5, false) +
                  ReportCell(" Tipo       ", 12, false) + ReportCell("No. Único", 12, false) +
                  ReportCell("Descripción", 30, false) + ReportCell("Débitos", kAmountWidth, true) +
                  ReportCell("Créditos", kAmountWidth, true) + ReportCell("Saldo", kAmountWidth, true));
          AddLine("--------- -----" + std::string(" ---------- ") + "----------- " + "------------------------------" +
                  kAmountRule + kAmountRule + kAmountRule);
          // The 39 blanks span the first four columns, so the label stands in the description
          // column; the 40 after it leave debits and credits empty.
          AddLine(std::string(39, ' ') + ReportCell("Saldo inicial", 30, false) + std::string(40, ' ') +
                  Amount(balance));
          Currency debit, credit;
          for (const Movement& line : lines) {
            // Continuing the creditor account that opened at 150: a debit of 30 brings it to 120,
            // then a credit of 50 to 170.
            balance += creditor ? line.credit - line.debit : line.debit - line.credit;
            AddLine(line.cells + Amount(line.debit) + Amount(line.credit) + Amount(balance));
            debit += line.debit;
            credit += line.credit;
          }
          AddLine(std::string(69, ' ') + kAmountRule + kAmountRule + kAmountRule);
          // Debits and credits are the month's movements alone, while the balance includes the
          // opening one, so it is the closing balance of the account.
          AddLine(std::string(69, ' ') + Amount(debit) + Amount(credit) + Amount(balance));
          grand_debit += debit;
          grand_credit += credit;
        }
        AddLine("");
        // There is no grand balance: the balances are signed by each account's own side, so their
        // sum would mix both meanings.
        AddLine(std::string(69, ' ') + kAmountDoubleRule + kAmountDoubleRule);
        AddLine(std::string(69, ' ') + Amount(grand_debit) + Amount(grand_credit));
      }

      TKVXAttachmentFile file;
      file.LinkId = vid;
      file.Company = company;
      file.FileName = s.EntityId() + s.NewId10() + ".txt";
      // The text is converted only once complete, as the cells are measured on UTF-8 text. The
      // target has one byte per character, so the columns line up in bytes as well.
      file.Content = Utf8ToAnsi(ReportStream);
      ReportStream.clear();
      // Storing happens inside the request's work, so a failure here also undoes the new day-book
      // numbers.
      StoreAttachment(s, file);
      return "OK";
    });
  });
  // No answer means that the row was not there to be worked on, so the book was never started.
  return answer ? *answer : std::string("Error: No recs");
}

}  // namespace kvx::process::journals
