// The FacturadorElectronico stamping service (wsTimbradoSoap), SOAP 1.1
// document/literal on platform/SoapClient.h: its operation table and the
// requests the engine sends. Members are qualified in the service's
// namespace; the SOAPAction is the namespace followed by the operation's
// name; an answer is the element "<operation>Result" holding raw XML, which
// the engine reads from the captured answer text.
//
// The namespace is the installation's setting ([PAC_dotNET]/[PAC_dotNET01]
// Namespace): no value is built into the program. cancelarComprobante and
// EnviarCancelacionPFX stay in the table without message classes: nothing
// in the system calls them.
//
// Thread safety: an interface and its client belong to one thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/SoapClient.h"

namespace cfdi::pac::facelec::timbrado {

// The service of namespace `ns`; actions: `ns` followed by the operation.
soap::TSoapService Service(std::string_view ns);

inline constexpr soap::TSoapOperation kObtenerTimbrado = {"obtenerTimbrado", "obtenerTimbrado",
                                                          "obtenerTimbradoResponse"};
inline constexpr soap::TSoapOperation kCancelarComprobanteRetenciones = {
    "CancelarComprobanteRetenciones", "CancelarComprobanteRetenciones", "CancelarComprobanteRetencionesResponse"};
// The service's operations, in its order.
inline constexpr soap::TSoapOperation kOperations[] = {
    {"cancelarComprobante", "cancelarComprobante", "cancelarComprobanteResponse"},
    kCancelarComprobanteRetenciones,
    {"EnviarCancelacionPFX", "EnviarCancelacionPFX", "EnviarCancelacionPFXResponse"},
    kObtenerTimbrado,
};

// Members qualified, written in this order and only when set.
struct obtenerTimbrado {
  std::optional<std::string> CFDIcliente;  // the CFDI text, as escaped text
  std::optional<std::string> Usuario;
  std::optional<std::string> password;
  void ToSOAP(xml::TXMLNode& element) const;
};

struct CancelarComprobanteRetenciones {
  std::optional<std::string> xmlCancelacion;
  std::optional<std::string> usuariotimbrado;
  std::optional<std::string> passwordtimbrado;
  void ToSOAP(xml::TXMLNode& element) const;
};

class wsTimbradoSoap : public soap::TInvokable {
 public:
  using TInvokable::TInvokable;
  // Each raises soap::ESOAPError; the answer element is returned.
  xml::IXMLNode ObtenerTimbrado(const obtenerTimbrado& request) { return Call(kObtenerTimbrado, request); }
  xml::IXMLNode CancelarRetenciones(const CancelarComprobanteRetenciones& request) {
    return Call(kCancelarComprobanteRetenciones, request);
  }
};

// The interface bound to `client` (a new one when null): with `use_wsdl` at
// the description `address` (service "wsTimbrado", port "wsTimbradoSoap"),
// otherwise at the address itself. No address is built in: an empty one
// raises soap::ESOAPError.
std::shared_ptr<wsTimbradoSoap> GetwsTimbradoSoap(bool use_wsdl, const std::string& address,
                                                  std::shared_ptr<soap::THTTPRIO> client, std::string_view ns);

}  // namespace cfdi::pac::facelec::timbrado
