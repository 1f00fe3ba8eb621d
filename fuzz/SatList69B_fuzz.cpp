// The tax authority's 69-B taxpayer list as uploaded: the bytes read as a zip
// archive (each CSV entry through the text-file decoding, the title check
// and the taxpayer rows, within the inflate budget and the rows limit) and,
// the same bytes, as one CSV file's text. Input: the bytes. An answer is
// "OK" with taxpayers that all have an RFC, or a refusal with none; nothing
// may be raised.
#include "FuzzInput.h"
#include "core/KVX.CodePage.h"
#include "process/utilities/KVX.SatList69B.h"

using namespace kvx::process::utilities;

namespace {

void CheckEntries(const std::string& answer, const std::vector<TSatList69BEntry>& entries) {
  if (answer != "OK" && !entries.empty()) zzz::fuzz::Broken();
  if (answer != "OK" && answer.rfind("Error: ", 0) != 0) zzz::fuzz::Broken();
  for (const TSatList69BEntry& e : entries)
    if (e.rfc.empty()) zzz::fuzz::Broken();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = zzz::fuzz::Text(data, size);
  TSatList69BLimits limits;
  limits.rows = 500;
  limits.inflate = {uint64_t{8} << 20, 200};
  const TSatList69B list = ReadSatList69B(bytes, limits);
  CheckEntries(list.answer, list.entries);
  if (list.csv_files == 0 && !list.entries.empty()) zzz::fuzz::Broken();

  std::vector<TSatList69BEntry> entries;
  const std::string answer = ReadSatList69BCsv(kvx::DecodeTextFileBytes(bytes), "fuzz.csv", limits.rows, entries);
  CheckEntries(answer, entries);
  if (entries.size() > limits.rows) zzz::fuzz::Broken();
  return 0;
}
