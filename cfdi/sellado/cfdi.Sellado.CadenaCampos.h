// Fields of an original string read from a parsed document, the way the tax
// authority's transforms read them: the attribute's value as the XML parser
// gives it (entities and character references already decoded), its blanks
// folded by XPath's normalize-space, behind one "|".
//
// Every original string of the system (CFDI 3.3, 3.2, CFD 2.x, the stamp and
// the complements' parts) is made of these fields, so that it equals what the
// published transform gives for the same document, byte for byte.
//
// Elements are matched by namespace and local name, as the transforms match
// them, so any prefix (or a default namespace) finds them. The walks work on
// read-only element views (xml::TXMLElementView): nothing is created in the
// document, and no object is made per node.
//
// Thread safety: pure functions over one document; the document belongs to
// the calling thread.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Xml.XMLDoc.h"

namespace cfdi::sellado {

using xml::TXMLElementView;

// Namespaces of the documents and of the concept complements whose parts of
// the string are formed here.
inline constexpr std::string_view kNsCfd2 = "http://www.sat.gob.mx/cfd/2";
inline constexpr std::string_view kNsCfdi3 = "http://www.sat.gob.mx/cfd/3";
inline constexpr std::string_view kNsTfd = "http://www.sat.gob.mx/TimbreFiscalDigital";
inline constexpr std::string_view kNsIedu = "http://www.sat.gob.mx/iedu";
inline constexpr std::string_view kNsVentaVehiculos = "http://www.sat.gob.mx/ventavehiculos";
inline constexpr std::string_view kNsTerceros = "http://www.sat.gob.mx/terceros";
inline constexpr std::string_view kNsImpLocal = "http://www.sat.gob.mx/implocal";
inline constexpr std::string_view kNsAcreditamientoIeps = "http://www.sat.gob.mx/acreditamiento";

// XPath's normalize-space: blanks, tabs, carriage returns and line feeds at
// both ends removed, every run of them inside turned into one blank.
std::string NormalizeSpace(std::string_view text);
// The same, appended to `out`.
void AppendNormalized(std::string& out, std::string_view text);

// A required field: "|" and the normalised value; "|" alone when the
// attribute is absent or empty (the transform writes the field regardless).
void CadenaRequerido(std::string& cadena, TXMLElementView node, std::string_view attr);
// An optional field: as CadenaRequerido when the attribute is present (even
// empty); nothing when it is absent.
void CadenaOpcional(std::string& cadena, TXMLElementView node, std::string_view attr);
// One field of an element: its attribute and whether the transform requires
// it (Requerido) or writes it only when present (Opcional).
struct TCampo {
  std::string_view attr;
  bool required;
};
// The element's fields in the given order (one pass over its attributes).
void CadenaCampos(std::string& cadena, TXMLElementView node, std::initializer_list<TCampo> campos);

// An element's attributes, fetched once for every read that follows.
class TAtributos {
 public:
  explicit TAtributos(TXMLElementView node);
  // The attribute's zero-terminated value; nullptr when absent. The first of
  // equal names wins, as a lookup by name on the element does.
  const char* Find(std::string_view name) const;
  // Whether the element itself declares `prefix` ("" for the default namespace).
  bool Declares(std::string_view prefix) const;

 private:
  friend void CadenaCampos(std::string& cadena, const TAtributos& atributos, std::span<const TCampo> campos);

  TXMLElementView node_;
  TXMLElementView::Attr local_[32];
  size_t count_ = 0;  // more than the buffer holds: read through node_
};
void CadenaCampos(std::string& cadena, const TAtributos& atributos, std::span<const TCampo> campos);
inline void CadenaCampos(std::string& cadena, const TAtributos& atributos, std::initializer_list<TCampo> campos) {
  CadenaCampos(cadena, atributos, std::span<const TCampo>(campos.begin(), campos.size()));
}

namespace detail {
// Equal texts; the same text (one constant passed twice) without reading it.
inline bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.data() == b.data()) return true;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}
// The prefix of a zero-terminated qualified name ("" when it has none), and
// in `local` where its local name starts (after the first colon).
inline std::string_view SplitName(const char* name, const char*& local) {
  for (const char* p = name; *p; ++p)
    if (*p == ':') {
      local = p + 1;
      return std::string_view(name, p - name);
    }
  local = name;
  return {};
}
// The zero-terminated qualified name starts with the non-empty `prefix` and a
// colon (a prefix holds no colon, so that is the name's own prefix).
inline bool HasPrefix(const char* name, std::string_view prefix) {
  if (prefix.empty()) return false;
  for (char ch : prefix)
    if (*name++ != ch) return false;
  return *name == ':';
}
// A child's prefix and, in `local`, where its local name starts: a name that
// keeps its parent's prefix (the usual case) is read once.
inline std::string_view SplitChildName(const char* name, std::string_view parent_prefix, const char*& local) {
  if (HasPrefix(name, parent_prefix)) {
    local = name + parent_prefix.size() + 1;
    return parent_prefix;
  }
  return SplitName(name, local);
}
// The zero-terminated `n` equals `text`, compared in place.
inline bool NameIs(const char* n, std::string_view text) {
  for (char ch : text)
    if (*n++ != ch) return false;
  return *n == '\0';
}
}  // namespace detail

// Calls f(child, its attributes) for each child of `parent` (whose namespace
// is `parent_ns`) that is the element `ns`:`local`, in document order, and
// other(child) for each child of another local name.
struct IgnoreOthers {
  void operator()(TXMLElementView) const {}
};
template <class F, class G = IgnoreOthers>
void ForEachChild(TXMLElementView parent, std::string_view parent_ns, std::string_view ns, std::string_view local,
                  F&& f, G&& other = G()) {
  const char* ignored;
  const std::string_view parent_prefix = detail::SplitName(parent.NameZ(), ignored);
  for (TXMLElementView child = parent.FirstChildElement(); child; child = child.NextSiblingElement()) {
    const char* child_local;
    const std::string_view prefix = detail::SplitChildName(child.NameZ(), parent_prefix, child_local);
    if (!detail::NameIs(child_local, local)) {
      other(child);
      continue;
    }
    const TAtributos atributos(child);
    // A child with its parent's prefix that does not declare it again is in
    // its parent's namespace.
    const bool in_ns = detail::SameText(prefix, parent_prefix) && !atributos.Declares(prefix)
                           ? detail::SameText(parent_ns, ns)
                           : child.NamespaceURI() == ns;
    if (in_ns) f(child, atributos);
  }
}

// The same on a DOM node (for the complement units' string functions).
void CadenaRequerido(std::string& cadena, const xml::TXMLNode& node, std::string_view attr);
void CadenaOpcional(std::string& cadena, const xml::TXMLNode& node, std::string_view attr);

// Whether `node` is an element of namespace `ns` named `local`.
bool IsElement(TXMLElementView node, std::string_view ns, std::string_view local);

// The element children of `parent`, in document order.
std::vector<TXMLElementView> ChildElements(TXMLElementView parent);
// Those children of `parent` (whose namespace, already known to the caller,
// is `parent_ns`) that are elements `ns`:`local` (XPath "./ns:local").
std::vector<TXMLElementView> ChildElements(TXMLElementView parent, std::string_view parent_ns,
                                           std::string_view ns, std::string_view local);
// Every matching descendant of `parent`, not `parent` itself, in document
// order (XPath ".//ns:local").
std::vector<TXMLElementView> DescendantElements(TXMLElementView parent, std::string_view parent_ns,
                                                std::string_view ns, std::string_view local);

}  // namespace cfdi::sellado
