// The QR-code picture: TQRCode's painting and TQRCodebar's BMP and PNG
// streams, decoded with zbarimg after a white border is added (the picture
// has no quiet zone of its own).
#include "base/qr/KVX.QRCode.h"

#include <gtest/gtest.h>

#include "QrTestSupport.h"
#include "base/qr/QRCode.h"
#include "support/TestEnv.h"

using platform::clBlack;
using platform::clWhite;
using zzz::test::MakeTempDir;
using zzz::test::WriteFile;

namespace {

const std::string kCfdiText =
    "https://verificacfdi.facturaelectronica.sat.gob.mx/default.aspx?id=5803EB8D-81CD-4557-8719-26632D2FA434"
    "&re=XOCD720319T86&rr=CARR861127SB0&tt=14300.5&fe=rH8/bw==";

kvx::TQRCodebar PrintedDocumentBar(const std::string& code) {
  kvx::TQRCodebar bar;
  bar.Width = 200;
  bar.Height = 200;
  bar.MarginPixels = 0;
  bar.Code = code;
  return bar;
}

// The modules of `code` as the picture's symbol has them.
std::unique_ptr<qrcode::TQRCode> Symbol(const std::string& code) {
  auto qr = std::make_unique<qrcode::TQRCode>();
  qr->code = code;
  qr->buildSymbol();
  return qr;
}

}  // namespace

TEST(QRCodebar, PrintedDocumentPictureIsTheSymbolEdgeToEdge) {
  const kvx::TQRCodebar bar = PrintedDocumentBar(kCfdiText);
  platform::TMemoryStream stream;
  stream.WriteBytes("previous");
  bar.GetBitmapStream(stream);
  EXPECT_EQ(stream.Position(), 0);
  const std::string bytes = stream.Bytes();
  ASSERT_EQ(bytes.substr(0, 8), "previous");  // written at the put position
  std::optional<qrtest::BmpImage> img = qrtest::ReadBmp(bytes.substr(8));
  ASSERT_TRUE(img.has_value());
  EXPECT_EQ(img->width, 200);
  EXPECT_EQ(img->height, 200);
  EXPECT_EQ(img->at(0, 0), clBlack);      // the finder pattern's corner
  EXPECT_EQ(img->at(199, 0), clBlack);
  EXPECT_EQ(img->at(0, 199), clBlack);

  // Every pixel shows the module under it (N modules stretched over 200
  // pixels), except next to module edges where rounding may fall either way.
  auto qr = Symbol(kCfdiText);
  const int n = qr->bitmap()->getMaxX();
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) {
      const double mx = (x + 0.5) * n / 200, my = (y + 0.5) * n / 200;
      if (mx - int(mx) < 0.1 || mx - int(mx) > 0.9 || my - int(my) < 0.1 || my - int(my) > 0.9) continue;
      ASSERT_EQ(img->at(x, y), qr->bitmap()->isBlack(int(mx), int(my)) ? clBlack : clWhite) << x << "," << y;
    }
}

TEST(QRCodebar, MarginIsPaintedOnceBeforeAndTwiceAfterTheSymbol) {
  // "HELLO" is a version-1 symbol: 21 modules, 84 pixels, 30 + 84 + ... with
  // MarginPixels 10: 10 blank pixels left and above, 20 right and below, in a
  // natural painting of 114 pixels stretched to 200.
  kvx::TQRCodebar bar = PrintedDocumentBar("HELLO");
  bar.MarginPixels = 10;
  std::optional<qrtest::BmpImage> img = qrtest::ReadBmp(bar.BitmapBytes());
  ASSERT_TRUE(img.has_value());
  auto blankColumn = [&](int x) {
    for (int y = 0; y < 200; ++y)
      if (img->at(x, y) != clWhite) return false;
    return true;
  };
  const int symbolLeft = 10 * 200 / 114, symbolRight = (10 + 84) * 200 / 114;  // 17 and 164
  for (int x = 0; x < symbolLeft; ++x) EXPECT_TRUE(blankColumn(x)) << x;
  for (int x = symbolRight + 1; x < 200; ++x) EXPECT_TRUE(blankColumn(x)) << x;
  EXPECT_FALSE(blankColumn(symbolLeft + 1));
  EXPECT_FALSE(blankColumn(symbolRight - 1));
  EXPECT_EQ(img->at(symbolLeft + 1, symbolLeft + 1), clBlack);
}

TEST(QRCodebar, PicturesDecodeOnceGivenAQuietZone) {
  ZZZ_REQUIRE_PROGRAM("zbarimg");
  const std::string dir = MakeTempDir("qrbar");
  const std::string texts[] = {kCfdiText, "HELLO",
                               "?re=XOCD720319T86&rr=CARR861127SB0&tt=0000014300.500000&id=5803EB8D-81CD-4557-8719-"
                               "26632D2FA434"};
  std::vector<std::string> files;
  for (const std::string& text : texts) {
    const kvx::TQRCodebar bar = PrintedDocumentBar(text);
    std::optional<qrtest::BmpImage> img = qrtest::ReadBmp(bar.BitmapBytes());
    ASSERT_TRUE(img.has_value());
    files.push_back(dir + "/bmp" + std::to_string(files.size()) + ".png");
    WriteFile(files.back(), qrtest::PadWithWhite(*img, 20));
  }
  {  // The PNG stream carries the same picture.
    ZZZ_REQUIRE_PROGRAM("python3");
    const kvx::TQRCodebar bar = PrintedDocumentBar(kCfdiText);
    platform::TMemoryStream png;
    bar.GetPngStream(png);
    EXPECT_EQ(png.Position(), 0);
    WriteFile(dir + "/plain.png", png.Bytes());
    files.push_back(dir + "/png.pgm");
    ASSERT_TRUE(qrtest::PngToPaddedPgm(dir + "/plain.png", files.back(), 20));
  }
  std::vector<std::vector<std::string>> decoded = qrtest::DecodeTexts(files);
  const std::string expected[] = {texts[0], texts[1], texts[2], kCfdiText};
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(files[i]);
    ASSERT_EQ(decoded[i].size(), 1u);
    EXPECT_EQ(decoded[i][0], expected[i]);
  }
}

TEST(QRCodebar, TextTooLongFailsAndLeavesTheStreamAlone) {
  const kvx::TQRCodebar bar = PrintedDocumentBar(std::string(2810, 'a'));
  platform::TMemoryStream stream("kept");
  stream.SetPosition(2);
  EXPECT_THROW(bar.GetBitmapStream(stream), qrcode::EQRCodeError);
  EXPECT_EQ(stream.Bytes(), "kept");
  EXPECT_EQ(stream.Position(), 2);
  EXPECT_THROW(bar.GetPngStream(stream), qrcode::EQRCodeError);
  EXPECT_EQ(stream.Bytes(), "kept");
}

TEST(QRCodePaint, NaturalSizeExtentAndControlPainting) {
  qrcode::TQRCode qr;
  qr.code = "HELLO";
  qr.moduleWidth = 3;
  qr.marginPixels = 5;
  qr.offsetX = 2;
  qr.offsetY = 1;
  qr.barColor = 0x0000FF;  // red
  qr.paintBarcode(nullptr);  // no canvas: nothing happens
  EXPECT_EQ(qr.bitmap(), nullptr);

  platform::TBitmap canvas(120, 120);
  canvas.Canvas().BrushColor = clBlack;
  canvas.Canvas().FillRect({0, 0, 120, 120});
  qr.Width = 100;
  qr.Height = 90;
  qr.paintBarcode(&canvas.Canvas());
  // left = margin + offset; the extent adds the margin once more.
  EXPECT_EQ(qr.CurrentX(), 5 + 2 + 5 + 21 * 3);
  EXPECT_EQ(qr.CurrentY(), 5 + 1 + 5 + 21 * 3);
  EXPECT_EQ(canvas.Canvas().BrushColor, clWhite);
  EXPECT_EQ(canvas.Pixel(1, 0), clBlack);        // outside the control's rectangle
  EXPECT_EQ(canvas.Pixel(2, 1), clWhite);        // its background
  EXPECT_EQ(canvas.Pixel(101, 90), clWhite);
  EXPECT_EQ(canvas.Pixel(102, 91), clBlack);
  EXPECT_EQ(canvas.Pixel(7, 6), 0x0000FFu);      // the finder's corner module
  EXPECT_EQ(canvas.Pixel(7 + 3, 6 + 3), clWhite);  // its light ring

  // Paint without AutoFit copies the natural painting unscaled; with AutoFit
  // the symbol fills the control.
  platform::TBitmap plain(100, 90), fitted(100, 90);
  qr.Paint(plain.Canvas());
  EXPECT_EQ(plain.Pixel(7, 6), 0x0000FFu);
  EXPECT_EQ(plain.Pixel(6, 6), clWhite);
  qr.AutoFit = true;
  qr.marginPixels = 0;
  qr.offsetX = qr.offsetY = 0;
  qr.Paint(fitted.Canvas());
  EXPECT_EQ(fitted.Pixel(0, 0), 0x0000FFu);
  EXPECT_EQ(fitted.Pixel(99, 0), 0x0000FFu);
  EXPECT_EQ(fitted.Pixel(0, 89), 0x0000FFu);
}
