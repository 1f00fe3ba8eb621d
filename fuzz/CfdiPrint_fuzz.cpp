// A stored or received CFDI printed: its tables filled by its version with
// every complement page, from the XML and an INI text, and a validation
// text. Input: the XML, NUL, the INI text, NUL, the validation text.
// Nothing may crash or raise beyond the system's own errors (and the money
// type's, for an amount it cannot hold).
#include <stdexcept>

#include "FuzzInput.h"
#include "cfdi/cfdi.Main.CfdiText.h"
#include "cfdi/pdf/cfdi.Pdf.Cfdi2PDF_Flexcel.h"
#include "core/KVX.Error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto texts = zzz::fuzz::Texts(data, size, 3);
  cfdi::pdf::TCfdi2Pdf_Flexcel p;
  p.XML_Text = std::string(texts[0]);
  p.SetIN1Text(texts[1]);
  try {
    p.DefineComprobanteFields();
    const std::string version = cfdi::CfdiVersionOf(p.XML_Text);
    if (version == "3.3")
      p.FillFromCfdi33();
    else if (version == "2.0" || version == "2.2")
      p.FillFromCfd22();
    else
      p.FillFromCfdi32();
    p.ClearTables();
  } catch (const kvx::EKVXError&) {
  } catch (const std::overflow_error&) {
  } catch (const std::domain_error&) {
  }
  // The validation page, through the whole print (no template: its answer
  // is an error text, never an exception).
  cfdi::pdf::TCfdi2Pdf_Flexcel v;
  v.XML_Text = "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" Version=\"3.3\"/>";
  v.SetValidationText(texts[2]);
  v.CreateXLS_File();
  return 0;
}
