// A client's EXT2 file read with a column map (the two texts cut at the
// first NUL): the CFDI INI text begins with its skeleton and ends with the
// file after "[Ex2]", or the file is refused with nothing; nothing raised.
#include "FuzzInput.h"
#include "process/inbox/processInBox_SendToEInvoice.Ext2.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string_view> in = zzz::fuzz::Texts(data, size, 2);
  const std::string ext2(in[0]);
  const std::string result = kvx::process::inbox::Ext2ToIni(ext2, std::string(in[1]), 46000.25);
  if (result.empty()) return 0;
  const std::string tail = "[Ex2]\r\n" + ext2;
  if (result.rfind("[Parametros]\r\n", 0) != 0) zzz::fuzz::Broken();
  if (result.size() < tail.size() || result.compare(result.size() - tail.size(), tail.size(), tail) != 0)
    zzz::fuzz::Broken();
  return 0;
}
