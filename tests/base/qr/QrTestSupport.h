// Shared by the QR-code tests: painting a symbol with a quiet zone, reading
// the BMP files the picture writes, and decoding pictures with zbarimg and
// sizing symbols with qrencode, the two outside references.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/qr/QRCode.h"
#include "platform/Graphics.h"
#include "support/TestEnv.h"

namespace qrtest {

// The symbol of `qr` painted `moduleWidth` pixels a module with a quiet zone
// of four modules, as PNG bytes (the control is sized to the picture). Builds
// the symbol; a build failure propagates.
inline std::string PaintWithQuietZone(qrcode::TQRCode& qr, int moduleWidth = 2) {
  qr.buildSymbol();
  const int side = qr.bitmap()->getMaxX() * moduleWidth + 8 * moduleWidth;
  platform::TBitmap picture(side, side);
  qr.moduleWidth = moduleWidth;
  qr.marginPixels = 4 * moduleWidth;
  qr.offsetX = qr.offsetY = 0;
  qr.Width = qr.Height = side;
  qr.paintBarcode(&picture.Canvas());
  return picture.SaveToPng();
}

// An 8-bit indexed, bottom-up BMP file as the picture writes it; nullopt
// when the bytes are not such a file.
struct BmpImage {
  int width = 0, height = 0;
  std::vector<platform::TColor> pixels;  // row-major from the top
  platform::TColor at(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

inline uint32_t Le32(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1]) << 8 | static_cast<uint8_t>(b[at + 2]) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24;
}

inline std::optional<BmpImage> ReadBmp(const std::string& b) {
  if (b.size() < 54 || b.compare(0, 2, "BM") != 0 || Le32(b, 2) != b.size() || Le32(b, 14) != 40) return std::nullopt;
  BmpImage img;
  img.width = static_cast<int>(Le32(b, 18));
  img.height = static_cast<int>(Le32(b, 22));
  const uint32_t bpp = static_cast<uint8_t>(b[28]) | static_cast<uint8_t>(b[29]) << 8;
  const uint32_t offset = Le32(b, 10), colours = Le32(b, 46);
  const size_t stride = (static_cast<size_t>(img.width) + 3) & ~size_t{3};
  if (bpp != 8 || Le32(b, 30) != 0 || colours == 0 || colours > 256 || offset != 54 + 4 * colours ||
      offset + stride * img.height != b.size())
    return std::nullopt;
  std::vector<platform::TColor> palette;
  for (uint32_t i = 0; i < colours; ++i) {
    const size_t p = 54 + 4 * i;
    palette.push_back(static_cast<uint8_t>(b[p + 2]) | static_cast<uint8_t>(b[p + 1]) << 8 |
                      static_cast<uint32_t>(static_cast<uint8_t>(b[p])) << 16);
  }
  img.pixels.resize(static_cast<size_t>(img.width) * img.height);
  for (int y = 0; y < img.height; ++y) {
    const size_t row = offset + stride * (img.height - 1 - y);
    for (int x = 0; x < img.width; ++x) {
      const uint8_t index = static_cast<uint8_t>(b[row + x]);
      if (index >= colours) return std::nullopt;
      img.pixels[static_cast<size_t>(y) * img.width + x] = palette[index];
    }
  }
  return img;
}

// A BMP picture with a white border of `border` pixels around it, as PNG
// bytes: the picture has no quiet zone of its own.
inline std::string PadWithWhite(const BmpImage& img, int border) {
  platform::TBitmap out(img.width + 2 * border, img.height + 2 * border);
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) out.SetPixel(x + border, y + border, img.at(x, y));
  return out.SaveToPng();
}

// Reads a PNG file as the picture writes it (indexed colour, unfiltered
// rows) with python3's zlib, checking every chunk's CRC, and writes it as a
// grey PGM file with a white border of `border` pixels; false when the PNG
// does not read.
inline bool PngToPaddedPgm(const std::string& pngFile, const std::string& pgmFile, int border) {
  static const char* const kScript = R"PY(
import struct, sys, zlib
data = open(sys.argv[1], 'rb').read()
assert data[:8] == b'\x89PNG\r\n\x1a\n'
pos, idat, plte = 8, b'', None
while pos < len(data):
    n, = struct.unpack('>I', data[pos:pos + 4])
    kind, body = data[pos + 4:pos + 8], data[pos + 8:pos + 8 + n]
    assert zlib.crc32(kind + body) == struct.unpack('>I', data[pos + 8 + n:pos + 12 + n])[0]
    if kind == b'IHDR':
        w, h, depth, colour = struct.unpack('>IIBB', body[:10])
        assert depth == 8 and colour == 3
    elif kind == b'PLTE':
        plte = body
    elif kind == b'IDAT':
        idat += body
    pos += 12 + n
raw, b = zlib.decompress(idat), int(sys.argv[3])
out = bytearray(b'\xff') * ((w + 2 * b) * (h + 2 * b))
for y in range(h):
    row = raw[y * (w + 1):(y + 1) * (w + 1)]
    assert row[0] == 0
    for x in range(w):
        out[(y + b) * (w + 2 * b) + x + b] = plte[3 * row[1 + x]]
open(sys.argv[2], 'wb').write(b'P5 %d %d 255\n' % (w + 2 * b, h + 2 * b) + bytes(out))
)PY";
  return zzz::test::RunCommand({"python3", "-c", kScript, pngFile, pgmFile, std::to_string(border)}).status == 0;
}

inline std::string Base64Decode(const std::string& in) {
  static const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  int acc = 0, bits = 0;
  for (char c : in) {
    size_t v = kAlphabet.find(c);
    if (v == std::string::npos) continue;
    acc = (acc << 6) | static_cast<int>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  return out;
}

// Decodes every file with one zbarimg run; per file, the texts of the symbols
// found, in zbar's order. For ASCII texts only: zbar's XML output mangles
// the bytes above 127 of the texts it prints in Base64.
inline std::vector<std::vector<std::string>> DecodeTexts(const std::vector<std::string>& files) {
  std::vector<std::string> argv = {"zbarimg", "--xml", "-q"};
  argv.insert(argv.end(), files.begin(), files.end());
  const std::string xml = zzz::test::RunCommand(argv).out;
  std::vector<std::vector<std::string>> result(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    size_t at = xml.find("<source href='" + files[i] + "'>");
    if (at == std::string::npos) continue;
    const size_t end = xml.find("</source>", at);
    for (;;) {
      at = xml.find("<data", at);
      if (at == std::string::npos || at > end) break;
      const size_t open = xml.find("<![CDATA[", at), close = xml.find("]]></data>", at);
      std::string text = xml.substr(open + 9, close - open - 9);
      if (xml.compare(at, 21, "<data format='base64'") == 0) text = Base64Decode(text);
      result[i].push_back(text);
      at = close;
    }
  }
  return result;
}

// The text of the one symbol in `file` as zbarimg prints it (UTF-8 after
// its character-set handling); nullopt when none was found.
inline std::optional<std::string> DecodeText(const std::string& file) {
  zzz::test::CommandResult r = zzz::test::RunCommand({"zbarimg", "--raw", "-q", file});
  if (r.status != 0 || r.out.empty() || r.out.back() != '\n') return std::nullopt;
  r.out.pop_back();
  return r.out;
}

// The bytes of the one symbol in `file`, undecoded (zbar's binary output:
// byte segments as written, Kanji as Shift JIS); nullopt when none was found.
inline std::optional<std::string> DecodeBytes(const std::string& file) {
  zzz::test::CommandResult r = zzz::test::RunCommand({"zbarimg", "-Sbinary", "--raw", "-q", file});
  if (r.status != 0) return std::nullopt;
  return r.out;
}

// qrencode's modules per side for `input` at `level` ("L", "M", "Q", "H"),
// at least `minVersion`; 0 when it fails. `kanji` reads the input as Shift JIS.
inline int QrencodeModules(const std::string& input, const std::string& level, int minVersion = 0,
                           bool kanji = false) {
  std::vector<std::string> argv = {"qrencode", "-t", "ASCII", "-m", "0", "-l", level, "-o", "-"};
  if (minVersion > 0) argv.insert(argv.end(), {"-v", std::to_string(minVersion)});
  if (kanji) argv.push_back("-k");
  zzz::test::CommandResult r = zzz::test::RunCommand(argv, input);
  if (r.status != 0) return 0;
  int lines = 0;
  for (char c : r.out) lines += c == '\n';
  return lines;
}

}  // namespace qrtest
