// The ExpideTuFactura retention stamping service (Retenciones): the stamping
// service's form and namespace (TimbradoNamespace) with the document sent
// as bytes (Base64 on the wire). Its answer is the stamping service's
// respuestaTimbrado. getPDF, sendMail and isTimbrado stay in the table
// without message classes: nothing in the system calls them.
//
// Thread safety: an interface and its client belong to one thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "cfdi/pac/cfdi.Pac.ExpideTuFactura.WSDL.TimbradoWS.h"

namespace cfdi::pac::xpd::retenciones {

using timbrado::respuestaTimbrado;

inline constexpr soap::TSoapOperation kTimbrar = timbrado::kTimbrar;
inline constexpr soap::TSoapOperation kOperations[] = {
    kTimbrar,
    {"getPDF", "getPDF", "getPDFResponse"},
    {"sendMail", "sendMail", "sendMailResponse"},
    {"isTimbrado", "isTimbrado", "isTimbradoResponse"},
};

// Members unqualified, written in this order and only when set.
struct timbrar {
  std::optional<std::string> usuario;
  std::optional<std::string> contrasena;
  std::optional<std::string> cfdi;  // bytes: the retention document's UTF-8
  void ToSOAP(xml::TXMLNode& element) const;
};

class RetencionesWS : public soap::TInvokable {
 public:
  using TInvokable::TInvokable;
  // Raises soap::ESOAPError.
  respuestaTimbrado Timbrar(const timbrar& request) { return respuestaTimbrado::FromSOAP(Call(kTimbrar, request)); }
};

// As timbrado::GetTimbrado; service "RetencionesWSService", port
// "RetencionesPort".
std::shared_ptr<RetencionesWS> GetRetencionesWS(bool use_wsdl, const std::string& address,
                                                std::shared_ptr<soap::THTTPRIO> client, std::string_view ns);

}  // namespace cfdi::pac::xpd::retenciones
