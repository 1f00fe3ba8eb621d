/*
 * Computes Reed-Solomon error-correction codewords by polynomial division over the 256-element
 * field GF(2^8). Log and antilog tables, built at compile time, turn field multiplication into an
 * addition of exponents. The division looks up its generator by the number of codewords wanted,
 * then feeds the data through a running remainder, which ends up behind the data in the caller's
 * block. Nothing here changes after start-up, so calls share no mutable state.
 */
#include "base/qr/reedQR.h"

#include <array>
#include <stdexcept>
#include <string>

namespace reedqr {

namespace {

struct GaloisTables {
  std::array<uint8_t, 256> exp{};  // antilogarithms: alpha^i
  std::array<uint8_t, 256> log{};  // logarithms; log[0] unused
};

constexpr GaloisTables MakeTables() {
  GaloisTables t;
  int x = 1;
  // The powers of 2 run through all 255 nonzero values before repeating, so this loop fills every
  // log entry except log[0].
  for (int i = 0; i < 255; ++i) {
    t.exp[i] = static_cast<uint8_t>(x);
    t.log[x] = static_cast<uint8_t>(i);
    x <<= 1;
    // Reduces back to 8 bits: after 128, x is 0x100, and 0x100 ^ 0x11D gives 29, so exp[8] is 29.
    if (x & 0x100) x ^= 0x11D;  // x^8 + x^4 + x^3 + x^2 + 1
  }
  t.exp[255] = t.exp[0];
  return t;
}

constexpr GaloisTables kGf = MakeTables();

// ISO/IEC 18004 Annex A: the generator polynomials (x - a^0)(x - a^1)...
// written as the values of their coefficients below the leading 1.
constexpr uint8_t kGen7[] = {127, 122, 154, 164, 11, 68, 117};
// Highest power first: 216 is the exclusive-or of the ten roots 1, 2, 4 ... 128, 29, 58.
constexpr uint8_t kGen10[] = {216, 194, 159, 111, 199, 94, 95, 113, 157, 193};
constexpr uint8_t kGen13[] = {137, 73, 227, 17, 177, 17, 52, 13, 46, 43, 83, 132, 120};
constexpr uint8_t kGen15[] = {29, 196, 111, 163, 112, 74, 10, 105, 105, 139, 132, 151, 32, 134, 26};
constexpr uint8_t kGen16[] = {59, 13, 104, 189, 68, 209, 30, 8, 163, 65, 41, 229, 98, 50, 36, 59};
constexpr uint8_t kGen17[] = {119, 66, 83, 120, 119, 22, 197, 83, 249, 41, 143, 134, 85, 53, 125, 99, 79};
constexpr uint8_t kGen18[] = {239, 251, 183, 113, 149, 175, 199, 215, 240,
                              220, 73,  82,  173, 75,  32,  67,  217, 146};
constexpr uint8_t kGen20[] = {152, 185, 240, 5,  111, 99,  6,   220, 112, 150,
                              69,  36,  187, 22, 228, 198, 121, 121, 165, 174};
constexpr uint8_t kGen22[] = {89, 179, 131, 176, 182, 244, 19,  189, 69,  40,  28,
                              137, 29, 123, 67,  253, 86,  218, 230, 26, 145, 245};
constexpr uint8_t kGen24[] = {122, 118, 169, 70,  178, 237, 216, 102, 115, 150, 229, 73,
                              130, 72,  61,  43,  206, 1,   237, 247, 127, 217, 144, 117};
constexpr uint8_t kGen26[] = {246, 51,  183, 4,   136, 98, 199, 152, 77, 56, 206, 24, 145,
                              40,  209, 117, 233, 42,  135, 68, 70,  144, 146, 77, 43, 94};
constexpr uint8_t kGen28[] = {252, 9,   28,  13,  18,  251, 208, 150, 103, 174, 100, 41,  167, 12,
                              247, 56,  117, 119, 233, 127, 181, 100, 121, 147, 176, 74,  58,  197};
constexpr uint8_t kGen30[] = {212, 246, 77, 73,  195, 192, 75,  98,  5,  70,  103, 177, 22,  217, 138,
                              51,  181, 246, 72, 25,  18,  46,  228, 74, 216, 195, 11,  106, 130, 150};

}  // namespace

// The span views static storage, so it stays valid; an empty one marks an unsupported count.
std::span<const uint8_t> generatorPolynomial(int ecCount) {
  switch (ecCount) {
    case 7: return kGen7;
    case 10: return kGen10;
    case 13: return kGen13;
    case 15: return kGen15;
    case 16: return kGen16;
    case 17: return kGen17;
    case 18: return kGen18;
    case 20: return kGen20;
    case 22: return kGen22;
    case 24: return kGen24;
    case 26: return kGen26;
    case 28: return kGen28;
    case 30: return kGen30;
    default: return {};
  }
}

int gfMultiply(int a, int b) {
  // Zero has no logarithm, so it cannot go through the tables.
  if (a == 0 || b == 0) return 0;
  // Exponents wrap at 255. For 2 times 128, logs 1 + 7 give exp[8], 29.
  return kGf.exp[(kGf.log[a & 0xFF] + kGf.log[b & 0xFF]) % 255];
}

// The caller sizes the block for data plus ecCount beforehand; the data stays untouched and the
// slots after it are overwritten.
void calculateECC(std::vector<int32_t>& block, int dataCount, int ecCount) {
  std::span<const uint8_t> gen = generatorPolynomial(ecCount);
  if (gen.empty())
    throw std::invalid_argument("no Reed-Solomon generator for " + std::to_string(ecCount) + " codewords");
  // Relies on the generator check above, which leaves only positive values of ecCount to be added
  // to an unsigned size.
  if (dataCount < 0 || block.size() < static_cast<size_t>(dataCount) + ecCount)
    throw std::invalid_argument("Reed-Solomon block too short");
  // The remainder of the data (times x^ecCount) divided by the generator.
  std::array<int, 30> rem{};
  for (int i = 0; i < dataCount; ++i) {
    int factor = (block[i] & 0xFF) ^ rem[0];
    // Shifts the remainder up one place while subtracting factor times the generator; subtraction
    // is exclusive-or here. Ascending k reads rem[k + 1] before it is overwritten. A single data
    // codeword 1 leaves the generator's own coefficients.
    for (int k = 0; k < ecCount - 1; ++k) rem[k] = rem[k + 1] ^ gfMultiply(factor, gen[k]);
    rem[ecCount - 1] = gfMultiply(factor, gen[ecCount - 1]);
  }
  for (int k = 0; k < ecCount; ++k) block[dataCount + k] = rem[k];
}

}  // namespace reedqr
