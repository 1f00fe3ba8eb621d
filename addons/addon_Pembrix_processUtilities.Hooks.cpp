// The text rules of the Pembrix hooks, pure (the fuzz target builds them
// alone).
#include <string>
#include <string_view>
#include <vector>

#include "addons/addon_Pembrix_processUtilities.h"
#include "core/KVX.Text.h"
#include "platform/IniFiles.h"

namespace kvx::addons {

namespace {

// Returns a copy, so the value stays usable after the callers write to the same ini.
std::string Value(const inifiles::TMemIniFile& ini, std::string_view section, std::string_view key) {
  return std::string(TrimControls(ini.ReadView(section, key)));
}

// The size test comes first because substr with a start computed from a longer tail would wrap
// around and throw.
bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

std::string Taddon_Pembrix_processUtilities::ActualizaExtras(const std::string& AFileInboxIni) {
  inifiles::TMemIniFile ini;
  ini.SetText(AFileInboxIni);
  const std::string order = Value(ini, "Extras", "ExtrasTexto04");
  const std::string remarks = Value(ini, "Extras", "ExtrasTexto03");
  // Each part brings its own leading space. With order 4500, remarks "Urgente" and conditions "30
  // dias" the result is "30 dias Pedido: 4500 Observaciones: Urgente"; a second run finds that
  // tail and writes nothing. With empty conditions the leading space is trimmed away, which is why
  // the comparison uses the trimmed tail.
  std::string added;
  if (!order.empty()) added += " Pedido: " + order;
  if (!remarks.empty()) added += " Observaciones: " + remarks;
  const std::string conditions = Value(ini, "Comprobante", "CondicionesDePago");
  // Written trimmed, as a reread gives it; conditions that end with the
  // order and remarks already got them.
  if (!added.empty() && !EndsWith(conditions, TrimControls(added)))
    ini.WriteString("Comprobante", "CondicionesDePago", TrimControls(conditions + added));
  return ini.GetText();
}

std::string Taddon_Pembrix_processUtilities::ActualizaDatosCorreoSI(const std::string& AFileInboxIni) {
  inifiles::TMemIniFile ini;
  ini.SetText(AFileInboxIni);
  // The right-hand side is fully read before the key is written; a missing value leaves its fixed
  // label in place with nothing after it.
  ini.WriteString("Comprobante", "eMailSubject",
                  "FACTURA PARA PAGO: " + Value(ini, "Comprobante", "Serie") + Value(ini, "Comprobante", "Folio") +
                      " PO: " + Value(ini, "Extras", "ExtrasTexto04"));
  return ini.GetText();
}

std::string Taddon_Pembrix_processUtilities::PaymentSubject(const std::string& AFileInboxIni,
                                                            const std::vector<std::string>& references) {
  inifiles::TMemIniFile ini;
  ini.SetText(AFileInboxIni);
  std::string subject = "COMPLEMENTO DE PAGO: " + Value(ini, "Comprobante", "Serie") +
                        Value(ini, "Comprobante", "Folio") + " FACTURA: ";
  // Empty references keep their place: "A1", "" and "B2" give "A1, , B2". An empty list leaves the
  // subject ending in " FACTURA: ".
  for (size_t i = 0; i < references.size(); ++i) {
    if (i > 0) subject += ", ";
    subject += references[i];
  }
  ini.WriteString("Comprobante", "eMailSubject", subject);
  return ini.GetText();
}

}  // namespace kvx::addons
