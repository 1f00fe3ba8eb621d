/*
 * Downloads certificates by number from loopback HTTPS and FTP servers and checks that only one
 * with the requested number, signed by the configured roots, ends up in the target file. Each case
 * sets what the two servers hold, runs the fetch, then looks at both the answer text and the
 * folder, so a leftover file counts as a failure. Request counters show when a call was refused
 * before any connection was made. The checks of the number format and of the ini settings need no
 * servers.
 */
#include <httplib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "cfdi/sellado/cfdi.Sellado.DescargaCertificadoSAT.h"
#include "platform/FaultPoints.h"
#include "support/HttpPeer.h"
#include "support/TestEnv.h"
#include "support/TestPeers.h"
#include "support/TestPki.h"

using namespace cfdi::sellado;
using zzz::test::ReadFile;
using zzz::test::WriteFile;
namespace fs = std::filesystem;

namespace {

const std::string kNumber = "00001000000504894003";
// Differs from kNumber only in the last digit, so both share one repository folder and only the
// number inside the certificate tells them apart.
const std::string kOtherNumber = "00001000000504894004";

// The tax authority's repository on loopback: an anonymous FTP server and an
// HTTPS server with a certificate of a test authority the client is told to
// trust. What they serve is set per case; the certificates come from a test
// authority made for the run, whose root is the repository's RootsDir.
class Repository : public ::testing::Test {
 protected:
  void SetUp() override {
    py = zzz::test::PythonWithModule("pyftpdlib");
    ZZZ_REQUIRE(!py.empty(), "python3-pyftpdlib");
    ZZZ_REQUIRE_PROGRAM("openssl");
    ASSERT_TRUE(pki.ok() && foreign.ok());
    root = zzz::test::MakeTempDir("satftp");
    out = zzz::test::MakeTempDir("certs");
    int port = zzz::test::FreeLoopbackPort();
    ASSERT_TRUE(ftp.Start({py, "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", std::to_string(port), "-d", root}));
    // The FTP server is a separate process that needs time to start listening; without the wait
    // the first transfer could find the port closed.
    ASSERT_TRUE(zzz::test::WaitForPort(port));
    repo.FtpServer = "127.0.0.1:" + std::to_string(port);

    tls = zzz::test::MakeTestTls(zzz::test::MakeTempDir("tls"));
    ASSERT_TRUE(tls.ok());
    https = std::make_unique<zzz::test::HttpPeer<httplib::SSLServer>>(tls.server_cert.c_str(),
                                                                       tls.server_key.c_str());
    // httplib runs handlers on its own threads, hence the atomic count. The count goes up before
    // the path is compared, so requests answered with 404 are counted too. https_body is a plain
    // string and must be set before a request starts.
    https->server.Get(R"(/rccf/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      ++https_requests;
      if (req.matches[1] == "000010/000005/04/89/40/" + kNumber + ".cer" && !https_body.empty()) {
        res.set_content(https_body, "application/octet-stream");
      } else {
        res.status = 404;
      }
    });
    https->Start();
    repo.HttpsServer = https->Url();
    // Two separate trusts: CAFile vouches for the HTTPS server's own certificate, RootsDir for the
    // certificates that are downloaded.
    repo.CAFile = tls.ca_cert;
    repo.RootsDir = pki.roots;
    repo.TimeoutMs = 20000;

    const char* kSubject = "/CN=PROVEEDOR DE PRUEBA/x500UniqueIdentifier=SPR190613I52/OU=PAC";
    const char* kUsage = "digitalSignature,nonRepudiation";
    good = ReadFile(pki.Issue("good", kSubject, kUsage, kNumber));
    other_number = ReadFile(pki.Issue("other", kSubject, kUsage, kOtherNumber));
    // Same subject, usage and number as the good certificate but issued by the other authority, so
    // only the check against the roots can refuse it.
    forged = ReadFile(foreign.Issue("forged", kSubject, kUsage, kNumber));
    // An empty https_body means 404, so a certificate that failed to issue would quietly turn its
    // cases into different ones.
    ASSERT_FALSE(good.empty() || other_number.empty() || forged.empty());
  }
  // Stopped before the request count its handler writes goes.
  void TearDown() override { https.reset(); }
  // What the FTP server holds under the number's path; nullopt: nothing.
  void PutOnFtp(const std::optional<std::string>& bytes) {
    std::string dir = root + "/Certificados/FEA/000010/000005/04/89/40";
    // Created even when no file is wanted, so "absent" means a missing file in an existing folder.
    // Removing a file that is not there is no error.
    fs::create_directories(dir);
    if (bytes) {
      WriteFile(dir + "/" + kNumber + ".cer", *bytes);
    } else {
      fs::remove(dir + "/" + kNumber + ".cer");
    }
  }

  std::string py, root, out;
  zzz::test::TestPki pki, foreign;
  zzz::test::BackgroundProcess ftp;
  zzz::test::TestTls tls;
  std::unique_ptr<zzz::test::HttpPeer<httplib::SSLServer>> https;
  std::string https_body;  // "": 404
  std::atomic<int> https_requests{0};
  TSatCertificateRepository repo;
  std::string good, other_number, forged;
};

// The order of a directory listing is unspecified, so comparing the result directly works only
// while at most one name is expected.
std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  return names;
}

}  // namespace

TEST(SatCertificateNumbers, FolderPathAndRefusals) {
  // The number is cut 6-6-2-2-2: 000010, 000005, 04, 89, 40. The last two digits, 03, appear only
  // in the file name.
  EXPECT_EQ(SatCertificateFolderPath(kNumber), "000010/000005/04/89/40/");
  // One digit short, one too many, a path, a letter in the last place, a trailing slash, and
  // digits of another script, which are not the ASCII digits 0 to 9. A refused number gives an
  // empty folder path, so none of its text reaches a path or URL.
  for (const char* bad : {"", "0000100000050489400", "000010000005048940031", "../../../../etc/passwd",
                          "0000100000050489400a", "00001000000504894003/", "٠٠٠٠١٠٠٠٠٠٠٥٠٤٨٩٤٠"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(IsSatCertificateNumber(bad));
    EXPECT_EQ(SatCertificateFolderPath(bad), "");
  }
}

TEST_F(Repository, OnlyACheckedCertificateIsKept) {
  const std::string garbage = "<html>not a certificate</html>";
  struct Case {
    const char* name;
    const std::string* https;  // null: 404
    const std::string* ftp;    // null: absent
    bool fallback;
    const std::string* kept;  // null: nothing is cached
    std::vector<std::string> reasons;
  };
  // In the first row FTP holds the wrong certificate, so "OK" shows that HTTPS was asked first and
  // sufficed. The two rows with only FTP filled differ just in the fallback flag, and the last row
  // expects the answer to carry the reasons of both transfers.
  const Case kCases[] = {
      {"HTTPS first", &good, &other_number, true, &good, {}},
      {"garbage is not cached", &garbage, nullptr, false, nullptr, {"not a certificate"}},
      {"another certificate's number", &other_number, nullptr, false, nullptr,
       {"is certificate number " + kOtherNumber + ", not " + kNumber}},
      {"signed by roots not configured", &forged, nullptr, false, nullptr, {"not signed by the roots in"}},
      {"FTP only when configured", nullptr, &good, false, nullptr, {"HTTPS", "answered 404"}},
      {"FTP as the configured fallback", nullptr, &good, true, &good, {}},
      {"garbage over both", &garbage, &garbage, true, nullptr, {"HTTPS https://", "; FTP ftp://"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    https_body = c.https ? *c.https : "";
    PutOnFtp(c.ftp ? std::optional<std::string>(*c.ftp) : std::nullopt);
    repo.FtpFallback = c.fallback;
    // A new folder for each case, because a file already present at the target would satisfy
    // GetSatCertificate without a download.
    std::string folder = zzz::test::MakeTempDir("certs");
    std::string file = folder + "/" + kNumber + ".cer";
    std::string answer = FetchSatCertificate(kNumber, file, repo);
    if (c.kept) {
      EXPECT_EQ(answer, "OK");
      EXPECT_EQ(ReadFile(file), *c.kept);
      EXPECT_EQ(FilesIn(folder), std::vector<std::string>{kNumber + ".cer"});
    } else {
      EXPECT_EQ(answer.rfind("Error: certificate " + kNumber + " not fetched: ", 0), 0u) << answer;
      for (const std::string& reason : c.reasons) EXPECT_NE(answer.find(reason), std::string::npos) << answer;
      EXPECT_EQ(FilesIn(folder), std::vector<std::string>{}) << "nothing cached, nothing left behind";
      // Nothing was kept, so this call has to try the transfer again and fails for the same
      // reason.
      EXPECT_FALSE(GetSatCertificate(kNumber, file, repo));
    }
  }
  // The single transfers check alike.
  https_body = forged;
  std::string folder = zzz::test::MakeTempDir("certs");
  // A direct transfer must refuse the forged certificate just as the full fetch does; the FTP one
  // then writes the good certificate to the same path.
  EXPECT_FALSE(DownloadSatCertificateHttps(kNumber, folder + "/" + kNumber + ".cer", repo));
  PutOnFtp(good);
  EXPECT_TRUE(DownloadSatCertificateFtp(kNumber, folder + "/" + kNumber + ".cer", repo));
}

TEST_F(Repository, WithoutRootsNothingIsDownloaded) {
  https_body = good;
  // The server offers a good certificate, so only the missing roots can cause the refusal. The
  // request count of 0 shows that it comes before any connection.
  repo.RootsDir = "";
  std::string folder = zzz::test::MakeTempDir("certs");
  std::string answer = FetchSatCertificate(kNumber, folder + "/" + kNumber + ".cer", repo);
  EXPECT_NE(answer.find("no roots are configured"), std::string::npos) << answer;
  EXPECT_EQ(https_requests, 0);
  EXPECT_EQ(FilesIn(folder), std::vector<std::string>{});
}

TEST_F(Repository, ExistingFileAndHostileNumbersMakeNoConnection) {
  std::string file = out + "/" + kNumber + ".cer";
  // The content is no certificate, so the true answer below shows that an existing file is
  // accepted by its presence alone.
  WriteFile(file, "already here");
  // The counters belong to the whole process; clearing them here makes the zero expected below
  // cover this test only.
  platform::ResetFaultCounters();
  EXPECT_TRUE(GetSatCertificate(kNumber, file, repo));
  for (const char* bad : {"../../../../tmp/x", "0000100000050489400", "1 OR 1=1"}) {
    SCOPED_TRACE(bad);
    std::string target = out + "/refused.cer";
    EXPECT_FALSE(GetSatCertificate(bad, target, repo));
    EXPECT_FALSE(DownloadSatCertificateFtp(bad, target, repo));
    EXPECT_FALSE(DownloadSatCertificateHttps(bad, target, repo));
    EXPECT_FALSE(fs::exists(target));
  }
  EXPECT_EQ(platform::FaultCallCount(platform::FaultPoint::HttpPerform), 0);
  EXPECT_EQ(https_requests, 0);
}

TEST(SatCertificateSettings, ServerIniOverridesTheDefaults) {
  std::string dir = zzz::test::MakeTempDir("ini");
  TSatCertificateRepository defaults = LoadSatCertificateRepository(dir + "/missing.ini");
  EXPECT_EQ(defaults.FtpServer, "ftp2.sat.gob.mx");
  EXPECT_EQ(defaults.HttpsServer, "https://rdc.sat.gob.mx");
  EXPECT_FALSE(defaults.FtpFallback);
  EXPECT_EQ(defaults.RootsDir, "");
  // HttpsServer is left out and must keep its default. The upper-case TRUE must be understood, and
  // the blank inside RootsDir and its final slash must survive.
  WriteFile(dir + "/server.ini", "[SatCertificates]\r\nFtpServer=127.0.0.1:2121\r\nCAFile=/etc/x.pem\r\n"
                                 "FtpFallback=TRUE\r\nRootsDir=/srv/sat roots/\r\n");
  TSatCertificateRepository r = LoadSatCertificateRepository(dir + "/server.ini");
  EXPECT_EQ(r.FtpServer, "127.0.0.1:2121");
  EXPECT_EQ(r.HttpsServer, "https://rdc.sat.gob.mx");
  EXPECT_EQ(r.CAFile, "/etc/x.pem");
  EXPECT_TRUE(r.FtpFallback);
  EXPECT_EQ(r.RootsDir, "/srv/sat roots/");
}
