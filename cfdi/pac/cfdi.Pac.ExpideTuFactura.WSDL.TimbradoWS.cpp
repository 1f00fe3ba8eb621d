/*
 * Writes the stamping request, reads the answer form shared with the retention service and binds
 * the client, all under the namespace the caller passes in.
 */
#include "cfdi/pac/cfdi.Pac.ExpideTuFactura.WSDL.TimbradoWS.h"

namespace cfdi::pac::xpd::timbrado {

// The action flag stays at its default, so the SOAPAction is the operation's name.
soap::TSoapService Service(std::string_view ns) { return {std::string(ns), ""}; }

respuestaTimbrado respuestaTimbrado::FromSOAP(const xml::IXMLNode& answer) {
  respuestaTimbrado r;
  if (!answer) return r;
  const xml::TXMLElementView ret = soap::Member(answer->View(), "return");
  r.codigo = soap::MemberText(ret, "codigo");
  r.mensaje = soap::MemberText(ret, "mensaje");
  r.timbre = soap::MemberText(ret, "timbre");
  r.uuid = soap::MemberText(ret, "uuid");
  return r;
}

void timbrar::ToSOAP(xml::TXMLNode& element) const {
  soap::WriteText(element, "usuario", usuario, false);
  soap::WriteText(element, "contrasena", contrasena, false);
  // Written as plain text because the caller has already encoded the document; WriteBase64 would
  // encode it twice.
  soap::WriteText(element, "cfdi", cfdi, false);
}

std::shared_ptr<Timbrado> GetTimbrado(bool use_wsdl, const std::string& address,
                                      std::shared_ptr<soap::THTTPRIO> client, std::string_view ns) {
  return std::make_shared<Timbrado>(
      soap::BindClient(use_wsdl, address, std::move(client), "TimbradoWSService", "TimbradoPort", "Timbrado"),
      Service(ns));
}

}  // namespace cfdi::pac::xpd::timbrado
