// The payroll pages: one datasetNomina row per payroll complement and flat
// detail tables (perceptions, deductions, other payments, disabilities,
// overtime, subcontracting, retirement, severance) of every payroll
// complement of the document, in document order, with no key naming their
// complement. Values are printed as the complement writes them; whole
// numbers are read and written in decimal. A payroll CFDI 3.3 takes the
// salary of the period and the items' quantities from its INI text, which
// the payroll process writes beside the complement's own values.
//
// The fields are defined once per print, by the first payroll
// complement's layout; each table is left on its first row, datasetNomina
// on its last.
#include <string>

#include "cfdi/complementos/cfdi.Complementos.Nomina11.h"
#include "cfdi/complementos/cfdi.Complementos.Nomina12.h"
#include "cfdi/pdf/cfdi.Pdf.Cfdi2PDF_Flexcel.FillHelpers.h"
#include "cfdi/pdf/cfdi.Pdf.Cfdi2PDF_Flexcel.h"
#include "core/KVX.Error.h"

namespace cfdi::pdf {

namespace {

using fill::Set;
using fill::TTextField;
using fill::WholeOrEmpty;

// Widths hold the longest value the payroll schemas allow (amounts: 18
// digits and 6 decimals; a 1.2 seniority such as "P99Y11M31D"; 1.1 values
// without a bound in their schema take kOpenWidth); names, order and types
// are what templates read.
constexpr int kAmount = 25;
// The longest case is -2147483648, ten digits and a minus sign, which makes eleven characters.
constexpr int kWhole = 11;  // a 32-bit whole number with its sign
// Far above any expected text rather than a schema limit. DefineNomina11 gives it to amounts as
// well as to free texts, where the 1.2 layout uses kAmount for its amounts.
constexpr int kOpenWidth = 100000;

// Which fields the INI text gives: a payroll 1.2 in a CFDI 3.3 has them,
// one in a CFDI 3.2 has not (the fields are not defined at all).
void DefineNomina12(TdmCfdi2PDF_Flexcel_DM& dm, bool ini) {
  // Each name here has to match, accents included, the one FillNomina12Tables passes to Set,
  // because Set finds the field by its name. A column renamed or dropped in one place must change
  // in the other too.
  std::vector<TTextField> nomina = {{"TipoNomina", 2},
                                    {"FechaPago", 20},
                                    {"FechaInicialPago", 20},
                                    {"FechaFinalPago", 20},
                                    {"NumDiasPagados", 9},
                                    {"TotalPercepciones", kAmount},
                                    {"TotalDeducciones", kAmount},
                                    {"TotalOtrosPagos", kAmount},
                                    {"Emisor_Curp", 20},
                                    {"RegistroPatronal", 20},
                                    {"RfcPatronOrigen", 20},
                                    {"OrigenRecurso", 20},
                                    {"MontoRecursoPropio", kAmount},
                                    {"Receptor_Curp", 20},
                                    {"NumSeguridadSocial", 15},
                                    {"FechaInicioRelLaboral", 20},
                                    {"Antigüedad", 10},
                                    {"TipoContrato", 50},
                                    {"Sindicalizado", 5},
                                    {"TipoJornada", 50},
                                    {"TipoRegimen", 5},
                                    {"NumEmpleado", 15},
                                    {"Departamento", 100},
                                    {"Puesto", 100},
                                    {"RiesgoPuesto", 5},
                                    {"PeriodicidadPago", 100},
                                    {"Banco", 5},
                                    {"CuentaBancaria", 20}};
  // The list is built in two parts so that this column falls between CuentaBancaria and
  // SalarioBaseCotApor. Pushed after the loop below, it would become the last column and change
  // the order that templates read.
  if (ini) nomina.push_back({"SalarioPeriodo", 20});
  // The list type is spelled out because a range-for cannot deduce one from nested braces. The
  // temporary list lives until the loop ends, and each entry is copied into the vector.
  for (TTextField f : std::initializer_list<TTextField>{{"SalarioBaseCotApor", kAmount},
                                                        {"SalarioDiarioIntegrado", kAmount},
                                                        {"ClaveEntFed", 10},
                                                        {"TotalSueldos", kAmount},
                                                        {"TotalSeparacionIndemnizacion", kAmount},
                                                        {"TotalJubilacionPensionRetiro", kAmount},
                                                        {"TotalGravado", kAmount},
                                                        {"TotalExento", kAmount},
                                                        {"TotalOtrasDeducciones", kAmount},
                                                        {"TotalImpuestosRetenidos", kAmount}})
    nomina.push_back(f);
  // DefineTextFields closes and empties the table before opening it with the new fields, so this
  // function must run before the first row of a print is written. DefinePayrollTables sees to that
  // by calling it for the first complement alone.
  fill::DefineTextFields(dm.datasetNomina, nomina);
  fill::DefineTextFields(dm.datasetNominaSubcontratacion, {{"RfcLabora", 13}, {"PorcentajeTiempo", 10}});
  // The first five columns are common to both 1.2 layouts; the rest are pushed one at a time so
  // that the optional one keeps its place.
  std::vector<TTextField> percepciones = {
      {"TipoPercepcion", 5}, {"Clave", 20}, {"Concepto", 100}, {"ImporteGravado", kAmount}, {"ImporteExento", kAmount}};
  // With INI values the order is ImporteExento, Cantidad, ValorMercado; without them ValorMercado
  // follows ImporteExento directly.
  if (ini) percepciones.push_back({"Cantidad", 20});
  percepciones.push_back({"ValorMercado", kAmount});
  percepciones.push_back({"PrecioAlOtorgarse", kAmount});
  fill::DefineTextFields(dm.datasetPercepciones, percepciones);
  std::vector<TTextField> deducciones = {{"TipoDeduccion", 5}, {"Clave", 20}, {"Concepto", 100}, {"Importe", kAmount}};
  // Here the optional column is the last one, so both layouts share the first four positions.
  if (ini) deducciones.push_back({"Cantidad", 20});
  fill::DefineTextFields(dm.datasetDeducciones, deducciones);
  fill::DefineTextFields(dm.datasetIncapacidades,
                         {{"DiasIncapacidad", 20}, {"TipoIncapacidad", 20}, {"ImporteMonetario", kAmount}});
  fill::DefineTextFields(dm.datasetHorasExtras,
                         {{"Dias", 10}, {"HorasExtra", 10}, {"TipoHoras", 10}, {"ImportePagado", kAmount}});
  fill::DefineTextFields(dm.datasetJubilacion, {{"TotalUnaExhibicion", kAmount},
                                                {"TotalParcialidad", kAmount},
                                                {"MontoDiario", kAmount},
                                                {"IngresoAcumulable", kAmount},
                                                {"IngresoNoAcumulable", kAmount}});
  // NumAñosServicio is a whole number kept as text, like the numbers of the other tables: every
  // column of these layouts is a text field, which lets an absent value print as an empty string
  // instead of 0.
  fill::DefineTextFields(dm.datasetIndemnizacion, {{"TotalPagado", kAmount},
                                                   {"NumAñosServicio", 3},
                                                   {"UltimoSueldoMensOrd", kAmount},
                                                   {"IngresoAcumulable", kAmount},
                                                   {"IngresoNoAcumulable", kAmount}});
  std::vector<TTextField> otros = {{"TipoOtroPago", 20},
                                   {"Clave", 20},
                                   {"Concepto", 100},
                                   {"Importe", kAmount},
                                   {"SubsidioCausado", kAmount},
                                   {"SaldoAFavor", kAmount},
                                   {"Año", 4},
                                   {"RemanenteSalFav", kAmount}};
  // Must be defined under the same condition as the write in the other-payments loop, which sets
  // Cantidad when it has an INI file.
  if (ini) otros.push_back({"Cantidad", 20});
  fill::DefineTextFields(dm.datasetOtrosPagos, otros);
}

// Defines five tables. Other payments, subcontracting, retirement and severance get no fields
// here, and FillNomina11 writes nothing to them. Several names differ from the 1.2 layout for
// similar data, such as CURP against Receptor_Curp and Antiguedad against Antigüedad, so a
// template is tied to one version.
void DefineNomina11(TdmCfdi2PDF_Flexcel_DM& dm) {
  fill::DefineTextFields(dm.datasetNomina, {{"RegistroPatronal", 20},
                                            {"NumEmpleado", 15},
                                            {"CURP", 20},
                                            {"TipoRegimen", kWhole},
                                            {"NumSeguridadSocial", 15},
                                            {"FechaPago", 20},
                                            {"FechaInicialPago", 20},
                                            {"FechaFinalPago", 20},
                                            {"NumDiasPagados", kOpenWidth},
                                            {"Departamento", 100},
                                            {"CLABE", 20},
                                            {"Banco", 5},
                                            {"FechaInicioRelLaboral", 20},
                                            {"Antiguedad", kWhole},
                                            {"Puesto", kOpenWidth},
                                            {"TipoContrato", kOpenWidth},
                                            {"TipoJornada", kOpenWidth},
                                            {"PeriodicidadPago", 100},
                                            {"SalarioBaseCotApor", kOpenWidth},
                                            {"RiesgoPuesto", kWhole},
                                            {"SalarioDiarioIntegrado", kOpenWidth},
                                            {"PercepcionesTotalGravado", kOpenWidth},
                                            {"PercepcionesTotalExento", kOpenWidth},
                                            {"DeduccionesTotalGravado", kOpenWidth},
                                            {"DeduccionesTotalExento", kOpenWidth}});
  fill::DefineTextFields(dm.datasetPercepciones, {{"TipoPercepcion", 5},
                                                  {"Clave", 20},
                                                  {"Concepto", 100},
                                                  {"ImporteGravado", kOpenWidth},
                                                  {"ImporteExento", kOpenWidth}});
  // The same dataset object carries ImporteGravado and ImporteExento here but a single Importe in
  // the 1.2 layout. Differences like this are why rows of both versions cannot share a table.
  fill::DefineTextFields(dm.datasetDeducciones, {{"TipoDeduccion", 5},
                                                 {"Clave", 20},
                                                 {"Concepto", 100},
                                                 {"ImporteGravado", kOpenWidth},
                                                 {"ImporteExento", kOpenWidth}});
  // Descuento takes the place that ImporteMonetario has in the 1.2 layout.
  fill::DefineTextFields(dm.datasetIncapacidades,
                         {{"DiasIncapacidad", kOpenWidth}, {"TipoIncapacidad", 20}, {"Descuento", kOpenWidth}});
  fill::DefineTextFields(
      dm.datasetHorasExtras,
      {{"Dias", kWhole}, {"HorasExtra", kWhole}, {"TipoHoras", kOpenWidth}, {"ImportePagado", kOpenWidth}});
}

// Puts the cursor back at the start after a fill has left it on the last posted row. A table that
// is not open is passed over. Rows of a later complement still land at the end, since they are
// added with Append and not at the cursor.
void FirstRow(dac::TDataSet& t) {
  if (t.Active()) t.First();
}

// One payroll 1.2 complement into the nine tables; `mem_ini` gives the INI
// values (nullptr: the layout without them).
void FillNomina12Tables(TdmCfdi2PDF_Flexcel_DM& dm, const inifiles::TMemIniFile* mem_ini, const std::string& xml_text) {
  // An INI value with its "**CR**" marks as line breaks; empty when the
  // section or key is missing.
  auto ini = [mem_ini](const std::string& section, const char* key) {
    // The pointer is not tested here, so each use of this lambda has to stand behind an "if
    // (mem_ini)", as the four below do.
    return fill::WithBreaks(mem_ini->ReadString(section, key, ""));
  };
  // The complement is parsed before the first Append, so an exception raised while parsing leaves
  // no half-filled row behind.
  auto nomina = complementos::Nomina12FromXml(xml_text);
  auto emisor = nomina->Emisor();
  auto receptor = nomina->Receptor();
  // These two are used twice: for the totals of the datasetNomina row and, further down, for the
  // rows of their own tables.
  auto percepciones = nomina->Percepciones();
  auto deducciones = nomina->Deducciones();

  dac::TDataSet& n = dm.datasetNomina;
  // Append opens a new row, each Set fills one field of it and Post stores it. The other rows of
  // this function follow the same three steps.
  n.Append();
  Set(n, "TipoNomina", nomina->TipoNomina());
  Set(n, "FechaPago", nomina->FechaPago());
  Set(n, "FechaInicialPago", nomina->FechaInicialPago());
  Set(n, "FechaFinalPago", nomina->FechaFinalPago());
  Set(n, "NumDiasPagados", nomina->NumDiasPagados());
  Set(n, "TotalPercepciones", nomina->TotalPercepciones());
  Set(n, "TotalDeducciones", nomina->TotalDeducciones());
  Set(n, "TotalOtrosPagos", nomina->TotalOtrosPagos());
  Set(n, "Emisor_Curp", emisor->Curp());
  Set(n, "RegistroPatronal", emisor->RegistroPatronal());
  Set(n, "RfcPatronOrigen", emisor->RfcPatronOrigen());
  // EntidadSNCF() is read through without a null test, so this relies on the accessor returning an
  // object even when the complement has no such element. The same holds for the other optional
  // children read below, such as AccionesOTitulos() and SubsidioAlEmpleo().
  Set(n, "OrigenRecurso", emisor->EntidadSNCF()->OrigenRecurso());
  Set(n, "MontoRecursoPropio", emisor->EntidadSNCF()->MontoRecursoPropio());
  Set(n, "Receptor_Curp", receptor->Curp());
  Set(n, "NumSeguridadSocial", receptor->NumSeguridadSocial());
  Set(n, "FechaInicioRelLaboral", receptor->FechaInicioRelLaboral());
  Set(n, "Antigüedad", receptor->Antiguedad());
  Set(n, "TipoContrato", receptor->TipoContrato());
  Set(n, "Sindicalizado", receptor->Sindicalizado());
  Set(n, "TipoJornada", receptor->TipoJornada());
  Set(n, "TipoRegimen", receptor->TipoRegimen());
  Set(n, "NumEmpleado", receptor->NumEmpleado());
  Set(n, "Departamento", receptor->Departamento());
  Set(n, "Puesto", receptor->Puesto());
  Set(n, "RiesgoPuesto", receptor->RiesgoPuesto());
  Set(n, "PeriodicidadPago", receptor->PeriodicidadPago());
  Set(n, "Banco", receptor->Banco());
  Set(n, "CuentaBancaria", receptor->CuentaBancaria());
  // The field exists in the Nomina12Ini layout alone, so a non-null mem_ini and that layout must
  // go together. The two callers pair them.
  if (mem_ini) Set(n, "SalarioPeriodo", ini("NominaReceptor", "Ext_SalarioPeriodo"));
  Set(n, "SalarioBaseCotApor", receptor->SalarioBaseCotApor());
  Set(n, "SalarioDiarioIntegrado", receptor->SalarioDiarioIntegrado());
  Set(n, "ClaveEntFed", receptor->ClaveEntFed());
  n.Post();

  dac::TDataSet& sub = dm.datasetNominaSubcontratacion;
  // The receptor itself is the list of subcontracting entries: its Count() bounds the index given
  // to SubContratacion(i).
  for (int i = 0; i < receptor->Count(); ++i) {
    auto s = receptor->SubContratacion(i);
    sub.Append();
    Set(sub, "RfcLabora", s->RfcLabora());
    Set(sub, "PorcentajeTiempo", s->PorcentajeTiempo());
    sub.Post();
  }
  FirstRow(sub);

  // Reopens the row posted above to add the totals. This depends on datasetNomina still standing
  // on that row: the loop in between moves the subcontracting table, not this one.
  n.Edit();
  Set(n, "TotalSueldos", percepciones->TotalSueldos());
  Set(n, "TotalSeparacionIndemnizacion", percepciones->TotalSeparacionIndemnizacion());
  Set(n, "TotalJubilacionPensionRetiro", percepciones->TotalJubilacionPensionRetiro());
  Set(n, "TotalGravado", percepciones->TotalGravado());
  Set(n, "TotalExento", percepciones->TotalExento());
  Set(n, "TotalOtrasDeducciones", deducciones->TotalOtrasDeducciones());
  Set(n, "TotalImpuestosRetenidos", deducciones->TotalImpuestosRetenidos());
  n.Post();

  dac::TDataSet& per = dm.datasetPercepciones;
  dac::TDataSet& extra = dm.datasetHorasExtras;
  // Percepcion() without an index gives the list and Percepcion(i) on that list gives one item;
  // the totals above come from the parent object.
  auto list = percepciones->Percepcion();
  for (int i = 0; i < list->Count(); ++i) {
    auto p = list->Percepcion(i);
    per.Append();
    Set(per, "TipoPercepcion", p->TipoPercepcion());
    Set(per, "Clave", p->Clave());
    Set(per, "Concepto", p->Concepto());
    Set(per, "ImporteGravado", p->ImporteGravado());
    Set(per, "ImporteExento", p->ImporteExento());
    // The INI sections count from 1 and the list from 0: the item at i = 0 takes its quantity from
    // [NominaPercepcion1], the one at i = 2 from [NominaPercepcion3]. The match is by position, so
    // the INI text must list the items in the order of the XML.
    if (mem_ini) Set(per, "Cantidad", ini("NominaPercepcion" + std::to_string(i + 1), "Ext_Cantidad"));
    Set(per, "ValorMercado", p->AccionesOTitulos()->ValorMercado());
    Set(per, "PrecioAlOtorgarse", p->AccionesOTitulos()->PrecioAlOtorgarse());
    per.Post();
    // Overtime hangs from its perception in 1.2, but its rows go to one flat table. If the first
    // perception has two entries and the third has one, the table gets three rows in that order,
    // with nothing to tell which perception each belongs to.
    auto hours = p->HorasExtra();
    for (int k = 0; k < hours->Count(); ++k) {
      auto h = hours->HorasExtra(k);
      // Required by the schema: a stamped document has them, and a missing
      // one ends the print.
      const std::string dias = std::to_string(h->Dias());
      const std::string horas = std::to_string(h->HorasExtra());
      // Both numbers were converted before this Append, so a conversion that raises does not leave
      // an unfinished overtime row open.
      extra.Append();
      Set(extra, "Dias", dias);
      Set(extra, "HorasExtra", horas);
      Set(extra, "TipoHoras", h->TipoHoras());
      Set(extra, "ImportePagado", h->ImportePagado());
      extra.Post();
    }
    FirstRow(extra);
  }
  FirstRow(per);

  auto jubilacion = percepciones->JubilacionPensionRetiro();
  dac::TDataSet& jub = dm.datasetJubilacion;
  // Written without checking that the complement has this element, so each 1.2 complement adds
  // exactly one row here and one to datasetIndemnizacion.
  jub.Append();
  Set(jub, "TotalUnaExhibicion", jubilacion->TotalUnaExhibicion());
  Set(jub, "TotalParcialidad", jubilacion->TotalParcialidad());
  Set(jub, "MontoDiario", jubilacion->MontoDiario());
  Set(jub, "IngresoAcumulable", jubilacion->IngresoAcumulable());
  Set(jub, "IngresoNoAcumulable", jubilacion->IngresoNoAcumulable());
  jub.Post();

  auto separacion = percepciones->SeparacionIndemnizacion();
  dac::TDataSet& ind = dm.datasetIndemnizacion;
  ind.Append();
  Set(ind, "TotalPagado", separacion->TotalPagado());
  // The read is passed as a lambda so that it runs inside the try block of WholeOrEmpty. Called
  // directly as an argument, it would raise before the helper could turn the error into an empty
  // text.
  Set(ind, "NumAñosServicio", WholeOrEmpty([&] { return separacion->NumAnosServicio(); }));
  Set(ind, "UltimoSueldoMensOrd", separacion->UltimoSueldoMensOrd());
  Set(ind, "IngresoAcumulable", separacion->IngresoAcumulable());
  Set(ind, "IngresoNoAcumulable", separacion->IngresoNoAcumulable());
  ind.Post();

  dac::TDataSet& ded = dm.datasetDeducciones;
  for (int i = 0; i < deducciones->Count(); ++i) {
    auto d = deducciones->Deduccion(i);
    ded.Append();
    Set(ded, "TipoDeduccion", d->TipoDeduccion());
    Set(ded, "Clave", d->Clave());
    Set(ded, "Concepto", d->Concepto());
    Set(ded, "Importe", d->Importe());
    // Counted like the perceptions but in sections of its own: the second deduction reads
    // [NominaDeduccion2].
    if (mem_ini) Set(ded, "Cantidad", ini("NominaDeduccion" + std::to_string(i + 1), "Ext_Cantidad"));
    ded.Post();
  }
  FirstRow(ded);

  auto otros = nomina->OtrosPagos();
  dac::TDataSet& otr = dm.datasetOtrosPagos;
  for (int i = 0; i < otros->Count(); ++i) {
    auto o = otros->OtroPago(i);
    // Fetched once per item because three fields come from it: SaldoAFavor, Año and
    // RemanenteSalFav.
    auto compensacion = o->CompensacionSaldosAFavor();
    otr.Append();
    Set(otr, "TipoOtroPago", o->TipoOtroPago());
    Set(otr, "Clave", o->Clave());
    Set(otr, "Concepto", o->Concepto());
    Set(otr, "Importe", o->Importe());
    Set(otr, "SubsidioCausado", o->SubsidioAlEmpleo()->SubsidioCausado());
    Set(otr, "SaldoAFavor", compensacion->SaldoAFavor());
    // An other payment without a readable year gets an empty Año and the print goes on, unlike the
    // days and hours of overtime, where the exception is let through.
    Set(otr, "Año", WholeOrEmpty([&] { return compensacion->Ano(); }));
    Set(otr, "RemanenteSalFav", compensacion->RemanenteSalFav());
    if (mem_ini) Set(otr, "Cantidad", ini("NominaOtroPago" + std::to_string(i + 1), "Ext_Cantidad"));
    otr.Post();
  }
  FirstRow(otr);

  auto incapacidades = nomina->Incapacidades();
  dac::TDataSet& inc = dm.datasetIncapacidades;
  for (int i = 0; i < incapacidades->Count(); ++i) {
    auto d = incapacidades->Incapacidad(i);
    inc.Append();
    // Here the days are a whole number, read leniently, and the type is a text. FillNomina11 has
    // it the other way round: it copies the days as text and converts the type with no fallback.
    Set(inc, "DiasIncapacidad", WholeOrEmpty([&] { return d->DiasIncapacidad(); }));
    Set(inc, "TipoIncapacidad", d->TipoIncapacidad());
    Set(inc, "ImporteMonetario", d->ImporteMonetario());
    inc.Post();
  }
  FirstRow(inc);
}

}  // namespace

// The layout with INI columns goes with a real INI file. Passing this file with the Nomina12
// layout would make the fill set fields that were not defined. The tables are defined first
// because Set needs the fields to exist.
void TCfdi2Pdf_Flexcel::FillNomina12Cfdi33(const std::string& xml_text) {
  DefinePayrollTables(TPayrollLayout::Nomina12Ini);
  FillNomina12Tables(dm_, &MemIni, xml_text);
}

// The null pointer makes the fill skip the four INI values, whose columns the Nomina12 layout
// lacks.
void TCfdi2Pdf_Flexcel::FillNomina12Cfdi32(const std::string& xml_text) {
  DefinePayrollTables(TPayrollLayout::Nomina12);
  FillNomina12Tables(dm_, nullptr, xml_text);
}

// Follows the same course as the 1.2 fill, with define, parse, one datasetNomina row and then the
// detail tables, but it reads nothing from the INI text and can write the row in one go, totals
// included.
void TCfdi2Pdf_Flexcel::FillNomina11(const std::string& xml_text) {
  DefinePayrollTables(TPayrollLayout::Nomina11);
  TdmCfdi2PDF_Flexcel_DM& dm = dm_;
  auto nomina = complementos::Nomina11FromXml(xml_text);
  dac::TDataSet& n = dm.datasetNomina;
  n.Append();
  Set(n, "RegistroPatronal", nomina->RegistroPatronal());
  Set(n, "NumEmpleado", nomina->NumEmpleado());
  Set(n, "CURP", nomina->CURP());
  // Required by the schema; a missing one ends the print.
  Set(n, "TipoRegimen", std::to_string(nomina->TipoRegimen()));
  Set(n, "NumSeguridadSocial", nomina->NumSeguridadSocial());
  Set(n, "FechaPago", nomina->FechaPago());
  Set(n, "FechaInicialPago", nomina->FechaInicialPago());
  Set(n, "FechaFinalPago", nomina->FechaFinalPago());
  Set(n, "NumDiasPagados", nomina->NumDiasPagados());
  Set(n, "Departamento", nomina->Departamento());
  // The optional values: empty when absent (or, for a whole number,
  // malformed).
  Set(n, "CLABE", nomina->CLABE());
  Set(n, "Banco", nomina->Banco());
  Set(n, "FechaInicioRelLaboral", nomina->FechaInicioRelLaboral());
  // Seniority is a whole number in 1.1, so it passes through WholeOrEmpty; the 1.2 fill copies it
  // as text because values there look like "P99Y11M31D".
  Set(n, "Antiguedad", WholeOrEmpty([&] { return nomina->Antiguedad(); }));
  Set(n, "Puesto", nomina->Puesto());
  Set(n, "TipoContrato", nomina->TipoContrato());
  Set(n, "TipoJornada", nomina->TipoJornada());
  Set(n, "PeriodicidadPago", nomina->PeriodicidadPago());
  Set(n, "SalarioBaseCotApor", nomina->SalarioBaseCotApor());
  Set(n, "RiesgoPuesto", WholeOrEmpty([&] { return nomina->RiesgoPuesto(); }));
  Set(n, "SalarioDiarioIntegrado", nomina->SalarioDiarioIntegrado());
  // The totals are read from the parent elements, not summed from the items, so they print as the
  // document states them even if the rows add up to something else.
  Set(n, "PercepcionesTotalGravado", nomina->Percepciones()->TotalGravado());
  Set(n, "PercepcionesTotalExento", nomina->Percepciones()->TotalExento());
  Set(n, "DeduccionesTotalGravado", nomina->Deducciones()->TotalGravado());
  Set(n, "DeduccionesTotalExento", nomina->Deducciones()->TotalExento());
  n.Post();

  // TipoPercepcion and TipoDeduccion are required: an empty one ends the
  // print, as the schema never lets a stamped document lack them.
  auto required = [](const std::string& value, const char* name) {
    // Returns the value unchanged when it has text, so that the check can wrap the argument of
    // Set. The exception has the type that WholeOrEmpty swallows; a call placed inside that helper
    // would print an empty field instead of stopping.
    if (value.empty()) throw xml::EConvertError(std::string("nómina 1.1 sin ") + name);
    return value;
  };
  auto percepciones = nomina->Percepciones();
  dac::TDataSet& per = dm.datasetPercepciones;
  for (int i = 0; i < percepciones->Count(); ++i) {
    auto p = percepciones->Percepcion(i);
    per.Append();
    Set(per, "TipoPercepcion", required(p->TipoPercepcion(), "TipoPercepcion"));
    Set(per, "Clave", p->Clave());
    Set(per, "Concepto", p->Concepto());
    Set(per, "ImporteGravado", p->ImporteGravado());
    Set(per, "ImporteExento", p->ImporteExento());
    per.Post();
  }
  FirstRow(per);
  auto deducciones = nomina->Deducciones();
  dac::TDataSet& ded = dm.datasetDeducciones;
  for (int i = 0; i < deducciones->Count(); ++i) {
    auto d = deducciones->Deduccion(i);
    ded.Append();
    Set(ded, "TipoDeduccion", required(d->TipoDeduccion(), "TipoDeduccion"));
    Set(ded, "Clave", d->Clave());
    Set(ded, "Concepto", d->Concepto());
    Set(ded, "ImporteGravado", d->ImporteGravado());
    Set(ded, "ImporteExento", d->ImporteExento());
    ded.Post();
  }
  FirstRow(ded);
  auto incapacidades = nomina->Incapacidades();
  dac::TDataSet& inc = dm.datasetIncapacidades;
  for (int i = 0; i < incapacidades->Count(); ++i) {
    auto d = incapacidades->Incapacidad(i);
    // Converted before the Append below, so a value that raises adds no row. There is no
    // WholeOrEmpty here: an unreadable type stops the fill.
    const std::string tipo = std::to_string(d->TipoIncapacidad());
    inc.Append();
    Set(inc, "DiasIncapacidad", d->DiasIncapacidad());
    Set(inc, "TipoIncapacidad", tipo);
    Set(inc, "Descuento", d->Descuento());
    inc.Post();
  }
  FirstRow(inc);
  // In 1.1 the overtime list belongs to the complement and not to a perception, so one loop covers
  // it and the table is rewound once, after the last row.
  auto horas = nomina->HorasExtras();
  dac::TDataSet& extra = dm.datasetHorasExtras;
  for (int i = 0; i < horas->Count(); ++i) {
    auto h = horas->HorasExtra(i);
    // As in the 1.2 fill, both numbers are converted before the row is opened.
    const std::string dias = std::to_string(h->Dias());
    const std::string cuantas = std::to_string(h->HorasExtra());
    extra.Append();
    Set(extra, "Dias", dias);
    Set(extra, "HorasExtra", cuantas);
    Set(extra, "TipoHoras", h->TipoHoras());
    Set(extra, "ImportePagado", h->ImportePagado());
    extra.Post();
  }
  FirstRow(extra);
}

// payroll_layout_ remembers which layout the tables hold. With None, the call defines the tables;
// with the same layout, it leaves them alone; with another one, it raises before touching any
// table. Nomina12 and Nomina12Ini count as different layouts because their columns differ.
void TCfdi2Pdf_Flexcel::DefinePayrollTables(TPayrollLayout layout) {
  // This return keeps the rows of earlier complements: defining the tables again would empty them.
  // With two 1.2 complements in a CFDI 3.3, the second call ends here and its rows follow those of
  // the first.
  if (payroll_layout_ == layout) return;
  // The tables of one print hold one layout: a document whose payroll
  // complements differ in version is refused rather than printed with
  // columns that do not fit.
  if (payroll_layout_ != TPayrollLayout::None)
    throw kvx::EKVXError("los complementos de nómina del documento no comparten versión");
  // The else branch serves the two 1.2 layouts. A None argument does not get this far, since it
  // either equals the current layout or meets the exception above.
  if (layout == TPayrollLayout::Nomina11)
    DefineNomina11(dm_);
  else
    DefineNomina12(dm_, layout == TPayrollLayout::Nomina12Ini);
  // Recorded last, so that if defining the tables raises, the layout stays None and a later call
  // defines them from the start.
  payroll_layout_ = layout;
}

}  // namespace cfdi::pdf
