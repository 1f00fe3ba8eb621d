// The Retenciones 1.0 document (retencionpagov1, prefix "retenciones")
// built from a Retenciones INI text (cfdi/KVX.RetencionesIni.h): the first
// step of creating a retention document; the complements, the certificate,
// the original string and the seal come after it.
//
// The text is cleaned first (kvx::CadenaClean: "|" becomes "/", control
// characters other than line breaks go) and read by the rules of
// platform/IniFiles.h. Sections read: [Retenciones] (FolioInt, FechaExp,
// CveRetenc, DescRetenc; NumCert is never read), [Emisor], [Receptor]
// (Nacionalidad exactly "Nacional" gives the national receiver, any other
// value the foreign one), [Periodo], [Totales] and [ImpRetenidos<n>] while
// its montoRet is not empty.
//
// RetencionesIni2Xml never refuses a text. A required value that is
// missing or does not read (a text, an amount that is no plain number, a
// date-time that does not exist, a month or year that is no whole number)
// is written as "**¡ERROR!**": the schema refuses it and the emission stops
// such a document before it is sealed, so no stand-in figure can reach a
// stamped document. The seal, the certificate number and the certificate
// are left as the placeholders of cfdi.Standard.Ini2Xml33.h.
//
// Numbers are written whatever the host's locale: up to 15 significant
// digits, "." as decimal point, no trailing zeros (1500.00 gives 1500, 0.50
// gives 0.5). FechaExp is written "yyyy-mm-ddThh:nn:ss-06:00": the fixed
// zone is the form the schema documents.
//
// Thread safety: pure function; every call owns its document.
#pragma once

#include <string>
#include <string_view>

namespace cfdi::standard {

// The Retenciones 1.0 namespace and where its schema is published.
inline constexpr std::string_view kRetencionesNamespace = "http://www.sat.gob.mx/esquemas/retencionpago/1";
inline constexpr std::string_view kRetencionesSchemaLocation =
    "http://www.sat.gob.mx/esquemas/retencionpago/1/retencionpagov1.xsd";
// The zone every FechaExp carries (fixed text).
inline constexpr std::string_view kRetencionesZone = "-06:00";

// The XML text of the retenciones:Retenciones element (no XML declaration),
// written without indentation, attributes as ` name="value"`, an element
// without children in its short form "<.../>": the complement insertion and
// the original string search the text on these terms. Raises only what the
// XML layer raises.
std::string RetencionesIni2Xml(std::string_view ini_text);

}  // namespace cfdi::standard
