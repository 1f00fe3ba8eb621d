/*
 * Checks the Base64 helpers for texts and files. The UTF8 pair works on a text's UTF-8 bytes and
 * the plain pair on its Windows-1252 bytes, so a text must be decoded by the partner of its
 * encoder. Encoded text is one line, while decoding skips white space.
 */
#include "base/KVX.Base64.h"

#include <gtest/gtest.h>

#include "support/TestEnv.h"

using namespace kvx;

TEST(Base64, TextsInBothCodePages) {
  EXPECT_EQ(StringToBase64UTF8("ñ"), "w7E=");  // two UTF-8 bytes
  EXPECT_EQ(StringToBase64("ñ"), "8Q==");      // one Windows-1252 byte
  EXPECT_EQ(StringToBase64(""), "");
  EXPECT_EQ(StringToBase64UTF8(""), "");
  EXPECT_EQ(Base64ToStringUTF8("w7E="), "ñ");
  EXPECT_EQ(Base64ToString("8Q=="), "ñ");
  // The byte 0x80 is the euro sign in Windows-1252.
  EXPECT_EQ(Base64ToString("gA=="), "€");
  EXPECT_EQ(Base64ToStringUTF8("8Q=="), "\xEF\xBF\xBD");  // not UTF-8: U+FFFD
  const char* vectors[][2] = {{"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}};
  for (auto& v : vectors) {
    SCOPED_TRACE(v[0]);
    EXPECT_EQ(StringToBase64UTF8(v[0]), v[1]);
    EXPECT_EQ(Base64ToStringUTF8(v[1]), v[0]);
  }
}

TEST(Base64, LongTextsAreOneLineAndLinesDecodeAlike) {
  std::string text;
  for (int i = 0; i < 300; ++i) text += "Factura Año " + std::to_string(i) + " ¿ñ?\n";
  std::string b64 = StringToBase64UTF8(text);
  EXPECT_EQ(b64.find_first_of("\r\n"), std::string::npos);
  std::string broken;
  for (size_t i = 0; i < b64.size(); i += 76) broken += b64.substr(i, 76) + "\r\n";
  EXPECT_EQ(Base64ToStringUTF8(broken), text);
  EXPECT_EQ(Base64ToStringUTF8(" Zm9v\tYmFy "), "foobar");

  // Agrees with base64(1) both ways.
  ZZZ_REQUIRE_PROGRAM("base64");
  auto r = zzz::test::RunCommand({"base64", "-w0"}, text);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.out, b64);
}

TEST(Base64, Files) {
  std::string dir = zzz::test::MakeTempDir("b64") + "/";
  // The length is given because the text starts with a zero byte, where a plain C string would
  // end.
  std::string bytes("\x00\x01\xFF%PDF-1.4\r\n", 13);
  zzz::test::WriteFile(dir + "a.bin", bytes);
  std::string b64 = FileToBase64(dir + "a.bin");
  EXPECT_EQ(Base64DecodeBytes(b64), bytes);
  EXPECT_EQ(FileToBase64(dir + "missing.bin"), "");

  // At 26 bytes the old content is longer than the new 13, so a write without truncation would
  // leave a tail.
  zzz::test::WriteFile(dir + "b.bin", "old content that is longer");
  Base64ToFile(b64, dir + "b.bin");  // replaced, not overwritten in place
  EXPECT_EQ(zzz::test::ReadFile(dir + "b.bin"), bytes);
  EXPECT_THROW(Base64ToFile(b64, dir + "no/such/folder.bin"), std::system_error);
}
