/*
 * Brings a certificate from a remote repository into a local file. The number is checked first,
 * since the URL and its folders are cut from it; Download then transfers to a temporary name, has
 * CheckDownloaded judge the content and renames the file into place. Inside, results are texts,
 * "OK" or a reason, which FetchSatCertificate joins into its answer and the bool functions reduce
 * to true or false. The settings come in as a TSatCertificateRepository, and no state is kept
 * between calls.
 */
#include "cfdi/sellado/cfdi.Sellado.DescargaCertificadoSAT.h"

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "base/KVX.Answer.h"
#include "base/KVX.ServerIni.h"
#include "cfdi/sellado/cfdi.Sellado.Certificates.h"
#include "core/KVX.Text.h"
#include "platform/HttpClient.h"

namespace cfdi::sellado {

namespace fs = std::filesystem;

namespace {

// A fresh name beside `file_name` for the download to land on before it is
// checked ("" when the folder cannot hold one, with the reason in `error`).
std::string ReserveUncheckedName(const std::string& file_name, std::string& error) {
  // mkstemp overwrites the six X characters in place and creates the file, which reserves the name
  // against other calls. Standing in the same folder as the target lets the later rename be a
  // plain move within one file system.
  std::string name = file_name + ".unchecked-XXXXXX";
  int fd = ::mkstemp(name.data());
  if (fd < 0) {
    error = "the file cannot be written: " + file_name + ": " + std::strerror(errno);
    return "";
  }
  ::close(fd);
  return name;
}

// What is wrong with the downloaded file `path` as certificate `number` of
// the roots in `roots_dir`; "" when nothing is.
std::string CheckDownloaded(const std::string& path, const std::string& number, const std::string& roots_dir) {
  TCertificate509 cert;
  // This must come first: the number and the root check below both read what the load filled in.
  if (!cert.LoadFromFile(path)) return "what came is not a certificate";
  if (cert.NoCert() != number) return "what came is certificate number " + cert.NoCert() + ", not " + number;
  // CheckRoot also answers false when the roots cannot be read, so this reason covers that case
  // too.
  if (!cert.CheckRoot(roots_dir)) return "what came is not signed by the roots in " + roots_dir;
  return "";
}

// One transfer of `url` into `file_name`, kept only when it passes
// CheckDownloaded. Answers "OK" or the reason (without "Error: ").
std::string Download(const std::string& url, const std::string& number, const std::string& file_name,
                     const TSatCertificateRepository& repository, bool ftp) {
  const std::string where = (ftp ? "FTP " : "HTTPS ") + url;
  // Tested before a name is reserved, so that without roots neither a file nor a connection is
  // made.
  if (repository.RootsDir.empty()) return where + ": no roots are configured to check a downloaded certificate";
  std::string error;
  const std::string unchecked = ReserveUncheckedName(file_name, error);
  if (unchecked.empty()) return where + ": " + error;
  std::error_code ec;
  platform::HttpRequest rq;
  rq.url = url;
  rq.output_file = unchecked;
  rq.total_timeout_ms = repository.TimeoutMs;
  if (ftp) {
    rq.username = "anonymous";
    rq.password = repository.AnonymousEmail;
  } else {
    rq.extra_ca_file = repository.CAFile;
  }
  platform::HttpResponse r = platform::HttpPerform(rq);
  // Three stages, each reached only when the one before passed: the transfer, the status (HTTPS
  // only), the content. A 404 therefore reports its status, and its error page is never examined
  // as a certificate.
  if (!r.ok()) {
    error = r.error;
  } else if (!ftp && (r.status < 200 || r.status > 299)) {
    error = "answered " + std::to_string(r.status) + (r.reason.empty() ? "" : " " + r.reason);
  } else {
    error = CheckDownloaded(unchecked, number, repository.RootsDir);
  }
  // The rename replaces a file already at the target in one step, so a reader sees the old file or
  // the complete new one.
  if (error.empty() && std::rename(unchecked.c_str(), file_name.c_str()) != 0)
    error = "the file cannot be written: " + file_name + ": " + std::strerror(errno);
  // Runs on success and failure alike: after a rename the temporary name is gone and nothing
  // happens, otherwise the refused or partial file is deleted.
  fs::remove(unchecked, ec);
  return error.empty() ? "OK" : where + ": " + error;
}

std::string FtpUrl(const std::string& number, const TSatCertificateRepository& repository) {
  return "ftp://" + repository.FtpServer + "/Certificados/FEA/" + SatCertificateFolderPath(number) + number + ".cer";
}

std::string HttpsUrl(const std::string& number, const TSatCertificateRepository& repository) {
  // Trailing slashes are dropped, so a base address with or without them gives the same URL.
  std::string base = repository.HttpsServer;
  while (!base.empty() && base.back() == '/') base.pop_back();
  return base + "/rccf/" + SatCertificateFolderPath(number) + number + ".cer";
}

}  // namespace

TSatCertificateRepository LoadSatCertificateRepository(const std::string& server_ini_file) {
  namespace ini = kvx::server_ini;
  // TimeoutMs is not read from the settings file and keeps its default of 60000.
  TSatCertificateRepository r;
  r.FtpServer = ini::ReadSatFtpServer(server_ini_file);
  r.HttpsServer = ini::ReadSatHttpsServer(server_ini_file);
  r.AnonymousEmail = ini::ReadSatAnonymousEmail(server_ini_file);
  r.CAFile = ini::ReadSatCAFile(server_ini_file);
  r.FtpFallback = kvx::SameTextAZ(ini::ReadSatFtpFallback(server_ini_file), "true");
  r.RootsDir = ini::ReadSatRootsDir(server_ini_file);
  return r;
}

bool IsSatCertificateNumber(const std::string& number) {
  // The fixed length keeps every substr of SatCertificateFolderPath in range, and the digits-only
  // rule keeps separators and dots out of the URL.
  if (number.size() != 20) return false;
  for (char c : number)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string SatCertificateFolderPath(const std::string& number) {
  if (!IsSatCertificateNumber(number)) return "";
  // Characters 19 and 20 form no folder: for "00001000000504894003" the final "03" appears only in
  // the file name.
  return number.substr(0, 6) + "/" + number.substr(6, 6) + "/" + number.substr(12, 2) + "/" +
         number.substr(14, 2) + "/" + number.substr(16, 2) + "/";
}

bool DownloadSatCertificateFtp(const std::string& number, const std::string& file_name,
                               const TSatCertificateRepository& repository) {
  // Unlike FetchSatCertificate, the two direct downloads do not look for an existing file; a
  // successful one replaces it.
  if (!IsSatCertificateNumber(number)) return false;
  return kvx::IsOk(Download(FtpUrl(number, repository), number, file_name, repository, true));
}

bool DownloadSatCertificateHttps(const std::string& number, const std::string& file_name,
                                 const TSatCertificateRepository& repository) {
  if (!IsSatCertificateNumber(number)) return false;
  return kvx::IsOk(Download(HttpsUrl(number, repository), number, file_name, repository, false));
}

std::string FetchSatCertificate(const std::string& number, const std::string& file_name,
                                const TSatCertificateRepository& repository) {
  // Comes before the look at the file, so a malformed number is refused even when file_name
  // exists.
  if (!IsSatCertificateNumber(number)) return "Error: not a certificate number";
  std::error_code ec;
  // Presence alone decides here; the content is not read again. If the lookup itself fails, exists
  // gives false and the download is tried.
  if (fs::exists(file_name, ec)) return "OK";
  std::string https = Download(HttpsUrl(number, repository), number, file_name, repository, false);
  if (kvx::IsOk(https)) return https;
  if (!repository.FtpFallback) return "Error: certificate " + number + " not fetched: " + https;
  std::string ftp = Download(FtpUrl(number, repository), number, file_name, repository, true);
  if (kvx::IsOk(ftp)) return ftp;
  return "Error: certificate " + number + " not fetched: " + https + "; " + ftp;
}

bool GetSatCertificate(const std::string& number, const std::string& file_name,
                       const TSatCertificateRepository& repository) {
  return kvx::IsOk(FetchSatCertificate(number, file_name, repository));
}

int64_t FileSizeOf(const std::string& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  // 0 stands for an empty file as well as for any failure to get the size.
  return ec ? 0 : static_cast<int64_t>(size);
}

}  // namespace cfdi::sellado
