#include "cfdi/pac/cfdi.Pac.ProviderAccount.h"

#include "base/KVX.ServerIni.h"
#include "cfdi/pac/cfdi.Pac.MultiPACEngine.h"
#include "cfdi/pac/cfdi.Pac.StampFromAnswer.h"
#include "core/KVX.Text.h"

namespace cfdi::pac {

namespace server_ini = kvx::server_ini;

namespace {
constexpr long kDefaultTimeOutMs = 60000;
const std::string kEmpty;
}  // namespace

TPacAccount::TPacAccount(const TSolicitudCrearCfdi& request, std::string_view key)
    : ini_(server_ini::ServerIniPath(request.ConfigDirectory)), key_(key) {}

bool TPacAccount::Read(TPACRespuestaTimbrado& answer, std::string_view address,
                       std::initializer_list<std::string_view> names) {
  std::vector<std::string_view> all = {server_ini::kPacUser, server_ini::kPacPassword};
  all.insert(all.end(), names);
  answer.PACUrl = server_ini::ReadPacSetting(ini_, key_, address);
  for (std::string_view name : all) {
    std::string value = server_ini::ReadPacSetting(ini_, key_, name);
    if (value.empty()) {
      AnswerWithoutStamp(answer, "998",
                         "PAC No Configurado: falta " + std::string(name) + " en [" +
                             std::string(server_ini::kSectionPacPrefix) + key_ + "] de server.ini");
      return false;
    }
    settings_.emplace_back(std::string(name), std::move(value));
    mask_.reset();
  }
  return true;
}

const std::string& TPacAccount::Setting(std::string_view name) const {
  for (const auto& [n, v] : settings_)
    if (n == name) return v;
  return kEmpty;
}

std::shared_ptr<soap::THTTPRIO> TPacAccount::Client() {
  long timeout = kDefaultTimeOutMs;
  if (auto ms = kvx::ParseWholeNumber<long>(kvx::TrimControls(server_ini::ReadHttpTimeOut(ini_))); ms && *ms > 0)
    timeout = *ms;
  auto client = std::make_shared<soap::THTTPRIO>();
  client->ConnectTimeout = timeout;
  client->IdleTimeout = timeout;
  client->CAFile = server_ini::ReadHttpCAFile(ini_);
  client->OnBeforeExecute = [this](const std::string& text) { request_ = text; };
  client->OnAfterExecute = [this](const std::string& text) { response_ = text; };
  return client;
}

std::vector<std::string> TPacAccount::Secrets() const {
  std::vector<std::string> secrets = secrets_;
  secrets.push_back(User());
  secrets.push_back(Password());
  return secrets;
}

const TSecretMask& TPacAccount::Mask() const {
  if (!mask_) mask_ = std::make_shared<const TSecretMask>(Secrets(), User(), Password());
  return *mask_;
}

std::string TPacAccount::Blot(std::string_view text) const { return Mask().Mask(text); }

void TPacAccount::Hand(TPACRespuestaTimbrado& answer, bool keep_document) const {
  const TSecretMask& mask = Mask();
  answer.PACRequest = mask.Mask(request_);
  answer.PACResponse = mask.Mask(response_);
  if (!keep_document) answer.CfdiXml = mask.Blot(answer.CfdiXml);
  answer.Mensaje = mask.Blot(answer.Mensaje);
}

void AnswerException(TPACRespuestaTimbrado& answer, std::string_view message) {
  answer.Codigo = "999";
  answer.Mensaje = "Error Exception " + std::string(message);
  answer.TieneTimbre = false;
  ClearStampFields(answer);
}

void AnswerFault(TPACRespuestaTimbrado& answer, const soap::ESOAPError& fault) {
  AnswerWithoutStamp(answer, fault.FaultCode, fault.FaultString.empty() ? std::string(fault.what()) : fault.FaultString);
}

}  // namespace cfdi::pac
