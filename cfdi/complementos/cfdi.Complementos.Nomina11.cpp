#include "cfdi/complementos/cfdi.Complementos.Nomina11.h"

#include <string_view>
#include <vector>

#include "cfdi/sellado/cfdi.Sellado.CadenaCampos.h"

namespace cfdi::complementos {

namespace n11 = cfdi::Complementos::Nomina11_DataBinding;

namespace {

using sellado::CadenaCampos;
using sellado::ForEachChild;
using sellado::TAtributos;
using xml::TXMLElementView;
constexpr std::string_view kNs = kNomina11Namespace;

// The items of one collection child of `parent`, each by `campos`.
void Items(std::string& c, TXMLElementView parent, std::string_view collection, std::string_view item,
           std::initializer_list<sellado::TCampo> own, std::initializer_list<sellado::TCampo> campos) {
  ForEachChild(parent, kNs, kNs, collection, [&](TXMLElementView coll, const TAtributos& a) {
    CadenaCampos(c, a, own);
    ForEachChild(coll, kNs, kNs, item, [&](TXMLElementView, const TAtributos& i) { CadenaCampos(c, i, campos); });
  });
}

// The payroll 1.0 fields: the element's own, then the totals of Ingresos and
// Descuentos as a required field of a path reads them (the attribute of the
// first such child that has it; an empty field when none has).
void Cadena10(std::string& c, TXMLElementView e, const TAtributos& a) {
  CadenaCampos(c, a,
               {{"Version", true},
                {"RegistroPatronal", true},
                {"NumEmpleado", true},
                {"CURP", true},
                {"TipoRegimen", true},
                {"NumSeguridadSocial", false},
                {"CLABE", false},
                {"Banco", false}});
  auto requerido = [&](std::string_view local, std::string_view attr) {
    c += '|';
    for (TXMLElementView child : sellado::ChildElements(e, kNs, kNs, local))
      if (const char* value = TAtributos(child).Find(attr)) {
        sellado::AppendNormalized(c, value);
        return;
      }
  };
  requerido("Ingresos", "TotalGravado");
  requerido("Ingresos", "TotalExento");
  requerido("Descuentos", "Total");
}

}  // namespace

// nomina11.xslt chooses its fields by the exact text of Version: 1.0 and 1.1
// each have their own, any other version gives no field at all.
std::string CadenaNomina11(TXMLElementView e) {
  std::string c;
  if (!e || !sellado::IsElement(e, kNs, "Nomina")) return c;
  const TAtributos atributos(e);
  const char* version = atributos.Find("Version");
  if (version != nullptr && std::string_view(version) == "1.0") {
    Cadena10(c, e, atributos);
    return c;
  }
  if (version == nullptr || std::string_view(version) != "1.1") return c;
  CadenaCampos(c, atributos,
               {{"Version", true},
                {"RegistroPatronal", false},
                {"NumEmpleado", true},
                {"CURP", true},
                {"TipoRegimen", true},
                {"NumSeguridadSocial", false},
                {"FechaPago", true},
                {"FechaInicialPago", true},
                {"FechaFinalPago", true},
                {"NumDiasPagados", true},
                {"Departamento", false},
                {"CLABE", false},
                {"Banco", false},
                {"FechaInicioRelLaboral", false},
                {"Antiguedad", false},
                {"Puesto", false},
                {"TipoContrato", false},
                {"TipoJornada", false},
                {"PeriodicidadPago", true},
                {"SalarioBaseCotApor", false},
                {"RiesgoPuesto", false},
                {"SalarioDiarioIntegrado", false}});
  Items(c, e, "Percepciones", "Percepcion", {{"TotalGravado", true}, {"TotalExento", true}},
        {{"TipoPercepcion", true}, {"Clave", true}, {"Concepto", true}, {"ImporteGravado", true},
         {"ImporteExento", true}});
  Items(c, e, "Deducciones", "Deduccion", {{"TotalGravado", true}, {"TotalExento", true}},
        {{"TipoDeduccion", true}, {"Clave", true}, {"Concepto", true}, {"ImporteGravado", true},
         {"ImporteExento", true}});
  Items(c, e, "Incapacidades", "Incapacidad", {},
        {{"DiasIncapacidad", true}, {"TipoIncapacidad", true}, {"Descuento", true}});
  Items(c, e, "HorasExtras", "HorasExtra", {},
        {{"Dias", true}, {"TipoHoras", true}, {"HorasExtra", true}, {"ImportePagado", true}});
  return c;
}

std::string CadenaNomina11(const xml::IXMLNode& element) {
  return element ? CadenaNomina11(element->View()) : std::string();
}

n11::IXMLNomina Nomina11FromXml(const std::string& text) {
  xml::IXMLDocument doc = xml::LoadXMLDocument(text);
  // Any root locally named "Nomina" is the payroll 1.1 root.
  xml::IXMLNode raw = doc->DocumentElement();
  if (raw && raw->LocalName() == "Nomina") {
    // A prefixed tag is bound as it stands; a bare one with the namespace it
    // is in (a default namespace or none).
    const bool prefixed = !raw->Prefix().empty();
    doc->GetDocBinding(raw->NodeName(), &xml::MakeNode<n11::TXMLNomina>, prefixed ? "" : raw->NamespaceURI());
    return xml::Cast<n11::TXMLNomina>(doc->DocumentElement());
  }
  return n11::GetNomina11(doc);
}

}  // namespace cfdi::complementos
