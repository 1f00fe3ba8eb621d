// Reading an .xlsx package into the workbook model: the workbook part, shared
// strings, sheets (cells, columns, rows, merges, page set-up), drawings with
// their pictures, the theme's colours and the defined names. The package is
// kept whole for saving.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <sstream>

#include "core/KVX.CodePage.h"
#include "core/KVX.Text.h"
#include "platform/workbook/detail/XlsxParts.h"

namespace workbook {

using namespace xlsx;

namespace {

// InitEmpty stores these five strings as the parts of a new workbook and runs them through the
// same parser as a file. The two overrides must name the parts that InitEmpty creates, with the
// leading slash that content types require.
const char* const kSkeletonContentTypes =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">)"
    R"(<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>)"
    R"(<Default Extension="xml" ContentType="application/xml"/>)"
    R"(<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>)"
    R"(<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml"/>)"
    R"(</Types>)";
const char* const kSkeletonRootRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
    R"(</Relationships>)";
const char* const kSkeletonWorkbook =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<bookViews><workbookView activeTab="0"/></bookViews><sheets/></workbook>)";
const char* const kSkeletonWbRels =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
    R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>)"
    R"(</Relationships>)";
// Also the fallback for a file without a styles part. Cells without a style index use entry 0 of
// cellXfs, and spreadsheet programs reserve the first two fills for none and gray125.
const char* const kSkeletonStyles =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
    R"(<fonts count="1"><font><sz val="11"/><color theme="1"/><name val="Calibri"/><family val="2"/><scheme val="minor"/></font></fonts>)"
    R"(<fills count="2"><fill><patternFill patternType="none"/></fill><fill><patternFill patternType="gray125"/></fill></fills>)"
    R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
    R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
    R"(<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs>)"
    R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
    R"(</styleSheet>)";

// --- Parts ------------------------------------------------------------------

void ParseXml(pugi::xml_document& doc, const std::string& bytes, const std::string& part, const std::string& file) {
  // parse_ws_pcdata_single keeps text that is nothing but white space when it is the sole content
  // of an element; without it a cell holding one space would read as empty. load_buffer works on
  // its own copy, so the package's bytes stay as they were.
  pugi::xml_parse_result r = doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
  if (!r) throw WorkbookError("the workbook " + file + " has a damaged part " + part + ": " + r.description());
}

std::string RelTarget(pugi::xml_node rels_root, const std::string& id) {
  for (pugi::xml_node r : rels_root.children()) {
    if (id == r.attribute("Id").value()) return r.attribute("Target").value();
  }
  return "";
}

// Control characters are kept in the file as "_xHHHH_", one UTF-16 unit
// each (a character beyond U+FFFF as two, a surrogate pair).
std::string DecodeEscapes(std::string s) {
  if (s.find("_x") == std::string::npos) return s;
  // Units are gathered and converted as a run, because the halves of a surrogate pair mean nothing
  // alone: _xD83D__xDE00_ must become the one character U+1F600.
  std::string out, units;  // units: the UTF-16LE bytes of a run of escapes
  size_t i = 0;
  while (i < s.size()) {
    uint16_t unit = 0;
    // An escape is exactly seven characters with four hex digits in the middle, and from_chars
    // must stop right at the closing underscore. An escaped underscore protects what follows it:
    // in _x005F_x000D_ the scan goes on at the x after seven characters, so the result is the
    // literal text _x000D_.
    if (s[i] == '_' && i + 6 < s.size() && s[i + 1] == 'x' && s[i + 6] == '_' &&
        std::from_chars(s.data() + i + 2, s.data() + i + 6, unit, 16).ptr == s.data() + i + 6) {
      units += static_cast<char>(unit & 0xFF);
      units += static_cast<char>(unit >> 8);
      i += 7;
      continue;
    }
    out += kvx::Utf16ToUtf8(units, false);
    units.clear();
    out += s[i++];
  }
  return out + kvx::Utf16ToUtf8(units, false);
}

std::string TextOf(pugi::xml_node si) {
  std::string out;
  for (pugi::xml_node c = si.first_child(); c; c = c.next_sibling()) {
    const char* n = Local(c.name());
    if (std::strcmp(n, "t") == 0) out += c.text().get();
    else if (std::strcmp(n, "r") == 0) out += Child(c, "t").text().get();
  }
  return DecodeEscapes(out);
}

// Every element below `top` loses its prefix. Iterative: a part may nest its
// elements without limit.
void StripPrefixes(pugi::xml_node top) {
  // The walk goes to the first child, else to the next sibling, else up until an ancestor has one,
  // and ends on reaching top. Attributes and top itself keep their names.
  pugi::xml_node c = top.first_child();
  while (c) {
    if (c.type() == pugi::node_element) {
      if (std::strchr(c.name(), ':')) {
        // A copy: the local name lies inside the buffer set_name writes to.
        const std::string local = Local(c.name());
        c.set_name(local.c_str());
      }
      if (c.first_child()) {
        c = c.first_child();
        continue;
      }
    }
    while (c != top && !c.next_sibling()) c = c.parent();
    if (c == top) break;
    c = c.next_sibling();
  }
}

// --- Sheets -----------------------------------------------------------------

struct SharedString {
  std::string text;
  // The children of the si element as raw XML, null for a string without runs. Shared, so that
  // many cells with the same string point to one copy.
  std::shared_ptr<const std::string> rich;
};

int64_t ToInt64(const char* s) { return kvx::ParseWholeNumber<int64_t>(kvx::TrimControls(s)).value_or(0); }

void ReadAnchorPoint(pugi::xml_node n, int& row, int& col, int64_t& row_off, int64_t& col_off) {
  // The file counts rows and columns from 0 and the model from 1. A missing element reads as 0 and
  // so ends up in the first row or column.
  col = Child(n, "col").text().as_int() + 1;
  row = Child(n, "row").text().as_int() + 1;
  col_off = ToInt64(Child(n, "colOff").text().get());
  row_off = ToInt64(Child(n, "rowOff").text().get());
}

// Expects sp.drawing and sp.drawing_path to be filled already. Anchors without an embedded picture
// whose data is in the package add no image but remain in sp.drawing.
void ReadDrawing(Package& p, SheetXml& sp, Sheet& sheet, const std::string& file) {
  pugi::xml_node root = sp.drawing.document_element();
  std::string rels_path = RelsPathOf(sp.drawing_path);
  if (const std::string* rb = FindEntry(p, rels_path)) {
    ParseXml(sp.drawing_rels, *rb, rels_path, file);
    sp.has_drawing_rels = true;
  }
  int index = 0;
  for (pugi::xml_node a = root.first_child(); a; a = a.next_sibling()) {
    if (a.type() != pugi::node_element) continue;
    std::string kind = Local(a.name());
    if (kind != "twoCellAnchor" && kind != "oneCellAnchor" && kind != "absoluteAnchor") continue;
    // Counted before the tests below, so that anchor_index is the place among the anchors of the
    // drawing and not among the pictures: a chart followed by a picture gives the picture index 1.
    int this_index = index++;
    pugi::xml_node pic = Child(a, "pic");
    if (!pic) continue;
    pugi::xml_node blip = Child(Child(pic, "blipFill"), "blip");
    std::string rid = AttrLocal(blip, "embed").value();
    if (rid.empty() || !sp.has_drawing_rels) continue;
    std::string target = ResolveTarget(Dir(sp.drawing_path), RelTarget(sp.drawing_rels.document_element(), rid));
    const std::string* data = FindEntry(p, target);
    if (!data) continue;
    Image img;
    img.data = *data;
    size_t dot = target.rfind('.');
    img.extension = dot == std::string::npos ? "" : target.substr(dot + 1);
    img.extension = kvx::LowerAZ(img.extension);
    if (img.extension == "jpg") img.extension = "jpeg";
    img.name = Child(Child(pic, "nvPicPr"), "cNvPr").attribute("name").value();
    img.anchor_index = this_index;
    if (kind == "absoluteAnchor") {
      // An absolute anchor has a position but no cell, so its x and y go into the offsets while
      // from_row and from_col keep their initial values.
      pugi::xml_node pos = Child(a, "pos");
      img.from_col_offset = ToInt64(pos.attribute("x").value());
      img.from_row_offset = ToInt64(pos.attribute("y").value());
    } else {
      ReadAnchorPoint(Child(a, "from"), img.from_row, img.from_col, img.from_row_offset, img.from_col_offset);
    }
    if (kind == "twoCellAnchor") {
      img.two_cell = true;
      ReadAnchorPoint(Child(a, "to"), img.to_row, img.to_col, img.to_row_offset, img.to_col_offset);
    } else {
      pugi::xml_node ext = Child(a, "ext");
      img.width_emu = ToInt64(ext.attribute("cx").value());
      img.height_emu = ToInt64(ext.attribute("cy").value());
    }
    sheet.Images().push_back(std::move(img));
  }
}

void ReadSheet(Package& p, SheetXml& sp, Sheet& sheet, const std::vector<SharedString>& strings,
               const std::string& file) {
  pugi::xml_node root = sp.doc.document_element();
  PageSetup& page = sheet.Page();
  if (pugi::xml_node fmt = Child(root, "sheetFormatPr")) {
    double base = AttrDouble(fmt.attribute("baseColWidth"), 8);
    double def = AttrDouble(fmt.attribute("defaultColWidth"), -1);
    if (def < 0) {
      // A default column is baseColWidth digits plus 5 pixels of padding,
      // rounded up to 8 pixels (7-pixel digits of the standard font).
      double px = std::ceil((base * 7 + 5) / 8) * 8;
      // With the usual base of 8 that is 61 pixels, rounded up to 64, and 64 / 7 gives a width of
      // about 9.14 digits.
      def = px / 7;
    }
    XlsxIo::DefaultColWidth(sheet) = def;
    XlsxIo::DefaultRowHeight(sheet) = AttrDouble(fmt.attribute("defaultRowHeight"), 15);
  }
  ForChildren(Child(root, "cols"), "col", [&](pugi::xml_node c) {
    // The cap on max bounds the loop below, since a file can give any number here; a missing max
    // reads as 0 and the loop does not run.
    int min = c.attribute("min").as_int(), max = std::min(c.attribute("max").as_int(), kMaxColumns);
    ColumnInfo info;
    info.width = AttrDouble(c.attribute("width"), -1);
    info.hidden = ParseBool(c.attribute("hidden"), false);
    info.style = c.attribute("style") ? c.attribute("style").as_int() : -1;
    if (info.width < 0 && !info.hidden && info.style < 0) return;
    for (int k = std::max(min, 1); k <= max; ++k) XlsxIo::Cols(sheet)[k] = info;
  });
  int next_row = 1;
  ForChildren(Child(root, "sheetData"), "row", [&](pugi::xml_node r) {
    // The row number is optional in the format. Without it a row follows the one before: after row
    // 5 comes 6.
    int row = r.attribute("r") ? r.attribute("r").as_int() : next_row;
    next_row = row + 1;
    if (row < 1 || row > kMaxRows) return;
    RowInfo& info = XlsxIo::Rows(sheet)[row];
    if (pugi::xml_attribute ht = r.attribute("ht")) info.height = AttrDouble(ht);
    info.custom_height = ParseBool(r.attribute("customHeight"), false);
    info.hidden = ParseBool(r.attribute("hidden"), false);
    if (ParseBool(r.attribute("customFormat"), false)) info.style = r.attribute("s").as_int();
    int next_col = 1;
    for (pugi::xml_node c = r.first_child(); c; c = c.next_sibling()) {
      if (std::strcmp(Local(c.name()), "c") != 0) continue;
      int rr = row, cc = next_col;
      if (pugi::xml_attribute ref = c.attribute("r")) {
        // The column comes from the reference; the row stays that of the enclosing element, as rr
        // is not used further. A reference that cannot be read skips the cell and leaves next_col
        // where it was.
        if (!ParseCellName(ref.value(), rr, cc)) continue;
      }
      next_col = cc + 1;
      Cell& cell = info.cells[cc];
      cell.style = c.attribute("s").as_int();
      std::string t = c.attribute("t").value();
      pugi::xml_node v = Child(c, "v");
      // The formula is kept beside the value read below, its last result. Cells of a shared
      // formula may have no text of their own and are tied together by formula_shared_index; -1
      // means none.
      if (pugi::xml_node f = Child(c, "f")) {
        cell.formula = f.text().get();
        cell.formula_type = f.attribute("t").value();
        cell.formula_ref = f.attribute("ref").value();
        cell.formula_shared_index = f.attribute("si") ? f.attribute("si").as_int() : -1;
        if (cell.formula_type == "normal") cell.formula_type.clear();
      }
      if (t == "s") {
        int idx = v.text().as_int(-1);
        // An index outside the table, or an empty value read as -1, sets neither type nor text,
        // but the cell keeps its style and formula.
        if (idx >= 0 && idx < static_cast<int>(strings.size())) {
          cell.type = CellType::Text;
          cell.text = strings[static_cast<size_t>(idx)].text;
          cell.rich_runs = strings[static_cast<size_t>(idx)].rich;
        }
      } else if (t == "inlineStr") {
        cell.type = CellType::Text;
        cell.text = TextOf(Child(c, "is"));
      } else if (t == "str") {
        if (v) {
          cell.type = CellType::Text;
          cell.text = DecodeEscapes(v.text().get());
        }
      } else if (t == "b") {
        if (v) {
          cell.type = CellType::Boolean;
          cell.number = v.text().as_int() != 0 ? 1 : 0;
        }
      } else if (t == "e") {
        cell.type = CellType::Error;
        cell.text = v.text().get();
      } else if (t == "d") {
        // An ISO date written by some tools: kept as its serial.
        std::string iso = v.text().get();
        auto d = kvx::ParseDateTime("yyyy-mm-dd", iso.substr(0, 10));
        if (d) {
          cell.type = CellType::Number;
          cell.number = *d;
          // Ten characters of date, the T and eight of time make 19, so the time starts at index
          // 11: 12:00:00 in 2024-01-15T12:00:00. Fractions of a second and a time zone are not
          // read.
          if (iso.size() >= 19) {
            auto tm = kvx::ParseDateTime("hh:nn:ss", iso.substr(11, 8));
            if (tm) cell.number += *tm;
          }
        }
      } else if (v) {
        cell.type = CellType::Number;
        cell.number = ParseDouble(v.text().get(), 0);
      }
    }
  });
  ForChildren(Child(root, "mergeCells"), "mergeCell", [&](pugi::xml_node m) {
    auto r = CellRange::Parse(m.attribute("ref").value());
    if (r) XlsxIo::Merges(sheet).push_back(*r);
  });
  if (pugi::xml_node po = Child(root, "printOptions")) {
    page.center_horizontally = ParseBool(po.attribute("horizontalCentered"), false);
    page.center_vertically = ParseBool(po.attribute("verticalCentered"), false);
    page.print_gridlines = ParseBool(po.attribute("gridLines"), false);
  }
  // These defaults, in inches, fill in for a missing attribute. When the whole element is missing,
  // the page keeps what PageSetup starts with.
  if (pugi::xml_node pm = Child(root, "pageMargins")) {
    page.margin_left = AttrDouble(pm.attribute("left"), 0.7);
    page.margin_right = AttrDouble(pm.attribute("right"), 0.7);
    page.margin_top = AttrDouble(pm.attribute("top"), 0.75);
    page.margin_bottom = AttrDouble(pm.attribute("bottom"), 0.75);
    page.margin_header = AttrDouble(pm.attribute("header"), 0.3);
    page.margin_footer = AttrDouble(pm.attribute("footer"), 0.3);
  }
  if (pugi::xml_node ps = Child(root, "pageSetup")) {
    page.paper_size = ps.attribute("paperSize").as_int(0);
    std::string o = ps.attribute("orientation").value();
    page.orientation = o == "landscape" ? Orientation::Landscape : o == "portrait" ? Orientation::Portrait : Orientation::Default;
    // Both the scale and the page counts are stored; fit_to_page, read from sheetPr below, tells
    // which of them applies.
    page.scale = ps.attribute("scale").as_int(100);
    page.fit_width = ps.attribute("fitToWidth").as_int(1);
    page.fit_height = ps.attribute("fitToHeight").as_int(1);
  }
  if (pugi::xml_node pr = Child(root, "sheetPr")) {
    page.fit_to_page = ParseBool(Child(pr, "pageSetUpPr").attribute("fitToPage"), false);
  }
  // A break's id is the row or column it follows: id 10 parts row 10 from row 11.
  ForChildren(Child(root, "rowBreaks"), "brk", [&](pugi::xml_node b) { page.row_breaks.push_back(b.attribute("id").as_int()); });
  ForChildren(Child(root, "colBreaks"), "brk", [&](pugi::xml_node b) { page.col_breaks.push_back(b.attribute("id").as_int()); });

  // Pictures.
  std::string rels_path = RelsPathOf(sp.path);
  if (const std::string* rb = FindEntry(p, rels_path)) {
    ParseXml(sp.rels, *rb, rels_path, file);
    sp.has_rels = true;
    if (pugi::xml_node d = Child(root, "drawing")) {
      std::string rid = AttrLocal(d, "id").value();
      std::string target = RelTarget(sp.rels.document_element(), rid);
      if (!target.empty()) {
        sp.drawing_path = ResolveTarget(Dir(sp.path), target);
        if (const std::string* db = FindEntry(p, sp.drawing_path)) {
          ParseXml(sp.drawing, *db, sp.drawing_path, file);
          ReadDrawing(p, sp, sheet, file);
        } else {
          // An empty path stands for a sheet without a drawing, so a reference to a part that is
          // not in the package is treated as none.
          sp.drawing_path.clear();
        }
      }
    }
  }
}

// Appends twelve colours in the scheme's order, dk1 first, or none at all when the book has no
// theme part. A colour that is missing goes in as 0 so that those after it keep their positions.
void ReadTheme(Package& p, std::vector<uint32_t>& colors, const std::string& file) {
  std::string target = RelOfType(p.wb_rels.document_element(), "theme");
  if (target.empty()) return;
  const std::string* bytes = FindEntry(p, ResolveTarget(Dir(p.wb_path), target));
  if (!bytes) return;
  pugi::xml_document doc;
  ParseXml(doc, *bytes, target, file);
  pugi::xml_node scheme = Child(Child(doc.document_element(), "themeElements"), "clrScheme");
  const char* const kNames[] = {"dk1", "lt1", "dk2", "lt2", "accent1", "accent2", "accent3",
                                "accent4", "accent5", "accent6", "hlink", "folHlink"};
  for (const char* n : kNames) {
    pugi::xml_node c = Child(scheme, n);
    uint32_t rgb = 0;
    // srgbClr holds the hex digits directly: FF0000 gives 0xFF0000. A system colour has a name in
    // val, so its last known RGB value in lastClr is read instead.
    if (pugi::xml_node s = Child(c, "srgbClr")) rgb = static_cast<uint32_t>(std::strtoul(s.attribute("val").value(), nullptr, 16));
    else if (pugi::xml_node s2 = Child(c, "sysClr")) rgb = static_cast<uint32_t>(std::strtoul(s2.attribute("lastClr").value(), nullptr, 16));
    colors.push_back(rgb);
  }
}

// The order of steps matters: relationships come before the parts they lead to, styles and shared
// strings before the cells that refer to them, and the sheets before the shift of 1904 dates and
// the clamp of the active sheet.
void ParseEntries(Workbook& book, Package& p, const std::string& file) {
  const std::string* ct = FindEntry(p, "[Content_Types].xml");
  const std::string* root_rels = FindEntry(p, "_rels/.rels");
  if (!ct || !root_rels) throw WorkbookError("the file " + file + " is no .xlsx workbook");
  ParseXml(p.content_types, *ct, "[Content_Types].xml", file);
  pugi::xml_document rr;
  ParseXml(rr, *root_rels, "_rels/.rels", file);
  std::string wb = RelOfType(rr.document_element(), "officeDocument");
  if (wb.empty()) throw WorkbookError("the file " + file + " is no .xlsx workbook");
  p.wb_path = ResolveTarget("", wb);
  const std::string* wbb = FindEntry(p, p.wb_path);
  if (!wbb) throw WorkbookError("the workbook " + file + " lacks its part " + p.wb_path);
  ParseXml(p.workbook, *wbb, p.wb_path, file);
  std::string wb_rels_path = RelsPathOf(p.wb_path);
  if (const std::string* b = FindEntry(p, wb_rels_path)) {
    ParseXml(p.wb_rels, *b, wb_rels_path, file);
  } else {
    InitRels(p.wb_rels);
  }
  pugi::xml_node wbroot = p.workbook.document_element();
  pugi::xml_node relroot = p.wb_rels.document_element();
  std::string wb_dir = Dir(p.wb_path);

  // Styles.
  std::string styles_target = RelOfType(relroot, "styles");
  if (!styles_target.empty()) p.styles_path = ResolveTarget(wb_dir, styles_target);
  if (const std::string* sb = FindEntry(p, p.styles_path)) {
    ParseXml(p.styles, *sb, p.styles_path, file);
  } else {
    ParseXml(p.styles, kSkeletonStyles, p.styles_path, file);
    // A relationship is added just when there was none; one that names an absent part already
    // points to the path the fallback now fills.
    if (styles_target.empty()) AddRel(relroot, "styles", RelativeTarget(p.wb_path, p.styles_path));
  }
  ReadStyles(p, XlsxIo::Styles(book));
  p.styles_as_read = XlsxIo::Styles(book);
  ReadTheme(p, XlsxIo::Theme(book), file);

  // Shared strings.
  std::vector<SharedString> strings;
  std::string ss_target = RelOfType(relroot, "sharedStrings");
  if (!ss_target.empty()) {
    if (const std::string* b = FindEntry(p, ResolveTarget(wb_dir, ss_target))) {
      pugi::xml_document ss;
      ParseXml(ss, *b, ss_target, file);
      // Cells refer to strings by position, so an si element without text still takes its place in
      // the vector.
      ForChildren(ss.document_element(), "si", [&](pugi::xml_node si) {
        SharedString s;
        s.text = TextOf(si);
        if (Child(si, "r")) {
          // Kept without the writer's prefixes: they are written back into a
          // part whose main namespace is the default one.
          pugi::xml_document copy;
          for (pugi::xml_node c = si.first_child(); c; c = c.next_sibling()) copy.append_copy(c);
          StripPrefixes(copy);
          std::ostringstream os;
          // format_raw adds no indents or line breaks, which would otherwise end up between the
          // elements of the stored runs.
          for (pugi::xml_node c = copy.first_child(); c; c = c.next_sibling()) c.print(os, "", pugi::format_raw);
          s.rich = std::make_shared<const std::string>(os.str());
        }
        strings.push_back(std::move(s));
      });
    }
  }

  bool date1904 = ParseBool(Child(wbroot, "workbookPr").attribute("date1904"), false);

  // Sheets.
  ForChildren(Child(wbroot, "sheets"), "sheet", [&](pugi::xml_node s) {
    std::string name = s.attribute("name").value();
    std::string rid = AttrLocal(s, "id").value();
    std::string target = RelTarget(relroot, rid);
    if (target.empty()) return;
    std::string path = ResolveTarget(wb_dir, target);
    const std::string* sb = FindEntry(p, path);
    if (!sb) return;  // a chart sheet or a missing part: not a worksheet we can hold
    auto part = std::make_unique<SheetXml>();
    part->path = path;
    ParseXml(part->doc, *sb, path, file);
    // Chart sheets may be listed here too and are told apart by their root element. The test comes
    // before NewSheet, so that a skipped part leaves no empty sheet in the book.
    if (std::strcmp(Local(part->doc.document_element().name()), "worksheet") != 0) return;
    Sheet& sheet = XlsxIo::NewSheet(book, name);
    std::string state = s.attribute("state").value();
    sheet.SetVisibility(state == "hidden" ? Visibility::Hidden : state == "veryHidden" ? Visibility::VeryHidden : Visibility::Visible);
    // The index is that of the slot the push_back below will fill, so the part must be appended
    // before the next sheet is read. sheets and sheet_rids grow together and share their indexes.
    XlsxIo::SheetPart(sheet) = static_cast<int>(p.sheets.size());
    ReadSheet(p, *part, sheet, strings, file);
    p.sheets.push_back(std::move(part));
    p.sheet_rids.push_back(rid);
  });

  if (date1904) {
    // Kept in the 1900 system; saving drops the 1904 flag.
    const StyleTable& st = book.Styles();
    for (int i = 1; i <= book.SheetCount(); ++i) {
      for (auto& [r, info] : XlsxIo::Rows(book.GetSheet(i))) {
        for (auto& [c, cell] : info.cells) {
          // Day 0 of the 1904 system is day 1462 of the 1900 one, so 1904-01-01 goes from 0 to
          // 1462. A date is stored as a plain number, so the number format decides which cells are
          // dates; other numbers must not move.
          if (cell.type == CellType::Number && IsDateFormat(st.FormatCode(st.Style(cell.style).num_fmt))) {
            cell.number += 1462;
          }
        }
      }
    }
  }

  ForChildren(Child(wbroot, "definedNames"), "definedName", [&](pugi::xml_node n) {
    DefinedName d;
    d.name = n.attribute("name").value();
    // localSheetId counts from 0 and the model from 1, which leaves 0 free to mean a name for the
    // whole workbook: 2 becomes 3, a missing one 0.
    d.local_sheet = n.attribute("localSheetId") ? n.attribute("localSheetId").as_int() + 1 : 0;
    d.refers_to = n.text().get();
    d.hidden = ParseBool(n.attribute("hidden"), false);
    XlsxIo::Names(book).push_back(d);
  });
  int active = Child(Child(wbroot, "bookViews"), "workbookView").attribute("activeTab").as_int(0) + 1;
  // activeTab comes from the file and may lie beyond the last sheet. The inner max keeps the upper
  // bound at 1 for a book without sheets, as std::clamp needs its bounds in order.
  XlsxIo::Active(book) = std::clamp(active, 1, std::max(1, book.SheetCount()));
}

}  // namespace

// A new book takes the same path as a loaded one, so that it too has a package with parsed styles
// and relationships behind it.
void XlsxIo::InitEmpty(Workbook& book) {
  auto p = std::make_shared<Package>();
  p->entries = {{"[Content_Types].xml", kSkeletonContentTypes},
                {"_rels/.rels", kSkeletonRootRels},
                {"xl/workbook.xml", kSkeletonWorkbook},
                {"xl/_rels/workbook.xml.rels", kSkeletonWbRels},
                {"xl/styles.xml", kSkeletonStyles}};
  XlsxIo::Pkg(book) = p;
  ParseEntries(book, *p, "(new workbook)");
}

void XlsxIo::Load(Workbook& book, const std::string& bytes, const std::string& name) {
  auto p = std::make_shared<Package>();
  // Unpacking comes before the book is touched, so an unreadable archive throws with the book as
  // it was. An error from ParseEntries comes later and leaves the book holding the package and
  // what was read so far.
  p->entries = UnzipPackage(bytes, name);
  XlsxIo::Pkg(book) = p;
  ParseEntries(book, *p, name);
}

}  // namespace workbook
