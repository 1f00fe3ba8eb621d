// The DOM on pugixml's tree. pugixml parses and holds the tree; names,
// namespaces, the binding rules and the writer are this file's own, because the
// system's text form (see the header) differs from pugixml's writer.
#include "platform/Xml.XMLDoc.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "core/KVX.Text.h"

namespace xml {

struct DocState {
  pugi::xml_document doc;
  std::string version = "1.0";
  std::string encoding;  // "" when the declaration names none
  std::string standalone;
  // Removed nodes are moved here, so that node objects that still refer to
  // them stay valid; it is never written.
  pugi::xml_node grave;
  // The root's binding registered by GetDocBinding.
  std::string root_tag;
  std::string root_ns;
  NodeFactory root_make = nullptr;
  // The item lists of collections, by element, so that adding items and
  // reading them by index stay linear. An element's list goes when its
  // children change; every list goes when a namespace declaration changes
  // (it can move a child into or out of a collection's namespace).
  struct ItemList {
    std::string tag;
    std::string ns;
    std::vector<void*> items;
  };
  std::unordered_map<void*, ItemList> item_lists;

  void ChildrenChanged(pugi::xml_node parent) { item_lists.erase(parent.internal_object()); }
  void NamespacesChanged() { item_lists.clear(); }

  pugi::xml_node Root() const {
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling())
      if (n.type() == pugi::node_element && n != grave) return n;
    return {};
  }
  pugi::xml_node Grave() {
    if (!grave) {
      grave = doc.append_child(pugi::node_element);
      grave.set_name("#detached");
    }
    return grave;
  }
};

namespace {

pugi::xml_node N(void* p) { return pugi::xml_node(static_cast<pugi::xml_node_struct*>(p)); }
void* H(pugi::xml_node n) { return n.internal_object(); }

constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

std::string_view LocalOf(std::string_view name) {
  auto p = name.find(':');
  return p == std::string_view::npos ? name : name.substr(p + 1);
}
std::string_view PrefixOf(std::string_view name) {
  auto p = name.find(':');
  return p == std::string_view::npos ? std::string_view() : name.substr(0, p);
}

// The declaration attribute's prefix: "" for "xmlns", "p" for "xmlns:p",
// nullopt for any other attribute.
std::optional<std::string_view> DeclaredPrefix(std::string_view attr) {
  if (attr == "xmlns") return std::string_view();
  if (attr.size() > 6 && attr.substr(0, 6) == "xmlns:") return attr.substr(6);
  return std::nullopt;
}

// Whether the tree's zero-terminated name `z` is `name`, read no further
// than its terminator and not measured first: attributes are looked up by
// name one after another.
bool NameIs(const char* z, std::string_view name) {
  for (size_t i = 0; i < name.size(); ++i)
    if (z[i] == '\0' || z[i] != name[i]) return false;
  return z[name.size()] == '\0';
}

// DeclaredPrefix of an attribute of the tree: only a name that starts with
// "xmlns" is measured.
std::optional<std::string_view> DeclaredPrefixZ(const char* z) {
  if (z[0] != 'x') return std::nullopt;
  return DeclaredPrefix(z);
}

// The namespace `prefix` is bound to at `n`; "" when unbound.
std::string_view LookupNs(pugi::xml_node n, std::string_view prefix) {
  if (prefix == "xml") return kXmlNamespace;
  for (; n && n.type() == pugi::node_element; n = n.parent()) {
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
      auto p = DeclaredPrefixZ(a.name());
      if (p && *p == prefix) return a.value();
    }
  }
  return {};
}

std::string_view NsOf(pugi::xml_node n) { return LookupNs(n, PrefixOf(n.name())); }

bool DeclaresPrefix(pugi::xml_node n, std::string_view prefix) {
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
    auto p = DeclaredPrefixZ(a.name());
    if (p && *p == prefix) return true;
  }
  return false;
}

// The namespace of child `c` of `parent` equals `parent_ns`: cheap when the
// child has the parent's prefix and does not rebind it.
bool ChildInNs(pugi::xml_node parent, pugi::xml_node c, std::string_view parent_ns) {
  std::string_view cp = PrefixOf(c.name());
  if (cp == PrefixOf(parent.name()) && !DeclaresPrefix(c, cp)) return true;
  return NsOf(c) == parent_ns;
}

// Name matching of child elements: a prefixed name by qualified name, a bare
// name by local name within the parent's namespace (any when it has none).
bool Matches(pugi::xml_node parent, std::string_view parent_ns, pugi::xml_node c,
             std::string_view name) {
  if (c.type() != pugi::node_element) return false;
  if (name.find(':') != std::string_view::npos) return name == c.name();
  if (LocalOf(c.name()) != name) return false;
  return parent_ns.empty() || ChildInNs(parent, c, parent_ns);
}

// The prefix under which `ns` is declared nearest to `n` ("" for a default
// declaration or an empty namespace).
std::string PrefixFor(pugi::xml_node n, std::string_view ns) {
  if (ns.empty()) return {};
  for (; n && n.type() == pugi::node_element; n = n.parent()) {
    for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
      auto p = DeclaredPrefixZ(a.name());
      if (p && ns == a.value()) return std::string(*p);
    }
  }
  return {};
}

pugi::xml_node InsertElement(DocState& st, pugi::xml_node parent, const std::string& qname, pugi::xml_node before) {
  st.ChildrenChanged(parent);
  pugi::xml_node c = before ? parent.insert_child_before(pugi::node_element, before)
                            : parent.append_child(pugi::node_element);
  c.set_name(qname.c_str());
  return c;
}

// --- writer -------------------------------------------------------------

// The bytes the writer escapes, and the NUL that ends a value held by the tree.
constexpr std::array<bool, 256> kEscaped = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : {'"', '&', '\'', '<', '>'}) t[c] = true;
  return t;
}();
constexpr std::array<bool, 256> kEscapedOrNul = [] {
  std::array<bool, 256> t = kEscaped;
  t[0] = true;
  return t;
}();

void Escape(std::string& out, std::string_view s) {
  // Runs without a mark are copied whole: a stamping request carries a whole
  // CFDI as one escaped text.
  size_t from = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if (!kEscaped[static_cast<unsigned char>(s[i])]) continue;
    const char* mark;
    size_t length;
    switch (s[i]) {
      case '"': mark = "&quot;", length = 6; break;
      case '&': mark = "&amp;", length = 5; break;
      case '\'': mark = "&apos;", length = 6; break;
      case '<': mark = "&lt;", length = 4; break;
      case '>': mark = "&gt;", length = 4; break;
      default: continue;
    }
    out.append(s, from, i - from);
    out.append(mark, length);
    from = i + 1;
  }
  out.append(s, from);
}
void Escape(std::string& out, const char* s) { Escape(out, std::string_view(s)); }

void OpenTag(std::string& out, pugi::xml_node n) {
  out += '<';
  out += n.name();
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
    out += ' ';
    out += a.name();
    out += "=\"";
    Escape(out, a.value());
    out += '"';
  }
}

void WriteLeaf(std::string& out, pugi::xml_node n) {
  if (n.type() == pugi::node_pcdata) {
    Escape(out, n.value());
  } else if (n.type() == pugi::node_cdata) {
    out += "<![CDATA[";
    out += n.value();
    out += "]]>";
  }
}

// Iterative, so that a deeply nested received document cannot exhaust the stack.
void Write(std::string& out, pugi::xml_node top) {
  if (top.type() != pugi::node_element) {
    WriteLeaf(out, top);
    return;
  }
  pugi::xml_node n = top;
  for (;;) {
    if (n.type() == pugi::node_element) {
      OpenTag(out, n);
      if (n.first_child()) {
        out += '>';
        n = n.first_child();
        continue;
      }
      out += "/>";
    } else {
      WriteLeaf(out, n);
    }
    // Climb until a next sibling, closing the elements left behind.
    for (;;) {
      if (n == top) return;
      if (pugi::xml_node next = n.next_sibling()) {
        n = next;
        break;
      }
      n = n.parent();
      out += "</";
      out += n.name();
      out += '>';
    }
  }
}

void Detach(DocState& st, pugi::xml_node n) {
  st.ChildrenChanged(n.parent());
  st.Grave().append_move(n);
}

// --- characters XML forbids ----------------------------------------------

// Whether XML allows the character: tab, LF, CR, and from U+0020 on, except
// the surrogates; nothing above U+10FFFF.
bool IsXmlChar(uint32_t c) {
  if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
  return (c < 0xD800 || c > 0xDFFF) && c <= 0x10FFFF;
}

// The scan of ForbiddenCharacter over `units` code units read by `unit`
// (any index; past the end it answers 0xFFFFFFFF).
template <class Unit>
std::string ScanForbidden(size_t units, size_t width, const Unit& unit) {
  auto starts = [&](size_t i, std::string_view ascii) {
    for (size_t k = 0; k < ascii.size(); ++k)
      if (unit(i + k) != static_cast<unsigned char>(ascii[k])) return false;
    return true;
  };
  auto at = [&](const char* what, size_t i) { return std::string(what) + " at offset " + std::to_string(i * width); };
  std::string_view close;  // what ends the comment, CDATA or instruction under way; "" in content
  for (size_t i = 0; i < units; ++i) {
    const uint32_t u = unit(i);
    if (u < 0x20 && !IsXmlChar(u)) return at(u == 0 ? "NUL character" : "Control character", i);
    if (!close.empty()) {
      if (starts(i, close)) {
        i += close.size() - 1;
        close = {};
      }
      continue;
    }
    if (u == '<') {
      if (starts(i, "<!--")) close = "-->";
      else if (starts(i, "<![CDATA[")) close = "]]>";
      else if (starts(i, "<?")) close = "?>";
      continue;
    }
    if (u != '&' || unit(i + 1) != '#') continue;
    const bool hex = unit(i + 2) == 'x';
    size_t j = i + (hex ? 3 : 2);
    uint32_t value = 0;
    bool digits = false;
    for (;; ++j) {
      const uint32_t d = unit(j);
      int digit = -1;
      if (d >= '0' && d <= '9') digit = static_cast<int>(d - '0');
      else if (hex && d >= 'a' && d <= 'f') digit = static_cast<int>(d - 'a' + 10);
      else if (hex && d >= 'A' && d <= 'F') digit = static_cast<int>(d - 'A' + 10);
      if (digit < 0) break;
      digits = true;
      // Kept just above the last character, whatever the number of digits.
      value = std::min<uint32_t>(value * (hex ? 16 : 10) + static_cast<uint32_t>(digit), 0x110000);
    }
    if (digits && unit(j) == ';' && !IsXmlChar(value)) return at("Reference to a character XML forbids", i);
  }
  return "";
}

// The first place where `text` (in the encoding the parser found) holds a
// character XML forbids: a NUL or another control character other than tab,
// CR and LF, or a character reference (&#...;) to one of those, to a
// surrogate or to no character at all (above U+10FFFF). The parser itself
// stops at a NUL and decodes such references into bytes that are no UTF-8
// (or into a NUL that ends the value early). Comments, CDATA sections and
// processing instructions hold no references. "" when there is none.
std::string ForbiddenCharacter(std::string_view text, pugi::xml_encoding encoding) {
  size_t width = 1;
  bool big_endian = false;
  switch (encoding) {
    case pugi::encoding_utf16_le: width = 2; break;
    case pugi::encoding_utf16_be: width = 2, big_endian = true; break;
    case pugi::encoding_utf32_le: width = 4; break;
    case pugi::encoding_utf32_be: width = 4, big_endian = true; break;
    default: break;  // UTF-8 and Latin-1: one byte a unit, markup in ASCII
  }
  const size_t units = text.size() / width;
  if (width == 1) {
    // The documents of the system. A forbidden character is a control
    // character (anywhere) or a reference "&#" (outside comments, CDATA and
    // instructions): a text holding neither has none, and is passed in one
    // plain look at each byte.
    // Eight bytes at a time, each byte told exactly (no borrow reaches the
    // next): the tabs and line breaks of an indented document cost nothing.
    constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull,
                       kLow7 = 0x7F7F7F7F7F7F7F7Full;
    auto bytes_equal = [&](uint64_t w, unsigned char c) {  // the high bit of each byte equal to c
      const uint64_t x = w ^ (kOnes * c);
      return ~(((x & kLow7) + kLow7) | x) & kHigh;
    };
    bool suspect = false;
    size_t i = 0;
    for (; i + 9 <= units; i += 8) {
      uint64_t w, next;
      std::memcpy(&w, text.data() + i, 8);
      std::memcpy(&next, text.data() + i + 1, 8);
      const uint64_t below_space = ~(((w & kLow7) + kOnes * (0x80 - 0x20)) | w) & kHigh;
      const uint64_t allowed = bytes_equal(w, '\t') | bytes_equal(w, '\n') | bytes_equal(w, '\r');
      if ((below_space & ~allowed) | (bytes_equal(w, '&') & bytes_equal(next, '#'))) {
        suspect = true;
        break;
      }
    }
    for (; i < units && !suspect; ++i) {
      const auto b = static_cast<unsigned char>(text[i]);
      suspect = (b < 0x20 && !IsXmlChar(b)) || (b == '&' && i + 1 < units && text[i + 1] == '#');
    }
    if (!suspect) return "";
    return ScanForbidden(units, width, [&](size_t i) -> uint32_t {
      return i < units ? static_cast<unsigned char>(text[i]) : 0xFFFFFFFF;
    });
  }
  return ScanForbidden(units, width, [&](size_t i) -> uint32_t {
    if (i >= units) return 0xFFFFFFFF;
    uint32_t u = 0;
    for (size_t b = 0; b < width; ++b) {
      const auto byte = static_cast<unsigned char>(text[i * width + (big_endian ? b : width - 1 - b)]);
      u = (u << 8) | byte;
    }
    return u;
  });
}

}  // namespace

// --- TXMLNode -----------------------------------------------------------

TXMLNode::TXMLNode(const NodeRef& ref) : ref_(ref) {}
TXMLNode::~TXMLNode() = default;

TNodeType TXMLNode::NodeType() const {
  switch (N(ref_.node).type()) {
    case pugi::node_pcdata: return TNodeType::Text;
    case pugi::node_cdata: return TNodeType::CData;
    default: return TNodeType::Element;
  }
}

std::string TXMLNode::NodeName() const {
  switch (NodeType()) {
    case TNodeType::Text: return "#text";
    case TNodeType::CData: return "#cdata-section";
    default: return N(ref_.node).name();
  }
}
std::string TXMLNode::LocalName() const { return std::string(LocalOf(NodeName())); }
std::string TXMLNode::Prefix() const {
  return IsElement() ? std::string(PrefixOf(N(ref_.node).name())) : std::string();
}
std::string TXMLNode::NamespaceURI() const {
  return IsElement() ? std::string(NsOf(N(ref_.node))) : std::string();
}

bool TXMLNode::HasAttribute(std::string_view name) const {
  for (pugi::xml_attribute a = N(ref_.node).first_attribute(); a; a = a.next_attribute())
    if (NameIs(a.name(), name)) return true;
  return false;
}

std::string TXMLNode::AttributeText(std::string_view name) {
  pugi::xml_node n = N(ref_.node);
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
    if (NameIs(a.name(), name)) return a.value();
  if (n.type() == pugi::node_element) {
    if (DeclaredPrefix(name)) ref_.doc->NamespacesChanged();
    n.append_attribute(std::string(name).c_str());
  }
  return {};
}

std::optional<std::string> TXMLNode::AttributeValue(std::string_view name) {
  std::string text = AttributeText(name);
  if (text.empty()) return std::nullopt;
  return text;
}

void TXMLNode::SetAttribute(std::string_view name, std::string_view value) {
  pugi::xml_node n = N(ref_.node);
  if (n.type() != pugi::node_element) throw EXMLDocError("Attributes are only allowed on elements");
  // A value is stored up to its first NUL, as a C string would be.
  value = value.substr(0, value.find('\0'));
  if (DeclaredPrefix(name)) ref_.doc->NamespacesChanged();
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
    if (NameIs(a.name(), name)) {
      a.set_value(value.data(), value.size());
      return;
    }
  // The schema-location attributes use "xsi": declare it where it is written
  // when no ancestor does, so the element's text stands on its own.
  if (PrefixOf(name) == "xsi" && LookupNs(n, "xsi").empty()) {
    ref_.doc->NamespacesChanged();
    n.append_attribute("xmlns:xsi").set_value(std::string(kXsiNamespace).c_str());
  }
  n.append_attribute(std::string(name).c_str()).set_value(value.data(), value.size());
}

void TXMLNode::RemoveAttribute(std::string_view name) {
  pugi::xml_node n = N(ref_.node);
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute())
    if (NameIs(a.name(), name)) {
      if (DeclaredPrefix(name)) ref_.doc->NamespacesChanged();
      n.remove_attribute(a);
      return;
    }
}

void TXMLNode::DeclareNamespace(std::string_view prefix, std::string_view uri) {
  SetAttribute(prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix), uri);
}

std::vector<std::pair<std::string, std::string>> TXMLNode::Attributes() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (pugi::xml_attribute a = N(ref_.node).first_attribute(); a; a = a.next_attribute())
    out.emplace_back(a.name(), a.value());
  return out;
}

std::string TXMLNode::Text() const {
  pugi::xml_node n = N(ref_.node);
  if (n.type() != pugi::node_element) return n.value();
  std::string out;
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) out += c.value();
  return out;
}

void TXMLNode::SetText(std::string_view text) {
  pugi::xml_node n = N(ref_.node);
  std::string v(text);
  if (n.type() != pugi::node_element) {
    n.set_value(v.c_str());
    return;
  }
  pugi::xml_node only = n.first_child();
  if (only && !only.next_sibling() && only.type() == pugi::node_pcdata) {
    only.set_value(v.c_str());
    return;
  }
  while (pugi::xml_node c = n.first_child()) Detach(*ref_.doc, c);
  ref_.doc->ChildrenChanged(n);
  n.append_child(pugi::node_pcdata).set_value(v.c_str());
}

std::optional<std::string> TXMLNode::ChildValue(std::string_view name) {
  std::string text = ChildText(name);
  if (text.empty()) return std::nullopt;
  return text;
}

int TXMLNode::ChildCount() const {
  int count = 0;
  for (pugi::xml_node c = N(ref_.node).first_child(); c; c = c.next_sibling()) ++count;
  return count;
}

IXMLNode TXMLNode::ChildAt(int index) {
  int i = 0;
  for (pugi::xml_node c = N(ref_.node).first_child(); c; c = c.next_sibling(), ++i)
    if (i == index) return Wrap(H(c));
  throw EXMLDocError("List index out of bounds (" + std::to_string(index) + ")");
}

bool TXMLNode::HasChildNodes() const { return static_cast<bool>(N(ref_.node).first_child()); }

IXMLNode TXMLNode::FindChild(std::string_view name) {
  pugi::xml_node n = N(ref_.node);
  // The namespace is looked up with the first child that has the name.
  std::optional<std::string_view> ns;
  const bool qualified = name.find(':') != std::string_view::npos;
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    if (!qualified && !ns) {
      if (LocalOf(c.name()) != name) continue;
      ns = NsOf(n);
    }
    if (Matches(n, ns.value_or(std::string_view()), c, name)) return Wrap(H(c));
  }
  return nullptr;
}

IXMLNode TXMLNode::ChildNodes(std::string_view name) {
  if (IXMLNode found = FindChild(name)) return found;
  return AddChild(name);
}

IXMLNode TXMLNode::AddChild(std::string_view name, int index) {
  pugi::xml_node n = N(ref_.node);
  if (n.type() != pugi::node_element) throw EXMLDocError("Only elements can hold child nodes");
  std::string qname(name);
  std::string_view prefix = PrefixOf(n.name());
  if (name.find(':') == std::string_view::npos && !prefix.empty())
    qname = std::string(prefix) + ":" + qname;
  pugi::xml_node before;
  if (index >= 0) {
    before = n.first_child();
    for (int i = 0; before && i < index; ++i) before = before.next_sibling();
  }
  return Wrap(H(InsertElement(*ref_.doc, n, qname, before)));
}

IXMLNode TXMLNode::AppendCopy(const IXMLNode& source, int index) {
  pugi::xml_node n = N(ref_.node);
  pugi::xml_node src = N(source->ref_.node);
  pugi::xml_node before;
  if (index >= 0) {
    before = n.first_child();
    for (int i = 0; before && i < index; ++i) before = before.next_sibling();
  }
  ref_.doc->ChildrenChanged(n);
  pugi::xml_node copy = before ? n.insert_copy_before(src, before) : n.append_copy(src);
  if (!copy) throw EXMLDocError("The node cannot be copied here");
  return Wrap(H(copy));
}

int TXMLNode::RemoveChild(const IXMLNode& child) {
  if (!child) return -1;
  int i = 0;
  for (pugi::xml_node c = N(ref_.node).first_child(); c; c = c.next_sibling(), ++i)
    if (H(c) == child->ref_.node) {
      Detach(*ref_.doc, c);
      return i;
    }
  return -1;
}

IXMLNode TXMLNode::ParentNode() {
  pugi::xml_node p = N(ref_.node).parent();
  if (!p || p.type() != pugi::node_element || p == ref_.doc->grave) return nullptr;
  // Reached upward, the parent has no registrations to bind it by.
  return std::make_shared<TXMLNode>(NodeRef{ref_.doc, H(p)});
}

std::string TXMLNode::XML() const {
  std::string out;
  Write(out, N(ref_.node));
  return out;
}

IXMLDocument TXMLNode::OwnerDocument() const { return std::make_shared<TXMLDocument>(ref_.doc); }

bool TXMLNode::SameNode(const IXMLNode& other) const { return other && other->ref_.node == ref_.node; }

IXMLNode TXMLNode::Wrap(void* child) const {
  pugi::xml_node c = N(child);
  NodeRef ref{ref_.doc, child};
  if (c.type() == pugi::node_element) {
    auto regs = Registrations();
    if (!regs.empty()) {
      pugi::xml_node n = N(ref_.node);
      // The namespace is looked up when a registration has the name.
      std::optional<std::string_view> ns;
      std::string_view local = LocalOf(c.name());
      for (const ChildRegistration& r : regs) {
        if (r.tag != local) continue;
        if (!ns) ns = NsOf(n);
        if (ns->empty() || ChildInNs(n, c, *ns)) return r.make(ref);
      }
    }
  }
  return std::make_shared<TXMLNode>(ref);
}

// --- direct reads for walks ---------------------------------------------
//
// Walks over whole documents (original strings) read element names,
// attributes and sibling links tens of thousands of times; through pugixml's
// handles each read is a call into the library, and those calls were most of
// a walk's time. pugixml keeps a node and an attribute as records that begin
// with the fields below (pugixml.cpp, default build). Whether the linked
// library lays them out so is checked once, against the library's own
// accessors on a small parsed document, comparing addresses only (nothing is
// read through an unchecked pointer). When it does not, every read goes
// through the accessors, as all other code of this file does.
namespace {
namespace raw {

struct Attribute {
  uintptr_t header;
  char* name;
  char* value;
  Attribute* prev_attribute_c;
  Attribute* next_attribute;
};
struct Node {
  uintptr_t header;
  char* name;
  char* value;
  Node* parent;
  Node* first_child;
  Node* prev_sibling_c;
  Node* next_sibling;
  Attribute* first_attribute;
};
constexpr uintptr_t kTypeMask = 15;  // the node type in the record's header

const Node* Of(pugi::xml_node n) { return reinterpret_cast<const Node*>(n.internal_object()); }
const Attribute* Of(pugi::xml_attribute a) { return reinterpret_cast<const Attribute*>(a.internal_object()); }
// The text the accessors give for a record's text pointer.
bool SameText(const char* record, const char* accessor) {
  return record == accessor || (record == nullptr && *accessor == '\0');
}

bool Matches(pugi::xml_node n) {
  const Node* r = Of(n);
  if ((r->header & kTypeMask) != static_cast<uintptr_t>(n.type()) || !SameText(r->name, n.name()) ||
      !SameText(r->value, n.value()) || r->parent != Of(n.parent()) || r->first_child != Of(n.first_child()) ||
      r->next_sibling != Of(n.next_sibling()) || r->first_attribute != Of(n.first_attribute()))
    return false;
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
    const Attribute* ra = Of(a);
    if (!SameText(ra->name, a.name()) || !SameText(ra->value, a.value()) ||
        ra->next_attribute != Of(a.next_attribute()))
      return false;
  }
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling())
    if (!Matches(c)) return false;
  return true;
}

bool ProbeLayout() {
  pugi::xml_document probe;
  const char text[] = "<p:r xmlns:p=\"u\" a=\"1\" b=\"x y\"><p:c d=\"\"/>t<e/><![CDATA[c]]></p:r>";
  if (!probe.load_buffer(text, sizeof text - 1, pugi::parse_default | pugi::parse_declaration)) return false;
  if (probe.first_child().type() != pugi::node_element) return false;
  for (pugi::xml_node n = probe.first_child(); n; n = n.next_sibling())
    if (!Matches(n)) return false;
  return true;
}

// Decided once, when the program starts.
const bool kUsable = ProbeLayout();
bool Usable() { return kUsable; }

// `n` or its first following sibling that is an element; nullptr at the end.
const Node* ElementFrom(const Node* n) {
  while (n && (n->header & kTypeMask) != pugi::node_element) n = n->next_sibling;
  return n;
}

}  // namespace raw
}  // namespace

// --- TXMLElementView ----------------------------------------------------

std::string_view TXMLElementView::Name() const { return node_ ? N(node_).name() : std::string_view(); }
const char* TXMLElementView::NameZ() const {
  if (!node_) return "";
  if (!raw::Usable()) return N(node_).name();
  const char* name = static_cast<const raw::Node*>(node_)->name;
  return name ? name : "";
}
std::string_view TXMLElementView::LocalName() const { return LocalOf(Name()); }
std::string_view TXMLElementView::Prefix() const { return PrefixOf(Name()); }
std::string_view TXMLElementView::NamespaceURI() const { return node_ ? NsOf(N(node_)) : std::string_view(); }

bool TXMLElementView::Attribute(std::string_view name, std::string_view& value) const {
  if (!node_) return false;
  for (pugi::xml_attribute a = N(node_).first_attribute(); a; a = a.next_attribute())
    if (NameIs(a.name(), name)) {
      value = a.value();
      return true;
    }
  return false;
}

size_t TXMLElementView::Attributes(std::span<Attr> out) const {
  size_t count = 0;
  if (!node_) return count;
  if (raw::Usable()) {
    for (const raw::Attribute* a = static_cast<const raw::Node*>(node_)->first_attribute; a;
         a = a->next_attribute, ++count)
      if (count < out.size()) out[count] = {a->name ? a->name : "", a->value ? a->value : ""};
    return count;
  }
  // The name of "no attribute" is "", which a parsed attribute's name never
  // is: the emptiness test is made only then.
  for (pugi::xml_attribute a = N(node_).first_attribute();; a = a.next_attribute(), ++count) {
    const char* name = a.name();
    if (*name == '\0' && !a) break;
    if (count < out.size()) out[count] = {name, a.value()};
  }
  return count;
}

bool TXMLElementView::DeclaresPrefix(std::string_view prefix) const {
  if (!node_) return false;
  for (pugi::xml_attribute a = N(node_).first_attribute(); a; a = a.next_attribute()) {
    const char* n = a.name();
    if (n[0] != 'x' || std::strncmp(n, "xmlns", 5) != 0) continue;  // most attributes end here
    if (n[5] == '\0' ? prefix.empty() : (n[5] == ':' && prefix == std::string_view(n + 6))) return true;
  }
  return false;
}

namespace {
// `n` or its first following sibling that is an element; none at the end
// (the type of "no node" is node_null).
void* ElementFrom(pugi::xml_node n) {
  for (;;) {
    switch (n.type()) {
      case pugi::node_element: return H(n);
      case pugi::node_null: return nullptr;
      default: n = n.next_sibling();
    }
  }
}
// The text of every descendant of `top`, in document order. Iterative, as the
// writer is: received documents may nest without limit.
void AppendText(pugi::xml_node top, std::string& out) {
  pugi::xml_node c = top.first_child();
  while (c) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
      out += c.value();
    } else if (c.type() == pugi::node_element && c.first_child()) {
      c = c.first_child();
      continue;
    }
    while (c != top && !c.next_sibling()) c = c.parent();
    if (c == top) break;
    c = c.next_sibling();
  }
}
}  // namespace

TXMLElementView TXMLElementView::FirstChildElement() const {
  if (!node_) return {};
  if (raw::Usable())
    return TXMLElementView(const_cast<raw::Node*>(raw::ElementFrom(static_cast<const raw::Node*>(node_)->first_child)));
  return TXMLElementView(ElementFrom(N(node_).first_child()));
}

TXMLElementView TXMLElementView::NextSiblingElement() const {
  if (!node_) return {};
  if (raw::Usable())
    return TXMLElementView(const_cast<raw::Node*>(raw::ElementFrom(static_cast<const raw::Node*>(node_)->next_sibling)));
  return TXMLElementView(ElementFrom(N(node_).next_sibling()));
}

std::string TXMLElementView::InnerText() const {
  std::string out;
  if (node_) AppendText(N(node_), out);
  return out;
}

void TXMLElementView::AppendInnerText(std::string& out,
                                      const std::function<bool(TXMLElementView, std::string&)>& claim) const {
  if (!node_) return;
  const pugi::xml_node top = N(node_);
  pugi::xml_node c = top.first_child();
  while (c) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) {
      out += c.value();
    } else if (c.type() == pugi::node_element && !claim(TXMLElementView(H(c)), out) && c.first_child()) {
      c = c.first_child();
      continue;
    }
    while (c != top && !c.next_sibling()) c = c.parent();
    if (c == top) break;
    c = c.next_sibling();
  }
}

TXMLElementView TXMLNode::View() const {
  return IsElement() ? TXMLElementView(ref_.node) : TXMLElementView();
}

// --- TXMLNodeCollection -------------------------------------------------

TXMLNodeCollection::TXMLNodeCollection(const NodeRef& ref, std::string_view item_tag)
    : TXMLNode(ref), item_tag_(item_tag), item_ns_(NsOf(N(ref.node))) {}

const std::vector<void*>& TXMLNodeCollection::ItemHandles() const {
  DocState::ItemList& list = ref_.doc->item_lists[ref_.node];
  if (list.tag == item_tag_ && list.ns == item_ns_ && !list.tag.empty()) return list.items;
  list.tag = item_tag_;
  list.ns = item_ns_;
  list.items.clear();
  pugi::xml_node n = N(ref_.node);
  for (pugi::xml_node c = n.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element || LocalOf(c.name()) != LocalOf(item_tag_)) continue;
    if (item_ns_.empty() || ChildInNs(n, c, item_ns_)) list.items.push_back(H(c));
  }
  return list.items;
}

int TXMLNodeCollection::Count() const { return static_cast<int>(ItemHandles().size()); }

IXMLNode TXMLNodeCollection::Nodes(int index) {
  const auto& items = ItemHandles();
  if (index < 0 || index >= static_cast<int>(items.size()))
    throw EXMLDocError("List index out of bounds (" + std::to_string(index) + ")");
  return Wrap(items[index]);
}

void TXMLNodeCollection::Clear() {
  std::vector<void*> items = ItemHandles();
  for (void* h : items) Detach(*ref_.doc, N(h));
}

void TXMLNodeCollection::Delete(int index) {
  const auto& items = ItemHandles();
  if (index < 0 || index >= static_cast<int>(items.size()))
    throw EXMLDocError("List index out of bounds (" + std::to_string(index) + ")");
  Detach(*ref_.doc, N(items[index]));
}

int TXMLNodeCollection::Remove(const IXMLNode& item) {
  if (!item) return -1;
  const auto& items = ItemHandles();
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i] == item->Ref().node) {
      Detach(*ref_.doc, N(items[i]));
      return static_cast<int>(i);
    }
  return -1;
}

IXMLNode TXMLNodeCollection::AddItem(int index) {
  if (item_tag_.empty()) throw EXMLDocError("ItemTag property is not initialized");
  // Taken out of the document's lists (inserting the element drops them),
  // moved, not copied.
  if (index < -1 || index > static_cast<int>(ItemHandles().size()))
    throw EXMLDocError("List index out of bounds (" + std::to_string(index) + ")");
  std::vector<void*> items = std::move(ref_.doc->item_lists[ref_.node].items);
  pugi::xml_node n = N(ref_.node);
  // The item lies in the collection's namespace, under the prefix that
  // namespace has in scope (none for a default or an empty namespace).
  std::string prefix = PrefixFor(n, item_ns_);
  // A prefixed item tag is written as it stands.
  std::string qname = prefix.empty() || item_tag_.find(':') != std::string::npos ? item_tag_ : prefix + ":" + item_tag_;
  const bool last = index < 0 || index == static_cast<int>(items.size());
  pugi::xml_node before;
  if (!last) before = N(items[index]);
  pugi::xml_node added = InsertElement(*ref_.doc, n, qname, before);
  // Appended after every child, or put before an item, the new element is
  // that item of the list; kept so the next call need not read them again.
  // (-1 appends after other children too: still the last item.)
  items.insert(last ? items.end() : items.begin() + index, H(added));
  ref_.doc->item_lists[ref_.node] = {item_tag_, item_ns_, std::move(items)};
  return Wrap(H(added));
}

// --- TXMLDocument -------------------------------------------------------

TXMLDocument::TXMLDocument(std::string_view version) : state_(std::make_shared<DocState>()) {
  state_->version = std::string(version);
}
TXMLDocument::TXMLDocument(std::shared_ptr<DocState> state) : state_(std::move(state)) {}
TXMLDocument::~TXMLDocument() = default;

void TXMLDocument::LoadFromXML(std::string_view text) {
  DocState& st = *state_;
  st.grave = pugi::xml_node();
  st.item_lists.clear();  // the old tree's nodes go, their addresses may come back
  pugi::xml_parse_result r =
      st.doc.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_declaration,
                         pugi::encoding_auto);
  st.version = "1.0";
  st.encoding.clear();
  st.standalone.clear();
  int roots = 0;
  if (r) {
    for (pugi::xml_node n = st.doc.first_child(); n;) {
      pugi::xml_node next = n.next_sibling();
      if (n.type() == pugi::node_declaration) {
        st.version = n.attribute("version").as_string("1.0");
        st.encoding = n.attribute("encoding").as_string();
        st.standalone = n.attribute("standalone").as_string();
        st.doc.remove_child(n);
      } else if (n.type() == pugi::node_element) {
        ++roots;
      } else {
        st.doc.remove_child(n);  // text or doctype outside the root
      }
      n = next;
    }
  }
  if (!r || roots != 1) {
    std::string why = !r ? r.description() : roots == 0 ? "No document element" : "Only one top level element is allowed";
    st.doc.reset();
    throw EDOMParseError(why + " at offset " + std::to_string(r ? 0 : r.offset));
  }
  if (const std::string why = ForbiddenCharacter(text, r.encoding); !why.empty()) {
    st.doc.reset();
    throw EDOMParseError(why);
  }
  // The tree is UTF-8 whatever the text was.
  if (!st.encoding.empty()) {
    const std::string e = kvx::LowerAZ(st.encoding);
    if (e != "utf-8" && e != "utf8") st.encoding = "UTF-8";
  }
}

std::string TXMLDocument::XML() const {
  std::string out = "<?xml version=\"" + state_->version + "\"";
  if (!state_->encoding.empty()) out += " encoding=\"" + state_->encoding + "\"";
  if (!state_->standalone.empty()) out += " standalone=\"" + state_->standalone + "\"";
  out += "?>";
  if (pugi::xml_node root = state_->Root()) Write(out, root);
  return out;
}

IXMLNode TXMLDocument::DocumentElement() {
  pugi::xml_node root = state_->Root();
  if (!root) return nullptr;
  NodeRef ref{state_, H(root)};
  const DocState& st = *state_;
  if (st.root_make) {
    bool match = st.root_tag.find(':') != std::string::npos
                     ? st.root_tag == root.name()
                     : LocalOf(root.name()) == st.root_tag && NsOf(root) == st.root_ns;
    if (match) return st.root_make(ref);
  }
  return std::make_shared<TXMLNode>(ref);
}

IXMLNode TXMLDocument::GetDocBinding(std::string_view tag, NodeFactory make, std::string_view ns) {
  DocState& st = *state_;
  st.root_tag = std::string(tag);
  st.root_ns = std::string(ns);
  st.root_make = make;
  if (!st.Root()) {
    pugi::xml_node root = st.doc.prepend_child(pugi::node_element);
    root.set_name(st.root_tag.c_str());
    if (!ns.empty()) {
      std::string_view prefix = PrefixOf(tag);
      std::string attr = prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
      root.append_attribute(attr.c_str()).set_value(st.root_ns.c_str());
    }
  }
  return DocumentElement();
}

IXMLDocument NewXMLDocument(std::string_view version) { return std::make_shared<TXMLDocument>(version); }

IXMLDocument LoadXMLDocument(std::string_view text) {
  auto doc = std::make_shared<TXMLDocument>();
  doc->LoadFromXML(text);
  return doc;
}

// --- values -------------------------------------------------------------

namespace {

[[noreturn]] void NullError(const char* type) {
  throw EConvertError(std::string("Could not convert variant of type (Null) into type (") + type + ")");
}

// Document values carry personal data (CURP, RFC, accounts): a conversion
// error names no value.
constexpr const char* kNotAnInteger = "The value is not a valid integer value";

int64_t ParseInt(const std::optional<std::string>& value, const char* type) {
  if (!value) NullError(type);
  const std::string& s = *value;
  const char* b = s.data();
  const char* e = b + s.size();
  if (b != e && *b == '+') ++b;
  int64_t v = 0;
  auto [p, ec] = std::from_chars(b, e, v);
  if (b == e || ec != std::errc() || p != e)
    throw EConvertError(kNotAnInteger);
  return v;
}

}  // namespace

int32_t ToInt32(const std::optional<std::string>& value) {
  int64_t v = ParseInt(value, "Integer");
  if (v < INT32_MIN || v > INT32_MAX) throw EConvertError(kNotAnInteger);
  return static_cast<int32_t>(v);
}
int64_t ToInt64(const std::optional<std::string>& value) { return ParseInt(value, "Int64"); }
uint32_t ToUInt32(const std::optional<std::string>& value) {
  return static_cast<uint32_t>(ParseInt(value, "LongWord"));
}
uint8_t ToUInt8(const std::optional<std::string>& value) { return static_cast<uint8_t>(ParseInt(value, "Byte")); }

kvx::Currency ToCurrency(const std::optional<std::string>& value) {
  if (!value) NullError("Currency");
  auto c = kvx::Currency::Parse(*value);
  if (!c) throw EConvertError("Could not convert variant of type (String) into type (Currency)");
  return *c;
}

bool ToBoolean(const std::optional<std::string>& value) {
  if (!value) NullError("Boolean");
  const std::string s = kvx::LowerAZ(*value);
  if (s == "true" || s == "1") return true;
  if (s == "false" || s == "0") return false;
  throw EConvertError("Could not convert variant of type (String) into type (Boolean)");
}

std::string FromInt(int64_t value) { return std::to_string(value); }

std::string FromCurrency(kvx::Currency value) {
  int64_t raw = value.Raw();
  // At most 15 significant digits: round away the digits beyond them.
  uint64_t magnitude = raw < 0 ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
  std::string digits = std::to_string(magnitude);
  size_t trailing = digits.size() - 1 - digits.find_last_not_of('0');
  if (digits != "0" && digits.size() - trailing > 15) {
    __int128 unit = 1;
    for (size_t i = 15; i < digits.size(); ++i) unit *= 10;
    raw = static_cast<int64_t>(kvx::DivRound(raw, unit, kvx::RoundingMode::HalfAwayFromZero) * unit);
  }
  return kvx::Currency::FromRaw(raw).ToString();
}

std::string FromBoolean(bool value) { return value ? "true" : "false"; }

void AppendEscaped(std::string& out, std::string_view text) {
  // Most values hold nothing to escape and no NUL: appended in one piece.
  size_t i = 0;
  while (i < text.size() && !kEscapedOrNul[static_cast<unsigned char>(text[i])]) ++i;
  if (i == text.size()) {
    out.append(text.data(), text.size());
    return;
  }
  Escape(out, text.substr(0, text.find('\0')));
}

}  // namespace xml
