// The DAT layout of a client billing system made a CFDI 3.2 INI text.
//
// A DAT text is one value per line at fixed line numbers (a 26-character
// label, the value from column 27), marker lines ("Totales", "ExImpuestos",
// "ExRetenciones", "Detalle", "XXXFINDETA", "Addendas") that open the blocks
// read relative to them, concept lines cut at fixed character columns, and
// INI lines of the foreign-trade complement ("[cce]") and of three receiving
// companies' addenda that are copied into the result. Columns count Unicode
// characters; a column beyond a line's end reads as empty.
//
// Thread safety: pure functions; every working value (the concept line's
// discount columns too) belongs to one call.
#pragma once

#include <cstddef>
#include <string>

namespace kvx::process::inbox {

// A text beyond either limit is refused (the result is ""): a DAT document
// has some hundred lines.
inline constexpr std::size_t kMaxDatBytes = std::size_t{8} << 20;
inline constexpr std::size_t kMaxDatLines = 50000;

// The CFDI 3.2 INI text of a DAT text (lines end with CR LF), or "" when the
// text is beyond the limits, has no lines, lacks "Totales", "ExRetenciones", "Detalle" or
// "XXXFINDETA", asks for a line beyond its end (fewer than 86 lines), or has
// a "[cce]" block without the "Addendas" line that closes it. Never raises.
//
// `fixed_issuer_rfc` is the one client whose rules apply when the issuer RFC
// (line 22) equals it: its discount print format ("formatoCfd=1") and, for
// document type "33", its second ExtrasTexto21 source and thermal texts. An
// empty one names no client.
std::string DatTextToIni(const std::string& text, const std::string& fixed_issuer_rfc);

// The parenthesised groups of `text` marked as subscripts: "R-19 (3.35)"
// gives "R-19 <sub>(3.35)</sub>". Every occurrence of a group is marked; a
// "(" that no later ")" closes ends the marking, the rest stays as written.
std::string DatSubscripts(const std::string& text);

}  // namespace kvx::process::inbox
