// The text of a received CFDI as stored, decoded and checked before any
// parser sees it: the encodings a supplier's file comes in, and the hostile
// or broken texts that must be refused with their reason.
#include "cfdi/cfdi.Main.ReceivedText.h"

#include <gtest/gtest.h>

#include <string>

#include "base/KVX.Base64.h"

using cfdi::ReceivedCfdiBytes;
using cfdi::ReceivedCfdiText;

namespace {

// The ñ takes two bytes in this UTF-8 source. The other encodings below must arrive at exactly
// these bytes.
const std::string kDoc = "<cfdi:Comprobante Version=\"3.3\"><cfdi:Emisor Nombre=\"Peña\"/></cfdi:Comprobante>";

// Writes the little-endian byte order mark and then two bytes per character with a zero high byte.
// That is right for code points up to 255, so the argument must be Latin-1 and not UTF-8: F1
// becomes F1 00, which is ñ.
std::string Utf16Le(const std::string& ascii_or_latin) {
  std::string out = "\xFF\xFE";
  for (unsigned char c : ascii_or_latin) {
    out += static_cast<char>(c);
    out += '\0';
  }
  return out;
}

// Nested(2) gives "<a><a></a></a>": balanced, so depth is the one thing that can be refused.
std::string Nested(int levels) {
  std::string s;
  for (int i = 0; i < levels; ++i) s += "<a>";
  for (int i = 0; i < levels; ++i) s += "</a>";
  return s;
}

}  // namespace

TEST(ReceivedCfdiText, EncodingsBecomeOneUtf8Text) {
  // The literal is split after \xF1 because the following "a" is itself a hex digit and would be
  // read into the escape.
  const std::string latin = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
                            "<cfdi:Comprobante Version=\"3.3\"><cfdi:Emisor Nombre=\"Pe\xF1" "a\"/></cfdi:Comprobante>";
  // A mark at the start is removed. A declaration is kept, with just the encoding name changed and
  // its own quotes left as they were; without one, none is added.
  struct Case {
    const char* what;
    std::string bytes, xml;
  } cases[] = {
      {"UTF-8", kDoc, kDoc},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + kDoc, kDoc},
      {"Latin-1 declared: the declaration now says UTF-8", latin,
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + kDoc},
      {"Latin-1 undeclared", latin.substr(latin.find("?>") + 2), kDoc},
      {"UTF-16 with its mark, declared so",
       Utf16Le("<?xml version='1.0' encoding='UTF-16'?><cfdi:Comprobante Version=\"3.3\"><cfdi:Emisor Nombre=\"Pe\xF1" "a\"/></cfdi:Comprobante>"),
       "<?xml version='1.0' encoding='UTF-8'?>" + kDoc},
      {"blanks, comments and instructions around the root", "<!-- a -->\r\n" + kDoc + "\r\n<?pi x?>\n", "<!-- a -->\r\n" + kDoc + "\r\n<?pi x?>\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const cfdi::TReceivedText r = ReceivedCfdiBytes(c.bytes);
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.xml, c.xml);
  }
  // The inbox's Base64 form, in lines, reads as the bytes it holds.
  const std::string b64 = kvx::Base64EncodeBytes("\xEF\xBB\xBF" + kDoc);
  // The "(B64)" prefix tells the stored form from plain text. The line break after 20 characters
  // must be skipped in decoding, and the decoded bytes still lose their UTF-8 mark, as in the
  // cases above.
  const cfdi::TReceivedText r = ReceivedCfdiText("(B64)" + b64.substr(0, 20) + "\r\n" + b64.substr(20));
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.xml, kDoc);
  EXPECT_EQ(ReceivedCfdiText(kDoc).xml, kDoc);
}

TEST(ReceivedCfdiText, HostileAndBrokenTextsAreRefusedWithTheirReason) {
  // lol2 would expand to three times lol. The text is refused for its DOCTYPE, before any entity
  // is expanded.
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;\">]>"
      "<cfdi:Comprobante Version=\"3.3\">&lol2;</cfdi:Comprobante>";
  // DOCTYPE is recognised in any mix of cases and after a comment. The binary case gives its
  // length, 11, because the zero bytes would otherwise end the literal. The truncated one loses
  // ten characters and stops inside the end tag, at "</cfdi:Co".
  struct Case {
    const char* what;
    std::string bytes, error;
  } cases[] = {
      {"billion laughs", laughs, "DOCTYPE no permitido"},
      {"an external entity", "<!doctype x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><x>&e;</x>",
       "DOCTYPE no permitido"},
      {"a DOCTYPE after a comment", "<!-- -->\n<!DocType x SYSTEM \"http://127.0.0.1:9/x.dtd\"><x/>",
       "DOCTYPE no permitido"},
      {"binary", std::string("\x89PNG\r\n\x1a\n\0\0\0", 11), "no es un documento XML (contenido binario)"},
      {"no element at all", "factura", "no es un documento XML"},
      {"empty", "", "no es un documento XML"},
      {"truncated", kDoc.substr(0, kDoc.size() - 10), "documento incompleto"},
      {"an open element at the end", "<a><b/>", "documento incompleto"},
      {"garbage after the root", kDoc + "basura", "contenido después del elemento raíz"},
      {"a second root", kDoc + "<otro/>", "contenido después del elemento raíz"},
      {"100,000 nested levels", Nested(100000), "más de 256 niveles de elementos"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const cfdi::TReceivedText r = ReceivedCfdiBytes(c.bytes);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "Error al cargar el documento: " + c.error);
  }
  // The limit itself is allowed: 256 levels pass, and the message speaks of more than 256.
  EXPECT_TRUE(ReceivedCfdiBytes(Nested(256)).ok);
  // A quoted ">" does not end a start tag.
  EXPECT_TRUE(ReceivedCfdiBytes("<a b=\"x>y\" c='>'><c/></a>").ok);
}
