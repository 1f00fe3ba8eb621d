// The text rules of Taddon_Trenmor_In1: pure operations over the INI text
// (no table, no parameter, no clock), so the fuzz target builds them alone.
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "addons/trenmor/addon_Trenmor_In1.h"
#include "base/KVX.DateUtils.h"
#include "core/KVX.Text.h"
#include "platform/IniFiles.h"
#include "process/KVX.ProcessErrors.h"

namespace kvx::addons {

namespace {

using inifiles::TMemIniFile;
using process::ERefusal;
using process::EValueConvertError;

constexpr RoundingMode kHalfUp = RoundingMode::HalfAwayFromZero;
// Fixed texts of the system (the front end and the client read them).
constexpr char kMethodError[] = "**\xC2\xA1" "ERROR!**  CondicionDePago no se encuentra declarado en configuraci\xC3\xB3n global";
constexpr char kCdmx[] = "Ciudad de M\xC3\xA9xico";
constexpr char kTaxNote[] = "Se modifica ImpuestosTraslado1Importe, TotalImpuestosTrasladados y Total del Comprobante";

std::string Without(std::string_view text, std::string_view chars) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (chars.find(c) == std::string_view::npos) out += c;
  return out;
}
// "With blanks removed" and "cleaned" (blanks and commas) of the rules.
std::string NoBlanks(std::string_view text) { return Without(text, " "); }
std::string Cleaned(std::string_view text) { return Without(text, " ,"); }
std::string Trimmed(std::string_view text) { return std::string(TrimControls(text)); }

std::string Concept(int n) { return "Concepto" + std::to_string(n); }

[[noreturn]] void OutOfRange(std::string_view where) {
  throw EValueConvertError(std::string(where) + ": importe fuera de rango");
}
Currency Add(Currency a, Currency b, std::string_view where) {
  int64_t r;
  if (__builtin_add_overflow(a.Raw(), b.Raw(), &r)) OutOfRange(where);
  return Currency::FromRaw(r);
}
Currency Sub(Currency a, Currency b, std::string_view where) {
  int64_t r;
  if (__builtin_sub_overflow(a.Raw(), b.Raw(), &r)) OutOfRange(where);
  return Currency::FromRaw(r);
}
// a / b (b not 0) or a * b, rounded to cents half away from zero on the
// exact digits.
Currency CentsOf(__int128 numerator, __int128 denominator, std::string_view where) {
  if (denominator < 0) numerator = -numerator, denominator = -denominator;
  const __int128 q = numerator / denominator;
  if (q >= INT64_MAX / 100 || q <= INT64_MIN / 100) OutOfRange(where);
  const int64_t cents = DivRound(numerator, denominator, kHalfUp);
  return Currency::FromRaw(cents * 100);
}
Currency MulToCents(Currency a, Currency b, std::string_view where) {
  // a.raw * b.raw is the product in 10^-8 units; cents are 10^-2.
  return CentsOf(static_cast<__int128>(a.Raw()) * b.Raw(), 1000000, where);
}
Currency DivToCents(Currency a, Currency b, std::string_view where) {
  // (a.raw / b.raw) units, times 100 for cents.
  return CentsOf(static_cast<__int128>(a.Raw()) * 100, b.Raw(), where);
}

// Not a number counts as 0.
Currency Lenient(std::string_view text) { return Currency::Parse(text).value_or(Currency()); }
// Not a number fails the document, naming where it was read.
Currency Strict(std::string_view section, std::string_view key, std::string_view text) {
  if (auto v = Currency::Parse(text)) return *v;
  throw EValueConvertError(std::string(section) + " " + std::string(key) + ": \"" + std::string(text) +
                           "\" no es un importe");
}
// An empty value counts as "0".
Currency StrictOrZero(std::string_view section, std::string_view key, std::string_view text) {
  return text.empty() ? Currency() : Strict(section, key, text);
}

// Every value is written trimmed, as a reread of the text gives it, so a
// corrected text reads back as written.
void Put(TMemIniFile& ini, std::string_view section, std::string_view key, std::string_view value) {
  ini.WriteString(section, key, TrimControls(value));
}

bool Within(Currency difference, Currency range) { return !difference.IsZero() && difference.Abs() <= range; }

// Keys keeping a former value are written once: a second pass over a
// corrected text keeps the value the first one kept.
void WriteOnce(TMemIniFile& ini, std::string_view section, std::string_view key, std::string_view value) {
  if (!ini.ValueExists(section, key)) Put(ini, section, key, value);
}

// Whether `code` is one of the "|"-separated codes of `list` (a code is
// never found inside a longer one).
bool ListHolds(std::string_view list, std::string_view code) {
  size_t start = 0;
  while (start <= list.size()) {
    size_t bar = list.find('|', start);
    if (bar == std::string_view::npos) bar = list.size();
    if (list.substr(start, bar - start) == code) return true;
    start = bar + 1;
  }
  return false;
}

// The characters of a UTF-8 text: a customs number is counted and cut by
// characters, so a cut never leaves part of one (the text the emission
// stores must stay UTF-8).
size_t Characters(std::string_view text) {
  size_t n = 0;
  for (char c : text)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}
// `count` characters from character `from` (counted from 0) on.
// Bytes that are no UTF-8 (a stray continuation byte) belong to the
// character before them, or to the first character at the text's head, as
// `Characters` counts them.
std::string Part(std::string_view p, size_t from, size_t count) {
  const size_t start = from == 0 ? 0 : Utf8LeftView(p, from).size();
  return std::string(Utf8LeftView(p.substr(start), count));
}
// Characters 1-2, 3-4, 5-8 and 9-15, two blanks between them: the layout of
// a customs-document number in a CFDI (a shorter number's empty parts
// leave no blanks at the end).
std::string CustomsLayout(std::string_view p) {
  return Trimmed(Part(p, 0, 2) + "  " + Part(p, 2, 2) + "  " + Part(p, 4, 4) + "  " + Part(p, 8, 7));
}
// What the layout of a number without blanks holds: its first 15
// characters, without the control characters a written value loses at its
// end. Counting these, not the whole value, makes a second pass find the
// number the first one wrote: a value cut to 11 characters would otherwise
// take the prefix then.
constexpr size_t kCustomsChars = 15;
std::string CustomsHeld(std::string_view p) { return Trimmed(Part(p, 0, kCustomsChars)); }

// The first `chars` characters of a UTF-8 text (a character is never cut).
std::string FirstChars(std::string_view text, size_t chars) {
  size_t at = 0;
  for (size_t n = 0; at < text.size() && n < chars; ++n) {
    ++at;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
  }
  return std::string(text.substr(0, at));
}

// The identification number as the CFDI takes it: 100 characters at most.
constexpr size_t kNumberChars = 100;
std::string NumberCut(std::string_view number) { return Trimmed(FirstChars(number, kNumberChars)); }

// The description with the identification number at its end, unless it
// has it there already (a text corrected before, whose number has been cut
// since). Written trimmed, as a reread gives it.
std::string DescriptionWithNumber(const std::string& description, const std::string& number) {
  if (number.empty()) return description;
  if (description.size() >= number.size() &&
      description.compare(description.size() - number.size(), number.size(), number) == 0)
    return description;
  // The whole number, found at the start or after a blank, of which the
  // stored one is the cut.
  const size_t after_blank = description.rfind(" " + number);
  for (size_t at : {size_t{0}, after_blank == std::string::npos ? std::string::npos : after_blank + 1}) {
    if (at == std::string::npos || description.compare(at, number.size(), number) != 0) continue;
    const std::string_view tail = std::string_view(description).substr(at);
    if (tail.size() > number.size() && NumberCut(tail) == number) return description;
  }
  return Trimmed(description + " " + number);
}

// Free-text key names with one digit get two ("ExtrasTexto1" becomes
// "ExtrasTexto01"); names numbered 10 and above keep theirs. Only key
// names change, never values, and keys keep their places; a renamed key
// meeting its two-digit twin takes the twin's place, the later value
// winning as a reread of the text would.
std::string TwoDigitName(std::string_view name) {
  for (std::string_view prefix : {"ExtrasTexto", "ConceptoTexto"}) {
    const char last = prefix == "ExtrasTexto" ? '9' : '6';
    if (name.size() == prefix.size() + 1 && name.substr(0, prefix.size()) == prefix && name.back() >= '1' &&
        name.back() <= last)
      return std::string(prefix) + "0" + name.back();
  }
  return std::string(name);
}
// Through a new store, which merges a renamed key with its twin.
std::string NumberedKeysMerged(const TMemIniFile& ini) {
  const std::vector<std::string> sections = ini.ReadSections();
  TMemIniFile out;
  for (const std::string& s : sections) {
    const std::vector<std::string> keys = ini.ReadSection(s);
    if (keys.empty()) {
      // An empty section keeps its place.
      out.WriteString(s, "_", "");
      out.DeleteKey(s, "_");
    }
    for (const std::string& k : keys) out.WriteString(s, TwoDigitName(k), ini.ReadView(s, k));
  }
  return out.GetText();
}
std::string NumberedKeys(const TMemIniFile& ini) {
  std::string text = ini.GetText();
  // Renamed on the written text, line by line (a key line is the key's name
  // and "="; a value never holds a line break here); a name whose two-digit
  // twin is in its section too goes through a store that merges them.
  std::string out;
  std::string section;
  bool renamed = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    end = end == std::string::npos ? text.size() : end + 2;
    const std::string_view line(text.data() + start, end - start);
    start = end;
    // A header as the store reads one: "[" and "]" around the whole line. A
    // key line may start with "[" too (its name does).
    const std::string_view body = line.substr(0, line.size() - (line.ends_with("\r\n") ? 2 : 0));
    if (body.size() >= 2 && body.front() == '[' && body.back() == ']') {
      section = std::string(body.substr(1, body.size() - 2));
    } else if (const size_t eq = line.find('='); eq != std::string_view::npos && eq >= 12 && eq <= 14) {
      const std::string name = TwoDigitName(line.substr(0, eq));
      if (name.size() != eq) {
        if (ini.ValueExists(section, name)) return NumberedKeysMerged(ini);
        if (!renamed) out.assign(text, 0, static_cast<size_t>(line.data() - text.data()));
        renamed = true;
        out += name;
        out += line.substr(eq);
        continue;
      }
    }
    if (renamed) out += line;
  }
  return renamed ? out : text;
}

// The concept walk of the rules: n = 1, 2, ... while Cantidad, cleaned, is
// not empty.
bool HasQuantity(const TMemIniFile& ini, int n) { return !Cleaned(ini.ReadView(Concept(n), "Cantidad")).empty(); }

}  // namespace

std::string Taddon_Trenmor_In1::ActualizaIn1(const std::string& AOldIni, const std::string& PPD,
                                             const std::string& PUE, const std::string& PrefijoPedimento) {
  TMemIniFile ini;
  ini.SetText(AOldIni);
  const std::string type = UpperAZ(TrimControls(ini.ReadView("Comprobante", "TipoDeComprobante")));
  const bool credit = type == "E";

  if (credit)
    for (const char* key : {"SubTotal", "Descuento", "Total"})
      Put(ini, "Comprobante", key, Trimmed(Without(ini.ReadView("Comprobante", key), "-")));

  for (const char* section : {"Emisor", "Receptor", "EmisorExpedidoEn"})
    if (UpperAZ(NoBlanks(ini.ReadView(section, "Estado"))) == "CDMX") Put(ini, section, "Estado", kCdmx);

  const std::string method = Trimmed(ini.ReadView("Comprobante", "MetodoPago"));
  if (method != "PUE" && method != "PPD") {
    const std::string code = UpperAZ(NoBlanks(method));
    if (!code.empty()) {
      // The codes of the lists are whole "|"-ended entries: "30" is not
      // found in "130|".
      const char* value = ListHolds(PPD, code) ? "PPD" : ListHolds(PUE, code) ? "PUE" : kMethodError;
      Put(ini, "Comprobante", "MetodoPago", value);
    }
  }

  Put(ini, "Comprobante", "FormaPago", Without(ini.ReadView("Comprobante", "FormaPago"), " T"));

  Currency credit_taxes;
  // A credit note's quantity is read without its sign, as it is written.
  auto walks = [&](int n) {
    return credit ? !Without(Cleaned(ini.ReadView(Concept(n), "Cantidad")), "-").empty() : HasQuantity(ini, n);
  };
  for (int n = 1; walks(n); ++n) {
    const std::string c = Concept(n);
    if (credit) {
      Put(ini, c, "Cantidad", Without(Cleaned(ini.ReadView(c, "Cantidad")), "-"));
      for (const char* key : {"Importe", "Descuento", "ImpuestosTraslado1Base", "ImpuestosTraslado1Importe"})
        Put(ini, c, key, Trimmed(Without(ini.ReadView(c, key), "-")));
    }

    const std::string number = Trimmed(ini.ReadView(c, "NoIdentificacion"));
    Put(ini, c, "Descripcion", DescriptionWithNumber(Trimmed(ini.ReadView(c, "Descripcion")), number));
    Put(ini, c, "NoIdentificacion", NumberCut(number));

    const std::string key = std::string(ini.ReadView(c, "ClaveProdServ"));
    if (key.find('-') != std::string::npos) {
      WriteOnce(ini, c, "ClaveProdServ_Original", key);
      Put(ini, c, "ClaveProdServ", Without(key, " -"));
    }

    const std::string customs = std::string(ini.ReadView(c, "InformacionAduaneraNumeroPedimento"));
    std::string p = CustomsHeld(NoBlanks(customs));
    if (!p.empty()) {
      WriteOnce(ini, c, "InformacionAduaneraNumeroPedimento_Original", customs);
      if (Characters(p) == 11) p = CustomsHeld(NoBlanks(PrefijoPedimento) + p);
      Put(ini, c, "InformacionAduaneraNumeroPedimento", CustomsLayout(p));
    }

    if (!ini.ReadView(c, "ImpuestosTraslado1Base").empty()) {
      const Currency base_stated = Lenient(ini.ReadView(c, "ImpuestosTraslado1Base"));
      const Currency base = Sub(Lenient(ini.ReadView(c, "Importe")), Lenient(ini.ReadView(c, "Descuento")), c);
      if (base >= Currency() && base != base_stated) {
        const Currency tax_stated = Lenient(ini.ReadView(c, "ImpuestosTraslado1Importe"));
        Currency tax = MulToCents(base, Lenient(ini.ReadView(c, "ImpuestosTraslado1TasaOcuota")), c);
        // A credit note's concept tax is written without its sign, as above,
        // also when the client states the rate negative: the document tax is
        // their sum, and a second pass finds the same tax.
        if (credit) tax = tax.Abs();
        Put(ini, c, "ImpuestosTraslado1Base", base.ToString());
        WriteOnce(ini, c, "ImpuestosTraslado1BaseOriginal", base_stated.ToString());
        Put(ini, c, "ImpuestosTraslado1Importe", tax.ToString());
        WriteOnce(ini, c, "ImpuestosTraslado1ImporteOriginal", tax_stated.ToString());
      }
    }

    if (credit) credit_taxes = Add(credit_taxes, Lenient(ini.ReadView(c, "ImpuestosTraslado1Importe")), c);
  }

  if (credit && credit_taxes > Currency()) {
    Put(ini, "Impuestos", "ImpuestosTraslado1Impuestos", "002");
    Put(ini, "Impuestos", "ImpuestosTraslado1TipoFactor", "Tasa");
    Put(ini, "Impuestos", "ImpuestosTraslado1TasaOcuota", "0.16");
    Put(ini, "Impuestos", "ImpuestosTraslado1Importe", credit_taxes.ToString());
    Put(ini, "Impuestos", "TotalImpuestosRetenidos", "0");
    Put(ini, "Impuestos", "TotalImpuestosTrasladados", credit_taxes.ToString());
  }
  return NumberedKeys(ini);
}

std::string Taddon_Trenmor_In1::VerificaTotalesIn1(const std::string& AOldIni, Currency Rango, TDateTime now) {
  TMemIniFile ini;
  ini.SetText(AOldIni);

  // The document total: SubTotal - Descuento + transferred taxes - withheld
  // taxes.
  auto total_with = [&](Currency taxes) {
    const Currency subtotal = Strict("Comprobante", "SubTotal", Cleaned(ini.ReadView("Comprobante", "SubTotal")));
    const Currency discount =
        StrictOrZero("Comprobante", "Descuento", Cleaned(ini.ReadView("Comprobante", "Descuento")));
    const Currency withheld =
        StrictOrZero("Impuestos", "TotalImpuestosRetenidos", Cleaned(ini.ReadView("Impuestos", "TotalImpuestosRetenidos")));
    return Sub(Add(Sub(subtotal, discount, "Comprobante"), taxes, "Comprobante"), withheld, "Comprobante");
  };

  // A. The document's transferred tax against its concepts'.
  Currency taxes;
  for (int n = 1;; ++n) {
    const std::string value = Cleaned(ini.ReadView(Concept(n), "ImpuestosTraslado1Importe"));
    if (value.empty() && n > 1) break;
    taxes = Add(taxes, StrictOrZero(Concept(n), "ImpuestosTraslado1Importe", value), Concept(n));
  }
  const std::string stated_text = NoBlanks(ini.ReadView("Impuestos", "ImpuestosTraslado1Importe"));
  const Currency stated = StrictOrZero("Impuestos", "ImpuestosTraslado1Importe", stated_text);
  if (Within(Sub(stated, taxes, "Impuestos"), Rango)) {
    Put(ini, "Impuestos", "ImpuestosTraslado1Importe", taxes.ToString());
    Put(ini, "Impuestos", "TotalImpuestosTrasladados", taxes.ToString());
    WriteOnce(ini, "Impuestos", "ValorAnteriosImpuestosTrasladados", stated_text.empty() ? "0" : stated_text);
    Put(ini, "Impuestos", "Observaciones", kTaxNote);
    Put(ini, "Comprobante", "Total", total_with(taxes).ToString());
  }

  // B. A document dated more than 72 hours ago is dated now.
  const std::string fecha = Trimmed(ini.ReadView("Comprobante", "Fecha"));
  const auto moment = ReadDateTimeByPosition(fecha);
  if (!moment) throw EValueConvertError("Comprobante Fecha: \"" + fecha + "\" no es una fecha y hora");
  if (std::llround((now - *moment) * 86400.0) > 72LL * 3600) {
    WriteOnce(ini, "Comprobante", "FechaOriginal", fecha);
    Put(ini, "Comprobante", "Fecha", FormatDateTime("yyyy/mm/dd\"T\"hh:nn:ss", now));
  }

  // C. SubTotal against the concepts' amounts: a difference within the
  // tolerance is absorbed by the first concept; beyond it the document is
  // refused rather than its invoiced amount changed.
  const Currency subtotal = Strict("Comprobante", "SubTotal", Cleaned(ini.ReadView("Comprobante", "SubTotal")));
  Currency amounts;
  for (int n = 1;; ++n) {
    const std::string value = Cleaned(ini.ReadView(Concept(n), "Importe"));
    if (value.empty()) break;
    amounts = Add(amounts, Strict(Concept(n), "Importe", value), Concept(n));
  }
  const Currency difference = Sub(subtotal, amounts, "Comprobante");
  if (!difference.IsZero()) {
    if (!Within(difference, Rango))
      throw ERefusal("SubTotal " + subtotal.ToString() + " distinto de la suma de Importe de los conceptos " +
                     amounts.ToString() + " (RangoImpuestos " + Rango.ToString() + ")");
    const std::string first = Concept(1);
    const std::string amount_text = Cleaned(ini.ReadView(first, "Importe"));
    const std::string quantity_text = Cleaned(ini.ReadView(first, "Cantidad"));
    WriteOnce(ini, first, "ImporteAnterior", amount_text);
    WriteOnce(ini, first, "ValorUnitarioAnterior", Cleaned(ini.ReadView(first, "ValorUnitario")));
    const Currency amount = Add(Lenient(amount_text), difference, first);
    const Currency quantity = Currency::Parse(quantity_text).value_or(Currency::FromInt(1));
    if (quantity.IsZero())
      throw EValueConvertError(first + " Cantidad: \"" + quantity_text + "\" no permite calcular ValorUnitario");
    Put(ini, first, "Importe", amount.ToString());
    Put(ini, first, "ValorUnitario", DivToCents(amount, quantity, first).ToString());
    Put(ini, "Comprobante", "Total", total_with(taxes).ToString());
  }

  // D. Customs numbers in the CFDI's layout.
  for (int n = 1; HasQuantity(ini, n); ++n) {
    const std::string c = Concept(n);
    const std::string customs = std::string(ini.ReadView(c, "InformacionAduaneraNumeroPedimento"));
    const std::string p = NoBlanks(customs);
    if (p.empty()) continue;
    WriteOnce(ini, c, "InformacionAduaneraNumeroPedimento_Original", customs);
    Put(ini, c, "InformacionAduaneraNumeroPedimento", CustomsLayout(p));
  }
  return ini.GetText();
}

std::string Taddon_Trenmor_In1::RecalculaComprobanteTotal(const std::string& AOldIni, Currency Rango) {
  TMemIniFile ini;
  ini.SetText(AOldIni);
  auto read = [&](std::string_view section, std::string_view key) {
    return StrictOrZero(section, key, ini.ReadView(section, key));
  };
  const Currency subtotal = read("Comprobante", "SubTotal");
  const Currency discount = read("Comprobante", "Descuento");
  const Currency total = read("Comprobante", "Total");
  Currency amounts, discounts;
  for (int n = 1; HasQuantity(ini, n); ++n) {
    amounts = Add(amounts, read(Concept(n), "Importe"), Concept(n));
    discounts = Add(discounts, read(Concept(n), "Descuento"), Concept(n));
  }
  if (Within(Sub(amounts, subtotal, "Comprobante"), Rango))
    Put(ini, "Comprobante", "SubTotal", amounts.ToString());
  if (Within(Sub(discounts, discount, "Comprobante"), Rango))
    Put(ini, "Comprobante", "Descuento", discounts.ToString());

  const Currency expected =
      Sub(Add(Sub(read("Comprobante", "SubTotal"), read("Comprobante", "Descuento"), "Comprobante"),
              read("Impuestos", "TotalImpuestosTrasladados"), "Comprobante"),
          read("Impuestos", "TotalImpuestosRetenidos"), "Comprobante");
  if (Within(Sub(total, expected, "Comprobante"), Rango)) Put(ini, "Comprobante", "Total", expected.ToString());
  return ini.GetText();
}

std::string Taddon_Trenmor_In1::EliminaResidenciaFiscal(const std::string& AOldIni) {
  TMemIniFile ini;
  ini.SetText(AOldIni);
  Put(ini, "Receptor", "ResidenciaFiscal", "");
  return ini.GetText();
}

}  // namespace kvx::addons
