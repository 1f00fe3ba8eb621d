/*
 * Checks path and text-encoding helpers against exact literals, with no state shared between
 * tests. Path cases cover joining and splitting first, then refusing or repairing file names.
 * Encoding cases go from single conversions up to the rule that picks an encoding for a whole
 * file. Accented literals must compile to UTF-8 bytes, or the comparisons fail.
 */
#include "core/KVX.CodePage.h"
#include "core/KVX.Paths.h"

#include <gtest/gtest.h>

using namespace kvx;

TEST(Paths, JoinAndSplit) {
  EXPECT_EQ(JoinPath("/srv/out", "a.xml"), "/srv/out/a.xml");
  EXPECT_EQ(JoinPath("/srv/out/", "a.xml"), "/srv/out/a.xml");
  EXPECT_EQ(JoinPath("C:\\Zaz\\Out\\", "a.xml"), "C:/Zaz/Out/a.xml");
  EXPECT_EQ(IncludeTrailingPathDelimiter("x"), "x/");
  // An empty path stays empty, since a lone "/" would turn it into the root.
  EXPECT_EQ(IncludeTrailingPathDelimiter(""), "");
  EXPECT_EQ(ExtractFileName("/a/b.c/d.xml"), "d.xml");
  EXPECT_EQ(ExtractFilePath("/a/b.c/d.xml"), "/a/b.c/");
  // The only dot belongs to the folder "b.c", so the search for an extension must not go past the
  // last separator.
  EXPECT_EQ(ExtractFileExt("/a/b.c/d"), "");
  EXPECT_EQ(ChangeFileExt("/a/d.xml", ".pdf"), "/a/d.pdf");
}

TEST(Paths, OutsideNamesStayInTheirFolder) {
  for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b", "/etc/passwd", "x\ny"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(IsSafeFileName(bad));
    EXPECT_THROW(SafeJoinPath("/out", bad), UnsafePathError);
    // Repair must give an acceptable name even for "", "." and "..", which hold no separator to
    // replace.
    EXPECT_TRUE(IsSafeFileName(SanitizeFileName(bad)));
  }
  // Each separator becomes one underscore; two dots inside a longer name are harmless and stay.
  EXPECT_EQ(SanitizeFileName("A/B\\..C"), "A_B_..C");
  EXPECT_EQ(SafeJoinPath("/out", "Factura A-12 Año.xml"), "/out/Factura A-12 Año.xml");
}

TEST(CodePage, Windows1252RoundTrip) {
  std::string utf8 = "Año ¡Ñandú! ¿€? “x”";
  std::string ansi = Utf8ToAnsi(utf8);
  // \x61 is the letter "a": written plainly after \xD1 it would be read as another hex digit.
  EXPECT_EQ(ansi, "A\xF1o \xA1\xD1\x61nd\xFA! \xBF\x80? \x93x\x94");
  EXPECT_EQ(AnsiToUtf8(ansi), utf8);
  EXPECT_EQ(Utf8ToAnsi("日本"), "??");
  EXPECT_TRUE(IsValidUtf8(utf8));
  EXPECT_FALSE(IsValidUtf8(ansi));
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));  // overlong "/"
  // The first bad byte's offset, past runs of ASCII and well-formed letters.
  EXPECT_EQ(Utf8ValidLength("Jos\xC3\xA9 Mar\xED" "a G\xC3\xB3mez"), 9u);
  // Sixteen ASCII bytes and a whole three-byte "€" make 19; the cut-off second "€" is not counted.
  EXPECT_EQ(Utf8ValidLength("0123456789abcdef\xE2\x82\xAC\xE2\x82"), 19u);
  EXPECT_EQ(Utf8ValidLength(utf8), utf8.size());
  EXPECT_EQ(Utf8ToUtf32("ñ€").size(), 2u);
  EXPECT_EQ(Utf32ToUtf8(Utf8ToUtf32(utf8)), utf8);
}

TEST(CodePage, Utf16Decoding) {
  struct Case {
    std::string bytes;
    bool big_endian;
    const char* utf8;
  };
  // Lengths are explicit because the bytes hold zeros, where a plain C string would end.
  const Case kCases[] = {
      {std::string("A\0\xF1\0\xAC\x20", 6), false, "Añ€"},
      {std::string("\0A\0\xF1\x20\xAC", 6), true, "Añ€"},
      {std::string("\x3D\xD8\x00\xDE", 4), false, "\xF0\x9F\x98\x80"},  // a surrogate pair: U+1F600
      {std::string("\x3D\xD8\x41\0", 4), false, "\xEF\xBF\xBD\x41"},    // a high surrogate alone
      {std::string("\x00\xDC", 2), false, "\xEF\xBF\xBD"},              // a low surrogate alone
      {std::string("A\0B", 3), false, "A"},                             // an odd last byte
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(Utf16ToUtf8(c.bytes, c.big_endian), c.utf8);
  }
}

// The mark decides first, then validity: \xF1 turns into U+FFFD after a UTF-8 mark, but without
// one it makes the whole text Windows-1252.
TEST(CodePage, TextFileDecodingRule) {
  const struct {
    std::string bytes;
    const char* utf8;
  } kCases[] = {
      {"\xEF\xBB\xBFk=Año", "k=Año"},                   // UTF-8 with its mark
      {"\xEF\xBB\xBFk=A\xF1o", "k=A\xEF\xBF\xBDo"},     // the mark says UTF-8: a bad byte is U+FFFD
      {std::string("\xFF\xFEk\0=\0\xF1\0", 8), "k=ñ"},  // UTF-16 LE
      {std::string("\xFE\xFF\0k\0=\0\xF1", 8), "k=ñ"},  // UTF-16 BE
      {"k=Año", "k=Año"},                               // valid UTF-8 without a mark
      {"k=A\xF1o \x80", "k=Año €"},                     // otherwise Windows-1252
      {"", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(DecodeTextFileBytes(c.bytes), c.utf8);
  }
}
