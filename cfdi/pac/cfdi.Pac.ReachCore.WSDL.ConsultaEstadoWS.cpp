#include "cfdi/pac/cfdi.Pac.ReachCore.WSDL.ConsultaEstadoWS.h"

namespace cfdi::pac::reachcore::consulta {

soap::TSoapService Service(std::string_view domain) {
  const std::string base = "urn:schemas." + std::string(domain) + ":pacservices:6.0:";
  return {base + "ConsultaSAT", base};
}

void ConsultaEstadoCFDIRequest::ToSOAP(xml::TXMLNode& element) const {
  soap::WriteText(element, "RfcEmisor", RfcEmisor);
  soap::WriteText(element, "RfcReceptor", RfcReceptor);
  soap::WriteText(element, "Total", Total);
  soap::WriteText(element, "Uuid", Uuid);
}

xml::IXMLNode IConsulta::ConsultaCFDIService(const ConsultaEstadoCFDIRequest& request) {
  return client_->Invoke(service_, kConsultaCFDIService, [&](xml::TXMLNode& e) { request.ToSOAP(e); });
}

std::shared_ptr<IConsulta> GetIConsulta(bool use_wsdl, const std::string& address,
                                        std::shared_ptr<soap::THTTPRIO> client, std::string_view domain) {
  if (address.empty()) throw soap::ESOAPError(soap::TSOAPFailure::Transport, "IConsulta: no address configured");
  if (!client) client = std::make_shared<soap::THTTPRIO>();
  if (use_wsdl)
    client->SetWSDLLocation(address, "Consulta", "BasicHttpBinding_IConsulta");
  else
    client->SetURL(address);
  return std::make_shared<IConsulta>(std::move(client), Service(domain));
}

}  // namespace cfdi::pac::reachcore::consulta
