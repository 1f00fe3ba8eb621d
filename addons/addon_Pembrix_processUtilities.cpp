// Taddon_Pembrix_processUtilities: the look-up of the payment hook (the
// text rules are in addon_Pembrix_processUtilities.Hooks.cpp).
#include "addons/addon_Pembrix_processUtilities.h"

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "platform/IniFiles.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.ProcessErrors.h"
#include "process/KVX.Statements.h"

namespace kvx::addons {

namespace {

constexpr char kReference[] = "Taddon_Pembrix_processUtilities ActualizaDatosCorreoPA";

}  // namespace

std::string Taddon_Pembrix_processUtilities::ActualizaDatosCorreoPA(const std::string& AFileInboxIni,
                                                                   const std::string& company) {
  inifiles::TMemIniFile ini;
  ini.SetText(AFileInboxIni);
  // Dereferences the session at once, so it must be set even for a text that names no paid
  // document.
  const process::TStatements db(*FKVXUserSession, kReference, process::TAnswerForm::Plain);
  std::vector<std::string> references;
  // Only the documents of the first payment, up to the first gap.
  for (int m = 1;; ++m) {
    // The 1 before the dot is the payment and m the document, so the sections read are
    // PagosDoctoRelacionado1.1, 1.2 and so on.
    const std::string uuid(TrimControls(ini.ReadView("PagosDoctoRelacionado1." + std::to_string(m), "IdDocumento")));
    if (uuid.empty()) break;
    dac::TUniQuery q;
    try {
      // The LEFT JOIN still gives a row for an invoice without a sales document; ordering by Id
      // makes the choice the same on each run when a UUID is stored twice.
      db.Select(q,
                "SELECT [purchases_sales_master].[Our_Reference] FROM *database*.[electronic_invoice] LEFT JOIN "
                "*database*.[purchases_sales_master] ON [purchases_sales_master].[Id] = "
                "[electronic_invoice].[Source_Id] WHERE [electronic_invoice].[UUID]=" +
                    SQLLiteral(uuid) + " AND [electronic_invoice].[Company]=" + SQLLiteral(company) +
                    " ORDER BY [electronic_invoice].[Id] LIMIT 1");
    } catch (const process::EStatementFailed& e) {
      // Only a failed statement is reworded to name the UUID; other exceptions pass through
      // unchanged.
      throw process::ELookupFailed("Taddon_Pembrix_processUtilities.ActualizaDatosCorreoPA " + uuid + ": " + e.what());
    }
    // One entry is pushed per document, even an empty one, so the list keeps the order and number
    // of the documents.
    references.push_back(q.IsEmpty() ? "" : process::fields::Text(q, "Our_Reference"));
  }
  // The ini above was only read, so the original text is handed on and parsed again there.
  return PaymentSubject(AFileInboxIni, references);
}

}  // namespace kvx::addons
