// "PSI-CALC-IVA-IEPS-ISR": the four tax totals of the posted sales or
// purchase documents (Status 70 or above) of one company, type and range of
// days, summed again from the tax slots of their lines. Each slot counts by
// the Tax_Type of the `taxes` row it names:
//
//   slot                     type      total
//   Document_Tax_Sales1/2    "IVA"     Total_Tax_Sales_IVA
//   Document_Tax_Sales1/2    "IEPS"    Total_Tax_Sales_IEPS
//   Document_Tax_Retention1/2 "IVARET" Total_Tax_Retentions_IVA
//   Document_Tax_Retention1/2 "ISRRET" Total_Tax_Retentions_ISR
//
// A slot naming no tax, or a tax of another type, counts in none; a Null
// amount is zero; sums keep their sign and the money type's four decimals.
// The run is one unit of work: every total is written, or none.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Currency.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.Request.h"
#include "process/KVX.Statements.h"
#include "process/utilities/processUtilities.h"

namespace kvx::process::utilities {

namespace {

constexpr std::string_view kReference = "TProcessUtilities.CalcIVA_IEPS_ISR";

// The written forms of the first and last day: 20210131, 2021-01-31 or
// 2021/01/31, in single quotes or not.
const TDayForms kDayForms{{"yyyymmdd", "yyyy-mm-dd", "yyyy/mm/dd"}, true};

// The four totals, in the order of kRules' `total`.
constexpr std::array<std::string_view, 4> kTotals = {"Total_Tax_Sales_IVA", "Total_Tax_Sales_IEPS",
                                                     "Total_Tax_Retentions_IVA", "Total_Tax_Retentions_ISR"};

struct TRule {
  std::string_view slot;  // the line's slot: <slot>_Id, <slot>_Amount
  std::string_view type;  // the Tax_Type it must name (the catalogue's codes)
  size_t total;           // index into kTotals
};

constexpr std::array<TRule, 8> kRules = {{
    {"Document_Tax_Sales1", "IVA", 0},
    {"Document_Tax_Sales2", "IVA", 0},
    {"Document_Tax_Sales1", "IEPS", 1},
    {"Document_Tax_Sales2", "IEPS", 1},
    {"Document_Tax_Retention1", "IVARET", 2},
    {"Document_Tax_Retention2", "IVARET", 2},
    {"Document_Tax_Retention1", "ISRRET", 3},
    {"Document_Tax_Retention2", "ISRRET", 3},
}};

constexpr std::array<std::string_view, 4> kSlots = {"Document_Tax_Sales1", "Document_Tax_Sales2",
                                                    "Document_Tax_Retention1", "Document_Tax_Retention2"};

// The lines of a document with each slot's amount and its tax's type
// ("<slot>_Type", Null where the slot names no tax).
std::string LinesStatement(const std::string& document) {
  std::string columns = "d.[Id]", joins;
  for (size_t i = 0; i < kSlots.size(); ++i) {
    const std::string slot(kSlots[i]), alias = "t" + std::to_string(i);
    columns += ", d.[" + slot + "_Amount], " + alias + ".[Tax_Type] AS [" + slot + "_Type]";
    joins += " LEFT JOIN *database*.[taxes] " + alias + " ON " + alias + ".[Id]=d.[" + slot + "_Id]";
  }
  return "SELECT " + columns + " FROM *database*.[purchases_sales_detail] d" + joins +
         " WHERE d.[Purchases_Sales_Id]=" + SQLLiteral(document) + " ORDER BY d.[Id]";
}

}  // namespace

std::string TProcessUtilities::CalcIVA_IEPS_ISR(const std::string& Company, const std::string& TypeCode,
                                                const std::string& BeginDate, const std::string& EndDate) {
  const std::optional<TDateTime> begin = ReadRequestDay(BeginDate, kDayForms);
  if (!begin) return "Error: Parameters_2 no es una fecha (aaaammdd, aaaa-mm-dd o aaaa/mm/dd): '" + BeginDate + "'";
  const std::optional<TDateTime> end = ReadRequestDay(EndDate, kDayForms);
  if (!end) return "Error: Parameters_3 no es una fecha (aaaammdd, aaaa-mm-dd o aaaa/mm/dd): '" + EndDate + "'";

  const TStatements db(*FKVXUserSession, kReference, TAnswerForm::Plain);
  const std::vector<std::string> documents = db.SelectIds(
      "SELECT [Id] FROM *database*.[purchases_sales_master] WHERE [Company]=" + SQLLiteral(Company) +
      " AND [Type_Code]=" + SQLLiteral(TypeCode) + " AND DATE([DateTime]) BETWEEN " + SQLDateLiteral(*begin) +
      " AND " + SQLDateLiteral(*end) + " AND [Status]>=70 ORDER BY [Number], [Id]");
  dac::TUniQuery q;
  for (const std::string& document : documents) {
    std::array<Currency, kTotals.size()> sums{};
    db.Select(q, LinesStatement(document));
    for (q.First(); !q.Eof(); q.Next())
      for (const TRule& rule : kRules) {
        const std::string slot(rule.slot);
        if (fields::IsNull(q, slot + "_Type") || fields::Text(q, slot + "_Type") != rule.type) continue;
        if (!fields::IsNull(q, slot + "_Amount")) sums[rule.total] += fields::Amount(q, slot + "_Amount");
      }
    TSQLColumns columns;
    for (size_t i = 0; i < kTotals.size(); ++i) columns.emplace_back(std::string(kTotals[i]), SQLLiteral(sums[i]));
    db.Execute(SQLUpdateStatement("purchases_sales_master", columns, "[Id]=" + SQLLiteral(document)));
  }
  return "OK";
}

}  // namespace kvx::process::utilities
