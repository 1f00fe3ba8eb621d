// TCertificate509 reads one X.509 certificate (from Base64 text or a file)
// and gives what the CFDI work needs of it: the tax authority's certificate
// number, validity, kind, names, the certificate in Base64 and its public key.
//
// Until a load succeeds every property is empty, false, 0 or tcDESCONOCIDO.
// A failed load returns false and leaves the properties as they were.
//
// The checks of a received document tell the server's own files apart from
// the document: LoadFromFileOrRaise and CheckRootOrRaise raise
// ECertificateFileError where a certificate file or the roots cannot be read,
// since no verdict on a document can rest on a file the server could not
// read; LoadFromFile and CheckRoot answer false for those as well.
//
// Thread safety: one object per thread; objects share nothing.
#pragma once

#include <string>

#include "core/KVX.DateTime.h"
#include "core/KVX.Error.h"

namespace cfdi::sellado {

// A certificate file of the server's, or its folder of roots, that could not
// be read (no permission, an input error, a folder in a file's place; for the
// roots also a folder that is missing or holds no root file): a failure of
// the server's own files, never a finding on a document. what() names the
// file or folder and the reason.
class ECertificateFileError : public kvx::EKVXError {
 public:
  using kvx::EKVXError::EKVXError;
};

enum class TTipoCertificado { tcDESCONOCIDO, tcFIEL, tcCSD, tcCSDPac };

class TCertificate509 {
 public:
  bool LoadBase64(const std::string& CertBase64);
  // DER, PEM or Base64 text. False when the file is missing, cannot be read
  // or holds no certificate.
  bool LoadFromFile(const std::string& fName);
  // The same, but a file that exists and cannot be read raises
  // ECertificateFileError; false when it is missing or holds no certificate.
  bool LoadFromFileOrRaise(const std::string& fName);

  // True when the loaded certificate's signature verifies against one of the
  // certificates ("*.cer", then "*.crt") of the folder itself (not its
  // sub-folders). False when nothing is loaded or the folder does not exist.
  bool CheckRoot(const std::string& ARootCertDir) const;
  // The same, but roots that cannot be read raise ECertificateFileError: a
  // folder that is missing, cannot be listed or holds no "*.cer" or "*.crt"
  // file, or a root file that cannot be read while none of the others signed
  // the certificate. False when nothing is loaded or no root signed it.
  bool CheckRootOrRaise(const std::string& ARootCertDir) const;

  // The serial's hexadecimal digit pairs read as character codes: a serial
  // whose bytes are ASCII digits gives the number written in NoCertificado.
  const std::string& NoCert() const { return no_cert_; }
  bool Expired() const { return expired_; }
  TTipoCertificado TypeCert() const { return type_; }
  kvx::TDateTime ValidFrom() const { return valid_from_; }  // UTC
  kvx::TDateTime ValidTo() const { return valid_to_; }      // UTC
  const std::string& CertificateBase64() const { return base64_; }
  // The public key in the XML key form (RSAKeyValue: Modulus, Exponent).
  const std::string& CertificateXML() const { return public_xml_; }
  // "CN=..., O=..., OU=PAC, ..." in the certificate's own order.
  const std::string& IssuerDN() const { return issuer_; }
  const std::string& SubjectDN() const { return subject_; }
  const std::string& SerialNumber() const { return serial_; }

  // The kind by key usage (first byte of the bits) and subject: 232 or 216
  // advanced signature; 192 seal certificate, of a stamping provider when the
  // subject holds "OU=PAC" or "OU=MEGAPAC" (case-sensitive); else unknown.
  static TTipoCertificado TypeOf(int key_usage, const std::string& subject);

 private:
  bool Load(const std::string& bytes);

  std::string der_;
  std::string no_cert_;
  bool expired_ = false;
  TTipoCertificado type_ = TTipoCertificado::tcDESCONOCIDO;
  kvx::TDateTime valid_from_ = 0;
  kvx::TDateTime valid_to_ = 0;
  std::string base64_;
  std::string public_xml_;
  std::string issuer_;
  std::string subject_;
  std::string serial_;
};

// A moment in seconds since 1970-01-01 UTC as a date-time in UTC.
kvx::TDateTime UnixToUtcDateTime(long long unix_seconds);

}  // namespace cfdi::sellado
