// The verification QR code of a printed CFDI 3.3: encoding alone, and
// encoding with the 200 x 200 picture as BMP (what the printed document
// takes) and as PNG.
#include <benchmark/benchmark.h>

#include "base/qr/KVX.QRCode.h"
#include "base/qr/QRCode.h"

namespace {

const std::string kCfdiText =
    "https://verificacfdi.facturaelectronica.sat.gob.mx/default.aspx?id=5803EB8D-81CD-4557-8719-26632D2FA434"
    "&re=XOCD720319T86&rr=CARR861127SB0&tt=14300.5&fe=rH8/bw==";

void BM_CfdiSymbol(benchmark::State& state) {
  qrcode::TQRCode qr;
  qr.code = kCfdiText;
  for (auto _ : state) {
    qr.buildSymbol();
    benchmark::DoNotOptimize(qr.bitmap());
  }
}
BENCHMARK(BM_CfdiSymbol);

kvx::TQRCodebar PrintedBar() {
  kvx::TQRCodebar bar;
  bar.Width = bar.Height = 200;
  bar.MarginPixels = 0;
  bar.Code = kCfdiText;
  return bar;
}

void BM_CfdiPictureBmp(benchmark::State& state) {
  const kvx::TQRCodebar bar = PrintedBar();
  for (auto _ : state) benchmark::DoNotOptimize(bar.BitmapBytes());
}
BENCHMARK(BM_CfdiPictureBmp);

void BM_CfdiPicturePng(benchmark::State& state) {
  const kvx::TQRCodebar bar = PrintedBar();
  for (auto _ : state) benchmark::DoNotOptimize(bar.PngBytes());
}
BENCHMARK(BM_CfdiPicturePng);

}  // namespace
