// FillIniDescriptions: the CFDI INI text with the meaning of each of its
// tax-authority catalogue codes beside the code, so that a printed document
// shows "01-Efectivo" where the document carries "01".
//
// For each code below, the key "<key>Descripcion" (spelled as listed) of the
// same section gets the code, "-" and the catalogue's trimmed text when the
// catalogue of the global database holds exactly one row for the code, else
// the code alone (no row, several rows, a failed lookup; a lost link is no
// failed lookup: it raises dac::EDBConnectionError):
//
//   [Comprobante] FormaPago          sat_formapago.Descripcion
//                 TipoDeComprobante  sat_tipodecomprobante.Descripcion
//                 MetodoPago         sat_metodopago.Descripcion
//   [Emisor]      Regimenfiscal      sat_regimenfiscal.Descripcion (RegimenFiscalDescripcion)
//   [Receptor]    UsoCFDI            sat_usocfdi.Descripcion
//   [Cfdirelacionados] Tiporelacion  sat_tiporelacion.Descripcion (TipoRelacionDescripcion)
//   [ConceptoN]   ClaveProdServ      sat_claveprodserv.Descripcion
//                 ClaveUnidad        sat_claveunidad.Nombre
//   [ConceptoN] and [Impuestos]: ImpuestosTraslado1..3Impuestos and
//                 ImpuestosRetencion1..2Impuestos (when blank, the same key
//                 without its last "s", as the INI texts write a tax's
//                 code), sat_impuesto.Descripcion
//
// The first four sections are always written, also for an empty code (a
// missing section is added). Concepts are read from Concepto1 on and end at
// the first section without a ClaveProdServ; a blank tax key gets no
// description. Key names are read without regard to case. The text is never
// refused: the answer is the whole text written back (CR LF lines). A code
// already looked up in one call is not looked up again.
//
// Thread safety: uses `db` on the calling thread.
#pragma once

#include <string>
#include <string_view>

namespace kvx {
class TKVXDatabase0;
}

namespace cfdi::pdf {

std::string FillIniDescriptions(kvx::TKVXDatabase0& db, std::string_view ini);

}  // namespace cfdi::pdf
