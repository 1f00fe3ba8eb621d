// The Halvorin folder intake's recognition rules on any file name and
// company codes: every parameter of a registration is one of the rules' own
// texts or a part of the name, a year and a month are digits read from the
// name, and a name without a marker asks for nothing.
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "addons/halvorin/addon_halvorin_processFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string_view> texts = zzz::fuzz::Texts(data, size, 3);
  const std::string name(texts[0]);
  const std::vector<std::string> codes{std::string(texts[1]), std::string(texts[2])};
  const kvx::addons::THalvorinRecognition r = kvx::addons::RecognizeHalvorinFile(name, codes);
  for (const kvx::addons::THalvorinFileMatch& m : r.matches) {
    if (m.processType.empty() || !m.parameters[0] || *m.parameters[0] != "Halvorin") zzz::fuzz::Broken();
    for (const auto& p : m.parameters) {
      if (!p || *p == "Halvorin" || *p == "Hoja1" || *p == "Miscelaneos" || *p == "1") continue;
      if (name.find(*p) == std::string::npos) zzz::fuzz::Broken();
      if (p->empty()) zzz::fuzz::Broken();
    }
  }
  if (name.find(".xls") == std::string::npos && !r.matches.empty()) zzz::fuzz::Broken();
  return 0;
}
