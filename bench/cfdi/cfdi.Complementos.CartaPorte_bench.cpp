// A CFDI INI text of 1,000 concepts made into a sealed CFDI 3.3 (XML,
// complements, original string, RSA-2048 SHA-256 seal, placeholders
// replaced) with a Carta Porte 2.0 of 100, 1,000 and 2,000 goods (each with a
// customs document, two quantities transported and a detail), against the
// same build of the same 1,000 concepts without complement, in the same run.
// Compare the times: the 1,000-goods build against the bare one, and the time
// each good adds ((with - without) / goods) across the three sizes.
// The test CSD is read from the tax authority's files (ZZZ_SAT_DIR).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "base/KVX.Strings.h"
#include "cfdi/KVX.CfdiIni.h"
#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "cfdi/complementos/cfdi.Complementos.Main.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalCFDI33.h"
#include "cfdi/sellado/cfdi.Sellado.SealingKey.h"
#include "cfdi/standard/cfdi.Standard.Ini2Xml33.h"
#include "platform/Crypto.h"
#include "support/CfdiDocuments.h"
#include "support/TestEnv.h"

namespace {

using kvx::ReplaceAll;
namespace c33 = cfdi::Standard::cfdv33_DataBinding;
constexpr int kConcepts = 1000;

// The Carta Porte sections of a road move with `goods` goods.
std::string CartaPorteIni(int goods) {
  std::string s =
      "[CartaPorte]\r\nTranspInternac=No\r\nTotalDistRec=120.5\r\n"
      "[CartaPorte_Ubicaciones_Ubicacion1]\r\nTipoUbicacion=Origen\r\nIDUbicacion=OR000001\r\n"
      "RFCRemitenteDestinatario=EKU9003173C9\r\nFechaHoraSalidaLlegada=2024-05-01T08:00:00\r\n"
      "[CartaPorte_Ubicaciones_Ubicacion1_Domicilio]\r\nEstado=JAL\r\nPais=MEX\r\nCodigoPostal=44100\r\n"
      "[CartaPorte_Ubicaciones_Ubicacion2]\r\nTipoUbicacion=Destino\r\nIDUbicacion=DE000002\r\n"
      "RFCRemitenteDestinatario=URE180429TM6\r\nFechaHoraSalidaLlegada=2024-05-01T12:00:00\r\n"
      "DistanciaRecorrida=120.5\r\n"
      "[CartaPorte_Mercancias]\r\nPesoBrutoTotal=" + std::to_string(goods * 11) + ".000\r\nUnidadPeso=KGM\r\n"
      "NumTotalMercancias=" + std::to_string(goods) + "\r\n";
  for (int n = 1; n <= goods; ++n) {
    const std::string m = "[CartaPorte_Mercancias_Mercancia" + std::to_string(n);
    s += m + "]\r\nBienesTransp=43211503\r\nDescripcion=Computadora portátil " + std::to_string(n) +
         "\r\nCantidad=10\r\nClaveUnidad=H87\r\nPesoEnKg=10.000\r\n" + m +
         "_Pedimento1]\r\nPedimento=21  47  3807  8003832\r\n" + m +
         "_CantidadTransporta1]\r\nCantidad=6\r\nIDOrigen=OR000001\r\nIDDestino=DE000002\r\n" + m +
         "_CantidadTransporta2]\r\nCantidad=4\r\nIDOrigen=OR000001\r\nIDDestino=DE000002\r\n" + m +
         "_DetalleMercancia]\r\nUnidadPeso=KGM\r\nPesoBruto=11.000\r\nPesoNeto=10.000\r\nPesoTara=1.000\r\n"
         "NumPiezas=10\r\n";
  }
  return s;
}

struct Inputs {
  std::string certificado, no_certificado = "30001000000500003416";
  std::unique_ptr<cfdi::sellado::TSealingKey> key;
  std::string concepts;  // the 1,000 concepts' INI text
  bool ok = false;
};

const Inputs& Data() {
  static const Inputs in = [] {
    Inputs d;
    const std::string sat = zzz::test::SatDir();
    if (sat.empty()) return d;
    const std::string dir = sat + "/csd-test/";
    d.certificado = platform::Base64Encode(zzz::test::ReadFile(dir + "EKU9003173C9.cer"));
    const std::string llave = platform::PrivateKeyToXml(zzz::test::ReadFile(dir + "EKU9003173C9.key"), "12345678a");
    d.key = std::make_unique<cfdi::sellado::TSealingKey>(d.certificado, platform::Base64Encode(llave));
    d.concepts = zzz::test::ConceptsIni33(kConcepts);
    d.ok = true;
    return d;
  }();
  return in;
}

// What the emission does before stamping: the INI text read once for the
// document and its complements.
std::string Sealed(const Inputs& d, const std::string& ini) {
  kvx::TCfdiIni parsed(ini);
  std::string xml = cfdi::complementos::InsertComplementsIntoXml(cfdi::standard::Ini2Xml33Comprobante(parsed, 2), parsed);
  const std::string cadena = ReplaceAll(
      cfdi::sellado::CadenaOriginalCFDI33(c33::GetComprobante33(xml::LoadXMLDocument(xml))), "**¡NoCertificado!**",
      d.no_certificado);
  const std::string sello = d.key->Seal(cadena, "SHA-256", false);
  return ReplaceAll(xml, {{"**¡Sello!**", sello},
                          {"**¡NoCertificado!**", d.no_certificado},
                          {"**¡Certificado!**", d.certificado}});
}

void BM_Concepts1000_SealedCfdi33WithCartaPorte(benchmark::State& state) {
  const Inputs& d = Data();
  if (!d.ok) return state.SkipWithError("the tax authority's files are missing (ZZZ_SAT_DIR)");
  const int goods = static_cast<int>(state.range(0));
  const std::string ini = d.concepts + CartaPorteIni(goods);
  if (Sealed(d, ini).find("**¡ERROR!**") != std::string::npos) return state.SkipWithError("an error mark");
  for (auto _ : state) benchmark::DoNotOptimize(Sealed(d, ini));
  state.counters["goods"] = goods;
}
BENCHMARK(BM_Concepts1000_SealedCfdi33WithCartaPorte)->Arg(100)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);

// The reference: the same 1,000 concepts, no complement.
void BM_Concepts1000_SealedCfdi33(benchmark::State& state) {
  const Inputs& d = Data();
  if (!d.ok) return state.SkipWithError("the tax authority's files are missing (ZZZ_SAT_DIR)");
  for (auto _ : state) benchmark::DoNotOptimize(Sealed(d, d.concepts));
}
BENCHMARK(BM_Concepts1000_SealedCfdi33)->Unit(benchmark::kMillisecond);

}  // namespace
