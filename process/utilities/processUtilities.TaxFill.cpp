// "FILLTAXES": in the open documents (Status 0 or Null) of a company, a line
// that came from the same CFDI as the line above it (same SAT_Cfdi_UUID)
// and has no tax ids takes that line's: an empty Document_Tax_Sales1_Id the
// first, an empty Document_Tax_Sales2_Id the second. A line without a UUID
// came from no CFDI and takes no neighbour's taxes.
//
// The request is a standing one: it stays pending and its fill runs on every
// pass, each pass writing its answer and time into the row; an error ends
// it at 9.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.Request.h"
#include "process/KVX.Statements.h"
#include "process/utilities/processUtilities.h"

namespace kvx::process::utilities {

namespace {

constexpr std::string_view kReference = "TProcessUtilities.FillSalesTax";

std::string TextOrEmpty(dac::TDataSet& q, std::string_view field) {
  return fields::IsNull(q, field) ? std::string() : fields::Text(q, field);
}

}  // namespace

std::string TProcessUtilities::FillSalesTax(const std::string& Company) {
  const TStatements db(*FKVXUserSession, kReference, TAnswerForm::Plain);
  const std::vector<std::string> documents =
      db.SelectIds("SELECT [Id] FROM *database*.[purchases_sales_master] WHERE [Company]=" + SQLLiteral(Company) +
                   " AND ([Status]=0 OR [Status] IS NULL) ORDER BY [Number], [Id]");
  dac::TUniQuery q;
  for (const std::string& document : documents) {
    db.Select(q, "SELECT [Id], [SAT_Cfdi_UUID], [Document_Tax_Sales1_Id], [Document_Tax_Sales2_Id] FROM "
                 "*database*.[purchases_sales_detail] WHERE [Company]=" +
                     SQLLiteral(Company) + " AND [Purchases_Sales_Id]=" + SQLLiteral(document) +
                     " ORDER BY [Line], [Id]");
    struct TLine {
      std::string id, uuid, tax1, tax2;
    };
    std::vector<TLine> lines;
    for (q.First(); !q.Eof(); q.Next())
      lines.push_back({fields::Text(q, "Id"), TextOrEmpty(q, "SAT_Cfdi_UUID"),
                       TextOrEmpty(q, "Document_Tax_Sales1_Id"), TextOrEmpty(q, "Document_Tax_Sales2_Id")});
    for (size_t i = 1; i < lines.size(); ++i) {
      const TLine& above = lines[i - 1];
      TLine& line = lines[i];
      if (line.uuid.empty() || line.uuid != above.uuid) continue;
      TSQLColumns columns;
      if (line.tax1.empty() && !above.tax1.empty()) {
        line.tax1 = above.tax1;
        columns.emplace_back("Document_Tax_Sales1_Id", SQLLiteral(line.tax1));
      }
      if (line.tax2.empty() && !above.tax2.empty()) {
        line.tax2 = above.tax2;
        columns.emplace_back("Document_Tax_Sales2_Id", SQLLiteral(line.tax2));
      }
      if (!columns.empty())
        db.Execute(SQLUpdateStatement("purchases_sales_detail", columns, "[Id]=" + SQLLiteral(line.id)));
    }
  }
  return "OK";
}

}  // namespace kvx::process::utilities
