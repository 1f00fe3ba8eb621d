/*
 * Checks the shape of an RFC by consuming its leading letters and then testing the nine characters
 * that must remain.
 */
#include "cfdi/cfdi.Main.Rfc.h"

namespace cfdi {

namespace {

constexpr std::string_view kEnie = "\xC3\x91";  // "Ñ" in UTF-8

bool Digit(char c) { return c >= '0' && c <= '9'; }
bool Upper(char c) { return c >= 'A' && c <= 'Z'; }

// Two digits at `text`, read as a number within [low, high].
bool TwoDigits(std::string_view text, int low, int high) {
  if (text.size() < 2 || !Digit(text[0]) || !Digit(text[1])) return false;
  const int value = (text[0] - '0') * 10 + (text[1] - '0');
  return value >= low && value <= high;
}

}  // namespace

bool IsRfc(std::string_view text) {
  int letters = 0;
  // Counts letters, not bytes, since "Ñ" takes two bytes.
  while (letters < 4) {
    if (!text.empty() && (Upper(text[0]) || text[0] == '&')) {
      text.remove_prefix(1);
    } else if (text.substr(0, kEnie.size()) == kEnie) {
      text.remove_prefix(kEnie.size());
    } else {
      break;
    }
    ++letters;
  }
  // ABC010203XY9 leaves 010203XY9 after three letters, and its pairs 01, 02 and 03 are in range.
  // The day is not checked against the month, so 0231 passes.
  if (letters < 3 || text.size() != 9) return false;
  if (!TwoDigits(text, 0, 99) || !TwoDigits(text.substr(2), 1, 12) || !TwoDigits(text.substr(4), 1, 31)) return false;
  for (size_t i = 6; i < 8; ++i)
    if (!Upper(text[i]) && !Digit(text[i])) return false;
  return Digit(text[8]) || text[8] == 'A';
}

}  // namespace cfdi
