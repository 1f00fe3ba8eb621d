#include "cfdi/cfdi.Emision.Main.h"

#include <optional>
#include <string_view>

#include "base/KVX.Strings.h"
#include "cfdi/KVX.CfdiIni.h"
#include "cfdi/KVX.XMLs.h"
#include "cfdi/cfdi.Main.Holders.h"
#include "cfdi/complementos/cfdi.Complementos.Main.h"
#include "cfdi/conceptos/cfdi.ComplementosConceptos.Main.h"
#include "cfdi/pac/cfdi.Pac.MultiPACEngine.h"
#include "cfdi/pac/cfdi.Pac.StampFromAnswer.h"
#include "cfdi/retenciones/cfdi.ComplementosRetencionPago.Main.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalCFDI33.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalCfdiRetencionPagov1.h"
#include "cfdi/sellado/cfdi.Sellado.SealingKey.h"
#include "cfdi/standard/cfdi.Standard.Ini2Xml33.h"
#include "cfdi/standard/cfdi.StandardRetencionPago.Ini2Xml32.h"
#include "core/KVX.Text.h"

namespace cfdi::emision {

namespace {

using cfdi::standard::kCertificadoPlaceholder;
using cfdi::standard::kNoCertificadoPlaceholder;
using cfdi::standard::kSelloPlaceholder;

// Answers of a document stopped here (fixed texts, read by the emission and
// stored on its row).
constexpr std::string_view kCodigoDocumentoDetenido = "998";
constexpr std::string_view kMensajeErrorDatosOrigen = "Error de datos de origen";

// A document stopped before anything was sent: the reason, nothing of a
// stamp, and no retry (sending it again would fail the same way).
void StopDocument(TPACRespuestaTimbrado& answer, std::string mensaje) {
  answer.Codigo = std::string(kCodigoDocumentoDetenido);
  answer.Mensaje = std::move(mensaje);
  answer.TieneTimbre = false;
  cfdi::pac::ClearStampFields(answer);
  answer.PACResponse.clear();
  answer.PACRequest.clear();
  answer.PuedeReintentar = false;
}

}  // namespace

void MarkRetriableConnectionFailure(TPACRespuestaTimbrado& answer) {
  // The providers' and the transport's words for a service that could not be
  // reached, whatever their case; such a document is sent again later.
  static constexpr std::string_view kConnectionTexts[] = {
      "ERROR DE CONEXION",
      "NO SE PUDO ACCEDER AL SERVICIO",
      "NO SE PUDO RESOLVER EL NOMBRE DE SERVIDOR",
  };
  const std::string upper = kvx::UpperAZ(answer.Mensaje);
  for (std::string_view text : kConnectionTexts)
    if (upper.find(text) != std::string::npos) answer.PuedeReintentar = true;
}

bool SealCfdi33(TSolicitudCrearCfdi& request, const std::string& xml_text, TPACRespuestaTimbrado& answer,
                const sellado::TSealingKey* key) {
  // The holder lives on this frame: it is freed on every way out, an
  // exception of a called part included.
  TCfdi33 cfdi;
  if (!cfdi.LoadFromString(xml_text)) {
    StopDocument(answer, "El XML del CFDI no se pudo cargar: " + cfdi.LoadError());
    return false;
  }

  // The signed string must carry the certificate number, as the tax
  // authority's rules require, although the document still holds its
  // placeholder: the number has no blanks or entities, so it stands in the
  // string exactly as the attribute's value would.
  request.SetCadenaOriginal(kvx::ReplaceAll(cfdi::sellado::CadenaOriginalCFDI33(cfdi.Datos()),
                                            kNoCertificadoPlaceholder, request.CertificadoPublicoNumero));

  std::optional<cfdi::sellado::TSealingKey> own_key;
  if (!key) key = &own_key.emplace(request.CertificadoPublico, request.LlavePrivadaXml);
  const std::string sello = key->Seal(request.CadenaOriginal(), "SHA-256", false);

  // Into the built text, not the loaded document: the text is what was
  // signed, byte for byte.
  std::string sealed = kvx::ReplaceAll(xml_text, {{kSelloPlaceholder, sello},
                                                   {kNoCertificadoPlaceholder, request.CertificadoPublicoNumero},
                                                   {kCertificadoPlaceholder, request.CertificadoPublico}});

  // A caller that brings its own XML (a document sealed before) sends it as
  // it stands; the seal made here then goes nowhere.
  const bool own_xml = request.CfdiXml.empty();
  if (own_xml) request.CfdiXml = sealed;

  if (request.CfdiXml.find(kvx::kErrorMark) != std::string::npos) {
    StopDocument(answer, std::string(kMensajeErrorDatosOrigen));
    return false;
  }
  // A seal that could not be made would reach the provider as the Sello and
  // only come back as the provider's refusal; the seal's own reason is the
  // one the user can act on.
  if (own_xml && !key->IsSealOfThisKey(sello)) {
    StopDocument(answer, "El sello del CFDI no se pudo generar: " + sello);
    return false;
  }
  return true;
}

void StampSealedCfdi33(const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer) {
  cfdi::pac::GMultiPACEngine.SolicitaTimbrado(request, answer);
  MarkRetriableConnectionFailure(answer);
}

void SealAndStampCfdi33(TSolicitudCrearCfdi& request, const std::string& xml_text, TPACRespuestaTimbrado& answer) {
  if (SealCfdi33(request, xml_text, answer)) StampSealedCfdi33(request, answer);
}

bool BuildAndSealCfdi33(TSolicitudCrearCfdi& request, int decimalsDetail, TPACRespuestaTimbrado& answer,
                        const sellado::TSealingKey* key) {
  // The INI text is read once for the document and all its complements.
  kvx::TCfdiIni ini(request.IniText);
  std::string xml = cfdi::complementos::InsertComplementsIntoXml(
      cfdi::standard::Ini2Xml33Comprobante(ini, decimalsDetail), ini);
  xml = cfdi::complementosconceptos::InsertConceptComplementsIntoXml(xml, ini);
  return SealCfdi33(request, xml, answer, key);
}

void CreateCfdi33(TSolicitudCrearCfdi& request, int decimalsDetail, TPACRespuestaTimbrado& answer) {
  if (BuildAndSealCfdi33(request, decimalsDetail, answer)) StampSealedCfdi33(request, answer);
}

namespace {

// A retention document stopped before anything was sent: the reason and the
// unsent XML, nothing of a stamp.
void StopRetencion(TPACRespuestaTimbrado& answer, std::string mensaje, std::string xml) {
  cfdi::pac::ClearStampFields(answer);
  answer.Codigo = std::string(kCodigoErrorDatos);
  answer.Mensaje = std::move(mensaje);
  answer.CfdiXml = std::move(xml);
  answer.TieneTimbre = false;
  answer.PACResponse.clear();
  answer.PACRequest.clear();
  answer.PuedeReintentar = false;
}

}  // namespace

bool BuildAndSealRetencion(TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer,
                           const sellado::TSealingKey* key) {
  std::string xml = cfdi::standard::RetencionesIni2Xml(request.IniText);
  xml = cfdi::InsertRetentionComplementsIntoXml(xml, request.IniText);
  xml = kvx::ReplaceAll(xml, {{kNoCertificadoPlaceholder, request.CertificadoPublicoNumero},
                              {kCertificadoPlaceholder, request.CertificadoPublico}});

  // The string is formed over the document as it will stand, certificate in
  // place and the seal still a placeholder (the transform does not read it).
  request.SetCadenaOriginal(cfdi::sellado::CadenaOriginalRetenciones(xml));

  std::optional<cfdi::sellado::TSealingKey> own_key;
  if (!key) key = &own_key.emplace(request.CertificadoPublico, request.LlavePrivadaXml);
  // Retention documents are sealed with SHA-1; a certificate past its
  // validity is refused.
  const std::string sello = key->Seal(request.CadenaOriginal(), "SHA-1", false);
  xml = kvx::ReplaceAll(xml, kSelloPlaceholder, sello);

  if (xml.find(kvx::kErrorMark) != std::string::npos) {
    StopRetencion(answer, std::string(kMensajeErrorDatos), std::move(xml));
    return false;
  }
  // A seal that could not be made would reach the provider as the Sello and
  // only come back as the provider's refusal; the seal's own reason is the
  // one the user can act on.
  const bool own_xml = request.CfdiXml.empty();
  if (own_xml && !key->IsSealOfThisKey(sello)) {
    StopRetencion(answer, sello, std::move(xml));
    return false;
  }
  // A caller that brings its own XML (a document sealed before) sends it as
  // it stands; the seal made here then goes nowhere.
  if (own_xml) request.CfdiXml = std::move(xml);
  return true;
}

void StampSealedRetencion(const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer) {
  cfdi::pac::GMultiPACEngine.SolicitaTimbradoRetencionPago(request, answer);
  MarkRetriableConnectionFailure(answer);
}

void CreateRetencion(TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer) {
  if (BuildAndSealRetencion(request, answer)) StampSealedRetencion(request, answer);
}

void CancelRetencion(const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer) {
  if (request.CfdiXml.empty()) return;
  cfdi::pac::GMultiPACEngine.SolicitaCancelacionRetencionPago(request, answer);
}

}  // namespace cfdi::emision
