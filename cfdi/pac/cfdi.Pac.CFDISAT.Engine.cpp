/*
 * Queries the status of one document and turns the acknowledgment into the common answer
 * structure. The constructor prepares a SOAP client whose hooks copy the texts sent and received
 * into the engine; ConsultaComprobante then builds the expression from the document's text, makes
 * the call and maps the result. Failures of the call become an answer, not an exception.
 */
#include "cfdi/pac/cfdi.Pac.CFDISAT.Engine.h"

#include "base/KVX.ServerIni.h"
#include "base/KVX.Strings.h"
#include "cfdi/KVX.XMLs.h"
#include "cfdi/pac/cfdi.Pac.CFDISAT.WSDL.ConsultaCFDIService.h"
#include "cfdi/pac/cfdi.Pac.StampFromAnswer.h"
#include "core/KVX.Text.h"

namespace cfdi::pac {

namespace server_ini = kvx::server_ini;

namespace {

constexpr std::string_view kKey = "WebServSat";
constexpr long kDefaultTimeOutMs = 60000;

// An absent field and a blank one both become "", so the tests on the acknowledgment need only
// empty().
std::string Trimmed(const std::optional<std::string>& value) {
  return value ? std::string(kvx::TrimControls(*value)) : std::string();
}

}  // namespace

// Each attribute is looked up inside its own element's opening tag, so the issuer's and the
// receiver's `rfc` cannot be confused.
std::string ConsultaExpression(const std::string& cfdi_xml) {
  const std::string emisor = kvx::XmlAttrValue("rfc", kvx::XmlTextBetween("<cfdi:Emisor", ">", cfdi_xml));
  const std::string receptor = kvx::XmlAttrValue("rfc", kvx::XmlTextBetween("<cfdi:Receptor", ">", cfdi_xml));
  const std::string uuid = kvx::XmlAttrValue("uuid", kvx::XmlTextBetween("<tfd:TimbreFiscalDigital", ">", cfdi_xml));
  const std::string total = kvx::XmlAttrValue("total", kvx::XmlTextBetween("<cfdi:Comprobante", ">", cfdi_xml));
  return "?re=" + emisor + "&rr=" + receptor + "&tt=" + total + "&id=" + uuid;
}

TPacCFDISATEngine::TPacCFDISATEngine(const std::string& config_directory) {
  const std::string ini = server_ini::ServerIniPath(config_directory);
  long timeout = kDefaultTimeOutMs;
  try {
    // " 15000 " gives 15000; "0", "-5" and "abc" leave the default of 60000.
    if (auto ms = kvx::ParseWholeNumber<long>(kvx::TrimControls(server_ini::ReadHttpTimeOut(ini))); ms && *ms > 0)
      timeout = *ms;
  } catch (const std::exception&) {
    // An unreadable file gives the default, as a missing one does.
  }
  FHTTPRIO = std::make_shared<soap::THTTPRIO>();
  FHTTPRIO->ConnectTimeout = timeout;
  FHTTPRIO->IdleTimeout = timeout;
  // Tried apart from the time-out, so a failure here keeps the time-out already set.
  try {
    FHTTPRIO->CAFile = server_ini::ReadHttpCAFile(ini);
  } catch (const std::exception&) {
  }
  // Both hooks hold `this`, so the client must not make calls after the engine is gone, and a
  // copied engine would write into the first one; copying is deleted.
  FHTTPRIO->OnBeforeExecute = [this](const std::string& text) { FPacRequest = text; };
  FHTTPRIO->OnAfterExecute = [this](const std::string& text) { FPacResponse = text; };
}

TPacCFDISATEngine::~TPacCFDISATEngine() = default;

void TPacCFDISATEngine::ConsultaComprobante(bool, const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer) {
  const std::string uuid =
      kvx::XmlAttrValue("uuid", kvx::XmlTextBetween("<tfd:TimbreFiscalDigital", ">", request.CfdiXml));
  answer.Cancelado = false;
  answer.EsCancelable = false;
  try {
    answer.PACUrl = server_ini::ReadPacSetting(server_ini::ServerIniPath(request.ConfigDirectory), kKey,
                                               server_ini::kPacURL);
    if (answer.PACUrl.empty()) answer.PACUrl = std::string(sat::consulta::kDefaultAddress);
    auto service = sat::consulta::GetIConsultaCFDIService(false, answer.PACUrl, FHTTPRIO);
    const sat::consulta::Acuse acuse = service->Consulta(ConsultaExpression(request.CfdiXml));
    const std::string estado = Trimmed(acuse.Estado);
    const std::string estatus = Trimmed(acuse.EstatusCancelacion);
    const std::string cancelable = Trimmed(acuse.EsCancelable);
    // Comes before the fields below are filled, so that clearing cannot wipe them.
    ClearStampFields(answer);
    answer.Codigo = estado;
    // The dash is there even without a cancellation status: "Vigente" alone gives "Vigente-".
    answer.Mensaje = estado + "-" + estatus;
    // Only an acknowledgment that says what the document is, is a verdict.
    answer.TieneTimbre = !estado.empty();
    // States are compared exactly, case included. "Vigente" with "Cancelable sin aceptación" and
    // no cancellation status is cancellable; "No cancelable" fails the prefix test.
    answer.Cancelado = estado == "Cancelado";
    // Cancellable: in process, or in force and cancellable with no request
    // ended (a refused request leaves the document in force).
    answer.EsCancelable =
        estatus == "En proceso" || (estado == "Vigente" && cancelable.starts_with("Cancelable") && estatus.empty());
    answer.Uuid = uuid;
    answer.CfdiXml = FPacResponse;
  } catch (const std::exception& e) {
    // The verdict fields are set again because the exception may come after some of them were
    // filled.
    answer.Codigo = "999";
    answer.Mensaje = std::string("Error Exception ") + e.what();
    answer.TieneTimbre = false;
    answer.Cancelado = false;
    answer.EsCancelable = false;
    ClearStampFields(answer);
  }
  // Outside the try, so a failed call also reports what was exchanged; both are empty if this
  // engine failed before sending anything.
  answer.PACRequest = FPacRequest;
  answer.PACResponse = FPacResponse;
}

}  // namespace cfdi::pac
