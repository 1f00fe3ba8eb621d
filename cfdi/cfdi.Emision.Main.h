// One CFDI 3.3, or one retention document (Retenciones 1.0), from its INI
// text to the provider's answer: build the XML, put in the complements, form
// the original string, seal, and ask the stamping engine for the stamp; and
// a stamped retention document's cancellation.
//
// Thread safety: keeps no state; entity workers call it at the same time.
// The stamping engine it calls is the one shared engine.
#pragma once

#include <string>
#include <string_view>

#include "cfdi/cfdi.Main.Stamping.h"

namespace cfdi::sellado {
class TSealingKey;
}

namespace cfdi::emision {

// Builds, seals and stamps the document of request.IniText (each "**CR**"
// already a blank). decimalsDetail is the number of decimals for concept
// unit values (the company's DecimalsDetail, 2 when absent).
//
// On return the request holds the original string (CadenaOriginal, with the
// real certificate number in it) and, when it arrived empty, the sealed XML
// (CfdiXml); a request that arrives with CfdiXml set is checked and sent as it
// stands. The answer says the outcome:
// - TieneTimbre true: stamped; the stamped XML is in answer.CfdiXml.
// - otherwise Codigo/Mensaje give the reason and PuedeReintentar tells a
//   connection failure that may be tried again from a refusal. Provider codes
//   and messages pass through unchanged ("998" "PAC No Existe" for a key
//   without a provider).
// Stopped before anything is sent, always Codigo "998", PuedeReintentar
// false, no stamp fields, no CfdiXml, no PACRequest/PACResponse:
//   "Error de datos de origen"                  the XML to send still carries
//                                               "**¡ERROR!**" (a value missing
//                                               in the INI text, or a failed
//                                               original string);
//   "El XML del CFDI no se pudo cargar: " + why the built text did not load
//                                               as a CFDI 3.3 (the request is
//                                               then left as it came);
//   "El sello del CFDI no se pudo generar: " + the seal step's failure text
//                                               (the document's own seal only;
//                                               the request keeps the XML with
//                                               that text for the record).
// Exceptions of the parts it calls (complement builders, XML layer)
// propagate; nothing is sent then.
void CreateCfdi33(TSolicitudCrearCfdi& request, int decimalsDetail, TPACRespuestaTimbrado& answer);

// The two halves of CreateCfdi33, for a caller that stores the sealed
// document before it is sent (so that a document is never built and sealed
// twice: a second build could differ, and would be a second document).
//
// BuildAndSealCfdi33 does everything but the sending: answers true when
// request.CfdiXml holds the document to send (the answer untouched); false
// when the document was stopped, the answer then as CreateCfdi33's stopped
// answers. `key`, when given, is the certificate and key of the request read
// once (cfdi.Sellado.SealingKey.h); without one they are read from the
// request. Exceptions as CreateCfdi33's.
bool BuildAndSealCfdi33(TSolicitudCrearCfdi& request, int decimalsDetail, TPACRespuestaTimbrado& answer,
                        const sellado::TSealingKey* key = nullptr);
// Sends request.CfdiXml, as it stands, to the stamping engine and applies
// MarkRetriableConnectionFailure to the answer.
void StampSealedCfdi33(const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer);

// The steps of CreateCfdi33 after the XML text is built: `xml_text` is the
// cfdi:Comprobante with its complements and with the seal, certificate number
// and certificate still as their placeholders. Same outcomes as CreateCfdi33.
void SealAndStampCfdi33(TSolicitudCrearCfdi& request, const std::string& xml_text,
                        TPACRespuestaTimbrado& answer);
// Its first half: the seal steps, nothing sent; answers as BuildAndSealCfdi33.
bool SealCfdi33(TSolicitudCrearCfdi& request, const std::string& xml_text, TPACRespuestaTimbrado& answer,
                const sellado::TSealingKey* key = nullptr);

// Sets answer.PuedeReintentar when answer.Mensaje, in any letter case, holds
// "ERROR DE CONEXION", "NO SE PUDO ACCEDER AL SERVICIO" or "NO SE PUDO
// RESOLVER EL NOMBRE DE SERVIDOR" (a service that could not be reached).
// Only ever sets the flag: one the stamping layer set stays set. Nothing else
// of the answer changes.
void MarkRetriableConnectionFailure(TPACRespuestaTimbrado& answer);

// --- Retention documents (sealed with SHA-1) ---

// Answer of a retention document stopped before anything was sent (fixed
// texts: the emission stores them and reads the code).
inline constexpr std::string_view kCodigoErrorDatos = "ErrorDatos";
inline constexpr std::string_view kMensajeErrorDatos = "Error de datos en el XML";

// Builds and seals the retention document of request.IniText
// (RetencionesIni2Xml, its complements, the certificate, the original string,
// the SHA-1 seal with the certificate's validity checked); nothing is sent.
// On return request.CadenaOriginal holds the string that was sealed (with the
// certificate number, without the seal) and, when it arrived empty,
// request.CfdiXml the sealed XML; a CfdiXml the caller filled in is kept as
// it stands. Answers true when request.CfdiXml is to be sent (the answer
// untouched). Answers false, the document stopped, when the XML to send holds
// "**¡ERROR!**" (a missing required value, a failed original string): Codigo
// "ErrorDatos", Mensaje "Error de datos en el XML", CfdiXml the unsent XML,
// TieneTimbre false; or when the seal step failed (no certificate or key, a
// key that does not import, an expired certificate, a failed signature):
// Codigo "ErrorDatos", Mensaje the seal step's text, CfdiXml the unsent XML
// (its Sello holds that text, never a key). `key`, when given, is the
// request's certificate and key read once for the run and company; without
// one they are read from the request. Exceptions of the builders and the XML
// layer propagate; nothing is sent then.
bool BuildAndSealRetencion(TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer,
                           const sellado::TSealingKey* key = nullptr);
// Sends request.CfdiXml as it stands to the stamping engine's retention
// stamping (the provider of request.Pac) and applies
// MarkRetriableConnectionFailure to the answer, as StampSealedCfdi33 does: a
// provider that answers a connection failure in its texts without setting
// the flag is retried all the same ("998" "PAC No Existe" for a key without
// a provider, nothing sent, is no such text).
void StampSealedRetencion(const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer);
// BuildAndSealRetencion, then StampSealedRetencion when the document was not
// stopped.
void CreateRetencion(TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer);
// Has the stamped retention document in request.CfdiXml cancelled by the
// provider of request.Pac; TieneTimbre true means cancelled. An empty
// CfdiXml cancels nothing: the answer stays as it came and nothing is sent.
void CancelRetencion(const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer);

}  // namespace cfdi::emision
