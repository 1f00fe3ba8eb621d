// Helpers shared by the original-string builders.
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace cfdi::sellado {

// Appends one field to an original string: nothing for "@NotFound@" (absent
// attribute); "|" alone for "@pipe@", or for "" when `keep_empty` (an empty
// field that must still show); "|" and the value otherwise; nothing for ""
// without `keep_empty`. The value is appended unchanged: cleaning and blank
// folding are the caller's.
void CadenaAddField(std::string& cadena, std::string_view value, bool keep_empty = false);

}  // namespace cfdi::sellado
