/*
 * Writes the fields of an original string and finds the elements they come from. Each field is
 * appended straight to the caller's string, so the order of the calls is the order of the fields.
 * Single fields ask the node for their attribute, while the list forms read the element's
 * attributes once into a fixed array and go back to the node when there are more than it holds.
 * Element searches share one walk that carries the parent's namespace down, which spares resolving
 * it again for each child.
 */
#include "cfdi/cfdi.Sellado.CadenaCampos.h"

#include <cstring>

namespace cfdi::sellado {

namespace {

bool IsXPathSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// AppendNormalized over the tree's zero-terminated value, measured on the way.
void AppendNormalizedZ(std::string& out, const char* p) {
  while (IsXPathSpace(*p)) ++p;
  // The blank is written only when another word follows, so blanks at the end leave nothing
  // behind.
  while (*p) {
    const char* word = p;
    while (*p && !IsXPathSpace(*p)) ++p;
    out.append(word, p - word);
    while (IsXPathSpace(*p)) ++p;
    if (*p) out.push_back(' ');
  }
}


// Resolving a namespace walks the ancestors' declarations; a child written
// with its parent's prefix that does not declare it again is in its
// parent's namespace, which is known already.
std::string_view ChildNs(TXMLElementView child, std::string_view parent_prefix, std::string_view parent_ns) {
  std::string_view prefix = child.Prefix();
  if (prefix == parent_prefix && !child.DeclaresPrefix(prefix)) return parent_ns;
  return child.NamespaceURI();
}

// `parent_ns` must be the namespace `parent` is really in, because children with the same prefix
// take it over unresolved. A match is added before its own children are visited, which keeps
// document order.
void Collect(TXMLElementView parent, std::string_view parent_ns, std::string_view ns, std::string_view local,
             bool recurse, std::vector<TXMLElementView>& out) {
  const std::string_view parent_prefix = parent.Prefix();
  for (TXMLElementView child = parent.FirstChildElement(); child; child = child.NextSiblingElement()) {
    const bool local_matches = child.LocalName() == local;
    // Without recursion a wrong local name ends the matter before any namespace is resolved. With
    // recursion the namespace is still needed, since the child's own children may inherit it.
    if (!local_matches && !recurse) continue;
    std::string_view child_ns = ChildNs(child, parent_prefix, parent_ns);
    if (local_matches && child_ns == ns) out.push_back(child);
    if (recurse) Collect(child, child_ns, ns, local, recurse, out);
  }
}

// A required attribute that is absent still writes its bar, which keeps the later fields in their
// positions.
void Field(std::string& cadena, TXMLElementView node, std::string_view attr, bool required) {
  std::string_view value;
  if (!node.Attribute(attr, value) && !required) return;
  cadena.push_back('|');
  AppendNormalized(cadena, value);
}

}  // namespace

TAtributos::TAtributos(TXMLElementView node) : node_(node), count_(node.Attributes(local_)) {}

// Null means the attribute is absent; a present but empty one gives an empty text, and
// CadenaCampos relies on the difference. `name` must not be empty, as its first character is read.
const char* TAtributos::Find(std::string_view name) const {
  if (count_ > std::size(local_)) {
    std::string_view value;
    return node_.Attribute(name, value) ? value.data() : nullptr;  // the tree's zero-terminated text
  }
  for (size_t i = 0; i < count_; ++i) {
    const char* n = local_[i].name;
    // The first character rejects most names cheaply. The final test for the terminator demands
    // equal length, so "Total" does not match an attribute "TotalX".
    if (n[0] == name[0] && std::strncmp(n, name.data(), name.size()) == 0 && n[name.size()] == '\0')
      return local_[i].value;
  }
  return nullptr;
}

bool TAtributos::Declares(std::string_view prefix) const {
  if (count_ > std::size(local_)) return node_.DeclaresPrefix(prefix);
  for (size_t i = 0; i < count_; ++i) {
    std::string_view n(local_[i].name);
    if (n.size() < 5 || n[0] != 'x' || n.substr(0, 5) != "xmlns") continue;
    // A bare "xmlns" answers for the empty prefix, and "xmlns:cfdi" for "cfdi"; a name like
    // "xmlnsa" declares nothing because the colon is missing.
    if (n.size() == 5 ? prefix.empty() : (n[5] == ':' && n.substr(6) == prefix)) return true;
  }
  return false;
}

// Works from attributes already read, so several lists can be written for one element without
// reading it again.
void CadenaCampos(std::string& cadena, const TAtributos& atributos, std::initializer_list<TCampo> campos) {
  for (const TCampo& campo : campos) {
    const char* value = atributos.Find(campo.attr);
    if (!value && !campo.required) continue;
    cadena.push_back('|');
    if (value) AppendNormalizedZ(cadena, value);
  }
}

void CadenaCampos(std::string& cadena, TXMLElementView node, std::initializer_list<TCampo> campos) {
  TXMLElementView::Attr local[32];
  const size_t count = node.Attributes(local);
  // Exactly 32 attributes still fit the array. Beyond that each field is looked up on the node,
  // under the same rule for required and optional ones.
  if (count > std::size(local)) {  // an element with a great many attributes
    for (const TCampo& campo : campos) Field(cadena, node, campo.attr, campo.required);
    return;
  }
  for (const TCampo& campo : campos) {
    const TXMLElementView::Attr* found = nullptr;
    for (size_t i = 0; i < count && !found; ++i)
      if (local[i].name == campo.attr) found = &local[i];
    if (!found && !campo.required) continue;
    cadena.push_back('|');
    if (found) AppendNormalized(cadena, found->value);
  }
}

// Adds to what `out` already holds. A text of blanks alone adds nothing, and "a\n b " adds "a b".
void AppendNormalized(std::string& out, std::string_view text) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end && IsXPathSpace(*p)) ++p;
  while (p < end) {
    const char* word = p;
    while (p < end && !IsXPathSpace(*p)) ++p;
    out.append(word, p - word);
    while (p < end && IsXPathSpace(*p)) ++p;
    if (p < end) out.push_back(' ');
  }
}

std::string NormalizeSpace(std::string_view text) {
  std::string out;
  AppendNormalized(out, text);
  return out;
}

void CadenaRequerido(std::string& cadena, TXMLElementView node, std::string_view attr) {
  Field(cadena, node, attr, true);
}

void CadenaOpcional(std::string& cadena, TXMLElementView node, std::string_view attr) {
  Field(cadena, node, attr, false);
}

void CadenaRequerido(std::string& cadena, const xml::TXMLNode& node, std::string_view attr) {
  Field(cadena, node.View(), attr, true);
}

void CadenaOpcional(std::string& cadena, const xml::TXMLNode& node, std::string_view attr) {
  Field(cadena, node.View(), attr, false);
}

// An empty view answers false before its names are asked for, and the namespace, which may need a
// walk up the ancestors, is compared last.
bool IsElement(TXMLElementView node, std::string_view ns, std::string_view local) {
  return node && node.LocalName() == local && node.NamespaceURI() == ns;
}

std::vector<TXMLElementView> ChildElements(TXMLElementView parent) {
  std::vector<TXMLElementView> out;
  for (TXMLElementView child = parent.FirstChildElement(); child; child = child.NextSiblingElement())
    out.push_back(child);
  return out;
}

std::vector<TXMLElementView> ChildElements(TXMLElementView parent, std::string_view parent_ns,
                                           std::string_view ns, std::string_view local) {
  std::vector<TXMLElementView> out;
  Collect(parent, parent_ns, ns, local, false, out);
  return out;
}

// The walk goes on below a match, so a matching element nested in another one is listed as well.
std::vector<TXMLElementView> DescendantElements(TXMLElementView parent, std::string_view parent_ns,
                                                std::string_view ns, std::string_view local) {
  std::vector<TXMLElementView> out;
  Collect(parent, parent_ns, ns, local, true, out);
  return out;
}

}  // namespace cfdi::sellado
