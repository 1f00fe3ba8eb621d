// The tax authority's cancellation request for one stamped CFDI: a
// `Cancelacion` document (issuer's RFC, date, UUID) with an enveloped XML
// digital signature made with the issuer's seal key, as the ExpideTuFactura
// provider takes it for CFDI and retention documents.
//
// The document is written as fixed text, and the two texts that are hashed
// and signed are its Canonical XML 1.0 forms written out directly: the
// `Cancelacion` element without `Signature` (DIGEST: SHA-1, Base64) and
// `SignedInfo` with the namespaces in scope at its place (SIGNATURE: RSA
// PKCS#1 v1.5 with SHA-1, Base64). Texts are hashed as their UTF-8 bytes.
// The RFC and the UUID are taken as they stand in the CFDI text, already
// escaped (an RFC with "&" reads "&amp;"), so the canonical forms hold.
//
// ISSUER and SERIAL are TCertificate509's IssuerDN and SerialNumber. The
// serial is its hexadecimal text; the tax authority's certificate serials
// are the ASCII codes of digits, so that text is digits only and still an
// integer where the schema asks for one.
//
// Thread safety: no state between calls; each call has its own certificate
// and key objects.
#pragma once

#include <string>
#include <string_view>

namespace cfdi::sellado {

// `ACertificadoBase64`: the issuer's certificate, DER in Base64.
// `ALlavePrivadaXml`: Base64 of the issuer's RSA private key in its XML key
// form. `ACfdiXml`: the stamped document. `AConfigDirectory`: the folder of
// "server.ini", whose [ZelkorZureZaz] CfdiTimeZone gives the zone of FECHA.
//
// Success: the signed document, beginning with its XML declaration.
// Failure, nothing built (a caller never sends it), one of two kinds:
//  - a key that cannot be imported (none, not RSA, or a public key alone)
//    gives "Error: Can not Import PrivateKey" followed by the reason: it
//    will never sign (IsSignedCancelacionKeyError);
//  - any other failure (the setting of FECHA's zone that cannot be read, a
//    signature that failed) gives "Error: " followed by the reason: a
//    failure of ours that may pass.
// A certificate that cannot be read leaves ISSUER and SERIAL empty; a CFDI
// without issuer or stamp leaves RFC or UUID empty: the document is still
// built and signed. Never raises.
std::string BuildSignedCancelacion(const std::string& ACertificadoBase64, const std::string& ALlavePrivadaXml,
                                   const std::string& ACfdiXml, const std::string& AConfigDirectory = "");

// The same with FECHA given ("yyyy-mm-ddThh:nn:ss").
std::string BuildSignedCancelacionOn(const std::string& ACertificadoBase64, const std::string& ALlavePrivadaXml,
                                     const std::string& ACfdiXml, std::string_view AFecha);

// Whether a result of BuildSignedCancelacion is its failure text.
bool IsSignedCancelacionError(std::string_view text);
// Whether it is the failure text of a key that cannot be imported.
bool IsSignedCancelacionKeyError(std::string_view text);

// A moment (seconds since 1970-01-01 UTC) as "yyyy-mm-ddThh:nn:ss" in the
// IANA zone `zone` (no zone suffix, no fraction); an unknown zone is read as
// "America/Mexico_City".
std::string CfdiLocalDateTime(long long unix_seconds, const std::string& zone);
// Now as CfdiLocalDateTime in the CfdiTimeZone of "server.ini" in
// `config_directory`.
std::string CfdiLocalNow(const std::string& config_directory);

}  // namespace cfdi::sellado
