// The ReachCore stamping service (IEmision), SOAP 1.1 document/literal on
// platform/SoapClient.h: its namespace and actions, made from the provider's
// domain ("server.ini" [PAC_reachCore] Domain), its operation table, and the
// request the stamping engine sends.
//
// The answer is checked by the client (EmitirComprobanteResponse in the
// service's namespace) and handed back as its element; the engine reads the
// outcome from the captured answer text, so no answer class is kept.
// ReporteProcesamientoDeArchivo stays in the table without message classes:
// nothing in the system calls it.
//
// Thread safety: an interface and its client belong to one thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SoapClient.h"

namespace cfdi::pac::reachcore::timbrado {

// "urn:<domain>:services:api:ws:pacservices:6.0"; actions: that, "/IEmision/"
// and the operation's name.
soap::TSoapService Service(std::string_view domain);

inline constexpr soap::TSoapOperation kEmitirComprobante = {"EmitirComprobante", "EmitirComprobanteRequest",
                                                            "EmitirComprobanteResponse"};
// The service's operations, in its order.
inline constexpr soap::TSoapOperation kOperations[] = {
    kEmitirComprobante,
    {"ReporteProcesamientoDeArchivo", "ReporteProcesamientoDeArchivoRequest", "ReporteProcesamientoDeArchivoResponse"},
};

struct TransactionProperty {
  std::optional<std::string> Key;    // attribute
  std::optional<std::string> Value;  // attribute
};

// Members qualified, written in this order and only when set.
struct EmitirComprobanteRequest {
  std::optional<std::string> Comprobante;  // the sealed document, as escaped text
  std::optional<std::string> CustomData;
  std::optional<std::vector<TransactionProperty>> TransactionProperties;  // items "TransactionProperty"
  std::optional<std::string> Domicilios;                                  // the receiver's address XML, as escaped text
  void ToSOAP(xml::TXMLNode& element) const;
};

class IEmision : public soap::TInvokable {
 public:
  using TInvokable::TInvokable;
  // Raises soap::ESOAPError.
  xml::IXMLNode EmitirComprobante(const EmitirComprobanteRequest& request) { return Call(kEmitirComprobante, request); }
};

// The interface bound to `client` (a new one when null): with `use_wsdl` at
// the description `address` (service "Emision", port
// "BasicHttpBinding_IEmision"), otherwise at the address itself. No address
// is built in: an empty one raises soap::ESOAPError.
std::shared_ptr<IEmision> GetIEmision(bool use_wsdl, const std::string& address, std::shared_ptr<soap::THTTPRIO> client,
                                      std::string_view domain);

}  // namespace cfdi::pac::reachcore::timbrado
