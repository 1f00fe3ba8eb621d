/*
 * Reads X.509 certificates and RSA keys through OpenSSL, makes and checks RSA PKCS#1 v1.5
 * signatures, and does Base64 and digests. ReadCertificate, CertificateSignedByAny and
 * VerifyWithCertificate share one mutex-guarded cache of decoded certificates, while
 * ReadIssuerSerial goes past it with a partial decoding of its own. Private keys in PEM, DER or
 * RSAKeyValue XML come in through LoadPrivateKey, per call or once for a TPrivateKey that then
 * signs many times. Unreadable input is answered with an empty value, null, false or an error
 * text. OpenSSL queues its errors per thread, so the loaders empty the queue before returning,
 * lest an old error be reported by a later signature.
 */
#include "platform/Crypto.h"

#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <ctime>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "platform/FaultPoints.h"

namespace platform {

namespace {

// Turns an OpenSSL free function into a stateless deleter type, so that each unique_ptr below
// stays the size of a plain pointer and early returns free what they hold.
template <typename T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using MdCtxPtr = std::unique_ptr<EVP_MD_CTX, Deleter<EVP_MD_CTX, EVP_MD_CTX_free>>;
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;

// The BIO reads the caller's bytes in place, without a copy, so they must outlive it.
BioPtr MemBio(std::string_view bytes) {
  return BioPtr(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
}

// Reports the oldest queued error, the one nearest the cause, and drops the others.
std::string LastOpenSslError() {
  unsigned long e = ERR_get_error();
  ERR_clear_error();
  if (e == 0) return "unknown error";
  char buf[256];
  ERR_error_string_n(e, buf, sizeof buf);
  return buf;
}

// The marker may stand anywhere, since PEM files can carry text before it.
bool LooksPem(std::string_view bytes) { return bytes.find("-----BEGIN") != std::string_view::npos; }

X509Ptr LoadX509(std::string_view der_or_pem) {
  X509Ptr cert;
  if (LooksPem(der_or_pem)) {
    auto bio = MemBio(der_or_pem);
    cert.reset(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  } else {
    // d2i_X509 moves the pointer it is given, hence a separate variable.
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der_or_pem.data());
    cert.reset(d2i_X509(nullptr, &p, static_cast<long>(der_or_pem.size())));
  }
  ERR_clear_error();
  return cert;
}

std::string NameText(const X509_NAME* name) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  // Forward order, "KEY=value" with ", " between entries, UTF-8 values:
  // the kind of certificate is told by "OU=PAC" appearing in this text.
  unsigned long flags = XN_FLAG_SEP_CPLUS_SPC | XN_FLAG_FN_SN | ASN1_STRFLGS_UTF8_CONVERT |
                        ASN1_STRFLGS_ESC_CTRL;
  X509_NAME_print_ex(bio.get(), name, 0, flags);
  // The text belongs to the BIO; it is copied out before the BIO is freed at return.
  char* data = nullptr;
  long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, n);
}

// Seconds since 1970 in UTC. timegm is used because mktime would apply the machine's time zone. A
// missing or malformed time gives 0.
long long AsnTimeToUnix(const ASN1_TIME* t) {
  std::tm tm{};
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return 0;
  return static_cast<long long>(timegm(&tm));
}

// Big-endian with no leading zero bytes: 65537 gives the three bytes 01 00 01, and zero gives an
// empty string.
std::string BnBytes(const BIGNUM* bn) {
  std::string out(BN_num_bytes(bn), '\0');
  BN_bn2bin(bn, reinterpret_cast<unsigned char*>(out.data()));
  return out;
}

// One number of the key as Base64, or "" when the key has no such part. With a null pointer passed
// in, OpenSSL allocates the number and the caller must free it. The exponent 65537 comes out as
// "AQAB".
std::string GetBnParam(const EVP_PKEY* key, const char* name) {
  BIGNUM* bn = nullptr;
  if (EVP_PKEY_get_bn_param(key, name, &bn) != 1) return "";
  BnPtr owned(bn);
  return Base64Encode(BnBytes(bn));
}

std::string PublicXml(const EVP_PKEY* key) {
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) return "";
  return "<RSAKeyValue><Modulus>" + GetBnParam(key, OSSL_PKEY_PARAM_RSA_N) + "</Modulus><Exponent>" +
         GetBnParam(key, OSSL_PKEY_PARAM_RSA_E) + "</Exponent></RSAKeyValue>";
}

// The content of <tag>...</tag> in a small fixed-format XML text.
std::string XmlField(std::string_view xml, const std::string& tag) {
  // The tag is matched with its closing bracket, so "<D>" is not found in "<DP>"; a tag with
  // attributes is not found either.
  std::string open = "<" + tag + ">", close = "</" + tag + ">";
  size_t b = xml.find(open);
  if (b == std::string_view::npos) return "";
  b += open.size();
  size_t e = xml.find(close, b);
  if (e == std::string_view::npos) return "";
  return std::string(xml.substr(b, e - b));
}

// Builds an RSA key from RSAKeyValue parts. Modulus and Exponent are required; other parts that
// are absent or empty are left out, and the presence of D alone decides between a key pair and a
// public key.
PkeyPtr KeyFromXml(std::string_view xml) {
  struct Part {
    const char* tag;
    const char* param;
  } parts[] = {{"Modulus", OSSL_PKEY_PARAM_RSA_N},          {"Exponent", OSSL_PKEY_PARAM_RSA_E},
               {"D", OSSL_PKEY_PARAM_RSA_D},                {"P", OSSL_PKEY_PARAM_RSA_FACTOR1},
               {"Q", OSSL_PKEY_PARAM_RSA_FACTOR2},          {"DP", OSSL_PKEY_PARAM_RSA_EXPONENT1},
               {"DQ", OSSL_PKEY_PARAM_RSA_EXPONENT2},       {"InverseQ", OSSL_PKEY_PARAM_RSA_COEFFICIENT1}};
  std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>> bld(OSSL_PARAM_BLD_new());
  // The builder keeps only pointers to the numbers pushed into it, so they are held here until
  // OSSL_PARAM_BLD_to_param has copied them.
  std::vector<BnPtr> bns;
  bool has_private = false;
  for (const Part& p : parts) {
    std::string b64 = XmlField(xml, p.tag);
    if (b64.empty()) {
      if (std::string(p.tag) == "Modulus" || std::string(p.tag) == "Exponent") return nullptr;
      continue;
    }
    std::string bytes = Base64Decode(b64);
    BnPtr bn(BN_bin2bn(reinterpret_cast<const unsigned char*>(bytes.data()),
                       static_cast<int>(bytes.size()), nullptr));
    if (!bn) return nullptr;
    OSSL_PARAM_BLD_push_BN(bld.get(), p.param, bn.get());
    if (std::string(p.tag) == "D") has_private = true;
    bns.push_back(std::move(bn));
  }
  std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>> params(
      OSSL_PARAM_BLD_to_param(bld.get()));
  std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>> ctx(
      EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, has_private ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY,
                        params.get()) != 1) {
    ERR_clear_error();
    return nullptr;
  }
  return PkeyPtr(key);
}

// The form is told from the content: RSAKeyValue XML first, then PEM, otherwise DER. Null when
// nothing fits or the password is wrong for an encrypted key.
PkeyPtr LoadPrivateKey(std::string_view key, std::string_view password) {
  // OpenSSL takes the password as a NUL-terminated, writable pointer, which a string_view cannot
  // offer.
  std::string pass(password);
  if (key.find("<RSAKeyValue") != std::string_view::npos) return KeyFromXml(key);
  EVP_PKEY* k = nullptr;
  if (LooksPem(key)) {
    auto bio = MemBio(key);
    k = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, pass.empty() ? nullptr : pass.data());
  } else {
    // With a password the bytes are tried as encrypted PKCS#8 first. If that fails, or no password
    // was given, they are read as an unencrypted key, so a needless password does no harm.
    if (!pass.empty()) {
      auto bio = MemBio(key);
      k = d2i_PKCS8PrivateKey_bio(bio.get(), nullptr, nullptr, pass.data());
    }
    if (!k) {
      // A new BIO, because the first attempt has already consumed bytes of its own.
      auto bio = MemBio(key);
      k = d2i_PrivateKey_bio(bio.get(), nullptr);
    }
  }
  ERR_clear_error();
  return PkeyPtr(k);
}

const EVP_MD* Md(HashAlg alg) { return alg == HashAlg::Sha1 ? EVP_sha1() : EVP_sha256(); }

}  // namespace

namespace {

// The serial in upper-case hexadecimal, even length.
std::string SerialHex(const X509* cert) {
  std::string out;
  BnPtr serial(ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr));
  if (serial) {
    char* hex = BN_bn2hex(serial.get());
    out = hex;
    OPENSSL_free(hex);
    // An odd number of digits gets a leading zero, so "ABC" would become "0ABC" and each byte has
    // two digits.
    if (out.size() % 2) out.insert(0, "0");
  }
  return out;
}

}  // namespace

std::optional<X509IssuerSerial> ReadIssuerSerial(std::string_view der_or_pem) {
  if (LooksPem(der_or_pem)) {
    X509Ptr cert = LoadX509(der_or_pem);
    if (!cert) return std::nullopt;
    return X509IssuerSerial{NameText(X509_get_issuer_name(cert.get())), SerialHex(cert.get())};
  }
  // The DER read up to the issuer's name only: decoding the whole
  // certificate decodes its public key as well, which costs as much as a
  // signature. Certificate ::= SEQUENCE { tbsCertificate SEQUENCE { [0]
  // version OPTIONAL, serialNumber INTEGER, signature AlgorithmIdentifier,
  // issuer Name, ... }, ... }, the outer SEQUENCE spanning the whole input.
  const auto* p = reinterpret_cast<const unsigned char*>(der_or_pem.data());
  const unsigned char* const end = p + der_or_pem.size();
  long len = 0;
  int tag = 0, cls = 0;
  // Reads one header at p, leaving p at the content and len as its length. True only for a
  // well-formed constructed element whose content ends within the limit; 0x80 in the result is
  // OpenSSL's error bit.
  auto next = [&](const unsigned char* limit) {
    const int r = ASN1_get_object(&p, &len, &tag, &cls, limit - p);
    return !(r & 0x80) && (r & V_ASN1_CONSTRUCTED) && p + len <= limit;
  };
  std::optional<X509IssuerSerial> out;
  // The first call enters Certificate, the second tbsCertificate. Requiring the first to end
  // exactly at the input's end refuses trailing bytes.
  if (next(end) && tag == V_ASN1_SEQUENCE && cls == V_ASN1_UNIVERSAL && p + len == end && next(end) &&
      tag == V_ASN1_SEQUENCE) {
    const unsigned char* const tbs_end = p + len;
    // The version may be absent, so its header is read through a second pointer. p jumps past the
    // version only when tag [0] is there; otherwise it still stands at the serial number.
    const unsigned char* peek = p;
    long peek_len = 0;
    int peek_tag = 0, peek_cls = 0;
    const int r = ASN1_get_object(&peek, &peek_len, &peek_tag, &peek_cls, tbs_end - p);
    if (!(r & 0x80) && peek_cls == V_ASN1_CONTEXT_SPECIFIC && peek_tag == 0) p = peek + peek_len;
    // Decoding the serial also moves p to the element after it.
    std::unique_ptr<ASN1_INTEGER, Deleter<ASN1_INTEGER, ASN1_INTEGER_free>> serial(
        d2i_ASN1_INTEGER(nullptr, &p, tbs_end - p));
    // This element is the signature algorithm; its content is skipped undecoded, which brings p to
    // the issuer.
    if (serial && p < tbs_end && next(tbs_end) && tag == V_ASN1_SEQUENCE) {
      p += len;
      std::unique_ptr<X509_NAME, Deleter<X509_NAME, X509_NAME_free>> issuer(d2i_X509_NAME(nullptr, &p, tbs_end - p));
      BnPtr bn(ASN1_INTEGER_to_BN(serial.get(), nullptr));
      if (issuer && bn) {
        char* hex = BN_bn2hex(bn.get());
        std::string serial_hex = hex;
        OPENSSL_free(hex);
        if (serial_hex.size() % 2) serial_hex.insert(0, "0");
        out = X509IssuerSerial{NameText(issuer.get()), std::move(serial_hex)};
      }
    }
  }
  ERR_clear_error();
  return out;
}

namespace {

// What ReadCertificate reads of a decoded certificate.
X509Info InfoOf(X509* cert) {
  X509Info info;
  // Starting from null makes i2d_X509 allocate the buffer, which then has to be freed here.
  unsigned char* der = nullptr;
  int n = i2d_X509(cert, &der);
  if (n > 0) {
    info.der.assign(reinterpret_cast<char*>(der), n);
    OPENSSL_free(der);
  }
  info.serial_hex = SerialHex(cert);
  info.issuer_dn = NameText(X509_get_issuer_name(cert));
  info.subject_dn = NameText(X509_get_subject_name(cert));
  // UINT32_MAX means the certificate has no key usage extension and is given as 0. Otherwise the
  // low eight bits are kept: digitalSignature (0x80) with nonRepudiation (0x40) gives 0xC0, while
  // decipherOnly (0x8000) falls outside.
  uint32_t ku = X509_get_key_usage(cert);
  info.key_usage = ku == UINT32_MAX ? 0 : static_cast<int>(ku & 0xFF);
  info.not_before = AsnTimeToUnix(X509_get0_notBefore(cert));
  info.not_after = AsnTimeToUnix(X509_get0_notAfter(cert));
  // The key is borrowed from the certificate and must not be freed. For a key other than RSA the
  // XML is empty.
  if (EVP_PKEY* pub = X509_get0_pubkey(cert)) info.public_key_xml = PublicXml(pub);
  ERR_clear_error();
  return info;
}

// A certificate with the values already read from it. Holders share it through a pointer to const,
// so it lives on for them after the cache has dropped it.
struct TDecoded {
  X509Ptr cert;
  X509Info info;
};
using DecodedPtr = std::shared_ptr<const TDecoded>;

// Certificates decoded once per distinct text. Decoding one costs about as
// much as checking a signature (OpenSSL 3 decodes its public key through its
// provider look-ups), and a run of received documents brings the same few
// certificates (issuers', stamps', roots) again and again, several times per
// document. The key is the whole text as given, so a certificate that differs
// in any byte (another one, or a changed file read anew) is decoded on its
// own; only successful decodes are kept. A decoded certificate is never
// changed afterwards, only read (verifications, its key), which OpenSSL
// allows from several threads at once, as its own certificate stores do.
// Bounded: when full, it starts afresh.
class TDecodedCertificates {
 public:
  static constexpr size_t kEntries = 64;
  // Longer texts are decoded on every call and not kept, which holds the stored keys to 64 × 64
  // KiB = 4 MiB at most.
  static constexpr size_t kLargestText = 64 * 1024;

  // Null when the text is no certificate. The lock is held for the look-up and the insertion but
  // not for the slow decoding, so two threads may decode the same new text; emplace then keeps the
  // first result and both callers have a valid one.
  DecodedPtr Decode(std::string_view der_or_pem) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (auto it = entries_.find(der_or_pem); it != entries_.end()) return it->second;
    }
    X509Ptr cert = LoadX509(der_or_pem);
    if (!cert) return nullptr;
    auto decoded = std::make_shared<TDecoded>();
    // Everything is filled in before the entry is published, as no lock protects its content
    // afterwards; the values must be read before the certificate is moved away.
    decoded->info = InfoOf(cert.get());
    decoded->cert = std::move(cert);
    if (der_or_pem.size() <= kLargestText) {
      std::lock_guard<std::mutex> lock(mutex_);
      if (entries_.size() >= kEntries) entries_.clear();
      entries_.emplace(std::string(der_or_pem), decoded);
    }
    return decoded;
  }

 private:
  // Together with std::equal_to<>, lets find take a string_view without building a std::string for
  // each look-up.
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  std::mutex mutex_;
  std::unordered_map<std::string, DecodedPtr, Hash, std::equal_to<>> entries_;
};

DecodedPtr Decode(std::string_view der_or_pem) {
  // Never destroyed: its certificates must not be freed after OpenSSL's own
  // clean-up at exit.
  static TDecodedCertificates* const cache = new TDecodedCertificates;
  return cache->Decode(der_or_pem);
}

}  // namespace

std::optional<X509Info> ReadCertificate(std::string_view der_or_pem) {
  DecodedPtr decoded = Decode(der_or_pem);
  if (!decoded) return std::nullopt;
  return decoded->info;
}

// Checks one step of a chain: some candidate must have the certificate's issuer name as its
// subject, and its key must verify the signature. Unreadable candidates are passed over, and an
// empty list gives false.
bool CertificateSignedByAny(std::string_view cert_bytes, const std::vector<std::string>& issuers) {
  DecodedPtr cert = Decode(cert_bytes);
  if (!cert) return false;
  for (const std::string& issuer_bytes : issuers) {
    DecodedPtr issuer = Decode(issuer_bytes);
    if (!issuer) continue;
    // The cheap name comparison spares a signature check for unrelated issuers. A match is not
    // final: several certificates may bear one name with different keys, so a failed verification
    // goes on to the next.
    if (X509_NAME_cmp(X509_get_subject_name(issuer->cert.get()), X509_get_issuer_name(cert->cert.get())) != 0)
      continue;
    EVP_PKEY* key = X509_get0_pubkey(issuer->cert.get());
    if (key && X509_verify(cert->cert.get(), key) == 1) return true;
  }
  ERR_clear_error();
  return false;
}

// True only for a matching signature by an RSA key. The signature is raw bytes, so Base64 must be
// decoded beforehand.
bool VerifyWithCertificate(std::string_view cert_bytes, std::string_view data,
                           std::string_view signature, HashAlg alg) {
  DecodedPtr cert = Decode(cert_bytes);
  if (!cert) return false;
  EVP_PKEY* key = X509_get0_pubkey(cert->cert.get());
  if (!key || EVP_PKEY_get_base_id(key) != EVP_PKEY_RSA) return false;
  MdCtxPtr ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;
  // pctx belongs to ctx and is not freed separately. EVP_DigestVerify returns 0 for a mismatch and
  // may return a negative number for an error, hence the comparison with 1.
  bool ok = EVP_DigestVerifyInit(ctx.get(), &pctx, Md(alg), nullptr, key) == 1 &&
            EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) == 1 &&
            EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                             signature.size(), reinterpret_cast<const unsigned char*>(data.data()),
                             data.size()) == 1;
  ERR_clear_error();
  return ok;
}

namespace {

// RSA PKCS#1 v1.5 with a key already read; no fault point.
SignResult SignWithKey(EVP_PKEY* key, std::string_view data, HashAlg alg) {
  SignResult r;
  MdCtxPtr ctx(EVP_MD_CTX_new());
  EVP_PKEY_CTX* pctx = nullptr;
  size_t len = 0;
  // The call without an output buffer only asks for the size needed, 256 bytes for a 2048-bit key.
  if (EVP_DigestSignInit(ctx.get(), &pctx, Md(alg), nullptr, key) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PADDING) != 1 ||
      EVP_DigestSign(ctx.get(), nullptr, &len, reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
    r.error = LastOpenSslError();
    return r;
  }
  r.signature.resize(len);
  if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(r.signature.data()), &len,
                     reinterpret_cast<const unsigned char*>(data.data()), data.size()) != 1) {
    r.error = LastOpenSslError();
    r.signature.clear();
    return r;
  }
  // The second call sets len to the bytes actually written.
  r.signature.resize(len);
  r.ok = true;
  return r;
}

}  // namespace

SignResult SignWithPrivateKey(std::string_view key_text, std::string_view data, HashAlg alg,
                              std::string_view password) {
  SignResult r;
  // The fault point comes before the key is read, so an injected failure does not depend on a
  // valid key.
  if (CheckFault(FaultPoint::Sign)) {
    r.error = "injected signature failure";
    return r;
  }
  PkeyPtr key = LoadPrivateKey(key_text, password);
  if (!key) {
    r.error = "the private key cannot be read";
    return r;
  }
  return SignWithKey(key.get(), data, alg);
}

// Keeps the OpenSSL type inside this source file.
struct TPrivateKey::Impl {
  PkeyPtr key;
};

// Import passes only an Impl that holds a key, which is why the methods use it without a null
// check.
TPrivateKey::TPrivateKey(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, as the unique_ptr needs that to delete it.
TPrivateKey::~TPrivateKey() = default;

// Does the parsing and password work once, so that later signatures skip it. Null when the key
// cannot be read.
std::shared_ptr<const TPrivateKey> TPrivateKey::Import(std::string_view key_text, std::string_view password) {
  PkeyPtr key = LoadPrivateKey(key_text, password);
  if (!key) return nullptr;
  auto impl = std::make_unique<Impl>();
  impl->key = std::move(key);
  return std::shared_ptr<const TPrivateKey>(new TPrivateKey(std::move(impl)));
}

bool TPrivateKey::IsRsa() const { return EVP_PKEY_get_base_id(impl_->key.get()) == EVP_PKEY_RSA; }

// An RSA key is private when it has the exponent D; one imported from XML with only Modulus and
// Exponent answers false.
bool TPrivateKey::IsPrivate() const {
  BIGNUM* d = nullptr;
  const bool has = EVP_PKEY_get_bn_param(impl_->key.get(), OSSL_PKEY_PARAM_RSA_D, &d) == 1 && d != nullptr;
  // Wipes the copy of the private exponent before freeing it; a null pointer is accepted.
  BN_clear_free(d);
  ERR_clear_error();
  return has;
}

size_t TPrivateKey::SignatureSize() const {
  const int n = EVP_PKEY_get_size(impl_->key.get());
  return n > 0 ? static_cast<size_t>(n) : 0;
}

SignResult TPrivateKey::Sign(std::string_view data, HashAlg alg) const {
  if (CheckFault(FaultPoint::Sign)) {
    SignResult r;
    r.error = "injected signature failure";
    return r;
  }
  return SignWithKey(impl_->key.get(), data, alg);
}

// Writes the form KeyFromXml reads back. The result holds the private key unencrypted. A part the
// key lacks becomes an empty element, which KeyFromXml treats as absent; an unreadable or non-RSA
// key gives "".
std::string PrivateKeyToXml(std::string_view key_text, std::string_view password) {
  PkeyPtr key = LoadPrivateKey(key_text, password);
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) return "";
  const EVP_PKEY* k = key.get();
  return "<RSAKeyValue><Modulus>" + GetBnParam(k, OSSL_PKEY_PARAM_RSA_N) + "</Modulus><Exponent>" +
         GetBnParam(k, OSSL_PKEY_PARAM_RSA_E) + "</Exponent><P>" +
         GetBnParam(k, OSSL_PKEY_PARAM_RSA_FACTOR1) + "</P><Q>" +
         GetBnParam(k, OSSL_PKEY_PARAM_RSA_FACTOR2) + "</Q><DP>" +
         GetBnParam(k, OSSL_PKEY_PARAM_RSA_EXPONENT1) + "</DP><DQ>" +
         GetBnParam(k, OSSL_PKEY_PARAM_RSA_EXPONENT2) + "</DQ><InverseQ>" +
         GetBnParam(k, OSSL_PKEY_PARAM_RSA_COEFFICIENT1) + "</InverseQ><D>" +
         GetBnParam(k, OSSL_PKEY_PARAM_RSA_D) + "</D></RSAKeyValue>";
}

std::string PublicKeyXmlOfPrivateKey(std::string_view key_text, std::string_view password) {
  PkeyPtr key = LoadPrivateKey(key_text, password);
  return key ? PublicXml(key.get()) : "";
}

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// The value 0 to 63 of a Base64 letter, or -1 for anything else, "=" included.
int Sextet(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap round for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts keep bytes above 0x7F from being sign-extended into the other bits.
    unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) |
                 (static_cast<unsigned char>(bytes[i + 1]) << 8) | static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two bytes are left. "A" (0x41) gives v = 0x410000, whose first two sextets are both 16,
  // hence "QQ==".
  if (i < bytes.size()) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

// The lenient reading: characters outside the alphabet are skipped, padding and line breaks among
// them. Leftover bits that make no full byte are dropped: "QQ==" carries 12 bits, giving one byte,
// 0x41, and four unused bits. Old bits shifted out of the unsigned accumulator do no harm.
std::string Base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() * 3 / 4);
  unsigned acc = 0;
  int bits = 0;
  for (unsigned char c : text) {
    int s = Sextet(c);
    if (s < 0) continue;
    acc = (acc << 6) | static_cast<unsigned>(s);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((acc >> bits) & 0xFF);
    }
  }
  return out;
}

// Refuses what Base64Decode would skip over, so a damaged text gives nullopt instead of wrong
// bytes. An empty text is valid and gives an empty string.
std::optional<std::string> Base64DecodeStrict(std::string_view text) {
  size_t count = 0, pad = 0;
  for (unsigned char c : text) {
    // Line breaks, and the blanks an XML attribute turns them into.
    if (c == '\r' || c == '\n' || c == ' ' || c == '\t') continue;
    if (c == '=') {
      ++pad;
      continue;
    }
    if (Sextet(c) < 0 || pad > 0) return std::nullopt;
    ++count;
  }
  // Letters and padding must fill whole groups of four: "QQ==" counts 2 + 2 and passes, "QQ"
  // without its padding is refused.
  if (pad > 2 || (count + pad) % 4 != 0 || count % 4 == 1) return std::nullopt;
  return Base64Decode(text);
}

// The raw digest bytes, not hexadecimal: 20 for SHA-1, 32 for SHA-256.
std::string Digest(std::string_view data, HashAlg alg) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(data.data(), data.size(), md, &n, Md(alg), nullptr);
  return std::string(reinterpret_cast<char*>(md), n);
}

}  // namespace platform
