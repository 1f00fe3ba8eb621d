// The payroll complement 1.2 (nomina12:Nomina) of a payroll CFDI 3.3: built
// from the [Nomina*] sections of the CFDI INI text, read back from its XML
// text, and its part of the original string.
//
// The INI sections, in the order the complement is written:
//   [Nomina] ............................ the root's attributes (Version must be "1.2")
//   [NominaEmisor], [NominaEmisorEntidadSNCF]
//   [NominaReceptor], [NominaReceptorSubContratacion<n>]
//   [NominaPercepciones], [NominaPercepcion<n>],
//   [NominaPercepcionAccionesOTitulos<n>], [NominaPercepcionHorasExtra<n>.<m>],
//   [NominaPercepcionesJubilacionPensionRetiro], [NominaPercepcionesSeparacionIndemnizacion]
//   [NominaDeducciones], [NominaDeduccion<n>]
//   [NominaOtroPago<n>], [NominaOtroPagoSubsidioAlEmpleo<n>],
//   [NominaOtroPagoCompensacionSaldosAFavor<n>]
//   [NominaIncapacidad<n>]
// Numbered runs start at 1 and end at the first number whose section lacks
// the run's keys. Section and key names match without regard to case.
//
// A value that is missing where required, or that does not read as its kind
// (whole number, decimal, amount), is written as "**¡ERROR!**" in its
// attribute: the document is then refused before sealing, so bad data never
// reaches a stamping provider. Building never raises for data. The complement
// carries the employee's CURP, RFC, social-security number and bank account:
// no error text of this unit quotes a value.
//
// Thread safety: everything is local to one call; a document belongs to the
// calling thread.
#pragma once

#include <string>
#include <string_view>

#include "cfdi/bindings/cfdi.Complementos.Nomina12_DataBinding.h"
#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "platform/IniFiles.h"
#include "platform/Xml.XMLDoc.h"

namespace cfdi::complementos {

inline constexpr std::string_view kNomina12Namespace = "http://www.sat.gob.mx/nomina12";
inline constexpr std::string_view kNomina12SchemaLocation =
    "http://www.sat.gob.mx/sitio_internet/cfd/nomina/nomina12.xsd";

// The complement's XML text (root "nomina12:Nomina", no namespace declaration
// of its own) from the INI store; "" when [Nomina] Version is not exactly
// "1.2", and then `root` is left as it was. Otherwise `root` gets the payroll
// pair appended to its xsi:schemaLocation and "nomina12" declared.
// `id_documento` is not used (the dispatcher's builder form).
std::string Nomina12FromIni(inifiles::TMemIniFile& ini,
                            const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root,
                            std::string_view id_documento);

// Every element tag of the text that carries no prefix gets "nomina12:" (the
// binding writes list items and their children bare).
std::string PrefixNomina12Tags(std::string_view text);

// The payroll 1.2 part of the original string of one nomina12:Nomina element,
// exactly as nomina12.xslt gives it (any prefix: elements are matched by
// namespace and local name).
std::string CadenaNomina12(const xml::IXMLNode& element);
std::string CadenaNomina12(xml::TXMLElementView element);

// The bound root of a new document holding `text` (the XML text of a
// nomina12:Nomina element). The parser's EDOMParseError and the cast's
// EIntfCastError (another root) reach the caller.
cfdi::Complementos::Nomina12_DataBinding::IXMLNomina Nomina12FromXml(const std::string& text);

}  // namespace cfdi::complementos
