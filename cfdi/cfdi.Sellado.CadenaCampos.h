// Fields of an original string read from a parsed document, the way the tax
// authority's transforms read them: the attribute's value as the XML parser
// gives it (entities and character references already decoded), its blanks
// folded by XPath's normalize-space, behind one "|".
//
// Every original string of the system (CFDI 3.3, 3.2, CFD 2.x, the stamp and
// the complements' parts) is made of these fields, so that it equals what the
// published transform gives for the same document, byte for byte.
//
// Elements are matched by namespace and local name, as the transforms match
// them, so any prefix (or a default namespace) finds them.
//
// Reading never creates anything: absent attributes and elements stay absent.
//
// Thread safety: pure functions over one document; the document belongs to
// the calling thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Xml.XMLDoc.h"

namespace cfdi::sellado {

// Namespaces of the documents and of the concept complements whose parts of
// the string are formed here.
inline constexpr std::string_view kNsCfd2 = "http://www.sat.gob.mx/cfd/2";
inline constexpr std::string_view kNsCfdi3 = "http://www.sat.gob.mx/cfd/3";
inline constexpr std::string_view kNsTfd = "http://www.sat.gob.mx/TimbreFiscalDigital";
inline constexpr std::string_view kNsIedu = "http://www.sat.gob.mx/iedu";
inline constexpr std::string_view kNsVentaVehiculos = "http://www.sat.gob.mx/ventavehiculos";
inline constexpr std::string_view kNsTerceros = "http://www.sat.gob.mx/terceros";
inline constexpr std::string_view kNsImpLocal = "http://www.sat.gob.mx/implocal";
inline constexpr std::string_view kNsAcreditamientoIeps = "http://www.sat.gob.mx/acreditamiento";

// XPath's normalize-space: blanks, tabs, carriage returns and line feeds at
// both ends removed, every run of them inside turned into one blank.
std::string NormalizeSpace(std::string_view text);

// A required field: "|" and the normalised value; "|" alone when the
// attribute is absent or empty (the transform writes the field regardless).
void CadenaRequerido(std::string& cadena, xml::TXMLNode& node, std::string_view attr);
// An optional field: as CadenaRequerido when the attribute is present (even
// empty); nothing when it is absent.
void CadenaOpcional(std::string& cadena, xml::TXMLNode& node, std::string_view attr);

// The attribute's value; nullptr-free read that never creates the attribute.
// `found` tells whether it exists.
std::string AttrIfPresent(xml::TXMLNode& node, std::string_view attr, bool& found);

// Whether `node` is an element of namespace `ns` named `local`.
bool IsElement(xml::TXMLNode& node, std::string_view ns, std::string_view local);
// The element children of `parent`, in document order; with `ns` and `local`
// only those that match.
std::vector<xml::IXMLNode> ChildElements(xml::TXMLNode& parent);
std::vector<xml::IXMLNode> ChildElements(xml::TXMLNode& parent, std::string_view ns,
                                         std::string_view local);
// Every descendant element of `parent` (not `parent` itself) that matches,
// in document order (XPath ".//ns:local").
std::vector<xml::IXMLNode> DescendantElements(xml::TXMLNode& parent, std::string_view ns,
                                              std::string_view local);

// The transforms' built-in rule for an element no template of theirs
// matches: the text of all its descendants, unchanged.
void CadenaTextoInterno(std::string& cadena, xml::TXMLNode& node);

}  // namespace cfdi::sellado
