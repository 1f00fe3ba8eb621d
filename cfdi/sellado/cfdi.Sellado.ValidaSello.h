// Checks an RSA seal (PKCS#1 v1.5, Base64) over an original string (its UTF-8
// bytes) with the public key of a certificate given in Base64 (DER).
//
// Answers "OK SHA-1" (kSelloValido) for every valid seal, whatever hash was
// named: callers compare the whole answer with that text. Otherwise, for the first step that
// fails: "Error: Carga Cert Base64", "Error: Import Public Key" or
// "Error: Sellado Inválido". Never raises for bad input.
//
// Thread safety: each call has its own objects.
#pragma once

#include <string>
#include <string_view>

namespace cfdi::sellado {

// VerifySello's whole answer for a valid seal.
inline constexpr std::string_view kSelloValido = "OK SHA-1";

std::string VerifySello(const std::string& certificate, const std::string& seal,
                        const std::string& original_string, const std::string& hash_name);

}  // namespace cfdi::sellado
