/*
 * Parses a certificate into plain properties and checks its signature against a folder of root
 * files. The loading methods end in Load, which fills the properties only after the platform has
 * parsed the bytes; the root check then works on the DER kept from that load. File failures travel
 * as ECertificateFileError, which the OrRaise methods let through and their counterparts turn into
 * false.
 */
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

// The file's bytes; nullopt when it is missing. A file that exists but
// cannot be read raises ECertificateFileError, so that a certificate file
// that fails is never an empty certificate.
std::optional<std::string> ReadCertificateFile(const std::string& path) {
  try {
    return platform::ReadWholeFile(path);
  } catch (const std::system_error& e) {
    throw ECertificateFileError(e.what());
  }
}

long long UnixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Whole days are the integer part and the time of day the fraction: 0 gives 25569.0, 43200 gives
// 25569.5 and 86400 gives 25570.0.
kvx::TDateTime UnixToUtcDateTime(long long unix_seconds) {
  return 25569.0 + static_cast<double>(unix_seconds) / 86400.0;
}

// The usage is compared as a whole value, not bit by bit, so 193 is unknown although it contains
// 192. The subject counts only for 192: a 232 with "OU=PAC" stays tcFIEL.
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
  // Leaving before the first assignment is what keeps the earlier properties after a failed load.
  if (!info) return false;
  der_ = info->der;
  serial_ = info->serial_hex;
  // For example, the serial "3030303031" gives "00001".
  no_cert_ = kvx::HexToText(serial_);
  issuer_ = info->issuer_dn;
  subject_ = info->subject_dn;
  type_ = TypeOf(info->key_usage, subject_);
  valid_from_ = UnixToUtcDateTime(info->not_before);
  valid_to_ = UnixToUtcDateTime(info->not_after);
  // Judged once, at load time: an object kept beyond the end of validity goes on answering as it
  // did then. The last valid second itself does not count as expired.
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
  try {
    return LoadFromFileOrRaise(fName);
  } catch (const ECertificateFileError&) {
    return false;
  }
}

bool TCertificate509::LoadFromFileOrRaise(const std::string& fName) {
  std::optional<std::string> bytes = ReadCertificateFile(fName);
  if (!bytes || bytes->empty()) return false;
  // The bytes are tried as they are first, and only then as Base64 text. The failed first attempt
  // changed nothing, so the second starts from the same state.
  if (Load(*bytes)) return true;
  auto der = platform::Base64DecodeStrict(*bytes);
  return der && !der->empty() && Load(*der);
}

bool TCertificate509::CheckRoot(const std::string& ARootCertDir) const {
  try {
    return CheckRootOrRaise(ARootCertDir);
  } catch (const ECertificateFileError&) {
    return false;
  }
}

bool TCertificate509::CheckRootOrRaise(const std::string& ARootCertDir) const {
  if (der_.empty()) return false;
  const auto unreadable = [&](const std::string& reason) {
    return ECertificateFileError("the roots in \"" + ARootCertDir + "\" cannot be read: " + reason);
  };
  std::error_code ec;
  if (!fs::is_directory(ARootCertDir, ec)) throw unreadable(ec ? ec.message() : "no such folder");
  std::vector<fs::path> cer, crt;
  // An error while listing ends the loop and stays in ec, which is tested afterwards, so a
  // half-read folder is never taken for the full set of roots.
  for (fs::directory_iterator it(ARootCertDir, ec), end; !ec && it != end; it.increment(ec)) {
    // A separate error code, so that an entry whose kind cannot be determined is skipped without
    // ending the listing.
    std::error_code kind;
    if (!it->is_regular_file(kind)) continue;
    std::string ext = kvx::LowerAZ(it->path().extension().string());
    if (ext == ".cer") cer.push_back(it->path());
    else if (ext == ".crt") crt.push_back(it->path());
  }
  if (ec) throw unreadable(ec.message());
  if (cer.empty() && crt.empty()) throw unreadable("the folder holds no root");
  // A directory is listed in no set order; sorting fixes the order of the store and which
  // unreadable root is reported.
  std::sort(cer.begin(), cer.end());
  std::sort(crt.begin(), crt.end());
  // A root that cannot be read leaves "not signed" unknown: it may be the
  // one that signed the certificate.
  std::vector<std::string> store;
  std::optional<ECertificateFileError> failed;
  for (const auto* list : {&cer, &crt}) {
    for (const auto& p : *list) {
      try {
        // A root that vanished since the listing gives nullopt and is passed over; it does not
        // count as a failure.
        if (std::optional<std::string> bytes = ReadCertificateFile(p.string())) store.push_back(std::move(*bytes));
      } catch (const ECertificateFileError& e) {
        if (!failed) failed = e;
      }
    }
  }
  // A match outweighs a failure: with one unreadable root and two readable ones, a signature by
  // either readable one gives true. Only without a match does the first failure get raised.
  if (!store.empty() && platform::CertificateSignedByAny(der_, store)) return true;
  if (failed) throw *failed;
  return false;
}

}  // namespace cfdi::sellado
