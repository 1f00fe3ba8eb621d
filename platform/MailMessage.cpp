/*
 * Turns a MailMessage into the text that SMTP carries, and reads and checks addresses. ComposeMime
 * writes the headers and then the body: addresses go through FormatAddress and AddressHeader, the
 * subject through UnstructuredHeader, and both turn to EncodedWords when a value is not printable
 * ASCII. The text body passes CanonicalText before Base64Lines, while attachment bytes are encoded
 * unchanged. Bcc is read only by EnvelopeRecipients, so sending takes both results, the composed
 * text and the recipient list.
 */
#include "platform/MailMessage.h"

#include <ctime>
#include <random>
#include <set>

#include "core/KVX.Text.h"

namespace platform {

namespace {

constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Three input bytes form a 24-bit number that is cut into four 6-bit indexes into kB64. One or two
// bytes left over are padded with "=" to a full group of four: "M" gives "TQ==" and "Ma" gives
// "TWE=". Empty input gives an empty string.
std::string Base64(std::string_view in) {
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < in.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(in[i]) << 16) |
                 (static_cast<unsigned char>(in[i + 1]) << 8) | static_cast<unsigned char>(in[i + 2]);
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += kB64[v & 63];
  }
  if (i + 1 == in.size()) {
    unsigned v = static_cast<unsigned char>(in[i]) << 16;
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    unsigned v = (static_cast<unsigned char>(in[i]) << 16) | (static_cast<unsigned char>(in[i + 1]) << 8);
    out += kB64[(v >> 18) & 63];
    out += kB64[(v >> 12) & 63];
    out += kB64[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Base64 in lines of 76 characters, as MIME bodies require.
std::string Base64Lines(std::string_view in) {
  std::string b = Base64(in);
  std::string out;
  // A full line holds 57 input bytes. The last line gets its CR LF too, so a multipart delimiter
  // can follow directly; empty input yields no line at all.
  for (size_t i = 0; i < b.size(); i += 76) {
    out.append(b, i, 76);
    out += "\r\n";
  }
  return out;
}

// Tab, CR and LF count as not plain, which sends a value with a line break to an encoded form
// instead of raw into a header. An empty string is plain.
bool IsPlainAscii(std::string_view s) {
  for (unsigned char c : s)
    if (c < 0x20 || c > 0x7E) return false;
  return true;
}

// Length of the UTF-8 sequence that starts with byte c (1 for stray bytes).
size_t Utf8Len(unsigned char c) {
  if (c >= 0xF0) return 4;
  if (c >= 0xE0) return 3;
  if (c >= 0xC0) return 2;
  return 1;
}

// RFC 2047 encoded words, each at most 75 characters, split between whole
// UTF-8 characters and joined by folding white space.
std::string EncodedWords(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t end = i;
    while (end < text.size()) {
      size_t n = Utf8Len(static_cast<unsigned char>(text[end]));
      // 45 bytes become 60 Base64 characters, and the frame around them adds 12, so a word has at
      // most 72. With two-byte characters a word stops at 44 bytes, since a 23rd character would
      // reach 46.
      if (end + n - i > 45) break;
      end += n;
    }
    if (end == i) end = std::min(text.size(), i + 1);
    if (!out.empty()) out += "\r\n ";
    // A sequence cut off at the end of the text can push end past its size; substr then clamps the
    // length, and the outer loop stops.
    out += "=?UTF-8?B?" + Base64(text.substr(i, end - i)) + "?=";
    i = end;
  }
  return out;
}

std::string QuotedString(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string FormatAddress(const MailAddress& a) {
  if (a.name.empty()) return a.address;
  // RFC 2047 does not let an encoded word stand within a quoted string, so the name is either
  // quoted or encoded.
  std::string phrase = IsPlainAscii(a.name) ? QuotedString(a.name) : EncodedWords(a.name);
  return phrase + " <" + a.address + ">";
}

// "Name: a, b, c" folded so that lines stay short.
std::string AddressHeader(const char* name, const std::vector<MailAddress>& list) {
  std::string out = std::string(name) + ": ";
  size_t line = out.size();
  for (size_t i = 0; i < list.size(); ++i) {
    std::string item = FormatAddress(list[i]);
    if (i > 0) {
      out += ",";
      ++line;
      // With "To: " and two items of 40 characters the line stands at 44, the comma makes it 45,
      // and 45 + 1 + 40 = 86 is over 76, so the second item starts a new line.
      if (line + 1 + item.size() > 76) {
        out += "\r\n ";
        line = 1;
      } else {
        out += " ";
        ++line;
      }
    }
    out += item;
    // EncodedWords may have folded the item, so only what follows its last line feed counts
    // towards the current line.
    size_t nl = item.rfind('\n');
    line = nl == std::string::npos ? line + item.size() : item.size() - nl - 1;
  }
  return out + "\r\n";
}

std::string UnstructuredHeader(const char* name, std::string_view value) {
  // A long plain value goes to EncodedWords as well, because that branch folds while this one
  // writes a single unbroken line.
  if (IsPlainAscii(value) && value.size() <= 900) return std::string(name) + ": " + std::string(value) + "\r\n";
  return std::string(name) + ": " + EncodedWords(value) + "\r\n";
}

std::string RandomHex(size_t digits) {
  // Each thread seeds its own generator on first use, so concurrent calls need no lock.
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  static const char hex[] = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < digits; ++i) s += hex[gen() & 15];
  return s;
}

std::string DateHeader() {
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  long off = tm.tm_gmtoff / 60;
  char sign = off < 0 ? '-' : '+';
  // The sign is taken off first so that quotient and remainder are both positive: an offset of
  // -210 minutes prints as -0330.
  if (off < 0) off = -off;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", days[tm.tm_wday],
                tm.tm_mday, months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec,
                sign, off / 60, off % 60);
  return buf;
}

// Line breaks of any kind become CR LF, the canonical form of text parts.
std::string CanonicalText(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 32);
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r') {
      out += "\r\n";
      // Skips the line feed of a CR LF pair, which would otherwise give a second break.
      if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
    } else if (s[i] == '\n') {
      out += "\r\n";
    } else {
      out += s[i];
    }
  }
  return out;
}

// Works on bytes, not characters, so a two-byte UTF-8 character becomes two escapes; a space
// becomes %20.
std::string PercentEncode(std::string_view s) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
        c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string AttachmentPart(const MailAttachment& a) {
  std::string type = a.content_type.empty() ? "application/octet-stream" : a.content_type;
  std::string out;
  if (IsPlainAscii(a.file_name)) {
    out += "Content-Type: " + type + "; name=" + QuotedString(a.file_name) + "\r\n";
    out += "Content-Disposition: attachment; filename=" + QuotedString(a.file_name) + "\r\n";
  } else {
    // Old readers take the encoded word, current ones the RFC 2231 form.
    out += "Content-Type: " + type + ";\r\n name=\"" + EncodedWords(a.file_name) + "\"\r\n";
    out += "Content-Disposition: attachment;\r\n filename*=UTF-8''" + PercentEncode(a.file_name) + "\r\n";
  }
  out += "Content-Transfer-Encoding: base64\r\n\r\n";
  out += Base64Lines(a.bytes);
  return out;
}


}  // namespace

std::string ComposeMime(const MailMessage& m) {
  std::string out;
  out += "Date: " + DateHeader() + "\r\n";
  out += AddressHeader("From", {m.from});
  if (!m.to.empty()) out += AddressHeader("To", m.to);
  if (!m.cc.empty()) out += AddressHeader("Cc", m.cc);
  if (!m.reply_to.empty()) out += AddressHeader("Reply-To", m.reply_to);
  out += UnstructuredHeader("Subject", m.subject);
  std::string domain = "localhost";
  if (size_t at = m.from.address.rfind('@'); at != std::string::npos && at + 1 < m.from.address.size())
    domain = m.from.address.substr(at + 1);
  out += "Message-ID: <" + RandomHex(16) + "." + RandomHex(16) + "@" + domain + ">\r\n";
  out += "MIME-Version: 1.0\r\n";

  const std::string text_headers =
      "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n";
  std::string text = Base64Lines(CanonicalText(m.text_body));
  if (m.attachments.empty()) {
    // The extra CR LF is the blank line that ends the headers; without attachments the text part's
    // headers are the message's own.
    out += text_headers + "\r\n" + text;
    return out;
  }
  // "=_" never occurs in Base64, the only encoding inside the parts.
  std::string boundary = "=_zzz_" + RandomHex(24);
  out += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
  out += "This is a multi-part message in MIME format.\r\n";
  out += "--" + boundary + "\r\n" + text_headers + "\r\n" + text;
  for (const auto& a : m.attachments) out += "--" + boundary + "\r\n" + AttachmentPart(a);
  out += "--" + boundary + "--\r\n";
  return out;
}

// The set holds lower-case keys while the result keeps the first spelling met: A@b in To and a@B
// in Cc give just A@b.
std::vector<std::string> EnvelopeRecipients(const MailMessage& m) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto* list : {&m.to, &m.cc, &m.bcc})
    for (const auto& a : *list)
      if (seen.insert(kvx::LowerAZ(a.address)).second) out.push_back(a.address);
  return out;
}

// Bytes from 0x80 up pass, so UTF-8 addresses are accepted. SmtpSend relies on the refusal of
// control characters and angle brackets, as it puts the address between "<" and ">".
bool IsUsableMailAddress(std::string_view a) {
  size_t at = a.find('@');
  if (at == std::string_view::npos || at == 0 || at + 1 >= a.size()) return false;
  if (a.find('@', at + 1) != std::string_view::npos) return false;
  for (unsigned char c : a)
    if (c <= 0x20 || c == 0x7F || c == '<' || c == '>' || c == ',' || c == ';' || c == '"' ||
        c == '\\' || c == '(' || c == ')')
      return false;
  return true;
}

// Splits at the last "<", and only if the text ends in ">"; otherwise the whole text becomes the
// address. Nothing is checked here, so the result may still fail IsUsableMailAddress.
MailAddress ParseMailAddress(std::string_view text) {
  std::string t(kvx::TrimControls(text));
  MailAddress a;
  size_t lt = t.rfind('<');
  if (lt != std::string::npos && !t.empty() && t.back() == '>') {
    a.address = kvx::TrimControls(std::string_view(t).substr(lt + 1, t.size() - lt - 2));
    std::string name(kvx::TrimControls(std::string_view(t).substr(0, lt)));
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
    a.name = name;
  } else {
    a.address = t;
  }
  return a;
}

std::string ContentTypeForFileName(std::string_view file_name) {
  static const std::pair<const char*, const char*> kTypes[] = {
      {"pdf", "application/pdf"},
      {"xml", "text/xml"},
      {"txt", "text/plain"},
      {"ini", "text/plain"},
      {"csv", "text/csv"},
      {"htm", "text/html"},
      {"html", "text/html"},
      {"json", "application/json"},
      {"zip", "application/zip"},
      {"gz", "application/gzip"},
      {"xls", "application/vnd.ms-excel"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
      {"doc", "application/msword"},
      {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"png", "image/png"},
      {"gif", "image/gif"},
      {"bmp", "image/bmp"},
      {"cer", "application/pkix-cert"},
  };
  size_t dot = file_name.rfind('.');
  size_t slash = file_name.find_last_of("/\\");
  // A dot before the last slash belongs to a folder, as in "a.b/readme". Only the last extension
  // counts, so "x.tar.gz" is looked up as "gz".
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  std::string ext = kvx::LowerAZ(file_name.substr(dot + 1));
  for (const auto& [e, type] : kTypes)
    if (ext == e) return type;
  return "application/octet-stream";
}

}  // namespace platform
