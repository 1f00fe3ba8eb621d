// The QR encoder on any text, in every mode and level the first two bytes
// choose: a symbol or EQRCodeError, nothing else; the printed picture of a
// text as the documents print it.
#include "FuzzInput.h"
#include "base/qr/KVX.QRCode.h"
#include "base/qr/QRCode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  qrcode::TQRCode qr;
  qr.encoding = static_cast<qrcode::TQRCodeEncoding>(data[0] % 5);
  qr.correctionLevel = static_cast<qrcode::TQRCodeECLevel>(data[1] % 4);
  qr.processTilde = (data[0] & 0x80) != 0;
  qr.code = std::string(zzz::fuzz::Text(data + 2, size - 2));
  try {
    qr.buildSymbol();
    if (qr.bitmap() == nullptr) zzz::fuzz::Broken();
  } catch (const qrcode::EQRCodeError&) {
    if (qr.bitmap() != nullptr) zzz::fuzz::Broken();
  }
  kvx::TQRCodebar bar;
  bar.Code = qr.code;
  try {
    bar.PngBytes();
  } catch (const qrcode::EQRCodeError&) {
  }
  return 0;
}
