/*
 * Works queued export requests by turning approved documents into two fixed-width text files, one
 * of headers and one of lines, stored as attachments of the request. Execute_Bulk picks the
 * request ids and Execute checks the parameters of each, then lets TInterfaceRun do the export.
 * There TSelection supplies the SQL, ReadRow makes a TDocumentRow of each result row, AmountsOf
 * converts its money and a record function lays out the text. The run gathers missing-rate
 * messages while records are built, so both files are stored only after the last record. An
 * exception undoes the files, and the failure is then written separately.
 */
#include "addons/ovst/addon_ovst_processUtilities.h"

#include <cmath>
#include <cstdint>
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
#include "core/KVX.DateTime.h"
#include "core/KVX.Error.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.LocalTime.h"
#include "process/KVX.ProcessContract.h"
#include "process/KVX.ProcessErrors.h"
#include "process/KVX.Request.h"
#include "process/KVX.RequestFrame.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/KVX.UnitOfWork.h"

namespace kvx::addons {

namespace {

using process::TAnswerForm;
using process::TRequest;
using process::TStatements;
namespace fields = process::fields;

constexpr char kQueueRef[] = "Taddon_ovst_processUtilities Execute_ Bulk";
constexpr char kRowRef[] = "Taddon_ovst_processUtilities Execute";
constexpr char kRequestKeyword[] = "INTERFACE-GP";
constexpr char kSection[] = "OVST";
constexpr char kKindRefused[] = "Error: Debe indicar el tipo de codumento a procesar (SI/PI)";
// The leading space separates repeated messages, since Rate appends this text and the day to one
// growing string.
constexpr char kMissingRate[] = " Falta tipo de cambio del día ";
// A document at 72 has its payment or collection record; its cancellation
// columns are not the document's own and read as absent.
constexpr int kPaymentRecorded = 72;
constexpr int kCancelled = 75;

// ---------------------------------------------------------------------------
// Values of a row

struct TDocumentRow {
  // One result row in a form shared by headers and lines, so the record functions need no dataset.
  // Dates are whole days, and `account` and `line` are filled for line rows only.
  std::string documentId, type;
  int64_t number = 0;
  int64_t status = 0;
  TDateTime date = 0, approved = 0;
  std::optional<TDateTime> cancelled;
  Currency total, tax, retentions;
  std::string counterpart, currency, project, account;
  int64_t creditDays = 0;
  int64_t line = 0;
};

// The floor drops the time of day, so later date arithmetic works on whole days. A null becomes 0,
// which is why ReadRow tests nullable dates itself before calling this.
TDateTime DateOf(dac::TDataSet& q, std::string_view field) {
  return fields::IsNull(q, field) ? 0 : std::floor(q.FieldByName(field).AsDateTime());
}

// A header row (`line` false) or a line row of the selections below.
TDocumentRow ReadRow(dac::TDataSet& q, bool line) {
  // Headers and Lines name the status and amount columns differently, and `line` chooses the name
  // to read. A column renamed in one of those selections has to be renamed here too.
  TDocumentRow r;
  r.documentId = fields::Text(q, "Document_Id");
  r.type = fields::Text(q, "Type_Code");
  r.number = fields::Whole(q, "Number");
  r.status = fields::Whole(q, line ? "Master_Status" : "Status");
  r.date = DateOf(q, "DateTime");
  // Without an approval date the document's own date stands in, the same fallback that Conditions
  // applies in SQL. The two must agree, or a record could show an approval day outside the logic
  // that selected it.
  r.approved = fields::IsNull(q, "Approve_DateTime") ? r.date : DateOf(q, "Approve_DateTime");
  if (!fields::IsNull(q, "Cancel_At")) r.cancelled = DateOf(q, "Cancel_At");
  r.total = fields::Amount(q, line ? "Document_Total_Amount" : "Total_Amount");
  r.tax = fields::Amount(q, line ? "Document_Tax_Sales_Total" : "Total_Tax_Sales");
  r.retentions = fields::Amount(q, line ? "Document_Tax_Retentions_Total" : "Total_Tax_Retentions");
  r.counterpart = std::string(TrimControls(fields::Text(q, "User_Field3")));
  r.creditDays = fields::Whole(q, "Credit_Net_Days");
  r.currency = fields::Text(q, "Code");
  r.project = fields::Text(q, "Project");
  if (line) {
    r.line = fields::Whole(q, "Line");
    // The trimmed view points into the field's text: kept alive for the loop.
    const std::string account = fields::Text(q, "Account_Number");
    // Dashes are left out of the exported account: "104-96-00000" becomes "1049600000".
    for (char c : TrimControls(account))
      if (c != '-') r.account += c;
  }
  return r;
}

// ---------------------------------------------------------------------------
// Fixed-width fields

size_t Utf8Length(std::string_view text) {
  // Counts the bytes that do not have the form 10xxxxxx, which in UTF-8 is one per character.
  // "día" is four bytes and counts as 3.
  size_t n = 0;
  for (unsigned char c : text) n += (c & 0xC0) != 0x80;
  return n;
}

// Left-aligned, blank-filled, cut to `width` characters.
std::string Fit(std::string_view text, size_t width) {
  // Padding is worked out in characters, not bytes, so accented text still fills its column. The
  // subtraction is unsigned and relies on the cut text being no longer than `width`.
  std::string out = Utf8Left(text, width);
  out.append(width - Utf8Length(out), ' ');
  return out;
}

std::string Blanks(size_t width) { return std::string(width, ' '); }

// Pads but never cuts: 7 in width 3 gives "007", while 1234 would stay four digits. The caller has
// to bound the value.
std::string ZeroFilled(int64_t value, size_t width) {
  std::string digits = std::to_string(value);
  return std::string(width > digits.size() ? width - digits.size() : 0, '0') + digits;
}

// Types "SS" and "PR" carry a prefix inside the 15 characters, so number 123 of type "PR" is
// written as "PR123" and ten blanks. The other types are written as bare digits.
std::string DocumentNumberText(const TDocumentRow& r) {
  const std::string digits = std::to_string(r.number);
  if (r.type == "SS") return Fit("DN" + digits, 15);
  if (r.type == "PR") return Fit("PR" + digits, 15);
  return Fit(digits, 15);
}

// The remainder keeps the field at three digits whatever the line number: 12 gives "012" and 1001
// gives "001".
std::string LineNumber(int64_t line) { return ZeroFilled((line < 0 ? -line : line) % 1000, 3); }

// The six amounts of a record, unsigned cents.
struct TAmounts {
  int64_t foreignSubtotal = 0, pesoSubtotal = 0, foreignTax = 0, pesoTax = 0, foreignRetentions = 0,
          pesoRetentions = 0;
};

// `amount` in cents, half to even, without sign; `rate` (four decimals) 0
// for no conversion, or the divisor (to foreign) or the factor (to pesos).
int64_t Cents(Currency amount) { return DivRound(amount.Abs().Raw(), 100, RoundingMode::HalfEven); }
// Both operands are in ten-thousandths, so their scales cancel and the factor 100 yields cents.
// 1850.00 pesos at 18.5000 is 18500000 * 100 / 185000 = 10000 cents. The 128-bit product avoids
// overflow, and the test for 0 avoids a division by zero.
int64_t ForeignCents(Currency pesos, int64_t rate) {
  if (rate == 0) return 0;
  return DivRound(static_cast<__int128>(pesos.Abs().Raw()) * 100, rate < 0 ? -rate : rate, RoundingMode::HalfEven);
}
// The product carries eight decimals, and dividing by 1000000 leaves two. 100.00 at 18.5000 is
// 1000000 * 185000 / 1000000 = 185000 cents, or 1850.00 pesos. A rate of 0 gives 0 without a
// special case.
int64_t PesoCents(Currency foreign, int64_t rate) {
  const __int128 n = static_cast<__int128>(foreign.Abs().Raw()) * (rate < 0 ? -rate : rate);
  return DivRound(n, 1000000, RoundingMode::HalfEven);
}

// Amounts in the document's own currency are only rounded, and the other side is converted. With
// rate 0 the converted side is therefore all zero while the own side stays intact.
TAmounts AmountsOf(const TDocumentRow& r, int64_t rate) {
  const bool pesos = r.currency == "MXN";
  auto foreign = [&](Currency a) { return pesos ? ForeignCents(a, rate) : Cents(a); };
  auto peso = [&](Currency a) { return pesos ? Cents(a) : PesoCents(a, rate); };
  TAmounts a;
  a.foreignTax = foreign(r.tax);
  a.pesoTax = peso(r.tax);
  a.foreignRetentions = foreign(r.retentions);
  a.pesoRetentions = peso(r.retentions);
  // The subtotal comes from the rounded cents, not from exact amounts, so subtotal + tax -
  // retentions gives back the rounded total. A total of 116.00 with tax 16.00 gives 11600 - 1600 +
  // 0 = 10000. The parts have already lost their signs, so a negative difference is possible and
  // is made positive below.
  const int64_t foreignSubtotal = foreign(r.total) - a.foreignTax + a.foreignRetentions;
  const int64_t pesoSubtotal = peso(r.total) - a.pesoTax + a.pesoRetentions;
  a.foreignSubtotal = foreignSubtotal < 0 ? -foreignSubtotal : foreignSubtotal;
  a.pesoSubtotal = pesoSubtotal < 0 ? -pesoSubtotal : pesoSubtotal;
  return a;
}

// An amount field: zero-filled to `width`; wider raises naming the field.
std::string Digits(const TDocumentRow& r, int64_t cents, size_t width, std::string_view field) {
  // Cents 10000 in width 9 become "000010000". An oversized value raises instead of being cut,
  // because losing digits would change the amount and an extra digit would shift the fields after
  // it.
  std::string digits = std::to_string(cents);
  if (digits.size() > width)
    throw process::ERowRefused("El importe " + std::string(field) + " del documento " + r.type + " " +
                               std::to_string(r.number) + " no cabe en " + std::to_string(width) +
                               " dígitos: " + digits);
  return std::string(width - digits.size(), '0') + digits;
}

// ---------------------------------------------------------------------------
// Records

struct TPeriod {
  // Both ends belong to the period. The fixed YYYYMMDD form lets plain text comparison order the
  // days correctly.
  std::string first, last;  // YYYYMMDD
};

// Cancelled within the period: the sign of its records turns.
bool CancelledInPeriod(const TDocumentRow& r, const TPeriod& p) {
  // Status and date are both required, since a cancellation after the period must leave the sign
  // alone. Such a document is exported here as if still valid.
  if (r.status != kCancelled || !r.cancelled) return false;
  const std::string day = DateToYYYYMMDD(*r.cancelled);
  return day >= p.first && day <= p.last;
}

// Type "SC" is negative, and a cancellation within the period flips whichever sign applies. A
// cancelled "SI" gets '-', a cancelled "SC" gets '+'.
char SalesSign(const TDocumentRow& r, const TPeriod& p) {
  const bool credit = r.type == "SC";
  return (credit != CancelledInPeriod(r, p)) ? '-' : '+';
}

// Three conditions each flip the sign: type "PC", a cancellation in the period and a negative
// total. A "PC" with a negative total therefore ends as '+'. The amounts are written unsigned, so
// this character alone carries the direction.
char PurchaseSign(const TDocumentRow& r, const TPeriod& p) {
  bool negative = r.type == "PC";
  if (CancelledInPeriod(r, p)) negative = !negative;
  if (r.total < Currency()) negative = !negative;
  return negative ? '-' : '+';
}

// Credit days run from the document's date, not from its approval. A TDateTime counts days, so
// plain addition is enough: 20240130 plus 30 days gives 20240229.
std::string DueDate(const TDocumentRow& r) { return DateToYYYYMMDD(r.date + static_cast<double>(r.creditDays)); }

// Fields are found by position alone, so a changed width moves everything after it. The sign is
// character 51 and the subtotal starts at 52. Digits may raise here, which abandons the whole run.
std::string SalesHeader(const TDocumentRow& r, const TAmounts& a, const TPeriod& p) {
  return "0296" + Fit(r.counterpart, 15) + DocumentNumberText(r) + DateToYYYYMMDD(r.approved) + DueDate(r) +
         SalesSign(r, p) + Digits(r, a.foreignSubtotal, 9, "subtotal") + Fit(r.project, 15) + "00" +
         Fit(r.currency, 4) + Digits(r, a.pesoSubtotal, 15, "subtotal en pesos") + Blanks(20) +
         Digits(r, a.foreignTax, 9, "impuesto") + Digits(r, a.pesoTax, 15, "impuesto en pesos") +
         Digits(r, a.foreignRetentions, 9, "retenciones") + Digits(r, a.pesoRetentions, 15, "retenciones en pesos");
}

// The inner Fit limits the account to 20 characters and the outer one widens it to 30, so the last
// ten are blank. Retentions have no field of their own here but still count in the subtotal.
std::string SalesDetail(const TDocumentRow& r, const TAmounts& a, const TPeriod& p) {
  return "02" + Fit(r.counterpart, 15) + DocumentNumberText(r) + LineNumber(r.line) + SalesSign(r, p) +
         Digits(r, a.foreignSubtotal, 9, "subtotal") + Fit(Fit(r.account, 20), 30) + Blanks(30) +
         Fit(r.currency, 4) + Digits(r, a.pesoSubtotal, 15, "subtotal en pesos") +
         Digits(r, a.foreignTax, 9, "impuesto") + Digits(r, a.pesoTax, 15, "impuesto en pesos");
}

// Unlike the sales header, retentions come before tax here, and the project is not written. The
// positions cannot be shared between the two layouts.
std::string PurchaseHeader(const TDocumentRow& r, const TAmounts& a, const TPeriod& p) {
  return "0296" + Fit(r.counterpart, 15) + DocumentNumberText(r) + Blanks(25) + DateToYYYYMMDD(r.approved) +
         DueDate(r) + PurchaseSign(r, p) + Digits(r, a.foreignSubtotal, 9, "subtotal") + Blanks(3) +
         Fit(r.currency, 4) + Digits(r, a.pesoSubtotal, 15, "subtotal en pesos") +
         Digits(r, a.foreignRetentions, 9, "retenciones") + Digits(r, a.pesoRetentions, 15, "retenciones en pesos") +
         Digits(r, a.foreignTax, 9, "impuesto") + Digits(r, a.pesoTax, 15, "impuesto en pesos");
}

// The account appears twice: padded to 30 in the middle and as the closing 20 characters. Both
// copies come from one fitted value and so cannot differ.
std::string PurchaseDetail(const TDocumentRow& r, const TAmounts& a, const TPeriod& p) {
  const std::string account = Fit(r.account, 20);
  return "02" + Fit(r.counterpart, 15) + DocumentNumberText(r) + LineNumber(r.line) + PurchaseSign(r, p) +
         Digits(r, a.foreignSubtotal, 9, "subtotal") + Fit(r.project, 15) + Fit(account, 30) + Blanks(30) +
         Fit(r.currency, 4) + Digits(r, a.pesoSubtotal, 15, "subtotal en pesos") +
         Digits(r, a.foreignTax, 9, "impuesto") + Digits(r, a.pesoTax, 15, "impuesto en pesos") + account;
}

// ---------------------------------------------------------------------------
// Selections

// The documents of a request: its company, approved (70-75), approved or
// cancelled within the period, never approved and cancelled within it or
// on one day. A document at 72 reads as not cancelled.
struct TSelection {
  // Builds the SQL for one company and period. Headers and Lines share Conditions, so both files
  // are drawn from the same set of documents.
  std::string company;
  TPeriod period;

  // Used for the filter and for the Cancel_At column alike, so the sign functions see the same
  // cancellation date that the selection judged.
  static std::string CancelAt() {
    return "CASE WHEN [m].[Status]=" + SQLLiteral(kPaymentRecorded) + " THEN NULL ELSE [m].[Cancel_DateTime] END";
  }

  // For March, a document approved in February and cancelled in March is taken, with its sign
  // turned; one approved in March and cancelled in April is taken unturned; one approved and
  // cancelled in March is left out. The NULL test is needed because comparing with a NULL
  // cancellation would otherwise drop every document that was not cancelled. `types` goes in as it
  // is, so it must be a list of quoted literals.
  std::string Conditions(std::string_view types) const {
    const std::string approved = "DATE(COALESCE([m].[Approve_DateTime],[m].[DateTime]))";
    const std::string cancelled = "DATE(" + CancelAt() + ")";
    const std::string range = " BETWEEN " + SQLLiteral(period.first) + " AND " + SQLLiteral(period.last);
    return " WHERE [m].[Company]=" + SQLLiteral(company) + " AND [m].[Type_Code] IN (" + std::string(types) +
           ") AND [m].[Status] BETWEEN 70 AND 75 AND (" + approved + range + " OR " + cancelled + range +
           ") AND (" + cancelled + " IS NULL OR (" + cancelled + "<>" + approved + " AND NOT (" + approved +
           range + " AND " + cancelled + range + ")))";
  }

  // The outer joins keep a document that lacks a contact, currency or project. `more` lands
  // directly after the WHERE conditions and so must open with " AND". Ordering by Id after Number
  // settles equal numbers.
  std::string Headers(std::string_view types, std::string_view more = {}) const {
    return "SELECT [m].[Id] AS [Document_Id],[m].[Type_Code],[m].[Number],[m].[Status],[m].[DateTime],"
           "[m].[Approve_DateTime]," + CancelAt() + " AS [Cancel_At],[m].[Total_Amount],"
           "[m].[Total_Tax_Sales],[m].[Total_Tax_Retentions],[c].[User_Field3],[c].[Credit_Net_Days],[cu].[Code],"
           "[p].[Description] AS [Project] FROM *database*.[purchases_sales_master] m "
           "LEFT JOIN *database*.[contacts_legal_entities] c ON [c].[Id]=[m].[Customer_Supplier_Contact_Legal_Entity_Id]"
           " AND [c].[Company]=[m].[Company] "
           "LEFT JOIN *database*.[currencies] cu ON [cu].[Id]=[m].[Currency_Id] "
           "LEFT JOIN *database*.[projects] p ON [p].[Id]=[m].[Project_Id]" +
           Conditions(types) + std::string(more) + " ORDER BY [m].[Number],[m].[Id]";
  }

  // The inner join on the detail table gives one row per line and none for a document without
  // lines. Currency, project and amounts come from the line, while contact, dates and status come
  // from the master. `more` may also refer to the account alias `a`.
  std::string Lines(std::string_view types, std::string_view more = {}) const {
    return "SELECT [m].[Id] AS [Document_Id],[m].[Type_Code],[m].[Number],[m].[Status] AS [Master_Status],"
           "[m].[DateTime],[m].[Approve_DateTime]," + CancelAt() + " AS [Cancel_At],[d].[Line],"
           "[d].[Document_Total_Amount],[d].[Document_Tax_Sales_Total],[d].[Document_Tax_Retentions_Total],"
           "[c].[User_Field3],[c].[Credit_Net_Days],[cu].[Code],[p].[Description] AS [Project],"
           "[a].[Account] AS [Account_Number] FROM *database*.[purchases_sales_master] m "
           "JOIN *database*.[purchases_sales_detail] d ON [d].[Purchases_Sales_Id]=[m].[Id] "
           "LEFT JOIN *database*.[contacts_legal_entities] c ON [c].[Id]=[m].[Customer_Supplier_Contact_Legal_Entity_Id]"
           " AND [c].[Company]=[m].[Company] "
           "LEFT JOIN *database*.[currencies] cu ON [cu].[Id]=[d].[BaseItem_Currency_Id] "
           "LEFT JOIN *database*.[projects] p ON [p].[Id]=[d].[Auxiliary_Project_Id] "
           "LEFT JOIN *database*.[gl_accounts] a ON [a].[Id]=[d].[Auxiliary_Account_Id]" +
           Conditions(types) + std::string(more) + " ORDER BY [m].[Number],[m].[Id],[d].[Line],[d].[Id]";
  }
};

// ---------------------------------------------------------------------------
// The run

// Eight digits of a real day.
bool IsPeriodDay(std::string_view text) {
  // Length and digits are checked first so that the conversions below cannot throw. "20240230"
  // passes both and is split into 2024, 2 and 30, which the calendar check then refuses.
  if (text.size() != 8) return false;
  for (char c : text)
    if (!IsAsciiDigit(c)) return false;
  auto number = [&](size_t at, size_t n) { return std::stoi(std::string(text.substr(at, n))); };
  return IsValidDate(number(0, 4), number(4, 2), number(6, 2));
}

// Serves a single export: the rate cache and the messages build up over the run, and a second Run
// would inherit the first one's messages. Session, statements and request are held by reference
// and must outlive the object.
class TInterfaceRun {
 public:
  TInterfaceRun(TKVXUserSession& session, const TStatements& db, const TRequest& request, TSelection selection)
      : s_(session), db_(db), request_(request), sel_(std::move(selection)) {}

  // Both files made and stored; answers the request's answer.
  std::string Run(bool sales) {
    // Read once so both files carry the same suffix. For last day 20240331 and 14:05:09, the two
    // substrings skip the separator and give "202403311405.TXT".
    const std::string stamp = TimeToHHMMSS(process::CfdiNow(s_));
    const std::string suffix = sel_.period.last + stamp.substr(0, 2) + stamp.substr(3, 2) + ".TXT";
    // Has to precede the first Add, since Rate treats an empty currency id as having no rate at
    // all.
    FindUsd();

    std::vector<std::string> headers, details;
    dac::TUniQuery q;
    if (sales) {
      db_.Select(q, sel_.Headers("'SI','SS','SC'"));
      for (q.First(); !q.Eof(); q.Next()) Add(headers, q, false, SalesHeader);
      db_.Select(q, sel_.Lines("'SI','SS','SC'"));
      for (q.First(); !q.Eof(); q.Next()) Add(details, q, true, SalesDetail);
    } else {
      // Kept with its dashes and quoted as SQL, because it is compared with the stored account.
      const std::string reception =
          SQLLiteral(s_.ParametersDatabaseReadAsIs(kSection, "ReceptionAccount", "104-96-00000"));
      const std::string counter_setting =
          s_.ParametersDatabaseReadAsIs(kSection, "ReceptionCounterAccount", "260-00-00000");
      std::string counter;
      // The counter-account takes the place of an account that ReadRow has already stripped, so it
      // must lose its dashes in the same way.
      for (char c : TrimControls(counter_setting))
        if (c != '-') counter += c;
      // Receptions are selected separately, so they follow all "PI" and "PC" documents in both
      // files. The order by number holds only within each group.
      db_.Select(q, sel_.Headers("'PI','PC'"));
      for (q.First(); !q.Eof(); q.Next()) Add(headers, q, false, PurchaseHeader);
      // EXISTS, not a join, keeps a reception to one header even when several of its lines are on
      // the reception account.
      db_.Select(q, sel_.Headers("'PR'", " AND EXISTS (SELECT 1 FROM *database*.[purchases_sales_detail] rd "
                                         "JOIN *database*.[gl_accounts] ra ON [ra].[Id]=[rd].[Auxiliary_Account_Id] "
                                         "WHERE [rd].[Purchases_Sales_Id]=[m].[Id] AND [ra].[Account]=" +
                                             reception + ")"));
      for (q.First(); !q.Eof(); q.Next()) Add(headers, q, false, PurchaseHeader);
      db_.Select(q, sel_.Lines("'PI','PC'"));
      for (q.First(); !q.Eof(); q.Next()) Add(details, q, true, PurchaseDetail);
      // Only lines on the reception account are taken, and each is written with the
      // counter-account passed to Add.
      db_.Select(q, sel_.Lines("'PR'", " AND [a].[Account]=" + reception));
      for (q.First(); !q.Eof(); q.Next()) Add(details, q, true, PurchaseDetail, &counter);
    }
    // Storing waits until headers and details are both built: a refused amount then leaves nothing
    // stored, and both descriptions carry the complete message.
    Store((sales ? "ARIHD." : "APIHD.") + suffix, headers);
    Store((sales ? "ARIDT." : "APIDT.") + suffix, details);
    // Missing rates do not stop the run. It returns normally, so the files stay, but the answer
    // opens with "Error".
    return message_.empty() ? "OK" : "Error: " + message_;
  }

 private:
  using TRecordFn = std::string (*)(const TDocumentRow&, const TAmounts&, const TPeriod&);

  // The rate is looked up by the document's date, not its approval day, and for peso rows as well,
  // because each record shows both currencies. `account`, when given, must replace the row's own
  // before the record is laid out.
  void Add(std::vector<std::string>& records, dac::TDataSet& q, bool line, TRecordFn record,
           const std::string* account = nullptr) {
    TDocumentRow r = ReadRow(q, line);
    if (account) r.account = *account;
    records.push_back(record(r, AmountsOf(r, Rate(r.date)), sel_.period));
  }

  void FindUsd() {
    dac::TUniQuery q;
    db_.Select(q, "SELECT [Id] FROM *database*.[currencies] WHERE [Company]=" + SQLLiteral(sel_.company) +
                      " AND [Code]='USD' ORDER BY [Id]");
    // If the company has several such currencies the lowest Id wins. With none, `usd_` stays empty
    // and each rate of the run is 0.
    if (!q.IsEmpty()) usd_ = fields::Text(q, "Id");
  }

  // The rate of `date` (four decimals as a raw count); 0, with the message,
  // when the day has none.
  int64_t Rate(TDateTime date) {
    const std::string day = DateToYYYYMMDD(date);
    auto found = rates_.find(day);
    // A day is queried once, and a missing rate is cached as 0 just like a found one. The message
    // is added outside this block, so it also appears when the 0 comes from the cache.
    if (found == rates_.end()) {
      int64_t rate = 0;
      if (!usd_.empty()) {
        dac::TUniQuery q;
        db_.Select(q, "SELECT [Exchange] FROM *database*.[currencies_exchanges] WHERE [Company]=" +
                          SQLLiteral(sel_.company) + " AND [Currency]=" + SQLLiteral(usd_) +
                          " AND [Date]=" + SQLLiteral(day) + " ORDER BY [Id]");
        if (!q.IsEmpty()) rate = fields::Amount(q, "Exchange").Raw();
      }
      found = rates_.emplace(day, rate).first;
    }
    if (found->second == 0) message_ += kMissingRate + day;
    return found->second;
  }

  void Store(const std::string& name, const std::vector<std::string>& records) {
    TKVXAttachmentFile file;
    file.LinkId = request_.Id();
    file.Company = request_.Company();
    file.FileName = name;
    // Conversion comes last because the fields were padded by character count. Each character then
    // becomes one byte, so the widths hold in bytes too.
    file.Content = Utf8ToAnsi(LinesCrLf(records));
    file.Description = message_.empty() ? std::string() : "***ERROR*** " + message_;
    StoreAttachment(s_, file);
  }

  TKVXUserSession& s_;
  const TStatements& db_;
  const TRequest& request_;
  TSelection sel_;
  // Id of the "USD" currency, empty when the company has none.
  std::string usd_;
  // Raw rates by YYYYMMDD day, where 0 means the day has no rate.
  std::map<std::string, int64_t> rates_;
  // Missing-rate texts so far; anything here turns the answer into an error and marks the
  // attachments.
  std::string message_;
};

}  // namespace

// ---------------------------------------------------------------------------
// Queue and request

std::string Taddon_ovst_processUtilities::Execute_Bulk() {
  // The session is dereferenced at once, so SetKVXUserSession must have been called first.
  const TStatements db(*FKVXUserSession, kQueueRef, TAnswerForm::Plain);
  const process::TRequestSelection rows{std::string(process::queue::kAddons),
                                        {process::TProcessStatus::Queued},
                                        "[Parameters_0]=" + SQLLiteral(kRequestKeyword),
                                        static_cast<size_t>(kRequestsPerRun)};
  // The ids are collected before any row is worked. Execute returns a row's failure as text, so
  // one bad request does not keep the next from running; those answers are not passed on.
  for (const std::string& id : TRequest::Selected(db, rows)) Execute(id);
  return "";
}

// Works the request inside a guard and records its outcome. A refused parameter is an ordinary
// answer, while a raised error goes through the guard's handler and needs a second RunRequest to
// be written.
std::string Taddon_ovst_processUtilities::Execute(const std::string& CurrentId) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kRowRef, TAnswerForm::Plain);
  // The files land with the outcome; a run that raised leaves none. A
  // failure is told with one "Error" opening: a failed statement's answer
  // carries its own.
  static const process::TRequestSelection kNamedRow{""};
  static const process::TRequestFrame kFrame{"ovst_interface", process::TFinishFields::WithoutDeliveryTime,
                                             process::TRowFailureText{"", false}};
  std::string failure;
  const std::optional<std::string> answer = process::GuardRow(
      [&] {
        return process::RunRequest(s, db, CurrentId, kNamedRow, kFrame, [&](const TRequest& request) -> std::string {
          const std::string& kind = request.Text(1);
          if (kind != "SI" && kind != "PI") return kKindRefused;
          // Both days are checked before the run starts, as they later go into SQL, text
          // comparisons and file names in this exact form.
          for (int n : {2, 3})
            if (!IsPeriodDay(request.Text(n)))
              return "Error: El periodo debe indicarse como fecha AAAAMMDD: '" + request.Text(n) + "'";
          try {
            TInterfaceRun run(s, db, request, TSelection{request.Company(), {request.Text(2), request.Text(3)}});
            return run.Run(kind == "SI");
          } catch (const dac::EDBConnectionError&) {
            // A lost connection keeps its own type, so it is not turned into a failure of this
            // request.
            throw;
          } catch (const std::exception& e) {
            // Raised again instead of returned: a returned text would count as a finished run and
            // keep whatever had been stored.
            throw EKVXError(AsErrorAnswer(e.what()));
          }
        });
      },
      [&](const std::exception& e) {
        // Setting `failure` also tells the code below that the guarded run did not complete.
        failure = AsErrorAnswer(e.what());
        return std::optional<std::string>();
      });
  // No failure and no answer means that no row was worked, which is different from a run that
  // reported an error.
  if (failure.empty()) return answer ? *answer : std::string("Error: No recs");
  // The files and the outcome were rolled back together; the failure is
  // written on its own.
  process::RunRequest(s, db, CurrentId, kNamedRow, kFrame, [&](const TRequest&) { return failure; });
  return failure;
}

}  // namespace kvx::addons
