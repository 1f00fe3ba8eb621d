// Mail, in the system's two ways:
//
// - TKVXeMail sends one message directly over SMTP (the delivery of
//   retention documents fills it from the global parameters of section
//   EMail): fill the Server_ and Send_ properties, AddMail, attach files,
//   SendMail.
// - TKVXEmailSendParams and EmailSendParamsToJSON make the request that the
//   emission and cancellation processes post to the front end's mail service
//   ("Services/ServiceEmail/SendMail", base/KVX.RestClient.h).
//
// Answers are the system's texts: "OK" / "OK Send" on success, "Error: " and
// the reason otherwise (fixed; callers read them with kvx::IsOk).
// The SMTP password is never part of an answer, of LastStatus or of any
// other text this unit writes.
//
// Thread safety: a TKVXeMail is made for one delivery on one thread;
// EmailSendParamsToJSON is a pure function.
#pragma once

#include "platform/MailMessage.h"

#include <string>
#include <string_view>
#include <vector>

namespace kvx {

// How long the server has to accept the connection, finish TLS, greet and
// accept the login; and the longest stall once connected.
inline constexpr long kMailConnectTimeoutMs = 60000;
inline constexpr long kMailIdleTimeoutMs = 60000;

enum class TemailTLS {
  emailSTD,  // plain SMTP
  emailTLS,  // plain connection upgraded with STARTTLS (required)
  emailSSL,  // TLS from the first byte
};

class TKVXeMail {
 public:
  // Server_ConnectTimeout 1000, Server_UseTLS emailSTD, everything else
  // empty or 0, and an empty message.
  TKVXeMail() = default;

  std::string Server_Host;
  std::string Server_Username;
  std::string Server_Password;
  int Server_Port = 0;  // 0: 25, or 465 with emailSSL
  // Kept with the server settings (callers fill it from the global parameter
  // ConnectTimeout of section EMail) but not applied: the values written
  // there were never in force and their unit is unknown (1000 read as
  // milliseconds is too short for a TLS handshake, greeting and login to a
  // remote server). The connection phase is bounded by kMailConnectTimeoutMs.
  int Server_ConnectTimeout = 1000;
  TemailTLS Server_UseTLS = TemailTLS::emailSTD;
  // PEM file of further certificates to trust (a mail server with a private
  // root); empty: the system's roots only. The server's certificate is
  // always verified.
  std::string Server_CAFile;

  std::string Send_From_Name;
  std::string Send_From_email;
  std::string Send_To_email;  // one address, or several separated by ";"
  std::string Send_To_Cc;     // ";"-separated; placed in the "Cc" header
  std::string Send_To_Bcc;    // ";"-separated; envelope recipients only
  std::string Send_Subject;
  std::string Send_Body;      // plain text
  std::string Send_ReplayTo;  // ";"-separated; placed in the "Reply-To" header

  // The last answer of SendMail, or after AddAttachmentFile the attachment's
  // error text ("" when it was read).
  const std::string& LastStatus() const { return last_status_; }

  // Empties the eight Send_ properties; the message already composed stays.
  void Clear();

  // Composes the message from the Send_ properties: sender Send_From_Name
  // with Send_From_email; Send_To_email as one recipient whose display name
  // is the address itself, or (with a ";") each address of the list;
  // Send_To_Cc, Send_To_Bcc and Send_ReplayTo likewise as lists; subject and
  // body. Recipients accumulate: a second AddMail adds them again. Answers "".
  std::string AddMail();

  // Attaches a file by path, named by its file name (or `AName` when given:
  // a working file goes out under the document's name), typed by that
  // name's extension. "OK", or "Error: " + why when it cannot be read; such
  // a message is then refused by SendMail (a mail must not go without the
  // attachment that was asked for).
  std::string AddAttachmentFile(const std::string& FileName, const std::string& AName = "");

  // Attaches `AText` as a file named `AFileNeme` in the character set
  // `ACharset`: "no-bom-utf-8" (UTF-8 without byte-order mark), "utf-8"
  // (with one), "windows-1252" / "iso-8859-1" (the ANSI code page). Answers
  // "OK", or "Error: " for another character set (nothing attached).
  std::string AddAttachmentString(const std::string& AFileNeme, const std::string& AText,
                                  const std::string& ACharset);

  // Sends the composed message with the Server_ settings. "OK Send", or
  // "Error: " + the reason (connection, certificate, login, a refused
  // recipient, an unreadable attachment, no recipient). LastStatus := the
  // answer. Nothing is retried; the component stays usable.
  std::string SendMail();

  // The message as composed so far.
  const platform::MailMessage& Message() const { return message_; }

 private:
  platform::MailMessage message_;
  std::string attachment_error_;
  std::string last_status_;
};

// A mail for the front end's mail service.
struct TKVXEmailSendParams {
  std::string Send_From_email;
  std::string Send_ReplayTo;
  std::string Send_To_email;
  std::string Send_To_Cc;
  std::string Send_To_Bcc;
  std::string Send_Subject;
  std::string Send_Body;
};

// One attached-file object of the mail request, {"FileName":"…",
// "FileBase64":"…"}, written like the request itself; callers join several
// with "," for EmailSendParamsToJSON.
std::string EmailAttachmentToJSON(std::string_view file_name, std::string_view file_base64);

// The mail request: one JSON object with "From", "ReplayTo", "ToMultiple",
// "CcMultiple", "BccMultiple", "Subject", "Body" (the params in that order)
// and "FileAttachments", written without blanks, with every character below
// code 32 or above 127 as a "\u" escape of four hexadecimal digits (UTF-16
// pairs beyond U+FFFF). "FileAttachments" holds "[" + the trimmed
// `attachments` text + "]", or [] when it is blank; that text goes in as the
// caller made it.
std::string EmailSendParamsToJSON(const TKVXEmailSendParams& params, std::string_view attachments);

}  // namespace kvx
