// The original string of a 50-concept CFDI 3.3, against libxslt applying the
// tax authority's transform (cadenaoriginal_3_3.xslt, compiled once outside
// the timing) to the same text in the same run.
//
// Pairs to compare: FromText (parse + string) with Libxslt_FromText (parse +
// transform), and FromBoundDocument with Libxslt_FromParsedDocument.
// Needs the tax authority's files (ZZZ_SAT_DIR, as for the tests); without
// them the libxslt benchmarks report an error and are skipped.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <string>

#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalCFDI33.h"
#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "support/TestEnv.h"

namespace {

namespace c33 = cfdi::Standard::cfdv33_DataBinding;

// Times two ways of making the original string from one generated document: the project's own
// function over the bound document, and libxslt running the stylesheet. Text keeps the document
// and Stylesheet the compiled transform, each made once and shared, so both sides work on
// identical bytes. The FromText runs parse inside the loop, and the other two parse once before
// it. BM_Libxslt_FromText also compares both strings before it measures, so a difference in
// content shows as an error and not as a time.
std::string Cfdi50() {
  std::string conceptos;
  for (int i = 0; i < 50; ++i) {
    std::string n = std::to_string(i + 1);
    // The double space and the escaped ampersand in Descripcion give both sides whitespace and an
    // entity to deal with, and the comparison in BM_Libxslt_FromText covers them.
    conceptos += R"(<cfdi:Concepto ClaveProdServ="01010101" NoIdentificacion="ART-)" + n +
                 R"(" Cantidad="2" ClaveUnidad="H87" Unidad="Pieza" Descripcion="Artículo  número )" + n +
                 R"( &amp; accesorios" ValorUnitario="50.00" Importe="100.00"><cfdi:Impuestos><cfdi:Traslados>)"
                 R"(<cfdi:Traslado Base="100.00" Impuesto="002" TipoFactor="Tasa" TasaOCuota="0.160000" Importe="16.00"/>)"
                 R"(</cfdi:Traslados><cfdi:Retenciones><cfdi:Retencion Base="100.00" Impuesto="001" TipoFactor="Tasa" )"
                 R"(TasaOCuota="0.100000" Importe="10.00"/></cfdi:Retenciones></cfdi:Impuestos></cfdi:Concepto>)";
  }
  // The totals follow from the 50 concepts: 50 x 100.00 = 5000.00, plus 50 x 16.00 = 800.00
  // transferred, less 50 x 10.00 = 500.00 withheld, gives 5300.00. Change them along with the loop
  // count. Sello and Certificado are filler that only gives the attributes a realistic length.
  return R"(<?xml version="1.0" encoding="UTF-8"?><cfdi:Comprobante xmlns:cfdi="http://www.sat.gob.mx/cfd/3" )"
         R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" Version="3.3" Serie="A" Folio="1001" )"
         R"(Fecha="2026-12-01T10:20:30" Sello=")" + std::string(344, 'S') +
         R"(" FormaPago="01" NoCertificado="30001000000400002434" Certificado=")" + std::string(1800, 'C') +
         R"(" SubTotal="5000.00" Moneda="MXN" Total="5300.00" TipoDeComprobante="I" MetodoPago="PUE" )"
         R"(LugarExpedicion="45079"><cfdi:Emisor Rfc="EKU9003173C9" Nombre="ESCUELA KEMPER URGATE" RegimenFiscal="601"/>)"
         R"(<cfdi:Receptor Rfc="XAXX010101000" UsoCFDI="G03"/><cfdi:Conceptos>)" +
         conceptos +
         R"(</cfdi:Conceptos><cfdi:Impuestos TotalImpuestosRetenidos="500.00" TotalImpuestosTrasladados="800.00">)"
         R"(<cfdi:Retenciones><cfdi:Retencion Impuesto="001" Importe="500.00"/></cfdi:Retenciones><cfdi:Traslados>)"
         R"(<cfdi:Traslado Impuesto="002" TipoFactor="Tasa" TasaOCuota="0.160000" Importe="800.00"/>)"
         R"(</cfdi:Traslados></cfdi:Impuestos></cfdi:Comprobante>)";
}

const std::string& Text() {
  static const std::string text = Cfdi50();
  return text;
}

// The transform in the tax authority's files; "" when they are missing.
std::string XsltPath() {
  const std::string sat = zzz::test::SatDir();
  if (sat.empty()) return {};
  return sat + "/sitio_internet/cfd/3/cadenaoriginal_3_3/cadenaoriginal_3_3.xslt";
}

// Has the variadic signature that libxslt requires of a message handler, and drops whatever it
// gets.
void Quiet(void*, const char*, ...) {}

xsltStylesheetPtr Stylesheet() {
  // The static also keeps a null result, so a missing or unreadable transform is not tried again.
  // Callers must test for null.
  static xsltStylesheetPtr sheet = [] {
    std::string path = XsltPath();
    xsltStylesheetPtr s = nullptr;
    if (!path.empty()) {
      // This sets a handler for the whole process and it is not put back, so later libxslt
      // messages sent through it are silenced as well.
      xsltSetGenericErrorFunc(nullptr, &Quiet);  // the XSLT 1.1 warning
      s = xsltParseStylesheetFile(reinterpret_cast<const xmlChar*>(path.c_str()));
    }
    return s;
  }();
  return sheet;
}

// Applies the sheet without parameters and serialises the result as the sheet's output settings
// ask. The result tree and the buffer belong to this function and are freed here, while doc stays
// the caller's.
std::string Transform(xsltStylesheetPtr sheet, xmlDocPtr doc) {
  xmlDocPtr out = xsltApplyStylesheet(sheet, doc, nullptr);
  xmlChar* buffer = nullptr;
  int size = 0;
  xsltSaveResultToString(&buffer, &size, out, sheet);
  // The length comes from libxslt, and the bytes are copied before the buffer is freed.
  std::string result(reinterpret_cast<char*>(buffer), size);
  xmlFree(buffer);
  xmlFreeDoc(out);
  return result;
}

void BM_CadenaOriginalCFDI33_FromText(benchmark::State& state) {
  for (auto _ : state) {
    // Loading and binding happen in each iteration, to match the parse in BM_Libxslt_FromText.
    auto root = c33::GetComprobante33(xml::LoadXMLDocument(Text()));
    benchmark::DoNotOptimize(cfdi::sellado::CadenaOriginalCFDI33(root));
  }
}
BENCHMARK(BM_CadenaOriginalCFDI33_FromText);

void BM_CadenaOriginalCFDI33_FromBoundDocument(benchmark::State& state) {
  // Bound once before the loop, so only the making of the string is timed.
  auto root = c33::GetComprobante33(xml::LoadXMLDocument(Text()));
  for (auto _ : state) benchmark::DoNotOptimize(cfdi::sellado::CadenaOriginalCFDI33(root));
}
BENCHMARK(BM_CadenaOriginalCFDI33_FromBoundDocument);

void BM_Libxslt_FromText(benchmark::State& state) {
  xsltStylesheetPtr sheet = Stylesheet();
  if (!sheet) return state.SkipWithError("the tax authority's transform is missing (ZZZ_SAT_DIR)");
  // Same result, checked once outside the timing.
  auto root = c33::GetComprobante33(xml::LoadXMLDocument(Text()));
  xmlDocPtr check = xmlReadMemory(Text().data(), static_cast<int>(Text().size()), "cfdi.xml", nullptr, 0);
  // There is no return here, so that check is still freed below. Once an error is set, the range
  // loop runs no iterations.
  if (Transform(sheet, check) != cfdi::sellado::CadenaOriginalCFDI33(root))
    state.SkipWithError("the strings differ");
  xmlFreeDoc(check);
  for (auto _ : state) {
    // Reading and freeing the tree are both timed. The file name only labels the document in
    // messages, as the bytes come from memory.
    xmlDocPtr doc = xmlReadMemory(Text().data(), static_cast<int>(Text().size()), "cfdi.xml", nullptr, 0);
    benchmark::DoNotOptimize(Transform(sheet, doc));
    xmlFreeDoc(doc);
  }
}
BENCHMARK(BM_Libxslt_FromText);

void BM_Libxslt_FromParsedDocument(benchmark::State& state) {
  xsltStylesheetPtr sheet = Stylesheet();
  if (!sheet) return state.SkipWithError("the tax authority's transform is missing (ZZZ_SAT_DIR)");
  // One tree serves all iterations, which works because Transform frees only its own result. It is
  // released after the loop.
  xmlDocPtr doc = xmlReadMemory(Text().data(), static_cast<int>(Text().size()), "cfdi.xml", nullptr, 0);
  for (auto _ : state) benchmark::DoNotOptimize(Transform(sheet, doc));
  xmlFreeDoc(doc);
}
BENCHMARK(BM_Libxslt_FromParsedDocument);

}  // namespace
