// A Retenciones INI text to the Retenciones 1.0 XML with its complements:
// any text gives a document (missing or unreadable values are written as the
// error mark), nothing is raised, what is built always parses, and its
// original string is always formed (never the failure text); the complement
// presence rules read the same text.
#include "FuzzInput.h"
#include "cfdi/KVX.RetencionesIni.h"
#include "cfdi/retenciones/cfdi.ComplementosRetencionPago.Main.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalCfdiRetencionPagov1.h"
#include "cfdi/standard/cfdi.StandardRetencionPago.Ini2Xml32.h"
#include "platform/IniFiles.h"
#include "platform/Xml.XMLDoc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view ini = zzz::fuzz::Text(data, size);
  std::string xml = cfdi::standard::RetencionesIni2Xml(ini);
  try {
    xml::LoadXMLDocument(xml);
    xml = cfdi::InsertRetentionComplementsIntoXml(xml, ini);
    xml::LoadXMLDocument(xml);
  } catch (const xml::EXMLDocError&) {
    zzz::fuzz::Broken();
  }
  if (!cfdi::sellado::CadenaOriginalRetenciones(xml).starts_with("||")) zzz::fuzz::Broken();
  inifiles::TMemIniFile store;
  store.SetText(ini);
  (void)cfdi::retenciones::HasDividendos(store);
  (void)cfdi::retenciones::HasIntereses(store);
  (void)cfdi::retenciones::HasPlanesderetiro(store);
  (void)cfdi::RetentionComplementsInIni(ini);
  return 0;
}
