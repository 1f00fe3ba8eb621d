// The payroll complement: payroll CFDI INI texts built, sealed and checked
// against the tax authority's schema, transform and openssl; received
// payroll 1.1 and 1.2 complements read back and their original strings
// against xsltproc; the builder's rules as one table.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../Cfdi33References.h"
#include "cfdi/KVX.XMLs.h"
#include "cfdi/complementos/cfdi.Complementos.Main.h"
#include "cfdi/complementos/cfdi.Complementos.Nomina11.h"
#include "cfdi/complementos/cfdi.Complementos.Nomina12.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalCFDI32.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalCFDI33.h"
#include "cfdi/sellado/cfdi.Sellado.GeneraSello.h"
#include "cfdi/standard/cfdi.Standard.Ini2Xml33.h"
#include "cfdi/valida/cfdi.Valida.Cfdi32.h"
#include "support/TestEnv.h"

namespace {

using namespace zzz::test::cfdi33;
using zzz::test::CommandResult;
using zzz::test::RunCommand;
using zzz::test::WriteFile;
namespace cm = cfdi::complementos;
namespace c33 = cfdi::Standard::cfdv33_DataBinding;

// The employee's identifiers of every fixture: none may appear in an error.
constexpr const char* kCurp = "XEXX010101HNEXXXA4";
// These values also stand as literals in the received documents below: kCurp, kNss and kCuenta in
// kNomina11, and kRfc in the receiver of kCfdi32Head. ReadBackThroughTheirBindings compares the
// parsed CURP with kCurp, so a change here has to be made there too.
constexpr const char* kRfc = "XOJI740919U48";
constexpr const char* kNss = "12345678901";
constexpr const char* kCuenta = "012345678901234567";

// A paycheck's CFDI INI text as the payroll calculation writes it; `nomina`
// holds the complement's sections after [NominaReceptor], `totales` the
// [Nomina] totals, `importe` and `descuento` the concept's amounts.
std::string PayrollIni(const std::string& importe, const std::string& descuento, const std::string& totales,
                       const std::string& nomina, const std::string& receptor_extra = "") {
  // Total is worked out from the two amounts, for example 8000.00 - 1010.45 = 6989.55, and both
  // Parse results are dereferenced at once, so the arguments must be valid amounts. The inserted
  // pieces are joined without separators: `totales`, `receptor_extra` and `nomina` must each be
  // empty or end in a line break, or the next key or section header would run into their last
  // line. `receptor_extra` lands inside [NominaReceptor]. The blank in "Antiguedad= P52W" is
  // deliberate input: the salaried fixture expects the value without it.
  return "[Comprobante]\r\nVersion=3.3\r\nSerie=NM\r\nFolio=12.3\r\nFecha=2024-05-15T12:00:00\r\nFormaPago=99\r\n"
         "noCertificado=\r\nSubTotal=" + importe + "\r\nDescuento=" + descuento +
         "\r\nMotivoDescuento=\r\nMoneda=MXN\r\nTotal=" +
         (*kvx::Currency::Parse(importe) - *kvx::Currency::Parse(descuento)).ToString(2) +
         "\r\nTipoDeComprobante=N\r\nMetodoPago=PUE\r\nLugarExpedicion=42501\r\n\r\n"
         "[Emisor]\r\nRFC=EKU9003173C9\r\nNombre=ESCUELA KEMPER URGATE\r\nRegimenFiscal=601\r\n\r\n"
         "[Receptor]\r\nRFC=" + std::string(kRfc) + "\r\nNombre=Juan Pérez López\r\nUsoCFDI=P01\r\n\r\n"
         "[Concepto1]\r\nClaveProdServ=84111505\r\nCantidad=1\r\nClaveUnidad=ACT\r\nNoIdentificacion=\r\n"
         "Descripcion=Pago de nómina\r\nValorUnitario=" + importe + "\r\nImporte=" + importe +
         "\r\nDescuento=" + descuento + "\r\n\r\n"
         "[Nomina]\r\nTipoDeComprobante=nomina\r\nVersion=1.2\r\nTipoNomina=O\r\nFechaPago=2024-05-15\r\n"
         "FechaInicialPago=2024-05-01\r\nFechaFinalPago=2024-05-15\r\nNumDiasPagados=15\r\n" + totales + "\r\n"
         "[NominaEmisor]\r\nCurp=\r\nRegistroPatronal=B5510768108\r\nRFCPatronOrigen=\r\n\r\n"
         "[NominaEmisorEntidadSNCF]\r\nEntidadSNCFOrigenRecurso=\r\nEntidadSNCFMontoRecursoPropio=\r\n\r\n"
         "[NominaReceptor]\r\nCURP=" + std::string(kCurp) + "\r\nNumSeguridadSocial=" + kNss +
         "\r\nFechaInicioRelLaboral=2023-05-16\r\nAntiguedad= P52W\r\nTipoContrato=01\r\n" + receptor_extra +
         "TipoJornada=01\r\nTipoRegimen=02\r\nNumEmpleado=0042\r\nDepartamento=Ventas\r\nPuesto=Vendedor\r\n"
         "RiesgoPuesto=1\r\nPeriodicidadPago=04\r\nCuentaBancaria=" + kCuenta +
         "\r\nSalarioBaseCotApor=520.50\r\nSalarioDiarioIntegrado=540.20\r\nClaveEntFed=JAL\r\n"
         "Ext_SalarioPeriodo=7500.00\r\n\r\n" + nomina + "[Extras]\r\nidUnico=PY12-0042-3\r\n";
}

// One valid paycheck, with the fragments its finished XML must show. Every fixture is expected to
// pass the whole chain of building, sealing and schema validation, so a paycheck that lacks a
// required value belongs in the test of marked values instead.
struct Fixture {
  const char* name;
  std::string ini;
  // The fragments are matched as plain text, so they also fix attribute order and number format. A
  // fragment that spans two elements proves that nothing stands between them: in "other payments
  // only", OtrosPagos follows the Receptor directly, which rules out an empty Percepciones or
  // Deducciones there.
  std::vector<std::string> contains;
};

std::vector<Fixture> Fixtures() {
  // The amounts agree with each other: 7500.00 + 250.00 taxed and 250.00 exempt make 8000.00, and
  // 820.35 + 190.10 make the 1010.45 of deductions. In "NominaPercepcionHorasExtra2.1" the 2 names
  // the perception and the 1 the item under it, so the overtime hangs under NominaPercepcion2.
  const std::string salaried =
      "[NominaPercepcion1]\r\nTipoPercepcion=001\r\nClave=P001\r\nConcepto=Sueldo\r\nImporteGravado=7500.00\r\n"
      "ImporteExento=0\r\nExt_Cantidad=15\r\n\r\n"
      "[NominaPercepcion2]\r\nTipoPercepcion=019\r\nClave=P019\r\nConcepto=Horas extra\r\nImporteGravado=250.00\r\n"
      "ImporteExento=250.00\r\nExt_Cantidad=4\r\n\r\n"
      "[NominaPercepcionHorasExtra2.1]\r\nTipoHoras=01\r\nDias=02\r\nHorasExtra=4\r\nImportePagado=500.00\r\n\r\n"
      "[NominaDeduccion1]\r\nTipoDeduccion=002\r\nClave=D002\r\nConcepto=ISR\r\nImporte=820.35\r\n\r\n"
      "[NominaDeduccion2]\r\nTipoDeduccion=001\r\nClave=D001\r\nConcepto=IMSS\r\nImporte=190.10\r\n\r\n"
      "[NominaOtroPago1]\r\nTipoOtroPago=002\r\nClave=O002\r\nConcepto=Subsidio para el empleo\r\nImporte=0.00\r\n\r\n"
      "[NominaOtroPagoSubsidioAlEmpleo1]\r\nSubsidioCausado=0.00\r\n\r\n"
      "[NominaPercepciones]\r\nTotalGravado=7750.00\r\nTotalExento=250.00\r\nTotalSueldos=8000.00\r\n\r\n"
      "[NominaDeducciones]\r\nTotalOtrasDeducciones=190.10\r\nTotalImpuestosRetenidos=820.35\r\n\r\n";
  // The expected fragments show two ways of writing numbers. Some decimals are written shortest,
  // as TotalGravado 7750.00 becoming "7750", while others stay as given, as ImportePagado
  // "500.00". Integers lose leading zeros, so Dias=02 gives "2" and NumAñosServicio=07 gives "7",
  // yet code values such as TipoHoras "01" keep theirs.
  return {
      {"salaried: ordinary pay, overtime, ISR and IMSS, employment subsidy",
       PayrollIni("8000.00", "1010.45",
                  "TotalPercepciones=8000.00\r\nTotalDeducciones=1010.45\r\nTotalOtrosPagos=0.00\r\n", salaried),
       {"<nomina12:HorasExtra Dias=\"2\" TipoHoras=\"01\" HorasExtra=\"4\" ImportePagado=\"500.00\"/>",
        "TotalGravado=\"7750\" TotalExento=\"250\"", "<nomina12:SubsidioAlEmpleo SubsidioCausado=\"0.00\"/>",
        "TipoDeduccion=\"002\"", "Antigüedad=\"P52W\""}},
      {"severance",
       PayrollIni("50000.00", "5000.00", "TotalPercepciones=50000.00\r\nTotalDeducciones=5000.00\r\n",
                  "[NominaPercepcion1]\r\nTipoPercepcion=025\r\nClave=P025\r\nConcepto=Indemnización\r\n"
                  "ImporteGravado=30000.00\r\nImporteExento=20000.00\r\n\r\n"
                  "[NominaPercepcionesSeparacionIndemnizacion]\r\nTotalPagado=50000.00\r\nNumAñosServicio=07\r\n"
                  "UltimoSueldoMensOrd=15000.00\r\nIngresoAcumulable=15000.00\r\nIngresoNoAcumulable=35000.00\r\n\r\n"
                  "[NominaPercepciones]\r\nTotalGravado=30000.00\r\nTotalExento=20000.00\r\n"
                  "TotalSeparacionIndemnizacion=50000.00\r\n\r\n"
                  "[NominaDeduccion1]\r\nTipoDeduccion=002\r\nClave=D002\r\nConcepto=ISR\r\nImporte=5000.00\r\n\r\n"
                  "[NominaDeducciones]\r\nTotalImpuestosRetenidos=5000.00\r\n\r\n"),
       {"<nomina12:SeparacionIndemnizacion TotalPagado=\"50000.00\" NumAñosServicio=\"7\""}},
      {"subcontracting",
       PayrollIni("7500.00", "0.00", "TotalPercepciones=7500.00\r\n",
                  "[NominaReceptorSubContratacion1]\r\nRfcLabora=URE180429TM6\r\nPorcentajeTiempo=60.000\r\n\r\n"
                  "[NominaReceptorSubContratacion2]\r\nRfcLabora=AAA010101AAA\r\nPorcentajeTiempo=40.000\r\n\r\n"
                  "[NominaPercepcion1]\r\nTipoPercepcion=001\r\nClave=P001\r\nConcepto=Sueldo\r\n"
                  "ImporteGravado=7500.00\r\nImporteExento=0.00\r\n\r\n"
                  "[NominaPercepciones]\r\nTotalGravado=7500.00\r\nTotalExento=0.00\r\nTotalSueldos=7500.00\r\n\r\n"),
       {"<nomina12:SubContratacion RfcLabora=\"URE180429TM6\" PorcentajeTiempo=\"60.000\"/>"
        "<nomina12:SubContratacion RfcLabora=\"AAA010101AAA\""}},
      {"disabilities",
       PayrollIni("7500.00", "600.00", "TotalPercepciones=7500.00\r\nTotalDeducciones=600.00\r\n",
                  "[NominaPercepcion1]\r\nTipoPercepcion=001\r\nClave=P001\r\nConcepto=Sueldo\r\n"
                  "ImporteGravado=7500.00\r\nImporteExento=0.00\r\n\r\n"
                  "[NominaDeduccion1]\r\nTipoDeduccion=006\r\nClave=D006\r\nConcepto=Descuento por incapacidad\r\n"
                  "Importe=600.00\r\n\r\n"
                  "[NominaIncapacidad1]\r\nDiasIncapacidad=3\r\nTipoIncapacidad=02\r\nImporteMonetario=300.00\r\n\r\n"
                  "[NominaIncapacidad2]\r\nDiasIncapacidad=2\r\nTipoIncapacidad=01\r\nImporteMonetario=300.00\r\n\r\n"
                  "[NominaPercepciones]\r\nTotalGravado=7500.00\r\nTotalExento=0.00\r\nTotalSueldos=7500.00\r\n\r\n"
                  "[NominaDeducciones]\r\nTotalOtrasDeducciones=600.00\r\n\r\n"),
       {"<nomina12:Incapacidades><nomina12:Incapacidad DiasIncapacidad=\"3\" TipoIncapacidad=\"02\" "
        "ImporteMonetario=\"300\"/><nomina12:Incapacidad DiasIncapacidad=\"2\""}},
      {"compensation of positive balances",
       PayrollIni("8500.00", "0.00", "TotalPercepciones=7500.00\r\nTotalOtrosPagos=1000.00\r\n",
                  "[NominaPercepcion1]\r\nTipoPercepcion=001\r\nClave=P001\r\nConcepto=Sueldo\r\n"
                  "ImporteGravado=7500.00\r\nImporteExento=0.00\r\n\r\n"
                  "[NominaOtroPago1]\r\nTipoOtroPago=004\r\nClave=O004\r\nConcepto=Compensación de saldos a favor\r\n"
                  "Importe=1000.00\r\n\r\n"
                  "[NominaOtroPagoCompensacionSaldosAFavor1]\r\nSaldoAFavor=3000.00\r\nAño=2023\r\n"
                  "RemanenteSalFav=2000.00\r\n\r\n"
                  "[NominaPercepciones]\r\nTotalGravado=7500.00\r\nTotalExento=0.00\r\nTotalSueldos=7500.00\r\n\r\n"),
       {"<nomina12:CompensacionSaldosAFavor SaldoAFavor=\"3000.00\" Año=\"2023\" RemanenteSalFav=\"2000\"/>"}},
      {"accents and ampersands in names",
       PayrollIni("7500.00", "0.00", "TotalPercepciones=7500.00\r\n",
                  "[NominaPercepcion1]\r\nTipoPercepcion=001\r\nClave=P&001\r\nConcepto=Sueldo & compensación "
                  "<ordinaria>  «Año»\r\nImporteGravado=7500.00\r\nImporteExento=0.00\r\n\r\n"
                  "[NominaPercepciones]\r\nTotalGravado=7500.00\r\nTotalExento=0.00\r\nTotalSueldos=7500.00\r\n\r\n",
                  "Sindicalizado=Sí\r\n"),
       {"Clave=\"P&amp;001\" Concepto=\"Sueldo &amp; compensación &lt;ordinaria&gt;  «Año»\"",
        "Sindicalizado=\"Sí\""}},
      // Percepciones is optional: the zero totals the payroll calculation
      // writes for such a paycheck make none.
      {"other payments only",
       PayrollIni("1000.00", "0.00", "TotalOtrosPagos=1000.00\r\n",
                  "[NominaOtroPago1]\r\nTipoOtroPago=999\r\nClave=O999\r\nConcepto=Reembolso de viáticos\r\n"
                  "Importe=1000.00\r\n\r\n"
                  "[NominaPercepciones]\r\nTotalGravado=0.00\r\nTotalExento=0.00\r\nTotalSueldos=0.00\r\n\r\n"
                  "[NominaDeducciones]\r\n\r\n"),
       {"ClaveEntFed=\"JAL\"/><nomina12:OtrosPagos><nomina12:OtroPago TipoOtroPago=\"999\""}},
      {"a disability without an amount",
       PayrollIni("7500.00", "0.00", "TotalPercepciones=7500.00\r\n",
                  "[NominaPercepcion1]\r\nTipoPercepcion=001\r\nClave=P001\r\nConcepto=Sueldo\r\n"
                  "ImporteGravado=7500.00\r\nImporteExento=0.00\r\n\r\n"
                  "[NominaIncapacidad1]\r\nDiasIncapacidad=3\r\nTipoIncapacidad=02\r\n\r\n"
                  "[NominaPercepciones]\r\nTotalGravado=7500.00\r\nTotalExento=0.00\r\nTotalSueldos=7500.00\r\n\r\n"),
       {"<nomina12:Incapacidades><nomina12:Incapacidad DiasIncapacidad=\"3\" TipoIncapacidad=\"02\"/>"}},
  };
}

// The document mixes two namespaces, each with its own schema file, so a small wrapper schema that
// imports both is written and handed to xmllint. Status 0 means that the document is valid, and
// --nonet keeps xmllint from fetching anything over the network.
CommandResult ValidatePayroll(const std::string& xml) {
  std::string schema = Scratch() + "/cfdi33_nomina12.xsd";
  WriteFile(schema,
            "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
            "<xs:import namespace=\"http://www.sat.gob.mx/cfd/3\" schemaLocation=\"" +
                Cfd("3/cfdv33.xsd") + "\"/><xs:import namespace=\"http://www.sat.gob.mx/nomina12\" schemaLocation=\"" +
                Cfd("nomina/nomina12.xsd") + "\"/></xs:schema>");
  // The file names are fixed, so each call overwrites the document of the one before, and after a
  // failure the folder holds the last document checked.
  std::string file = Scratch() + "/nomina.xml";
  WriteFile(file, xml);
  return RunCommand({"xmllint", "--noout", "--nonet", "--schema", schema, file}, "", true);
}

// A value the schema requires and the INI text lacks is marked, so the
// document stops before sealing; without the mark the document would go out
// with the value empty or absent, which the schema refuses.
TEST(Nomina12Sealed, ARequiredValueMissingStopsTheDocumentBeforeSealing) {
  ZZZ_REQUIRE_CFDI33_REFERENCES();
  const std::string salary =
      "[NominaPercepcion1]\r\nTipoPercepcion=001\r\nClave=P001\r\nConcepto=Sueldo\r\nImporteGravado=7500.00\r\n"
      "ImporteExento=0.00\r\n\r\n";
  const std::string totals =
      "[NominaPercepciones]\r\nTotalGravado=7500.00\r\nTotalExento=0.00\r\nTotalSueldos=7500.00\r\n\r\n";
  // This is the whole CURP line as PayrollIni writes it, the text to search for. Replacing it with
  // "CURP=\r\n" leaves the key in place with an empty value, a different case from the missing
  // keys made by without_employee.
  const std::string without_curp = "CURP=" + std::string(kCurp) + "\r\n";
  // The extra sections go between the perception and the totals. Each piece ends with a blank
  // line, so they can be joined freely.
  auto payroll = [&](const std::string& nomina) {
    return PayrollIni("7500.00", "0.00", "TotalPercepciones=7500.00\r\n", salary + nomina + totals);
  };
  // The employee's required keys renamed away (the section keeps the rest).
  auto without_employee = [](std::string ini) {
    // The line break in front and the "=" behind tie the match to a whole key at the start of a
    // line, so "\r\nCURP=" becomes "\r\nExt_CURP=" and a longer key that merely ends in the same
    // letters is left alone. The value stays in the text, under a key the builder is not expected
    // to read.
    for (std::string key : {"CURP", "TipoContrato", "TipoRegimen", "NumEmpleado", "PeriodicidadPago", "ClaveEntFed"})
      ini = ReplaceAll(ini, "\r\n" + key + "=", "\r\nExt_" + key + "=");
    return ini;
  };
  struct Case {
    const char* name;
    std::string ini;
    // Every name listed is looked for with the mark, but only the first is looked for in the
    // schema's complaint. The first entry must therefore be an attribute that xmllint reports once
    // its value is empty.
    std::vector<std::string> marked;  // attributes that must carry the mark
  } const kCases[] = {
      {"payroll with an empty CURP", ReplaceAll(payroll(""), without_curp, "CURP=\r\n"), {"Curp"}},
      {"subcontracting without the employee",
       without_employee(PayrollIni(
           "7500.00", "0.00", "TotalPercepciones=7500.00\r\n",
           "[NominaReceptorSubContratacion1]\r\nRfcLabora=URE180429TM6\r\nPorcentajeTiempo=100.000\r\n\r\n" +
               salary + totals)),
       {"Curp", "TipoContrato", "TipoRegimen", "NumEmpleado", "PeriodicidadPago", "ClaveEntFed"}},
      {"an other payment without its key and concept",
       PayrollIni("7600.00", "0.00", "TotalPercepciones=7500.00\r\nTotalOtrosPagos=100.00\r\n",
                  salary + totals + "[NominaOtroPago1]\r\nTipoOtroPago=999\r\nImporte=100.00\r\n\r\n"),
       {"Clave", "Concepto"}},
      {"shares with their market value only",
       payroll("[NominaPercepcionAccionesOTitulos1]\r\nValorMercado=10.50\r\n\r\n"), {"PrecioAlOtorgarse"}},
      {"shares with their grant price only",
       payroll("[NominaPercepcionAccionesOTitulos1]\r\nPrecioAlOtorgarse=9.00\r\n\r\n"), {"ValorMercado"}},
      {"overtime without days and hours",
       payroll("[NominaPercepcionHorasExtra1.1]\r\nTipoHoras=01\r\nImportePagado=100.00\r\n\r\n"),
       {"Dias", "HorasExtra"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The same INI text is used twice: first for the plain document, then for the complement
    // inserted into it. Neither step may throw for a missing value, since the mark is what reports
    // it.
    std::string xml = cm::InsertComplementsIntoXml(cfdi::standard::Ini2Xml33(c.ini, 2), c.ini);
    // The blank before the name keeps a longer attribute that ends in the same letters from
    // matching, and the closing quote makes the mark the entire value, not just a part of it.
    for (const std::string& attr : c.marked)
      EXPECT_NE(xml.find(" " + attr + "=\"" + std::string(kvx::kErrorMark) + "\""), std::string::npos)
          << attr << "\n" << xml;
    // The placeholders for certificate number, seal and certificate are filled with values of a
    // plausible form, so that they do not add complaints of their own to the schema check.
    xml = ReplaceAll(ReplaceAll(ReplaceAll(xml, "**¡NoCertificado!**", "30001000000500003416"), "**¡Sello!**", "AAAA"),
                     "**¡Certificado!**", "AAAA");
    // Taking the marks out leaves empty attributes, which is what would go out if the builder did
    // not mark them. The XML declaration is put in front because the text returned by an insertion
    // has none.
    auto refused = ValidatePayroll("<?xml version=\"1.0\" encoding=\"UTF-8\"?>" +
                                   ReplaceAll(xml, std::string(kvx::kErrorMark), ""));
    EXPECT_NE(refused.status, 0) << xml;
    // A refusal alone proves little, since an unrelated mistake in the fixture would cause one
    // too. The message must name the attribute whose value is missing.
    EXPECT_NE(refused.out.find("attribute '" + c.marked.front() + "'"), std::string::npos) << refused.out;
  }
}

TEST(Nomina12Sealed, EveryPayrollValidatesAndItsStringAndSealAreTheReferences) {
  ZZZ_REQUIRE_CFDI33_REFERENCES();
  const Csd33 csd = TestCsd();
  for (const Fixture& f : Fixtures()) {
    SCOPED_TRACE(f.name);
    std::string xml = cfdi::standard::Ini2Xml33(f.ini, 2);
    xml = cm::InsertComplementsIntoXml(xml, f.ini);
    xml = ReplaceAll(xml, "**¡NoCertificado!**", csd.no_certificado);
    // The string is formed twice from the same XML, once by the library and once by the transform,
    // and the two must match to the last character: a single different byte would make the seal
    // fail for whoever checks it with the transform.
    const std::string ours = cfdi::sellado::CadenaOriginalCFDI33(c33::GetComprobante33(xml::LoadXMLDocument(xml)));
    const std::string cadena = XsltCadena(xml);
    EXPECT_EQ(ours, cadena);
    // Equality would also hold if both strings left the payroll out. This fragment, made of the
    // version, TipoNomina and FechaPago, shows that the complement's part is really there.
    EXPECT_NE(cadena.find("|1.2|O|2024-05-15|"), std::string::npos) << cadena;
    // The library signs its own string while openssl verifies the seal over the transform's
    // string, so string and signature are both tested against an outside reference.
    const std::string sello = cfdi::sellado::GeneraSello(csd.certificado, csd.llave_xml_base64, ours, "SHA-256", false);
    EXPECT_TRUE(OpensslVerify(cadena, sello, csd.certificado));
    xml = ReplaceAll(ReplaceAll(xml, "**¡Sello!**", sello), "**¡Certificado!**", csd.certificado);

    // A mark left at this point means that a fixture lacks a required value or that the builder
    // failed to find it.
    EXPECT_EQ(xml.find(kvx::kErrorMark), std::string::npos) << xml;
    for (const std::string& part : f.contains) EXPECT_NE(xml.find(part), std::string::npos) << part << "\n" << xml;
    // The closing quote in the search text makes the payroll pair the last one in
    // xsi:schemaLocation. The namespace and the schema's address must stand next to each other,
    // since that attribute is read as a list of pairs.
    EXPECT_NE(xml.find("http://www.sat.gob.mx/nomina12 "
                       "http://www.sat.gob.mx/sitio_internet/cfd/nomina/nomina12.xsd\""),
              std::string::npos);
    auto valid = ValidatePayroll("<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + xml);
    EXPECT_EQ(valid.status, 0) << valid.out << "\n" << xml;
  }
}

// Received payroll complements: the parts of their strings against the 3.2
// transform (which includes both payroll transforms).
const char* kCfdi32Head =
    R"(<?xml version="1.0" encoding="UTF-8"?>)"
    R"(<cfdi:Comprobante xmlns:cfdi="http://www.sat.gob.mx/cfd/3" %NS% )"
    R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xsi:schemaLocation="http://www.sat.gob.mx/cfd/3 )"
    R"(http://www.sat.gob.mx/sitio_internet/cfd/3/cfdv32.xsd %LOC%" version="3.2" serie="NM" folio="1" )"
    R"(fecha="2016-03-15T12:00:00" sello="AAAA" formaDePago="En una sola exhibición" noCertificado="30001000000300023708" )"
    R"(certificado="AAAA" subTotal="8000.00" descuento="1010.45" motivoDescuento="Deducciones nómina" )"
    R"(total="6989.55" tipoDeComprobante="egreso" metodoDePago="NA" LugarExpedicion="Guadalajara, Jalisco">)"
    R"(<cfdi:Emisor rfc="EKU9003173C9" nombre="ESCUELA KEMPER URGATE"><cfdi:RegimenFiscal Regimen="601"/></cfdi:Emisor>)"
    R"(<cfdi:Receptor rfc="XOJI740919U48" nombre="Juan Pérez"/>)"
    R"(<cfdi:Conceptos><cfdi:Concepto cantidad="1" unidad="ACT" descripcion="Pago de nómina" valorUnitario="8000.00" )"
    R"(importe="8000.00"/></cfdi:Conceptos>)"
    R"(<cfdi:Impuestos totalImpuestosRetenidos="820.35"><cfdi:Retenciones><cfdi:Retencion impuesto="ISR" )"
    R"(importe="820.35"/></cfdi:Retenciones></cfdi:Impuestos><cfdi:Complemento>)";

// `ns` is attribute text, such as a whole xmlns declaration, while `loc` lands inside the quotes
// of xsi:schemaLocation and must be complete pairs or empty. The head ends with cfdi:Complemento
// still open, so this function closes it and the root. The complement brings no namespace
// declaration: its prefix must be the one bound in `ns`.
std::string Cfdi32(const std::string& ns, const std::string& loc, const std::string& complemento) {
  std::string head = ReplaceAll(ReplaceAll(kCfdi32Head, "%NS%", ns), "%LOC%", loc);
  return head + complemento + "</cfdi:Complemento></cfdi:Comprobante>";
}

// The runs of blanks in Departamento and the "&amp;" in Puesto are there to test how the original
// string normalises values. In 1.1, HorasExtras and Incapacidades are children of Nomina itself,
// whereas 1.2 puts overtime under its perception. The prefix is not declared here, so the text
// cannot be parsed by itself: Cfdi32 binds it on the root, and the read-back test adds the
// declaration.
const char* kNomina11 =
    R"(<nomina:Nomina Version="1.1" RegistroPatronal="B5510768108" NumEmpleado="0042" CURP="XEXX010101HNEXXXA4" )"
    R"(TipoRegimen="2" NumSeguridadSocial="12345678901" FechaPago="2016-03-15" FechaInicialPago="2016-03-01" )"
    R"(FechaFinalPago="2016-03-15" NumDiasPagados="15" Departamento="Ventas  y   mostrador" CLABE="012345678901234567" )"
    R"(Banco="002" FechaInicioRelLaboral="2010-01-01" Antiguedad="323" Puesto="Vendedor &amp; cajero" )"
    R"(TipoJornada="Diurna" PeriodicidadPago="quincenal" SalarioBaseCotApor="520.50" RiesgoPuesto="1" )"
    R"(SalarioDiarioIntegrado="540.20"><nomina:Percepciones TotalGravado="7750.00" TotalExento="250.00">)"
    R"(<nomina:Percepcion TipoPercepcion="001" Clave="P001" Concepto="Sueldo" ImporteGravado="7500.00" ImporteExento="0.00"/>)"
    R"(<nomina:Percepcion TipoPercepcion="019" Clave="P019" Concepto="Horas extra" ImporteGravado="250.00" ImporteExento="250.00"/>)"
    R"(</nomina:Percepciones><nomina:Deducciones TotalGravado="0.00" TotalExento="1010.45">)"
    R"(<nomina:Deduccion TipoDeduccion="002" Clave="D002" Concepto="ISR" ImporteGravado="0.00" ImporteExento="820.35"/>)"
    R"(<nomina:Deduccion TipoDeduccion="001" Clave="D001" Concepto="IMSS" ImporteGravado="0.00" ImporteExento="190.10"/>)"
    R"(</nomina:Deducciones><nomina:Incapacidades><nomina:Incapacidad DiasIncapacidad="2" TipoIncapacidad="2" )"
    R"(Descuento="100.00"/></nomina:Incapacidades><nomina:HorasExtras><nomina:HorasExtra Dias="2" TipoHoras="Dobles" )"
    R"(HorasExtra="4" ImportePagado="500.00"/></nomina:HorasExtras></nomina:Nomina>)";

// Payroll 1.2 under another prefix, with "02" integers and an empty
// AccionesOTitulos value.
const char* kNomina12Otro =
    R"(<n:Nomina Version="1.2" TipoNomina="O" FechaPago="2017-03-15" FechaInicialPago="2017-03-01" )"
    R"(FechaFinalPago="2017-03-15" NumDiasPagados="15" TotalPercepciones="8250.00">)"
    R"(<n:Receptor Curp="XEXX010101HNEXXXA4" TipoContrato="01" TipoRegimen="02" NumEmpleado="0042" )"
    R"(PeriodicidadPago="04" CuentaBancaria="" ClaveEntFed="JAL"/>)"
    R"(<n:Percepciones TotalGravado="8000.00" TotalExento="250.00"><n:Percepcion TipoPercepcion="045" Clave="P045" )"
    R"(Concepto="Acciones" ImporteGravado="500.00" ImporteExento="0.00"><n:AccionesOTitulos ValorMercado="" )"
    R"(PrecioAlOtorgarse="  10.00 "/></n:Percepcion><n:Percepcion TipoPercepcion="019" Clave="P019" Concepto="Horas" )"
    R"(ImporteGravado="250.00" ImporteExento="250.00"><n:HorasExtra Dias="02" TipoHoras="01" HorasExtra="04" )"
    R"(ImportePagado="500.00"/></n:Percepcion></n:Percepciones>)"
    R"(<n:Incapacidades><n:Incapacidad DiasIncapacidad="02" TipoIncapacidad="01"/></n:Incapacidades></n:Nomina>)";

TEST(NominaReceived, StringsOfPayroll11And12AreThe32Transforms) {
  ZZZ_REQUIRE_SAT();
  ZZZ_REQUIRE_PROGRAM("xsltproc");
  ZZZ_REQUIRE_PROGRAM("xmllint");
  struct Case {
    const char* name;
    std::string xml;
    // The 1.2 document is left out of the schema check: the wrapper schema below imports payroll
    // 1.1 only, and the text carries an empty ValorMercado on purpose, to see what the string does
    // with it.
    bool schema;  // valid against cfdv32 + nomina11
  } const kCases[] = {
      {"payroll 1.1", Cfdi32(R"(xmlns:nomina="http://www.sat.gob.mx/nomina")",
                             "http://www.sat.gob.mx/nomina http://www.sat.gob.mx/sitio_internet/cfd/nomina/nomina11.xsd",
                             kNomina11),
       true},
      {"payroll 1.2 under another prefix", Cfdi32(R"(xmlns:n="http://www.sat.gob.mx/nomina12")", "", kNomina12Otro),
       false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.schema) {
      // As in ValidatePayroll, a wrapper schema joins the two namespaces, here the 3.2 document
      // and payroll 1.1. Checking the fixture first makes sure that the strings are compared on a
      // document that could really be received.
      std::string schema = Scratch() + "/cfdi32_nomina11.xsd";
      WriteFile(schema, "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">"
                        "<xs:import namespace=\"http://www.sat.gob.mx/cfd/3\" schemaLocation=\"" +
                            Cfd("3/cfdv32.xsd") +
                            "\"/><xs:import namespace=\"http://www.sat.gob.mx/nomina\" schemaLocation=\"" +
                            Cfd("nomina/nomina11.xsd") + "\"/></xs:schema>");
      WriteFile(Scratch() + "/n11.xml", c.xml);
      auto r = RunCommand({"xmllint", "--noout", "--nonet", "--schema", schema, Scratch() + "/n11.xml"}, "", true);
      EXPECT_EQ(r.status, 0) << r.out;
    }
    WriteFile(Scratch() + "/n.xml", c.xml);
    // The transform is run on the whole document, since it produces the string of a Comprobante
    // and not of a complement alone. Only the end of its output is compared below.
    auto ref = RunCommand({"xsltproc", Cfd("3/cadenaoriginal_3_2/cadenaoriginal_3_2.xslt"), Scratch() + "/n.xml"});
    ASSERT_EQ(ref.status, 0) << ref.out;
    auto doc = xml::LoadXMLDocument(c.xml);
    auto complemento = doc->DocumentElement()->FindChild("cfdi:Complemento");
    // The element is used in the next call, and CadenaComplementos returns an empty string for
    // null, so a failed lookup has to stop here to be reported as what it is.
    ASSERT_TRUE(complemento);
    const std::string part = cm::CadenaComplementos(complemento);
    // With an empty part the comparison below would shrink to "||" against "||" and pass without
    // testing anything. The part's length also sets where that comparison starts: a part of 10
    // characters is compared with the last 12 of the transform's output, the extra 2 being the
    // closing bars.
    ASSERT_FALSE(part.empty());
    // The transform's string ends with the complement's part and "||".
    EXPECT_EQ(ref.out.substr(ref.out.size() - part.size() - 2), part + "||") << ref.out << "\n" << part;
  }
}

// Payroll 1.0: its own fields, and its Ingresos and Descuentos totals (the
// 1.1 elements and dates it also carries are not in the 1.0 string).
const char* kNomina10 =
    R"(<nomina:Nomina Version="1.0" RegistroPatronal="B5510768108" NumEmpleado="0042" CURP="XEXX010101HNEXXXA4" )"
    R"(TipoRegimen="2" NumSeguridadSocial="12345678901" FechaPago="2014-03-15" CLABE="012345678901234567" )"
    R"(Banco="002"><nomina:Ingresos TotalGravado="7750.00" TotalExento="  250.00 "/>)"
    R"(<nomina:Descuentos Total="1010.45"/><nomina:Percepciones TotalGravado="1" TotalExento="2"/></nomina:Nomina>)";

// A received CFDI 3.2 with each version of the payroll complement, sealed
// with the tax authority's test certificate over xsltproc's original string:
// the validator forms the same string and finds the seal good.
TEST(NominaReceived, Payroll32SealsVerifyWhateverTheComplementsVersion) {
  ZZZ_REQUIRE_CFDI33_REFERENCES();
  const Csd33 csd = TestCsd();
  const std::string ns = R"(xmlns:nomina="http://www.sat.gob.mx/nomina")";
  // The same schema location is used for each version in the table, since the original string does
  // not depend on it and nothing here is validated against a schema.
  const std::string loc = "http://www.sat.gob.mx/nomina http://www.sat.gob.mx/sitio_internet/cfd/nomina/nomina11.xsd";
  struct Case {
    const char* name;
    std::string complement;
    // In payroll 1.0 the last three fields are the two Ingresos totals and the Descuentos total.
    // When both elements are missing their bars remain: after "002" come three bars for three
    // empty fields, then the closing "||". With the elements present, "  250.00 " is trimmed to
    // "250.00". In 1.1 the string ends with the disability, 2|2|100.00, and then the overtime,
    // 2|Dobles|4|500.00.
    std::string tail;  // what the string ends with before its closing bars
  } const kCases[] = {
      {"payroll 1.0", kNomina10,
       "|1.0|B5510768108|0042|XEXX010101HNEXXXA4|2|12345678901|012345678901234567|002|7750.00|250.00|1010.45"},
      {"payroll 1.0 without its totals",
       ReplaceAll(ReplaceAll(kNomina10, "<nomina:Ingresos TotalGravado=\"7750.00\" TotalExento=\"  250.00 \"/>", ""),
                  "<nomina:Descuentos Total=\"1010.45\"/>", ""),
       "|1.0|B5510768108|0042|XEXX010101HNEXXXA4|2|12345678901|012345678901234567|002|||"},
      {"payroll 1.1", kNomina11, "|2|2|100.00|2|Dobles|4|500.00"},
      {"payroll of a version the transform does not know", ReplaceAll(kNomina11, "Version=\"1.1\"", "Version=\"1.5\""),
       "|ISR|820.35|820.35"},  // the string ends with the document's taxes
  };
  const std::string certs = zzz::test::MakeTempDir("certs");
  // A roots folder the checks can read (no root in it signed the test seal
  // certificate; only the seal is looked at here).
  std::filesystem::create_directories(certs + "/SAT Root");
  WriteFile(certs + "/SAT Root/other.cer", zzz::test::ReadFile(Csd("EKU9003173C9.cer")));
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // The seal and the certificate both hold "AAAA" in the template, so the attribute name is part
    // of each search text to tell them apart. The seal gets a token first, because its value is
    // known only after the string has been formed and signed. The certificate and its number are
    // already the real ones at that point, so replacing the token is the last change to the
    // document.
    std::string xml = ReplaceAll(ReplaceAll(ReplaceAll(Cfdi32(ns, loc, c.complement), "sello=\"AAAA\"", "sello=\"@SELLO@\""),
                                            "certificado=\"AAAA\"", "certificado=\"" + csd.certificado + "\""),
                                 "noCertificado=\"30001000000300023708\"", "noCertificado=\"" + csd.no_certificado + "\"");
    WriteFile(Scratch() + "/n32.xml", xml);
    auto ref = RunCommand({"xsltproc", Cfd("3/cadenaoriginal_3_2/cadenaoriginal_3_2.xslt"), Scratch() + "/n32.xml"});
    ASSERT_EQ(ref.status, 0) << ref.out;
    // The fixed tail is checked against the transform's output, not ours, so it confirms that the
    // fixture reaches the branch it is meant for. The next line then compares the whole string.
    EXPECT_EQ(ref.out.substr(ref.out.size() - c.tail.size() - 2), c.tail + "||") << ref.out;
    EXPECT_EQ(cfdi::sellado::CadenaOriginalCFDI32(xml::LoadXMLDocument(xml)->DocumentElement()), ref.out);

    // CFDI 3.2 seals use SHA-1, unlike the SHA-256 of 3.3. The signature covers exactly the bytes
    // that xsltproc printed, which have to be the bytes the validator forms for itself.
    const std::string sello = platform::Base64Encode(OpensslSign(ref.out, "-sha1"));
    xml = ReplaceAll(xml, "@SELLO@", sello);
    cfdi::valida::TCfdi32Valida v32;
    // The folder is set before Valida32 runs, so that the certificate checks find it. The document
    // is handed over in Base64.
    v32.CertifPath = certs;
    v32.Valida32(platform::Base64Encode(xml));
    const cfdi::TCfdiCheckResult& r = v32.CfdiCheckResult();
    // If the validator reported no Sello item, the loop would check nothing and the test would
    // pass. This flag turns that into a failure.
    bool checked = false;
    for (int i = 0; i < r.Nodes.Count(); ++i) {
      const cfdi::TCfdiNodeCheckItem& item = r.Nodes.Items(i);
      // Results for other attributes are passed over, since the certificate does not chain to the
      // file in the roots folder and its own checks are not the subject here.
      if (item.XmlAttribute != "Sello") continue;
      checked = true;
      EXPECT_EQ(item.CheckStatus, cfdi::TCfdiNodeCheckStatus::CfdiNodeCheckOk) << item.Notes;
    }
    EXPECT_TRUE(checked) << r.Nodes.Count();
  }
}

TEST(NominaReceived, ReadBackThroughTheirBindings) {
  // kNomina11 relies on an outer element for its prefix, so the declaration is added to make it a
  // document of its own. The blank after the element name keeps the replacement to the root.
  auto n11 = cm::Nomina11FromXml(ReplaceAll(kNomina11, "<nomina:Nomina ",
                                            "<nomina:Nomina xmlns:nomina=\"http://www.sat.gob.mx/nomina\" "));
  EXPECT_EQ(n11->CURP(), kCurp);
  EXPECT_EQ(n11->TipoRegimen(), 2);
  EXPECT_EQ(n11->Percepciones()->Count(), 2);
  // Items are counted from 0, so index 1 is the second perception, the overtime one with Clave
  // "P019".
  EXPECT_EQ(n11->Percepciones()->Percepcion(1)->Clave(), "P019");
  // The first HorasExtra takes an index and gives an item; the second, on that item, gives its
  // number of hours.
  EXPECT_EQ(n11->HorasExtras()->HorasExtra(0)->HorasExtra(), 4);
  // A bare root in the payroll namespace is read too.
  EXPECT_EQ(cm::Nomina11FromXml(R"(<Nomina xmlns="http://www.sat.gob.mx/nomina" Version="1.1"/>)")->Version(), "1.1");

  // Opening and closing tags are renamed separately, since "</n:" does not contain "<n:". The
  // renamed root then gets the matching declaration, without which its prefix would be unbound.
  auto n12 = cm::Nomina12FromXml(
      ReplaceAll(ReplaceAll(ReplaceAll(kNomina12Otro, "<n:", "<nomina12:"), "</n:", "</nomina12:"),
                 "<nomina12:Nomina ", "<nomina12:Nomina xmlns:nomina12=\"http://www.sat.gob.mx/nomina12\" "));
  // CuentaBancaria is present but empty and Banco is absent. Both read as an empty string, so
  // these getters cannot tell the two cases apart.
  EXPECT_EQ(n12->Receptor()->CuentaBancaria(), "");
  EXPECT_EQ(n12->Receptor()->Banco(), "");
  EXPECT_EQ(n12->Percepciones()->Percepcion()->Count(), 2);
  // "02" in the XML reads as the integer 2. In the 1.2 binding the perceptions are reached through
  // a list of their own under Percepciones, while in the 1.1 binding Percepciones is itself the
  // list.
  EXPECT_EQ(n12->Percepciones()->Percepcion()->Percepcion(1)->HorasExtra()->HorasExtra(0)->Dias(), 2);
  EXPECT_EQ(n12->Incapacidades()->Incapacidad(0)->DiasIncapacidad(), 2);

  // The errors come in two kinds. Well-formed XML with the wrong root raises EIntfCastError, as
  // here and for Recibo below, while text that does not parse raises EDOMParseError. Callers can
  // therefore tell a foreign document from a broken one.
  EXPECT_THROW(cm::Nomina12FromXml("<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\"/>"),
               xml::EIntfCastError);
  EXPECT_THROW(cm::Nomina11FromXml("<Recibo/>"), xml::EIntfCastError);
  EXPECT_THROW(cm::Nomina12FromXml("<nomina12:Nomina"), xml::EDOMParseError);
}

// --- the builder's rules ---------------------------------------------------

struct Built {
  std::string text;
  std::string root;  // the Comprobante root's XML after the call
};

// Calls the payroll builder directly, without InsertComplementsIntoXml, so a rule is tested on the
// builder's own text. The root is given the CFDI schema location first, because the builder is
// expected to add its pair after what is already there.
Built Build(const std::string& ini_text) {
  auto root = c33::NewComprobante33();
  root->SetAttribute("xsi:schemaLocation",
                     "http://www.sat.gob.mx/cfd/3 http://www.sat.gob.mx/sitio_internet/cfd/3/cfdv33.xsd");
  inifiles::TMemIniFile ini;
  ini.SetText(ini_text);
  Built b;
  b.text = cm::Nomina12FromIni(ini, root, "");
  // The root is written out after the call, since the builder reports its namespace and schema
  // location by changing the root and not through the text it returns.
  b.root = root->XML();
  return b;
}

// The text ends inside [Nomina], so lines added right after it, such as TotalPercepciones=0.00,
// become keys of that section until a new header follows. "1.2" occurs once in it, which lets two
// rows replace the version without touching a date.
const std::string kHead =
    "[Nomina]\nVersion=1.2\nTipoNomina=O\nFechaPago=2024-05-15\nFechaInicialPago=2024-05-01\n"
    "FechaFinalPago=2024-05-15\nNumDiasPagados=15\n";
// Rows derive other perceptions from this one by text replacement, such as "Percepcion1" to
// "Percepcion2" or "ImporteExento=0" to an empty value. Changing its wording would silently turn
// those replacements into nothing.
const std::string kPer1 =
    "[NominaPercepcion1]\nTipoPercepcion=001\nClave=P1\nConcepto=Sueldo\nImporteGravado=100\nImporteExento=0\n";

// Three rules run through the table. A value that is required but absent or unreadable is written
// as the error mark instead of raising an exception. An optional one that is absent is left out.
// An optional group appears once something in it calls for it, and from then on its required
// members are marked when missing.
TEST(Nomina12FromIni, TheRulesOfTheSections) {
  const std::string e(kvx::kErrorMark);
  // The subsidy row holds three payments. The first has TipoOtroPago=2, which is not the text
  // "002", so its subsidy of 5 is dropped. The second has "002" but an empty section and gets no
  // subsidy element. The third has a SubsidioCausado line without a value, so the element is made
  // and its amount marked. The code is thus compared as text, and a section counts by having
  // lines, not by having values.
  struct Case {
    const char* name;
    // Numbered sections are read from 1 up to the first gap: with NominaPercepcion1 and
    // NominaPercepcion3 the third is not reached, and a deduction numbered 2 without a 1 yields no
    // Deducciones even though its totals are there.
    std::string ini;
    // Leaving this list and the next both empty is a signal of its own: the loop then requires
    // that the builder returned nothing.
    std::vector<std::string> contains;
    // These are plain substrings, so "Percepciones" also rules out the TotalPercepciones
    // attribute, and "<HorasExtra" matches only an element without the prefix. In the row with the
    // type "A1", "2147483647", the largest 32-bit integer, must not be written in place of the
    // mark.
    std::vector<std::string> lacks;
  } const kCases[] = {
      {"version 1.1 builds nothing", ReplaceAll(kHead, "1.2", "1.1"), {}, {}},
      {"version 1.20 builds nothing", ReplaceAll(kHead, "1.2", "1.20"), {}, {}},
      {"a zero or non-amount total is left out, another written as it stands",
       kHead + "TotalPercepciones=0.00\nTotalDeducciones=abc\nTotalOtrosPagos=150.00\n",
       {"TotalOtrosPagos=\"150.00\""},
       {"TotalPercepciones", "TotalDeducciones"}},
      {"no [NominaEmisor]: an empty Emisor; the employee required and marked; no perception, no Percepciones",
       kHead,
       {"<nomina12:Emisor/><nomina12:Receptor Curp=\"" + e + "\" TipoContrato=\"" + e + "\" TipoRegimen=\"" + e +
        "\" NumEmpleado=\"" + e + "\" PeriodicidadPago=\"" + e + "\" ClaveEntFed=\"" + e + "\"/>"},
       {"Percepciones", "Deducciones", "OtrosPagos", "Incapacidades"}},
      {"absent totals of Percepciones are marked",
       kHead + kPer1,
       {"<nomina12:Percepciones TotalGravado=\"" + e + "\" TotalExento=\"" + e + "\"><nomina12:Percepcion "},
       {}},
      {"zero totals without a perception make no Percepciones",
       kHead + "[NominaPercepciones]\nTotalGravado=0.00\nTotalExento=0\nTotalSueldos=0.00\n",
       {},
       {"Percepciones"}},
      {"totals without a perception: the required first one is made and marked",
       kHead + "[NominaPercepciones]\nTotalGravado=10.00\nTotalExento=0\n",
       {"<nomina12:Percepciones TotalGravado=\"10\" TotalExento=\"0\"><nomina12:Percepcion TipoPercepcion=\"" + e +
        "\" Clave=\"" + e + "\""},
       {}},
      {"subcontracting without the employee's values marks them",
       kHead + "[NominaReceptorSubContratacion1]\nRfcLabora=URE180429TM6\nPorcentajeTiempo=100\n",
       {"<nomina12:Receptor Curp=\"" + e + "\"", "ClaveEntFed=\"" + e +
        "\"><nomina12:SubContratacion RfcLabora=\"URE180429TM6\""},
       {}},
      {"decimals written shortest; an empty one marked",
       kHead + "[NominaPercepciones]\nTotalGravado=1500.00\nTotalExento=1500.50\n" +
           ReplaceAll(kPer1, "ImporteExento=0", "ImporteExento="),
       {"TotalGravado=\"1500\" TotalExento=\"1500.5\"", "ImporteGravado=\"100\" ImporteExento=\"" + e + "\""},
       {}},
      {"integer text kept as written; one that is no number marked",
       kHead + kPer1 + ReplaceAll(ReplaceAll(kPer1, "Percepcion1", "Percepcion2"), "=001", "=A1"),
       {"TipoPercepcion=\"001\"", "TipoPercepcion=\"" + e + "\""},
       {"2147483647"}},
      {"overtime: 02 written as 2, a word marked; items prefixed",
       kHead + kPer1 + "[NominaPercepcionHorasExtra1.1]\nDias=02\nTipoHoras=01\nHorasExtra=dos\nImportePagado=10\n",
       {"<nomina12:Percepcion TipoPercepcion", "<nomina12:HorasExtra Dias=\"2\" TipoHoras=\"01\" HorasExtra=\"" + e},
       {"<Percepcion", "<HorasExtra", "</Percepcion"}},
      {"a gap ends a run",
       kHead + kPer1 + ReplaceAll(kPer1, "Percepcion1", "Percepcion3"),
       {"Clave=\"P1\""},
       {"</nomina12:Percepcion><nomina12:Percepcion"}},
      {"a perception with only a concept is made, its other values marked",
       kHead + kPer1 + "[NominaPercepcion2]\nConcepto=Solo\n",
       {"<nomina12:Percepcion TipoPercepcion=\"" + e + "\" Clave=\"" + e + "\" Concepto=\"Solo\" ImporteGravado=\"" +
        e + "\" ImporteExento=\"" + e + "\"/>"},
       {}},
      {"deduction totals without a first deduction write no Deducciones",
       kHead + "[NominaDeducciones]\nTotalImpuestosRetenidos=10\n[NominaDeduccion2]\nTipoDeduccion=002\n",
       {},
       {"Deducciones"}},
      {"subsidy only for TipoOtroPago 002, and only with lines in its section",
       kHead +
           "[NominaOtroPago1]\nTipoOtroPago=2\nClave=O\nConcepto=S\nImporte=0\n"
           "[NominaOtroPagoSubsidioAlEmpleo1]\nSubsidioCausado=5\n"
           "[NominaOtroPago2]\nTipoOtroPago=002\nClave=O\nConcepto=S\nImporte=0\n[NominaOtroPagoSubsidioAlEmpleo2]\n"
           "[NominaOtroPago3]\nTipoOtroPago=002\nClave=O\nConcepto=S\nImporte=0\n"
           "[NominaOtroPagoSubsidioAlEmpleo3]\nSubsidioCausado=\n",
       {"<nomina12:OtroPago TipoOtroPago=\"2\" Clave=\"O\" Concepto=\"S\" Importe=\"0\"/>"
        "<nomina12:OtroPago TipoOtroPago=\"002\" Clave=\"O\" Concepto=\"S\" Importe=\"0\"/>",
        "<nomina12:SubsidioAlEmpleo SubsidioCausado=\"" + e + "\"/>"},
       {"SubsidioCausado=\"5\""}},
      {"overtime without days and hours marks them",
       kHead + kPer1 + "[NominaPercepcionHorasExtra1.1]\nTipoHoras=01\nImportePagado=10\n",
       {"<nomina12:HorasExtra Dias=\"" + e + "\" TipoHoras=\"01\" HorasExtra=\"" + e + "\" ImportePagado=\"10\"/>"},
       {}},
      {"an other payment without key and concept marks them",
       kHead + "[NominaOtroPago1]\nTipoOtroPago=999\nImporte=5\n",
       {"<nomina12:OtroPago TipoOtroPago=\"999\" Clave=\"" + e + "\" Concepto=\"" + e + "\" Importe=\"5\"/>"},
       {}},
      {"a compensation without its year marks it",
       kHead + "[NominaOtroPago1]\nTipoOtroPago=004\nClave=O04\nConcepto=C\nImporte=0\n"
               "[NominaOtroPagoCompensacionSaldosAFavor1]\nSaldoAFavor=10\nRemanenteSalFav=5\n",
       {"<nomina12:CompensacionSaldosAFavor SaldoAFavor=\"10\" Año=\"" + e + "\" RemanenteSalFav=\"5\"/>"},
       {}},
      {"a retirement without its non-cumulative income marks it",
       kHead + kPer1 + "[NominaPercepcionesJubilacionPensionRetiro]\nTotalUnaExhibicion=10\nIngresoAcumulable=10\n",
       {"<nomina12:JubilacionPensionRetiro TotalUnaExhibicion=\"10\" IngresoAcumulable=\"10\" IngresoNoAcumulable=\"" +
        e + "\"/>"},
       {}},
      {"a disability's amount is optional",
       kHead + "[NominaIncapacidad1]\nDiasIncapacidad=3\nTipoIncapacidad=02\n",
       {"<nomina12:Incapacidad DiasIncapacidad=\"3\" TipoIncapacidad=\"02\"/>"},
       {"ImporteMonetario"}},
      {"disabilities in order; a missing count marked",
       kHead + "[NominaIncapacidad1]\nDiasIncapacidad=3\nTipoIncapacidad=02\nImporteMonetario=1\n"
               "[NominaIncapacidad2]\nTipoIncapacidad=01\nImporteMonetario=1\n",
       {"<nomina12:Incapacidad DiasIncapacidad=\"3\" TipoIncapacidad=\"02\" ImporteMonetario=\"1\"/>"
        "<nomina12:Incapacidad DiasIncapacidad=\"" + e + "\" TipoIncapacidad=\"01\""},
       {}},
      {"separation without years of service is marked, not thrown",
       kHead + "[NominaPercepcionesSeparacionIndemnizacion]\nTotalPagado=10\nUltimoSueldoMensOrd=1\n"
               "IngresoAcumulable=1\nIngresoNoAcumulable=9\n",
       {"TotalPagado=\"10\" NumAñosServicio=\"" + e + "\""},
       {}},
      {"shares with one value mark the other",
       kHead + kPer1 + "[NominaPercepcionAccionesOTitulos1]\nPrecioAlOtorgarse=9\n",
       {"<nomina12:AccionesOTitulos ValorMercado=\"" + e + "\" PrecioAlOtorgarse=\"9\"/>"},
       {}},
      {"shares get the payroll prefix",
       kHead + kPer1 + "[NominaPercepcionAccionesOTitulos1]\nValorMercado=10.50\nPrecioAlOtorgarse=9\n",
       {"<nomina12:AccionesOTitulos ValorMercado=\"10.5\" PrecioAlOtorgarse=\"9\"/>"},
       {"<AccionesOTitulos"}},
      {"section and key names in any case",
       ReplaceAll(kHead, "[Nomina]", "[NOMINA]") + "[nominareceptor]\ncurp=" + kCurp +
           "\nTipoContrato=01\nTipoRegimen=02\nNumEmpleado=7\nPeriodicidadPago=04\nClaveEntFed=JAL\n",
       {"<nomina12:Receptor Curp=\"" + std::string(kCurp) + "\" TipoContrato=\"01\""},
       {}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Built b = Build(c.ini);
    if (c.contains.empty() && c.lacks.empty()) {
      EXPECT_EQ(b.text, "");
      // A payroll version that builds nothing must leave the root untouched as well, or the
      // document would declare a namespace and name a schema for a complement it does not hold.
      EXPECT_EQ(b.root.find("nomina12"), std::string::npos) << b.root;
      continue;
    }
    // The fixed start is required before the fragments are searched: on an empty text the `lacks`
    // list would pass for the wrong reason.
    ASSERT_EQ(b.text.rfind("<nomina12:Nomina Version=\"1.2\" TipoNomina=\"O\"", 0), 0u) << b.text;
    for (const std::string& part : c.contains) EXPECT_NE(b.text.find(part), std::string::npos) << part << "\n" << b.text;
    for (const std::string& part : c.lacks) EXPECT_EQ(b.text.find(part), std::string::npos) << part << "\n" << b.text;
    EXPECT_NE(b.root.find("xmlns:nomina12=\"http://www.sat.gob.mx/nomina12\""), std::string::npos);
    // The payroll pair must follow the CFDI pair after a single blank and end the attribute, so
    // the location set in Build is extended, not replaced.
    EXPECT_NE(b.root.find("cfdv33.xsd http://www.sat.gob.mx/nomina12 "
                          "http://www.sat.gob.mx/sitio_internet/cfd/nomina/nomina12.xsd\""),
              std::string::npos)
        << b.root;
  }
}

// A document with a refused value is stopped before sealing, and nothing the
// build or the readers raise quotes the employee's identifiers.
TEST(Nomina12FromIni, ErrorsNameNoPersonalValue) {
  // The perception has a concept only, and its overtime lacks days, hours and amount, while the
  // employee's identifiers are filled in by PayrollIni. The build thus has missing values to
  // report while it handles personal ones.
  const std::string ini = PayrollIni("100.00", "0.00", "",
                                     "[NominaPercepcion1]\r\nConcepto=Horas\r\n"
                                     "[NominaPercepcionHorasExtra1.1]\r\nTipoHoras=01\r\n");
  // The call is outside `collect`, so an exception here fails the test: missing values have to
  // come back as marks in the text.
  const std::string xml = cm::InsertComplementsIntoXml(cfdi::standard::Ini2Xml33(ini, 2), ini);
  EXPECT_NE(xml.find(kvx::kErrorMark), std::string::npos);
  std::vector<std::string> messages;
  // Runs one call and keeps the message if it throws. A call that returns adds nothing, so the
  // count of four further down is what shows that every one of them failed.
  auto collect = [&](auto&& f) {
    try {
      f();
    } catch (const std::exception& ex) {
      messages.push_back(ex.what());
    }
  };
  // The replacement opens a quote too many, so the attributes after it no longer parse. The broken
  // text contains the CURP, which an error that quotes its source would reveal.
  collect([&] { cm::Nomina12FromXml(ReplaceAll(kNomina12Otro, "Version=\"1.2\"", "Version=\"1.2\" x=\"")); });
  // This one is well formed but has a foreign root that carries the CURP, so the message about the
  // wrong element must not include its attributes.
  collect([&] { cm::Nomina11FromXml(std::string("<X CURP=\"") + kCurp + "\"/>"); });
  // The text ends inside the start tag, right after the account number, the place a parser message
  // is most likely to quote.
  collect([&] { cm::Nomina12FromXml(std::string("<nomina12:Nomina CuentaBancaria=\"") + kCuenta + "\""); });
  // The root has no namespace, and TipoRegimen holds digits followed by a letter, which is no
  // integer. Reading the value is part of the call, so a refusal by the reader and a failed
  // conversion are collected alike.
  collect([&] { cm::Nomina11FromXml(std::string("<Nomina TipoRegimen=\"") + kNss + "x\"/>")->TipoRegimen(); });
  // Without this count, a call that stopped throwing would leave fewer messages to search and the
  // test would still pass.
  EXPECT_EQ(messages.size(), 4u);
  for (const std::string& m : messages)
    for (const char* secret : {kCurp, kRfc, kNss, kCuenta}) EXPECT_EQ(m.find(secret), std::string::npos) << m;
}

}  // namespace
