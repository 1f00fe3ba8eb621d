/*
 * Copies the concepts of the CFDI into Lowes articles and sums their amounts and quantities on the
 * way. Ids, currency and line details come from the INI sections, while quantities, prices and
 * amounts come from the CFDI. The two sums become attributes only after the last concept, and a
 * value that cannot be read or added ends the build with an error naming its section and key.
 */
#include "cfdi/addenda/cfdi.Addendas.Lowes.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>

#include "base/EditExp.h"
#include "cfdi/addenda/bindings/cfdi.Addendas.Lowes_DataBinding.h"
#include "cfdi/addenda/cfdi.Addendas.Common.h"
#include "core/KVX.Currency.h"
#include "core/KVX.NumberText.h"
#include "platform/Xml.XMLDoc.h"

namespace cfdi::addenda {

namespace lowes = cfdi::Addendas::Lowes_DataBinding;

namespace {

constexpr std::string_view kCompany = "Lowes";

// Accepts what ParsePlainDecimal reads and throws for the rest, so a bad quantity is not counted
// as 0.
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
  // The name is kept in a variable because it is needed again beside each id, to say where the
  // value came from.
  const std::string section_name = AddendaSectionName(kCompany);
  const TAddendaSection section = ini.ReadSectionView(section_name);

  const lowes::IXMLLowes addenda = lowes::NewAddendaLowes();
  // The ids are numbers in the binding, so their text has to convert to a 32-bit integer first.
  addenda->Proveedor()->Setid(
      StrictWholeNumber<int32_t>({kCompany, section_name, "Proveedor_Id", section.Value("Proveedor_Id")}));
  addenda->Orden()->Setid(StrictWholeNumber<int32_t>({kCompany, section_name, "Orden_Id", section.Value("Orden_Id")}));
  const lowes::IXMLLowes_Comprobante comprobante = addenda->Comprobante();
  comprobante->Setmoneda(section.Value("Comprobante_Moneda"));
  comprobante->Setserie(section.Value("Comprobante_Serie"));
  comprobante->Setfolio(section.Value("Comprobante_Folio"));

  // The stamped document's concepts are read through views: a binding's
  // getter would add an absent attribute to them.
  kvx::Currency amounts;
  // A double, since a quantity may have a fraction, whereas the amounts are summed as Currency to
  // keep decimal digits exact.
  double quantities = 0;
  ForEachConceptElement(
      root, ini, kCompany, [&](int n, const TConceptAttributes& concepto, const TAddendaSection& line) {
        // Names the line's section in errors, although Cantidad and Importe themselves come from
        // the CFDI.
        const std::string where = ConceptSection(n);
        const std::string_view cantidad = AttributeOf(concepto, "Cantidad"), importe = AttributeOf(concepto, "Importe");
        const lowes::IXMLLowes_Articulos_Articulo articulo = addenda->Articulos()->Add();
        articulo->Setid(line.Value("Id"));
        articulo->Setupc(line.Value("Upc"));
        // The CFDI's text is written unchanged; the parsing below serves only the totals and does
        // not alter the digits shown.
        articulo->Setcantidad(cantidad);
        articulo->Setuom(line.Value("Uom"));
        articulo->SetvalorUnitario(AttributeOf(concepto, "ValorUnitario"));
        articulo->Setimporte(importe);
        articulo->Setiva(line.Value("Iva"));
        articulo->Setieps(line.Value("Ieps"));
        const TAddendaValue amount{kCompany, where, "Importe", importe};
        // Parsed outside the try block, so an unreadable amount is not reported as a subtotal out
        // of range.
        const kvx::Currency parsed = AddendaAmount(amount);
        try {
          // Currency signals overflow by throwing. It is caught here, where the concept that
          // pushed the sum over the limit is still known.
          amounts += parsed;
        } catch (const std::overflow_error&) {
          ThrowTotalOutOfRange(amount, "el subtotal");
        }
        const TAddendaValue quantity{kCompany, where, "Cantidad", cantidad};
        quantities += Quantity(quantity);
        // Adding doubles does not throw: a sum too large becomes infinity. Testing after each
        // line, not once at the end, lets the error name the line where it happened.
        if (!std::isfinite(quantities)) ThrowTotalOutOfRange(quantity, "los artículos");
      });
  // The totals are set last on their elements, so they are their last
  // attributes.
  addenda->Orden()->Setarticulos(editexp::FormatGeneral15(quantities));
  // The subtotal is the sum of the lines' Importe, not the CFDI's SubTotal: lines of 100.50 and
  // 49.50 make 150.
  comprobante->Setsubtotal(xml::FromCurrency(amounts));
  return addenda->XML();
}

}  // namespace cfdi::addenda
