// The FacturadorElectronico cancellation service (CancelacionSoap): the
// stamping service's form and namespace. Every called operation takes a
// request document as `xml` and the account. ConsultaCancelacionPendientes
// and SolicitudAceptacionRechazo stay in the table without message classes:
// nothing in the system calls them.
//
// Thread safety: an interface and its client belong to one thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cfdi/pac/cfdi.Pac.FacturadorElectronico.WSDL.TimbradoWS.h"

namespace cfdi::pac::facelec::cancelacion {

inline constexpr soap::TSoapOperation kCancelarComprobante = {"CancelarComprobante", "CancelarComprobante",
                                                              "CancelarComprobanteResponse"};
inline constexpr soap::TSoapOperation kConsultaComprobante = {"ConsultaComprobante", "ConsultaComprobante",
                                                              "ConsultaComprobanteResponse"};
inline constexpr soap::TSoapOperation kConsultaComprobanteRelacionados = {
    "ConsultaComprobanteRelacionados", "ConsultaComprobanteRelacionados", "ConsultaComprobanteRelacionadosResponse"};
// The service's operations, in its order.
inline constexpr soap::TSoapOperation kOperations[] = {
    kCancelarComprobante,
    {"ConsultaCancelacionPendientes", "ConsultaCancelacionPendientes", "ConsultaCancelacionPendientesResponse"},
    kConsultaComprobante,
    kConsultaComprobanteRelacionados,
    {"SolicitudAceptacionRechazo", "SolicitudAceptacionRechazo", "SolicitudAceptacionRechazoResponse"},
};

// Members qualified, written in this order and only when set.
struct XmlRequest {
  std::optional<std::string> xml;  // the request document, as escaped text
  std::optional<std::string> usuario;
  std::optional<std::string> password;
  void ToSOAP(xml::TXMLNode& element) const;
};

class CancelacionSoap : public soap::TInvokable {
 public:
  using TInvokable::TInvokable;
  // Each raises soap::ESOAPError; the answer element is returned.
  xml::IXMLNode CancelarComprobante(const XmlRequest& request) { return Call(kCancelarComprobante, request); }
  xml::IXMLNode ConsultaComprobante(const XmlRequest& request) { return Call(kConsultaComprobante, request); }
  xml::IXMLNode ConsultaComprobanteRelacionados(const XmlRequest& request) {
    return Call(kConsultaComprobanteRelacionados, request);
  }
};

// As timbrado::GetwsTimbradoSoap; service "Cancelacion", port
// "CancelacionSoap".
std::shared_ptr<CancelacionSoap> GetCancelacionSoap(bool use_wsdl, const std::string& address,
                                                    std::shared_ptr<soap::THTTPRIO> client, std::string_view ns);

}  // namespace cfdi::pac::facelec::cancelacion
