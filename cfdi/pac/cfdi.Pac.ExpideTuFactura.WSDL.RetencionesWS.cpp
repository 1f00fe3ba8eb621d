/*
 * Writes the retention stamping request and binds its client, taking the service description from
 * timbrado::Service, so the action is the operation's name.
 */
#include "cfdi/pac/cfdi.Pac.ExpideTuFactura.WSDL.RetencionesWS.h"

namespace cfdi::pac::xpd::retenciones {

void timbrar::ToSOAP(xml::TXMLNode& element) const {
  soap::WriteText(element, "usuario", usuario, false);
  soap::WriteText(element, "contrasena", contrasena, false);
  // Takes raw bytes and encodes them here, unlike timbrado::timbrar, whose cfdi already holds
  // Base64 text.
  soap::WriteBase64(element, "cfdi", cfdi, false);
}

std::shared_ptr<RetencionesWS> GetRetencionesWS(bool use_wsdl, const std::string& address,
                                                std::shared_ptr<soap::THTTPRIO> client, std::string_view ns) {
  return std::make_shared<RetencionesWS>(
      soap::BindClient(use_wsdl, address, std::move(client), "RetencionesWSService", "RetencionesPort",
                       "RetencionesWS"),
      timbrado::Service(ns));
}

}  // namespace cfdi::pac::xpd::retenciones
