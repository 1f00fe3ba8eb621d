/*
 * Encodes text or raw codes as a QR Code symbol and paints it. buildSymbol drives the work:
 * inputCodes yields the codes, buildBitStream turns them into headers and mode segments,
 * makeCodewords pads the bits, adds error correction and interleaves the blocks, and TQRBitMap
 * arranges the result as modules. Segment choice and count widths depend on the version while the
 * version depends on the bit length, so buildSymbol may encode more than once. The painting
 * methods build the symbol anew on each call with a canvas, then draw from bitmap_.
 */
#include "base/qr/QRCode.h"

#include <algorithm>
#include <cstdio>

#include "base/qr/reedQR.h"
#include "core/KVX.CodePage.h"

namespace qrcode {

using bitstring::TBitString;
using qrbitmap::TQRBitMap;

// --- Lists ------------------------------------------------------------------------

const TQRVector& TArrayVector::elementAt(int index) const {
  if (index < 0 || index >= Fsize) throw std::out_of_range("TArrayVector index " + std::to_string(index));
  return Farray[index];
}

void TArrayVector::addElement(const TQRVector& vector) {
  // Fsize counts the vectors in use and Fcapacity the slots allocated. Storage grows by 100 slots
  // at a time, so elementAt must check against Fsize, not the size of Farray.
  if (Fsize == Fcapacity) {
    Fcapacity += 100;
    Farray.resize(Fcapacity);
  }
  Farray[Fsize++] = vector;
}

// --- The standard's tables ---------------------------------------------------------

namespace {

// ISO/IEC 18004 Table 1: codewords per version.
constexpr int kTotalCodewords[41] = {
    0,    26,   44,   70,   100,  134,  172,  196,  242,  292,  346,  404,  466,  532,
    581,  655,  733,  815,  901,  991,  1085, 1156, 1258, 1364, 1474, 1588, 1706, 1828,
    1921, 2051, 2185, 2323, 2465, 2611, 2761, 2876, 3034, 3196, 3362, 3532, 3706,
};

// ISO/IEC 18004 Table 7: data codewords per version for L, M, Q, H.
constexpr int kDataCodewords[41][4] = {
    {0, 0, 0, 0},
    {19, 16, 13, 9},          {34, 28, 22, 16},         {55, 44, 34, 26},         {80, 64, 48, 36},
    {108, 86, 62, 46},        {136, 108, 76, 60},       {156, 124, 88, 66},       {194, 154, 110, 86},
    {232, 182, 132, 100},     {274, 216, 154, 122},     {324, 254, 180, 140},     {370, 290, 206, 158},
    {428, 334, 244, 180},     {461, 365, 261, 197},     {523, 415, 295, 223},     {589, 453, 325, 253},
    {647, 507, 367, 283},     {721, 563, 397, 313},     {795, 627, 445, 341},     {861, 669, 485, 385},
    {932, 714, 512, 406},     {1006, 782, 568, 442},    {1094, 860, 614, 464},    {1174, 914, 664, 514},
    {1276, 1000, 718, 538},   {1370, 1062, 754, 596},   {1468, 1128, 808, 628},   {1531, 1193, 871, 661},
    {1631, 1267, 911, 701},   {1735, 1373, 985, 745},   {1843, 1455, 1033, 793},  {1955, 1541, 1115, 845},
    {2071, 1631, 1171, 901},  {2191, 1725, 1231, 961},  {2306, 1812, 1286, 986},  {2434, 1914, 1354, 1054},
    {2566, 1992, 1426, 1096}, {2702, 2102, 1502, 1142}, {2812, 2216, 1582, 1222}, {2956, 2334, 1666, 1276},
};

// ISO/IEC 18004 Table 9: per version, for L, M, Q, H: error-correction
// codewords per block, then (blocks, data codewords per block) of each group.
constexpr TQRBlockStructure kBlocks[41][4] = {
    {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}},
    {{7, 1, 19, 0, 0}, {10, 1, 16, 0, 0}, {13, 1, 13, 0, 0}, {17, 1, 9, 0, 0}},  // 1
    {{10, 1, 34, 0, 0}, {16, 1, 28, 0, 0}, {22, 1, 22, 0, 0}, {28, 1, 16, 0, 0}},  // 2
    {{15, 1, 55, 0, 0}, {26, 1, 44, 0, 0}, {18, 2, 17, 0, 0}, {22, 2, 13, 0, 0}},  // 3
    {{20, 1, 80, 0, 0}, {18, 2, 32, 0, 0}, {26, 2, 24, 0, 0}, {16, 4, 9, 0, 0}},  // 4
    {{26, 1, 108, 0, 0}, {24, 2, 43, 0, 0}, {18, 2, 15, 2, 16}, {22, 2, 11, 2, 12}},  // 5
    {{18, 2, 68, 0, 0}, {16, 4, 27, 0, 0}, {24, 4, 19, 0, 0}, {28, 4, 15, 0, 0}},  // 6
    {{20, 2, 78, 0, 0}, {18, 4, 31, 0, 0}, {18, 2, 14, 4, 15}, {26, 4, 13, 1, 14}},  // 7
    {{24, 2, 97, 0, 0}, {22, 2, 38, 2, 39}, {22, 4, 18, 2, 19}, {26, 4, 14, 2, 15}},  // 8
    {{30, 2, 116, 0, 0}, {22, 3, 36, 2, 37}, {20, 4, 16, 4, 17}, {24, 4, 12, 4, 13}},  // 9
    {{18, 2, 68, 2, 69}, {26, 4, 43, 1, 44}, {24, 6, 19, 2, 20}, {28, 6, 15, 2, 16}},  // 10
    {{20, 4, 81, 0, 0}, {30, 1, 50, 4, 51}, {28, 4, 22, 4, 23}, {24, 3, 12, 8, 13}},  // 11
    {{24, 2, 92, 2, 93}, {22, 6, 36, 2, 37}, {26, 4, 20, 6, 21}, {28, 7, 14, 4, 15}},  // 12
    {{26, 4, 107, 0, 0}, {22, 8, 37, 1, 38}, {24, 8, 20, 4, 21}, {22, 12, 11, 4, 12}},  // 13
    {{30, 3, 115, 1, 116}, {24, 4, 40, 5, 41}, {20, 11, 16, 5, 17}, {24, 11, 12, 5, 13}},  // 14
    {{22, 5, 87, 1, 88}, {24, 5, 41, 5, 42}, {30, 5, 24, 7, 25}, {24, 11, 12, 7, 13}},  // 15
    {{24, 5, 98, 1, 99}, {28, 7, 45, 3, 46}, {24, 15, 19, 2, 20}, {30, 3, 15, 13, 16}},  // 16
    {{28, 1, 107, 5, 108}, {28, 10, 46, 1, 47}, {28, 1, 22, 15, 23}, {28, 2, 14, 17, 15}},  // 17
    {{30, 5, 120, 1, 121}, {26, 9, 43, 4, 44}, {28, 17, 22, 1, 23}, {28, 2, 14, 19, 15}},  // 18
    {{28, 3, 113, 4, 114}, {26, 3, 44, 11, 45}, {26, 17, 21, 4, 22}, {26, 9, 13, 16, 14}},  // 19
    {{28, 3, 107, 5, 108}, {26, 3, 41, 13, 42}, {30, 15, 24, 5, 25}, {28, 15, 15, 10, 16}},  // 20
    {{28, 4, 116, 4, 117}, {26, 17, 42, 0, 0}, {28, 17, 22, 6, 23}, {30, 19, 16, 6, 17}},  // 21
    {{28, 2, 111, 7, 112}, {28, 17, 46, 0, 0}, {30, 7, 24, 16, 25}, {24, 34, 13, 0, 0}},  // 22
    {{30, 4, 121, 5, 122}, {28, 4, 47, 14, 48}, {30, 11, 24, 14, 25}, {30, 16, 15, 14, 16}},  // 23
    {{30, 6, 117, 4, 118}, {28, 6, 45, 14, 46}, {30, 11, 24, 16, 25}, {30, 30, 16, 2, 17}},  // 24
    {{26, 8, 106, 4, 107}, {28, 8, 47, 13, 48}, {30, 7, 24, 22, 25}, {30, 22, 15, 13, 16}},  // 25
    {{28, 10, 114, 2, 115}, {28, 19, 46, 4, 47}, {28, 28, 22, 6, 23}, {30, 33, 16, 4, 17}},  // 26
    {{30, 8, 122, 4, 123}, {28, 22, 45, 3, 46}, {30, 8, 23, 26, 24}, {30, 12, 15, 28, 16}},  // 27
    {{30, 3, 117, 10, 118}, {28, 3, 45, 23, 46}, {30, 4, 24, 31, 25}, {30, 11, 15, 31, 16}},  // 28
    {{30, 7, 116, 7, 117}, {28, 21, 45, 7, 46}, {30, 1, 23, 37, 24}, {30, 19, 15, 26, 16}},  // 29
    {{30, 5, 115, 10, 116}, {28, 19, 47, 10, 48}, {30, 15, 24, 25, 25}, {30, 23, 15, 25, 16}},  // 30
    {{30, 13, 115, 3, 116}, {28, 2, 46, 29, 47}, {30, 42, 24, 1, 25}, {30, 23, 15, 28, 16}},  // 31
    {{30, 17, 115, 0, 0}, {28, 10, 46, 23, 47}, {30, 10, 24, 35, 25}, {30, 19, 15, 35, 16}},  // 32
    {{30, 17, 115, 1, 116}, {28, 14, 46, 21, 47}, {30, 29, 24, 19, 25}, {30, 11, 15, 46, 16}},  // 33
    {{30, 13, 115, 6, 116}, {28, 14, 46, 23, 47}, {30, 44, 24, 7, 25}, {30, 59, 16, 1, 17}},  // 34
    {{30, 12, 121, 7, 122}, {28, 12, 47, 26, 48}, {30, 39, 24, 14, 25}, {30, 22, 15, 41, 16}},  // 35
    {{30, 6, 121, 14, 122}, {28, 6, 47, 34, 48}, {30, 46, 24, 10, 25}, {30, 2, 15, 64, 16}},  // 36
    {{30, 17, 122, 4, 123}, {28, 29, 46, 14, 47}, {30, 49, 24, 10, 25}, {30, 24, 15, 46, 16}},  // 37
    {{30, 4, 122, 18, 123}, {28, 13, 46, 32, 47}, {30, 48, 24, 14, 25}, {30, 42, 15, 32, 16}},  // 38
    {{30, 20, 117, 4, 118}, {28, 40, 47, 7, 48}, {30, 43, 24, 22, 25}, {30, 10, 15, 67, 16}},  // 39
    {{30, 19, 118, 6, 119}, {28, 18, 47, 31, 48}, {30, 34, 24, 34, 25}, {30, 20, 15, 61, 16}},  // 40
};

// ISO/IEC 18004 Table 3: character-count indicator bits for versions 1-9,
// 10-26 and 27-40.
constexpr int kCountBitsNumeric[3] = {10, 12, 14};
constexpr int kCountBitsAlpha[3] = {9, 11, 13};
constexpr int kCountBitsByte[3] = {8, 16, 16};
constexpr int kCountBitsKanji[3] = {8, 10, 12};

// ISO/IEC 18004 Table 5: the 45 alphanumeric characters in value order.
constexpr char kAlphanumeric[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ $%*+-./:";

// Mode indicators.
constexpr int kModeNumeric = 1, kModeAlpha = 2, kModeStructuredAppend = 3, kModeByte = 4, kModeFnc1First = 5,
              kModeEci = 7, kModeKanji = 8, kModeFnc1Second = 9;

// The enum's values must run from L as 0 to H as 3, since they index the tables and the level
// names directly.
int LevelIndex(TQRCodeECLevel level) { return static_cast<int>(level); }  // L, M, Q, H

const char* LevelName(TQRCodeECLevel level) {
  static const char* const kNames[4] = {"L", "M", "Q", "H"};
  return kNames[LevelIndex(level)];
}

const char* ModeName(TQRCodeEncoding mode) {
  switch (mode) {
    case TQRCodeEncoding::ALPHA: return "alphanumeric";
    case TQRCodeEncoding::BYTE: return "byte";
    case TQRCodeEncoding::NUMERIC: return "numeric";
    case TQRCodeEncoding::KANJI: return "Kanji";
    default: return "automatic";
  }
}

}  // namespace

int modulesPerSide(int version) { return version >= 1 && version <= 40 ? 17 + 4 * version : 0; }

int totalCodewords(int version) { return version >= 1 && version <= 40 ? kTotalCodewords[version] : 0; }

int dataCodewords(int version, TQRCodeECLevel level) {
  return version >= 1 && version <= 40 ? kDataCodewords[version][LevelIndex(level)] : 0;
}

TQRBlockStructure blockStructure(int version, TQRCodeECLevel level) {
  return version >= 1 && version <= 40 ? kBlocks[version][LevelIndex(level)] : TQRBlockStructure{0, 0, 0, 0, 0};
}

// The width changes at versions 10 and 27: a byte segment has an 8-bit count in version 9 and a
// 16-bit count in version 10. Automatic mode has no indicator of its own and gives 0.
int countIndicatorBits(TQRCodeEncoding mode, int version) {
  int cls = version <= 9 ? 0 : version <= 26 ? 1 : 2;
  switch (mode) {
    case TQRCodeEncoding::NUMERIC: return kCountBitsNumeric[cls];
    case TQRCodeEncoding::ALPHA: return kCountBitsAlpha[cls];
    case TQRCodeEncoding::BYTE: return kCountBitsByte[cls];
    case TQRCodeEncoding::KANJI: return kCountBitsKanji[cls];
    default: return 0;
  }
}

int alphanumericValue(int32_t code) {
  // Rejects zero before the search and keeps codes beyond ASCII out of the comparison with the
  // table's characters. 'A' gives 10.
  if (code <= 0 || code > 127) return -1;
  for (int i = 0; i < 45; ++i)
    if (kAlphanumeric[i] == code) return i;
  return -1;
}

// These are the bits written into the format information; their order differs from the L, M, Q, H
// order of the tables.
int levelBits(TQRCodeECLevel level) {
  static constexpr int kBits[4] = {1, 0, 3, 2};
  return kBits[LevelIndex(level)];
}

// --- Mode choice ---------------------------------------------------------------------

namespace {

bool IsDigit(int32_t c) { return c >= '0' && c <= '9'; }
bool IsAlnum(int32_t c) { return alphanumericValue(c) >= 0; }
// The "exclusive" sets leave out what a denser mode could also hold: alphanumeric without digits
// here, and bytes without alphanumerics below. The mode choice depends on this split.
bool IsExclusiveAlnum(int32_t c) { return IsAlnum(c) && !IsDigit(c); }
bool IsByte(int32_t c) { return c >= 0 && c <= 255; }
bool IsExclusiveByte(int32_t c) { return IsByte(c) && !IsAlnum(c); }
// Both ranges lie above 255, so a code is never a byte and a Kanji at once.
bool IsKanji(int32_t c) { return (c >= 0x8140 && c <= 0x9FFC) || (c >= 0xE040 && c <= 0xEBBF); }

bool InMode(TQRCodeEncoding mode, int32_t c) {
  switch (mode) {
    case TQRCodeEncoding::NUMERIC: return IsDigit(c);
    case TQRCodeEncoding::ALPHA: return IsAlnum(c);
    case TQRCodeEncoding::BYTE: return IsByte(c);
    case TQRCodeEncoding::KANJI: return IsKanji(c);
    default: return IsByte(c) || IsKanji(c);
  }
}

// Look-ahead windows per version class (1-8, 9-26, 27 and above).
struct LookAheadTable {
  int n[3];
};
constexpr LookAheadTable kT1{{6, 7, 8}}, kT2{{4, 4, 5}}, kT3{{6, 7, 8}}, kT4{{6, 8, 9}}, kT5{{11, 15, 16}},
    kT6{{13, 15, 17}};

struct LookAhead {
  // Code: a code outside the set was met inside the window. End: the input ran out first. All: the
  // full window lies in the set.
  enum Kind { Code, End, All } kind;
  int32_t code = 0;
  bool isCode(bool (*pred)(int32_t)) const { return kind == Code && pred(code); }
};

// Scans a window from index i whose width depends on the version. For "12a" at version 1 with kT2
// and IsDigit the window is four codes, and the result is Code with 'a'.
LookAhead Look(const TQRIntegerArray& codes, const LookAheadTable& table, bool (*inSet)(int32_t), size_t i,
               int version) {
  int n = table.n[version <= 8 ? 0 : version <= 26 ? 1 : 2];
  for (size_t k = i; k < i + n; ++k) {
    // Running out of input is kept apart from All, so a short run at the end of the data does not
    // justify a mode switch.
    if (k >= codes.size()) return {LookAhead::End};
    if (!inSet(codes[k])) return {LookAhead::Code, codes[k]};
  }
  return {LookAhead::All};
}

// Text characters are shown as Unicode, such as U+20AC; raw codes are shown in decimal because
// they need not be Unicode.
std::string DescribeCode(int32_t c, bool fromText) {
  char buf[32];
  if (fromText)
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  else
    std::snprintf(buf, sizeof buf, "%d", c);
  return buf;
}

}  // namespace

// Labels the codes one by one with a state machine, then joins equal neighbours into segments. A
// state is the mode in force, and the look-ahead decides whether a denser mode would last long
// enough to pay for a new segment header.
std::vector<TQRSegment> chooseSegments(const TQRIntegerArray& codes, int version) {
  enum class State { Start, Alpha, Byte, Numeric, Kanji };
  std::vector<TQRCodeEncoding> label(codes.size());
  State state = State::Start;
  const size_t n = codes.size();
  size_t i = 0;
  while (i < n) {
    const int32_t c = codes[i];
    if (state == State::Start) {
      if (IsKanji(c)) {
        state = State::Kanji;
      } else if (IsExclusiveByte(c)) {
        state = State::Byte;
      } else if (IsExclusiveAlnum(c)) {
        state = Look(codes, kT1, IsExclusiveAlnum, i, version).isCode(IsByte) ? State::Byte : State::Alpha;
      } else if (Look(codes, kT2, IsDigit, i, version).isCode(IsExclusiveByte)) {
        // Fewer than four digits before an exclusive byte are cheaper inside the byte segment at
        // versions 1 to 26: "12a" starts in byte mode, "1234a" in numeric.
        state = State::Byte;
      } else if (Look(codes, kT3, IsDigit, i, version).isCode(IsAlnum)) {
        // The window here is six digits at versions 1 to 8, so "12345A" starts alphanumeric and
        // "123456A" numeric.
        state = State::Alpha;
      } else {
        state = State::Numeric;
      }
      continue;  // the same code is labelled by the new state
    }
    switch (state) {
      case State::Alpha: label[i] = TQRCodeEncoding::ALPHA; break;
      case State::Byte: label[i] = TQRCodeEncoding::BYTE; break;
      case State::Numeric: label[i] = TQRCodeEncoding::NUMERIC; break;
      default: label[i] = TQRCodeEncoding::KANJI; break;
    }
    ++i;
    // Each Kanji code returns to Start, so the next code is judged afresh. A following Kanji gets
    // the same label and is joined to this one below.
    if (state == State::Kanji) {
      state = State::Start;
      continue;
    }
    // The switch below reads codes[i], so the end must be caught here.
    if (i >= n) break;
    const int32_t next = codes[i];
    switch (state) {
      // Alphanumeric mode gives way to numeric only for a long run: at versions 1 to 8 thirteen
      // digits ahead cause the switch and twelve stay.
      case State::Alpha:
        if (IsKanji(next))
          state = State::Kanji;
        else if (IsExclusiveByte(next))
          state = State::Byte;
        else if (Look(codes, kT6, IsDigit, i, version).kind == LookAhead::All)
          state = State::Numeric;
        break;
      case State::Byte:
        // The state changes before `next` is labelled, so that code already belongs to the new
        // segment. Six digits ahead are enough to leave byte mode for numeric at versions 1 to 8.
        if (IsKanji(next))
          state = State::Kanji;
        else if (Look(codes, kT4, IsDigit, i, version).kind == LookAhead::All)
          state = State::Numeric;
        else if (Look(codes, kT5, IsExclusiveAlnum, i, version).kind == LookAhead::All)
          state = State::Alpha;
        break;
      case State::Numeric:
        // Numeric mode can hold nothing but digits, so the first other code ends it without any
        // look-ahead.
        if (IsKanji(next))
          state = State::Kanji;
        else if (IsExclusiveByte(next))
          state = State::Byte;
        else if (IsExclusiveAlnum(next))
          state = State::Alpha;
        break;
      default: break;
    }
  }
  std::vector<TQRSegment> segments;
  // The segments cover the codes without gaps or overlaps, and `start` is an index into the
  // caller's array.
  for (size_t k = 0; k < n; ++k) {
    if (!segments.empty() && segments.back().mode == label[k])
      ++segments.back().length;
    else
      segments.push_back({label[k], static_cast<int>(k), 1});
  }
  return segments;
}

// --- The control ------------------------------------------------------------------------

TQRCode::TQRCode() = default;
TQRCode::~TQRCode() = default;

void TQRCode::setCodeBinary(const TQRIntegerArray& codes) {
  codeBinary_ = codes;
  // While this flag is set, inputCodes answers the stored codes and ignores `code` and
  // processTilde.
  useBinary_ = true;
}

namespace {

TQRIntegerArray Utf16Units(const std::string& text) {
  TQRIntegerArray units;
  for (char32_t cp : kvx::Utf8ToUtf32(text)) {
    // Characters beyond the basic plane become a surrogate pair: U+1F600 leaves 0xF600 after the
    // subtraction and gives 0xD83D and 0xDE00.
    if (cp >= 0x10000) {
      units.push_back(static_cast<int32_t>(0xD800 + ((cp - 0x10000) >> 10)));
      units.push_back(static_cast<int32_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<int32_t>(cp));
    }
  }
  return units;
}

}  // namespace

int structuredAppendParityOf(const TQRIntegerArray& codes) {
  int parity = 0;
  // The parity is the exclusive or of the data bytes; a Kanji code adds both of its bytes. "AB"
  // gives 0x41 ^ 0x42 = 3.
  for (int32_t c : codes) parity ^= IsKanji(c) ? ((c >> 8) & 0xFF) ^ (c & 0xFF) : (c & 0xFF);
  return parity;
}

// Works on the text as given: tilde sequences are not resolved here.
int structuredAppendParityOf(const std::string& text) { return structuredAppendParityOf(Utf16Units(text)); }

TQRIntegerArray TQRCode::inputCodes() const {
  if (useBinary_) return codeBinary_;
  TQRIntegerArray units = Utf16Units(code);
  if (!processTilde) return units;
  TQRIntegerArray out;
  for (size_t i = 0; i < units.size(); ++i) {
    // A doubled tilde is tested first and stands for one literal tilde, so "~~d065" yields "~d065"
    // and not a code.
    if (units[i] == '~' && i + 1 < units.size() && units[i + 1] == '~') {
      out.push_back('~');
      ++i;
    } else if (units[i] == '~' && i + 4 < units.size() && units[i + 1] == 'd' && IsDigit(units[i + 2]) &&
               IsDigit(units[i + 3]) && IsDigit(units[i + 4]) &&
               (units[i + 2] - '0') * 100 + (units[i + 3] - '0') * 10 + (units[i + 4] - '0') <= 255) {
      // "~d065" becomes the single code 65. A value above 255, as in "~d300", or an incomplete
      // sequence fails the condition and passes through unchanged.
      out.push_back((units[i + 2] - '0') * 100 + (units[i + 3] - '0') * 10 + (units[i + 4] - '0'));
      // Skips the four characters after the tilde; the loop's own step skips the tilde.
      i += 4;
    } else {
      out.push_back(units[i]);
    }
  }
  return out;
}

namespace {

// The codes must already fit the mode, because the arithmetic below does not check them;
// buildSymbol does so beforehand. A count of 0 still writes one segment with an empty body.
void WriteSegment(TBitString& bits, TQRCodeEncoding mode, const int32_t* codes, int count, int version) {
  const int countBits = countIndicatorBits(mode, version);
  // An 8-bit count holds at most 255, so 300 bytes at version 9 are written as segments of 255 and
  // 45.
  const int maxCount = (1 << countBits) - 1;
  // A stretch longer than the count indicator can tell is written as several
  // segments of the same mode.
  do {
    const int len = std::min(count, maxCount);
    switch (mode) {
      case TQRCodeEncoding::NUMERIC:
        bits.addBits(kModeNumeric, 4);
        bits.addBits(len, countBits);
        // Three digits take 10 bits, a final pair 7 and a final single digit 4: "12345" is written
        // as 123 in 10 bits and 45 in 7.
        for (int i = 0; i < len; i += 3) {
          int group = std::min(3, len - i), value = 0;
          for (int k = 0; k < group; ++k) value = value * 10 + (codes[i + k] - '0');
          bits.addBits(value, group == 3 ? 10 : group == 2 ? 7 : 4);
        }
        break;
      case TQRCodeEncoding::ALPHA:
        bits.addBits(kModeAlpha, 4);
        bits.addBits(len, countBits);
        // A pair shares 11 bits as 45 times the first value plus the second: "AB" gives 45 * 10 +
        // 11 = 461. An odd last character takes 6 bits.
        for (int i = 0; i + 1 < len; i += 2)
          bits.addBits(45 * alphanumericValue(codes[i]) + alphanumericValue(codes[i + 1]), 11);
        if (len % 2) bits.addBits(alphanumericValue(codes[len - 1]), 6);
        break;
      case TQRCodeEncoding::BYTE:
        bits.addBits(kModeByte, 4);
        bits.addBits(len, countBits);
        for (int i = 0; i < len; ++i) bits.addBits(codes[i] & 0xFF, 8);
        break;
      default:  // Kanji
        bits.addBits(kModeKanji, 4);
        bits.addBits(len, countBits);
        for (int i = 0; i < len; ++i) {
          // Subtracting the range's base and packing the two bytes in base 0xC0 fits the code into
          // 13 bits: 0x935F gives 0x121F, then 0x12 * 0xC0 + 0x1F = 0xD9F.
          int v = codes[i] - (codes[i] <= 0x9FFC ? 0x8140 : 0xC140);
          bits.addBits(((v >> 8) & 0xFF) * 0xC0 + (v & 0xFF), 13);
        }
        break;
    }
    codes += len;
    count -= len;
  } while (count > 0);
}

}  // namespace

// The order of the headers is significant: structured append, ECI, FNC1 and then the data
// segments. The result has no terminator or padding yet, so its length is the net need that
// buildSymbol compares with the capacities.
TBitString TQRCode::buildBitStream(const TQRIntegerArray& codes, int version) const {
  TBitString bits;
  if (structuredAppend) {
    // A negative structuredAppendParity means the parity is taken from this symbol's own codes.
    // Symbols that share one message need the parity of the whole message set here.
    const int parity = structuredAppendParity >= 0 ? structuredAppendParity : structuredAppendParityOf(codes);
    bits.addBits(kModeStructuredAppend, 4);
    // Position and total are counted from 1 in the properties and from 0 in the symbol: number 2
    // of 5 is written as 0001 0100.
    bits.addBits(structuredAppendIndex - 1, 4);
    bits.addBits(structuredAppendCounter - 1, 4);
    bits.addBits(parity, 8);
  }
  if (eci >= 0) {
    bits.addBits(kModeEci, 4);
    // The leading bits tell a reader the designator's length: 0 for 8 bits in all, 10 for 16 and
    // 110 for 24. A negative eci writes no header.
    if (eci < 128) {
      bits.addBits(0, 1);
      bits.addBits(eci, 7);
    } else if (eci < 16384) {
      bits.addBits(2, 2);
      bits.addBits(eci, 14);
    } else {
      bits.addBits(6, 3);
      bits.addBits(eci, 21);
    }
  }
  if (fnc1Mode == TQRCodeFNC1Mode::FIRST) {
    bits.addBits(kModeFnc1First, 4);
  } else if (fnc1Mode == TQRCodeFNC1Mode::SECOND) {
    bits.addBits(kModeFnc1Second, 4);
    bits.addBits(applicationIndicator, 8);
  }
  // With a fixed encoding the whole input is one stretch; in automatic mode an empty input writes
  // no segment at all.
  if (encoding == TQRCodeEncoding::AUTO) {
    for (const TQRSegment& s : chooseSegments(codes, version))
      WriteSegment(bits, s.mode, codes.data() + s.start, s.length, version);
  } else {
    WriteSegment(bits, encoding, codes.data(), static_cast<int>(codes.size()), version);
  }
  return bits;
}

// Takes the bit string by value because reading the codewords out empties it.
TQRVector TQRCode::makeCodewords(TBitString bits, int version) {
  const int capacity = dataCodewords(version, correctionLevel);
  const int capacityBits = 8 * capacity;
  if (bits.getLength() > capacityBits)
    throw EQRCodeError("QR code: the data needs " + std::to_string((bits.getLength() + 7) / 8) +
                       " codewords and a version " + std::to_string(version) + " symbol at level " +
                       LevelName(correctionLevel) + " holds " + std::to_string(capacity));
  // The terminator is shortened when fewer than four bits are left. At version 1, level L, the
  // capacity is 152 bits, so a stream of 150 bits gets two zeros.
  bits.addBits(0, std::min(4, capacityBits - bits.getLength()));  // terminator
  // Fills up to a whole codeword, so the loop below reads complete bytes. It has to follow the
  // terminator, whose bits count towards the byte.
  bits.addBits(0, (8 - bits.getLength() % 8) % 8);
  TQRVector data;
  data.reserve(capacity);
  while (bits.getLength() > 0) data.push_back(static_cast<int32_t>(bits.getAndRemoveBits(8)));
  // Unused codewords are filled with 236 and 17 in turn, always beginning with 236.
  for (bool first = true; static_cast<int>(data.size()) < capacity; first = !first) data.push_back(first ? 236 : 17);
  dataCodewords_ = data;

  const TQRBlockStructure s = blockStructure(version, correctionLevel);
  TArrayVector dataBlocks, ecBlocks;
  size_t at = 0;
  // Cuts the next dataCount codewords from `data`; `at` carries the position from block to block,
  // so the blocks must be added in order.
  auto addBlock = [&](int dataCount) {
    TQRVector block(dataCount + s.ecPerBlock + 1, 0);
    std::copy(data.begin() + at, data.begin() + at + dataCount, block.begin());
    at += dataCount;
    // The block goes in with its data in front, and the error-correction codewords are read back
    // from directly behind that data.
    reedqr::calculateECC(block, dataCount, s.ecPerBlock);
    dataBlocks.addElement(TQRVector(block.begin(), block.begin() + dataCount));
    ecBlocks.addElement(TQRVector(block.begin() + dataCount, block.begin() + dataCount + s.ecPerBlock));
  };
  for (int b = 0; b < s.blocks1; ++b) addBlock(s.data1);
  for (int b = 0; b < s.blocks2; ++b) addBlock(s.data2);

  TQRVector out;
  out.reserve(totalCodewords(version));
  // Blocks of the second group are longer, so the last round passes over the shorter ones. Version
  // 5 at level Q has blocks of 15, 15, 16 and 16 codewords, and the round k = 15 takes one each
  // from the last two.
  const int longest = std::max(s.data1, s.data2);
  for (int k = 0; k < longest; ++k)
    for (int b = 0; b < dataBlocks.size(); ++b)
      if (k < static_cast<int>(dataBlocks.elementAt(b).size())) out.push_back(dataBlocks.elementAt(b)[k]);
  // No length test is needed here, since all blocks of a symbol have the same number of
  // error-correction codewords.
  for (int k = 0; k < s.ecPerBlock; ++k)
    for (int b = 0; b < ecBlocks.size(); ++b) out.push_back(ecBlocks.elementAt(b)[k]);
  return out;
}

void TQRCode::buildSymbol() {
  // The old symbol is dropped before any check, so a failure leaves no symbol and selectedVersion_
  // at -1 instead of results of an earlier build.
  bitmap_.reset();
  selectedVersion_ = -1;
  dataCodewords_.clear();

  // The upper limit is 39 although the tables reach version 40; the search below stops at 39 as
  // well.
  if (preferredVersion < 1 || preferredVersion > 39)
    throw EQRCodeError("QR code: version " + std::to_string(preferredVersion) + " is outside 1 to 39");
  if (eci > 999999) throw EQRCodeError("QR code: ECI designator " + std::to_string(eci) + " is outside 0 to 999999");
  if (structuredAppend && (structuredAppendCounter < 1 || structuredAppendCounter > 16 ||
                           structuredAppendIndex < 1 || structuredAppendIndex > structuredAppendCounter))
    throw EQRCodeError("QR code: structured-append symbol " + std::to_string(structuredAppendIndex) + " of " +
                       std::to_string(structuredAppendCounter) + " is outside a set of 1 to 16 symbols");
  if (structuredAppend && structuredAppendParity > 255)
    throw EQRCodeError("QR code: structured-append parity " + std::to_string(structuredAppendParity) +
                       " is outside 0 to 255");
  if (fnc1Mode == TQRCodeFNC1Mode::SECOND && (applicationIndicator < 0 || applicationIndicator > 255))
    throw EQRCodeError("QR code: FNC1 application indicator " + std::to_string(applicationIndicator) +
                       " is outside 0 to 255");

  const TQRIntegerArray codes = inputCodes();
  for (size_t i = 0; i < codes.size(); ++i) {
    // A text's characters beyond Latin-1 are Unicode, not Shift JIS values:
    // written as Kanji they would read back as other characters.
    if (!useBinary_ && codes[i] > 255)
      throw EQRCodeError("QR code: the character " + DescribeCode(codes[i], true) + " at position " +
                         std::to_string(i + 1) + " is not in Latin-1 and cannot be written");
    // This check is what allows WriteSegment to compute with the codes unchecked, for instance to
    // subtract '0' from a digit.
    if (!InMode(encoding, codes[i]))
      throw EQRCodeError("QR code: the character " + DescribeCode(codes[i], !useBinary_) + " at position " +
                         std::to_string(i + 1) + " cannot be written in " + ModeName(encoding) + " mode");
  }

  int version = preferredVersion;
  TBitString bits;
  // Within one version class the count indicators keep their width, so one encoding serves for
  // finding the smallest version that fits. At level L, 231 pure byte codes need 233 codewords but
  // version 9 holds 232; encoded again for version 10 they need 234 and fit.
  for (;;) {
    bits = buildBitStream(codes, version);
    // Without automatic configuration the preferred version stands, and makeCodewords raises if
    // the data is too long for it.
    if (!autoConfigurate) break;
    const int needed = (bits.getLength() + 7) / 8;
    const int classEnd = version <= 9 ? 9 : version <= 26 ? 26 : 39;
    int fits = 0;
    for (int v = version; v <= classEnd && !fits; ++v)
      if (dataCodewords(v, correctionLevel) >= needed) fits = v;
    if (fits) {
      version = fits;
      break;
    }
    if (classEnd == 39)
      throw EQRCodeError("QR code: the data needs " + std::to_string(needed) +
                         " codewords, more than a version 39 symbol at level " + LevelName(correctionLevel) +
                         " holds (" + std::to_string(dataCodewords(39, correctionLevel)) + ")");
    version = classEnd + 1;  // count indicators and look-ahead change with the class
  }

  const TQRVector codewords = makeCodewords(bits, version);
  const int side = modulesPerSide(version);
  auto symbol = std::make_unique<TQRBitMap>(side, side, version);
  // Codewords must be placed before the mask, because the mask is chosen from the finished data
  // pattern.
  symbol->placeCodewords(codewords);
  symbol->placeMask(levelBits(correctionLevel));
  // The symbol is published after all steps have succeeded, so bitmap_ never holds a half-built
  // matrix.
  bitmap_ = std::move(symbol);
  selectedVersion_ = version;
}

// --- Painting ---------------------------------------------------------------------------

void TQRCode::paintSymbol(platform::TCanvas& canvas) {
  // Offset and margin add up to the symbol's corner, while the background fill starts at the
  // offset alone and so covers the margin too.
  const int left = marginPixels + offsetX;
  const int top = marginPixels + offsetY;
  canvas.BrushColor = backColor;
  // Clears Width by Height, whatever the symbol's size; modules beyond that area are still drawn.
  canvas.FillRect({offsetX, offsetY, offsetX + Width, offsetY + Height});
  canvas.BrushColor = barColor;
  const int n = bitmap_->getMaxX();
  for (int x = 0; x < n; ++x)
    for (int y = 0; y < n; ++y)
      if (bitmap_->isBlack(x, y)) {
        const int px = left + x * moduleWidth, py = top + y * moduleWidth;
        canvas.FillRect({px, py, px + moduleWidth, py + moduleWidth});
      }
  // `left` already holds the first margin, so adding another gives the right edge including the
  // border on both sides.
  currentX_ = left + marginPixels + n * moduleWidth;
  currentY_ = top + marginPixels + n * moduleWidth;
  canvas.BrushColor = backColor;
}

void TQRCode::paintBarcode(platform::TCanvas* canvas) {
  // Without a canvas nothing is built either, and an earlier symbol stays as it was.
  if (!canvas) return;
  buildSymbol();
  paintSymbol(*canvas);
}

void TQRCode::paintBarcodeAutoSize(platform::TCanvas* canvas) {
  if (!canvas) return;
  // Building comes before any drawing, so a failure leaves the canvas untouched.
  buildSymbol();
  // The extent a natural-size painting takes, plus marginPixels once more.
  const int n = bitmap_->getMaxX();
  // These match the values paintSymbol sets afterwards; they are needed earlier to size the
  // bitmap. With 21 modules of 4 pixels, a margin of 10 and no offset the extent is 104 and the
  // bitmap 114 pixels wide.
  currentX_ = 2 * marginPixels + offsetX + n * moduleWidth;
  currentY_ = 2 * marginPixels + offsetY + n * moduleWidth;
  platform::TBitmap natural(currentX_ + marginPixels, currentY_ + marginPixels);
  natural.Canvas().BrushColor = backColor;
  // paintSymbol clears just Width by Height, which can be smaller than this bitmap, so the whole
  // surface gets its background first.
  natural.Canvas().FillRect({0, 0, natural.Width(), natural.Height()});
  paintSymbol(natural.Canvas());
  canvas->BrushColor = backColor;
  canvas->FillRect({0, 0, Width, Height});
  // The whole natural picture, offsets and margins included, is scaled to Width by Height, so
  // those distances shrink or grow with the modules. Unequal proportions distort the symbol.
  canvas->StretchDraw({0, 0, Width, Height}, natural);
}

void TQRCode::Paint(platform::TCanvas& canvas) {
  if (AutoFit) {
    paintBarcodeAutoSize(&canvas);
    return;
  }
  // Painting on a surface of the control's size cuts off modules that reach beyond it, and the
  // canvas is changed after the symbol has been built and painted.
  platform::TBitmap surface(Width, Height);
  paintBarcode(&surface.Canvas());
  canvas.Draw(0, 0, surface);
}

}  // namespace qrcode
