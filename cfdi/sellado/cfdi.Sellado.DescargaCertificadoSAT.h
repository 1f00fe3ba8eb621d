// Fetches the tax authority's certificates: makes sure the certificate with a
// given number is present as a local file, downloading it from the tax
// authority's public repository when it is not: by HTTPS under "/rccf/",
// and, only when the settings ask for it, by anonymous FTP under
// "/Certificados/FEA/" when HTTPS did not give it; both followed by the
// folders cut from the number (characters 1-6, 7-12, 13-14, 15-16, 17-18)
// and the file "<number>.cer".
//
// The number comes from received documents, so it is checked before anything
// else: only a certificate number (exactly 20 decimal digits) is accepted;
// anything else is refused with no network or file access at all.
//
// What a download gives is outside data as well (a plain FTP transfer can be
// changed on the way): it becomes the file only when it reads as a
// certificate, its number is the one asked for and one of the roots of the
// repository's RootsDir signed it (as TCertificate509::CheckRoot judges).
// Anything else is dropped, nothing is cached, and the reason is answered;
// without RootsDir nothing is downloaded. A partly downloaded or refused
// file never stays behind, and the file appears whole (moved into place).
//
// Downloads never raise. Thread safety: every call has its own transfer and
// its own temporary name; calls on several threads share nothing but the
// certificate folder.
#pragma once

#include <cstdint>
#include <string>

#include "base/KVX.ServerIni.h"

namespace cfdi::sellado {

// Where the repository is. The defaults are the tax authority's public
// servers; "server.ini" section [SatCertificates] can change them:
//   FtpServer       host or host:port of the FTP repository
//   HttpsServer     base address of the HTTPS repository ("https://host[:port]")
//   AnonymousEmail  the password given to the anonymous FTP login
//   CAFile          a PEM file of further roots to trust for HTTPS (a mirror
//                   with a private certificate); the system roots always count
//   FtpFallback     "true" tries FTP when HTTPS did not give the certificate
//                   (default: HTTPS only)
//   RootsDir        the folder of the tax authority's certificates that sign
//                   the ones downloaded (DER or PEM, "*.cer" or "*.crt");
//                   the validators use their "SAT Root" folder when it is ""
struct TSatCertificateRepository {
  std::string FtpServer{kvx::server_ini::kSatFtpServerDefault};
  std::string HttpsServer{kvx::server_ini::kSatHttpsServerDefault};
  std::string AnonymousEmail{kvx::server_ini::kSatAnonymousEmailDefault};
  std::string CAFile;
  bool FtpFallback = false;
  std::string RootsDir;
  long TimeoutMs = 60000;  // the whole transfer
};

// The repository settings of "server.ini" (`server_ini_file`), read through
// base/KVX.ServerIni.h: the defaults for keys that are absent or empty.
TSatCertificateRepository LoadSatCertificateRepository(const std::string& server_ini_file);

// Whether the text is a certificate number: exactly 20 digits 0-9.
bool IsSatCertificateNumber(const std::string& number);

// "000010/000005/04/89/40/" for "00001000000504894003"; "" for a text that is
// not a certificate number.
std::string SatCertificateFolderPath(const std::string& number);

// Answers "OK" when `file_name` exists afterwards: at once when it already
// exists (no connection is made), else after a download that passed the
// checks above (HTTPS, then FTP when FtpFallback). Otherwise "Error: " and
// the reason (each transfer's, when both were tried), and no file.
std::string FetchSatCertificate(const std::string& number, const std::string& file_name,
                                const TSatCertificateRepository& repository);

// FetchSatCertificate's answer as true for "OK". False for a number that is
// not a certificate number.
bool GetSatCertificate(const std::string& number, const std::string& file_name,
                       const TSatCertificateRepository& repository = {});
// One transfer each, with the same checks; the FTP one whatever FtpFallback
// says. True when the file was downloaded, passed and was put in place.
bool DownloadSatCertificateFtp(const std::string& number, const std::string& file_name,
                               const TSatCertificateRepository& repository = {});
bool DownloadSatCertificateHttps(const std::string& number, const std::string& file_name,
                                 const TSatCertificateRepository& repository = {});

// The size of the file in bytes; 0 when it does not exist.
int64_t FileSizeOf(const std::string& path);

}  // namespace cfdi::sellado
