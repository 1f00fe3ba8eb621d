// A credential in every form an exchange can carry it in, and the check that
// none of them is in a text: what the tests of stored rows, posted records,
// mails and logs search for. Header only.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "base/KVX.Base64.h"
#include "base/KVX.Strings.h"

namespace zzz::test {

// Every byte but the unreserved ones as %XX (upper-case hexadecimal).
inline std::string UrlEncoded(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}
// All five marks escaped.
inline std::string XmlEscaped(const std::string& text) {
  return kvx::ReplaceAll(
      kvx::ReplaceAll(kvx::ReplaceAll(kvx::ReplaceAll(kvx::ReplaceAll(text, "&", "&amp;"), "<", "&lt;"), ">", "&gt;"),
                      "\"", "&quot;"),
      "'", "&apos;");
}
// "&", "<" and ">" escaped, quotes as they are (element text).
inline std::string XmlTextEscaped(const std::string& text) {
  return kvx::ReplaceAll(kvx::ReplaceAll(kvx::ReplaceAll(text, "&", "&amp;"), "<", "&lt;"), ">", "&gt;");
}
// A JSON string, quotes included.
inline std::string JsonString(const std::string& text) { return nlohmann::json(text).dump(); }
inline std::string BasicLogin(const std::string& user, const std::string& password) {
  return kvx::Base64EncodeBytes(user + ":" + password);
}

// The forms of one secret: raw, URL-encoded, XML-escaped (all marks, and
// those of element text), JSON-escaped and Base64.
inline std::vector<std::string> SecretEncodings(const std::string& secret) {
  const std::string json = JsonString(secret);
  return {secret,
          UrlEncoded(secret),
          XmlEscaped(secret),
          XmlTextEscaped(secret),
          json.substr(1, json.size() - 2),
          kvx::Base64EncodeBytes(secret)};
}

// Fails the test for every form of every secret found in `text` (`secrets`
// as they are; `encoded` also in each of their forms).
inline void ExpectNoSecret(const std::string& text, const std::vector<std::string>& encoded,
                           const std::vector<std::string>& secrets = {}) {
  std::vector<std::string> all = secrets;
  for (const std::string& s : encoded)
    for (std::string& form : SecretEncodings(s)) all.push_back(std::move(form));
  for (const std::string& secret : all)
    EXPECT_EQ(text.find(secret), std::string::npos)
        << "secret \"" << secret.substr(0, 20) << "\" in:\n"
        << text.substr(text.find(secret) > 1000 ? text.find(secret) - 1000 : 0, 2000);
}

}  // namespace zzz::test
