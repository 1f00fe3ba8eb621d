#include "core/KVX.CodePage.h"
#include "core/KVX.Paths.h"

#include <gtest/gtest.h>

using namespace kvx;

TEST(Paths, JoinAndSplit) {
  EXPECT_EQ(JoinPath("/srv/out", "a.xml"), "/srv/out/a.xml");
  EXPECT_EQ(JoinPath("/srv/out/", "a.xml"), "/srv/out/a.xml");
  EXPECT_EQ(JoinPath("C:\\Zaz\\Out\\", "a.xml"), "C:/Zaz/Out/a.xml");
  EXPECT_EQ(IncludeTrailingPathDelimiter("x"), "x/");
  EXPECT_EQ(IncludeTrailingPathDelimiter(""), "");
  EXPECT_EQ(ExtractFileName("/a/b.c/d.xml"), "d.xml");
  EXPECT_EQ(ExtractFilePath("/a/b.c/d.xml"), "/a/b.c/");
  EXPECT_EQ(ExtractFileExt("/a/b.c/d"), "");
  EXPECT_EQ(ChangeFileExt("/a/d.xml", ".pdf"), "/a/d.pdf");
}

TEST(Paths, OutsideNamesStayInTheirFolder) {
  for (const char* bad : {"", ".", "..", "../x", "a/b", "a\\b", "/etc/passwd", "x\ny"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(IsSafeFileName(bad));
    EXPECT_THROW(SafeJoinPath("/out", bad), UnsafePathError);
    EXPECT_TRUE(IsSafeFileName(SanitizeFileName(bad)));
  }
  EXPECT_EQ(SanitizeFileName("A/B\\..C"), "A_B_..C");
  EXPECT_EQ(SafeJoinPath("/out", "Factura A-12 Año.xml"), "/out/Factura A-12 Año.xml");
}

TEST(CodePage, Windows1252RoundTrip) {
  std::string utf8 = "Año ¡Ñandú! ¿€? “x”";
  std::string ansi = Utf8ToAnsi(utf8);
  EXPECT_EQ(ansi, "A\xF1o \xA1\xD1\x61nd\xFA! \xBF\x80? \x93x\x94");
  EXPECT_EQ(AnsiToUtf8(ansi), utf8);
  EXPECT_EQ(Utf8ToAnsi("日本"), "??");
  EXPECT_TRUE(IsValidUtf8(utf8));
  EXPECT_FALSE(IsValidUtf8(ansi));
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));  // overlong "/"
  EXPECT_EQ(Utf8ToUtf32("ñ€").size(), 2u);
  EXPECT_EQ(Utf32ToUtf8(Utf8ToUtf32(utf8)), utf8);
}
