// The tax authority's public CFDI status service (IConsultaCFDIService),
// SOAP 1.1 document/literal on platform/SoapClient.h, with the namespaces
// and names its published description declares: one operation, Consulta,
// whose request carries the printed expression of a stamped CFDI
// ("?re=...&rr=...&tt=...&id=...") and whose answer is the acknowledgment
// Acuse.
//
// The service carries no account: nothing secret travels.
//
// Thread safety: an interface and its client belong to one thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/SoapClient.h"

namespace cfdi::pac::sat::consulta {

// The service's namespace (the request and answer elements) and the data
// contract's (the members of the answer's ConsultaResult).
inline constexpr std::string_view kServiceNamespace = "http://tempuri.org/";
inline constexpr std::string_view kAcuseNamespace =
    "http://schemas.datacontract.org/2004/07/Sat.Cfdi.Negocio.ConsultaCfdi.Servicio";
// The public address of the service, and of its description.
inline constexpr std::string_view kDefaultAddress =
    "https://consultaqr.facturaelectronica.sat.gob.mx/ConsultaCFDIService.svc";
inline constexpr std::string_view kWsdlSuffix = "?wsdl";
inline constexpr std::string_view kServiceName = "ConsultaCFDIService";
inline constexpr std::string_view kPortName = "BasicHttpBinding_IConsultaCFDIService";

// SOAPAction: the namespace, "IConsultaCFDIService/" and the operation.
soap::TSoapService Service();

inline constexpr soap::TSoapOperation kConsulta = {"Consulta", "Consulta", "ConsultaResponse"};

// The request: one qualified text member.
struct Consulta {
  std::optional<std::string> expresionImpresa;
  void ToSOAP(xml::TXMLNode& element) const;
};

// The acknowledgment: each field set only when the answer gave it (a field
// that is set is "given").
struct Acuse {
  std::optional<std::string> CodigoEstatus;
  std::optional<std::string> EsCancelable;
  std::optional<std::string> Estado;
  std::optional<std::string> EstatusCancelacion;
  std::optional<std::string> ValidacionEFOS;
};

// The Acuse in ConsultaResult of an answer element (fields of any prefix).
Acuse ReadAcuse(const xml::IXMLNode& answer);

class IConsultaCFDIService : public soap::TInvokable {
 public:
  using TInvokable::TInvokable;
  // Raises soap::ESOAPError.
  Acuse Consulta(const std::string& expresionImpresa);
};

// The interface on `client` (a new one when null). An empty address is the
// public one (with use_wsdl its description: the address and "?wsdl"). With
// use_wsdl the client reads the description (service ConsultaCFDIService,
// port BasicHttpBinding_IConsultaCFDIService); otherwise it posts to the
// address.
std::shared_ptr<IConsultaCFDIService> GetIConsultaCFDIService(bool use_wsdl, const std::string& address,
                                                              std::shared_ptr<soap::THTTPRIO> client);

}  // namespace cfdi::pac::sat::consulta
