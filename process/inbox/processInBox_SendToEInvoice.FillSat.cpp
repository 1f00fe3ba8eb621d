// Map: the shared pieces (rates, the date, the default keys); FillSatIni33's
// header taxes, concepts, cent and discount adjustments.
#include "process/inbox/processInBox_SendToEInvoice.FillSat.h"

#include <optional>
#include <stdexcept>
#include <string_view>

#include "base/KVX.DateUtils.h"
#include "base/KVX.Ini.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Currency.h"
#include "core/KVX.Text.h"
#include "process/cfdis/KVX.IniDocument.h"

namespace kvx::process::inbox {

namespace {

using ini33::Sum;

const std::string kSection = "processInBox_SendToEInvoice";
constexpr TDateTime kStampableDays = 3.0;  // the tax authority stamps documents up to 72 hours old
constexpr int64_t kMicros = 1'000'000;
const Currency kCent = Currency::FromRaw(100);

std::string Concept(int n) { return "Concepto" + std::to_string(n); }

std::string Trimmed(const inifiles::TMemIniFile& ini, std::string_view section, std::string_view key) {
  return std::string(TrimControls(ini.ReadString(section, key, "")));
}

// The key as a four-decimal number (halves to even); 0 when missing, empty
// or no number.
Currency Number(const inifiles::TMemIniFile& ini, std::string_view section, std::string_view key) {
  return Currency::Parse(ini.ReadString(section, key, ""), RoundingMode::HalfEven).value_or(Currency());
}

// The key as a rate in millionths, halves away from zero; 0 when missing,
// empty or no number.
int64_t Rate(const inifiles::TMemIniFile& ini, std::string_view section, std::string_view key) {
  const std::string text = Trimmed(ini, section, key);
  std::string_view s = text;
  const bool negative = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  __int128 whole = 0, fraction = 0, scale = 1;
  size_t i = 0, digits = 0;
  for (; i < s.size() && IsAsciiDigit(s[i]); ++i, ++digits) {
    whole = whole * 10 + (s[i] - '0');
    if (whole > kMicros) return 0;  // beyond any rate: read as no number
  }
  if (i < s.size() && s[i] == '.')
    for (++i; i < s.size() && IsAsciiDigit(s[i]); ++i, ++digits)
      if (scale < __int128{1'000'000'000'000'000'000}) fraction = fraction * 10 + (s[i] - '0'), scale *= 10;
  if (i != s.size() || digits == 0) return 0;
  const int64_t micros = DivRound((whole * scale + fraction) * kMicros, scale, RoundingMode::HalfAwayFromZero);
  return negative ? -micros : micros;
}

// amount × rate held to four decimals (halves to even).
Currency Taxed(Currency amount, int64_t rate_micros) {
  return Currency::FromRaw(DivRound(__int128{amount.Raw()} * rate_micros, kMicros, RoundingMode::HalfEven));
}

void WriteAmount(inifiles::TMemIniFile& ini, std::string_view section, std::string_view key, Currency value) {
  ini.WriteString(section, key, value.ToString(2));
}

// A header tax of [Impuestos] as it is given to the concepts.
struct TTax {
  std::string code, factor;
  int64_t rate = 0;
  Currency amount;
  // The concepts carry it: it has an amount and a code.
  bool Given() const { return !amount.IsZero() && !code.empty(); }
};

TTax HeaderTax(inifiles::TMemIniFile& ini, const std::string& slot) {
  TTax tax{Trimmed(ini, "Impuestos", slot + "Impuesto"), ini.ReadString("Impuestos", slot + "TipoFactor", ""),
           Rate(ini, "Impuestos", slot + "TasaOCuota"), Number(ini, "Impuestos", slot + "Importe")};
  ini.WriteString("Impuestos", slot + "TasaOCuota", ini33::RateText(tax.rate));
  return tax;
}

// The concept's share of the header discount, to the cent (halves away from
// zero) after four decimals.
Currency DiscountShare(Currency importe, Currency discount, Currency subtotal) {
  if (subtotal.IsZero()) throw std::domain_error("discount over a subtotal of 0");
  __int128 n = __int128{importe.Raw()} * discount.Raw();
  __int128 d = subtotal.Raw();
  if (d < 0) n = -n, d = -d;
  return Currency::FromRaw(DivRound(n, d, RoundingMode::HalfEven)).Round(2, RoundingMode::HalfAwayFromZero);
}

// The tax of the concept whose base is given, to the cent toward zero;
// added to `sum` when the concept carries it.
void GiveTax(inifiles::TMemIniFile& ini, const std::string& section, const std::string& slot, const TTax& tax,
             Currency base, Currency& sum) {
  if (!tax.Given()) return;
  const Currency amount = Taxed(base, tax.rate).Round(2, RoundingMode::Truncate);
  WriteAmount(ini, section, slot + "Base", base);
  ini.WriteString(section, slot + "Impuestos", tax.code);
  ini.WriteString(section, slot + "TasaOCuota", ini33::RateText(tax.rate));
  ini.WriteString(section, slot + "TipoFactor", tax.factor);
  WriteAmount(ini, section, slot + "Importe", amount);
  sum = Sum(sum, amount);
}

// The cents that cutting each concept's tax left between the concepts' sum
// and the header amount: one cent per concept, in order, toward the header.
void SpreadCents(inifiles::TMemIniFile& ini, const std::string& slot, const TTax& tax, Currency sum) {
  if (!tax.Given()) return;
  Currency difference = Sum(tax.amount, -sum);
  for (int n = 1; difference.Abs() >= kCent && ini33::IsConcept(ini, n); ++n) {
    const Currency step = difference > Currency() ? kCent : -kCent;
    WriteAmount(ini, Concept(n), slot + "Importe", Sum(Number(ini, Concept(n), slot + "Importe"), step));
    difference -= step;
  }
}

void EmptyHeaderTax(inifiles::TMemIniFile& ini, const std::string& slot) {
  for (std::string_view part : {"Impuesto", "TasaOCuota", "TipoFactor", "Importe"})
    ini.WriteString("Impuestos", slot + std::string(part), "");
}

}  // namespace

TSatKeyDefaults ReadSatKeyDefaults(const TKVXUserSession& s) {
  TSatKeyDefaults d;
  d.LugarExpedicion = s.ParametersDatabaseRead(kSection, "LugarExpedicion", "");
  d.FormaPago = s.ParametersDatabaseReadAsIs(kSection, "FormaPago", "");
  d.MetodoPago = s.ParametersDatabaseReadAsIs(kSection, "MetodoPago", "");
  d.RegimenFiscal = s.ParametersDatabaseReadAsIs(kSection, "RegimenFiscal", "");
  d.UsoCFDI = s.ParametersDatabaseReadAsIs(kSection, "UsoCFDI", "");
  d.ClaveProdServ = s.ParametersDatabaseReadAsIs(kSection, "ClaveProdServ", "");
  d.ClaveUnidad = s.ParametersDatabaseReadAsIs(kSection, "ClaveUnidad", "");
  d.TrasladoTasaOCuota = ParseFixedPoint(s.ParametersDatabaseReadAsIs(kSection, "ImpuestosTraslado1TasaOCuota", ""), 6,
                                         RoundingMode::HalfEven);
  d.TrasladoImpuestos = s.ParametersDatabaseReadAsIs(kSection, "ImpuestosTraslado1Impuestos", "");
  d.TrasladoTipoFactor = s.ParametersDatabaseReadAsIs(kSection, "ImpuestosTraslado1TipoFactor", "");
  return d;
}

namespace ini33 {

Currency Sum(Currency a, Currency b) {
  const __int128 sum = __int128{a.Raw()} + b.Raw();
  if (sum > INT64_MAX || sum < INT64_MIN) throw std::overflow_error("amount out of range");
  return Currency::FromRaw(static_cast<int64_t>(sum));
}

std::string RateText(int64_t micros) {
  const uint64_t size = micros < 0 ? 0 - static_cast<uint64_t>(micros) : static_cast<uint64_t>(micros);
  std::string fraction = std::to_string(size % kMicros);
  return (micros < 0 ? "-" : "") + std::to_string(size / kMicros) + "." + std::string(6 - fraction.size(), '0') +
         fraction;
}

bool RefreshFecha(inifiles::TMemIniFile& ini, TDateTime now) {
  std::optional<TDateTime> fecha = ReadDateTimeByPosition(ini.ReadString("Comprobante", "Fecha", ""));
  if (!fecha) return false;
  if (*fecha < now - kStampableDays) fecha = now;
  ini.WriteString("Comprobante", "Fecha", IniDateTimeText(*fecha));
  return true;
}

void FillHeaderKeys(inifiles::TMemIniFile& ini, const TSatKeyDefaults& d) {
  ini.WriteString("Comprobante", "LugarExpedicion", d.LugarExpedicion);
  const struct {
    const char *section, *key;
    const std::string& value;
  } keys[] = {{"Comprobante", "FormaPago", d.FormaPago},
              {"Comprobante", "MetodoPago", d.MetodoPago},
              {"Emisor", "RegimenFiscal", d.RegimenFiscal},
              {"Receptor", "UsoCFDI", d.UsoCFDI}};
  for (const auto& k : keys)
    if (ini.ReadString(k.section, k.key, "").empty()) ini.WriteString(k.section, k.key, k.value);
}

void FillConceptKeys(inifiles::TMemIniFile& ini, const std::string& section, const TSatKeyDefaults& d) {
  if (ini.ReadString(section, "ClaveProdServ", "").empty()) ini.WriteString(section, "ClaveProdServ", d.ClaveProdServ);
  if (ini.ReadString(section, "ClaveUnidad", "").empty()) ini.WriteString(section, "ClaveUnidad", d.ClaveUnidad);
}

bool IsConcept(const inifiles::TMemIniFile& ini, int n) { return !ini.ReadString(Concept(n), "Cantidad", "").empty(); }

}  // namespace ini33

std::string FillSatIni33(const std::string& text, const TSatKeyDefaults& defaults, TDateTime now) {
  try {
    inifiles::TMemIniFile ini;
    IniSetText(ini, text);
    const Currency subtotal = Number(ini, "Comprobante", "SubTotal");
    const Currency discount = Number(ini, "Comprobante", "Descuento");
    const Currency total = Number(ini, "Comprobante", "Total");
    if (!ini33::RefreshFecha(ini, now)) return kSatKeysError;
    ini33::FillHeaderKeys(ini, defaults);

    // A zero-rated IEPS stands before the tax the concepts really carry.
    TTax transferred = HeaderTax(ini, "ImpuestosTraslado1");
    if (transferred.code == "003" && transferred.rate == 0) transferred = HeaderTax(ini, "ImpuestosTraslado2");
    const TTax retained = HeaderTax(ini, "ImpuestosRetencion1");

    // Concepts whose own discounts already make the header's leave nothing
    // to prorate: a share would discount the document twice.
    Currency own_discounts;
    for (int n = 1; ini33::IsConcept(ini, n); ++n)
      own_discounts = Sum(own_discounts, Number(ini, Concept(n), "Descuento"));
    const bool prorate = !discount.IsZero() && own_discounts != discount;

    Currency concept_discounts, transferred_sum, retained_sum;
    for (int n = 1; ini33::IsConcept(ini, n); ++n) {
      const std::string c = Concept(n);
      ini33::FillConceptKeys(ini, c, defaults);
      const Currency importe = Number(ini, c, "Importe");
      Currency own = Number(ini, c, "Descuento");
      if (prorate && own.IsZero()) {
        own = DiscountShare(importe, discount, subtotal);
        WriteAmount(ini, c, "Descuento", own);
      }
      concept_discounts = Sum(concept_discounts, own);
      const Currency base = Sum(importe, -own).Round(2, RoundingMode::Truncate);
      GiveTax(ini, c, "ImpuestosTraslado1", transferred, base, transferred_sum);
      GiveTax(ini, c, "ImpuestosRetencion1", retained, base, retained_sum);
    }
    SpreadCents(ini, "ImpuestosTraslado1", transferred, transferred_sum);
    SpreadCents(ini, "ImpuestosRetencion1", retained, retained_sum);

    // The header discount is the sum of the concepts' (their own ones
    // included, or the header would lose them); what proration could not
    // give moves the total.
    if (!discount.IsZero()) {
      const Currency difference = Sum(discount, -concept_discounts);
      if (!difference.IsZero()) {
        WriteAmount(ini, "Comprobante", "Descuento", concept_discounts);
        WriteAmount(ini, "Comprobante", "DescuentoOriginal", discount);
        WriteAmount(ini, "Comprobante", "Total", Sum(total, difference));
        WriteAmount(ini, "Comprobante", "TotalOriginal", total);
        WriteAmount(ini, "Comprobante", "TotalAjusteProrrateo", difference);
      }
    }
    if (transferred.amount.IsZero()) EmptyHeaderTax(ini, "ImpuestosTraslado1");
    if (retained.amount.IsZero()) EmptyHeaderTax(ini, "ImpuestosRetencion1");
    return IniGetText(ini);
  } catch (const std::exception&) {
    return kSatKeysError;
  }
}

}  // namespace kvx::process::inbox
