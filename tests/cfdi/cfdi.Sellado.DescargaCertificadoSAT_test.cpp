/*
 * Downloads certificates by number from a repository on the local machine and checks which server
 * was asked and what was left on disk. The fixture starts an FTP and an HTTPS server and points a
 * TSatCertificateRepository at them. A test decides what the FTP side holds, calls
 * GetSatCertificate, and then compares the target file and the count of HTTPS requests. FTP is
 * tried first and HTTPS is the fallback. The tests without the fixture cover the number check, the
 * folder path and the settings file.
 */
#include <httplib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>

#include "cfdi/cfdi.Sellado.DescargaCertificadoSAT.h"
#include "platform/FaultPoints.h"
#include "support/HttpPeer.h"
#include "support/TestEnv.h"
#include "support/TestPeers.h"

using namespace cfdi::sellado;
using zzz::test::ReadFile;
using zzz::test::WriteFile;
namespace fs = std::filesystem;

namespace {

const std::string kNumber = "00001000000504894003";
// The content just has to come back byte for byte; it is not a real certificate. The length is 4
// bytes plus 18 characters.
const std::string kCert = std::string("\x30\x82\x05\xAB certificate bytes", 22);

// The tax authority's repository on loopback: an anonymous FTP server and an
// HTTPS server with a certificate of a test authority the client is told to
// trust.
class Repository : public ::testing::Test {
 protected:
  void SetUp() override {
    py = zzz::test::PythonWithModule("pyftpdlib");
    ZZZ_REQUIRE(!py.empty(), "python3-pyftpdlib");
    ZZZ_REQUIRE_PROGRAM("openssl");
    root = zzz::test::MakeTempDir("satftp");
    out = zzz::test::MakeTempDir("certs");
    int port = zzz::test::FreeLoopbackPort();
    ASSERT_TRUE(ftp.Start({py, "-m", "pyftpdlib", "-i", "127.0.0.1", "-p", std::to_string(port), "-d", root}));
    // A started process is not yet a listening server, so the first download could fail without
    // this wait.
    ASSERT_TRUE(zzz::test::WaitForPort(port));
    repo.FtpServer = "127.0.0.1:" + std::to_string(port);

    tls = zzz::test::MakeTestTls(zzz::test::MakeTempDir("tls"));
    ASSERT_TRUE(tls.ok());
    https = std::make_unique<zzz::test::HttpPeer<httplib::SSLServer>>(tls.server_cert.c_str(),
                                                                       tls.server_key.c_str());
    https->server.Get(R"(/rccf/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      ++https_requests;
      // The HTTPS side serves this one number under the same folder path as the FTP side, and
      // answers 404 to other paths below /rccf/.
      if (req.matches[1] == "000010/000005/04/89/40/" + kNumber + ".cer") {
        res.set_content(kCert, "application/octet-stream");
      } else {
        res.status = 404;
      }
    });
    https->Start();
    repo.HttpsServer = https->Url();
    repo.CAFile = tls.ca_cert;
    repo.TimeoutMs = 20000;
  }
  // Stopped before the request count its handler writes goes.
  void TearDown() override { https.reset(); }
  // Empty bytes still create the file, with length zero, which is a different case from a file
  // that is missing.
  void PutOnFtp(const std::string& bytes) {
    std::string dir = root + "/Certificados/FEA/000010/000005/04/89/40";
    fs::create_directories(dir);
    WriteFile(dir + "/" + kNumber + ".cer", bytes);
  }

  std::string py, root, out;
  zzz::test::BackgroundProcess ftp;
  zzz::test::TestTls tls;
  std::unique_ptr<zzz::test::HttpPeer<httplib::SSLServer>> https;
  // Atomic because the handler runs on the server's threads. It is declared after https and so
  // destroyed before it, which is why TearDown has to stop the server first.
  std::atomic<int> https_requests{0};
  TSatCertificateRepository repo;
};

}  // namespace

TEST(SatCertificateNumbers, FolderPathAndRefusals) {
  // The number is cut 6-6-2-2-2, giving 000010, 000005, 04, 89 and 40. The last two digits, 03,
  // appear just in the file name.
  EXPECT_EQ(SatCertificateFolderPath(kNumber), "000010/000005/04/89/40/");
  // A number is exactly 20 ASCII digits: 19 and 21 are refused, as are a trailing letter or slash
  // and digits of another script. The path of a refused number is empty, so no part of it reaches
  // a folder name.
  for (const char* bad : {"", "0000100000050489400", "000010000005048940031", "../../../../etc/passwd",
                          "0000100000050489400a", "00001000000504894003/", "٠٠٠٠١٠٠٠٠٠٠٥٠٤٨٩٤٠"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(IsSatCertificateNumber(bad));
    EXPECT_EQ(SatCertificateFolderPath(bad), "");
  }
}

TEST_F(Repository, FtpFirst) {
  PutOnFtp(kCert);
  std::string file = out + "/" + kNumber + ".cer";
  ASSERT_TRUE(GetSatCertificate(kNumber, file, repo));
  EXPECT_EQ(ReadFile(file), kCert);
  EXPECT_EQ(FileSizeOf(file), static_cast<int64_t>(kCert.size()));
  EXPECT_EQ(https_requests, 0);
}

TEST_F(Repository, EmptyFtpFileFallsBackToHttps) {
  PutOnFtp("");
  std::string file = out + "/" + kNumber + ".cer";
  ASSERT_TRUE(GetSatCertificate(kNumber, file, repo));
  EXPECT_EQ(ReadFile(file), kCert);
  // A download of zero bytes does not count as success, so the HTTPS server is asked, once.
  EXPECT_EQ(https_requests, 1);

  // Missing on both: nothing is left behind.
  std::string other = "00001000000504894004";
  std::string file2 = out + "/" + other + ".cer";
  EXPECT_FALSE(GetSatCertificate(other, file2, repo));
  EXPECT_FALSE(fs::exists(file2));
  // FileSizeOf gives 0 for a missing file, so its result alone does not tell missing from empty.
  EXPECT_EQ(FileSizeOf(file2), 0);
}

// A file already at the target is accepted as it is: its text differs from kCert and the call
// still succeeds without asking a server.
TEST_F(Repository, ExistingFileAndHostileNumbersMakeNoConnection) {
  std::string file = out + "/" + kNumber + ".cer";
  WriteFile(file, "already here");
  // The counter is shared by the process, so calls made by earlier tests have to be cleared before
  // the count below means anything.
  platform::ResetFaultCounters();
  EXPECT_TRUE(GetSatCertificate(kNumber, file, repo));
  for (const char* bad : {"../../../../tmp/x", "0000100000050489400", "1 OR 1=1"}) {
    SCOPED_TRACE(bad);
    std::string target = out + "/refused.cer";
    EXPECT_FALSE(GetSatCertificate(bad, target, repo));
    // The two download functions are called directly too, since they must refuse a bad number
    // themselves and not rely on GetSatCertificate.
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
  // Just two keys are set. HttpsServer is absent and must keep its default, so settings are
  // replaced one by one and not as a whole.
  WriteFile(dir + "/server.ini", "[SatCertificates]\r\nFtpServer=127.0.0.1:2121\r\nCAFile=/etc/x.pem\r\n");
  TSatCertificateRepository r = LoadSatCertificateRepository(dir + "/server.ini");
  EXPECT_EQ(r.FtpServer, "127.0.0.1:2121");
  EXPECT_EQ(r.HttpsServer, "https://rdc.sat.gob.mx");
  EXPECT_EQ(r.CAFile, "/etc/x.pem");
}
