// Certificates, RSA signatures and Base64 on OpenSSL.
//
// The CFDI work needs little of X.509 and RSA: read a certificate (its serial,
// names, key usage, validity, public key), check whose signature it carries,
// verify a seal and make one. Byte strings are std::string holding raw bytes.
//
// Certificates are decoded once per distinct text and kept (a bounded set,
// keyed by the whole text: a certificate that differs in any byte is decoded
// on its own), since the same few come with every received document.
//
// Thread safety: any thread may call any of these functions at once; the
// decoded certificates they share are only read.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class HashAlg { Sha1, Sha256 };

// What the system reads of one X.509 certificate.
struct X509Info {
  std::string der;          // the certificate itself, DER
  std::string serial_hex;   // the serial number in upper-case hexadecimal, even length
  std::string issuer_dn;    // "CN=AC UAT, O=..., OU=SAT-IES Authority, ..." in the certificate's order
  std::string subject_dn;
  int key_usage = 0;        // first byte of the key-usage bits (digitalSignature 128 ...); 0 when absent
  long long not_before = 0; // seconds since 1970-01-01 UTC
  long long not_after = 0;
  std::string public_key_xml;  // <RSAKeyValue><Modulus>..</Modulus><Exponent>..</Exponent></RSAKeyValue>
};

// Reads a certificate given as DER or PEM bytes; nullopt when it is neither.
std::optional<X509Info> ReadCertificate(std::string_view der_or_pem);

// Only the issuer's name and the serial of a certificate (DER or PEM), as
// ReadCertificate writes them (issuer_dn, serial_hex), without the work of
// reading its key and extensions; nullopt when it is no certificate.
struct X509IssuerSerial {
  std::string issuer_dn;
  std::string serial_hex;
};
std::optional<X509IssuerSerial> ReadIssuerSerial(std::string_view der_or_pem);

// True when the certificate's signature verifies with the public key of one
// of `issuers` (DER or PEM each) whose subject is the certificate's issuer.
bool CertificateSignedByAny(std::string_view cert, const std::vector<std::string>& issuers);

// RSA PKCS#1 v1.5 verification of `signature` over `data` hashed with `alg`,
// with the public key of the certificate `cert` (DER or PEM). False for any
// failure (bad certificate, not RSA, wrong signature).
bool VerifyWithCertificate(std::string_view cert, std::string_view data,
                           std::string_view signature, HashAlg alg);

// An RSA private key: in the XML key form (RSAKeyValue with Modulus, Exponent,
// P, Q, DP, DQ, InverseQ, D; values Base64), PEM, or PKCS#8 DER (encrypted
// when `password` is given). nullopt-style results carry the reason.
struct SignResult {
  bool ok = false;
  std::string signature;  // raw bytes when ok
  std::string error;      // the reason when not ok
};
// RSA PKCS#1 v1.5 signature of `data` hashed with `alg`. Passes through the
// Sign fault point. Reads the key anew on every call; a caller that signs
// many texts with one key imports it once (TPrivateKey).
SignResult SignWithPrivateKey(std::string_view key, std::string_view data, HashAlg alg,
                              std::string_view password = {});

// A private key read once and used for many signatures: reading a key (above
// all one in the XML key form, whose numbers are rebuilt into a key) costs as
// much as a signature.
//
// Thread safety: a key is never changed after Import; several threads may
// sign with one key at once.
class TPrivateKey {
 public:
  // The key in any form SignWithPrivateKey reads; null when it cannot be
  // read.
  static std::shared_ptr<const TPrivateKey> Import(std::string_view key, std::string_view password = {});
  ~TPrivateKey();
  TPrivateKey(const TPrivateKey&) = delete;
  TPrivateKey& operator=(const TPrivateKey&) = delete;

  // Whether it is an RSA key (the only kind that seals).
  bool IsRsa() const;
  // Whether it holds its private part: a key in the XML key form without D
  // is a public key alone, which imports but can never sign.
  bool IsPrivate() const;
  // The length in bytes of every signature it makes (its modulus' size).
  size_t SignatureSize() const;
  // As SignWithPrivateKey, Sign fault point included.
  SignResult Sign(std::string_view data, HashAlg alg) const;

 private:
  struct Impl;
  explicit TPrivateKey(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The private key (any form SignWithPrivateKey reads) in the XML key form; ""
// when it cannot be read.
std::string PrivateKeyToXml(std::string_view key, std::string_view password = {});
// The public key of a certificate or of a private key in the XML key form.
std::string PublicKeyXmlOfPrivateKey(std::string_view key, std::string_view password = {});

// Standard Base64 in one line with "=" padding.
std::string Base64Encode(std::string_view bytes);
// Decodes Base64, skipping every character outside the alphabet (line breaks,
// blanks); padding may be missing.
std::string Base64Decode(std::string_view text);
// Strict form: nullopt when the text holds anything but the alphabet, "="
// padding, line breaks and blanks (a wrapped value read from an XML
// attribute has its line breaks as blanks), or its length does not fit.
std::optional<std::string> Base64DecodeStrict(std::string_view text);

std::string Digest(std::string_view data, HashAlg alg);

}  // namespace platform
