// .xlsx packages: reading them into the workbook model and writing the model
// back. A package read from a file is kept whole; saving rewrites only the
// parts the model holds (workbook, styles, shared strings, sheets and their
// drawings) and copies every other part as it was read.
#include <zip.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <pugixml.hpp>
#include <set>
#include <sstream>

#include "platform/workbook/WorkbookIo.h"

namespace workbook {

namespace {

const char* const kNsMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
const char* const kNsRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
const char* const kNsPkgRel = "http://schemas.openxmlformats.org/package/2006/relationships";
const char* const kNsDrawing = "http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing";
const char* const kNsA = "http://schemas.openxmlformats.org/drawingml/2006/main";
const std::string kRelBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
const char* const kCtWorksheet = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
const char* const kCtDrawing = "application/vnd.openxmlformats-officedocument.drawing+xml";
const char* const kCtSharedStrings = "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";

}  // namespace

struct SheetXml {
  std::string path;  // "xl/worksheets/sheet1.xml"
  pugi::xml_document doc;
  pugi::xml_document rels;
  bool has_rels = false;
  std::string drawing_path;
  pugi::xml_document drawing;
  pugi::xml_document drawing_rels;
  bool has_drawing_rels = false;
};

struct Package {
  std::vector<std::pair<std::string, std::string>> entries;  // every part as read
  std::string wb_path = "xl/workbook.xml";
  pugi::xml_document workbook, wb_rels, content_types, styles;
  std::string styles_path = "xl/styles.xml";
  StyleTable styles_as_read;
  std::vector<std::unique_ptr<SheetXml>> sheets;
  std::vector<std::string> sheet_rids;  // workbook relationship of each sheet part
};

namespace {

// --- Small helpers -------------------------------------------------------

const char* Local(const char* name) {
  const char* c = std::strchr(name, ':');
  return c ? c + 1 : name;
}

pugi::xml_node Child(pugi::xml_node n, const char* local) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && std::strcmp(Local(c.name()), local) == 0) return c;
  }
  return {};
}

template <class F>
void ForChildren(pugi::xml_node n, const char* local, F f) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && std::strcmp(Local(c.name()), local) == 0) f(c);
  }
}

// The attribute whatever its prefix ("r:id" found as "id" in the relationship namespace).
pugi::xml_attribute AttrLocal(pugi::xml_node n, const char* local) {
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
    if (std::strcmp(Local(a.name()), local) == 0 && std::strchr(a.name(), ':')) return a;
  }
  return {};
}

std::string Prefix(pugi::xml_node n) {
  const char* c = std::strchr(n.name(), ':');
  return c ? std::string(n.name(), c) + ":" : "";
}

// The prefix a document's root declares for a namespace ("" for the default,
// nullopt when not declared).
std::optional<std::string> PrefixFor(pugi::xml_node root, const char* ns) {
  for (pugi::xml_attribute a = root.first_attribute(); a; a = a.next_attribute()) {
    if (std::strcmp(a.value(), ns) != 0) continue;
    if (std::strcmp(a.name(), "xmlns") == 0) return std::string();
    if (std::strncmp(a.name(), "xmlns:", 6) == 0) return std::string(a.name() + 6) + ":";
  }
  return std::nullopt;
}

std::string RelPrefix(pugi::xml_node root) {
  auto p = PrefixFor(root, kNsRel);
  if (p) return *p;
  root.append_attribute("xmlns:r") = kNsRel;
  return "r:";
}

std::string Dir(const std::string& path) {
  size_t s = path.rfind('/');
  return s == std::string::npos ? "" : path.substr(0, s + 1);
}

std::string RelsPathOf(const std::string& part) {
  return Dir(part) + "_rels/" + part.substr(Dir(part).size()) + ".rels";
}

std::string ResolveTarget(const std::string& base_dir, const std::string& target) {
  if (!target.empty() && target[0] == '/') return target.substr(1);
  std::vector<std::string> parts;
  std::string all = base_dir + target;
  std::stringstream ss(all);
  std::string seg;
  while (std::getline(ss, seg, '/')) {
    if (seg.empty() || seg == ".") continue;
    if (seg == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(seg);
    }
  }
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? "/" : "") + parts[i];
  return out;
}

// A target for a relationship of `from_part` pointing at `to_part`.
std::string RelativeTarget(const std::string& from_part, const std::string& to_part) {
  std::string from_dir = Dir(from_part);
  std::string common;
  size_t i = 0;
  while (i < from_dir.size() && i < to_part.size() && from_dir[i] == to_part[i]) ++i;
  size_t cut = from_dir.rfind('/', i ? i - 1 : 0);
  cut = (i == 0 || cut == std::string::npos) ? 0 : cut + 1;
  if (i == from_dir.size()) cut = from_dir.size();
  std::string up;
  for (size_t k = cut; k < from_dir.size(); ++k) {
    if (from_dir[k] == '/') up += "../";
  }
  return up + to_part.substr(cut);
}

const std::string* FindEntry(const Package& p, const std::string& name) {
  for (const auto& e : p.entries) {
    if (e.first == name) return &e.second;
  }
  return nullptr;
}

void ParseXml(pugi::xml_document& doc, const std::string& bytes, const std::string& part, const std::string& file) {
  pugi::xml_parse_result r = doc.load_buffer(bytes.data(), bytes.size(), pugi::parse_default | pugi::parse_ws_pcdata_single);
  if (!r) throw WorkbookError("the workbook " + file + " has a damaged part " + part + ": " + r.description());
}

std::string RelTarget(pugi::xml_node rels_root, const std::string& id) {
  for (pugi::xml_node r : rels_root.children()) {
    if (id == r.attribute("Id").value()) return r.attribute("Target").value();
  }
  return "";
}

std::string RelOfType(pugi::xml_node rels_root, const std::string& type_suffix) {
  for (pugi::xml_node r : rels_root.children()) {
    std::string t = r.attribute("Type").value();
    if (t.size() >= type_suffix.size() && t.compare(t.size() - type_suffix.size(), type_suffix.size(), type_suffix) == 0 &&
        t[t.size() - type_suffix.size() - 1] == '/') {
      return r.attribute("Target").value();
    }
  }
  return "";
}

std::string NewRelId(pugi::xml_node rels_root) {
  std::set<std::string> used;
  for (pugi::xml_node r : rels_root.children()) used.insert(r.attribute("Id").value());
  for (int i = 1;; ++i) {
    std::string id = "rId" + std::to_string(i);
    if (!used.count(id)) return id;
  }
}

std::string AddRel(pugi::xml_node rels_root, const std::string& type, const std::string& target) {
  std::string id = NewRelId(rels_root);
  pugi::xml_node r = rels_root.append_child("Relationship");
  r.append_attribute("Id") = id.c_str();
  r.append_attribute("Type") = (kRelBase + type).c_str();
  r.append_attribute("Target") = target.c_str();
  return id;
}

void InitRels(pugi::xml_document& doc) {
  doc.reset();
  auto decl = doc.append_child(pugi::node_declaration);
  decl.append_attribute("version") = "1.0";
  decl.append_attribute("encoding") = "UTF-8";
  decl.append_attribute("standalone") = "yes";
  doc.append_child("Relationships").append_attribute("xmlns") = kNsPkgRel;
}

double ParseDouble(const char* s, double dflt) {
  if (!s || !*s) return dflt;
  char* end = nullptr;
  double v = std::strtod(s, &end);
  return end == s ? dflt : v;
}

bool ParseBool(pugi::xml_attribute a, bool dflt) {
  if (!a) return dflt;
  std::string v = a.value();
  return v == "1" || v == "true";
}

// Control characters are kept in the file as "_xHHHH_".
std::string DecodeEscapes(std::string s) {
  if (s.find("_x") == std::string::npos) return s;
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '_' && i + 6 < s.size() && s[i + 1] == 'x' && s[i + 6] == '_' &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2])) && std::isxdigit(static_cast<unsigned char>(s[i + 3])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 4])) && std::isxdigit(static_cast<unsigned char>(s[i + 5]))) {
      unsigned cp = static_cast<unsigned>(std::strtoul(s.substr(i + 2, 4).c_str(), nullptr, 16));
      if (cp < 0x80) {
        out += static_cast<char>(cp);
      } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
      } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
      }
      i += 6;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::string EncodeEscapes(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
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

void SetText(pugi::xml_node t, const std::string& text) {
  std::string enc = EncodeEscapes(text);
  t.text().set(enc.c_str());
  if (!text.empty() && (std::isspace(static_cast<unsigned char>(text.front())) ||
                        std::isspace(static_cast<unsigned char>(text.back())))) {
    t.append_attribute("xml:space") = "preserve";
  }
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

void StripPrefixes(pugi::xml_node n) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (std::strchr(c.name(), ':')) {
      // A copy: the local name lies inside the buffer set_name writes to.
      const std::string local = Local(c.name());
      c.set_name(local.c_str());
    }
    StripPrefixes(c);
  }
}

// --- Styles --------------------------------------------------------------

Color ReadColor(pugi::xml_node n) {
  Color c;
  if (!n) return c;
  if (pugi::xml_attribute a = n.attribute("rgb")) {
    c.kind = Color::Kind::Rgb;
    c.rgb = static_cast<uint32_t>(std::strtoul(a.value(), nullptr, 16)) & 0xFFFFFF;
  } else if (pugi::xml_attribute t = n.attribute("theme")) {
    c.kind = Color::Kind::Theme;
    c.theme = t.as_int();
  } else if (pugi::xml_attribute i = n.attribute("indexed")) {
    c.kind = Color::Kind::Indexed;
    c.indexed = i.as_int();
  }
  c.tint = n.attribute("tint").as_double(0);
  return c;
}

void WriteColor(pugi::xml_node parent, const char* name, const Color& c) {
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
  if (c.tint != 0) n.append_attribute("tint") = c.tint;
}

const char* const kLineNames[] = {"none", "thin", "medium", "dashed", "dotted", "thick", "double", "hair",
                                  "mediumDashed", "dashDot", "mediumDashDot", "dashDotDot",
                                  "mediumDashDotDot", "slantDashDot"};
const char* const kHNames[] = {"general", "left", "center", "right", "fill", "justify", "centerContinuous", "distributed"};
const char* const kVNames[] = {"top", "center", "bottom", "justify", "distributed"};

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

void ReadStyles(Package& p, StyleTable& st, const std::string& file) {
  pugi::xml_node root = p.styles.document_element();
  st = StyleTable{};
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
    if (!name) name = Child(n, "rFont");
    if (name) f.name = name.attribute("val").value();
    f.size = ParseDouble(Child(n, "sz").attribute("val").value(), 11);
    auto flag = [&](const char* tag) {
      pugi::xml_node b = Child(n, tag);
      return b && ParseBool(b.attribute("val"), true);
    };
    f.bold = flag("b");
    f.italic = flag("i");
    f.strike = flag("strike");
    if (pugi::xml_node u = Child(n, "u")) {
      std::string v = u.attribute("val").value();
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
    b.left = ReadLine(Child(n, "left") ? Child(n, "left") : Child(n, "start"));
    b.right = ReadLine(Child(n, "right") ? Child(n, "right") : Child(n, "end"));
    b.top = ReadLine(Child(n, "top"));
    b.bottom = ReadLine(Child(n, "bottom"));
    st.borders.push_back(b);
  });
  ForChildren(Child(root, "cellXfs"), "xf", [&](pugi::xml_node n) {
    CellStyle s;
    s.num_fmt = n.attribute("numFmtId").as_int();
    s.font = n.attribute("fontId").as_int();
    s.fill = n.attribute("fillId").as_int();
    s.border = n.attribute("borderId").as_int();
    if (pugi::xml_node al = Child(n, "alignment")) {
      std::string h = al.attribute("horizontal").value();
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
  if (st.fonts.empty()) st.fonts.push_back(Font{});
  if (st.fills.empty()) st.fills = {Fill{}, Fill{"gray125", {}, {}}};
  if (st.borders.empty()) st.borders.push_back(Border{});
  if (st.styles.empty()) st.styles.push_back(CellStyle{});
  (void)file;
}

void BuildFont(pugi::xml_node n, const Font& f) {
  if (f.bold) n.append_child("b");
  if (f.italic) n.append_child("i");
  if (f.strike) n.append_child("strike");
  if (f.underline != Underline::None) {
    pugi::xml_node u = n.append_child("u");
    if (f.underline == Underline::Double) u.append_attribute("val") = "double";
  }
  n.append_child("sz").append_attribute("val") = f.size;
  WriteColor(n, "color", f.color);
  n.append_child("name").append_attribute("val") = f.name.c_str();
}

void BuildFill(pugi::xml_node n, const Fill& f) {
  pugi::xml_node pf = n.append_child("patternFill");
  pf.append_attribute("patternType") = f.pattern.c_str();
  WriteColor(pf, "fgColor", f.fg);
  WriteColor(pf, "bgColor", f.bg);
}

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

void BuildXf(pugi::xml_node n, const CellStyle& s) {
  n.append_attribute("numFmtId") = s.num_fmt;
  n.append_attribute("fontId") = s.font;
  n.append_attribute("fillId") = s.fill;
  n.append_attribute("borderId") = s.border;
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

template <class T, class B>
void SyncList(pugi::xml_node root, const char* list, const char* item, const std::vector<T>& now,
              const std::vector<T>& read, B build) {
  pugi::xml_node l = StyleList(root, list);
  std::string prefix = Prefix(root);
  std::vector<pugi::xml_node> nodes;
  ForChildren(l, item, [&](pugi::xml_node n) { nodes.push_back(n); });
  for (size_t i = 0; i < now.size(); ++i) {
    if (i < nodes.size() && i < read.size() && now[i] == read[i]) continue;
    pugi::xml_node fresh = i < nodes.size() ? l.insert_child_before((prefix + item).c_str(), nodes[i])
                                            : l.append_child((prefix + item).c_str());
    build(fresh, now[i]);
    if (i < nodes.size()) {
      // Keep what the model does not hold (a style's parent, its protection).
      if (std::strcmp(item, "xf") == 0) {
        if (pugi::xml_attribute x = nodes[i].attribute("xfId")) fresh.attribute("xfId").set_value(x.value());
        if (pugi::xml_node prot = Child(nodes[i], "protection")) fresh.append_copy(prot);
      }
      l.remove_child(nodes[i]);
    }
  }
  int count = 0;
  ForChildren(l, item, [&](pugi::xml_node) { ++count; });
  if (l.attribute("count")) l.attribute("count").set_value(count);
  else l.prepend_attribute("count") = count;
}

void WriteStyles(Package& p, const StyleTable& st) {
  pugi::xml_node root = p.styles.document_element();
  std::string prefix = Prefix(root);
  const StyleTable& read = p.styles_as_read;
  bool new_formats = false;
  for (const auto& [id, code] : st.custom_formats) {
    auto it = read.custom_formats.find(id);
    if (it == read.custom_formats.end() || it->second != code) new_formats = true;
  }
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
    if (c.type() == pugi::node_element && SheetOrder(Local(c.name())) > my) {
      return root.insert_child_before(name.c_str(), c);
    }
  }
  return root.append_child(name.c_str());
}

void RemoveElement(pugi::xml_node root, const char* local) {
  while (pugi::xml_node n = Child(root, local)) root.remove_child(n);
}

// --- Reading ---------------------------------------------------------------

struct SharedString {
  std::string text;
  std::shared_ptr<const std::string> rich;
};

int64_t ToInt64(const char* s) { return std::strtoll(s, nullptr, 10); }

void ReadAnchorPoint(pugi::xml_node n, int& row, int& col, int64_t& row_off, int64_t& col_off) {
  col = Child(n, "col").text().as_int() + 1;
  row = Child(n, "row").text().as_int() + 1;
  col_off = ToInt64(Child(n, "colOff").text().get());
  row_off = ToInt64(Child(n, "rowOff").text().get());
}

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
    for (char& c : img.extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (img.extension == "jpg") img.extension = "jpeg";
    img.name = Child(Child(pic, "nvPicPr"), "cNvPr").attribute("name").value();
    img.anchor_index = this_index;
    if (kind == "absoluteAnchor") {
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
    double base = fmt.attribute("baseColWidth").as_double(8);
    double def = fmt.attribute("defaultColWidth").as_double(-1);
    if (def < 0) {
      // A default column is baseColWidth digits plus 5 pixels of padding,
      // rounded up to 8 pixels (7-pixel digits of the standard font).
      double px = std::ceil((base * 7 + 5) / 8) * 8;
      def = px / 7;
    }
    XlsxIo::DefaultColWidth(sheet) = def;
    XlsxIo::DefaultRowHeight(sheet) = fmt.attribute("defaultRowHeight").as_double(15);
  }
  ForChildren(Child(root, "cols"), "col", [&](pugi::xml_node c) {
    int min = c.attribute("min").as_int(), max = std::min(c.attribute("max").as_int(), kMaxColumns);
    ColumnInfo info;
    info.width = c.attribute("width") ? c.attribute("width").as_double() : -1;
    info.hidden = ParseBool(c.attribute("hidden"), false);
    info.style = c.attribute("style") ? c.attribute("style").as_int() : -1;
    if (info.width < 0 && !info.hidden && info.style < 0) return;
    for (int k = std::max(min, 1); k <= max; ++k) XlsxIo::Cols(sheet)[k] = info;
  });
  int next_row = 1;
  ForChildren(Child(root, "sheetData"), "row", [&](pugi::xml_node r) {
    int row = r.attribute("r") ? r.attribute("r").as_int() : next_row;
    next_row = row + 1;
    if (row < 1 || row > kMaxRows) return;
    RowInfo& info = XlsxIo::Rows(sheet)[row];
    if (r.attribute("ht")) info.height = r.attribute("ht").as_double();
    info.custom_height = ParseBool(r.attribute("customHeight"), false);
    info.hidden = ParseBool(r.attribute("hidden"), false);
    if (ParseBool(r.attribute("customFormat"), false)) info.style = r.attribute("s").as_int();
    int next_col = 1;
    for (pugi::xml_node c = r.first_child(); c; c = c.next_sibling()) {
      if (std::strcmp(Local(c.name()), "c") != 0) continue;
      int rr = row, cc = next_col;
      if (pugi::xml_attribute ref = c.attribute("r")) {
        if (!ParseCellName(ref.value(), rr, cc)) continue;
      }
      next_col = cc + 1;
      Cell& cell = info.cells[cc];
      cell.style = c.attribute("s").as_int();
      std::string t = c.attribute("t").value();
      pugi::xml_node v = Child(c, "v");
      if (pugi::xml_node f = Child(c, "f")) {
        cell.formula = f.text().get();
        cell.formula_type = f.attribute("t").value();
        cell.formula_ref = f.attribute("ref").value();
        cell.formula_shared_index = f.attribute("si") ? f.attribute("si").as_int() : -1;
        if (cell.formula_type == "normal") cell.formula_type.clear();
      }
      if (t == "s") {
        int idx = v.text().as_int(-1);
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
  if (pugi::xml_node pm = Child(root, "pageMargins")) {
    page.margin_left = pm.attribute("left").as_double(0.7);
    page.margin_right = pm.attribute("right").as_double(0.7);
    page.margin_top = pm.attribute("top").as_double(0.75);
    page.margin_bottom = pm.attribute("bottom").as_double(0.75);
    page.margin_header = pm.attribute("header").as_double(0.3);
    page.margin_footer = pm.attribute("footer").as_double(0.3);
  }
  if (pugi::xml_node ps = Child(root, "pageSetup")) {
    page.paper_size = ps.attribute("paperSize").as_int(0);
    std::string o = ps.attribute("orientation").value();
    page.orientation = o == "landscape" ? Orientation::Landscape : o == "portrait" ? Orientation::Portrait : Orientation::Default;
    page.scale = ps.attribute("scale").as_int(100);
    page.fit_width = ps.attribute("fitToWidth").as_int(1);
    page.fit_height = ps.attribute("fitToHeight").as_int(1);
  }
  if (pugi::xml_node pr = Child(root, "sheetPr")) {
    page.fit_to_page = ParseBool(Child(pr, "pageSetUpPr").attribute("fitToPage"), false);
  }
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
          sp.drawing_path.clear();
        }
      }
    }
  }
}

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
    if (pugi::xml_node s = Child(c, "srgbClr")) rgb = static_cast<uint32_t>(std::strtoul(s.attribute("val").value(), nullptr, 16));
    else if (pugi::xml_node s2 = Child(c, "sysClr")) rgb = static_cast<uint32_t>(std::strtoul(s2.attribute("lastClr").value(), nullptr, 16));
    colors.push_back(rgb);
  }
}


}  // namespace

// --- XlsxIo -----------------------------------------------------------------

namespace {

std::vector<std::pair<std::string, std::string>> Unzip(const std::string& bytes, const std::string& file) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &err);
  if (!src) throw WorkbookError("cannot read the workbook " + file);
  zip_t* za = zip_open_from_source(src, ZIP_RDONLY, &err);
  if (!za) {
    zip_source_free(src);
    std::string msg = zip_error_strerror(&err);
    zip_error_fini(&err);
    throw WorkbookError("the workbook " + file + " is no valid .xlsx package: " + msg);
  }
  std::vector<std::pair<std::string, std::string>> out;
  zip_int64_t n = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < n; ++i) {
    zip_stat_t st;
    if (zip_stat_index(za, static_cast<zip_uint64_t>(i), 0, &st) != 0) continue;
    std::string name = st.name;
    if (!name.empty() && name.back() == '/') continue;
    if (st.size > (512u << 20)) {
      zip_close(za);
      throw WorkbookError("the workbook " + file + " has a part too large to read: " + name);
    }
    zip_file_t* zf = zip_fopen_index(za, static_cast<zip_uint64_t>(i), 0);
    if (!zf) {
      zip_close(za);
      throw WorkbookError("the workbook " + file + " has a damaged part " + name);
    }
    std::string data(static_cast<size_t>(st.size), '\0');
    zip_int64_t got = data.empty() ? 0 : zip_fread(zf, data.data(), data.size());
    zip_fclose(zf);
    if (got != static_cast<zip_int64_t>(data.size())) {
      zip_close(za);
      throw WorkbookError("the workbook " + file + " has a damaged part " + name);
    }
    out.emplace_back(std::move(name), std::move(data));
  }
  zip_discard(za);
  return out;
}

std::string Zip(const std::vector<std::pair<std::string, std::string>>& entries) {
  zip_error_t err;
  zip_error_init(&err);
  zip_source_t* src = zip_source_buffer_create(nullptr, 0, 0, &err);
  if (!src) throw WorkbookError("cannot make the workbook package");
  zip_t* za = zip_open_from_source(src, ZIP_TRUNCATE, &err);
  if (!za) {
    zip_source_free(src);
    throw WorkbookError("cannot make the workbook package");
  }
  zip_source_keep(src);
  for (const auto& [name, data] : entries) {
    zip_source_t* s = zip_source_buffer(za, data.data(), data.size(), 0);
    zip_int64_t idx = s ? zip_file_add(za, name.c_str(), s, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) : -1;
    if (idx < 0) {
      if (s) zip_source_free(s);
      zip_discard(za);
      zip_source_free(src);
      throw WorkbookError("cannot add " + name + " to the workbook package");
    }
    zip_set_file_compression(za, static_cast<zip_uint64_t>(idx), ZIP_CM_DEFLATE, 6);
  }
  if (zip_close(za) != 0) {
    zip_discard(za);
    zip_source_free(src);
    throw WorkbookError("cannot write the workbook package");
  }
  std::string out;
  if (zip_source_open(src) == 0) {
    zip_source_seek(src, 0, SEEK_END);
    zip_int64_t size = zip_source_tell(src);
    zip_source_seek(src, 0, SEEK_SET);
    out.resize(static_cast<size_t>(std::max<zip_int64_t>(size, 0)));
    zip_int64_t got = out.empty() ? 0 : zip_source_read(src, out.data(), out.size());
    zip_source_close(src);
    if (got != static_cast<zip_int64_t>(out.size())) out.clear();
  }
  zip_source_free(src);
  if (out.empty()) throw WorkbookError("cannot write the workbook package");
  return out;
}

std::string Serialize(const pugi::xml_document& doc) {
  std::ostringstream os;
  doc.save(os, "", pugi::format_raw | pugi::format_no_escapes * 0, pugi::encoding_utf8);
  return os.str();
}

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
const char* const kSkeletonSheet =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">)"
    R"(<dimension ref="A1"/><sheetViews><sheetView workbookViewId="0"/></sheetViews><sheetFormatPr defaultRowHeight="15"/><sheetData/>)"
    R"(<pageMargins left="0.7" right="0.7" top="0.75" bottom="0.75" header="0.3" footer="0.3"/></worksheet>)";
const char* const kSkeletonDrawing =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
    R"(<xdr:wsDr xmlns:xdr="http://schemas.openxmlformats.org/drawingml/2006/spreadsheetDrawing" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"/>)";

void ParseEntries(Workbook& book, Package& p, const std::string& file);

}  // namespace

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
  p->entries = Unzip(bytes, name);
  XlsxIo::Pkg(book) = p;
  ParseEntries(book, *p, name);
}

namespace {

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
    if (styles_target.empty()) AddRel(relroot, "styles", RelativeTarget(p.wb_path, p.styles_path));
  }
  ReadStyles(p, XlsxIo::Styles(book), file);
  p.styles_as_read = XlsxIo::Styles(book);
  ReadTheme(p, XlsxIo::Theme(book), file);

  // Shared strings.
  std::vector<SharedString> strings;
  std::string ss_target = RelOfType(relroot, "sharedStrings");
  if (!ss_target.empty()) {
    if (const std::string* b = FindEntry(p, ResolveTarget(wb_dir, ss_target))) {
      pugi::xml_document ss;
      ParseXml(ss, *b, ss_target, file);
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
    if (std::strcmp(Local(part->doc.document_element().name()), "worksheet") != 0) return;
    Sheet& sheet = XlsxIo::NewSheet(book, name);
    std::string state = s.attribute("state").value();
    sheet.SetVisibility(state == "hidden" ? Visibility::Hidden : state == "veryHidden" ? Visibility::VeryHidden : Visibility::Visible);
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
    d.local_sheet = n.attribute("localSheetId") ? n.attribute("localSheetId").as_int() + 1 : 0;
    d.refers_to = n.text().get();
    d.hidden = ParseBool(n.attribute("hidden"), false);
    XlsxIo::Names(book).push_back(d);
  });
  int active = Child(Child(wbroot, "bookViews"), "workbookView").attribute("activeTab").as_int(0) + 1;
  XlsxIo::Active(book) = std::clamp(active, 1, std::max(1, book.SheetCount()));
}

// --- Writing ----------------------------------------------------------------

struct SaveState {
  std::vector<std::pair<std::string, std::string>> out;  // new or rewritten parts
  std::set<std::string> dropped;
  std::set<std::string> names_used;
};

bool PartExists(const Package& p, const SaveState& s, const std::string& name) {
  if (FindEntry(p, name)) return true;
  for (const auto& e : s.out) {
    if (e.first == name) return true;
  }
  return false;
}

std::string FreshName(const Package& p, SaveState& s, const std::string& stem, const std::string& ext) {
  for (int i = 1;; ++i) {
    std::string n = stem + std::to_string(i) + ext;
    if (!PartExists(p, s, n) && !s.names_used.count(n)) {
      s.names_used.insert(n);
      return n;
    }
  }
}

void AddOverride(pugi::xml_node types, const std::string& part, const char* ct) {
  std::string pn = "/" + part;
  for (pugi::xml_node o : types.children()) {
    if (pn == o.attribute("PartName").value()) return;
  }
  pugi::xml_node o = types.append_child("Override");
  o.append_attribute("PartName") = pn.c_str();
  o.append_attribute("ContentType") = ct;
}

void EnsureDefault(pugi::xml_node types, const std::string& ext, const std::string& ct) {
  for (pugi::xml_node d : types.children()) {
    if (std::strcmp(Local(d.name()), "Default") == 0 && ext == d.attribute("Extension").value()) return;
  }
  pugi::xml_node d = types.prepend_child("Default");
  d.append_attribute("Extension") = ext.c_str();
  d.append_attribute("ContentType") = ct.c_str();
}

void WriteAnchorPoint(pugi::xml_node n, const std::string& xdr, int row, int col, int64_t row_off, int64_t col_off) {
  while (n.first_child()) n.remove_child(n.first_child());
  n.append_child((xdr + "col").c_str()).text().set(col - 1);
  n.append_child((xdr + "colOff").c_str()).text().set(static_cast<long long>(col_off));
  n.append_child((xdr + "row").c_str()).text().set(row - 1);
  n.append_child((xdr + "rowOff").c_str()).text().set(static_cast<long long>(row_off));
}

void WriteDrawing(const Workbook& book, Package& p, SaveState& s, SheetXml& sp, const Sheet& sheet) {
  const auto& images = sheet.Images();
  bool any_new = std::any_of(images.begin(), images.end(), [](const Image& i) { return i.anchor_index < 0; });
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
      if (kind == "absoluteAnchor") continue;
      WriteAnchorPoint(Child(a, "from"), xdr, img.from_row, img.from_col, img.from_row_offset, img.from_col_offset);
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
    if (!kept.count(static_cast<int>(i)) && Child(anchors[i], "pic")) root.remove_child(anchors[i]);
  }
  std::string a_prefix;
  auto ap = PrefixFor(root, kNsA);
  bool declare_a = !ap;
  a_prefix = ap ? *ap : "a:";
  int next_id = 1000;
  for (const Image& img : images) {
    if (img.anchor_index >= 0) continue;
    std::string media = FreshName(p, s, "xl/media/image", "." + img.extension);
    s.out.emplace_back(media, img.data);
    std::string ct = img.extension == "jpeg" ? "image/jpeg" : "image/" + img.extension;
    EnsureDefault(p.content_types.document_element(), img.extension, ct);
    std::string rid = AddRel(sp.drawing_rels.document_element(), "image", RelativeTarget(sp.drawing_path, media));
    pugi::xml_node a = root.append_child((xdr + (img.two_cell ? "twoCellAnchor" : "oneCellAnchor")).c_str());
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
  s.out.emplace_back(sp.drawing_path, Serialize(sp.drawing));
  s.out.emplace_back(RelsPathOf(sp.drawing_path), Serialize(sp.drawing_rels));
}

std::string FormatNumberForXml(double v) {
  char buf[40];
  for (int prec = 15; prec <= 17; ++prec) {
    std::snprintf(buf, sizeof buf, "%.*g", prec, v);
    if (std::strtod(buf, nullptr) == v) break;
  }
  return buf;
}

void WriteSheet(const Workbook& book, Package& p, SaveState& s, SheetXml& sp, const Sheet& sheet, int index,
                std::map<std::string, int>& sst_index, std::vector<const Cell*>& sst_cells) {
  pugi::xml_node root = sp.doc.document_element();
  std::string pre = Prefix(root);
  auto el = [&](const char* local) { return SheetElement(root, local); };

  // Selected tab.
  if (pugi::xml_node views = Child(root, "sheetViews")) {
    ForChildren(views, "sheetView", [&](pugi::xml_node v) {
      v.remove_attribute("tabSelected");
      if (index == book.ActiveSheet()) v.prepend_attribute("tabSelected") = 1;
    });
  }

  // Used range.
  int min_r = 0, max_r = 0, min_c = 0, max_c = 0;
  for (const auto& [r, info] : sheet.Rows()) {
    for (const auto& [c, cell] : info.cells) {
      (void)cell;
      if (!min_r) min_r = r;
      max_r = r;
      min_c = min_c ? std::min(min_c, c) : c;
      max_c = std::max(max_c, c);
    }
  }
  el("dimension").remove_attribute("ref");
  Child(root, "dimension").append_attribute("ref") =
      (min_r ? CellRange{min_r, min_c, max_r, max_c}.ToString() : std::string("A1")).c_str();

  // Columns: runs of equal settings.
  RemoveElement(root, "cols");
  if (!sheet.Columns().empty()) {
    pugi::xml_node cols = el("cols");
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
      c.append_attribute("width") = info.width >= 0 ? info.width : sheet.DefaultColumnWidth();
      if (info.style >= 0) c.append_attribute("style") = info.style;
      if (info.hidden) c.append_attribute("hidden") = 1;
      if (info.width >= 0) c.append_attribute("customWidth") = 1;
      it = next;
    }
  }

  // Cells.
  pugi::xml_node data = el("sheetData");
  while (data.first_child()) data.remove_child(data.first_child());
  for (const auto& [r, info] : sheet.Rows()) {
    pugi::xml_node row = data.append_child((pre + "row").c_str());
    row.append_attribute("r") = r;
    if (info.style >= 0) {
      row.append_attribute("s") = info.style;
      row.append_attribute("customFormat") = 1;
    }
    if (info.height >= 0) {
      row.append_attribute("ht") = info.height;
      if (info.custom_height) row.append_attribute("customHeight") = 1;
    }
    if (info.hidden) row.append_attribute("hidden") = 1;
    for (const auto& [c, cell] : info.cells) {
      pugi::xml_node x = row.append_child((pre + "c").c_str());
      x.append_attribute("r") = CellName(r, c).c_str();
      if (cell.style) x.append_attribute("s") = cell.style;
      bool has_f = !cell.formula.empty() || cell.formula_shared_index >= 0;
      switch (cell.type) {
        case CellType::Empty: break;
        case CellType::Text:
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
          x.append_child((pre + "v").c_str()).text().set(FormatNumberForXml(cell.number).c_str());
          break;
        case CellType::Boolean: x.append_child((pre + "v").c_str()).text().set(cell.number != 0 ? "1" : "0"); break;
        case CellType::Error: x.append_child((pre + "v").c_str()).text().set(cell.text.c_str()); break;
        case CellType::Text:
          if (has_f) {
            SetText(x.append_child((pre + "v").c_str()), cell.text);
          } else {
            std::string key = cell.rich_runs ? "\x01" + *cell.rich_runs : cell.text;
            auto found = sst_index.find(key);
            int idx;
            if (found == sst_index.end()) {
              idx = static_cast<int>(sst_cells.size());
              sst_index.emplace(std::move(key), idx);
              sst_cells.push_back(&cell);
            } else {
              idx = found->second;
            }
            x.append_child((pre + "v").c_str()).text().set(idx);
          }
          break;
      }
    }
  }

  // Merged ranges.
  RemoveElement(root, "mergeCells");
  if (!sheet.MergedRanges().empty()) {
    pugi::xml_node mc = el("mergeCells");
    mc.append_attribute("count") = static_cast<int>(sheet.MergedRanges().size());
    for (const CellRange& m : sheet.MergedRanges()) {
      mc.append_child((pre + "mergeCell").c_str()).append_attribute("ref") = m.ToString().c_str();
    }
  }

  // Page set-up.
  const PageSetup& pg = sheet.Page();
  {
    pugi::xml_node pr = Child(root, "sheetPr");
    if (pg.fit_to_page || pr) {
      pr = el("sheetPr");
      pugi::xml_node psp = Child(pr, "pageSetUpPr");
      if (!psp && pg.fit_to_page) psp = pr.append_child((pre + "pageSetUpPr").c_str());
      if (psp) {
        psp.remove_attribute("fitToPage");
        if (pg.fit_to_page) psp.append_attribute("fitToPage") = 1;
      }
    }
    pugi::xml_node po = Child(root, "printOptions");
    if (pg.center_horizontally || pg.center_vertically || pg.print_gridlines || po) {
      po = el("printOptions");
      for (const char* a : {"horizontalCentered", "verticalCentered", "gridLines"}) po.remove_attribute(a);
      if (pg.center_horizontally) po.append_attribute("horizontalCentered") = 1;
      if (pg.center_vertically) po.append_attribute("verticalCentered") = 1;
      if (pg.print_gridlines) po.append_attribute("gridLines") = 1;
    }
    pugi::xml_node pm = el("pageMargins");
    for (const char* a : {"left", "right", "top", "bottom", "header", "footer"}) pm.remove_attribute(a);
    pm.append_attribute("left") = pg.margin_left;
    pm.append_attribute("right") = pg.margin_right;
    pm.append_attribute("top") = pg.margin_top;
    pm.append_attribute("bottom") = pg.margin_bottom;
    pm.append_attribute("header") = pg.margin_header;
    pm.append_attribute("footer") = pg.margin_footer;
    pugi::xml_node ps = Child(root, "pageSetup");
    bool needed = pg.paper_size || pg.orientation != Orientation::Default || pg.scale != 100 || pg.fit_to_page;
    if (needed || ps) {
      ps = el("pageSetup");
      for (const char* a : {"paperSize", "scale", "fitToWidth", "fitToHeight", "orientation"}) ps.remove_attribute(a);
      if (pg.paper_size) ps.prepend_attribute("paperSize") = pg.paper_size;
      if (pg.scale != 100) ps.append_attribute("scale") = pg.scale;
      if (pg.fit_width != 1) ps.append_attribute("fitToWidth") = pg.fit_width;
      if (pg.fit_height != 1) ps.append_attribute("fitToHeight") = pg.fit_height;
      if (pg.orientation != Orientation::Default) {
        ps.append_attribute("orientation") = pg.orientation == Orientation::Landscape ? "landscape" : "portrait";
      }
    }
    RemoveElement(root, "rowBreaks");
    RemoveElement(root, "colBreaks");
    auto breaks = [&](const char* tag, const std::vector<int>& ids, int max) {
      if (ids.empty()) return;
      pugi::xml_node b = el(tag);
      b.append_attribute("count") = static_cast<int>(ids.size());
      b.append_attribute("manualBreakCount") = static_cast<int>(ids.size());
      for (int id : ids) {
        pugi::xml_node k = b.append_child((pre + "brk").c_str());
        k.append_attribute("id") = id;
        k.append_attribute("max") = max;
        k.append_attribute("man") = 1;
      }
    };
    breaks("rowBreaks", pg.row_breaks, kMaxColumns - 1);
    breaks("colBreaks", pg.col_breaks, kMaxRows - 1);
  }

  WriteDrawing(book, p, s, sp, sheet);
  s.out.emplace_back(sp.path, Serialize(sp.doc));
  if (sp.has_rels) s.out.emplace_back(RelsPathOf(sp.path), Serialize(sp.rels));
}

}  // namespace

std::string XlsxIo::Save(const Workbook& book) {
  // Work on a copy of the package so that saving twice gives the same file.
  const Package& orig = *XlsxIo::Pkg(book);
  Package p;
  p.entries = orig.entries;
  p.wb_path = orig.wb_path;
  p.workbook.reset(orig.workbook);
  p.wb_rels.reset(orig.wb_rels);
  p.content_types.reset(orig.content_types);
  p.styles.reset(orig.styles);
  p.styles_path = orig.styles_path;
  p.styles_as_read = orig.styles_as_read;
  SaveState s;
  pugi::xml_node types = p.content_types.document_element();
  pugi::xml_node wbroot = p.workbook.document_element();
  pugi::xml_node relroot = p.wb_rels.document_element();
  std::string wb_dir = Dir(p.wb_path);
  std::string wpre = Prefix(wbroot);

  std::map<std::string, int> sst_index;
  std::vector<const Cell*> sst_cells;
  std::vector<std::string> sheet_rids;
  bool any_formula = false;
  for (int i = 1; i <= book.SheetCount(); ++i) {
    const Sheet& sheet = book.GetSheet(i);
    int part = XlsxIo::SheetPart(sheet);
    SheetXml sp;
    std::string rid;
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
      rid = orig.sheet_rids[static_cast<size_t>(part)];
    } else {
      sp.path = FreshName(p, s, wb_dir + "worksheets/sheet", ".xml");
      sp.doc.load_string(kSkeletonSheet);
      if (pugi::xml_node fmt = Child(sp.doc.document_element(), "sheetFormatPr")) {
        fmt.attribute("defaultRowHeight").set_value(sheet.DefaultRowHeight());
      }
      rid = AddRel(relroot, "worksheet", RelativeTarget(p.wb_path, sp.path));
      AddOverride(types, sp.path, kCtWorksheet);
    }
    for (const auto& [r, info] : sheet.Rows()) {
      for (const auto& [c, cell] : info.cells) any_formula = any_formula || !cell.formula.empty();
    }
    WriteSheet(book, p, s, sp, sheet, i, sst_index, sst_cells);
    sheet_rids.push_back(rid);
  }

  // Shared strings.
  {
    std::string target = RelOfType(relroot, "sharedStrings");
    std::string path = target.empty() ? wb_dir + "sharedStrings.xml" : ResolveTarget(wb_dir, target);
    if (target.empty()) AddRel(relroot, "sharedStrings", RelativeTarget(p.wb_path, path));
    AddOverride(types, path, kCtSharedStrings);
    pugi::xml_document ss;
    auto decl = ss.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "UTF-8";
    decl.append_attribute("standalone") = "yes";
    pugi::xml_node sst = ss.append_child("sst");
    sst.append_attribute("xmlns") = kNsMain;
    sst.append_attribute("count") = static_cast<int>(sst_cells.size());
    sst.append_attribute("uniqueCount") = static_cast<int>(sst_cells.size());
    for (const Cell* c : sst_cells) {
      pugi::xml_node si = sst.append_child("si");
      if (c->rich_runs) {
        pugi::xml_document frag;
        std::string wrapped = std::string("<x xmlns=\"") + kNsMain + "\">" + *c->rich_runs + "</x>";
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
  {
    std::string target = RelOfType(relroot, "calcChain");
    if (!target.empty()) {
      std::string path = ResolveTarget(wb_dir, target);
      s.dropped.insert(path);
      for (pugi::xml_node r = relroot.first_child(); r;) {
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
  }

  // Workbook part.
  {
    pugi::xml_node sheets = Child(wbroot, "sheets");
    if (!sheets) sheets = wbroot.append_child((wpre + "sheets").c_str());
    int max_id = 0;
    std::map<std::string, int> ids;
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
      n.append_attribute("sheetId") = f != ids.end() ? f->second : ++max_id;
      if (sh.GetVisibility() == Visibility::Hidden) n.append_attribute("state") = "hidden";
      if (sh.GetVisibility() == Visibility::VeryHidden) n.append_attribute("state") = "veryHidden";
      n.append_attribute((rp + "id").c_str()) = rid.c_str();
    }
    pugi::xml_node views = Child(wbroot, "bookViews");
    if (!views) views = wbroot.insert_child_before((wpre + "bookViews").c_str(), sheets);
    pugi::xml_node view = Child(views, "workbookView");
    if (!view) view = views.append_child((wpre + "workbookView").c_str());
    view.remove_attribute("activeTab");
    view.remove_attribute("firstSheet");
    view.append_attribute("activeTab") = book.ActiveSheet() - 1;
    if (pugi::xml_node pr = Child(wbroot, "workbookPr")) pr.remove_attribute("date1904");
    RemoveElement(wbroot, "definedNames");
    if (!book.Names().empty()) {
      pugi::xml_node after = sheets;
      for (const char* n : {"functionGroups", "externalReferences"}) {
        if (pugi::xml_node x = Child(wbroot, n)) after = x;
      }
      pugi::xml_node dn = wbroot.insert_child_after((wpre + "definedNames").c_str(), after);
      for (const DefinedName& d : book.Names()) {
        pugi::xml_node n = dn.append_child((wpre + "definedName").c_str());
        n.append_attribute("name") = d.name.c_str();
        if (d.local_sheet > 0) n.append_attribute("localSheetId") = d.local_sheet - 1;
        if (d.hidden) n.append_attribute("hidden") = 1;
        n.text().set(d.refers_to.c_str());
      }
    }
    if (any_formula) {
      pugi::xml_node calc = Child(wbroot, "calcPr");
      if (!calc) {
        pugi::xml_node after = Child(wbroot, "definedNames") ? Child(wbroot, "definedNames") : sheets;
        calc = wbroot.insert_child_after((wpre + "calcPr").c_str(), after);
      }
      calc.remove_attribute("fullCalcOnLoad");
      calc.append_attribute("fullCalcOnLoad") = 1;
    }
  }

  WriteStyles(p, book.Styles());
  s.out.emplace_back(p.styles_path, Serialize(p.styles));
  s.out.emplace_back(p.wb_path, Serialize(p.workbook));
  s.out.emplace_back(RelsPathOf(p.wb_path), Serialize(p.wb_rels));
  s.out.emplace_back("[Content_Types].xml", Serialize(p.content_types));

  // Every part as read, replaced where rewritten, then the new ones.
  std::vector<std::pair<std::string, std::string>> all;
  std::set<std::string> written;
  std::map<std::string, std::string*> fresh;
  for (auto& e : s.out) fresh[e.first] = &e.second;
  for (const auto& e : p.entries) {
    if (s.dropped.count(e.first)) continue;
    auto f = fresh.find(e.first);
    all.emplace_back(e.first, f != fresh.end() ? *f->second : e.second);
    written.insert(e.first);
  }
  for (auto& e : s.out) {
    if (!written.count(e.first)) {
      all.emplace_back(e.first, e.second);
      written.insert(e.first);
    }
  }
  return Zip(all);
}

void XlsxIo::InsertRows(Workbook& book, Sheet& sheet, int row, int count) {
  int part = XlsxIo::SheetPart(sheet);
  if (part < 0 || !XlsxIo::Pkg(book)) return;
  SheetXml& sp = *XlsxIo::Pkg(book)->sheets[static_cast<size_t>(part)];
  pugi::xml_node root = sp.doc.document_element();
  // Ranges kept in parts the model does not hold.
  auto shift_list = [&](pugi::xml_attribute a) {
    if (!a) return;
    std::string v = a.value(), out;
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
