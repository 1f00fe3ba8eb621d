/*
 * Draws on palette-indexed bitmaps and encodes them as BMP or PNG bytes in memory. TCanvas holds
 * no pixels: it writes into the TBitmap that owns it, clipping first and turning colours into
 * indices through PaletteIndex, which adds a colour when it is new. Index 0 is white from the
 * start, so zeroed pixels are white. The two save methods only read the palette and pixels, and
 * build their output with the little-endian helpers for BMP and the big-endian ones for PNG.
 */
#include "platform/Graphics.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "core/KVX.Error.h"

namespace platform {

namespace {

// With both sides at this limit the BMP image takes 900,000,000 bytes, which still fits the 32-bit
// sizes SaveToBmp computes.
constexpr int kMaxSide = 30000;

void PutLe16(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
}
// Low half first: 62 is written as 3E 00 00 00.
void PutLe32(std::string& out, uint32_t v) {
  PutLe16(out, v & 0xFFFF);
  PutLe16(out, v >> 16);
}
void PutBe32(std::string& out, uint32_t v) {
  out.push_back(static_cast<char>((v >> 24) & 0xFF));
  out.push_back(static_cast<char>((v >> 16) & 0xFF));
  out.push_back(static_cast<char>((v >> 8) & 0xFF));
  out.push_back(static_cast<char>(v & 0xFF));
}

// The length counts only `data`, while the CRC covers the type and the data, hence `start` is
// taken after the length. `type` must have four characters; an empty chunk comes to 12 bytes.
void PutPngChunk(std::string& out, const char* type, const std::string& data) {
  PutBe32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.append(type, 4);
  out += data;
  PutBe32(out, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(out.data() + start),
                                           static_cast<uInt>(out.size() - start))));
}

}  // namespace

TBitmap::TBitmap(int width, int height)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), palette_{clWhite}, canvas_(this) {
  if (width_ > kMaxSide || height_ > kMaxSide)
    throw std::invalid_argument("a bitmap of " + std::to_string(width) + " by " + std::to_string(height) +
                                " pixels is too large");
  pixels_.assign(static_cast<size_t>(width_) * height_, 0);
}

uint8_t TBitmap::PaletteIndex(TColor color) {
  // The top byte is dropped, so colours that differ only there share one entry.
  color &= 0xFFFFFF;
  for (size_t i = 0; i < palette_.size(); ++i)
    if (palette_[i] == color) return static_cast<uint8_t>(i);
  // Indices are single bytes, so 255 is the last one; a colour already present is still found when
  // the palette is full.
  if (palette_.size() == 256) throw std::length_error("a bitmap holds at most 256 colours");
  palette_.push_back(color);
  return static_cast<uint8_t>(palette_.size() - 1);
}

void TCanvas::FillRect(const TRect& rect) {
  TBitmap& b = *bitmap_;
  const int x0 = std::max(rect.Left, 0), x1 = std::min(rect.Right, b.width_);
  const int y0 = std::max(rect.Top, 0), y1 = std::min(rect.Bottom, b.height_);
  if (x0 >= x1 || y0 >= y1) return;
  // Looked up after clipping, so a rectangle wholly outside adds no colour to the palette.
  const uint8_t index = b.PaletteIndex(BrushColor);
  for (int y = y0; y < y1; ++y) std::fill(&b.pixels_[b.Index(x0, y)], &b.pixels_[b.Index(x0, y)] + (x1 - x0), index);
}

void TCanvas::Draw(int x, int y, const TBitmap& source) {
  StretchDraw({x, y, x + source.width_, y + source.height_}, source);
}

void TCanvas::StretchDraw(const TRect& dest, const TBitmap& source) {
  TBitmap& b = *bitmap_;
  const int dw = dest.Width(), dh = dest.Height();
  if (dw <= 0 || dh <= 0 || source.width_ == 0 || source.height_ == 0) return;
  std::array<uint8_t, 256> map{};  // source palette index -> this bitmap's
  // The source's whole palette is merged, including colours that none of the copied pixels use,
  // and these count towards the limit of 256.
  for (size_t i = 0; i < source.palette_.size(); ++i) map[i] = b.PaletteIndex(source.palette_[i]);
  // The source column under each destination pixel's centre, once.
  const int x0 = std::max(dest.Left, 0), x1 = std::min(dest.Right, b.width_);
  if (x0 >= x1) return;
  std::vector<int> column(x1 - x0);
  // The centre of pixel d, (d + 1/2) * source width / dw, is doubled to stay in whole numbers.
  // Stretching 3 columns to 6 gives 0 0 1 1 2 2; shrinking 6 to 3 gives 1 3 5. Counting from
  // dest.Left, not x0, keeps the picture in place when its left part is clipped. The result stays
  // below the source width.
  for (int dx = x0; dx < x1; ++dx)
    column[dx - x0] = static_cast<int>((2 * static_cast<int64_t>(dx - dest.Left) + 1) * source.width_ / (2 * static_cast<int64_t>(dw)));
  for (int dy = std::max(dest.Top, 0); dy < std::min(dest.Bottom, b.height_); ++dy) {
    const int sy = static_cast<int>((2 * static_cast<int64_t>(dy - dest.Top) + 1) * source.height_ / (2 * static_cast<int64_t>(dh)));
    const uint8_t* srow = &source.pixels_[source.Index(0, sy)];
    uint8_t* drow = &b.pixels_[b.Index(0, dy)];
    for (int dx = x0; dx < x1; ++dx) drow[dx] = map[srow[column[dx - x0]]];
  }
}

std::string TBitmap::SaveToBmp() const {
  // Rounds the row up to a multiple of four: 29 pixels take 32 bytes, 32 stay 32.
  const uint32_t stride = (static_cast<uint32_t>(width_) + 3) & ~3u;
  const uint32_t image = stride * static_cast<uint32_t>(height_);
  const uint32_t colours = static_cast<uint32_t>(palette_.size());
  // File header, info header and four bytes for each colour: a two-colour picture starts at byte
  // 62.
  const uint32_t offset = 14 + 40 + 4 * colours;
  std::string out;
  out.reserve(offset + image);
  out += "BM";
  PutLe32(out, offset + image);  // file size
  PutLe32(out, 0);               // reserved
  PutLe32(out, offset);
  PutLe32(out, 40);  // BITMAPINFOHEADER
  PutLe32(out, static_cast<uint32_t>(width_));
  PutLe32(out, static_cast<uint32_t>(height_));  // positive: bottom-up
  PutLe16(out, 1);                               // planes
  PutLe16(out, 8);                               // bits per pixel
  PutLe32(out, 0);                               // BI_RGB
  PutLe32(out, image);
  PutLe32(out, 3780);  // 96 dpi in pixels per metre
  PutLe32(out, 3780);
  PutLe32(out, colours);  // palette entries
  PutLe32(out, colours);  // all important
  // TColor keeps red in its low byte, so 0x0000FF is written as 00 00 FF 00.
  for (TColor c : palette_) {
    out.push_back(static_cast<char>((c >> 16) & 0xFF));  // blue
    out.push_back(static_cast<char>((c >> 8) & 0xFF));   // green
    out.push_back(static_cast<char>(c & 0xFF));          // red
    out.push_back('\0');
  }
  size_t pos = out.size();
  out.resize(pos + image, '\0');
  // Starts with the bottom row. Only width_ bytes are copied, so the padding keeps the zeros from
  // resize.
  for (int y = height_ - 1; y >= 0; --y, pos += stride)
    std::copy_n(reinterpret_cast<const char*>(&pixels_[Index(0, y)]), width_, &out[pos]);
  return out;
}

std::string TBitmap::SaveToPng() const {
  if (width_ == 0 || height_ == 0) throw std::invalid_argument("an empty bitmap has no PNG form");
  // Rows repeat the row above or runs within themselves, so a 4 KB window
  // finds the matches; rows are fed one by one (each after its filter byte,
  // "none") so no copy of the whole image is made.
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 12, 6, Z_DEFAULT_STRATEGY) != Z_OK)
    throw kvx::EKVXError("PNG compression failed");
  std::string packed;
  char chunk[8192];
  auto feed = [&](const void* data, size_t size, int flush) {
    z.next_in = static_cast<Bytef*>(const_cast<void*>(data));
    z.avail_in = static_cast<uInt>(size);
    for (;;) {
      z.next_out = reinterpret_cast<Bytef*>(chunk);
      z.avail_out = sizeof chunk;
      const int rc = deflate(&z, flush);
      packed.append(chunk, sizeof chunk - z.avail_out);
      // Until the input is taken (or, finishing, the stream is ended) a
      // filled output chunk means more is waiting.
      if (rc != Z_OK || (z.avail_out != 0 && flush != Z_FINISH)) return rc;
    }
  };
  int rc = Z_OK;
  static const uint8_t kFilterNone = 0;
  for (int y = 0; y < height_ && rc == Z_OK; ++y) {
    rc = feed(&kFilterNone, 1, Z_NO_FLUSH);
    // The last row carries Z_FINISH, which makes feed go on until deflate ends the stream. That
    // answers Z_STREAM_END, not Z_OK, so the check after the loop takes only that value as
    // success.
    if (rc == Z_OK) rc = feed(&pixels_[Index(0, y)], width_, y + 1 == height_ ? Z_FINISH : Z_NO_FLUSH);
  }
  deflateEnd(&z);
  if (rc != Z_STREAM_END) throw kvx::EKVXError("PNG compression failed");

  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  PutBe32(ihdr, static_cast<uint32_t>(width_));
  PutBe32(ihdr, static_cast<uint32_t>(height_));
  // The explicit length is needed because the text holds zero bytes, at which a plain C string
  // would end.
  ihdr += std::string("\x08\x03\x00\x00\x00", 5);  // 8 bits, indexed colour, deflate, adaptive filters, no interlace
  PutPngChunk(out, "IHDR", ihdr);
  std::string plte;
  // PNG wants red first and no fourth byte: 0x0000FF becomes FF 00 00. The order of entries must
  // stay that of palette_, since the pixels refer to it by index.
  for (TColor c : palette_) {
    plte.push_back(static_cast<char>(c & 0xFF));
    plte.push_back(static_cast<char>((c >> 8) & 0xFF));
    plte.push_back(static_cast<char>((c >> 16) & 0xFF));
  }
  PutPngChunk(out, "PLTE", plte);
  PutPngChunk(out, "IDAT", packed);
  PutPngChunk(out, "IEND", "");
  return out;
}

}  // namespace platform
