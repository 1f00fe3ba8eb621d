#include "cfdi/complementos/cfdi.Complementos.Main.h"

#include <bit>
#include <memory>
#include <string>

#include "cfdi/KVX.CfdiIni.h"
#include "cfdi/KVX.XMLs.h"
#include "cfdi/complementos/cfdi.Complementos.CartaPorte.h"
#include "cfdi/complementos/cfdi.Complementos.Nomina11.h"
#include "cfdi/complementos/cfdi.Complementos.Nomina12.h"
#include "cfdi/complementos/cfdi.Complementos.Pagos.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaCampos.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaComplementoConcepto.h"
#include "cfdi/complementos/cfdi.Complementos.CFDIRegistroFiscal.h"
#include "cfdi/complementos/cfdi.Complementos.Detallista.h"
#include "cfdi/complementos/cfdi.Complementos.LeyendasFiscales.h"
#include "cfdi/complementos/cfdi.Complementos.Aerolineas.h"
#include "cfdi/complementos/cfdi.Complementos.Donatarias.h"
#include "cfdi/complementos/cfdi.complementos.NotariosPublicos.h"
#include "cfdi/complementos/cfdi.Complementos.ValesDeDespensa.h"
#include "cfdi/complementos/cfdi.Complementos.ecc10.h"
#include "cfdi/complementos/cfdi.Complementos.ecc11.h"
#include "cfdi/complementos/cfdi.Complementos.ecc12.h"
#include "cfdi/complementos/cfdi.complementos.CCE10.h"
#include "cfdi/complementos/cfdi.complementos.CCE11.h"
#include "cfdi/complementos/cfdi.complementos.Divisas.h"
#include "cfdi/complementos/cfdi.complementos.INE11.h"

namespace cfdi::complementos {

namespace cfdv33 = cfdi::Standard::cfdv33_DataBinding;

namespace {

// --- the fixed tables ------------------------------------------------------
// A complement unit that lands puts its function in its row; a row left with
// nullptr makes the dispatcher fail with the complement's name.

// Insertion order (fixed: the currency complement before the payments one,
// whatever their order in the INI text).
constexpr TComplementoBuilderRow kBuilders[] = {
    {kDivisas, "divisas", "DivisasFromIni", &DivisasFromIni},
    {kNomina12, "nómina 1.2", "Nomina12FromIni", &Nomina12FromIni},
    {kDetallista, "detallista", "DetallistaFromIni", &DetallistaFromIni},
    {kIne, "INE", "IneFromIni", &IneFromIni},
    {kPagos, "pagos", "PagosFromIni", &PagosFromIni},
    {kComercioExterior11, "comercio exterior 1.1", "ComercioExterior11FromIni", &ComercioExterior11FromIni},
    {kLeyendasFiscales, "leyendas fiscales", "LeyendasFiscalesFromIni", &LeyendasFiscalesFromIni},
    {kCartaPorte20, "Carta Porte 2.0", "CartaPorte20FromIni", &CartaPorte20FromIni},
};

constexpr uint8_t k33 = kCadenaCfdi33, k32 = kCadenaCfdi32, k30 = kCadenaCfdi30, k22 = kCadenaCfd22,
                  k20 = kCadenaCfd20;
constexpr uint8_t kTodas = k33 | k32 | k30 | k22 | k20;

// A complement as the transforms know it: the namespace and local name of its
// root element, which transforms carry its template, and its string function.
struct CadenaRow {
  std::string_view ns;
  std::string_view local;
  uint8_t transforms;
  std::string_view function_name;
  CadenaComplementoFn function;
};

// Every complement root any of the document transforms knows (those of the
// concept kinds, formed in cfdi.Sellado.CadenaComplementoConcepto, apart).
// A complement the transform knows is never left out of the string: a row
// without its function fails with the complement's name.
constexpr CadenaRow kCadenas[] = {
    {"http://www.sat.gob.mx/divisas", "Divisas", kTodas, "CadenaDivisas", &CadenaDivisas},
    {"http://www.sat.gob.mx/detallista", "detallista", kTodas, "CadenaDetallista", &CadenaDetallista},
    // The CFDI 3.0 and CFD 2.0 transforms include donat.xslt, without leyenda.
    {"http://www.sat.gob.mx/donat", "Donatarias", k33 | k32 | k22, "CadenaDonatarias", &CadenaDonatarias},
    {"http://www.sat.gob.mx/donat", "Donatarias", k30 | k20, "CadenaDonatarias10", &CadenaDonatarias10},
    {"http://www.sat.gob.mx/ecc", "EstadoDeCuentaCombustible", k32 | k30 | k22 | k20, "CadenaEcc10", &CadenaEcc10},
    {"http://www.sat.gob.mx/EstadoDeCuentaCombustible", "EstadoDeCuentaCombustible", k33 | k32, "CadenaEcc11",
     &CadenaEcc11},
    {"http://www.sat.gob.mx/EstadoDeCuentaCombustible12", "EstadoDeCuentaCombustible", k33, "CadenaEcc12",
     &CadenaEcc12},
    {"http://www.sat.gob.mx/ecb", "EstadoDeCuentaBancario", k32 | k30 | k22 | k20, "CadenaEcb", nullptr},
    {"http://www.sat.gob.mx/psgecfd", "PrestadoresDeServiciosDeCFD", k32 | k22 | k20, "CadenaPsgecfd", nullptr},
    {"http://www.sat.gob.mx/psgcfdsp", "PrestadoresDeServiciosDeCFDSP", k22 | k20, "CadenaPsgcfdsp", nullptr},
    {"http://www.sat.gob.mx/pfic", "PFintegranteCoordinado", k33 | k32 | k22, "CadenaPfic", nullptr},
    {"http://www.sat.gob.mx/TuristaPasajeroExtranjero", "TuristaPasajeroExtranjero", k33 | k32 | k22,
     "CadenaTuristaPasajeroExtranjero", nullptr},
    {"http://www.sat.gob.mx/leyendasFiscales", "LeyendasFiscales", k33 | k32 | k22, "CadenaLeyendasFiscales",
     &CadenaLeyendasFiscales},
    {"http://www.sat.gob.mx/spei", "Complemento_SPEI", k32, "CadenaSpei", nullptr},
    {"http://www.sat.gob.mx/nomina", "Nomina", k32, "CadenaNomina11", &CadenaNomina11},
    {"http://www.sat.gob.mx/nomina12", "Nomina", k33 | k32, "CadenaNomina12", &CadenaNomina12},
    {"http://www.sat.gob.mx/registrofiscal", "CFDIRegistroFiscal", k33 | k32, "CadenaRegistroFiscal",
     &CadenaRegistroFiscal},
    {"http://www.sat.gob.mx/pagoenespecie", "PagoEnEspecie", k33 | k32, "CadenaPagoEnEspecie", nullptr},
    {"http://www.sat.gob.mx/aerolineas", "Aerolineas", k33 | k32, "CadenaAerolineas", &CadenaAerolineas},
    {"http://www.sat.gob.mx/valesdedespensa", "ValesDeDespensa", k33 | k32, "CadenaValesDeDespensa",
     &CadenaValesDeDespensa},
    {"http://www.sat.gob.mx/consumodecombustibles", "ConsumoDeCombustibles", k33 | k32, "CadenaConsumoDeCombustibles",
     nullptr},
    {"http://www.sat.gob.mx/ConsumoDeCombustibles11", "ConsumoDeCombustibles", k33, "CadenaConsumoDeCombustibles11",
     nullptr},
    {"http://www.sat.gob.mx/notariospublicos", "NotariosPublicos", k33 | k32, "CadenaNotariosPublicos",
     &CadenaNotariosPublicos},
    {"http://www.sat.gob.mx/vehiculousado", "VehiculoUsado", k33 | k32, "CadenaVehiculoUsado", nullptr},
    {"http://www.sat.gob.mx/servicioparcialconstruccion", "parcialesconstruccion", k33 | k32,
     "CadenaServicioParcialConstruccion", nullptr},
    {"http://www.sat.gob.mx/renovacionysustitucionvehiculos", "renovacionysustitucionvehiculos", k33 | k32,
     "CadenaRenovacionSustitucionVehiculos", nullptr},
    {"http://www.sat.gob.mx/certificadodestruccion", "certificadodedestruccion", k33 | k32,
     "CadenaCertificadoDestruccion", nullptr},
    {"http://www.sat.gob.mx/arteantiguedades", "obrasarteantiguedades", k33 | k32, "CadenaObrasArteAntiguedades",
     nullptr},
    {"http://www.sat.gob.mx/ComercioExterior", "ComercioExterior", k32, "CadenaComercioExterior10",
     &CadenaComercioExterior10},
    {"http://www.sat.gob.mx/ComercioExterior11", "ComercioExterior", k33 | k32, "CadenaComercioExterior11",
     &CadenaComercioExterior11},
    {"http://www.sat.gob.mx/ine", "INE", k33 | k32, "CadenaIne", &CadenaIne},
    {"http://www.sat.gob.mx/Pagos", "Pagos", k33, "CadenaPagos", &CadenaPagos},
    {"http://www.sat.gob.mx/GastosHidrocarburos10", "GastosHidrocarburos", k33, "CadenaGastosHidrocarburos10",
     nullptr},
    {"http://www.sat.gob.mx/IngresosHidrocarburos10", "IngresosHidrocarburos", k33, "CadenaIngresosHidrocarburos10",
     nullptr},
    {"http://www.sat.gob.mx/CartaPorte", "CartaPorte", k33, "CadenaCartaPorte10", nullptr},
    {"http://www.sat.gob.mx/CartaPorte20", "CartaPorte", k33, "CadenaCartaPorte20", &CadenaCartaPorte20},
};

// Templates applied inside templates deeper than this end the string: no
// genuine document comes near it, and the walk must not run out of stack.
constexpr int kMaxProfundidad = 64;

// Applies the transform's template to `e` when it has one (true); false when
// the transform knows nothing of the element.
bool Plantilla(std::string& cadena, xml::TXMLElementView e, const xml::NodeRef& document,
               const TPlantillasCadena& p) {
  if (p.documento && p.documento(cadena, e)) return true;
  if (cfdi::sellado::CadenaPlantillaConcepto(cadena, e, p.concepto)) return true;
  const std::string_view local = e.LocalName();
  for (const CadenaRow& row : kCadenas) {
    if (!(row.transforms & p.transform) || row.local != local) continue;
    if (e.NamespaceURI() != row.ns) continue;
    if (row.function == nullptr)
      throw EComplementoError("Error: falta la función de cadena original (" + std::string(row.function_name) +
                              ") del complemento " + std::string(e.Name()) + " (" + std::string(row.ns) + ")");
    cadena += row.function(std::make_shared<xml::TXMLNode>(xml::NodeRef{document.doc, e.Handle()}));
    return true;
  }
  return false;
}

bool Asks(const inifiles::TMemIniFile& ini, std::string_view section, std::string_view key) {
  return !ini.ReadString(section, key, "").empty();
}

// The written document with every placeholder replaced by the complement.
// The document and the complement may each be a megabyte: the one
// placeholder (the usual case) is replaced in the document's own buffer.
std::string Spliced(std::string text, std::string_view marker, std::string_view built) {
  const size_t first = text.find(marker);
  if (first == std::string::npos) return text;
  if (text.find(marker, first + marker.size()) == std::string::npos) {
    const std::string tail = text.substr(first + marker.size());  // the closing tags
    text.resize(first);
    text.reserve(first + built.size() + tail.size());
    text += built;
    text += tail;
    return text;
  }
  std::string out;
  out.reserve(text.size() + built.size());
  size_t from = 0;
  for (size_t at = text.find(marker); at != std::string::npos; at = text.find(marker, from)) {
    out.append(text, from, at - from);
    out.append(built);
    from = at + marker.size();
  }
  out.append(text, from);
  return out;
}

// Every complement asked for must be buildable before anything is built.
void CheckBuildable(uint32_t bits, std::span<const TComplementoBuilderRow> builders) {
  uint32_t known = 0;
  for (const TComplementoBuilderRow& row : builders) known |= row.bit;
  if (uint32_t unknown = bits & ~known; unknown != 0)
    throw EComplementoError("Error: el complemento " + std::to_string(unknown) +
                            " no se puede generar: no tiene generador");
  for (const TComplementoBuilderRow& row : builders)
    if ((bits & row.bit) && row.builder == nullptr)
      throw EComplementoError("Error: el complemento " + std::string(row.complement) +
                              " no se puede generar: falta su generador (" +
                              std::string(row.builder_name) + ")");
}

// The asked complements built into the document, in the table's order. The
// first goes into `root` as it stands; each next one into the text built so
// far, loaded anew, so a builder finds the document as the ones before it
// left it. A complement's own text is never parsed: it replaces a
// placeholder in the written document.
std::string Insert(cfdv33::IXMLComprobante root, uint32_t bits, inifiles::TMemIniFile& ini,
                   std::span<const TComplementoBuilderRow> builders) {
  std::string result;
  for (const TComplementoBuilderRow& row : builders) {
    if (!(bits & row.bit)) continue;
    if (!root) root = cfdv33::GetComprobante33(xml::LoadXMLDocument(result));
    // A placeholder child marks where the complement goes; its written form
    // ("<cfdi:*complemento*/>") cannot occur in any complement's text.
    xml::IXMLNode placeholder = root->Complemento()->AddChild("*complemento*");
    std::string marker = placeholder->XML();
    // A related document of the payments complement without IdDocumento gets
    // the error mark, never an invented identifier; it is refused below.
    std::string built = row.builder(ini, root, kvx::kErrorMark);
    if (built.empty())
      throw EComplementoError("Error: el complemento " + std::string(row.complement) +
                              " no se generó con los datos del INI (" + std::string(row.builder_name) +
                              " no construyó nada)");
    if (row.bit == kPagos &&
        built.find("IdDocumento=\"" + std::string(kvx::kErrorMark) + "\"") != std::string::npos)
      throw EComplementoError(
          "Error: el complemento de pagos tiene un documento relacionado sin IdDocumento");
    result = Spliced(root->XML(), marker, built);
    root = nullptr;
  }
  return result;
}

}  // namespace

uint32_t ComplementsInIni(std::string_view ini_text) {
  inifiles::TMemIniFile ini;
  ini.SetText(ini_text);
  return ComplementsInIni(ini);
}

uint32_t ComplementsInIni(const inifiles::TMemIniFile& ini) {
  uint32_t bits = 0;
  if (Asks(ini, "Sat_Divisas", "tipoOperacion")) bits |= kDivisas;
  if (Asks(ini, "Detallista", "NumPedido")) bits |= kDetallista;
  if (ini.ReadString("Nomina", "Version", "") == "1.2") bits |= kNomina12;
  if (Asks(ini, "Sat_INE", "TipoProceso")) bits |= kIne;
  if (Asks(ini, "Pagos", "Version")) bits |= kPagos;
  if (Asks(ini, "cce", "Version")) bits |= kComercioExterior11;
  if (Asks(ini, "LeyendasFiscalesLeyenda1", "textoLeyenda")) bits |= kLeyendasFiscales;
  if (Asks(ini, "CartaPorte", "TranspInternac")) bits |= kCartaPorte20;
  return bits;
}

int ComplementCount(uint32_t complements) { return std::popcount(complements & 0x1FFFu); }

std::span<const TComplementoBuilderRow> ComplementoBuilders() { return kBuilders; }

std::string InsertComplementsIntoXml(const std::string& xml_text, std::string_view ini_text) {
  return InsertComplementsIntoXml(xml_text, ini_text, kBuilders);
}

std::string InsertComplementsIntoXml(const std::string& xml_text, std::string_view ini_text,
                                     std::span<const TComplementoBuilderRow> builders) {
  kvx::TCfdiIni ini(ini_text);
  const uint32_t bits = ComplementsInIni(ini.Switches());
  if (ComplementCount(bits) == 0) return xml_text;
  CheckBuildable(bits, builders);
  return Insert(cfdv33::GetComprobante33(xml::LoadXMLDocument(xml_text)), bits, ini.Builders(), builders);
}

std::string InsertComplementsIntoXml(const cfdv33::IXMLComprobante& document, kvx::TCfdiIni& ini) {
  const uint32_t bits = ComplementsInIni(ini.Switches());
  if (ComplementCount(bits) == 0) return document->XML();
  CheckBuildable(bits, kBuilders);
  return Insert(document, bits, ini.Builders(), kBuilders);
}

std::string CadenaComplementos(const xml::IXMLNode& complemento) {
  if (!complemento) return {};
  return CadenaComplementos(complemento->View(), complemento->Ref());
}

std::string CadenaComplementos(xml::TXMLElementView complemento, const xml::NodeRef& document) {
  // The walk's own: its depth counter is the walk's, never shared with
  // another thread's.
  const TPlantillasCadena cualquiera;
  return CadenaComplementos(complemento, document, cualquiera);
}

std::string CadenaComplementos(xml::TXMLElementView complemento, const xml::NodeRef& document,
                               const TPlantillasCadena& plantillas) {
  std::string cadena;
  for (xml::TXMLElementView child = complemento.FirstChildElement(); child; child = child.NextSiblingElement())
    CadenaPlantilla(cadena, child, document, plantillas);
  return cadena;
}

void CadenaPlantilla(std::string& cadena, xml::TXMLElementView element, const xml::NodeRef& document,
                     const TPlantillasCadena& plantillas) {
  if (plantillas.profundidad >= kMaxProfundidad)
    throw EComplementoError("Error: complementos anidados a más de " + std::to_string(kMaxProfundidad) +
                            " niveles");
  ++plantillas.profundidad;
  struct Salida {
    const TPlantillasCadena& p;
    ~Salida() { --p.profundidad; }
  } salida{plantillas};
  if (Plantilla(cadena, element, document, plantillas)) return;
  // No template: the element's text, with the templates applied to the
  // elements within it at their places (the transforms' built-in rule).
  element.AppendInnerText(cadena, [&](xml::TXMLElementView inner, std::string& out) {
    return Plantilla(out, inner, document, plantillas);
  });
}

}  // namespace cfdi::complementos
