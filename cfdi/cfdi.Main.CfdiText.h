// Reading a CFDI (or retention) text without parsing it: its version, its
// stamp's UUID and the file name its stamped XML and PDF are stored and
// delivered under. The text is the document as stored (UTF-8).
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <string_view>

namespace cfdi {

// The root's `version` attribute in lower case: the root is the first
// "<cfdi:comprobante", else "<comprobante", of the text cleaned for an
// original string (kvx::CadenaClean), lower-cased, each CR LF pair a blank.
// "@NotFound@" when there is none (also when the attributes are parted by a
// lone line feed or a tab, which are not folded here).
std::string CfdiVersionOf(std::string_view xml);

// The `UUID` attribute of the first "<tfd:TimbreFiscalDigital " (matched
// with its case and the blank after it); "@NotFound@" for an unstamped text.
std::string CfdiUuidOf(std::string_view xml);

// A file name, without extension, for a CFDI ("<cfdi:Comprobante") or a
// retention ("<retenciones:Retenciones"); "NombreArchivo" for any other text.
//
// `pattern` ("" takes the kind's default: "*serie**folio*-*rfcemisor*-
// *rfcreceptor*-*last12uuid*" for a CFDI, "*rfcemisor*-*rfcreceptor*-
// *last12uuid*" for a retention) may hold, matched in lower case as written:
//   *serie* *folio* *rfcemisor* *rfcreceptor*    from the document (upper case)
//   *fecha* (yyyy-mm-dd) *fechahora* (yyyymmdd)
//   *fechahora12hr* (yyyymmddhhnnss a.m./p.m., 12-hour clock)
//   *last12uuid*   the stamp's UUID's last 12 characters ("" unstamped)
//   *tipo* *foliointerno* *nuestrareferencia* *sureferencia* *ordenadopor*
//                  the keys of section [Comprobante] of `ini_text` (a CFDI
//                  only; "" when absent)
//   *foliointerno8* FolioInterno zero-padded (or cut) to its last 8 characters
// Absent document values leave nothing.
//
// The result is always one file name that stays inside its folder: "/" and
// "\" from the document, the pattern and the INI values alike become "-", and
// what would still leave the folder or is no name (control characters, "",
// ".", "..") is replaced by "_" (kvx::SanitizeFileName).
//
// Raises xml::EConvertError when the document's date (fecha, FechaExp for a
// retention) is absent, has no digits where year, month, day, hour, minute
// and second stand (yyyy-mm-ddThh:nn:ss), or names a date or time that does
// not exist.
std::string CfdiFileName(std::string_view xml, std::string_view ini_text, std::string_view pattern);

}  // namespace cfdi
