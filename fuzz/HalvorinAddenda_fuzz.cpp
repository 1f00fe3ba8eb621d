// A Halvorin issued CFDI's text through the reading of its customer addenda:
// nothing raises; a refusal fills nothing; otherwise the kind is one of the
// named kinds (with the delivery-note mark), the document values fit their
// columns and are written only with a document element, and the concept
// lines rise from 1, each with a 32-bit whole number written plain.
#include <string>

#include "FuzzInput.h"
#include "addons/halvorin/addon_halvorin_processFiles.h"
#include "core/KVX.Text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const kvx::addons::THalvorinAddendaFields r = kvx::addons::HalvorinAddendaFields(zzz::fuzz::Text(data, size));
  if (!r.refused.empty()) {
    if (!r.kind.empty() || r.hasDocument || !r.lines.empty()) zzz::fuzz::Broken();
    return 0;
  }
  std::string kind = r.kind;
  if (kind.ends_with("<Remisiones>")) kind.resize(kind.size() - 12);
  if (kind != "SinAddenda" && kind != "AddendaOtra" && kind != "<AddendaA>" && kind != "<AddendaP>" &&
      kind != "<AddendaM>")
    zzz::fuzz::Broken();
  if (kind == "SinAddenda" && kind != r.kind) zzz::fuzz::Broken();
  for (const std::string& value : r.document)
    if ((!r.hasDocument && !value.empty()) ||
        kvx::Utf8Left(value, kvx::addons::kHalvorinTextColumn).size() != value.size())
      zzz::fuzz::Broken();
  int64_t last = 0;
  for (const auto& [line, value] : r.lines) {
    if (line <= last) zzz::fuzz::Broken();
    last = line;
    const auto n = kvx::ParseWholeNumber<int32_t>(value);
    if (!n || std::to_string(*n) != value) zzz::fuzz::Broken();
  }
  return 0;
}
