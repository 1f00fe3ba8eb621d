/*
 * Makes sure a certificate is present as a local file, fetching it by its number when it is not.
 * GetSatCertificate tries the disk, then FTP, then HTTPS. Both download functions build an address
 * from the number and meet in Download, which sets up the transfer, judges the reply and leaves
 * the check for an empty file to KeepIfNotEmpty.
 */
#include "cfdi/cfdi.Sellado.DescargaCertificadoSAT.h"

#include <filesystem>

#include "base/KVX.ServerIni.h"
#include "platform/HttpClient.h"

namespace cfdi::sellado {

namespace fs = std::filesystem;

namespace {

// An empty file is no certificate: remove it so that a later call tries again.
bool KeepIfNotEmpty(const std::string& file_name) {
  std::error_code ec;
  if (!fs::exists(file_name, ec)) return false;
  // file_size reports a failure through `ec`, not as a size of 0, so both are tested; a file whose
  // size cannot be read is removed too.
  if (fs::file_size(file_name, ec) == 0 || ec) {
    fs::remove(file_name, ec);
    return false;
  }
  return true;
}

bool Download(const std::string& url, const std::string& file_name,
              const TSatCertificateRepository& repository, bool ftp) {
  platform::HttpRequest rq;
  rq.url = url;
  rq.output_file = file_name;
  rq.total_timeout_ms = repository.TimeoutMs;
  // The two ways differ in what they need: FTP an anonymous login with a mail address as password,
  // HTTPS the additional roots.
  if (ftp) {
    rq.username = "anonymous";
    rq.password = repository.AnonymousEmail;
  } else {
    rq.extra_ca_file = repository.CAFile;
  }
  platform::HttpResponse r = platform::HttpPerform(rq);
  if (!r.ok()) return false;
  // The 2xx range has a meaning only for HTTP, so FTP is left out. A reply such as 404 must not
  // pass for a downloaded certificate.
  if (!ftp && (r.status < 200 || r.status > 299)) return false;
  return KeepIfNotEmpty(file_name);
}

}  // namespace

TSatCertificateRepository LoadSatCertificateRepository(const std::string& server_ini_file) {
  namespace ini = kvx::server_ini;
  // TimeoutMs is not read from the file and keeps its default.
  TSatCertificateRepository r;
  r.FtpServer = ini::ReadSatFtpServer(server_ini_file);
  r.HttpsServer = ini::ReadSatHttpsServer(server_ini_file);
  r.AnonymousEmail = ini::ReadSatAnonymousEmail(server_ini_file);
  r.CAFile = ini::ReadSatCAFile(server_ini_file);
  return r;
}

bool IsSatCertificateNumber(const std::string& number) {
  if (number.size() != 20) return false;
  for (char c : number)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string SatCertificateFolderPath(const std::string& number) {
  if (!IsSatCertificateNumber(number)) return "";
  // The last two digits, "03" in 00001000000504894003, select no folder and appear only in the
  // file name. The length check above keeps each substr in range.
  return number.substr(0, 6) + "/" + number.substr(6, 6) + "/" + number.substr(12, 2) + "/" +
         number.substr(14, 2) + "/" + number.substr(16, 2) + "/";
}

bool DownloadSatCertificateFtp(const std::string& number, const std::string& file_name,
                               const TSatCertificateRepository& repository) {
  if (!IsSatCertificateNumber(number)) return false;
  std::string url = "ftp://" + repository.FtpServer + "/Certificados/FEA/" +
                    SatCertificateFolderPath(number) + number + ".cer";
  return Download(url, file_name, repository, true);
}

bool DownloadSatCertificateHttps(const std::string& number, const std::string& file_name,
                                 const TSatCertificateRepository& repository) {
  if (!IsSatCertificateNumber(number)) return false;
  // Trailing slashes are cut because a base address ending in one would give "//rccf/".
  std::string base = repository.HttpsServer;
  while (!base.empty() && base.back() == '/') base.pop_back();
  std::string url = base + "/rccf/" + SatCertificateFolderPath(number) + number + ".cer";
  return Download(url, file_name, repository, false);
}

bool GetSatCertificate(const std::string& number, const std::string& file_name,
                       const TSatCertificateRepository& repository) {
  if (!IsSatCertificateNumber(number)) return false;
  std::error_code ec;
  // An existing file ends the call whatever it holds; to fetch a certificate again, its file has
  // to be removed first.
  if (fs::exists(file_name, ec)) return true;
  if (DownloadSatCertificateFtp(number, file_name, repository)) return true;
  // Reached after any kind of FTP failure, so the time limit can apply twice in one call, once for
  // each transfer.
  return DownloadSatCertificateHttps(number, file_name, repository);
}

int64_t FileSizeOf(const std::string& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  // Any error gives 0, so the result does not tell an empty file from a missing or unreadable one.
  return ec ? 0 : static_cast<int64_t>(size);
}

}  // namespace cfdi::sellado
