// The QR-code picture of the printed documents: a text drawn as a QR Code
// symbol fitted into a Width x Height bitmap and written as a Windows bitmap
// (BMP) file, or as a PNG file of the same picture.
//
// The symbol is built with the encoder's defaults (automatic mode and
// version, level L) and painted four pixels a module with MarginPixels of
// blank border, then stretched to the bitmap's size. With the printed
// documents' settings (200 x 200, MarginPixels 0) the picture is the symbol
// alone, black on white, edge to edge: it carries no quiet zone of its own,
// the document's white around it serves as one.
//
// Thread safety: an object belongs to one thread at a time; each call uses
// only its own painter and bitmap.
#pragma once

#include <string>

#include "platform/Streams.h"

namespace kvx {

class TQRCodebar {
 public:
  int Height = 100;
  int Width = 100;
  int MarginPixels = 0;
  std::string Code;

  // Writes the BMP file of Code's picture at the stream's position, then
  // sets the position to 0. When the symbol cannot be built (a text too long
  // for version 39 at level L, a character outside Latin-1) raises
  // qrcode::EQRCodeError and leaves the stream as it was; a stream that
  // refuses the bytes raises its own error.
  void GetBitmapStream(platform::TStream& ABmpStream) const;

  // The same picture as a PNG file, written and rewound the same way.
  void GetPngStream(platform::TStream& APngStream) const;

  // The BMP and PNG file bytes themselves (same failures).
  std::string BitmapBytes() const;
  std::string PngBytes() const;
};

}  // namespace kvx
