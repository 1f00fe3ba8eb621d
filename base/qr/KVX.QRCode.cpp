/*
 * Renders a bar's text into a bitmap and hands it out as file bytes or through a stream. Both
 * stream methods build the complete file before WriteAndRewind runs, so a symbol that cannot be
 * built raises before the stream is touched.
 */
#include "base/qr/KVX.QRCode.h"

#include <memory>

#include "base/qr/QRCode.h"
#include "platform/Graphics.h"

namespace kvx {

namespace {

std::unique_ptr<platform::TBitmap> Picture(const TQRCodebar& bar) {
  qrcode::TQRCode painter;
  auto bitmap = std::make_unique<platform::TBitmap>(bar.Width, bar.Height);
  painter.Width = bar.Width;
  painter.Height = bar.Height;
  painter.marginPixels = bar.MarginPixels;
  painter.code = bar.Code;
  // Width and Height must be set before this call, because the painter stretches the symbol to
  // them.
  painter.paintBarcodeAutoSize(&bitmap->Canvas());
  return bitmap;
}

void WriteAndRewind(platform::TStream& stream, const std::string& bytes) {
  stream.WriteBytes(bytes);
  stream.SetPosition(0);
}

}  // namespace

std::string TQRCodebar::BitmapBytes() const { return Picture(*this)->SaveToBmp(); }

std::string TQRCodebar::PngBytes() const { return Picture(*this)->SaveToPng(); }

void TQRCodebar::GetBitmapStream(platform::TStream& ABmpStream) const { WriteAndRewind(ABmpStream, BitmapBytes()); }

void TQRCodebar::GetPngStream(platform::TStream& APngStream) const { WriteAndRewind(APngStream, PngBytes()); }

}  // namespace kvx
