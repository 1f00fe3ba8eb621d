// Map: exact decimals; shared reads; ValidatePurchaseMaster;
// ValidatePurchaseDetail; ItemCalc; DateTimeZone.
#include "process/sales/processPurchasesSalesFunctions.h"

#include <cmath>
#include <map>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.ServerIni.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Error.h"
#include "core/KVX.Text.h"
#include "core/KVX.ZoneInfo.h"
#include "platform/Data.UniQuery.h"
#include "platform/IniFiles.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.ProcessErrors.h"
#include "process/KVX.Statements.h"

namespace kvx::process::sales {

namespace {

using fields::Text;

// The two validators pass their own label to their look-ups. DateTimeZone has none of its own and
// uses the master's, so a failed zip code look-up carries this text as well.
constexpr char kMasterRef[] = "TProcessPurchasesSalesFunctions ValidatePurchaseMaster";
constexpr char kDetailRef[] = "TProcessPurchasesSalesFunctions ValidatePurchaseDetail";
// Labels the reads of ItemCalc; its closing UPDATE runs under the object's `Name` instead.
constexpr char kItemCalcRef[] = "TProcessPurchasesSalesFunctions ItemCalc";

// ---------------------------------------------------------------- exact decimals
// Quantities, prices, rates and amounts are read from the database as text
// and kept as whole millionths: a line's figures never pass through binary
// floating point.
using Dec = __int128;
// Multiplying two values adds their scales: price times rate has 12 decimals, and a base times a
// percentage has 14 once the division by 100 is counted. The `scale` argument of Round carries
// that count, so it must change together with the factors.
constexpr int kScale = 6;

// An exponent of 0 or less gives 1, so a caller must order its subtraction to be non-negative;
// Round does so by testing `n >= scale` first.
Dec Pow10(int n) {
  Dec p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// n / d (d != 0) rounded half away from zero, as the tax authority rounds.
Dec DivHalfAway(Dec n, Dec d) {
  // Moves the sign to the numerator, so that the sign of `n` alone decides which way to step.
  if (d < 0) n = -n, d = -d;
  Dec q = n / d, r = n % d;
  if (r < 0) r = -r;
  // C++ division truncates toward zero, so the step goes outward: -25 / 10 gives q = -2 and r = 5,
  // 2 * 5 >= 10, answer -3. The sign is taken from `n` because `q` may be 0: -5 / 10 must become
  // -1.
  if (2 * r >= d) q += n < 0 ? -1 : 1;
  return q;
}

// `v` (a value with `scale` decimals) rounded to `n` decimals, in millionths.
Dec Round(Dec v, int scale, int n) {
  // Millionths can hold no finer result, and the clamp keeps the exponent `kScale - n` below from
  // going negative.
  if (n > kScale) n = kScale;
  // Reached with a scale of at most six, where there is nothing to round and the value is just
  // brought up to millionths.
  if (n >= scale) return v * Pow10(kScale - scale);
  // Divides down to units of the last kept decimal, then scales back to millionths: 1.234567 to 2
  // decimals is 1234567 / 10^4 = 123, times 10^4 = 1230000. A negative `n` rounds to tens or
  // hundreds: with -1, 1234.567890 becomes 1230.
  return DivHalfAway(v, Pow10(scale - n)) * Pow10(kScale - n);
}

// "12.5", "-0.000001", "" (Null: 0); nullopt for a text that is no decimal.
std::optional<Dec> ParseDec(std::string_view t) {
  if (t.empty()) return Dec{0};
  size_t i = 0;
  const bool negative = t[0] == '-';
  if (t[0] == '-' || t[0] == '+') i = 1;
  Dec v = 0;
  // -1 means no point has been met yet; from the point on it counts the decimals kept. A second
  // point therefore fails the test below and reaches the digit check, which refuses it.
  int decimals = -1;
  bool digits = false;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '.' && decimals < 0) {
      decimals = 0;
      continue;
    }
    if (!IsAsciiDigit(c)) return std::nullopt;
    digits = true;
    // Further decimals are cut, not rounded, but they have already passed the digit check, so
    // "1.0000000x" is still refused.
    if (decimals >= kScale) continue;  // the columns keep at most six
    v = v * 10 + (c - '0');
    if (decimals >= 0) ++decimals;
  }
  // Refuses texts such as "-" or ".", which pass the loop without a single digit.
  if (!digits) return std::nullopt;
  // Fills up the missing decimals: "12.5" arrives here as 125 with one decimal, and 125 * 10^5 =
  // 12500000 millionths.
  v *= Pow10(kScale - (decimals < 0 ? 0 : decimals));
  return negative ? -v : v;
}

// Millionths written with `decimals` decimals (the value holds no more).
std::string Format(Dec v, int decimals) {
  const bool negative = v < 0;
  // The digits are taken from a positive value, since `%` of a negative one would give negative
  // digits; the sign is put back at the end.
  if (negative) v = -v;
  Dec whole = v / Pow10(kScale);
  const long long fraction = static_cast<long long>(v % Pow10(kScale));
  std::string w;
  // A do-while, so that a whole part of 0 still writes its "0".
  do {
    w.insert(w.begin(), static_cast<char>('0' + static_cast<int>(whole % 10)));
    whole /= 10;
  } while (whole > 0);
  std::string f = std::to_string(fraction);
  // Restores the leading zeros lost in the conversion: 0.05 has the fraction 50000, which must
  // read "050000" before it is cut to length.
  f = std::string(kScale - f.size(), '0') + f;
  // Cuts without rounding, so a value has to be rounded to `decimals` before it comes here if the
  // cut digits matter.
  f.resize(decimals);
  return (negative ? "-" : "") + w + (decimals > 0 ? "." + f : "");
}

// ---------------------------------------------------------------- shared reads

// Whether `id` is a row of `table` of the company. A failed look-up counts
// as not found; an empty id is never found.
bool Exists(TKVXUserSession& s, const char* table, const std::string& company, const std::string& id,
            const char* reference) {
  // Answers before a statement is run, so callers can pass an unfilled column straight in, as
  // `listed` does in ValidatePurchaseDetail.
  if (id.empty()) return false;
  dac::TUniQuery q;
  return TStatements(s, reference, TAnswerForm::Plain)
             .TrySelect(q, std::string("SELECT [Id] FROM *database*.[") + table +
                               "] WHERE [Company]=" + SQLLiteral(company) + " AND [Id]=" + SQLLiteral(id)) &&
         !q.IsEmpty();
}

// A setting of the company's own parameters (its legal_entities row),
// lower-cased as the session's stores read them.
std::string CompanySetting(TKVXUserSession& s, const std::string& company, std::string_view section,
                           std::string_view key, std::string_view default_value, const char* reference) {
  dac::TUniQuery q;
  TStatements(s, reference, TAnswerForm::Plain)
      .Select(q, "SELECT [Config_File] FROM *database*.[legal_entities] WHERE [Id]=" + SQLLiteral(company));
  inifiles::TMemIniFile ini;
  // Without a row the ini stays empty and the default is what comes back. It is lower-cased too,
  // so callers compare with lower-case text: a stored "ON" matches "on".
  if (!q.IsEmpty()) ini.SetText(Text(q, "Config_File"));
  return LowerAZ(ini.ReadString(section, key, default_value));
}

Dec Number(dac::TUniQuery& q, std::string_view field) {
  // Goes through text so that ParseDec sees the database's digits; the statements cast these
  // columns to CHAR for that reason. An empty column counts as 0, while a malformed one raises and
  // ends the whole check or calculation instead of passing as 0.
  const std::string text = Text(q, field);
  const std::optional<Dec> v = ParseDec(text);
  if (!v) throw ELookupFailed("Error: " + std::string(field) + " no es un número: " + text);
  return *v;
}

}  // namespace

// ---------------------------------------------------------------- ValidatePurchaseMaster
std::string TprocessPurchasesSalesFunctions::ValidatePurchaseMaster(const std::string& MasterId) {
  // The checks run in a fixed order and the first that fails gives the answer, so reordering them
  // changes which reason a document with several faults reports. The method only reads. The
  // session must have been set before the call.
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kMasterRef, TAnswerForm::Plain);
  try {
    dac::TUniQuery h;
    db.Select(
        h,
        "SELECT [GL_Account_Receivable_Payable_Id],[Business_Unit_Id],[Currency_Id],"
        "CAST([Currency_Exchange] AS CHAR) AS [Currency_Exchange],[Customer_Supplier_Contact_Legal_Entity_Id],"
        "CAST(DATE([DateTime]) AS CHAR) AS [Day],[Company],[Id] FROM *database*.[purchases_sales_master] WHERE [Id]=" +
            SQLLiteral(MasterId));
    if (h.IsEmpty()) return "Error: No existe el documento " + MasterId;
    const std::string company = Text(h, "Company");
    const std::string day = Text(h, "Day");  // yyyy-mm-dd
    if (company.empty()) return "Error: El documento " + MasterId + " no tiene compañía";
    // A missing date gives an empty text here. The length also has to hold for the `substr` calls
    // of the period check, which cut year and month out by position.
    if (day.size() != 10) return "Error: El documento " + MasterId + " no tiene fecha";
    // An express company skips the period and account checks (2 and 7); `by_unit` switches on the
    // business unit check (6). Both are off unless the company's own settings say "on".
    const bool express = CompanySetting(s, company, "PurchasesSales", "SI_Express", "off", kMasterRef) == "on";
    const bool by_unit = CompanySetting(s, company, "Invoice", "Invoice_BU", "off", kMasterRef) == "on";

    // 1. The rate of the company's reporting currency on the document's day.
    dac::TUniQuery q;
    db.Select(q,
              "SELECT [GL_Reporting_Currency_Id] FROM *database*.[legal_entities] WHERE [Id]=" + SQLLiteral(company));
    const std::string reporting = q.IsEmpty() ? "" : Text(q, "GL_Reporting_Currency_Id");
    // A company without a reporting currency passes this check without a rate.
    if (!reporting.empty()) {
      dac::TUniQuery rate;
      db.Select(
          rate,
          "SELECT CAST([Exchange] AS CHAR) AS [Exchange] FROM *database*.[currencies_exchanges] WHERE [Currency]=" +
              SQLLiteral(reporting) + " AND [Date]=" + SQLLiteral(day));
      // The rate must be on record for that very day, as no earlier one is searched for. A stored
      // rate of 0, or a Null one, counts as missing.
      if (rate.IsEmpty() || Number(rate, "Exchange") <= 0)
        return "Error: No se tiene registrado el tipo de cambio de la moneda de reporteo";
    }
    // 2. An open period of the document's month.
    if (!express) {
      // A day of "2024-03-15" asks for year "2024" and month "03". A look-up that fails gives the
      // same answer as a closed period, so the document does not pass.
      dac::TUniQuery period;
      if (!db.TrySelect(period,
                        "SELECT [Year],[Month],[Closed],[Id] FROM *database*.[gl_open_periods] WHERE [Company]=" +
                            SQLLiteral(company) + " AND [Year]=" + SQLLiteral(day.substr(0, 4)) +
                            " AND [Month]=" + SQLLiteral(day.substr(5, 2)) + " AND [Closed]=0") ||
          period.IsEmpty())
        return "Error: El periodo no esta abierto";
    }
    // 3. The contact.
    const std::string contact = Text(h, "Customer_Supplier_Contact_Legal_Entity_Id");
    if (contact.empty()) return "Error: No tiene contacto";
    if (!Exists(s, "contacts_legal_entities", company, contact, kMasterRef)) return "Error: contacto no existe";
    // 4. The document's rate.
    const Dec exchange = Number(h, "Currency_Exchange");
    // Catches a Null rate too, since an empty text parses as 0.
    if (exchange == 0) return "Error: Tipo Cambio = 0";
    // 5. The currency; the local one takes no other rate than 1.
    const std::string currency = Text(h, "Currency_Id");
    if (currency.empty()) return "Error: No tiene moneda";
    dac::TUniQuery c;
    if (!db.TrySelect(c, "SELECT [Local_Currency],[Id] FROM *database*.[currencies] WHERE [Company]=" +
                             SQLLiteral(company) + " AND [Id]=" + SQLLiteral(currency)) ||
        c.IsEmpty())
      return "Error: La moneda no existe";
    // Pow10(kScale) is the number one in millionths, so the comparison is exact: "1.0000" passes
    // and "1.000001" does not.
    if (fields::Whole(c, "Local_Currency") == 1 && exchange != Pow10(kScale)) return "Error: Tipo de Cambio <> 1";
    // 6. The business unit it is issued from.
    if (by_unit) {
      const std::string unit = Text(h, "Business_Unit_Id");
      if (unit.empty()) return "Error: No tiene unidad de negocio";
      if (!Exists(s, "business_units", company, unit, kMasterRef)) return "Error: unidad de negocio no existe";
    }
    // 7. The receivable or payable account.
    if (!express) {
      const std::string account = Text(h, "GL_Account_Receivable_Payable_Id");
      if (account.empty()) return "Error: No tiene cuenta Clientes/Deudores/Proveedores/Acreedores";
      if (!Exists(s, "gl_accounts", company, account, kMasterRef)) return "Error: Cuenta no existe";
    }
    return "OK";
  } catch (const dac::EDBConnectionError&) {
    throw;  // no check's answer: the caller's pass ends with its row queued
  } catch (const EKVXError& e) {
    // Failures of this kind come back as answers like those of the checks, so the caller tests the
    // text against "OK" instead of catching.
    return AsErrorAnswer(e.what());
  }
}

// ---------------------------------------------------------------- ValidatePurchaseDetail
std::string TprocessPurchasesSalesFunctions::ValidatePurchaseDetail(const std::string& DetailId) {
  // The line and its document must exist whatever the settings; the remaining checks run from the
  // declared taxes through the auxiliary columns to batch and serial numbers, and the first
  // failure is the answer.
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kDetailRef, TAnswerForm::Plain);
  try {
    dac::TUniQuery l;
    db.Select(l,
              "SELECT [Line],[Document_Tax_Sales1_Id],[Document_Tax_Sales2_Id],[Document_Tax_Sales3_Id],"
              "[Document_Tax_Retention1_Id],[Document_Tax_Retention2_Id],"
              "CAST([Document_Subtotal] AS CHAR) AS [Document_Subtotal],"
              "CAST([Document_Tax_Sales1_Amount] AS CHAR) AS [Document_Tax_Sales1_Amount],"
              "CAST([Document_Tax_Sales2_Amount] AS CHAR) AS [Document_Tax_Sales2_Amount],"
              "CAST([Document_Tax_Sales3_Amount] AS CHAR) AS [Document_Tax_Sales3_Amount],"
              "CAST([Document_Tax_Retention1_Amount] AS CHAR) AS [Document_Tax_Retention1_Amount],"
              "CAST([Document_Tax_Retention2_Amount] AS CHAR) AS [Document_Tax_Retention2_Amount],"
              "[Item_Id],[Identification],[Stock_Batch],[Auxiliary_Contact_Id],[Auxiliary_Business_Unit_Id],"
              "[Auxiliary_Account_Id],[BaseItem_Currency_Id],[Purchases_Sales_Id],[Company],[Id] "
              "FROM *database*.[purchases_sales_detail] WHERE [Id]=" +
                  SQLLiteral(DetailId));
    if (l.IsEmpty()) return "Error: No existe la línea " + DetailId;
    const std::string company = Text(l, "Company");
    const std::string master = Text(l, "Purchases_Sales_Id");
    if (company.empty()) return "Error: La línea " + DetailId + " no tiene compañía";
    if (master.empty()) return "Error: La línea " + DetailId + " no tiene documento";
    dac::TUniQuery h;
    db.Select(h, "SELECT [Type_Code] FROM *database*.[purchases_sales_master] WHERE [Id]=" + SQLLiteral(master));
    if (h.IsEmpty()) return "Error: No existe el documento " + master;
    // Express companies stop here: neither taxes, auxiliaries nor batch and serial numbers are
    // looked at.
    if (CompanySetting(s, company, "PurchasesSales", "SI_Express", "off", kDetailRef) == "on") return "OK";

    // The common start of the answers below, to which each check adds its suffix: "Error: Línea 3"
    // + " le falta el contacto".
    const std::string failed = "Error: Línea " + std::to_string(fields::Whole(l, "Line"));
    // An empty column, an unknown id and an id of another company come out alike as not listed.
    auto listed = [&](const char* table, const char* column) {
      return Exists(s, table, company, Text(l, column), kDetailRef);
    };
    // The declared taxes: a slot with an amount names a tax of the company;
    // the first one also when the line has a subtotal.
    const struct {
      const char *amount, *id, *suffix;
    } taxes[] = {
        {"Document_Tax_Sales1_Amount", "Document_Tax_Sales1_Id", " no tiene declarado el impuesto de traslado 1"},
        {"Document_Tax_Sales2_Amount", "Document_Tax_Sales2_Id", " no tiene declarado el impuesto de traslado 2"},
        {"Document_Tax_Sales3_Amount", "Document_Tax_Sales3_Id", " no tiene declarado el impuesto de traslado 3"},
        {"Document_Tax_Retention1_Amount", "Document_Tax_Retention1_Id",
         " no tiene declarado el impuesto de retención 1"},
        {"Document_Tax_Retention2_Amount", "Document_Tax_Retention2_Id",
         " no tiene declarado el impuesto de retención 2"},
    };
    for (const auto& t : taxes) {
      // The pointers compared are the table's own, so the second half holds for the first slot
      // alone. A line with subtotal 100 and zero tax must still name its first tax, as for a zero
      // rate, while an empty second slot with amount 0 passes.
      const bool runs = Number(l, t.amount) != 0 || (t.amount == taxes[0].amount && Number(l, "Document_Subtotal") != 0);
      if (runs && !listed("taxes", t.id)) return failed + t.suffix;
    }
    if (!listed("contacts_legal_entities", "Auxiliary_Contact_Id")) return failed + " le falta el contacto";
    if (!listed("business_units", "Auxiliary_Business_Unit_Id")) return failed + " le falta unidad de negocio";
    if (!listed("gl_accounts", "Auxiliary_Account_Id")) return failed + " le falta la Cuenta contable";
    if (!listed("currencies", "BaseItem_Currency_Id")) return failed + " le falta indicar la moneda";

    // Goods received or shipped carry the batch or serial number their
    // item's kardex keeps. A line whose item is not one row passes.
    const std::string type = Text(h, "Type_Code");
    if (type == "PR" || type == "SS") {
      dac::TUniQuery item;
      db.Select(item,
                "SELECT [Inventory_Kardex_Type] FROM *database*.[items] WHERE [Id]=" + SQLLiteral(Text(l, "Item_Id")));
      // A line without an item, or with an id that is not found, skips the batch and serial
      // checks.
      if (item.RecordCount() == 1) {
        const bool batch = !Text(l, "Stock_Batch").empty();
        const bool serial = !Text(l, "Identification").empty();
        // Type 1 asks for the batch, 2 for the serial number and 3 for both; other values, 0
        // included, ask for nothing.
        switch (fields::Whole(item, "Inventory_Kardex_Type")) {
          case 1:
            if (!batch) return failed + " le falta indicar el lote del producto";
            break;
          case 2:
            if (!serial) return failed + " le falta indicar la serie del producto";
            break;
          case 3:
            if (!batch || !serial) return failed + " le falta indicar la serie y lote del producto";
            break;
          default: break;
        }
      }
    }
    return "OK";
  } catch (const dac::EDBConnectionError&) {
    throw;
  } catch (const EKVXError& e) {
    return AsErrorAnswer(e.what());
  }
}

// ---------------------------------------------------------------- ItemCalc
namespace {

// Prefixes of the tax columns. The code below appends "Id", "Amount", "Base", "Percentage",
// "Impuestos" or "TipoFactor", so a slot added here needs those columns in
// `purchases_sales_detail`.
const char* const kSalesSlots[] = {"Document_Tax_Sales1_", "Document_Tax_Sales2_", "Document_Tax_Sales3_"};
const char* const kRetentionSlots[] = {"Document_Tax_Retention1_", "Document_Tax_Retention2_"};

// One row of `taxes`. The amount is worked out from `percentage`; the three `sat_` texts are
// copied unchanged to the line's slot. The field order matters, because ItemCalc fills the struct
// by position.
struct TTax {
  std::string type, sat_impuesto, sat_factor, sat_rate;
  Dec percentage = 0;  // in percent: 16 for sixteen per cent
};

// The line's columns as read (text) and the ones the calculation sets.
struct TLine {
  // A reference, so the query must outlive the line and stay on its row while columns are read.
  dac::TUniQuery& row;
  // Holds the values to be written, by column. They hide the stored ones in Get and Num, so later
  // steps work with what earlier steps computed, and ItemCalc's UPDATE writes exactly these
  // columns.
  std::map<std::string, std::string> set;
  std::string Get(const std::string& column) {
    const auto it = set.find(column);
    return it != set.end() ? it->second : Text(row, column);
  }
  Dec Num(const std::string& column) {
    const auto it = set.find(column);
    // The dereference relies on `set` holding decimal text for a column read through Num. That is
    // so for the rate, subtotal and tax amounts, which come from Format or are "1".
    return it != set.end() ? *ParseDec(it->second) : Number(row, column);
  }
};

}  // namespace

std::string TprocessPurchasesSalesFunctions::ItemCalc(const std::string& DetailId) {
  // Results gather in `line.set` and are written by one UPDATE at the end, so an error answer on
  // the way leaves the stored line as it was. The steps depend on each other: rate, unit prices,
  // subtotal, taxes, then totals.
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kItemCalcRef, TAnswerForm::Plain);
  try {
    std::string columns =
        "[Id],[Company],[Purchases_Sales_Id],[BaseItem_Currency_Id],"
        "CAST([BaseItem_Currency_Exchange] AS CHAR) AS [BaseItem_Currency_Exchange],"
        "CAST([BaseItem_Unit_Cost_Price] AS CHAR) AS [BaseItem_Unit_Cost_Price],"
        "CAST([Quantity] AS CHAR) AS [Quantity],"
        "CAST([Document_Discount_Amount] AS CHAR) AS [Document_Discount_Amount]";
    for (const char* slot : kSalesSlots)
      columns += std::string(",[") + slot + "Id],CAST([" + slot + "Amount] AS CHAR) AS [" + slot + "Amount]";
    for (const char* slot : kRetentionSlots)
      columns += std::string(",[") + slot + "Id],CAST([" + slot + "Amount] AS CHAR) AS [" + slot + "Amount]";
    dac::TUniQuery row;
    db.Select(row,
              "SELECT " + columns + " FROM *database*.[purchases_sales_detail] WHERE [Id]=" + SQLLiteral(DetailId));
    if (row.IsEmpty()) return "Error: No existe la línea " + DetailId;
    TLine line{row, {}};
    const std::string company = Text(row, "Company");
    const std::string master = Text(row, "Purchases_Sales_Id");
    if (company.empty()) return "Error: La línea " + DetailId + " no tiene compañía";
    if (master.empty()) return "Error: La línea " + DetailId + " no tiene documento";

    dac::TUniQuery h;
    // The joins are LEFT so that a document with no currency, or one missing from the catalogue,
    // still gives a row; `Decimales` is then empty and the setting decides below.
    db.Select(h,
              "SELECT m.[Currency_Id],CAST(m.[Ext_Source_Total] AS CHAR) AS [Ext_Source_Total],"
              "CAST(m.[Currency_Exchange] AS CHAR) AS [Currency_Exchange],m.[Type_Code],"
              "CAST(DATE(m.[DateTime]) AS CHAR) AS [Day],c.[Code],sm.[Decimales] "
              "FROM *database*.[purchases_sales_master] m "
              "LEFT JOIN *database*.[currencies] c ON c.[Id]=m.[Currency_Id] "
              "LEFT JOIN *globaldatabase*.[sat_moneda] sm ON sm.[Id]=c.[Code] WHERE m.[Id]=" +
                  SQLLiteral(master));
    if (h.IsEmpty()) return "Error: No existe el documento " + master;

    // The amounts' decimals: the document currency's in the tax authority's
    // catalogue, else the entity's setting. The amount columns keep four.
    int n = 0;
    if (!Text(h, "Decimales").empty()) {
      n = static_cast<int>(fields::Whole(h, "Decimales"));
    } else {
      const std::string setting = s.ParametersDatabaseRead("PurchasesSales", "Decimals", "2");
      const std::optional<long long> parsed = ParseWholeNumber<long long>(setting);
      if (!parsed) return "Error: [PurchasesSales] Decimals no es un número: " + setting;
      n = static_cast<int>(*parsed);
    }
    // Keeps the powers of ten within 128 bits: at -12 a tax amount of 14 decimals is divided by
    // 10^26.
    if (n < -12 || n > 20) return "Error: Decimales fuera de rango: " + std::to_string(n);
    // Amount cuts at four decimals, so rounding to more would let it drop digits unrounded.
    if (n > 4) n = 4;
    // `scale` is the number of decimals `v` has; the answer is in millionths again, whatever `n`
    // is.
    auto R = [n](Dec v, int scale) { return Round(v, scale, n); };
    auto Amount = [](Dec v) { return Format(v, 4); };

    // The item's currency and its rate to the local one.
    if (line.Get("BaseItem_Currency_Id").empty()) {
      dac::TUniQuery local;
      db.Select(local, "SELECT [Id] FROM *database*.[currencies] WHERE [Company]=" + SQLLiteral(company) +
                           " AND [Local_Currency]=1");
      // Without a local currency the column is set to an empty text; the look-up by that id then
      // decides the rate.
      line.set["BaseItem_Currency_Id"] = local.IsEmpty() ? "" : Text(local, "Id");
    }
    const std::string item_currency = line.Get("BaseItem_Currency_Id");
    dac::TUniQuery cur;
    db.Select(cur, "SELECT [Local_Currency] FROM *database*.[currencies] WHERE [Id]=" + SQLLiteral(item_currency));
    // A currency that is not found is treated like the local one, with rate 1. If the currency is
    // foreign and the document has an `Ext_Source_Total` other than 0, neither branch runs and the
    // line keeps the rate it already has.
    if (cur.IsEmpty() || fields::Whole(cur, "Local_Currency") == 1) {
      line.set["BaseItem_Currency_Exchange"] = "1";
    } else if (Number(h, "Ext_Source_Total") == 0) {
      // The rate of the document's day; none on record (or 0) is 1.
      Dec rate = 0;
      if (!Text(h, "Day").empty()) {
        dac::TUniQuery r;
        db.Select(
            r,
            "SELECT CAST([Exchange] AS CHAR) AS [Exchange] FROM *database*.[currencies_exchanges] WHERE [Currency]=" +
                SQLLiteral(item_currency) + " AND [Company]=" + SQLLiteral(company) +
                " AND [Date]=" + SQLLiteral(Text(h, "Day")));
        if (!r.IsEmpty()) rate = Number(r, "Exchange");
      }
      // The rate is kept as four-decimal text, and Num reads that same text back for the price, so
      // the stored price agrees with the stored rate: 18.123456 becomes "18.1234" for both.
      line.set["BaseItem_Currency_Exchange"] = rate > 0 ? Format(rate, 4) : "1";
    }

    // Unit prices, six decimals.
    const Dec local_price = Round(line.Num("BaseItem_Unit_Cost_Price") * line.Num("BaseItem_Currency_Exchange"), 12, 6);
    const Dec exchange = Number(h, "Currency_Exchange");
    // Dividing millionths by millionths cancels the scale, hence the extra factor: a local price
    // of 200 at rate 20 is 200000000 * 10^6 / 20000000 = 10000000, that is 10.000000. A document
    // rate of 0 leaves the price unconverted instead of dividing by zero.
    const Dec document_price = exchange == 0 ? local_price : DivHalfAway(local_price * Pow10(kScale), exchange);
    line.set["Local_Unit_Cost_Price"] = Format(local_price, 6);
    line.set["Document_Unit_Cost_Price"] = Format(document_price, 6);

    const std::string type = Text(h, "Type_Code");
    // A type starting with neither letter gets its rate, unit prices and retentions total, but its
    // subtotal, taxes and total amount stay as stored.
    const bool sale = type.starts_with("S"), purchase = type.starts_with("P");
    const Dec quantity = line.Num("Quantity");
    const Dec discount = line.Num("Document_Discount_Amount");

    // Keyed in upper case so that a slot finds its tax even when the two ids differ in letter
    // case.
    std::map<std::string, TTax> taxes;  // by upper-cased id
    if (sale || purchase) {
      std::string ids;
      // Empty slots go in as empty literals. The list thus has five entries whatever the line
      // holds, and the IN clause is never empty.
      for (const char* slot : kSalesSlots) ids += SQLLiteral(line.Get(std::string(slot) + "Id")) + ",";
      for (const char* slot : kRetentionSlots) ids += SQLLiteral(line.Get(std::string(slot) + "Id")) + ",";
      ids.pop_back();
      dac::TUniQuery t;
      db.Select(t,
                "SELECT [Id],[Tax_Type],CAST([Percentage] AS CHAR) AS [Percentage],"
                "CAST([SAT_TasaOCuota_ValorMaximo] AS CHAR) AS [SAT_TasaOCuota_ValorMaximo],[SAT_Impuesto_Id],"
                "[SAT_TipoFactor] FROM *database*.[taxes] WHERE [Id] IN (" +
                    ids + ")");
      for (t.First(); !t.Eof(); t.Next())
        taxes[UpperAZ(Text(t, "Id"))] = {Text(t, "Tax_Type"), Text(t, "SAT_Impuesto_Id"), Text(t, "SAT_TipoFactor"),
                                         Text(t, "SAT_TasaOCuota_ValorMaximo"), Number(t, "Percentage")};
    }
    // The slot's tax when it is one of `type` ("" any type).
    auto TaxOf = [&](const std::string& slot, const char* tax_type) -> const TTax* {
      // Gives nullptr for an empty slot, an id not among the rows read or a tax of another type,
      // so the loops below pass over that slot. The pointer leads into `taxes`, which must not
      // change while it is in use.
      const std::string id = line.Get(slot + "Id");
      if (id.empty()) return nullptr;
      const auto it = taxes.find(UpperAZ(id));
      // The type compares as the database compares it: 'iva' and 'IVA ' are IVA.
      if (it == taxes.end() || (*tax_type && !SameTextAsStored(it->second.type, tax_type))) return nullptr;
      return &it->second;
    };
    // A tax computed on `base` (4 decimals) into its slot; answers the amount.
    auto Compute = [&](const std::string& slot, const TTax& tax, Dec base) {
      // Base 100 at 16 percent: 100000000 * 16000000 = 1.6 * 10^15, read with 14 decimals as 16.
      // With n = 2 it is divided by 10^12 to 1600 and scaled back to 16000000.
      const Dec amount = R(base * tax.percentage, 14);  // percent of the base
      line.set[slot + "Base"] = Amount(base);
      line.set[slot + "Amount"] = Amount(amount);
      // The slot receives the rate text of the tax row, not the `percentage` the amount was
      // computed from.
      line.set[slot + "Percentage"] = tax.sat_rate;
      line.set[slot + "Impuestos"] = tax.sat_impuesto;
      line.set[slot + "TipoFactor"] = tax.sat_factor;
      return amount;
    };

    Dec ieps = 0;  // the line's IEPS, four decimals
    if (sale) {
      // Rounded before taxes are worked out, so their bases start from the subtotal that is
      // stored. Quantity and price have six decimals each, hence 12.
      const Dec subtotal = R(quantity * document_price, 12);
      line.set["Document_Subtotal"] = Amount(subtotal);
      // Needs its own pass before the IVA: the IVA base takes in the IEPS of the three slots, and
      // an IEPS may stand in a later slot than the IVA.
      for (const char* slot : kSalesSlots)
        if (const TTax* tax = TaxOf(slot, "IEPS")) ieps += Compute(slot, *tax, subtotal - discount);
      // With subtotal 100, no discount and an IEPS of 8 percent, the base is 108 and an IVA of 16
      // percent comes to 17.28.
      for (const char* slot : kSalesSlots)
        if (const TTax* tax = TaxOf(slot, "IVA")) Compute(slot, *tax, subtotal + ieps - discount);
      // Retentions are taken on the discounted subtotal without the IEPS, 100 in the same example,
      // and accept a tax of whatever type.
      for (const char* slot : kRetentionSlots)
        if (const TTax* tax = TaxOf(slot, "")) Compute(slot, *tax, subtotal - discount);
    } else if (purchase) {
      // On a purchase the IEPS is part of the cost: its stored amounts go
      // into the subtotal.
      for (const char* slot : kSalesSlots)
        if (TaxOf(slot, "IEPS")) ieps += line.Num(std::string(slot) + "Amount");
      // `ieps` is in millionths and the product has 12 decimals, so it is scaled up before the
      // addition. Ten units at 9 with an IEPS of 5 give a subtotal of 95.
      const Dec subtotal = R(quantity * document_price + ieps * Pow10(kScale), 12);
      line.set["Document_Subtotal"] = Amount(subtotal);
      // Other purchase types keep their stored IVA amounts, which still enter the total below.
      // Retentions are not recomputed for a purchase of whichever type.
      if (type == "PO" || type == "PR" || type == "PQ")
        for (const char* slot : kSalesSlots)
          if (const TTax* tax = TaxOf(slot, "IVA")) Compute(slot, *tax, subtotal - discount);
    }

    // Num gives the amounts just computed on a sale, and the stored ones where nothing was
    // computed.
    const Dec retentions =
        R(line.Num("Document_Tax_Retention1_Amount") + line.Num("Document_Tax_Retention2_Amount"), kScale);
    line.set["Document_Tax_Retentions_Total"] = Amount(retentions);
    if (sale || purchase) {
      Dec transferred = 0;
      // Adds the stored amount of a slot that was not recomputed, such as one whose tax is neither
      // IEPS nor IVA.
      for (const char* slot : kSalesSlots) transferred += line.Num(std::string(slot) + "Amount");
      // The IEPS of a purchase is already inside the subtotal and would count twice. With subtotal
      // 95, IEPS 5 and IVA 15.20, the slots add up to 20.20, the transferred taxes are 15.20 and
      // the total is 110.20.
      if (purchase) transferred -= ieps;
      transferred = R(transferred, kScale);
      line.set["Document_Tax_Sales_Total"] = Amount(transferred);
      line.set["Document_Total_Amount"] =
          Amount(R(line.Num("Document_Subtotal") - discount + transferred - retentions, kScale));
    }

    // Empty values are written as NULL, for instance a tax without a rate text.
    // `BaseItem_Currency_Id` is the exception and is stored as an empty text.
    TSQLColumns assignments;
    for (const auto& [column, value] : line.set)
      assignments.emplace_back(column, value.empty() && column != "BaseItem_Currency_Id" ? "NULL" : SQLLiteral(value));
    // A failed write answers as the failure below.
    TStatements(s, Name, TAnswerForm::Plain)
        .Execute(SQLUpdateStatement("purchases_sales_detail", assignments, "[Id]=" + SQLLiteral(DetailId)));
    return "OK";
  } catch (const EKVXError& e) {
    return AsErrorAnswer(e.what());
  }
}

// ---------------------------------------------------------------- DateTimeZone
namespace {

// The zone of the states whose clock differs from the centre's.
const char* ZoneOfState(const std::string& state) {
  // Compared by exact text, so the codes must be spelled as the `c_Estado` column has them.
  static const struct {
    const char *state, *zone;
  } kZones[] = {
      {"BCN", "America/Tijuana"},  {"BCS", "America/Mazatlan"},   {"NAY", "America/Mazatlan"},
      {"SIN", "America/Mazatlan"}, {"CHH", "America/Chihuahua"},  {"SON", "America/Hermosillo"},
      {"ROO", "America/Cancun"},
  };
  for (const auto& z : kZones)
    if (state == z.state) return z.zone;
  // Tells DateTimeZone to hand the time back unchanged.
  return nullptr;
}

constexpr double kUnixEpochSerial = 25569.0;  // 1970-01-01 as a date-time serial
constexpr long long kMsPerDay = 86400000LL;

// The moment (seconds since 1970 UTC) whose wall time in `zone` is
// `wall_seconds` (the wall time counted as if it were UTC). A wall time the
// spring change skips is read with the offset before it; one the autumn
// change repeats is its first occurrence.
long long WallToUtc(long long wall_seconds, const std::string& zone) {
  // Offsets are asked for a moment, which is not known yet. The wall time read as UTC misses it by
  // less than a day, so a day to either side gives the offsets in force before and after a change
  // nearby.
  const long before = UtcOffsetInZone(wall_seconds - 86400, zone);
  const long after = UtcOffsetInZone(wall_seconds + 86400, zone);
  const long long first = wall_seconds - before;
  // The earlier offset stands if it is really in force at the moment it yields. On a spring change
  // from -8 to -7 hours, 03:30 gives 11:30 UTC, where -7 already holds, so the later offset is
  // used and the answer is 10:30 UTC.
  if (UtcOffsetInZone(first, zone) == before) return first;
  return wall_seconds - after;
}

}  // namespace

TDateTime TprocessPurchasesSalesFunctions::DateTimeZone(TDateTime DateTime, const std::string& zipCode) {
  // Takes `DateTime` as wall time in the server's zone and answers the wall time of the same
  // moment at the zip code, found through its state. With no zip code, an unknown one or a state
  // outside the table, the time comes back as given. Failures are not turned into answers here, as
  // there is no text to carry them; they reach the caller.
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kMasterRef, TAnswerForm::Plain);
  std::string zip = zipCode;
  // Falls back on the zip code of the session's company.
  if (zip.empty()) {
    dac::TUniQuery q;
    TStatements(s, kMasterRef, TAnswerForm::Plain)
        .Select(q, "SELECT [Zip_Code] FROM *database*.[legal_entities] WHERE [Id]=" + SQLLiteral(s.CompanyId()));
    if (!q.IsEmpty()) zip = Text(q, "Zip_Code");
    if (zip.empty()) return DateTime;
  }
  dac::TUniQuery q;
  TStatements(s, kMasterRef, TAnswerForm::Plain)
      .Select(q,
              "SELECT [c_Estado] FROM *globaldatabase*.[sat_codigopostal] WHERE [c_CodigoPostal]=" + SQLLiteral(zip));
  if (q.IsEmpty()) return DateTime;
  const char* place = ZoneOfState(Text(q, "c_Estado"));
  if (place == nullptr) return DateTime;

  const std::string dir = s.KVXServerController ? s.KVXServerController->ConfigDirectory : "";
  std::string own = server_ini::ReadTimeZone(server_ini::ServerIniPath(dir));
  // The serial counts days in a double, so a time of day is seldom exact; rounding to whole
  // milliseconds keeps 12:00:00 from turning into 11:59:59.999.
  const long long wall_ms = std::llround((DateTime - kUnixEpochSerial) * kMsPerDay);
  // Rounds down before 1970 as well: -1 ms must fall in second -1, while plain division would give
  // 0.
  const long long wall_seconds = wall_ms >= 0 ? wall_ms / 1000 : -((-wall_ms + 999) / 1000);
  long long utc = 0;
  try {
    utc = WallToUtc(wall_seconds, own);
  } catch (const std::invalid_argument&) {
    // `own` itself is replaced, not just the zone of this call, because the shift below has to use
    // the zone that `utc` was computed with.
    own = std::string(server_ini::kTimeZoneDefault);
    utc = WallToUtc(wall_seconds, own);
  }
  // Both offsets are taken at the same moment, so a clock change in one zone alone is respected.
  // If the server is 6 hours behind UTC and the place 8, the shift is -7200 seconds and 12:00
  // becomes 10:00.
  const long long shift = static_cast<long long>(UtcOffsetInZone(utc, place)) - UtcOffsetInZone(utc, own);
  // The shift is added to the milliseconds, not to `wall_seconds`, so the fraction of a second
  // survives.
  return kUnixEpochSerial + static_cast<double>(wall_ms + shift * 1000) / kMsPerDay;
}

}  // namespace kvx::process::sales
