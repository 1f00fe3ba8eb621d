// A received CFDI: the XML parser, the CFDI 3.3 holder, its original string
// and the stamp's, the CFDI 3.2 and CFD 2.2 holders and their original
// strings (the complements only those versions carry, such as the fuel
// statement 1.0, are formed there), the original string of a retention
// document, and the file name made from the document, an INI text and a
// pattern. Input: the XML, NUL, the INI text, NUL, the pattern.
// Nothing may crash or raise beyond the units' own errors, and the file name
// is always one safe file name.
#include "FuzzInput.h"
#include "cfdi/cfdi.Main.CfdiText.h"
#include "cfdi/cfdi.Main.Holders.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalCFDI22.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalCFDI32.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalCFDI33.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalCfdiRetencionPagov1.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalTFD.h"
#include "core/KVX.Paths.h"
#include "platform/Xml.XMLDoc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto texts = zzz::fuzz::Texts(data, size, 3);
  const std::string_view xml = texts[0];
  try {
    xml::IXMLDocument doc = xml::LoadXMLDocument(xml);
    // What the writer gives parses again.
    xml::LoadXMLDocument(doc->XML());
  } catch (const xml::EXMLDocError&) {
  }
  cfdi::TCfdi33 cfdi;
  const bool loaded = cfdi.LoadFromString(xml);
  if (loaded != cfdi.LoadError().empty()) zzz::fuzz::Broken();
  if (loaded) {
    cfdi::sellado::CadenaOriginalCFDI33(cfdi.Datos());
    cfdi::sellado::CadenaTfd11(cfdi.Datos());
  }
  cfdi::TCfdi22 cfd22;
  cfdi::TCfdi32 cfdi32;
  if (cfd22.LoadFromString(xml))
    cfdi::sellado::CadenaOriginalCFD22(cfd22.Datos());
  else if (cfdi32.LoadFromString(xml))
    cfdi::sellado::CadenaOriginalCFDI32(cfdi32.Datos());
  // The same text as a retention document: a string framed by "||", or the
  // failure text.
  const std::string cadena = cfdi::sellado::CadenaOriginalRetenciones(xml);
  const bool framed = cadena.size() >= 4 && cadena.starts_with("||") && cadena.ends_with("||");
  if (!framed && !cadena.starts_with("**¡ERROR!** al generar la cadena ")) zzz::fuzz::Broken();
  try {
    const std::string name = cfdi::CfdiFileName(xml, texts[1], texts[2]);
    if (!kvx::IsSafeFileName(name)) zzz::fuzz::Broken();
  } catch (const xml::EConvertError&) {
    // A document without a readable date has no file name.
  }
  return 0;
}
