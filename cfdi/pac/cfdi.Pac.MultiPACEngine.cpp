#include "cfdi/pac/cfdi.Pac.MultiPACEngine.h"

#include <array>
#include <cctype>

#include "cfdi/cfdi.Main.CfdiText.h"
#include "cfdi/pac/cfdi.Pac.TimbreFiscalDigital.h"
#include "cfdi/pac/cfdi.pac.Mvx.Engine.h"
#include "core/KVX.Text.h"

namespace cfdi::pac {

const TMultiPACEngine GMultiPACEngine;

namespace {

enum Operation {
  kTimbrado,
  kTimbradoRetencion,
  kCancelacion,
  kCancelacionRetencion,
  kConsultaComprobante,
  kConsultaRelacionados,
  kOperationCount
};

using ProviderCall = void (*)(const TSolicitudCrearCfdi&, TPACRespuestaTimbrado&);

void MvxSolicita(const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer) {
  GPacMvxEngine.Solicita(false, request, answer);
}
void MvxSolicitaCancelacion(const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer) {
  GPacMvxEngine.SolicitaCancelacion(false, request, answer);
}

struct ProviderRow {
  std::string_view key;
  std::array<ProviderCall, kOperationCount> calls;  // nullptr: "998"
};

// Keys x operations. A provider's row is listed here once its engine is part
// of the program; every other key answers "998" for every operation.
// The test key answers the retention cancellation and the status query with
// its stamping answer.
const ProviderRow kProviders[] = {
    {"MvxTest",
     {&MvxSolicita, &MvxSolicita, &MvxSolicitaCancelacion, &MvxSolicita, &MvxSolicita, nullptr}},
};

ProviderCall FindCall(std::string_view key, Operation op) {
  for (const auto& row : kProviders)
    if (row.key == key) return row.calls[op];
  return nullptr;
}

void AnswerNoProvider(TPACRespuestaTimbrado& answer) {
  answer.Codigo = "998";
  answer.Mensaje = "PAC No Existe";
  answer.TieneTimbre = false;
  answer.PuedeReintentar = false;
  answer.TFDVersion.clear();
  answer.Uuid.clear();
  answer.FechaTimbrado.clear();
  answer.RfcProvCertif.clear();
  answer.Leyenda.clear();
  answer.selloCFD.clear();
  answer.noCertificadoSAT.clear();
  answer.selloSAT.clear();
  answer.CfdiXml.clear();
  answer.PACRequest.clear();
  answer.PACResponse.clear();
}

void Dispatch(Operation op, const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer) {
  if (ProviderCall call = FindCall(request.Pac, op))
    call(request, answer);
  else
    AnswerNoProvider(answer);
}

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// Local names (lower case) of the elements that carry a credential in the
// providers' messages: account user and password, tokens, API keys, private
// keys and the passwords of certificates and keys.
bool IsCredentialName(std::string_view local_lower) {
  static constexpr std::string_view kNames[] = {
      "password",       "contrasena",          "contraseña",         "passwd",
      "pwd",            "usuario",             "user",               "username",
      "userid",         "token",               "accesstoken",        "authtoken",
      "apikey",         "api_key",             "privatekey",         "llaveprivada",
      "llave",          "key",                 "keypassword",        "passwordllave",
      "certpassword",   "certificatepassword", "passwordcertificado", "contrasenacertificado",
      "pfxpassword",    "contrasenallave",     "clave",              "secret",
  };
  for (std::string_view name : kNames)
    if (name == local_lower) return true;
  return false;
}

}  // namespace

std::string MaskPacCredentials(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    size_t lt = text.find('<', pos);
    if (lt == std::string_view::npos) break;
    size_t name_start = lt + 1;
    if (name_start >= text.size() || text[name_start] == '/' || text[name_start] == '?' ||
        text[name_start] == '!') {
      out.append(text.substr(pos, name_start - pos));
      pos = name_start;
      continue;
    }
    size_t name_end = name_start;
    while (name_end < text.size() && !std::isspace(static_cast<unsigned char>(text[name_end])) &&
           text[name_end] != '>' && text[name_end] != '/')
      ++name_end;
    size_t gt = text.find('>', name_end);
    if (gt == std::string_view::npos) break;
    const std::string_view qname = text.substr(name_start, name_end - name_start);
    const size_t colon = qname.find(':');
    const std::string_view local = colon == std::string_view::npos ? qname : qname.substr(colon + 1);
    const bool self_closing = text[gt - 1] == '/';
    out.append(text.substr(pos, gt + 1 - pos));
    pos = gt + 1;
    if (self_closing || !IsCredentialName(kvx::LowerAZ(local))) continue;
    // The element's whole contents, up to its own end tag, are masked.
    const std::string end_tag = "</" + std::string(qname);
    size_t close = pos;
    for (;;) {
      close = text.find(end_tag, close);
      if (close == std::string_view::npos) break;
      size_t after = close + end_tag.size();
      while (after < text.size() && std::isspace(static_cast<unsigned char>(text[after]))) ++after;
      if (after < text.size() && text[after] == '>') break;
      close += end_tag.size();
    }
    if (close == std::string_view::npos) {
      // An element left open: nothing after its start tag is kept.
      if (pos < text.size()) out += "*****";
      return out;
    }
    if (close > pos) out += "*****";
    pos = close;
  }
  out.append(text.substr(pos));
  return out;
}

std::string TMultiPACEngine::MaskPacCredentials(std::string_view text) { return pac::MaskPacCredentials(text); }

void TMultiPACEngine::SolicitaTimbrado(const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer) const {
  Dispatch(kTimbrado, request, answer);
  if (CfdiVersionOf(request.CfdiXml) == "3.3" && answer.CfdiXml.empty() && answer.TieneTimbre)
    answer.CfdiXml = std::string(kDeclaration) + InsertTimbreFiscalDigital11(request.CfdiXml, answer);
  if (answer.CfdiXml.empty() && !answer.TieneTimbre)
    answer.CfdiXml = std::string(kDeclaration) + request.CfdiXml;
  answer.PACRequest = pac::MaskPacCredentials(answer.PACRequest);
}

void TMultiPACEngine::SolicitaTimbradoRetencionPago(const TSolicitudCrearCfdi& request,
                                                    TPACRespuestaTimbrado& answer) const {
  Dispatch(kTimbradoRetencion, request, answer);
  if (answer.CfdiXml.empty() && answer.TieneTimbre)
    answer.CfdiXml = InsertTimbreFiscalDigital10Retenciones(request.CfdiXml, answer);
  if (answer.CfdiXml.empty() && !answer.TieneTimbre) answer.CfdiXml = request.CfdiXml;
  answer.PACRequest = pac::MaskPacCredentials(answer.PACRequest);
}

void TMultiPACEngine::SolicitaCancelacion(const TSolicitudCrearCfdi& request,
                                          TPACRespuestaTimbrado& answer) const {
  Dispatch(kCancelacion, request, answer);
  answer.PACRequest = pac::MaskPacCredentials(answer.PACRequest);
}

void TMultiPACEngine::SolicitaCancelacionRetencionPago(const TSolicitudCrearCfdi& request,
                                                       TPACRespuestaTimbrado& answer) const {
  Dispatch(kCancelacionRetencion, request, answer);
  answer.PACRequest = pac::MaskPacCredentials(answer.PACRequest);
}

void TMultiPACEngine::ConsultaComprobante(const TSolicitudCrearCfdi& request,
                                          TPACRespuestaTimbrado& answer) const {
  Dispatch(kConsultaComprobante, request, answer);
  answer.PACRequest = pac::MaskPacCredentials(answer.PACRequest);
}

void TMultiPACEngine::ConsultaRelacionados(const TSolicitudCrearCfdi& request,
                                           TPACRespuestaTimbrado& answer) const {
  Dispatch(kConsultaRelacionados, request, answer);
  answer.PACRequest = pac::MaskPacCredentials(answer.PACRequest);
}

}  // namespace cfdi::pac
