// What the receiving companies' addenda builders share: reading a company's
// sections of the CFDI INI text, walking its lines (numbered INI sections or
// the stamped CFDI's concepts, through binding nodes or element views), the
// unwrap edits on a builder's text, and whole numbers read strictly or leniently, a value no
// format can take being the addenda error that names company, section, key
// and value.
//
// Builders are pure: no database, file, network, state or clock (the
// building day comes as an argument). Each one is a row of the dispatcher's
// table (cfdi.Addendas.Main.cpp); its format is a binding in bindings/. A
// builder reads the stamped document through element views, never through
// its binding's getters, which would add an absent attribute or element.
//
// Thread safety: no shared state.
#pragma once

#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "cfdi/addenda/cfdi.Addendas.Main.h"
#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaCampos.h"
#include "core/KVX.Currency.h"
#include "core/KVX.Text.h"
#include "platform/IniFiles.h"
#include "platform/Xml.XMLDoc.h"

namespace cfdi::addenda {

// One section of the store: keys in any case, an absent key or section
// reads "", a repeated key its first line (the store is filled so).
using TAddendaSection = inifiles::TMemIniFile::TSectionView;

// "Addenda_<company>"; "Addenda_<company>_Concepto<n>".
std::string AddendaSectionName(std::string_view company);
std::string AddendaLineSectionName(std::string_view company, int n);

// Names of a prefix and a number made one after another in one buffer (a
// document has hundreds of lines): Name(n) is the prefix followed by n in
// decimal, valid until the next call. Line sections: the prefix
// "Addenda_<company>_Concepto" (LineSectionPrefix); concepts as the addenda
// error names them: kConceptSectionPrefix (ConceptSection).
class TNumberedNames {
 public:
  explicit TNumberedNames(std::string prefix);
  std::string_view Name(int n);

 private:
  static constexpr size_t kDigits = 11;  // "-2147483648"
  std::string name_;                     // the prefix, then room for the number
  size_t base_;                          // the prefix's length
};
std::string LineSectionPrefix(std::string_view company);

TAddendaSection AddendaSection(const inifiles::TMemIniFile& ini, std::string_view company);

// The line sections `Addenda_<company>_Concepto<n>` for n = 1, 2, ... up to
// the first whose `stop_key` is empty (sections after a gap are not read):
// `line(n, section)` for each. Gives how many lines there were. The stop key
// is read without blanks and control characters around it
// (kvx::TrimControls), as the store gives every value it read from a text.
template <class Fn>
int ForEachIniLine(const inifiles::TMemIniFile& ini, std::string_view company, std::string_view stop_key, Fn&& line) {
  TNumberedNames names(LineSectionPrefix(company));
  for (int n = 1;; ++n) {
    const TAddendaSection section = ini.ReadSectionView(names.Name(n));
    if (kvx::TrimControls(section.Value(stop_key)).empty()) return n - 1;
    line(n, section);
  }
}

// The stamped CFDI's concepts in document order, each with its number n
// (from 1) and its INI section `Addenda_<company>_Concepto<n>` (absent reads
// ""): `line(n, concept, section)` for each. The parse keeps no text or
// comment nodes, so the n-th cfdi:Concepto pairs with section n. Gives how
// many concepts there were (a CFDI without cfdi:Conceptos has none).
template <class Fn>
int ForEachConcept(const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root, const inifiles::TMemIniFile& ini,
                   std::string_view company, Fn&& line) {
  const auto conceptos = root->Conceptos();
  const int count = conceptos->Count();
  TNumberedNames names(LineSectionPrefix(company));
  for (int i = 0; i < count; ++i) line(i + 1, conceptos->Concepto(i), ini.ReadSectionView(names.Name(i + 1)));
  return count;
}

// An element's attributes, fetched once for all its reads (a concept's,
// the document's, a tax's). A read compares the first two bytes of each
// name, where most names of an element differ, before the rest.
class TElementAttributes {
 public:
  explicit TElementAttributes(xml::TXMLElementView element);
  // The attribute's zero-terminated value; nullptr when absent. The first of
  // equal names wins, as a lookup by name on the element does.
  const char* Find(std::string_view name) const;
  // Whether the element itself declares `prefix` ("" for the default
  // namespace).
  bool Declares(std::string_view prefix) const;

 private:
  static constexpr size_t kHeld = 32;
  xml::TXMLElementView element_;
  xml::TXMLElementView::Attr attributes_[kHeld];
  uint16_t heads_[kHeld];  // each name's first two bytes
  size_t count_;           // more than kHeld: read through element_
};
using TConceptAttributes = TElementAttributes;

namespace detail {
// The `size` bytes at `a` and at `b` are equal.
inline bool SameBytes(const char* a, const char* b, size_t size) { return std::memcmp(a, b, size) == 0; }
}  // namespace detail

// Calls named(child, prefix, parents) for every child element of `parent`
// (whose prefix is `parent_prefix`) whose local name is `local`, in document
// order, `parents` telling whether its prefix is its parent's, until it
// answers false. A binding finds its
// children among these: one with its parent's prefix that does not declare
// it again is in its parent's namespace, any other by the namespace its
// prefix is bound to.
// The name is measured and its end compared first: the local name (after
// the first colon) is `local`, which holds no colon, when the name ends in
// it and is `local` alone or has a colon before it and none earlier.
template <class Fn>
void ForEachChildNamed(xml::TXMLElementView parent, std::string_view parent_prefix, std::string_view local,
                       Fn&& named) {
  for (xml::TXMLElementView child = parent.FirstChildElement(); child; child = child.NextSiblingElement()) {
    const char* const name = child.NameZ();
    const size_t size = std::strlen(name);
    if (size < local.size() || !detail::SameBytes(name + size - local.size(), local.data(), local.size())) continue;
    const size_t prefix_size = size == local.size() ? 0 : size - local.size() - 1;
    if (size != local.size() && name[prefix_size] != ':') continue;
    const std::string_view prefix(name, prefix_size);
    const bool parents = prefix.size() == parent_prefix.size() &&  // a prefix holds no colon
                         detail::SameBytes(prefix.data(), parent_prefix.data(), prefix.size());
    if (!parents && std::memchr(name, ':', prefix_size) != nullptr) continue;
    if (!named(child, parents ? parent_prefix : prefix, parents)) return;
  }
}
// The same with the parent's prefix read from its name.
template <class Fn>
void ForEachChildNamed(xml::TXMLElementView parent, std::string_view local, Fn&& named) {
  if (!parent) return;
  const char* ignored;
  ForEachChildNamed(parent, cfdi::sellado::detail::SplitName(parent.NameZ(), ignored), local, named);
}

// Whether a child as ForEachChildNamed gives it is in `ns`, its parent being
// there: only its own declarations are read when its prefix is its
// parent's.
inline bool ChildInNamespace(xml::TXMLElementView child, std::string_view prefix, bool parents, std::string_view ns) {
  return (parents && !child.DeclaresPrefix(prefix)) || child.NamespaceURI() == ns;
}

// Calls each(child, its attributes) for every child element of `parent` that
// is `local` in `parent`'s namespace `ns`, as a binding finds its children.
template <class Fn>
void ForEachChildElement(xml::TXMLElementView parent, std::string_view ns, std::string_view local, Fn&& each) {
  ForEachChildNamed(parent, local, [&](xml::TXMLElementView child, std::string_view prefix, bool parents) {
    const TElementAttributes attributes(child);
    if ((parents && !attributes.Declares(prefix)) || child.NamespaceURI() == ns) each(child, attributes);
    return true;
  });
}

// The first child element `local` of `parent`, both in namespace `ns`, as a
// binding's child reads it; an empty view when there is none (a binding
// would create it empty: nothing is created here).
xml::TXMLElementView ChildElement(xml::TXMLElementView parent, std::string_view ns, std::string_view local);

// The stamped CFDI's concepts read through element views (nothing is
// created in the document, no object made per concept): `each(n, concept,
// attributes)` for each in document order, n from 1, `attributes` the
// concept's, fetched once. cfdi:Conceptos is the root's first child of that
// local name in the root's namespace, its concepts its children Concepto in
// that namespace, as the binding finds them (the root is bound, so its
// namespace is the CFDI's). Gives how many there were. Valid while the
// document is not changed.
template <class Fn>
int ForEachConceptView(const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root, Fn&& each) {
  const xml::TXMLElementView comprobante = root->View();
  const std::string_view ns = comprobante.NamespaceURI();
  const xml::TXMLElementView conceptos = ChildElement(comprobante, ns, "Conceptos");
  if (!conceptos) return 0;
  int n = 0;
  ForEachChildElement(
      conceptos, ns, "Concepto",
      [&](xml::TXMLElementView concepto, const TConceptAttributes& attributes) { each(++n, concepto, attributes); });
  return n;
}

// The same with each concept's INI section as ForEachConcept pairs them:
// `line(n, concept, attributes, section)`.
template <class Fn>
int ForEachConceptView(const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root,
                       const inifiles::TMemIniFile& ini, std::string_view company, Fn&& line) {
  TNumberedNames names(LineSectionPrefix(company));
  return ForEachConceptView(root, [&](int n, xml::TXMLElementView concepto, const TConceptAttributes& attributes) {
    line(n, concepto, attributes, ini.ReadSectionView(names.Name(n)));
  });
}

// The same without the concept's element: `line(n, attributes, section)`.
template <class Fn>
int ForEachConceptElement(const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root,
                          const inifiles::TMemIniFile& ini, std::string_view company, Fn&& line) {
  return ForEachConceptView(root, ini, company,
                            [&](int n, xml::TXMLElementView, const TConceptAttributes& attributes,
                                const TAddendaSection& section) { line(n, attributes, section); });
}

// The taxes of the cfdi:Impuestos of `owner` (the document or one of its
// concepts, in namespace `ns`) as the binding lists them: `each(attributes)`
// for every `item` ("Traslado", "Retencion") of its `list` ("Traslados",
// "Retenciones"), in document order. Gives how many there were.
template <class Fn>
int ForEachTax(xml::TXMLElementView owner, std::string_view ns, std::string_view list, std::string_view item,
               Fn&& each) {
  const xml::TXMLElementView taxes = ChildElement(ChildElement(owner, ns, "Impuestos"), ns, list);
  if (!taxes) return 0;
  int count = 0;
  ForEachChildElement(taxes, ns, item, [&](xml::TXMLElementView, const TElementAttributes& attributes) {
    ++count;
    each(attributes);
  });
  return count;
}

// One of an element's attributes as the binding reads it: "" when absent.
inline std::string_view AttributeOf(const TElementAttributes& attributes, std::string_view name) {
  const char* value = attributes.Find(name);
  return value ? std::string_view(value) : std::string_view();
}

// One unwrap edit: every occurrence of `from`, matched exactly and with
// case, replaced by `to`. The edits of a list are made in their order.
// They are safe on a builder's text because the XML writer escapes all of
// `" & ' < >` in values: no value can hold markup an edit would match.
struct TUnwrapEdit {
  std::string_view from, to;
};
void UnwrapAddenda(std::string& text, std::span<const TUnwrapEdit> edits);

// Where a value was read, for the addenda error that names it.
struct TAddendaValue {
  std::string_view company, section, key, value;
};

// "Addenda <company>: [<section>] <key>='<value>' no es un entero de <min> a
// <max>".
[[noreturn]] void ThrowNotWholeNumber(const TAddendaValue& value, std::string_view min, std::string_view max);

// The value as a decimal whole number of Int's width (kvx::ParseWholeNumber:
// an optional sign and digits, nothing else). Strict: an empty, malformed or
// out-of-range value is the addenda error. Lenient: an empty value gives 0;
// malformed or out of range is still the addenda error, never a wrong
// number.
template <class Int>
Int StrictWholeNumber(const TAddendaValue& value) {
  if (const std::optional<Int> n = kvx::ParseWholeNumber<Int>(value.value)) return *n;
  ThrowNotWholeNumber(value, std::to_string(std::numeric_limits<Int>::min()),
                      std::to_string(std::numeric_limits<Int>::max()));
}

template <class Int>
Int LenientWholeNumber(const TAddendaValue& value) {
  if (value.value.empty()) return 0;
  return StrictWholeNumber<Int>(value);
}

// A concept's number as the addenda error names it: `section` "cfdi:Concepto
// <n>", `key` the attribute.
inline constexpr std::string_view kConceptSectionPrefix = "cfdi:Concepto ";
std::string ConceptSection(int n);

// An amount as the CFDI writes it ("." as the decimal point whatever the
// host's locale; more than four decimals rounded half to even): 1.23455 is
// 1.2346, 1.23445 is 1.2344. Empty or malformed is the addenda error ("no es
// un importe").
kvx::Currency AddendaAmount(const TAddendaValue& value);

// A quantity that must be a whole number of 32 bits: "2", "-3", and also
// "2.000000" (a CFDI writes its quantities with decimals), whose decimals
// are all zeros. A fraction ("2.5"), an empty or malformed value or one out
// of range is the addenda error: a count is never truncated.
int32_t WholeQuantity(const TAddendaValue& value);

}  // namespace cfdi::addenda
