// TprocessInventoryAssigment: the cycle's selection and the shipment's
// amounts.
//
// Map: exact rounding (RoundTo) and the company's decimals; Execute_Bulk;
// Shipment_Amounts (the lines, then the totals).
#include "process/inventory/processInventoryAssigment.h"

#include <charconv>
#include <map>
#include <stdexcept>
#include <vector>

#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Error.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/inventory/KVX.Status.Inventory.h"

namespace kvx::process::inventory {

namespace {

using fields::Amount;
using fields::Text;

constexpr std::string_view kRef = "processInventoryAssigment";
const std::string kDocuments = "*database*.[purchases_sales_master]";
const std::string kDocumentLines = "*database*.[purchases_sales_detail]";

void Db(const std::string& answer) {
  if (!IsOk(answer)) throw EKVXError("(DBs)" + answer);
}

__int128 Pow10(int n) {
  __int128 p = 1;
  for (int i = 0; i < n; ++i) p *= 10;
  return p;
}

// n / d (d > 0) to the nearest whole number, a half to the even one.
__int128 DivHalfEven(__int128 n, __int128 d) {
  __int128 q = n / d;
  __int128 r = n % d;
  if (r < 0) r = -r;
  if (2 * r > d || (2 * r == d && q % 2 != 0)) q += n < 0 ? -1 : 1;
  return q;
}

// [PurchasesSales] Decimals of the company: a whole number, else 2.
int Decimals(TKVXUserSession& s) {
  const std::string text(TrimControls(s.ParametersEntityRead("PurchasesSales", "Decimals", "2")));
  int n = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return 2;
  return n;
}

constexpr __int128 kScale = Currency::kScale;

}  // namespace

Currency TprocessInventoryAssigment::RoundTo(__int128 numerator, __int128 denominator, int decimals) {
  if (decimals < -20 || decimals > 20) {
    throw EKVXError("(DAT)Error: PurchasesSales Decimals fuera de -20 a 20: " + std::to_string(decimals));
  }
  if (denominator < 0) {
    numerator = -numerator;
    denominator = -denominator;
  }
  const int n = decimals > Currency::kDecimals ? Currency::kDecimals : decimals;
  __int128 raw;
  if (n >= 0) {
    raw = DivHalfEven(numerator * Pow10(n), denominator) * Pow10(Currency::kDecimals - n);
  } else {
    raw = DivHalfEven(numerator, denominator * Pow10(-n)) * Pow10(Currency::kDecimals - n);
  }
  if (raw > INT64_MAX || raw < INT64_MIN) throw std::overflow_error("importe fuera del rango de la moneda");
  return Currency::FromRaw(static_cast<int64_t>(raw));
}

std::string TprocessInventoryAssigment::Execute_Bulk() {
  dac::TUniQuery q;
  const std::string answer = FKVXUserSession->OpenDataset(
      &q,
      "SELECT [Id] FROM " + kDocuments + " WHERE [Status]=" + SQLLiteral(TAssignmentDocumentStatus::Pending) +
          " AND [Type_Code] IN ('SS','PR') ORDER BY [Number]",
      "", "", kRef);
  return IsOk(answer) ? "OK" : answer;
}

void TprocessInventoryAssigment::Shipment_Amounts(const std::string& Purchases_Sales_Id) {
  TKVXUserSession& s = *FKVXUserSession;
  dac::TUniQuery doc, lines, q;
  const int n = Decimals(s);
  RoundTo(0, 1, n);  // refuses a bad N before anything is written
  Db(s.OpenDataset(&doc,
                   "SELECT [Id],DATE([DateTime]) AS Day,[Currency_Exchange],[Discount_Percentage] FROM " + kDocuments +
                       " WHERE [Id]=" + SQLLiteral(Purchases_Sales_Id) + " FOR UPDATE",
                   "", "", kRef));
  if (doc.IsEmpty()) throw EKVXError("(DBs)purchases_sales_master no encontrado con id=" + Purchases_Sales_Id);
  const std::string day = doc.FieldByName("Day").IsNull() ? "NULL" : SQLDateLiteral(doc.FieldByName("Day").AsDateTime());
  const Currency exchange = Amount(doc, "Currency_Exchange");
  // The share of an amount left after the discount, over 100 (raw units).
  const __int128 kept = 100 * kScale - Amount(doc, "Discount_Percentage").Raw();

  Db(s.OpenDataset(&lines,
                   "SELECT [Id],[Company],[Quantity],[BaseItem_Currency_Id],[BaseItem_Unit_Cost_Price],"
                   "[Document_Tax_Sales1_Id],[Document_Tax_Sales2_Id],[Document_Tax_Retention1_Id],"
                   "[Document_Tax_Retention2_Id],[Document_Tax_Sales1_Amount],[Document_Tax_Sales2_Amount],"
                   "[Document_Tax_Retention1_Amount],[Document_Tax_Retention2_Amount] FROM " +
                       kDocumentLines + " WHERE [Purchases_Sales_Id]=" + SQLLiteral(Purchases_Sales_Id) +
                       " ORDER BY [Line],[Id]",
                   "", "", kRef));
  Currency sum_subtotal, sum_sales, sum_retentions, sum_total;
  for (lines.First(); !lines.Eof(); lines.Next()) {
    std::string currency = Text(lines, "BaseItem_Currency_Id");
    if (currency.empty()) currency = "MXN";
    // The rate: 1 for the local currency or one not in the table.
    Currency rate = Currency::FromInt(1);
    Db(s.OpenDataset(&q, "SELECT [Local_Currency] FROM *database*.[currencies] WHERE [Id]=" + SQLLiteral(currency),
                     "", "", ""));
    if (!q.IsEmpty() && !(!q.FieldByName("Local_Currency").IsNull() && q.FieldByName("Local_Currency").AsInteger() == 1)) {
      Db(s.OpenDataset(&q,
                       "SELECT [Exchange] FROM *database*.[currencies_exchanges] WHERE [Currency]=" +
                           SQLLiteral(currency) + " AND [Company]=" + SQLLiteral(Text(lines, "Company")) +
                           " AND [Date]=" + day + " ORDER BY [Id] LIMIT 1",
                       "", "", ""));
      if (!q.IsEmpty() && Amount(q, "Exchange") > Currency()) rate = Amount(q, "Exchange");
    }
    const Currency local =
        RoundTo(static_cast<__int128>(Amount(lines, "BaseItem_Unit_Cost_Price").Raw()) * rate.Raw(), kScale * kScale, n);
    const Currency unit = exchange.IsZero() ? local : RoundTo(local.Raw(), exchange.Raw(), n);
    const Currency subtotal =
        RoundTo(static_cast<__int128>(Amount(lines, "Quantity").Raw()) * unit.Raw(), kScale * kScale, n);

    struct TTax {
      std::string type;
      Currency percentage;
    };
    std::map<std::string, TTax> taxes;
    const std::string ids[4] = {Text(lines, "Document_Tax_Sales1_Id"), Text(lines, "Document_Tax_Sales2_Id"),
                                Text(lines, "Document_Tax_Retention1_Id"),
                                Text(lines, "Document_Tax_Retention2_Id")};
    Db(s.OpenDataset(&q,
                     "SELECT [Id],[Tax_Type],[Percentage] FROM *database*.[taxes] WHERE [Id] IN (" +
                         SQLLiteral(ids[0]) + "," + SQLLiteral(ids[1]) + "," + SQLLiteral(ids[2]) + "," +
                         SQLLiteral(ids[3]) + ")",
                     "", "", ""));
    for (q.First(); !q.Eof(); q.Next()) taxes[Text(q, "Id")] = {Text(q, "Tax_Type"), Amount(q, "Percentage")};
    // base x kept / 100 x percentage / 100, from the raw values.
    auto Tax = [&](__int128 base_raw_times_kept, Currency percentage) {
      return RoundTo(base_raw_times_kept * percentage.Raw(), 100 * kScale * 100 * kScale * kScale, n);
    };
    const __int128 taxable = static_cast<__int128>(subtotal.Raw()) * kept;
    Currency amounts[4] = {Amount(lines, "Document_Tax_Sales1_Amount"), Amount(lines, "Document_Tax_Sales2_Amount"),
                           Amount(lines, "Document_Tax_Retention1_Amount"),
                           Amount(lines, "Document_Tax_Retention2_Amount")};
    Currency ieps;
    for (int slot = 0; slot < 2; ++slot) {
      auto t = taxes.find(ids[slot]);
      if (ids[slot].empty() || t == taxes.end() || t->second.type != "IEPS") continue;
      amounts[slot] = Tax(taxable, t->second.percentage);
      ieps += amounts[slot];
    }
    for (int slot = 0; slot < 2; ++slot) {
      auto t = taxes.find(ids[slot]);
      if (ids[slot].empty() || t == taxes.end() || t->second.type != "IVA") continue;
      // IVA falls on the amount with its IEPS.
      amounts[slot] = Tax(taxable + static_cast<__int128>(ieps.Raw()) * 100 * kScale, t->second.percentage);
    }
    for (int slot = 2; slot < 4; ++slot) {
      auto t = taxes.find(ids[slot]);
      if (ids[slot].empty() || t == taxes.end()) continue;
      amounts[slot] = Tax(taxable, t->second.percentage);
    }
    const Currency sales = RoundTo((amounts[0] + amounts[1]).Raw(), kScale, n);
    const Currency retentions = RoundTo((amounts[2] + amounts[3]).Raw(), kScale, n);
    const Currency total = RoundTo((subtotal + sales - retentions).Raw(), kScale, n);
    Db(s.ExecuteQuery(&q,
                      "UPDATE " + kDocumentLines + " SET [BaseItem_Currency_Id]=" + SQLLiteral(currency) +
                          ",[BaseItem_Currency_Exchange]=" + SQLLiteral(rate) +
                          ",[Local_Unit_Cost_Price]=" + SQLLiteral(local) +
                          ",[Document_Unit_Cost_Price]=" + SQLLiteral(unit) +
                          ",[Document_Subtotal]=" + SQLLiteral(subtotal) +
                          ",[Document_Tax_Sales1_Amount]=" + SQLLiteral(amounts[0]) +
                          ",[Document_Tax_Sales2_Amount]=" + SQLLiteral(amounts[1]) +
                          ",[Document_Tax_Retention1_Amount]=" + SQLLiteral(amounts[2]) +
                          ",[Document_Tax_Retention2_Amount]=" + SQLLiteral(amounts[3]) +
                          ",[Document_Tax_Sales_Total]=" + SQLLiteral(sales) +
                          ",[Document_Tax_Retentions_Total]=" + SQLLiteral(retentions) +
                          ",[Document_Total_Amount]=" + SQLLiteral(total) + " WHERE [Id]=" +
                          SQLLiteral(Text(lines, "Id")),
                      kRef));
    sum_subtotal += subtotal;
    sum_sales += sales;
    sum_retentions += retentions;
    sum_total += total;
  }
  const Currency discount =
      RoundTo(static_cast<__int128>(sum_subtotal.Raw()) * (100 * kScale - kept), 100 * kScale * kScale, n);
  Db(s.ExecuteQuery(&q,
                    "UPDATE " + kDocuments + " SET [Total_Subtotal]=" + SQLLiteral(sum_subtotal) +
                        ",[Total_Discount]=" + SQLLiteral(discount) + ",[Total_Tax_Sales]=" + SQLLiteral(sum_sales) +
                        ",[Total_Tax_Retentions]=" + SQLLiteral(sum_retentions) +
                        ",[Total_Amount]=" + SQLLiteral(sum_total - discount) +
                        " WHERE [Id]=" + SQLLiteral(Purchases_Sales_Id),
                    kRef));
}

}  // namespace kvx::process::inventory
