// The module matrix of a QR Code symbol (ISO/IEC 18004, Model 2): function
// patterns, codeword placement, data mask, format and version information.
//
// Modules are addressed (x, y): x the column from the left, y the row from the
// top, both from 0. Every module holds a code that tells what it is:
//
//   -1       not set: free for data (counts as a light data module)
//   0, 16    data module, light or dark
//   1, 32    timing pattern, light or dark
//   3, 48    separator or inner ring of an alignment pattern (3, light);
//            dark part of an alignment pattern (48)
//   4, 64    finder pattern, light or dark
//   5, 80    format information, light or dark (80 also the always-dark module)
//   6, 96    version information, light or dark
//
// Thread safety: an object belongs to one thread at a time; the free
// functions are pure.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qrbitmap {

using TQRVector = std::vector<int32_t>;
using TQRMatrix = std::vector<TQRVector>;  // [x][y]

// Annex C: the 15-bit format information sequence of index
// level bits x 8 + mask (0 to 31), the data mask already applied.
int formatInformation(int index);
// Annex D: the 18-bit version information sequence of versions 7 to 40; 0
// for any other version.
int versionInformation(int version);
// Annex E: the row/column coordinates of the alignment-pattern centres of a
// version (empty for version 1 and outside 1 to 40).
std::span<const uint8_t> alignmentCentres(int version);

class TQRBitMap {
 public:
  // A width x height matrix (17 + 4 x version each) with the finder,
  // separator, alignment and timing patterns placed and the format and
  // version areas reserved. Raises std::invalid_argument for a version
  // outside 1 to 40 or a size that does not match it.
  TQRBitMap(int width, int height, int version);

  // Places the final codeword sequence (values 0 to 255) in the standard's
  // zigzag order, most significant bit first; codewords beyond the free
  // modules are ignored.
  void placeCodewords(const TQRVector& codewords);

  // Chooses the data mask by penalty score (the lowest score wins, the lower
  // mask number on a tie), writes format and version information for
  // `levelBits` (L 1, M 0, Q 3, H 2) and the mask, and masks the data.
  void placeMask(int levelBits);

  int getMaxX() const { return width_; }
  int getMaxY() const { return height_; }
  int codeVersion() const { return version_; }
  // The mask placeMask chose; -1 before.
  int maskUsed() const { return mask_; }

  int getBit(int x, int y) const { return bitmap_[x][y]; }
  bool isBlack(int x, int y) const { return isBlackValue(bitmap_[x][y]); }
  const TQRMatrix& matrix() const { return bitmap_; }

  static bool isBlackValue(int code) { return code != -1 && (code & 0xF0) != 0; }
  static bool isDataBlack(int code) { return code == 16; }

  // The penalty score of a masked square matrix (0 for any other): runs of one colour longer than five
  // along rows and columns (length - 2 each), 2 x 2 blocks of one colour (3
  // each), finder-like 1:1:3:1:1 patterns with light or absent modules on both
  // sides (40 each), and the dark/light balance (10 per full 5 % off 50 %, a
  // deviation that is an exact positive multiple of 5 counting one step less).
  static int penaltyScore(const TQRMatrix& m);

 private:
  int chooseMask() const;
  TQRMatrix applyMask(int mask) const;
  void set(int x, int y, int code) { bitmap_[x][y] = code; }

  TQRMatrix bitmap_;
  int version_;
  int width_;
  int height_;
  int mask_ = -1;
};

}  // namespace qrbitmap
