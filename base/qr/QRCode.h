// QR Code symbols (ISO/IEC 18004, Model 2) and their painting.
//
// Divisions: the enumerations and lists; the standard's tables (answered by
// the table functions below); the mode choice; TQRCode, which builds the
// symbol of its properties (buildSymbol) and paints it on a canvas.
//
// What a build writes: the numeric, alphanumeric, byte and Kanji modes, chosen
// per stretch of the input by a look-ahead rule (AUTO) or fixed for the whole
// input; optionally a structured-append header, an ECI designator and an FNC1
// indicator; versions 1 to 39 (40 is never produced); levels L, M, Q, H; the
// data mask with the lowest penalty score.
//
// Input codes: a text is taken as its UTF-16 code units, and must be Latin-1
// (codes 0 to 255; "ñ" is the single byte 0xF1, the standard's default
// ISO 8859-1). Codes given through setCodeBinary may also be Shift JIS
// double-byte values, 0x8140 to 0x9FFC and 0xE040 to 0xEBBF, written in Kanji
// mode: Japanese text goes that way. Any other code fails the build.
//
// Failures raise EQRCodeError, and leave no symbol behind (bitmap() is null):
// data that does not fit version 39 (automatic version) or the fixed version
// (autoConfigurate off), a code the chosen encoding cannot write, a version,
// ECI, structured-append (index, counter, parity) or application-indicator
// value out of range.
//
// Thread safety: a TQRCode belongs to one thread at a time; the tables and
// free functions are pure.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/qr/BitString.h"
#include "base/qr/QRBitMap.h"
#include "core/KVX.Error.h"
#include "platform/Graphics.h"

namespace qrcode {

enum class TQRCodeEncoding { ALPHA, BYTE, NUMERIC, KANJI, AUTO };
enum class TQRCodeECLevel { LEVEL_L, LEVEL_M, LEVEL_Q, LEVEL_H };
enum class TQRCodeFNC1Mode { NO, FIRST, SECOND };

using TQRIntegerArray = std::vector<int32_t>;
using qrbitmap::TQRVector;

// A symbol that cannot be built from the control's properties.
class EQRCodeError : public kvx::EKVXError {
 public:
  using kvx::EKVXError::EKVXError;
};

// A growing list of vectors (the blocks' data and error-correction
// codewords); its slots grow 100 at a time.
class TArrayVector {
 public:
  TArrayVector() : Farray(100) {}
  int size() const { return Fsize; }
  // The vector at `index` (0 to size() - 1; std::out_of_range otherwise).
  const TQRVector& elementAt(int index) const;
  void addElement(const TQRVector& vector);

 private:
  std::vector<TQRVector> Farray;
  int Fsize = 0;
  int Fcapacity = 100;
};

// --- The standard's tables ---------------------------------------------------

// Table 1: modules per side (17 + 4 x version) and codewords of a version
// (1 to 40; 0 outside).
int modulesPerSide(int version);
int totalCodewords(int version);
// Table 7: data codewords of a version at a level (0 outside 1 to 40).
int dataCodewords(int version, TQRCodeECLevel level);
// Table 9: the error-correction block structure of a version at a level.
struct TQRBlockStructure {
  int ecPerBlock;     // error-correction codewords of every block
  int blocks1, data1;  // group 1: blocks and data codewords per block
  int blocks2, data2;  // group 2 (none when blocks2 is 0)
};
TQRBlockStructure blockStructure(int version, TQRCodeECLevel level);
// Table 3: bits of the character-count indicator of a mode (not AUTO) in a version.
int countIndicatorBits(TQRCodeEncoding mode, int version);
// Table 5: the value of an alphanumeric character, -1 for any other code.
int alphanumericValue(int32_t code);
// The two format bits of a level: L 1, M 0, Q 3, H 2.
int levelBits(TQRCodeECLevel level);

// --- Mode choice ----------------------------------------------------------------

// One stretch of the input written in one mode.
struct TQRSegment {
  TQRCodeEncoding mode;
  int start;   // index of its first code
  int length;  // codes
};
// The segments the look-ahead rule gives for `codes` in `version` (every code
// 0 to 255 or in the Kanji ranges).
std::vector<TQRSegment> chooseSegments(const TQRIntegerArray& codes, int version);

// The structured-append parity of a message: the exclusive-or of its codes'
// bytes (a Kanji code giving its high and its low byte, any other code its
// low byte).
int structuredAppendParityOf(const TQRIntegerArray& codes);
// The same for a text, taken as its UTF-16 code units.
int structuredAppendParityOf(const std::string& text);

// --- The control ----------------------------------------------------------------

class TQRCode {
 public:
  TQRCode();
  ~TQRCode();
  TQRCode(const TQRCode&) = delete;
  TQRCode& operator=(const TQRCode&) = delete;

  // Painting (see paintBarcode and paintBarcodeAutoSize).
  bool AutoFit = false;
  int offsetX = 0;
  int offsetY = 0;
  int marginPixels = 30;
  int moduleWidth = 4;
  platform::TColor barColor = platform::clBlack;
  platform::TColor backColor = platform::clWhite;
  // The control's own size in pixels.
  int Width = 200;
  int Height = 200;

  // What to encode.
  bool structuredAppend = false;
  int structuredAppendCounter = 1;  // symbols in the set, 1 to 16
  int structuredAppendIndex = 1;    // this symbol's position, 1 to counter
  // The parity byte every symbol of a set carries: the exclusive-or of the
  // whole message's bytes (structuredAppendParityOf), so that readers join
  // the set. Negative (the default): the parity of this symbol's own codes,
  // right only for a set of one symbol.
  int structuredAppendParity = -1;
  // Rewrites "~dNNN" (three decimal digits, 000 to 255) into that code and
  // "~~" into "~" before encoding; any other "~" stays as it is.
  bool processTilde = false;
  int preferredVersion = 1;  // the version to use, or to start the search from (1 to 39)
  int eci = -1;              // ECI designator 0 to 999999; negative: none
  bool autoConfigurate = true;  // search the smallest version that holds the data
  std::string code;             // the text to encode (UTF-8)
  TQRCodeEncoding encoding = TQRCodeEncoding::AUTO;
  TQRCodeFNC1Mode fnc1Mode = TQRCodeFNC1Mode::NO;
  int applicationIndicator = 0;  // 0 to 255, for FNC1 in second position
  TQRCodeECLevel correctionLevel = TQRCodeECLevel::LEVEL_L;

  // Encodes `codes` instead of the text from now on.
  void setCodeBinary(const TQRIntegerArray& codes);
  const TQRIntegerArray& codeBinary() const { return codeBinary_; }
  bool useBinary() const { return useBinary_; }

  // Builds the symbol of the current properties. On success bitmap() holds it
  // and selectedVersion() its version; on failure raises EQRCodeError, with
  // bitmap() null and selectedVersion() -1.
  void buildSymbol();

  // The last symbol built (owned by the control; null before the first build
  // and after a failed one), its version (-1 likewise), and its data
  // codewords before error correction.
  const qrbitmap::TQRBitMap* bitmap() const { return bitmap_.get(); }
  int selectedVersion() const { return selectedVersion_; }
  const TQRVector& lastDataCodewords() const { return dataCodewords_; }

  // Builds the symbol and paints it at its natural size: the rectangle from
  // (offsetX, offsetY) of the control's size in backColor, then every dark
  // module as a moduleWidth square in barColor, the symbol's top-left corner at
  // (marginPixels + offsetX, marginPixels + offsetY). CurrentX/CurrentY become
  // the extent including marginPixels on the far side too. Nothing happens
  // without a canvas; a build failure propagates.
  void paintBarcode(platform::TCanvas* canvas);

  // Builds the symbol, paints it at its natural size on a bitmap of the
  // painting's extent plus marginPixels, and copies that, stretched, onto
  // the control's rectangle (0, 0, Width, Height) of `canvas`.
  void paintBarcodeAutoSize(platform::TCanvas* canvas);

  // The control's own painting onto its surface: fitted when AutoFit is set,
  // otherwise painted at natural size on a bitmap of the control's size and
  // copied unscaled.
  void Paint(platform::TCanvas& canvas);

  int CurrentX() const { return currentX_; }
  int CurrentY() const { return currentY_; }

 private:
  TQRIntegerArray inputCodes() const;
  bitstring::TBitString buildBitStream(const TQRIntegerArray& codes, int version) const;
  TQRVector makeCodewords(bitstring::TBitString bits, int version);
  // Paints the symbol already built (paintBarcode without the build).
  void paintSymbol(platform::TCanvas& canvas);

  TQRIntegerArray codeBinary_;
  bool useBinary_ = false;
  std::unique_ptr<qrbitmap::TQRBitMap> bitmap_;
  int selectedVersion_ = -1;
  TQRVector dataCodewords_;
  int currentX_ = 0;
  int currentY_ = 0;
};

}  // namespace qrcode
