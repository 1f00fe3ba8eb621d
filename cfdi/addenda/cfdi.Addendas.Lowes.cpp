#include "cfdi/addenda/cfdi.Addendas.Lowes.h"

#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "base/EditExp.h"
#include "cfdi/addenda/cfdi.Addendas.Common.h"
#include "core/KVX.Currency.h"
#include "core/KVX.NumberText.h"
#include "platform/Xml.XMLDoc.h"

namespace cfdi::addenda {

namespace {

constexpr std::string_view kCompany = "Lowes";
// What a line section gives an Articulo, in its order.
constexpr std::string_view kLineKeys[] = {"Id", "Upc", "Uom", "Iva", "Ieps"};

double Quantity(const TAddendaValue& value) {
  if (const std::optional<double> q = kvx::ParsePlainDecimal(value.value)) return *q;
  throw EAddendaError("Addenda Lowes: [" + std::string(value.section) + "] " + std::string(value.key) + "='" +
                      std::string(value.value) + "' no es una cantidad");
}

// "Addenda Lowes: [<concept>] <key>='<value>' lleva <total> fuera del rango
// de los números".
[[noreturn]] void ThrowTotalOutOfRange(const TAddendaValue& value, std::string_view total) {
  throw EAddendaError("Addenda Lowes: [" + std::string(value.section) + "] " + std::string(value.key) + "='" +
                      std::string(value.value) + "' lleva " + std::string(total) + " fuera del rango de los números");
}

}  // namespace

std::string AddendaLowesFromIni(inifiles::TMemIniFile& ini,
                                const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda&,
                                const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root, kvx::TDateTime) {
  const std::string section_name = AddendaSectionName(kCompany);
  const TAddendaSection section = ini.ReadSectionView(section_name);
  const int32_t proveedor =
      StrictWholeNumber<int32_t>({kCompany, section_name, "Proveedor_Id", section.Value("Proveedor_Id")});
  const int32_t orden = StrictWholeNumber<int32_t>({kCompany, section_name, "Orden_Id", section.Value("Orden_Id")});

  // The articles first: the header carries their totals.
  kvx::Currency amounts;
  double quantities = 0;
  std::string articulos;
  TNumberedNames concepts{std::string(kConceptSectionPrefix)};
  ForEachConceptElement(root, ini, kCompany, [&](int n, const TConceptAttributes& concepto, const TAddendaSection& line) {
    const std::string_view cantidad = AttributeOf(concepto, "Cantidad"), importe = AttributeOf(concepto, "Importe");
    std::string_view values[std::size(kLineKeys)];
    line.Values(kLineKeys, values);
    articulos += "<Articulo id=\"";
    xml::AppendEscaped(articulos, values[0]);
    articulos += "\" upc=\"";
    xml::AppendEscaped(articulos, values[1]);
    articulos += "\" cantidad=\"";
    xml::AppendEscaped(articulos, cantidad);
    articulos += "\" uom=\"";
    xml::AppendEscaped(articulos, values[2]);
    articulos += "\" valorUnitario=\"";
    xml::AppendEscaped(articulos, AttributeOf(concepto, "ValorUnitario"));
    articulos += "\" importe=\"";
    xml::AppendEscaped(articulos, importe);
    articulos += "\" iva=\"";
    xml::AppendEscaped(articulos, values[3]);
    articulos += "\" ieps=\"";
    xml::AppendEscaped(articulos, values[4]);
    articulos += "\"/>";
    const std::string_view where = concepts.Name(n);
    const TAddendaValue amount{kCompany, where, "Importe", importe};
    const kvx::Currency parsed = AddendaAmount(amount);
    try {
      amounts += parsed;
    } catch (const std::overflow_error&) {
      ThrowTotalOutOfRange(amount, "el subtotal");
    }
    const TAddendaValue quantity{kCompany, where, "Cantidad", cantidad};
    quantities += Quantity(quantity);
    if (!std::isfinite(quantities)) ThrowTotalOutOfRange(quantity, "los artículos");
  });

  // As the binding's document writes it: every attribute, even empty; the
  // totals set last on their elements; Articulos only with an article.
  std::string text = "<Lowes";
  text.reserve(articulos.size() + 512);
  AppendAttribute(text, "xmlns", kLowesNamespace);
  text += "><Proveedor";
  AppendAttribute(text, "id", std::to_string(proveedor));
  text += "/><Orden";
  AppendAttribute(text, "id", std::to_string(orden));
  AppendAttribute(text, "articulos", editexp::FormatGeneral15(quantities));
  text += "/><Comprobante";
  AppendAttribute(text, "moneda", section.Value("Comprobante_Moneda"));
  AppendAttribute(text, "serie", section.Value("Comprobante_Serie"));
  AppendAttribute(text, "folio", section.Value("Comprobante_Folio"));
  AppendAttribute(text, "subtotal", xml::FromCurrency(amounts));
  text += "/>";
  if (!articulos.empty()) text.append("<Articulos>").append(articulos).append("</Articulos>");
  text += "</Lowes>";
  return text;
}

}  // namespace cfdi::addenda
