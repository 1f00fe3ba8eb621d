// Unstamped CFDI 3.3 documents for the builders' cases no stamp is needed
// for (a type of document the emission does not stamp with addenda, a
// shape the stamped fixtures lack), and a builder called on one as the
// dispatcher calls it:
//
//   const std::string xml = Cfdi33("TipoDeComprobante=\"P\"", Concepto("Descripcion=\"x\""));
//   const std::string text = BuildOn(&AddendaMabeFromIni, xml, "[Addenda_Mabe]\nOrdenCompra=1\n", day);
#pragma once

#include <string>

#include "cfdi/addenda/cfdi.Addendas.Main.h"
#include "platform/IniFiles.h"
#include "platform/Xml.XMLDoc.h"

namespace zzz::test {

// <cfdi:Comprobante Version="3.3" attributes>content</cfdi:Comprobante>.
inline std::string Cfdi33(const std::string& attributes, const std::string& content) {
  return "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" Version=\"3.3\" " + attributes + ">" + content +
         "</cfdi:Comprobante>";
}

// One cfdi:Concepto with its attributes and its own transfers (each given
// as the attributes of a cfdi:Traslado).
inline std::string Concepto(const std::string& attributes, std::initializer_list<std::string> traslados = {}) {
  std::string taxes;
  for (const std::string& t : traslados) taxes += "<cfdi:Traslado " + t + "/>";
  return "<cfdi:Concepto " + attributes + ">" +
         (taxes.empty() ? "" : "<cfdi:Impuestos><cfdi:Traslados>" + taxes + "</cfdi:Traslados></cfdi:Impuestos>") +
         "</cfdi:Concepto>";
}

// A value holding every character the writer escapes, told apart by `tag`:
// as an INI text gives it, and escaped, as a document holds it in an
// attribute and as the writer writes it in an attribute or a text alike.
inline std::string Markup(const std::string& tag) { return "<" + tag + "> & \"" + tag + "\" '" + tag + "'"; }
inline std::string EscapedMarkup(const std::string& tag) {
  return "&lt;" + tag + "&gt; &amp; &quot;" + tag + "&quot; &apos;" + tag + "&apos;";
}

// The builder on the parsed document, its cfdi:Addenda holding the
// dispatcher's placeholder.
inline std::string BuildOn(cfdi::addenda::AddendaBuilder builder, const std::string& xml, const std::string& ini_text,
                           kvx::TDateTime day = 46000) {
  inifiles::TMemIniFile ini;
  ini.SetText(ini_text, inifiles::TRepeatedKey::FirstWins);
  const xml::IXMLDocument doc = xml::LoadXMLDocument(xml);
  const auto root = cfdi::Standard::cfdv33_DataBinding::GetComprobante33(doc);
  const auto addenda = root->Addenda();
  addenda->AddChild("*addenda*", 0);
  return builder(ini, addenda, root, day);
}

}  // namespace zzz::test
