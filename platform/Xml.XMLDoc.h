// The XML DOM every document format of the system is built and read through.
//
// Map of this unit:
//   errors ............ EXMLDocError, EDOMParseError, EIntfCastError, EConvertError
//   TXMLDocument ...... owns one document: load from text, the root binding, text form
//   TXMLNode .......... one element (or text node): names, namespace, attributes,
//                       children, AddChild, deep copy, the XML text
//   TXMLNodeCollection  an element (or a list over an element's children) whose
//                       items are the child elements of one item tag
//   TXMLElementView ... a read-only view of one element for fast walks
//   TElementWriter .... one element written straight as text, in XML()'s form
//   value conversions . typed attribute and text values (ToInt32, FromCurrency, ...)
//
// The text form written by XML() is a contract of the whole system: original
// strings, stamp insertion and addenda work on it as text. It is:
//   - no XML declaration on a node's text (a document's text starts with its
//     declaration, written with no line break after it);
//   - compact: no indentation or line break is added;
//   - attributes in the order in which they were first written, each as one
//     blank, the name, "=" and the value in double quotes;
//   - an element without child nodes as "<name attrs/>" (no blank before "/>");
//     an element whose text was set, even to "", with a start and an end tag;
//   - in attribute values and text the five characters " & ' < > are written as
//     &quot; &amp; &apos; &lt; &gt;, and nothing else is escaped;
//   - namespace declarations are ordinary attributes: kept, in place, through
//     parse and write.
// Parsing drops text nodes that hold only whitespace, comments and processing
// instructions; the declaration of a loaded text is kept for the document's
// own text.
//
// Documents run as with the options doNodeAutoCreate, doAttrNull, doAutoPrefix
// and doNamespaceDecl: reading an absent attribute creates it empty, reading an
// absent child element through ChildNodes(name) creates it empty as the last
// child with the parent's prefix and namespace.
//
// Ownership: a TXMLDocument and every node obtained from it share one document
// state; the document lives while any of them is held. A node removed from the
// tree (Delete, Remove, RemoveChild) stays valid but detached.
//
// Thread safety: a document and everything reached from it belong to one
// thread; different threads may work on different documents.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/KVX.Currency.h"
#include "core/KVX.Error.h"

namespace xml {

// Errors raised by the DOM (message texts are the platform's own).
class EXMLDocError : public kvx::EKVXError {
 public:
  using kvx::EKVXError::EKVXError;
};
// A text that is not well-formed XML; the message names the offset.
class EDOMParseError : public EXMLDocError {
 public:
  using EXMLDocError::EXMLDocError;
};
// A value or text holding a NUL, which XML has no form for and the tree
// cannot hold: refused where it is set, never cut at the NUL.
class ENulCharacterError : public EXMLDocError {
 public:
  using EXMLDocError::EXMLDocError;
};
// A node cast to a binding type it is not bound to.
class EIntfCastError : public kvx::EKVXError {
 public:
  using kvx::EKVXError::EKVXError;
};
// A typed value that is absent (Null), empty or malformed.
class EConvertError : public kvx::EKVXError {
 public:
  using kvx::EKVXError::EKVXError;
};

class TXMLDocument;
class TXMLNode;
class TXMLNodeCollection;
using IXMLDocument = std::shared_ptr<TXMLDocument>;
using IXMLNode = std::shared_ptr<TXMLNode>;
using IXMLNodeCollection = std::shared_ptr<TXMLNodeCollection>;

// The namespace of the "xsi" prefix; SetAttribute declares it on the element
// when an "xsi:" attribute is written where the prefix is not in scope.
inline constexpr std::string_view kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";

struct DocState;  // the parsed tree; defined by the implementation

// One node of one document; keeps the document alive.
struct NodeRef {
  std::shared_ptr<DocState> doc;
  void* node = nullptr;  // the tree's own node handle
};

// How a binding wraps an element it reaches: a parent registers, per child
// element name (in its own namespace), the function that makes the node
// object. An element that matches no registration becomes a plain TXMLNode.
using NodeFactory = IXMLNode (*)(const NodeRef&);
// How a document's root binding takes the document element: by the tag and
// namespace it names, or whatever element it is.
enum class RootMatch { Named, Any };
struct ChildRegistration {
  std::string_view tag;
  NodeFactory make;
};
template <class T>
IXMLNode MakeNode(const NodeRef& ref) {
  return std::make_shared<T>(ref);
}

// The interface cast of the bindings: the node as binding type T, or
// EIntfCastError when it is bound to another class (or is null).
template <class T>
std::shared_ptr<T> Cast(const IXMLNode& node) {
  auto typed = std::dynamic_pointer_cast<T>(node);
  if (!typed) throw EIntfCastError("Interface not supported");
  return typed;
}

enum class TNodeType { Element, Text, CData };

// A read-only, non-owning view of one element, for walks that read a whole
// document many times over (original strings): no object per node, no copy,
// nothing created on reading. Texts are views into the tree.
// Valid while the document lives and is not changed; the caller holds a node
// (or the document) for that long. An empty view (false) stands for "none".
class TXMLElementView {
 public:
  TXMLElementView() = default;
  explicit TXMLElementView(void* node) : node_(node) {}
  explicit operator bool() const { return node_ != nullptr; }
  // The qualified name, the part after the prefix, the prefix ("" when none).
  std::string_view Name() const;
  // The qualified name as the tree's own zero-terminated text (not measured).
  const char* NameZ() const;
  std::string_view LocalName() const;
  std::string_view Prefix() const;
  // The namespace the element's prefix is bound to in scope; "" when unbound.
  std::string_view NamespaceURI() const;
  // Whether the attribute exists; its value (parsed, entities decoded) in `value`.
  bool Attribute(std::string_view name, std::string_view& value) const;
  // Every attribute in document order, namespace declarations included, into
  // `out` as far as it holds them; the number the element has. Name and value
  // are the tree's own zero-terminated texts (measured only by those who read
  // them).
  struct Attr {
    const char* name;
    const char* value;
  };
  size_t Attributes(std::span<Attr> out) const;
  // Whether the element itself declares `prefix` ("" for the default
  // namespace): a child that does not is in its parent's scope.
  bool DeclaresPrefix(std::string_view prefix) const;
  // Child elements in document order (text children are skipped).
  TXMLElementView FirstChildElement() const;
  TXMLElementView NextSiblingElement() const;
  // The text of every text and CDATA node below the element, in document order.
  std::string InnerText() const;
  // The same, appended to `out`, except below the descendant elements that
  // `claim` takes: each element met is offered to `claim` at its place in the
  // text (it may append to `out` itself); when it answers true, nothing below
  // that element is read. Iterative: any nesting depth.
  void AppendInnerText(std::string& out, const std::function<bool(TXMLElementView, std::string&)>& claim) const;
  // The tree's node handle (as in NodeRef::node).
  void* Handle() const { return node_; }

 private:
  void* node_ = nullptr;
};

class TXMLNode {
 public:
  explicit TXMLNode(const NodeRef& ref);
  virtual ~TXMLNode();

  TNodeType NodeType() const;
  bool IsElement() const { return NodeType() == TNodeType::Element; }
  // The qualified name ("cfdi:Emisor"), the part after the prefix ("Emisor"),
  // the prefix ("cfdi", "" when none).
  std::string NodeName() const;
  std::string LocalName() const;
  std::string Prefix() const;
  // The namespace the element's prefix (or the default namespace) is bound to
  // in scope; "" when unbound.
  std::string NamespaceURI() const;

  // Attributes, matched by name alone.
  bool HasAttribute(std::string_view name) const;
  // The attribute's text; an absent attribute is created with an empty value
  // first, and stays in the element (and its XML) from then on.
  std::string AttributeText(std::string_view name);
  // The attribute's value, nullopt (Null) when its text is empty; an absent
  // attribute is created empty, as AttributeText does.
  std::optional<std::string> AttributeValue(std::string_view name);
  // Sets the text, keeping the attribute's place when it exists and appending
  // it otherwise; "" leaves an attribute with an empty value. An "xsi:"
  // attribute written where "xsi" is not declared declares it here first.
  // A value holding a NUL raises ENulCharacterError (naming the attribute).
  void SetAttribute(std::string_view name, std::string_view value);
  // The Null value: removes the attribute (nothing when absent).
  void RemoveAttribute(std::string_view name);
  // Declares `prefix` ("" for the default namespace) for `uri` on this element.
  void DeclareNamespace(std::string_view prefix, std::string_view uri);
  // Every attribute in document order, namespace declarations included.
  std::vector<std::pair<std::string, std::string>> Attributes() const;

  // The text of the element: its text and CDATA children joined (the value of
  // a text node). Reading never creates anything.
  std::string Text() const;
  // Replaces the element's children with one text node, also for "" (the
  // element is then written with a start and an end tag). A text holding a
  // NUL raises ENulCharacterError (naming the element).
  void SetText(std::string_view text);

  // Child nodes in document order (elements and text), counted from 0.
  int ChildCount() const;
  IXMLNode ChildAt(int index);
  bool HasChildNodes() const;
  // The first child element matching `name`: by qualified name when `name`
  // has a prefix, by local name otherwise, in this element's namespace (any
  // namespace when this element has none). Absent: created empty as the last
  // child, as AddChild does. Wrapped in the class registered for the name.
  IXMLNode ChildNodes(std::string_view name);
  // The same without creating: nullptr when absent.
  IXMLNode FindChild(std::string_view name);
  // A new empty element as child at `index` among the child nodes (-1: last).
  // A name without prefix takes this element's prefix; it lies in this
  // element's namespace.
  IXMLNode AddChild(std::string_view name, int index = -1);
  // A deep copy of `source` (any document) as child at `index` (-1: last).
  IXMLNode AppendCopy(const IXMLNode& source, int index = -1);
  // Detaches a child node; returns its index, -1 when it is not a child.
  int RemoveChild(const IXMLNode& child);
  // The parent element, nullptr for the root or a detached node.
  IXMLNode ParentNode();

  // The node's text form (see the top of this file).
  std::string XML() const;
  // The same text appended to `out`: a caller that sizes `out` for all it
  // writes there has the text written once, in place.
  void AppendXML(std::string& out) const;

  // The element as a read-only view (empty for a text node).
  TXMLElementView View() const;

  // The document the node belongs to.
  IXMLDocument OwnerDocument() const;

  // Same tree node (two objects may wrap one element).
  bool SameNode(const IXMLNode& other) const;
  const NodeRef& Ref() const { return ref_; }

 protected:
  // The element names this class binds to classes of their own, in the
  // schema's order. Generated bindings override it.
  virtual std::span<const ChildRegistration> Registrations() const { return {}; }
  // Wraps a child element by this node's registrations.
  IXMLNode Wrap(void* child) const;
  // Typed child read: ChildNodes(name) cast to T.
  template <class T>
  std::shared_ptr<T> Child(std::string_view name) {
    return Cast<T>(ChildNodes(name));
  }
  // Text-child helpers for bindings of elements with text content.
  // ChildNodes(name)->Text(), ->SetText(text), without a node object.
  std::string ChildText(std::string_view name);
  std::optional<std::string> ChildValue(std::string_view name);
  void SetChildText(std::string_view name, std::string_view text);

  NodeRef ref_;

 private:
  // FindChild, AddChild and ChildNodes on the tree's own handles.
  void* FindChildHandle(std::string_view name) const;
  void* AddChildHandle(std::string_view name, int index);
  void* ChildHandle(std::string_view name);

  friend class TXMLNodeCollection;
  friend class TXMLDocument;
};

// An element whose items are its child elements named ItemTag, or a list
// over such children of an element that has other content too.
class TXMLNodeCollection : public TXMLNode {
 public:
  // `item_tag` "" leaves the collection uninitialised: adding then fails.
  TXMLNodeCollection(const NodeRef& ref, std::string_view item_tag = "");

  const std::string& ItemTag() const { return item_tag_; }
  // The items in document order.
  int Count() const;
  IXMLNode Nodes(int index);
  // Removes every item (other children stay).
  void Clear();
  // Removes the item at `index`; out of range raises EXMLDocError.
  void Delete(int index);
  // Removes `item`; its index, -1 when it is no item of this collection.
  int Remove(const IXMLNode& item);

 protected:
  // A new item element: -1 appends it as the last child of the element;
  // 0..Count()-1 puts it before that item; Count() appends it as well.
  // A prefixed ItemTag ("pago10:Pago") names the item as it stands; items
  // are counted by its local part.
  // Raises "ItemTag property is not initialized" without ItemTag.
  IXMLNode AddItem(int index);
  template <class T>
  std::shared_ptr<T> Item(int index) {
    return Cast<T>(Nodes(index));
  }

 private:
  // The items' handles, kept by the document between calls until the
  // element's children or a namespace declaration change.
  std::vector<void*>& ItemHandles() const;
  std::string item_tag_;
  std::string item_ns_;  // the element's namespace when the collection was made
};

class TXMLDocument : public std::enable_shared_from_this<TXMLDocument> {
 public:
  // An empty document whose declaration carries `version` and no encoding.
  explicit TXMLDocument(std::string_view version = "1.0");
  // The document of an existing state (what OwnerDocument gives).
  explicit TXMLDocument(std::shared_ptr<DocState> state);
  ~TXMLDocument();

  // Replaces the content with the parsed text (UTF-8; a declared Latin-1
  // text is read as such). Failure: EDOMParseError; the document is then empty.
  // Not well-formed, and so refused, is also a text that holds a NUL
  // anywhere (after the root too), another control character than tab, CR
  // and LF, or a character reference to one of those, to a surrogate
  // (U+D800 to U+DFFF) or above U+10FFFF.
  // Nodes taken from the document before are invalid afterwards.
  void LoadFromXML(std::string_view text);
  // The declaration followed by the root element's text.
  std::string XML() const;
  // The root element, nullptr when the document has none.
  IXMLNode DocumentElement();

  // The root bound as the unit's root class: registers `make` for the root,
  // creates the root when the document has none (an unprefixed `tag` with a
  // `ns` declares it as the default namespace; a prefixed tag with no `ns`
  // declares nothing) and wraps it with `make` when it matches (local name
  // and namespace, or the qualified name for a prefixed tag), as a plain node
  // otherwise, so that the caller's cast fails. With RootMatch::Any the
  // document element is wrapped with `make` whatever its name and namespace.
  IXMLNode GetDocBinding(std::string_view tag, NodeFactory make, std::string_view ns,
                         RootMatch match = RootMatch::Named);

 private:
  std::shared_ptr<DocState> state_;
};

// A new empty document with the declaration's version ("1.0" throughout).
IXMLDocument NewXMLDocument(std::string_view version = "1.0");
// A document loaded from text (see LoadFromXML).
IXMLDocument LoadXMLDocument(std::string_view text);

// Typed values of attributes and text. A nullopt or malformed value raises
// EConvertError; nothing is substituted.
int32_t ToInt32(const std::optional<std::string>& value);
int64_t ToInt64(const std::optional<std::string>& value);
uint32_t ToUInt32(const std::optional<std::string>& value);  // low 32 bits
uint8_t ToUInt8(const std::optional<std::string>& value);    // low 8 bits
kvx::Currency ToCurrency(const std::optional<std::string>& value);
bool ToBoolean(const std::optional<std::string>& value);  // "true"/"false", "1"/"0"
std::string FromInt(int64_t value);
// The shortest text, at most 15 significant digits, that gives back the
// four-decimal amount: "." as decimal point, no separators, no exponent, no
// trailing zeros, "0" for zero.
std::string FromCurrency(kvx::Currency value);
// FromCurrency's text appended to `out`.
void AppendCurrency(std::string& out, kvx::Currency value);
std::string FromBoolean(bool value);  // "true" / "false"

// Appends `text` escaped as XML() writes attribute values and text (see the
// top of this file): for a builder that writes thousands of like elements as
// text, in the DOM's own form. A NUL, like any other control character, is
// passed as it stands (XML has no escape for it), so the text written is
// refused by any parser rather than holding a value cut short.
void AppendEscaped(std::string& out, std::string_view text);
// The same written at `out`, which has room for six bytes for each byte of
// `text` (bytes past the end it gives, within that room, may be written
// too); gives the end of what it wrote.
char* AppendEscaped(char* out, std::string_view text);

// One element written straight as text in XML()'s form, for a builder that
// writes thousands of like elements (a tree of them costs several times their
// text): "<" and the qualified name, each attribute as it is set, then "/>"
// when nothing was written below it, else ">", the children and the end tag.
// Each attribute is set once (they stay in the order set, as the tree keeps
// the order first written); values are escaped as AppendEscaped does. A child
// is opened once its parent's attributes are set and closed before the next
// one or its parent. The generated text writers (a description's `writer`)
// derive from it and open their children by name.
class TElementWriter {
 public:
  // Writes the start of the element: "<prefix:local", or "<local" with no prefix.
  TElementWriter(std::string& out, std::string_view prefix, std::string_view local);
  void SetAttribute(std::string_view name, std::string_view value);
  // Writes the end of the element.
  void Close();

 protected:
  // Ends the start tag before the first child: the text a child is written to.
  std::string& Children();
  std::string_view Prefix() const { return prefix_; }

 private:
  // Writes the qualified name.
  void Name();
  std::string& out_;
  std::string_view prefix_, local_;
  bool children_ = false;
};

}  // namespace xml
