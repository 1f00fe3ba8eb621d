// .xls fixtures written by the tests themselves: a small BIFF8 writer inside
// an OLE2 compound file. Cells are text (kept once in the shared string
// table, accents and "Ñ" included) or numbers shown in the general form, as
// a built-in date (format 14) or as a custom "dd/mm/yyyy" date.
#pragma once

#include <string>
#include <vector>

namespace zzz::test {

enum class XlsFormat { General, BuiltInDate, DayFirstDate };

struct XlsCell {
  int row = 1, col = 1;  // counted from 1, as sheets count them
  bool is_text = false;
  std::string text;
  double number = 0;
  XlsFormat format = XlsFormat::General;

  static XlsCell Text(int row, int col, std::string text) {
    XlsCell c;
    c.row = row, c.col = col, c.is_text = true, c.text = std::move(text);
    return c;
  }
  static XlsCell Number(int row, int col, double number, XlsFormat format = XlsFormat::General) {
    XlsCell c;
    c.row = row, c.col = col, c.number = number, c.format = format;
    return c;
  }
};

struct XlsSheet {
  std::string name;
  std::vector<XlsCell> cells;
};

// The bytes of an .xls workbook holding `sheets` in order (at least one).
std::string XlsFile(const std::vector<XlsSheet>& sheets);

}  // namespace zzz::test
