// An e-mail message and its Internet form (RFC 5322 headers, MIME parts):
// what the mail component composes and the SMTP seam (platform/SmtpClient.h)
// carries.
//
// The written message is 7-bit clean with CR LF line ends: the text body and
// every attachment travel in Base64; a subject or display name outside
// printable ASCII is written as RFC 2047 encoded words, a file name outside
// it also as an RFC 2231 parameter, so no value can break a header line or
// add a header of its own.
//
// Bcc addresses never appear in the written message; they are only SMTP
// envelope recipients (EnvelopeRecipients).
//
// Thread safety: a value type; the functions keep no state.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct MailAddress {
  std::string name;     // display name, UTF-8; may be empty
  std::string address;  // local@domain
};

struct MailAttachment {
  std::string file_name;     // the name the receiver sees (no folder)
  std::string content_type;  // "application/pdf", "text/xml; charset=utf-8", ...
  std::string bytes;         // the content as it is to arrive
};

struct MailMessage {
  MailAddress from;
  std::vector<MailAddress> to;
  std::vector<MailAddress> cc;
  std::vector<MailAddress> bcc;
  std::vector<MailAddress> reply_to;
  std::string subject;    // UTF-8
  std::string text_body;  // UTF-8 plain text; line breaks become CR LF
  std::vector<MailAttachment> attachments;  // in this order, after the body
};

// The message ready for SMTP DATA: a "Date" (local time with its offset,
// English day and month names whatever the locale), a unique "Message-ID",
// the headers above, and a single text part or, with attachments, a
// multipart/mixed body. Never fails.
std::string ComposeMime(const MailMessage& message);

// Addresses of To, Cc and Bcc in that order, each once (compared without
// regard to case).
std::vector<std::string> EnvelopeRecipients(const MailMessage& message);

// Whether a text can stand as an address on the wire: one "@" with text on
// both sides, no blanks, control characters, "<", ">", ",", ";" or quotes.
bool IsUsableMailAddress(std::string_view address);

// "Name <address>", "<address>" or "address" (blanks around trimmed, quotes
// around the name dropped) as a name and an address.
MailAddress ParseMailAddress(std::string_view text);

// The content type of a file by its extension (".pdf" -> "application/pdf",
// ".xml" -> "text/xml", ...); "application/octet-stream" when unknown.
std::string ContentTypeForFileName(std::string_view file_name);

}  // namespace platform
