// A CFDI INI text to the CFDI 3.3 XML with its complements: any text gives a
// document (values missing or not numbers are written as the error mark),
// and what is built always parses; inserting the complements the text asks
// for either refuses with the dispatcher's own error or gives XML that
// parses.
#include "FuzzInput.h"
#include "cfdi/cfdi.Complementos.Main.h"
#include "cfdi/cfdi.Standard.Ini2Xml33.h"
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
    if (decimals != 2) continue;
    std::string with_complements;
    try {
      with_complements = cfdi::complementos::InsertComplementsIntoXml(xml, ini);
    } catch (const cfdi::complementos::EComplementoError&) {
      continue;  // a complement asked for that cannot be built: refused
    }
    try {
      xml::LoadXMLDocument(with_complements);
    } catch (const xml::EXMLDocError&) {
      zzz::fuzz::Broken();
    }
  }
  return 0;
}
