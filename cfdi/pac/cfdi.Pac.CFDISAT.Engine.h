// The engine of the tax authority's public CFDI status service, provider key
// "WebServSat": asks whether a stamped CFDI is in force or cancelled, and how
// far its cancellation has gone. The stamping engine makes one for each
// status query of the key, calls ConsultaComprobante and drops it.
//
// Settings ("server.ini" in request.ConfigDirectory, base/KVX.ServerIni.h):
// [PAC_WebServSat] `URL` (default: the service's public address),
// [HTTPWeb] `TimeOut` (connect and idle time-outs, default 60000 ms; a
// value that is no whole number gives the default) and `CAFile`.
//
// The expression sent is "?re=<issuer RFC>&rr=<receiver RFC>&tt=<total>&id=
// <UUID>", each value exactly as the document's text writes it (no
// unescaping, the total's decimals kept); a value the document lacks is
// "@NotFound@" (a retention document has no cfdi:Emisor).
//
// The answer: Codigo the acknowledgment's Estado, Mensaje Estado, "-" and
// EstatusCancelacion; Cancelado when Estado is "Cancelado"; EsCancelable
// when its cancellation is "En proceso", or the document is "Vigente",
// cancellable (with or without acceptance) and no request of it has ended
// (a "Solicitud rechazada" is not); TieneTimbre only when an
// Estado was read (an answer without one is no verdict). CfdiXml, PACRequest
// and PACResponse hold the captured exchange, PACUrl the address. A failed
// call (no answer, time-out, a fault, an answer that is no acknowledgment)
// answers "999" "Error Exception " and the failure's message, with the
// captured texts. Nothing raises.
//
// Thread safety: one engine per request and thread; engines share nothing.
#pragma once

#include <memory>
#include <string>

#include "cfdi/cfdi.Main.Stamping.h"
#include "platform/SoapClient.h"

namespace cfdi::pac {

class TPacCFDISATEngine {
 public:
  // Reads the time-out of "server.ini" in `config_directory` and makes the
  // capturing client.
  explicit TPacCFDISATEngine(const std::string& config_directory = "");
  ~TPacCFDISATEngine();
  TPacCFDISATEngine(const TPacCFDISATEngine&) = delete;
  TPacCFDISATEngine& operator=(const TPacCFDISATEngine&) = delete;

  // `AProdService` has no effect: there is one public service.
  void ConsultaComprobante(bool AProdService, const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer);

 private:
  std::string FPacRequest;
  std::string FPacResponse;
  std::shared_ptr<soap::THTTPRIO> FHTTPRIO;
};

// The printed expression of a stamped CFDI as the status service takes it.
std::string ConsultaExpression(const std::string& cfdi_xml);

}  // namespace cfdi::pac
