#include "cfdi/pac/cfdi.pac.Mvx.Engine.h"

#include <string>

#include "cfdi/KVX.XMLs.h"

namespace cfdi::pac {

const TPacMvxEngine GPacMvxEngine;

namespace {

std::string Placeholder(const std::string& word) {
  std::string text = "**";
  for (int i = 0; i < 8; ++i) text += "TEST-test-" + word + "-";
  return text + "TEST-test********";
}

// A cancellation acknowledgement of the tax authority's form; only its
// status text, UUID, date, signature value and the whole text are read.
constexpr const char* kAcuse =
    "<Solicitud esValido=\"True\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
    "tipoCancelacion=\"Cancelable sin aceptación\" xmlns=\"\"><Folios><Folio "
    "UUID=\"99999999-AAAA-BBBB-CCCC-123456789012\" Estatus=\"201\"/></Folios>"
    "<Acuse Fecha=\"2020-10-29T04:21:29.9473912\"><Folio xmlns=\"http://cancelacfd.sat.gob.mx\">"
    "<UUID>99999999-AAAA-BBBB-CCCC-123456789012</UUID><EstatusUUID>201</EstatusUUID></Folio>"
    "<Signature Id=\"SelloSAT\" xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>"
    "<CanonicalizationMethod Algorithm=\"http://www.w3.org/TR/2001/REC-xml-c14n-20010315\"/>"
    "<SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#hmac-sha512\"/>"
    "<Reference URI=\"\"><Transforms><Transform Algorithm=\"http://www.w3.org/TR/1999/REC-xpath-19991116\">"
    "<XPath>not(ancestor-or-self::*[local-name()='Signature'])</XPath></Transform></Transforms>"
    "<DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha512\"/>"
    "<DigestValue>VEVTVC10ZXN0LURJR0VTVC1URVNULXRlc3QtRElHRVNULVRFU1QtdGVzdC1ESUdFU1QtVEVTVC10ZXN0LURJR0U=</DigestValue>"
    "</Reference></SignedInfo>"
    "<SignatureValue>VEVTVC10ZXN0LVNJR05BVFVSRS1URVNULXRlc3QtU0lHTkFUVVJFLVRFU1QtdGVzdC1TSUdOQVRVUkUtVEU=</SignatureValue>"
    "<KeyInfo><KeyName>99999000000999999999</KeyName><KeyValue><RSAKeyValue>"
    "<Modulus>VEVTVC10ZXN0LU1PRFVMVVMtVEVTVC10ZXN0LU1PRFVMVVMtVEVTVC10ZXN0LU1PRFVMVVMtVEVTVC10ZXN0LU0=</Modulus>"
    "<Exponent>AQAB</Exponent></RSAKeyValue></KeyValue></KeyInfo></Signature></Acuse></Solicitud>";

}  // namespace

void TPacMvxEngine::Solicita(bool, const TSolicitudCrearCfdi&, TPACRespuestaTimbrado& answer) const {
  answer.Codigo = "OK";
  answer.Mensaje = "CFDI Correcto";
  answer.TieneTimbre = true;
  answer.Uuid = "99999999-AAAA-BBBB-CCCC-123456789012";
  answer.FechaTimbrado = "2020-01-01T01:01:01";
  answer.selloCFD = Placeholder("SELLOCFD");
  answer.noCertificadoSAT = "99999000000999999999";
  answer.selloSAT = Placeholder("selloSAT");
  // A pattern-valid RFC of a legal person: stamped test documents pass the
  // stamp record's schema.
  answer.RfcProvCertif = "SAT970701NN3";
  answer.CfdiXml.clear();
}

void TPacMvxEngine::SolicitaCancelacion(bool, const TSolicitudCrearCfdi&,
                                        TPACRespuestaTimbrado& answer) const {
  const std::string acuse = kAcuse;
  answer.Codigo = "777";
  answer.TieneTimbre = true;
  answer.Cancelado = true;
  answer.Mensaje = kvx::XmlAttrValueOrEmpty("tipoCancelacion", kvx::XmlTextBetween("<Solicitud", ">", acuse));
  answer.Uuid = kvx::XmlTextBetween("<UUID>", "</UUID>", acuse);
  answer.FechaTimbrado = kvx::XmlAttrValueOrEmpty("Fecha", kvx::XmlTextBetween("<Acuse", ">", acuse));
  answer.selloCFD.clear();
  answer.noCertificadoSAT.clear();
  answer.selloSAT = kvx::XmlTextBetween("<SignatureValue>", "</SignatureValue>", acuse);
  answer.CfdiXml = acuse;
}

}  // namespace cfdi::pac
