// The .xlsx package: its parts in and out of the zip archive, and the
// helpers every .xlsx unit shares (elements whatever their prefix, part
// names and relationships, numbers and switches of the file format).
#include <set>
#include <sstream>

#include "core/KVX.NumberText.h"
#include "platform/ZipArchive.h"
#include "platform/workbook/detail/XlsxParts.h"

namespace workbook::xlsx {

// --- The package --------------------------------------------------------

std::vector<std::pair<std::string, std::string>> UnzipPackage(const std::string& bytes, const std::string& file) {
  // Empty input is refused here, because OpenMemory on an empty string is how ZipPackage starts a
  // new archive.
  if (bytes.empty()) throw WorkbookError("the workbook " + file + " is no valid .xlsx package: it is empty");
  std::unique_ptr<platform::ZipArchive> zip;
  try {
    zip = platform::ZipArchive::OpenMemory(bytes);
  } catch (const platform::ZipError& e) {
    throw WorkbookError("the workbook " + file + " is no valid .xlsx package: " + e.what());
  }
  std::vector<std::pair<std::string, std::string>> out;
  // Entries keep the order of the archive, and two of the same name are both kept; FindEntry then
  // answers with the first.
  for (size_t i = 0, n = zip->EntryCount(); i < n; ++i) {
    platform::ZipEntryInfo info;
    try {
      info = zip->Entry(i);
    } catch (const platform::ZipError&) {
      continue;  // an entry whose header cannot be read is no part
    }
    if (info.is_folder) continue;
    // The part grows as it is inflated, within the archive's budget: its
    // declared size comes from the file and is never used to allocate.
    std::string data;
    try {
      zip->ReadEntry(i, 65536, [&](const char* block, size_t size) { data.append(block, size); });
    } catch (const platform::ZipLimitError& e) {
      throw WorkbookError("the workbook " + file + " has a part too large to read: " + info.name + " (" + e.what() +
                          ")");
    } catch (const platform::ZipError&) {
      throw WorkbookError("the workbook " + file + " has a damaged part " + info.name);
    }
    // The declared size serves as a check after the fact: a part that inflates to more or fewer
    // bytes than its header says counts as damaged.
    if (data.size() != info.size) throw WorkbookError("the workbook " + file + " has a damaged part " + info.name);
    out.emplace_back(std::move(info.name), std::move(data));
  }
  return out;
}

// Taken by value, so that the bytes of a part can be moved into the archive instead of copied.
std::string ZipPackage(std::vector<std::pair<std::string, std::string>> parts) {
  std::unique_ptr<platform::ZipArchive> zip;
  try {
    zip = platform::ZipArchive::OpenMemory(std::string());
  } catch (const platform::ZipError&) {
    throw WorkbookError("cannot make the workbook package");
  }
  for (auto& [name, data] : parts) {
    try {
      // Level 6: zlib's balance of size and speed, for reports of many rows.
      zip->AddBytes(name, std::move(data), 6);
    } catch (const platform::ZipError&) {
      throw WorkbookError("cannot add " + name + " to the workbook package");
    }
  }
  try {
    // A zip archive ends with its central directory, so the bytes are fetched after Close and not
    // before.
    zip->Close();
  } catch (const platform::ZipError&) {
    throw WorkbookError("cannot write the workbook package");
  }
  if (zip->Bytes().empty()) throw WorkbookError("cannot write the workbook package");
  return zip->Bytes();
}

// A linear search for the exact name, case included. The pointer leads into p.entries and may
// dangle once that vector changes.
const std::string* FindEntry(const Package& p, const std::string& name) {
  for (const auto& e : p.entries) {
    if (e.first == name) return &e.second;
  }
  return nullptr;
}

// --- Elements and attributes, whatever their prefix -----------------------

const char* Local(const char* name) {
  const char* c = std::strchr(name, ':');
  return c ? c + 1 : name;
}

// The first match among the direct children wins. Without one the null node comes back, on which
// pugixml's calls yield empty values, so callers can chain lookups untested.
pugi::xml_node Child(pugi::xml_node n, const char* local) {
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && std::strcmp(Local(c.name()), local) == 0) return c;
  }
  return {};
}

pugi::xml_attribute AttrLocal(pugi::xml_node n, const char* local) {
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
    // A prefix is demanded as well as the local name: asked for 'id', this finds 'r:id' and passes
    // over a plain 'id', which is another attribute.
    if (std::strcmp(Local(a.name()), local) == 0 && std::strchr(a.name(), ':')) return a;
  }
  return {};
}

std::string Prefix(pugi::xml_node n) {
  const char* c = std::strchr(n.name(), ':');
  return c ? std::string(n.name(), c) + ":" : "";
}

// An empty string and nullopt differ: the first means that the namespace is the default one and
// names need no prefix, the second that the root does not declare it.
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

// --- Part names and relationships --------------------------------------

std::string Dir(const std::string& path) {
  size_t s = path.rfind('/');
  return s == std::string::npos ? "" : path.substr(0, s + 1);
}

// 'xl/workbook.xml' gives 'xl/_rels/workbook.xml.rels'.
std::string RelsPathOf(const std::string& part) {
  return Dir(part) + "_rels/" + part.substr(Dir(part).size()) + ".rels";
}

// 'xl/worksheets/' with '../drawings/drawing1.xml' gives 'xl/drawings/drawing1.xml'. A '..' with
// no segment left to take back is ignored. A leading slash means the package root and is dropped,
// as part names here carry none.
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

// From 'xl/worksheets/sheet1.xml' to 'xl/drawings/drawing1.xml' the directory shares three
// characters, so cut is 3; the one slash left in 'worksheets/' becomes '../', giving
// '../drawings/drawing1.xml'.
std::string RelativeTarget(const std::string& from_part, const std::string& to_part) {
  std::string from_dir = Dir(from_part);
  std::string common;
  size_t i = 0;
  while (i < from_dir.size() && i < to_part.size() && from_dir[i] == to_part[i]) ++i;
  // The match may stop inside a segment, as it does after 'xl/work' for 'xl/worksheets/' and
  // 'xl/workbook.xml', so cut goes back to just after the last shared slash.
  size_t cut = from_dir.rfind('/', i ? i - 1 : 0);
  cut = (i == 0 || cut == std::string::npos) ? 0 : cut + 1;
  if (i == from_dir.size()) cut = from_dir.size();
  std::string up;
  for (size_t k = cut; k < from_dir.size(); ++k) {
    if (from_dir[k] == '/') up += "../";
  }
  return up + to_part.substr(cut);
}

// The type is matched by its end, since the base of these URIs differs between the transitional
// and the strict form of the format. The target comes back unresolved.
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

namespace {

// The lowest free number is taken, gaps included: with rId1 and rId3 in use the answer is rId2.
std::string NewRelId(pugi::xml_node rels_root) {
  std::set<std::string> used;
  for (pugi::xml_node r : rels_root.children()) used.insert(r.attribute("Id").value());
  for (int i = 1;; ++i) {
    std::string id = "rId" + std::to_string(i);
    if (!used.count(id)) return id;
  }
}

}  // namespace

// Expects the short type, such as 'styles'. The target is written as given, so the caller makes it
// relative beforehand.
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

// --- Values of the file format --------------------------------------------

double ParseDouble(const char* s, double dflt) {
  if (!s || !*s) return dflt;
  return kvx::ParseLeadingDouble(s).value_or(dflt);
}

double AttrDouble(pugi::xml_attribute a, double dflt) {
  if (!a) return dflt;
  // A missing attribute gives dflt, but one that is present and unreadable gives 0, unlike
  // ParseDouble, which falls back to dflt in both cases.
  return kvx::ParseLeadingDouble(a.value()).value_or(0);
}

void SetDouble(pugi::xml_attribute a, double v) {
  // Seventeen significant digits are enough for a double to be read back unchanged.
  a.set_value(kvx::FormatDouble(v, std::chars_format::general, 17).c_str());
}

bool ParseBool(pugi::xml_attribute a, bool dflt) {
  if (!a) return dflt;
  std::string v = a.value();
  return v == "1" || v == "true";
}

}  // namespace workbook::xlsx
