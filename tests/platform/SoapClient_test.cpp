// The SOAP client against HTTP and HTTPS peers on loopback: the envelope as
// written, each failure as named, trust, service descriptions, and the texts
// its hooks capture.
#include "platform/SoapClient.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>

#include "support/HttpPeer.h"
#include "support/TestEnv.h"
#include "support/TestPeers.h"

namespace {

using soap::ESOAPError;
using soap::TSOAPFailure;

constexpr char kNs[] = "urn:example:svc";
const soap::TSoapService kService{kNs, std::string(kNs) + "/ISvc/"};
constexpr soap::TSoapOperation kOp{"Hacer", "HacerRequest", "HacerResponse"};

const std::string kAnswer =
    "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><HacerResponse "
    "xmlns=\"urn:example:svc\">"
    "<Resultado a=\"1\">listo &amp; hecho</Resultado></HacerResponse></s:Body></s:Envelope>";

class Key : public soap::TSOAPHeader {
 public:
  void ObjectToSOAP(xml::TXMLNode& header) const override {
    auto e = header.AddChild("k:Llave");
    e->DeclareNamespace("k", "urn:example:headers");
    e->SetText("secreta");
  }
};

// Writes every kind of member; the unset ones must leave no trace.
void WriteAll(xml::TXMLNode& e) {
  soap::WriteText(e, "Texto", std::string("a < b & \"c\""));
  soap::WriteText(e, "Vacio", std::string());
  soap::WriteText(e, "NoPuesto", std::nullopt);
  soap::WriteText(e, "SinNombre", std::string("u"), false);
  soap::WriteBase64(e, "Bytes", std::string("\x00\xff\x10", 3));
  auto list = soap::AddMember(e, "Lista");
  for (const char* v : {"x", "y"}) {
    auto item = soap::AddMember(*list, "Item");
    soap::WriteAttribute(*item, "Clave", std::string(v));
    soap::WriteAttribute(*item, "Nada", std::nullopt);
  }
}

struct Seen {
  std::mutex m;
  std::string body, action, type;
  int count = 0;
};

TEST(SoapClient, EnvelopeFormsAndTheAnswerElement) {
  zzz::test::HttpPeer<> peer;
  Seen seen;
  peer.server.Post("/svc", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(seen.m);
    seen.body = req.body;
    seen.action = req.get_header_value("SOAPAction");
    seen.type = req.get_header_value("Content-Type");
    res.set_content(kAnswer, "text/xml; charset=utf-8");
  });
  peer.Start();

  soap::THTTPRIO rio;
  rio.SetURL(peer.Url() + "/svc");
  rio.AddHeader(std::make_shared<Key>());
  std::string before, after;
  rio.OnBeforeExecute = [&](const std::string& t) { before = t; };
  rio.OnAfterExecute = [&](const std::string& t) { after = t; };
  xml::IXMLNode answer = rio.Invoke(kService, kOp, WriteAll);

  const std::string expected =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
      "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
      "<soap:Header><k:Llave xmlns:k=\"urn:example:headers\">secreta</k:Llave></soap:Header><soap:Body>"
      "<HacerRequest xmlns=\"urn:example:svc\"><Texto>a &lt; b &amp; &quot;c&quot;</Texto><Vacio></Vacio>"
      "<SinNombre xmlns=\"\">u</SinNombre><Bytes>AP8Q</Bytes><Lista><Item Clave=\"x\"/><Item Clave=\"y\"/></Lista>"
      "</HacerRequest></soap:Body></soap:Envelope>";
  EXPECT_EQ(seen.body, expected);
  EXPECT_EQ(seen.action, "\"urn:example:svc/ISvc/Hacer\"");
  EXPECT_EQ(seen.type, "text/xml; charset=utf-8");
  EXPECT_EQ(before, expected + "\r\n");
  EXPECT_EQ(after, kAnswer + "\r\n");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->LocalName(), "HacerResponse");
  EXPECT_EQ(
      soap::RawXml(answer),
      "<HacerResponse xmlns=\"urn:example:svc\"><Resultado a=\"1\">listo &amp; hecho</Resultado></HacerResponse>");
}

// Each failure raises the one error type, its kind and message naming it;
// the hooks see what came back, faults and broken answers included.
TEST(SoapClient, FailuresAreNamed) {
  zzz::test::HttpPeer<> peer;
  peer.server.Post("/fault", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content(
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault><faultcode>s:Client"
        "</faultcode><faultstring>Sello\ninválido</faultstring></s:Fault></s:Body></s:Envelope>",
        "text/xml");
  });
  peer.server.Post("/html", [](const httplib::Request&, httplib::Response& res) {
    res.status = 502;
    res.set_content("<html>proxy</html>", "text/html");
  });
  peer.server.Post("/cut", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(kAnswer.substr(0, 120), "text/xml");
  });
  peer.server.Post("/other", [](const httplib::Request&, httplib::Response& res) {
    std::string other = kAnswer;
    other.replace(other.find("urn:example:svc"), 15, "urn:example:otro");
    res.set_content(other, "text/xml");
  });
  peer.server.Post("/slow", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    res.set_content(kAnswer, "text/xml");
  });
  peer.Start();
  const std::string closed = "http://127.0.0.1:" + std::to_string(zzz::test::FreeLoopbackPort()) + "/svc";

  struct Case {
    std::string url;
    TSOAPFailure kind;
    std::string message;
    std::string captured;  // part of what OnAfterExecute got ("" for nothing)
  } const kCases[] = {
      {peer.Url() + "/fault", TSOAPFailure::Fault, "SOAP Fault s:Client: Sello\ninválido",
       "<faultstring>Sello\r\ninválido</faultstring>"},
      {peer.Url() + "/html", TSOAPFailure::NotEnvelope,
       "The answer of " + peer.Url() + "/html is no SOAP envelope (HTTP 502 Bad Gateway)", "<html>proxy</html>"},
      {peer.Url() + "/cut", TSOAPFailure::NotEnvelope, "is no SOAP envelope (HTTP 200 OK)", "<s:Body>"},
      {peer.Url() + "/other", TSOAPFailure::WrongBody,
       "holds urn:example:otro:HacerResponse instead of urn:example:svc:HacerResponse", "urn:example:otro"},
      {peer.Url() + "/slow", TSOAPFailure::TimeOut, "SOAP time-out at " + peer.Url() + "/slow: ", ""},
      {closed, TSOAPFailure::Transport, "SOAP transport failure at " + closed + ": ", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    soap::THTTPRIO rio;
    rio.SetURL(c.url);
    rio.IdleTimeout = 1000;
    std::string after = "none";
    rio.OnAfterExecute = [&](const std::string& t) { after = t; };
    try {
      rio.Invoke(kService, kOp, nullptr);
      ADD_FAILURE() << "no error";
    } catch (const ESOAPError& e) {
      EXPECT_EQ(e.Kind(), c.kind);
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
      if (c.kind == TSOAPFailure::Fault) {
        EXPECT_EQ(e.FaultCode, "s:Client");
        EXPECT_EQ(e.FaultString, "Sello\ninválido");
      }
    }
    if (c.captured.empty())
      EXPECT_EQ(after, "none");
    else
      EXPECT_NE(after.find(c.captured), std::string::npos) << after;
  }
}

class SoapClientTls : public ::testing::Test {
 protected:
  void SetUp() override {
    ZZZ_REQUIRE(zzz::test::HaveProgram("openssl"), "openssl");
    dir_ = zzz::test::MakeTempDir("soaptls");
    tls_ = zzz::test::MakeTestTls(dir_);
    ASSERT_TRUE(tls_.ok());
    peer_ =
        std::make_unique<zzz::test::HttpPeer<httplib::SSLServer>>(tls_.server_cert.c_str(), tls_.server_key.c_str());
    peer_->server.Post("/svc", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(seen_.m);
      ++seen_.count;
      res.set_content(kAnswer, "text/xml");
    });
    peer_->server.Get("/svc", [this](const httplib::Request& req, httplib::Response& res) {
      const std::string mode = req.get_param_value("mode");
      if (mode == "missing") {
        res.status = 404;
        return;
      }
      std::string address = peer_->Url() + "/svc";
      if (mode == "http") address = "http" + address.substr(5);
      const std::string port = mode == "noport" ? "OtroPuerto" : "SvcPort";
      res.set_content(
          "<?xml version=\"1.0\"?><wsdl:definitions xmlns:wsdl=\"http://schemas.xmlsoap.org/wsdl/\" "
          "xmlns:soap=\"http://schemas.xmlsoap.org/wsdl/soap/\"><wsdl:service name=\"Svc\"><wsdl:port name=\"" +
              port + "\"><soap:address location=\"" + address + "\"/></wsdl:port></wsdl:service></wsdl:definitions>",
          "text/xml");
    });
    peer_->Start();
  }
  int Calls() {
    std::lock_guard lock(seen_.m);
    return seen_.count;
  }

  std::string dir_;
  zzz::test::TestTls tls_;
  Seen seen_;
  std::unique_ptr<zzz::test::HttpPeer<httplib::SSLServer>> peer_;
};

TEST_F(SoapClientTls, AnUntrustedPeerGetsNothingATrustedOneTheCall) {
  soap::THTTPRIO untrusted;
  untrusted.SetURL(peer_->Url() + "/svc");
  untrusted.AddHeader(std::make_shared<Key>());
  try {
    untrusted.Invoke(kService, kOp, WriteAll);
    ADD_FAILURE() << "an untrusted peer was called";
  } catch (const ESOAPError& e) {
    EXPECT_EQ(e.Kind(), TSOAPFailure::Transport);
    EXPECT_NE(std::string(e.what()).find("certificate"), std::string::npos) << e.what();
  }
  EXPECT_EQ(Calls(), 0) << "nothing was sent before the peer was trusted";

  soap::THTTPRIO trusted;
  trusted.SetURL(peer_->Url() + "/svc");
  trusted.CAFile = tls_.ca_cert;
  EXPECT_EQ(trusted.Invoke(kService, kOp, WriteAll)->LocalName(), "HacerResponse");
  EXPECT_EQ(Calls(), 1);
}

TEST_F(SoapClientTls, ServiceDescriptions) {
  struct Case {
    const char* mode;
    const char* cause;  // "" for a call that goes through
  } const kCases[] = {
      {"ok", ""},
      {"missing", "HTTP 404"},
      {"noport", "no port SvcPort of service Svc"},
      {"http", "is plain http, declared by a description read over https"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.mode);
    const int calls = Calls();
    const std::string location = peer_->Url() + "/svc?mode=" + c.mode;
    soap::THTTPRIO rio;
    rio.SetWSDLLocation(location, "Svc", "SvcPort");
    rio.CAFile = tls_.ca_cert;
    if (*c.cause == '\0') {
      EXPECT_EQ(rio.Invoke(kService, kOp, nullptr)->LocalName(), "HacerResponse");
      EXPECT_EQ(rio.URL(), peer_->Url() + "/svc");
      EXPECT_EQ(Calls(), calls + 1);
      continue;
    }
    try {
      rio.Invoke(kService, kOp, nullptr);
      ADD_FAILURE() << "no error";
    } catch (const ESOAPError& e) {
      EXPECT_EQ(e.Kind(), TSOAPFailure::Description);
      const std::string m = e.what();
      EXPECT_EQ(m.rfind("Unable to load WSDL File/Location: " + location + ".  Error [", 0), 0u) << m;
      EXPECT_NE(m.find(c.cause), std::string::npos) << m;
      EXPECT_EQ(m.back(), ']');
    }
    EXPECT_EQ(Calls(), calls) << "no call without its address";
  }
}

}  // namespace
