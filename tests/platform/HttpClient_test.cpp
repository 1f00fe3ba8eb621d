#include "platform/FaultPoints.h"
#include "platform/HttpClient.h"

#include "support/HttpPeer.h"
#include "support/TestEnv.h"
#include "support/TestPeers.h"

#include <httplib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

using platform::HttpPerform;
using platform::HttpRequest;
using platform::HttpResponse;
using zzz::test::ReadFile;
using zzz::test::WriteFile;

namespace {

// An httplib server on a free loopback port, run on its own thread.
template <class Server = httplib::Server>
using Peer = zzz::test::HttpPeer<Server>;

std::string Url(int port, const std::string& path) {
  return "http://127.0.0.1:" + std::to_string(port) + path;
}

class HttpClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::DisarmAllFaults();
    auto& s = peer.server;
    s.Post("/echo", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard<std::mutex> lock(m);
      seen_method = req.method;
      seen_header = req.get_header_value("X-Token");
      seen_type = req.get_header_value("Content-Type");
      seen_body = req.body;
      res.status = 201;
      res.set_header("X-Answer", "yes");
      res.set_content("got:" + req.body, "text/plain");
    });
    s.Get("/status/(\\d+)", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      res.set_content("body of " + std::string(req.matches[1]), "text/plain");
    });
    s.Get("/bytes", [](const httplib::Request&, httplib::Response& res) {
      std::string all;
      for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
      res.set_content(all, "application/octet-stream");
    });
    peer.Start();
  }
  void TearDown() override { platform::DisarmAllFaults(); }

  Peer<httplib::Server> peer;
  std::mutex m;
  std::string seen_method, seen_header, seen_type, seen_body;
};

TEST_F(HttpClientTest, PostCarriesHeadersAndBodyAndReadsTheAnswer) {
  HttpRequest rq;
  rq.method = "POST";
  rq.url = Url(peer.port, "/echo");
  rq.headers = {{"Content-Type", "application/json"}, {"X-Token", "abc"}};
  rq.body = "{\"a\":\"ñ\"}";
  HttpResponse r = HttpPerform(rq);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.status, 201);
  EXPECT_EQ(r.reason, "Created");
  EXPECT_EQ(r.Header("x-answer"), "yes");
  EXPECT_EQ(r.body, "got:{\"a\":\"ñ\"}");
  std::lock_guard<std::mutex> lock(m);
  EXPECT_EQ(seen_method, "POST");
  EXPECT_EQ(seen_header, "abc");
  EXPECT_EQ(seen_type, "application/json");
  EXPECT_EQ(seen_body, "{\"a\":\"ñ\"}");
}

TEST_F(HttpClientTest, AnsweredStatusesAreNotTransportErrors) {
  struct Case {
    int status;
    const char* reason;
  } cases[] = {{200, "OK"}, {401, "Unauthorized"}, {404, "Not Found"}, {500, "Internal Server Error"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    HttpRequest rq;
    rq.url = Url(peer.port, "/status/" + std::to_string(c.status));
    HttpResponse r = HttpPerform(rq);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.reason, c.reason);
    EXPECT_EQ(r.body, "body of " + std::to_string(c.status));
  }
  HttpRequest rq;
  rq.url = Url(peer.port, "/status/999");
  HttpResponse r = HttpPerform(rq);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.status, 999);
  EXPECT_EQ(r.body, "body of 999");
}

TEST_F(HttpClientTest, TransportFailuresComeBackAsTexts) {
  auto dropper = zzz::test::RawPeer::Closing();
  HttpRequest dropped;
  dropped.url = Url(dropper.Port(), "/x");
  HttpResponse r = HttpPerform(dropped);
  EXPECT_FALSE(r.ok());
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.error.find("Empty reply"), std::string::npos) << r.error;

  HttpRequest refused;
  refused.url = Url(zzz::test::FreeLoopbackPort(), "/x");
  r = HttpPerform(refused);
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.error.find("onnect"), std::string::npos) << r.error;

  auto silent = zzz::test::RawPeer::Silent();
  HttpRequest slow;
  slow.url = Url(silent.Port(), "/slow");
  slow.total_timeout_ms = 200;
  r = HttpPerform(slow);
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.error.find("Timeout"), std::string::npos) << r.error;

  // Addresses come from configuration: nothing but http, https and ftp.
  HttpRequest local;
  local.url = "file:///etc/hostname";
  r = HttpPerform(local);
  EXPECT_FALSE(r.ok());
  EXPECT_TRUE(r.body.empty());

  // Nor credentials inside an address: refused before anything is sent.
  auto listener = zzz::test::RawPeer::Closing();
  for (std::string url : {"http://user:Pw-7781@127.0.0.1:" + std::to_string(listener.Port()) + "/x",
                          "ftp://anon@127.0.0.1:" + std::to_string(listener.Port()) + "/f"}) {
    SCOPED_TRACE(url);
    HttpRequest with_login;
    with_login.url = url;
    r = HttpPerform(with_login);
    EXPECT_EQ(r.error, "An address with a user or password before its host is refused");
    EXPECT_EQ(r.status, 0);
  }
}

TEST_F(HttpClientTest, DownloadToFileIsWholeOrAbsent) {
  std::string dir = zzz::test::MakeTempDir("download");
  std::string file = dir + "/cert.cer";
  HttpRequest rq;
  rq.url = Url(peer.port, "/bytes");
  rq.output_file = file;
  HttpResponse r = HttpPerform(rq);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_TRUE(r.body.empty());
  std::string bytes = ReadFile(file);
  ASSERT_EQ(bytes.size(), 256u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[255]), 255);

  // A 404 or a dropped peer leaves the earlier file as it was, and no part file.
  WriteFile(file, "older");
  rq.url = Url(peer.port, "/status/404");
  r = HttpPerform(rq);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(ReadFile(file), "older");
  auto dropper = zzz::test::RawPeer::Closing();
  rq.url = Url(dropper.Port(), "/x");
  EXPECT_FALSE(HttpPerform(rq).ok());
  EXPECT_EQ(ReadFile(file), "older");
  std::filesystem::remove(file);
  rq.url = Url(peer.port, "/status/500");
  HttpPerform(rq);
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 0);
}

TEST_F(HttpClientTest, FaultPointFailsExactlyTheArmedCall) {
  platform::ResetFaultCounters();
  platform::ArmFault(platform::FaultPoint::HttpPerform, 2);
  HttpRequest rq;
  rq.url = Url(peer.port, "/status/200");
  EXPECT_TRUE(HttpPerform(rq).ok());
  HttpResponse r = HttpPerform(rq);
  EXPECT_EQ(r.error, "injected failure at HTTP transfer");
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(HttpPerform(rq).ok());
  EXPECT_EQ(platform::FaultCallCount(platform::FaultPoint::HttpPerform), 3);
}

TEST(HttpClientTls, PeerIsVerifiedAgainstTheExtraCa) {
  ZZZ_REQUIRE_PROGRAM("openssl");
  std::string dir = zzz::test::MakeTempDir("tls");
  zzz::test::TestTls tls = zzz::test::MakeTestTls(dir);
  ASSERT_TRUE(tls.ok());
  Peer<httplib::SSLServer> peer(tls.server_cert.c_str(), tls.server_key.c_str());
  peer.server.Get("/hello", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("hola", "text/plain");
  });
  peer.Start();

  HttpRequest trusted;
  trusted.url = "https://127.0.0.1:" + std::to_string(peer.port) + "/hello";
  trusted.extra_ca_file = tls.ca_cert;
  HttpResponse ok = HttpPerform(trusted);
  ASSERT_TRUE(ok.ok()) << ok.error;
  EXPECT_EQ(ok.body, "hola");

  HttpRequest untrusted;
  untrusted.url = "https://127.0.0.1:" + std::to_string(peer.port) + "/hello";
  HttpResponse r = HttpPerform(untrusted);
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.error.find("certificate"), std::string::npos) << r.error;

  untrusted.extra_ca_file = dir + "/missing.pem";
  r = HttpPerform(untrusted);
  EXPECT_FALSE(r.ok());
  EXPECT_NE(r.error.find("missing.pem"), std::string::npos) << r.error;
}

TEST(HttpClientFtp, AnonymousDownloadFromARealServer) {
  std::string py = zzz::test::PythonWithModule("pyftpdlib");
  ZZZ_REQUIRE(!py.empty(), "python3-pyftpdlib");
  std::string root = zzz::test::MakeTempDir("ftproot");
  std::filesystem::create_directories(root + "/Certificados/FEA/000010");
  WriteFile(root + "/Certificados/FEA/000010/00001000000504465028.cer", std::string("\x30\x82\x00\xff", 4));
  int port = zzz::test::FreeLoopbackPort();
  zzz::test::BackgroundProcess ftp;
  ASSERT_TRUE(ftp.Start({py, "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", std::to_string(port), "-d", root}));
  ASSERT_TRUE(zzz::test::WaitForPort(port));

  std::string out = zzz::test::MakeTempDir("ftpout") + "/c.cer";
  HttpRequest rq;
  rq.url = "ftp://127.0.0.1:" + std::to_string(port) + "/Certificados/FEA/000010/00001000000504465028.cer";
  rq.output_file = out;
  HttpResponse r = HttpPerform(rq);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(ReadFile(out), std::string("\x30\x82\x00\xff", 4));

  std::filesystem::remove(out);
  rq.url = "ftp://127.0.0.1:" + std::to_string(port) + "/Certificados/FEA/000010/absent.cer";
  r = HttpPerform(rq);
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(std::filesystem::exists(out));
}

}  // namespace
