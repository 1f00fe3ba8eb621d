// The module matrix: function patterns, format and version information, the
// penalty rules and the mask choice.
#include "base/qr/QRBitMap.h"

#include <gtest/gtest.h>

#include "base/qr/QRCode.h"

using namespace qrbitmap;

namespace {

// A square matrix of data modules from rows of '#' (dark) and '.' (light).
TQRMatrix FromRows(const std::vector<std::string>& rows) {
  const size_t n = rows.size();
  TQRMatrix m(n, TQRVector(n));
  for (size_t y = 0; y < n; ++y)
    for (size_t x = 0; x < n; ++x) m[x][y] = rows[y][x] == '#' ? 16 : 0;
  return m;
}

// The standard's mask conditions, i the row and j the column.
bool MaskAt(int mask, int i, int j) {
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

TEST(QRBitMapPenalty, EachRuleScoresAsSpecified) {
  struct Case {
    const char* what;
    std::vector<std::string> rows;
    int score;
  } cases[] = {
      {"checkerboard: nothing", {"#.#.#.#", ".#.#.#.", "#.#.#.#", ".#.#.#.", "#.#.#.#", ".#.#.#.", "#.#.#.#"}, 0},
      // A run of six adds 4; 21 dark of 36 is 58 %: one step of 5 % adds 10.
      {"run of six", {"######", ".#.#.#", "#.#.#.", ".#.#.#", "#.#.#.", ".#.#.#"}, 14},
      // A run of exactly five adds nothing; 20 of 36 is 55 %, a multiple of 5
      // that counts one step less: nothing either.
      {"run of five", {"#####.", ".#.#.#", "#.#.#.", ".#.#.#", "#.#.#.", ".#.#.#"}, 0},
      // Seven rows of 1:1:3:1:1 (40 each), seven columns of one colour (5
      // each), 12 dark 2 x 2 blocks (3 each), 71 % dark (4 steps, 40).
      {"finder-like rows",
       {"#.###.#", "#.###.#", "#.###.#", "#.###.#", "#.###.#", "#.###.#", "#.###.#"},
       280 + 35 + 36 + 40},
      // Light on both sides: 40 a row; nine uniform columns (7 each), 16
      // blocks, 55 % dark (a multiple of 5, one step less: nothing).
      {"finder-like rows framed light", std::vector<std::string>(9, ".#.###.#."), 360 + 63 + 48},
      // A dark module before the pattern: no finder; 24 blocks, 66 % dark.
      {"finder-like rows with dark before", std::vector<std::string>(9, "##.###.#."), 63 + 72 + 30},
      // All light: every row and column one run of 10 (8 each), 81 blocks,
      // 0 % dark (deviation 50, counted as 49: 9 steps).
      {"all light", std::vector<std::string>(10, ".........."), 160 + 243 + 90},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TQRBitMap::penaltyScore(FromRows(c.rows)), c.score);
  }
}

TEST(QRBitMapPatterns, FunctionPatternsAndVersionInformation) {
  TQRBitMap v1(21, 21, 1);
  EXPECT_EQ(v1.getBit(0, 0), 64);
  EXPECT_EQ(v1.getBit(1, 1), 4);
  EXPECT_EQ(v1.getBit(3, 3), 64);
  EXPECT_EQ(v1.getBit(7, 0), 3);       // separator
  EXPECT_EQ(v1.getBit(20, 20), -1);    // data
  EXPECT_EQ(v1.getBit(8, 13), 80);     // always dark
  EXPECT_EQ(v1.getBit(8, 6), 32);      // timing, dark at even index
  EXPECT_EQ(v1.getBit(9, 6), 1);
  EXPECT_EQ(v1.getBit(6, 9), 1);
  EXPECT_EQ(v1.getBit(8, 0), 5);       // format area reserved
  EXPECT_THROW(TQRBitMap(22, 22, 1), std::invalid_argument);

  // Versions 1 to 6 carry no version information; 7 carries Annex D's
  // sequence in both corner blocks.
  for (int v = 1; v <= 7; ++v) {
    SCOPED_TRACE(v);
    qrcode::TQRCode qr;
    qr.autoConfigurate = false;
    qr.preferredVersion = v;
    qr.code = "VERSION " + std::to_string(v);
    qr.buildSymbol();
    const TQRBitMap& m = *qr.bitmap();
    const int n = m.getMaxX();
    int versionModules = 0;
    for (int x = 0; x < n; ++x)
      for (int y = 0; y < n; ++y) versionModules += m.getBit(x, y) == 6 || m.getBit(x, y) == 96;
    if (v < 7) {
      EXPECT_EQ(versionModules, 0);
      continue;
    }
    EXPECT_EQ(versionModules, 36);
    int bottomLeft = 0, topRight = 0;
    for (int i = 0; i < 18; ++i) {
      bottomLeft |= m.isBlack(i / 3, n - 11 + i % 3) << i;
      topRight |= m.isBlack(n - 11 + i % 3, i / 3) << i;
    }
    EXPECT_EQ(bottomLeft, 0x07C94);
    EXPECT_EQ(topRight, 0x07C94);
  }
}

// The format information names the level and the mask in both copies, and
// the mask chosen has the lowest penalty (the lowest number on a tie).
TEST(QRBitMapMask, FormatInformationAndTheChosenMask) {
  const char* texts[] = {"", "HELLO WORLD", "https://verificacfdi.facturaelectronica.sat.gob.mx/default.aspx?id=1",
                         "0000000000000000000000000000000000000000", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"};
  const qrcode::TQRCodeECLevel levels[] = {qrcode::TQRCodeECLevel::LEVEL_L, qrcode::TQRCodeECLevel::LEVEL_M,
                                           qrcode::TQRCodeECLevel::LEVEL_Q, qrcode::TQRCodeECLevel::LEVEL_H};
  for (const char* text : texts)
    for (auto level : levels) {
      SCOPED_TRACE(std::string(text) + " level " + std::to_string(static_cast<int>(level)));
      qrcode::TQRCode qr;
      qr.code = text;
      qr.correctionLevel = level;
      qr.buildSymbol();
      const TQRBitMap& m = *qr.bitmap();
      const int n = m.getMaxX();
      const int mask = m.maskUsed();
      ASSERT_GE(mask, 0);
      int first = 0, second = 0;
      const int firstAt[15][2] = {{8, 0}, {8, 1}, {8, 2}, {8, 3}, {8, 4}, {8, 5}, {8, 7}, {8, 8},
                                  {7, 8}, {5, 8}, {4, 8}, {3, 8}, {2, 8}, {1, 8}, {0, 8}};
      for (int i = 0; i < 15; ++i) {
        first |= m.isBlack(firstAt[i][0], firstAt[i][1]) << i;
        second |= (i < 8 ? m.isBlack(n - 1 - i, 8) : m.isBlack(8, n - 15 + i)) << i;
      }
      const int expected = formatInformation(qrcode::levelBits(level) * 8 + mask);
      EXPECT_EQ(first, expected);
      EXPECT_EQ(second, expected);

      // Undo the mask, then score every mask as the choice does: format and
      // version areas light.
      TQRMatrix plain = m.matrix();
      for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y) {
          int& c = plain[x][y];
          if (c == 0 || c == 16) c = ((c == 16) != MaskAt(mask, y, x)) ? 16 : 0;
          if (c == 80 || c == 5) c = 5;
          if (c == 96) c = 6;
        }
      plain[8][n - 8] = 80;
      int best = -1, bestScore = 0;
      for (int k = 0; k < 8; ++k) {
        TQRMatrix masked = plain;
        for (int x = 0; x < n; ++x)
          for (int y = 0; y < n; ++y)
            if (masked[x][y] == 0 || masked[x][y] == 16)
              masked[x][y] = ((masked[x][y] == 16) != MaskAt(k, y, x)) ? 16 : 0;
        const int score = TQRBitMap::penaltyScore(masked);
        if (best < 0 || score < bestScore) {  // on a tie the lower mask stays
          best = k;
          bestScore = score;
        }
      }
      EXPECT_EQ(mask, best);
    }
}
