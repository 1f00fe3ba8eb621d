/*
 * Appends to an original string the fields of one complement element, chosen by namespace and
 * local name so that its prefix does not matter. CadenaPlantillaConcepto picks the routine, and
 * the transform's flags decide which elements count and by which generation of rules they are
 * read. The routines share nothing but the string they append to. The order of their calls is the
 * order of the fields, so moving one changes the string.
 */
#include "cfdi/sellado/cfdi.Sellado.CadenaComplementoConcepto.h"

#include "cfdi/sellado/cfdi.Sellado.CadenaCampos.h"

namespace cfdi::sellado {

namespace {

// A missing required value still leaves its bar, which keeps later fields in place: without CURP
// the name is followed by "||" and then the level. A missing rfcPago leaves no bar.
void CadenaInstEducativas(std::string& c, TXMLElementView n) {
  CadenaRequerido(c, n, "version");
  CadenaRequerido(c, n, "nombreAlumno");
  CadenaRequerido(c, n, "CURP");
  CadenaRequerido(c, n, "nivelEducativo");
  CadenaRequerido(c, n, "autRVOE");
  CadenaOpcional(c, n, "rfcPago");
}

void CadenaVentaVehiculos(std::string& c, TXMLElementView n, bool rules11) {
  CadenaRequerido(c, n, "version");
  CadenaRequerido(c, n, "ClaveVehicular");
  // The 1.1 transform compares the attribute's value with "1.1".
  std::string_view version;
  // The raw value is compared, without folding blanks: a version of " 1.1" is written above as
  // "|1.1" yet gives no Niv.
  if (rules11 && n.Attribute("version", version) && version == "1.1") CadenaRequerido(c, n, "Niv");
  // The first namespace argument is that of n itself, which the lookup trusts without checking; it
  // holds because the caller has already matched n.
  for (TXMLElementView aduana : DescendantElements(n, kNsVentaVehiculos, kNsVentaVehiculos, "InformacionAduanera")) {
    CadenaRequerido(c, aduana, "numero");
    CadenaRequerido(c, aduana, "fecha");
    CadenaOpcional(c, aduana, "aduana");
  }
}

// For fields whose need depends on the rules: an absent nombre gives a lone "|" when required and
// nothing otherwise.
void Field(std::string& c, TXMLElementView n, std::string_view attr, bool required) {
  if (required)
    CadenaRequerido(c, n, attr);
  else
    CadenaOpcional(c, n, attr);
}

void CadenaPorCuentadeTerceros(std::string& c, TXMLElementView n, bool rules10) {
  CadenaRequerido(c, n, "version");
  CadenaRequerido(c, n, "rfc");
  Field(c, n, "nombre", rules10);
  // The 1.0 rules take only direct children here, the later ones any depth; for CuentaPredial
  // below it is the other way round.
  for (TXMLElementView fiscal : rules10 ? ChildElements(n, kNsTerceros, kNsTerceros, "InformacionFiscalTercero")
                                             : DescendantElements(n, kNsTerceros, kNsTerceros, "InformacionFiscalTercero")) {
    CadenaRequerido(c, fiscal, "calle");
    CadenaOpcional(c, fiscal, "noExterior");
    CadenaOpcional(c, fiscal, "noInterior");
    CadenaOpcional(c, fiscal, "colonia");
    CadenaOpcional(c, fiscal, "localidad");
    CadenaOpcional(c, fiscal, "referencia");
    CadenaRequerido(c, fiscal, "municipio");
    CadenaRequerido(c, fiscal, "estado");
    CadenaRequerido(c, fiscal, "pais");
    CadenaRequerido(c, fiscal, "codigoPostal");
  }
  for (TXMLElementView aduana : DescendantElements(n, kNsTerceros, kNsTerceros, "InformacionAduanera")) {
    CadenaRequerido(c, aduana, "numero");
    CadenaRequerido(c, aduana, "fecha");
    Field(c, aduana, "aduana", rules10);
  }
  for (TXMLElementView predial : rules10 ? DescendantElements(n, kNsTerceros, kNsTerceros, "CuentaPredial")
                                              : ChildElements(n, kNsTerceros, kNsTerceros, "CuentaPredial"))
    CadenaRequerido(c, predial, "numero");
  if (rules10) return;  // the 1.0 rules carry no taxes
  // Groups are found at any depth, but entries only directly inside their group. Retentions all
  // come before transfers, whatever their order in the document.
  for (TXMLElementView grupo : DescendantElements(n, kNsTerceros, kNsTerceros, "Retenciones"))
    for (TXMLElementView r : ChildElements(grupo, kNsTerceros, kNsTerceros, "Retencion")) {
      CadenaRequerido(c, r, "impuesto");
      CadenaRequerido(c, r, "importe");
    }
  for (TXMLElementView grupo : DescendantElements(n, kNsTerceros, kNsTerceros, "Traslados"))
    for (TXMLElementView t : ChildElements(grupo, kNsTerceros, kNsTerceros, "Traslado")) {
      CadenaRequerido(c, t, "impuesto");
      CadenaRequerido(c, t, "tasa");
      CadenaRequerido(c, t, "importe");
    }
}

// XML names are case-sensitive: this element's attribute is "Version", with a capital.
void CadenaAcreditamientoIeps(std::string& c, TXMLElementView n) {
  CadenaRequerido(c, n, "Version");
  CadenaRequerido(c, n, "TAR");
}

}  // namespace

// The caller must have matched the element already. Version 1.0, totals 0.00 and 30.00 and one
// transfer ISH, 3.00, 30.00 give "|1.0|0.00|30.00|ISH|3.00|30.00".
void CadenaImpLocal(std::string& c, TXMLElementView n) {
  CadenaRequerido(c, n, "version");
  CadenaRequerido(c, n, "TotaldeRetenciones");
  CadenaRequerido(c, n, "TotaldeTraslados");
  for (TXMLElementView r : ChildElements(n, kNsImpLocal, kNsImpLocal, "RetencionesLocales")) {
    CadenaRequerido(c, r, "ImpLocRetenido");
    CadenaRequerido(c, r, "TasadeRetencion");
    CadenaRequerido(c, r, "Importe");
  }
  for (TXMLElementView t : ChildElements(n, kNsImpLocal, kNsImpLocal, "TrasladosLocales")) {
    CadenaRequerido(c, t, "ImpLocTrasladado");
    CadenaRequerido(c, t, "TasadeTraslado");
    CadenaRequerido(c, t, "Importe");
  }
}

// A kind whose flag is off falls through to the final false, just like an unknown element.
bool CadenaPlantillaConcepto(std::string& c, TXMLElementView n, const TTransformConcepto& transform) {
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
    return false;
  // Each routine starts with a required field, so true also means that at least one bar was
  // appended.
  return true;
}

}  // namespace cfdi::sellado
