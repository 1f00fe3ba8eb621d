// The 64-entry indexed colour palette of spreadsheet files (indexes 0 to 63;
// 64 and 65 stand for the system's window text and background).
//
// Thread safety: a pure function.
#pragma once

#include <cstdint>

namespace workbook {

// 0xRRGGBB of a palette index; black for an index outside the palette,
// except 65 (window background), white.
uint32_t IndexedColorRgb(int index);

}  // namespace workbook
