// Spreadsheet helpers: a workbook file printed to PDF, and one sheet of an
// open workbook loaded into an in-memory table.
//
// Thread safety: no state of their own; a workbook and a table belong to one
// thread at a time.
#pragma once

#include <string>

#include "platform/Data.VirtualTable.h"
#include "platform/workbook/Workbook.h"

namespace kvx {

// Prints every visible sheet of the workbook file (.xlsx or .xls) into one
// PDF file, replacing one that exists. The PDF file is created before the
// workbook is read, so an unwritable PDF path fails first. Always answers
// true; raises workbook::WorkbookError when the workbook cannot be read or the
// PDF cannot be written, and then leaves no PDF file behind.
bool ExportWorkbookToPdf(const std::string& workbook_file, const std::string& pdf_file);

// Loads one sheet into `table`, which is closed and emptied of rows and
// fields first. The sheet is the first one when `sheet_name` is empty, else
// the one of exactly that name (letter case counts); it is left as the
// workbook's active sheet.
//
// Fields: one text field per column up to the sheet's last used column, named
// by the text row 1 shows ("XYZ1", "XYZ2", ... for empty headers, numbered by
// their order). A field's size is the column's width in characters of the
// standard font, rounded; where a cell's text is longer, the size grows to
// hold it, so nothing is cut.
// Records: rows 2 to the last used row, in order, each cell's shown text when
// `formatted` (its number or date format applied), else its stored value as
// plain text; a row whose cells all trim to nothing is dropped.
// `row_count` is accepted and not used: every row is read.
//
// Answers "OK", or:
//   "No se encontró la hoja <name> a procesar" (nothing loaded);
//   "Error al leer la información del archivo. Renglón: 0. Verificar la
//    estructura del archivo (columnas duplicadas)." for a failure before the
//    first data row (above all two headers naming the same field; the fields
//    defined before it stay);
//   "Error al leer la información del archivo. Renglón: <n>" for a failure
//    at sheet row n (the records kept before it stay).
std::string ImportSheetToDataset(bool formatted, dac::TVirtualTable& table, workbook::Workbook& book,
                                 const std::string& sheet_name, int row_count);
// The same for the sheet of that number (from 1); a number the workbook has
// no sheet for answers "No se encontró la hoja <number> a procesar".
std::string ImportSheetToDataset(bool formatted, dac::TVirtualTable& table, workbook::Workbook& book,
                                 int sheet_number, int row_count);

// What becomes of a sheet row whose cells all trim to nothing.
enum class TBlankRows {
  Drop,  // no record (the two loaders above)
  Keep,  // a record of its own; with Keep every empty cell leaves its field
         // Null, so a reader tells a row without a cell in a column apart,
         // and the fields have no size limit (0) instead of a grown one
};
// The sheet of that number, as above, with blank rows dropped or kept.
std::string ImportSheetToDataset(bool formatted, dac::TVirtualTable& table, workbook::Workbook& book,
                                 int sheet_number, int row_count, TBlankRows blank_rows);

}  // namespace kvx
