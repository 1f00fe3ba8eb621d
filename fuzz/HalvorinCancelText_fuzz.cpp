// The Halvorin client's "~"-delimited cancellation texts: on any bytes, a
// refusal names no CFDI, every CFDI named has a UUID without blanks around
// it and a moment of the calendar, lines are named in order from the
// second on, and nothing raises.
#include <string>

#include "FuzzInput.h"
#include "addons/halvorin/addon_halvorin_processFiles.Layouts.h"
#include "core/KVX.Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const kvx::addons::THalvorinTextLimits limits{500, 2048};
  const kvx::addons::THalvorinCancelText text =
      kvx::addons::ReadHalvorinCancelText(zzz::fuzz::Text(data, size), limits);
  if (!text.refused.empty() && !text.lines.empty()) zzz::fuzz::Broken();
  int last = 1;
  for (const kvx::addons::THalvorinCancelLine& line : text.lines) {
    if (line.line <= last || line.uuid.empty() || kvx::TrimControls(line.uuid).size() != line.uuid.size())
      zzz::fuzz::Broken();
    // A moment of the calendar's years 1 to 9999.
    if (!(line.cancelled > -693594 && line.cancelled < 2958466)) zzz::fuzz::Broken();
    last = line.line;
  }
  if (text.lines.size() > limits.lines) zzz::fuzz::Broken();
  return 0;
}
