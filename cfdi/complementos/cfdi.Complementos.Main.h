// The link between a CFDI 3.3 and its complements, both ways.
//
// Map of this unit:
//   bit set ........... the complements a CFDI INI text asks for
//                       (ComplementsInIni, ComplementCount)
//   insertion ......... InsertComplementsIntoXml: each asked complement built
//                       by its builder into cfdi:Complemento
//   original string ... CadenaComplementos: the part of the original string of
//                       every complement a cfdi:Complemento holds
//
// Builders and original-string functions belong to the complement units; the
// dispatcher reaches them through two fixed tables in
// cfdi.Complementos.Main.cpp (one row per complement, in the fixed order).
// A row whose function is not there yet is no silent gap: asking for that
// complement, or forming the string of a document that carries it, fails with
// EComplementoError naming it.
//
// Contract of an original-string function: it takes the complement's element
// and returns its fields exactly as the complement's published transform gives
// them: each field "|" plus the attribute's parsed value folded by
// normalize-space (see cfdi.Sellado.CadenaCampos: CadenaRequerido,
// CadenaOpcional). No marker of any kind: every value, a payment's bank chain
// (CadPago) included, stands in its own place.
//
// Which element gets which part follows the transforms' own template rule:
// an element is known by its namespace and local name (never by the text of
// its qualified name), and each transform (CFDI 3.3, 3.2, 3.0, CFD 2.2, 2.0)
// knows its own set of complements. An element no template of the transform
// matches gives its text, with the templates applied to the elements inside it.
//
// Thread safety: no shared state; a document belongs to the calling thread.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaComplementoConcepto.h"
#include "core/KVX.Error.h"
#include "platform/IniFiles.h"
#include "platform/Xml.XMLDoc.h"

namespace kvx {
class TCfdiIni;
}

namespace cfdi::complementos {

// A complement that cannot be inserted or whose string cannot be formed.
class EComplementoError : public kvx::EKVXError {
 public:
  using kvx::EKVXError::EKVXError;
};

// The complement bit set (fixed values, stored nowhere but kept stable).
inline constexpr uint32_t kDivisas = 0x2;
inline constexpr uint32_t kDetallista = 0x4;
inline constexpr uint32_t kIne = 0x20;
inline constexpr uint32_t kComercioExterior11 = 0x40;
inline constexpr uint32_t kNomina12 = 0x200;
inline constexpr uint32_t kPagos = 0x400;
inline constexpr uint32_t kLeyendasFiscales = 0x800;
inline constexpr uint32_t kCartaPorte20 = 0x1000;

// A builder: the complement's XML text (root element with its own namespace
// declaration, no XML declaration) from the document's INI store; it adds its
// schema location and prefix to `root`. "" when its switch in the INI text
// does not hold. `id_documento` is written for a related document of the
// payments complement whose section has none (other builders ignore it).
using ComplementoBuilder = std::string (*)(inifiles::TMemIniFile& ini,
                                           const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root,
                                           std::string_view id_documento);
// One row of the fixed table of builders (insertion order): the complement's
// bit, its name for the error texts, the builder's name and the builder
// (nullptr while its unit has not landed).
struct TComplementoBuilderRow {
  uint32_t bit;
  std::string_view complement;
  std::string_view builder_name;
  ComplementoBuilder builder;
};
// The fixed table (cfdi.Complementos.Main.cpp).
std::span<const TComplementoBuilderRow> ComplementoBuilders();

// An original-string function (see the contract above).
using CadenaComplementoFn = std::string (*)(const xml::IXMLNode& element);

// The complements the INI text asks for: `Sat_Divisas`/`tipoOperacion`,
// `Detallista`/`NumPedido`, `Nomina`/`Version` = "1.2", `Sat_INE`/`TipoProceso`,
// `Pagos`/`Version`, `cce`/`Version`, `LeyendasFiscalesLeyenda1`/`textoLeyenda`,
// `CartaPorte`/`TranspInternac` (not empty unless stated), names matched
// without regard to case.
uint32_t ComplementsInIni(std::string_view ini_text);
// The same over the text already loaded as it stands (kvx::TCfdiIni::Switches).
uint32_t ComplementsInIni(const inifiles::TMemIniFile& ini);

// How many of bits 0 to 12 are set.
int ComplementCount(uint32_t complements);

// The document's XML with every complement the INI text asks for built into
// its cfdi:Complemento, in the fixed order currency, payroll 1.2, retail, INE,
// payments, foreign trade 1.1, fiscal legends, Carta Porte 2.0. Nothing asked:
// the text unchanged (declaration included). After an insertion: the root
// element's XML, without declaration.
// Failure (EComplementoError, nothing returned): a complement asked for whose
// builder is not available; a builder that builds nothing for the INI text
// (no empty cfdi:Complemento is left behind); a payments complement with a
// related document that has no `IdDocumento`. A text that does not parse
// raises the DOM's EDOMParseError; a builder's own failure travels on.
std::string InsertComplementsIntoXml(const std::string& xml_text, std::string_view ini_text);
// The same over another table of builders (the fixed one is
// ComplementoBuilders()); rows are taken in the table's order.
std::string InsertComplementsIntoXml(const std::string& xml_text, std::string_view ini_text,
                                     std::span<const TComplementoBuilderRow> builders);
// The same into the document Ini2Xml33Comprobante built from the same text
// read once (kvx::TCfdiIni), without writing and reading the document again:
// the text the two calls above give for Ini2Xml33's text. The document is
// changed (schema locations, prefixes, a placeholder); use only the text.
std::string InsertComplementsIntoXml(const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& document,
                                     kvx::TCfdiIni& ini);

// The transform an original string follows: each carries its own set of
// complement templates.
enum TTransformCadena : uint8_t {
  kCadenaCfdi33 = 0x1,
  kCadenaCfdi32 = 0x2,
  kCadenaCfdi30 = 0x4,
  kCadenaCfd22 = 0x8,
  kCadenaCfd20 = 0x10,
  kCadenaCualquiera = 0x1F,  // every complement any of them knows
};

// What the templates of one transform are, for the walk of a document.
struct TPlantillasCadena {
  TTransformCadena transform = kCadenaCualquiera;
  // The concept-complement templates it carries.
  cfdi::sellado::TTransformConcepto concepto;
  // The document's own templates (elements of the document's namespace, such
  // as a cfdi:Parte written inside cfdi:ComplementoConcepto): appends the
  // element's part and answers true, or answers false when the transform has
  // no template for it. Empty: none.
  std::function<bool(std::string&, xml::TXMLElementView)> documento;
  // How deep templates are applied inside one another (a received document
  // may nest complements without limit); past the limit the string fails.
  mutable int profundidad = 0;
};

// The original-string part of every child element of a cfdi:Complemento (or
// cfdi:ComplementoConcepto) element, in document order, each by the template
// the transform has for it (see the rule above); the stamp, which no
// document transform knows, adds its text, which is nothing.
// Failure: EComplementoError for an element the transform knows whose string
// function is not available here (named in the message), or for templates
// nested past the limit; a function's own failure travels on.
std::string CadenaComplementos(const xml::IXMLNode& complemento);
// The same over a read-only view of the element; `document` is any node
// reference of its document (the functions of the complement units are
// handed DOM nodes made from it). Without `plantillas`: every complement any
// transform knows, with the CFDI 3.3 concept templates.
std::string CadenaComplementos(xml::TXMLElementView complemento, const xml::NodeRef& document);
std::string CadenaComplementos(xml::TXMLElementView complemento, const xml::NodeRef& document,
                               const TPlantillasCadena& plantillas);
// The part of one element reached by the transform's template rule (its
// template, or its text with the templates applied inside it), appended.
void CadenaPlantilla(std::string& cadena, xml::TXMLElementView element, const xml::NodeRef& document,
                     const TPlantillasCadena& plantillas);

}  // namespace cfdi::complementos
