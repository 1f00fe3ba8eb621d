// A payroll of 1,000 employees: 1,000 payroll CFDI INI texts (8 perceptions,
// 4 deductions, the employment subsidy, amounts varied per employee), each
// made into a sealed CFDI 3.3 with its payroll 1.2 complement (XML,
// complement, original string, RSA-2048 SHA-256 seal, placeholders
// replaced), against the bare signatures of the same 1,000 original strings
// with the same key, in the same run. Compare the two items_per_second.
// The test CSD is read from the tax authority's files (ZZZ_SAT_DIR).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "cfdi/complementos/cfdi.Complementos.Main.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalCFDI33.h"
#include "cfdi/sellado/cfdi.Sellado.SealingKey.h"
#include "cfdi/standard/cfdi.Standard.Ini2Xml33.h"
#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "base/KVX.Strings.h"
#include "core/KVX.Currency.h"
#include "platform/Crypto.h"
#include "support/TestEnv.h"

namespace {

using kvx::ReplaceAll;
namespace c33 = cfdi::Standard::cfdv33_DataBinding;
// Measures how many payroll CFDIs per second can be built and sealed, and how many of the same
// signatures per second the key manages on its own. Data prepares the INI texts and the key once,
// outside the timed loops; SealedPayroll takes one text through XML, complement, original string
// and seal. The reference benchmark runs SealedPayroll first, untimed, to collect the original
// strings it then signs. Both count this many items per iteration, which must stay the number of
// texts Data makes.
constexpr int kEmployees = 1000;

// Turns cents into the raw unit of Currency, one ten-thousandth, hence the factor 100: 101328
// cents become raw 10132800 and print as 1013.28.
std::string Money(int64_t cents) { return kvx::Currency::FromRaw(cents * 100).ToString(2); }

// One employee's paycheck text, in the form the payroll calculation writes.
std::string PaycheckIni(int e) {
  const std::string n = std::to_string(e);
  std::string sections;
  // Totals are kept in whole cents, so the sums written in the headers equal the sum of the
  // printed lines with no rounding difference.
  int64_t gravado = 0, exento = 0, deducciones = 0, impuestos = 0;
  static const char* const kTipos[8] = {"001", "019", "010", "020", "021", "028", "029", "049"};
  for (int p = 1; p <= 8; ++p) {
    // Spreads the taxed amount from 1000.00 to 1499.99. For e = 1, p = 1: 37 + 1291 = 1328, so
    // 101328 cents, or 1013.28.
    const int64_t g = 100000 + (e * 37 + p * 1291) % 50000;  // cents
    // Odd perceptions have no exempt part; even ones get up to 199.99. For e = 1, p = 2: 13 + 142
    // = 155 cents, or 1.55.
    const int64_t x = p % 2 ? 0 : (e * 13 + p * 71) % 20000;
    gravado += g;
    exento += x;
    sections += "[NominaPercepcion" + std::to_string(p) + "]\r\nTipoPercepcion=" + kTipos[p - 1] +
                "\r\nClave=P" + std::to_string(p) + "\r\nConcepto=Percepción " + std::to_string(p) +
                "\r\nImporteGravado=" + Money(g) + "\r\nImporteExento=" + Money(x) + "\r\nExt_Cantidad=1\r\n\r\n";
    // Perception 2 has type 019, and its overtime detail must pay what the perception itself adds
    // up to, taxed plus exempt: 1026.19 + 1.55 = 1027.74 for employee 1.
    if (p == 2)
      sections += "[NominaPercepcionHorasExtra2.1]\r\nTipoHoras=01\r\nDias=1\r\nHorasExtra=3\r\nImportePagado=" +
                  Money(g + x) + "\r\n\r\n";
  }
  static const char* const kDed[4] = {"002", "001", "004", "010"};
  for (int d = 1; d <= 4; ++d) {
    const int64_t importe = 5000 + (e * 53 + d * 977) % 30000;
    deducciones += importe;
    // Only the first deduction, type 002, counts as withheld tax. The totals section reports it
    // apart and gives the other three as the difference.
    if (d == 1) impuestos += importe;
    sections += "[NominaDeduccion" + std::to_string(d) + "]\r\nTipoDeduccion=" + kDed[d - 1] + "\r\nClave=D" +
                std::to_string(d) + "\r\nConcepto=Deducción " + std::to_string(d) + "\r\nImporte=" + Money(importe) +
                "\r\n\r\n";
  }
  // Stays below 40.00 and is not zero for employees 1 to 1,000: employee 1 gets 0.07, employee
  // 1,000 gets 30.00.
  const int64_t subsidio = (e * 7) % 4000;
  sections += "[NominaOtroPago1]\r\nTipoOtroPago=002\r\nClave=O002\r\nConcepto=Subsidio para el empleo\r\nImporte=" +
              Money(subsidio) + "\r\n\r\n[NominaOtroPagoSubsidioAlEmpleo1]\r\nSubsidioCausado=" + Money(subsidio) +
              "\r\n\r\n";
  sections += "[NominaPercepciones]\r\nTotalGravado=" + Money(gravado) + "\r\nTotalExento=" + Money(exento) +
              "\r\nTotalSueldos=" + Money(gravado + exento) + "\r\n\r\n[NominaDeducciones]\r\nTotalOtrasDeducciones=" +
              Money(deducciones - impuestos) + "\r\nTotalImpuestosRetenidos=" + Money(impuestos) + "\r\n\r\n";
  const int64_t percepciones = gravado + exento;
  // The subsidy is paid on top of the perceptions, so it enters the subtotal and the concept's
  // amount; the deductions go in as the discount, and Total is the difference.
  const int64_t importe = percepciones + subsidio;
  // The header comes first in the text but can only be written now, after the loops have made the
  // totals. The social security number keeps eleven digits because 1000 + e % 9000 always has
  // four: employee 1 gets 12345671001.
  return "[Comprobante]\r\nVersion=3.3\r\nSerie=NM\r\nFolio=7." + n +
         "\r\nFecha=2026-12-15T12:00:00\r\nFormaPago=99\r\nnoCertificado=\r\nSubTotal=" + Money(importe) +
         "\r\nDescuento=" + Money(deducciones) + "\r\nMoneda=MXN\r\nTotal=" + Money(importe - deducciones) +
         "\r\nTipoDeComprobante=N\r\nMetodoPago=PUE\r\nLugarExpedicion=42501\r\n\r\n"
         "[Emisor]\r\nRFC=EKU9003173C9\r\nNombre=ESCUELA KEMPER URGATE\r\nRegimenFiscal=601\r\n\r\n"
         "[Receptor]\r\nRFC=XOJI740919U48\r\nNombre=Empleado " + n + "\r\nUsoCFDI=P01\r\n\r\n"
         "[Concepto1]\r\nClaveProdServ=84111505\r\nCantidad=1\r\nClaveUnidad=ACT\r\nDescripcion=Pago de nómina\r\n"
         "ValorUnitario=" + Money(importe) + "\r\nImporte=" + Money(importe) + "\r\nDescuento=" + Money(deducciones) +
         "\r\n\r\n[Nomina]\r\nTipoDeComprobante=nomina\r\nVersion=1.2\r\nTipoNomina=O\r\nFechaPago=2026-12-15\r\n"
         "FechaInicialPago=2026-12-01\r\nFechaFinalPago=2026-12-15\r\nNumDiasPagados=15\r\nTotalPercepciones=" +
         Money(percepciones) + "\r\nTotalDeducciones=" + Money(deducciones) + "\r\nTotalOtrosPagos=" + Money(subsidio) +
         "\r\n\r\n[NominaEmisor]\r\nRegistroPatronal=B5510768108\r\n\r\n"
         "[NominaReceptor]\r\nCURP=XEXX010101HNEXXXA4\r\nNumSeguridadSocial=1234567" + std::to_string(1000 + e % 9000) +
         "\r\nFechaInicioRelLaboral=2020-01-01\r\nAntiguedad= P362W\r\nTipoContrato=01\r\nTipoJornada=01\r\n"
         "TipoRegimen=02\r\nNumEmpleado=" + n + "\r\nDepartamento=Operación\r\nPuesto=Operador\r\nRiesgoPuesto=1\r\n"
         "PeriodicidadPago=04\r\nCuentaBancaria=0123456789\r\nBanco=002\r\nSalarioBaseCotApor=520.50\r\n"
         "SalarioDiarioIntegrado=540.20\r\nClaveEntFed=JAL\r\n\r\n" + sections;
}

struct Inputs {
  std::vector<std::string> inis;
  std::string certificado, llave_xml, no_certificado = "30001000000500003416";
  std::unique_ptr<cfdi::sellado::TSealingKey> key;
  bool ok = false;
};

// Without the tax authority's files the result has ok false, no texts and a null key, so each
// benchmark checks ok before touching anything else.
const Inputs& Data() {
  static const Inputs in = [] {
    Inputs d;
    const std::string sat = zzz::test::SatDir();
    if (sat.empty()) return d;
    const std::string dir = sat + "/csd-test/";
    d.certificado = platform::Base64Encode(zzz::test::ReadFile(dir + "EKU9003173C9.cer"));
    // The plain XML is kept beside the sealing key because the reference benchmark imports it
    // itself; TSealingKey takes it in Base64.
    d.llave_xml = platform::PrivateKeyToXml(zzz::test::ReadFile(dir + "EKU9003173C9.key"), "12345678a");
    d.key = std::make_unique<cfdi::sellado::TSealingKey>(d.certificado, platform::Base64Encode(d.llave_xml));
    for (int e = 1; e <= kEmployees; ++e) d.inis.push_back(PaycheckIni(e));
    d.ok = true;
    return d;
  }();
  return in;
}

// What the emission does before stamping.
std::string SealedPayroll(const Inputs& d, const std::string& ini, std::string* cadena_out = nullptr) {
  std::string xml = cfdi::standard::Ini2Xml33(ini, 2);
  xml = cfdi::complementos::InsertComplementsIntoXml(xml, ini);
  // The certificate number is part of the original string, so its mark has to be replaced before
  // signing. Otherwise the seal would cover the mark and not match the finished document.
  std::string cadena = ReplaceAll(cfdi::sellado::CadenaOriginalCFDI33(c33::GetComprobante33(xml::LoadXMLDocument(xml))),
                                  "**¡NoCertificado!**", d.no_certificado);
  std::string sello = d.key->Seal(cadena, "SHA-256", false);
  xml = ReplaceAll(xml, "**¡Sello!**", sello);
  xml = ReplaceAll(xml, "**¡NoCertificado!**", d.no_certificado);
  xml = ReplaceAll(xml, "**¡Certificado!**", d.certificado);
  // Moved out only after Seal has used it; the caller receives exactly the text that was signed.
  if (cadena_out) *cadena_out = std::move(cadena);
  return xml;
}

void BM_Payroll1000_SealedCfdi33WithNomina12(benchmark::State& state) {
  const Inputs& d = Data();
  if (!d.ok) return state.SkipWithError("the tax authority's files are missing (ZZZ_SAT_DIR)");
  for (auto _ : state)
    for (const std::string& ini : d.inis) benchmark::DoNotOptimize(SealedPayroll(d, ini));
  // One iteration seals the whole payroll, so the rate reads as paychecks per second.
  state.SetItemsProcessed(state.iterations() * kEmployees);
}
BENCHMARK(BM_Payroll1000_SealedCfdi33WithNomina12)->Unit(benchmark::kMillisecond);

// The reference: the bare RSA-2048 SHA-256 signatures of the same 1,000
// original strings with the same key (imported once), nothing else.
void BM_Payroll1000_BareRsa2048Sha256Signatures(benchmark::State& state) {
  const Inputs& d = Data();
  if (!d.ok) return state.SkipWithError("the tax authority's files are missing (ZZZ_SAT_DIR)");
  std::vector<std::string> cadenas(d.inis.size());
  for (size_t i = 0; i < d.inis.size(); ++i) {
    std::string xml = SealedPayroll(d, d.inis[i], &cadenas[i]);
    // Checks each document before timing, so that the signatures measured belong to paychecks
    // built without an error mark.
    if (xml.find("**¡ERROR!**") != std::string::npos) return state.SkipWithError("a paycheck has an error mark");
  }
  auto key = platform::TPrivateKey::Import(d.llave_xml);
  for (auto _ : state)
    for (const std::string& cadena : cadenas) benchmark::DoNotOptimize(key->Sign(cadena, platform::HashAlg::Sha256));
  state.SetItemsProcessed(state.iterations() * kEmployees);
}
BENCHMARK(BM_Payroll1000_BareRsa2048Sha256Signatures)->Unit(benchmark::kMillisecond);

}  // namespace
