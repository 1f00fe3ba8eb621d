// The DOM on pugixml's tree. pugixml parses and holds the tree; names,
// namespaces, the binding rules and the writer are this file's own, because the
// system's text form (see the header) differs from pugixml's writer.
//
// Map: the document's state (DocState); direct reads of the tree (checked
// once against pugixml's accessors); names and namespaces (LocalOf, LookupNs,
// PrefixFor, InsertElement); the writer; characters XML forbids; then the
// classes of the header in its order: TXMLNode, TXMLElementView,
// TXMLNodeCollection, TXMLDocument; and last the values (numbers, money,
// booleans; the escaping of text, AppendEscaped) and the text writer of one
// element (TElementWriter).
#include "platform/Xml.XMLDoc.h"

#include <pugixml.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <vector>


#include "core/KVX.ByteScan.h"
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
  RootMatch root_match = RootMatch::Named;
  NodeFactory root_make = nullptr;
  // The item lists of collections, by element, so that adding items and
  // reading them by index stay linear. An element's list goes when its
  // children change. A declaration of a prefix can move a child named with
  // that prefix into or out of a collection's namespace, and no other child:
  // the lists whose children of the item's local name all carry another
  // prefix, and those of a collection that takes any namespace, stay.
  struct ItemList {
    std::string tag;
    std::string ns;
    std::vector<void*> items;
    // The prefix of the children of the item's local name when they share
    // one (none seen: unset); `mixed` when they do not.
    std::optional<std::string> prefix;
    bool mixed = false;

    void Saw(std::string_view child_prefix) {
      if (!prefix)
        prefix.emplace(child_prefix);
      else if (*prefix != child_prefix)
        mixed = true;
    }
    bool ChangedBy(std::string_view declared_prefix) const {
      return !ns.empty() && (mixed || (prefix && *prefix == declared_prefix));
    }
  };
  std::unordered_map<void*, ItemList> item_lists;

  void ChildrenChanged(pugi::xml_node parent) {
    if (!item_lists.empty()) item_lists.erase(parent.internal_object());
  }
  void NamespacesChanged(std::string_view prefix) {
    std::erase_if(item_lists, [&](const auto& entry) { return entry.second.ChangedBy(prefix); });
  }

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

// --- direct reads of the tree -------------------------------------------
//
// Walks over whole documents (original strings) and builders that write
// thousands of elements read element names, attributes and sibling links
// tens of thousands of times; through pugixml's handles each read is a call
// into the library, and those calls were most of the time. pugixml keeps a
// node and an attribute as records that begin with the fields below
// (pugixml.cpp, default build). Whether the linked library lays them out so
// is checked once, against the library's own accessors on a small parsed
// document, comparing addresses only (nothing is read through an unchecked
// pointer). When it does not, every read goes through the accessors. The
// rest of this file reads the tree only through the readers below.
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
  if (std::bit_cast<const Node*>(n) != r) return false;
  if ((r->header & kTypeMask) != static_cast<uintptr_t>(n.type()) || !SameText(r->name, n.name()) ||
      !SameText(r->value, n.value()) || r->parent != Of(n.parent()) || r->first_child != Of(n.first_child()) ||
      r->next_sibling != Of(n.next_sibling()) || r->first_attribute != Of(n.first_attribute()))
    return false;
  for (pugi::xml_attribute a = n.first_attribute(); a; a = a.next_attribute()) {
    const Attribute* ra = Of(a);
    if (std::bit_cast<const Attribute*>(a) != ra) return false;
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
  // Nodes and texts made after parsing as well.
  pugi::xml_node made = probe.first_child().append_child(pugi::node_element);
  made.set_name("q:made");
  made.append_attribute("f").set_value("v");
  made.append_child(pugi::node_pcdata).set_value("w");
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

// A handle is the record's address, its only member (pugixml.hpp): turned
// into one another without a call into the library.
static_assert(sizeof(pugi::xml_node) == sizeof(void*) && sizeof(pugi::xml_attribute) == sizeof(void*));
pugi::xml_node N(void* p) { return std::bit_cast<pugi::xml_node>(static_cast<pugi::xml_node_struct*>(p)); }
void* H(pugi::xml_node n) { return std::bit_cast<pugi::xml_node_struct*>(n); }
const raw::Node* R(pugi::xml_node n) { return std::bit_cast<const raw::Node*>(n); }
const raw::Attribute* R(pugi::xml_attribute a) { return std::bit_cast<const raw::Attribute*>(a); }
pugi::xml_node NodeOf(const raw::Node* r) { return std::bit_cast<pugi::xml_node>(const_cast<raw::Node*>(r)); }
pugi::xml_attribute AttrOf(const raw::Attribute* r) {
  return std::bit_cast<pugi::xml_attribute>(const_cast<raw::Attribute*>(r));
}
bool Null(pugi::xml_node n) { return R(n) == nullptr; }
bool Null(pugi::xml_attribute a) { return R(a) == nullptr; }
bool Same(pugi::xml_node a, pugi::xml_node b) { return R(a) == R(b); }

// The readers: what pugixml's accessors give, also for a null handle (a
// null node's type is node_null, its texts "", its links null).
const char* Z(const char* text) { return text ? text : ""; }
pugi::xml_node_type TypeOf(pugi::xml_node n) {
  if (!raw::Usable()) return n.type();
  const raw::Node* r = R(n);
  return r ? static_cast<pugi::xml_node_type>(r->header & raw::kTypeMask) : pugi::node_null;
}
bool IsElementNode(pugi::xml_node n) { return TypeOf(n) == pugi::node_element; }
const char* NameOf(pugi::xml_node n) {
  if (!raw::Usable()) return n.name();
  const raw::Node* r = R(n);
  return r ? Z(r->name) : "";
}
const char* ValueOf(pugi::xml_node n) {
  if (!raw::Usable()) return n.value();
  const raw::Node* r = R(n);
  return r ? Z(r->value) : "";
}
pugi::xml_node ParentOf(pugi::xml_node n) {
  if (!raw::Usable()) return n.parent();
  const raw::Node* r = R(n);
  return NodeOf(r ? r->parent : nullptr);
}
pugi::xml_node FirstChildOf(pugi::xml_node n) {
  if (!raw::Usable()) return n.first_child();
  const raw::Node* r = R(n);
  return NodeOf(r ? r->first_child : nullptr);
}
pugi::xml_node NextSiblingOf(pugi::xml_node n) {
  if (!raw::Usable()) return n.next_sibling();
  const raw::Node* r = R(n);
  return NodeOf(r ? r->next_sibling : nullptr);
}
pugi::xml_attribute FirstAttributeOf(pugi::xml_node n) {
  if (!raw::Usable()) return n.first_attribute();
  const raw::Node* r = R(n);
  return AttrOf(r ? r->first_attribute : nullptr);
}
pugi::xml_attribute NextAttributeOf(pugi::xml_attribute a) {
  if (!raw::Usable()) return a.next_attribute();
  const raw::Attribute* r = R(a);
  return AttrOf(r ? r->next_attribute : nullptr);
}
const char* NameOf(pugi::xml_attribute a) {
  if (!raw::Usable()) return a.name();
  const raw::Attribute* r = R(a);
  return r ? Z(r->name) : "";
}
const char* ValueOf(pugi::xml_attribute a) {
  if (!raw::Usable()) return a.value();
  const raw::Attribute* r = R(a);
  return r ? Z(r->value) : "";
}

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
  for (; IsElementNode(n); n = ParentOf(n)) {
    for (pugi::xml_attribute a = FirstAttributeOf(n); !Null(a); a = NextAttributeOf(a)) {
      auto p = DeclaredPrefixZ(NameOf(a));
      if (p && *p == prefix) return ValueOf(a);
    }
  }
  return {};
}

std::string_view NsOf(pugi::xml_node n) { return LookupNs(n, PrefixOf(NameOf(n))); }

bool DeclaresPrefix(pugi::xml_node n, std::string_view prefix) {
  for (pugi::xml_attribute a = FirstAttributeOf(n); !Null(a); a = NextAttributeOf(a)) {
    auto p = DeclaredPrefixZ(NameOf(a));
    if (p && *p == prefix) return true;
  }
  return false;
}

// Child `c` of `parent` has the parent's prefix and does not rebind it, and
// so lies in the parent's namespace whatever that is.
bool InParentScope(pugi::xml_node parent, pugi::xml_node c) {
  const char* child = NameOf(c);
  const char* parent_name = NameOf(parent);
  // As PrefixOf: the part before the first ':', "" without one.
  const char* child_colon = std::strchr(child, ':');
  const char* parent_colon = std::strchr(parent_name, ':');
  const size_t length = child_colon ? child_colon - child : 0;
  if (length != (parent_colon ? static_cast<size_t>(parent_colon - parent_name) : 0) ||
      std::memcmp(child, parent_name, length) != 0)
    return false;
  return Null(FirstAttributeOf(c)) || !DeclaresPrefix(c, std::string_view(child, length));
}

// The namespace of child `c` of `parent` equals `parent_ns`: cheap when the
// child has the parent's prefix and does not rebind it.
bool ChildInNs(pugi::xml_node parent, pugi::xml_node c, std::string_view parent_ns) {
  return InParentScope(parent, c) || NsOf(c) == parent_ns;
}

// Whether the local part of the tree's element name `z` is `name` (which has
// no prefix), not measuring `z` first: most siblings differ early.
bool LocalNameIs(const char* z, std::string_view name) {
  size_t i = 0;
  while (i < name.size() && z[i] == name[i]) ++i;
  if (i == name.size() && z[i] == '\0') return true;
  // The characters matched hold no ':', so a prefix ends at i or later.
  const char* colon = std::strchr(z + i, ':');
  return colon != nullptr && NameIs(colon + 1, name);
}

// A name as the zero-terminated text pugixml stores from, with `prefix` and
// ':' before it when `prefix` is not empty; short names need no allocation.
class ZName {
 public:
  ZName(std::string_view prefix, std::string_view name) {
    const size_t size = prefix.empty() ? name.size() : prefix.size() + 1 + name.size();
    char* out = small_;
    if (size >= sizeof small_) {
      large_.resize(size);
      out = large_.data();
    }
    if (!prefix.empty()) {
      std::memcpy(out, prefix.data(), prefix.size());
      out[prefix.size()] = ':';
      out += prefix.size() + 1;
    }
    std::memcpy(out, name.data(), name.size());
    out[name.size()] = '\0';
    text_ = size >= sizeof small_ ? large_.c_str() : small_;
  }
  ZName(const ZName&) = delete;
  ZName& operator=(const ZName&) = delete;
  const char* c_str() const { return text_; }

 private:
  char small_[128];
  std::string large_;
  const char* text_;
};

// The prefix under which `ns` is declared nearest to `n` ("" for a default
// declaration or an empty namespace), a view of the declaration's name.
std::string_view PrefixFor(pugi::xml_node n, std::string_view ns) {
  if (ns.empty()) return {};
  for (; IsElementNode(n); n = ParentOf(n)) {
    for (pugi::xml_attribute a = FirstAttributeOf(n); !Null(a); a = NextAttributeOf(a)) {
      auto p = DeclaredPrefixZ(NameOf(a));
      if (p && ns == ValueOf(a)) return *p;
    }
  }
  return {};
}

pugi::xml_node InsertElement(DocState& st, pugi::xml_node parent, const char* qname, pugi::xml_node before) {
  st.ChildrenChanged(parent);
  pugi::xml_node c = !Null(before) ? parent.insert_child_before(pugi::node_element, before)
                                   : parent.append_child(pugi::node_element);
  c.set_name(qname);
  return c;
}

// --- writer -------------------------------------------------------------

// The bytes the writer escapes.
constexpr std::array<bool, 256> kEscaped = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : {'"', '&', '\'', '<', '>'}) t[c] = true;
  return t;
}();
// The longest a byte is written as ("&quot;", "&apos;").
constexpr size_t kLongestMark = 6;

// Runs without a mark are copied whole, the rest a piece at a time
// (AppendEscaped): a stamping request carries a whole CFDI as one escaped
// text, a mark in every attribute.
void Escape(std::string& out, std::string_view s) { AppendEscaped(out, s); }
void Escape(std::string& out, const char* s) { Escape(out, std::string_view(s)); }

void OpenTag(std::string& out, pugi::xml_node n) {
  out += '<';
  out += NameOf(n);
  for (pugi::xml_attribute a = FirstAttributeOf(n); !Null(a); a = NextAttributeOf(a)) {
    out += ' ';
    out += NameOf(a);
    out += "=\"";
    Escape(out, ValueOf(a));
    out += '"';
  }
}

void WriteLeaf(std::string& out, pugi::xml_node n) {
  if (TypeOf(n) == pugi::node_pcdata) {
    Escape(out, ValueOf(n));
  } else if (TypeOf(n) == pugi::node_cdata) {
    out += "<![CDATA[";
    out += ValueOf(n);
    out += "]]>";
  }
}

// Iterative, so that a deeply nested received document cannot exhaust the stack.
void Write(std::string& out, pugi::xml_node top) {
  if (TypeOf(top) != pugi::node_element) {
    WriteLeaf(out, top);
    return;
  }
  pugi::xml_node n = top;
  for (;;) {
    if (TypeOf(n) == pugi::node_element) {
      OpenTag(out, n);
      if (!Null(FirstChildOf(n))) {
        out += '>';
        n = FirstChildOf(n);
        continue;
      }
      out += "/>";
    } else {
      WriteLeaf(out, n);
    }
    // Climb until a next sibling, closing the elements left behind.
    for (;;) {
      if (Same(n, top)) return;
      if (pugi::xml_node next = NextSiblingOf(n); !Null(next)) {
        n = next;
        break;
      }
      n = ParentOf(n);
      out += "</";
      out += NameOf(n);
      out += '>';
    }
  }
}

void Detach(DocState& st, pugi::xml_node n) {
  st.ChildrenChanged(ParentOf(n));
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

// Whether `text` holds "&#". Looked for from the '#', which few documents
// hold: an escaped document carried as text (a CFDI in a provider's answer)
// holds a '&' every few bytes.
bool HoldsReference(std::string_view text) {
  for (size_t at = kvx::FindByte(text, '#', 1); at != std::string_view::npos; at = kvx::FindByte(text, '#', at + 1))
    if (text[at - 1] == '&') return true;
  return false;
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
    // plain look for each.
    const std::string_view unit_text = text.substr(0, units);
    const bool suspect =
        kvx::FindControl(unit_text, kvx::kTabAndLineBreaks) != std::string_view::npos || HoldsReference(unit_text);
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
  switch (TypeOf(N(ref_.node))) {
    case pugi::node_pcdata: return TNodeType::Text;
    case pugi::node_cdata: return TNodeType::CData;
    default: return TNodeType::Element;
  }
}

std::string TXMLNode::NodeName() const {
  switch (NodeType()) {
    case TNodeType::Text: return "#text";
    case TNodeType::CData: return "#cdata-section";
    default: return NameOf(N(ref_.node));
  }
}
std::string TXMLNode::LocalName() const { return std::string(LocalOf(NodeName())); }
std::string TXMLNode::Prefix() const {
  return IsElement() ? std::string(PrefixOf(NameOf(N(ref_.node)))) : std::string();
}
std::string TXMLNode::NamespaceURI() const {
  return IsElement() ? std::string(NsOf(N(ref_.node))) : std::string();
}

bool TXMLNode::HasAttribute(std::string_view name) const {
  for (pugi::xml_attribute a = FirstAttributeOf(N(ref_.node)); !Null(a); a = NextAttributeOf(a))
    if (NameIs(NameOf(a), name)) return true;
  return false;
}

std::string TXMLNode::AttributeText(std::string_view name) {
  pugi::xml_node n = N(ref_.node);
  for (pugi::xml_attribute a = FirstAttributeOf(n); !Null(a); a = NextAttributeOf(a))
    if (NameIs(NameOf(a), name)) return ValueOf(a);
  if (TypeOf(n) == pugi::node_element) {
    if (auto declared = DeclaredPrefix(name)) ref_.doc->NamespacesChanged(*declared);
    n.append_attribute(ZName({}, name).c_str());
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
  if (TypeOf(n) != pugi::node_element) throw EXMLDocError("Attributes are only allowed on elements");
  // The tree holds C strings: a NUL would cut the value short.
  if (value.find('\0') != std::string_view::npos)
    throw ENulCharacterError("NUL character in the value of attribute " + std::string(name));
  if (auto declared = DeclaredPrefix(name)) ref_.doc->NamespacesChanged(*declared);
  for (pugi::xml_attribute a = FirstAttributeOf(n); !Null(a); a = NextAttributeOf(a))
    if (NameIs(NameOf(a), name)) {
      a.set_value(value.data(), value.size());
      return;
    }
  // The schema-location attributes use "xsi": declare it where it is written
  // when no ancestor does, so the element's text stands on its own.
  if (PrefixOf(name) == "xsi" && LookupNs(n, "xsi").empty()) {
    ref_.doc->NamespacesChanged("xsi");
    n.append_attribute("xmlns:xsi").set_value(std::string(kXsiNamespace).c_str());
  }
  n.append_attribute(ZName({}, name).c_str()).set_value(value.data(), value.size());
}

void TXMLNode::RemoveAttribute(std::string_view name) {
  pugi::xml_node n = N(ref_.node);
  for (pugi::xml_attribute a = FirstAttributeOf(n); !Null(a); a = NextAttributeOf(a))
    if (NameIs(NameOf(a), name)) {
      if (auto declared = DeclaredPrefix(name)) ref_.doc->NamespacesChanged(*declared);
      n.remove_attribute(a);
      return;
    }
}

void TXMLNode::DeclareNamespace(std::string_view prefix, std::string_view uri) {
  SetAttribute(prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix), uri);
}

std::vector<std::pair<std::string, std::string>> TXMLNode::Attributes() const {
  std::vector<std::pair<std::string, std::string>> out;
  for (pugi::xml_attribute a = FirstAttributeOf(N(ref_.node)); !Null(a); a = NextAttributeOf(a))
    out.emplace_back(NameOf(a), ValueOf(a));
  return out;
}

namespace {

std::string TextOf(pugi::xml_node n) {
  if (TypeOf(n) != pugi::node_element) return ValueOf(n);
  std::string out;
  for (pugi::xml_node c = FirstChildOf(n); !Null(c); c = NextSiblingOf(c))
    if (TypeOf(c) == pugi::node_pcdata || TypeOf(c) == pugi::node_cdata) out += ValueOf(c);
  return out;
}

void SetTextOf(DocState& st, pugi::xml_node n, std::string_view text) {
  // The tree holds C strings: a NUL would cut the text short.
  if (text.find('\0') != std::string_view::npos)
    throw ENulCharacterError("NUL character in the text of " + std::string(NameOf(n)));
  if (TypeOf(n) != pugi::node_element) {
    n.set_value(text.data(), text.size());
    return;
  }
  pugi::xml_node only = FirstChildOf(n);
  if (!Null(only) && Null(NextSiblingOf(only)) && TypeOf(only) == pugi::node_pcdata) {
    only.set_value(text.data(), text.size());
    return;
  }
  for (pugi::xml_node c = FirstChildOf(n); !Null(c); c = FirstChildOf(n)) Detach(st, c);
  st.ChildrenChanged(n);
  n.append_child(pugi::node_pcdata).set_value(text.data(), text.size());
}

}  // namespace

std::string TXMLNode::Text() const { return TextOf(N(ref_.node)); }

void TXMLNode::SetText(std::string_view text) { SetTextOf(*ref_.doc, N(ref_.node), text); }

std::string TXMLNode::ChildText(std::string_view name) { return TextOf(N(ChildHandle(name))); }

std::optional<std::string> TXMLNode::ChildValue(std::string_view name) {
  std::string text = ChildText(name);
  if (text.empty()) return std::nullopt;
  return text;
}

void TXMLNode::SetChildText(std::string_view name, std::string_view text) {
  SetTextOf(*ref_.doc, N(ChildHandle(name)), text);
}

int TXMLNode::ChildCount() const {
  int count = 0;
  for (pugi::xml_node c = FirstChildOf(N(ref_.node)); !Null(c); c = NextSiblingOf(c)) ++count;
  return count;
}

IXMLNode TXMLNode::ChildAt(int index) {
  int i = 0;
  for (pugi::xml_node c = FirstChildOf(N(ref_.node)); !Null(c); c = NextSiblingOf(c), ++i)
    if (i == index) return Wrap(H(c));
  throw EXMLDocError("List index out of bounds (" + std::to_string(index) + ")");
}

bool TXMLNode::HasChildNodes() const { return !Null(FirstChildOf(N(ref_.node))); }

IXMLNode TXMLNode::FindChild(std::string_view name) {
  void* found = FindChildHandle(name);
  return found ? Wrap(found) : nullptr;
}

void* TXMLNode::FindChildHandle(std::string_view name) const {
  pugi::xml_node n = N(ref_.node);
  // A prefixed name matches by qualified name, a bare one by local name in
  // this element's namespace (any when it has none): the namespace is looked
  // up only for a child that has the name and does not settle it by its
  // prefix.
  std::optional<std::string_view> ns;
  const bool qualified = name.find(':') != std::string_view::npos;
  for (pugi::xml_node c = FirstChildOf(n); !Null(c); c = NextSiblingOf(c)) {
    if (TypeOf(c) != pugi::node_element) continue;
    if (qualified) {
      if (NameIs(NameOf(c), name)) return H(c);
      continue;
    }
    if (!LocalNameIs(NameOf(c), name)) continue;
    if (InParentScope(n, c)) return H(c);
    if (!ns) ns = NsOf(n);
    if (ns->empty() || NsOf(c) == *ns) return H(c);
  }
  return nullptr;
}

IXMLNode TXMLNode::ChildNodes(std::string_view name) { return Wrap(ChildHandle(name)); }

void* TXMLNode::ChildHandle(std::string_view name) {
  if (void* found = FindChildHandle(name)) return found;
  return AddChildHandle(name, -1);
}

IXMLNode TXMLNode::AddChild(std::string_view name, int index) { return Wrap(AddChildHandle(name, index)); }

void* TXMLNode::AddChildHandle(std::string_view name, int index) {
  pugi::xml_node n = N(ref_.node);
  if (TypeOf(n) != pugi::node_element) throw EXMLDocError("Only elements can hold child nodes");
  std::string_view prefix = PrefixOf(NameOf(n));
  const ZName qname(name.find(':') == std::string_view::npos ? prefix : std::string_view(), name);
  pugi::xml_node before;
  if (index >= 0) {
    before = FirstChildOf(n);
    for (int i = 0; !Null(before) && i < index; ++i) before = NextSiblingOf(before);
  }
  return H(InsertElement(*ref_.doc, n, qname.c_str(), before));
}

IXMLNode TXMLNode::AppendCopy(const IXMLNode& source, int index) {
  pugi::xml_node n = N(ref_.node);
  pugi::xml_node src = N(source->ref_.node);
  pugi::xml_node before;
  if (index >= 0) {
    before = FirstChildOf(n);
    for (int i = 0; !Null(before) && i < index; ++i) before = NextSiblingOf(before);
  }
  ref_.doc->ChildrenChanged(n);
  pugi::xml_node copy = !Null(before) ? n.insert_copy_before(src, before) : n.append_copy(src);
  if (!copy) throw EXMLDocError("The node cannot be copied here");
  return Wrap(H(copy));
}

int TXMLNode::RemoveChild(const IXMLNode& child) {
  if (!child) return -1;
  int i = 0;
  for (pugi::xml_node c = FirstChildOf(N(ref_.node)); !Null(c); c = NextSiblingOf(c), ++i)
    if (H(c) == child->ref_.node) {
      Detach(*ref_.doc, c);
      return i;
    }
  return -1;
}

IXMLNode TXMLNode::ParentNode() {
  pugi::xml_node p = ParentOf(N(ref_.node));
  if (!IsElementNode(p) || Same(p, ref_.doc->grave)) return nullptr;
  // Reached upward, the parent has no registrations to bind it by.
  return std::make_shared<TXMLNode>(NodeRef{ref_.doc, H(p)});
}

std::string TXMLNode::XML() const {
  std::string out;
  Write(out, N(ref_.node));
  return out;
}

void TXMLNode::AppendXML(std::string& out) const { Write(out, N(ref_.node)); }

IXMLDocument TXMLNode::OwnerDocument() const { return std::make_shared<TXMLDocument>(ref_.doc); }

bool TXMLNode::SameNode(const IXMLNode& other) const { return other && other->ref_.node == ref_.node; }

IXMLNode TXMLNode::Wrap(void* child) const {
  pugi::xml_node c = N(child);
  NodeRef ref{ref_.doc, child};
  if (TypeOf(c) == pugi::node_element) {
    auto regs = Registrations();
    if (!regs.empty()) {
      pugi::xml_node n = N(ref_.node);
      // The namespace is looked up when a registration has the name and
      // the child's prefix does not settle it.
      std::optional<std::string_view> ns;
      std::string_view local = LocalOf(NameOf(c));
      for (const ChildRegistration& r : regs) {
        if (r.tag != local) continue;
        if (InParentScope(n, c)) return r.make(ref);
        if (!ns) ns = NsOf(n);
        if (ns->empty() || NsOf(c) == *ns) return r.make(ref);
      }
    }
  }
  return std::make_shared<TXMLNode>(ref);
}


// --- TXMLElementView ----------------------------------------------------

std::string_view TXMLElementView::Name() const { return node_ ? NameOf(N(node_)) : std::string_view(); }
const char* TXMLElementView::NameZ() const {
  if (!node_) return "";
  if (!raw::Usable()) return NameOf(N(node_));
  const char* name = static_cast<const raw::Node*>(node_)->name;
  return name ? name : "";
}
std::string_view TXMLElementView::LocalName() const { return LocalOf(Name()); }
std::string_view TXMLElementView::Prefix() const { return PrefixOf(Name()); }
std::string_view TXMLElementView::NamespaceURI() const { return node_ ? NsOf(N(node_)) : std::string_view(); }

bool TXMLElementView::Attribute(std::string_view name, std::string_view& value) const {
  if (!node_) return false;
  for (pugi::xml_attribute a = FirstAttributeOf(N(node_)); !Null(a); a = NextAttributeOf(a))
    if (NameIs(NameOf(a), name)) {
      value = ValueOf(a);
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
  for (pugi::xml_attribute a = FirstAttributeOf(N(node_));; a = NextAttributeOf(a), ++count) {
    const char* name = NameOf(a);
    if (*name == '\0' && !a) break;
    if (count < out.size()) out[count] = {name, ValueOf(a)};
  }
  return count;
}

bool TXMLElementView::DeclaresPrefix(std::string_view prefix) const {
  if (!node_) return false;
  for (pugi::xml_attribute a = FirstAttributeOf(N(node_)); !Null(a); a = NextAttributeOf(a)) {
    const char* n = NameOf(a);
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
    switch (TypeOf(n)) {
      case pugi::node_element: return H(n);
      case pugi::node_null: return nullptr;
      default: n = NextSiblingOf(n);
    }
  }
}
// The text of every descendant of `top`, in document order. Iterative, as the
// writer is: received documents may nest without limit.
void AppendText(pugi::xml_node top, std::string& out) {
  pugi::xml_node c = FirstChildOf(top);
  while (!Null(c)) {
    if (TypeOf(c) == pugi::node_pcdata || TypeOf(c) == pugi::node_cdata) {
      out += ValueOf(c);
    } else if (TypeOf(c) == pugi::node_element && FirstChildOf(c)) {
      c = FirstChildOf(c);
      continue;
    }
    while (!Same(c, top) && Null(NextSiblingOf(c))) c = ParentOf(c);
    if (Same(c, top)) break;
    c = NextSiblingOf(c);
  }
}
}  // namespace

TXMLElementView TXMLElementView::FirstChildElement() const {
  if (!node_) return {};
  if (raw::Usable())
    return TXMLElementView(const_cast<raw::Node*>(raw::ElementFrom(static_cast<const raw::Node*>(node_)->first_child)));
  return TXMLElementView(ElementFrom(FirstChildOf(N(node_))));
}

TXMLElementView TXMLElementView::NextSiblingElement() const {
  if (!node_) return {};
  if (raw::Usable())
    return TXMLElementView(const_cast<raw::Node*>(raw::ElementFrom(static_cast<const raw::Node*>(node_)->next_sibling)));
  return TXMLElementView(ElementFrom(NextSiblingOf(N(node_))));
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
  pugi::xml_node c = FirstChildOf(top);
  while (!Null(c)) {
    if (TypeOf(c) == pugi::node_pcdata || TypeOf(c) == pugi::node_cdata) {
      out += ValueOf(c);
    } else if (TypeOf(c) == pugi::node_element && !claim(TXMLElementView(H(c)), out) && FirstChildOf(c)) {
      c = FirstChildOf(c);
      continue;
    }
    while (!Same(c, top) && Null(NextSiblingOf(c))) c = ParentOf(c);
    if (Same(c, top)) break;
    c = NextSiblingOf(c);
  }
}

TXMLElementView TXMLNode::View() const {
  return IsElement() ? TXMLElementView(ref_.node) : TXMLElementView();
}

// --- TXMLNodeCollection -------------------------------------------------

TXMLNodeCollection::TXMLNodeCollection(const NodeRef& ref, std::string_view item_tag)
    : TXMLNode(ref), item_tag_(item_tag), item_ns_(NsOf(N(ref.node))) {}

std::vector<void*>& TXMLNodeCollection::ItemHandles() const {
  DocState::ItemList& list = ref_.doc->item_lists[ref_.node];
  if (list.tag == item_tag_ && list.ns == item_ns_ && !list.tag.empty()) return list.items;
  list.tag = item_tag_;
  list.ns = item_ns_;
  list.items.clear();
  list.prefix.reset();
  list.mixed = false;
  pugi::xml_node n = N(ref_.node);
  for (pugi::xml_node c = FirstChildOf(n); !Null(c); c = NextSiblingOf(c)) {
    if (TypeOf(c) != pugi::node_element || LocalOf(NameOf(c)) != LocalOf(item_tag_)) continue;
    if (!item_ns_.empty()) list.Saw(PrefixOf(NameOf(c)));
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
  // The document's list of the items, made current by ItemHandles, is kept
  // current below rather than dropped and read again: the element is
  // inserted here, not through InsertElement.
  std::vector<void*>& items = ItemHandles();
  if (index < -1 || index > static_cast<int>(items.size()))
    throw EXMLDocError("List index out of bounds (" + std::to_string(index) + ")");
  pugi::xml_node n = N(ref_.node);
  // The item lies in the collection's namespace, under the prefix that
  // namespace has in scope (none for a default or an empty namespace).
  const std::string_view prefix = PrefixFor(n, item_ns_);
  // A prefixed item tag is written as it stands.
  const ZName qname(item_tag_.find(':') != std::string::npos ? std::string_view() : prefix, item_tag_);
  const bool last = index < 0 || index == static_cast<int>(items.size());
  pugi::xml_node before;
  if (!last) before = N(items[index]);
  pugi::xml_node added = !Null(before) ? n.insert_child_before(pugi::node_element, before)
                                       : n.append_child(pugi::node_element);
  added.set_name(qname.c_str());
  // Appended after every child, or put before an item, the new element is
  // that item of the list. (-1 appends after other children too: still the
  // last item.)
  items.insert(last ? items.end() : items.begin() + index, H(added));
  if (!item_ns_.empty()) ref_.doc->item_lists[ref_.node].Saw(PrefixOf(qname.c_str()));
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
      pugi::xml_node next = NextSiblingOf(n);
      if (TypeOf(n) == pugi::node_declaration) {
        st.version = n.attribute("version").as_string("1.0");
        st.encoding = n.attribute("encoding").as_string();
        st.standalone = n.attribute("standalone").as_string();
        st.doc.remove_child(n);
      } else if (TypeOf(n) == pugi::node_element) {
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
    const bool match = st.root_match == RootMatch::Any ||
                       (st.root_tag.find(':') != std::string::npos
                            ? st.root_tag == NameOf(root)
                            : LocalOf(NameOf(root)) == st.root_tag && NsOf(root) == st.root_ns);
    if (match) return st.root_make(ref);
  }
  return std::make_shared<TXMLNode>(ref);
}

IXMLNode TXMLDocument::GetDocBinding(std::string_view tag, NodeFactory make, std::string_view ns, RootMatch match) {
  DocState& st = *state_;
  st.root_tag = std::string(tag);
  st.root_ns = std::string(ns);
  st.root_match = match;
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
  const int64_t raw = value.Raw();
  // At most 15 significant digits: round away the digits beyond them (half
  // away from zero, so on the magnitude).
  const bool negative = raw < 0;
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(raw) : static_cast<uint64_t>(raw);
  const std::string digits = std::to_string(magnitude);
  const size_t trailing = digits.size() - 1 - digits.find_last_not_of('0');
  if (digits != "0" && digits.size() - trailing > 15) {
    uint64_t unit = 1;
    for (size_t i = 15; i < digits.size(); ++i) unit *= 10;
    magnitude = (magnitude / unit + (magnitude % unit * 2 >= unit ? 1 : 0)) * unit;
  }
  if (magnitude <= static_cast<uint64_t>(INT64_MAX))
    return kvx::Currency::FromRaw(negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude))
        .ToString();
  // Only a count of 19 digits rounds past the type's range (922337203685477.5807
  // is 922337203685478), and its last four digits round away: a whole number.
  return (negative ? "-" : "") + std::to_string(magnitude / static_cast<uint64_t>(kvx::Currency::kScale));
}

void AppendCurrency(std::string& out, kvx::Currency value) {
  // Below 10^15 ten-thousandths an amount has at most 15 significant
  // digits: nothing to round away.
  constexpr int64_t kExact = 1'000'000'000'000'000;
  if (value.Raw() > -kExact && value.Raw() < kExact)
    value.AppendTo(out);
  else
    out += FromCurrency(value);
}

std::string FromBoolean(bool value) { return value ? "true" : "false"; }

namespace {

// The mark an escaped byte is written as.
char* WriteMark(char* out, char c) {
  switch (c) {
    case '"': std::memcpy(out, "&quot;", 6); return out + 6;
    case '&': std::memcpy(out, "&amp;", 5); return out + 5;
    case '\'': std::memcpy(out, "&apos;", 6); return out + 6;
    case '<': std::memcpy(out, "&lt;", 4); return out + 4;
    default: std::memcpy(out, "&gt;", 4); return out + 4;
  }
}

// How many bytes at the start of `text` hold no mark.
size_t CleanLength(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && !kEscaped[static_cast<unsigned char>(text[at])]) ++at;
  return at;
}

}  // namespace

char* AppendEscaped(char* out, std::string_view text) {
  for (const char c : text) {
    if (!kEscaped[static_cast<unsigned char>(c)]) {
      *out++ = c;
      continue;
    }
    out = WriteMark(out, c);
  }
  return out;
}

namespace {

// The text from `from`, which holds a mark there, escaped a piece at a time
// into room for its longest form and appended from there. Apart, so that
// the common call keeps no room on its stack.
[[gnu::noinline]] void AppendEscapedFrom(std::string& out, std::string_view text, size_t from) {
  constexpr size_t kPiece = 64;
  char room[kLongestMark * kPiece];
  for (; from < text.size(); from += kPiece) out.append(room, AppendEscaped(room, text.substr(from, kPiece)));
}

}  // namespace

void AppendEscaped(std::string& out, std::string_view text) {
  // Most values hold nothing to escape: appended in one piece.
  const size_t clean = CleanLength(text);
  out.append(text.data(), clean);
  if (clean != text.size()) AppendEscapedFrom(out, text, clean);
}

TElementWriter::TElementWriter(std::string& out, std::string_view prefix, std::string_view local)
    : out_(out), prefix_(prefix), local_(local) {
  out_ += '<';
  Name();
}

void TElementWriter::SetAttribute(std::string_view name, std::string_view value) {
  out_ += ' ';
  out_ += name;
  out_ += "=\"";
  AppendEscaped(out_, value);
  out_ += '"';
}

std::string& TElementWriter::Children() {
  if (!children_) out_ += '>';
  children_ = true;
  return out_;
}

void TElementWriter::Close() {
  if (!children_) {
    out_ += "/>";
    return;
  }
  out_ += "</";
  Name();
  out_ += '>';
}

void TElementWriter::Name() {
  if (!prefix_.empty()) {
    out_ += prefix_;
    out_ += ':';
  }
  out_ += local_;
}

}  // namespace xml
