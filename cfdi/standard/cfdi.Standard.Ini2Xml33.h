// The CFDI 3.3 document built from a CFDI INI text, the internal form in
// which every source process queues an electronic document.
//
// The INI text (read by the rules of platform/IniFiles.h: sections and keys
// without regard to case, a missing key, section or value all read as "")
// carries [Comprobante], [CfdiRelacionados] and [CfdiRelacionado1..],
// [Emisor], [Receptor], [Concepto1..] with their taxes, customs entry and
// property account, and [Impuestos]; complement and addenda sections belong
// to their own builders. Marks inside values:
//   "**¡ERROR!**..."  the writer could not supply the value; it is carried
//                     into the XML and keeps the document from being stamped;
//   "**CR**"          a line break; the emission makes it one blank before it
//                     builds the XML, printing and addenda keep it;
//   "*CR*"            a line break of the delivery mail's body
// (both named in cfdi/KVX.CfdiIniText.h, the writer of these texts).
//
// Ini2Xml33 never refuses a document: a required value that is missing or an
// amount that is not a number is written as "**¡ERROR!**", so the document
// can still be looked at but never passes the seal (cfdi.Sellado.GeneraSello)
// or the stamping guard. The seal, the certificate number and the
// certificate are left as the placeholders below; complements and concept
// complements are inserted later into the text.
//
// Numbers are written by fixed rules whatever the machine's locale: "." as
// decimal point, no thousands separator.
//
// Thread safety: pure functions; every call owns its document.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <memory>

namespace kvx {
class TCfdiIni;
}
namespace cfdi::Standard::cfdv33_DataBinding {
class TXMLComprobante;
}

namespace cfdi::standard {

// Placeholders that the sealing step replaces in the XML text (fixed texts).
inline constexpr std::string_view kSelloPlaceholder = "**¡Sello!**";
inline constexpr std::string_view kNoCertificadoPlaceholder = "**¡NoCertificado!**";
inline constexpr std::string_view kCertificadoPlaceholder = "**¡Certificado!**";

// Where the tax authority publishes the CFDI 3.3 schema; the root's
// xsi:schemaLocation names it after the namespace.
inline constexpr std::string_view kCfdi33Namespace = "http://www.sat.gob.mx/cfd/3";
inline constexpr std::string_view kCfdi33SchemaLocation =
    "http://www.sat.gob.mx/sitio_internet/cfd/3/cfdv33.xsd";

// The XML text of the cfdi:Comprobante element (no XML declaration) built
// from `ini_text`. `unit_value_decimals` is the company's DecimalsDetail: the
// decimals of the concepts' ValorUnitario (other amounts take 2; "XXX" and
// "JPY" documents take 0 for both). A negative count is taken as 0.
// Raises only what the XML layer raises.
std::string Ini2Xml33(std::string_view ini_text, int unit_value_decimals);
// The same over the text read once for the document and its complements
// (kvx::TCfdiIni): the same XML text, or its bound cfdi:Comprobante still in
// its document, for the complements to go into without reading the text again.
std::string Ini2Xml33(kvx::TCfdiIni& ini, int unit_value_decimals);
std::shared_ptr<cfdi::Standard::cfdv33_DataBinding::TXMLComprobante> Ini2Xml33Comprobante(kvx::TCfdiIni& ini, int unit_value_decimals);

// The INI text with the older tax key spellings renamed, without regard to
// case: "ImpuestosTraslado<k>Impuestos" (k 1 to 10) and
// "ImpuestosRetencion<k>Impuestos" (k 1 to 3) become the same names without
// the final "s". The whole text is searched, as the writers of the older
// spelling put it anywhere.
std::string RenameLegacyTaxKeys(std::string_view ini_text);
// Whether RenameLegacyTaxKeys would rename anything in the text.
bool HasLegacyTaxKeys(std::string_view ini_text);

// An amount written with exactly `decimals` digits after "." (no thousands
// separator), rounded half away from zero on the value's own decimal digits,
// so no binary floating point and no second rounding is involved: "2.675"
// with 2 gives "2.68", "-1.005" gives "-1.01", "7" with 0 gives "7".
// The text may carry blanks around it, a sign, and "." with digits on either
// side; anything else ("1,000.00", "1e3", "") gives nullopt. A result that
// rounds to zero has no sign.
std::optional<std::string> FormatAmount(std::string_view text, int decimals);

}  // namespace cfdi::standard
