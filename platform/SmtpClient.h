// Sending one composed message over SMTP: plain, upgraded with STARTTLS, or
// TLS from the first byte. The transport under the mail component.
//
// TLS: the server's certificate and host name are always verified against
// the system's trusted roots plus SmtpServer::extra_ca_file; there is no way
// to turn verification off. With StartTls the upgrade is required: a server
// that does not offer STARTTLS is an error, never a silent fall back to
// plain text.
//
// Secrets: the password goes only to the server's AUTH exchange; it is never
// part of an error text and nothing here logs.
//
// Fault injection (platform/FaultPoints.h): each send checks
// FaultPoint::MailSend first; an armed call fails as an unreachable server
// would (error = "injected failure at mail send", nothing sent).
//
// Thread safety: SmtpSend may run on several threads at once.
#pragma once

#include <string>
#include <vector>

namespace platform {

enum class SmtpSecurity {
  Plain,        // no TLS ("smtp://"); login, when given, travels in the clear
  StartTls,     // plain connection upgraded with STARTTLS before login
  ImplicitTls,  // TLS from the first byte ("smtps://")
};

struct SmtpServer {
  std::string host;
  int port = 0;  // 0: 25 for Plain and StartTls, 465 for ImplicitTls
  std::string username;  // empty: no login; a login needs StartTls or ImplicitTls
  std::string password;
  SmtpSecurity security = SmtpSecurity::Plain;
  // Milliseconds; 0: the transport's default (300 s). Bounds name resolution,
  // connection, TLS set-up and the server's greeting and login.
  long connect_timeout_ms = 0;
  // Longest wait with no byte moving once connected; 0: none.
  long idle_timeout_ms = 60000;
  // A PEM file of further certificates to trust; empty: system roots only.
  std::string extra_ca_file;
};

struct SmtpResult {
  // Empty on success (the server accepted the message for every recipient);
  // otherwise why not, e.g. "Login denied: ...".
  std::string error;
  bool ok() const { return error.empty(); }
};

// Sends `message` (RFC 5322 bytes with CR LF lines, see ComposeMime) from the
// envelope sender `mail_from` to every address of `recipients`. An empty
// recipient list, an unusable address and a login (a username) with
// SmtpSecurity::Plain are refused before connecting.
SmtpResult SmtpSend(const SmtpServer& server, const std::string& mail_from,
                    const std::vector<std::string>& recipients, const std::string& message);

}  // namespace platform
