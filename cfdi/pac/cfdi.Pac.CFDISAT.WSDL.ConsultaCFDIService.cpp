/*
 * Client side of the status query: the request writes its single member into the SOAP body, the
 * inherited Call sends it, and ReadAcuse picks the acknowledgment out of the answer.
 * GetIConsultaCFDIService binds a client to an address and returns the object to call.
 */
#include "cfdi/pac/cfdi.Pac.CFDISAT.WSDL.ConsultaCFDIService.h"

namespace cfdi::pac::sat::consulta {

soap::TSoapService Service() {
  // The namespace already ends in a slash, so the interface name follows it directly.
  return {std::string(kServiceNamespace), std::string(kServiceNamespace) + "IConsultaCFDIService/"};
}

void Consulta::ToSOAP(xml::TXMLNode& element) const { soap::WriteText(element, "expresionImpresa", expresionImpresa); }

Acuse ReadAcuse(const xml::IXMLNode& answer) {
  Acuse a;
  const xml::TXMLElementView result = soap::Member(answer->View(), "ConsultaResult");
  // Without a result element every field stays unset and nothing is raised; the engine then sees
  // an empty state and gives no verdict.
  if (!result) return a;
  a.CodigoEstatus = soap::MemberText(result, "CodigoEstatus");
  a.EsCancelable = soap::MemberText(result, "EsCancelable");
  a.Estado = soap::MemberText(result, "Estado");
  a.EstatusCancelacion = soap::MemberText(result, "EstatusCancelacion");
  a.ValidacionEFOS = soap::MemberText(result, "ValidacionEFOS");
  return a;
}

Acuse IConsultaCFDIService::Consulta(const std::string& expresionImpresa) {
  // The struct needs its namespace here, because inside the class the plain name means this
  // method.
  return ReadAcuse(Call(kConsulta, consulta::Consulta{expresionImpresa}));
}

std::shared_ptr<IConsultaCFDIService> GetIConsultaCFDIService(bool use_wsdl, const std::string& address,
                                                              std::shared_ptr<soap::THTTPRIO> client) {
  std::string where = address;
  // The description suffix goes only onto the default address; a given address is used as it
  // stands, even with `use_wsdl`.
  if (where.empty()) where = std::string(kDefaultAddress) + (use_wsdl ? std::string(kWsdlSuffix) : std::string());
  return std::make_shared<IConsultaCFDIService>(
      soap::BindClient(use_wsdl, where, std::move(client), kServiceName, kPortName, "IConsultaCFDIService"),
      Service());
}

}  // namespace cfdi::pac::sat::consulta
