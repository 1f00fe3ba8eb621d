// Writing the workbook model back into its .xlsx package: sheets (cells,
// columns, rows, merges, page set-up), drawings with new pictures, shared
// strings, the workbook part and the style sheet. Every other part is copied
// as read, so a filled template keeps its look.
#include <algorithm>
#include <set>
#include <sstream>

#include "core/KVX.NumberText.h"
#include "core/KVX.Text.h"
#include "platform/workbook/detail/XlsxParts.h"

namespace workbook {

using namespace xlsx;

namespace {

// Holds the elements the writers below look up: sheetView for the selected tab, sheetFormatPr for
// the default row height and sheetData for the cells. The r prefix is declared so that a drawing
// reference can be added later.
const char* const kSkeletonSheet =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<dimension ref="A1"/><sheetViews><sheetView workbookViewId="0"/></sheetViews><sheetFormatPr defaultRowHeight="15"/><sheetData/>)"
    R"(<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/></worksheet>)";
// Both prefixes are bound on the root, ready for the picture elements that WriteDrawing adds under
// it.
const char* const kSkeletonDrawing =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"/>)";

// --- Text and parts -----------------------------------------------------------

std::string EncodeEscapes(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    // Unsigned, so that UTF-8 bytes from 0x80 up do not turn negative and pass for control
    // characters.
    unsigned char c = static_cast<unsigned char>(s[i]);
    // Text that already looks like an escape gets its first underscore escaped, or a reader would
    // decode it. The text "_x0041_" becomes "_x005F_x0041_" and is read back as typed, not as "A".
    // The length test keeps s[i + 6] inside the string.
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r') ||
        (c == '_' && i + 6 < s.size() && s[i + 1] == 'x' && s[i + 6] == '_')) {
      char buf[10];
      std::snprintf(buf, sizeof buf, "_x%04X_", c);
      out += buf;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Meant for a newly made element, as the attribute is appended without looking for an existing
// one. Without xml:space, readers may drop blanks at either end of the text.
void SetText(pugi::xml_node t, const std::string& text) {
  std::string enc = EncodeEscapes(text);
  t.text().set(enc.c_str());
  if (!text.empty() && (kvx::IsAsciiSpace(text.front()) || kvx::IsAsciiSpace(text.back()))) {
    t.append_attribute("xml:space") = "preserve";
  }
}

std::string Serialize(const pugi::xml_document& doc) {
  std::ostringstream os;
  // Raw format adds no indentation or line breaks, which could otherwise end up in the content.
  // The second flag is multiplied by zero, so the escaping of special characters stays on.
  doc.save(os, "", pugi::format_raw | pugi::format_no_escapes * 0, pugi::encoding_utf8);
  return os.str();
}

// --- Sheet element order --------------------------------------------------

const char* const kSheetOrder[] = {
    "sheetPr", "dimension", "sheetViews", "sheetFormatPr", "cols", "sheetData", "sheetCalcPr",
    "sheetProtection", "protectedRanges", "scenarios", "autoFilter", "sortState", "dataConsolidate",
    "customSheetViews", "mergeCells", "phoneticPr", "conditionalFormatting", "dataValidations",
    "hyperlinks", "printOptions", "pageMargins", "pageSetup", "headerFooter", "rowBreaks", "colBreaks",
    "customProperties", "cellWatches", "ignoredErrors", "smartTags", "drawing", "legacyDrawing",
    "legacyDrawingHF", "drawingHF", "picture", "oleObjects", "controls", "webPublishItems", "tableParts",
    "extLst"};
constexpr int kSheetOrderCount = sizeof(kSheetOrder) / sizeof(kSheetOrder[0]);

// Gives the rank of an element in the schema's order. An unknown name ranks after all known ones,
// so SheetElement places a known element in front of it.
int SheetOrder(const char* local) {
  for (int i = 0; i < kSheetOrderCount; ++i) {
    if (std::strcmp(kSheetOrder[i], local) == 0) return i;
  }
  return kSheetOrderCount;
}

// The sheet's element, made at its place when absent.
pugi::xml_node SheetElement(pugi::xml_node root, const char* local) {
  if (pugi::xml_node n = Child(root, local)) return n;
  int my = SheetOrder(local);
  std::string name = Prefix(root) + local;
  for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) {
    // The first child with a higher rank marks the place. A new "cols" (4) passes sheetFormatPr
    // (3) and goes in front of sheetData (5). Comments and text nodes are passed over.
    if (c.type() == pugi::node_element && SheetOrder(Local(c.name())) > my) {
      return root.insert_child_before(name.c_str(), c);
    }
  }
  return root.append_child(name.c_str());
}

void RemoveElement(pugi::xml_node root, const char* local) {
  while (pugi::xml_node n = Child(root, local)) root.remove_child(n);
}

// --- Writing ----------------------------------------------------------------

struct SaveState {
  std::vector<std::pair<std::string, std::string>> out;  // new or rewritten parts
  // Parts of the package as read that must not be copied to the result.
  std::set<std::string> dropped;
  // Names handed out by FreshName. A drawing's name is reserved well before its content reaches
  // out, so checking the finished parts alone could give the same name twice.
  std::set<std::string> names_used;
};

bool PartExists(const Package& p, const SaveState& s, const std::string& name) {
  if (FindEntry(p, name)) return true;
  for (const auto& e : s.out) {
    if (e.first == name) return true;
  }
  return false;
}

// Tries the numbers from 1 up and takes the first that is free in the package, in the parts
// written so far and among the reserved names. With image1 and image3 taken it answers image2.
std::string FreshName(const Package& p, SaveState& s, const std::string& stem, const std::string& ext) {
  for (int i = 1;; ++i) {
    std::string n = stem + std::to_string(i) + ext;
    if (!PartExists(p, s, n) && !s.names_used.count(n)) {
      s.names_used.insert(n);
      return n;
    }
  }
}

// Part names in the content types start with a slash, unlike the entry names used elsewhere here.
// A part that is already listed keeps its entry, so repeated calls add nothing.
void AddOverride(pugi::xml_node types, const std::string& part, const char* ct) {
  std::string pn = "/" + part;
  for (pugi::xml_node o : types.children()) {
    if (pn == o.attribute("PartName").value()) return;
  }
  pugi::xml_node o = types.append_child("Override");
  o.append_attribute("PartName") = pn.c_str();
  o.append_attribute("ContentType") = ct;
}

// One entry serves all parts with the extension, and an existing one is kept whatever its type.
// New entries go to the front, ahead of the overrides.
void EnsureDefault(pugi::xml_node types, const std::string& ext, const std::string& ct) {
  for (pugi::xml_node d : types.children()) {
    if (std::strcmp(Local(d.name()), "Default") == 0 && ext == d.attribute("Extension").value()) return;
  }
  pugi::xml_node d = types.prepend_child("Default");
  d.append_attribute("Extension") = ext.c_str();
  d.append_attribute("ContentType") = ct.c_str();
}

// The model counts rows and columns from 1 and the drawing from 0, so row 5, column 2 is written
// as row 4, col 1. The old children are cleared first so that the four values appear once and in
// the order the schema asks for.
void WriteAnchorPoint(pugi::xml_node n, const std::string& xdr, int row, int col, int64_t row_off, int64_t col_off) {
  while (n.first_child()) n.remove_child(n.first_child());
  n.append_child((xdr + "col").c_str()).text().set(col - 1);
  n.append_child((xdr + "colOff").c_str()).text().set(static_cast<long long>(col_off));
  n.append_child((xdr + "row").c_str()).text().set(row - 1);
  n.append_child((xdr + "rowOff").c_str()).text().set(static_cast<long long>(row_off));
}

// Works in three passes: move the pictures that were read, remove those gone from the model, then
// append the new ones. An image with a negative anchor_index is new; otherwise the index points at
// its anchor in the drawing. Must run before the sheet and its relationships are serialized, as it
// may add to both.
void WriteDrawing(const Workbook& book, Package& p, SaveState& s, SheetXml& sp, const Sheet& sheet) {
  const auto& images = sheet.Images();
  bool any_new = std::any_of(images.begin(), images.end(), [](const Image& i) { return i.anchor_index < 0; });
  // A sheet that already has a drawing goes on even without new pictures, because existing ones
  // may have been moved or removed.
  if (sp.drawing_path.empty() && !any_new) return;
  pugi::xml_node sroot = sp.doc.document_element();
  if (sp.drawing_path.empty()) {
    sp.drawing_path = FreshName(p, s, "xl/drawings/drawing", ".xml");
    sp.drawing.load_string(kSkeletonDrawing);
    if (!sp.has_rels) {
      InitRels(sp.rels);
      sp.has_rels = true;
    }
    std::string rid = AddRel(sp.rels.document_element(), "drawing", RelativeTarget(sp.path, sp.drawing_path));
    // Any leftover reference is removed first, so that the id is put on a new element and not
    // added to an old one.
    RemoveElement(sroot, "drawing");
    pugi::xml_node d = SheetElement(sroot, "drawing");
    d.append_attribute((RelPrefix(sroot) + "id").c_str()) = rid.c_str();
    AddOverride(p.content_types.document_element(), sp.drawing_path, kCtDrawing);
  }
  if (!sp.has_drawing_rels) {
    InitRels(sp.drawing_rels);
    sp.has_drawing_rels = true;
  }
  pugi::xml_node root = sp.drawing.document_element();
  std::string xdr = Prefix(root);
  // The handles are gathered before anything is removed, so each index keeps its meaning through
  // the passes below. Only the three anchor kinds are counted; comments and other nodes do not
  // shift the numbering.
  std::vector<pugi::xml_node> anchors;
  for (pugi::xml_node a = root.first_child(); a; a = a.next_sibling()) {
    std::string kind = a.type() == pugi::node_element ? Local(a.name()) : "";
    if (kind == "twoCellAnchor" || kind == "oneCellAnchor" || kind == "absoluteAnchor") anchors.push_back(a);
  }
  std::set<int> kept;
  for (const Image& img : images) {
    if (img.anchor_index >= 0 && img.anchor_index < static_cast<int>(anchors.size())) {
      kept.insert(img.anchor_index);
      pugi::xml_node a = anchors[static_cast<size_t>(img.anchor_index)];
      std::string kind = Local(a.name());
      // An absolute anchor has no cell to move with, so it is marked as kept and otherwise left as
      // it is.
      if (kind == "absoluteAnchor") continue;
      WriteAnchorPoint(Child(a, "from"), xdr, img.from_row, img.from_col, img.from_row_offset, img.from_col_offset);
      // With two cells the size follows from the second corner; with one cell it is stated in ext.
      if (kind == "twoCellAnchor") {
        WriteAnchorPoint(Child(a, "to"), xdr, img.to_row, img.to_col, img.to_row_offset, img.to_col_offset);
      } else if (pugi::xml_node ext = Child(a, "ext")) {
        ext.attribute("cx").set_value(static_cast<long long>(img.width_emu));
        ext.attribute("cy").set_value(static_cast<long long>(img.height_emu));
      }
    }
  }
  // Pictures taken out of the model leave the drawing; other shapes stay.
  for (size_t i = 0; i < anchors.size(); ++i) {
    // An anchor counts as a picture only when pic is its direct child, so charts, shapes and
    // groups pass this test and remain.
    if (!kept.count(static_cast<int>(i)) && Child(anchors[i], "pic")) root.remove_child(anchors[i]);
  }
  std::string a_prefix;
  auto ap = PrefixFor(root, kNsA);
  // When the drawing's root does not bind the main drawing namespace, each new anchor declares the
  // prefix a for itself.
  bool declare_a = !ap;
  a_prefix = ap ? *ap : "a:";
  // Counts up over the new pictures of this drawing, so that they get different ids from each
  // other.
  int next_id = 1000;
  for (const Image& img : images) {
    if (img.anchor_index >= 0) continue;
    std::string media = FreshName(p, s, "xl/media/image", "." + img.extension);
    s.out.emplace_back(media, img.data);
    std::string ct = img.extension == "jpeg" ? "image/jpeg" : "image/" + img.extension;
    // Registers the extension once, after which further pictures of the same kind need no entry of
    // their own.
    EnsureDefault(p.content_types.document_element(), img.extension, ct);
    std::string rid = AddRel(sp.drawing_rels.document_element(), "image", RelativeTarget(sp.drawing_path, media));
    pugi::xml_node a = root.append_child((xdr + (img.two_cell ? "twoCellAnchor" : "oneCellAnchor")).c_str());
    // Asks the application to move the picture with its cells but not to stretch it when they are
    // resized.
    if (img.two_cell) a.append_attribute("editAs") = "oneCell";
    if (declare_a) a.append_attribute("xmlns:a") = kNsA;
    WriteAnchorPoint(a.append_child((xdr + "from").c_str()), xdr, img.from_row, img.from_col, img.from_row_offset,
                     img.from_col_offset);
    if (img.two_cell) {
      WriteAnchorPoint(a.append_child((xdr + "to").c_str()), xdr, img.to_row, img.to_col, img.to_row_offset,
                       img.to_col_offset);
    } else {
      pugi::xml_node ext = a.append_child((xdr + "ext").c_str());
      ext.append_attribute("cx") = static_cast<long long>(img.width_emu);
      ext.append_attribute("cy") = static_cast<long long>(img.height_emu);
    }
    pugi::xml_node pic = a.append_child((xdr + "pic").c_str());
    pugi::xml_node nv = pic.append_child((xdr + "nvPicPr").c_str());
    pugi::xml_node cnv = nv.append_child((xdr + "cNvPr").c_str());
    cnv.append_attribute("id") = next_id++;
    cnv.append_attribute("name") = img.name.c_str();
    nv.append_child((xdr + "cNvPicPr").c_str())
        .append_child((a_prefix + "picLocks").c_str())
        .append_attribute("noChangeAspect") = 1;
    pugi::xml_node bf = pic.append_child((xdr + "blipFill").c_str());
    pugi::xml_node blip = bf.append_child((a_prefix + "blip").c_str());
    // The relationship prefix is declared on the blip itself, so r:embed resolves whatever the
    // drawing's root declares.
    blip.append_attribute("xmlns:r") = kNsRel;
    blip.append_attribute("r:embed") = rid.c_str();
    bf.append_child((a_prefix + "stretch").c_str()).append_child((a_prefix + "fillRect").c_str());
    pugi::xml_node sppr = pic.append_child((xdr + "spPr").c_str());
    pugi::xml_node xf = sppr.append_child((a_prefix + "xfrm").c_str());
    pugi::xml_node off = xf.append_child((a_prefix + "off").c_str());
    off.append_attribute("x") = 0;
    off.append_attribute("y") = 0;
    pugi::xml_node ext2 = xf.append_child((a_prefix + "ext").c_str());
    ext2.append_attribute("cx") = static_cast<long long>(img.width_emu);
    ext2.append_attribute("cy") = static_cast<long long>(img.height_emu);
    pugi::xml_node geom = sppr.append_child((a_prefix + "prstGeom").c_str());
    geom.append_attribute("prst") = "rect";
    geom.append_child((a_prefix + "avLst").c_str());
    a.append_child((xdr + "clientData").c_str());
  }
  (void)book;
  // Both parts are written even if nothing in them changed; AllParts puts them in the place of the
  // ones read.
  s.out.emplace_back(sp.drawing_path, Serialize(sp.drawing));
  s.out.emplace_back(RelsPathOf(sp.drawing_path), Serialize(sp.drawing_rels));
}

// The tab shown when the workbook opens.
void WriteSelectedTab(const Workbook& book, pugi::xml_node root, int index) {
  // The mark is removed from every view before the active sheet gets it back. Two marked sheets
  // would open as a group, and typing in one would then change the other.
  if (pugi::xml_node views = Child(root, "sheetViews")) {
    ForChildren(views, "sheetView", [&](pugi::xml_node v) {
      v.remove_attribute("tabSelected");
      if (index == book.ActiveSheet()) v.prepend_attribute("tabSelected") = 1;
    });
  }
}

// The used range.
void WriteDimension(pugi::xml_node root, const Sheet& sheet) {
  // Zero stands for "nothing found yet", which works because rows and columns count from 1. Cells
  // at row 2, columns 2 to 4 and at row 7, column 3 give rows 2 to 7 and columns 2 to 4.
  int min_r = 0, max_r = 0, min_c = 0, max_c = 0;
  for (const auto& [r, info] : sheet.Rows()) {
    for (const auto& [c, cell] : info.cells) {
      (void)cell;
      if (!min_r) min_r = r;
      // Takes the last row visited as the largest, so Rows() must run in ascending order. Rows
      // without cells do not count.
      max_r = r;
      min_c = min_c ? std::min(min_c, c) : c;
      max_c = std::max(max_c, c);
    }
  }
  SheetElement(root, "dimension").remove_attribute("ref");
  Child(root, "dimension").append_attribute("ref") =
      (min_r ? CellRange{min_r, min_c, max_r, max_c}.ToString() : std::string("A1")).c_str();
}

// Columns: runs of equal settings.
void WriteColumns(pugi::xml_node root, const std::string& pre, const Sheet& sheet) {
  RemoveElement(root, "cols");
  if (sheet.Columns().empty()) return;
  pugi::xml_node cols = SheetElement(root, "cols");
  auto it = sheet.Columns().begin();
  while (it != sheet.Columns().end()) {
    int first = it->first, last = it->first;
    ColumnInfo info = it->second;
    auto next = std::next(it);
    while (next != sheet.Columns().end() && next->first == last + 1 && next->second.width == info.width &&
           next->second.hidden == info.hidden && next->second.style == info.style) {
      last = next->first;
      ++next;
    }
    pugi::xml_node c = cols.append_child((pre + "col").c_str());
    c.append_attribute("min") = first;
    c.append_attribute("max") = last;
    // A negative width means none was set. The sheet's default is then written without
    // customWidth, so the column is not marked as sized by hand.
    SetDouble(c.append_attribute("width"), info.width >= 0 ? info.width : sheet.DefaultColumnWidth());
    if (info.style >= 0) c.append_attribute("style") = info.style;
    if (info.hidden) c.append_attribute("hidden") = 1;
    if (info.width >= 0) c.append_attribute("customWidth") = 1;
    it = next;
  }
}

// The shared-string table being built over all sheets: each text (or rich
// text) once, numbered in order of first use.
struct SharedStrings {
  std::map<std::string, int> index;
  // Points at the first cell with each text, so the workbook must stay unchanged until
  // WriteSharedStrings has run. Position here equals the index held in the map.
  std::vector<const Cell*> cells;

  // Answers the index to store in the cell. "Total", "Tax", "Total" give 0, 1 and 0, and the table
  // ends with two entries.
  int Add(const Cell& cell) {
    // The leading byte keeps the markup of a rich text apart from a plain text that happens to
    // consist of the same characters.
    std::string key = cell.rich_runs ? "\x01" + *cell.rich_runs : cell.text;
    auto found = index.find(key);
    if (found != index.end()) return found->second;
    int idx = static_cast<int>(cells.size());
    index.emplace(std::move(key), idx);
    cells.push_back(&cell);
    return idx;
  }
};

// Writes the formula before the value, as the schema orders them. Style 0 is the default and is
// left out; an empty cell can still be written for the sake of its style.
void WriteCell(pugi::xml_node x, const std::string& pre, const Cell& cell, SharedStrings& sst) {
  if (cell.style) x.append_attribute("s") = cell.style;
  // A cell that shares another cell's formula may have no text of its own, only the shared index,
  // and still counts as a formula cell.
  bool has_f = !cell.formula.empty() || cell.formula_shared_index >= 0;
  switch (cell.type) {
    case CellType::Empty: break;
    case CellType::Text:
      // A formula's text result is stored in the cell itself ("str"), while plain text is stored
      // as an index into the shared strings ("s"). The value written below has to follow the same
      // choice.
      x.append_attribute("t") = has_f ? "str" : "s";
      break;
    case CellType::Boolean: x.append_attribute("t") = "b"; break;
    case CellType::Error: x.append_attribute("t") = "e"; break;
    case CellType::Number: break;
  }
  if (has_f) {
    pugi::xml_node f = x.append_child((pre + "f").c_str());
    if (!cell.formula_type.empty()) f.append_attribute("t") = cell.formula_type.c_str();
    if (!cell.formula_ref.empty()) f.append_attribute("ref") = cell.formula_ref.c_str();
    if (cell.formula_shared_index >= 0) f.append_attribute("si") = cell.formula_shared_index;
    if (!cell.formula.empty()) f.text().set(cell.formula.c_str());
  }
  switch (cell.type) {
    case CellType::Empty: break;
    case CellType::Number:
      x.append_child((pre + "v").c_str()).text().set(kvx::FormatDoubleRoundTrip(cell.number).c_str());
      break;
    case CellType::Boolean: x.append_child((pre + "v").c_str()).text().set(cell.number != 0 ? "1" : "0"); break;
    case CellType::Error: x.append_child((pre + "v").c_str()).text().set(cell.text.c_str()); break;
    case CellType::Text:
      if (has_f) {
        // Escaped here because the text goes straight into the sheet; shared texts are escaped
        // when WriteSharedStrings writes them.
        SetText(x.append_child((pre + "v").c_str()), cell.text);
      } else {
        x.append_child((pre + "v").c_str()).text().set(sst.Add(cell));
      }
      break;
  }
}

// Empties sheetData and builds it again from the model, filling the shared strings on the way.
// Rows without cells are written as well, since they can carry a height, a style or the hidden
// flag.
void WriteCells(pugi::xml_node root, const std::string& pre, const Sheet& sheet, SharedStrings& sst) {
  pugi::xml_node data = SheetElement(root, "sheetData");
  while (data.first_child()) data.remove_child(data.first_child());
  for (const auto& [r, info] : sheet.Rows()) {
    pugi::xml_node row = data.append_child((pre + "row").c_str());
    row.append_attribute("r") = r;
    // Negative means the row has no style, so 0 is a real index here. The application applies the
    // row's style only when customFormat is set with it.
    if (info.style >= 0) {
      row.append_attribute("s") = info.style;
      row.append_attribute("customFormat") = 1;
    }
    if (info.height >= 0) {
      SetDouble(row.append_attribute("ht"), info.height);
      if (info.custom_height) row.append_attribute("customHeight") = 1;
    }
    if (info.hidden) row.append_attribute("hidden") = 1;
    for (const auto& [c, cell] : info.cells) {
      pugi::xml_node x = row.append_child((pre + "c").c_str());
      x.append_attribute("r") = CellName(r, c).c_str();
      WriteCell(x, pre, cell, sst);
    }
  }
}

void WriteMerges(pugi::xml_node root, const std::string& pre, const Sheet& sheet) {
  // Removed before the test for emptiness, so merges that were undone do not linger in the file.
  RemoveElement(root, "mergeCells");
  if (sheet.MergedRanges().empty()) return;
  pugi::xml_node mc = SheetElement(root, "mergeCells");
  mc.append_attribute("count") = static_cast<int>(sheet.MergedRanges().size());
  for (const CellRange& m : sheet.MergedRanges()) {
    mc.append_child((pre + "mergeCell").c_str()).append_attribute("ref") = m.ToString().c_str();
  }
}

// Fit to page, centring and grid lines, margins, paper and scale; elements
// the sheet does not need are not added.
void WritePageSetup(pugi::xml_node root, const std::string& pre, const PageSetup& pg) {
  pugi::xml_node pr = Child(root, "sheetPr");
  if (pg.fit_to_page || pr) {
    pr = SheetElement(root, "sheetPr");
    pugi::xml_node psp = Child(pr, "pageSetUpPr");
    // Added only to turn fitting on. If the child exists, it is updated in both directions.
    if (!psp && pg.fit_to_page) psp = pr.append_child((pre + "pageSetUpPr").c_str());
    if (psp) {
      psp.remove_attribute("fitToPage");
      if (pg.fit_to_page) psp.append_attribute("fitToPage") = 1;
    }
  }
  pugi::xml_node po = Child(root, "printOptions");
  if (pg.center_horizontally || pg.center_vertically || pg.print_gridlines || po) {
    po = SheetElement(root, "printOptions");
    for (const char* a : {"horizontalCentered", "verticalCentered", "gridLines"}) po.remove_attribute(a);
    if (pg.center_horizontally) po.append_attribute("horizontalCentered") = 1;
    if (pg.center_vertically) po.append_attribute("verticalCentered") = 1;
    if (pg.print_gridlines) po.append_attribute("gridLines") = 1;
  }
  // Margins have no "not needed" case: the element is made if absent and all six values are
  // written.
  pugi::xml_node pm = SheetElement(root, "pageMargins");
  for (const char* a : {"left", "right", "top", "bottom", "header", "footer"}) pm.remove_attribute(a);
  SetDouble(pm.append_attribute("left"), pg.margin_left);
  SetDouble(pm.append_attribute("right"), pg.margin_right);
  SetDouble(pm.append_attribute("top"), pg.margin_top);
  SetDouble(pm.append_attribute("bottom"), pg.margin_bottom);
  SetDouble(pm.append_attribute("header"), pg.margin_header);
  SetDouble(pm.append_attribute("footer"), pg.margin_footer);
  pugi::xml_node ps = Child(root, "pageSetup");
  bool needed = pg.paper_size || pg.orientation != Orientation::Default || pg.scale != 100 || pg.fit_to_page;
  if (needed || ps) {
    ps = SheetElement(root, "pageSetup");
    for (const char* a : {"paperSize", "scale", "fitToWidth", "fitToHeight", "orientation"}) ps.remove_attribute(a);
    // Settings equal to the format's defaults are left out: scale 100 and one page each way.
    // Fitting to one page wide and any number tall, with fit_height at 0, therefore writes only
    // fitToHeight.
    if (pg.paper_size) ps.prepend_attribute("paperSize") = pg.paper_size;
    if (pg.scale != 100) ps.append_attribute("scale") = pg.scale;
    if (pg.fit_width != 1) ps.append_attribute("fitToWidth") = pg.fit_width;
    if (pg.fit_height != 1) ps.append_attribute("fitToHeight") = pg.fit_height;
    if (pg.orientation != Orientation::Default) {
      ps.append_attribute("orientation") = pg.orientation == Orientation::Landscape ? "landscape" : "portrait";
    }
  }
}

// Manual page breaks, each spanning the whole sheet.
void WritePageBreaks(pugi::xml_node root, const std::string& pre, const PageSetup& pg) {
  RemoveElement(root, "rowBreaks");
  RemoveElement(root, "colBreaks");
  auto breaks = [&](const char* tag, const std::vector<int>& ids, int max) {
    if (ids.empty()) return;
    pugi::xml_node b = SheetElement(root, tag);
    b.append_attribute("count") = static_cast<int>(ids.size());
    b.append_attribute("manualBreakCount") = static_cast<int>(ids.size());
    for (int id : ids) {
      pugi::xml_node k = b.append_child((pre + "brk").c_str());
      k.append_attribute("id") = id;
      k.append_attribute("max") = max;
      k.append_attribute("man") = 1;
    }
  };
  // A row break runs across all columns and a column break down all rows. The limits are numbered
  // from 0, hence the minus one.
  breaks("rowBreaks", pg.row_breaks, kMaxColumns - 1);
  breaks("colBreaks", pg.col_breaks, kMaxRows - 1);
}

// Applies the model to one sheet's documents and then puts their text into s.out. The
// relationships and the sheet are serialized last because WriteDrawing may add an entry to the
// first and an element to the second.
void WriteSheet(const Workbook& book, Package& p, SaveState& s, SheetXml& sp, const Sheet& sheet, int index,
                SharedStrings& sst) {
  pugi::xml_node root = sp.doc.document_element();
  std::string pre = Prefix(root);
  WriteSelectedTab(book, root, index);
  WriteDimension(root, sheet);
  WriteColumns(root, pre, sheet);
  WriteCells(root, pre, sheet, sst);
  WriteMerges(root, pre, sheet);
  WritePageSetup(root, pre, sheet.Page());
  WritePageBreaks(root, pre, sheet.Page());
  WriteDrawing(book, p, s, sp, sheet);
  s.out.emplace_back(sp.path, Serialize(sp.doc));
  if (sp.has_rels) s.out.emplace_back(RelsPathOf(sp.path), Serialize(sp.rels));
}

// --- Saving -----------------------------------------------------------------

// The parts of `orig` that saving rewrites, copied into `p`.
void CopyPackage(const Package& orig, Package& p) {
  p.entries = orig.entries;
  p.wb_path = orig.wb_path;
  p.workbook.reset(orig.workbook);
  p.wb_rels.reset(orig.wb_rels);
  p.content_types.reset(orig.content_types);
  p.styles.reset(orig.styles);
  p.styles_path = orig.styles_path;
  p.styles_as_read = orig.styles_as_read;
}

// The sheet's part as read, or a fresh one made from the skeleton and
// registered in the workbook's relationships and the content types; answers
// its workbook relationship.
std::string SheetPartFor(const Package& orig, Package& p, SaveState& s, const Sheet& sheet, SheetXml& sp) {
  int part = XlsxIo::SheetPart(sheet);
  if (part >= 0) {
    const SheetXml& o = *orig.sheets[static_cast<size_t>(part)];
    sp.path = o.path;
    sp.doc.reset(o.doc);
    sp.rels.reset(o.rels);
    sp.has_rels = o.has_rels;
    sp.drawing_path = o.drawing_path;
    sp.drawing.reset(o.drawing);
    sp.drawing_rels.reset(o.drawing_rels);
    sp.has_drawing_rels = o.has_drawing_rels;
    return orig.sheet_rids[static_cast<size_t>(part)];
  }
  // The name is reserved at once, so a second new sheet gets the next number although this one has
  // not been written yet.
  sp.path = FreshName(p, s, Dir(p.wb_path) + "worksheets/sheet", ".xml");
  sp.doc.load_string(kSkeletonSheet);
  if (pugi::xml_node fmt = Child(sp.doc.document_element(), "sheetFormatPr")) {
    SetDouble(fmt.attribute("defaultRowHeight"), sheet.DefaultRowHeight());
  }
  std::string rid = AddRel(p.wb_rels.document_element(), "worksheet", RelativeTarget(p.wb_path, sp.path));
  AddOverride(p.content_types.document_element(), sp.path, kCtWorksheet);
  return rid;
}

// Looks through all sheets, numbered from 1, for a cell with formula text. The answer decides
// whether the workbook asks for a recalculation on opening.
bool AnyFormula(const Workbook& book) {
  bool any_formula = false;
  for (int i = 1; i <= book.SheetCount(); ++i) {
    for (const auto& [r, info] : book.GetSheet(i).Rows()) {
      for (const auto& [c, cell] : info.cells) any_formula = any_formula || !cell.formula.empty();
    }
  }
  return any_formula;
}

// Must run after all sheets are written, since their cells fill the table, and before the
// workbook's relationships and the content types are serialized, since it may add to both.
void WriteSharedStrings(Package& p, SaveState& s, const SharedStrings& sst) {
  pugi::xml_node relroot = p.wb_rels.document_element();
  std::string wb_dir = Dir(p.wb_path);
  std::string target = RelOfType(relroot, "sharedStrings");
  // An existing relationship decides the path, so the old part is replaced and not joined by a
  // second one. Otherwise the part goes beside the workbook.
  std::string path = target.empty() ? wb_dir + "sharedStrings.xml" : ResolveTarget(wb_dir, target);
  if (target.empty()) AddRel(relroot, "sharedStrings", RelativeTarget(p.wb_path, path));
  AddOverride(p.content_types.document_element(), path, kCtSharedStrings);
  pugi::xml_document ss;
  auto decl = ss.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  decl.append_attribute("standalone") = "yes";
  pugi::xml_node root = ss.append_child("sst");
  root.append_attribute("xmlns") = kNsMain;
  root.append_attribute("count") = static_cast<int>(sst.cells.size());
  root.append_attribute("uniqueCount") = static_cast<int>(sst.cells.size());
  // The order must stay as it is: the position of each si element is the index already written
  // into the cells.
  for (const Cell* c : sst.cells) {
    pugi::xml_node si = root.append_child("si");
    if (c->rich_runs) {
      pugi::xml_document frag;
      // The runs are a sequence of elements without a common parent, so they are wrapped in one to
      // be parsed and only its children are copied out.
      std::string wrapped = std::string("<x xmlns=\"") + kNsMain + "\">" + *c->rich_runs + "</x>";
      // The extra flag keeps text that consists of blanks alone, such as a run holding just the
      // space between two words. If the markup does not parse, the cell's plain text is written
      // instead.
      if (frag.load_string(wrapped.c_str(), pugi::parse_default | pugi::parse_ws_pcdata_single)) {
        for (pugi::xml_node k = frag.document_element().first_child(); k; k = k.next_sibling()) si.append_copy(k);
        continue;
      }
    }
    SetText(si.append_child("t"), c->text);
  }
  s.out.emplace_back(path, Serialize(ss));
}

// The calculation chain lists formula cells by place; stale after edits,
// it is dropped and rebuilt by the spreadsheet application.
void DropCalcChain(Package& p, SaveState& s) {
  pugi::xml_node relroot = p.wb_rels.document_element();
  pugi::xml_node types = p.content_types.document_element();
  std::string target = RelOfType(relroot, "calcChain");
  if (target.empty()) return;
  std::string path = ResolveTarget(Dir(p.wb_path), target);
  s.dropped.insert(path);
  for (pugi::xml_node r = relroot.first_child(); r;) {
    // The next sibling is fetched first, because removing a node makes its own links unusable.
    pugi::xml_node next = r.next_sibling();
    if (std::string(r.attribute("Target").value()) == target) relroot.remove_child(r);
    r = next;
  }
  for (pugi::xml_node o = types.first_child(); o;) {
    pugi::xml_node next = o.next_sibling();
    if ("/" + path == o.attribute("PartName").value()) types.remove_child(o);
    o = next;
  }
}

// The sheet list (ids kept for the sheets as read), the active tab, the
// defined names and, when there are formulas, a request to recompute them
// on opening.
void WriteWorkbookPart(const Workbook& book, Package& p, const std::vector<std::string>& sheet_rids,
                       bool any_formula) {
  pugi::xml_node wbroot = p.workbook.document_element();
  std::string wpre = Prefix(wbroot);
  pugi::xml_node sheets = Child(wbroot, "sheets");
  if (!sheets) sheets = wbroot.append_child((wpre + "sheets").c_str());
  int max_id = 0;
  std::map<std::string, int> ids;
  // The old ids have to be gathered before the list is cleared below. They are keyed by
  // relationship id and not by name or position, so renamed and reordered sheets keep theirs.
  ForChildren(sheets, "sheet", [&](pugi::xml_node n) {
    ids[AttrLocal(n, "id").value()] = n.attribute("sheetId").as_int();
    max_id = std::max(max_id, n.attribute("sheetId").as_int());
  });
  while (sheets.first_child()) sheets.remove_child(sheets.first_child());
  std::string rp = RelPrefix(wbroot);
  for (int i = 1; i <= book.SheetCount(); ++i) {
    const Sheet& sh = book.GetSheet(i);
    const std::string& rid = sheet_rids[static_cast<size_t>(i - 1)];
    pugi::xml_node n = sheets.append_child((wpre + "sheet").c_str());
    n.append_attribute("name") = sh.Name().c_str();
    auto f = ids.find(rid);
    // A new sheet takes the number after the highest seen: with ids 1 and 4 read, the first new
    // sheet gets 5 and the next 6.
    n.append_attribute("sheetId") = f != ids.end() ? f->second : ++max_id;
    if (sh.GetVisibility() == Visibility::Hidden) n.append_attribute("state") = "hidden";
    if (sh.GetVisibility() == Visibility::VeryHidden) n.append_attribute("state") = "veryHidden";
    n.append_attribute((rp + "id").c_str()) = rid.c_str();
  }
  pugi::xml_node views = Child(wbroot, "bookViews");
  // The schema puts bookViews ahead of sheets, so it is inserted there and not appended.
  if (!views) views = wbroot.insert_child_before((wpre + "bookViews").c_str(), sheets);
  pugi::xml_node view = Child(views, "workbookView");
  if (!view) view = views.append_child((wpre + "workbookView").c_str());
  view.remove_attribute("activeTab");
  // Dropped because the sheet it pointed at may have moved; the tab bar then starts from the first
  // sheet.
  view.remove_attribute("firstSheet");
  view.append_attribute("activeTab") = book.ActiveSheet() - 1;
  // Without this attribute date serials are read in the 1900 system, so the numbers WriteCell
  // stores have to be in that system.
  if (pugi::xml_node pr = Child(wbroot, "workbookPr")) pr.remove_attribute("date1904");
  RemoveElement(wbroot, "definedNames");
  if (!book.Names().empty()) {
    // The names must follow the sheets and, where present, functionGroups and externalReferences.
    // The loop goes through these in schema order and ends on the last one found.
    pugi::xml_node after = sheets;
    for (const char* n : {"functionGroups", "externalReferences"}) {
      if (pugi::xml_node x = Child(wbroot, n)) after = x;
    }
    pugi::xml_node dn = wbroot.insert_child_after((wpre + "definedNames").c_str(), after);
    for (const DefinedName& d : book.Names()) {
      pugi::xml_node n = dn.append_child((wpre + "definedName").c_str());
      n.append_attribute("name") = d.name.c_str();
      // The model counts sheets from 1 and uses 0 for a name valid in the whole workbook; the file
      // counts from 0. A name local to the second sheet gets localSheetId 1.
      if (d.local_sheet > 0) n.append_attribute("localSheetId") = d.local_sheet - 1;
      if (d.hidden) n.append_attribute("hidden") = 1;
      n.text().set(d.refers_to.c_str());
    }
  }
  if (any_formula) {
    pugi::xml_node calc = Child(wbroot, "calcPr");
    if (!calc) {
      // The schema places calcPr after the defined names, which is why they are written first.
      pugi::xml_node after = Child(wbroot, "definedNames") ? Child(wbroot, "definedNames") : sheets;
      calc = wbroot.insert_child_after((wpre + "calcPr").c_str(), after);
    }
    calc.remove_attribute("fullCalcOnLoad");
    calc.append_attribute("fullCalcOnLoad") = 1;
  }
}

// Every part as read, replaced where rewritten, then the new ones.
std::vector<std::pair<std::string, std::string>> AllParts(Package& p, SaveState& s) {
  std::vector<std::pair<std::string, std::string>> all;
  std::set<std::string> written;
  // Points into s.out, which must not grow while the map is in use.
  std::map<std::string, std::string*> fresh;
  for (auto& e : s.out) fresh[e.first] = &e.second;
  for (auto& e : p.entries) {
    if (s.dropped.count(e.first)) continue;
    auto f = fresh.find(e.first);
    all.emplace_back(e.first, f != fresh.end() ? *f->second : std::move(e.second));
    written.insert(e.first);
  }
  for (auto& e : s.out) {
    if (!written.count(e.first)) {
      all.emplace_back(e.first, std::move(e.second));
      written.insert(e.first);
    }
  }
  return all;
}

}  // namespace

// Writes the sheets first, then the parts that depend on them, and packs everything at the end.
// The book must hold a package, from which the untouched parts are copied.
std::string XlsxIo::Save(const Workbook& book) {
  // Work on a copy of the package so that saving twice gives the same file.
  const Package& orig = *XlsxIo::Pkg(book);
  Package p;
  CopyPackage(orig, p);
  SaveState s;
  SharedStrings sst;
  std::vector<std::string> sheet_rids;
  for (int i = 1; i <= book.SheetCount(); ++i) {
    const Sheet& sheet = book.GetSheet(i);
    // Lives for one pass only; WriteSheet has turned it into text in s.out before it goes away.
    SheetXml sp;
    sheet_rids.push_back(SheetPartFor(orig, p, s, sheet, sp));
    WriteSheet(book, p, s, sp, sheet, i, sst);
  }
  WriteSharedStrings(p, s, sst);
  DropCalcChain(p, s);
  WriteWorkbookPart(book, p, sheet_rids, AnyFormula(book));
  WriteStyles(p, book.Styles());
  s.out.emplace_back(p.styles_path, Serialize(p.styles));
  s.out.emplace_back(p.wb_path, Serialize(p.workbook));
  // The relationships and the content types are serialized after the other steps because new
  // sheets, drawings, shared strings and the dropped calculation chain all edit them.
  s.out.emplace_back(RelsPathOf(p.wb_path), Serialize(p.wb_rels));
  s.out.emplace_back("[Content_Types].xml", Serialize(p.content_types));
  return ZipPackage(AllParts(p, s));
}

// Changes the package kept with the book and not a copy, so the shifted ranges are what each later
// save starts from. A sheet that was not read from a file has no such ranges and is skipped.
void XlsxIo::InsertRows(Workbook& book, Sheet& sheet, int row, int count) {
  int part = XlsxIo::SheetPart(sheet);
  if (part < 0 || !XlsxIo::Pkg(book)) return;
  SheetXml& sp = *XlsxIo::Pkg(book)->sheets[static_cast<size_t>(part)];
  pugi::xml_node root = sp.doc.document_element();
  // Ranges kept in parts the model does not hold.
  auto shift_list = [&](pugi::xml_attribute a) {
    if (!a) return;
    std::string v = a.value(), out;
    // One attribute can list several ranges separated by blanks. "A1:A5 C3" is shifted as "A1:A5"
    // and then "C3", and the results are joined again with single blanks.
    std::stringstream ss(v);
    std::string item;
    while (ss >> item) {
      if (!out.empty()) out += ' ';
      out += ShiftFormulaRows(item, sheet.Name(), true, row, count);
    }
    a.set_value(out.c_str());
  };
  ForChildren(root, "conditionalFormatting", [&](pugi::xml_node n) { shift_list(n.attribute("sqref")); });
  ForChildren(Child(root, "dataValidations"), "dataValidation", [&](pugi::xml_node n) { shift_list(n.attribute("sqref")); });
  ForChildren(Child(root, "hyperlinks"), "hyperlink", [&](pugi::xml_node n) { shift_list(n.attribute("ref")); });
  if (pugi::xml_node af = Child(root, "autoFilter")) shift_list(af.attribute("ref"));
}

}  // namespace workbook
