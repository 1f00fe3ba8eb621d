#include "cfdi/sellado/cfdi.Sellado.CadenaCampos.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace cfdi::sellado {

namespace {

bool IsXPathSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

using detail::NameIs;

// The characters that end a word of a value: XPath's four blanks and the
// tree's terminator.
constexpr std::array<bool, 256> kEndsWord = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : {'\0', ' ', '\t', '\r', '\n'}) t[c] = true;
  return t;
}();

// A value with its blanks folded (as AppendNormalized) into room already
// made (at least the value's length); the end of what was written.
char* NormalizeInto(char* w, const char* p) {
  while (IsXPathSpace(*p)) ++p;
  for (;;) {
    while (!kEndsWord[static_cast<unsigned char>(*p)]) *w++ = *p++;
    while (IsXPathSpace(*p)) ++p;
    if (!*p) return w;
    *w++ = ' ';
  }
}

// Resolving a namespace walks the ancestors' declarations; a child written
// with its parent's prefix that does not declare it again is in its
// parent's namespace, which is known already.
std::string_view ChildNs(TXMLElementView child, std::string_view prefix, std::string_view parent_prefix,
                         std::string_view parent_ns) {
  if (prefix == parent_prefix && !child.DeclaresPrefix(prefix)) return parent_ns;
  return child.NamespaceURI();
}

// Whether `child` is `ns`:`local`; its prefix goes to `prefix`, and its
// namespace to `child_ns` when its local name matches or `always` is set.
bool ChildIs(TXMLElementView child, std::string_view parent_prefix, std::string_view parent_ns,
             std::string_view ns, std::string_view local, bool always, std::string_view& prefix,
             std::string_view& child_ns) {
  const std::string_view name = child.Name();
  const size_t colon = name.find(':');
  prefix = colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
  const bool local_matches = name.substr(colon == std::string_view::npos ? 0 : colon + 1) == local;
  if (!local_matches && !always) return false;
  child_ns = ChildNs(child, prefix, parent_prefix, parent_ns);
  return local_matches && child_ns == ns;
}

void Collect(TXMLElementView parent, std::string_view parent_ns, std::string_view ns, std::string_view local,
             bool recurse, std::vector<TXMLElementView>& out) {
  if (!recurse) {
    const std::string_view parent_prefix = parent.Prefix();
    std::string_view prefix, child_ns;
    for (TXMLElementView child = parent.FirstChildElement(); child; child = child.NextSiblingElement())
      if (ChildIs(child, parent_prefix, parent_ns, ns, local, false, prefix, child_ns))
        out.push_back(child);
    return;
  }
  // One frame per open element: the next child to look at, and the prefix
  // and namespace of the element it belongs to. A stack of our own instead of
  // recursion: a received document may nest without limit.
  struct Frame {
    TXMLElementView next;
    std::string_view prefix;
    std::string_view ns;
  };
  std::vector<Frame> open;
  open.push_back({parent.FirstChildElement(), parent.Prefix(), parent_ns});
  while (!open.empty()) {
    Frame& frame = open.back();
    const TXMLElementView child = frame.next;
    if (!child) {
      open.pop_back();
      continue;
    }
    frame.next = child.NextSiblingElement();
    std::string_view prefix, child_ns;
    if (ChildIs(child, frame.prefix, frame.ns, ns, local, true, prefix, child_ns)) out.push_back(child);
    open.push_back({child.FirstChildElement(), prefix, child_ns});
  }
}

void Field(std::string& cadena, TXMLElementView node, std::string_view attr, bool required) {
  std::string_view value;
  if (!node.Attribute(attr, value) && !required) return;
  cadena.push_back('|');
  AppendNormalized(cadena, value);
}

}  // namespace

TAtributos::TAtributos(TXMLElementView node) : node_(node), count_(node.Attributes(local_)) {}

const char* TAtributos::Find(std::string_view name) const {
  if (count_ > std::size(local_)) {
    std::string_view value;
    return node_.Attribute(name, value) ? value.data() : nullptr;  // the tree's zero-terminated text
  }
  for (size_t i = 0; i < count_; ++i)
    if (NameIs(local_[i].name, name)) return local_[i].value;
  return nullptr;
}

bool TAtributos::Declares(std::string_view prefix) const {
  if (count_ > std::size(local_)) return node_.DeclaresPrefix(prefix);
  for (size_t i = 0; i < count_; ++i) {
    const char* n = local_[i].name;
    if (n[0] != 'x' || std::strncmp(n, "xmlns", 5) != 0) continue;  // most attributes end here
    if (n[5] == '\0' ? prefix.empty() : (n[5] == ':' && NameIs(n + 6, prefix))) return true;
  }
  return false;
}

void CadenaCampos(std::string& cadena, const TAtributos& atributos, std::span<const TCampo> campos) {
  constexpr size_t kMaxCampos = 32;
  const TCampo* const campo = campos.data();
  const size_t n = campos.size();
  const char* value[kMaxCampos];
  if (atributos.count_ > std::size(atributos.local_) || n > kMaxCampos) {
    for (size_t j = 0; j < n; ++j) value[j] = atributos.Find(campo[j].attr);
  } else {
    // One pass over the attributes in document order. Documents mostly write
    // them in the fields' order, so the search for each one starts behind the
    // field found last; the first of equal names keeps its place.
    std::fill_n(value, n, nullptr);
    size_t next = 0;
    for (size_t i = 0; i < atributos.count_; ++i) {
      const char* name = atributos.local_[i].name;
      for (size_t k = 0, j = next; k < n; ++k, ++j) {
        if (j == n) j = 0;
        if (NameIs(name, campo[j].attr)) {
          if (!value[j]) value[j] = atributos.local_[i].value;
          next = j + 1;
          break;
        }
      }
    }
  }
  // Each value measured first: most hold no blank to fold and are copied
  // whole, and the string grows once for the element.
  size_t size[kMaxCampos];
  bool plain[kMaxCampos];
  size_t total = 0;
  for (size_t j = 0; j < n; ++j) {
    const char* p = value[j];
    if (!p) {
      total += campo[j].required;
      continue;
    }
    while (!kEndsWord[static_cast<unsigned char>(*p)]) ++p;
    plain[j] = *p == '\0';
    size[j] = plain[j] ? p - value[j] : p - value[j] + std::strlen(p);  // folding never lengthens
    total += 1 + size[j];
  }
  const size_t at = cadena.size();
  cadena.resize(at + total);
  char* const begin = cadena.data();
  char* w = begin + at;
  for (size_t j = 0; j < n; ++j) {
    if (!value[j]) {
      if (campo[j].required) *w++ = '|';
      continue;
    }
    *w++ = '|';
    if (plain[j]) {
      std::memcpy(w, value[j], size[j]);
      w += size[j];
    } else {
      w = NormalizeInto(w, value[j]);
    }
  }
  cadena.resize(w - begin);
}

void CadenaCampos(std::string& cadena, TXMLElementView node, std::initializer_list<TCampo> campos) {
  CadenaCampos(cadena, TAtributos(node), campos);
}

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

std::vector<TXMLElementView> DescendantElements(TXMLElementView parent, std::string_view parent_ns,
                                                std::string_view ns, std::string_view local) {
  std::vector<TXMLElementView> out;
  Collect(parent, parent_ns, ns, local, true, out);
  return out;
}

}  // namespace cfdi::sellado
