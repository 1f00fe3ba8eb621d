#include "base/KVX.Xls.h"

#include <cmath>
#include <functional>
#include <map>
#include <vector>
#include <cstdio>

#include "core/KVX.CodePage.h"
#include "core/KVX.Text.h"
#include "platform/Files.h"
#include "platform/workbook/PdfExport.h"

namespace kvx {

bool ExportWorkbookToPdf(const std::string& workbook_file, const std::string& pdf_file) {
  try {
    platform::WriteWholeFile(pdf_file, "");
  } catch (const std::system_error&) {
    throw workbook::WorkbookError("cannot create the PDF file " + pdf_file);
  }
  try {
    auto book = workbook::Workbook::Open(workbook_file);
    workbook::ExportToPdf(*book, pdf_file);
  } catch (...) {
    // An empty or partial file would pass for a printed document.
    std::remove(pdf_file.c_str());
    throw;
  }
  return true;
}

namespace {

const char* const kStructureError =
    "Error al leer la información del archivo. Renglón: 0. Verificar la estructura del archivo (columnas duplicadas).";

}  // namespace

namespace {

// Loads the workbook's active sheet (see ImportSheetToDataset); `select`
// makes the wanted sheet active and answers "" or why it cannot.
std::string LoadSheet(bool formatted, dac::TVirtualTable& table, workbook::Workbook& book,
                      const std::function<std::string()>& select, TBlankRows blank_rows = TBlankRows::Drop) {
  int row = 0;
  try {
    table.Close();
    table.Clear();
    table.DeleteFields();
    if (std::string refused = select(); !refused.empty()) return refused;
    workbook::Sheet& sheet = book.GetSheet(book.ActiveSheet());
    int last_col = sheet.LastColumn(), last_row = sheet.LastRow();
    auto cell_text = [&](const workbook::Cell& cell) {
      return formatted ? sheet.DisplayText(cell) : sheet.ValueText(cell);
    };
    // The stored rows and their cells are walked in order: a search per
    // cell would cost more per row the longer the sheet.
    const std::map<int, workbook::RowInfo>& rows = sheet.Rows();
    // The table cuts texts longer than the field: the field grows to the
    // longest text of its column instead, or, for the readers that keep
    // blank rows, has no limit at all (and the sheet is read once, not twice).
    std::vector<int> sizes(static_cast<size_t>(std::max(last_col, 0)), 0);
    if (blank_rows == TBlankRows::Drop) {
      for (int c = 1; c <= last_col; ++c)
        sizes[c - 1] = std::max(1, static_cast<int>(std::lround(sheet.ColumnWidth(c))));
      for (auto r = rows.lower_bound(2); r != rows.end() && r->first <= last_row; ++r)
        for (const auto& [c, cell] : r->second.cells) {
          if (c < 1 || c > last_col) continue;
          sizes[c - 1] = std::max(sizes[c - 1], static_cast<int>(Utf8ToUtf32(cell_text(cell)).size()));
        }
    }
    int empty_headers = 0;
    for (int c = 1; c <= last_col; ++c) {
      std::string name = sheet.DisplayText(1, c);
      if (name.empty()) name = "XYZ" + std::to_string(++empty_headers);
      table.AddField(name, dac::TFieldType::String, sizes[c - 1]);
    }
    table.Open();
    auto stored = rows.lower_bound(2);
    for (row = 2; row <= last_row; ++row) {
      table.Append();
      const std::map<int, workbook::Cell>* cells = nullptr;
      if (stored != rows.end() && stored->first == row) cells = &(stored++)->second.cells;
      auto cell = cells ? cells->begin() : std::map<int, workbook::Cell>::const_iterator();
      bool any = false;
      for (int c = 1; c <= last_col; ++c) {
        dac::TField& f = table.Fields(c - 1);
        while (cells && cell != cells->end() && cell->first < c) ++cell;
        const bool here = cells && cell != cells->end() && cell->first == c;
        std::string text = here ? cell_text(cell->second) : std::string();
        if (blank_rows == TBlankRows::Keep && text.empty()) continue;  // no cell: Null
        f.SetValue(dac::TValue(std::move(text)));
        // A row of blanks and control characters only is no row.
        if (const std::string* put = f.Value().Get<std::string>(); put != nullptr && !TrimControls(*put).empty())
          any = true;
      }
      if (any || blank_rows == TBlankRows::Keep) {
        table.Post();
      } else {
        table.Cancel();
      }
    }
  } catch (const std::exception&) {
    if (row == 0) return kStructureError;
    return "Error al leer la información del archivo. Renglón: " + std::to_string(row);
  }
  return "OK";
}

}  // namespace

std::string ImportSheetToDataset(bool formatted, dac::TVirtualTable& table, workbook::Workbook& book,
                                 const std::string& sheet_name, int row_count) {
  (void)row_count;  // every row is read whatever the caller asks
  return LoadSheet(formatted, table, book, [&]() -> std::string {
    if (sheet_name.empty()) {
      book.SetActiveSheet(1);
      return "";
    }
    int i = 0;
    while (book.GetSheet(book.ActiveSheet()).Name() != sheet_name && i < book.SheetCount()) {
      book.SetActiveSheet(++i);
    }
    if (book.GetSheet(book.ActiveSheet()).Name() != sheet_name) {
      return "No se encontró la hoja " + sheet_name + " a procesar";
    }
    return "";
  });
}

std::string ImportSheetToDataset(bool formatted, dac::TVirtualTable& table, workbook::Workbook& book,
                                 int sheet_number, int row_count) {
  return ImportSheetToDataset(formatted, table, book, sheet_number, row_count, TBlankRows::Drop);
}

std::string ImportSheetToDataset(bool formatted, dac::TVirtualTable& table, workbook::Workbook& book,
                                 int sheet_number, int row_count, TBlankRows blank_rows) {
  (void)row_count;
  return LoadSheet(
      formatted, table, book,
      [&]() -> std::string {
        if (sheet_number < 1 || sheet_number > book.SheetCount())
          return "No se encontró la hoja " + std::to_string(sheet_number) + " a procesar";
        book.SetActiveSheet(sheet_number);
        return "";
      },
      blank_rows);
}

}  // namespace kvx
