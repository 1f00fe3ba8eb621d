// The text rules of Taddon_drovane_reachcore: the DROVANE element and the
// two provider sections, pure (the fuzz target builds them alone).
#include <string>
#include <string_view>

#include "addons/drovane/addon_drovane_reachcore.h"
#include "core/KVX.Text.h"
#include "platform/IniFiles.h"

namespace kvx::addons {

namespace {

// The value as an XML attribute's text: markup and quotes escaped, line
// breaks and tabs as references (an INI value holds no line), other control
// characters dropped (XML has none).
std::string Attribute(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (char c : value) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      case '\t': out += "&#9;"; break;
      case '\n': out += "&#10;"; break;
      case '\r': out += "&#13;"; break;
      default:
        // The cast matters where char is signed: UTF-8 bytes from 0x80 up would read as negative
        // and be dropped with the control characters.
        if (static_cast<unsigned char>(c) >= 0x20) out += c;
    }
  }
  return out;
}

// The leading blank lets calls follow an element name or one another directly. Only the value is
// escaped, so `name` must already be a valid XML name: CIE with A&B gives CIE="A&amp;B".
void Attr(std::string& out, std::string_view name, std::string_view value) {
  out += ' ';
  out += name;
  out += "=\"";
  out += Attribute(value);
  out += '"';
}

// An unset setting matches nothing; without the empty test, a document with no currency would
// match a currency nobody configured.
bool Is(const std::string& value, const std::string& configured) { return !configured.empty() && value == configured; }

struct TBank {
  std::string name, agreement, account, reference;
};

// The bank row and reference of the document's account key and currency.
TBank ChooseBank(const std::string& company, const TDrovaneSettings& s, const TDrovaneDocument& d) {
  // Agreement and account are taken with one index so that they stay a pair. Index -1 leaves both
  // empty while the bank name and reference remain.
  auto pair = [&](TBank b, int i) {
    if (i >= 0) b.agreement = s.agreements[i], b.account = s.accounts[i];
    return b;
  };
  const std::string& k = d.account_key;
  const std::string& currency = d.currency_id;
  const bool other_currency = Is(currency, s.currencies[1]) || Is(currency, s.currencies[2]);
  // The keys are tried in order, so the first match wins if two settings hold the same text. The
  // first two keys fix the pair whatever the currency is.
  if (Is(k, s.account_keys[0])) return pair({s.banks[0], "", "", d.reference1}, 0);
  if (Is(k, s.account_keys[1])) return pair({s.banks[0], "", "", d.reference1}, 1);
  // Here the currency picks the pair: Currency1 gives Agreement3 and Account3, Currency2 or
  // Currency3 gives the second pair, and another currency gives none.
  if (Is(k, s.account_keys[2]))
    return pair({s.banks[1], "", "", Is(company, s.principal_company) ? d.reference2 : d.reference1},
                Is(currency, s.currencies[0]) ? 2 : other_currency ? 1 : -1);
  // Only a document without a group code gets this default. One whose group code has no row or an
  // empty Item also has an empty key, but falls through to the blank bank below.
  if (k.empty() && d.group_code_id.empty())
    return pair({s.banks[0], "", "", d.reference1}, Is(currency, s.currencies[0]) ? 0 : other_currency ? 1 : -1);
  return {};
}

std::string Trimmed(std::string_view v) { return std::string(TrimControls(v)); }

}  // namespace

std::string Taddon_drovane_reachcore::WithProviderData(const std::string& Ini, const std::string& Company,
                                                       const TDrovaneSettings& settings,
                                                       const std::optional<TDrovaneDocument>& document) {
  inifiles::TMemIniFile ini;
  ini.SetText(Ini);
  const std::string type = UpperAZ(TrimControls(ini.ReadView("Comprobante", "TipoDeComprobante")));
  // Without the document's rows an invoice or credit note skips this branch, and the text goes
  // back with no section added.
  if ((type == "I" || type == "E") && document) {
    const TDrovaneDocument& d = *document;
    const TBank bank = ChooseBank(Company, settings, d);
    std::string element = "<DROVANE";
    Attr(element, "OBSERVACIONES", d.observaciones);
    element += "><DATOS";
    Attr(element, "POLIZA", d.poliza);
    Attr(element, "INICIO", d.inicio);
    Attr(element, "HASTA", d.hasta);
    element += " /><BANCO";
    Attr(element, "NOMBRE", bank.name);
    Attr(element, "CIE", bank.agreement);
    Attr(element, "REF", bank.reference);
    Attr(element, "TRASN", bank.account);
    element += " />";
    // The GLOBAL block depends on the first related CFDI alone: with no UUID there it is left out,
    // even if the other related fields are filled.
    const std::string uuid = Trimmed(ini.ReadView("CfdiRelacionado1", "UUID"));
    if (!uuid.empty()) {
      element += "<GLOBAL";
      Attr(element, "FOLIO", uuid);
      Attr(element, "RELACION", Trimmed(ini.ReadView("CfdiRelacionados", "TipoRelacionDescripcion")));
      Attr(element, "FECHA", Trimmed(ini.ReadView("CfdiRelacionado1", "Fecha")));
      Attr(element, "IMPORTE", Trimmed(ini.ReadView("CfdiRelacionado1", "Total")));
      element += "/>";
    }
    element += "</DROVANE>";
    ini.WriteString("ReachCore_CustomData", "Value", element);
    ini.WriteString("ReachCore_TransactionProperties", "Key", "tipoDocumento");
    ini.WriteString("ReachCore_TransactionProperties", "Value", type == "I" ? "FACTURA" : "NOTA DE CREDITO");
  } else if (type == "P") {
    ini.WriteString("ReachCore_TransactionProperties", "Key", "tipoDocumento");
    ini.WriteString("ReachCore_TransactionProperties", "Value", "PAGO");
  }
  return ini.GetText();
}

}  // namespace kvx::addons
