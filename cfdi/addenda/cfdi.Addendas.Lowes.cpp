#include "cfdi/addenda/cfdi.Addendas.Lowes.h"

#include <cstdint>
#include <optional>

#include "cfdi/addenda/cfdi.Addendas.Common.h"
#include "core/KVX.Currency.h"
#include "platform/Xml.XMLDoc.h"

namespace cfdi::addenda {

namespace lowes = cfdi::Addendas::Lowes_DataBinding;

namespace {

constexpr std::string_view kCompany = "Lowes";
// A CFDI writes its quantities with up to six decimals.
constexpr int kQuantityDecimals = 6;

int64_t Quantity(const TAddendaValue& value) {
  if (const std::optional<int64_t> q =
          kvx::ParseFixedPoint(value.value, kQuantityDecimals, kvx::RoundingMode::HalfEven);
      q && !value.value.empty())
    return *q;
  throw EAddendaError("Addenda Lowes: [" + std::string(value.section) + "] " + std::string(value.key) + "='" +
                      std::string(value.value) + "' no es una cantidad");
}

// The count of millionths in its shortest form: 3500000 is "3.5", 0 is "0".
std::string ShortestQuantity(int64_t millionths) {
  std::string text = kvx::FormatFixedPoint(millionths, kQuantityDecimals);
  if (text.find('.') != std::string::npos) {
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
  }
  return text == "-0" ? "0" : text;
}

}  // namespace

std::string AddendaLowesFromIni(inifiles::TMemIniFile& ini,
                                const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda&,
                                const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root, kvx::TDateTime) {
  const std::string section_name = AddendaSectionName(kCompany);
  const TAddendaSection section = ini.ReadSectionView(section_name);

  lowes::IXMLLowes addenda = lowes::NewAddendaLowes();
  addenda->Proveedor()->Setid(
      StrictWholeNumber<int32_t>({kCompany, section_name, "Proveedor_Id", section.Value("Proveedor_Id")}));
  addenda->Orden()->Setid(StrictWholeNumber<int32_t>({kCompany, section_name, "Orden_Id", section.Value("Orden_Id")}));
  const lowes::IXMLLowes_Comprobante comprobante = addenda->Comprobante();
  comprobante->Setmoneda(section.Value("Comprobante_Moneda"));
  comprobante->Setserie(section.Value("Comprobante_Serie"));
  comprobante->Setfolio(section.Value("Comprobante_Folio"));

  kvx::Currency amounts;
  int64_t quantities = 0;
  // Articulos is made with the first concept (none without concepts), then held.
  lowes::IXMLLowes_Articulos articulos;
  ForEachConcept(root, ini, kCompany, [&](int n, const auto& concepto, const TAddendaSection& line) {
    const std::string where = ConceptSection(n);
    const std::string cantidad = concepto->Cantidad(), importe = concepto->Importe();
    if (!articulos) articulos = addenda->Articulos();
    const lowes::IXMLLowes_Articulos_Articulo articulo = articulos->Add();
    articulo->Setid(line.Value("Id"));
    articulo->Setupc(line.Value("Upc"));
    articulo->Setcantidad(cantidad);
    articulo->Setuom(line.Value("Uom"));
    articulo->SetvalorUnitario(concepto->ValorUnitario());
    articulo->Setimporte(importe);
    articulo->Setiva(line.Value("Iva"));
    articulo->Setieps(line.Value("Ieps"));
    amounts += AddendaAmount({kCompany, where, "Importe", importe});
    quantities += Quantity({kCompany, where, "Cantidad", cantidad});
  });
  addenda->Orden()->Setarticulos(ShortestQuantity(quantities));
  comprobante->Setsubtotal(xml::FromCurrency(amounts));
  return addenda->XML();
}

}  // namespace cfdi::addenda
