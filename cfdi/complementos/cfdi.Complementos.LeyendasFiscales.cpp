/*
 * Turns numbered INI sections into the legends complement's XML and reads such an element back
 * into original string fields. The builder fills a binding document, registers the namespace on
 * the CFDI's root and passes the serialized text through PrefixLeyendasTags. The string function
 * works on any parsed element and shares only the namespace constant with the builder.
 */
#include "cfdi/complementos/cfdi.Complementos.LeyendasFiscales.h"

#include "cfdi/KVX.XMLs.h"
#include "cfdi/bindings/cfdi.Complementos.LeyendasFiscales_DataBinding.h"
#include "cfdi/complementos/cfdi.complementos.Comun.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaCampos.h"

namespace cfdi::complementos {

namespace ley = cfdi::Complementos::LeyendasFiscales_DataBinding;
using sellado::CadenaCampos;
using sellado::ForEachChild;
using sellado::TAtributos;
using xml::TXMLElementView;

namespace {

constexpr std::string_view kNs = kNsLeyendasFiscales;
constexpr std::string_view kPrefix = "leyendasFisc:";

std::string Value(const inifiles::TMemIniFile& ini, const std::string& section, std::string_view key) {
  return kvx::CadenaClean(ini.ReadString(section, key, ""));
}

// Numbers carry no padding: 3 gives "LeyendasFiscalesLeyenda3".
std::string Section(int n) { return "LeyendasFiscalesLeyenda" + std::to_string(n); }

// Every tag named `name` (start, empty or end tag; the whole name) gets the
// prefix.
void PrefixTag(std::string& text, std::string_view name) {
  for (std::string_view open : {"<", "</"}) {
    const std::string tag = std::string(open) + std::string(name);
    for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
      const size_t after = at + tag.size();
      // The next character tells whole names apart: "<Leyenda" also begins "<LeyendasFiscales",
      // where the "s" that follows rules it out. After an insertion the tag reads
      // "<leyendasFisc:Leyenda", which the search no longer matches.
      if (after < text.size() && (text[after] == ' ' || text[after] == '>' || text[after] == '/'))
        text.insert(at + open.size(), kPrefix);
    }
  }
}

}  // namespace

std::string LeyendasFiscalesFromIni(inifiles::TMemIniFile& ini,
                                    const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root,
                                    std::string_view /*id_documento*/) {
  // Tested before the root is touched, so a CFDI without legends gains no namespace declaration.
  if (Value(ini, Section(1), "textoLeyenda").empty()) return {};

  ley::IXMLLeyendasFiscales leyendas = ley::NewLeyendasFiscales();
  AddComplementNamespace(*root, "leyendasFisc", kNs, kXsdLeyendasFiscales);
  leyendas->Setversion("1.0");
  for (int n = 1;; ++n) {
    const std::string section = Section(n);
    const std::string texto = Value(ini, section, "textoLeyenda");
    // A gap ends the run: with sections 1, 2 and 4 filled, the fourth is never read.
    if (texto.empty()) break;
    ley::IXMLLeyendasFiscales_Leyenda leyenda = leyendas->Add();
    if (const std::string v = Value(ini, section, "disposicionFiscal"); !v.empty()) leyenda->SetdisposicionFiscal(v);
    if (const std::string v = Value(ini, section, "norma"); !v.empty()) leyenda->Setnorma(v);
    leyenda->SettextoLeyenda(texto);
  }
  return PrefixLeyendasTags(leyendas->XML());
}

std::string PrefixLeyendasTags(std::string text) {
  PrefixTag(text, "LeyendasFiscales");
  PrefixTag(text, "Leyenda");
  // The root relies on the prefix the CFDI's root declares.
  const std::string start = "<" + std::string(kPrefix) + "LeyendasFiscales";
  // The prefix must already be in place, since the match starts from the prefixed root tag. The
  // declaration is removed only when it directly follows that name.
  const std::string declaration = " xmlns=\"" + std::string(kNs) + "\"";
  if (text.starts_with(start) && text.compare(start.size(), declaration.size(), declaration) == 0)
    text.erase(start.size(), declaration.size());
  return text;
}

std::string CadenaLeyendasFiscales(const xml::IXMLNode& element) {
  const TXMLElementView node = element->View();
  // Another element of that name is not the transform's: its built-in rule.
  if (!sellado::IsElement(node, kNs, "LeyendasFiscales")) return node.InnerText();
  std::string c;
  CadenaCampos(c, node, {{"version", true}});
  // Legends follow document order; false marks a field that adds nothing when absent, while
  // textoLeyenda keeps its place.
  ForEachChild(node, kNs, kNs, "Leyenda", [&](TXMLElementView, const TAtributos& a) {
    CadenaCampos(c, a, {{"disposicionFiscal", false}, {"norma", false}, {"textoLeyenda", true}});
  });
  return c;
}

}  // namespace cfdi::complementos
