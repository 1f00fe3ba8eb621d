// Printing workbooks to PDF: every visible sheet, one after the other, in one
// PDF document, laid out as the sheet's page set-up says.
//
// What is printed of a sheet: its print area, or else the cells that hold a
// value, a fill or a border, merged ranges and pictures. Paper size,
// orientation, margins, centring, scale or fit-to-pages, manual page breaks
// and printed gridlines come from the sheet's PageSetup; pages run down, then
// across. Cells are drawn with their fill, borders, font (family, size,
// weight, slant, underline, strike-out, colour), the colour of their number
// format, horizontal and vertical alignment, indent and wrapping; text that
// does not wrap runs over empty neighbours as a spreadsheet shows it, and a
// number too wide for its cell shows "#". Merged ranges are drawn as one
// cell. PNG, JPEG and BMP pictures are drawn where they are anchored (JPEG
// data is embedded as it is). Rows without a set height are as tall as their
// largest font or wrapped text needs.
//
// Not printed: headers and footers, print titles, charts and shapes, rotated
// text (drawn level), and formulas' fresh results (the last computed value is
// what prints). A sheet with nothing to print gives one blank page.
//
// Fonts come from the machine's fontconfig; a family the machine lacks is
// replaced by fontconfig's nearest match. Column widths are measured in the
// standard font's digit width as a spreadsheet application measures them
// (7 pixels for Calibri 11 and Arial 10), not in the replacement's.
//
// Thread safety: a workbook may be printed by one thread at a time; separate
// workbooks may be printed at once from several threads.
#pragma once

#include <string>

#include "platform/workbook/Workbook.h"

namespace workbook {

// Writes the PDF to `pdf_path`, replacing a file of that name. Raises
// WorkbookError when the file cannot be written.
void ExportToPdf(const Workbook& book, const std::string& pdf_path);

// The same PDF as bytes.
std::string ExportToPdfBytes(const Workbook& book);

// The width in points that a column of `chars` characters (as the file keeps
// widths) takes when printed, for a workbook whose standard font is `font`.
double ColumnWidthPoints(double chars, const Font& font);

}  // namespace workbook
