// The ReachCore cancellation service (ICancelacion), SOAP 1.1
// document/literal on platform/SoapClient.h: namespace and actions from the
// provider's domain, the operation table and the request the engine sends.
//
// The answer is checked by the client (CancelacionFiscalResponse) and handed
// back as its element; the engine reads the outcome from the captured
// answer text. CancelarAsync, GetTransactionStatus, GetFolioStatus and
// CancelarSolicitudFirmada stay in the table without message classes:
// nothing in the system calls them.
//
// Thread safety: an interface and its client belong to one thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/SoapClient.h"

namespace cfdi::pac::reachcore::cancelacion {

// "urn:<domain>:services:api:ws:timbre-fiscal:cancelacion:2.0"; actions:
// that, "/ICancelacion/" and the operation's name.
soap::TSoapService Service(std::string_view domain);

inline constexpr soap::TSoapOperation kCancelar = {"Cancelar", "CancelacionFiscalRequest", "CancelacionFiscalResponse"};
inline constexpr soap::TSoapOperation kOperations[] = {
    kCancelar,
    {"CancelarAsync", "CancelacionFiscalAsyncRequest", "CancelacionFiscalAsyncResponse"},
    {"GetTransactionStatus", "TransactionStatusRequest", "TransactionStatusResponse"},
    {"GetFolioStatus", "FolioStatusRequest", "FolioStatusResponse"},
    {"CancelarSolicitudFirmada", "CancelaCFD", "CancelacionFiscalResponse"},
};

// Members qualified, in this order, only when set.
struct CancelacionFiscalRequest {
  std::optional<std::vector<std::string>> Folios;  // items "guid"
  std::optional<std::string> RFC;
  void ToSOAP(xml::TXMLNode& element) const;
};

class ICancelacion : public soap::TInvokable {
 public:
  using TInvokable::TInvokable;
  // Raises soap::ESOAPError.
  xml::IXMLNode Cancelar(const CancelacionFiscalRequest& request) { return Call(kCancelar, request); }
};

// Bound as GetIEmision binds (service "Cancelacion", port
// "BasicHttpBinding_ICancelacion"); no address built in.
std::shared_ptr<ICancelacion> GetICancelacion(bool use_wsdl, const std::string& address,
                                              std::shared_ptr<soap::THTTPRIO> client, std::string_view domain);

}  // namespace cfdi::pac::reachcore::cancelacion
