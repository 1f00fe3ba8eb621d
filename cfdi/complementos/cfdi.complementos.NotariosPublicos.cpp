#include "cfdi/complementos/cfdi.complementos.NotariosPublicos.h"

#include "cfdi/sellado/cfdi.Sellado.CadenaCampos.h"

namespace cfdi::complementos {

using sellado::CadenaCampos;
using sellado::ForEachChild;
using sellado::TAtributos;
using xml::TXMLElementView;

namespace {

constexpr std::string_view kNs = kNsNotariosPublicos;

// Each `list` child of `parent`, then each `item` within it, its fields read
// by `campos` (the transform's for-each over a list of one kind).
template <class F>
void ForEachItem(TXMLElementView parent, std::string_view list, std::string_view item, F&& campos) {
  ForEachChild(parent, kNs, kNs, list, [&](TXMLElementView lista, const TAtributos&) {
    ForEachChild(lista, kNs, kNs, item, [&](TXMLElementView, const TAtributos& a) { campos(a); });
  });
}

// One party (alienating or acquiring): the transform takes every single
// party before any list of co-owners, whatever their order in the document.
void Parte(std::string& c, TXMLElementView node, std::string_view parte, std::string_view una,
           std::string_view lista, std::string_view copropietario, bool apellido_paterno_requerido,
           bool curp_requerida) {
  ForEachChild(node, kNs, kNs, parte, [&](TXMLElementView datos, const TAtributos& a) {
    CadenaCampos(c, a, {{"CoproSocConyugalE", true}});
    ForEachChild(datos, kNs, kNs, una, [&](TXMLElementView, const TAtributos& u) {
      CadenaCampos(c, u,
                   {{"Nombre", true},
                    {"ApellidoPaterno", apellido_paterno_requerido},
                    {"ApellidoMaterno", false},
                    {"RFC", true},
                    {"CURP", curp_requerida}});
    });
    ForEachItem(datos, lista, copropietario, [&](const TAtributos& p) {
      CadenaCampos(c, p,
                   {{"Nombre", true},
                    {"ApellidoPaterno", false},
                    {"ApellidoMaterno", false},
                    {"RFC", true},
                    {"CURP", false},
                    {"Porcentaje", true}});
    });
  });
}

}  // namespace

std::string CadenaNotariosPublicos(const xml::IXMLNode& element) {
  const TXMLElementView node = element->View();
  if (!sellado::IsElement(node, kNs, "NotariosPublicos")) return node.InnerText();
  std::string c;
  CadenaCampos(c, node, {{"Version", true}});
  ForEachItem(node, "DescInmuebles", "DescInmueble", [&](const TAtributos& a) {
    CadenaCampos(c, a,
                 {{"TipoInmueble", true},
                  {"Calle", true},
                  {"NoExterior", false},
                  {"NoInterior", false},
                  {"Colonia", false},
                  {"Localidad", false},
                  {"Referencia", false},
                  {"Municipio", true},
                  {"Estado", true},
                  {"Pais", true},
                  {"CodigoPostal", true}});
  });
  ForEachChild(node, kNs, kNs, "DatosOperacion", [&](TXMLElementView, const TAtributos& a) {
    CadenaCampos(c, a,
                 {{"NumInstrumentoNotarial", true},
                  {"FechaInstNotarial", true},
                  {"MontoOperacion", true},
                  {"Subtotal", true},
                  {"IVA", true}});
  });
  ForEachChild(node, kNs, kNs, "DatosNotario", [&](TXMLElementView, const TAtributos& a) {
    CadenaCampos(c, a, {{"CURP", true}, {"NumNotaria", true}, {"EntidadFederativa", true}, {"Adscripcion", false}});
  });
  // The single alienating party's surname and CURP are required; the single
  // acquiring party's are not (the transform's own choice).
  Parte(c, node, "DatosEnajenante", "DatosUnEnajenante", "DatosEnajenantesCopSC", "DatosEnajenanteCopSC", true, true);
  Parte(c, node, "DatosAdquiriente", "DatosUnAdquiriente", "DatosAdquirientesCopSC", "DatosAdquirienteCopSC", false,
        false);
  return c;
}

}  // namespace cfdi::complementos
