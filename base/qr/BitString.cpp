/*
 * Keeps a bit queue as characters, where appending goes to the end and removal works from either
 * end. Front removal just moves head_ forward, so reading a long stream byte by byte does not
 * shift the text each time. Length, text and both removals therefore count from head_, not from
 * index 0.
 */
#include "base/qr/BitString.h"

#include <algorithm>

namespace bitstring {

void TBitString::addBits(int64_t valueI, int bits) {
  for (int i = std::min(bits, 32) - 1; i >= 0; --i) bits_.push_back(((valueI >> i) & 1) ? '1' : '0');
}

void TBitString::concatenate(const TBitString& bs) { bits_.append(bs.text()); }

int64_t TBitString::getAndRemoveBits(int bits) {
  size_t n = std::min(static_cast<size_t>(std::max(bits, 0)), bits_.size() - head_);
  int64_t v = convertStringToInt(std::string_view(bits_).substr(head_, n));
  head_ += n;
  // Once all bits are taken the consumed prefix is dropped, so a reused object does not keep
  // growing.
  if (head_ == bits_.size()) {
    bits_.clear();
    head_ = 0;
  }
  return v;
}

int64_t TBitString::getAndRemoveBitsFILO(int bits) {
  size_t n = std::min(static_cast<size_t>(std::max(bits, 0)), bits_.size() - head_);
  int64_t v = convertStringToInt(std::string_view(bits_).substr(bits_.size() - n));
  bits_.resize(bits_.size() - n);
  return v;
}

int64_t TBitString::convertStringToInt(std::string_view s) {
  int64_t v = 0;
  for (char c : s) v = (v << 1) | (c == '1' ? 1 : 0);
  return v;
}

}  // namespace bitstring
