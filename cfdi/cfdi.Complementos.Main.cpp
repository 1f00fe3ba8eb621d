#include "cfdi/cfdi.Complementos.Main.h"

#include <bit>
#include <string>

#include "cfdi/KVX.XMLs.h"
#include "cfdi/cfdi.Complementos.Nomina11.h"
#include "cfdi/cfdi.Complementos.Nomina12.h"
#include "cfdi/cfdi.Complementos.Pagos.h"
#include "cfdi/cfdi.Sellado.CadenaCampos.h"
#include "cfdi/cfdi.Sellado.CadenaComplementoConcepto.h"
#include "cfdi/cfdi.Complementos.CFDIRegistroFiscal.h"
#include "cfdi/cfdi.complementos.CCE10.h"
#include "cfdi/cfdi.complementos.CCE11.h"
#include "cfdi/cfdi.complementos.Divisas.h"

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
    {kDetallista, "detallista", "DetallistaFromIni", nullptr},
    {kIne, "INE", "IneFromIni", nullptr},
    {kPagos, "pagos", "PagosFromIni", &PagosFromIni},
    {kComercioExterior11, "comercio exterior 1.1", "ComercioExterior11FromIni", &ComercioExterior11FromIni},
    {kLeyendasFiscales, "leyendas fiscales", "LeyendasFiscalesFromIni", nullptr},
    {kCartaPorte20, "Carta Porte 2.0", "CartaPorte20FromIni", nullptr},
};

// The local-taxes part is formed here: it is the same template inside a
// concept's complement.
std::string CadenaImpuestosLocales(const xml::IXMLNode& element) {
  std::string cadena;
  cfdi::sellado::CadenaImpLocal(cadena, element->View());
  return cadena;
}

// How a row's version is told apart, where the complement has several.
enum class Version {
  kAny,        // one function for every version
  kExact,      // the element's `Version` equals `version`
  kOtherwise,  // no earlier row of the same name matched
};

struct CadenaRow {
  std::string_view name_contains;  // case-sensitive, in the qualified name
  Version by;
  std::string_view version;
  std::string_view function_name;
  CadenaComplementoFn function;
};

// Tested in this order; every row that matches a child adds its part, except
// that of the rows of one name only the first matching version counts.
constexpr CadenaRow kCadenas[] = {
    {"Divisas", Version::kAny, "", "CadenaDivisas", &CadenaDivisas},
    {"detallista", Version::kAny, "", "CadenaDetallista", nullptr},
    {"INE", Version::kAny, "", "CadenaIne", nullptr},
    {"Nomina", Version::kExact, "1.2", "CadenaNomina12", &CadenaNomina12},
    {"Nomina", Version::kExact, "1.1", "CadenaNomina11", &CadenaNomina11},
    {"ImpuestosLocales", Version::kAny, "", "CadenaImpuestosLocales", &CadenaImpuestosLocales},
    {"Donatarias", Version::kAny, "", "CadenaDonatarias", nullptr},
    {"LeyendasFiscales", Version::kAny, "", "CadenaLeyendasFiscales", nullptr},
    {"Aerolineas", Version::kAny, "", "CadenaAerolineas", nullptr},
    {"ComercioExterior", Version::kExact, "1.0", "CadenaComercioExterior10", &CadenaComercioExterior10},
    {"ComercioExterior", Version::kExact, "1.1", "CadenaComercioExterior11", &CadenaComercioExterior11},
    {"CFDIRegistroFiscal", Version::kAny, "", "CadenaRegistroFiscal", &CadenaRegistroFiscal},
    {"ValesDeDespensa", Version::kAny, "", "CadenaValesDeDespensa", nullptr},
    {"EstadoDeCuentaCombustible", Version::kExact, "1.2", "CadenaEcc12", nullptr},
    {"EstadoDeCuentaCombustible", Version::kExact, "1.1", "CadenaEcc11", nullptr},
    {"EstadoDeCuentaCombustible", Version::kOtherwise, "", "CadenaEcc10", nullptr},
    {"Pagos", Version::kAny, "", "CadenaPagos", &CadenaPagos},
    {"notariospublicos", Version::kAny, "", "CadenaNotariosPublicos", nullptr},
    {"cartaporte:CartaPorte", Version::kAny, "", "CadenaCartaPorte20", nullptr},
};

bool Asks(const inifiles::TMemIniFile& ini, std::string_view section, std::string_view key) {
  return !ini.ReadString(section, key, "").empty();
}

void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
  if (what.empty()) return;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
}

}  // namespace

uint32_t ComplementsInIni(std::string_view ini_text) {
  inifiles::TMemIniFile ini;
  ini.SetText(ini_text);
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
  uint32_t bits = ComplementsInIni(ini_text);
  if (ComplementCount(bits) == 0) return xml_text;

  // Every complement asked for must be buildable before anything is built.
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

  inifiles::TMemIniFile ini;
  ini.SetText(ini_text);
  std::string result = xml_text;
  for (const TComplementoBuilderRow& row : builders) {
    if (!(bits & row.bit)) continue;
    xml::IXMLDocument doc = xml::LoadXMLDocument(result);
    cfdv33::IXMLComprobante root = cfdv33::GetComprobante33(doc);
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
    std::string text = root->XML();
    ReplaceAll(text, marker, built);
    result = std::move(text);
  }
  return result;
}

std::string CadenaComplementos(const xml::IXMLNode& complemento) {
  if (!complemento) return {};
  return CadenaComplementos(complemento->View(), complemento->Ref());
}

std::string CadenaComplementos(xml::TXMLElementView complemento, const xml::NodeRef& document) {
  std::string cadena;
  for (xml::TXMLElementView child : cfdi::sellado::ChildElements(complemento)) {
    const std::string_view name = child.Name();
    bool handled = false;
    std::string_view version_group;  // the name whose version was already chosen
    for (const CadenaRow& row : kCadenas) {
      if (name.find(row.name_contains) == std::string_view::npos) continue;
      handled = true;  // a named complement of no matching version adds nothing
      if (row.by != Version::kAny) {
        if (version_group == row.name_contains) continue;
        if (row.by == Version::kExact) {
          std::string_view version;
          if (!child.Attribute("Version", version) || version != row.version) continue;
        }
        version_group = row.name_contains;
      }
      if (row.function == nullptr)
        throw EComplementoError("Error: falta la función de cadena original (" +
                                std::string(row.function_name) + ") del complemento " + std::string(name));
      cadena += row.function(std::make_shared<xml::TXMLNode>(xml::NodeRef{document.doc, child.Handle()}));
    }
    if (!handled) cadena += child.InnerText();  // the transforms' built-in rule
  }
  return cadena;
}

}  // namespace cfdi::complementos
