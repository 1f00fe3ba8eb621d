#include "cfdi/KVX.CfdiIni.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "base/KVX.Ini.h"
#include "cfdi/KVX.XMLs.h"
#include "cfdi/cfdi.Standard.Ini2Xml33.h"

namespace kvx {

namespace {

// What cleaning (kvx::CadenaClean) would change in the text.
struct TUnclean {
  bool controls = false;  // a control character other than a line break
  bool bars = false;      // "|"
  bool tab_entity = false;  // "&#x9;"
  bool legacy_keys = false;  // an older tax key spelling (renamed for the document)
};

constexpr uint64_t kOnes = 0x0101010101010101ull, kLow7 = 0x7F7F7F7F7F7F7F7Full, kHigh = 0x8080808080808080ull;

// The high bit of each of the eight bytes that equals `c`, exactly (no
// borrow from one byte reaches the next).
uint64_t BytesEqual(uint64_t w, unsigned char c) {
  const uint64_t x = w ^ (kOnes * c);
  return ~(((x & kLow7) + kLow7) | x) & kHigh;
}

// The same for the bytes below 32.
uint64_t BytesBelow32(uint64_t w) { return ~(((w & kLow7) + kOnes * (0x80 - 32)) | w) & kHigh; }

TUnclean FindUnclean(std::string_view text) {
  TUnclean u;
  auto look = [&](char c) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 32 && c != '|') return;
    if (c == '|')
      u.bars = true;
    else if (b != 10 && b != 13)
      u.controls = true;
  };
  size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time where the machine compares them so; bytes
  // compared as signed after flipping their top bit: below 0x20 unsigned is
  // below 0x20 ^ 0x80 signed.
  {
    const __m128i flip = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i limit = _mm_set1_epi8(static_cast<char>(0x20 ^ 0x80));
    const __m128i lf = _mm_set1_epi8('\n'), cr = _mm_set1_epi8('\r'), bar = _mm_set1_epi8('|');
    // The older tax key spellings start with "impuestos": an "i" followed by
    // an "m", either case (a byte ORed with 0x20 is "i" only for "i" and
    // "I"), is looked at closer; a pair across two blocks is carried over.
    const __m128i lower = _mm_set1_epi8(0x20), letter_i = _mm_set1_epi8('i'), letter_m = _mm_set1_epi8('m');
    unsigned carried_i = 0;  // the previous block's last byte is an "i"
    __m128i controls = _mm_setzero_si128(), bars = _mm_setzero_si128();
    for (; i + 16 <= text.size(); i += 16) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      const __m128i below = _mm_cmplt_epi8(_mm_xor_si128(block, flip), limit);
      const __m128i breaks = _mm_or_si128(_mm_cmpeq_epi8(block, lf), _mm_cmpeq_epi8(block, cr));
      controls = _mm_or_si128(controls, _mm_andnot_si128(breaks, below));
      bars = _mm_or_si128(bars, _mm_cmpeq_epi8(block, bar));
      if (u.legacy_keys) continue;
      const __m128i folded = _mm_or_si128(block, lower);
      const auto is = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(folded, letter_i)));
      const auto ms = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(folded, letter_m)));
      // Bit k: an "i" at i + k - 1 followed by an "m".
      unsigned pairs = ((is << 1) | carried_i) & ms;
      carried_i = is >> 15;
      for (; pairs != 0 && !u.legacy_keys; pairs &= pairs - 1)
        u.legacy_keys = cfdi::standard::LegacyTaxKeyAt(text, i + static_cast<size_t>(__builtin_ctz(pairs)) - 1);
    }
    u.controls = _mm_movemask_epi8(controls) != 0;
    u.bars = _mm_movemask_epi8(bars) != 0;
    // The pairs whose "m" lies past the blocks.
    for (size_t k = i == 0 ? 0 : i - 1; k + 1 < text.size() && !u.legacy_keys; ++k)
      u.legacy_keys = cfdi::standard::LegacyTaxKeyAt(text, k);
  }
#else
  u.legacy_keys = cfdi::standard::HasLegacyTaxKeys(text);
#endif
  // Eight bytes at a time, each byte told exactly: the line breaks of every
  // line are passed without a look at single bytes.
  uint64_t controls = 0, bars = 0;
  for (; i + 8 <= text.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    controls |= BytesBelow32(w) & ~(BytesEqual(w, '\n') | BytesEqual(w, '\r'));
    bars |= BytesEqual(w, '|');
  }
  u.controls = u.controls || controls != 0;
  u.bars = u.bars || bars != 0;
  for (; i < text.size(); ++i) look(text[i]);
  u.tab_entity = text.find("&#x9;") != std::string_view::npos;
  return u;
}

}  // namespace

TCfdiIni::TCfdiIni(std::string_view ini_text) : text_(ini_text) {
  const TUnclean u = FindUnclean(text_);
  clean_ = !u.controls && !u.bars && !u.tab_entity;
  legacy_keys_ = u.legacy_keys;
  // Cleaning changes no name, and no value from empty to given or back, when
  // it only turns "|" into "/" (no switch name or value holds either).
  switches_as_builders_ = !u.controls && !u.tab_entity;
}

inifiles::TMemIniFile& TCfdiIni::Builders() {
  if (!builders_loaded_) {
    // As kvx::CfdiIniSetText loads it (the scan for what to clean made once).
    if (clean_)
      IniSetText(builders_, text_);
    else
      IniSetText(builders_, CadenaClean(text_));
    builders_loaded_ = true;
  }
  return builders_;
}

const inifiles::TMemIniFile& TCfdiIni::Document() {
  if (!legacy_keys_) return Builders();
  if (!document_) {
    document_ = std::make_unique<inifiles::TMemIniFile>();
    CfdiIniSetText(*document_, cfdi::standard::RenameLegacyTaxKeys(text_));
  }
  return *document_;
}

const inifiles::TMemIniFile& TCfdiIni::Switches() {
  if (switches_as_builders_) return Builders();
  if (!switches_) {
    switches_ = std::make_unique<inifiles::TMemIniFile>();
    IniSetText(*switches_, text_);
  }
  return *switches_;
}

}  // namespace kvx
