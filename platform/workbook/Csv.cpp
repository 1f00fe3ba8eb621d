#include "platform/workbook/Csv.h"

#include "core/KVX.CodePage.h"
#include "platform/workbook/WorkbookIo.h"

namespace workbook {

std::vector<std::vector<std::string>> ParseCsv(std::string_view in, char delimiter, CsvEncoding encoding) {
  std::string converted;
  std::string_view text = in;
  if (encoding == CsvEncoding::Ansi) {
    converted = kvx::AnsiToUtf8(in);
    text = converted;
  } else if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    text.remove_prefix(3);
  }
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false, any = false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        field += c;
      }
      continue;
    }
    if (c == '"') {
      quoted = true;
      any = true;
    } else if (c == delimiter) {
      row.push_back(std::move(field));
      field.clear();
      any = true;
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      row.push_back(std::move(field));
      field.clear();
      rows.push_back(std::move(row));
      row.clear();
      any = false;
    } else {
      field += c;
      any = true;
    }
  }
  if (any || !field.empty() || !row.empty()) {
    row.push_back(std::move(field));
    rows.push_back(std::move(row));
  }
  return rows;
}

std::unique_ptr<Workbook> OpenCsv(const std::string& path, char delimiter, CsvEncoding encoding,
                                  const std::string& sheet_name) {
  std::string bytes = ReadWorkbookFile(path, "file");
  auto book = Workbook::Create();
  Sheet& sheet = book->AddSheet(sheet_name);
  auto rows = ParseCsv(bytes, delimiter, encoding);
  for (size_t r = 0; r < rows.size() && r < static_cast<size_t>(kMaxRows); ++r) {
    for (size_t c = 0; c < rows[r].size() && c < static_cast<size_t>(kMaxColumns); ++c) {
      if (!rows[r][c].empty()) sheet.SetText(static_cast<int>(r) + 1, static_cast<int>(c) + 1, rows[r][c]);
    }
  }
  return book;
}

std::string WriteCsv(const Sheet& sheet, char delimiter, bool formatted, CsvEncoding encoding) {
  std::string out;
  int last_row = sheet.LastRow(), last_col = sheet.LastColumn();
  for (int r = 1; r <= last_row; ++r) {
    for (int c = 1; c <= last_col; ++c) {
      if (c > 1) out += delimiter;
      std::string v = formatted ? sheet.DisplayText(r, c) : sheet.ValueText(r, c);
      bool quote = v.find_first_of(std::string("\"\r\n") + delimiter) != std::string::npos ||
                   (!v.empty() && (v.front() == ' ' || v.back() == ' '));
      if (quote) {
        out += '"';
        for (char ch : v) {
          if (ch == '"') out += '"';
          out += ch;
        }
        out += '"';
      } else {
        out += v;
      }
    }
    out += "\r\n";
  }
  return encoding == CsvEncoding::Ansi ? kvx::Utf8ToAnsi(out) : out;
}

}  // namespace workbook
