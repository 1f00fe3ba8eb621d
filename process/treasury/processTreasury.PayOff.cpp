// TProcessTreasury, pay-off adjustments: posted invoices paid a few cents
// short or over get records at 0 that settle them once posted.
//
// - An invoice that an unposted record (0, 10, 11) already names is left
//   out, so a second run before posting makes no second set.
// - One record per contact and currency: amounts of two currencies never
//   share a record and its rate.
// - The run is one transaction and the counters are raised under their row's
//   lock: a failure writes nothing and spends no number, and two runs never
//   take one number.
// - Percent_Partial_Payment is computed in integers to ten decimals and
//   written as a decimal text.
#include <exception>
#include <optional>
#include <string_view>
#include <vector>

#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.DateTime.h"
#include "core/KVX.Error.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.DocumentNumbers.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/KVX.Status.SourceDocuments.h"
#include "process/sales/processTreasuryCreateFrom_Sales_Purchases.h"
#include "process/treasury/KVX.Status.Treasury.h"
#include "process/treasury/processTreasury.h"

namespace kvx::process::treasury {

namespace {

using fields::Text;
using R = TTreasuryRecordStatus;

constexpr char kReference[] = "TProcessTreasury.Treasury_PayOff_Adjustment";
// Used for the scale and for the zero padding alike, so the two cannot drift apart.
constexpr int kPercentDecimals = 10;

// `amount` / `total` rounded half away from zero to ten decimals, as a
// decimal text ("-0.0014000000"); "1" for a zero total.
std::string PartialPayment(Currency amount, Currency total) {
  if (total.IsZero()) return "1";
  // 64 bits are too few for the scaled amount: a raw value of 1,000,000,000 times 10^10 is 10^19,
  // above the 64-bit limit of about 9.2 * 10^18.
  __int128 scale = 1;
  for (int i = 0; i < kPercentDecimals; ++i) scale *= 10;
  const bool negative = (amount.Raw() < 0) != (total.Raw() < 0);
  // Both raw values carry the same scale, so it cancels out in the division. Adding d to 2n before
  // dividing by 2d rounds at the half: for raw values 2 and 3, (40000000000 + 3) / 6 gives
  // 6666666667, written as "0.6666666667".
  const __int128 n = static_cast<__int128>(amount.Abs().Raw()) * scale;
  const __int128 d = total.Abs().Raw();
  // Half away from zero on the magnitude; the sign follows.
  const __int128 q = (2 * n + d) / (2 * d);
  const __int128 whole = q / scale;
  std::string fraction = std::to_string(static_cast<int64_t>(q % scale));
  // to_string drops leading zeros, and without them the value would change: 0.0014 has q =
  // 14000000, only eight digits, and needs two zeros in front to read "0014000000".
  fraction.insert(0, kPercentDecimals - fraction.size(), '0');
  // The sign is left out when the quotient rounds to zero, so "-0.0000000000" is never written.
  return std::string(negative && q != 0 ? "-" : "") + std::to_string(static_cast<int64_t>(whole)) + "." + fraction;
}

// One invoice to settle. The amount is what is still owed: positive when it was paid short,
// negative when it was paid over.
struct TDocument {
  std::string id, contact, currency;
  Currency amount, total;
};

// The invoices of one future record. The pointers lead into the vector of documents, which must
// outlive the groups and must not grow once they are taken.
struct TGroup {
  std::string contact, currency;
  std::vector<const TDocument*> documents;
};

}  // namespace

// Selects the invoices within the tolerance, groups them by contact and currency, and writes one
// treasury_master row with its treasury_detail rows for each group. The parameter checks come
// first, so a refused call opens no transaction. Finding nothing to adjust answers "OK".
std::string TProcessTreasury::Treasury_PayOff_Adjustment(const std::string& TypeDoc, Currency Amount,
                                                         const std::string& Treasury_Our_Account,
                                                         const std::string& Company) {
  const bool type_ok = TypeDoc == "PI" || TypeDoc == "SI";
  if (!type_ok)
    return std::string("Error: Debe indicar el Tipo de Documento (SI/PI)") +
           (Treasury_Our_Account.empty() ? " y la cuenta de tesorería" : "");
  if (Treasury_Our_Account.empty()) return "Error: Falta indicar la cuenta de tesorería ";

  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kReference, TAnswerForm::Plain);
  const bool payments = TypeDoc == "PI";
  const char* type = payments ? sales::kPaymentTypeCode : sales::kCollectionTypeCode;
  const TDocumentCounter counter = payments ? counters::kTreasuryPayment : counters::kTreasuryCollect;
  const std::string company = SQLLiteral(Company);
  const Currency tolerance = Amount;

  const auto work = [&]() -> std::string {
    return InTransaction([&]() -> std::string {
      dac::TUniQuery found;
      // The difference is paid minus total. BETWEEN includes both limits, and <>0 leaves out
      // invoices that are settled exactly. A tolerance of zero therefore finds nothing, and
      // neither does a negative one, since its lower limit lies above the upper.
      db.Select(found,
           "SELECT p.[Id], p.[Customer_Supplier_Contact_Legal_Entity_Id], p.[Currency_Id], p.[Total_Amount], "
           "p.[Treasury_Paid_Payments]-p.[Total_Amount] AS Diferencia FROM *database*.[purchases_sales_master] p "
           "WHERE p.[Company]=" +
               company + " AND p.[Type_Code]=" + SQLLiteral(TypeDoc) + " AND p.[Status]>=" +
               SQLLiteral(TSalesDocumentStatus::Posted) + " AND p.[Status]<" + SQLLiteral(TSalesDocumentStatus::Cancelled) +
               " AND p.[Treasury_Paid_Payments]-p.[Total_Amount] BETWEEN " + SQLLiteral(-tolerance) + " AND " +
               SQLLiteral(tolerance) + " AND p.[Treasury_Paid_Payments]-p.[Total_Amount]<>0" +
               " AND NOT EXISTS (SELECT 1 FROM *database*.[treasury_detail] d JOIN *database*.[treasury_master] m ON "
               "m.[Id]=d.[Treasury_Id] WHERE d.[Purchases_Sales_Id]=p.[Id] AND m.[Status] IN (" +
               SQLLiteral(R::NotQueued) + ", " + SQLLiteral(R::Queued) + ", " + SQLLiteral(R::QueuedToo) +
               ")) ORDER BY p.[Customer_Supplier_Contact_Legal_Entity_Id], p.[Id]");
      if (found.IsEmpty()) return "OK";

      dac::TUniQuery local, account;
      db.Select(local, "SELECT [Id] FROM *database*.[currencies] WHERE [Company]=" + company +
                      " AND [Local_Currency]=1 ORDER BY [Id] LIMIT 1");
      const std::string local_currency = Text(local, "Id");
      db.Select(account, "SELECT [Bank_Id], [Account_Number] FROM *database*.[treasury_our_account] WHERE [Id]=" +
                        SQLLiteral(Treasury_Our_Account) + " AND [Company]=" + company);

      std::vector<TDocument> documents;
      for (found.First(); !found.Eof(); found.Next()) {
        TDocument d;
        d.id = Text(found, "Id");
        d.contact = Text(found, "Customer_Supplier_Contact_Legal_Entity_Id");
        d.currency = Text(found, "Currency_Id");
        // An invoice without a currency is treated as one in the local currency, so it shares a
        // group with those that name it and gets the rate 1.
        if (d.currency.empty()) d.currency = local_currency;
        // Turns the sign round to what the record has to pay. A total of 100.00 with 99.95 paid
        // gives a difference of -0.05 and an amount of 0.05, which is a partial payment of
        // "0.0005000000"; with 100.03 paid the amount is -0.03.
        d.amount = -fields::Amount(found, "Diferencia");
        d.total = fields::Amount(found, "Total_Amount");
        documents.push_back(std::move(d));
      }
      // Groups in the order their first document was read.
      std::vector<TGroup> groups;
      // Starts only when the vector of documents is complete, because a later push_back could move
      // its elements and leave the groups with dangling pointers.
      for (const TDocument& d : documents) {
        // This pointer is good for one round only: emplace_back may move the groups, so it is
        // looked up again for every document.
        TGroup* group = nullptr;
        for (TGroup& g : groups)
          if (g.contact == d.contact && g.currency == d.currency) group = &g;
        if (!group) group = &groups.emplace_back(TGroup{d.contact, d.currency, {}});
        group->documents.push_back(&d);
      }

      // Read once, so all records of a run carry the same time and look up their exchange rate for
      // the same day.
      const TDateTime now = s.Now();
      const std::string description = "Ajuste automático de saldos +- " + tolerance.ToString();
      for (const TGroup& g : groups) {
        const int64_t number = NextDocumentNumber(db, Company, counter);
        Currency rate = Currency::FromInt(1);
        if (g.currency != local_currency) {
          dac::TUniQuery exchange;
          db.Select(exchange, "SELECT [Exchange] FROM *database*.[currencies_exchanges] WHERE [Company]=" + company +
                             " AND [Currency]=" + SQLLiteral(g.currency) + " AND [Date]=" +
                             SQLDateLiteral(DateOf(now)) + " LIMIT 1");
          rate = fields::Amount(exchange, "Exchange");
        }
        // Amounts short and over offset each other: 0.05 and -0.03 make a record of 0.02. The
        // total may be zero or negative, while each line keeps its own signed amount.
        Currency sum;
        for (const TDocument* d : g.documents) sum += d->amount;

        // Created before the insert because the detail rows written further down refer to it.
        const std::string record_id = s.NewId10();
        // The status keeps the record out of Execute_Bulk, which selects other states. It is not
        // posted until something else moves it to a queued one.
        db.Execute(SQLInsertStatement("treasury_master",
                                      {{"Id", SQLLiteral(record_id)},
                                       {"Company", SQLLiteral(Company)},
                                       {"Type_Code", SQLLiteral(type)},
                                       {"Number", SQLLiteral(number)},
                                       {"DateTime", SQLDateTimeLiteral(now)},
                                       {"Treasury_Date", SQLDateTimeLiteral(now)},
                                       {"Description", SQLLiteral(description)},
                                       {"Customer_Supplier_Contact_Legal_Entity_Id", SQLLiteral(g.contact)},
                                       {"Currency_Id", SQLLiteral(g.currency)},
                                       {"Currency_Exchange", SQLLiteral(rate)},
                                       {"Treasury_Type", SQLLiteral("Tr")},
                                       {"Treasury_Source_Our_Account_Id", SQLLiteral(Treasury_Our_Account)},
                                       {"Treasury_Source_Bank_Id", SQLLiteral(Text(account, "Bank_Id"))},
                                       {"Treasury_Source_Bank_Account", SQLLiteral(Text(account, "Account_Number"))},
                                       {"Treasury_Amount", SQLLiteral(sum)},
                                       {"Treasury_InAdvance", "0"},
                                       {"Status", SQLLiteral(R::NotQueued)}}));

        // The record's lines, written together.
        TSQLRows lines;
        // The line number comes from the size before the row is added, so the lines of each record
        // count 1, 2, 3 from the start.
        for (const TDocument* d : g.documents)
          lines.push_back({SQLLiteral(s.NewId10()), company, SQLLiteral(record_id),
                           SQLLiteral(static_cast<int>(lines.size()) + 1), SQLLiteral(d->id), SQLLiteral(d->amount),
                           SQLLiteral(PartialPayment(d->amount, d->total)), "0", "0"});
        db.Execute(SQLInsertRowsStatement("treasury_detail",
                                          {"Id", "Company", "Treasury_Id", "Line", "Purchases_Sales_Id", "Amount",
                                           "Percent_Partial_Payment", "Payment_Type", "Status"},
                                          lines));
      }
      return "OK";
    });
  };
  return GuardRow(work, kMessageOnly);
}

}  // namespace kvx::process::treasury
