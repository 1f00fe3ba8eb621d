// A DAT text of a client billing system made a CFDI 3.2 INI text. Input: the
// text, NUL, the fixed issuer RFC. The answer is "" or an INI text of whole
// CR LF lines that begins with its [Comprobante]; nothing is raised.
#include "FuzzInput.h"
#include "process/inbox/processInBox_SendToEInvoice.Dat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto texts = zzz::fuzz::Texts(data, size, 2);
  const std::string ini = kvx::process::inbox::DatTextToIni(std::string(texts[0]), std::string(texts[1]));
  if (!ini.empty() &&
      (ini.rfind("[Comprobante]\r\n", 0) != 0 || ini.size() < 2 || ini.substr(ini.size() - 2) != "\r\n"))
    zzz::fuzz::Broken();
  kvx::process::inbox::DatSubscripts(std::string(texts[1]));
  return 0;
}
