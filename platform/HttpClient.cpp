#include "platform/HttpClient.h"

#include "core/KVX.Text.h"
#include "platform/CurlShared.h"
#include "platform/FaultPoints.h"

#include <curl/curl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace platform {

namespace {

// "scheme://user:password@host/...": anything with "@" between the "//" and
// the path, query or fragment.
bool UrlHasUserInfo(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return false;
  const size_t start = scheme + 3;
  const size_t end = std::min(url.find_first_of("/?#", start), url.size());
  return url.find('@', start) < end;
}

using kvx::SameTextAZ;
using kvx::TrimControls;

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
  return SameTextAZ(s.substr(0, prefix.size()), prefix);
}

struct Sink {
  HttpResponse* response = nullptr;
  FILE* file = nullptr;
  bool write_failed = false;
};

// The idle limit: no byte sent or received for that long ends the transfer.
// (libcurl's low-speed check averages over several seconds, so a request
// sent in a burst keeps a silent peer "fast" long after the limit.)
struct IdleWatch {
  long limit_ms = 0;
  curl_off_t last_dl = -1, last_ul = -1;
  std::chrono::steady_clock::time_point last_change = std::chrono::steady_clock::now();
  bool fired = false;
};

int OnProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  auto* w = static_cast<IdleWatch*>(user);
  const auto now = std::chrono::steady_clock::now();
  if (dlnow != w->last_dl || ulnow != w->last_ul) {
    w->last_dl = dlnow;
    w->last_ul = ulnow;
    w->last_change = now;
    return 0;
  }
  if (std::chrono::duration_cast<std::chrono::milliseconds>(now - w->last_change).count() >= w->limit_ms) {
    w->fired = true;
    return 1;
  }
  return 0;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  size_t n = size * count;
  if (sink->file) {
    if (std::fwrite(data, 1, n, sink->file) != n) {
      sink->write_failed = true;
      return 0;
    }
    return n;
  }
  sink->response->body.append(data, n);
  return n;
}

// Every status line starts a new answer (a 100 Continue or a redirect comes
// before the final one): only the last answer's status and headers are kept.
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* r = static_cast<HttpResponse*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  if (StartsWithNoCase(line, "HTTP/")) {
    r->headers.clear();
    r->reason.clear();
    size_t sp1 = line.find(' ');
    if (sp1 != std::string_view::npos) {
      size_t sp2 = line.find(' ', sp1 + 1);
      if (sp2 != std::string_view::npos) r->reason = TrimControls(line.substr(sp2 + 1));
    }
    return n;
  }
  size_t colon = line.find(':');
  if (colon != std::string_view::npos && colon > 0)
    r->headers.emplace_back(TrimControls(line.substr(0, colon)), TrimControls(line.substr(colon + 1)));
  return n;
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

bool IsFtp(const std::string& url) { return StartsWithNoCase(url, "ftp://"); }

}  // namespace

std::string HttpResponse::Header(const std::string& name) const {
  for (const auto& [k, v] : headers)
    if (SameTextAZ(k, name)) return v;
  return "";
}

std::string HttpReasonPhrase(long status) {
  switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "";
  }
}

HttpResponse HttpPerform(const HttpRequest& request) {
  HttpResponse response;
  if (CheckFault(FaultPoint::HttpPerform)) {
    response.error = InjectedFault(FaultPoint::HttpPerform).what();
    return response;
  }
  if (UrlHasUserInfo(request.url)) {
    // Credentials in an address end up in logs and stored rows with it.
    response.error = "An address with a user or password before its host is refused";
    return response;
  }
  if (!request.extra_ca_file.empty() && !curl_shared::IsReadableFile(request.extra_ca_file)) {
    response.error = "The file of certificates to trust cannot be read: " + request.extra_ca_file;
    return response;
  }
  curl_shared::EnsureReady();
  // One transfer handle per thread, reset for each request: its connections
  // stay open between the requests of one thread (a worker posts a record
  // and a mail per document to the same service), and curl only reuses one
  // for the same host, port and security settings.
  thread_local std::unique_ptr<CURL, EasyDeleter> easy;
  if (!easy) easy.reset(curl_easy_init());
  if (!easy) {
    response.error = "The HTTP transport could not be initialised";
    return response;
  }
  CURL* h = easy.get();
  // The handle outlives this call: leave no pointer into it (buffers,
  // callbacks' data) once the call is over.
  struct ResetAtEnd {
    CURL* h;
    ~ResetAtEnd() { curl_easy_reset(h); }
  } reset_at_end{h};
  char errbuf[CURL_ERROR_SIZE] = {0};
  const bool ftp = IsFtp(request.url);

  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https,ftp");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https,ftp");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (ftp || !request.extra_ca_file.empty()) {
    // curl cannot tell connections and TLS sessions trusted through an extra
    // certificate file from others: such a request neither takes nor leaves
    // an open connection or a session to resume. FTP sessions are not kept
    // either.
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_SESSIONID_CACHE, 0L);
  }
  if (!request.extra_ca_file.empty() &&
      !curl_shared::TrustExtraCaFile(h, request.extra_ca_file)) {
    response.error = "Further trusted certificates are not supported by this TLS library";
    return response;
  }
  if (request.follow_redirects) {
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  }
  if (request.connect_timeout_ms > 0)
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, request.connect_timeout_ms);
  if (request.total_timeout_ms > 0) curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, request.total_timeout_ms);
  IdleWatch idle;
  idle.limit_ms = request.idle_timeout_ms;
  if (request.idle_timeout_ms > 0) {
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &idle);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  }
  if (!request.username.empty()) {
    curl_easy_setopt(h, CURLOPT_USERNAME, request.username.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, request.password.c_str());
    if (!ftp) curl_easy_setopt(h, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
  }

  std::unique_ptr<curl_slist, ListDeleter> headers;
  if (!ftp) {
    bool has_expect = false;
    curl_slist* list = nullptr;
    for (const auto& [name, value] : request.headers) {
      if (SameTextAZ(name, "Expect")) has_expect = true;
      // "Name;" is libcurl's way to send a header whose value is empty.
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      list = curl_slist_append(list, line.c_str());
    }
    // Some servers stall on "Expect: 100-continue" for larger bodies.
    if (!has_expect) list = curl_slist_append(list, "Expect:");
    headers.reset(list);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());

    const std::string& m = request.method;
    bool send_body = !request.body.empty() || SameTextAZ(m, "POST") || SameTextAZ(m, "PUT");
    if (SameTextAZ(m, "HEAD")) {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (send_body) {
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.data());
      if (!SameTextAZ(m, "POST")) curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, m.c_str());
    } else if (!SameTextAZ(m, "GET")) {
      curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, m.c_str());
    }
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &response);
  }

  Sink sink;
  sink.response = &response;
  std::string temp_name;
  if (!request.output_file.empty()) {
    std::string tmpl = request.output_file + ".part-XXXXXX";
    int fd = mkstemp(tmpl.data());
    if (fd < 0) {
      response.error = "The file cannot be written: " + request.output_file + ": " + std::strerror(errno);
      return response;
    }
    temp_name = tmpl;
    sink.file = fdopen(fd, "wb");
    if (!sink.file) {
      ::close(fd);
      std::remove(temp_name.c_str());
      response.error = "The file cannot be written: " + request.output_file;
      return response;
    }
  }
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);

  CURLcode rc = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  response.status = status;
  if (!ftp && response.reason.empty()) response.reason = HttpReasonPhrase(status);
  if (rc != CURLE_OK) {
    response.timed_out = rc == CURLE_OPERATION_TIMEDOUT || idle.fired;
    if (sink.write_failed)
      response.error = "The file cannot be written: " + request.output_file;
    else if (idle.fired)
      response.error =
          "Timeout was reached: nothing sent or received for " + std::to_string(request.idle_timeout_ms) + " ms";
    else
      response.error = curl_shared::ErrorText(rc, errbuf);
  }

  if (sink.file) {
    bool closed = std::fclose(sink.file) == 0;
    bool complete = response.error.empty() && closed && (ftp || (status >= 200 && status < 300));
    if (!closed && response.error.empty())
      response.error = "The file cannot be written: " + request.output_file;
    if (complete && std::rename(temp_name.c_str(), request.output_file.c_str()) != 0) {
      response.error = "The file cannot be written: " + request.output_file + ": " + std::strerror(errno);
      complete = false;
    }
    if (!complete) std::remove(temp_name.c_str());
  }
  return response;
}

}  // namespace platform
