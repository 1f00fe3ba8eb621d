// A CFDI INI text to the CFDI 3.3 XML: any text gives a document (values
// missing or not numbers are written as the error mark), and what is built
// always parses; the complements the text asks for are built into it (or
// refused by name), the result parses and its original string is formed.
// The text read once for the document and its complements gives the same
// XML as the text read by each step.
#include "FuzzInput.h"
#include "cfdi/KVX.CfdiIni.h"
#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "cfdi/complementos/cfdi.Complementos.Main.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalCFDI33.h"
#include "cfdi/standard/cfdi.Standard.Ini2Xml33.h"
#include "platform/Xml.XMLDoc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view ini = zzz::fuzz::Text(data, size);
  for (int decimals : {2, 6}) {
    const std::string xml = cfdi::standard::Ini2Xml33(ini, decimals);
    try {
      xml::LoadXMLDocument(xml);
    } catch (const xml::EXMLDocError&) {
      zzz::fuzz::Broken();
    }
  }
  std::string with_complements;
  try {
    with_complements = cfdi::complementos::InsertComplementsIntoXml(cfdi::standard::Ini2Xml33(ini, 2), ini);
  } catch (const cfdi::complementos::EComplementoError&) {
    return 0;  // a complement without its builder, or one the text gives nothing for
  }
  kvx::TCfdiIni once(ini);
  if (cfdi::complementos::InsertComplementsIntoXml(cfdi::standard::Ini2Xml33Comprobante(once, 2), once) !=
      with_complements)
    zzz::fuzz::Broken();
  try {
    cfdi::sellado::CadenaOriginalCFDI33(
        cfdi::Standard::cfdv33_DataBinding::GetComprobante33(xml::LoadXMLDocument(with_complements)));
  } catch (const xml::EXMLDocError&) {
    zzz::fuzz::Broken();
  }
  return 0;
}
