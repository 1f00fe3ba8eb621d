// The text rules of the Pembrix hooks, pure (the fuzz target builds them
// alone).
#include <string>
#include <string_view>
#include <vector>

#include "addons/pembrix/addon_Pembrix_processUtilities.h"
#include "core/KVX.Text.h"
#include "platform/IniFiles.h"

namespace kvx::addons {

namespace {

// Returns a trimmed copy, so the result does not depend on the ini object and the callers' tests
// for empty ignore surrounding padding.
std::string Value(const inifiles::TMemIniFile& ini, std::string_view section, std::string_view key) {
  return std::string(TrimControls(ini.ReadView(section, key)));
}

bool EndsWith(std::string_view text, std::string_view tail) {
  // The size test comes first because the unsigned subtraction would wrap for a text shorter than
  // the tail.
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

// Appends order and remarks to the payment conditions, and can be repeated without adding them
// twice. Conditions "30 dias" with order "A1" become "30 dias Pedido: A1"; a second call finds
// that ending and writes nothing. With both extras empty the conditions are left as they were.
std::string Taddon_Pembrix_processUtilities::ActualizaExtras(const std::string& AFileInboxIni) {
  inifiles::TMemIniFile ini;
  ini.SetText(AFileInboxIni);
  const std::string order = Value(ini, "Extras", "ExtrasTexto04");
  const std::string remarks = Value(ini, "Extras", "ExtrasTexto03");
  std::string added;
  // Each part opens with a space to separate it from what precedes. If the conditions were empty,
  // that space is trimmed on writing, which is why the ending is compared in trimmed form.
  if (!order.empty()) added += " Pedido: " + order;
  if (!remarks.empty()) added += " Observaciones: " + remarks;
  const std::string conditions = Value(ini, "Comprobante", "CondicionesDePago");
  // Written trimmed, as a reread gives it; conditions that end with the
  // order and remarks already got them.
  if (!added.empty() && !EndsWith(conditions, TrimControls(added)))
    ini.WriteString("Comprobante", "CondicionesDePago", TrimControls(conditions + added));
  return ini.GetText();
}

// Replaces any earlier subject, so repeating the call gives the same text. Serie "A", Folio "12"
// and order "77" give "FACTURA PARA PAGO: A12 PO: 77".
std::string Taddon_Pembrix_processUtilities::ActualizaDatosCorreoSI(const std::string& AFileInboxIni) {
  inifiles::TMemIniFile ini;
  ini.SetText(AFileInboxIni);
  ini.WriteString("Comprobante", "eMailSubject",
                  "FACTURA PARA PAGO: " + Value(ini, "Comprobante", "Serie") + Value(ini, "Comprobante", "Folio") +
                      " PO: " + Value(ini, "Extras", "ExtrasTexto04"));
  return ini.GetText();
}

// Lists the paid invoices in the order given, separated by ", " and written as received. An empty
// list leaves the subject ending after "FACTURA: ".
std::string Taddon_Pembrix_processUtilities::PaymentSubject(const std::string& AFileInboxIni,
                                                            const std::vector<std::string>& references) {
  inifiles::TMemIniFile ini;
  ini.SetText(AFileInboxIni);
  std::string subject = "COMPLEMENTO DE PAGO: " + Value(ini, "Comprobante", "Serie") +
                        Value(ini, "Comprobante", "Folio") + " FACTURA: ";
  for (size_t i = 0; i < references.size(); ++i) {
    if (i > 0) subject += ", ";
    subject += references[i];
  }
  ini.WriteString("Comprobante", "eMailSubject", subject);
  return ini.GetText();
}

namespace {

constexpr const char* kAddressKeys[] = {"Calle",     "NoExterior", "NoInterior", "Colonia", "Localidad",
                                        "Referencia", "Municipio", "Estado",     "Pais",    "CodigoPostal"};

// Two digits: "01" to "10".
std::string TwoDigits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// The invoice's key takes the client's value when its own is empty.
void FillEmpty(inifiles::TMemIniFile& invoice, const inifiles::TMemIniFile& client, const std::string& section,
               const std::string& key) {
  // When both files lack a value, the key is still written to the invoice, but empty.
  if (Value(invoice, section, key).empty()) invoice.WriteString(section, key, Value(client, section, key));
}

}  // namespace

// Combines two ini texts under two rules. For the extra texts the invoice wins and the client only
// fills gaps; for the receiver's address the client wins, and even its empty values overwrite the
// invoice's.
std::string Taddon_Pembrix_processUtilities::MergeInboxIniValues(const std::string& AClientIni,
                                                                const std::string& AInvoiceIni) {
  inifiles::TMemIniFile client, invoice;
  client.SetText(AClientIni);
  invoice.SetText(AInvoiceIni);
  for (int n = 1; n <= 10; ++n) FillEmpty(invoice, client, "Extras", "ExtrasTexto" + TwoDigits(n));
  // The invoice alone decides how many concepts are visited: the loop ends at the first section
  // without a Cantidad. If Concepto3 has none, Concepto4 is not looked at.
  for (int c = 1;; ++c) {
    const std::string section = "Concepto" + std::to_string(c);
    if (Value(invoice, section, "Cantidad").empty()) break;
    for (int m = 1; m <= 6; ++m) FillEmpty(invoice, client, section, "ConceptoTexto" + TwoDigits(m));
  }
  // A client file without the receiver's section says nothing of the
  // address: the invoice keeps its own.
  if (client.SectionExists("Receptor"))
    for (const char* key : kAddressKeys) invoice.WriteString("Receptor", key, Value(client, "Receptor", key));
  return invoice.GetText();
}

// Gathers the contact's code, its column values and a document reference from one ini text,
// without writing to it.
Taddon_Pembrix_processUtilities::TContactValues Taddon_Pembrix_processUtilities::ContactValues(
    const std::string& AFileInboxIni) {
  // Pairs each key of the Receptor section with its column name. The result keeps this order.
  static constexpr std::pair<const char*, const char*> kColumns[] = {
      {"Nombre", "Name"},          {"RFC", "Tax_Id"},          {"ResidenciaFiscal", "SAT_Pais_Id"},
      {"NumRegIdTrib", "SAT_NumRegIdTrib"}, {"UsoCFDI", "SAT_UsoCFDI_Id"}, {"Calle", "Street"},
      {"NoExterior", "External_Number"},    {"NoInterior", "Internal_Number"}, {"Colonia", "District"},
      {"Localidad", "Place"},      {"Referencia", "Reference"}, {"Municipio", "Town"},
      {"Estado", "State"},         {"Pais", "Country"},         {"CodigoPostal", "Zip_Code"}};
  inifiles::TMemIniFile ini;
  ini.SetText(AFileInboxIni);
  TContactValues v;
  v.code = Value(ini, "Extras", "ExtrasTexto01");
  // Empty values are passed on too, so the list has the same columns for every file and the caller
  // sees which are blank.
  for (const auto& [key, column] : kColumns) v.columns.emplace_back(column, Value(ini, "Receptor", key));
  // The dash is always written: Serie "A" and Folio "12" give "A-12", and an empty Serie gives
  // "-12".
  v.reference = Value(ini, "Comprobante", "Serie") + "-" + Value(ini, "Comprobante", "Folio");
  return v;
}

}  // namespace kvx::addons
