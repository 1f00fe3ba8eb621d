// Fetches the tax authority's certificates: makes sure the certificate with a
// given number is present as a local file, downloading it from the tax
// authority's public repository when it is not — first by anonymous FTP
// under "/Certificados/FEA/", then by HTTPS under "/rccf/", both followed by
// the folders cut from the number (characters 1-6, 7-12, 13-14, 15-16,
// 17-18) and the file "<number>.cer".
//
// The number comes from received documents, so it is checked before anything
// else: only a certificate number (exactly 20 decimal digits) is accepted;
// anything else is refused with no network or file access at all.
//
// Downloads never raise; the reason of a failure is not passed on, only
// false. A file fetched empty is removed so that a later call tries again;
// a partly downloaded file never stays behind (the transport writes the file
// only when the transfer completed).
//
// Thread safety: every call has its own transfer; calls on several threads
// share nothing but the certificate folder.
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
struct TSatCertificateRepository {
  std::string FtpServer{kvx::server_ini::kSatFtpServerDefault};
  std::string HttpsServer{kvx::server_ini::kSatHttpsServerDefault};
  std::string AnonymousEmail{kvx::server_ini::kSatAnonymousEmailDefault};
  std::string CAFile;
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

// True when `file_name` exists afterwards: at once when it already exists
// (no connection is made), else after the FTP download, else after the HTTPS
// download. False for a number that is not a certificate number.
bool GetSatCertificate(const std::string& number, const std::string& file_name,
                       const TSatCertificateRepository& repository = {});
bool DownloadSatCertificateFtp(const std::string& number, const std::string& file_name,
                               const TSatCertificateRepository& repository = {});
bool DownloadSatCertificateHttps(const std::string& number, const std::string& file_name,
                                 const TSatCertificateRepository& repository = {});

// The size of the file in bytes; 0 when it does not exist.
int64_t FileSizeOf(const std::string& path);

}  // namespace cfdi::sellado
