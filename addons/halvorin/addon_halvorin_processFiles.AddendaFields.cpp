// The Halvorin client's issued CFDI read for what its customer addenda give
// the invoice's user fields and its concept lines' delivery notes. Pure: the
// XML text in, the values out.
#include <functional>
#include <string>
#include <vector>

#include "addons/halvorin/addon_halvorin_processFiles.h"
#include "core/KVX.Text.h"
#include "platform/Xml.XMLDoc.h"

namespace kvx::addons {

namespace {

// The first element at or below `from` (depth first, document order) that
// `wanted` takes; an empty view when none. Walked without recursion, so
// that no nesting of the document deepens the stack.
xml::TXMLElementView Find(xml::TXMLElementView from, const std::function<bool(xml::TXMLElementView)>& wanted) {
  std::vector<xml::TXMLElementView> stack{from};
  while (!stack.empty()) {
    const xml::TXMLElementView e = stack.back();
    stack.pop_back();
    if (wanted(e)) return e;
    std::vector<xml::TXMLElementView> children;
    for (auto c = e.FirstChildElement(); c; c = c.NextSiblingElement()) children.push_back(c);
    stack.insert(stack.end(), children.rbegin(), children.rend());
  }
  return {};
}

xml::TXMLElementView Named(xml::TXMLElementView from, std::string_view local) {
  return Find(from, [&](xml::TXMLElementView e) { return e.LocalName() == local; });
}

// An attribute by its name in any case; "" when missing.
std::string AttributeAnyCase(xml::TXMLElementView e, std::string_view name) {
  std::vector<xml::TXMLElementView::Attr> attrs(64);
  const size_t n = e.Attributes(attrs);
  if (n > attrs.size()) {
    attrs.resize(n);
    e.Attributes(attrs);
  }
  const std::string wanted = LowerAZ(name);
  for (size_t i = 0; i < n && i < attrs.size(); ++i)
    if (LowerAZ(attrs[i].name) == wanted) return attrs[i].value;
  return "";
}

// A delivery-note number as its line keeps it: a 32-bit whole number, 0 for
// anything else.
std::string NoteNumber(std::string_view text) {
  return std::to_string(ParseWholeNumber<int32_t>(TrimControls(text)).value_or(0));
}

constexpr const char* kDocumentAttributes[] = {"numeroDoc",         "referencia",   "division",
                                               "referenciaFactura", "claveCliente", "tipoDoc"};

}  // namespace

THalvorinAddendaFields HalvorinAddendaFields(std::string_view xmlText) {
  THalvorinAddendaFields out;
  xml::IXMLDocument doc;
  try {
    doc = xml::LoadXMLDocument(xmlText);
  } catch (const xml::EDOMParseError& e) {
    out.refused = std::string("no es un XML: ") + e.what();
    return out;
  }
  const xml::IXMLNode rootNode = doc->DocumentElement();
  if (!rootNode || rootNode->LocalName() != "Comprobante") {
    out.refused = "no es un Comprobante";
    return out;
  }
  const xml::TXMLElementView root = rootNode->View();

  // The addenda is the Comprobante's own Addenda element, whatever its
  // attributes.
  xml::TXMLElementView addenda;
  for (auto c = root.FirstChildElement(); c; c = c.NextSiblingElement())
    if (c.LocalName() == "Addenda") addenda = c;
  out.kind = "SinAddenda";
  xml::TXMLElementView notes;
  if (addenda && (addenda.FirstChildElement() || !TrimControls(addenda.InnerText()).empty())) {
    out.kind = "AddendaOtra";
    for (const char* k : {"AddendaA", "AddendaP", "AddendaM"})
      if (Named(addenda, k)) {
        out.kind = std::string("<") + k + ">";
        break;
      }
    notes = Named(addenda, "Remisiones");
    if (notes) out.kind += "<Remisiones>";
  }
  if (addenda) {
    const xml::TXMLElementView document =
        Find(addenda, [](xml::TXMLElementView e) { return e.LocalName().starts_with("Documento"); });
    if (document) {
      out.hasDocument = true;
      for (size_t i = 0; i < out.document.size(); ++i) {
        out.document[i] = AttributeAnyCase(document, kDocumentAttributes[i]);
        // The user fields hold kHalvorinTextColumn characters: a longer value
        // is refused whole rather than cut.
        if (Utf8Left(out.document[i], kHalvorinTextColumn).size() != out.document[i].size()) {
          out = THalvorinAddendaFields{};
          out.refused = std::string("el atributo ") + kDocumentAttributes[i] + " del documento de la addenda pasa de " +
                        std::to_string(kHalvorinTextColumn) + " caracteres";
          return out;
        }
      }
    }
  }

  std::vector<std::string> remisiones;
  if (notes)
    for (auto c = notes.FirstChildElement(); c; c = c.NextSiblingElement())
      if (c.LocalName() == "Remision") remisiones.push_back(AttributeAnyCase(c, "remision"));

  std::vector<xml::TXMLElementView> concepts;
  if (const xml::TXMLElementView list = Named(root, "Conceptos"))
    for (auto c = list.FirstChildElement(); c; c = c.NextSiblingElement()) concepts.push_back(c);
  auto unit = [](xml::TXMLElementView c) {
    std::string_view v;
    return c.Attribute("unidad", v) ? LowerAZ(v) : std::string();
  };
  if (remisiones.empty() && (concepts.empty() || unit(concepts.front()) != "remision")) return out;

  for (size_t i = 0; i < concepts.size(); ++i) {
    std::string value;
    if (!remisiones.empty()) {
      value = NoteNumber(i < remisiones.size() ? remisiones[i] : "");
    } else {
      if (unit(concepts[i]) != "remision") continue;
      std::string_view description;
      concepts[i].Attribute("descripcion", description);
      value = NoteNumber(description);
    }
    out.lines.emplace_back(static_cast<int64_t>(i + 1), std::move(value));
  }
  return out;
}

}  // namespace kvx::addons
