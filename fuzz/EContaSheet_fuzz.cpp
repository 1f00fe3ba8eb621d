// A CSV sheet of the chart and trial-balance uploads: its rows split by the
// company's delimiter, its headers mapped to a table's columns, and every
// mapped cell turned into its column's literal. Input: the delimiter setting,
// NUL, the file's bytes. A cell either gives a literal of its column's kind
// or refuses its row; nothing else may be raised.
#include "FuzzInput.h"
#include "core/KVX.Currency.h"
#include "core/KVX.Text.h"
#include "platform/workbook/Workbook.h"
#include "process/KVX.ProcessErrors.h"
#include "process/econta/KVX.EContaSheet.h"

using namespace kvx::process::econta;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto texts = zzz::fuzz::Texts(data, size, 2);
  static const std::vector<TSchemaColumn> kSchema = {
      {"Account", "varchar"}, {"Level", "int"},     {"Creditor", "tinyint"}, {"Debits", "decimal"},
      {"Day", "date"},        {"Moment", "datetime"}, {"Hour", "time"},      {"Notes", "longtext"}};
  TSheetFile file;
  try {
    file = ReadCsvText(texts[1], CsvDelimiter(texts[0]));
  } catch (const workbook::WorkbookError&) {
    return 0;
  }
  const std::vector<TMappedColumn> columns = MapColumns(file.headers, kSchema);
  for (const TMappedColumn& m : columns)
    if (m.index < 1 || m.index > static_cast<int>(file.headers.size())) zzz::fuzz::Broken();
  for (const TSheetRow& row : file.rows) {
    if (row.cells.size() != file.headers.size()) zzz::fuzz::Broken();
    for (const TMappedColumn& m : columns) {
      try {
        const std::optional<std::string> literal = CellLiteral(m.data_type, row.cells[m.index - 1]);
        if (!literal) {
          if (!kvx::TrimControls(row.cells[m.index - 1].text).empty()) zzz::fuzz::Broken();
          continue;
        }
        if (m.data_type == "decimal" && !kvx::Currency::Parse(*literal)) zzz::fuzz::Broken();
        if ((m.data_type == "int" || m.data_type == "tinyint") && !kvx::ParseWholeNumber<int64_t>(*literal))
          zzz::fuzz::Broken();
      } catch (const kvx::process::ERowRefused&) {
      }
    }
  }
  return 0;
}
