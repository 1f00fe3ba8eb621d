#include "core/KVX.NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "support/CommaLocale.h"

namespace {

using kvx::FormatDouble;
using kvx::FormatDoubleRoundTrip;
using kvx::ParseLeadingDouble;

const double kInf = std::numeric_limits<double>::infinity();

const double kValues[] = {0,      -0.0,    1.5,     0.1,    -2.5e-7, 1234567.891, 1e20,
                          1e300,  5e-324,  2.0 / 3, 0.125,  99.995,  -1e15,       kInf, -kInf};

// printf's text in the "C" locale (the program's locale until something
// switches it), to compare with.
std::string Printf(const char* pattern, int precision, double v) {
  char buf[512];
  std::snprintf(buf, sizeof buf, pattern, precision, v);
  return buf;
}

TEST(NumberText, FormatWritesWhatPrintfWritesInTheCLocale) {
  struct Form {
    std::chars_format format;
    const char* pattern;
  } const kForms[] = {{std::chars_format::general, "%.*g"},
                      {std::chars_format::fixed, "%.*f"},
                      {std::chars_format::scientific, "%.*e"}};
  std::vector<std::string> expected;
  for (const Form& f : kForms)
    for (int precision : {0, 5, 14, 17})
      for (double v : kValues) expected.push_back(Printf(f.pattern, precision, v));

  zzz::test::CommaLocale comma;
  ZZZ_REQUIRE_COMMA_LOCALE(comma);
  size_t k = 0;
  for (const Form& f : kForms) {
    for (int precision : {0, 5, 14, 17}) {
      for (double v : kValues) {
        SCOPED_TRACE(std::string(f.pattern) + " " + std::to_string(precision) + " " + expected[k]);
        EXPECT_EQ(FormatDouble(v, f.format, precision), expected[k++]);
      }
    }
  }
  EXPECT_EQ(FormatDouble(1e308, std::chars_format::fixed, 2).size(), 312u);  // longer than any small buffer
}

TEST(NumberText, RoundTripIsTheShortestOfFifteenToSeventeenDigits) {
  struct Case {
    double v;
    const char* text;
  } const kCases[] = {
      {1.5, "1.5"},           {0.1, "0.1"},       {2.0 / 3, "0.6666666666666666"}, {1e20, "1e+20"},
      {-2.5e-7, "-2.5e-07"},  {1234567.891, "1234567.891"}, {0.1 + 0.2, "0.30000000000000004"},
      {45000.5, "45000.5"},
  };
  zzz::test::CommaLocale comma;
  ZZZ_REQUIRE_COMMA_LOCALE(comma);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FormatDoubleRoundTrip(c.v), c.text);
    EXPECT_EQ(ParseLeadingDouble(FormatDoubleRoundTrip(c.v)), c.v);
  }
}

TEST(NumberText, PlainTextHasFifteenDigitsAndNoExponent) {
  struct Case {
    double v;
    const char* text;
  } const kCases[] = {
      {100000, "100000"},       {0.0001, "0.0001"},     {1e20, "100000000000000000000"},
      {-2.5e-7, "-0.00000025"}, {0.1 + 0.2, "0.3"},     {2.0 / 3, "0.666666666666667"},
      {1234.5, "1234.5"},       {0.0, "0"},             {-0.0, "0"},
      {-100000.25, "-100000.25"}, {123456789012345678.0, "123456789012346000"}, {9.9999999999999999, "10"},
  };
  zzz::test::CommaLocale comma;
  ZZZ_REQUIRE_COMMA_LOCALE(comma);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(kvx::FormatDoublePlain(c.v), c.text);
  }
}

TEST(NumberText, ParseReadsWhatStrtodReadsInTheCLocale) {
  struct Case {
    const char* text;
    std::optional<double> v;
  } const kCases[] = {
      {"1.5", 1.5},
      {"1,5", 1},  // a comma ends the number, whatever the locale
      {"  +2.5e3 px", 2500},
      {"\t-0.25", -0.25},
      {".5", 0.5},
      {"5.", 5},
      {"1e", 1},
      {"0x10", 0},  // no hexadecimal numbers
      {"inf", kInf},
      {"-Infinity", -kInf},
      {"1e999", kInf},
      {"-1e999", -kInf},
      {"1e-400", 0},
      {"0.000000000000000000000001e-390", 0},
      {"1000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
       "00000000000000000",
       kInf},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"abc", std::nullopt},
      {"+-1", std::nullopt},
      {"e5", std::nullopt},
  };
  zzz::test::CommaLocale comma;
  ZZZ_REQUIRE_COMMA_LOCALE(comma);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseLeadingDouble(c.text), c.v);
  }
  EXPECT_TRUE(std::isnan(*ParseLeadingDouble("nan")));
  EXPECT_TRUE(std::signbit(*ParseLeadingDouble("-1e-400")));
}

TEST(NumberText, PlainDecimalsAreSignDigitsAndOnePoint) {
  for (const char* yes : {"12", "0.160000", "-3.5", "+7", ".5", "5."}) EXPECT_TRUE(kvx::IsPlainDecimal(yes)) << yes;
  for (const char* no : {"", "-", ".", "1,5", "1.2.3", " 1", "1e3", "0x1A", "$12"})
    EXPECT_FALSE(kvx::IsPlainDecimal(no)) << no;
}

}  // namespace
