// SOAP 1.1 calls, document/literal, on HttpPerform (platform/HttpClient.h)
// and the XML DOM (platform/Xml.XMLDoc.h): the stamping providers' services.
//
// A service unit describes its operations once, as constant tables
// (TSoapOperation rows) and writes its request messages through the member
// writers below; nothing registers itself at start-up. One client
// (THTTPRIO) serves one engine's calls; calls share nothing.
//
// Binding: either an address (SetURL), or a service description (WSDL)
// location with a service and a port name (SetWSDLLocation). The description
// is read at the first call, with the same time-outs and trust as the calls,
// and the call posts to the `soap:address` it declares for that service and
// port. A description read over https that declares a plain http address is
// refused: the header (an API key) would travel in clear.
//
// The envelope: "<?xml version="1.0" encoding="utf-8"?>", a "soap:Envelope"
// whose "soap:Header" holds the elements the added headers write (none: no
// Header element), and a "soap:Body" holding one request element in the
// service's namespace, declared as its default namespace: qualified members
// are written with no prefix, unqualified ones declare xmlns="". Requests
// carry the header "SOAPAction" with the operation's action in quotes and
// "Content-Type: text/xml; charset=utf-8".
//
// The answer must be a SOAP 1.1 envelope whose body's first element is the
// operation's answer element in the service's namespace; a Fault in the body
// raises. Answers are read by the DOM, so a document nested without bound
// cannot exhaust the stack; answers are never bigger than the transport
// receives.
//
// Hooks: OnBeforeExecute gets the request and OnAfterExecute the answer as
// sent and received, decoded as UTF-8, each line followed by CR LF; the
// answer also when it is a fault or no envelope at all (not when nothing
// came).
//
// Failures raise ESOAPError (one type), whose message names the failure:
//   transport   "SOAP transport failure at <url>: <transport's text>"
//   time-out    "SOAP time-out at <url>: <transport's text>"
//   fault       "SOAP Fault <faultcode>: <faultstring>"
//   no envelope "The answer of <url> is no SOAP envelope (HTTP <status> <reason>)"
//   wrong body  "The answer of <url> holds <ns>:<name> instead of <ns>:<name>"
//   description "Unable to load WSDL File/Location: <location>.  Error [<cause>]"
//               (not found, not XML, no such service and port, a refused
//               address)
//
// TLS is always verified (system roots, plus CAFile when set).
//
// Thread safety: a client belongs to one thread; clients on several threads
// share nothing.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/KVX.Error.h"
#include "platform/Xml.XMLDoc.h"

namespace soap {

inline constexpr std::string_view kEnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";

enum class TSOAPFailure { Transport, TimeOut, Fault, NotEnvelope, WrongBody, Description };

class ESOAPError : public kvx::EKVXError {
 public:
  ESOAPError(TSOAPFailure kind, const std::string& message) : kvx::EKVXError(message), kind_(kind) {}
  TSOAPFailure Kind() const { return kind_; }
  // For a fault: its faultcode and faultstring as the answer held them.
  std::string FaultCode;
  std::string FaultString;

 private:
  TSOAPFailure kind_;
};

// A header object: writes its own element(s) under the envelope's Header
// element (declaring the namespaces it uses).
class TSOAPHeader {
 public:
  virtual ~TSOAPHeader() = default;
  virtual void ObjectToSOAP(xml::TXMLNode& header) const = 0;
};

// One operation of a service: a row of the unit's constant table.
struct TSoapOperation {
  std::string_view name;              // "EmitirComprobante"
  std::string_view request_element;   // the body element of the request
  std::string_view response_element;  // the body element of its answer
};

// A service as a call needs it: its namespace (the request and answer
// elements') and the SOAPAction of an operation, `action_prefix` followed by
// the operation's name.
// `no_action` true: every SOAPAction is empty ("", services that route by
// the body alone).
struct TSoapService {
  std::string ns;
  std::string action_prefix;
  bool no_action = false;
  std::string Action(const TSoapOperation& op) const {
    return no_action ? std::string() : action_prefix + std::string(op.name);
  }
};

// Member writers for request messages: each writes nothing for an unset
// (nullopt) member. `qualified` false writes the element outside any
// namespace (xmlns="" under a default namespace).
xml::IXMLNode AddMember(xml::TXMLNode& parent, std::string_view name, bool qualified = true);
void WriteText(xml::TXMLNode& parent, std::string_view name, const std::optional<std::string>& value,
               bool qualified = true);
// Bytes as Base64 text (XML Schema base64Binary).
void WriteBase64(xml::TXMLNode& parent, std::string_view name, const std::optional<std::string>& bytes,
                 bool qualified = true);
void WriteAttribute(xml::TXMLNode& element, std::string_view name, const std::optional<std::string>& value);

// The raw XML of an answer element (a result of type TXMLData).
std::string RawXml(const xml::IXMLNode& element);

// The text of the first child element of `parent` whose local name is
// `name`, in any namespace (answers whose members are unqualified); nullopt
// when there is none.
std::optional<std::string> MemberText(xml::TXMLElementView parent, std::string_view name);
// The first such child element itself (empty view when absent).
xml::TXMLElementView Member(xml::TXMLElementView parent, std::string_view name);

class THTTPRIO {
 public:
  THTTPRIO() = default;
  THTTPRIO(const THTTPRIO&) = delete;
  THTTPRIO& operator=(const THTTPRIO&) = delete;

  // Binds to an address (http or https).
  void SetURL(std::string url);
  // Binds to a description: read at the first call.
  void SetWSDLLocation(std::string location, std::string service, std::string port);
  // The address calls go to: the bound one, or the one the description
  // declared once it was read ("" before).
  const std::string& URL() const { return url_; }

  // Milliseconds; 0: no limit. Connect: name, TCP and TLS set-up. Idle: the
  // longest wait with no byte sent or received.
  long ConnectTimeout = 0;
  long IdleTimeout = 0;
  // A PEM file of further roots to trust (besides the system's).
  std::string CAFile;

  // Headers written into every request, in the order added.
  void AddHeader(std::shared_ptr<const TSOAPHeader> header) { headers_.push_back(std::move(header)); }

  std::function<void(const std::string&)> OnBeforeExecute;
  std::function<void(const std::string&)> OnAfterExecute;

  // One call: the request element of `op` is made in `service.ns` and handed
  // to `write` for its members; answers the answer element (it keeps its
  // document alive). Raises ESOAPError.
  xml::IXMLNode Invoke(const TSoapService& service, const TSoapOperation& op,
                       const std::function<void(xml::TXMLNode&)>& write);

 private:
  void LoadDescription();
  std::string url_;
  std::string wsdl_location_, wsdl_service_, wsdl_port_;
  std::vector<std::shared_ptr<const TSOAPHeader>> headers_;
};

// A service interface of a service unit: its client and service, and the
// call of one operation with one request message (any type with
// `void ToSOAP(xml::TXMLNode&) const`).
class TInvokable {
 public:
  TInvokable(std::shared_ptr<THTTPRIO> client, TSoapService service)
      : client_(std::move(client)), service_(std::move(service)) {}
  THTTPRIO& Client() { return *client_; }

 protected:
  template <class Message>
  xml::IXMLNode Call(const TSoapOperation& op, const Message& message) {
    return client_->Invoke(service_, op, [&](xml::TXMLNode& e) { message.ToSOAP(e); });
  }

 private:
  std::shared_ptr<THTTPRIO> client_;
  TSoapService service_;
};

// The client a binding function hands its interface: `client` (a new one
// when null) bound, with `use_wsdl`, to the description `address` and the
// service's `service` and `port`, otherwise to `address` itself. No address
// is built into the program: an empty one raises ESOAPError naming
// `interface_name`.
std::shared_ptr<THTTPRIO> BindClient(bool use_wsdl, const std::string& address, std::shared_ptr<THTTPRIO> client,
                                     std::string_view service, std::string_view port, std::string_view interface_name);

// The text of a capture hook: UTF-8 bytes, each line (ended by CR, LF or CR
// LF) followed by CR LF.
std::string CapturedText(std::string_view bytes);

// The answer element of `op` in an answer's bytes, as Invoke reads it;
// `where` names the answer in messages ("<url>" and `status_text`, e.g. "HTTP
// 200 OK"). Raises ESOAPError (Fault, NotEnvelope, WrongBody).
xml::IXMLNode ReadAnswer(std::string_view body, const std::string& where, const std::string& status_text,
                         const TSoapService& service, const TSoapOperation& op);

// The address a description's text declares for `service` and `port`, as
// the client reads it from `location`. Raises ESOAPError (Description).
std::string DeclaredAddress(const std::string& location, std::string_view wsdl_text, const std::string& service,
                            const std::string& port);

}  // namespace soap
