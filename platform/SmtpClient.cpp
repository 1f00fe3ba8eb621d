/*
 * Hands one composed message to libcurl's SMTP transport and reports the outcome as text in
 * SmtpResult. SmtpSend first tests what it can without a connection and returns at the first
 * failure, then sets up a fresh curl handle and runs a single blocking transfer. During that
 * transfer libcurl calls OnRead, which feeds the message from a Reader on SmtpSend's stack.
 * Deleters free the handle and the recipient list when SmtpSend returns.
 */
#include "platform/SmtpClient.h"

#include "platform/CurlShared.h"
#include "platform/FaultPoints.h"
#include "platform/MailMessage.h"

#include <curl/curl.h>

#include <cstring>
#include <memory>

namespace platform {

namespace {

struct Reader {
  const std::string* data = nullptr;
  size_t pos = 0;
};

// Copies the next piece of the message, at most size * count bytes, and moves pos on. At the end n
// is 0, which tells libcurl that the upload is complete.
size_t OnRead(char* buffer, size_t size, size_t count, void* user) {
  auto* r = static_cast<Reader*>(user);
  size_t n = std::min(size * count, r->data->size() - r->pos);
  std::memcpy(buffer, r->data->data() + r->pos, n);
  r->pos += n;
  return n;
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

SmtpResult SmtpSend(const SmtpServer& server, const std::string& mail_from,
                    const std::vector<std::string>& recipients, const std::string& message) {
  SmtpResult result;
  if (CheckFault(FaultPoint::MailSend)) {
    result.error = InjectedFault(FaultPoint::MailSend).what();
    return result;
  }
  if (server.host.empty()) {
    result.error = "No SMTP server host is set";
    return result;
  }
  if (!IsUsableMailAddress(mail_from)) {
    result.error = "The sender address is not usable: \"" + mail_from + "\"";
    return result;
  }
  if (!server.username.empty() && server.security == SmtpSecurity::Plain) {
    // The login would cross the network in clear.
    result.error = "A login without TLS is refused: use STARTTLS or implicit TLS";
    return result;
  }
  if (recipients.empty()) {
    result.error = "The message has no recipient";
    return result;
  }
  for (const auto& r : recipients) {
    if (!IsUsableMailAddress(r)) {
      result.error = "A recipient address is not usable: \"" + r + "\"";
      return result;
    }
  }
  if (!server.extra_ca_file.empty() && !curl_shared::IsReadableFile(server.extra_ca_file)) {
    result.error = "The file of certificates to trust cannot be read: " + server.extra_ca_file;
    return result;
  }

  curl_shared::EnsureReady();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) {
    result.error = "The SMTP transport could not be initialised";
    return result;
  }
  CURL* h = easy.get();
  // libcurl writes into this buffer during the transfer, so it must stay alive until ErrorText has
  // read it.
  char errbuf[CURL_ERROR_SIZE] = {0};

  bool implicit = server.security == SmtpSecurity::ImplicitTls;
  int port = server.port > 0 ? server.port : (implicit ? 465 : 25);
  std::string host = server.host;
  // An IPv6 literal needs brackets, or its colons would run into the port: ::1 with port 25
  // becomes [::1]:25. The call to front() relies on the earlier refusal of an empty host.
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  std::string url = std::string(implicit ? "smtps://" : "smtp://") + host + ":" + std::to_string(port);

  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  // Keeps libcurl from using signals for time-outs, which do not go together with sends on several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_URL, url.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  if (server.security == SmtpSecurity::StartTls) curl_easy_setopt(h, CURLOPT_USE_SSL, (long)CURLUSESSL_ALL);
  if (!server.extra_ca_file.empty() && !curl_shared::TrustExtraCaFile(h, server.extra_ca_file)) {
    result.error = "Further trusted certificates are not supported by this TLS library";
    return result;
  }
  if (server.connect_timeout_ms > 0) curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, server.connect_timeout_ms);
  if (server.idle_timeout_ms > 0) {
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // libcurl counts whole seconds here, so milliseconds round up: 1500 gives 2, and 1 gives 1
    // rather than 0, which would switch the limit off.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, (server.idle_timeout_ms + 999) / 1000);
  }
  if (!server.username.empty()) {
    curl_easy_setopt(h, CURLOPT_USERNAME, server.username.c_str());
    curl_easy_setopt(h, CURLOPT_PASSWORD, server.password.c_str());
  }
  std::string from = "<" + mail_from + ">";
  curl_easy_setopt(h, CURLOPT_MAIL_FROM, from.c_str());
  std::unique_ptr<curl_slist, ListDeleter> rcpt;
  curl_slist* list = nullptr;
  // curl_slist_append copies the string, so the temporary may go. The list itself is not copied by
  // the handle, so rcpt must keep it until the transfer is over.
  for (const auto& r : recipients) list = curl_slist_append(list, ("<" + r + ">").c_str());
  rcpt.reset(list);
  curl_easy_setopt(h, CURLOPT_MAIL_RCPT, rcpt.get());

  Reader reader{&message, 0};
  curl_easy_setopt(h, CURLOPT_READFUNCTION, OnRead);
  curl_easy_setopt(h, CURLOPT_READDATA, &reader);
  curl_easy_setopt(h, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(h, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));

  CURLcode rc = curl_easy_perform(h);
  if (rc != CURLE_OK) {
    result.error = curl_shared::ErrorText(rc, errbuf);
  }
  return result;
}

}  // namespace platform
