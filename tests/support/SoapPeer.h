// A stamping provider played by tests/support/peers/soap_peer.py on
// 127.0.0.1 over TLS with the test CA of MakeTestTls (ReachCore, or with
// `mode` "xpd" ExpideTuFactura, "dotnet" FacturadorElectronico), and the
// "server.ini" that points the engines at it.
#pragma once

#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "support/TestEnv.h"
#include "support/TestPeers.h"

namespace zzz::test {

// A provider's answer that comes too late: the client's time-out and the
// peer's delay. Generous, so that a slow (sanitizer) build on a busy machine
// still reaches the peer well within the time-out, and the delay stays far
// beyond it.
inline constexpr long kLateTimeOutMs = 5000;
inline constexpr int kLateAnswerSeconds = 12;

inline constexpr char kReachDomain[] = "reach.example";

class SoapPeer {
 public:
  // False when python3 or openssl is missing or the peer did not come up.
  bool Start(const std::string& hint = "soap", const std::string& mode = "reach") {
    dir_ = MakeTempDir(hint);
    tls_ = MakeTestTls(dir_);
    const std::string py = PythonWithModule("xml.etree.ElementTree");
    if (!tls_.ok() || py.empty()) return false;
    if (!process_.Start({py, PeerScript("soap_peer.py"), dir_, "--domain", kReachDomain, "--cert", tls_.server_cert,
                         "--key", tls_.server_key, "--mode", mode},
                        dir_ + "/peer.log"))
      return false;
    const std::string port = WaitForFileText(dir_ + "/port");
    if (port.empty()) return false;
    base_ = "https://127.0.0.1:" + port;
    return true;
  }

  // A started peer for a whole suite, or nullptr when it cannot start.
  static SoapPeer* StartNew(const std::string& hint, const std::string& mode = "reach") {
    auto* peer = new SoapPeer;
    if (peer->Start(hint, mode)) return peer;
    delete peer;
    return nullptr;
  }

  const std::string& Dir() const { return dir_; }
  const std::string& CaFile() const { return tls_.ca_cert; }
  std::string EmisionUrl() const { return base_ + "/api/ws/6.0/pacservices/Emision.svc"; }
  std::string CancelacionWsdl() const { return base_ + "/api/ws/timbre-fiscal/Cancelacion.svc/basic?wsdl"; }
  std::string ConsultaWsdl() const { return base_ + "/api/ws/6.0/pacServices/Consulta.svc/basic?wsdl"; }

  // An address of the peer ("/timbrado.asmx").
  std::string Url(const std::string& path) const { return base_ + path; }

  // The "server.ini" of the ExpideTuFactura keys ("xpd", "xpdTest") on the
  // peer in mode "xpd", with the account `user`/`password`.
  std::string XpdServerIni(const std::string& user, const std::string& password, long timeout_ms = 60000) const {
    std::ostringstream ini;
    ini << "[HTTPWeb]\r\nTimeOut=" << timeout_ms << "\r\nCAFile=" << tls_.ca_cert << "\r\n";
    for (const char* key : {"xpd", "xpdTest"})
      ini << "[PAC_" << key << "]\r\nUser=" << user << "\r\nPassword=" << password
          << "\r\nTimbradoURL=" << Url("/timbrado/TimbradoWS") << "\r\nRetencionesURL=" << Url("/retPruebas/RetencionesWS")
          << "\r\nCancelacionURL=" << Url("/cancelacion/CancelacionPruebas")
          << "\r\nCancelaRetencionURL=" << Url("/pruebas/CancelaRetencion") << "\r\nTimbradoNamespace=http://timbrado.ws."
          << kReachDomain << "/\r\nCancelacionNamespace=http://cancelacion.ws." << kReachDomain << "/\r\n";
    return ini.str();
  }
  // The same for the FacturadorElectronico keys ("dotNET", "dotNET01") on
  // the peer in mode "dotnet".
  std::string DotNetServerIni(const std::string& user, const std::string& password, long timeout_ms = 60000) const {
    std::ostringstream ini;
    ini << "[HTTPWeb]\r\nTimeOut=" << timeout_ms << "\r\nCAFile=" << tls_.ca_cert << "\r\n";
    for (const char* key : {"dotNET", "dotNET01"})
      ini << "[PAC_" << key << "]\r\nUser=" << user << "\r\nPassword=" << password
          << "\r\nTimbradoURL=" << Url("/timbrado.asmx") << "\r\nCancelacionURL=" << Url("/cancelacion.asmx")
          << "\r\nNamespace=http://" << kReachDomain << "/\r\n";
    return ini.str();
  }

  // What the next answers are (see the peer's script keys).
  void Script(const nlohmann::json& script) { WriteFile(dir_ + "/script.json", script.dump()); }

  // Every request the peer took (or refused), in order.
  std::vector<nlohmann::json> Requests() const {
    std::vector<nlohmann::json> out;
    std::ifstream in(dir_ + "/requests.jsonl");
    for (std::string line; std::getline(in, line);)
      if (!line.empty()) out.push_back(nlohmann::json::parse(line));
    return out;
  }
  void ClearRequests() const { std::remove((dir_ + "/requests.jsonl").c_str()); }
  // How many stamps the peer gave in all (a repeated seal counts again).
  int Stamps() const {
    std::ifstream in(dir_ + "/stamps.json");
    if (!in) return 0;
    int total = 0;
    // items() refers to the document: it must outlive the loop.
    const nlohmann::json stamps = nlohmann::json::parse(in);
    for (const auto& [seal, entry] : stamps.items()) total += entry["count"].get<int>();
    return total;
  }
  // The UUID the peer's stamp of a seal carries ("" when it stamped none).
  std::string UuidOfSeal(const std::string& seal) const {
    std::ifstream in(dir_ + "/stamps.json");
    if (!in) return "";
    const nlohmann::json stamps = nlohmann::json::parse(in);
    return stamps.contains(seal) ? stamps[seal]["uuid"].get<std::string>() : "";
  }
  // How many different seals it stamped.
  int Seals() const {
    std::ifstream in(dir_ + "/stamps.json");
    return in ? static_cast<int>(nlohmann::json::parse(in).size()) : 0;
  }
  // Waits until the peer has stamped `count` different seals: a client that
  // gave up on a late answer does not mean the peer has got that far yet on
  // a loaded machine. False when it never does.
  bool WaitForSeals(int count) const {
    for (int i = 0; i < 600; ++i) {
      if (Seals() >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // The "server.ini" text that points both keys at the peer; `timeout_ms`
  // for [HTTPWeb] TimeOut; `trust` false leaves CAFile out.
  std::string ServerIni(long timeout_ms = 60000, bool trust = true) const {
    std::ostringstream ini;
    ini << "[HTTPWeb]\r\nTimeOut=" << timeout_ms << "\r\n";
    if (trust) ini << "CAFile=" << tls_.ca_cert << "\r\n";
    for (const char* key : {"reachTest", "reachCore"})
      ini << "[PAC_" << key << "]\r\nEmisionURL=" << EmisionUrl() << "\r\nCancelacionWSDL=" << CancelacionWsdl()
          << "\r\n";
    ini << "ConsultaWSDL=" << ConsultaWsdl() << "\r\nDomain=" << kReachDomain << "\r\n";
    return ini.str();
  }

 private:
  std::string dir_;
  std::string base_;
  TestTls tls_;
  BackgroundProcess process_;
};

}  // namespace zzz::test
