/*
 * Stamps and cancels CFDI and retention documents and queries a CFDI's status by sending an XML
 * document to a SOAP service and cutting values out of the raw answer text. Each operation hands a
 * lambda to Operate, which reads the account, runs the lambda and passes the exchange back. The
 * lambda builds the document, binds the service at answer.PACUrl and calls it through Send. It
 * then reads account.Response() instead of the method's return value, so a fault or an unexpected
 * body can still be examined.
 */
#include "cfdi/pac/cfdi.Pac.FacturadorElectronico.Engine.h"

#include <functional>

#include "base/KVX.Base64.h"
#include "base/KVX.ServerIni.h"
#include "base/KVX.Strings.h"
#include "cfdi/KVX.XMLs.h"
#include "cfdi/pac/cfdi.Pac.FacturadorElectronico.WSDL.Cancelacion2018WS.h"
#include "cfdi/pac/cfdi.Pac.FacturadorElectronico.WSDL.TimbradoWS.h"
#include "cfdi/pac/cfdi.Pac.ProviderAccount.h"
#include "cfdi/pac/cfdi.Pac.StampFromAnswer.h"
#include "cfdi/sellado/cfdi.Sellado.GeneraSatXmlCancelacion.h"
#include "core/KVX.Text.h"

namespace cfdi::pac {

namespace server_ini = kvx::server_ini;

namespace {

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
// Both queries compare the provider's result with this whole sentence, so any change to it sends
// every reply to AnswerNoStatus.
constexpr std::string_view kObtenido = "S - Comprobante obtenido satisfactoriamente.";

std::string_view Key(bool production) { return production ? "dotNET" : "dotNET01"; }

// The value of `attribute` in the start tag after the first `marker` of the
// CFDI text; "" when absent.
std::string FromCfdi(std::string_view marker, std::string_view attribute, const std::string& cfdi) {
  return kvx::XmlAttrValueOrEmpty(attribute, kvx::XmlTextBetween(marker, ">", cfdi));
}
// The UUID comes from the stamp inside the document, not from a request field, so cancellations
// and queries need the stamped CFDI.
std::string UuidOf(const std::string& cfdi) { return FromCfdi("<tfd:TimbreFiscalDigital", "uuid", cfdi); }

// The leading space lets calls be chained straight after an element name. The value is written as
// it stands, so it must already be fit for an attribute.
std::string Attr(std::string_view name, std::string_view value) {
  return " " + std::string(name) + "=\"" + std::string(value) + "\"";
}

// What a call gave: a readable answer (`no_answer` false; a fault's text in
// `fault`) or none, with the reason.
struct Sent {
  bool no_answer = false;
  std::string reason;
  std::string fault;
};

// Sorts the failures of a call into three cases. A fault keeps its text, a wrong body counts as an
// answer because callers parse the raw text themselves, and any other kind means no answer.
// Exceptions other than soap::ESOAPError pass through to Operate's handler.
Sent Send(const std::function<void()>& call) {
  Sent s;
  try {
    call();
  } catch (const soap::ESOAPError& e) {
    s.reason = e.what();
    if (e.Kind() == soap::TSOAPFailure::Fault)
      s.fault = e.FaultString;
    else if (e.Kind() != soap::TSOAPFailure::WrongBody)
      s.no_answer = true;
  }
  return s;
}

// One operation: the account read, the key named as a secret, `run` with
// the client, the failures answered, the exchange handed back blotted.
void Operate(bool production, const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer,
             std::string_view address, bool retry,
             const std::function<void(TPacAccount&, const std::shared_ptr<soap::THTTPRIO>&)>& run) {
  TPacAccount account(request, Key(production));
  if (!account.Read(answer, address, {address, server_ini::kPacNamespace})) return;
  // The key travels inside the cancellation and query documents, so it is registered as given and
  // Base64-decoded before the call; Hand can then blot either form from the exchange.
  account.AddSecret(request.LlavePrivadaXml);
  account.AddSecret(kvx::Base64ToStringUTF8(request.LlavePrivadaXml));
  try {
    run(account, account.Client());
  } catch (const std::exception& e) {
    AnswerException(answer, e.what());
    answer.PuedeReintentar = retry;
  }
  // Runs after the handler as well, so an answer filled from an exception is handed back the same
  // way.
  account.Hand(answer);
}

// No readable answer: "999" with the reason.
void AnswerNoAnswer(TPACRespuestaTimbrado& answer, const Sent& sent, bool retry) {
  AnswerException(answer, sent.reason);
  answer.PuedeReintentar = retry;
}

// For a status the operation does not accept: the code is kept, even when empty, and Mensaje is
// emptied, so a caller that has a text must set it afterwards.
void AnswerNoStatus(TPACRespuestaTimbrado& answer, std::string codigo) {
  answer.Codigo = std::move(codigo);
  answer.Mensaje.clear();
  answer.TieneTimbre = false;
  ClearStampFields(answer);
}

// A status the provider found: the document's UUID and the whole answer.
void AnswerStatusFound(TPACRespuestaTimbrado& answer, const std::string& uuid, const std::string& response) {
  // Means here that the provider knows the document, not that a new stamp was made; Codigo and
  // Mensaje are set by the caller beforehand.
  answer.TieneTimbre = true;
  answer.Uuid = uuid;
  answer.selloCFD.clear();
  answer.noCertificadoSAT.clear();
  answer.CfdiXml = response;
}

// The status texts of a query's answer. A missing tag leaves its text empty, which equals none of
// the values the queries compare it with.
struct StatusTexts {
  std::string cancellable, state, reason;
  explicit StatusTexts(std::string_view r)
      : cancellable(kvx::XmlTextBetween("<EsCancelable>", "</EsCancelable>", r)),
        state(std::string(kvx::TrimControls(kvx::XmlTextBetween("<Estado>", "</Estado>", r)))),
        reason(std::string(kvx::TrimControls(kvx::XmlTextBetween("<EstatusCancelacion>", "</EstatusCancelacion>", r)))) {
  }
};

}  // namespace

// Joins the provider's error list into one line, each entry closed by a bar: codes 10 and 20 with
// texts A and B give "|10-A|20-B|". With no entries the result is just "|".
std::string TPacFacElecEngine::MensajeError(std::string_view APacResponse) {
  const std::string errores = kvx::XmlTextBetween("<errores>", "</errores>", APacResponse);
  std::string out = "|";
  const int n = kvx::XmlTagCount("<Error", "/>", errores);
  for (int i = 0; i < n; ++i) {
    const std::string item = kvx::XmlTextBetweenNth("<Error", "/>", errores, i);
    out += kvx::XmlAttrValueOrEmpty("codigo", item) + "-" + kvx::XmlAttrValueOrEmpty("mensaje", item) + "|";
  }
  return out;
}

void TPacFacElecEngine::Solicita(bool AProdService, const TSolicitudCrearCfdi& request,
                                 TPACRespuestaTimbrado& answer) {
  Stamp(AProdService, TStampRecord::Tfd11, request, answer);
}

void TPacFacElecEngine::SolicitaRetencionPago(bool AProdService, const TSolicitudCrearCfdi& request,
                                              TPACRespuestaTimbrado& answer) {
  // Same service, settings and flow as Solicita; only the kind of stamp record looked for in the
  // answer differs.
  Stamp(AProdService, TStampRecord::Tfd10, request, answer);
}

void TPacFacElecEngine::Stamp(bool AProdService, TStampRecord record, const TSolicitudCrearCfdi& request,
                              TPACRespuestaTimbrado& answer) {
  // Cleared before the account is read, so an early return from Operate cannot leave a true value
  // the caller passed in.
  answer.TieneTimbre = false;
  // The true is the retry flag: a stamping call without an answer may be repeated, while the
  // cancellations and queries pass false.
  Operate(AProdService, request, answer, server_ini::kPacTimbradoURL, true, [&](TPacAccount& account, auto client) {
    // Exactly one declaration, whatever the document carried.
    std::string document = kvx::ReplaceAll(request.CfdiXml, kDeclaration, "");
    // Both spellings of the encoding, "UTF-8" and "utf-8", are removed before one declaration is
    // put in front; a second one inside the text would make the XML malformed.
    document = std::string(kDeclaration) +
               kvx::ReplaceAll(document, "<?xml version=\"1.0\" encoding=\"utf-8\"?>", "");
    auto service = facelec::timbrado::GetwsTimbradoSoap(false, answer.PACUrl, client,
                                                        account.Setting(server_ini::kPacNamespace));
    const Sent sent = Send([&] { service->ObtenerTimbrado({document, account.User(), account.Password()}); });
    // The captured reply is searched even when the call failed, since the check for a stamp comes
    // before the one for no_answer.
    const std::string& r = account.Response();
    // A stamp in the answer decides, whatever else it says.
    if (TakeStampFromAnswer(kvx::XmlUnescape(r), answer, record) != TStampInAnswer::None) return;
    if (sent.no_answer) return AnswerNoAnswer(answer, sent, true);
    // The fault's text is used only when the reply has no error list. With a list, or with
    // neither, MensajeError supplies the message.
    AnswerWithoutStamp(answer, "999",
                       r.find("<errores>") == std::string::npos && !sent.fault.empty() ? sent.fault : MensajeError(r));
  });
}

void TPacFacElecEngine::CancelaCfdi2018(bool AProdService, const TSolicitudCrearCfdi& request,
                                        TPACRespuestaTimbrado& answer) {
  Operate(AProdService, request, answer, server_ini::kPacCancelacionURL, false, [&](TPacAccount& account, auto client) {
    const std::string& cfdi = request.CfdiXml;
    const std::string uuid = UuidOf(cfdi);
    // The certificate and key go along as attributes, and the RFCs and total are copied from the
    // CFDI itself, so the request repeats the document's own values.
    const std::string document = std::string(kDeclaration) + "<Cancelacion" +
                                 Attr("llaveCertificado", request.LlavePrivadaXml) +
                                 Attr("certificado", request.CertificadoPublico) +
                                 Attr("rfcEmisor", FromCfdi("<cfdi:Emisor", "rfc", cfdi)) + "> <Folios><Folio" +
                                 Attr("UUID", uuid) + Attr("total", FromCfdi("<cfdi:Comprobante", "total", cfdi)) +
                                 Attr("rfcReceptor", FromCfdi("<cfdi:Receptor", "rfc", cfdi)) +
                                 "/> </Folios></Cancelacion> ";
    auto service = facelec::cancelacion::GetCancelacionSoap(false, answer.PACUrl, client,
                                                            account.Setting(server_ini::kPacNamespace));
    const Sent sent = Send([&] { service->CancelarComprobante({document, account.User(), account.Password()}); });
    // Set before the first return, so a lost answer or a refusal leaves the document marked as not
    // cancelled.
    answer.Cancelado = false;
    if (sent.no_answer) return AnswerNoAnswer(answer, sent, false);
    const std::string& r = account.Response();
    const std::string solicitud = kvx::XmlTextBetween("<Solicitud", ">", r);
    const bool valid = kvx::UpperAZ(kvx::XmlAttrValue("esValido", solicitud)) == "TRUE";
    // A valid request has its status in EstatusUUID, any other in the code of the Error element,
    // upper-cased for the tests below. So esValido "true" with 201 gives "201", while esValido
    // "false" with codigo "fet102" gives "FET102".
    const std::string status = valid ? kvx::XmlTextBetween("<EstatusUUID>", "</EstatusUUID>", r)
                                     : kvx::UpperAZ(kvx::XmlAttrValue("codigo", kvx::XmlTextBetween("<Error", "/>", r)));
    const std::string result = kvx::XmlTextBetween("<CancelarComprobanteResult>", "</CancelarComprobanteResult>", r);
    if (valid && (status == "201" || status == "202")) {
      answer.Codigo = status;
      answer.TieneTimbre = true;
      answer.Cancelado = true;
      answer.Mensaje = kvx::XmlAttrValueOrEmpty("tipoCancelacion", solicitud);
      answer.Uuid = kvx::XmlTextBetween("<UUID>", "</UUID>", r);
      answer.FechaTimbrado = kvx::XmlAttrValueOrEmpty("Fecha", kvx::XmlTextBetween("<Acuse", ">", r));
      answer.selloCFD.clear();
      answer.noCertificadoSAT.clear();
      answer.selloSAT = kvx::XmlTextBetween("<SignatureValue>", "</SignatureValue>", r);
      answer.CfdiXml = result;
    } else if (!valid && (status == "FET102" || status == "FET103")) {
      // FET102 counts as cancelled. FET103 answers TieneTimbre true but leaves Cancelado false;
      // its message is looked for in the whole Solicitud element, nested tags included, and the
      // full reply is kept in CfdiXml.
      const bool fet102 = status == "FET102";
      answer.Codigo = status;
      answer.TieneTimbre = true;
      answer.Cancelado = fet102;
      answer.Mensaje =
          fet102 ? kvx::XmlAttrValueOrEmpty("estatusCancelacion", solicitud)
                 : kvx::XmlAttrValueOrEmpty("mensaje", kvx::XmlTextBetween("<Solicitud", "</Solicitud>", r));
      answer.Uuid = uuid;
      // No date is read from the reply for these two codes, so the local time of the call is used;
      // 201 and 202 take theirs from the Acuse tag.
      answer.FechaTimbrado = cfdi::sellado::CfdiLocalNow(request.ConfigDirectory);
      answer.selloCFD.clear();
      answer.noCertificadoSAT.clear();
      answer.selloSAT.clear();
      answer.CfdiXml = fet102 ? result : r;
    } else {
      // Must come before the fault text is set, because it clears Mensaje.
      AnswerNoStatus(answer, status);
      // A fault without a status of the provider's: its text says why.
      if (!sent.fault.empty()) answer.Mensaje = sent.fault;
    }
  });
}

void TPacFacElecEngine::CancelaCfdiRetencionPago(bool AProdService, const TSolicitudCrearCfdi& request,
                                                 TPACRespuestaTimbrado& answer) {
  // Retention cancellations go to the stamping address and service, not to the cancellation
  // service the CFDI operations use.
  Operate(AProdService, request, answer, server_ini::kPacTimbradoURL, false, [&](TPacAccount& account, auto client) {
    const std::string& cfdi = request.CfdiXml;
    const std::string document =
        std::string(kDeclaration) + "<Cancelacion" + Attr("rfcEmisor", FromCfdi("><retenciones:Emisor", "RFCEmisor", cfdi)) +
        Attr("certificado", request.CertificadoPublico) + Attr("llaveCertificado", request.LlavePrivadaXml) +
        "><Folios><Folio" + Attr("UUID", UuidOf(cfdi)) + " /> </Folios></Cancelacion>";
    auto service = facelec::timbrado::GetwsTimbradoSoap(false, answer.PACUrl, client,
                                                        account.Setting(server_ini::kPacNamespace));
    const Sent sent = Send([&] { service->CancelarRetenciones({document, account.User(), account.Password()}); });
    if (sent.no_answer) return AnswerNoAnswer(answer, sent, false);
    const std::string& r = account.Response();
    // The marker is lower-case here, unlike the one in CancelaCfdi2018. A status of 1201 without
    // esValido TRUE is still a refusal, answered with Codigo "1201".
    const bool valid =
        kvx::UpperAZ(kvx::XmlAttrValue("esValido", kvx::XmlTextBetween("<solicitud", ">", r))) == "TRUE";
    const std::string status = kvx::XmlTextBetween("<EstatusUUID>", "</EstatusUUID>", r);
    if (valid && (status == "1201" || status == "1202")) {
      answer.Codigo = status;
      answer.TieneTimbre = true;
      answer.Mensaje = "CFDI Cancelado Correctamente";
      answer.Uuid = kvx::XmlTextBetween("<UUID>", "</UUID>", r);
      answer.FechaTimbrado = kvx::XmlAttrValueOrEmpty("Fecha", kvx::XmlTextBetween("<Acuse", ">", r));
      answer.selloCFD.clear();
      answer.noCertificadoSAT.clear();
      answer.selloSAT = kvx::XmlTextBetween("<SignatureValue>", "</SignatureValue>", r);
      answer.CfdiXml = r;
    } else {
      AnswerNoStatus(answer, status);
    }
  });
}

void TPacFacElecEngine::ConsultaComprobante(bool AProdService, const TSolicitudCrearCfdi& request,
                                            TPACRespuestaTimbrado& answer) {
  Operate(AProdService, request, answer, server_ini::kPacCancelacionURL, false, [&](TPacAccount& account, auto client) {
    const std::string& cfdi = request.CfdiXml;
    const std::string uuid = UuidOf(cfdi);
    const std::string document =
        std::string(kDeclaration) + "<ConsultaCfdi" + Attr("rfcEmisor", FromCfdi("<cfdi:Emisor", "rfc", cfdi)) +
        Attr("rfcReceptor", FromCfdi("<cfdi:Receptor", "rfc", cfdi)) + Attr("UUID", uuid) +
        Attr("total", FromCfdi("<cfdi:Comprobante", "total", cfdi)) + Attr("certificado", request.CertificadoPublico) +
        Attr("llaveCertificado", request.LlavePrivadaXml) + "/> ";
    auto service = facelec::cancelacion::GetCancelacionSoap(false, answer.PACUrl, client,
                                                            account.Setting(server_ini::kPacNamespace));
    const Sent sent = Send([&] { service->ConsultaComprobante({document, account.User(), account.Password()}); });
    if (sent.no_answer) return AnswerNoAnswer(answer, sent, false);
    const std::string& r = account.Response();
    const std::string result = std::string(kvx::TrimControls(kvx::XmlTextBetween("<CodigoEstatus>", "</CodigoEstatus>", r)));
    const StatusTexts s(r);
    bool matched = result == kObtenido;
    // Tested first, so a cancelled state wins over whatever the EsCancelable text says.
    if (matched && s.state == "Cancelado") {
      answer.Codigo = s.state;
      answer.Cancelado = true;
      answer.EsCancelable = true;
      answer.Mensaje = s.reason;
      answer.FechaTimbrado = cfdi::sellado::CfdiLocalNow(request.ConfigDirectory);
    } else if (matched && (s.cancellable == "Vigente" || s.cancellable == "No Cancelable" ||
                           s.cancellable == "No Encontrado")) {
      answer.Codigo = s.state;
      answer.Cancelado = false;
      answer.EsCancelable = false;
      answer.Mensaje = s.reason;
    } else if (matched && (s.cancellable == "Cancelable sin aceptación" ||
                           s.cancellable == "Cancelable con aceptación")) {
      // With acceptance the receiver still has to answer: the cancellation
      // stays possible.
      answer.Codigo = s.state;
      answer.Cancelado = false;
      answer.EsCancelable = true;
      // The wording itself becomes the message, so the caller can tell whether acceptance is
      // needed: state "Vigente" with "Cancelable con aceptación" gives Codigo "Vigente",
      // EsCancelable true and that phrase in Mensaje.
      answer.Mensaje = s.cancellable;
    } else {
      // An unknown wording is handled like a query that was not obtained, even though the
      // provider's result text matched.
      matched = false;
    }
    if (!matched) return AnswerNoStatus(answer, s.state);
    AnswerStatusFound(answer, uuid, r);
  });
}

void TPacFacElecEngine::ConsultaRelacionados(bool AProdService, const TSolicitudCrearCfdi& request,
                                             TPACRespuestaTimbrado& answer) {
  Operate(AProdService, request, answer, server_ini::kPacCancelacionURL, false, [&](TPacAccount& account, auto client) {
    const std::string& cfdi = request.CfdiXml;
    const std::string uuid = UuidOf(cfdi);
    const std::string document = std::string(kDeclaration) + "<ConsultaRelacionado" + Attr("UUID", uuid) +
                                 Attr("llaveCertificado", request.LlavePrivadaXml) +
                                 Attr("certificado", request.CertificadoPublico) +
                                 Attr("rfcEmisor", FromCfdi("<cfdi:Emisor", "rfc", cfdi)) + "/>";
    auto service = facelec::cancelacion::GetCancelacionSoap(false, answer.PACUrl, client,
                                                            account.Setting(server_ini::kPacNamespace));
    const Sent sent =
        Send([&] { service->ConsultaComprobanteRelacionados({document, account.User(), account.Password()}); });
    if (sent.no_answer) return AnswerNoAnswer(answer, sent, false);
    const std::string& r = account.Response();
    // The result text is in Resultado here but in CodigoEstatus for ConsultaComprobante; both must
    // equal kObtenido once trimmed.
    const std::string result = std::string(kvx::TrimControls(kvx::XmlTextBetween("<Resultado>", "</Resultado>", r)));
    const StatusTexts s(r);
    const bool obtained = result == kObtenido;
    // The order of the tests decides the code. A document whose state is "Vigente" and whose
    // cancellable text is "No Cancelable" answers "No Cancelable", because that test comes before
    // the one for the state; a cancelled document answers "Cancelado" in either case.
    if (obtained && s.state == "Cancelado") {
      answer.Codigo = s.state;
      answer.Mensaje = s.reason;
      answer.FechaTimbrado = cfdi::sellado::CfdiLocalNow(request.ConfigDirectory);
    } else if (obtained && s.cancellable == "No Cancelable") {
      answer.Codigo = s.cancellable;
      answer.Mensaje = s.cancellable;
    } else if (obtained && s.state == "Vigente") {
      answer.Codigo = s.state;
      answer.Mensaje = s.reason;
    } else {
      // Leaves the lambda here, since AnswerStatusFound below would otherwise set TieneTimbre true
      // for a reply that matched no case.
      return AnswerNoStatus(answer, s.state);
    }
    AnswerStatusFound(answer, uuid, r);
  });
}

}  // namespace cfdi::pac
