// The shape of an RFC (the tax authority's taxpayer key) as the CFDI schemas
// define it (t_RFC of tdCFDI.xsd): three letters (a company) or four (a
// person) of A-Z, "&" and "Ñ", the date as yymmdd (month 01-12, day 01-31),
// two characters of A-Z and 0-9 and a check character 0-9 or "A". Exactly
// that: no blanks, no lower case. The check character's value is not
// computed (the schema does not ask it).
//
// Thread safety: pure function.
#pragma once

#include <string_view>

namespace cfdi {

// Whether `text` (UTF-8) is an RFC of that shape.
bool IsRfc(std::string_view text);

}  // namespace cfdi
