/*
 * Finds values in a CFDI or retention by searching its text, with no XML parser involved. AttrText
 * cuts an element's attributes out, from a marker to the next ">", and kvx::XmlAttrValue picks one
 * attribute from that cut. CfdiFileName gathers the values, checks the date and then fills the
 * pattern by successive replacements on one string. Their order matters: document values go in
 * before separators and not-found marks are cleaned, INI values after.
 */
#include "cfdi/cfdi.Main.CfdiText.h"

#include <string_view>

#include "base/KVX.Ini.h"
#include "cfdi/KVX.XMLs.h"
#include "core/KVX.DateTime.h"
#include "core/KVX.Paths.h"
#include "core/KVX.Text.h"
#include "platform/Xml.XMLDoc.h"
#include "base/KVX.Strings.h"

namespace cfdi {

namespace {

using kvx::ReplaceAll;

// The attribute text of the first element that starts with `marker`.
std::string AttrText(std::string_view marker, std::string_view text) {
  return kvx::XmlTextBetween(marker, ">", text);
}

// Characters `from`..`from+len-1` (counted from 1) as a whole number: digits
// only, nothing else; the date attribute's fields.
int StrictField(const std::string& date, size_t from, size_t len) {
  // A date that ends before the field gives an empty part, which is refused just as a letter or a
  // sign is. The mark for an absent attribute fails here too, on its first character. With at most
  // 4 digits asked for, the value stays far inside an int.
  std::string part = from - 1 < date.size() ? date.substr(from - 1, len) : std::string();
  bool ok = !part.empty();
  int value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') {
      ok = false;
      break;
    }
    value = value * 10 + (c - '0');
  }
  if (!ok) throw xml::EConvertError("'" + part + "' is not a valid integer value");
  return value;
}

// `v` with leading zeros to `width` digits.
std::string Padded(int v, size_t width) {
  std::string s = std::to_string(v);
  return s.size() < width ? std::string(width - s.size(), '0') + s : s;
}
std::string Two(int v) { return Padded(v, 2); }

// The last `n` characters (code points) of a UTF-8 text.
std::string LastChars(const std::string& s, size_t n) {
  size_t i = s.size();
  size_t count = 0;
  while (i > 0 && count < n) {
    --i;
    // Bytes of the form 10xxxxxx continue a character, so only the others count and the cut falls
    // on the start of a character.
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++count;
  }
  return s.substr(i);
}

// An INI value as a part of one file name: separators become "-" like
// those of the document's values.
std::string NoSeparators(std::string s) {
  for (char& c : s)
    if (c == '/' || c == '\\') c = '-';
  return s;
}

}  // namespace

std::string CfdiVersionOf(std::string_view xml) {
  std::string text = ReplaceAll(kvx::LowerAZ(kvx::CadenaClean(xml)), "\r\n", " ");
  std::string root = AttrText("<cfdi:comprobante", text);
  if (root.empty()) root = AttrText("<comprobante", text);
  return kvx::XmlAttrValue("version", root);
}

std::string CfdiUuidOf(std::string_view xml) {
  return kvx::XmlAttrValue("UUID", AttrText("<tfd:TimbreFiscalDigital ", xml));
}

std::string CfdiFileName(std::string_view xml, std::string_view ini_text, std::string_view pattern) {
  const std::string text = kvx::UpperAZ(xml);
  const bool cfdi = text.find("<CFDI:COMPROBANTE") != std::string::npos;
  if (!cfdi && text.find("<RETENCIONES:RETENCIONES") == std::string::npos) return "NombreArchivo";

  std::string name(pattern);
  if (name.empty())
    name = cfdi ? "*serie**folio*-*rfcemisor*-*rfcreceptor*-*last12uuid*" : "*rfcemisor*-*rfcreceptor*-*last12uuid*";

  // What the branch below leaves empty vanishes from the name: a retention fills no serie, no
  // folio and none of the INI values. The exception is *foliointerno8*, which then becomes
  // 00000000.
  std::string serie, folio, fecha, rfc_emisor, rfc_receptor;
  std::string tipo, folio_interno, nuestra_ref, su_ref, ordenado_por;
  const std::string uuid = kvx::XmlAttrValue("UUID", AttrText("<TFD:TIMBREFISCALDIGITAL", text));
  if (cfdi) {
    const std::string root = AttrText("<CFDI:COMPROBANTE ", text);
    serie = kvx::XmlAttrValue("SERIE", root);
    folio = kvx::XmlAttrValue("FOLIO", root);
    fecha = kvx::XmlAttrValue("FECHA", root);
    rfc_emisor = kvx::XmlAttrValue("RFC", AttrText("<CFDI:EMISOR", text));
    rfc_receptor = kvx::XmlAttrValue("RFC", AttrText("<CFDI:RECEPTOR", text));
    tipo = kvx::ReadIniTextValue(ini_text, "Comprobante", "Tipo", "");
    folio_interno = kvx::ReadIniTextValue(ini_text, "Comprobante", "FolioInterno", "");
    nuestra_ref = kvx::ReadIniTextValue(ini_text, "Comprobante", "NuestraReferencia", "");
    su_ref = kvx::ReadIniTextValue(ini_text, "Comprobante", "SuReferencia", "");
    ordenado_por = kvx::ReadIniTextValue(ini_text, "Comprobante", "OrdenadoPor", "");
  } else {
    fecha = kvx::XmlAttrValue("FechaExp", AttrText("<RETENCIONES:RETENCIONES ", text));
    rfc_emisor = kvx::XmlAttrValue("RFCEMISOR", AttrText("<RETENCIONES:EMISOR", text));
    rfc_receptor = kvx::XmlAttrValue("RFCRECEP", AttrText("<RETENCIONES:NACIONAL", text));
  }

  // Read even when the pattern has no date placeholder, so a document without a usable date gets
  // an exception instead of a name.
  const int year = StrictField(fecha, 1, 4), month = StrictField(fecha, 6, 2), day = StrictField(fecha, 9, 2);
  const int hour = StrictField(fecha, 12, 2), minute = StrictField(fecha, 15, 2),
            second = StrictField(fecha, 18, 2);
  // Digits alone are not enough: 2024-02-30 passes StrictField and is refused here.
  if (!kvx::TryEncodeDateTime({year, month, day, hour, minute, second, 0}))
    throw xml::EConvertError("'" + fecha + "' is not a valid date and time");

  const std::string ymd = Padded(year, 4) + "/" + Two(month) + "/" + Two(day);
  const std::string fecha_text = ymd;
  const std::string fechahora = ReplaceAll(ymd, "/", "");
  // 15 becomes 3 and 12 stays 12, so 15:07:09 on 2024/03/05 ends up as "20240305030709 p.m." once
  // slashes and colons are dropped.
  const int hour12 = hour > 12 ? hour - 12 : hour;
  const std::string fechahora12 =
      ReplaceAll(ReplaceAll(ymd + Two(hour12) + ":" + Two(minute) + ":" + Two(second) + (hour < 12 ? " a.m." : " p.m."),
                            "/", ""),
                 ":", "");
  // A UUID in its usual 36 characters has its last group at offset 24. The mark for an unstamped
  // document is shorter than that, so the size test turns it into an empty text.
  const std::string last12 = uuid.size() > 24 ? uuid.substr(24, 12) : std::string();

  // The closing asterisk is part of the search text, so *folio* does not hit *foliointerno* and
  // *fecha* does not hit *fechahora*.
  name = ReplaceAll(name, "*serie*", serie);
  name = ReplaceAll(name, "*folio*", folio);
  name = ReplaceAll(name, "*rfcemisor*", rfc_emisor);
  name = ReplaceAll(name, "*rfcreceptor*", rfc_receptor);
  name = ReplaceAll(name, "*fechahora12hr*", fechahora12);
  name = ReplaceAll(name, "*fechahora*", fechahora);
  name = ReplaceAll(name, "*fecha*", fecha_text);
  name = ReplaceAll(name, "*last12uuid*", last12);
  // Comes after the dates, so that 2024/03/05 turns into 2024-03-05, and also covers separators
  // written in the pattern itself.
  name = ReplaceAll(ReplaceAll(name, "/", "-"), "\\", "-");
  // Absent attributes were put in as kvx::kNotFound. Removing it before the INI values go in
  // leaves their text untouched by this step.
  name = ReplaceAll(name, kvx::kNotFound, "");
  // The INI values come from the front end's text: they must not carry the
  // name out of its folder either.
  name = ReplaceAll(name, "*tipo*", NoSeparators(tipo));
  name = ReplaceAll(name, "*foliointerno*", NoSeparators(folio_interno));
  name = ReplaceAll(name, "*nuestrareferencia*", NoSeparators(nuestra_ref));
  name = ReplaceAll(name, "*sureferencia*", NoSeparators(su_ref));
  name = ReplaceAll(name, "*ordenadopor*", NoSeparators(ordenado_por));
  // Ten zeros in front guarantee 8 characters: 123 gives 00000123 and 1234567890 gives 34567890.
  name = ReplaceAll(name, "*foliointerno8*", NoSeparators(LastChars("0000000000" + folio_interno, 8)));
  return kvx::SanitizeFileName(name);
}

}  // namespace cfdi
