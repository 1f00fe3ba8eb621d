/*
 * Writes the part of the original string that comes from the complements of one concept. The
 * children of the complement node are taken in document order, and each goes to the writer for its
 * namespace and local name, all appending to the same string. The transform's flags decide which
 * complements have a writer and which version's rules it follows. The order of the calls in a
 * writer is the order of the fields, so moving one changes the string for the same document.
 */
#include "cfdi/cfdi.Sellado.CadenaComplementoConcepto.h"

#include "cfdi/cfdi.Sellado.CadenaCampos.h"

namespace cfdi::sellado {

namespace {

// An absent rfcPago writes nothing, not even a bar, whereas the other fields keep their place when
// absent.
void CadenaInstEducativas(std::string& c, xml::TXMLNode& n) {
  CadenaRequerido(c, n, "version");
  CadenaRequerido(c, n, "nombreAlumno");
  CadenaRequerido(c, n, "CURP");
  CadenaRequerido(c, n, "nivelEducativo");
  CadenaRequerido(c, n, "autRVOE");
  CadenaOpcional(c, n, "rfcPago");
}

// Niv needs both the flag and the document's own version: a version written with a blank, as "
// 1.1", is folded to 1.1 in its field but does not bring Niv.
void CadenaVentaVehiculos(std::string& c, xml::TXMLNode& n, bool rules11) {
  CadenaRequerido(c, n, "version");
  CadenaRequerido(c, n, "ClaveVehicular");
  bool found = false;
  // The 1.1 transform compares the attribute as written with "1.1".
  if (rules11 && AttrIfPresent(n, "version", found) == "1.1") CadenaRequerido(c, n, "Niv");
  for (const xml::IXMLNode& aduana : DescendantElements(n, kNsVentaVehiculos, "InformacionAduanera")) {
    CadenaRequerido(c, *aduana, "numero");
    CadenaRequerido(c, *aduana, "fecha");
    CadenaOpcional(c, *aduana, "aduana");
  }
}

// Lets the rule set decide at run time: an absent nombre gives a lone bar under the 1.0 rules and
// nothing under the others.
void Field(std::string& c, xml::TXMLNode& n, std::string_view attr, bool required) {
  if (required)
    CadenaRequerido(c, n, attr);
  else
    CadenaOpcional(c, n, attr);
}

// The two rule sets differ in which fields are required, in how deep some elements are searched
// for, and in whether taxes are written.
void CadenaPorCuentadeTerceros(std::string& c, xml::TXMLNode& n, bool rules10) {
  CadenaRequerido(c, n, "version");
  CadenaRequerido(c, n, "rfc");
  Field(c, n, "nombre", rules10);
  // Under the 1.0 rules only direct children count; otherwise the element is found at any depth.
  for (const xml::IXMLNode& fiscal : rules10 ? ChildElements(n, kNsTerceros, "InformacionFiscalTercero")
                                             : DescendantElements(n, kNsTerceros, "InformacionFiscalTercero")) {
    CadenaRequerido(c, *fiscal, "calle");
    CadenaOpcional(c, *fiscal, "noExterior");
    CadenaOpcional(c, *fiscal, "noInterior");
    CadenaOpcional(c, *fiscal, "colonia");
    CadenaOpcional(c, *fiscal, "localidad");
    CadenaOpcional(c, *fiscal, "referencia");
    CadenaRequerido(c, *fiscal, "municipio");
    CadenaRequerido(c, *fiscal, "estado");
    CadenaRequerido(c, *fiscal, "pais");
    CadenaRequerido(c, *fiscal, "codigoPostal");
  }
  for (const xml::IXMLNode& aduana : DescendantElements(n, kNsTerceros, "InformacionAduanera")) {
    CadenaRequerido(c, *aduana, "numero");
    CadenaRequerido(c, *aduana, "fecha");
    Field(c, *aduana, "aduana", rules10);
  }
  // Here the depth is the reverse of InformacionFiscalTercero's: any depth under the 1.0 rules,
  // direct children otherwise.
  for (const xml::IXMLNode& predial : rules10 ? DescendantElements(n, kNsTerceros, "CuentaPredial")
                                              : ChildElements(n, kNsTerceros, "CuentaPredial"))
    CadenaRequerido(c, *predial, "numero");
  if (rules10) return;  // the 1.0 rules carry no taxes
  // All withholdings are written before any transferred tax, whatever their order in the document.
  for (const xml::IXMLNode& grupo : DescendantElements(n, kNsTerceros, "Retenciones"))
    for (const xml::IXMLNode& r : ChildElements(*grupo, kNsTerceros, "Retencion")) {
      CadenaRequerido(c, *r, "impuesto");
      CadenaRequerido(c, *r, "importe");
    }
  // A Traslado with impuesto IVA, tasa 16.00 and importe 160.00 adds |IVA|16.00|160.00, one field
  // more than a Retencion has.
  for (const xml::IXMLNode& grupo : DescendantElements(n, kNsTerceros, "Traslados"))
    for (const xml::IXMLNode& t : ChildElements(*grupo, kNsTerceros, "Traslado")) {
      CadenaRequerido(c, *t, "impuesto");
      CadenaRequerido(c, *t, "tasa");
      CadenaRequerido(c, *t, "importe");
    }
}

// This complement spells its attribute with a capital V, unlike the others here; XML names are
// case-sensitive.
void CadenaAcreditamientoIeps(std::string& c, xml::TXMLNode& n) {
  CadenaRequerido(c, n, "Version");
  CadenaRequerido(c, n, "TAR");
}

}  // namespace

// The totals come first, then every RetencionesLocales and only then the TrasladosLocales, even if
// the document mixes them.
void CadenaImpLocal(std::string& c, xml::TXMLNode& n) {
  CadenaRequerido(c, n, "version");
  CadenaRequerido(c, n, "TotaldeRetenciones");
  CadenaRequerido(c, n, "TotaldeTraslados");
  for (const xml::IXMLNode& r : ChildElements(n, kNsImpLocal, "RetencionesLocales")) {
    CadenaRequerido(c, *r, "ImpLocRetenido");
    CadenaRequerido(c, *r, "TasadeRetencion");
    CadenaRequerido(c, *r, "Importe");
  }
  for (const xml::IXMLNode& t : ChildElements(n, kNsImpLocal, "TrasladosLocales")) {
    CadenaRequerido(c, *t, "ImpLocTrasladado");
    CadenaRequerido(c, *t, "TasadeTraslado");
    CadenaRequerido(c, *t, "Importe");
  }
}

// No separator is added between complements, since each field brings its own bar.
void CadenaComplementoConcepto(std::string& c, xml::TXMLNode& complemento_concepto,
                               const TTransformConcepto& transform) {
  for (const xml::IXMLNode& child : ChildElements(complemento_concepto)) {
    xml::TXMLNode& n = *child;
    // A complement whose flag is off falls through to the last branch, so its inner text is added
    // as for an unknown element, without bars or folding of blanks.
    if (IsElement(n, kNsIedu, "instEducativas"))
      CadenaInstEducativas(c, n);
    else if (transform.ventavehiculos && IsElement(n, kNsVentaVehiculos, "VentaVehiculos"))
      CadenaVentaVehiculos(c, n, transform.ventavehiculos11);
    else if (IsElement(n, kNsTerceros, "PorCuentadeTerceros"))
      CadenaPorCuentadeTerceros(c, n, transform.terceros10);
    else if (IsElement(n, kNsImpLocal, "ImpuestosLocales"))
      CadenaImpLocal(c, n);
    else if (transform.acreditamiento_ieps && IsElement(n, kNsAcreditamientoIeps, "acreditamientoIEPS"))
      CadenaAcreditamientoIeps(c, n);
    else
      CadenaTextoInterno(c, n);
  }
}

}  // namespace cfdi::sellado
