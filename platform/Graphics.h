// Bitmaps and canvases: the small raster the QR-code picture is drawn on.
//
// A TBitmap is a rectangle of pixels in at most 256 distinct colours (an
// indexed bitmap: one byte a pixel and a palette, which is what two-colour
// pictures such as QR codes need), white when created. Its TCanvas fills
// rectangles and copies other bitmaps onto it, unscaled or stretched;
// everything drawn outside the bitmap is clipped. The bitmap is written as a
// Windows bitmap file (BMP, the format the printed documents take their QR
// image in) or as a PNG file (for output that takes PNG).
//
// Thread safety: a bitmap and its canvas belong to one thread at a time;
// distinct bitmaps may be used from distinct threads.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// 0x00BBGGRR, the layout of a Windows colour reference.
using TColor = uint32_t;
inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clWhite = 0xFFFFFF;

// Left and Top inside, Right and Bottom just outside the rectangle.
struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
};

class TBitmap;

class TCanvas {
 public:
  // The colour FillRect paints with.
  TColor BrushColor = clWhite;

  // Paints the rectangle (clipped to the bitmap) in BrushColor.
  void FillRect(const TRect& rect);

  // Copies `source` with its top-left pixel at (x, y), unscaled.
  void Draw(int x, int y, const TBitmap& source);

  // Copies the whole of `source` into `dest`, stretched or shrunk to fit it,
  // as a plain source copy: every destination pixel takes the colour of the
  // source pixel under its centre, so no new colours appear. An empty
  // rectangle or source draws nothing.
  void StretchDraw(const TRect& dest, const TBitmap& source);

 private:
  friend class TBitmap;
  explicit TCanvas(TBitmap* bitmap) : bitmap_(bitmap) {}
  TBitmap* bitmap_;
};

class TBitmap {
 public:
  // A white bitmap. A negative size counts as 0; the size is limited to
  // 30000 pixels a side (std::invalid_argument beyond).
  TBitmap(int width, int height);
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;

  int Width() const { return width_; }
  int Height() const { return height_; }
  TCanvas& Canvas() { return canvas_; }

  // The colour of a pixel; (x, y) must lie inside the bitmap.
  TColor Pixel(int x, int y) const { return palette_[pixels_[Index(x, y)]]; }
  // Sets a pixel inside the bitmap. Painting a 257th distinct colour raises
  // std::length_error (here and in every canvas operation).
  void SetPixel(int x, int y, TColor color) { pixels_[Index(x, y)] = PaletteIndex(color); }

  // The bytes of a Windows bitmap file: BITMAPFILEHEADER, BITMAPINFOHEADER,
  // 8 bits per pixel with the bitmap's palette, rows bottom-up, each padded
  // to four bytes, 96 dpi.
  std::string SaveToBmp() const;

  // The bytes of a PNG file: 8-bit indexed colour, not interlaced. Raises
  // kvx::EKVXError when compression fails; an empty bitmap has no PNG
  // form and raises std::invalid_argument.
  std::string SaveToPng() const;

 private:
  friend class TCanvas;
  size_t Index(int x, int y) const { return static_cast<size_t>(y) * width_ + x; }
  uint8_t PaletteIndex(TColor color);

  int width_;
  int height_;
  std::vector<TColor> palette_;   // the colours in use, first white
  std::vector<uint8_t> pixels_;   // palette indices, row by row from the top
  TCanvas canvas_;
};

}  // namespace platform
