/*
 * Turns the payroll 1.2 sections of the INI store into the Nomina element's XML, reads such XML
 * back through its binding, and forms the element's part of the original string. When building,
 * Nomina12FromIni hands one coercion object to a builder per section group; a refused value
 * becomes the error mark in its attribute and the build goes on. The finished text then gets its
 * nomina12: prefixes in one pass over the tags. The original string is a separate path over an
 * existing element: fixed field lists and child visits decide its order, whatever order the
 * attributes have in the document.
 */
#include "cfdi/complementos/cfdi.Complementos.Nomina12.h"

#include <optional>
#include <string>

#include "cfdi/KVX.XMLs.h"
#include "cfdi/cfdi.Main.AddDato.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaCampos.h"
#include "core/KVX.Currency.h"
#include "core/KVX.Text.h"

namespace cfdi::complementos {

namespace c33 = cfdi::Standard::cfdv33_DataBinding;
namespace n12 = cfdi::Complementos::Nomina12_DataBinding;

namespace {

// One section of the INI store and the coercion of its values. A refused
// value of any kind gives the error mark, so the document cannot be sealed;
// the coercion's messages name only the key, never the value.
class Seccion {
 public:
  // Keeps references to the store and the coercion object, so a Seccion must not outlive either;
  // the section name is its own copy, which lets callers pass a name joined on the spot.
  Seccion(const inifiles::TMemIniFile& ini, TKVXAddDato& add, std::string name)
      : ini_(ini), add_(add), name_(std::move(name)) {}

  // A missing section, a missing key and a key with an empty value all read as "", so Has cannot
  // tell them apart.
  std::string Get(std::string_view key) const { return ini_.ReadString(name_, key, ""); }
  bool Has(std::string_view key) const { return !Get(key).empty(); }
  // True at the first key with a value. The builders use it to decide whether a numbered section
  // exists: one filled key is enough, and the required ones that are missing are then marked
  // instead of the whole item being dropped.
  bool HasAny(std::initializer_list<std::string_view> keys) const {
    for (std::string_view key : keys)
      if (Has(key)) return true;
    return false;
  }
  // Looks at the keys of the section and not at their values, so a section holding just a key with
  // an empty value has lines although Has is false for that key.
  bool HasLines() const { return !ini_.ReadSection(name_).empty(); }

  // Required text, decimal, whole number kept as written, 32-bit integer.
  std::string Text(std::string_view key, AddOpcReq req = AddOpcReq::AddReq) const {
    return Coerce(key, req, AddIntStrDat::AddTString);
  }
  std::string Decimal(std::string_view key, AddOpcReq req = AddOpcReq::AddReq) const {
    return Coerce(key, req, AddIntStrDat::AddTDecimal);
  }
  // The result stays text because catalogue codes carry leading zeros: "002" must not become "2",
  // and BuildOtrosPagos compares it in that form.
  std::string IntegerText(std::string_view key) const {
    return Coerce(key, AddOpcReq::AddReq, AddIntStrDat::AddTInteger64String);
  }
  // A whole number for an integer attribute; nullopt when it is refused.
  std::optional<int32_t> Integer(std::string_view key) const {
    // Coerced as text first so that an empty value is refused with its key named; the mark is
    // tested before parsing because it is text and not a number.
    std::string text = Coerce(key, AddOpcReq::AddReq, AddIntStrDat::AddTString);
    if (text == kvx::kErrorMark) return std::nullopt;
    return kvx::ParseWholeNumber<int32_t>(text);
  }

 private:
  // Every typed reader ends here. The key is reported with its section, as in "NominaEmisor.CURP",
  // so a message points to one place in the INI text.
  std::string Coerce(std::string_view key, AddOpcReq req, AddIntStrDat kind) const {
    const std::string value = Get(key);
    // A refusal shows as a change of status, not as a status that is not empty: the same add_
    // serves all the sections of one build and may already hold the message of an earlier refusal.
    const std::string before = add_.LastStatus();
    TAddValue typed = add_.AddValues(value, name_ + "." + std::string(key), req, kind);
    if (add_.LastStatus() != before) return std::string(kvx::kErrorMark);
    return TKVXAddDato::ToText(typed);
  }

  const inifiles::TMemIniFile& ini_;
  TKVXAddDato& add_;
  std::string name_;
};

// An integer attribute: the typed setter for a good value, the error mark
// in its place otherwise.
template <class Node, class Setter>
void SetInteger(const Node& node, Setter setter, std::string_view attr, std::optional<int32_t> value) {
  // The typed setter takes a number and cannot hold the mark, so the mark is written straight to
  // the attribute. `attr` must therefore be the exact name the setter writes, accents included.
  if (value)
    ((*node).*setter)(*value);
  else
    node->SetAttribute(attr, kvx::kErrorMark);
}

void BuildEmisor(const inifiles::TMemIniFile& ini, TKVXAddDato& add, const n12::IXMLNomina& nomina) {
  auto emisor = nomina->Emisor();
  Seccion s(ini, add, "NominaEmisor");
  // The guard keeps an absent optional value from being written as an empty attribute. The INI key
  // and the binding's name may differ in case: CURP here, SetCurp there.
  if (s.Has("CURP")) emisor->SetCurp(s.Text("CURP", AddOpcReq::AddOpc));
  if (s.Has("RegistroPatronal")) emisor->SetRegistroPatronal(s.Text("RegistroPatronal", AddOpcReq::AddOpc));
  if (s.Has("RFCPatronOrigen")) emisor->SetRfcPatronOrigen(s.Text("RFCPatronOrigen", AddOpcReq::AddOpc));
  Seccion e(ini, add, "NominaEmisorEntidadSNCF");
  // EntidadSNCFOrigenRecurso is the switch for the whole child: an amount of own resources given
  // without it is not written.
  if (e.Has("EntidadSNCFOrigenRecurso")) {
    auto entidad = emisor->EntidadSNCF();
    entidad->SetOrigenRecurso(e.Text("EntidadSNCFOrigenRecurso"));
    if (e.Has("EntidadSNCFMontoRecursoPropio"))
      entidad->SetMontoRecursoPropio(e.Text("EntidadSNCFMontoRecursoPropio", AddOpcReq::AddOpc));
  }
}

// The schema requires the employee in every payroll: without a CURP the
// Receptor is still made, its missing values marked, so the document stops
// before it is sealed instead of going out without its employee.
void BuildReceptor(const inifiles::TMemIniFile& ini, TKVXAddDato& add, const n12::IXMLNomina& nomina) {
  Seccion s(ini, add, "NominaReceptor");
  n12::IXMLNomina_Receptor receptor = nomina->Receptor();
  // Takes a pointer to the binding's setter, so each optional attribute is one line that pairs the
  // INI key with its setter; a key without a value leaves the attribute out.
  auto opcional = [&](std::string_view key, auto setter) {
    if (s.Has(key)) ((*receptor).*setter)(s.Text(key, AddOpcReq::AddOpc));
  };
  using R = n12::TXMLNomina_Receptor;
  // The setters called directly are the required attributes: they run even when the key is empty,
  // and Text then gives the error mark.
  receptor->SetCurp(s.Text("CURP"));
  opcional("NumSeguridadSocial", &R::SetNumSeguridadSocial);
  opcional("FechaInicioRelLaboral", &R::SetFechaInicioRelLaboral);
  opcional("Antiguedad", &R::SetAntiguedad);
  receptor->SetTipoContrato(s.Text("TipoContrato"));
  opcional("Sindicalizado", &R::SetSindicalizado);
  opcional("TipoJornada", &R::SetTipoJornada);
  receptor->SetTipoRegimen(s.Text("TipoRegimen"));
  receptor->SetNumEmpleado(s.Text("NumEmpleado"));
  opcional("Departamento", &R::SetDepartamento);
  opcional("Puesto", &R::SetPuesto);
  opcional("RiesgoPuesto", &R::SetRiesgoPuesto);
  receptor->SetPeriodicidadPago(s.Text("PeriodicidadPago"));
  opcional("Banco", &R::SetBanco);
  opcional("CuentaBancaria", &R::SetCuentaBancaria);
  opcional("SalarioBaseCotApor", &R::SetSalarioBaseCotApor);
  opcional("SalarioDiarioIntegrado", &R::SetSalarioDiarioIntegrado);
  receptor->SetClaveEntFed(s.Text("ClaveEntFed"));
  // Sections are numbered from 1 without gaps. The first one without RfcLabora ends the list, so
  // with 1 and 3 filled and 2 missing, 3 is not read.
  for (int n = 1;; ++n) {
    Seccion sub(ini, add, "NominaReceptorSubContratacion" + std::to_string(n));
    if (!sub.Has("RfcLabora")) break;
    auto item = receptor->Add();
    item->SetRfcLabora(sub.Text("RfcLabora"));
    item->SetPorcentajeTiempo(sub.Text("PorcentajeTiempo"));
  }
}

// Serves both the test for a first perception and the end of the numbered list, so the two agree
// on what counts as one.
bool HasPercepcion(const Seccion& p) {
  return p.HasAny({"TipoPercepcion", "Clave", "Concepto", "ImporteGravado", "ImporteExento"});
}

// A total given as an amount other than zero (the payroll calculation writes
// zero totals for a paycheck without perceptions).
bool NonZeroAmount(const Seccion& s, std::string_view key) {
  if (!s.Has(key)) return false;
  std::optional<kvx::Currency> amount = kvx::Currency::Parse(s.Get(key));
  // Text that is no amount counts as not zero. Percepciones is then made and the coercion gets to
  // refuse the value, where a false here could drop the element without a word.
  return !amount || amount->Raw() != 0;
}

// Percepciones is optional in the schema (a paycheck of other payments only
// has none); once made it holds at least one Percepcion, so a first one that
// is missing is made with its required values marked.
void BuildPercepciones(const inifiles::TMemIniFile& ini, TKVXAddDato& add, const n12::IXMLNomina& nomina) {
  Seccion s(ini, add, "NominaPercepciones");
  Seccion j(ini, add, "NominaPercepcionesJubilacionPensionRetiro");
  Seccion si(ini, add, "NominaPercepcionesSeparacionIndemnizacion");
  // With no first perception, "0.00" in both totals makes no element, while TotalGravado "100.00"
  // does. IngresoAcumulable is tested for presence alone, so "0.00" there is enough. The other
  // three totals do not count by themselves.
  if (!HasPercepcion(Seccion(ini, add, "NominaPercepcion1")) && !NonZeroAmount(s, "TotalGravado") &&
      !NonZeroAmount(s, "TotalExento") && !j.Has("IngresoAcumulable") && !si.Has("IngresoAcumulable"))
    return;
  auto percepciones = nomina->Percepciones();
  if (s.Has("TotalSueldos")) percepciones->SetTotalSueldos(s.Text("TotalSueldos", AddOpcReq::AddOpc));
  if (s.Has("TotalSeparacionIndemnizacion"))
    percepciones->SetTotalSeparacionIndemnizacion(s.Text("TotalSeparacionIndemnizacion", AddOpcReq::AddOpc));
  if (s.Has("TotalJubilacionPensionRetiro"))
    percepciones->SetTotalJubilacionPensionRetiro(s.Text("TotalJubilacionPensionRetiro", AddOpcReq::AddOpc));
  // These two are written whenever the element is made, with the mark if missing; the three totals
  // above are left out when they have no value.
  percepciones->SetTotalGravado(s.Decimal("TotalGravado"));
  percepciones->SetTotalExento(s.Decimal("TotalExento"));

  for (int n = 1;; ++n) {
    const std::string number = std::to_string(n);
    Seccion p(ini, add, "NominaPercepcion" + number);
    // The test is skipped for n = 1 because the element may have been made for a total or for one
    // of the two income sections, and it needs at least one Percepcion. From 2 on, the first
    // section without any of the five keys ends the list.
    if (n > 1 && !HasPercepcion(p)) break;
    auto item = percepciones->Percepcion()->Add();
    item->SetTipoPercepcion(p.IntegerText("TipoPercepcion"));
    item->SetClave(p.Text("Clave"));
    item->SetConcepto(p.Text("Concepto"));
    item->SetImporteGravado(p.Decimal("ImporteGravado"));
    item->SetImporteExento(p.Decimal("ImporteExento"));

    // Belongs to the perception by its number: NominaPercepcionAccionesOTitulos3 goes into the
    // item made from NominaPercepcion3.
    Seccion a(ini, add, "NominaPercepcionAccionesOTitulos" + number);
    if (a.HasAny({"ValorMercado", "PrecioAlOtorgarse"})) {  // the schema requires both
      auto acciones = item->AccionesOTitulos();
      acciones->SetValorMercado(a.Decimal("ValorMercado"));
      acciones->SetPrecioAlOtorgarse(a.Text("PrecioAlOtorgarse"));
    }
    // Overtime has two numbers, the perception's and its own from 1: the second entry of
    // perception 4 is NominaPercepcionHorasExtra4.2. TipoHoras or ImportePagado makes an entry
    // exist; Dias and HorasExtra do not by themselves.
    for (int m = 1;; ++m) {
      Seccion h(ini, add, "NominaPercepcionHorasExtra" + number + "." + std::to_string(m));
      if (!h.HasAny({"TipoHoras", "ImportePagado"})) break;
      auto horas = item->HorasExtra()->Add();
      using H = n12::TXMLNomina_Percepciones_Percepcion_HorasExtra;
      SetInteger(horas, &H::SetDias, "Dias", h.Integer("Dias"));
      horas->SetTipoHoras(h.Text("TipoHoras"));
      SetInteger(horas, &H::SetHorasExtra, "HorasExtra", h.Integer("HorasExtra"));
      horas->SetImportePagado(h.Text("ImportePagado"));
    }
  }

  // IngresoAcumulable decides whether the child is made, here and for the severance section below;
  // it is also what the test at the top of the function looks at, so both places have to change
  // together.
  if (j.Has("IngresoAcumulable")) {
    auto jub = percepciones->JubilacionPensionRetiro();
    if (j.Has("TotalUnaExhibicion")) jub->SetTotalUnaExhibicion(j.Text("TotalUnaExhibicion", AddOpcReq::AddOpc));
    if (j.Has("TotalParcialidad")) jub->SetTotalParcialidad(j.Text("TotalParcialidad", AddOpcReq::AddOpc));
    if (j.Has("MontoDiario")) jub->SetMontoDiario(j.Text("MontoDiario", AddOpcReq::AddOpc));
    jub->SetIngresoAcumulable(j.Text("IngresoAcumulable"));
    jub->SetIngresoNoAcumulable(j.Text("IngresoNoAcumulable"));
  }
  if (si.Has("IngresoAcumulable")) {
    auto sep = percepciones->SeparacionIndemnizacion();
    sep->SetTotalPagado(si.Text("TotalPagado"));
    SetInteger(sep, &n12::TXMLNomina_Percepciones_SeparacionIndemnizacion::SetNumAnosServicio, "NumAñosServicio",
               si.Integer("NumAñosServicio"));
    sep->SetUltimoSueldoMensOrd(si.Text("UltimoSueldoMensOrd"));
    sep->SetIngresoAcumulable(si.Text("IngresoAcumulable"));
    sep->SetIngresoNoAcumulable(si.Text("IngresoNoAcumulable"));
  }
}

void BuildDeducciones(const inifiles::TMemIniFile& ini, TKVXAddDato& add, const n12::IXMLNomina& nomina) {
  const auto has_keys = [](const Seccion& d) { return d.HasAny({"TipoDeduccion", "Clave", "Concepto", "Importe"}); };
  // Without a first deduction nothing is made, even when NominaDeducciones gives totals. This
  // check comes before the element is asked for, so that no empty Deducciones is left.
  if (!has_keys(Seccion(ini, add, "NominaDeduccion1"))) return;
  auto deducciones = nomina->Deducciones();
  Seccion s(ini, add, "NominaDeducciones");
  if (s.Has("TotalOtrasDeducciones"))
    deducciones->SetTotalOtrasDeducciones(s.Decimal("TotalOtrasDeducciones", AddOpcReq::AddOpc));
  if (s.Has("TotalImpuestosRetenidos"))
    deducciones->SetTotalImpuestosRetenidos(s.Decimal("TotalImpuestosRetenidos", AddOpcReq::AddOpc));
  for (int n = 1;; ++n) {
    Seccion d(ini, add, "NominaDeduccion" + std::to_string(n));
    if (!has_keys(d)) break;
    auto item = deducciones->Add();
    item->SetTipoDeduccion(d.IntegerText("TipoDeduccion"));
    item->SetClave(d.Text("Clave"));
    item->SetConcepto(d.Text("Concepto"));
    item->SetImporte(d.Decimal("Importe"));
  }
}

void BuildOtrosPagos(const inifiles::TMemIniFile& ini, TKVXAddDato& add, const n12::IXMLNomina& nomina) {
  // Stays null until the first payment is found, so a payroll without other payments gets no
  // OtrosPagos element.
  n12::IXMLNomina_OtrosPagos otros;
  for (int n = 1;; ++n) {
    const std::string number = std::to_string(n);
    Seccion o(ini, add, "NominaOtroPago" + number);
    if (!o.HasAny({"TipoOtroPago", "Clave", "Concepto", "Importe"})) break;
    if (!otros) otros = nomina->OtrosPagos();
    auto item = otros->Add();
    // Kept in a variable because the code also decides below whether the subsidy child is made.
    const std::string tipo = o.IntegerText("TipoOtroPago");
    item->SetTipoOtroPago(tipo);
    item->SetClave(o.Text("Clave"));
    item->SetConcepto(o.Text("Concepto"));
    item->SetImporte(o.Decimal("Importe"));

    Seccion sub(ini, add, "NominaOtroPagoSubsidioAlEmpleo" + number);
    // The subsidy is made just for type 002 and when its section has any key. An empty
    // SubsidioCausado in a section that is there is therefore marked and not passed over.
    if (tipo == "002" && sub.HasLines()) item->SubsidioAlEmpleo()->SetSubsidioCausado(sub.Text("SubsidioCausado"));

    Seccion c(ini, add, "NominaOtroPagoCompensacionSaldosAFavor" + number);
    // One of the three keys makes the child, and the missing ones are then marked, since all three
    // are read as required.
    if (c.HasAny({"SaldoAFavor", "Año", "RemanenteSalFav"})) {
      auto comp = item->CompensacionSaldosAFavor();
      comp->SetSaldoAFavor(c.Text("SaldoAFavor"));
      SetInteger(comp, &n12::TXMLNomina_OtrosPagos_OtroPago_CompensacionSaldosAFavor::SetAno, "Año",
                 c.Integer("Año"));
      comp->SetRemanenteSalFav(c.Decimal("RemanenteSalFav"));
    }
  }
}

void BuildIncapacidades(const inifiles::TMemIniFile& ini, TKVXAddDato& add, const n12::IXMLNomina& nomina) {
  n12::IXMLNomina_Incapacidades incapacidades;
  for (int n = 1;; ++n) {
    Seccion s(ini, add, "NominaIncapacidad" + std::to_string(n));
    // ImporteMonetario alone does not make an entry: it is optional, and a section without days
    // and type ends the list.
    if (!s.HasAny({"DiasIncapacidad", "TipoIncapacidad"})) break;
    if (!incapacidades) incapacidades = nomina->Incapacidades();
    auto item = incapacidades->Add();
    SetInteger(item, &n12::TXMLNomina_Incapacidades_Incapacidad::SetDiasIncapacidad, "DiasIncapacidad",
               kvx::ParseWholeNumber<int32_t>(s.Text("DiasIncapacidad")));
    item->SetTipoIncapacidad(s.Text("TipoIncapacidad"));
    if (s.Has("ImporteMonetario")) item->SetImporteMonetario(s.Decimal("ImporteMonetario", AddOpcReq::AddOpc));
  }
}

}  // namespace

std::string Nomina12FromIni(inifiles::TMemIniFile& ini, const c33::IXMLComprobante& root,
                            std::string_view /*id_documento*/) {
  // One coercion object for the whole build, local to the call, so the status of one payroll
  // cannot reach the next.
  TKVXAddDato add;
  Seccion s(ini, add, "Nomina");
  // Leaves before the root is touched: a document that asks for no payroll 1.2 keeps its schema
  // locations and prefixes as they were.
  if (s.Get("Version") != "1.2") return {};

  n12::IXMLNomina nomina = n12::NewNomina12();
  // The schema location is a list of pairs, namespace then file, so the new pair is added after
  // the existing text instead of replacing it. Each run adds a pair, so this builder is to be run
  // once per document.
  const std::string location = root->AttributeText("xsi:schemaLocation");
  root->SetAttribute("xsi:schemaLocation", location + " " + std::string(kNomina12Namespace) + " " +
                                               std::string(kNomina12SchemaLocation));
  // The text returned at the end uses the nomina12 prefix on its tags; this declaration on the
  // root binds it once the element stands inside the document.
  root->DeclareNamespace("nomina12", kNomina12Namespace);

  nomina->SetVersion(s.Text("Version"));
  nomina->SetTipoNomina(s.Text("TipoNomina"));
  nomina->SetFechaPago(s.Text("FechaPago"));
  nomina->SetFechaInicialPago(s.Text("FechaInicialPago"));
  nomina->SetFechaFinalPago(s.Text("FechaFinalPago"));
  nomina->SetNumDiasPagados(s.Text("NumDiasPagados"));
  // A total that is no amount, or zero, is left out (the schema allows it
  // absent and refuses a zero).
  auto total = [&](std::string_view key, void (n12::TXMLNomina::*setter)(std::string_view)) {
    if (!s.Has(key)) return;
    std::optional<kvx::Currency> amount = kvx::Currency::Parse(s.Get(key));
    if (amount && amount->Raw() != 0) ((*nomina).*setter)(s.Text(key, AddOpcReq::AddOpc));
  };
  total("TotalPercepciones", &n12::TXMLNomina::SetTotalPercepciones);
  total("TotalDeducciones", &n12::TXMLNomina::SetTotalDeducciones);
  total("TotalOtrosPagos", &n12::TXMLNomina::SetTotalOtrosPagos);

  // The sections are built in the order in which CadenaNomina12 visits them; keep both in step.
  BuildEmisor(ini, add, nomina);
  BuildReceptor(ini, add, nomina);
  BuildPercepciones(ini, add, nomina);
  BuildDeducciones(ini, add, nomina);
  BuildOtrosPagos(ini, add, nomina);
  BuildIncapacidades(ini, add, nomina);
  return PrefixNomina12Tags(nomina->XML());
}

// Works on the text and not on the nodes. `from` marks the start of what is not copied yet: each
// bare tag name copies the text before it, adds the prefix and moves `from` to the name.
// "<Emisor/>" becomes "<nomina12:Emisor/>". It relies on "<" standing only where markup starts, as
// XML escapes it in values.
std::string PrefixNomina12Tags(std::string_view text) {
  static constexpr std::string_view kPrefix = "nomina12:";
  std::string out;
  out.reserve(text.size() + 256);
  size_t from = 0;
  for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at + 1)) {
    size_t name = at + 1;
    // In an end tag the prefix goes after the slash: "</Emisor>" becomes "</nomina12:Emisor>".
    if (name < text.size() && text[name] == '/') ++name;
    // Declarations, processing instructions and comments have no element name to prefix. Nothing
    // is lost by going on, since `from` stays and their text is copied with the next piece.
    if (name >= text.size() || text[name] == '?' || text[name] == '!') continue;
    size_t end = name;
    // Stopping at blanks, "/" and ">" keeps the search inside the tag name, so the colon of an
    // attribute such as xmlns:xsi is not taken for a prefix of the element.
    while (end < text.size() && text[end] != ':' && text[end] != '>' && text[end] != '/' && text[end] != ' ' &&
           text[end] != '\t' && text[end] != '\r' && text[end] != '\n')
      ++end;
    if (end < text.size() && text[end] == ':') continue;  // already prefixed
    out.append(text.substr(from, name - from));
    out.append(kPrefix);
    from = name;
  }
  // Copies what follows the last prefixed name, or the whole text when there was none.
  out.append(text.substr(from));
  return out;
}

// The text gets a document of its own; a failure to parse it or to bind its root reaches the
// caller.
n12::IXMLNomina Nomina12FromXml(const std::string& text) {
  return n12::GetNomina12(xml::LoadXMLDocument(text));
}

// --- the original string ---------------------------------------------------

namespace {

using sellado::CadenaCampos;
using sellado::ForEachChild;
using sellado::TAtributos;
using xml::TXMLElementView;
constexpr std::string_view kNs = kNomina12Namespace;

// Each element's fields and then its children, in the order nomina12.xslt
// visits them (every child of a kind, in document order, before the next kind).
void Hijos(std::string& c, TXMLElementView e, std::string_view local,
           void (*f)(std::string&, TXMLElementView, const TAtributos&)) {
  // The namespace is passed for the match, so a child with the right local name in another
  // namespace is not visited and adds nothing. Visiting none leaves the string as it was.
  ForEachChild(e, kNs, kNs, local, [&](TXMLElementView child, const TAtributos& a) { f(c, child, a); });
}

void EntidadSNCF(std::string& c, TXMLElementView, const TAtributos& a) {
  // In these lists true is a required field, which gives its "|" even when the attribute is
  // missing, and false an optional one, which then gives nothing. The order of a list is the order
  // in the string, so moving a row changes what is sealed.
  CadenaCampos(c, a, {{"OrigenRecurso", true}, {"MontoRecursoPropio", false}});
}
void Emisor(std::string& c, TXMLElementView e, const TAtributos& a) {
  CadenaCampos(c, a, {{"Curp", false}, {"RegistroPatronal", false}, {"RfcPatronOrigen", false}});
  Hijos(c, e, "EntidadSNCF", &EntidadSNCF);
}
void SubContratacion(std::string& c, TXMLElementView, const TAtributos& a) {
  CadenaCampos(c, a, {{"RfcLabora", true}, {"PorcentajeTiempo", true}});
}
void Receptor(std::string& c, TXMLElementView e, const TAtributos& a) {
  // The attribute read for seniority is spelled with a dieresis, Antigüedad, unlike the INI key
  // Antiguedad; the names here must match the document's attributes letter by letter.
  CadenaCampos(c, a,
               {{"Curp", true},
                {"NumSeguridadSocial", false},
                {"FechaInicioRelLaboral", false},
                {"Antigüedad", false},
                {"TipoContrato", true},
                {"Sindicalizado", false},
                {"TipoJornada", false},
                {"TipoRegimen", true},
                {"NumEmpleado", true},
                {"Departamento", false},
                {"Puesto", false},
                {"RiesgoPuesto", false},
                {"PeriodicidadPago", true},
                {"Banco", false},
                {"CuentaBancaria", false},
                {"SalarioBaseCotApor", false},
                {"SalarioDiarioIntegrado", false},
                {"ClaveEntFed", true}});
  Hijos(c, e, "SubContratacion", &SubContratacion);
}
void AccionesOTitulos(std::string& c, TXMLElementView, const TAtributos& a) {
  CadenaCampos(c, a, {{"ValorMercado", true}, {"PrecioAlOtorgarse", true}});
}
void HorasExtra(std::string& c, TXMLElementView, const TAtributos& a) {
  CadenaCampos(c, a, {{"Dias", true}, {"TipoHoras", true}, {"HorasExtra", true}, {"ImportePagado", true}});
}
// Own fields first, then the children of this perception before the next one starts. One with two
// overtime entries gives its five fields, then four fields for each entry.
void Percepcion(std::string& c, TXMLElementView e, const TAtributos& a) {
  CadenaCampos(c, a,
               {{"TipoPercepcion", true}, {"Clave", true}, {"Concepto", true}, {"ImporteGravado", true},
                {"ImporteExento", true}});
  Hijos(c, e, "AccionesOTitulos", &AccionesOTitulos);
  Hijos(c, e, "HorasExtra", &HorasExtra);
}
void JubilacionPensionRetiro(std::string& c, TXMLElementView, const TAtributos& a) {
  CadenaCampos(c, a,
               {{"TotalUnaExhibicion", false}, {"TotalParcialidad", false}, {"MontoDiario", false},
                {"IngresoAcumulable", true}, {"IngresoNoAcumulable", true}});
}
void SeparacionIndemnizacion(std::string& c, TXMLElementView, const TAtributos& a) {
  CadenaCampos(c, a,
               {{"TotalPagado", true}, {"NumAñosServicio", true}, {"UltimoSueldoMensOrd", true},
                {"IngresoAcumulable", true}, {"IngresoNoAcumulable", true}});
}
void Percepciones(std::string& c, TXMLElementView e, const TAtributos& a) {
  CadenaCampos(c, a,
               {{"TotalSueldos", false}, {"TotalSeparacionIndemnizacion", false},
                {"TotalJubilacionPensionRetiro", false}, {"TotalGravado", true}, {"TotalExento", true}});
  // All the perceptions come before the retirement and severance parts, even if a received
  // document has them in another order.
  Hijos(c, e, "Percepcion", &Percepcion);
  Hijos(c, e, "JubilacionPensionRetiro", &JubilacionPensionRetiro);
  Hijos(c, e, "SeparacionIndemnizacion", &SeparacionIndemnizacion);
}
// For example, type 002, key D1, concept ISR and amount 50.00 give "|002|D1|ISR|50.00".
void Deduccion(std::string& c, TXMLElementView, const TAtributos& a) {
  CadenaCampos(c, a, {{"TipoDeduccion", true}, {"Clave", true}, {"Concepto", true}, {"Importe", true}});
}
void Deducciones(std::string& c, TXMLElementView e, const TAtributos& a) {
  CadenaCampos(c, a, {{"TotalOtrasDeducciones", false}, {"TotalImpuestosRetenidos", false}});
  Hijos(c, e, "Deduccion", &Deduccion);
}
void SubsidioAlEmpleo(std::string& c, TXMLElementView, const TAtributos& a) {
  CadenaCampos(c, a, {{"SubsidioCausado", true}});
}
void CompensacionSaldosAFavor(std::string& c, TXMLElementView, const TAtributos& a) {
  CadenaCampos(c, a, {{"SaldoAFavor", true}, {"Año", true}, {"RemanenteSalFav", true}});
}
void OtroPago(std::string& c, TXMLElementView e, const TAtributos& a) {
  CadenaCampos(c, a, {{"TipoOtroPago", true}, {"Clave", true}, {"Concepto", true}, {"Importe", true}});
  Hijos(c, e, "SubsidioAlEmpleo", &SubsidioAlEmpleo);
  Hijos(c, e, "CompensacionSaldosAFavor", &CompensacionSaldosAFavor);
}
// This element adds no field of its own, and neither does Incapacidades below; just their items
// do.
void OtrosPagos(std::string& c, TXMLElementView e, const TAtributos&) { Hijos(c, e, "OtroPago", &OtroPago); }
void Incapacidad(std::string& c, TXMLElementView, const TAtributos& a) {
  CadenaCampos(c, a, {{"DiasIncapacidad", true}, {"TipoIncapacidad", true}, {"ImporteMonetario", false}});
}
void Incapacidades(std::string& c, TXMLElementView e, const TAtributos&) {
  Hijos(c, e, "Incapacidad", &Incapacidad);
}

}  // namespace

// An empty view or an element that is not the payroll 1.2 Nomina gives "". Version is written as a
// field and not checked, so its value does not choose the fields. The result starts with "|" and
// has no closing mark.
std::string CadenaNomina12(xml::TXMLElementView element) {
  std::string c;
  if (!element || !sellado::IsElement(element, kNs, "Nomina")) return c;
  CadenaCampos(c, TAtributos(element),
               {{"Version", true},
                {"TipoNomina", true},
                {"FechaPago", true},
                {"FechaInicialPago", true},
                {"FechaFinalPago", true},
                {"NumDiasPagados", true},
                {"TotalPercepciones", false},
                {"TotalDeducciones", false},
                {"TotalOtrosPagos", false}});
  Hijos(c, element, "Emisor", &Emisor);
  Hijos(c, element, "Receptor", &Receptor);
  Hijos(c, element, "Percepciones", &Percepciones);
  Hijos(c, element, "Deducciones", &Deducciones);
  Hijos(c, element, "OtrosPagos", &OtrosPagos);
  Hijos(c, element, "Incapacidades", &Incapacidades);
  return c;
}

// A null node gives "" here, before View is called on it.
std::string CadenaNomina12(const xml::IXMLNode& element) {
  return element ? CadenaNomina12(element->View()) : std::string();
}

}  // namespace cfdi::complementos
