// What the .xlsx units share (Xlsx.cpp: the package and the part helpers;
// XlsxStyles.cpp: the style sheet; XlsxRead.cpp: parts into the model;
// XlsxWrite.cpp: the model back into parts). It names pugixml types, so only
// those units include it; nothing of it is part of the workbook's contract.
//
// Thread safety: as the workbook's own (Workbook.h): the book being read or
// written belongs to the calling thread.
#pragma once

#include <cstring>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

#include "platform/workbook/WorkbookIo.h"

namespace workbook {

// One worksheet part with its relationships and its drawing, as read (or
// made fresh for a new sheet).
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

// Every part of a workbook's package as read, and the parsed parts that
// saving rewrites. Saving works on a copy, so the package stays as read.
struct Package {
  std::vector<std::pair<std::string, std::string>> entries;  // every part as read
  std::string wb_path = "xl/workbook.xml";
  pugi::xml_document workbook, wb_rels, content_types, styles;
  std::string styles_path = "xl/styles.xml";
  StyleTable styles_as_read;
  std::vector<std::unique_ptr<SheetXml>> sheets;
  std::vector<std::string> sheet_rids;  // workbook relationship of each sheet part
};

namespace xlsx {

inline constexpr const char* kNsMain = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
inline constexpr const char* kNsRel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr const char* kNsPkgRel = "http://schemas.openxmlformats.org/package/2006/relationships";
inline constexpr const char* kNsA = "http://schemas.openxmlformats.org/drawingml/2006/main";
inline constexpr const char* kRelBase = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
inline constexpr const char* kCtWorksheet = "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";
inline constexpr const char* kCtDrawing = "application/vnd.openxmlformats-officedocument.drawing+xml";
inline constexpr const char* kCtSharedStrings =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml";

// --- The package --------------------------------------------------------

// Every file part of an .xlsx package, in archive order (folders left out).
// Raises WorkbookError naming `file` for bytes that are no archive, for a
// damaged part, and for parts that inflate beyond the archive's budget
// (platform/ZipArchive.h: all parts together, and each part's ratio).
std::vector<std::pair<std::string, std::string>> UnzipPackage(const std::string& bytes, const std::string& file);

// The archive of `parts` (Deflate, in the given order); raises WorkbookError
// when it cannot be made.
std::string ZipPackage(std::vector<std::pair<std::string, std::string>> parts);

// The part's bytes as read, or nullptr.
const std::string* FindEntry(const Package& p, const std::string& name);

// --- Elements and attributes, whatever their prefix -----------------------

// The local name of a possibly prefixed name.
const char* Local(const char* name);
// The first child element of that local name (empty when none).
pugi::xml_node Child(pugi::xml_node n, const char* local);
template <class F>
void ForChildren(pugi::xml_node n, const char* local, F f) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && std::strcmp(Local(c.name()), local) == 0) f(c);
  }
}
// The prefixed attribute of that local name ("r:id" found as "id").
pugi::xml_attribute AttrLocal(pugi::xml_node n, const char* local);
// The element's prefix with its ":" ("" when none).
std::string Prefix(pugi::xml_node n);
// The prefix a document's root declares for a namespace ("" for the default,
// nullopt when not declared).
std::optional<std::string> PrefixFor(pugi::xml_node root, const char* ns);
// The relationship namespace's prefix on `root`, declared as "r" when absent.
std::string RelPrefix(pugi::xml_node root);

// --- Part names and relationships --------------------------------------

// The folder of a part name with its "/" ("" at the top).
std::string Dir(const std::string& path);
// The relationships part of a part ("xl/_rels/workbook.xml.rels").
std::string RelsPathOf(const std::string& part);
// The part a relationship target names, seen from `base_dir`.
std::string ResolveTarget(const std::string& base_dir, const std::string& target);
// A target for a relationship of `from_part` pointing at `to_part`.
std::string RelativeTarget(const std::string& from_part, const std::string& to_part);
// The target of the first relationship whose type ends in "/<type_suffix>"
// ("" when none).
std::string RelOfType(pugi::xml_node rels_root, const std::string& type_suffix);
// Adds a relationship of that type under a fresh "rIdN"; answers the id.
std::string AddRel(pugi::xml_node rels_root, const std::string& type, const std::string& target);
// An empty relationships part.
void InitRels(pugi::xml_document& doc);

// --- Values of the file format --------------------------------------------
//
// pugixml's own number conversions (as_double, assigning a double) follow the
// C library's locale, so every fractional number of a part goes through these.

// The number a text starts with; `dflt` for no text or no number.
double ParseDouble(const char* s, double dflt);
// An attribute's number: `dflt` when absent, 0 when it holds no number (as
// pugixml's as_double reads it).
double AttrDouble(pugi::xml_attribute a, double dflt = 0);
// Writes a number with 17 significant digits (as pugixml writes a double).
void SetDouble(pugi::xml_attribute a, double v);
// "1" and "true" are true; `dflt` when absent.
bool ParseBool(pugi::xml_attribute a, bool dflt);

// --- The style sheet (XlsxStyles.cpp) -----------------------------------

// The package's style sheet into the model's table.
void ReadStyles(Package& p, StyleTable& st);
// The model's table into the package's style sheet: changed or added entries
// are rebuilt, the others are kept as read.
void WriteStyles(Package& p, const StyleTable& st);

}  // namespace xlsx
}  // namespace workbook
