// A stamping provider's answers: a SOAP answer read by the client, the
// address a service description declares, the stamp read as text from an
// answer, the ExpideTuFactura answer classes, FacturadorElectronico's error
// list, and a certificate's issuer and serial (the second text as DER).
// Input: the answer, NUL, the description. Nothing may crash or raise
// beyond the client's own error; a stamp is taken only whole.
#include "FuzzInput.h"
#include "cfdi/KVX.XMLs.h"
#include "cfdi/pac/cfdi.Pac.ExpideTuFactura.WSDL.CancelacionWS.h"
#include "cfdi/pac/cfdi.Pac.ExpideTuFactura.WSDL.TimbradoWS.h"
#include "cfdi/pac/cfdi.Pac.FacturadorElectronico.Engine.h"
#include "cfdi/pac/cfdi.Pac.StampFromAnswer.h"
#include "platform/Crypto.h"
#include "core/KVX.Text.h"
#include "platform/SoapClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto texts = zzz::fuzz::Texts(data, size, 2);
  static const soap::TSoapService kService{"urn:reach.example:services:api:ws:pacservices:6.0", "a/"};
  static constexpr soap::TSoapOperation kOp{"EmitirComprobante", "EmitirComprobanteRequest",
                                            "EmitirComprobanteResponse"};
  try {
    soap::RawXml(soap::ReadAnswer(texts[0], "https://peer", "HTTP 200 OK", kService, kOp));
  } catch (const soap::ESOAPError&) {
  }
  try {
    const std::string address = soap::DeclaredAddress("https://peer/x?wsdl", texts[1], "Consulta", "Port");
    // Read from an https description, it is https (a scheme in any case).
    if (address.size() < 8 || !kvx::SameTextAZ(std::string_view(address).substr(0, 8), "https://")) zzz::fuzz::Broken();
  } catch (const soap::ESOAPError&) {
  }
  namespace xpd = cfdi::pac::xpd;
  for (const soap::TSoapOperation& op : {xpd::timbrado::kTimbrar, xpd::cancelacion::kCancelar}) {
    try {
      const soap::TSoapService service{"http://timbrado.ws.xpd.example/", ""};
      const xml::IXMLNode node = soap::ReadAnswer(texts[0], "https://peer", "HTTP 200 OK", service, op);
      xpd::timbrado::respuestaTimbrado::FromSOAP(node);
      xpd::cancelacion::respuestaCancelacion::FromSOAP(node);
    } catch (const soap::ESOAPError&) {
    }
  }
  const std::string errors = cfdi::pac::TPacFacElecEngine::MensajeError(texts[0]);
  if (errors.empty() || errors.front() != '|' || errors.back() != '|') zzz::fuzz::Broken();
  platform::ReadIssuerSerial(texts[1]);
  cfdi::TPACRespuestaTimbrado answer;
  if (cfdi::pac::TakeStampFromAnswer(kvx::XmlUnescape(texts[0]), answer) == cfdi::pac::TStampInAnswer::Stamped &&
      (answer.Uuid.empty() || answer.selloSAT.empty() || !answer.TieneTimbre))
    zzz::fuzz::Broken();
  return 0;
}
