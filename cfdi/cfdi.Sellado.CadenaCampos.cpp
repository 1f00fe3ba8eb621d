#include "cfdi/cfdi.Sellado.CadenaCampos.h"

namespace cfdi::sellado {

namespace {

bool IsXPathSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

void AddDescendants(xml::TXMLNode& parent, std::string_view ns, std::string_view local,
                    std::vector<xml::IXMLNode>& out) {
  int count = parent.ChildCount();
  for (int i = 0; i < count; ++i) {
    xml::IXMLNode child = parent.ChildAt(i);
    if (!child->IsElement()) continue;
    if (IsElement(*child, ns, local)) out.push_back(child);
    AddDescendants(*child, ns, local, out);
  }
}

}  // namespace

std::string NormalizeSpace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_blank = false;
  for (char c : text) {
    if (IsXPathSpace(c)) {
      pending_blank = !out.empty();
      continue;
    }
    if (pending_blank) out.push_back(' ');
    pending_blank = false;
    out.push_back(c);
  }
  return out;
}

std::string AttrIfPresent(xml::TXMLNode& node, std::string_view attr, bool& found) {
  found = node.HasAttribute(attr);
  return found ? node.AttributeText(attr) : std::string();
}

void CadenaRequerido(std::string& cadena, xml::TXMLNode& node, std::string_view attr) {
  bool found = false;
  std::string value = AttrIfPresent(node, attr, found);
  cadena.push_back('|');
  cadena += NormalizeSpace(value);
}

void CadenaOpcional(std::string& cadena, xml::TXMLNode& node, std::string_view attr) {
  bool found = false;
  std::string value = AttrIfPresent(node, attr, found);
  if (!found) return;
  cadena.push_back('|');
  cadena += NormalizeSpace(value);
}

bool IsElement(xml::TXMLNode& node, std::string_view ns, std::string_view local) {
  return node.IsElement() && node.LocalName() == local && node.NamespaceURI() == ns;
}

std::vector<xml::IXMLNode> ChildElements(xml::TXMLNode& parent) {
  std::vector<xml::IXMLNode> out;
  int count = parent.ChildCount();
  for (int i = 0; i < count; ++i) {
    xml::IXMLNode child = parent.ChildAt(i);
    if (child->IsElement()) out.push_back(std::move(child));
  }
  return out;
}

std::vector<xml::IXMLNode> ChildElements(xml::TXMLNode& parent, std::string_view ns,
                                         std::string_view local) {
  std::vector<xml::IXMLNode> out;
  int count = parent.ChildCount();
  for (int i = 0; i < count; ++i) {
    xml::IXMLNode child = parent.ChildAt(i);
    if (IsElement(*child, ns, local)) out.push_back(std::move(child));
  }
  return out;
}

std::vector<xml::IXMLNode> DescendantElements(xml::TXMLNode& parent, std::string_view ns,
                                              std::string_view local) {
  std::vector<xml::IXMLNode> out;
  AddDescendants(parent, ns, local, out);
  return out;
}

void CadenaTextoInterno(std::string& cadena, xml::TXMLNode& node) {
  int count = node.ChildCount();
  for (int i = 0; i < count; ++i) {
    xml::IXMLNode child = node.ChildAt(i);
    if (child->IsElement())
      CadenaTextoInterno(cadena, *child);
    else
      cadena += child->Text();
  }
}

}  // namespace cfdi::sellado
