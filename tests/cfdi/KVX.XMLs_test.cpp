#include "cfdi/KVX.XMLs.h"

#include <gtest/gtest.h>

#include "cfdi/sellado/cfdi.Sellado.Utils.h"

namespace {

using namespace kvx;

TEST(XmlText, TagCount) {
  struct Case {
    const char* open;
    const char* close;
    const char* text;
    int count;
  } static const kCases[] = {
      {"<a", "</a>", "<r/>", 0},
      {"<a", "</a>", "<a>1</a><a>2</a>", 2},
      {"<a", "</a>", "<a>1</a><a>open", 1},        // no close: not counted
      {"<a", "</a>", "<a><a>in</a></a><a/>", 1},  // nesting lowers the count
      {"", "", "anything", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(XmlTagCount(c.open, c.close, c.text), c.count);
  }
}

TEST(XmlText, AttrValue) {
  struct Case {
    const char* name;
    const char* text;
    const char* value;
  } static const kCases[] = {
      {"Version", "<c version=\"3.3\" Folio=\"1\"/>", "3.3"},  // case ignored
      {"Folio", "<c version=\"3.3\" Folio=\"A&amp;B\"/>", "A&amp;B"},  // not decoded
      {"Fecha", "<t FechaTimbrado=\"x\" Fecha=\"y\"/>", "y"},  // never a longer name
      {"Fecha", "<t FechaTimbrado=\"x\"/>", "@NotFound@"},
      {"Folio", "<c Folio='1'/>", "@NotFound@"},       // apostrophes
      {"Folio", "<c Folio=\"1/>", "@NotFound@"},       // no closing quote
      {"Folio", "<c\tFolio=\"1\"/>", "@NotFound@"},    // tab before the name
      {"Nombre", "<e Nombre=\"Jos\xC3\xA9\"/>", "Jos\xC3\xA9"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(XmlAttrValue(c.name, c.text), c.value);
  }
  EXPECT_EQ(XmlAttrValueOrEmpty("Serie", "<c Folio=\"1\"/>"), "");
  EXPECT_EQ(XmlAttrValueOrEmpty("Folio", "<c Folio=\"1\"/>"), "1");
}

TEST(XmlText, TextBetweenAndNth) {
  const std::string text = "<x>a</x><x>b</x><x>c</x>";
  EXPECT_EQ(XmlTextBetween("<x>", "</x>", text), "a");
  EXPECT_EQ(XmlTextBetween("<y>", "</x>", text), "");
  EXPECT_EQ(XmlTextBetween("<x>", "</y>", text), "");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(XmlTextBetweenNth("<x>", "</x>", text, i), std::string(1, 'a' + i));
  EXPECT_EQ(XmlTextBetweenNth("<x>", "</x>", text, 0), XmlTextBetween("<x>", "</x>", text));
  EXPECT_EQ(XmlTextBetweenNth("<x>", "</x>", text, 3), "");
  EXPECT_EQ(XmlTextBetweenNth("<x>", "</x>", text, -1), "");
  // The next pass starts one character into the end marker, so an end marker
  // is never the next start marker.
  EXPECT_EQ(XmlTextBetweenNth("|", "|", "|a|b|c|", 1), "c");

  // The end marker is looked for within 999,999 characters of the start.
  std::string far = "<s>" + std::string(999999, 'x') + "<e>";
  EXPECT_EQ(XmlTextBetween("<s>", "<e>", far), "");
  far.erase(3, 3);
  EXPECT_EQ(XmlTextBetween("<s>", "<e>", far).size(), 999996u);
}

TEST(XmlText, EscapeUnescape) {
  EXPECT_EQ(XmlEscape("a & b <c> \"d\" 'e'"), "a &amp; b &lt;c&gt; \"d\" 'e'");
  struct Case {
    const char* in;
    const char* out;
  } static const kCases[] = {
      {"&quot;&apos;&amp;&lt;&gt;", "\"'&<>"},
      {"&amp;amp;", "&amp;"},  // one pass each
      {"&amp;lt;", "<"},       // &amp; is decoded before &lt;
      {"&#38;&#x26;", "&#38;&#x26;"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(XmlUnescape(c.in), c.out);
  }
}

TEST(XmlText, CadenaCleanAndErrorMark) {
  struct Case {
    const char* in;
    const char* out;
  } static const kCases[] = {
      {"a|b|", "a/b/"},
      {"a\tb", "ab"},
      {"a\t\tb", "ab"},
      {"a&#x9;b", "a b"},
      {"l1\r\nl2\n", "l1\r\nl2\n"},
      {"\x01x\x1F", "x"},
      {"&#\tx9;|", " /"},  // a tab entity made by removing a control character is a blank too
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(CadenaClean(c.in), c.out);
  }
  EXPECT_EQ(ValueOrErrorMark(""), "**¡ERROR!**");
  EXPECT_EQ(ValueOrErrorMark("0"), "0");
}

TEST(XmlText, CadenaAddField) {
  struct Case {
    const char* value;
    bool keep_empty;
    const char* appended;
  } static const kCases[] = {
      {"v", false, "|v"}, {"@NotFound@", true, ""}, {"", false, ""},
      {"", true, "|"},    {"@pipe@", false, "|"},   {"@pipe@", true, "|"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.value) + (c.keep_empty ? " keep" : ""));
    std::string cadena = "||3.3";
    cfdi::sellado::CadenaAddField(cadena, c.value, c.keep_empty);
    EXPECT_EQ(cadena, std::string("||3.3") + c.appended);
  }
}

}  // namespace
