// Parse and write of a 50-concept CFDI 3.3 through the XML DOM, against
// libxml2's parse and serialise of the same text in the same run. And the
// collections' growth: an INI text of 500, 5,000 and 20,000 concepts made
// into a CFDI 3.3 document (adding items), and the document's concepts read
// back by index; the time per concept ("per_concept") should stay flat from
// the smallest to the largest.
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <string>

#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "cfdi/standard/cfdi.Standard.Ini2Xml33.h"
#include "support/CfdiDocuments.h"

namespace {

namespace c33 = cfdi::Standard::cfdv33_DataBinding;

// Times the XML classes in two ways. A CFDI text is built through the data binding and given to
// both the DOM and libxml2, which parse it and write it out again; the text is made once, on the
// first call, and kept in a static, so both get the same bytes and building it is not timed. The
// other pair takes a concept count as its argument, prepares its input before the loop and reports
// through PerConcept, so that the sizes can be compared.
const std::string& Cfdi50() {
  static const std::string text = [] {
    auto root = c33::GetComprobante33(xml::LoadXMLDocument(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" "
        "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
        "xsi:schemaLocation=\"http://www.sat.gob.mx/cfd/3 http://www.sat.gob.mx/sitio_internet/cfd/3/cfdv33.xsd\"/>"));
    root->SetVersion("3.3");
    root->SetSerie("A");
    root->SetFolio("1001");
    root->SetFecha("2026-12-01T10:20:30");
    root->SetSello(std::string(344, 'S'));
    root->SetFormaPago("01");
    root->SetNoCertificado("30001000000400002434");
    root->SetCertificado(std::string(1800, 'C'));
    // The totals are typed in and must follow the loop's count: 50 concepts of 100.00 make
    // 5000.00, their taxes of 16.00 make 800.00, and the total is 5800.00.
    root->SetSubTotal("5000.00");
    root->SetMoneda("MXN");
    root->SetTotal("5800.00");
    root->SetTipoDeComprobante("I");
    root->SetMetodoPago("PUE");
    root->SetLugarExpedicion("45079");
    root->Emisor()->SetRfc("EKU9003173C9");
    root->Emisor()->SetNombre("ESCUELA KEMPER URGATE & HIJOS");
    root->Emisor()->SetRegimenFiscal("601");
    root->Receptor()->SetRfc("XAXX010101000");
    root->Receptor()->SetUsoCFDI("G03");
    auto conceptos = root->Conceptos();
    for (int i = 0; i < 50; ++i) {
      auto c = conceptos->Add();
      c->SetClaveProdServ("01010101");
      c->SetNoIdentificacion("SKU-" + std::to_string(i));
      c->SetCantidad("1");
      c->SetClaveUnidad("H87");
      // The literal is split after \xAD because the c of "culo" is a hex digit and would be read
      // as part of the escape. Characters such as < make the writer escape and the parser restore
      // them.
      c->SetDescripcion("Art\xC3\xAD" "culo \"n\xC3\xBAmero\" " + std::to_string(i) + " <caja>");
      c->SetValorUnitario("100.00");
      c->SetImporte("100.00");
      auto t = c->Impuestos()->Traslados()->Add();
      t->SetBase("100.00");
      t->SetImpuesto("002");
      t->SetTipoFactor("Tasa");
      t->SetTasaOCuota("0.160000");
      t->SetImporte("16.00");
    }
    auto tr = root->Impuestos()->Traslados()->Add();
    tr->SetImpuesto("002");
    tr->SetTipoFactor("Tasa");
    tr->SetTasaOCuota("0.160000");
    tr->SetImporte("800.00");
    root->Impuestos()->SetTotalImpuestosTrasladados("800.00");
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + root->XML();
  }();
  return text;
}

void BM_XmlDomParseWrite(benchmark::State& state) {
  const std::string& text = Cfdi50();
  for (auto _ : state) {
    auto doc = xml::LoadXMLDocument(text);
    std::string out = doc->XML();
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_XmlDomParseWrite);

void BM_Libxml2ParseSerialise(benchmark::State& state) {
  const std::string& text = Cfdi50();
  for (auto _ : state) {
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                  XML_PARSE_NOBLANKS | XML_PARSE_NONET);
    xmlChar* out = nullptr;
    int size = 0;
    // libxml2 allocates the output buffer here, so it has to be released with xmlFree, apart from
    // the document, in every pass.
    xmlDocDumpMemory(doc, &out, &size);
    benchmark::DoNotOptimize(out);
    xmlFree(out);
    xmlFreeDoc(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Libxml2ParseSerialise);

void PerConcept(benchmark::State& state, int n) {
  // The rate is n times the iterations over the time, and kInvert turns it into seconds per
  // concept: 500 concepts in 10 ms give 20 microseconds.
  state.counters["per_concept"] =
      benchmark::Counter(n, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Ini2Xml33Concepts(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string ini = zzz::test::ConceptsIni33(n);
  for (auto _ : state) benchmark::DoNotOptimize(cfdi::standard::Ini2Xml33(ini, 2));
  PerConcept(state, n);
}
BENCHMARK(BM_Ini2Xml33Concepts)->Arg(500)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

// Count read once, then the items by index.
void BM_WalkConcepts(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string xml = cfdi::standard::Ini2Xml33(zzz::test::ConceptsIni33(n), 2);
  for (auto _ : state) {
    // Loading is inside the timed loop, so the figure covers parsing as well as the walk. If each
    // index look-up scanned from the start, the walk's cost per concept would grow about 40 times
    // from 500 to 20,000.
    auto root = c33::GetComprobante33(xml::LoadXMLDocument(xml));
    auto conceptos = root->Conceptos();
    const int count = conceptos->Count();
    for (int i = 0; i < count; ++i) benchmark::DoNotOptimize(conceptos->Concepto(i)->Importe());
  }
  PerConcept(state, n);
}
BENCHMARK(BM_WalkConcepts)->Arg(500)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
