// A real SMTP server (aiosmtpd, tests/support/peers/smtp_peer.py) on
// 127.0.0.1 that keeps every message that arrives: its envelope, its bytes,
// and what Python's mail reader makes of it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/TestEnv.h"
#include "support/TestPeers.h"

namespace zzz::test {

// The login a TLS peer asks for (a plain peer takes mail without one).
inline constexpr char kSmtpUser[] = "mailer";
inline constexpr char kSmtpPassword[] = "Pa55-w0rd-of-the-test";

class SmtpPeer {
 public:
  // mode: "plain", "starttls" or "smtps".
  bool Start(const std::string& mode, const TestTls* tls = nullptr) {
    py_ = PythonWithModule("aiosmtpd");
    if (py_.empty()) return false;
    dir_ = MakeTempDir("smtp");
    // A login needs TLS: the plain server takes mail without one.
    std::vector<std::string> argv = {py_, PeerScript("smtp_peer.py"), dir_, "--mode", mode};
    if (mode != "plain") argv.insert(argv.end(), {"--user", kSmtpUser, "--password", kSmtpPassword});
    plain = mode == "plain";
    if (tls) argv.insert(argv.end(), {"--cert", tls->server_cert, "--key", tls->server_key});
    if (!process_.Start(argv, dir_ + "/log.txt")) return false;
    port = std::atoi(WaitForFileText(dir_ + "/port").c_str());
    return port > 0;
  }
  int Count() const {
    int n = 0;
    while (std::filesystem::exists(dir_ + "/msg-" + std::to_string(n + 1) + ".json")) ++n;
    return n;
  }
  nlohmann::json Envelope(int n) const {
    return nlohmann::json::parse(ReadFile(dir_ + "/msg-" + std::to_string(n) + ".json"));
  }
  // What Python's mail reader makes of message n.
  nlohmann::json Read(int n) const {
    auto r = RunCommand({py_, PeerScript("mail_summary.py"), dir_ + "/msg-" + std::to_string(n) + ".eml"});
    return nlohmann::json::parse(r.out);
  }
  std::string Raw(int n) const { return ReadFile(dir_ + "/msg-" + std::to_string(n) + ".eml"); }
  int port = 0;
  bool plain = false;

 private:
  std::string py_, dir_;
  BackgroundProcess process_;
};

}  // namespace zzz::test
