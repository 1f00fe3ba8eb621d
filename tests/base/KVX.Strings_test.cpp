#include "base/KVX.Strings.h"

#include <gtest/gtest.h>

#include "support/TestEnv.h"

using namespace kvx;

TEST(Strings, HexToText) {
  EXPECT_EQ(HexToText("303031"), "001");
  EXPECT_EQ(HexToText("414"), "A");  // odd last digit dropped
  EXPECT_EQ(HexToText("4a6B"), "Jk");
  EXPECT_EQ(HexToText("F1"), "ñ");   // code 241 is the character U+00F1
  EXPECT_EQ(HexToText(""), "");
  EXPECT_THROW(HexToText("4G"), EConvertError);
  EXPECT_THROW(HexToText("30 1"), EConvertError);
}

TEST(Strings, KeepAndRemoveChars) {
  const TSysCharSet digits = CharSetRange('0', '9');
  EXPECT_EQ(KeepChars("a-1.b", digits), "1");
  EXPECT_EQ(RemoveChars("a-1.b", digits), "a-.b");
  // Characters above 255 are never in a set: dropped by one, kept by the other.
  const TSysCharSet letters = CharSetOf("ñÑab€");
  EXPECT_EQ(KeepChars("ñ€a日z", letters), "ña");
  EXPECT_EQ(RemoveChars("ñ€a日z", letters), "€日z");
}

TEST(Strings, Padding) {
  struct Case {
    std::string (*fn)(std::string_view, int);
    const char* text;
    int n;
    const char* expected;
  } cases[] = {
      {PadZerosLeft, "123", 5, "00123"},
      {PadZerosLeft, "7", 2, "07"},
      {PadZerosLeft, "12345", 3, "345"},
      {PadZerosLeft, "1", 15, "00000000001"},  // at most ten zeros
      {PadZerosLeft, "1", 0, ""},
      {PadZerosLeft, "1", -3, ""},
      {PadZerosRight, "123", 5, "12300"},
      {PadZerosRight, "12345", 3, "123"},
      {PadSpacesLeft, "AB", 4, "  AB"},
      {PadSpacesLeft, "ABCD", 2, "CD"},
      {PadSpacesRight, "AB", 4, "AB  "},
      {PadSpacesRight, "ABC", 2, "AB"},
      {PadSpacesRight, "Año", 5, "Año  "},  // counted in characters, not bytes
      {PadSpacesLeft, "ÑÑÑ", 2, "ÑÑ"},
      {PadZerosRight, "ñ", 3, "ñ00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.n));
    EXPECT_EQ(c.fn(c.text, c.n), c.expected);
  }
  EXPECT_EQ(PadSpacesRight("x", 100), "x" + std::string(45, ' '));
}

TEST(Strings, LoadTextFileWhateverItsEncoding) {
  std::string dir = zzz::test::MakeTempDir("txt") + "/";
  zzz::test::WriteFile(dir + "utf8.ini", "\xEF\xBB\xBF[Comprobante]\nSerie=Año\r\rx");
  EXPECT_EQ(LoadTextFile(dir + "utf8.ini"), "[Comprobante]\r\nSerie=Año\r\n\r\nx\r\n");
  zzz::test::WriteFile(dir + "ansi.txt", "Se\xF1or P\xE9rez\n");  // Windows-1252
  EXPECT_EQ(LoadTextFile(dir + "ansi.txt"), "Señor Pérez\r\n");
  EXPECT_EQ(LoadTextFile(dir + "missing.txt"), "");
  EXPECT_EQ(LoadTextFile(dir), "");  // a folder cannot be read: "" without an error
}

TEST(ReplaceAll, LeftToRightWithoutRescanning) {
  EXPECT_EQ(kvx::ReplaceAll("a&amp;b&c", "&", "&amp;"), "a&amp;amp;b&amp;c");
  EXPECT_EQ(kvx::ReplaceAll("aaa", "aa", "b"), "ba");
  EXPECT_EQ(kvx::ReplaceAll("abc", "", "x"), "abc");  // an empty pattern never loops
  EXPECT_EQ(kvx::ReplaceAll("", "a", "b"), "");
}

// Several pairs in one pass: the leftmost hit of any pair is taken, the
// earlier pair where two start together, and what is put in is not read
// again. Long texts (searched by skipping) give what the short ones give.
TEST(ReplaceAll, SeveralPairsInOnePass) {
  std::string doc, sealed;
  for (int i = 0; i < 100; ++i) {
    doc += "<c:Concepto Sello=\"**S**\" NoCertificado=\"**N**\" Certificado=\"**C**\"/>";
    sealed += "<c:Concepto Sello=\"abc==\" NoCertificado=\"3000\" Certificado=\"MIIF\"/>";
  }
  struct Case {
    std::string text;
    std::initializer_list<kvx::TReplacement> pairs;
    std::string expected;
  } const kCases[] = {
      {"a-b-a", {{"a", "b"}, {"b", "a"}}, "b-a-b"},               // swapped, never read again
      {"abc", {{"bc", "2"}, {"ab", "1"}}, "1c"},                   // overlapping: the leftmost hit
      {"abc", {{"ab", "1"}, {"abc", "2"}}, "1c"},                  // the same start: the earlier pair
      {"abc", {{"abc", "2"}, {"ab", "1"}}, "2"},
      {"ababab", {{"ab", "x"}, {"ba", "y"}}, "xxx"},               // adjacent hits
      {"aaaa", {{"aa", "a"}, {"a", "b"}}, "aa"},
      {"xay", {{"", "!"}, {"a", "b"}}, "xby"},                     // an empty `from` passed over
      {"xay", {{"", "!"}}, "xay"},
      {"xay", {}, "xay"},
      {"", {{"a", "b"}}, ""},
      {"**N****N**", {{"**N**", "1"}, {"**C**", "2"}}, "11"},
      {doc, {{"**S**", "abc=="}, {"**N**", "3000"}, {"**C**", "MIIF"}}, sealed},
      {doc + "**N", {{"**C**", "MIIF"}, {"**N**", "3000"}, {"**S**", "abc=="}}, sealed + "**N"},
      {"**S**" + doc, {{"**S**", ""}, {"**N**", "3000"}, {"**C**", "MIIF"}, {"\"", ""}},
       [&] { return kvx::ReplaceAll(kvx::ReplaceAll(sealed, "abc==", ""), "\"", ""); }()},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text.substr(0, 20));
    EXPECT_EQ(kvx::ReplaceAll(c.text, c.pairs), c.expected);
  }
}

// Long texts are searched by skipping: the same result as a plain search,
// also for patterns that overlap themselves, share their last byte with the
// text around them, or stand at the very start and end.
TEST(ReplaceAll, LongTextsAsShortOnes) {
  auto plain = [](std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    size_t pos = 0;
    for (size_t hit; (hit = text.find(from, pos)) != std::string_view::npos; pos = hit + from.size())
      out.append(text, pos, hit - pos).append(to);
    return out.append(text, pos);
  };
  std::string xml = "<Addenda>";
  for (int i = 0; i < 200; ++i) xml += "<a x=\"1\">d</a><Addend/><Addenda></Addenda>";
  xml += "</Addenda>";
  struct Case {
    std::string text;
    std::string_view from, to;
  } const kCases[] = {
      {xml, "<Addenda>", ""},
      {xml, "</Addenda>", ""},
      {xml, "<Addend/>", "<Addenda xmlns=\"urn:x\">"},
      {std::string(1500, 'a'), "aa", "b"},
      {std::string(1500, 'a') + "ab", "ab", "[]"},
      {"ba" + std::string(1500, 'a'), "ba", ""},
      {std::string(1500, 'x'), "xy", "z"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.from));
    EXPECT_EQ(kvx::ReplaceAll(c.text, c.from, c.to), plain(c.text, c.from, c.to));
  }
}
