// The style sheet of an .xlsx package: fonts, fills, borders, number formats
// and cell formats read into the model's style table, and the table written
// back so that entries the model did not change stay exactly as read.
#include <cstdio>
#include <cstdlib>

#include "platform/workbook/detail/XlsxParts.h"

namespace workbook::xlsx {

namespace {

// Takes the first of rgb, theme and indexed that is present, in that order, and gives a default
// Color for a missing node. The tint is read apart from that choice, so it can modify whichever
// kind was found.
Color ReadColor(pugi::xml_node n) {
  Color c;
  if (!n) return c;
  if (pugi::xml_attribute a = n.attribute("rgb")) {
    c.kind = Color::Kind::Rgb;
    // The mask drops the alpha byte: "FF336699" parses to 0xFF336699 and is kept as 0x336699.
    // WriteColor puts FF back in front, so an opaque colour comes out as it went in.
    c.rgb = static_cast<uint32_t>(std::strtoul(a.value(), nullptr, 16)) & 0xFFFFFF;
  } else if (pugi::xml_attribute t = n.attribute("theme")) {
    c.kind = Color::Kind::Theme;
    c.theme = t.as_int();
  } else if (pugi::xml_attribute i = n.attribute("indexed")) {
    c.kind = Color::Kind::Indexed;
    c.indexed = i.as_int();
  }
  c.tint = AttrDouble(n.attribute("tint"));
  return c;
}

void WriteColor(pugi::xml_node parent, const char* name, const Color& c) {
  // An automatic colour without tint has nothing to store, so its element is left out altogether.
  // With a tint the element is needed to carry it.
  if (c.kind == Color::Kind::Auto && c.tint == 0) return;
  pugi::xml_node n = parent.append_child(name);
  char buf[16];
  switch (c.kind) {
    case Color::Kind::Auto: n.append_attribute("auto") = "1"; break;
    case Color::Kind::Rgb:
      std::snprintf(buf, sizeof buf, "FF%06X", c.rgb & 0xFFFFFF);
      n.append_attribute("rgb") = buf;
      break;
    case Color::Kind::Theme: n.append_attribute("theme") = c.theme; break;
    case Color::Kind::Indexed: n.append_attribute("indexed") = c.indexed; break;
  }
  if (c.tint != 0) SetDouble(n.append_attribute("tint"), c.tint);
}

// A name's position is its LineStyle value: ReadLine casts the index to the enum and BuildBorder
// indexes with the enum. Reordering either side alone changes line styles silently, and a longer
// table needs the bound of 14 in ReadLine raised too.
const char* const kLineNames[] = {"none", "thin", "medium", "dashed", "dotted", "thick", "double", "hair",
                                  "mediumDashed", "dashDot", "mediumDashDot", "dashDotDot",
                                  "mediumDashDotDot", "slantDashDot"};
// These two tables are tied to HAlign and VAlign by position in the same way, with the loop bounds
// 8 and 5 in ReadStyles. "center" is index 2 here but index 1 in the vertical table.
const char* const kHNames[] = {"general", "left", "center", "right", "fill", "justify", "centerContinuous", "distributed"};
const char* const kVNames[] = {"top", "center", "bottom", "justify", "distributed"};

// A missing side, or a style name that is not in the table, keeps the default style of BorderLine.
// In the second case the colour is still read.
BorderLine ReadLine(pugi::xml_node n) {
  BorderLine l;
  if (!n) return l;
  std::string s = n.attribute("style").value();
  for (int i = 0; i < 14; ++i) {
    if (s == kLineNames[i]) l.style = static_cast<LineStyle>(i);
  }
  l.color = ReadColor(Child(n, "color"));
  return l;
}

}  // namespace

// Fills the table by position: the n-th element of each list becomes entry n, because cell formats
// refer to fonts, fills and borders by index and cells refer to cell formats the same way. Nothing
// may be skipped or merged here, or later indexes would point at the wrong entry.
void ReadStyles(Package& p, StyleTable& st) {
  pugi::xml_node root = p.styles.document_element();
  st = StyleTable{};
  // The lists have to start empty whatever a fresh StyleTable holds, since an entry already
  // present would shift the file's indexes.
  st.fonts.clear();
  st.fills.clear();
  st.borders.clear();
  st.styles.clear();
  ForChildren(Child(root, "numFmts"), "numFmt", [&](pugi::xml_node n) {
    st.custom_formats[n.attribute("numFmtId").as_int()] = n.attribute("formatCode").value();
  });
  ForChildren(Child(root, "fonts"), "font", [&](pugi::xml_node n) {
    Font f;
    pugi::xml_node name = Child(n, "name");
    // Rich text runs name their font with rFont where the style sheet uses name, so either tag is
    // accepted.
    if (!name) name = Child(n, "rFont");
    if (name) f.name = name.attribute("val").value();
    f.size = ParseDouble(Child(n, "sz").attribute("val").value(), 11);
    // A bare tag means on: the element <b/> has no val attribute, so ParseBool gets true as its
    // fallback. A tag that is absent means off.
    auto flag = [&](const char* tag) {
      pugi::xml_node b = Child(n, tag);
      return b && ParseBool(b.attribute("val"), true);
    };
    f.bold = flag("b");
    f.italic = flag("i");
    f.strike = flag("strike");
    if (pugi::xml_node u = Child(n, "u")) {
      std::string v = u.attribute("val").value();
      // An underline element without val yields an empty string and so counts as single, as does
      // "singleAccounting". The accounting variants are folded into the plain ones.
      f.underline = v == "double" || v == "doubleAccounting" ? Underline::Double
                    : v == "none"                            ? Underline::None
                                                             : Underline::Single;
    }
    f.color = ReadColor(Child(n, "color"));
    st.fonts.push_back(f);
  });
  ForChildren(Child(root, "fills"), "fill", [&](pugi::xml_node n) {
    Fill f;
    if (pugi::xml_node pf = Child(n, "patternFill")) {
      f.pattern = pf.attribute("patternType") ? pf.attribute("patternType").value() : "none";
      f.fg = ReadColor(Child(pf, "fgColor"));
      f.bg = ReadColor(Child(pf, "bgColor"));
    } else if (pugi::xml_node gf = Child(n, "gradientFill")) {
      // Printed as its first stop's colour.
      f.pattern = "solid";
      pugi::xml_node stop = Child(gf, "stop");
      f.fg = ReadColor(Child(stop, "color"));
    }
    st.fills.push_back(f);
  });
  ForChildren(Child(root, "borders"), "border", [&](pugi::xml_node n) {
    Border b;
    // Some files name the sides start and end instead of left and right; the left and right names
    // win when both are there.
    b.left = ReadLine(Child(n, "left") ? Child(n, "left") : Child(n, "start"));
    b.right = ReadLine(Child(n, "right") ? Child(n, "right") : Child(n, "end"));
    b.top = ReadLine(Child(n, "top"));
    b.bottom = ReadLine(Child(n, "bottom"));
    st.borders.push_back(b);
  });
  // Only the xf elements under cellXfs are taken. Those under cellStyleXfs form a separate list
  // with its own numbering and must not be mixed in.
  ForChildren(Child(root, "cellXfs"), "xf", [&](pugi::xml_node n) {
    CellStyle s;
    s.num_fmt = n.attribute("numFmtId").as_int();
    s.font = n.attribute("fontId").as_int();
    s.fill = n.attribute("fillId").as_int();
    s.border = n.attribute("borderId").as_int();
    if (pugi::xml_node al = Child(n, "alignment")) {
      std::string h = al.attribute("horizontal").value();
      // An absent or unknown name matches no entry, so the default alignment of CellStyle stays.
      for (int i = 0; i < 8; ++i) {
        if (h == kHNames[i]) s.halign = static_cast<HAlign>(i);
      }
      std::string v = al.attribute("vertical").value();
      for (int i = 0; i < 5; ++i) {
        if (v == kVNames[i]) s.valign = static_cast<VAlign>(i);
      }
      s.wrap = ParseBool(al.attribute("wrapText"), false);
      s.shrink = ParseBool(al.attribute("shrinkToFit"), false);
      s.indent = al.attribute("indent").as_int();
      s.rotation = al.attribute("textRotation").as_int();
    }
    st.styles.push_back(s);
  });
  // Index 0 must exist in each list, since a style without explicit ids refers to entry 0 of the
  // fonts, fills and borders.
  if (st.fonts.empty()) st.fonts.push_back(Font{});
  // Spreadsheet applications treat the first two fills as reserved, so both are supplied and a
  // fill added later lands at index 2.
  if (st.fills.empty()) st.fills = {Fill{}, Fill{"gray125", {}, {}}};
  if (st.borders.empty()) st.borders.push_back(Border{});
  if (st.styles.empty()) st.styles.push_back(CellStyle{});
}

namespace {

// The children follow a fixed order: flags, underline, size, colour, name. A single underline is
// written as a bare element, which ReadStyles reads back as single.
void BuildFont(pugi::xml_node n, const Font& f) {
  if (f.bold) n.append_child("b");
  if (f.italic) n.append_child("i");
  if (f.strike) n.append_child("strike");
  if (f.underline != Underline::None) {
    pugi::xml_node u = n.append_child("u");
    if (f.underline == Underline::Double) u.append_attribute("val") = "double";
  }
  SetDouble(n.append_child("sz").append_attribute("val"), f.size);
  WriteColor(n, "color", f.color);
  n.append_child("name").append_attribute("val") = f.name.c_str();
}

void BuildFill(pugi::xml_node n, const Fill& f) {
  pugi::xml_node pf = n.append_child("patternFill");
  pf.append_attribute("patternType") = f.pattern.c_str();
  WriteColor(pf, "fgColor", f.fg);
  WriteColor(pf, "bgColor", f.bg);
}

// A side without a line still gets its empty element, and its colour is dropped because there is
// nothing to draw with it.
void BuildBorder(pugi::xml_node n, const Border& b) {
  auto line = [&](const char* name, const BorderLine& l) {
    pugi::xml_node e = n.append_child(name);
    if (l.style != LineStyle::None) {
      e.append_attribute("style") = kLineNames[static_cast<int>(l.style)];
      WriteColor(e, "color", l.color);
    }
  };
  line("left", b.left);
  line("right", b.right);
  line("top", b.top);
  line("bottom", b.bottom);
  n.append_child("diagonal");
}

// Index 0 and zero settings are the defaults, so their apply flags are left out. The alignment
// child is made only when some alignment setting differs from a fresh CellStyle, and it then lists
// just the settings that are not the format's own default.
void BuildXf(pugi::xml_node n, const CellStyle& s) {
  n.append_attribute("numFmtId") = s.num_fmt;
  n.append_attribute("fontId") = s.font;
  n.append_attribute("fillId") = s.fill;
  n.append_attribute("borderId") = s.border;
  // A starting value; when SyncList replaces an existing xf it overwrites this with the parent of
  // the old one.
  n.append_attribute("xfId") = 0;
  if (s.num_fmt) n.append_attribute("applyNumberFormat") = 1;
  if (s.font) n.append_attribute("applyFont") = 1;
  if (s.fill) n.append_attribute("applyFill") = 1;
  if (s.border) n.append_attribute("applyBorder") = 1;
  CellStyle d;
  if (s.halign != d.halign || s.valign != d.valign || s.wrap || s.shrink || s.indent || s.rotation) {
    n.append_attribute("applyAlignment") = 1;
    pugi::xml_node al = n.append_child("alignment");
    if (s.halign != HAlign::General) al.append_attribute("horizontal") = kHNames[static_cast<int>(s.halign)];
    if (s.valign != VAlign::Bottom) al.append_attribute("vertical") = kVNames[static_cast<int>(s.valign)];
    if (s.wrap) al.append_attribute("wrapText") = 1;
    if (s.shrink) al.append_attribute("shrinkToFit") = 1;
    if (s.indent) al.append_attribute("indent") = s.indent;
    if (s.rotation) al.append_attribute("textRotation") = s.rotation;
  }
}

// The style list's element, made at its place in the style sheet when absent.
pugi::xml_node StyleList(pugi::xml_node root, const char* local) {
  static const char* const kOrder[] = {"numFmts", "fonts", "fills", "borders", "cellStyleXfs", "cellXfs",
                                       "cellStyles", "dxfs", "tableStyles", "colors", "extLst"};
  if (pugi::xml_node n = Child(root, local)) return n;
  std::string prefix = Prefix(root);
  int my = 0;
  for (int i = 0; i < 11; ++i) {
    if (std::strcmp(kOrder[i], local) == 0) my = i;
  }
  for (pugi::xml_node c = root.first_child(); c; c = c.next_sibling()) {
    for (int i = my + 1; i < 11; ++i) {
      if (std::strcmp(Local(c.name()), kOrder[i]) == 0) return root.insert_child_before((prefix + local).c_str(), c);
    }
  }
  return root.append_child((prefix + local).c_str());
}

// Brings one list of the file in line with the model, touching only entries that differ. With four
// elements read and five entries now, of which entry 2 changed, element 2 is rebuilt in place, a
// fifth is appended and the others keep their markup. Elements past the end of the model's list
// stay.
template <class T, class B>
void SyncList(pugi::xml_node root, const char* list, const char* item, const std::vector<T>& now,
              const std::vector<T>& read, B build) {
  pugi::xml_node l = StyleList(root, list);
  std::string prefix = Prefix(root);
  std::vector<pugi::xml_node> nodes;
  ForChildren(l, item, [&](pugi::xml_node n) { nodes.push_back(n); });
  for (size_t i = 0; i < now.size(); ++i) {
    // Equality with the entry read is not enough: a default that ReadStyles supplied can match and
    // still have no element in the file, so it has to be written.
    if (i < nodes.size() && i < read.size() && now[i] == read[i]) continue;
    // The new element goes in front of the old one, which is removed afterwards, so the position
    // and with it the index stay the same. The handles in nodes remain usable because each is
    // removed only in its own turn.
    pugi::xml_node fresh = i < nodes.size() ? l.insert_child_before((prefix + item).c_str(), nodes[i])
                                            : l.append_child((prefix + item).c_str());
    build(fresh, now[i]);
    if (i < nodes.size()) {
      // Keep what the model does not hold (a style's parent, its protection).
      if (std::strcmp(item, "xf") == 0) {
        if (pugi::xml_attribute x = nodes[i].attribute("xfId")) fresh.attribute("xfId").set_value(x.value());
        // BuildXf has already added any alignment, so appending here keeps protection after it, as
        // the schema wants.
        if (pugi::xml_node prot = Child(nodes[i], "protection")) fresh.append_copy(prot);
      }
      l.remove_child(nodes[i]);
    }
  }
  // Counted from the elements and not from the model, since the file's list can be the longer one.
  int count = 0;
  ForChildren(l, item, [&](pugi::xml_node) { ++count; });
  if (l.attribute("count")) l.attribute("count").set_value(count);
  else l.prepend_attribute("count") = count;
}

}  // namespace

// Compares the model with styles_as_read to find what changed, then edits p.styles in place; the
// caller serializes it. Each list is synchronised on its own, as indexes do not move.
void WriteStyles(Package& p, const StyleTable& st) {
  pugi::xml_node root = p.styles.document_element();
  std::string prefix = Prefix(root);
  const StyleTable& read = p.styles_as_read;
  bool new_formats = false;
  // Looks only for ids that are new or whose code differs. If there are none, the numFmts element
  // is left as it was read.
  for (const auto& [id, code] : st.custom_formats) {
    auto it = read.custom_formats.find(id);
    if (it == read.custom_formats.end() || it->second != code) new_formats = true;
  }
  // Number formats are referred to by id and not by position, so the whole list can be emptied and
  // rebuilt without touching the cell formats.
  if (new_formats) {
    pugi::xml_node l = StyleList(root, "numFmts");
    while (l.first_child()) l.remove_child(l.first_child());
    for (const auto& [id, code] : st.custom_formats) {
      pugi::xml_node n = l.append_child((prefix + "numFmt").c_str());
      n.append_attribute("numFmtId") = id;
      n.append_attribute("formatCode") = code.c_str();
    }
    if (l.attribute("count")) l.attribute("count").set_value(static_cast<int>(st.custom_formats.size()));
    else l.append_attribute("count") = static_cast<int>(st.custom_formats.size());
  }
  SyncList(root, "fonts", "font", st.fonts, read.fonts, BuildFont);
  SyncList(root, "fills", "fill", st.fills, read.fills, BuildFill);
  SyncList(root, "borders", "border", st.borders, read.borders, BuildBorder);
  SyncList(root, "cellXfs", "xf", st.styles, read.styles, BuildXf);
}
}  // namespace workbook::xlsx
