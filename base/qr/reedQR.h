// Reed-Solomon error correction of QR Code symbols.
//
// Arithmetic in GF(256) with the field polynomial x^8 + x^4 + x^3 + x^2 + 1,
// through antilogarithm and logarithm tables; the generator polynomials are
// the standard's (ISO/IEC 18004 Annex A) for every error-correction count a
// QR Code block uses (7, 10, 13, 15, 16, 17, 18, 20, 22, 24, 26, 28, 30).
//
// Thread safety: pure functions over constant tables.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace reedqr {

// Writes the `ecCount` error-correction codewords of the block whose
// `dataCount` data codewords open `block`, at block[dataCount] onwards.
// `block` must hold at least dataCount + ecCount elements (the builder gives
// one spare). Raises std::invalid_argument for a count the standard has no
// generator for, or a block too short.
void calculateECC(std::vector<int32_t>& block, int dataCount, int ecCount);

// The generator polynomial of `ecCount` codewords: its coefficients from the
// degree below the leading 1 down to the constant term; empty when the
// standard defines none for that count.
std::span<const uint8_t> generatorPolynomial(int ecCount);

// Product of two field elements (0 to 255).
int gfMultiply(int a, int b);

}  // namespace reedqr
