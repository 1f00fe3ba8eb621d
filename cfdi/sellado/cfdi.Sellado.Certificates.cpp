#include "cfdi/sellado/cfdi.Sellado.Certificates.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "base/KVX.Strings.h"
#include "core/KVX.Text.h"
#include "platform/Crypto.h"
#include "platform/Files.h"

namespace cfdi::sellado {

namespace fs = std::filesystem;

namespace {

// The file's bytes; nullopt when it is missing or cannot be read, so that a
// certificate file that fails is a failed load, never an empty certificate.
std::optional<std::string> ReadCertificateFile(const std::string& path) {
  try {
    return platform::ReadWholeFile(path);
  } catch (const std::system_error&) {
    return std::nullopt;
  }
}

long long UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

kvx::TDateTime UnixToUtcDateTime(long long unix_seconds) {
  return 25569.0 + static_cast<double>(unix_seconds) / 86400.0;
}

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
  if (!info) return false;
  der_ = info->der;
  serial_ = info->serial_hex;
  no_cert_ = kvx::HexToText(serial_);
  issuer_ = info->issuer_dn;
  subject_ = info->subject_dn;
  type_ = TypeOf(info->key_usage, subject_);
  valid_from_ = UnixToUtcDateTime(info->not_before);
  valid_to_ = UnixToUtcDateTime(info->not_after);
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
  std::optional<std::string> bytes = ReadCertificateFile(fName);
  if (!bytes || bytes->empty()) return false;
  if (Load(*bytes)) return true;
  auto der = platform::Base64DecodeStrict(*bytes);
  return der && !der->empty() && Load(*der);
}

bool TCertificate509::CheckRoot(const std::string& ARootCertDir) const {
  if (der_.empty()) return false;
  std::error_code ec;
  if (!fs::is_directory(ARootCertDir, ec)) return false;
  std::vector<fs::path> cer, crt;
  for (const auto& entry : fs::directory_iterator(ARootCertDir, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    std::string ext = kvx::LowerAZ(entry.path().extension().string());
    if (ext == ".cer") cer.push_back(entry.path());
    else if (ext == ".crt") crt.push_back(entry.path());
  }
  std::sort(cer.begin(), cer.end());
  std::sort(crt.begin(), crt.end());
  std::vector<std::string> store;
  for (const auto* list : {&cer, &crt})
    for (const auto& p : *list)
      if (std::optional<std::string> bytes = ReadCertificateFile(p.string())) store.push_back(std::move(*bytes));
  return !store.empty() && platform::CertificateSignedByAny(der_, store);
}

}  // namespace cfdi::sellado
