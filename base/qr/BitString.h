// The growing bit stream a QR Code symbol's data is written into.
//
// The bits are kept as a text of "0" and "1" characters, first bit first.
//
// Thread safety: an object belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bitstring {

class TBitString {
 public:
  TBitString() = default;

  // Appends the lowest `bits` bits (0 to 32) of `valueI`, most significant first.
  void addBits(int64_t valueI, int bits);
  // Appends the bits of another bit string.
  void concatenate(const TBitString& bs);
  // The number of bits.
  int getLength() const { return static_cast<int>(bits_.size() - head_); }
  // Removes the first `bits` bits (all, when fewer) and answers their value,
  // the first bit the most significant.
  int64_t getAndRemoveBits(int bits);
  // Removes the last `bits` bits (all, when fewer) and answers their value;
  // 0 when the string is empty.
  int64_t getAndRemoveBitsFILO(int bits);
  // The bits as "0"/"1" text.
  std::string_view text() const { return std::string_view(bits_).substr(head_); }

  // The value of a text of "0" and "1" characters, first character most
  // significant; any other character counts as 0.
  static int64_t convertStringToInt(std::string_view s);

 private:
  std::string bits_;
  size_t head_ = 0;  // bits before this index were removed from the front
};

}  // namespace bitstring
