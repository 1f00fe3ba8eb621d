// The CFDI 3.2 INI text of the inbox rewritten as a CFDI 3.3 INI text: the
// values both versions share carried over, the payment method, document
// type, currency and tax names mapped to their 3.3 keys, amounts in the 3.3
// number forms, and the 3.3 catalogue keys a 3.2 text cannot supply written
// empty for FillSatIni33 to fill.
//
// Thread safety: pure functions over their arguments.
#pragma once

#include <string>

namespace kvx::process::inbox {

// The one client whose 3.2 texts carry customs declarations: its issuer RFC
// and its fixed customs declaration number (entity parameters FixedIssuerRFC
// and FixedIssuerPedimento of section "processInBox_SendToEInvoice"). An
// empty RFC: no client rule.
struct TFixedIssuer {
  std::string rfc, pedimento;
};

// The failure text of Ini32To33 (the queue and the per-row road take any
// answer beginning "Error" as a failure).
inline const std::string kIni32To33Error = "Error al crear archivo In133";

// The 3.3 INI text of `ini32` (each line ended by CR LF), or kIni32To33Error
// when it cannot be written: followed by ": " and the reason when the text
// holds a transferred tax with an amount that has no place in a 3.3 text
// (3.3 texts carry one transferred tax), so no document is made whose taxes
// no longer add up. Values that are no number count as 0; amounts lose their
// sign. Never raises.
std::string Ini32To33(const std::string& ini32, const TFixedIssuer& fixed);

namespace ini33 {

// A 3.2 customs declaration (or the fixed number) in its 3.3 spaced form:
// blanks removed, characters 1-2, 3-4, 5-8 and 9-15 joined by two blanks
// ("15  48  3573  5003235"); characters after the 15th are dropped.
std::string SpacedPedimento(const std::string& aduana);

}  // namespace ini33

}  // namespace kvx::process::inbox
