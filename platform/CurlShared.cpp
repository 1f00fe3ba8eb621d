#include "platform/CurlShared.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>

#include <cstring>
#include <fstream>
#include <mutex>

namespace platform::curl_shared {

void EnsureReady() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string ErrorText(int code, const char* detail) {
  std::string text = curl_easy_strerror(static_cast<CURLcode>(code));
  if (detail && *detail) {
    std::string d = detail;
    while (!d.empty() && (d.back() == '\n' || d.back() == '\r')) d.pop_back();
    if (d != text) text += ": " + d;
  }
  return text;
}

bool IsReadableFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return f.good();
}

namespace {

// Runs when libcurl has set up the TLS context with the system's roots: the
// extra file is added to the same store, so both are trusted.
CURLcode AddCaFileToContext(CURL*, void* ssl_ctx, void* user) {
  auto* file = static_cast<const std::string*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  if (!store || X509_STORE_load_file(store, file->c_str()) != 1) return CURLE_SSL_CACERT_BADFILE;
  return CURLE_OK;
}

}  // namespace

bool TrustExtraCaFile(void* easy_handle, const std::string& extra_ca_file) {
  CURL* h = static_cast<CURL*>(easy_handle);
  if (curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, AddCaFileToContext) != CURLE_OK) return false;
  // The string outlives the transfer: it belongs to the caller's request.
  return curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, const_cast<std::string*>(&extra_ca_file)) ==
         CURLE_OK;
}

}  // namespace platform::curl_shared
