// The CFDI detail refreshes of the utilities queue: "CFDIsUpdateTaxes",
// "CFDIsUpdateNomina" and "CFDIsUpdateValesDespensa" run the CFDI-contents
// refresh of every stamped CFDI (STATUS 70) of the row's company and month
// (Parameters_1 the year, Parameters_2 the month) and mark each CFDI's
// Status_Process 0 or 9 by its outcome. A CFDI waiting for the fuel re-run
// (60) or for the Ekvo classification (61) is left out and keeps its mark,
// which its own step clears once it has worked the CFDI.
//
// Each CFDI's refresh is a unit of work nested in the row's transaction: one
// that fails or raises is undone alone, marked 9, and the run goes on.
#include "process/utilities/processUtilities.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "cfdi/cfdi.Main.CfdiText.h"
#include "cfdi/cfdi.Main.Holders.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.Request.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/cfdis/KVX.Status.CfdiContents.h"
#include "process/cfdis/processCFDIs.Complemento.Nomina.h"
#include "process/cfdis/processCFDIs.h"

namespace kvx::process::utilities {

namespace {

using cfdis::TCfdiContentsMark;

constexpr std::string_view kReferenceTaxes = "TProcessUtilities.CFDIs_Update_Taxes";
constexpr std::string_view kReferenceNomina = "TProcessUtilities.CFDIs_Update_Nomina";
constexpr std::string_view kReferenceVales = "TProcessUtilities.CFDIs_Update_ValesDespensa";

// The payroll CFDI: issued and received.
constexpr std::string_view kPayrollIssued = "ECfdi33No";
constexpr std::string_view kPayrollReceived = "ECfdi33NoR";

// How many failed CFDI the answer names.
constexpr size_t kNamedFailures = 10;

// The versions the CFD 2.x / CFDI 3.x reader of the taxes takes.
bool IsVersion32(const std::string& version) {
  return version == "2.0" || version == "2.2" || version == "3.0" || version == "3.2";
}

}  // namespace

std::string TProcessUtilities::RefreshCfdis(const TRequest& request, TCfdiRefresh refresh) {
  TKVXUserSession& s = *FKVXUserSession;
  const std::string_view reference = refresh == TCfdiRefresh::Taxes    ? kReferenceTaxes
                                     : refresh == TCfdiRefresh::Nomina ? kReferenceNomina
                                                                       : kReferenceVales;
  const TStatements db(s, reference, TAnswerForm::Plain);
  // The period goes into the statement as two numbers, nothing else.
  const std::optional<int> year = request.Year(1), month = request.Month(2);
  if (!year || *year < 1000) return "Error: Parameters_1 no es un año de cuatro dígitos: '" + request.Text(1) + "'";
  if (!month) return "Error: Parameters_2 no es un mes (1 a 12): '" + request.Text(2) + "'";

  std::string where = "[Company]=" + SQLLiteral(request.Company()) + " AND YEAR([DateTime])=" + SQLLiteral(*year) +
                      " AND MONTH([DateTime])=" + SQLLiteral(*month) + " AND [Status]=70 AND ([Status_Process] IS " +
                      "NULL OR [Status_Process] NOT IN (" + SQLLiteral(TCfdiContentsMark::WaitingFuel) + "," +
                      SQLLiteral(TCfdiContentsMark::EkvoClassification) + "))";
  if (refresh == TCfdiRefresh::Nomina)
    where += " AND [Type_Code] IN (" + SQLLiteral(kPayrollIssued) + "," + SQLLiteral(kPayrollReceived) + ")";
  const std::vector<std::string> ids =
      db.SelectIds("SELECT [Id] FROM *database*.[electronic_invoice] WHERE " + where + " ORDER BY [Id]");

  cfdis::TProcessCFDIs contents;
  contents.SetKVXUserSession(&s);
  cfdis::TprocessCFDIsComplementoNomina nomina;
  nomina.SetKVXUserSession(&s);
  std::vector<std::string> failed;
  std::string first_failure;
  for (const std::string& id : ids) {
    const std::string answer = GuardRow([&]() -> std::string {
      dac::TUniQuery q;
      db.Select(q, "SELECT [XML] FROM *database*.[electronic_invoice] WHERE [Id]=" + SQLLiteral(id));
      const std::string xml = q.IsEmpty() ? std::string() : fields::Text(q, "XML");
      switch (refresh) {
        case TCfdiRefresh::Taxes:
          return IsVersion32(cfdi::CfdiVersionOf(xml)) ? contents.CFDIs_Update_Taxes_32(id)
                                                       : contents.CFDIs_Update_Taxes_33(id);
        case TCfdiRefresh::ValesDespensa: return contents.CFDIs_Update_ComplementoValesdeDespensa(id);
        case TCfdiRefresh::Nomina: {
          // A CFDI that is no 3.3 is no payroll CFDI of this reader: failed
          // here, never handed over as an empty document.
          cfdi::TCfdi33 holder;
          if (!holder.LoadFromString(xml)) return "Error: " + holder.LoadError();
          return nomina.CFDIs_Update_ComplementoNomina(holder, id);
        }
      }
      return {};
    });
    // An empty answer is a refresh that found nothing to read: not done.
    const bool done = IsOk(answer);
    db.Execute(
        SQLUpdateStatement("electronic_invoice",
                           {{"Status_Process", SQLLiteral(done ? TCfdiContentsMark::Idle : TCfdiContentsMark::Failed)}},
                           "[Id]=" + SQLLiteral(id)));
    if (done) continue;
    if (failed.empty()) first_failure = answer.empty() ? "sin contenido que leer" : answer;
    failed.push_back(id);
  }
  if (failed.empty()) return "OK: " + std::to_string(ids.size()) + " CFDI actualizados";
  std::string named;
  for (size_t i = 0; i < failed.size() && i < kNamedFailures; ++i) named += (i == 0 ? "" : ", ") + failed[i];
  return "Error: " + std::to_string(failed.size()) + " de " + std::to_string(ids.size()) +
         " CFDI no se actualizaron: " + named + (failed.size() > kNamedFailures ? ", ..." : "") + " (" + failed[0] +
         ": " + first_failure + ")";
}

std::string TProcessUtilities::CFDIs_Update_Taxes(const TRequest& request) {
  return RefreshCfdis(request, TCfdiRefresh::Taxes);
}

std::string TProcessUtilities::CFDIs_Update_Nomina(const TRequest& request) {
  return RefreshCfdis(request, TCfdiRefresh::Nomina);
}

std::string TProcessUtilities::CFDIs_Update_ValesDespensa(const TRequest& request) {
  return RefreshCfdis(request, TCfdiRefresh::ValesDespensa);
}

}  // namespace kvx::process::utilities
