/*
 * Holds the non-template half of the builders' toolkit: making section names, looking up
 * attributes and namespaced children, editing the serialized text, and turning text values into
 * numbers or an addenda error. TElementAttributes copies an element's attributes once, with a
 * two-byte key for each name; its lookups filter on those keys and go back to the element when it
 * has more attributes than fit. The number readers take the value together with its origin, so
 * that a failure can name the company, section and key.
 */
#include "cfdi/addenda/cfdi.Addendas.Common.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <utility>

#include "base/KVX.Strings.h"

namespace cfdi::addenda {

std::string AddendaSectionName(std::string_view company) { return "Addenda_" + std::string(company); }

std::string LineSectionPrefix(std::string_view company) { return AddendaSectionName(company) + "_Concepto"; }

// Must give the same name as TNumberedNames over LineSectionPrefix, since both address the same
// sections: "Colgate" and 3 give "Addenda_Colgate_Concepto3".
std::string AddendaLineSectionName(std::string_view company, int n) {
  return LineSectionPrefix(company) + std::to_string(n);
}

// base_ is measured on name_, not on the moved-from parameter, and so relies on name_ being
// declared before it.
TNumberedNames::TNumberedNames(std::string prefix) : name_(std::move(prefix)), base_(name_.size()) {
  name_.resize(base_ + kDigits);  // room for any int
}

std::string_view TNumberedNames::Name(int n) {
  char* const digits = name_.data() + base_;
  // Digits of an earlier call may remain behind the end: after Name(10), Name(9) leaves "90" in
  // the buffer. The view's length cuts them off, so use the length and do not expect a terminator.
  const char* const end = std::to_chars(digits, digits + kDigits, n).ptr;
  return std::string_view(name_.data(), end - name_.data());
}

namespace {

// A name's first two bytes (the second 0 for a name of one byte), read
// without passing its end.
uint16_t Head(const char* name) {
  const auto first = static_cast<unsigned char>(name[0]);
  // The second byte is read only once the first is known not to be the terminator. Both overloads
  // must pack alike, first byte low: "ab" gives 0x6261 and "a" gives 0x0061.
  return first == 0 ? 0 : static_cast<uint16_t>(first | static_cast<unsigned char>(name[1]) << 8);
}
uint16_t Head(std::string_view name) {
  if (name.empty()) return 0;
  const auto first = static_cast<unsigned char>(name[0]);
  return name.size() == 1 ? first : static_cast<uint16_t>(first | static_cast<unsigned char>(name[1]) << 8);
}

}  // namespace

TElementAttributes::TElementAttributes(xml::TXMLElementView element)
    : element_(element), count_(element.Attributes(attributes_)) {
  // count_ is the element's full number of attributes and can exceed the array, hence the second
  // bound.
  for (size_t i = 0; i < count_ && i < kHeld; ++i) heads_[i] = Head(attributes_[i].name);
}

const char* TElementAttributes::Find(std::string_view name) const {
  // Past 32 attributes the array is incomplete and a miss in it would prove nothing, so the
  // element is asked.
  if (count_ > kHeld) {
    std::string_view value;
    return element_.Attribute(name, value) ? value.data() : nullptr;  // the tree's zero-terminated text
  }
  // Equal heads: the name's first bytes (up to two) are the attribute's,
  // the rest compared up to the end of `name` and the attribute's.
  const uint16_t head = Head(name);
  // Skips what the heads already compared: two bytes, or one for a one-byte name. Equal heads mean
  // the attribute's name is at least that long, so the same offset stays inside it.
  const char* const rest = name.data() + std::min<size_t>(name.size(), 2);
  const char* const end = name.data() + name.size();
  for (size_t i = 0; i < count_; ++i) {
    if (heads_[i] != head) continue;
    const char* a = attributes_[i].name + (rest - name.data());
    const char* b = rest;
    while (b != end && *a == *b) ++a, ++b;
    // Both names must end together: "Tot" against "Total" reaches its end while the attribute
    // still has "a", so it is no match.
    if (b == end && *a == '\0') return attributes_[i].value;
  }
  return nullptr;
}

bool TElementAttributes::Declares(std::string_view prefix) const {
  if (count_ > kHeld) return element_.DeclaresPrefix(prefix);
  constexpr uint16_t kXm = 'x' | 'm' << 8;
  for (size_t i = 0; i < count_; ++i) {
    const char* n = attributes_[i].name;
    if (heads_[i] != kXm || std::strncmp(n, "xmlns", 5) != 0) continue;  // most attributes end here
    // After "xmlns" either the name ends, which declares the default namespace, or a colon
    // precedes the prefix: "xmlns:if" matches "if". A name such as "xmlnsx" declares nothing.
    if (n[5] == '\0' ? prefix.empty() : (n[5] == ':' && cfdi::sellado::detail::NameIs(n + 6, prefix))) return true;
  }
  return false;
}

xml::TXMLElementView ChildElement(xml::TXMLElementView parent, std::string_view ns, std::string_view local) {
  // An empty parent gives an empty result, so lookups can be nested, as ForEachTax does, with a
  // single check at the end.
  if (!parent) return {};
  const char* ignored;
  xml::TXMLElementView found;
  ForEachChildNamed(parent, cfdi::sellado::detail::SplitName(parent.NameZ(), ignored), local,
                    [&](xml::TXMLElementView child, std::string_view prefix, bool parents) {
                      // True means keep looking: a child with the right local name in another
                      // namespace is passed over, and the first one in `ns` ends the walk.
                      if (!ChildInNamespace(child, prefix, parents, ns)) return true;
                      found = child;
                      return false;
                    });
  return found;
}

TAddendaSection AddendaSection(const inifiles::TMemIniFile& ini, std::string_view company) {
  return ini.ReadSectionView(AddendaSectionName(company));
}

void UnwrapAddenda(std::string& text, std::span<const TUnwrapEdit> edits) {
  // Each edit works on the result of the one before: a to b, then b to c, turns a into c.
  for (const TUnwrapEdit& edit : edits) text = kvx::ReplaceAll(text, edit.from, edit.to);
}

// The bounds come as text so that one function serves integers of different widths.
void ThrowNotWholeNumber(const TAddendaValue& value, std::string_view min, std::string_view max) {
  throw EAddendaError("Addenda " + std::string(value.company) + ": [" + std::string(value.section) + "] " +
                      std::string(value.key) + "='" + std::string(value.value) + "' no es un entero de " +
                      std::string(min) + " a " + std::string(max));
}

std::string ConceptSection(int n) { return std::string(kConceptSectionPrefix) + std::to_string(n); }

kvx::Currency AddendaAmount(const TAddendaValue& value) {
  // Emptiness is tested apart from the parse, so an empty value is an error whatever Parse makes
  // of it.
  if (const std::optional<kvx::Currency> amount = kvx::Currency::Parse(value.value, kvx::RoundingMode::HalfEven);
      amount && !value.value.empty())
    return *amount;
  throw EAddendaError("Addenda " + std::string(value.company) + ": [" + std::string(value.section) + "] " +
                      std::string(value.key) + "='" + std::string(value.value) + "' no es un importe");
}

int32_t WholeQuantity(const TAddendaValue& value) {
  std::string_view whole = value.value;
  // For "2.000000" only zeros follow the point, so "2" is parsed; "2.5" stops at the 5 and "2.0.0"
  // at the second point, and both throw. ".0" leaves an empty whole part, which the strict parse
  // refuses.
  if (const size_t point = whole.find('.'); point != std::string_view::npos) {
    if (whole.find_first_not_of('0', point + 1) != std::string_view::npos)
      ThrowNotWholeNumber(value, "-2147483648", "2147483647");
    whole = whole.substr(0, point);
  }
  if (const std::optional<int32_t> n = kvx::ParseWholeNumber<int32_t>(whole)) return *n;
  ThrowNotWholeNumber(value, "-2147483648", "2147483647");
}

}  // namespace cfdi::addenda
