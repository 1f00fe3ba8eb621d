// What the engines of the providers whose account is the installation's own
// (ExpideTuFactura, FacturadorElectronico) share: their settings in
// "server.ini" [PAC_<key>], their SOAP client, and the blotting of every
// secret they sent out of what they hand back.
//
// No account, address or namespace is built into the program: an operation
// whose setting is empty answers "998" naming it, and nothing is sent.
//
// Thread safety: an account belongs to one engine and thread.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cfdi/cfdi.Main.Stamping.h"
#include "platform/SoapClient.h"

namespace cfdi::pac {

class TSecretMask;

class TPacAccount {
 public:
  // Reads "server.ini" in request.ConfigDirectory.
  TPacAccount(const TSolicitudCrearCfdi& request, std::string_view key);

  // Reads the settings `names` of [PAC_<key>] (User and Password always, and
  // first); false, with the "998" answer naming the first empty one, when
  // one is not set. `address` names the setting that is the address called:
  // it goes into answer.PACUrl first.
  bool Read(TPACRespuestaTimbrado& answer, std::string_view address, std::initializer_list<std::string_view> names);
  const std::string& Setting(std::string_view name) const;
  const std::string& User() const { return Setting("User"); }
  const std::string& Password() const { return Setting("Password"); }

  // A client with the [HTTPWeb] time-outs (TimeOut, default 60000 ms) and
  // trust (CAFile) whose capture hooks fill Request() and Response().
  std::shared_ptr<soap::THTTPRIO> Client();
  const std::string& Request() const { return request_; }
  const std::string& Response() const { return response_; }

  // A further secret that the engine sent (a private key, in the forms it
  // travelled in).
  void AddSecret(std::string secret) {
    secrets_.push_back(std::move(secret));
    mask_.reset();
  }
  // Every secret sent, in every form, and every credential by its name,
  // replaced by "*****" (MaskSecrets).
  std::string Blot(std::string_view text) const;
  // PACRequest and PACResponse from the captures, blotted; every form of
  // every secret sent blotted out of CfdiXml (unless `keep_document`: a
  // stamped document as the provider sealed it, which nothing of ours is
  // in) and Mensaje.
  void Hand(TPACRespuestaTimbrado& answer, bool keep_document = false) const;

 private:
  std::vector<std::string> Secrets() const;
  // Every form of every secret, worked out when first needed (and again
  // after a secret or a setting is added).
  const TSecretMask& Mask() const;

  std::string ini_;
  std::string key_;
  std::vector<std::pair<std::string, std::string>> settings_;
  std::vector<std::string> secrets_;
  std::string request_, response_;
  mutable std::shared_ptr<const TSecretMask> mask_;
};

// A failure outside the provider's answers: "999", "Error Exception " and
// the message; no stamp.
void AnswerException(TPACRespuestaTimbrado& answer, std::string_view message);

// A SOAP fault: the provider answered, and what it answered is a refusal,
// never a failure to be tried again. Codigo the fault's code, Mensaje its
// text (the failure's message when the fault has none); no stamp,
// PuedeReintentar false.
void AnswerFault(TPACRespuestaTimbrado& answer, const soap::ESOAPError& fault);

}  // namespace cfdi::pac
