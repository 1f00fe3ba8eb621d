// The one entry point through which the system stamps, cancels and queries
// electronic documents. A caller fills a TSolicitudCrearCfdi whose Pac names
// the provider key, creates an empty TPACRespuestaTimbrado and calls one
// operation of GMultiPACEngine; the answer is the only result.
//
// Provider keys are compared exactly, case and all. A key without an engine
// for the operation answers Codigo "998", Mensaje "PAC No Existe" (never
// retried); no web service is called. Provider codes and messages pass
// through unchanged; the engine writes no log and never raises for a
// provider's refusal.
//
// SolicitaCancelacion, ConsultaComprobante and ConsultaRelacionados never
// raise: a failure that a provider engine lets out (a settings file it
// cannot read) is a failure of ours that may pass, no verdict, and is
// answered as a call without an answer is: "999" "Error Exception
// <reason>", TieneTimbre, Cancelado and EsCancelable false, so that the
// caller asks again. A database's failure (dac::EDatabaseError) is let
// through: it is the caller's.
//
// Thread safety: stateless; every worker thread calls the one instance at
// the same time without a lock. Each call works only on the records it is
// given and on a provider engine created for that call (the test provider
// is one stateless object for the whole program).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "cfdi/cfdi.Main.Stamping.h"

namespace cfdi::pac {

class TMultiPACEngine {
 public:
  // Stamp a sealed CFDI 3.3 (request.CfdiXml). When the provider answers
  // with the stamp's values only, the answer's CfdiXml becomes the XML
  // declaration and the document with its TimbreFiscalDigital 1.1 record;
  // an unstamped answer carries the declaration and the document as sent.
  void SolicitaTimbrado(const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer) const;
  // Stamp a sealed Retenciones 1.0 document (record 1.0, no declaration).
  void SolicitaTimbradoRetencionPago(const TSolicitudCrearCfdi& request,
                                     TPACRespuestaTimbrado& answer) const;
  void SolicitaCancelacion(const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer) const;
  void SolicitaCancelacionRetencionPago(const TSolicitudCrearCfdi& request,
                                        TPACRespuestaTimbrado& answer) const;
  void ConsultaComprobante(const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer) const;
  void ConsultaRelacionados(const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer) const;

  // Every operation passes the recorded request (answer.PACRequest) through
  // MaskPacCredentials before it returns.
  static std::string MaskPacCredentials(std::string_view text);
};

// Whether `key` answers ConsultaComprobante with an engine of its own
// (otherwise the query answers "998" "PAC No Existe").
bool ServesStatusQuery(std::string_view key);
// Whether the status query of `key` sends the issuer's certificate and key
// (FacturadorElectronico's does; the others send none).
bool StatusQuerySendsCertificate(std::string_view key);

// The program's one stamping engine.
extern const TMultiPACEngine GMultiPACEngine;

// The recorded text of a provider exchange with every credential replaced by
// "*****": the whole contents of an element, the value of an attribute, of a
// JSON member and of a URL query parameter whose (local) name, in any letter
// case, names a user, password, token, API key, private key or certificate
// password, and the value of an HTTP Authorization header. Everything else
// stays as it was. Callers mask before a text is stored, logged, posted or
// mailed.
std::string MaskPacCredentials(std::string_view text);

// The forms in which `secret` can stand in an exchange: as it is,
// URL-encoded (upper and lower case hexadecimal, a blank as "+" or "%20",
// with and without the marks some encoders leave), XML-escaped (all five
// marks, or only "&", "<", ">", with named or numbered references),
// JSON-escaped and Base64. No duplicates; none when `secret` is empty.
std::vector<std::string> SecretForms(std::string_view secret);

// The one rule for blotting a secret out wherever it stands: it must be at
// least kShortestLiteralSecret characters long. A shorter one (a user or a
// password of one or two characters) would blot out ordinary text ("de",
// "at"): it is masked only where its name says what it is (the provider
// exchange's named elements, attributes, members and parameters).
inline constexpr size_t kShortestLiteralSecret = 3;
bool IsLiteralSecret(std::string_view secret);

// MaskPacCredentials, then every form (SecretForms) of each secret of
// `secrets` that IsLiteralSecret, and the Base64 of "user:password" (HTTP
// basic authentication), replaced by "*****".
std::string MaskSecrets(std::string_view text, const std::vector<std::string>& secrets, std::string_view user,
                        std::string_view password);
// The same without MaskPacCredentials: only the secrets' forms, for texts
// whose elements and attributes are a document's own (an acknowledgment, a
// provider's message), where a name like "Clave" is no credential.
std::string BlotSecrets(std::string_view text, const std::vector<std::string>& secrets, std::string_view user,
                        std::string_view password);

// BlotSecrets and MaskSecrets with the forms of the secrets worked out once,
// for a caller that masks many texts with the same secrets (an emission run
// of one company's documents): each answers what the function of its name
// answers for the same arguments.
class TSecretMask {
 public:
  TSecretMask(const std::vector<std::string>& secrets, std::string_view user, std::string_view password);
  std::string Blot(std::string_view text) const;
  std::string Mask(std::string_view text) const;

 private:
  std::vector<std::string> forms_;  // the longest first
};

// Whether `url` carries a credential: a user or password before its host
// ("https://user:pass@host/"), or a query parameter that names one (as
// MaskPacCredentials reads names). A provider's address must never carry
// one: addresses are logged and stored as they are.
bool UrlCarriesCredentials(std::string_view url);

}  // namespace cfdi::pac
