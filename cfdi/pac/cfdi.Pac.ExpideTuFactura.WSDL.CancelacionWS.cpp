/*
 * Writes the cancelar request, reads its answer and binds the client, and since the retention
 * cancellation reuses Service and both messages, a change here reaches that service too.
 */
#include "cfdi/pac/cfdi.Pac.ExpideTuFactura.WSDL.CancelacionWS.h"

namespace cfdi::pac::xpd::cancelacion {

// The third member is what sends an empty SOAPAction; the stamping service leaves it out and sends
// the operation's name.
soap::TSoapService Service(std::string_view ns) { return {std::string(ns), "", true}; }

namespace {

// Takes the text of every child element in order, whatever its name; a missing array gives an
// empty list.
std::vector<std::string> Items(xml::TXMLElementView array) {
  std::vector<std::string> out;
  if (!array) return out;
  for (xml::TXMLElementView c = array.FirstChildElement(); c; c = c.NextSiblingElement()) out.push_back(c.InnerText());
  return out;
}

}  // namespace

respuestaCancelacion respuestaCancelacion::FromSOAP(const xml::IXMLNode& answer) {
  respuestaCancelacion r;
  // A null answer leaves the texts unset and both lists empty.
  if (!answer) return r;
  const xml::TXMLElementView ret = soap::Member(answer->View(), "return");
  r.acuse = soap::MemberText(ret, "acuse");
  r.codEstatus = soap::MemberText(ret, "codEstatus");
  r.codMensaje = soap::MemberText(ret, "codMensaje");
  r.estatusUUIDs = Items(soap::Member(ret, "estatusUUIDs"));
  r.uuids = Items(soap::Member(ret, "uuids"));
  return r;
}

void cancelar::ToSOAP(xml::TXMLNode& element) const {
  soap::WriteText(element, "usuario", usuario, false);
  soap::WriteText(element, "token", token, false);
  soap::WriteBase64(element, "xmlBytes", xmlBytes, false);
}

std::shared_ptr<CancelacionPruebas> GetCancelacionPruebas(bool use_wsdl, const std::string& address,
                                                          std::shared_ptr<soap::THTTPRIO> client,
                                                          std::string_view ns) {
  return std::make_shared<CancelacionPruebas>(
      soap::BindClient(use_wsdl, address, std::move(client), "CancelacionPruebas", "CancelacionPruebasPort",
                       "CancelacionPruebas"),
      Service(ns));
}

}  // namespace cfdi::pac::xpd::cancelacion
