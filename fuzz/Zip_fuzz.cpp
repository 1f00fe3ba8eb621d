// Zip archives and zlib data from outside (stored files, templates, the
// front end's "b64z" rows): every entry read, the first one as a stored file
// is; only the zip layer's errors may come out, and never beyond the budget.
#include "FuzzInput.h"
#include "base/KVX.Zip.h"
#include "platform/Streams.h"
#include "platform/ZipArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(zzz::fuzz::Text(data, size));
  const platform::InflateBudget budget{8 << 20, 200};
  try {
    auto zip = platform::ZipArchive::OpenMemory(bytes, budget);
    uint64_t total = 0;
    for (size_t i = 0; i < zip->EntryCount(); ++i) {
      try {
        zip->Entry(i);
        zip->ReadEntry(i, 65536, [&](const char*, size_t n) { total += n; });
      } catch (const platform::ZipLimitError&) {
        break;
      } catch (const platform::ZipError&) {
      }
      if (total > budget.max_bytes) zzz::fuzz::Broken();
    }
  } catch (const platform::ZipError&) {
  }
  try {
    if (platform::ZlibDecompress(bytes, budget).size() > budget.max_bytes) zzz::fuzz::Broken();
  } catch (const platform::ZipError&) {
  }
  try {
    platform::SetDefaultInflateBudget(budget);
    platform::TMemoryStream archive(bytes), target;
    kvx::UnzipFirstEntryToStream(archive, target);
    if (static_cast<uint64_t>(target.Size()) > budget.max_bytes) zzz::fuzz::Broken();
  } catch (const platform::ZipError&) {
  }
  return 0;
}
