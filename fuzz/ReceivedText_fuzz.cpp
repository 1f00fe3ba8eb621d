// A received CFDI file's bytes: the decoding and the checks made before any
// parser sees them. Nothing may crash; a text let through is UTF-8 and the
// CFDI 3.3 holder takes it without raising.
#include "FuzzInput.h"
#include "cfdi/cfdi.Main.Holders.h"
#include "cfdi/cfdi.Main.ReceivedText.h"
#include "core/KVX.CodePage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  for (const cfdi::TReceivedText& r : {cfdi::ReceivedCfdiBytes(bytes), cfdi::ReceivedCfdiText(bytes)}) {
    if (r.ok == !r.error.empty()) zzz::fuzz::Broken();
    if (!r.ok) continue;
    if (!kvx::IsValidUtf8(r.xml)) zzz::fuzz::Broken();
    cfdi::TCfdi33 holder;
    holder.LoadFromString(r.xml);
  }
  return 0;
}
