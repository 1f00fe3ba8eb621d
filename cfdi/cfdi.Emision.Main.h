// One CFDI 3.3 from its INI text to the provider's answer: build the XML,
// put in the complements, form the original string, seal, and ask the
// stamping engine for the stamp.
//
// Thread safety: keeps no state; entity workers call it at the same time.
// The stamping engine it calls is the one shared engine.
#pragma once

#include "cfdi/cfdi.Main.Stamping.h"

namespace cfdi::emision {

// Builds, seals and stamps the document of request.IniText. decimalsDetail is
// the number of decimals for concept unit values (the company's
// DecimalsDetail, 2 when absent).
//
// On return the request holds the original string (CadenaOriginal) and, when
// it arrived empty, the sealed XML (CfdiXml); a request that arrives with
// CfdiXml set is checked and sent as it stands. The answer says the outcome:
// - TieneTimbre true: stamped; the stamped XML is in answer.CfdiXml.
// - otherwise Codigo/Mensaje give the reason and PuedeReintentar tells a
//   connection failure that may be tried again from a refusal;
//   "998" "Error de datos de origen": the document still carries an error mark
//   and nothing was sent.
// A text that does not load as a CFDI 3.3 or a seal that could not be made
// stops the document before anything is sent; the answer then carries the
// reason (never an empty message).
// Exceptions of the parts it calls propagate.
void CreateCfdi33(TSolicitudCrearCfdi& request, int decimalsDetail, TPACRespuestaTimbrado& answer);

}  // namespace cfdi::emision
