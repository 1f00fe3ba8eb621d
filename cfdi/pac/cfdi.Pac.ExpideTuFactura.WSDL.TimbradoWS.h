// The ExpideTuFactura stamping service (Timbrado), SOAP 1.1 document/literal
// on platform/SoapClient.h: its operation table, the request the engine
// sends and the answer class it reads. Parameters are unqualified, the
// SOAPAction is the operation's name, the answer is the unqualified `return`
// of the operation's response element.
//
// The namespace is the installation's setting ([PAC_xpd]/[PAC_xpdTest]
// TimbradoNamespace): no value is built into the program. getPDF,
// isTimbrado and sendMail stay in the table without message classes:
// nothing in the system calls them.
//
// Thread safety: an interface and its client belong to one thread.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/SoapClient.h"

namespace cfdi::pac::xpd::timbrado {

// The service of namespace `ns`; actions are the operations' names.
soap::TSoapService Service(std::string_view ns);

inline constexpr soap::TSoapOperation kTimbrar = {"timbrar", "timbrar", "timbrarResponse"};
// The service's operations, in its order.
inline constexpr soap::TSoapOperation kOperations[] = {
    kTimbrar,
    {"getPDF", "getPDF", "getPDFResponse"},
    {"isTimbrado", "isTimbrado", "isTimbradoResponse"},
    {"sendMail", "sendMail", "sendMailResponse"},
};

// The answer of timbrar (also the retention service's): every field
// optional.
struct respuestaTimbrado {
  std::optional<std::string> codigo;
  std::optional<std::string> mensaje;
  std::optional<std::string> timbre;
  std::optional<std::string> uuid;
  // Reads the `return` member of an answer element; all unset when absent.
  static respuestaTimbrado FromSOAP(const xml::IXMLNode& answer);
};

// Members unqualified, written in this order and only when set.
struct timbrar {
  std::optional<std::string> usuario;
  std::optional<std::string> contrasena;
  std::optional<std::string> cfdi;  // the CFDI's UTF-8 bytes as Base64 text
  void ToSOAP(xml::TXMLNode& element) const;
};

class Timbrado : public soap::TInvokable {
 public:
  using TInvokable::TInvokable;
  // Raises soap::ESOAPError.
  respuestaTimbrado Timbrar(const timbrar& request) { return respuestaTimbrado::FromSOAP(Call(kTimbrar, request)); }
};

// The interface bound to `client` (a new one when null): with `use_wsdl` at
// the description `address` (service "TimbradoWSService", port
// "TimbradoPort"), otherwise at the address itself. No address is built
// in: an empty one raises soap::ESOAPError.
std::shared_ptr<Timbrado> GetTimbrado(bool use_wsdl, const std::string& address,
                                      std::shared_ptr<soap::THTTPRIO> client, std::string_view ns);

}  // namespace cfdi::pac::xpd::timbrado
