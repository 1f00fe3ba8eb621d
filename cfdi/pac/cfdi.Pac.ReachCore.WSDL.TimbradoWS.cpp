#include "cfdi/pac/cfdi.Pac.ReachCore.WSDL.TimbradoWS.h"

namespace cfdi::pac::reachcore::timbrado {

soap::TSoapService Service(std::string_view domain) {
  std::string ns = "urn:" + std::string(domain) + ":services:api:ws:pacservices:6.0";
  return {ns, ns + "/IEmision/"};
}

void EmitirComprobanteRequest::ToSOAP(xml::TXMLNode& element) const {
  soap::WriteText(element, "Comprobante", Comprobante);
  soap::WriteText(element, "CustomData", CustomData);
  if (TransactionProperties) {
    xml::IXMLNode list = soap::AddMember(element, "TransactionProperties");
    for (const TransactionProperty& p : *TransactionProperties) {
      xml::IXMLNode item = soap::AddMember(*list, "TransactionProperty");
      soap::WriteAttribute(*item, "Key", p.Key);
      soap::WriteAttribute(*item, "Value", p.Value);
    }
  }
  soap::WriteText(element, "Domicilios", Domicilios);
}

xml::IXMLNode IEmision::EmitirComprobante(const EmitirComprobanteRequest& request) {
  return client_->Invoke(service_, kEmitirComprobante, [&](xml::TXMLNode& e) { request.ToSOAP(e); });
}

std::shared_ptr<IEmision> GetIEmision(bool use_wsdl, const std::string& address,
                                      std::shared_ptr<soap::THTTPRIO> client, std::string_view domain) {
  if (address.empty()) throw soap::ESOAPError(soap::TSOAPFailure::Transport, "IEmision: no address configured");
  if (!client) client = std::make_shared<soap::THTTPRIO>();
  if (use_wsdl)
    client->SetWSDLLocation(address, "Emision", "BasicHttpBinding_IEmision");
  else
    client->SetURL(address);
  return std::make_shared<IEmision>(std::move(client), Service(domain));
}

}  // namespace cfdi::pac::reachcore::timbrado
