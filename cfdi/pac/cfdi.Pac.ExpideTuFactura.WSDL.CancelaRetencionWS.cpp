/*
 * Binds the retention cancellation client to its SOAP port with the service description of the
 * cancellation namespace, so both cancellation services share one message form and the same empty
 * action.
 */
#include "cfdi/pac/cfdi.Pac.ExpideTuFactura.WSDL.CancelaRetencionWS.h"

namespace cfdi::pac::xpd::cancelaretencion {

std::shared_ptr<CancelaRetencion> GetCancelaRetencion(bool use_wsdl, const std::string& address,
                                                      std::shared_ptr<soap::THTTPRIO> client, std::string_view ns) {
  return std::make_shared<CancelaRetencion>(
      soap::BindClient(use_wsdl, address, std::move(client), "CancelaRetencion", "CancelaRetencionPort",
                       "CancelaRetencion"),
      cancelacion::Service(ns));
}

}  // namespace cfdi::pac::xpd::cancelaretencion
