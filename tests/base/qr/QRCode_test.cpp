// The QR-code encoder: the standard's tables, Reed-Solomon, the bit stream,
// the mode choice, the build and its failures, and symbols decoded by zbarimg
// and sized against qrencode.
#include "base/qr/QRCode.h"

#include <gtest/gtest.h>



#include "QrTestSupport.h"
#include "base/qr/BitString.h"
#include "base/qr/reedQR.h"
#include "core/KVX.CodePage.h"
#include "support/TestEnv.h"

using namespace qrcode;
using bitstring::TBitString;
using zzz::test::MakeTempDir;
using zzz::test::WriteFile;

namespace {

// Order matters: index 0 to 3 runs from the weakest correction to the strongest. The
// block-structure test relies on it when it compares each level with the one before, and
// kLevelNames must keep the same order.
constexpr TQRCodeECLevel kLevels[4] = {TQRCodeECLevel::LEVEL_L, TQRCodeECLevel::LEVEL_M, TQRCodeECLevel::LEVEL_Q,
                                       TQRCodeECLevel::LEVEL_H};
// Indexed both by loop counters and by the numeric value of a TQRCodeECLevel, so the enumerators
// have to count up from 0 in the order L, M, Q, H.
const char* const kLevelNames[4] = {"L", "M", "Q", "H"};

// The tax authority's verification text of a CFDI 3.3.
const std::string kCfdiText =
    "https://verificacfdi.facturaelectronica.sat.gob.mx/default.aspx?id=5803EB8D-81CD-4557-8719-26632D2FA434"
    "&re=XOCD720319T86&rr=CARR861127SB0&tt=14300.5&fe=rH8/bw==";

// Runs the mode choice alone, without building a symbol, and writes each segment as its mode
// letter and length, so "1234ab" gives "N4 B2" and an empty text gives an empty string.
std::string Segments(const std::string& text, int version = 1) {
  TQRIntegerArray codes(text.begin(), text.end());
  std::string out;
  for (const TQRSegment& s : chooseSegments(codes, version)) {
    if (!out.empty()) out += ' ';
    // The enumerator's number picks the letter, so this string has to follow the declaration order
    // of TQRCodeEncoding; reordering the enum would change the letters, not the segmentation.
    out += "ABNK"[static_cast<int>(s.mode)];
    out += std::to_string(s.length);
  }
  return out;
}

}  // namespace

// Checks the capacity tables against the matrix, which is laid out separately. Version 1 has 441
// modules, of which 233 are function patterns and format area; the remaining 208 make 26 codewords
// with no remainder bits.
TEST(QRCodeTables, BlockStructureAddsUpAndMatchesTheMatrix) {
  for (int v = 1; v <= 40; ++v) {
    SCOPED_TRACE("version " + std::to_string(v));
    // The codewords of a version are the modules a fresh matrix leaves free,
    // in whole bytes (the remainder bits are 0, 3, 4 or 7).
    qrbitmap::TQRBitMap m(modulesPerSide(v), modulesPerSide(v), v);
    // Counts the modules that still hold -1, the mark of a data module that no codeword has filled
    // yet.
    int free = 0;
    for (int x = 0; x < m.getMaxX(); ++x)
      for (int y = 0; y < m.getMaxY(); ++y) free += m.getBit(x, y) == -1;
    EXPECT_EQ(totalCodewords(v), free / 8);
    EXPECT_TRUE(free % 8 == 0 || free % 8 == 3 || free % 8 == 4 || free % 8 == 7) << free % 8;
    for (int l = 0; l < 4; ++l) {
      SCOPED_TRACE(kLevelNames[l]);
      TQRBlockStructure s = blockStructure(v, kLevels[l]);
      // Data and error correction of both block groups must use up the symbol exactly. Version
      // 1-M, for example, is one block of 16 data and 10 correction codewords, 26 in all.
      EXPECT_EQ(s.blocks1 * (s.data1 + s.ecPerBlock) + s.blocks2 * (s.data2 + s.ecPerBlock), totalCodewords(v));
      EXPECT_EQ(s.blocks1 * s.data1 + s.blocks2 * s.data2, dataCodewords(v, kLevels[l]));
      // When a version splits into two groups, the second group's blocks are one data codeword
      // longer. With no second group, data2 has no meaning and is not checked.
      if (s.blocks2) {
        EXPECT_EQ(s.data2, s.data1 + 1);
      }
      // An empty result means that no polynomial is stored for that degree, so this ties the block
      // table to the polynomial table: a correction length in one must exist in the other.
      EXPECT_FALSE(reedqr::generatorPolynomial(s.ecPerBlock).empty());
      if (l > 0) {
        EXPECT_LT(dataCodewords(v, kLevels[l]), dataCodewords(v, kLevels[l - 1]));
      }
    }
  }
}

// Rebuilds each polynomial from its roots 1, 2, 4 and so on, n successive powers of 2 in the
// field, and compares it with the stored one. For two roots, (x + 1)(x + 2) gives the coefficients
// 1, 3, 2.
TEST(QRCodeTables, GeneratorPolynomialsAreTheProductsOfTheirRoots) {
  for (int n : {7, 10, 13, 15, 16, 17, 18, 20, 22, 24, 26, 28, 30}) {
    SCOPED_TRACE(n);
    std::vector<int> p = {1};  // highest degree first
    int root = 1;
    for (int i = 0; i < n; ++i) {
      std::vector<int> q(p.size() + 1, 0);
      for (size_t j = 0; j < p.size(); ++j) {
        // Multiplies p by (x + root): the unchanged coefficient moves up one degree, and its
        // product with the root lands one place lower. Addition and subtraction in this field are
        // both XOR, so the sign of the root does not matter.
        q[j] ^= p[j];
        q[j + 1] ^= reedqr::gfMultiply(p[j], root);
      }
      p = q;
      root = reedqr::gfMultiply(root, 2);
    }
    auto gen = reedqr::generatorPolynomial(n);
    // The leading coefficient is always 1 and the stored form leaves it out, so the comparison
    // starts at the second one.
    EXPECT_EQ(std::vector<int>(gen.begin(), gen.end()), std::vector<int>(p.begin() + 1, p.end()));
  }
  EXPECT_TRUE(reedqr::generatorPolynomial(12).empty());
}

TEST(QRCodeTables, FormatAndVersionSequencesAreTheirBchCodes) {
  // Long division over GF(2): from the top bit down, each set bit is cleared by XORing the
  // generator with its highest bit aligned there. What is left has fewer than genBits bits. For
  // version 7, 0x7000 XOR (0x1F25 << 2) leaves 0xC94, so the sequence is 0x07C94.
  auto remainder = [](int value, int generator, int genBits) {
    for (int bit = 31; bit >= genBits - 1; --bit)
      if (value >> bit & 1) value ^= generator << (bit - genBits + 1);
    return value;
  };
  // Five data bits are followed by ten check bits, and the whole is XORed with 0x5412. For the
  // value 1 the remainder is 0x137, the code word 0x537 and the result 0x5125.
  for (int i = 0; i < 32; ++i)
    EXPECT_EQ(qrbitmap::formatInformation(i), ((i << 10) | remainder(i << 10, 0x537, 11)) ^ 0x5412) << i;
  for (int v = 7; v <= 40; ++v)
    EXPECT_EQ(qrbitmap::versionInformation(v), (v << 12) | remainder(v << 12, 0x1F25, 13)) << v;
  EXPECT_EQ(qrbitmap::versionInformation(6), 0);
}

TEST(ReedQR, WritesTheErrorCorrectionOfABlock) {
  // "HELLO WORLD" as a version 1-M symbol.
  std::vector<int32_t> block = {32, 91, 11, 120, 209, 114, 220, 77, 67, 64, 236, 17, 236, 17, 236, 17};
  // calculateECC writes into the same vector, right behind the data, so room for the 10 correction
  // codewords has to exist before the call. The one element beyond them is not compared.
  block.resize(16 + 10 + 1, 0);
  reedqr::calculateECC(block, 16, 10);
  EXPECT_EQ(std::vector<int32_t>(block.begin() + 16, block.begin() + 26),
            (std::vector<int32_t>{196, 35, 39, 119, 235, 215, 231, 226, 93, 23}));
  // Three data and seven correction codewords need ten elements; a vector of five must be refused,
  // not written past its end.
  std::vector<int32_t> shortBlock(5);
  EXPECT_THROW(reedqr::calculateECC(shortBlock, 3, 7), std::invalid_argument);
}

// The string goes from 0101111 to 010111110 after the concatenation. Taking 4 bits from the front
// leaves 11110, and taking 2 from the back yields 10 in reading order, hence 2.
TEST(BitString, AppendsAndRemovesFromBothEnds) {
  TBitString b;
  b.addBits(5, 4);
  // Only the low 3 of the nine set bits are kept, so a value wider than its count does not spill
  // into the string.
  b.addBits(0x1FF, 3);
  EXPECT_EQ(b.text(), "0101111");
  TBitString c;
  c.addBits(2, 2);
  b.concatenate(c);
  EXPECT_EQ(b.getLength(), 9);
  EXPECT_EQ(b.getAndRemoveBits(4), 5);
  EXPECT_EQ(b.getAndRemoveBitsFILO(2), 2);
  EXPECT_EQ(b.text(), "111");
  // Asking for more bits than remain returns those that are there, 111 as 7, and an empty string
  // then yields 0.
  EXPECT_EQ(b.getAndRemoveBitsFILO(8), 7);
  EXPECT_EQ(b.getAndRemoveBitsFILO(8), 0);
  EXPECT_EQ(TBitString::convertStringToInt("100000001"), 257);
}

// Several cases sit on either side of a switching point: inside byte text six digits earn a
// segment of their own and five do not, eleven alphanumeric characters do and ten do not. A switch
// must save more than the new mode and count fields cost.
TEST(QRCodeModes, LookAheadChoosesTheSegments) {
  struct Case {
    const char* text;
    int version;
    const char* segments;  // mode letter (A, B, N, K) and length
  } cases[] = {
      {"12345678901234567890", 1, "N20"},
      {"hello world", 1, "B11"},
      {"AB1CDEFG", 1, "B8"},                // the digit ends the look-ahead and is a byte
      {"ABCDEFGH123456", 1, "A14"},         // six digits do not switch to numeric
      {"ABCDEFGH1234567890123", 1, "A8 N13"},  // thirteen do
      {"ABCDEFGH123456789012345", 9, "A8 N15"},
      {"1234ab", 1, "N4 B2"},
      {"123456ABC", 1, "N6 A3"},
      {"12345ABC", 1, "A8"},
      {"12345678ABC", 1, "N8 A3"},
      {"abc123456def", 1, "B3 N6 B3"},
      {"abc12345def", 1, "B11"},
      {"abcABCDEFGHIJKdef", 1, "B3 A11 B3"},
      {"abcABCDEFGHIJdef", 1, "B16"},
      {"", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Segments(c.text, c.version), c.segments);
  }
  // Kanji codes (Shift JIS values) form their own segments.
  TQRIntegerArray codes = {'a', 0x935F, 0xE4AA, '1'};
  std::vector<TQRSegment> s = chooseSegments(codes, 1);
  ASSERT_EQ(s.size(), 3u);
  EXPECT_EQ(s[1].mode, TQRCodeEncoding::KANJI);
  EXPECT_EQ(s[1].length, 2);
}

TEST(QRCodeBuild, SmallSymbolsAndTheirCodewords) {
  TQRCode qr;
  qr.code = "12345678901234567890";
  qr.buildSymbol();
  EXPECT_EQ(qr.selectedVersion(), 1);
  EXPECT_EQ(qr.bitmap()->getMaxX(), 21);
  // Numeric mode 1, count 20, then 10-bit groups: 123 = 0001111011.
  EXPECT_EQ(qr.lastDataCodewords()[0], 0x10);
  // Mode 0001 and the 10-bit count 0000010100 take 14 bits, so this byte holds the last six count
  // bits, 010100, and the first two bits of the group 123, which are 00.
  EXPECT_EQ(qr.lastDataCodewords()[1], 0x50);

  qr.code = "";
  qr.buildSymbol();
  EXPECT_EQ(qr.selectedVersion(), 1);
  // An empty text has no segment. The terminator, filled up to a whole byte, gives the 0, and the
  // pad bytes 236 and 17 alternate through the rest of the 19 codewords.
  TQRVector expected = {0};
  for (int i = 1; i < 19; ++i) expected.push_back(i % 2 ? 236 : 17);
  EXPECT_EQ(qr.lastDataCodewords(), expected);

  // The search starts at the preferred version and crosses classes.
  qr.code = std::string(300, 'a');
  qr.buildSymbol();
  EXPECT_EQ(qr.selectedVersion(), 11);  // 303 bytes with a 16-bit count; version 10 holds 274
  // The preferred version is a lower bound: a single digit would fit version 1 but stays at 20.
  qr.preferredVersion = 20;
  qr.code = "1";
  qr.buildSymbol();
  EXPECT_EQ(qr.selectedVersion(), 20);
}

TEST(QRCodeBuild, FailuresRaiseAndLeaveNoSymbol) {
  struct Case {
    const char* what;
    // Each setup changes an object that already holds "ABC" and has built once, so a case that
    // leaves the text alone fails because of the setting it changes.
    void (*setup)(TQRCode&);
  } cases[] = {
      {"too long for version 39", [](TQRCode& q) { q.code = std::string(2810, 'a'); }},
      {"too long for the fixed version",
       [](TQRCode& q) {
         q.autoConfigurate = false;
         q.preferredVersion = 2;
         // Version 2-L holds 34 codewords, 272 bits. Thirty-three bytes need 4 + 8 + 264 = 276,
         // and with autoConfigurate off no larger version is tried.
         q.code = std::string(33, 'a');
       }},
      {"version 40", [](TQRCode& q) { q.preferredVersion = 40; }},
      {"version 0", [](TQRCode& q) { q.preferredVersion = 0; }},
      {"letter in numeric mode",
       [](TQRCode& q) {
         q.encoding = TQRCodeEncoding::NUMERIC;
         q.code = "123A45";
       }},
      {"lower case in alphanumeric mode",
       [](TQRCode& q) {
         q.encoding = TQRCodeEncoding::ALPHA;
         q.code = "ABc";
       }},
      {"euro sign in byte mode",
       [](TQRCode& q) {
         q.encoding = TQRCodeEncoding::BYTE;
         q.code = "10 \u20AC";
       }},
      {"euro sign, automatic mode", [](TQRCode& q) { q.code = "10 \u20AC"; }},
      {"CJK character in a text (Unicode, not Shift JIS)", [](TQRCode& q) { q.code = "\u884C"; }},
      {"byte in Kanji mode",
       [](TQRCode& q) {
         q.encoding = TQRCodeEncoding::KANJI;
         // setCodeBinary hands over code values directly, so a Shift JIS pair and a single byte
         // can be mixed; the single byte has no Kanji encoding.
         q.setCodeBinary({0x935F, 'a'});
       }},
      {"ECI too large", [](TQRCode& q) { q.eci = 1000000; }},
      {"structured append index beyond the set",
       [](TQRCode& q) {
         q.structuredAppend = true;
         q.structuredAppendCounter = 2;
         // The index counts from 1, so a set of two allows only 1 and 2.
         q.structuredAppendIndex = 3;
       }},
      {"structured append parity beyond a byte",
       [](TQRCode& q) {
         q.structuredAppend = true;
         q.structuredAppendParity = 256;
       }},
      {"application indicator", [](TQRCode& q) {
         q.fnc1Mode = TQRCodeFNC1Mode::SECOND;
         q.applicationIndicator = 256;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TQRCode qr;
    qr.code = "ABC";
    qr.buildSymbol();  // a former symbol must not survive a failed build
    ASSERT_NE(qr.bitmap(), nullptr);
    c.setup(qr);
    EXPECT_THROW(qr.buildSymbol(), EQRCodeError);
    EXPECT_EQ(qr.bitmap(), nullptr);
    EXPECT_EQ(qr.selectedVersion(), -1);
  }
  // The largest text that fits still builds.
  TQRCode qr;
  // Version 39-L holds 2812 codewords, 22496 bits. With 20 bits of mode and count, 2809 bytes take
  // 22492 bits; one more byte takes 22500 and is the failing case above.
  qr.code = std::string(2809, 'a');
  qr.buildSymbol();
  EXPECT_EQ(qr.selectedVersion(), 39);
}

// Object b spells out the expected result: ~d065 becomes the character with decimal code 65, ~~ a
// single tilde, while an out-of-range number and an unknown letter stay as typed.
TEST(QRCodeBuild, TildeEscapes) {
  TQRCode a, b;
  a.processTilde = true;
  a.code = "x~d065~~y~d999~q";
  a.buildSymbol();
  b.code = "xA~y~d999~q";
  b.buildSymbol();
  EXPECT_EQ(a.lastDataCodewords(), b.lastDataCodewords());
}

// Every symbol decodes with zbarimg to its input; the sizes agree with
// qrencode's where both choose the same version.
TEST(QRCodeDecode, SymbolsOfEveryModeAndLevelDecode) {
  ZZZ_REQUIRE_PROGRAM("zbarimg");
  ZZZ_REQUIRE_PROGRAM("qrencode");
  struct Case {
    std::string name;
    std::string text;  // UTF-8
    TQRCodeECLevel level = TQRCodeECLevel::LEVEL_L;
    int eci = -1;
    TQRCodeFNC1Mode fnc1 = TQRCodeFNC1Mode::NO;
    TQRCodeEncoding encoding = TQRCodeEncoding::AUTO;
  };
  std::vector<Case> cases = {
      {"cfdi 3.3 verification", kCfdiText},
      {"cfdi 3.3 verification, H", kCfdiText, TQRCodeECLevel::LEVEL_H},
      {"cfdi 3.2 verification",
       "?re=XOCD720319T86&rr=CARR861127SB0&tt=0000014300.500000&id=5803EB8D-81CD-4557-8719-26632D2FA434"},
      {"numeric", "01234567890123456789012345678901234567890123", TQRCodeECLevel::LEVEL_M},
      {"alphanumeric", "HTTPS://EXAMPLE.COM/ $%*+-./: 0123 ABCXYZ", TQRCodeECLevel::LEVEL_Q},
      {"byte", "hello, world! {json: [1, 2, 3]}", TQRCodeECLevel::LEVEL_H},
      {"mixed", "Factura A-1234 total 1234567890123.50 MXN pagada", TQRCodeECLevel::LEVEL_M},
      {"fixed byte", "ABC123", TQRCodeECLevel::LEVEL_L, -1, TQRCodeFNC1Mode::NO, TQRCodeEncoding::BYTE},
      {"fixed alphanumeric", "ABC123", TQRCodeECLevel::LEVEL_L, -1, TQRCodeFNC1Mode::NO, TQRCodeEncoding::ALPHA},
      {"fixed numeric", "0042", TQRCodeECLevel::LEVEL_Q, -1, TQRCodeFNC1Mode::NO, TQRCodeEncoding::NUMERIC},
      {"ECI 3 (Latin-1)", "Pe\xC3\xB1" "a", TQRCodeECLevel::LEVEL_L, 3},
      {"FNC1 first", "01095011010209171719050810ABCD1234", TQRCodeECLevel::LEVEL_M, -1, TQRCodeFNC1Mode::FIRST},
  };
  // Versions 1 to 39 at every level, with texts that fill the symbol.
  const std::string filler = kCfdiText + "|" + std::string("0123456789012345678901234567890123456789");
  std::vector<std::pair<int, int>> fixedVersions;  // (version, level index) of the cases that follow
  for (int v = 1; v <= 39; ++v)
    for (int l = 0; l < 4; ++l) fixedVersions.push_back({v, l});

  // The vectors filled below run in parallel, one entry per picture: first the named cases, then
  // the fixed versions. The checks at the end tell the two groups apart by index alone, so the
  // order must stay.
  const std::string dir = MakeTempDir("qr");
  std::vector<std::string> files, expected, names;
  std::vector<int> ourModules, theirModules;
  for (const Case& c : cases) {
    TQRCode qr;
    qr.code = c.text;
    qr.correctionLevel = c.level;
    qr.eci = c.eci;
    qr.fnc1Mode = c.fnc1;
    qr.encoding = c.encoding;
    files.push_back(dir + "/c" + std::to_string(files.size()) + ".png");
    // Painting also builds the symbol, so the bitmap can be read for its size only after this
    // call.
    WriteFile(files.back(), qrtest::PaintWithQuietZone(qr));
    expected.push_back(c.text);
    names.push_back(c.name);
    ourModules.push_back(qr.bitmap()->getMaxX());
    // A 0 means that there is no size to compare. ECI and FNC1 symbols carry header bits that the
    // plain qrencode call does not add, so their sizes would not be comparable.
    theirModules.push_back(c.eci < 0 && c.fnc1 == TQRCodeFNC1Mode::NO
                               ? qrtest::QrencodeModules(kvx::Utf8ToAnsi(c.text),
                                                         kLevelNames[static_cast<int>(c.level)])
                               : 0);
  }
  for (auto [v, l] : fixedVersions) {
    TQRCode qr;
    qr.autoConfigurate = false;
    qr.preferredVersion = v;
    qr.correctionLevel = kLevels[l];
    // The longest stretch of the filler (repeated) that the version holds.
    const int capacity = dataCodewords(v, kLevels[l]);
    std::string text;
    // Starts at one character per data codeword and shortens until the build stops raising.
    // Version 1-H has 9 codewords, 72 bits: 9 and 8 bytes with their 12 header bits do not fit, 7
    // bytes take 68 and do.
    for (int len = capacity; len > 0; --len) {
      text.clear();
      while (static_cast<int>(text.size()) < len) text += filler;
      text.resize(len);
      qr.code = text;
      try {
        qr.buildSymbol();
        break;
      } catch (const EQRCodeError&) {
      }
    }
    files.push_back(dir + "/v" + std::to_string(v) + kLevelNames[l] + ".png");
    WriteFile(files.back(), qrtest::PaintWithQuietZone(qr));
    expected.push_back(text);
    names.push_back("version " + std::to_string(v) + "-" + kLevelNames[l]);
    ourModules.push_back(qr.bitmap()->getMaxX());
    // qrencode sizes one level per version (each program run costs more than the symbol).
    theirModules.push_back(l == v % 4 ? qrtest::QrencodeModules(text, kLevelNames[l], v) : 0);
  }

  std::vector<std::vector<std::string>> decoded = qrtest::DecodeTexts(files);
  for (size_t i = 0; i < files.size(); ++i) {
    SCOPED_TRACE(names[i]);
    // Stops the test here if nothing, or more than one symbol, was read, since the next line takes
    // the first element.
    ASSERT_EQ(decoded[i].size(), 1u) << files[i];
    EXPECT_EQ(decoded[i][0], expected[i]);
    if (i >= cases.size() && theirModules[i] != 0) {
      EXPECT_EQ(theirModules[i], ourModules[i]);  // qrencode holds the same text in the same version
    } else if (theirModules[i] != 0 && theirModules[i] != ourModules[i]) {
      // The look-ahead mode choice is not the shortest possible: a larger
      // version than qrencode's optimiser picks is expected, a smaller one not.
      std::printf("%s: %d modules, qrencode %d\n", names[i].c_str(), ourModules[i], theirModules[i]);
      EXPECT_GT(ourModules[i], theirModules[i]);
    }
  }
}

// Texts beyond ASCII: Latin-1 bytes (read back undecoded, as the standard's
// default ISO 8859-1), Shift JIS Kanji, UTF-8 under ECI 26, and a
// structured-append pair in one picture.
TEST(QRCodeDecode, SpanishKanjiEciAndStructuredAppend) {
  ZZZ_REQUIRE_PROGRAM("zbarimg");
  const std::string dir = MakeTempDir("qrx");
  // The literal is split before "ez" because a hex escape takes in every hex digit that follows;
  // unsplit, the e would become part of \xB1.
  const std::string spanish = "Se\xC3\xB1or N\xC3\xBA\xC3\xB1" "ez pag\xC3\xB3 1,234.50 el a\xC3\xB1o. \xC2\xBFQu\xC3\xA9? \xC2\xA1S\xC3\xAD!";
  for (int l = 0; l < 4; ++l) {
    SCOPED_TRACE(kLevelNames[l]);
    TQRCode qr;
    qr.code = spanish;
    qr.correctionLevel = kLevels[l];
    const std::string file = dir + "/es" + kLevelNames[l] + ".png";
    WriteFile(file, qrtest::PaintWithQuietZone(qr));
    // Without an ECI a reader may guess the character set, so the raw bytes are fetched and
    // converted here instead.
    std::optional<std::string> bytes = qrtest::DecodeBytes(file);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(kvx::AnsiToUtf8(*bytes), spanish);
  }

  struct Case {
    std::string file;
    std::string expected;
  };
  std::vector<Case> cases;
  {  // Kanji: the Shift JIS codes of the text
    TQRCode qr;
    qr.setCodeBinary({0x8ABF, 0x8E9A, 0x935F, 0xE4AA});
    cases.push_back({dir + "/kanji.png", "\xE6\xBC\xA2\xE5\xAD\x97\xE7\x82\xB9\xE8\x8C\x97"});  // 漢字点茗
    WriteFile(cases.back().file, qrtest::PaintWithQuietZone(qr, 4));
  }
  {  // UTF-8 bytes announced by ECI 26
    const std::string text = "Cig\xC3\xBC" "e\xC3\xB1" "a, 20 \xE2\x82\xAC";
    TQRCode qr;
    qr.eci = 26;
    // Goes through uint8_t so that bytes above 127 arrive as 128 to 255 and not as negative codes.
    // Setting the text through code would raise at the euro sign, as the failure cases show.
    qr.setCodeBinary(TQRIntegerArray(reinterpret_cast<const uint8_t*>(text.data()),
                                     reinterpret_cast<const uint8_t*>(text.data()) + text.size()));
    cases.push_back({dir + "/eci26.png", text});
    WriteFile(cases.back().file, qrtest::PaintWithQuietZone(qr, 4));
  }
  {  // A structured-append set of two symbols side by side, joined by the reader
    const std::string parts[2] = {"https://verificacfdi.facturaelectronica.sat.gob.mx/", "default.aspx?id=5803EB8D"};
    const int side = 29 * 4, quiet = 32;
    // Three quiet strips and two symbols of 116 pixels make 328 by 180; the strip in the middle
    // serves as the margin of both symbols.
    platform::TBitmap picture(2 * side + 3 * quiet, side + 2 * quiet);
    for (int i = 0; i < 2; ++i) {
      TQRCode qr;
      qr.structuredAppend = true;
      qr.structuredAppendCounter = 2;
      qr.structuredAppendIndex = i + 1;
      // Computed over the whole text, not over the part, so both symbols carry the same value and
      // the reader can recognise them as one set.
      qr.structuredAppendParity = structuredAppendParityOf(parts[0] + parts[1]);
      qr.code = parts[i];
      // Version 3 has 29 modules a side, which the layout above relies on. The first part just
      // fits at level L: 20 bits of append header, 12 of mode and count and 51 bytes make 440
      // bits, exactly 55 codewords.
      qr.preferredVersion = 3;
      qr.autoConfigurate = false;
      qr.marginPixels = quiet;
      qr.offsetX = i * (side + quiet);
      qr.Width = side + 2 * quiet;
      qr.Height = picture.Height();
      qr.paintBarcode(&picture.Canvas());
    }
    cases.push_back({dir + "/append.png", parts[0] + parts[1]});
    WriteFile(cases.back().file, picture.SaveToPng());
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    // Here the reader's own character-set handling is under test: Shift JIS and ECI 26 must both
    // come back as UTF-8, and the two appended symbols as one joined text.
    EXPECT_EQ(qrtest::DecodeText(c.file), c.expected);
  }
}
