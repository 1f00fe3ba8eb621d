// The addenda of a stamped 50-concept CFDI 3.3, each row against as many
// bare DOM load-and-write round trips of the same text as it has steps, in
// the same run: INSABI and ProcterGamble (two steps), Deloitte alone (one),
// ADO, Cinepolis, Deloitte and Disney (four), AmericanStandard with 200
// line sections (one), Lowes and Nestle, one line per concept (one each),
// and Mabe, SorianaRemision, Colgate or HomeDepot alone (one each, a line
// per concept).
//
// Pairs to compare: AddendasFromIni with DomRoundTripTwice;
// AddendasOneReceiver, AddendasAmericanStandard200Lines, AddendasLowes,
// AddendasNestle, AddendasMabe, AddendasSorianaRemision, AddendasColgate and
// AddendasHomeDepot with DomRoundTrips/1; AddendasFourReceivers with
// DomRoundTrips/4; the 200 lines also with a round trip of their result.
#include <benchmark/benchmark.h>

#include <string>

#include "cfdi/addenda/cfdi.Addendas.Main.h"
#include "platform/Xml.XMLDoc.h"

namespace {

// Times cfdi::addenda::AddendasFromIni on one fixed CFDI text while the INI text varies, and times
// plain XML load-and-write round trips as the yardstick. Stamped50 builds the document and Text
// keeps it for the whole run, so the benchmarks share the same input and differ in the receivers
// and line sections their INI names. Each [Addenda_...] receiver section counts as one step, which
// decides the round-trip benchmark a row is compared with. The amounts agree: 50 concepts of
// 100.00 give the subtotal 5000.00, 50 taxes of 16.00 give 800.00, and the total is 5800.00.
std::string Stamped50() {
  std::string conceptos;
  for (int i = 0; i < 50; ++i) {
    const std::string n = std::to_string(i + 1);
    // Numbers start at 1, so the first concept is ART-1 and the last ART-50. The accent and the
    // &amp; in the description make the parser decode, and the writer escape, something in each
    // concept.
    conceptos += R"(<cfdi:Concepto ClaveProdServ="01010101" NoIdentificacion="ART-)" + n +
                 R"(" Cantidad="2" ClaveUnidad="H87" Unidad="Pieza" Descripcion="Artículo número )" + n +
                 R"( &amp; accesorios" ValorUnitario="50.00" Importe="100.00"><cfdi:Impuestos><cfdi:Traslados>)"
                 R"(<cfdi:Traslado Base="100.00" Impuesto="002" TipoFactor="Tasa" TasaOCuota="0.160000" Importe="16.00"/>)"
                 R"(</cfdi:Traslados></cfdi:Impuestos></cfdi:Concepto>)";
  }
  // The seals have 344 characters, the Base64 length of a 256-byte RSA-2048 signature: 86 groups
  // of four. With the 1,800-character certificate they give the attributes a realistic weight for
  // parsing and copying.
  return R"(<?xml version="1.0" encoding="UTF-8"?><cfdi:Comprobante xmlns:cfdi="http://www.sat.gob.mx/cfd/3" )"
         R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" Version="3.3" Serie="A" Folio="1001" )"
         R"(Fecha="2026-12-01T10:20:30" Sello=")" + std::string(344, 'S') +
         R"(" FormaPago="01" NoCertificado="30001000000400002434" Certificado=")" + std::string(1800, 'C') +
         R"(" SubTotal="5000.00" Moneda="MXN" Total="5800.00" TipoDeComprobante="I" MetodoPago="PUE" )"
         R"(LugarExpedicion="45079"><cfdi:Emisor Rfc="EKU9003173C9" Nombre="ESCUELA KEMPER URGATE" RegimenFiscal="601"/>)"
         R"(<cfdi:Receptor Rfc="XAXX010101000" UsoCFDI="G03"/><cfdi:Conceptos>)" +
         conceptos +
         R"(</cfdi:Conceptos><cfdi:Impuestos TotalImpuestosTrasladados="800.00"><cfdi:Traslados>)"
         R"(<cfdi:Traslado Impuesto="002" TipoFactor="Tasa" TasaOCuota="0.160000" Importe="800.00"/>)"
         R"(</cfdi:Traslados></cfdi:Impuestos><cfdi:Complemento><tfd:TimbreFiscalDigital )"
         R"(xmlns:tfd="http://www.sat.gob.mx/TimbreFiscalDigital" Version="1.1" )"
         R"(UUID="0C7C7A8E-1D4B-4E2A-9B3F-6A5D4C3B2A19" FechaTimbrado="2026-12-01T10:21:00" )"
         R"(RfcProvCertif="SAT970701NN3" SelloCFD=")" + std::string(344, 'S') +
         R"(" NoCertificadoSAT="30001000000400002495" SelloSAT=")" + std::string(344, 'T') +
         R"("/></cfdi:Complemento></cfdi:Comprobante>)";
}

// The first call builds the text and later calls only return the reference, which is why the timed
// loops can call it directly. Changing the document here changes the input of each benchmark below
// together.
const std::string& Text() {
  static const std::string text = Stamped50();
  return text;
}

// Two receiver sections, hence two steps; adding a third would call for a different yardstick than
// DomRoundTripTwice.
constexpr const char* kIni =
    "[Addenda_INSABI]\r\nNOS=N-1\r\nOR=O\r\nCLUES=C\r\nCONTRATO=K\r\nFEEX=2026-12-01\r\nFEEN=2026-12-02\r\n"
    "FERE=2026-12-03\r\n[Addenda_ProcterGamble]\r\n"
    "RequestForPayment_RequestForPaymentIdentification_UniqueCreatorIdentification=U-1\r\n"
    "RequestForPayment_OrderIdentification_ReferenceIdentification_0_Text=PO-1\r\n"
    "RequestForPayment_AdditionalInformation_0_1_Text=A1\r\nRequestForPayment_DeliveryNote_ReferenceIdentification_2=DN\r\n"
    "RequestForPayment_Currency_CurrencyISOCode=MXN\r\n";

// The benchmark has the same name as the function it measures, so the call needs its full
// namespace; the bare name would find the benchmark itself.
void AddendasFromIni(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(cfdi::addenda::AddendasFromIni(Text(), kIni, 46000));
}
BENCHMARK(AddendasFromIni);

// Each pass parses the text afresh and writes the root element back out, so two passes cost two
// full parses and two full writes.
void DomRoundTripTwice(benchmark::State& state) {
  for (auto _ : state)
    for (int i = 0; i < 2; ++i) benchmark::DoNotOptimize(xml::LoadXMLDocument(Text())->DocumentElement()->XML());
}
BENCHMARK(DomRoundTripTwice);

// Ends with a line break so that another section can be appended directly, as
// AddendasFourReceivers does.
constexpr const char* kDeloitteIni =
    "[Addenda_Deloitte]\r\nNoPedido=4500012345\r\nMoneda=MXN\r\nMailContactoDeloitte=compras@example.com\r\n"
    "Oficina=Monterrey\r\nOrigenFactura=Servicios\r\nNumeroProveedor=P-778\r\nMailProveedor=f@example.com\r\n"
    "NombreContactoProveedor=María Peña\r\n";

void AddendasOneReceiver(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(cfdi::addenda::AddendasFromIni(Text(), kDeloitteIni, 46000));
}
BENCHMARK(AddendasOneReceiver);

// Deloitte plus the three sections added here make four steps, to be set against DomRoundTrips/4.
// The text is joined before the loop, so only the addenda work is timed.
void AddendasFourReceivers(benchmark::State& state) {
  const std::string ini = std::string(kDeloitteIni) +
                          "[Addenda_ADO]\r\nTipoAddenda=PROV-7\r\nValor=12345\r\n[Addenda_Cinepolis]\r\n"
                          "IdProveedor=PRV-0042\r\nNotaRecepcion=NR-118\r\nContrato=CT/77\r\n[Addenda_Disney]\r\n"
                          "SupplierInformation_ContactName=Ana\r\nSupplierInformation_Email=a@example.com\r\n"
                          "Transaction_PurchaseOrder=PO-88\r\nTransaction_GoodReceipt=GR-12\r\n";
  for (auto _ : state) benchmark::DoNotOptimize(cfdi::addenda::AddendasFromIni(Text(), ini, 46000));
}
BENCHMARK(AddendasFourReceivers);

// Builds one receiver section and 200 line sections, numbered from 1: n = 1 gives Concepto1 with
// MAT-1. That is four times the document's 50 concepts, so the line sections outweigh the CFDI's
// own. The text is made once and shared by the two benchmarks that follow.
const std::string& AmericanStandard200LinesIni() {
  static const std::string ini = [] {
    std::string text = "[Addenda_AmericanStandard]\r\nTipoProveedor=Nacional\r\nNumeroProveedor=4321\r\n"
                       "IdUnidadNegocio=12\r\nIdPlanta=7\r\nOrdenCompra=PO-99\r\n";
    for (int n = 1; n <= 200; ++n)
      text += "[Addenda_AmericanStandard_Concepto" + std::to_string(n) + "]\r\nCodigoMaterial=MAT-" +
              std::to_string(n) + "\r\nFechaEmbarque=2026-12-01\r\n";
    return text;
  }();
  return ini;
}

// Still a single step, since only one receiver is named; the time beyond DomRoundTrips/1 comes
// with the 200 lines.
void AddendasAmericanStandard200Lines(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(cfdi::addenda::AddendasFromIni(Text(), AmericanStandard200LinesIni(), 46000));
}
BENCHMARK(AddendasAmericanStandard200Lines);

// The same round trip over the result (its 200 lines make it several times
// the stamped text).
void DomRoundTripAmericanStandard200LinesResult(benchmark::State& state) {
  // Made before the loop, so the timing covers only parsing and writing the larger document, not
  // the building of the addenda.
  const std::string result = cfdi::addenda::AddendasFromIni(Text(), AmericanStandard200LinesIni(), 46000);
  for (auto _ : state) benchmark::DoNotOptimize(xml::LoadXMLDocument(result)->DocumentElement()->XML());
}
BENCHMARK(DomRoundTripAmericanStandard200LinesResult);

// Only concept 1 has a section of its own, though the document has 50 concepts and the addenda
// gets a line for each.
void AddendasLowes(benchmark::State& state) {
  const std::string ini = "[Addenda_Lowes]\r\nProveedor_Id=4400\r\nOrden_Id=9001\r\nComprobante_Moneda=MXN\r\n"
                          "Comprobante_Serie=A\r\nComprobante_Folio=1001\r\n[Addenda_Lowes_Concepto1]\r\nId=A1\r\n"
                          "Upc=750100\r\nUom=PZA\r\nIva=16\r\nIeps=0\r\n";
  for (auto _ : state) benchmark::DoNotOptimize(cfdi::addenda::AddendasFromIni(Text(), ini, 46000));
}
BENCHMARK(AddendasLowes);

void AddendasNestle(benchmark::State& state) {
  const std::string ini = "[Addenda_Nestle]\r\nEncabezado_PoNumber=PO-4500\r\nEnvio_Calle=Reforma\r\n"
                          "[Addenda_Nestle_Concepto1]\r\nPoLineNumber=10\r\nCodigo=C-1\r\n";
  for (auto _ : state) benchmark::DoNotOptimize(cfdi::addenda::AddendasFromIni(Text(), ini, 46000));
}
BENCHMARK(AddendasNestle);

// No concept section at all: the lines per concept have to be made without any INI detail of their
// own. AddendasSorianaRemision is set up the same way.
void AddendasMabe(benchmark::State& state) {
  constexpr const char* ini =
      "[Addenda_Mabe]\r\nOrdenCompra=OC-7788\r\nSemana=S-12\r\nMoneda_TipoMoneda=MXN\r\nProveedor_Codigo=PRV-01\r\n"
      "Entrega_PlantaEntrega=P-22\r\nEntrega_Calle=Av. Juárez\r\n";
  for (auto _ : state) benchmark::DoNotOptimize(cfdi::addenda::AddendasFromIni(Text(), ini, 46000));
}
BENCHMARK(AddendasMabe);

void AddendasSorianaRemision(benchmark::State& state) {
  constexpr const char* ini =
      "[Addenda_SorianaRemision]\r\nDSCargaRemisionProv_Remision_Proveedor=12345\r\n"
      "DSCargaRemisionProv_Remision_Tienda=T-44\r\nDSCargaRemisionProv_Pedido_FolioPedido=PED-77\r\n";
  for (auto _ : state) benchmark::DoNotOptimize(cfdi::addenda::AddendasFromIni(Text(), ini, 46000));
}
BENCHMARK(AddendasSorianaRemision);

// Like Lowes and Nestle, general keys plus a section for concept 1 only.
void AddendasColgate(benchmark::State& state) {
  constexpr const char* ini =
      "[Addenda_Colgate]\r\nDeliveryNote_ReferenceIdentification_2_Text=DN-100\r\nBuyer_GLN=7504000000001\r\n"
      "Seller_GLN=7504000000002\r\nCurrency_CurrencyISOCode=MXN\r\n[Addenda_Colgate_Concepto1]\r\n"
      "TradeItemIdentification_Gtin=7501000000011\r\n";
  for (auto _ : state) benchmark::DoNotOptimize(cfdi::addenda::AddendasFromIni(Text(), ini, 46000));
}
BENCHMARK(AddendasColgate);

// The keys here join their parts with hyphens, where the other receivers' keys use underscores;
// the section names keep the underscore.
void AddendasHomeDepot(benchmark::State& state) {
  constexpr const char* ini =
      "[Addenda_HomeDepot]\r\nPedido-Numero=PO-88\r\nComprador-GLN=0007504000001\r\nProveedor-GLN=0007504000002\r\n"
      "Moneda=MXN\r\n[Addenda_HomeDepot_Concepto1]\r\nSKU-HomeDepot=1000000001\r\nCantidad-Paleta=2\r\n";
  for (auto _ : state) benchmark::DoNotOptimize(cfdi::addenda::AddendasFromIni(Text(), ini, 46000));
}
BENCHMARK(AddendasHomeDepot);

// The count comes from the Arg values of the registration, so one function serves several step
// counts.
void DomRoundTrips(benchmark::State& state) {
  for (auto _ : state)
    for (int64_t i = 0; i < state.range(0); ++i)
      benchmark::DoNotOptimize(xml::LoadXMLDocument(Text())->DocumentElement()->XML());
}
// Registers two rows, reported as DomRoundTrips/1 and DomRoundTrips/4. A new addenda benchmark
// with another number of steps needs its own Arg here.
BENCHMARK(DomRoundTrips)->Arg(1)->Arg(4);

}  // namespace
