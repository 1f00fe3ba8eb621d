/*
 * Performs SOAP calls over HTTP and gives generated-style callers the helpers to write request
 * members and read answer members. BindClient sets a THTTPRIO to either a direct URL or a WSDL
 * location; Invoke resolves the latter through LoadDescription and DeclaredAddress when no URL is
 * known yet. It then builds the envelope, posts it and passes the answer to ReadAnswer, which
 * returns the response element. Failures surface as ESOAPError, whose TSOAPFailure value tells
 * transport, time-out, description, envelope, fault and body problems apart.
 */
#include "platform/SoapClient.h"

#include <utility>

#include "core/KVX.Text.h"
#include "platform/Crypto.h"
#include "platform/HttpClient.h"

namespace soap {

namespace {

constexpr std::string_view kWsdlNamespace = "http://schemas.xmlsoap.org/wsdl/";
constexpr std::string_view kWsdlSoapNamespace = "http://schemas.xmlsoap.org/wsdl/soap/";
constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";

bool StartsWithAZ(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && kvx::SameTextAZ(text.substr(0, prefix.size()), prefix);
}

// Looks at the scheme only; the rest of the address is left to the transfer.
bool IsHttpAddress(std::string_view url) { return StartsWithAZ(url, "http://") || StartsWithAZ(url, "https://"); }

// The first child element of `parent` with that local name and namespace.
xml::TXMLElementView ChildElement(xml::TXMLElementView parent, std::string_view local, std::string_view ns) {
  for (auto c = parent.FirstChildElement(); c; c = c.NextSiblingElement())
    if (c.LocalName() == local && c.NamespaceURI() == ns) return c;
  return {};
}

// A missing attribute and an empty one both give an empty string, so DeclaredAddress reports
// either as no SOAP address.
std::string AttributeOf(xml::TXMLElementView e, std::string_view name) {
  std::string_view value;
  return e.Attribute(name, value) ? std::string(value) : std::string();
}

// A failure of the transfer itself: nothing, or not all, came back.
[[noreturn]] void RaiseTransport(const std::string& url, const platform::HttpResponse& r) {
  if (r.timed_out) throw ESOAPError(TSOAPFailure::TimeOut, "SOAP time-out at " + url + ": " + r.error);
  throw ESOAPError(TSOAPFailure::Transport, "SOAP transport failure at " + url + ": " + r.error);
}

std::string StatusText(const platform::HttpResponse& r) {
  std::string text = "HTTP " + std::to_string(r.status);
  if (!r.reason.empty()) text += " " + r.reason;
  return text;
}

}  // namespace

// Prepares the copy that OnBeforeExecute and OnAfterExecute receive; the bytes that are sent and
// parsed stay as they are.
std::string CapturedText(std::string_view bytes) { return kvx::NormalizeCrLf(bytes); }

// A child without a prefix would inherit the parent's default namespace. When the service expects
// unqualified members, an empty default namespace is declared on the child, but only if the parent
// has a namespace and no prefix.
xml::IXMLNode AddMember(xml::TXMLNode& parent, std::string_view name, bool qualified) {
  xml::IXMLNode child = parent.AddChild(name);
  // Outside every namespace: the default namespace in scope is undone.
  if (!qualified && !parent.NamespaceURI().empty() && parent.Prefix().empty()) child->DeclareNamespace("", "");
  return child;
}

// No value writes no element, while an empty string still writes the element. MemberText keeps the
// same distinction when reading.
void WriteText(xml::TXMLNode& parent, std::string_view name, const std::optional<std::string>& value, bool qualified) {
  if (value) AddMember(parent, name, qualified)->SetText(*value);
}

void WriteBase64(xml::TXMLNode& parent, std::string_view name, const std::optional<std::string>& bytes,
                 bool qualified) {
  if (bytes) AddMember(parent, name, qualified)->SetText(platform::Base64Encode(*bytes));
}

void WriteAttribute(xml::TXMLNode& element, std::string_view name, const std::optional<std::string>& value) {
  if (value) element.SetAttribute(name, *value);
}

std::string RawXml(const xml::IXMLNode& element) { return element ? element->XML() : std::string(); }

// Matches by local name in whatever namespace, unlike ChildElement, and takes the first match. An
// empty parent gives an empty view, so lookups can be nested without a test at each level.
xml::TXMLElementView Member(xml::TXMLElementView parent, std::string_view name) {
  if (!parent) return {};
  for (xml::TXMLElementView c = parent.FirstChildElement(); c; c = c.NextSiblingElement())
    if (c.LocalName() == name) return c;
  return {};
}

// nullopt means the element is absent; an element that is there but empty gives an empty string.
std::optional<std::string> MemberText(xml::TXMLElementView parent, std::string_view name) {
  const xml::TXMLElementView m = Member(parent, name);
  if (!m) return std::nullopt;
  return m.InnerText();
}

// The address is taken as a WSDL location or as the endpoint itself, depending on use_wsdl. A
// client passed in is changed in place, so others sharing it see the new target; a null one is
// replaced by a new object.
std::shared_ptr<THTTPRIO> BindClient(bool use_wsdl, const std::string& address, std::shared_ptr<THTTPRIO> client,
                                     std::string_view service, std::string_view port, std::string_view interface_name) {
  if (address.empty())
    throw ESOAPError(TSOAPFailure::Transport, std::string(interface_name) + ": no address configured");
  if (!client) client = std::make_shared<THTTPRIO>();
  if (use_wsdl)
    client->SetWSDLLocation(address, std::string(service), std::string(port));
  else
    client->SetURL(address);
  return client;
}

// Clearing the WSDL fields keeps Invoke from looking up a description left from an earlier
// setting.
void THTTPRIO::SetURL(std::string url) {
  url_ = std::move(url);
  wsdl_location_.clear();
  wsdl_service_.clear();
  wsdl_port_.clear();
}

void THTTPRIO::SetWSDLLocation(std::string location, std::string service, std::string port) {
  // An empty url_ is what makes the next Invoke load the description, so an address resolved
  // earlier must go.
  url_.clear();
  wsdl_location_ = std::move(location);
  wsdl_service_ = std::move(service);
  wsdl_port_ = std::move(port);
}

namespace {

ESOAPError DescriptionError(const std::string& location, const std::string& cause) {
  return ESOAPError(TSOAPFailure::Description,
                    "Unable to load WSDL File/Location: " + location + ".  Error [" + cause + "]");
}

}  // namespace

// Finds the endpoint in WSDL text that is already loaded, without any transfer. Service and port
// names must match exactly, and the address must sit in the WSDL SOAP namespace. Each failed step
// throws a description error that names the location and the cause.
std::string DeclaredAddress(const std::string& location, std::string_view wsdl_text, const std::string& service,
                            const std::string& port) {
  auto fail = [&](const std::string& cause) { return DescriptionError(location, cause); };
  xml::IXMLDocument doc;
  try {
    doc = xml::LoadXMLDocument(wsdl_text);
  } catch (const xml::EXMLDocError& e) {
    throw fail(std::string("not XML: ") + e.what());
  }
  const xml::IXMLNode root = doc->DocumentElement();
  if (!root || root->LocalName() != "definitions" || root->NamespaceURI() != kWsdlNamespace)
    throw fail("no WSDL definitions");
  std::string address;
  bool found_port = false;
  // A service of the right name without the wanted port does not end the search. The first
  // matching port does, even if it declares no address.
  for (auto s = root->View().FirstChildElement(); s && !found_port; s = s.NextSiblingElement()) {
    if (s.LocalName() != "service" || s.NamespaceURI() != kWsdlNamespace || AttributeOf(s, "name") != service) continue;
    for (auto p = s.FirstChildElement(); p; p = p.NextSiblingElement()) {
      if (p.LocalName() != "port" || p.NamespaceURI() != kWsdlNamespace || AttributeOf(p, "name") != port) continue;
      found_port = true;
      if (auto a = ChildElement(p, "address", kWsdlSoapNamespace)) address = AttributeOf(a, "location");
      break;
    }
  }
  if (!found_port) throw fail("no port " + port + " of service " + service);
  if (address.empty()) throw fail("the port " + port + " declares no SOAP address");
  if (!IsHttpAddress(address)) throw fail("the address " + address + " is neither http nor https");
  // What a description fetched over TLS declares must not lower the call to
  // plain text: the call carries the account's key.
  if (StartsWithAZ(location, "https://") && !StartsWithAZ(address, "https://"))
    throw fail("the address " + address + " is plain http, declared by a description read over https");
  return address;
}

// Sets url_ only after every step has succeeded. A failure leaves it empty, so the next Invoke
// tries again; after a success later calls reuse the address without another fetch.
void THTTPRIO::LoadDescription() {
  if (!IsHttpAddress(wsdl_location_)) throw DescriptionError(wsdl_location_, "only http and https locations are read");
  platform::HttpRequest get;
  get.url = wsdl_location_;
  get.connect_timeout_ms = ConnectTimeout;
  get.idle_timeout_ms = IdleTimeout;
  get.extra_ca_file = CAFile;
  const platform::HttpResponse r = platform::HttpPerform(get);
  if (!r.ok()) throw DescriptionError(wsdl_location_, r.error);
  if (r.status != 200) throw DescriptionError(wsdl_location_, StatusText(r));
  url_ = DeclaredAddress(wsdl_location_, r.body, wsdl_service_, wsdl_port_);
}

// The HTTP status does not decide the outcome, it only appears in error texts: SOAP 1.1 sends
// faults with status 500, and such an answer must still be read as a Fault. The checks run from
// the outside in, from XML and Envelope to Body and its first child element.
xml::IXMLNode ReadAnswer(std::string_view body, const std::string& where, const std::string& status_text,
                         const TSoapService& service, const TSoapOperation& op) {
  const std::string not_envelope = "The answer of " + where + " is no SOAP envelope (" + status_text + ")";
  xml::IXMLDocument answer;
  try {
    answer = xml::LoadXMLDocument(body);
  } catch (const xml::EXMLDocError&) {
    throw ESOAPError(TSOAPFailure::NotEnvelope, not_envelope);
  }
  const xml::IXMLNode root = answer->DocumentElement();
  if (!root || root->LocalName() != "Envelope" || root->NamespaceURI() != kEnvelopeNamespace)
    throw ESOAPError(TSOAPFailure::NotEnvelope, not_envelope);
  const xml::TXMLElementView body_element = ChildElement(root->View(), "Body", kEnvelopeNamespace);
  if (!body_element) throw ESOAPError(TSOAPFailure::NotEnvelope, not_envelope);
  const xml::TXMLElementView element = body_element.FirstChildElement();
  if (element && element.LocalName() == "Fault" && element.NamespaceURI() == kEnvelopeNamespace) {
    std::string code, text;
    for (auto c = element.FirstChildElement(); c; c = c.NextSiblingElement()) {
      // The first value that is not empty wins. Only the local name is compared, as SOAP 1.1
      // leaves the children of Fault unqualified.
      if (c.LocalName() == "faultcode" && code.empty()) code = kvx::TrimControls(c.InnerText());
      if (c.LocalName() == "faultstring" && text.empty()) text = kvx::TrimControls(c.InnerText());
    }
    ESOAPError fault(TSOAPFailure::Fault, "SOAP Fault " + code + ": " + text);
    fault.FaultCode = code;
    fault.FaultString = text;
    throw fault;
  }
  if (!element || element.LocalName() != op.response_element || element.NamespaceURI() != service.ns) {
    const std::string held =
        element ? std::string(element.NamespaceURI()) + ":" + std::string(element.LocalName()) : "nothing";
    throw ESOAPError(TSOAPFailure::WrongBody, "The answer of " + where + " holds " + held + " instead of " +
                                                  service.ns + ":" + std::string(op.response_element));
  }
  // The local document pointer ends with this call, so the node is given the document reference
  // together with the element's handle.
  return std::make_shared<xml::TXMLNode>(xml::NodeRef{root->Ref().doc, element.Handle()});
}

xml::IXMLNode THTTPRIO::Invoke(const TSoapService& service, const TSoapOperation& op,
                               const std::function<void(xml::TXMLNode&)>& write) {
  // The description is loaded on the first call, not when the location is set, so its errors come
  // from Invoke.
  if (url_.empty() && !wsdl_location_.empty()) LoadDescription();
  if (!IsHttpAddress(url_))
    throw ESOAPError(TSOAPFailure::Transport, "SOAP transport failure at " + url_ + ": not an http or https address");

  // The request element, with the service's namespace as its default one.
  xml::IXMLDocument message = xml::NewXMLDocument();
  xml::IXMLNode request = message->GetDocBinding(op.request_element, &xml::MakeNode<xml::TXMLNode>, service.ns);
  if (write) write(*request);
  std::string header_xml;
  // The header is built in a document of its own and pasted in as text; its "soap" prefix is
  // declared on the Envelope tag around it. Without headers no Header element is written.
  if (!headers_.empty()) {
    xml::IXMLDocument header_doc = xml::NewXMLDocument();
    xml::IXMLNode header = header_doc->GetDocBinding("soap:Header", &xml::MakeNode<xml::TXMLNode>, "");
    for (const auto& h : headers_) h->ObjectToSOAP(*header);
    header_xml = header->XML();
  }
  std::string envelope;
  envelope.append(kDeclaration)
      .append("<soap:Envelope xmlns:soap=\"")
      .append(kEnvelopeNamespace)
      .append("\">")
      .append(header_xml)
      .append("<soap:Body>");
  request->AppendXML(envelope);
  envelope.append("</soap:Body></soap:Envelope>");

  platform::HttpRequest post;
  post.method = "POST";
  post.url = url_;
  post.headers = {{"Content-Type", "text/xml; charset=utf-8"}, {"SOAPAction", "\"" + service.Action(op) + "\""}};
  post.connect_timeout_ms = ConnectTimeout;
  post.idle_timeout_ms = IdleTimeout;
  post.extra_ca_file = CAFile;
  // The hook must run before the next line, which moves the envelope away.
  if (OnBeforeExecute) OnBeforeExecute(CapturedText(envelope));
  post.body = std::move(envelope);
  const platform::HttpResponse r = platform::HttpPerform(post);
  // Runs before the transfer is judged, so the hook also sees a partial body that came back before
  // a failure.
  if (!r.body.empty() && OnAfterExecute) OnAfterExecute(CapturedText(r.body));
  if (!r.ok()) RaiseTransport(url_, r);

  return ReadAnswer(r.body, url_, StatusText(r), service, op);
}

}  // namespace soap
