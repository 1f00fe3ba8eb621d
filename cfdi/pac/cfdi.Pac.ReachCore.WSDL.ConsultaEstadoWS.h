// The ReachCore status service (IConsulta), SOAP 1.1 document/literal on
// platform/SoapClient.h: namespace and actions from the provider's domain,
// the operation table and the request the engine sends.
//
// The answer is checked by the client (ConsultaEstadoCFDIResponse) and
// handed back as its element; the engine reads the outcome from the
// captured answer text. ConsultaUUIDRelacionados,
// ConsultaUUIDRelacionadosFirmada and ConsultaPeticionesPendientes stay in
// the table without message classes: nothing in the system calls them.
//
// Thread safety: an interface and its client belong to one thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/SoapClient.h"

namespace cfdi::pac::reachcore::consulta {

// "urn:schemas.<domain>:pacservices:6.0:ConsultaSAT"; actions:
// "urn:schemas.<domain>:pacservices:6.0:" and the operation's name.
soap::TSoapService Service(std::string_view domain);

inline constexpr soap::TSoapOperation kConsultaCFDIService = {"ConsultaCFDIService", "ConsultaEstadoCFDIRequest",
                                                              "ConsultaEstadoCFDIResponse"};
inline constexpr soap::TSoapOperation kOperations[] = {
    {"ConsultaUUIDRelacionados", "ConsultaCFDIRelacionadosRequest", "ConsultaCFDIRelacionadosResponse"},
    {"ConsultaUUIDRelacionadosFirmada", "ConsultaCFDIRelacionadosRequestFirmado", "ConsultaCFDIRelacionadosResponse"},
    kConsultaCFDIService,
    {"ConsultaPeticionesPendientes", "PeticionesPendientesRequest", "PeticionesPendientesResponse"},
};

// Members qualified, in this order, only when set (the engine sends no
// TransactionProperties).
struct ConsultaEstadoCFDIRequest {
  std::optional<std::string> RfcEmisor;
  std::optional<std::string> RfcReceptor;
  std::optional<std::string> Total;
  std::optional<std::string> Uuid;
  void ToSOAP(xml::TXMLNode& element) const;
};

class IConsulta : public soap::TInvokable {
 public:
  using TInvokable::TInvokable;
  // Raises soap::ESOAPError.
  xml::IXMLNode ConsultaCFDIService(const ConsultaEstadoCFDIRequest& request) {
    return Call(kConsultaCFDIService, request);
  }
};

// Bound as GetIEmision binds (service "Consulta", port
// "BasicHttpBinding_IConsulta"); no address built in.
std::shared_ptr<IConsulta> GetIConsulta(bool use_wsdl, const std::string& address,
                                        std::shared_ptr<soap::THTTPRIO> client, std::string_view domain);

}  // namespace cfdi::pac::reachcore::consulta
