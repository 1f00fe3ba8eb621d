/*
 * Writes the INE element from the keys of one INI section and turns such an element into its part
 * of the original string. Values are cleaned before they are tested or written, and the accounting
 * ids are also checked as numbers. The builder writes at most one Entidad with one Contabilidad,
 * while the reader takes as many of each as the element holds.
 */
#include "cfdi/complementos/cfdi.complementos.INE11.h"

#include <cstdint>
#include <optional>

#include "cfdi/KVX.XMLs.h"
#include "cfdi/bindings/cfdi.complementos.INE11_DataBinding.h"
#include "cfdi/complementos/cfdi.complementos.Comun.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaCampos.h"
#include "core/KVX.Text.h"

namespace cfdi::complementos {

namespace ine = INE11_DataBinding;
using sellado::CadenaCampos;
using sellado::ForEachChild;
using sellado::TAtributos;
using xml::TXMLElementView;

namespace {

constexpr std::string_view kNs = kNsIne;
constexpr std::string_view kSection = "Sat_INE";

// Cleaning comes before the callers' tests for empty, so a value that is cleaned away to nothing
// counts as not given.
std::string Value(const inifiles::TMemIniFile& ini, std::string_view key) {
  return kvx::CadenaClean(ini.ReadString(kSection, key, ""));
}

// An accounting id in canonical decimal form; the mark when it is no whole
// number of the attribute's range.
void SetId(xml::TXMLNode& node, const std::string& value) {
  // For example, 2147483648 is one past the largest int32_t and so gives the mark.
  const std::optional<int32_t> id = kvx::ParseWholeNumber<int32_t>(value);
  node.SetAttribute("IdContabilidad", id ? xml::FromInt(*id) : std::string(kvx::kErrorMark));
}

}  // namespace

std::string IneFromIni(inifiles::TMemIniFile& ini, const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root,
                       std::string_view /*id_documento*/) {
  const std::string proceso = Value(ini, "TipoProceso");
  // TipoProceso alone decides whether there is a complement; other keys without it are ignored.
  // Returning here leaves the Comprobante without the namespace.
  if (proceso.empty()) return {};

  ine::IXMLINE complemento = ine::NewINE();
  AddComplementNamespace(*root, "ine", kNs, kXsdIne11);
  complemento->SetVersion("1.1");
  complemento->SetTipoProceso(proceso);
  if (const std::string comite = Value(ini, "TipoComite"); !comite.empty()) complemento->SetTipoComite(comite);
  if (const std::string id = Value(ini, "IdContabilidad"); !id.empty()) SetId(*complemento, id);

  // One entity, written when any of its keys is given; the schema requires
  // its ClaveEntidad.
  const std::string clave = Value(ini, "Entidad_ClaveEntidad");
  const std::string ambito = Value(ini, "Entidad_Ambito");
  const std::string contabilidad = Value(ini, "Entidad_Contabilidad_IdContabilidad");
  // With only Entidad_Ambito given, the entity is still written and its ClaveEntidad carries the
  // mark, so the incomplete input shows in the document and isn't dropped.
  if (!clave.empty() || !ambito.empty() || !contabilidad.empty()) {
    ine::IXMLINE_Entidad entidad = complemento->Add();
    entidad->SetClaveEntidad(kvx::ValueOrErrorMark(clave));
    if (!ambito.empty()) entidad->SetAmbito(ambito);
    if (!contabilidad.empty()) SetId(*entidad->Add(), contabilidad);
  }
  return complemento->XML();
}

std::string CadenaIne(const xml::IXMLNode& element) {
  const TXMLElementView node = element->View();
  // Another element of that name is not the transform's: its built-in rule.
  if (!sellado::IsElement(node, kNs, "INE")) return node.InnerText();
  std::string c;
  CadenaCampos(c, node, {{"Version", true}, {"TipoProceso", true}, {"TipoComite", false}, {"IdContabilidad", false}});
  ForEachChild(node, kNs, kNs, "Entidad", [&](TXMLElementView entidad, const TAtributos& a) {
    CadenaCampos(c, a, {{"ClaveEntidad", true}, {"Ambito", false}});
    // Each entity's accounting ids are appended right after its own fields, before the next
    // entity.
    ForEachChild(entidad, kNs, kNs, "Contabilidad", [&](TXMLElementView, const TAtributos& id) {
      CadenaCampos(c, id, {{"IdContabilidad", true}});
    });
  });
  return c;
}

}  // namespace cfdi::complementos
