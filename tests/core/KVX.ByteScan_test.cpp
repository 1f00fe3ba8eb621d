#include "core/KVX.ByteScan.h"

#include <gtest/gtest.h>

#include <string>

using namespace kvx;

namespace {

size_t ReferenceLineEnd(std::string_view text, size_t from) {
  for (size_t i = from; i < text.size(); ++i)
    if (text[i] == '\r' || text[i] == '\n') return i;
  return std::string_view::npos;
}

}  // namespace

TEST(ByteScan, LineEnds) {
  const struct {
    std::string text;
    size_t from;
    size_t end;
  } kCases[] = {
      {"", 0, std::string_view::npos},
      {"abc", 0, std::string_view::npos},
      {"abc", 7, std::string_view::npos},
      {"a=1\r\nb=2", 0, 3},
      {"a=1\r\nb=2", 4, 4},  // the LF of a CR LF
      {"a=1\nb=2\r", 4, 7},  // a lone CR after the line's start
      {"a=1\n\rb", 0, 3},    // the LF before a CR
      {"a=1\r\nb=2", 5, std::string_view::npos},
      {std::string(40, 'x') + "\r", 3, 40},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FindLineEnd(c.text, c.from), c.end);
  }
  for (const std::string& text : {std::string("ab\r\ncd\n"), std::string(33, '\n') + "x\r"})
    for (size_t from = 0; from <= text.size(); ++from) EXPECT_EQ(FindLineEnd(text, from), ReferenceLineEnd(text, from));
  EXPECT_EQ(FindByte("k=v=w", '=', 2), 3u);
  EXPECT_EQ(FindByte("k=v", '#'), std::string_view::npos);
}

// Every length about the blocks of sixteen, the control character at every
// place, each kind of byte: the first one outside the set found.
TEST(ByteScan, ControlCharacters) {
  const char kBytes[] = {'\0', '\x01', '\t', '\n', '\r', '\x1F', ' ', '\x7F', '\x80', '\xFF'};
  for (const uint32_t allowed : {kLineBreaks, kTabAndLineBreaks}) {
    for (size_t size = 0; size <= 50; ++size) {
      EXPECT_EQ(FindControl(std::string(size, 'a'), allowed), std::string_view::npos);
      for (size_t at = 0; at < size; ++at)
        for (const char b : kBytes) {
          std::string text(size, 'a');
          text[at] = b;
          if (at + 1 < size) text[size - 1] = '\x02';  // a later one is not the first
          const auto byte = static_cast<unsigned char>(b);
          const bool control =
              byte < 0x20 && byte != '\n' && byte != '\r' && !(byte == '\t' && allowed == kTabAndLineBreaks);
          const size_t expected = control ? at : (at + 1 < size ? size - 1 : std::string_view::npos);
          ASSERT_EQ(FindControl(text, allowed), expected) << "size " << size << " at " << at << " byte " << int(byte);
          EXPECT_EQ(IsControl(byte, allowed), control);
        }
    }
  }
}
