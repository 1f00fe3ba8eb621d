// The readers and writer behind Workbook::Open and Workbook::Save. Internal to
// the workbook stand-in.
//
// Thread safety: as the workbook's own (Workbook.h): the book being read or
// written belongs to the calling thread.
#pragma once

#include <memory>
#include <string>

#include "platform/workbook/Workbook.h"

namespace workbook {

struct XlsxIo {
  // A fresh package for a workbook made in memory.
  static void InitEmpty(Workbook& book);
  static void Load(Workbook& book, const std::string& bytes, const std::string& name);
  static std::string Save(const Workbook& book);
  // Row insertion in the parts the model does not hold (validations,
  // conditional formats, hyperlinks, filters).
  static void InsertRows(Workbook& book, Sheet& sheet, int row, int count);
  static int& SheetPart(Sheet& sheet) { return sheet.part_; }
  static int SheetPart(const Sheet& sheet) { return sheet.part_; }
  static std::map<int, RowInfo>& Rows(Sheet& s) { return s.rows_; }
  static std::map<int, ColumnInfo>& Cols(Sheet& s) { return s.cols_; }
  static std::vector<CellRange>& Merges(Sheet& s) { return s.merges_; }
  static double& DefaultColWidth(Sheet& s) { return s.default_col_width_; }
  static double& DefaultRowHeight(Sheet& s) { return s.default_row_height_; }
  static Sheet& NewSheet(Workbook& b, const std::string& name) {
    b.sheets_.push_back(std::unique_ptr<Sheet>(new Sheet(&b, name)));
    return *b.sheets_.back();
  }
  static StyleTable& Styles(Workbook& b) { return b.styles_; }
  static std::vector<uint32_t>& Theme(Workbook& b) { return b.theme_colors_; }
  static std::vector<DefinedName>& Names(Workbook& b) { return b.names_; }
  static int& Active(Workbook& b) { return b.active_; }
  static std::shared_ptr<Package>& Pkg(Workbook& b) { return b.package_; }
  static const std::shared_ptr<Package>& Pkg(const Workbook& b) { return b.package_; }
};

struct XlsIo {
  static void Load(Workbook& book, const std::string& path);
};

// The bytes of the file behind Workbook::Open and OpenCsv. Raises
// WorkbookError "cannot open the <what> <path>" when the file is missing or
// cannot be opened, "cannot read the <what> <path>" when reading it fails.
std::string ReadWorkbookFile(const std::string& path, const std::string& what);

}  // namespace workbook
