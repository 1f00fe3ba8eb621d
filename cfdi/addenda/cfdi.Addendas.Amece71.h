// What the builders of the AMECE 7.1 requestForPayment addenda (Colgate,
// HomeDepot) share: the `type` of a document-level `tax` element.
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace cfdi::addenda {

// The AMECE tax type of a CFDI tax, by the tax authority's code or its name
// (exact text): "003"/"IEPS" "GST", "002"/"IVA" "VAT", "001"/"ISR" "LAC";
// "" for anything else (no `type` written).
std::string_view AmeceTaxType(std::string_view impuesto);

// Whether a CFDI tax is IVA ("002" or "IVA").
bool IsIvaTax(std::string_view impuesto);

}  // namespace cfdi::addenda
