/*
 * Turns the bytes of a received document into checked UTF-8 XML text or into a refusal with its
 * reason. A stored text marked as Base64 is decoded first and then takes the same path as plain
 * bytes. The order matters: the raw bytes are tested for binary content, then decoded, and the
 * size, DOCTYPE and shape checks read the decoded text. The declaration is rewritten last, on a
 * text already accepted.
 */
#include "cfdi/cfdi.Main.ReceivedText.h"

#include "base/KVX.Base64.h"
#include "core/KVX.CodePage.h"

namespace cfdi {

namespace {

const std::string kPrefix = "Error al cargar el documento: ";

// Leaves `ok` false and `xml` empty, so a refused text is not handed back along with its reason.
TReceivedText Refuse(const std::string& why) {
  TReceivedText r;
  r.error = kPrefix + why;
  return r;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `at` must not be beyond the end of `text`: the subtraction is unsigned and would wrap. Only
// ASCII letters are folded.
bool StartsWithNoCase(std::string_view text, size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (Lower(text[at + i]) != Lower(word[i])) return false;
  return true;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The declaration's encoding, when it names one that is not UTF-8, made to
// name UTF-8: the parser would otherwise read the converted text again as
// the old encoding.
void DeclareUtf8(std::string& xml) {
  // The declaration counts only at the very first character; a text without one is left as it
  // stands.
  if (xml.compare(0, 5, "<?xml") != 0) return;
  const size_t end = xml.find("?>");
  if (end == std::string::npos) return;
  size_t at = xml.find("encoding", 5);
  // A match after the declaration's end belongs to the document and must not be altered.
  if (at == std::string::npos || at > end) return;
  at += 8;
  while (at < end && (IsBlank(xml[at]) || xml[at] == '=')) ++at;
  if (at >= end || (xml[at] != '"' && xml[at] != '\'')) return;
  const char quote = xml[at];
  const size_t close = xml.find(quote, at + 1);
  if (close == std::string::npos || close > end) return;
  // The quotes stay and only the name between them changes: in encoding="ISO-8859-1" ten
  // characters give way to UTF-8.
  xml.replace(at + 1, close - at - 1, "UTF-8");
}

// The shape of the text, without building anything: nesting depth, an
// element at all, the end of the root, what follows it.
std::string CheckShape(std::string_view x) {
  // `depth` counts the elements open at position i, and `root_closed` is set once it is back to
  // zero or the root is an empty element. Tag names are not compared, so <a></b> passes here.
  size_t depth = 0;
  bool root_seen = false, root_closed = false;
  size_t i = 0;
  while (i < x.size()) {
    if (x[i] != '<') {
      if (root_closed && !IsBlank(x[i])) return "contenido después del elemento raíz";
      if (!root_seen && !IsBlank(x[i]) && depth == 0) return "no es un documento XML";
      ++i;
      continue;
    }
    // Comments and CDATA must be tested before the general "<!" branch, which would refuse both.
    // They are skipped whole, so a "<" inside them does not count as a tag.
    if (x.compare(i, 4, "<!--") == 0) {
      const size_t end = x.find("-->", i + 4);
      if (end == std::string_view::npos) return "documento incompleto";
      i = end + 3;
    } else if (x.compare(i, 9, "<![CDATA[") == 0) {
      if (depth == 0) return "no es un documento XML";
      const size_t end = x.find("]]>", i + 9);
      if (end == std::string_view::npos) return "documento incompleto";
      i = end + 3;
    } else if (x.compare(i, 2, "<?") == 0) {
      const size_t end = x.find("?>", i + 2);
      if (end == std::string_view::npos) return "documento incompleto";
      i = end + 2;
    } else if (x.compare(i, 2, "<!") == 0) {
      return "declaración no permitida";
    } else if (x.compare(i, 2, "</") == 0) {
      const size_t end = x.find('>', i + 2);
      if (end == std::string_view::npos || depth == 0) return "documento incompleto";
      if (--depth == 0) root_closed = true;
      i = end + 1;
    } else {
      if (root_closed) return "contenido después del elemento raíz";
      // A start tag: its end is the first ">" outside quoted values.
      char quote = 0;
      // A ">" is legal inside an attribute value: the tag <a b="x>y"> ends at its second ">", not
      // at the first.
      size_t j = i + 1;
      for (; j < x.size(); ++j) {
        if (quote) {
          if (x[j] == quote) quote = 0;
        } else if (x[j] == '"' || x[j] == '\'') {
          quote = x[j];
        } else if (x[j] == '>') {
          break;
        }
      }
      if (j >= x.size()) return "documento incompleto";
      root_seen = true;
      // An empty element such as <a/> opens nothing, so the depth stays; at depth zero it is the
      // whole root. Otherwise the depth grows first and is then compared: 256 open elements pass
      // and the next one is refused.
      if (x[j - 1] == '/') {
        if (depth == 0) root_closed = true;
      } else if (++depth > kMaxReceivedXmlDepth) {
        return "más de " + std::to_string(kMaxReceivedXmlDepth) + " niveles de elementos";
      }
      i = j + 1;
    }
  }
  // An empty or blank text runs through the loop without a refusal and is caught here.
  if (!root_seen) return "no es un documento XML";
  if (depth != 0 || !root_closed) return "documento incompleto";
  return "";
}

}  // namespace

TReceivedText ReceivedCfdiBytes(std::string_view bytes) {
  if (bytes.find('\0') != std::string_view::npos) {
    // UTF-16 has NUL bytes of its own; only a marked one is text.
    const bool utf16 = bytes.size() >= 2 && ((static_cast<unsigned char>(bytes[0]) == 0xFF &&
                                              static_cast<unsigned char>(bytes[1]) == 0xFE) ||
                                             (static_cast<unsigned char>(bytes[0]) == 0xFE &&
                                              static_cast<unsigned char>(bytes[1]) == 0xFF));
    if (!utf16) return Refuse("no es un documento XML (contenido binario)");
  }
  TReceivedText r;
  r.xml = kvx::DecodeTextFileBytes(bytes);
  // Measured after decoding because the text can grow: a Windows-1252 "é" is one byte and takes
  // two in UTF-8. A text of exactly the limit passes.
  if (r.xml.size() > kMaxReceivedXmlBytes) return Refuse("pasa del tamaño permitido");
  // The first test lets marked UTF-16 through, and that can still carry a NUL character of its
  // own.
  if (r.xml.find('\0') != std::string::npos) return Refuse("no es un documento XML (contenido binario)");
  // The search ignores context, so the word inside a comment or a CDATA section is refused too.
  for (size_t at = r.xml.find("<!"); at != std::string::npos; at = r.xml.find("<!", at + 2))
    if (StartsWithNoCase(r.xml, at, "<!DOCTYPE")) return Refuse("DOCTYPE no permitido");
  if (const std::string why = CheckShape(r.xml); !why.empty()) return Refuse(why);
  DeclareUtf8(r.xml);
  r.ok = true;
  return r;
}

TReceivedText ReceivedCfdiText(std::string_view stored) {
  // The marker must be the first five characters exactly; after a leading blank the text is read
  // as plain bytes.
  if (stored.substr(0, 5) == "(B64)") return ReceivedCfdiBytes(kvx::Base64DecodeBytes(stored.substr(5)));
  return ReceivedCfdiBytes(stored);
}

}  // namespace cfdi
