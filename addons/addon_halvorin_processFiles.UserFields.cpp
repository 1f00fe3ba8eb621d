// The Halvorin client's issued CFDI: the customer addenda read into the
// invoice's user fields and the delivery notes onto its detail lines.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "addons/addon_halvorin_processFiles.Run.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "platform/Xml.XMLDoc.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.ProcessErrors.h"

namespace kvx::addons {

namespace {

constexpr char kReference[] = "Taddon_halvorin_processFiles CFDI_LoadXml_FillUserFields";
// The line statements run under their own reference, apart from those on the invoice itself.
constexpr char kLineReference[] = "Taddon_halvorin_processFiles CFDI_LoadXml_FillUserFields B";

// The first element at or below `from` (depth first, document order) that
// `wanted` takes; an empty view when none.
xml::TXMLElementView Find(xml::TXMLElementView from, const std::function<bool(xml::TXMLElementView)>& wanted) {
  // An explicit stack replaces recursion, so deep nesting in a document does not use up the call
  // stack.
  std::vector<xml::TXMLElementView> stack{from};
  while (!stack.empty()) {
    const xml::TXMLElementView e = stack.back();
    stack.pop_back();
    if (wanted(e)) return e;
    std::vector<xml::TXMLElementView> children;
    for (auto c = e.FirstChildElement(); c; c = c.NextSiblingElement()) children.push_back(c);
    // Children are pushed in reverse so that the first child is on top and is visited next, which
    // gives document order.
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
  // The count returned may exceed the buffer; the vector is then grown to that count and read a
  // second time, so an element with more than 64 attributes is still searched whole.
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

}  // namespace

// Classifies the addenda and stores it with the document attributes in User_Field1 to User_Field7,
// then puts a delivery-note number on the detail lines. The numbers come from the Remisiones
// element when it lists any, otherwise from the descriptions of concepts whose unit is "remision".
// A missing CFDI or an XML that is not a Comprobante raises ELookupFailed before anything is
// written.
std::string Taddon_halvorin_processFiles::CFDI_Xml_FillUserFields(const std::string& AElecInvoiceId) {
  TKVXUserSession& s = *FKVXUserSession;
  const process::TStatements db(s, kReference, process::TAnswerForm::Plain);
  dac::TUniQuery invoice;
  db.Select(invoice, "SELECT [Id], [XML] FROM *database*.[electronic_invoice] WHERE [Id]=" + SQLLiteral(AElecInvoiceId));
  if (invoice.IsEmpty()) throw process::ELookupFailed("el CFDI " + AElecInvoiceId + " no existe");
  const xml::IXMLDocument doc = xml::LoadXMLDocument(process::fields::Text(invoice, "XML"));
  const xml::IXMLNode rootNode = doc->DocumentElement();
  // The null test must stay first, since LocalName is called through the node.
  if (!rootNode || rootNode->LocalName() != "Comprobante")
    throw process::ELookupFailed("el XML del CFDI " + AElecInvoiceId + " no es un Comprobante");
  const xml::TXMLElementView root = rootNode->View();

  // The addenda is the Comprobante's own Addenda element, whatever its
  // attributes.
  xml::TXMLElementView addenda;
  // Only direct children of the root are looked at, and the loop has no break, so with several
  // Addenda elements the last one is kept.
  for (auto c = root.FirstChildElement(); c; c = c.NextSiblingElement())
    if (c.LocalName() == "Addenda") addenda = c;
  std::string kind = "SinAddenda";
  xml::TXMLElementView notes;
  // An Addenda with no child element and only blank text counts as none, and User_Field1 stays
  // "SinAddenda".
  if (addenda && (addenda.FirstChildElement() || !TrimControls(addenda.InnerText()).empty())) {
    kind = "AddendaOtra";
    // The order of this list decides, not the order in the document: an addenda holding both
    // AddendaP and AddendaA is stored as "<AddendaA>". With AddendaP and Remisiones the value is
    // "<AddendaP><Remisiones>"; with Remisiones alone it is "AddendaOtra<Remisiones>".
    for (const char* k : {"AddendaA", "AddendaP", "AddendaM"})
      if (Named(addenda, k)) {
        kind = std::string("<") + k + ">";
        break;
      }
    notes = Named(addenda, "Remisiones");
    if (notes) kind += "<Remisiones>";
  }
  TSQLColumns fields{{"User_Field1", SQLLiteral(kind)}};
  if (addenda) {
    const xml::TXMLElementView document =
        Find(addenda, [](xml::TXMLElementView e) { return e.LocalName().starts_with("Documento"); });
    if (document) {
      // Numbering starts at 2 because User_Field1 holds the kind, so numeroDoc goes to User_Field2
      // and tipoDoc to User_Field7. A missing attribute writes an empty text, while an addenda
      // without a Documento element leaves these six fields as they were.
      int n = 2;
      for (const char* name : {"numeroDoc", "referencia", "division", "referenciaFactura", "claveCliente", "tipoDoc"})
        fields.emplace_back("User_Field" + std::to_string(n++), SQLLiteral(AttributeAnyCase(document, name)));
    }
  }
  db.Execute(SQLUpdateStatement("electronic_invoice", fields, "[Id]=" + SQLLiteral(AElecInvoiceId)));

  // A Remision without its attribute still adds an empty entry, so later numbers stay on their own
  // lines.
  std::vector<std::string> remisiones;
  if (notes)
    for (auto c = notes.FirstChildElement(); c; c = c.NextSiblingElement())
      if (c.LocalName() == "Remision") remisiones.push_back(AttributeAnyCase(c, "remision"));

  // Every child of Conceptos is taken whatever its name, because its position gives the line
  // number below.
  std::vector<xml::TXMLElementView> concepts;
  if (const xml::TXMLElementView list = Named(root, "Conceptos"))
    for (auto c = list.FirstChildElement(); c; c = c.NextSiblingElement()) concepts.push_back(c);
  auto unit = [](xml::TXMLElementView c) {
    std::string_view v;
    return c.Attribute("unidad", v) ? LowerAZ(v) : std::string();
  };
  // Without listed notes, the unit of the first concept alone decides whether the descriptions are
  // used. The user fields are already written when this returns.
  if (remisiones.empty() && (concepts.empty() || unit(concepts.front()) != "remision")) return "OK";

  const process::TStatements lines(s, kLineReference, process::TAnswerForm::Plain);
  for (size_t i = 0; i < concepts.size(); ++i) {
    std::string value;
    if (!remisiones.empty()) {
      // Notes and concepts are paired by position. With notes 701 and 702 and three concepts, the
      // lines get 701, 702 and 0; notes beyond the last concept are not used.
      value = NoteNumber(i < remisiones.size() ? remisiones[i] : "");
    } else {
      // A line with another unit keeps its stored value, and i still advances, so the line numbers
      // after it stay right.
      if (unit(concepts[i]) != "remision") continue;
      std::string_view description;
      concepts[i].Attribute("descripcion", description);
      value = NoteNumber(description);
    }
    // Lines are numbered from 1 in the table and concepts from 0 here. One row is chosen by its
    // lowest Id and then updated by that Id, so a duplicate line number does not change two rows.
    const std::vector<std::string> ids =
        lines.SelectIds("SELECT [Id] FROM *database*.[electronic_invoice_detail] WHERE [Electronic_Invoice_Id]=" +
                        SQLLiteral(AElecInvoiceId) + " AND [Line]=" + SQLLiteral(static_cast<int64_t>(i + 1)) +
                        " ORDER BY [Id] LIMIT 1");
    // A concept without a stored detail line is passed over and does not fail the call.
    if (ids.empty()) continue;
    lines.Execute(SQLUpdateStatement("electronic_invoice_detail", {{"Detail_User_Field1", SQLLiteral(value)}},
                                     "[Id]=" + SQLLiteral(ids.front())));
  }
  return "OK";
}

}  // namespace kvx::addons
