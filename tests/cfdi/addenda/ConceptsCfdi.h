// A CFDI 3.3 reduced to its concepts, for the builders that read numbers
// from them: the figures a stamped document cannot hold (six-decimal
// amounts, fractional quantities, malformed texts) in a document bound the
// way the dispatcher binds a stamped one.
#pragma once

#include <string>
#include <vector>

#include "cfdi/KVX.XMLs.h"
#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "platform/Xml.XMLDoc.h"

namespace zzz::test {

struct ConceptFigures {
  std::string cantidad, valor_unitario, importe;
};

inline cfdi::Standard::cfdv33_DataBinding::IXMLComprobante ConceptsCfdi(const std::vector<ConceptFigures>& concepts) {
  std::string xml = "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" Version=\"3.3\"><cfdi:Conceptos>";
  int n = 0;
  for (const ConceptFigures& c : concepts)
    xml += "<cfdi:Concepto Cantidad=\"" + kvx::XmlEscape(c.cantidad) + "\" Unidad=\"Pieza\" Descripcion=\"Art " +
           std::to_string(++n) + "\" ValorUnitario=\"" + kvx::XmlEscape(c.valor_unitario) + "\" Importe=\"" +
           kvx::XmlEscape(c.importe) + "\"/>";
  xml += "</cfdi:Conceptos></cfdi:Comprobante>";
  return cfdi::Standard::cfdv33_DataBinding::GetComprobante33(xml::LoadXMLDocument(xml));
}

}  // namespace zzz::test
