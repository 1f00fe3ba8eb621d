/*
 * Fills a workbook template from data sets: cell tags of the form <#table.field> take values, and
 * rows covered by a name such as __table__ repeat once per record. Each sheet is handled alone:
 * its bands are collected and nested, open tables are rewound, rows outside the bands are filled,
 * then bands are expanded from top to bottom. Tags read whatever record their table stands on, so
 * the tables' cursors are the state that ties the steps together. Expanding moves the rows below,
 * so band positions are kept as template rows plus a running shift.
 */
#include "platform/workbook/TemplateReport.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "core/KVX.Text.h"
#include "platform/workbook/PdfExport.h"

namespace workbook {

namespace {

using kvx::LowerAZ;
using kvx::TrimControls;

// Decides by leading bytes whether binary data is placed as an image or written as text. "BM"
// alone could begin ordinary text, so a bitmap must also pass the length and header checks.
bool IsPicture(const std::string& b) {
  auto starts = [&](std::string_view sig) { return b.size() >= sig.size() && b.compare(0, sig.size(), sig) == 0; };
  // A BMP has its info header's size (12, 40, 108 or 124) at byte 14.
  bool bmp = starts("BM") && b.size() > 26 &&
             (b[14] == 12 || b[14] == 40 || b[14] == 108 || b[14] == 124) && b[15] == 0 && b[16] == 0 && b[17] == 0;
  return starts("\x89PNG") || starts("\xFF\xD8\xFF") || bmp || starts("GIF8");
}

// A band: the table whose records repeat rows first..last of its sheet.
struct Band {
  std::string name;
  dac::TDataSet* table = nullptr;
  int first = 0, last = 0;  // rows in the template
  std::vector<Band> children;
  // Both ends count: rows 5 to 7 give 3.
  int Height() const { return last - first + 1; }
};

class Filler {
 public:
  Filler(const std::map<std::string, dac::TDataSet*>& tables, Workbook& book, Sheet& sheet)
      : tables_(tables), book_(book), sheet_(sheet) {}

  // Lower-cases the name to match the keys AddTable stores. An unknown name raises ETemplateError,
  // with `where` telling the template's author which tag or band is at fault.
  dac::TDataSet* Table(std::string_view name, std::string_view where) const {
    auto it = tables_.find(LowerAZ(TrimControls(name)));
    if (it == tables_.end())
      throw ETemplateError("The template names the table '" + std::string(TrimControls(name)) + "' in " +
                           std::string(where) + ", and the report has no such table");
    return it->second;
  }

  // Fills the tags of one row from the tables' current records.
  void FillRow(int row) {
    auto rit = sheet_.Rows().find(row);
    if (rit == sheet_.Rows().end()) return;
    std::vector<int> cols;
    // Columns are gathered first because FillCell writes to the very cells this loop walks.
    for (const auto& [c, cell] : rit->second.cells)
      if (cell.type == CellType::Text && cell.text.find("<#") != std::string::npos) cols.push_back(c);
    for (int c : cols) FillCell(row, c);
  }

  // Repeats the band (its pristine rows now at `pos`) once per record; answers
  // the rows it takes afterwards.
  int Expand(const Band& band, int pos) {
    dac::TDataSet* t = band.table;
    const int k = band.Height();
    // Counted at each call, so a nested band sees its table as it stands for the outer band's
    // current record. A closed table counts as empty and its rows are deleted, nested bands
    // included.
    const int n = t->Active() ? t->RecordCount() : 0;
    if (n == 0) {
      sheet_.DeleteRows(pos, k);
      return 0;
    }
    if (n > 1) {
      // All copies are made before anything is filled, while the tags are still there to copy.
      // With pos 5, k 2 and n 3, four rows go in at row 7 and the copies land on rows 7-8 and
      // 9-10.
      sheet_.InsertRows(pos + k, k * (n - 1));
      // Copied out first, since adding to Images() while walking it could invalidate the loop.
      std::vector<Image> pictures;
      for (const Image& img : sheet_.Images())
        if (img.from_row >= pos && img.from_row < pos + k) pictures.push_back(img);
      for (int i = 1; i < n; ++i) {
        for (int j = 0; j < k; ++j) sheet_.CopyRow(pos + j, pos + i * k + j);
        for (Image img : pictures) {
          img.from_row += i * k;
          if (img.two_cell) img.to_row += i * k;
          img.anchor_index = -1;
          sheet_.Images().push_back(std::move(img));
        }
      }
    }
    // Rows of this band that belong to no nested band, as offsets.
    std::vector<int> own;
    // Nested rows are left out because filling them here would use up their tags before the child
    // band could repeat them.
    for (int off = 0; off < k; ++off) {
      int r = band.first + off;
      bool nested = std::any_of(band.children.begin(), band.children.end(),
                                [&](const Band& b) { return r >= b.first && r <= b.last; });
      if (!nested) own.push_back(off);
    }
    t->First();
    int cur = pos;
    for (int i = 0; i < n && !t->Eof(); ++i) {
      // Own rows come before the children: the offsets hold only until a child inserts or deletes
      // rows within this copy.
      for (int off : own) FillRow(cur + off);
      int shift = 0;
      for (const Band& child : band.children) {
        int h = Expand(child, cur + (child.first - band.first) + shift);
        // A child of 1 row with 3 records returns 3, so later children start 2 rows lower and a
        // 4-row band takes 6. A child without records returns 0 and pulls what follows up by 1.
        shift += h - child.Height();
      }
      cur += k + shift;
      t->Next();
    }
    return cur - pos;
  }

 private:
  // A tag's table and field; the field is null for a closed table.
  struct Resolved {
    dac::TDataSet* table = nullptr;
    dac::TField* field = nullptr;
  };

  // Callers pass only bodies that contain a dot. The answer is cached under the lower-cased body,
  // so repeated rows look up a tag once; it holds pointers, not values, and so stays right as the
  // record moves.
  Resolved Resolve(std::string_view body) {
    std::string key = LowerAZ(body);
    auto it = cache_.find(key);
    if (it != cache_.end()) return it->second;
    size_t dot = body.find('.');
    std::string_view tname = body.substr(0, dot);
    std::string_view fname = TrimControls(body.substr(dot + 1));
    Resolved r;
    r.table = Table(tname, "the tag <#" + std::string(body) + ">");
    if (r.table->Active()) {
      r.field = r.table->FindField(fname);
      if (!r.field)
        throw ETemplateError("The template names the field '" + std::string(fname) + "' of the table '" +
                             std::string(TrimControls(tname)) + "', which has no such field");
    }
    cache_[key] = r;
    return r;
  }

  const dac::TValue& ValueOf(const Resolved& r) {
    // Static because the function returns a reference, which must outlive the call.
    static const dac::TValue kNull = dac::TValue::Null();
    if (!r.field || !r.table->Active() || r.table->IsEmpty()) return kNull;
    return r.field->Value();
  }

  void FillCell(int row, int col) {
    const Cell* cell = sheet_.FindCell(row, col);
    if (!cell) return;
    // A copy, because writing the cell would change the text still being parsed.
    const std::string text = cell->text;
    // A tag alone: the cell takes the value itself.
    size_t open = text.find("<#");
    // The first '>' must be the last character. "<#orders.total>" has 15 characters, so the 12
    // from position 2 are the body. Going through PutValue keeps a number or date typed; a tag
    // amid other text becomes part of a string.
    if (open == 0 && text.find('>') == text.size() - 1 && text.find('.') != std::string::npos &&
        text.find("<#", 2) == std::string::npos) {
      Resolved r = Resolve(std::string_view(text).substr(2, text.size() - 3));
      PutValue(row, col, ValueOf(r));
      return;
    }
    std::string out;
    size_t pos = 0;
    // With a.b holding 7, "Nr <#a.b>, <#c>" becomes "Nr 7, <#c>": a tag without a dot is kept as
    // written. An unclosed tag ends the loop, and the final append copies it unchanged from `pos`.
    while (open != std::string::npos) {
      size_t close = text.find('>', open + 2);
      if (close == std::string::npos) break;
      std::string_view body = std::string_view(text).substr(open + 2, close - open - 2);
      if (body.find('.') == std::string_view::npos) {
        out.append(text, pos, close + 1 - pos);
      } else {
        out.append(text, pos, open - pos);
        const dac::TValue& v = ValueOf(Resolve(body));
        if (!v.IsEmpty()) out += v.AsString();
      }
      pos = close + 1;
      open = text.find("<#", pos);
    }
    out.append(text, pos, std::string::npos);
    sheet_.SetText(row, col, out);
  }

  void PutValue(int row, int col, const dac::TValue& v) {
    switch (v.Kind()) {
      case dac::TValueKind::Unassigned:
      // Clearing removes the tag, which would otherwise stay visible in the cell.
      case dac::TValueKind::Null: sheet_.ClearValue(row, col); break;
      case dac::TValueKind::Text: sheet_.SetText(row, col, *v.Get<std::string>()); break;
      case dac::TValueKind::Integer:
      case dac::TValueKind::Decimal:
      case dac::TValueKind::Float: sheet_.SetNumber(row, col, v.AsFloat()); break;
      case dac::TValueKind::DateTime: sheet_.SetDateTime(row, col, v.AsDateTime()); break;
      case dac::TValueKind::Boolean: sheet_.SetBoolean(row, col, v.AsBoolean()); break;
      case dac::TValueKind::Bytes: {
        const std::string& b = v.Get<dac::TBytes>()->data;
        if (IsPicture(b)) {
          sheet_.ClearValue(row, col);
          PlacePicture(row, col, b);
        } else {
          sheet_.SetText(row, col, b);
        }
        break;
      }
    }
  }

  // The picture covers the cell, or the merged range it begins.
  void PlacePicture(int row, int col, const std::string& bytes) {
    CellRange area{row, col, row, col};
    if (const CellRange* m = sheet_.MergedRangeAt(row, col)) area = *m;
    // The size is the sum over the area's columns and rows, so the picture is given the area's
    // proportions, not its own.
    double w = 0, h = 0;
    for (int c = area.first_col; c <= area.last_col; ++c)
      w += ColumnWidthPoints(sheet_.ColumnWidth(c), book_.StandardFont());
    for (int r = area.first_row; r <= area.last_row; ++r) h += sheet_.RowHeight(r);
    sheet_.AddImage(bytes, area.first_row, area.first_col, w, h);
  }

  const std::map<std::string, dac::TDataSet*>& tables_;
  Workbook& book_;
  Sheet& sheet_;
  std::unordered_map<std::string, Resolved> cache_;
};

// "__table__" -> "table"; nullopt for any other name.
std::optional<std::string> BandTable(const std::string& name) {
  // Five is the shortest usable length: "__a__" gives "a", while "____" would give an empty table
  // name.
  if (name.size() < 5 || name.compare(0, 2, "__") != 0 || name.compare(name.size() - 2, 2, "__") != 0)
    return std::nullopt;
  return name.substr(2, name.size() - 4);
}

// Real reports nest a few bands (master, detail, its detail); a template
// from outside that nests them without end must not exhaust the stack of
// the walks that fill them.
constexpr int kMaxBandNesting = 64;

// Puts a band into the innermost one that contains it. Outer bands must arrive first: an inner
// band already in the list would make its outer one fail as an overlap. `depth` is the level of
// `into`, counted from 1, so level 64 is accepted and a band inside it is refused.
void Nest(std::vector<Band>& into, Band band, int depth = 1) {
  for (Band& b : into) {
    if (band.first >= b.first && band.last <= b.last) {
      if (band.first == b.first && band.last == b.last)
        throw ETemplateError("The bands '" + b.name + "' and '" + band.name + "' cover the same rows");
      if (depth >= kMaxBandNesting)
        throw ETemplateError("The band '" + band.name + "' lies within " + std::to_string(depth) +
                             " others; bands nest at most " + std::to_string(kMaxBandNesting) + " deep");
      Nest(b.children, std::move(band), depth + 1);
      return;
    }
    // Reached only when the new band is not contained, so any shared row is a partial overlap, as
    // with rows 5-8 and 7-10.
    if (band.first <= b.last && band.last >= b.first)
      throw ETemplateError("The bands '" + b.name + "' and '" + band.name + "' overlap");
  }
  into.push_back(std::move(band));
}

}  // namespace

// Only the pointer is kept, so the data set must live until Run is done. Adding the same name
// again, in any letter case, replaces the earlier table.
void TemplateReport::AddTable(const std::string& name, dac::TDataSet* table) { tables_[LowerAZ(name)] = table; }

void TemplateReport::Run(Workbook& book) {
  std::vector<std::string> band_names;
  for (int s = 1; s <= book.SheetCount(); ++s) {
    Sheet& sheet = book.GetSheet(s);
    Filler filler(tables_, book, sheet);
    // The sheet's bands, widest first so that nesting finds its outer band.
    std::vector<Band> flat;
    for (const DefinedName& n : book.Names()) {
      auto table = BandTable(n.name);
      if (!table) continue;
      auto range = book.FindName(n.name, n.local_sheet);
      // Names that give no range, or one on another sheet, are passed over before their table is
      // looked up.
      if (!range || range->sheet != s) continue;
      Band b;
      b.name = n.name;
      b.table = filler.Table(*table, "the band " + n.name);
      b.first = range->range.first_row;
      b.last = range->range.last_row;
      flat.push_back(std::move(b));
      band_names.push_back(n.name);
    }
    // On equal first rows the taller band goes first: 5-12 comes before 5-6, as Nest requires.
    std::stable_sort(flat.begin(), flat.end(), [](const Band& a, const Band& b) {
      return a.first != b.first ? a.first < b.first : a.Height() > b.Height();
    });
    std::vector<Band> bands;
    for (Band& b : flat) Nest(bands, std::move(b));

    // Bands of an earlier sheet leave their tables moved on; rewinding makes tags outside bands
    // show the first record.
    for (auto& [name, t] : tables_)
      if (t->Active()) t->First();
    std::vector<int> rows;
    for (const auto& row : sheet.Rows()) {
      const int r = row.first;
      bool in_band = std::any_of(bands.begin(), bands.end(), [&](const Band& b) { return r >= b.first && r <= b.last; });
      if (!in_band) rows.push_back(r);
    }
    // Done before any band expands, while the collected row numbers are still the template's.
    for (int r : rows) filler.FillRow(r);
    int shift = 0;
    for (const Band& b : bands) {
      int h = filler.Expand(b, b.first + shift);
      // If a one-row band at row 3 grows to 4 rows, the shift is 3 and a band at template row 10
      // is expanded at row 13.
      shift += h - b.Height();
    }
  }
  // Band names go only after the last sheet, since every sheet's pass reads them. Names never used
  // as a band stay.
  auto& names = book.Names();
  names.erase(std::remove_if(names.begin(), names.end(),
                             [&](const DefinedName& n) {
                               return std::find(band_names.begin(), band_names.end(), n.name) != band_names.end();
                             }),
              names.end());
}

// An ETemplateError from the filling passes through to the caller, and no bytes are produced.
std::string TemplateReport::Run(const std::string& template_bytes) {
  auto book = Workbook::OpenXlsxBytes(template_bytes, "template");
  Run(*book);
  return book->SaveToBytes();
}

}  // namespace workbook
