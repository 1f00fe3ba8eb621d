#include "cfdi/addenda/cfdi.Addendas.Common.h"

#include "base/KVX.Strings.h"

namespace cfdi::addenda {

std::string AddendaSectionName(std::string_view company) { return "Addenda_" + std::string(company); }

std::string AddendaLineSectionName(std::string_view company, int n) {
  return AddendaSectionName(company) + "_Concepto" + std::to_string(n);
}

TAddendaSection AddendaSection(const inifiles::TMemIniFile& ini, std::string_view company) {
  return ini.ReadSectionView(AddendaSectionName(company));
}

void UnwrapAddenda(std::string& text, std::span<const TUnwrapEdit> edits) {
  for (const TUnwrapEdit& edit : edits) text = kvx::ReplaceAll(text, edit.from, edit.to);
}

void ThrowNotWholeNumber(const TAddendaValue& value, std::string_view min, std::string_view max) {
  throw EAddendaError("Addenda " + std::string(value.company) + ": [" + std::string(value.section) + "] " +
                      std::string(value.key) + "='" + std::string(value.value) + "' no es un entero de " +
                      std::string(min) + " a " + std::string(max));
}

std::string ConceptSection(int n) { return "cfdi:Concepto " + std::to_string(n); }

kvx::Currency AddendaAmount(const TAddendaValue& value) {
  if (const std::optional<kvx::Currency> amount = kvx::Currency::Parse(value.value, kvx::RoundingMode::HalfEven);
      amount && !value.value.empty())
    return *amount;
  throw EAddendaError("Addenda " + std::string(value.company) + ": [" + std::string(value.section) + "] " +
                      std::string(value.key) + "='" + std::string(value.value) + "' no es un importe");
}

int32_t WholeQuantity(const TAddendaValue& value) {
  std::string_view whole = value.value;
  if (const size_t point = whole.find('.'); point != std::string_view::npos) {
    if (whole.find_first_not_of('0', point + 1) != std::string_view::npos)
      ThrowNotWholeNumber(value, "-2147483648", "2147483647");
    whole = whole.substr(0, point);
  }
  if (const std::optional<int32_t> n = kvx::ParseWholeNumber<int32_t>(whole)) return *n;
  ThrowNotWholeNumber(value, "-2147483648", "2147483647");
}

std::string_view AttributeOf(xml::TXMLElementView element, std::string_view name) {
  std::string_view value;
  return element.Attribute(name, value) ? value : std::string_view();
}

bool IsChildElement(xml::TXMLElementView parent, std::string_view parent_ns, xml::TXMLElementView child,
                    std::string_view local) {
  if (child.LocalName() != local) return false;
  if (parent_ns.empty()) return true;
  // A child with its parent's prefix that does not declare it again is in
  // its parent's namespace.
  const std::string_view prefix = child.Prefix();
  if (prefix == parent.Prefix() && !child.DeclaresPrefix(prefix)) return true;
  return child.NamespaceURI() == parent_ns;
}

xml::TXMLElementView FirstChildElement(xml::TXMLElementView parent, std::string_view local) {
  const std::string_view ns = parent.NamespaceURI();
  for (xml::TXMLElementView c = parent.FirstChildElement(); c; c = c.NextSiblingElement())
    if (IsChildElement(parent, ns, c, local)) return c;
  return {};
}

}  // namespace cfdi::addenda
