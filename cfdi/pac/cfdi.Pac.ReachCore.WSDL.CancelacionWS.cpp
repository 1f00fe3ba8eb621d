#include "cfdi/pac/cfdi.Pac.ReachCore.WSDL.CancelacionWS.h"

namespace cfdi::pac::reachcore::cancelacion {

soap::TSoapService Service(std::string_view domain) {
  std::string ns = "urn:" + std::string(domain) + ":services:api:ws:timbre-fiscal:cancelacion:2.0";
  return {ns, ns + "/ICancelacion/"};
}

void CancelacionFiscalRequest::ToSOAP(xml::TXMLNode& element) const {
  if (Folios) {
    xml::IXMLNode list = soap::AddMember(element, "Folios");
    for (const std::string& uuid : *Folios) soap::WriteText(*list, "guid", uuid);
  }
  soap::WriteText(element, "RFC", RFC);
}

xml::IXMLNode ICancelacion::Cancelar(const CancelacionFiscalRequest& request) {
  return client_->Invoke(service_, kCancelar, [&](xml::TXMLNode& e) { request.ToSOAP(e); });
}

std::shared_ptr<ICancelacion> GetICancelacion(bool use_wsdl, const std::string& address,
                                              std::shared_ptr<soap::THTTPRIO> client, std::string_view domain) {
  if (address.empty())
    throw soap::ESOAPError(soap::TSOAPFailure::Transport, "ICancelacion: no address configured");
  if (!client) client = std::make_shared<soap::THTTPRIO>();
  if (use_wsdl)
    client->SetWSDLLocation(address, "Cancelacion", "BasicHttpBinding_ICancelacion");
  else
    client->SetURL(address);
  return std::make_shared<ICancelacion>(std::move(client), Service(domain));
}

}  // namespace cfdi::pac::reachcore::cancelacion
