// The EXT1 and EXT3 layouts of a client billing system made INI texts.
//
// Both are one pipe-separated layout: a header record from the leading "~"
// up to the first "¬" (its CR LF pairs removed), a concept block up to and
// including the second "¬" and a tax block after it. Concept and tax records
// end with CR LF; fields are numbered from 1 and a field beyond a record's
// last reads as empty. Values are copied as written. EXT1 gives a CFD 2.2
// document (or the version its header names, for documents dated before
// 2012); EXT3 a CFDI 3.2 document dated no more than 72 hours back.
//
// Thread safety: the text functions are pure (the issuer comes from the
// lookup the caller passes); IssuerByTaxId uses the session it is given.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "core/KVX.DateTime.h"

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process::inbox {

// The issuer's company row as these layouts use it (empty texts for a
// missing row or a Null column).
struct TLayoutIssuer {
  std::string State, Country, Tax_Regimen;
};
// A text beyond either limit is refused before it is read (both functions
// raise EKVXError): no document of the layout comes near them, and each
// record becomes a section of the result.
inline constexpr std::size_t kMaxExtBytes = std::size_t{8} << 20;
inline constexpr std::size_t kMaxExtRecords = 50000;

// The company of an issuer tax id; may raise, which ends the conversion.
using TLayoutIssuerLookup = std::function<TLayoutIssuer(const std::string& tax_id)>;

// The INI text of an EXT1 text (lines end with CR LF; the last section,
// "[Ex1]", holds the input as given). Raises dac::EConvertError when the
// header's date (field 30) is no date, EKVXError for a text beyond the
// limits, and whatever `issuer` raises.
std::string Ext1toINI(const std::string& text, const TLayoutIssuerLookup& issuer);

// The CFDI 3.2 INI text of an EXT3 text, as Ext1toINI. The header's date
// and time (fields 30 and 31) become `now` (the CFDI zone's current time)
// when they lie more than 72 hours before it. Raises dac::EConvertError
// when they are no date or time.
std::string Ext3ToIni32(const std::string& text, const TLayoutIssuerLookup& issuer, TDateTime now);

// The first legal_entities row whose Tax_Id is `tax_id` (State, Country,
// Tax_Regimen), read through the session under `reference`; raises the
// database layer's answer when the query fails.
TLayoutIssuer IssuerByTaxId(TKVXUserSession& session, const std::string& tax_id, const std::string& reference);

}  // namespace kvx::process::inbox
