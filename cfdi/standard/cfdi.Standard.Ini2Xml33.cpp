#include "cfdi/standard/cfdi.Standard.Ini2Xml33.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <utility>

#include "base/KVX.Ini.h"
#include "cfdi/KVX.CfdiIni.h"
#include "cfdi/KVX.CfdiIniText.h"
#include "cfdi/KVX.XMLs.h"
#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "core/KVX.Text.h"
#include "platform/IniFiles.h"
#include "platform/Xml.XMLDoc.h"
#include "base/KVX.Strings.h"

namespace cfdi::standard {

namespace c33 = cfdi::Standard::cfdv33_DataBinding;

namespace {

using kvx::ReplaceAll;
using kvx::Utf8Left;

// Every document starts from this text: the prefixed empty root, so that the
// binding writes each child with "cfdi:".
constexpr std::string_view kEmptyDocument =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\"/>";

// The tax authority's generic RFC of a foreign receiver: only such a
// receiver states its tax residence and foreign tax id.
constexpr std::string_view kForeignRfc = "XEXX010101000";

constexpr size_t kMaxDescripcion = 1000;  // characters, as cfdv33.xsd limits it

// A number as written in an INI text, kept as its decimal digits.
struct DecimalText {
  bool negative = false;
  std::string whole;     // no leading zeros ("" for zero)
  std::string fraction;  // as written
};

std::optional<DecimalText> ParseDecimal(std::string_view text) {
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
  text = text.substr(b, e - b);
  DecimalText d;
  size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) d.negative = text[i++] == '-';
  size_t digits = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    if (!(d.whole.empty() && text[i] == '0')) d.whole += text[i];
    ++i, ++digits;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
      d.fraction += text[i++];
      ++digits;
    }
  }
  if (digits == 0 || i != text.size()) return std::nullopt;
  return d;
}

bool IsZero(const DecimalText& d) {
  return d.whole.empty() && d.fraction.find_first_not_of('0') == std::string::npos;
}

// Adds one unit in the last place of a string of decimal digits.
void IncrementDigits(std::string& digits) {
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
}

// `lower_word` (lower case) at `at` of `text`, without regard to ASCII case.
bool WordAt(std::string_view text, size_t at, std::string_view lower_word) {
  return kvx::SameTextAZ(text.substr(at, lower_word.size()), lower_word);
}

// At `at`: "<stem><k>impuestos" with k written 1 to max_k (no leading zero).
// The length matched and the canonical name without the final "s".
std::optional<std::pair<size_t, std::string>> LegacyKeyAt(std::string_view text, size_t at,
                                                          std::string_view lower_stem,
                                                          std::string_view canonical_stem, int max_k) {
  if (!WordAt(text, at, lower_stem)) return std::nullopt;
  size_t p = at + lower_stem.size(), digits = p;
  while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits]))) ++digits;
  if (digits == p || text[p] == '0' || digits - p > 2) return std::nullopt;
  int k = kvx::ParseWholeNumber<int>(text.substr(p, digits - p)).value_or(0);
  if (k > max_k || !WordAt(text, digits, "impuestos")) return std::nullopt;
  return std::make_pair(digits + 9 - at, std::string(canonical_stem) + std::to_string(k) + "Impuesto");
}

// Each pair of blanks, taken from the left without overlap, becomes one
// blank: names typed with doubled blanks come out as the registry has them.
std::string HalveDoubleBlanks(std::string_view name) { return ReplaceAll(std::string(name), "  ", " "); }

// Reads the document's INI store and writes its document.
class Builder {
 public:
  Builder(const inifiles::TMemIniFile& ini, int unit_value_decimals) : ini_(ini) {
    unit_decimals_ = std::max(0, unit_value_decimals);
    const std::string moneda = kvx::UpperAZ(Read("Comprobante", "Moneda"));
    // Currencies without a minor unit: no decimals anywhere.
    if (moneda == "XXX" || moneda == "JPY") decimals_ = unit_decimals_ = 0;
    tipo_ = Read("Comprobante", "TipoDeComprobante");
  }

  c33::IXMLComprobante Build() {
    auto doc = xml::LoadXMLDocument(kEmptyDocument);
    root_ = c33::GetComprobante33(doc);
    root_->SetAttribute("xmlns:xsi", xml::kXsiNamespace);
    root_->SetAttribute("xsi:schemaLocation",
                        std::string(kCfdi33Namespace) + " " + std::string(kCfdi33SchemaLocation));
    Header();
    Relacionados();
    Emisor();
    Receptor();
    Conceptos();
    Impuestos();
    return root_;
  }

 private:
  std::string Read(std::string_view section, std::string_view key) const {
    return ini_.ReadString(section, key, "");
  }
  bool Is(std::string_view tipo) const { return tipo_ == tipo; }

  // An amount with `decimals` digits. A missing or malformed amount is
  // marked: writing it as 0 would seal a wrong figure as if it were right.
  static std::string Amount(const std::string& value, int decimals) {
    if (value.empty()) return std::string(kvx::kErrorMark);
    if (auto text = FormatAmount(value, decimals)) return *text;
    if (value.find(kvx::kErrorMark) != std::string::npos) return value;
    return std::string(kvx::kErrorMark) + " " + value;
  }
  // A discount is written only when it is a number other than 0; a value
  // that is not a number is marked rather than dropped.
  template <class Node>
  void Descuento(Node& node, const std::string& value) {
    if (value.empty()) return;
    auto d = ParseDecimal(value);
    if (d && IsZero(*d)) return;
    node->SetDescuento(Amount(value, decimals_));
  }

  void Header() {
    const char* s = "Comprobante";
    root_->SetVersion("3.3");
    if (auto v = Read(s, "Serie"); !v.empty()) root_->SetSerie(v);
    root_->SetFolio(Read(s, "Folio"));
    root_->SetFecha(kvx::ValueOrErrorMark(ReplaceAll(Read(s, "Fecha"), "/", "-")));
    root_->SetSello(kSelloPlaceholder);
    if (!Is("P") && !Is("T")) root_->SetFormaPago(Read(s, "FormaPago"));
    root_->SetNoCertificado(kNoCertificadoPlaceholder);
    root_->SetCertificado(kCertificadoPlaceholder);
    if (!Is("P"))
      if (auto v = Read(s, "CondicionesDePago"); !v.empty()) root_->SetCondicionesDePago(v);
    root_->SetSubTotal(Amount(Read(s, "SubTotal"), decimals_));
    if (!Is("P") && !Is("T")) Descuento(root_, Read(s, "Descuento"));
    std::string moneda = kvx::ValueOrErrorMark(Read(s, "Moneda"));
    root_->SetMoneda(moneda);
    if (!Is("P") && !Is("T")) {
      if (auto v = Read(s, "TipoCambio"); !v.empty()) {
        auto d = ParseDecimal(v);
        // Only the number one itself: "-1.000000" is kept as read, and the
        // schema refuses it before the document is stamped.
        bool one = d && !d->negative && d->whole == "1" && d->fraction.find_first_not_of('0') == std::string::npos;
        root_->SetTipoCambio(moneda == "MXN" && one ? "1" : v);
      }
    }
    root_->SetTotal(Amount(Read(s, "Total"), decimals_));
    root_->SetTipoDeComprobante(kvx::ValueOrErrorMark(tipo_));
    if (!Is("P") && !Is("T")) root_->SetMetodoPago(Read(s, "MetodoPago"));
    root_->SetLugarExpedicion(kvx::ValueOrErrorMark(Read(s, "LugarExpedicion")));
    if (auto v = Read(s, "Confirmacion"); !v.empty()) root_->SetConfirmacion(v);
  }

  void Relacionados() {
    std::string tipo = Read("CfdiRelacionados", "TipoRelacion");
    if (tipo.empty()) return;
    auto rel = root_->CfdiRelacionados();
    rel->SetTipoRelacion(tipo);
    for (int n = 1;; ++n) {
      std::string uuid = Read("CfdiRelacionado" + std::to_string(n), "UUID");
      if (uuid.empty()) break;
      rel->Add()->SetUUID(uuid);
    }
  }

  void Emisor() {
    auto e = root_->Emisor();
    e->SetRfc(kvx::ValueOrErrorMark(kvx::RfcWithoutDashesAndBlanks(Read("Emisor", "Rfc"))));
    e->SetNombre(HalveDoubleBlanks(Read("Emisor", "Nombre")));
    e->SetRegimenFiscal(kvx::ValueOrErrorMark(Read("Emisor", "RegimenFiscal")));
  }

  void Receptor() {
    auto r = root_->Receptor();
    std::string rfc = kvx::ValueOrErrorMark(kvx::RfcWithoutDashesAndBlanks(Read("Receptor", "Rfc")));
    r->SetRfc(rfc);
    r->SetNombre(kvx::ValueOrErrorMark(HalveDoubleBlanks(Read("Receptor", "Nombre"))));
    if (rfc == kForeignRfc) {
      if (auto v = Read("Receptor", "ResidenciaFiscal"); !v.empty()) r->SetResidenciaFiscal(v);
      if (auto v = Read("Receptor", "NumRegIdTrib"); !v.empty()) r->SetNumRegIdTrib(v);
    }
    r->SetUsoCFDI(kvx::ValueOrErrorMark(Read("Receptor", "UsoCFDI")));
  }

  void Conceptos() {
    auto conceptos = root_->Conceptos();
    for (int n = 1;; ++n) {
      std::string s = "Concepto" + std::to_string(n);
      std::string cantidad = Read(s, "Cantidad");
      if (cantidad.empty()) break;  // the first concept without a quantity ends the list
      auto c = conceptos->Add();
      c->SetClaveProdServ(kvx::ValueOrErrorMark(Read(s, "ClaveProdServ")));
      c->SetCantidad(cantidad);
      if (!Is("P") && !Is("N"))
        if (auto v = Read(s, "Unidad"); !v.empty()) c->SetUnidad(v);
      c->SetClaveUnidad(kvx::ValueOrErrorMark(Read(s, "ClaveUnidad")));
      if (!Is("P"))
        if (auto v = Read(s, "NoIdentificacion"); !v.empty()) c->SetNoIdentificacion(v);
      c->SetDescripcion(kvx::ValueOrErrorMark(Utf8Left(Read(s, "Descripcion"), kMaxDescripcion)));
      c->SetValorUnitario(Amount(Read(s, "ValorUnitario"), unit_decimals_));
      c->SetImporte(Amount(Read(s, "Importe"), decimals_));
      if (!Is("P") && !Is("T")) {
        Descuento(c, Read(s, "Descuento"));
        ConceptoImpuestos(c, s);
      }
      if (auto v = Read(s, "InformacionAduaneraNumeroPedimento"); !v.empty())
        c->InformacionAduanera()->Add()->SetNumeroPedimento(v);
      if (auto v = Read(s, "CuentaPredial"); !v.empty()) c->CuentaPredial()->SetNumero(v);
    }
  }

  // Tax values of a concept are copied as their writer computed them.
  void ConceptoImpuestos(const c33::IXMLComprobante_Conceptos_Concepto& c, const std::string& s) {
    for (int i = 1; i <= 10; ++i) {
      std::string k = "ImpuestosTraslado" + std::to_string(i);
      std::string base = Read(s, k + "Base");
      if (base.empty()) continue;
      auto t = c->Impuestos()->Traslados()->Add();
      t->SetBase(base);
      t->SetImpuesto(Read(s, k + "Impuesto"));
      std::string factor = Read(s, k + "TipoFactor");
      t->SetTipoFactor(factor);
      if (factor != "Exento") {  // an exempt transfer has neither rate nor amount
        t->SetTasaOCuota(Read(s, k + "TasaOCuota"));
        t->SetImporte(Read(s, k + "Importe"));
      }
    }
    for (int i = 1; i <= 3; ++i) {
      std::string k = "ImpuestosRetencion" + std::to_string(i);
      std::string base = Read(s, k + "Base");
      if (base.empty()) continue;
      auto r = c->Impuestos()->Retenciones()->Add();
      r->SetBase(base);
      r->SetImpuesto(Read(s, k + "Impuesto"));
      r->SetTipoFactor(Read(s, k + "TipoFactor"));
      r->SetTasaOCuota(Read(s, k + "TasaOCuota"));
      r->SetImporte(Read(s, k + "Importe"));
    }
  }

  // The document's totals per tax come from the INI text as written; they
  // are not recomputed from the concepts. The element exists only when it
  // holds a tax (a payment must not carry it at all).
  void Impuestos() {
    const char* s = "Impuestos";
    c33::IXMLComprobante_Impuestos imp;
    bool retenidos = false;
    for (int i = 1; i <= 3; ++i) {
      std::string k = "ImpuestosRetencion" + std::to_string(i);
      std::string impuesto = Read(s, k + "Impuesto");
      if (impuesto.empty()) continue;
      if (!imp) imp = root_->Impuestos();
      auto r = imp->Retenciones()->Add();
      r->SetImpuesto(impuesto);
      r->SetImporte(kvx::ValueOrErrorMark(Read(s, k + "Importe")));
      retenidos = true;
    }
    if (retenidos) imp->SetTotalImpuestosRetenidos(Read(s, "TotalImpuestosRetenidos"));
    bool trasladados = false;
    for (int i = 1; i <= 10; ++i) {
      std::string k = "ImpuestosTraslado" + std::to_string(i);
      std::string impuesto = Read(s, k + "Impuesto");
      std::string factor = Read(s, k + "TipoFactor");
      if (impuesto.empty() || factor == "Exento") continue;
      if (!imp) imp = root_->Impuestos();
      auto t = imp->Traslados()->Add();
      t->SetImpuesto(impuesto);
      t->SetTipoFactor(kvx::ValueOrErrorMark(factor));
      t->SetTasaOCuota(kvx::ValueOrErrorMark(Read(s, k + "TasaOCuota")));
      t->SetImporte(kvx::ValueOrErrorMark(Read(s, k + "Importe")));
      trasladados = true;
    }
    if (trasladados) imp->SetTotalImpuestosTrasladados(Read(s, "TotalImpuestosTrasladados"));
  }

  const inifiles::TMemIniFile& ini_;
  c33::IXMLComprobante root_;
  std::string tipo_;
  int decimals_ = 2;
  int unit_decimals_ = 2;
};

}  // namespace

std::optional<std::string> FormatAmount(std::string_view text, int decimals) {
  auto d = ParseDecimal(text);
  if (!d) return std::nullopt;
  size_t n = static_cast<size_t>(std::max(0, decimals));
  std::string fraction = d->fraction;
  bool up = fraction.size() > n && fraction[n] >= '5';
  fraction.resize(n, '0');
  std::string digits = d->whole + fraction;
  if (up) IncrementDigits(digits);
  std::string whole = digits.substr(0, digits.size() - n);
  fraction = digits.substr(digits.size() - n);
  size_t nz = whole.find_first_not_of('0');
  whole = nz == std::string::npos ? "0" : whole.substr(nz);
  bool zero = whole == "0" && fraction.find_first_not_of('0') == std::string::npos;
  std::string out = d->negative && !zero ? "-" : "";
  out += whole;
  if (n > 0) out += "." + fraction;
  return out;
}

namespace {

// The next older tax key spelling at or after `from`: where it starts, the
// length it spans and its new name; nullopt when there is none.
struct LegacyKey {
  size_t at;
  size_t length;
  std::string name;
};
// The spelling that starts at `i`, if one does.
std::optional<LegacyKey> LegacyKeyStartingAt(std::string_view text, size_t i) {
  // Both start with "imp" (either case): other words holding "im" are
  // passed without a closer look.
  if (i + 2 >= text.size() || (text[i] | 0x20) != 'i' || (text[i + 1] | 0x20) != 'm' || (text[i + 2] | 0x20) != 'p')
    return std::nullopt;
  auto hit = LegacyKeyAt(text, i, "impuestostraslado", "ImpuestosTraslado", 10);
  if (!hit) hit = LegacyKeyAt(text, i, "impuestosretencion", "ImpuestosRetencion", 3);
  if (!hit) return std::nullopt;
  return LegacyKey{i, hit->first, std::move(hit->second)};
}

std::optional<LegacyKey> NextLegacyKey(std::string_view text, size_t from) {
  for (size_t i = from; i < text.size(); ++i)
    if (auto hit = LegacyKeyStartingAt(text, i)) return hit;
  return std::nullopt;
}

}  // namespace

bool HasLegacyTaxKeys(std::string_view ini_text) { return NextLegacyKey(ini_text, 0).has_value(); }

std::string RenameLegacyTaxKeys(std::string_view ini_text) {
  std::string out;
  out.reserve(ini_text.size());
  size_t i = 0;
  while (auto hit = NextLegacyKey(ini_text, i)) {
    out.append(ini_text, i, hit->at - i);
    out += hit->name;
    i = hit->at + hit->length;
  }
  out.append(ini_text, i);
  return out;
}

std::string Ini2Xml33(std::string_view ini_text, int unit_value_decimals) {
  kvx::TCfdiIni ini(ini_text);
  return Ini2Xml33(ini, unit_value_decimals);
}

std::string Ini2Xml33(kvx::TCfdiIni& ini, int unit_value_decimals) {
  return Ini2Xml33Comprobante(ini, unit_value_decimals)->XML();
}

c33::IXMLComprobante Ini2Xml33Comprobante(kvx::TCfdiIni& ini, int unit_value_decimals) {
  return Builder(ini.Document(), unit_value_decimals).Build();
}

}  // namespace cfdi::standard
