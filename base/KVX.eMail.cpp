/*
 * Composes a mail message in memory and sends it over SMTP, and separately builds the JSON text of
 * a mail request. AddMail copies the Send_ properties into message_, the attachment methods append
 * to it, and SendMail derives the envelope and the MIME text from it. Properties changed after
 * AddMail therefore have no effect on the message until it is called again. A file that could not
 * be attached is remembered in attachment_error_ and blocks SendMail from then on. The JSON
 * functions use no message, only their parameters and a shared escaping helper.
 */
#include "base/KVX.eMail.h"

#include "core/KVX.CodePage.h"
#include "core/KVX.Paths.h"
#include "core/KVX.Text.h"
#include "platform/Files.h"
#include "platform/SmtpClient.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

namespace kvx {

namespace {

// Every address of a ";"-separated list ("Name <a@b>" or "a@b"), blanks
// around each dropped, empty entries skipped.
void AddList(std::vector<platform::MailAddress>& to, std::string_view list) {
  size_t start = 0;
  // For "a@b; ;c@d" this adds two addresses and skips the blank between them. After a final ";"
  // start equals the size, which substr still accepts, and the empty item is skipped.
  while (start <= list.size()) {
    size_t semi = list.find(';', start);
    std::string_view item = list.substr(start, semi == std::string_view::npos ? list.npos : semi - start);
    if (!kvx::TrimControls(item).empty()) to.push_back(platform::ParseMailAddress(item));
    if (semi == std::string_view::npos) break;
    start = semi + 1;
  }
}

// The attachment's bytes; "" with `error` set when the file is missing, is
// no regular file or cannot be read.
std::string ReadAttachment(const std::string& path, std::string& error) {
  std::error_code ec;
  // The error_code form answers false instead of throwing, so a missing file, a folder and a path
  // that cannot be examined all end in the same text.
  if (!std::filesystem::is_regular_file(path, ec)) {
    error = "the file does not exist or is not a file: " + path;
    return "";
  }
  try {
    std::optional<std::string> bytes = platform::ReadWholeFile(path);
    if (bytes) return std::move(*bytes);
    error = "the file does not exist or is not a file: " + path;
  } catch (const platform::FileOpenError&) {
    error = "the file cannot be opened: " + path;
  } catch (const std::system_error&) {
    error = "the file cannot be read: " + path;
  }
  return "";
}

void AppendEscape(std::string& out, unsigned unit) {
  static const char hex[] = "0123456789ABCDEF";
  out += "\\u";
  // Takes four bits at a time from the top: 0xE9 gives the digits 0, 0, E, 9. Only the low 16 bits
  // are written, so larger code points must be split by the caller.
  for (int shift = 12; shift >= 0; shift -= 4) out += hex[(unit >> shift) & 15];
}

// A JSON string whose text is plain ASCII: quote and backslash escaped,
// every character below 32 or above 127 as "\u" + four hex digits.
std::string AsciiJsonString(std::string_view utf8) {
  std::string out = "\"";
  // Works on code points, not bytes, so a two-byte UTF-8 letter becomes one escape rather than
  // two.
  for (char32_t c : Utf8ToUtf32(utf8)) {
    if (c == '"') {
      out += "\\\"";
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c < 32 || (c > 127 && c <= 0xFFFF)) {
      AppendEscape(out, static_cast<unsigned>(c));
    } else if (c > 0xFFFF) {
      // Splits the code point into a UTF-16 pair. For U+1F600, v is 0xF600; its upper bits give
      // 0x3D and its lower ten 0x200, so the pair is D83D and DE00.
      char32_t v = c - 0x10000;
      AppendEscape(out, 0xD800 + static_cast<unsigned>(v >> 10));
      AppendEscape(out, 0xDC00 + static_cast<unsigned>(v & 0x3FF));
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

// The Server_ settings, attachment_error_ and last_status_ stay as well, so a failed attachment
// still blocks sending after Clear.
void TKVXeMail::Clear() {
  Send_From_Name.clear();
  Send_From_email.clear();
  Send_To_email.clear();
  Send_To_Cc.clear();
  Send_To_Bcc.clear();
  Send_Subject.clear();
  Send_Body.clear();
  Send_ReplayTo.clear();
}

std::string TKVXeMail::AddMail() {
  // The sender, subject and body are replaced by each call, unlike the recipient lists, which
  // grow.
  message_.from = platform::ParseMailAddress(Send_From_Name + "<" + Send_From_email + ">");
  // Without a ";" the trimmed text is not parsed but used whole as both name and address. A single
  // trailing ";" is enough to send it through AddList instead.
  if (Send_To_email.find(';') == std::string::npos) {
    std::string to(TrimControls(Send_To_email));
    if (!to.empty()) message_.to.push_back({to, to});
  } else {
    AddList(message_.to, Send_To_email);
  }
  AddList(message_.cc, Send_To_Cc);
  AddList(message_.bcc, Send_To_Bcc);
  AddList(message_.reply_to, Send_ReplayTo);
  message_.subject = Send_Subject;
  message_.text_body = Send_Body;
  return "";
}

std::string TKVXeMail::AddAttachmentFile(const std::string& FileName, const std::string& AName) {
  std::string error;
  std::string bytes = ReadAttachment(FileName, error);
  // Also empties the status after a successful read, since error is then "".
  last_status_ = error;
  if (!error.empty()) {
    // Keeps the first failure only; a later attachment that succeeds does not clear it.
    if (attachment_error_.empty()) attachment_error_ = "attachment not added, " + error;
    return "Error: " + error;
  }
  // A folder in AName is dropped just as one in FileName is.
  std::string name = ExtractFileName(AName.empty() ? FileName : AName);
  message_.attachments.push_back({name, platform::ContentTypeForFileName(name), std::move(bytes)});
  return "OK";
}

std::string TKVXeMail::AddAttachmentString(const std::string& AFileNeme, const std::string& AText,
                                           const std::string& ACharset) {
  // Compared in lower case, so "UTF-8" and "utf-8" choose the same branch.
  const std::string cs = LowerAZ(ACharset);
  std::string bytes, charset;
  if (cs == "no-bom-utf-8") {
    bytes = AText;
    charset = "utf-8";
  } else if (cs == "utf-8" || cs == "utf8") {
    bytes = "\xEF\xBB\xBF" + AText;
    charset = "utf-8";
  } else if (cs == "windows-1252" || cs == "iso-8859-1" || cs == "ansi") {
    // The label follows the bytes, not the request: text asked for as "iso-8859-1" is converted to
    // the ANSI code page and declared as windows-1252.
    bytes = Utf8ToAnsi(AText);
    charset = "windows-1252";
  } else {
    // Unlike a failed file, this sets neither attachment_error_ nor last_status_, so SendMail will
    // not stop for it; the caller has to check the answer.
    return "Error: unsupported character set for a text attachment: " + ACharset;
  }
  std::string name = ExtractFileName(AFileNeme);
  message_.attachments.push_back(
      {name, platform::ContentTypeForFileName(name) + "; charset=" + charset, std::move(bytes)});
  return "OK";
}

namespace {

// The first address of the message whose name holds a control character,
// or a Reply-To address not usable on the wire; "" when none. (The sender's
// and the recipients' addresses are checked with the envelope's.)
std::string UnusableHeaderAddress(const platform::MailMessage& m) {
  auto bad_name = [](const platform::MailAddress& a) {
    // The unsigned type matters: as signed char, the bytes of accented UTF-8 letters would be
    // negative and count as below 0x20.
    for (unsigned char c : a.name)
      if (c < 0x20 || c == 0x7F) return true;
    return false;
  };
  if (bad_name(m.from)) return m.from.address;
  // Comparing list pointers picks out Reply-To, the one list whose addresses are tested here as
  // well as its names.
  for (const auto* list : {&m.to, &m.cc, &m.bcc, &m.reply_to})
    for (const auto& a : *list)
      if (bad_name(a) || (list == &m.reply_to && !platform::IsUsableMailAddress(a.address))) return a.address;
  return "";
}

}  // namespace

std::string TKVXeMail::SendMail() {
  std::string answer;
  // The attachment and header checks come before any connection is made, so a message refused by
  // them never reaches the server.
  if (!attachment_error_.empty()) {
    answer = "Error: " + attachment_error_;
  } else if (std::string bad = UnusableHeaderAddress(message_); !bad.empty()) {
    // Every address that reaches a header, not only the envelope's: a line
    // break in one (a Reply-To, say) would add headers of its own.
    answer = "Error: A header address is not usable: \"" + bad + "\"";
  } else {
    platform::SmtpServer server;
    server.host = Server_Host;
    server.port = Server_Port;
    server.username = Server_Username;
    server.password = Server_Password;
    // Any value other than emailTLS and emailSSL falls through to plain SMTP.
    server.security = Server_UseTLS == TemailTLS::emailTLS   ? platform::SmtpSecurity::StartTls
                      : Server_UseTLS == TemailTLS::emailSSL ? platform::SmtpSecurity::ImplicitTls
                                                             : platform::SmtpSecurity::Plain;
    server.connect_timeout_ms = kMailConnectTimeoutMs;
    server.idle_timeout_ms = kMailIdleTimeoutMs;
    server.extra_ca_file = Server_CAFile;
    // message_ is not emptied after sending, so a second SendMail sends the same content to the
    // same recipients again.
    platform::SmtpResult r = platform::SmtpSend(server, message_.from.address,
                                                platform::EnvelopeRecipients(message_),
                                                platform::ComposeMime(message_));
    answer = r.ok() ? "OK Send" : "Error: " + r.error;
  }
  last_status_ = answer;
  return answer;
}

std::string EmailAttachmentToJSON(std::string_view file_name, std::string_view file_base64) {
  // Base64 characters are plain ASCII without quotes or backslashes, so such text passes through
  // the escaping unchanged.
  return "{\"FileName\":" + AsciiJsonString(file_name) + ",\"FileBase64\":" + AsciiJsonString(file_base64) +
         "}";
}

std::string EmailSendParamsToJSON(const TKVXEmailSendParams& p, std::string_view attachments) {
  std::string out = "{";
  // Holds pointers into p instead of copies; the array's order is the order of the members in the
  // request.
  const std::pair<const char*, const std::string*> members[] = {
      {"From", &p.Send_From_email},    {"ReplayTo", &p.Send_ReplayTo}, {"ToMultiple", &p.Send_To_email},
      {"CcMultiple", &p.Send_To_Cc},   {"BccMultiple", &p.Send_To_Bcc}, {"Subject", &p.Send_Subject},
      {"Body", &p.Send_Body},
  };
  // The comma after each member, the last included, is right because "FileAttachments" is written
  // after them even when it is empty.
  for (const auto& [name, value] : members) out += AsciiJsonString(name) + ":" + AsciiJsonString(*value) + ",";
  std::string trimmed(TrimControls(attachments));
  // Inserted unescaped, because escaping would break the quotes of the attachment objects; the
  // text must already be valid JSON, with commas between objects.
  out += "\"FileAttachments\":[" + trimmed + "]}";
  return out;
}

}  // namespace kvx
