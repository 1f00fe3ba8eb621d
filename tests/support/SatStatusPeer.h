// The tax authority's public CFDI status service played by cpp-httplib on
// 127.0.0.1 (plain HTTP): takes Consulta requests, keeps each printed
// expression as the service reads it (XML-unescaped once), and answers the
// acknowledgment it is told to, for every document or for one UUID.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/HttpPeer.h"

namespace zzz::test {

// Runs a local HTTP server whose single POST handler logs each request and answers with a
// configured Acuse. A test sets answers with Answer or AnswerFor, points its client at Url(), then
// reads the logged expressions and SOAPAction headers. Handler and test run on different threads,
// so the answers and logs they share are guarded by one mutex.
class SatStatusPeer {
 public:
  // The defaults describe a valid document. The texts go into the XML unescaped, so they must
  // already be valid XML content.
  struct Acuse {
    std::string estado = "Vigente";
    std::string estatus;  // EstatusCancelacion
    std::string cancelable = "Cancelable con aceptación";
    // "answer"; "fault" (a SOAP fault); "down" (HTTP 503, no envelope).
    std::string mode = "answer";
  };

  SatStatusPeer() {
    peer_.server.Post("/ConsultaCFDIService.svc", [this](const httplib::Request& req, httplib::Response& res) {
      // A body without the element gives "", which is still logged and gets the default answer
      // unless "" has its own entry.
      const std::string expression = Unescape(Between(req.body, "<expresionImpresa>", "</expresionImpresa>"));
      Acuse a;
      {
        // The lock covers logging and choosing; the reply is then built from the copy in a,
        // without holding it.
        std::lock_guard lock(m_);
        expressions_.push_back(expression);
        actions_.push_back(req.get_header_value("SOAPAction"));
        a = default_;
        // Takes everything after the first "&id=", so the id must come last:
        // "?re=A&tt=1.00&id=6F3E" gives "6F3E". Without the marker, substr starts at the end and
        // yields "" instead of throwing.
        const std::string id = expression.substr(expression.find("&id=") == std::string::npos
                                                     ? expression.size()
                                                     : expression.find("&id=") + 4);
        if (auto it = by_uuid_.find(id); it != by_uuid_.end()) a = it->second;
      }
      if (a.mode == "down") {
        res.status = 503;
        res.set_content("<html>Service Unavailable</html>", "text/html");
        return;
      }
      if (a.mode == "fault") {
        res.status = 500;
        res.set_content(Envelope("<s:Fault><faultcode>s:Client</faultcode><faultstring>Expresion invalida"
                                 "</faultstring></s:Fault>"),
                        "text/xml; charset=utf-8");
        return;
      }
      // An empty estatus still sends the element, only empty.
      const std::string estatus =
          a.estatus.empty() ? "<a:EstatusCancelacion/>" : "<a:EstatusCancelacion>" + a.estatus + "</a:EstatusCancelacion>";
      res.set_content(Envelope("<ConsultaResponse xmlns=\"http://tempuri.org/\"><ConsultaResult "
                               "xmlns:a=\"http://schemas.datacontract.org/2004/07/Sat.Cfdi.Negocio.ConsultaCfdi."
                               "Servicio\" xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\"><a:CodigoEstatus>S - "
                               "Comprobante obtenido satisfactoriamente.</a:CodigoEstatus><a:EsCancelable>" +
                               a.cancelable + "</a:EsCancelable><a:Estado>" + a.estado + "</a:Estado>" + estatus +
                               "<a:ValidacionEFOS>200</a:ValidacionEFOS></ConsultaResult></ConsultaResponse>"),
                      "text/xml; charset=utf-8");
    });
    // Set before Start so that small replies are not held back by Nagle's algorithm.
    peer_.server.set_tcp_nodelay(true);
    peer_.Start();
  }

  std::string Url() const { return peer_.Url() + "/ConsultaCFDIService.svc"; }

  void Answer(const Acuse& a) {
    std::lock_guard lock(m_);
    default_ = a;
  }
  // The key is compared exactly, including case, with the id in the expression. An entry wins over
  // the default until Clear, and a second call for the same UUID replaces it.
  void AnswerFor(const std::string& uuid, const Acuse& a) {
    std::lock_guard lock(m_);
    by_uuid_[uuid] = a;
  }
  // Resets answers and logs together while the server keeps running.
  void Clear() {
    std::lock_guard lock(m_);
    default_ = Acuse();
    by_uuid_.clear();
    expressions_.clear();
    actions_.clear();
  }
  // Returns a copy, so later requests don't change it. Entry i belongs to entry i of Actions(),
  // since both are appended under one lock.
  std::vector<std::string> Expressions() {
    std::lock_guard lock(m_);
    return expressions_;
  }
  std::vector<std::string> Actions() {
    std::lock_guard lock(m_);
    return actions_;
  }

 private:
  // Looks for b only after the end of a, and gives "" when either marker is absent.
  static std::string Between(const std::string& text, const std::string& a, const std::string& b) {
    const size_t i = text.find(a);
    if (i == std::string::npos) return "";
    const size_t j = text.find(b, i + a.size());
    return j == std::string::npos ? "" : text.substr(i + a.size(), j - i - a.size());
  }
  static std::string Unescape(std::string t) {
    auto all = [&](const std::string& from, const std::string& to) {
      for (size_t p = t.find(from); p != std::string::npos; p = t.find(from, p + to.size())) t.replace(p, from.size(), to);
    };
    all("&lt;", "<");
    all("&gt;", ">");
    all("&quot;", "\"");
    all("&apos;", "'");
    // Must come last: "&amp;lt;" then becomes "&lt;" and stays so, whereas decoding the ampersand
    // first would turn it into "<", a second unescaping.
    all("&amp;", "&");
    return t;
  }
  static std::string Envelope(const std::string& inner) {
    return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>" + inner +
           "</s:Body></s:Envelope>";
  }

  std::mutex m_;
  Acuse default_;
  std::map<std::string, Acuse> by_uuid_;
  std::vector<std::string> expressions_, actions_;
  HttpPeer<> peer_;  // last: stopped before what its handler uses goes
};

}  // namespace zzz::test
