// The SAT keys and discounts of a CFDI 3.3 INI text from outside: its date
// made current when it is too old to stamp, its place of issue and the
// entity's default catalogue keys, the header's transferred tax and
// retention given to every concept, the header discount prorated over the
// concepts, and the cents that rounding leaves spread over them. The pieces
// that the INI autofill shares with it are here too.
//
// Amounts, discounts and prorations are four-decimal fixed-point values
// (kvx::Currency); rates are six-decimal values, so a real rate (10.6667 %)
// is kept as written. Nothing depends on the host's locale or zone: "now"
// is the caller's (the CFDI time-zone setting).
//
// Thread safety: pure functions over their arguments, but for
// ReadSatKeyDefaults, which reads the session's parameters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/KVX.Currency.h"
#include "core/KVX.DateTime.h"
#include "platform/IniFiles.h"

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process::inbox {

// The entity's defaults (section "processInBox_SendToEInvoice" of the
// entity-database parameters; each empty when missing).
struct TSatKeyDefaults {
  std::string LugarExpedicion;                                // always written (read lower-cased)
  std::string FormaPago, MetodoPago, RegimenFiscal, UsoCFDI;  // where the text has none
  std::string ClaveProdServ, ClaveUnidad;                     // each concept that has none
  // The transferred tax a document builder names on its lines
  // ("ImpuestosTraslado1TasaOCuota", "...Impuestos", "...TipoFactor"): the
  // rate in millionths, nullopt when missing or no plain number (read
  // locale-free).
  std::optional<int64_t> TrasladoTasaOCuota;
  std::string TrasladoImpuestos, TrasladoTipoFactor;
};

TSatKeyDefaults ReadSatKeyDefaults(const TKVXUserSession& session);

// The failure answer of FillSatIni33 and AutofillIni33.
inline const std::string kSatKeysError = "ERROR";

// The completed INI text, or kSatKeysError: for a Fecha that is no date and
// time (an empty one too), a header discount to prorate over a SubTotal of
// 0, or an amount beyond the money type. Values that are no number count as
// 0. Never raises.
//
// The header discount is prorated over the concepts without one of their
// own, unless the concepts' own discounts already add up to it. The cent
// adjustment moves one cent per concept, in concept order, toward the
// applied tax's header amount (up or down). A header discount that the
// concepts' discounts do not add up to becomes their sum, the difference
// kept in DescuentoOriginal, TotalOriginal and TotalAjusteProrrateo and the
// Total moved by it.
std::string FillSatIni33(const std::string& ini33, const TSatKeyDefaults& defaults, TDateTime now);

namespace ini33 {

// a + b; raises std::overflow_error beyond the money type.
Currency Sum(Currency a, Currency b);

// The six-decimal rate whose count of millionths is `micros` ("0.160000",
// "-0.106667").
std::string RateText(int64_t micros);

// Comprobante Fecha read by position (year 1-4, month 6-7, day 9-10, hour
// 12-13, minute 15-16, second 18-19), replaced by `now` when it lies more than
// 72 hours before it, and written back as "yyyy/mm/ddThh:nn:ss". false (the
// text untouched) when it is no date and time.
bool RefreshFecha(inifiles::TMemIniFile& ini, TDateTime now);

// LugarExpedicion written in any case; FormaPago, MetodoPago, RegimenFiscal
// and UsoCFDI where the text has none (a missing section is added).
void FillHeaderKeys(inifiles::TMemIniFile& ini, const TSatKeyDefaults& defaults);

// ClaveProdServ and ClaveUnidad of the concept section where it has none.
void FillConceptKeys(inifiles::TMemIniFile& ini, const std::string& section, const TSatKeyDefaults& defaults);

// Whether "Concepto<n>" is a concept: its Cantidad is not empty. The
// concepts are Concepto1, Concepto2, ... up to the first that is not.
bool IsConcept(const inifiles::TMemIniFile& ini, int n);

}  // namespace ini33

}  // namespace kvx::process::inbox
