/*
 * Turns the visible sheets of a workbook into one PDF, drawn with cairo and pango. For each sheet
 * a printer finds the cell range to print, turns column widths and row heights into running edges
 * in points, cuts those edges into pages and draws each page in layers under a scale and a clip.
 * The steps must run in that order, since paging and drawing index the edges that sizing fills.
 * Pictures are decoded once per sheet, and a single text layout serves both measuring and drawing.
 * The PDF grows in memory and reaches a file only when cairo has reported no error.
 */
#include "platform/workbook/PdfExport.h"

#include "core/KVX.Text.h"
#include "platform/FaultPoints.h"
#include "platform/Files.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>

// libjpeg's header needs stdio's declarations first.
#include <cstdio>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>

namespace workbook {

namespace {

// An inch is 914400 EMU and 72 points, so a point is 12700 EMU.
constexpr double kEmuPerPoint = 12700.0;
constexpr double kPadPt = 1.5;  // the gap a spreadsheet leaves between a cell's edge and its text

// --- Measures -------------------------------------------------------------

int MaxDigitWidthPx(const Font& font) {
  // The widths a spreadsheet application measures at 96 dpi for common
  // standard fonts; other fonts scale from Calibri's.
  const std::string n = kvx::LowerAZ(font.name);
  // A font without a usable size counts as 11 points, here and wherever sizes are read below.
  double size = font.size > 0 ? font.size : 11;
  // These faces have wider digits: at 10 points the result is 7 pixels, where the Calibri rule
  // gives 6.
  if (n == "arial" || n == "helvetica" || n == "tahoma" || n == "verdana") {
    return std::max(1, static_cast<int>(std::lround(size * 0.7)));
  }
  // Calibri at 11 points has 7-pixel digits. The floor of 1 matters because ColumnWidthPoints
  // divides by this value.
  return std::max(1, static_cast<int>(std::lround(size * 7.0 / 11.0)));
}

}  // namespace

// Converts a width counted in digits of the standard font to points, by way of whole pixels. With
// 7-pixel digits, a width of 10 gives (2560 + 18) / 256 * 7 = 70.49, cut to 70 pixels, which is
// 52.5 points.
double ColumnWidthPoints(double chars, const Font& font) {
  if (chars <= 0) return 0;
  int mdw = MaxDigitWidthPx(font);
  double px = std::trunc(((256.0 * chars + std::trunc(128.0 / mdw)) / 256.0) * mdw);
  // Pixels are 96 to the inch and points 72, hence 0.75.
  return px * 0.75;
}

namespace {

// --- Pictures -------------------------------------------------------------

struct SurfaceDeleter {
  // Drops one reference only: cairo surfaces are counted, so a PDF that still needs the picture
  // keeps it alive after the printer is gone.
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// Pictures come from templates and rows. Their size is read from their own
// header before anything is allocated: a few bytes can claim a picture of
// gigabytes. One beyond 20000 pixels a side or 25 million in all (a 5000 x
// 5000 picture; a scanned page is a third of that) is left out of the print
// like any picture that cannot be read.
constexpr uint64_t kMaxPictureSide = 20000;
// Decoded pixels take 4 bytes each, so this bounds one picture at about 100 MB.
constexpr uint64_t kMaxPicturePixels = 25000000;

// Both sides are checked before the product is formed, so it cannot overflow. 10000 x 2500 just
// fits; 20000 x 1251 passes the side limit but not the pixel limit.
bool PictureFits(uint64_t width, uint64_t height) {
  return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
         width * height <= kMaxPicturePixels;
}

// Reads a big-endian number. Past the end it gives 0, which PictureFits then refuses as a size.
uint32_t Be32(const std::string& d, size_t at) {
  if (at + 4 > d.size()) return 0;
  // The step through unsigned char keeps bytes of 0x80 and above from being sign-extended over the
  // higher bits.
  return (static_cast<uint32_t>(static_cast<unsigned char>(d[at])) << 24) |
         (static_cast<uint32_t>(static_cast<unsigned char>(d[at + 1])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(d[at + 2])) << 8) |
         static_cast<uint32_t>(static_cast<unsigned char>(d[at + 3]));
}

// Read position in borrowed bytes, which must outlive the decoding call.
struct PngReader {
  const std::string* data;
  size_t pos = 0;
};

// Cairo's read callback: it must hand over exactly `length` bytes or fail, so a file cut short
// ends as an error status on the surface.
cairo_status_t ReadPng(void* closure, unsigned char* out, unsigned int length) {
  auto* r = static_cast<PngReader*>(closure);
  if (r->pos + length > r->data->size()) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(out, r->data->data() + r->pos, length);
  r->pos += length;
  return CAIRO_STATUS_SUCCESS;
}

// Returns null for a picture that is too large or cannot be decoded; DrawImages then passes over
// it.
SurfacePtr DecodePng(const std::string& data) {
  // The header chunk comes first: width and height at bytes 16 and 20.
  if (data.compare(12, 4, "IHDR") != 0 || !PictureFits(Be32(data, 16), Be32(data, 20))) return nullptr;
  PngReader r{&data};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(ReadPng, &r);
  // Cairo reports failure through a surface in an error state, not a null pointer, so the status
  // is asked and the surface is still destroyed.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  return SurfacePtr(s);
}

// `mgr` has to stay the first member: JpegFail gets a pointer to it and casts that back to the
// whole struct.
struct JpegError {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

// Replaces libjpeg's default handler, which ends the process. An error handler may not return to
// libjpeg, so this jumps back to the setjmp in DecodeJpeg.
void JpegFail(j_common_ptr cinfo) {
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  longjmp(e->jump, 1);
}

// Decodes into a 32-bit cairo surface and attaches the original bytes to it. A libjpeg error at
// any point after the setjmp lands in its branch, which frees the decoder and the surface and
// returns null.
SurfacePtr DecodeJpeg(const std::string& data) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = JpegFail;
  // Volatile because it is assigned after setjmp: without it the value seen after a longjmp would
  // be indeterminate, and the surface could leak or a stale pointer be freed.
  cairo_surface_t* volatile surface = nullptr;
  // Made before the jump point: a failed decode jumps back over nothing that
  // needs destroying.
  std::vector<unsigned char> row;
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    if (surface) cairo_surface_destroy(surface);
    return nullptr;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.data()), static_cast<unsigned long>(data.size()));
  // Only the header is read here, which gives the size before any pixel memory is taken.
  jpeg_read_header(&cinfo, TRUE);
  if (!PictureFits(cinfo.image_width, cinfo.image_height)) {
    jpeg_destroy_decompress(&cinfo);
    return nullptr;
  }
  // Asks for three bytes per pixel whatever the file stores; the size of `row` and the packing
  // loop rely on it.
  cinfo.out_color_space = JCS_RGB;
  jpeg_start_decompress(&cinfo);
  int w = static_cast<int>(cinfo.output_width), h = static_cast<int>(cinfo.output_height);
  surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    jpeg_destroy_decompress(&cinfo);
    cairo_surface_destroy(surface);
    return nullptr;
  }
  unsigned char* dst = cairo_image_surface_get_data(surface);
  // Cairo may pad its rows, so row addresses come from the stride and not from the width.
  int stride = cairo_image_surface_get_stride(surface);
  row.resize(static_cast<size_t>(w) * 3);
  cairo_surface_flush(surface);
  while (cinfo.output_scanline < cinfo.output_height) {
    unsigned char* rp = row.data();
    // Taken before the read, because jpeg_read_scanlines moves output_scanline on.
    int y = static_cast<int>(cinfo.output_scanline);
    jpeg_read_scanlines(&cinfo, &rp, 1);
    auto* out = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * static_cast<size_t>(stride));
    for (int x = 0; x < w; ++x) {
      // An RGB24 pixel is a native 32-bit word 0x00RRGGBB: the bytes FF 80 00 become 0xFF8000.
      out[x] = (static_cast<uint32_t>(row[static_cast<size_t>(x) * 3]) << 16) |
               (static_cast<uint32_t>(row[static_cast<size_t>(x) * 3 + 1]) << 8) | row[static_cast<size_t>(x) * 3 + 2];
    }
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  // Pixels were written behind cairo's back, so it must be told before it uses the surface.
  cairo_surface_mark_dirty(surface);
  // The PDF carries the JPEG data itself rather than re-encoded pixels.
  auto* copy = new std::string(data);
  // The surface owns this copy and frees it through the callback. The bytes cannot be borrowed
  // from the workbook's picture, as cairo may read them when it writes the page out and not during
  // this call.
  cairo_surface_set_mime_data(surface, CAIRO_MIME_TYPE_JPEG, reinterpret_cast<const unsigned char*>(copy->data()),
                              copy->size(), [](void* p) { delete static_cast<std::string*>(p); }, copy);
  return SurfacePtr(surface);
}

// Reads a little-endian number, or 0 past the end: the bytes 36 00 00 00 give 54.
uint32_t Le32(const std::string& d, size_t at) {
  if (at + 4 > d.size()) return 0;
  return static_cast<uint32_t>(static_cast<unsigned char>(d[at])) |
         (static_cast<uint32_t>(static_cast<unsigned char>(d[at + 1])) << 8) |
         (static_cast<uint32_t>(static_cast<unsigned char>(d[at + 2])) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(d[at + 3])) << 24);
}

uint16_t Le16(const std::string& d, size_t at) {
  if (at + 2 > d.size()) return 0;
  return static_cast<uint16_t>(static_cast<unsigned char>(d[at]) | (static_cast<unsigned char>(d[at + 1]) << 8));
}

// Uncompressed Windows bitmaps of 1, 4, 8, 24 or 32 bits (what the QR
// pictures and most scanners' logos are).
SurfacePtr DecodeBmp(const std::string& d) {
  // 54 bytes are the 14-byte file header and the 40-byte info header; with them present, each
  // header field read below lies inside the data.
  if (d.size() < 54 || d.compare(0, 2, "BM") != 0) return nullptr;
  uint32_t offset = Le32(d, 10);
  uint32_t header = Le32(d, 14);
  // Shorter headers lay out their fields differently, so the offsets used below would not hold.
  if (header < 40) return nullptr;
  int32_t w = static_cast<int32_t>(Le32(d, 18));
  // Signed on purpose: a negative height marks a bitmap whose rows are stored top first.
  int32_t h = static_cast<int32_t>(Le32(d, 22));
  int bits = Le16(d, 28);
  uint32_t compression = Le32(d, 30);
  // The absolute value is taken in 64 bits because the lowest 32-bit height has no positive
  // counterpart in 32 bits. That height is refused here, so the plain abs below cannot overflow.
  if (w <= 0 || h == 0 || !PictureFits(static_cast<uint64_t>(w), static_cast<uint64_t>(std::abs(static_cast<int64_t>(h)))))
    return nullptr;
  if (compression != 0 && !(compression == 3 && (bits == 32 || bits == 16))) return nullptr;
  // Also turns away the 16-bit bitmaps that the compression test lets through.
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return nullptr;
  bool top_down = h < 0;
  int height = std::abs(h);
  uint32_t colors = Le32(d, 46);
  // A count of 0 stands for a full palette: 4 bits give 16 colours.
  if (colors == 0 && bits <= 8) colors = 1u << bits;
  // The palette follows the 14-byte file header and the info header, whose length varies.
  size_t palette_at = 14 + header;
  // Rows are padded to a multiple of 4 bytes: 10 pixels of 24 bits use 30 bytes and take (240 +
  // 31) / 32 * 4 = 32.
  size_t row_bytes = ((static_cast<size_t>(w) * static_cast<size_t>(bits) + 31) / 32) * 4;
  // This test is what allows the pixel loop to index the data without checking each byte.
  if (offset + row_bytes * static_cast<size_t>(height) > d.size()) return nullptr;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_surface_flush(s);
  unsigned char* dst = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  // Looks up a colour; an index beyond the palette is black. Entries are stored blue, green, red
  // and a spare byte, so a little-endian read with the top byte masked off is already 0xRRGGBB.
  auto palette = [&](uint32_t i) -> uint32_t {
    if (i >= colors) return 0;
    size_t at = palette_at + i * 4;
    return Le32(d, at) & 0xFFFFFF;
  };
  for (int y = 0; y < height; ++y) {
    // Bitmaps are normally stored bottom row first: with a height of 3, output row 0 comes from
    // stored row 2.
    size_t src = offset + row_bytes * static_cast<size_t>(top_down ? y : height - 1 - y);
    auto* out = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * static_cast<size_t>(stride));
    for (int x = 0; x < w; ++x) {
      uint32_t px = 0;
      auto byte = [&](size_t i) { return static_cast<unsigned char>(d[src + i]); };
      switch (bits) {
        // The leftmost pixel sits in the highest bit: x = 10 is byte 1, shifted right by 5.
        case 1: px = palette((byte(static_cast<size_t>(x) / 8) >> (7 - x % 8)) & 1); break;
        // An even x takes the high half of the byte, an odd x the low half.
        case 4: px = palette((byte(static_cast<size_t>(x) / 2) >> (x % 2 ? 0 : 4)) & 0xF); break;
        case 8: px = palette(byte(static_cast<size_t>(x))); break;
        case 24: {
          size_t i = static_cast<size_t>(x) * 3;
          // Stored as blue, green, red, so the third byte becomes the red part.
          px = (static_cast<uint32_t>(byte(i + 2)) << 16) | (static_cast<uint32_t>(byte(i + 1)) << 8) | byte(i);
          break;
        }
        case 32: {
          size_t i = static_cast<size_t>(x) * 4;
          px = (static_cast<uint32_t>(byte(i + 2)) << 16) | (static_cast<uint32_t>(byte(i + 1)) << 8) | byte(i);
          break;
        }
      }
      out[x] = px;
    }
  }
  cairo_surface_mark_dirty(s);
  return SurfacePtr(s);
}

// Picks the decoder by the first bytes of the data, not by the picture's extension. Any other kind
// gives null and is not printed.
SurfacePtr DecodeImage(const Image& img) {
  const std::string& d = img.data;
  if (d.size() >= 8 && d.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) return DecodePng(d);
  if (d.size() >= 3 && static_cast<unsigned char>(d[0]) == 0xFF && static_cast<unsigned char>(d[1]) == 0xD8) {
    return DecodeJpeg(d);
  }
  if (d.size() >= 2 && d.compare(0, 2, "BM") == 0) return DecodeBmp(d);
  return nullptr;
}

// --- Layout of one sheet ----------------------------------------------------

struct PaperSize {
  // In points, portrait.
  double w, h;
};

// Sizes are in 1/72 inch: 612 x 792 is 8.5 x 11 inches and 595.28 x 841.89 is 210 x 297 mm. Print
// swaps the sides for landscape.
PaperSize Paper(int code) {
  switch (code) {
    case 5: return {612, 1008};
    case 8: return {841.89, 1190.55};
    case 9: return {595.28, 841.89};
    case 11: return {419.53, 595.28};
    case 13: return {498.9, 708.66};
    default: return {612, 792};  // Letter, the Mexican default
  }
}

void SetRgb(cairo_t* cr, uint32_t rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0);
}

// Prints one sheet and is used for a single Print call. The workbook, the cairo context and the
// pango context are borrowed and must outlive it; font descriptions, decoded pictures and the text
// layout are its own. Rows and columns count from 1, and all drawing methods work in sheet points,
// measured from the top-left corner of cell (1, 1), whatever page is being drawn.
class SheetPrinter {
 public:
  SheetPrinter(const Workbook& book, const Sheet& sheet, cairo_t* cr, PangoContext* ctx)
      : book_(book), sheet_(sheet), st_(book.Styles()), cr_(cr), ctx_(ctx) {}

  void Print();

 private:
  void ComputeRange();
  void ComputeSizes();
  double FitRowHeight(int row, double base, bool fonts);
  PangoFontDescription* FontDesc(int font_index);
  void DrawPage(int r0, int r1, int c0, int c1, double page_w, double page_h, double scale);
  void DrawFills(int r0, int r1, int c0, int c1);
  void DrawGrid(int r0, int r1, int c0, int c1);
  void DrawTexts(int r0, int r1, int c0, int c1);
  void DrawBorders(int r0, int r1, int c0, int c1);
  void DrawImages();
  void DrawText(int row, int col, int c0, int c1);
  bool CellEmpty(int row, int col) const;
  // Left edge of a column, valid from 1 to last_col_ + 1; the last one is the right edge of the
  // range. There is no bounds check, so callers clamp first. Y does the same for rows.
  double X(int col) const { return col_x_[static_cast<size_t>(col)]; }
  double Y(int row) const { return row_y_[static_cast<size_t>(row)]; }
  // Zero for a hidden column, which is how the drawing loops recognise one.
  double W(int col) const { return X(col + 1) - X(col); }
  double H(int row) const { return Y(row + 1) - Y(row); }
  bool VisibleStyleMark(int style) const;

  const Workbook& book_;
  const Sheet& sheet_;
  const StyleTable& st_;
  cairo_t* cr_;
  PangoContext* ctx_;
  // Both ends belong to the range; a last below its first means there is nothing to print.
  int first_row_ = 1, last_row_ = 0, first_col_ = 1, last_col_ = 0;
  std::vector<double> col_x_, row_y_;  // edges, index 1..last+1
  // Keyed by index in the style table's fonts, and freed in the destructor.
  std::map<int, PangoFontDescription*> fonts_;
  // Keyed by the picture's address in the sheet, so the sheet must not change while printing. A
  // null entry records a picture that could not be decoded, which saves trying again on each page.
  std::map<const Image*, SurfacePtr> images_;
  // Shared by FitRowHeight and DrawText: whatever one sets stays in force for the next user unless
  // it is reset.
  PangoLayout* layout_ = nullptr;

 public:
  ~SheetPrinter() {
    for (auto& [i, f] : fonts_) pango_font_description_free(f);
    if (layout_) g_object_unref(layout_);
  }
};

// Whether a style shows on a cell without a value, so that ComputeRange must include the cell.
// Index 0 of fills and borders counts as no mark, as does an index outside its table.
bool SheetPrinter::VisibleStyleMark(int style) const {
  const CellStyle& s = st_.Style(style);
  if (s.fill > 0 && s.fill < static_cast<int>(st_.fills.size()) && st_.fills[static_cast<size_t>(s.fill)].pattern != "none") {
    return true;
  }
  if (s.border > 0 && s.border < static_cast<int>(st_.borders.size())) {
    const Border& b = st_.borders[static_cast<size_t>(s.border)];
    return b.left.style != LineStyle::None || b.right.style != LineStyle::None || b.top.style != LineStyle::None ||
           b.bottom.style != LineStyle::None;
  }
  return false;
}

// A print area is taken as it stands. Otherwise the range runs from cell (1, 1) to the farthest
// row and column reached by a value, a visible style, a merged range or a picture.
void SheetPrinter::ComputeRange() {
  if (auto pa = sheet_.PrintArea()) {
    first_row_ = pa->first_row;
    last_row_ = pa->last_row;
    first_col_ = pa->first_col;
    last_col_ = pa->last_col;
    return;
  }
  first_row_ = first_col_ = 1;
  // If nothing below raises these, the range stays empty and Print gives a blank page.
  last_row_ = last_col_ = 0;
  for (const auto& [r, info] : sheet_.Rows()) {
    for (const auto& [c, cell] : info.cells) {
      if (cell.type != CellType::Empty || VisibleStyleMark(cell.style)) {
        last_row_ = std::max(last_row_, r);
        last_col_ = std::max(last_col_, c);
      }
    }
  }
  for (const CellRange& m : sheet_.MergedRanges()) {
    last_row_ = std::max(last_row_, m.last_row);
    last_col_ = std::max(last_col_, m.last_col);
  }
  for (const Image& img : sheet_.Images()) {
    if (img.two_cell) {
      last_row_ = std::max(last_row_, img.to_row);
      last_col_ = std::max(last_col_, img.to_col);
    } else {
      // Walk the grid to find where the picture ends.
      const Font& sf = book_.StandardFont();
      // Distance in points from the left edge of the starting column to the picture's right edge.
      // Each column passed is taken off: 130 points over columns of 50 leaves 80, then 30, so the
      // picture ends in the third column.
      double x = img.from_col_offset / kEmuPerPoint + img.width_emu / kEmuPerPoint;
      int c = img.from_col;
      while (c < kMaxColumns && x > ColumnWidthPoints(sheet_.ColumnWidth(c), sf)) {
        // A hidden column takes up no room on paper, so it is passed without using any of the
        // distance.
        x -= sheet_.IsColumnHidden(c) ? 0 : ColumnWidthPoints(sheet_.ColumnWidth(c), sf);
        ++c;
      }
      double y = img.from_row_offset / kEmuPerPoint + img.height_emu / kEmuPerPoint;
      int r = img.from_row;
      while (r < kMaxRows && y > sheet_.RowHeight(r)) {
        y -= sheet_.IsRowHidden(r) ? 0 : sheet_.RowHeight(r);
        ++r;
      }
      last_row_ = std::max(last_row_, r);
      last_col_ = std::max(last_col_, c);
    }
  }
}

// Returns a cached description that stays owned by fonts_; callers must not free it. An index
// outside the table falls back to the first font, so the table needs at least one.
PangoFontDescription* SheetPrinter::FontDesc(int font_index) {
  auto it = fonts_.find(font_index);
  if (it != fonts_.end()) return it->second;
  const Font& f = font_index >= 0 && font_index < static_cast<int>(st_.fonts.size())
                      ? st_.fonts[static_cast<size_t>(font_index)]
                      : st_.fonts[0];
  PangoFontDescription* d = pango_font_description_new();
  pango_font_description_set_family(d, f.name.empty() ? "Calibri" : f.name.c_str());
  // Pango counts font sizes in 1/1024 point: 11 points are 11264.
  pango_font_description_set_size(d, static_cast<int>(std::lround((f.size > 0 ? f.size : 11) * PANGO_SCALE)));
  pango_font_description_set_weight(d, f.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(d, f.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  fonts_[font_index] = d;
  return d;
}

// The height a row's texts need, at least `base`: wrapped texts by their
// lines, and with `fonts` every text by its font's size.
double SheetPrinter::FitRowHeight(int row, double base, bool fonts) {
  double h = base;
  auto it = sheet_.Rows().find(row);
  // A row without stored cells has no text to fit and keeps the base height.
  if (it == sheet_.Rows().end()) return h;
  const Font& sf = book_.StandardFont();
  for (const auto& [c, cell] : it->second.cells) {
    if (cell.type == CellType::Empty) continue;
    const CellStyle& s = st_.Style(cell.style);
    const Font& f = st_.FontOf(cell.style);
    double size = f.size > 0 ? f.size : 11;
    double need = fonts ? size * 15.0 / 11.0 : 0;  // a standard-font row is 15 points for 11-point text
    // Text in a merged range has the whole range to wrap in, so measuring it against this one
    // column would make the row too tall.
    if (s.wrap && !sheet_.MergedRangeAt(row, c)) {
      pango_layout_set_font_description(layout_, FontDesc(s.font));
      std::string text = sheet_.DisplayText(row, c);
      pango_layout_set_text(layout_, text.c_str(), static_cast<int>(text.size()));
      double w = ColumnWidthPoints(sheet_.ColumnWidth(c), sf) - 2 * kPadPt;
      // The floor of 1 point keeps a very narrow column from giving a negative width, which pango
      // would take as no wrapping at all.
      pango_layout_set_width(layout_, static_cast<int>(std::max(w, 1.0) * PANGO_SCALE));
      pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
      int lw, lh;
      pango_layout_get_size(layout_, &lw, &lh);
      int lines = pango_layout_get_line_count(layout_);
      // Three lines of 11-point text ask for 45 points.
      need = std::max(need, lines * size * 15.0 / 11.0);
      // Puts the shared layout back to unlimited width for its next user.
      pango_layout_set_width(layout_, -1);
    }
    h = std::max(h, need);
  }
  // Caps the row whatever its texts ask for: 30 lines of 11-point text would need 450 points and
  // get 409.
  return std::min(h, 409.0);
}

// Builds running edges in which entry i is where column or row i starts. Columns of 50, hidden and
// 30 points give 0, 50, 50, 80 at indexes 1 to 4. Counting starts at 1 even when a print area
// begins later, so positions hold for the whole sheet.
void SheetPrinter::ComputeSizes() {
  const Font& sf = book_.StandardFont();
  // Two more than the last index: entry 0 is unused and entry last + 1 holds the closing edge.
  col_x_.assign(static_cast<size_t>(last_col_) + 2, 0);
  for (int c = 1; c <= last_col_; ++c) {
    double w = sheet_.IsColumnHidden(c) ? 0 : ColumnWidthPoints(sheet_.ColumnWidth(c), sf);
    col_x_[static_cast<size_t>(c) + 1] = col_x_[static_cast<size_t>(c)] + w;
  }
  row_y_.assign(static_cast<size_t>(last_row_) + 2, 0);
  for (int r = 1; r <= last_row_; ++r) {
    double h = 0;
    if (!sheet_.IsRowHidden(r)) {
      auto it = sheet_.Rows().find(r);
      bool custom = it != sheet_.Rows().end() && it->second.custom_height;
      // A height set by hand is kept even if it cuts text off. A stored height that was not set by
      // hand grows only for wrapped text. A row without one starts at the default and also grows
      // with its fonts.
      h = custom                   ? sheet_.RowHeight(r)
          : sheet_.HasRowHeight(r) ? FitRowHeight(r, sheet_.RowHeight(r), false)
                                   : FitRowHeight(r, sheet_.DefaultRowHeight(), true);
    }
    row_y_[static_cast<size_t>(r) + 1] = row_y_[static_cast<size_t>(r)] + h;
  }
}

// Splits [first, last] into pages of at most `avail` points, honouring the
// manual breaks (a break after index b).
std::vector<std::pair<int, int>> Paginate(int first, int last, const std::vector<double>& edges, double avail,
                                          const std::vector<int>& breaks) {
  std::vector<std::pair<int, int>> out;
  std::set<int> brk(breaks.begin(), breaks.end());
  int start = first;
  while (start <= last) {
    // A page takes at least one column or row, even one larger than `avail`; otherwise the loop
    // would never move on.
    int end = start;
    while (end + 1 <= last) {
      // Tested before the next index is taken, so a break after column 3 ends the page at 3.
      if (brk.count(end)) break;
      // Size of the page if index end + 1 joined it, hence the edge at end + 2. With columns of 50
      // and 120 available, two fit at 100 and the third would make 150.
      double span = edges[static_cast<size_t>(end) + 2] - edges[static_cast<size_t>(start)];
      // The tolerance absorbs rounding: with fit to page, `avail` may equal the total size, and a
      // tiny error would otherwise push the last column onto a page of its own.
      if (span > avail + 0.01) break;
      ++end;
    }
    out.emplace_back(start, end);
    start = end + 1;
  }
  return out;
}

// Runs the whole job for one sheet and emits at least one page.
void SheetPrinter::Print() {
  // Has to exist before ComputeSizes, which measures wrapped text with it.
  layout_ = pango_layout_new(ctx_);
  ComputeRange();
  const PageSetup& pg = sheet_.Page();
  PaperSize paper = Paper(pg.paper_size);
  if (pg.orientation == Orientation::Landscape) std::swap(paper.w, paper.h);
  // Margins are in inches, 72 points each.
  double ml = pg.margin_left * 72, mr = pg.margin_right * 72, mt = pg.margin_top * 72, mb = pg.margin_bottom * 72;
  // Half an inch is kept even if the margins fill the paper, so the sizes used for scaling and
  // paging stay positive.
  double avail_w = std::max(paper.w - ml - mr, 36.0), avail_h = std::max(paper.h - mt - mb, 36.0);
  if (last_row_ < first_row_ || last_col_ < first_col_) {
    // The size applies to the current page, so it is set before anything is drawn on it; here the
    // page stays blank.
    cairo_pdf_surface_set_size(cairo_get_target(cr_), paper.w, paper.h);
    cairo_show_page(cr_);
    return;
  }
  ComputeSizes();
  double total_w = X(last_col_ + 1) - X(first_col_), total_h = Y(last_row_ + 1) - Y(first_row_);
  double scale = std::clamp(pg.scale, 10, 400) / 100.0;
  // Fitting replaces the sheet's own scale and only ever shrinks. A sheet 1200 points wide on one
  // page of 540 gets 0.45. A count of 0 leaves that direction free, and the scale stops at 0.1.
  if (pg.fit_to_page) {
    scale = 1.0;
    if (pg.fit_width > 0 && total_w > 0) scale = std::min(scale, pg.fit_width * avail_w / total_w);
    if (pg.fit_height > 0 && total_h > 0) scale = std::min(scale, pg.fit_height * avail_h / total_h);
    scale = std::max(scale, 0.1);
  }
  // Dividing by the scale gives the room in sheet points, the unit of the edges: 540 / 0.45 =
  // 1200.
  auto col_pages = Paginate(first_col_, last_col_, col_x_, avail_w / scale, pg.col_breaks);
  auto row_pages = Paginate(first_row_, last_row_, row_y_, avail_h / scale, pg.row_breaks);
  // Pages go down the sheet first, then across: all row pages of one column band come out before
  // the next band.
  for (const auto& [c0, c1] : col_pages) {
    for (const auto& [r0, r1] : row_pages) {
      cairo_pdf_surface_set_size(cairo_get_target(cr_), paper.w, paper.h);
      double w = (X(c1 + 1) - X(c0)) * scale, h = (Y(r1 + 1) - Y(r0)) * scale;
      // Half the spare room goes before the cells; a page larger than the room starts at the
      // margin.
      double ox = ml + (pg.center_horizontally ? std::max(0.0, (avail_w - w) / 2) : 0);
      double oy = mt + (pg.center_vertically ? std::max(0.0, (avail_h - h) / 2) : 0);
      cairo_save(cr_);
      // The order matters: move to the margin, scale, clip to this page's cells, then shift so
      // that cell (r0, c0) lands on the margin. After that, drawing code uses sheet coordinates
      // unchanged, and whatever belongs to other pages is cut off by the clip.
      cairo_translate(cr_, ox, oy);
      cairo_scale(cr_, scale, scale);
      cairo_rectangle(cr_, 0, 0, X(c1 + 1) - X(c0), Y(r1 + 1) - Y(r0));
      cairo_clip(cr_);
      cairo_translate(cr_, -X(c0), -Y(r0));
      // Pango caches measurements for the transform it last saw. The context takes the new one,
      // and the layout must be told so that it measures again.
      pango_cairo_update_context(cr_, ctx_);
      pango_layout_context_changed(layout_);
      DrawPage(r0, r1, c0, c1, paper.w, paper.h, scale);
      // Undoes clip, scale and shift; otherwise they would pile up from page to page.
      cairo_restore(cr_);
      cairo_show_page(cr_);
    }
  }
}

void SheetPrinter::DrawPage(int r0, int r1, int c0, int c1, double, double, double) {
  // Later layers cover earlier ones: pictures hide fills and gridlines, text shows over pictures,
  // and borders come last so that the fill of a neighbouring cell cannot cover half of a line.
  DrawFills(r0, r1, c0, c1);
  if (sheet_.Page().print_gridlines) DrawGrid(r0, r1, c0, c1);
  DrawImages();
  DrawTexts(r0, r1, c0, c1);
  DrawBorders(r0, r1, c0, c1);
}

void SheetPrinter::DrawFills(int r0, int r1, int c0, int c1) {
  auto fill_rect = [&](int style, double x, double y, double w, double h) {
    const CellStyle& s = st_.Style(style);
    if (s.fill <= 0 || s.fill >= static_cast<int>(st_.fills.size())) return;
    const Fill& f = st_.fills[static_cast<size_t>(s.fill)];
    if (f.pattern == "none") return;
    uint32_t rgb = book_.ResolveColor(f.fg, 0x000000);
    cairo_save(cr_);
    SetRgb(cr_, rgb);
    if (f.pattern != "solid") {
      // Patterns print as a lighter tint of their colour.
      cairo_set_source_rgba(cr_, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, 0.35);
    }
    cairo_rectangle(cr_, x, y, w, h);
    cairo_fill(cr_);
    cairo_restore(cr_);
  };
  for (int r = r0; r <= r1; ++r) {
    if (H(r) <= 0) continue;
    for (int c = c0; c <= c1; ++c) {
      if (W(c) <= 0) continue;
      const CellRange* m = sheet_.MergedRangeAt(r, c);
      if (m) {
        // A merged range is painted in one piece when the loop reaches its first cell on this
        // page. For rows 3 to 8 on a page starting at row 5, that is row 5. The whole range is
        // drawn and the clip trims it.
        if (r == std::max(m->first_row, r0) && c == std::max(m->first_col, c0)) {
          // Edges exist only up to the printed range, so a merge reaching beyond it is cut there.
          int lr = std::min(m->last_row, last_row_), lc = std::min(m->last_col, last_col_);
          fill_rect(sheet_.StyleAt(m->first_row, m->first_col), X(m->first_col), Y(m->first_row),
                    X(lc + 1) - X(m->first_col), Y(lr + 1) - Y(m->first_row));
        }
        continue;
      }
      fill_rect(sheet_.StyleAt(r, c), X(c), Y(r), W(c), H(r));
    }
  }
}

void SheetPrinter::DrawGrid(int r0, int r1, int c0, int c1) {
  cairo_save(cr_);
  cairo_set_source_rgb(cr_, 0.75, 0.75, 0.75);
  cairo_set_line_width(cr_, 0.25);
  // One line more than there are rows, to close the bottom edge; the columns do the same on the
  // right.
  for (int r = r0; r <= r1 + 1; ++r) {
    cairo_move_to(cr_, X(c0), Y(r));
    cairo_line_to(cr_, X(c1 + 1), Y(r));
  }
  for (int c = c0; c <= c1 + 1; ++c) {
    cairo_move_to(cr_, X(c), Y(r0));
    cairo_line_to(cr_, X(c), Y(r1 + 1));
  }
  cairo_stroke(cr_);
  cairo_restore(cr_);
}

// Whether a neighbour's text may run over this cell. An empty string counts as empty, and fill or
// border do not matter.
bool SheetPrinter::CellEmpty(int row, int col) const {
  const Cell* c = sheet_.FindCell(row, col);
  return !c || c->type == CellType::Empty || (c->type == CellType::Text && c->text.empty());
}

void SheetPrinter::DrawTexts(int r0, int r1, int c0, int c1) {
  for (int r = r0; r <= r1; ++r) {
    auto it = sheet_.Rows().find(r);
    if (it == sheet_.Rows().end() || H(r) <= 0) continue;
    for (const auto& [c, cell] : it->second.cells) {
      if (cell.type == CellType::Empty) continue;
      const CellRange* m = sheet_.MergedRangeAt(r, c);
      if (m && (m->first_row != r || m->first_col != c)) continue;  // only the top-left cell of a merge shows
      bool in_page = c >= c0 && c <= c1;
      if (m) in_page = m->first_col <= c1 && m->last_col >= c0 && m->first_row <= r1 && m->last_row >= r0;
      if (!in_page && (c > c1 || c < c0)) {
        // Text of a cell just off the page may still run over onto it: the
        // clip keeps what shows.
        if (cell.type != CellType::Text) continue;
      }
      // Columns past the printed range have no edges, so X(c + 1) would read beyond the array.
      if (c > last_col_) continue;
      DrawText(r, c, c0, c1);
    }
  }
}

// The cell must exist, as it does for the cells DrawTexts passes. Measures the text, decides where
// it may show, then places and draws it.
void SheetPrinter::DrawText(int row, int col, int, int) {
  const Cell* cell = sheet_.FindCell(row, col);
  const CellStyle& s = st_.Style(cell->style);
  const Font& font = st_.FontOf(cell->style);
  FormattedText ft;
  // Besides the text, this can bring a colour from the number format through `ft`.
  std::string text = sheet_.DisplayText(row, col, &ft);
  if (text.empty()) return;
  const CellRange* m = sheet_.MergedRangeAt(row, col);
  int lr = m ? std::min(m->last_row, last_row_) : row, lc = m ? std::min(m->last_col, last_col_) : col;
  double x = X(col), y = Y(row), w = X(lc + 1) - x, h = Y(lr + 1) - y;
  if (w <= 0 || h <= 0) return;

  HAlign ha = s.halign;
  bool is_number = cell->type == CellType::Number;
  // Without a chosen alignment, numbers go right, booleans and errors to the centre, and the rest
  // left.
  if (ha == HAlign::General) {
    ha = is_number ? HAlign::Right : (cell->type == CellType::Boolean || cell->type == CellType::Error) ? HAlign::Center : HAlign::Left;
  }
  if (ha == HAlign::CenterContinuous || ha == HAlign::Distributed) ha = HAlign::Center;
  if (ha == HAlign::Justify) ha = HAlign::Left;
  bool wrap = s.wrap || s.valign == VAlign::Justify;

  // The layout still carries the settings of the cell before, so font, attributes, text and width
  // are each set again here.
  pango_layout_set_font_description(layout_, FontDesc(s.font));
  PangoAttrList* attrs = pango_attr_list_new();
  if (font.underline != Underline::None) {
    pango_attr_list_insert(attrs, pango_attr_underline_new(font.underline == Underline::Double ? PANGO_UNDERLINE_DOUBLE
                                                                                              : PANGO_UNDERLINE_SINGLE));
  }
  if (font.strike) pango_attr_list_insert(attrs, pango_attr_strikethrough_new(TRUE));
  pango_layout_set_attributes(layout_, attrs);
  // The layout holds its own reference, so ours is given up here.
  pango_attr_list_unref(attrs);
  const Font& sf = book_.StandardFont();
  // One indent step is three digit widths: 2 steps with 7-pixel digits are 42 pixels, or 31.5
  // points.
  double indent = s.indent * 3 * MaxDigitWidthPx(sf) * 0.75;
  double inner_w = std::max(w - 2 * kPadPt - indent, 1.0);
  pango_layout_set_text(layout_, text.c_str(), static_cast<int>(text.size()));
  if (wrap) {
    pango_layout_set_width(layout_, static_cast<int>(inner_w * PANGO_SCALE));
    pango_layout_set_wrap(layout_, PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout_, ha == HAlign::Center ? PANGO_ALIGN_CENTER : ha == HAlign::Right ? PANGO_ALIGN_RIGHT : PANGO_ALIGN_LEFT);
  } else {
    // Unwrapped text is measured at its natural width and placed by `tx` below, so pango must not
    // align it as well.
    pango_layout_set_width(layout_, -1);
    pango_layout_set_alignment(layout_, PANGO_ALIGN_LEFT);
  }
  PangoRectangle ink, logical;
  pango_layout_get_extents(layout_, &ink, &logical);
  double tw = logical.width / static_cast<double>(PANGO_SCALE);
  double th = logical.height / static_cast<double>(PANGO_SCALE);

  // Where the text may show: its cell, or for level text the empty cells
  // it runs over.
  double clip_x0 = x, clip_x1 = x + w;
  // Wrapped text and merged ranges stay clipped to their own box.
  if (!wrap && !m) {
    if (is_number && tw > inner_w + indent) {
      // A number never runs over: it shows as "#" across the cell.
      pango_layout_set_text(layout_, "#", 1);
      pango_layout_get_extents(layout_, &ink, &logical);
      double hw = std::max(logical.width / static_cast<double>(PANGO_SCALE), 1.0);
      // With a cell of 50 points and a "#" of 5.5, (50 - 3) / 5.5 gives 8 marks; at least one is
      // shown.
      int n = std::max(1, static_cast<int>((w - 2 * kPadPt) / hw));
      text.assign(static_cast<size_t>(n), '#');
      pango_layout_set_text(layout_, text.c_str(), static_cast<int>(text.size()));
      pango_layout_get_extents(layout_, &ink, &logical);
      // Measured again, because right and centre placement below use the width of the marks.
      tw = logical.width / static_cast<double>(PANGO_SCALE);
    } else if (!is_number && tw > inner_w) {
      if (ha == HAlign::Left || ha == HAlign::Center || ha == HAlign::Fill) {
        // Widens the clip one empty cell at a time until the text fits. In columns of 50 points,
        // text 130 wide needs 133 and takes two neighbours; a filled or merged cell on the way
        // stops it.
        for (int c = col + 1; c <= last_col_ && clip_x1 - x < tw + 2 * kPadPt + indent; ++c) {
          if (!CellEmpty(row, c) || sheet_.MergedRangeAt(row, c)) break;
          clip_x1 = X(c + 1);
        }
      }
      if (ha == HAlign::Right || ha == HAlign::Center) {
        // May go back to column 1 even if the page starts later: those edges exist, and the page's
        // clip trims the rest.
        for (int c = col - 1; c >= 1 && x + w - clip_x0 < tw + 2 * kPadPt; --c) {
          if (!CellEmpty(row, c) || sheet_.MergedRangeAt(row, c)) break;
          clip_x0 = X(c);
        }
      }
    }
  }
  double tx;
  if (wrap) {
    // Pango has already aligned the lines within inner_w, so only the left edge of that block is
    // needed.
    tx = x + kPadPt + (ha == HAlign::Left ? indent : 0);
  } else if (ha == HAlign::Right) {
    tx = x + w - kPadPt - tw - indent;
  } else if (ha == HAlign::Center) {
    // Text wider than its cell starts before it: 80 points in a cell of 50 begin 15 to the left.
    tx = x + (w - tw) / 2;
  } else {
    tx = x + kPadPt + indent;
  }
  double ty;
  switch (s.valign) {
    case VAlign::Top: ty = y + 0.5; break;
    case VAlign::Center:
    case VAlign::Distributed:
    case VAlign::Justify: ty = y + (h - th) / 2; break;
    // Bottom alignment, the default: text taller than the cell loses its top, where VAlign::Top
    // loses the bottom.
    default: ty = y + h - th - 0.5; break;
  }
  // A colour asked for by the number format, such as red negatives, wins over the font's.
  uint32_t rgb = ft.has_color ? ft.rgb : book_.ResolveColor(font.color, 0x000000);
  cairo_save(cr_);
  cairo_rectangle(cr_, clip_x0, y, clip_x1 - clip_x0, h);
  cairo_clip(cr_);
  SetRgb(cr_, rgb);
  cairo_move_to(cr_, tx, ty);
  pango_cairo_show_layout(cr_, layout_);
  cairo_restore(cr_);
  // Clears underline and strike from the shared layout.
  pango_layout_set_attributes(layout_, nullptr);
}

// Draws one edge of a cell. Widths and dash lengths are in sheet points, so they shrink and grow
// with the page scale.
void StrokeLine(cairo_t* cr, const BorderLine& l, uint32_t rgb, double x0, double y0, double x1, double y1) {
  if (l.style == LineStyle::None) return;
  double width = 0.5;
  std::vector<double> dash;
  switch (l.style) {
    case LineStyle::Hair: width = 0.25; break;
    case LineStyle::Thin: width = 0.5; break;
    case LineStyle::Medium: width = 1.0; break;
    case LineStyle::Thick: width = 1.5; break;
    case LineStyle::Dashed: dash = {2.25, 0.75}; break;
    case LineStyle::Dotted: dash = {0.75, 0.75}; break;
    case LineStyle::MediumDashed: width = 1.0; dash = {6, 2}; break;
    case LineStyle::DashDot: dash = {6, 2, 2, 2}; break;
    case LineStyle::MediumDashDot: width = 1.0; dash = {6, 2, 2, 2}; break;
    case LineStyle::DashDotDot: dash = {6, 2, 2, 2, 2, 2}; break;
    case LineStyle::MediumDashDotDot: width = 1.0; dash = {6, 2, 2, 2, 2, 2}; break;
    case LineStyle::SlantDashDot: width = 1.0; dash = {8, 2, 4, 2}; break;
    default: break;
  }
  SetRgb(cr, rgb);
  // The dash pattern stays in the context, so it is set for solid lines too; an empty one switches
  // dashing off.
  cairo_set_dash(cr, dash.empty() ? nullptr : dash.data(), static_cast<int>(dash.size()), 0);
  if (l.style == LineStyle::Double) {
    cairo_set_line_width(cr, 0.4);
    // A double line is two thin ones, shifted across its direction: a horizontal edge at y = 100
    // is drawn at 99.25 and 100.75.
    bool horizontal = y0 == y1;
    double d = 0.75;
    cairo_move_to(cr, x0 - (horizontal ? 0 : d), y0 - (horizontal ? d : 0));
    cairo_line_to(cr, x1 - (horizontal ? 0 : d), y1 - (horizontal ? d : 0));
    cairo_move_to(cr, x0 + (horizontal ? 0 : d), y0 + (horizontal ? d : 0));
    cairo_line_to(cr, x1 + (horizontal ? 0 : d), y1 + (horizontal ? d : 0));
  } else {
    cairo_set_line_width(cr, width);
    cairo_move_to(cr, x0, y0);
    cairo_line_to(cr, x1, y1);
  }
  cairo_stroke(cr);
}

void SheetPrinter::DrawBorders(int r0, int r1, int c0, int c1) {
  cairo_save(cr_);
  // Square caps run half a line width past each end, which closes the corners where two edges
  // meet.
  cairo_set_line_cap(cr_, CAIRO_LINE_CAP_SQUARE);
  // An index outside the table falls back to the first border, so the table needs at least one.
  auto border_of = [&](int r, int c) -> const Border& {
    const CellStyle& s = st_.Style(sheet_.StyleAt(r, c));
    if (s.border >= 0 && s.border < static_cast<int>(st_.borders.size())) return st_.borders[static_cast<size_t>(s.border)];
    return st_.borders[0];
  };
  auto color = [&](const BorderLine& l) { return book_.ResolveColor(l.color, 0x000000); };
  for (int r = r0; r <= r1; ++r) {
    if (H(r) <= 0) continue;
    for (int c = c0; c <= c1; ++c) {
      if (W(c) <= 0) continue;
      const CellRange* m = sheet_.MergedRangeAt(r, c);
      const Border& b = border_of(r, c);
      if (m) {
        // A merged range shows the borders of its edges; cells inside the
        // edge that carry none take the top-left cell's.
        const Border& tl = border_of(m->first_row, m->first_col);
        auto pick = [](const BorderLine& own, const BorderLine& top_left) {
          return own.style != LineStyle::None ? own : top_left;
        };
        // Only cells on the rim of the range draw, each its own outer side, so no line crosses the
        // merged area.
        if (r == m->first_row) { auto l = pick(b.top, tl.top); StrokeLine(cr_, l, color(l), X(c), Y(r), X(c + 1), Y(r)); }
        if (r == m->last_row) { auto l = pick(b.bottom, tl.bottom); StrokeLine(cr_, l, color(l), X(c), Y(r + 1), X(c + 1), Y(r + 1)); }
        if (c == m->first_col) { auto l = pick(b.left, tl.left); StrokeLine(cr_, l, color(l), X(c), Y(r), X(c), Y(r + 1)); }
        if (c == m->last_col) { auto l = pick(b.right, tl.right); StrokeLine(cr_, l, color(l), X(c + 1), Y(r), X(c + 1), Y(r + 1)); }
        continue;
      }
      // Neighbours share an edge: the right side of one cell and the left side of the next fall on
      // the same line. If both have a style, the cell drawn later lies on top.
      StrokeLine(cr_, b.top, color(b.top), X(c), Y(r), X(c + 1), Y(r));
      StrokeLine(cr_, b.bottom, color(b.bottom), X(c), Y(r + 1), X(c + 1), Y(r + 1));
      StrokeLine(cr_, b.left, color(b.left), X(c), Y(r), X(c), Y(r + 1));
      StrokeLine(cr_, b.right, color(b.right), X(c + 1), Y(r), X(c + 1), Y(r + 1));
    }
  }
  cairo_restore(cr_);
}

// Goes through all the sheet's pictures on each page and leaves it to the page's clip to show the
// right part, so a picture across a page break appears on both pages.
void SheetPrinter::DrawImages() {
  // Turns an anchor of column and offset into sheet points: an offset of 127000 adds 10 points. A
  // column beyond the printed range is pinned to its right edge and one below 1 to the first,
  // which keeps X within its array.
  auto pos_x = [&](int col, int64_t off) {
    double base = col <= last_col_ + 1 ? X(std::max(col, 1)) : X(last_col_ + 1);
    return base + off / kEmuPerPoint;
  };
  auto pos_y = [&](int row, int64_t off) {
    double base = row <= last_row_ + 1 ? Y(std::max(row, 1)) : Y(last_row_ + 1);
    return base + off / kEmuPerPoint;
  };
  for (const Image& img : sheet_.Images()) {
    auto it = images_.find(&img);
    if (it == images_.end()) it = images_.emplace(&img, DecodeImage(img)).first;
    cairo_surface_t* s = it->second.get();
    if (!s) continue;
    double x0 = pos_x(img.from_col, img.from_col_offset), y0 = pos_y(img.from_row, img.from_row_offset);
    double w, h;
    if (img.two_cell) {
      // A picture anchored at two cells takes its size from the grid, so it stretches with the
      // columns and rows; the other kind keeps its stored size.
      w = pos_x(img.to_col, img.to_col_offset) - x0;
      h = pos_y(img.to_row, img.to_row_offset) - y0;
    } else {
      w = img.width_emu / kEmuPerPoint;
      h = img.height_emu / kEmuPerPoint;
    }
    int iw = cairo_image_surface_get_width(s), ih = cairo_image_surface_get_height(s);
    // A zero scale would put the cairo context in a lasting error state, and the whole export
    // would fail for one picture.
    if (w <= 0 || h <= 0 || iw <= 0 || ih <= 0) continue;
    cairo_save(cr_);
    cairo_translate(cr_, x0, y0);
    // From here one unit is one picture pixel: 300 pixels over 150 points give a scale of 0.5.
    cairo_scale(cr_, w / iw, h / ih);
    cairo_set_source_surface(cr_, s, 0, 0);
    // Sharp edges for bitmaps such as QR codes, smooth scaling for photos.
    cairo_pattern_set_filter(cairo_get_source(cr_), img.extension == "bmp" ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_GOOD);
    cairo_rectangle(cr_, 0, 0, iw, ih);
    cairo_fill(cr_);
    cairo_restore(cr_);
  }
}

// Cairo delivers the PDF in pieces, in order, so each is appended.
cairo_status_t WriteToString(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

std::string ExportToPdfBytes(const Workbook& book) {
  std::string out;
  // `out` must live until the surface is finished, since cairo writes to it up to then. The size
  // given here only holds for a page that sets none itself.
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(WriteToString, &out, 612, 792);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "ZelkorZureZaz");
  cairo_t* cr = cairo_create(surface);
  PangoContext* ctx = pango_cairo_create_context(cr);
  // At 72 dots per inch a font point equals a cairo unit; at pango's usual 96, text would come out
  // a third too large for its cells.
  pango_cairo_context_set_resolution(ctx, 72);
  cairo_font_options_t* fo = cairo_font_options_create();
  // Hinting rounds glyphs to device pixels, which would make text widths depend on the page scale.
  cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(ctx, fo);
  cairo_font_options_destroy(fo);
  bool any = false;
  for (int i = 1; i <= book.SheetCount(); ++i) {
    const Sheet& sheet = book.GetSheet(i);
    if (sheet.GetVisibility() != Visibility::Visible) continue;
    // The printer lives for this statement only, so one sheet's decoded pictures are released by
    // it before the next sheet starts.
    SheetPrinter(book, sheet, cr, ctx).Print();
    any = true;
  }
  // Without a visible sheet the PDF still gets one blank page.
  if (!any) cairo_show_page(cr);
  g_object_unref(ctx);
  // Context errors stick, so one look after all the drawing covers every call. It has to come
  // before the context is destroyed.
  cairo_status_t status = cairo_status(cr);
  cairo_destroy(cr);
  // Finishing writes the rest of the PDF to `out`, so the surface's status is final only after it.
  cairo_surface_finish(surface);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (status != CAIRO_STATUS_SUCCESS) {
    throw WorkbookError(std::string("cannot make the PDF: ") + cairo_status_to_string(status));
  }
  return out;
}

void ExportToPdf(const Workbook& book, const std::string& pdf_path) {
  // The PDF is made in full first: if that throws, the file has not been touched.
  std::string bytes = ExportToPdfBytes(book);
  try {
    platform::WriteWholeFile(pdf_path, bytes);
  } catch (const std::system_error& e) {
    // Callers get a WorkbookError for a failed write as well, with the path and the system's
    // reason in it.
    throw WorkbookError("cannot write the PDF file " + pdf_path + ": " + e.what());
  }
}

}  // namespace workbook
