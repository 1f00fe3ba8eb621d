// The ExpideTuFactura provider engine: stamps CFDI 3.3 and retention
// documents and cancels either kind at the provider's four SOAP services
// (the WSDL units beside it). The stamping engine makes one for each request
// of the keys "xpd" (production) and "xpdTest" (test), calls one operation
// and drops it.
//
// Settings ("server.ini" in request.ConfigDirectory, [PAC_xpd] /
// [PAC_xpdTest], no defaults; cfdi.Pac.ProviderAccount.h): User and Password
// (the installation's account at the provider; the request's User and
// Password are not used), TimbradoURL, RetencionesURL, CancelacionURL,
// CancelaRetencionURL (whole addresses; the provider's retention and test
// cancellation services are plain http), TimbradoNamespace,
// CancelacionNamespace; [HTTPWeb] TimeOut and CAFile. An unset setting
// answers "998" naming it, nothing sent.
//
// Outcomes:
//  - Solicita / SolicitaRetencionPago: "200", "504" (stamped before) and
//    "307" (previously stamped) whose `timbre` holds the stamp are stamped:
//    the stamp is read whole or not at all (cfdi.Pac.StampFromAnswer.h), so
//    a stamp that cannot be read is no stamp, is never sent again, and no
//    "@NotFound@" value is stored. The provider's code and message stay in
//    Codigo and Mensaje. A retention stamp answers the stamped document as
//    the provider returned it. Any other code is a refusal ("505" without a
//    message: "Valor recibido ACfdiXML no correcto"). No readable answer:
//    "999" "Error Exception <reason>" with PuedeReintentar true.
//  - Cancela / CancelaRetencionPago: the signed cancellation request
//    (cfdi.Sellado.GeneraSatXmlCancelacion.h). One that could not be built
//    is not sent: a key that cannot be imported answers "998" with its text
//    ("Error: Can not Import PrivateKey ..."); any other failure of its
//    building (a setting that could not be read, a signature that failed)
//    may pass and answers "999" "Error Exception <reason>", as a call
//    without an answer does. "200", "201", "202" accepted
//    (TieneTimbre true, UUID, date and SAT seal from the acknowledgment,
//    Cancelado left false: the status poll decides); otherwise the refusal
//    with "Error: Xml Solicitud:" and the request in CfdiXml. A SOAP fault
//    is a refusal too: Codigo the fault's code, Mensaje its text. No
//    readable answer: "999" "Error Exception <reason>" (the caller may ask
//    again; the engine does not).
//
// PACRequest and PACResponse carry the captured exchange; the account, in
// every form, is blotted out of them, of CfdiXml and of Mensaje. No
// operation raises.
//
// Thread safety: one engine per request and thread; engines share nothing.
#pragma once

#include "cfdi/cfdi.Main.Stamping.h"

namespace cfdi::pac {

class TPacXpdEngine {
 public:
  TPacXpdEngine() = default;
  TPacXpdEngine(const TPacXpdEngine&) = delete;
  TPacXpdEngine& operator=(const TPacXpdEngine&) = delete;

  void Solicita(bool AProdService, const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer);
  void SolicitaRetencionPago(bool AProdService, const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer);
  void Cancela(bool AProdService, const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer);
  void CancelaRetencionPago(bool AProdService, const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer);
};

}  // namespace cfdi::pac
