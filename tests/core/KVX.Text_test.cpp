#include "core/KVX.Text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace kvx;

TEST(Text, CaseOfAZOnly) {
  const struct {
    const char* text;
    const char* lower;
    const char* upper;
  } kCases[] = {
      {"", "", ""},
      {"MiXeD 09_z", "mixed 09_z", "MIXED 09_Z"},
      {"Año ÑANDÚ", "año ÑandÚ", "AñO ÑANDÚ"},  // accented letters stay as written
      {"[@`{]", "[@`{]", "[@`{]"},              // the neighbours of A-Z and a-z
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(LowerAZ(c.text), c.lower);
    EXPECT_EQ(UpperAZ(c.text), c.upper);
  }
  EXPECT_TRUE(SameTextAZ("Content-Type", "content-TYPE"));
  EXPECT_TRUE(SameTextAZ("", ""));
  EXPECT_FALSE(SameTextAZ("Año", "AÑO"));
  EXPECT_FALSE(SameTextAZ("GET", "GETS"));
  EXPECT_FALSE(SameTextAZ("[", "{"));
}

// Stored codes compare as the database compares them: case and trailing
// blanks aside, leading blanks and inner ones count.
TEST(Text, SameTextAsStoredIgnoresCaseAndTrailingBlanks) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } kCases[] = {
      {"IVA", "IVA", true},  {"iva", "IVA", true},   {"IVA ", "IVA", true}, {"Iva  ", "iVA ", true},
      {"", "  ", true},      {" IVA", "IVA", false}, {"I VA", "IVA", false}, {"IVA\t", "IVA", false},
      {"IEPS", "IVA", false}, {"IVAS", "IVA", false},
  };
  for (const auto& c : kCases) EXPECT_EQ(SameTextAsStored(c.a, c.b), c.same) << "'" << c.a << "' '" << c.b << "'";
}

TEST(Text, FoldCaseLowersLatinCapitals) {
  EXPECT_EQ(FoldCase("ÁÉÍÓÚÑÜ ×"), "áéíóúñü ×");
  EXPECT_EQ(FoldCase("Field_Name"), "field_name");
}

// Names equal without a folded copy exactly when their folded copies are,
// and equal names hash alike: longer names than eight bytes, a C3 lead byte
// at the end, before a non-letter and before another lead byte.
TEST(Text, FoldedEqualIsFoldCaseEquality) {
  const char* const kNames[] = {"", "Id", "ID", "id", "Concepto_Poliza", "CONCEPTO_POLIZA", "concepto_polizA",
                                "Año", "AÑO", "año", "añO", "\xC3", "\xC3" "A", "\xC3" "a", "\xC3\xC3\x80",
                                "\xC3\xC3\xA0", "\xC3\x97", "\xC3\xB7", "@", "`", "Tipo_poliza", "Tipo_polizb"};
  for (const char* a : kNames)
    for (const char* b : kNames) {
      const bool same = FoldCase(a) == FoldCase(b);
      EXPECT_EQ(FoldedEqual(a, b), same) << "'" << a << "' '" << b << "'";
      if (same) {
        EXPECT_EQ(FoldedHash(a), FoldedHash(b)) << "'" << a << "' '" << b << "'";
      }
    }
}

TEST(Text, TrimControls) {
  const struct {
    const char* text;
    const char* trimmed;
  } kCases[] = {
      {"", ""}, {" \t\r\n", ""}, {"\x01 a b \x1F", "a b"}, {"\xC2\xA0x", "\xC2\xA0x"},  // no-break space stays
  };
  for (const auto& c : kCases) EXPECT_EQ(TrimControls(c.text), c.trimmed) << c.text;
}

TEST(Text, WholeNumbers) {
  const struct {
    const char* text;
    std::optional<int> value;
  } kCases[] = {
      {"0", 0},
      {"42", 42},
      {"-7", -7},
      {"+7", 7},
      {"007", 7},
      {"2147483647", 2147483647},
      {"-2147483648", -2147483647 - 1},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"+", std::nullopt},
      {"+-1", std::nullopt},
      {"--1", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"1.0", std::nullopt},
      {"1e3", std::nullopt},
      {"0x10", std::nullopt},
      {"٣", std::nullopt},
      {"2147483648", std::nullopt},  // out of range is no number, never a wrapped one
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseWholeNumber<int>(c.text), c.value);
  }
  EXPECT_EQ(ParseWholeNumber<int64_t>("9223372036854775807"), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(ParseWholeNumber<size_t>("-1"), std::nullopt);
  EXPECT_EQ(ParseWholeNumber<size_t>("+3"), 3u);
}

TEST(Text, Utf8LeftNeverCutsACharacter) {
  const struct {
    const char* text;
    size_t count;
    const char* left;
  } kCases[] = {
      {"", 3, ""},           {"abc", 0, ""},          {"abc", 2, "ab"},      {"abc", 9, "abc"},
      {"Año", 2, "Añ"},      {"ñññ", 1, "ñ"},         {"€x", 1, "€"},        {"a😀b", 2, "a😀"},
      {"abc", 3, "abc"},     {"Año", 3, "Año"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Utf8Left(c.text, c.count), c.left) << c.text << " " << c.count;
    EXPECT_EQ(Utf8LeftView(c.text, c.count), c.left) << c.text << " " << c.count;
  }
}

// By UTF-16 units, a character beyond the basic plane counts two and is
// kept or left out whole.
TEST(Text, Utf16LeftCountsAstralCharactersTwice) {
  const struct {
    const char* text;
    size_t units;
    const char* left;
  } kCases[] = {
      {"", 3, ""},        {"abc", 0, ""},       {"abc", 2, "ab"},    {"Año", 2, "Añ"},   {"€x", 1, "€"},
      {"a😀b", 1, "a"},   {"a😀b", 2, "a"},     {"a😀b", 3, "a😀"},  {"a😀b", 4, "a😀b"}, {"😀😀", 3, "😀"},
      {"😀", 1, ""},      {"😀", 2, "😀"},      {"😀", 4, "😀"},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(Utf16Left(c.text, c.units), c.left) << c.text << " " << c.units;
    EXPECT_EQ(Utf16LeftView(c.text, c.units), c.left) << c.text << " " << c.units;
  }
}

// By bytes, a character that does not fit whole is left out whole.
TEST(Text, Utf8LeftBytesNeverCutsACharacter) {
  const struct {
    const char* text;
    size_t bytes;
    const char* left;
  } kCases[] = {
      {"", 3, ""},      {"abc", 0, ""},  {"abc", 3, "abc"}, {"Año", 2, "A"},  {"Año", 3, "Añ"},
      {"€x", 2, ""},    {"€x", 3, "€"},  {"a😀b", 4, "a"},  {"a😀b", 5, "a😀"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Utf8LeftBytes(c.text, c.bytes), c.left) << c.text << " " << c.bytes;
}

TEST(Text, LinesWithCrLf) {
  const std::vector<std::string> none, one{"a"}, two{"a", ""}, three{"a", "", "c"};
  EXPECT_EQ(JoinCrLf(none), "");
  EXPECT_EQ(JoinCrLf(one), "a");
  EXPECT_EQ(JoinCrLf(two), "a\r\n");
  EXPECT_EQ(JoinCrLf(three), "a\r\n\r\nc");
  EXPECT_EQ(LinesCrLf(none), "");
  EXPECT_EQ(LinesCrLf(one), "a\r\n");
  EXPECT_EQ(LinesCrLf(three), "a\r\n\r\nc\r\n");

  const struct {
    const char* text;
    const char* normalized;
  } kCases[] = {
      {"", ""},
      {"a", "a\r\n"},
      {"a\n", "a\r\n"},  // a final break opens no line
      {"a\rb\nc\r\nd", "a\r\nb\r\nc\r\nd\r\n"},
      {"a\n\r\nb", "a\r\n\r\nb\r\n"},  // LF then CR LF: an empty line between
      {"a\r\rb", "a\r\n\r\nb\r\n"},
  };
  for (const auto& c : kCases) EXPECT_EQ(NormalizeCrLf(c.text), c.normalized) << c.text;
}
