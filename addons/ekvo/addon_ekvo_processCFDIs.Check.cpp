// The journal-to-invoice check: a company's month of posted "OP" and "CC"
// credits on the configured accounts, per branch and pawn line, against the
// subtotal of the invoice filed under that pawn line's reference.
#include "addons/ekvo/addon_ekvo_processCFDIs.h"

#include <optional>
#include <string>
#include <vector>

#include "addons/ekvo/KVX.EkvoColumns.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Currency.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.Request.h"
#include "process/KVX.Statements.h"
#include "process/KVX.Status.SourceDocuments.h"
#include "process/journals/KVX.Status.Journals.h"

namespace kvx::addons::ekvo {

namespace {

using process::TSalesDocumentStatus;
using process::fields::Amount;
using process::fields::Text;
using process::journals::TJournalStatus;

// The difference between credits and subtotal a check lets pass.
constexpr Currency kTolerance = Currency::FromRaw(1000);  // 0.10
constexpr int kDecember = 12;

// The accounts of the setting: ids separated by "," or ";", blanks around
// each forgiven.
std::vector<std::string> CheckAccounts(TKVXUserSession& s) {
  // Read on every call, and an unset key comes back as "". The loop then meets one empty piece and
  // returns no ids, which Check_GLDetail_SI turns into an error. A text such as "401; 402,," gives
  // "401" and "402".
  const std::string text = s.ParametersDatabaseReadAsIs("EKVO", std::string(kCheckAccountsKey), "");
  std::vector<std::string> ids;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find_first_of(",;", start);
    if (end == std::string::npos) end = text.size();
    const std::string id(TrimControls(std::string_view(text).substr(start, end - start)));
    // Doubled or trailing separators leave empty pieces. Kept, one would become the account '' in
    // the query's list.
    if (!id.empty()) ids.push_back(id);
    // Steps over the separator. After the last piece `end` is the text's size, so `start` passes
    // it and the loop ends.
    start = end + 1;
  }
  return ids;
}

// The `Our_Reference` under which a pawn line's invoice of the month is
// filed; nullopt for a pawn line no invoice is made for.
std::optional<std::string> InvoiceReference(const std::string& line, int month, int year) {
  // The month is padded to two digits because the reference is compared as a whole string: month 7
  // of 2024 is "07-2024", and "Alhajas" gives "OP 07-2024 Alhajas". The texts must stay equal to
  // the `our_reference` the monthly building steps write, or the check finds no invoice.
  const std::string period = (month < 10 ? "0" : "") + std::to_string(month) + "-" + std::to_string(year);
  for (const TPawnLineInfo& l : kPawnLines)
    if (line == l.name) return "OP " + period + " " + line;
  // The marking step puts "CC" on every cash-closing line it takes, and a branch's invoice covers
  // all its cash concepts, so one reference serves them all.
  if (line == "CC") return "CC " + period + " Otros Ingresos";
  if (line.empty()) return "OP " + period + " Certificados";  // the web certificates
  return std::nullopt;
}

}  // namespace

// Writes one result row per branch and pawn line and answers "OK" even when rows report
// discrepancies; an "Error" answer means the check could not start. CheckRequests runs it inside
// the request's frame, so it opens no unit of work of its own.
std::string TprocessEKVOCreateOP_CFDIs::Check_GLDetail_SI(const std::string& id) {
  TKVXUserSession& s = *FKVXUserSession;
  const process::TStatements db(s, "TprocessEKVOCreateOP_CFDIs Check_GLDetail_SI", process::TAnswerForm::Plain);
  const std::optional<process::TRequest> r = process::TRequest::Read(db, id);
  if (!r) return "Error: no existe la solicitud " + id;
  const std::optional<int> year = r->Year(1), month = r->Month(2);
  if (!year || !month) return std::string(kPeriodMissing);
  const std::vector<std::string> accounts = CheckAccounts(s);
  // Without accounts the query would hold an empty IN list, which is not valid SQL, so the check
  // stops here.
  if (accounts.empty())
    return "Error: falta la configuraci\xC3\xB3n " + std::string(kCheckAccountsKey) +
           " (secci\xC3\xB3n EKVO): las cuentas de la revisi\xC3\xB3n";
  std::string account_list;
  for (const std::string& a : accounts) account_list += (account_list.empty() ? "" : ",") + SQLLiteral(a);
  const std::string company = r->Company();

  // The month's posted credits of the company's "OP" and "CC" journals on
  // the accounts, per branch (in name order) and pawn line.
  dac::TUniQuery q;
  // The left join keeps credits whose business unit has no row in the branch table. COALESCE puts
  // Null and "" pawn lines into one group. The invoice marks are not looked at, so credits no
  // request has taken count too.
  db.Select(q,
            "SELECT jd.[Business_Unit] AS Branch, MAX(bu.[Name]) AS Name, COALESCE(jd.[xx_factura_ramo],'') AS Ramo, "
            "SUM(jd.[Credit]) AS Credits FROM *database*.[gl_journals_detail] jd JOIN *database*.[gl_journals_master] "
            "jm ON jd.[Id_Journal]=jm.[Id] LEFT JOIN *database*.[business_units] bu ON jd.[Business_Unit]=bu.[Id] "
            "WHERE jd.[Company]=" +
                SQLLiteral(company) + " AND jm.[Company]=" + SQLLiteral(company) + " AND jd.[Year]=" +
                SQLLiteral(*year) + " AND jd.[Month]=" + SQLLiteral(*month) + " AND jd.[Account] IN (" + account_list +
                ") AND jm.[Type_Doc] IN ('OP','CC') AND jm.[Status]>=" + SQLLiteral(TJournalStatus::Posted) +
                " AND jm.[Status]<" + SQLLiteral(TJournalStatus::Cancelled) +
                " GROUP BY jd.[Business_Unit], COALESCE(jd.[xx_factura_ramo],'') ORDER BY MAX(bu.[Name]), "
                "jd.[Business_Unit], Ramo");
  struct TGroupSum {
    std::string branch, line;
    Currency credits;
  };
  std::vector<TGroupSum> groups;
  // The sums are copied out first; the loop below runs its own query and insert for each group.
  for (q.First(); !q.Eof(); q.Next()) groups.push_back({Text(q, "Branch"), Text(q, "Ramo"), Amount(q, "Credits")});

  // In December the month's invoices are still unstamped (8); in any other
  // month they are issued (posted, not cancelled).
  const std::string issued = *month == kDecember ? "[Status]=" + SQLLiteral(TSalesDocumentStatus::EkvoMonthlyInvoice)
                                                 : "[Status]>=" + SQLLiteral(TSalesDocumentStatus::Posted) +
                                                       " AND [Status]<" + SQLLiteral(TSalesDocumentStatus::Cancelled);
  for (const TGroupSum& g : groups) {
    // An empty status means the group passed.
    std::string status, invoice_id;
    std::optional<Currency> subtotal;
    const std::optional<std::string> reference = InvoiceReference(g.line, *month, *year);
    // No invoice is searched for here, but the group still gets its row, with its credits and a
    // NULL subtotal.
    if (!reference) {
      status = "Error: Ramo sin referencia";
    } else {
      dac::TUniQuery inv;
      // Two rows are enough to tell a single invoice from several. The type filter matters: a
      // group's credit note carries the same reference under type "SC" and would otherwise count
      // as a second document.
      db.Select(inv, "SELECT [Id],[Total_Subtotal] FROM *database*.[purchases_sales_master] WHERE [Business_Unit_Id]=" +
                         SQLLiteral(g.branch) + " AND [Company]=" + SQLLiteral(company) +
                         " AND [Type_Code]='SI' AND " + issued +
                         " AND [Our_reference]=" + SQLLiteral(*reference) + " ORDER BY [Id] LIMIT 2");
      if (inv.IsEmpty()) {
        // Credits of zero or below pass without an invoice, as the building steps make invoice
        // lines only from sums above zero.
        if (g.credits > Currency()) status = "Error: No se encontr\xC3\xB3 SI";
      } else if (inv.RecordCount() > 1) {
        // Neither invoice is picked, so the row's id and subtotal stay NULL.
        status = "Error: Existen m\xC3\xA1s de una SI para este ramo";
      } else {
        invoice_id = Text(inv, "Id");
        subtotal = Amount(inv, "Total_Subtotal");
        // The limit itself passes: credits of 1,000.00 accept a subtotal of 1,000.10 but not
        // 1,000.11. Some slack is needed because the operations invoice rounds most line amounts
        // to cents while the credits are summed unrounded.
        if ((*subtotal - g.credits).Abs() > kTolerance) status = "Error: Diferencia en Sumas";
      }
    }
    // Groups that pass are written too. A NULL PSM_Sum says no single invoice was compared, which
    // differs from a subtotal of 0. Each run inserts under new ids and removes no earlier rows, so
    // a repeated check of a month adds a second set.
    db.Execute(SQLInsertStatement("inv_batch", {{"Id", SQLLiteral(s.NewId10())},
                                                {"Company", SQLLiteral(company)},
                                                {"Year", SQLLiteral(*year)},
                                                {"Month", SQLLiteral(*month)},
                                                {"Description", SQLLiteral(r->Text(3))},
                                                {"Auxiliary_Id", SQLLiteral(g.branch)},
                                                {"Auxiliary_Description", SQLLiteral(g.line)},
                                                {"JD_Sum", SQLLiteral(g.credits)},
                                                {"PSM_Sum", subtotal ? SQLLiteral(*subtotal) : "NULL"},
                                                {"PSM_Id", invoice_id.empty() ? "NULL" : SQLLiteral(invoice_id)},
                                                {"Last_Status", SQLLiteral(status)}}));
  }
  return "OK";
}

}  // namespace kvx::addons::ekvo
