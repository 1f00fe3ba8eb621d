// One HTTP, HTTPS or FTP transfer: the transport under the front end's REST
// client, the stamping providers' SOAP calls and the download of the tax
// authority's certificates.
//
// A call makes its own connection and keeps nothing afterwards: no cookies,
// no connection reuse, no state shared between calls or threads.
//
// TLS: the peer's certificate and its host name are always verified against
// the system's trusted roots; HttpRequest::extra_ca_file adds certificates to
// trust besides them (a private root, a test CA). There is no way to turn
// verification off.
//
// Only the schemes http, https and ftp are spoken; any other URL (file:,
// scp:, ...) is refused, so an address read from configuration cannot reach
// the local disk. Redirects are followed only when asked, and only to those
// schemes.
//
// Failures of the transport (name not found, connection refused or dropped,
// time-out, certificate not trusted, FTP file missing) come back in
// HttpResponse::error as a text for people; HttpPerform does not throw for
// them. A status the server answered (404, 500, 999) is not a transport
// failure: the caller reads HttpResponse::status.
//
// Fault injection (platform/FaultPoints.h): each call checks
// FaultPoint::HttpPerform first; an armed call fails as an unreachable peer
// would (error = "injected failure at HTTP transfer", no connection made, no
// file written).
//
// Thread safety: HttpPerform may run on several threads at once.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace platform {

struct HttpRequest {
  // "GET", "POST", "PUT", "DELETE", ... (HTTP); ignored for ftp:, which
  // always downloads.
  std::string method = "GET";
  // The whole address, "https://host:port/path?query" or
  // "ftp://host/folder/file". The caller encodes path and query; no
  // credentials inside it (use username/password): an address with a user
  // or password before its host is refused, with nothing sent.
  std::string url;
  // Sent as given, in this order; a header named here replaces the one the
  // transport would send itself ("Content-Type", "Accept", ...).
  std::vector<std::pair<std::string, std::string>> headers;
  // Request content, sent as given (bytes). Sent whenever it is not empty or
  // the method is "POST" or "PUT".
  std::string body;

  // Login for FTP (empty: anonymous) or HTTP basic authentication (empty:
  // none). Never part of an error text.
  std::string username;
  std::string password;

  // Limits in milliseconds; 0 means none (the transport's own defaults:
  // 300 s to connect, no limit on the transfer).
  long connect_timeout_ms = 0;  // name resolution, TCP and TLS set-up
  long idle_timeout_ms = 0;     // longest wait with no byte sent or received
  long total_timeout_ms = 0;    // the whole transfer

  // A PEM file of further certificates to trust; empty: system roots only.
  std::string extra_ca_file;

  // Follow up to 5 redirects (3xx with Location) when true; otherwise a 3xx
  // is the answer.
  bool follow_redirects = false;

  // When not empty, the response body goes to this file instead of
  // HttpResponse::body. The file is complete or absent: it is written to a
  // temporary name beside it and moved into place only when the transfer
  // succeeded with a 2xx status (HTTP) or a completed download (FTP); on any
  // failure nothing is left at either name and an older file of that name is
  // kept as it was.
  std::string output_file;
};

struct HttpResponse {
  // Empty when the transfer happened (whatever the status); otherwise why not,
  // e.g. "Couldn't connect to server: Failed to connect to 127.0.0.1 port 9:
  // Connection refused".
  std::string error;
  // The failure was a time-out (connect, idle or total).
  bool timed_out = false;
  // HTTP status (200, 401, 999...) or the last FTP reply code (226); 0 when
  // no answer came.
  long status = 0;
  // The reason phrase of the status line ("Unauthorized"); for HTTP/2, which
  // has none, the standard phrase of the status ("" for unknown statuses).
  std::string reason;
  // Response headers of the final answer, in order, names as sent.
  std::vector<std::pair<std::string, std::string>> headers;
  // Response content, bytes as received (empty when output_file was used).
  std::string body;

  bool ok() const { return error.empty(); }
  // The first header of that name (any case), "" when absent.
  std::string Header(const std::string& name) const;
};

// Runs one transfer; see above. Never throws except for lack of memory.
HttpResponse HttpPerform(const HttpRequest& request);

// The standard reason phrase of an HTTP status ("" when it has none).
std::string HttpReasonPhrase(long status);

}  // namespace platform
