/*
 * Gives the fillers of the different document versions their shared steps. The tax summary stores
 * each tax as a row while gathering sums and a printable list, which PostTo then writes to the
 * voucher row, so it belongs after the last tax. The other functions work on their own: they make
 * an XML element readable outside its document, define text tables and store the logo.
 */
#include "cfdi/pdf/cfdi.Pdf.Cfdi2PDF_Flexcel.FillHelpers.h"

#include <set>

namespace cfdi::pdf::fill {

// Amount and name are read back from the stored row, so the sums use exactly what the table holds.
// A null tasa, as for withheld taxes, leaves that column unset.
kvx::Currency TTaxSummary::Append(const char* tipo, const std::string& impuesto, const std::string& descripcion,
                                  const std::string* tasa, const std::string& importe, std::string& name) {
  taxes_.Append();
  Set(taxes_, "tipo", tipo);
  Set(taxes_, "impuesto", impuesto);
  Set(taxes_, "impuestoDescripcion", descripcion);
  if (tasa) taxes_.FieldByName("tasa").SetAsFloat(Amount(*tasa).ToDouble());
  SetAmount(taxes_, "importe", importe);
  taxes_.Post();
  name = kvx::UpperAZ(taxes_.FieldByName("impuesto").AsString());
  return taxes_.FieldByName("importe").AsCurrency();
}

void TTaxSummary::AddRetention(const std::string& impuesto, const std::string& descripcion,
                               const std::string& importe) {
  std::string name;
  const kvx::Currency amount = Append("Retención", impuesto, descripcion, nullptr, importe, name);
  // A tax that matches neither name adds to no sum but still appears in the list.
  if (Is(name, "IVA", "002"))
    retained_iva_ = retained_iva_ + amount;
  else if (Is(name, "ISR", "001"))
    retained_isr_ = retained_isr_ + amount;
  if (!retained_.empty()) retained_ += ", ";
  retained_ += impuesto + " " + Short2(amount);
}

void TTaxSummary::AddTransfer(const std::string& impuesto, const std::string& descripcion, const std::string& tasa,
                              const std::string& rate_text, const std::string& importe) {
  std::string name;
  const kvx::Currency amount = Append("Traslado", impuesto, descripcion, &tasa, importe, name);
  if (Is(name, "IVA", "002"))
    transferred_iva_ = transferred_iva_ + amount;
  else if (Is(name, "IEPS", "003"))
    transferred_ieps_ = transferred_ieps_ + amount;
  if (!transferred_.empty()) transferred_ += ", ";
  // rate_text brings its own trailing space: "IVA", "16% " and the amount join as "IVA 16% " plus
  // the amount.
  transferred_ += impuesto + " " + rate_text + Short2(amount);
}

void TTaxSummary::PostTo(dac::TDataSet& c) const {
  c.Edit();
  c.FieldByName("totalImpuestosTrasladados_IVA").SetAsCurrency(transferred_iva_);
  c.FieldByName("totalImpuestosTrasladados_IEPS").SetAsCurrency(transferred_ieps_);
  c.FieldByName("totalImpuestosRetenidos_IVA").SetAsCurrency(retained_iva_);
  c.FieldByName("totalImpuestosRetenidos_ISR").SetAsCurrency(retained_isr_);
  Set(c, "ListaImpuestosTrasladados", transferred_);
  Set(c, "ListaImpuestosRetenidos", retained_);
  c.Post();
}

// Returns the element's XML with the namespace declarations of its ancestors added, so that
// prefixes declared higher up still resolve when the text is parsed alone.
std::string XmlInScope(const xml::IXMLNode& element) {
  std::string text = element->XML();
  auto is_declaration = [](const std::string& name) { return name == "xmlns" || name.starts_with("xmlns:"); };
  std::set<std::string> declared;
  for (const auto& [name, value] : element->Attributes())
    if (is_declaration(name)) declared.insert(name);
  std::string added;
  for (xml::IXMLNode up = element->ParentNode(); up; up = up->ParentNode())
    for (const auto& [name, value] : up->Attributes()) {
      // Walking upwards, the first declaration of a prefix wins, as XML scoping requires; a
      // repeated one would also be a duplicate attribute.
      if (!is_declaration(name) || !declared.insert(name).second) continue;
      std::string quoted;
      for (char ch : value) {
        switch (ch) {
          case '"': quoted += "&quot;"; break;
          case '&': quoted += "&amp;"; break;
          case '<': quoted += "&lt;"; break;
          case '>': quoted += "&gt;"; break;
          case '\'': quoted += "&apos;"; break;
          default: quoted += ch;
        }
      }
      added += " " + name + "=\"" + quoted + "\"";
    }
  // The offset skips "<" and the tag name: for "<a:b" it is 4, just before any existing
  // attributes.
  text.insert(1 + element->NodeName().size(), added);
  return text;
}

void DefineTextFields(dac::TVirtualTable& t, const std::vector<TTextField>& fields) {
  // The table is closed and cleared before its fields are added, and is left open for the caller.
  t.Close();
  t.Clear();
  for (const TTextField& f : fields) t.AddField(f.name, dac::TFieldType::String, f.width);
  t.Open();
}

void PostLogo(dac::TDataSet& c, const std::string& logo) {
  // Without a logo the row is not touched.
  if (logo.empty()) return;
  c.Edit();
  c.FieldByName("Logo").SetAsBytes(logo);
  c.Post();
}

}  // namespace cfdi::pdf::fill
