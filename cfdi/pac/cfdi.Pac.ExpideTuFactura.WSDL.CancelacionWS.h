// The ExpideTuFactura cancellation service (CancelacionPruebas, which serves
// both environments): one operation, cancelar, with the signed cancellation
// request as bytes (Base64 on the wire). Parameters are unqualified, the
// SOAPAction is empty, the answer is the unqualified `return` of
// cancelarResponse. The namespace is the installation's setting
// (CancelacionNamespace).
//
// Thread safety: an interface and its client belong to one thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SoapClient.h"

namespace cfdi::pac::xpd::cancelacion {

// The service of namespace `ns`; every action empty.
soap::TSoapService Service(std::string_view ns);

inline constexpr soap::TSoapOperation kCancelar = {"cancelar", "cancelar", "cancelarResponse"};
inline constexpr soap::TSoapOperation kOperations[] = {kCancelar};

// The answer of cancelar (also the retention cancellation's).
struct respuestaCancelacion {
  std::optional<std::string> acuse;
  std::optional<std::string> codEstatus;
  std::optional<std::string> codMensaje;
  std::vector<std::string> estatusUUIDs;  // Array_Of_string: repeated items
  std::vector<std::string> uuids;
  static respuestaCancelacion FromSOAP(const xml::IXMLNode& answer);
};

// Members unqualified, written in this order and only when set.
struct cancelar {
  std::optional<std::string> usuario;
  std::optional<std::string> token;
  std::optional<std::string> xmlBytes;  // bytes: the signed request's UTF-8
  void ToSOAP(xml::TXMLNode& element) const;
};

class CancelacionPruebas : public soap::TInvokable {
 public:
  using TInvokable::TInvokable;
  // Raises soap::ESOAPError.
  respuestaCancelacion Cancelar(const cancelar& request) {
    return respuestaCancelacion::FromSOAP(Call(kCancelar, request));
  }
};

// The interface bound to `client` (a new one when null): with `use_wsdl` at
// the description `address` (service "CancelacionPruebas", port
// "CancelacionPruebasPort"), otherwise at the address itself. An empty
// address raises soap::ESOAPError.
std::shared_ptr<CancelacionPruebas> GetCancelacionPruebas(bool use_wsdl, const std::string& address,
                                                          std::shared_ptr<soap::THTTPRIO> client,
                                                          std::string_view ns);

}  // namespace cfdi::pac::xpd::cancelacion
