#include "cfdi/pac/cfdi.Pac.ExpideTuFactura.Engine.h"

#include <string>
#include <string_view>

#include "base/KVX.ServerIni.h"
#include "cfdi/KVX.XMLs.h"
#include "cfdi/pac/cfdi.Pac.ExpideTuFactura.WSDL.CancelaRetencionWS.h"
#include "cfdi/pac/cfdi.Pac.ExpideTuFactura.WSDL.CancelacionWS.h"
#include "cfdi/pac/cfdi.Pac.ExpideTuFactura.WSDL.RetencionesWS.h"
#include "cfdi/pac/cfdi.Pac.ExpideTuFactura.WSDL.TimbradoWS.h"
#include "cfdi/pac/cfdi.Pac.ProviderAccount.h"
#include "cfdi/pac/cfdi.Pac.StampFromAnswer.h"
#include "cfdi/sellado/cfdi.Sellado.GeneraSatXmlCancelacion.h"
#include "core/KVX.Text.h"
#include "platform/Crypto.h"

namespace cfdi::pac {

namespace server_ini = kvx::server_ini;

namespace {

std::string_view Key(bool production) { return production ? "xpd" : "xpdTest"; }

// What every failure text of the signed cancellation request begins with.
constexpr std::string_view kSignedErrorPrefix = "Error:";

// The provider's answer to a stamping request, read into `answer`.
void ReadStampAnswer(const xpd::timbrado::respuestaTimbrado& r, TPACRespuestaTimbrado& answer, bool retention) {
  const std::string codigo = r.codigo.value_or("");
  const std::string mensaje = r.mensaje.value_or("");
  const std::string timbre = r.timbre.value_or("");
  // "504" and "307" answer a document stamped before: with its stamp, it is
  // that stamp recovered, not a refusal.
  if (codigo == "200" || codigo == "504" || codigo == "307") {
    switch (TakeStampFromAnswer(timbre, answer, retention ? TStampRecord::Tfd10 : TStampRecord::Tfd11)) {
      case TStampInAnswer::Stamped:
        answer.Codigo = codigo;
        answer.Mensaje = mensaje;
        if (retention) answer.CfdiXml = timbre;
        return;
      case TStampInAnswer::Unreadable:
        answer.Codigo = codigo;
        return;
      case TStampInAnswer::None:
        if (codigo != "307") {
          AnswerWithoutStamp(answer, codigo, "Timbre ilegible en la respuesta del PAC: sin TimbreFiscalDigital");
          return;
        }
        break;
    }
  }
  AnswerWithoutStamp(answer, codigo,
                     codigo == "505" && mensaje.empty() ? std::string("Valor recibido ACfdiXML no correcto") : mensaje);
}

// The provider's answer to a cancellation request, read into `answer`.
void ReadCancelAnswer(const xpd::cancelacion::respuestaCancelacion& r, const std::string& signed_request,
                      TPACRespuestaTimbrado& answer) {
  const std::string codigo = r.codEstatus.value_or("");
  const std::string acuse = r.acuse.value_or("");
  answer.Codigo = codigo;
  answer.Mensaje = r.codMensaje.value_or("");
  if (codigo == "200" || codigo == "201" || codigo == "202") {
    answer.TieneTimbre = true;
    answer.Uuid = kvx::XmlTextBetween("<UUID>", "</UUID>", acuse);
    answer.FechaTimbrado = kvx::XmlAttrValueOrEmpty("Fecha", kvx::XmlTextBetween("<CancelaCFDResult", ">", acuse));
    answer.selloCFD.clear();
    answer.noCertificadoSAT.clear();
    answer.selloSAT = kvx::XmlTextBetween("<SignatureValue>", "</SignatureValue>", acuse);
    answer.CfdiXml = acuse;
    return;
  }
  answer.TieneTimbre = false;
  ClearStampFields(answer);
  answer.CfdiXml = "Error: Xml Solicitud:" + signed_request;
}

void Stamp(bool production, bool retention, const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer) {
  TPacAccount account(request, Key(production));
  const std::string_view url = retention ? server_ini::kPacRetencionesURL : server_ini::kPacTimbradoURL;
  if (!account.Read(answer, url, {url, server_ini::kPacTimbradoNamespace})) return;
  answer.TieneTimbre = false;
  try {
    auto client = account.Client();
    const std::string& ns = account.Setting(server_ini::kPacTimbradoNamespace);
    xpd::timbrado::respuestaTimbrado r;
    if (retention) {
      xpd::retenciones::timbrar message{account.User(), account.Password(), request.CfdiXml};
      r = xpd::retenciones::GetRetencionesWS(false, answer.PACUrl, client, ns)->Timbrar(message);
    } else {
      // The document as it is, its declaration included.
      xpd::timbrado::timbrar message{account.User(), account.Password(), platform::Base64Encode(request.CfdiXml)};
      r = xpd::timbrado::GetTimbrado(false, answer.PACUrl, client, ns)->Timbrar(message);
    }
    ReadStampAnswer(r, answer, retention);
  } catch (const std::exception& e) {
    // No readable answer: the provider may have stamped the document, so it
    // goes again as it is; a provider that stamped it answers with the stamp.
    AnswerException(answer, e.what());
    answer.PuedeReintentar = true;
  }
  account.Hand(answer, answer.TieneTimbre);
}

void Cancel(bool production, bool retention, const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer) {
  TPacAccount account(request, Key(production));
  const std::string_view url = retention ? server_ini::kPacCancelaRetencionURL : server_ini::kPacCancelacionURL;
  if (!account.Read(answer, url, {url, server_ini::kPacCancelacionNamespace})) return;
  answer.Cancelado = false;
  const std::string signed_request = cfdi::sellado::BuildSignedCancelacion(
      request.CertificadoPublico, request.LlavePrivadaXml, request.CfdiXml, request.ConfigDirectory);
  if (cfdi::sellado::IsSignedCancelacionKeyError(signed_request)) {
    // A key that will never sign: nothing a provider could accept. Not sent.
    AnswerWithoutStamp(answer, "998", signed_request);
    return;
  }
  if (cfdi::sellado::IsSignedCancelacionError(signed_request)) {
    // A failure of ours that may pass (a setting that could not be read, a
    // signature that failed): not sent, and no verdict. It is answered as a
    // call without an answer is, so the request goes again.
    AnswerException(answer, kvx::TrimControls(std::string_view(signed_request).substr(kSignedErrorPrefix.size())));
    return;
  }
  try {
    auto client = account.Client();
    const std::string& ns = account.Setting(server_ini::kPacCancelacionNamespace);
    xpd::cancelacion::cancelar message{account.User(), account.Password(), signed_request};
    const auto r = retention
                       ? xpd::cancelaretencion::GetCancelaRetencion(false, answer.PACUrl, client, ns)->Cancelar(message)
                       : xpd::cancelacion::GetCancelacionPruebas(false, answer.PACUrl, client, ns)->Cancelar(message);
    ReadCancelAnswer(r, signed_request, answer);
  } catch (const soap::ESOAPError& e) {
    // A fault is the provider's answer: its refusal is final. Only a call
    // that got no answer may be tried again.
    if (e.Kind() == soap::TSOAPFailure::Fault)
      AnswerFault(answer, e);
    else
      AnswerException(answer, e.what());
  } catch (const std::exception& e) {
    AnswerException(answer, e.what());
  }
  account.Hand(answer);
}

}  // namespace

void TPacXpdEngine::Solicita(bool AProdService, const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer) {
  Stamp(AProdService, false, request, answer);
}

void TPacXpdEngine::SolicitaRetencionPago(bool AProdService, const TSolicitudCrearCfdi& request,
                                          TPACRespuestaTimbrado& answer) {
  Stamp(AProdService, true, request, answer);
}

void TPacXpdEngine::Cancela(bool AProdService, const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer) {
  Cancel(AProdService, false, request, answer);
}

void TPacXpdEngine::CancelaRetencionPago(bool AProdService, const TSolicitudCrearCfdi& request,
                                         TPACRespuestaTimbrado& answer) {
  Cancel(AProdService, true, request, answer);
}

}  // namespace cfdi::pac
