/*
 * Loads XML text into typed documents, one holder class per family of versions. The CFDI holders
 * read the version by text search, parse the text and bind it with the matching data binding; a
 * refused text leaves a new empty document in datos_. The retention holder has no version test of
 * its own and keeps its former document on failure. Parsing and binding errors are caught and
 * reported as false, so a caller must test the result before relying on datos_.
 */
#include "cfdi/cfdi.Main.Holders.h"

#include <exception>

#include "cfdi/KVX.XMLs.h"
#include "cfdi/cfdi.Main.CfdiText.h"
#include "base/KVX.Strings.h"

namespace cfdi {

namespace c2232 = Standard::cfdv22_32_DataBinding;
namespace c33 = Standard::cfdv33_DataBinding;
namespace ret1 = Standard::CfdiRetencionPagov1_DataBinding;

namespace {

using kvx::ReplaceAll;

// Line breaks and tabs, raw or as character references, become blanks: the
// original strings read them as blanks too.
std::string Normalise(std::string_view xml) {
  std::string text(xml);
  // Each form is replaced on its own, so a raw CR LF pair becomes two blanks.
  for (std::string_view from : {"\r", "\n", "\t", "&#x9;", "&#xA;", "&#xa;", "&#xD;", "&#xd;"})
    text = ReplaceAll(std::move(text), from, " ");
  return text;
}

bool EndsName(char c) { return c == ' ' || c == '>' || c == '/' || c == '\t' || c == '\r' || c == '\n'; }

// "<name" becomes "<cfdi:name" where it opens an element of exactly that
// name; a longer name that begins with it (ComplementoConcepto) keeps its
// start tag, so it still matches its end tag.
std::string PrefixStartTags(const std::string& text, const std::string& name) {
  const std::string marker = "<" + name;
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  for (size_t hit; (hit = text.find(marker, pos)) != std::string::npos; pos = hit + marker.size()) {
    out.append(text, pos, hit - pos);
    size_t after = hit + marker.size();
    // With the name Concepto, the start tag of Conceptos is copied unchanged because an "s"
    // follows the match, while that of Concepto gets the prefix. A match at the very end of the
    // text is copied unchanged too.
    out.append(after < text.size() && EndsName(text[after]) ? "<cfdi:" + name : marker);
  }
  out.append(text, pos);
  return out;
}

// A CFDI 3.x text written with a default namespace and no prefix, put in the
// prefixed form the rest of the system reads as text.
std::string PrefixCfdiElements(std::string text) {
  if (text.find("cfdi:Comprobante") != std::string::npos || text.find("<Comprobante") == std::string::npos ||
      text.find("</Comprobante") == std::string::npos)
    return text;
  // An element outside this list keeps its plain name, which still resolves through the default
  // namespace because the root's xmlns is left in place.
  static const char* const kNames[] = {"Comprobante", "Emisor",    "Receptor",    "DomicilioFiscal", "Domicilio",
                                       "Conceptos",   "Concepto",  "Impuestos",   "Retenciones",     "Retencion",
                                       "Traslados",   "Traslado",  "Complemento"};
  for (const char* name : kNames) {
    text = PrefixStartTags(text, name);
    text = ReplaceAll(std::move(text), std::string("</") + name + ">", std::string("</cfdi:") + name + ">");
  }
  // The prefix must be declared for the text to stay namespace-well-formed:
  // bind it to the root's default namespace unless the root declares it.
  const size_t root = text.find("<cfdi:Comprobante");
  if (root != std::string::npos) {
    const std::string attrs = kvx::XmlTextBetween("<cfdi:Comprobante", ">", text);
    const std::string ns = kvx::XmlAttrValue("xmlns", attrs);
    // 17 is the length of "<cfdi:Comprobante", so the declaration lands right after the element's
    // name, ahead of its attributes.
    if (attrs.find("xmlns:cfdi=") == std::string::npos && ns != kvx::kNotFound)
      text.insert(root + 17, " xmlns:cfdi=\"" + ns + "\"");
  }
  return text;
}

// Searches the bound tree written back as text, not the text received, so it must run after datos_
// is set.
std::string StampUuid(const xml::IXMLNode& root) {
  return kvx::XmlAttrValueOrEmpty("UUID", kvx::XmlTextBetween("<tfd:TimbreFiscalDigital", ">", root->XML()));
}

}  // namespace

// --- TCfdi22 ----------------------------------------------------------------

bool TCfdi22::LoadFromString(std::string_view xml) {
  if (xml.empty()) {
    datos_ = c2232::NewComprobante22();
    return false;
  }
  const std::string version = kvx::XmlAttrValue("Version", kvx::XmlTextBetween("<Comprobante", ">", xml));
  bool bound = false;
  try {
    auto doc = xml::LoadXMLDocument(xml);
    if (version == "2.0" || version == "2.2") {
      datos_ = c2232::GetComprobante22(doc);
      bound = true;
    } else {
      // Another version can be perfectly well-formed and raises nothing, so it is refused here:
      // bound stays false.
      datos_ = c2232::NewComprobante22();
    }
  } catch (const std::exception&) {
    datos_ = c2232::NewComprobante22();
    return false;
  }
  const std::string root = kvx::XmlTextBetween("<Comprobante", ">", datos_->XML());
  // UUID holds Serie and Folio joined, so "A" and "15" give "A15". Both are read from datos_,
  // which is the new empty document when the version was refused.
  UUID = kvx::XmlAttrValueOrEmpty("Serie", root) + kvx::XmlAttrValueOrEmpty("Folio", root);
  return bound;
}

// --- TCfdi32 ----------------------------------------------------------------

TCfdi32::TCfdi32() : datos_(c2232::NewComprobante22()) {}

// The failure paths of LoadFromString go through here, so a false result leaves neither the
// document nor the UUID of an earlier load.
void TCfdi32::Reset() {
  datos_ = c2232::NewComprobante22();
  UUID.clear();
}

bool TCfdi32::LoadFromString(std::string_view xml) {
  if (xml.empty()) {
    Reset();
    return false;
  }
  const std::string version = CfdiVersionOf(xml);
  std::string text(xml);
  // Has to come before parsing, since it rewrites the text; 2.x and 3.0 reach the parser as
  // received. A 3.3 text is rewritten too, though no branch below binds it.
  if (version == "3.2" || version == "3.3") text = PrefixCfdiElements(Normalise(text));
  if (version == kvx::kNotFound) {
    Reset();
    return false;
  }
  try {
    auto doc = xml::LoadXMLDocument(text);
    if (version == "2.0" || version == "2.2") {
      datos_ = c2232::GetComprobante22(doc);
    } else if (version == "3.0" || version == "3.2") {
      datos_ = c2232::GetComprobante32(doc);
    } else {
      Reset();
      return false;
    }
  } catch (const std::exception&) {
    Reset();
    return false;
  }
  UUID = StampUuid(datos_);
  return true;
}

// --- TCfdi33 ----------------------------------------------------------------

TCfdi33::TCfdi33() : datos_(c33::NewComprobante33()) {}

void TCfdi33::Reset() {
  datos_ = c33::NewComprobante33();
  UUID.clear();
}

bool TCfdi33::LoadFromString(std::string_view xml) {
  // Cleared at the start and set on each path that returns false, so a message left here belongs
  // to the latest call.
  load_error_.clear();
  if (xml.empty()) {
    Reset();
    load_error_ = "el texto está vacío";
    return false;
  }
  const std::string text = Normalise(xml);
  std::string root = kvx::XmlTextBetween("<cfdi:Comprobante", ">", text);
  // A root without the prefix is accepted as well; unlike TCfdi32, this holder parses it without
  // adding one.
  if (root.empty()) root = kvx::XmlTextBetween("<Comprobante", ">", text);
  const std::string version = kvx::XmlAttrValue("Version", root);
  UUID.clear();
  xml::IXMLDocument doc;
  try {
    // Parsing comes before the version test, so malformed text is reported as such and not as a
    // missing Version.
    doc = xml::LoadXMLDocument(text);
  } catch (const std::exception& e) {
    Reset();
    load_error_ = std::string("no es un XML bien formado (") + e.what() + ")";
    return false;
  }
  if (version != "3.3") {
    Reset();
    load_error_ = version == kvx::kNotFound || version.empty()
                      ? "el Comprobante no tiene Version"
                      : "la Version del Comprobante es \"" + version + "\", no 3.3";
    return false;
  }
  try {
    datos_ = c33::GetComprobante33(doc);
  } catch (const std::exception& e) {
    Reset();
    load_error_ = std::string("no es un CFDI 3.3 (") + e.what() + ")";
    return false;
  }
  UUID = StampUuid(datos_);
  return true;
}

// --- TCfdiRetPago1 -----------------------------------------------------------

TCfdiRetPago1::TCfdiRetPago1() : datos_(ret1::NewRetenciones()) {}

bool TCfdiRetPago1::LoadFromString(std::string_view xml) {
  if (xml.empty()) return false;
  try {
    // The new document goes into a local first, so datos_ changes only after parsing and binding
    // have both succeeded.
    auto root = ret1::GetRetenciones(xml::LoadXMLDocument(xml));
    datos_ = root;
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

}  // namespace cfdi
