// The workbook stand-in: spreadsheets read from .xlsx and .xls files, made
// or changed in memory, and written as .xlsx.
//
// Map of the unit:
//   CellRange and the A1 helpers   references like "B7" and "A1:D20"
//   Color, Font, Fill, Border,     the style table shared by the sheets of a
//   CellStyle, StyleTable          workbook (indexes as the file keeps them)
//   Cell                           a value (number, text, Boolean, error),
//                                  its style and its formula as read
//   Image, PageSetup               pictures anchored to cells; print set-up
//   Sheet                          cells, widths, heights, merges, images,
//                                  page set-up, row insertion
//   Workbook                       sheets, active sheet, defined names,
//                                  opening and saving
//
// Rows, columns and sheets are numbered from 1, as a spreadsheet shows them.
// Dates are numbers (kvx::TDateTime serials) in a cell whose number format is
// a date format, as in the files.
//
// A workbook opened from an .xlsx keeps every part of its file that this layer
// does not model (themes, printer settings, charts, shapes, conditional
// formats, validations): saving writes them back unchanged, so a template
// keeps its look. Formulas are kept with their last computed value (which is
// what a cell shows here: nothing recomputes them); a saved workbook asks the
// spreadsheet application to recompute on opening.
//
// Ownership and threads: a Workbook owns its sheets; a Sheet reference stays
// valid until its workbook is destroyed. One thread at a time may use a
// workbook; different workbooks are independent.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/KVX.DateTime.h"
#include "core/KVX.Error.h"
#include "platform/workbook/NumberFormat.h"

namespace workbook {

// A file that is no workbook, a damaged part, a file that cannot be read or
// written. The message names the file and what went wrong.
class WorkbookError : public kvx::EKVXError {
 public:
  using kvx::EKVXError::EKVXError;
  const char* ClassName() const override { return "EWorkbookError"; }
};

inline constexpr int kMaxRows = 1048576;
inline constexpr int kMaxColumns = 16384;

// "A" for 1, "AA" for 27; "" outside 1..16384.
std::string ColumnName(int column);
// 1 for "A" (either case), 0 for anything that is no column name.
int ColumnIndex(std::string_view name);
// "B7" for (7, 2).
std::string CellName(int row, int column);
// Reads "B7" or "$B$7"; false when the text is no cell reference.
bool ParseCellName(std::string_view text, int& row, int& column);

struct CellRange {
  int first_row = 1, first_col = 1, last_row = 1, last_col = 1;

  bool Contains(int row, int col) const {
    return row >= first_row && row <= last_row && col >= first_col && col <= last_col;
  }
  bool operator==(const CellRange&) const = default;
  // "A1:D20" ("A1" for a single cell).
  std::string ToString() const;
  // Reads "A1:D20", "$A$1:$D$20", "B7" (a single cell); nullopt otherwise.
  static std::optional<CellRange> Parse(std::string_view text);
};

struct Color {
  enum class Kind { Auto, Rgb, Theme, Indexed };
  Kind kind = Kind::Auto;
  uint32_t rgb = 0;  // 0xRRGGBB when kind is Rgb
  int theme = 0;     // theme colour index when kind is Theme
  int indexed = 0;   // palette index when kind is Indexed
  double tint = 0;   // -1 (darker) to 1 (lighter)

  static Color Rgb(uint32_t rgb) {
    Color c;
    c.kind = Kind::Rgb;
    c.rgb = rgb;
    return c;
  }
  bool operator==(const Color&) const = default;
};

enum class Underline { None, Single, Double };

struct Font {
  std::string name = "Calibri";
  double size = 11;  // points
  bool bold = false, italic = false, strike = false;
  Underline underline = Underline::None;
  Color color;  // Auto: black
  bool operator==(const Font&) const = default;
};

struct Fill {
  // The file's pattern names: "none", "solid", "gray125", "darkGray", ...
  std::string pattern = "none";
  Color fg, bg;
  bool operator==(const Fill&) const = default;
};

enum class LineStyle {
  None, Thin, Medium, Dashed, Dotted, Thick, Double, Hair, MediumDashed,
  DashDot, MediumDashDot, DashDotDot, MediumDashDotDot, SlantDashDot
};

struct BorderLine {
  LineStyle style = LineStyle::None;
  Color color;
  bool operator==(const BorderLine&) const = default;
};

struct Border {
  BorderLine left, right, top, bottom;
  bool operator==(const Border&) const = default;
};

enum class HAlign { General, Left, Center, Right, Fill, Justify, CenterContinuous, Distributed };
enum class VAlign { Top, Center, Bottom, Justify, Distributed };

// One cell format of the style table: indexes into its number formats,
// fonts, fills and borders, and the alignment.
struct CellStyle {
  int num_fmt = 0;  // built-in id (0 = General) or custom id (164 on)
  int font = 0, fill = 0, border = 0;
  HAlign halign = HAlign::General;
  VAlign valign = VAlign::Bottom;
  bool wrap = false;
  bool shrink = false;
  int indent = 0;
  int rotation = 0;  // degrees as the file keeps them (0..180, 255 vertical)
  bool operator==(const CellStyle&) const = default;
};

// The styles of a workbook. Entry 0 of each list is the default; the Add
// functions answer the index of an equal entry when there is one, else
// append. Indexes never change once given.
struct StyleTable {
  std::vector<Font> fonts{Font{}};
  std::vector<Fill> fills{Fill{}, Fill{"gray125", {}, {}}};
  std::vector<Border> borders{Border{}};
  std::vector<CellStyle> styles{CellStyle{}};
  std::map<int, std::string> custom_formats;  // id (164 on) -> code

  int AddFont(const Font& f);
  int AddFill(const Fill& f);
  int AddBorder(const Border& b);
  int AddStyle(const CellStyle& s);
  // The id of a format code: a built-in id when the code is one, else a
  // custom id (an equal custom code's, or a new one).
  int AddNumberFormat(std::string_view code);
  // The code of a format id; "General" for an unknown id.
  std::string FormatCode(int id) const;
  // The style at an index; the default style for an index out of range.
  const CellStyle& Style(int index) const;
  const Font& FontOf(int style_index) const;
};

enum class CellType { Empty, Number, Text, Boolean, Error };

struct Cell {
  CellType type = CellType::Empty;
  double number = 0;  // Number; Boolean as 0 or 1
  std::string text;   // Text; the code of an Error ("#DIV/0!")
  int style = 0;      // index into the workbook's StyleTable::styles
  // The formula without "=" ("" when none); the value above is its last
  // computed result. A shared formula's following cells keep only
  // formula_shared_index.
  std::string formula;
  std::string formula_type;  // "", "shared", "array"
  std::string formula_ref;   // range of a shared or array formula
  int formula_shared_index = -1;
  // The runs of a rich text as read (file markup), written back while the
  // text is unchanged.
  std::shared_ptr<const std::string> rich_runs;
};

// A picture anchored to the sheet's grid. Offsets are in EMU (914400 per
// inch, 12700 per point) from the anchor cell's top-left corner.
struct Image {
  std::string data;       // the picture file's bytes (PNG, JPEG, BMP, GIF)
  std::string extension;  // "png", "jpeg", "bmp", "gif", as the part is named
  std::string name;
  int from_row = 1, from_col = 1;
  int64_t from_row_offset = 0, from_col_offset = 0;
  // A two-cell anchor ends at (to_row, to_col) plus offsets; otherwise the
  // picture has the size width_emu x height_emu.
  bool two_cell = false;
  int to_row = 1, to_col = 1;
  int64_t to_row_offset = 0, to_col_offset = 0;
  int64_t width_emu = 0, height_emu = 0;
  int anchor_index = -1;  // its anchor in the file's drawing; -1 for a new picture
};

enum class Orientation { Default, Portrait, Landscape };

struct PageSetup {
  int paper_size = 0;  // the file's code: 1 Letter, 5 Legal, 9 A4; 0 unset (Letter)
  Orientation orientation = Orientation::Default;
  int scale = 100;     // percent, 10 to 400
  bool fit_to_page = false;  // use fit_width x fit_height pages instead of scale
  int fit_width = 1, fit_height = 1;  // 0: as many as needed
  // Inches, as the file keeps them.
  double margin_left = 0.7, margin_right = 0.7, margin_top = 0.75, margin_bottom = 0.75;
  double margin_header = 0.3, margin_footer = 0.3;
  bool center_horizontally = false, center_vertically = false;
  bool print_gridlines = false;
  std::vector<int> row_breaks;  // a page ends after each of these rows
  std::vector<int> col_breaks;  // a page ends after each of these columns
};

enum class Visibility { Visible, Hidden, VeryHidden };

struct RowInfo {
  double height = -1;  // points; < 0: the sheet's default (or fitted to the text)
  // A height set by hand stays; one the spreadsheet fitted to the text grows
  // when printed if the cells now need more.
  bool custom_height = false;
  bool hidden = false;
  int style = -1;  // a style for the whole row; -1 none
  std::map<int, Cell> cells;  // by column
};

struct ColumnInfo {
  double width = -1;  // characters as the file keeps them; < 0: default
  bool hidden = false;
  int style = -1;
};

class Workbook;

class Sheet {
 public:
  Sheet(const Sheet&) = delete;
  Sheet& operator=(const Sheet&) = delete;

  const std::string& Name() const { return name_; }
  Visibility GetVisibility() const { return visibility_; }
  void SetVisibility(Visibility v) { visibility_ = v; }
  Workbook& Book() const { return *book_; }

  // --- Cells ----------------------------------------------------------
  // The cell, or nullptr when the sheet keeps nothing there.
  const Cell* FindCell(int row, int col) const;
  // The cell, created empty (with the row's or column's style) when absent.
  // Rows and columns outside the sheet's limits raise std::out_of_range.
  Cell& CellAt(int row, int col);
  // Values keep the cell's style; a formula is dropped.
  void SetNumber(int row, int col, double value);
  void SetText(int row, int col, std::string_view text);
  void SetBoolean(int row, int col, bool value);
  // A date-time serial; a cell whose format is not a date format gets
  // "dd/mm/yyyy" (or "dd/mm/yyyy hh:mm" when the value has a time).
  void SetDateTime(int row, int col, kvx::TDateTime value);
  // A formula (without "=") and the value it shows until recomputed.
  void SetFormula(int row, int col, std::string_view formula, double cached_value);
  // Empties the value, keeping the style.
  void ClearValue(int row, int col);
  // The style index a cell shows: its own, else its row's, else its column's.
  int StyleAt(int row, int col) const;
  void SetStyle(int row, int col, int style_index);

  // The text the cell shows: its value with its number format applied
  // ("" for an empty cell). With `color`, also the colour its format asks for.
  std::string DisplayText(int row, int col, FormattedText* color = nullptr) const;
  // The stored value as plain text: numbers in their shortest exact form
  // with "." ("1234.5", "45000"), Booleans "TRUE"/"FALSE", errors their code.
  std::string ValueText(int row, int col) const;
  // The same two of a cell this sheet keeps, for a reader that walks Rows()
  // in order instead of looking each cell up.
  std::string DisplayText(const Cell& cell, FormattedText* color = nullptr) const;
  std::string ValueText(const Cell& cell) const;

  // The last row and column holding a value (not merely a style); 0 when
  // the sheet holds no value.
  int LastRow() const;
  int LastColumn() const;

  // --- Layout ---------------------------------------------------------
  // Column widths in characters of the workbook's standard font, as the file
  // keeps them (padding included); row heights in points.
  double ColumnWidth(int col) const;
  void SetColumnWidth(int col, double chars);
  bool IsColumnHidden(int col) const;
  void SetColumnHidden(int col, bool hidden);
  double RowHeight(int row) const;  // the default height for a row without one
  bool HasRowHeight(int row) const;
  void SetRowHeight(int row, double points);
  bool IsRowHidden(int row) const;
  void SetRowHidden(int row, bool hidden);
  double DefaultColumnWidth() const { return default_col_width_; }
  double DefaultRowHeight() const { return default_row_height_; }

  const std::map<int, RowInfo>& Rows() const { return rows_; }
  const std::map<int, ColumnInfo>& Columns() const { return cols_; }

  // --- Merged cells ---------------------------------------------------
  const std::vector<CellRange>& MergedRanges() const { return merges_; }
  // Merges a range; raises std::invalid_argument when it overlaps another.
  void Merge(const CellRange& range);
  // Removes the merged range covering the cell, if any.
  void Unmerge(int row, int col);
  const CellRange* MergedRangeAt(int row, int col) const;

  // --- Pictures and printing --------------------------------------------
  std::vector<Image>& Images() { return images_; }
  const std::vector<Image>& Images() const { return images_; }
  // Adds a picture whose top-left corner is at the cell, of the given size
  // in points. The extension is taken from the bytes (PNG, JPEG, BMP, GIF);
  // anything else raises WorkbookError.
  Image& AddImage(std::string data, int row, int col, double width_pt, double height_pt);
  PageSetup& Page() { return page_; }
  const PageSetup& Page() const { return page_; }
  // The print area (the defined name "_xlnm.Print_Area" of this sheet), if any.
  std::optional<CellRange> PrintArea() const;
  void SetPrintArea(const CellRange& range);

  // --- Structure --------------------------------------------------------
  // Inserts `count` empty rows before `row`: everything from `row` down moves
  // down, with merged ranges, pictures, page breaks, defined names and the
  // references of formulas (this sheet's and other sheets' to it); a range
  // that spans the insertion point grows.
  void InsertRows(int row, int count);
  // Removes `count` rows from `row` on: everything below moves up, with
  // merged ranges, pictures, page breaks, defined names and formula
  // references to the moved rows; merged ranges and pictures lying wholly in
  // the removed rows go, a range that spans them shrinks. A reference to a
  // removed row itself is left as written (it then names the row that took
  // its place).
  void DeleteRows(int row, int count);
  // Copies row `from` onto row `to` (values, formulas as written, styles,
  // height, and merged ranges lying within the row), replacing what `to`
  // held. A cell that follows a shared formula is copied as its value.
  void CopyRow(int from, int to);

 private:
  friend class Workbook;
  friend struct XlsxIo;
  Sheet(Workbook* book, std::string name) : book_(book), name_(std::move(name)) {}
  RowInfo& RowAt(int row);

  Workbook* book_;
  std::string name_;
  Visibility visibility_ = Visibility::Visible;
  std::map<int, RowInfo> rows_;
  std::map<int, ColumnInfo> cols_;
  std::vector<CellRange> merges_;
  std::vector<Image> images_;
  PageSetup page_;
  double default_col_width_ = 8.43;
  double default_row_height_ = 15;
  int part_ = -1;  // its part in the file package; -1 for a new sheet
};

struct DefinedName {
  std::string name;
  int local_sheet = 0;  // 0: the whole workbook; else the sheet it belongs to
  std::string refers_to;  // as the file keeps it: "Hoja1!$A$1:$D$20"
  bool hidden = false;
};

struct Package;

class Workbook {
 public:
  // A workbook with no sheet (add one before saving).
  static std::unique_ptr<Workbook> Create();
  // Opens a .xlsx or .xls file, told apart by its content (not its name).
  // Raises WorkbookError naming the file when it is missing, unreadable or
  // no workbook.
  static std::unique_ptr<Workbook> Open(const std::string& path);
  // Opens a .xlsx held in memory.
  static std::unique_ptr<Workbook> OpenXlsxBytes(const std::string& bytes,
                                                 const std::string& name = "(memory)");

  // Writes the workbook as .xlsx (whatever the file name says), replacing
  // the file. Raises WorkbookError when it cannot be written or the workbook
  // has no sheet.
  void Save(const std::string& path) const;
  std::string SaveToBytes() const;

  Workbook(const Workbook&) = delete;
  Workbook& operator=(const Workbook&) = delete;
  ~Workbook();

  int SheetCount() const { return static_cast<int>(sheets_.size()); }
  // Sheet 1 to SheetCount(); std::out_of_range otherwise.
  Sheet& GetSheet(int index);
  const Sheet& GetSheet(int index) const;
  // The sheet of that exact name (letter case counts), or nullptr.
  Sheet* FindSheet(std::string_view name);
  // 1-based index of a sheet, 0 when it is not this workbook's.
  int IndexOf(const Sheet& sheet) const;
  // Adds a sheet at the end; raises std::invalid_argument for an empty name,
  // one longer than 31 characters, one with []:*?/\ or a name in use.
  Sheet& AddSheet(const std::string& name);

  int ActiveSheet() const { return active_; }
  void SetActiveSheet(int index);

  StyleTable& Styles() { return styles_; }
  const StyleTable& Styles() const { return styles_; }
  // The colour as 0xRRGGBB (themes, tints and the palette applied);
  // `automatic` for an Auto colour.
  uint32_t ResolveColor(const Color& color, uint32_t automatic) const;
  // The standard font (style 0's font): what column widths are measured in.
  const Font& StandardFont() const { return styles_.FontOf(0); }

  std::vector<DefinedName>& Names() { return names_; }
  const std::vector<DefinedName>& Names() const { return names_; }
  // The range a name refers to, looked up first among the names of
  // `local_sheet` (when not 0), then the workbook's (letter case ignored, as
  // spreadsheet names are). nullopt when there is no such name or it is no
  // single range of one sheet.
  struct NamedRange {
    int sheet = 0;
    CellRange range;
  };
  std::optional<NamedRange> FindName(std::string_view name, int local_sheet = 0) const;
  // Adds or replaces a name referring to a range of a sheet.
  void SetName(const std::string& name, int sheet, const CellRange& range, int local_sheet = 0);

 private:
  friend class Sheet;
  friend struct XlsxIo;
  friend struct XlsIo;
  Workbook();
  void ShiftNamesForInsert(const Sheet& sheet, int row, int count);

  std::vector<std::unique_ptr<Sheet>> sheets_;
  StyleTable styles_;
  std::vector<DefinedName> names_;
  std::vector<uint32_t> theme_colors_;  // dk1 lt1 dk2 lt2 accent1-6 hlink folHlink
  int active_ = 1;
  std::shared_ptr<Package> package_;  // the .xlsx parts as read
};

// The formula with every reference to rows `row` and below of the sheet
// `sheet_name` moved down by `count`; references without a sheet name count
// as the sheet's when `on_sheet`. For row insertion.
std::string ShiftFormulaRows(std::string_view formula, std::string_view sheet_name, bool on_sheet,
                             int row, int count);

}  // namespace workbook
