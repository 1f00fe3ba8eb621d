/*
 * Reads certificates from bytes, Base64 text or a file, and tells their kind, their validity and
 * whether a root certificate in a folder signed them. LoadBase64 and LoadFromFile turn their input
 * into bytes and go through Load, which fills the fields; parsing and signature checks are left to
 * the platform layer. CheckRoot uses the bytes kept by Load, so it gives false until a certificate
 * has been loaded.
 */
#include "cfdi/cfdi.Sellado.Certificates.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/Crypto.h"

namespace cfdi::sellado {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives the same empty text as an empty file; LoadFromFile takes both
// as a failure.
std::string ReadAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return "";
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// Reads each pair of hex digits as a character code: "3132" becomes "12". A single digit left at
// the end is dropped, and a pair such as "zz" makes std::stoi throw.
std::string HexPairsToText(const std::string& hex) {
  std::string out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

long long UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string LowerExt(const fs::path& p) {
  std::string e = p.extension().string();
  std::transform(e.begin(), e.end(), e.begin(), [](unsigned char c) { return std::tolower(c); });
  return e;
}

}  // namespace

// 25569 is the TDateTime day number of 1970-01-01, and a day has 86400 seconds: 43200 gives
// 25569.5, noon of that day.
kvx::TDateTime UnixToUtcDateTime(long long unix_seconds) {
  return 25569.0 + static_cast<double>(unix_seconds) / 86400.0;
}

// The key usage has to match as a whole value; anything else is tcDESCONOCIDO. The subject is
// looked at only for 192.
TTipoCertificado TCertificate509::TypeOf(int key_usage, const std::string& subject) {
  if (key_usage == 232 || key_usage == 216) return TTipoCertificado::tcFIEL;
  if (key_usage == 192) {
    if (subject.find("OU=PAC") != std::string::npos || subject.find("OU=MEGAPAC") != std::string::npos)
      return TTipoCertificado::tcCSDPac;
    return TTipoCertificado::tcCSD;
  }
  return TTipoCertificado::tcDESCONOCIDO;
}

bool TCertificate509::Load(const std::string& bytes) {
  auto info = platform::ReadCertificate(bytes);
  // Leaves before any field is touched, so bytes that cannot be parsed keep the previously loaded
  // certificate in place.
  if (!info) return false;
  der_ = info->der;
  serial_ = info->serial_hex;
  no_cert_ = HexPairsToText(serial_);
  issuer_ = info->issuer_dn;
  subject_ = info->subject_dn;
  type_ = TypeOf(info->key_usage, subject_);
  valid_from_ = UnixToUtcDateTime(info->not_before);
  valid_to_ = UnixToUtcDateTime(info->not_after);
  // Judged once, at load time; a certificate object kept for long does not become expired by
  // itself. The last valid second still counts as valid.
  expired_ = UnixNow() > info->not_after;
  base64_ = platform::Base64Encode(der_);
  public_xml_ = info->public_key_xml;
  return true;
}

bool TCertificate509::LoadBase64(const std::string& CertBase64) {
  auto der = platform::Base64DecodeStrict(CertBase64);
  return der && !der->empty() && Load(*der);
}

bool TCertificate509::LoadFromFile(const std::string& fName) {
  std::string bytes = ReadAll(fName);
  if (bytes.empty()) return false;
  if (Load(bytes)) return true;
  // Bytes that do not parse as a certificate get a second try as Base64 text of one.
  auto der = platform::Base64DecodeStrict(bytes);
  return der && !der->empty() && Load(*der);
}

bool TCertificate509::CheckRoot(const std::string& ARootCertDir) const {
  if (der_.empty()) return false;
  std::error_code ec;
  if (!fs::is_directory(ARootCertDir, ec)) return false;
  std::vector<fs::path> cer, crt;
  for (const auto& entry : fs::directory_iterator(ARootCertDir, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    std::string ext = LowerExt(entry.path());
    if (ext == ".cer") cer.push_back(entry.path());
    else if (ext == ".crt") crt.push_back(entry.path());
  }
  // Directory iteration has no guaranteed order; sorting gives the store the same order on each
  // run, with the .cer files ahead of the .crt ones.
  std::sort(cer.begin(), cer.end());
  std::sort(crt.begin(), crt.end());
  std::vector<std::string> store;
  for (const auto* list : {&cer, &crt})
    for (const auto& p : *list) store.push_back(ReadAll(p.string()));
  return !store.empty() && platform::CertificateSignedByAny(der_, store);
}

}  // namespace cfdi::sellado
