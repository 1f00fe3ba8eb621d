/*
 * Builds a symbol's module matrix in three steps that must run in order. The constructor places
 * the function patterns and reserves the format and version areas, placeCodewords fills the
 * modules still at -1, and placeMask picks a mask, writes the real format and version bits and
 * masks the data. The module codes in bitmap_ carry the state between the steps: they tell data
 * from function modules, so neither placement nor masking disturbs a pattern. placeMask changes
 * the data in place, so a second call would mask data that is already masked.
 */
#include "base/qr/QRBitMap.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace qrbitmap {

namespace {

// ISO/IEC 18004 Annex C, indexed by level bits x 8 + mask (level bits: M 00,
// L 01, H 10, Q 11).
constexpr int kFormatInformation[32] = {
    0x5412, 0x5125, 0x5E7C, 0x5B4B, 0x45F9, 0x40CE, 0x4F97, 0x4AA0,  // M
    0x77C4, 0x72F3, 0x7DAA, 0x789D, 0x662F, 0x6318, 0x6C41, 0x6976,  // L
    0x1689, 0x13BE, 0x1CE7, 0x19D0, 0x0762, 0x0255, 0x0D0C, 0x083B,  // H
    0x355F, 0x3068, 0x3F31, 0x3A06, 0x24B4, 0x2183, 0x2EDA, 0x2BED,  // Q
};

// ISO/IEC 18004 Annex D, versions 7 to 40.
constexpr int kVersionInformation[34] = {
    0x07C94, 0x085BC, 0x09A99, 0x0A4D3, 0x0BBF6, 0x0C762, 0x0D847, 0x0E60D, 0x0F928,
    0x10B78, 0x1145D, 0x12A17, 0x13532, 0x149A6, 0x15683, 0x168C9, 0x177EC, 0x18EC4,
    0x191E1, 0x1AFAB, 0x1B08E, 0x1CC1A, 0x1D33F, 0x1ED75, 0x1F250, 0x209D5, 0x216F0,
    0x228BA, 0x2379F, 0x24B0B, 0x2542E, 0x26A64, 0x27541, 0x28C69,
};

// ISO/IEC 18004 Annex E: alignment-pattern centre coordinates per version.
struct Centres {
  // The number of entries of `at` in use; the rest are zero and must not be read as coordinates.
  uint8_t count;
  uint8_t at[7];
};
constexpr Centres kAlignment[41] = {
    {0, {}},
    {0, {}},
    {2, {6, 18}},
    {2, {6, 22}},
    {2, {6, 26}},
    {2, {6, 30}},
    {2, {6, 34}},
    {3, {6, 22, 38}},
    {3, {6, 24, 42}},
    {3, {6, 26, 46}},
    {3, {6, 28, 50}},
    {3, {6, 30, 54}},
    {3, {6, 32, 58}},
    {3, {6, 34, 62}},
    {4, {6, 26, 46, 66}},
    {4, {6, 26, 48, 70}},
    {4, {6, 26, 50, 74}},
    {4, {6, 30, 54, 78}},
    {4, {6, 30, 56, 82}},
    {4, {6, 30, 58, 86}},
    {4, {6, 34, 62, 90}},
    {5, {6, 28, 50, 72, 94}},
    {5, {6, 26, 50, 74, 98}},
    {5, {6, 30, 54, 78, 102}},
    {5, {6, 28, 54, 80, 106}},
    {5, {6, 32, 58, 84, 110}},
    {5, {6, 30, 58, 86, 114}},
    {5, {6, 34, 62, 90, 118}},
    {6, {6, 26, 50, 74, 98, 122}},
    {6, {6, 30, 54, 78, 102, 126}},
    {6, {6, 26, 52, 78, 104, 130}},
    {6, {6, 30, 56, 82, 108, 134}},
    {6, {6, 34, 60, 86, 112, 138}},
    {6, {6, 30, 58, 86, 114, 142}},
    {6, {6, 34, 62, 90, 118, 146}},
    {7, {6, 30, 54, 78, 102, 126, 150}},
    {7, {6, 24, 50, 76, 102, 128, 154}},
    {7, {6, 28, 54, 80, 106, 132, 158}},
    {7, {6, 32, 58, 84, 110, 136, 162}},
    {7, {6, 26, 54, 82, 110, 138, 166}},
    {7, {6, 30, 58, 86, 114, 142, 170}},
};

// Dark codes are multiples of 16 and light codes stay below 16, which is what lets isBlackValue
// decide by testing the high four bits alone.
constexpr int kDataLight = 0, kDataDark = 16;
constexpr int kTimingLight = 1, kTimingDark = 32;
constexpr int kAlignLight = 3, kAlignDark = 48;  // 3 also the separators
constexpr int kFinderLight = 4, kFinderDark = 64;
constexpr int kFormatLight = 5, kFormatDark = 80;
constexpr int kVersionLight = 6, kVersionDark = 96;

// True means the data module at this place is inverted. For mask 5 at row 2, column 3 the product
// is 6, both remainders are 0 and the module flips.
inline bool MaskCondition(int mask, int i, int j) {  // i the row, j the column
  switch (mask) {
    case 0: return (i + j) % 2 == 0;
    case 1: return i % 2 == 0;
    case 2: return j % 3 == 0;
    case 3: return (i + j) % 3 == 0;
    case 4: return (i / 2 + j / 3) % 2 == 0;
    case 5: return (i * j) % 2 + (i * j) % 3 == 0;
    case 6: return ((i * j) % 2 + (i * j) % 3) % 2 == 0;
    default: return ((i * j) % 3 + (i + j) % 2) % 2 == 0;
  }
}

}  // namespace

int formatInformation(int index) { return index >= 0 && index < 32 ? kFormatInformation[index] : 0; }

int versionInformation(int version) {
  return version >= 7 && version <= 40 ? kVersionInformation[version - 7] : 0;
}

// The span points into the static table, so it stays valid after the call.
std::span<const uint8_t> alignmentCentres(int version) {
  if (version < 1 || version > 40) return {};
  return std::span<const uint8_t>(kAlignment[version].at, kAlignment[version].count);
}

TQRBitMap::TQRBitMap(int width, int height, int version) : version_(version), width_(width), height_(height) {
  if (version < 1 || version > 40 || width != 17 + 4 * version || height != width)
    throw std::invalid_argument("no QR Code version " + std::to_string(version) + " of " + std::to_string(width) +
                                " by " + std::to_string(height) + " modules");
  // -1 marks a module as free. The later steps of this constructor and placeCodewords rely on it
  // to see what is already taken.
  bitmap_.assign(width, TQRVector(height, -1));

  // Finder patterns in three corners.
  const int corners[3][2] = {{0, 0}, {width - 7, 0}, {0, height - 7}};
  for (const auto& c : corners) {
    for (int dx = 0; dx < 7; ++dx)
      for (int dy = 0; dy < 7; ++dy) {
        bool ring = dx == 0 || dx == 6 || dy == 0 || dy == 6;
        bool centre = dx >= 2 && dx <= 4 && dy >= 2 && dy <= 4;
        set(c[0] + dx, c[1] + dy, ring || centre ? kFinderDark : kFinderLight);
      }
  }
  // Separators along the inner edges of the finders.
  for (int i = 0; i < 8; ++i) {
    set(i, 7, kAlignLight);
    set(7, i, kAlignLight);
    set(width - 1 - i, 7, kAlignLight);
    set(width - 8, i, kAlignLight);
    set(i, height - 8, kAlignLight);
    set(7, height - 1 - i, kAlignLight);
  }
  // Alignment patterns, except where a centre falls on a finder.
  std::span<const uint8_t> centres = alignmentCentres(version);
  // Centres are all pairs of the coordinates. Version 7 has 6, 22 and 38, giving nine pairs; (6,
  // 6), (6, 38) and (38, 6) lie on finders, so six patterns are drawn.
  for (int cx : centres)
    for (int cy : centres) {
      int at = bitmap_[cx][cy];
      if (at == kFinderDark || at == kFinderLight) continue;
      for (int dx = -2; dx <= 2; ++dx)
        for (int dy = -2; dy <= 2; ++dy) {
          bool dark = std::abs(dx) == 2 || std::abs(dy) == 2 || (dx == 0 && dy == 0);
          set(cx + dx, cy + dy, dark ? kAlignDark : kAlignLight);
        }
    }
  // Format areas reserved light, and the module that is always dark.
  for (int i = 0; i <= 8; ++i) {
    // Index 6 belongs to the timing patterns, which are drawn later on modules still at -1.
    // Reserving it here would leave a format code in their place.
    if (i == 6) continue;
    set(8, i, kFormatLight);
    set(i, 8, kFormatLight);
  }
  // Second copy of the format area: eight modules at the right end of row 8 and seven at the
  // bottom of column 8. The module above those seven is the always-dark one.
  for (int i = 0; i < 8; ++i) set(width - 1 - i, 8, kFormatLight);
  for (int i = 0; i < 7; ++i) set(8, height - 1 - i, kFormatLight);
  set(8, height - 8, kFormatDark);
  // Version areas reserved light.
  if (version >= 7) {
    // Two blocks of 18 modules, one the transpose of the other: 6 wide and 3 high above the lower
    // left finder, 3 wide and 6 high beside the upper right one.
    for (int i = 0; i < 18; ++i) {
      set(i / 3, height - 11 + i % 3, kVersionLight);
      set(width - 11 + i % 3, i / 3, kVersionLight);
    }
  }
  // Timing patterns; where they cross an alignment pattern the colours agree.
  for (int i = 8; i <= width - 9; ++i)
    if (bitmap_[i][6] == -1) set(i, 6, i % 2 == 0 ? kTimingDark : kTimingLight);
  for (int i = 8; i <= height - 9; ++i)
    if (bitmap_[6][i] == -1) set(6, i, i % 2 == 0 ? kTimingDark : kTimingLight);
}

void TQRBitMap::placeCodewords(const TQRVector& codewords) {
  size_t word = 0;
  int bit = 7;
  auto put = [&](int x, int y) {
    // A taken module is skipped without using up a bit, so the stream flows around the patterns.
    // Modules left over after the last codeword stay at -1 and are masked later as light data.
    if (bitmap_[x][y] != -1 || word >= codewords.size()) return;
    set(x, y, (codewords[word] >> bit) & 1 ? kDataDark : kDataLight);
    if (--bit < 0) {
      bit = 7;
      ++word;
    }
  };
  bool upward = true;
  // Columns are taken in pairs from the right edge. In version 1 `right` runs 20, 18, down to 8,
  // then 5, 3 and 1, so the step over column 6 keeps the remaining pairs aligned with the left
  // edge.
  for (int right = width_ - 1; right >= 1; right -= 2) {
    if (right == 6) right = 5;  // the vertical timing column is never used
    for (int k = 0; k < height_; ++k) {
      int y = upward ? height_ - 1 - k : k;
      put(right, y);
      put(right - 1, y);
    }
    // The direction turns after each pair, which makes the path a continuous zigzag.
    upward = !upward;
  }
}

TQRMatrix TQRBitMap::applyMask(int mask) const {
  TQRMatrix out = bitmap_;
  for (int x = 0; x < width_; ++x)
    for (int y = 0; y < height_; ++y) {
      int code = bitmap_[x][y];
      // Function modules keep their codes; masking them would destroy the patterns a reader needs
      // to find and decode the symbol.
      if (code != -1 && code != kDataLight && code != kDataDark) continue;
      bool dark = code == kDataDark;
      // MaskCondition takes the row first, hence y before x. Inequality of the two booleans is an
      // exclusive or: the colour flips where the condition holds.
      out[x][y] = (dark != MaskCondition(mask, y, x)) ? kDataDark : kDataLight;
    }
  return out;
}

namespace {

// The penalty of a matrix of dark (1) and light (0) modules kept row by row
// in `rows` and column by column in `cols`, `n` modules a side.
int PenaltyOf(const std::vector<uint8_t>& rows, const std::vector<uint8_t>& cols, int n) {
  int score = 0;
  // Runs and finder-like patterns along each row and each column.
  constexpr unsigned kFinder = 0b1011101;
  for (const std::vector<uint8_t>* lines : {&rows, &cols}) {
    for (int line = 0; line < n; ++line) {
      const uint8_t* d = lines->data() + static_cast<size_t>(line) * n;
      int run = 1;
      unsigned window = d[0];
      for (int k = 1; k < n; ++k) {
        // Written without branches: the colours of a symbol are random.
        const int same = d[k] == d[k - 1];
        // A run is scored when the colour changes after it: six modules add 4, seven add 5, and
        // five or fewer add nothing.
        score += (!same & (run > 5)) * (run - 2);
        run = same ? run + 1 : 1;
        // Keeps the last seven modules as bits, the newest lowest, for comparison with dark,
        // light, three dark, light, dark.
        window = ((window << 1) | d[k]) & 0x7F;
        // The seven modules end at k: light or absent on both sides.
        if (k >= 6 && window == kFinder && (k == 6 || !d[k - 7]) && (k + 1 == n || !d[k + 1])) score += 40;
      }
      // The last run of a line meets no colour change, so it is scored here.
      if (run > 5) score += run - 2;
    }
  }
  // 2 x 2 blocks of one colour.
  for (int y = 0; y + 1 < n; ++y) {
    const uint8_t* a = rows.data() + static_cast<size_t>(y) * n;
    const uint8_t* b = a + n;
    for (int x = 0; x + 1 < n; ++x) {
      // Blocks overlap: a 3 x 3 area of one colour holds four of them and costs 12.
      const int sum = a[x] + a[x + 1] + b[x] + b[x + 1];
      score += 3 * ((sum == 0) | (sum == 4));
    }
  }
  // Balance of dark and light.
  long long dark = 0;
  for (uint8_t v : rows) dark += v;
  int percent = static_cast<int>(100 * dark / (static_cast<long long>(n) * n));
  int deviation = std::abs(percent - 50);
  // A deviation of 5 becomes 4 and costs nothing, 10 becomes 9 and costs 10, while 12 stays and
  // costs 20. The percentage was already truncated to a whole number.
  if (deviation > 0 && deviation % 5 == 0) --deviation;
  score += 10 * (deviation / 5);
  return score;
}

}  // namespace

int TQRBitMap::penaltyScore(const TQRMatrix& m) {
  const int n = static_cast<int>(m.size());
  // The empty test must come first because m[0] is read next. Just the first column's length is
  // checked, so the caller must pass columns of equal length.
  if (n == 0 || static_cast<int>(m[0].size()) != n) return 0;
  std::vector<uint8_t> rows(static_cast<size_t>(n) * n), cols(rows.size());
  for (int x = 0; x < n; ++x)
    for (int y = 0; y < n; ++y) rows[static_cast<size_t>(y) * n + x] = cols[static_cast<size_t>(x) * n + y] =
                                     isBlackValue(m[x][y]);
  return PenaltyOf(rows, cols, n);
}

int TQRBitMap::chooseMask() const {
  // Scores what applyMask(m) gives, without copying the matrix eight times.
  const int n = width_;
  const size_t count = static_cast<size_t>(n) * n;
  std::vector<uint8_t> baseDark(count), isData(count), rows(count), cols(count);
  for (int x = 0; x < n; ++x)
    for (int y = 0; y < n; ++y) {
      int code = bitmap_[x][y];
      size_t at = static_cast<size_t>(y) * n + x;
      // Unset modules count as data here, as in applyMask; the two must agree or the scores would
      // describe another matrix.
      isData[at] = code == -1 || code == kDataLight || code == kDataDark;
      baseDark[at] = isBlackValue(code);
    }
  int best = 0, bestScore = 0;
  // The mask number arrives as a type, so mask() is a constant and the switch in MaskCondition can
  // be resolved at compile time.
  auto masked = [&](auto mask) {
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        const size_t at = static_cast<size_t>(y) * n + x;
        const uint8_t d = baseDark[at] ^ (isData[at] & static_cast<uint8_t>(MaskCondition(mask(), y, x)));
        rows[at] = d;
        // The transposed copy lets PenaltyOf walk a column as consecutive bytes, just like a row.
        cols[static_cast<size_t>(x) * n + y] = d;
      }
  };
  for (int m = 0; m < 8; ++m) {
    // One loop per mask, so the condition is not chosen again for every module.
    switch (m) {
      case 0: masked(std::integral_constant<int, 0>{}); break;
      case 1: masked(std::integral_constant<int, 1>{}); break;
      case 2: masked(std::integral_constant<int, 2>{}); break;
      case 3: masked(std::integral_constant<int, 3>{}); break;
      case 4: masked(std::integral_constant<int, 4>{}); break;
      case 5: masked(std::integral_constant<int, 5>{}); break;
      case 6: masked(std::integral_constant<int, 6>{}); break;
      default: masked(std::integral_constant<int, 7>{}); break;
    }
    int s = PenaltyOf(rows, cols, n);
    // Mask 0 sets the first score. The strict comparison keeps the lower mask number on a tie.
    if (m == 0 || s < bestScore) {
      best = m;
      bestScore = s;
    }
  }
  return best;
}

void TQRBitMap::placeMask(int levelBits) {
  // The mask has to be known first because its number is part of the format bits. The format and
  // version areas are therefore still in their reserved light state while the masks are scored.
  const int mask = chooseMask();
  // Level L (1) with mask 2 gives index 10, the sequence 0x7DAA.
  const int format = formatInformation((levelBits & 3) * 8 + mask);
  auto fbit = [&](int i) { return (format >> i) & 1 ? kFormatDark : kFormatLight; };
  // First copy, around the upper left finder: bits 0 to 7 go down column 8 and bits 8 to 14 go
  // left along row 8, both stepping over the timing module at index 6.
  for (int i = 0; i <= 5; ++i) set(8, i, fbit(i));
  set(8, 7, fbit(6));
  set(8, 8, fbit(7));
  set(7, 8, fbit(8));
  for (int i = 9; i < 15; ++i) set(14 - i, 8, fbit(i));
  // Second copy: bits 0 to 7 run left from the right edge of row 8, and bits 8 to 14 run down
  // column 8 to the bottom edge.
  for (int i = 0; i < 8; ++i) set(width_ - 1 - i, 8, fbit(i));
  for (int i = 8; i < 15; ++i) set(8, height_ - 15 + i, fbit(i));
  set(8, height_ - 8, kFormatDark);
  if (version_ >= 7) {
    const int info = versionInformation(version_);
    // Bit 0, the lowest, goes to the first module of each block, and three consecutive bits fill
    // one short line before the next begins.
    for (int i = 0; i < 18; ++i) {
      int code = (info >> i) & 1 ? kVersionDark : kVersionLight;
      set(i / 3, height_ - 11 + i % 3, code);
      set(width_ - 11 + i % 3, i / 3, code);
    }
  }
  bitmap_ = applyMask(mask);
  mask_ = mask;
}

}  // namespace qrbitmap
