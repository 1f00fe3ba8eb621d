// Taddon_Pembrix_processUtilities: the look-up of the payment hook and the
// queue work (the text rules are in addon_Pembrix_processUtilities.Hooks.cpp).
#include "addons/pembrix/addon_Pembrix_processUtilities.h"

#include <optional>

#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "platform/IniFiles.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.ProcessContract.h"
#include "process/KVX.ProcessErrors.h"
#include "process/KVX.Request.h"
#include "process/KVX.RequestFrame.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/KVX.Status.Process.h"
#include "process/KVX.UnitOfWork.h"

namespace kvx::addons {

namespace {

constexpr char kReference[] = "Taddon_Pembrix_processUtilities ActualizaDatosCorreoPA";
constexpr char kQueueReference[] = "Taddon_Pembrix_processUtilities ";
constexpr char kExtrasReference[] = "Taddon_Pembrix_processUtilities ActualizaINI";
constexpr char kContactsReference[] = "Taddon_Pembrix_processUtilities ActualizaSI_Contacts";
constexpr char kSection[] = "PEMBRIX";
// Fallback for the ExtrasFileName setting. ClientFileName puts the invoice's number in place of
// the digits: invoice 1234 looks for ORACLE_AR_MORVANE_1234.ini.
constexpr char kDefaultFileName[] = "ORACLE_AR_MORVANE_999999.ini";

// The pattern with every "999999" replaced by `number`.
std::string ClientFileName(std::string pattern, const std::string& number) {
  // The search resumes behind the inserted number, not at its start. A number that itself holds
  // 999999 would otherwise be found and replaced again without end: for the pattern A_999999 and
  // the number 999999 the match is at 2 and the next search starts at 8, the end of the text.
  for (size_t at = pattern.find("999999"); at != std::string::npos; at = pattern.find("999999", at + number.size()))
    pattern.replace(at, 6, number);
  return pattern;
}

}  // namespace

// Both commands run in each call, and their failures are gathered in one string. A failed
// FillExtras request therefore does not keep the FillContacts ones from being worked.
std::string Taddon_Pembrix_processUtilities::Execute_Bulk() {
  TKVXUserSession& s = *FKVXUserSession;
  const process::TStatements db(s, kQueueReference, process::TAnswerForm::Plain);
  std::string failed;
  for (const char* command : {"FillExtras", "FillContacts"}) {
    const bool extras = std::string_view(command) == "FillExtras";
    // The row compared again under its lock as the selection compared it
    // ("fillextras" is "FillExtras"); its invoices or files land with its
    // outcome, each a unit of its own inside the request's.
    const process::TRequestSelection rows{std::string(process::queue::kAddons),
                                          {process::TProcessStatus::Queued},
                                          "[Parameters_0]=" + SQLLiteral(command)};
    const std::string answers = process::RunRequests(
        s, db, rows, process::TRequestFrame{"pembrix_request"}, [&](const process::TRequest& request) {
          return process::GuardRow(
              [&] { return extras ? ActualizaINI(request.Company()) : ActualizaSI_Contacts(request.Company()); });
        });
    if (!IsOk(answers)) failed += answers;
  }
  return failed.empty() ? "OK" : failed;
}

std::string Taddon_Pembrix_processUtilities::ActualizaINI(const std::string& company) {
  TKVXUserSession& s = *FKVXUserSession;
  const process::TStatements db(s, kExtrasReference, process::TAnswerForm::Plain);
  const std::string pattern(
      TrimControls(s.ParametersDatabaseReadAsIs(kSection, "ExtrasFileName", kDefaultFileName)));
  dac::TUniQuery invoices;
  // Only the keys are selected here. Each invoice's text is read in its own turn below, so the
  // list does not hold all the texts at once and the merge starts from the text as stored at that
  // moment.
  db.Select(invoices, "SELECT [Id],[Number] FROM *database*.[electronic_invoice] WHERE [Company]=" +
                          SQLLiteral(company) + " AND [Type_Code]='ECfdi33In' AND [Status]=70 ORDER BY [Id]");
  std::string failed;
  for (invoices.First(); !invoices.Eof(); invoices.Next()) {
    const std::string id = process::fields::Text(invoices, "Id");
    const std::string number = std::to_string(process::fields::Whole(invoices, "Number"));
    const std::string answer = process::GuardRow([&]() -> std::string {
      // The invoice with its client file's first row, if any. This worker
      // is the only writer of a stamped invoice's text, and the merge is
      // written by one statement: it lands whole or not at all.
      dac::TUniQuery row;
      // The inner SELECT yields NULL when the inbox has no file of that name for the company, and
      // the one with the lowest Id when it has several. One statement thus tells a missing file
      // from a present one.
      db.Select(row, "SELECT [Source_Text],(SELECT [File_Text] FROM *database*.[files_inbox] WHERE [File_Name]=" +
                         SQLLiteral(ClientFileName(pattern, number)) + " AND [Company]=" + SQLLiteral(company) +
                         " ORDER BY [Id] LIMIT 1) AS [Client_Text] FROM *database*.[electronic_invoice] WHERE [Id]=" +
                         SQLLiteral(id));
      // No row means the invoice is gone since the list was read. A file whose File_Text is NULL
      // counts as no file. Neither is a failure.
      if (row.IsEmpty() || process::fields::IsNull(row, "Client_Text")) return "OK";
      const std::string text = process::fields::Text(row, "Source_Text");
      const std::string merged = MergeInboxIniValues(process::fields::Text(row, "Client_Text"), text);
      // Without this test an invoice that gains nothing would still be written, and its
      // Source_Text_Cancel would be filled as though a merge had changed it.
      if (merged == text) return "OK";
      // The text from before the first merge is kept: assigned first, it
      // reads the stored text before it is replaced.
      db.Execute(SQLUpdateStatement("electronic_invoice",
                                    {{"Source_Text_Cancel",
                                      "IF([Source_Text_Cancel] IS NULL OR [Source_Text_Cancel]='', [Source_Text], "
                                      "[Source_Text_Cancel])"},
                                     {"Source_Text", SQLLiteral(merged)}},
                                    "[Id]=" + SQLLiteral(id)));
      return "OK";
    });
    if (!IsOk(answer)) failed += (failed.empty() ? "" : "; ") + ("factura " + number + " (" + id + "): " + answer);
  }
  return failed.empty() ? "OK" : "Error: " + failed;
}

// Works the files in Id order, so when two carry the same customer code the later one's values are
// those that stay. Each file is parsed by ContactValues, then its contact and document link are
// written in one unit.
std::string Taddon_Pembrix_processUtilities::ActualizaSI_Contacts(const std::string& company) {
  TKVXUserSession& s = *FKVXUserSession;
  const process::TStatements db(s, kContactsReference, process::TAnswerForm::Plain);
  dac::TUniQuery files;
  db.Select(files, "SELECT [Id],[File_Name],[File_Text] FROM *database*.[files_inbox] WHERE [Action]='createsi33' "
                   "AND [Company]=" +
                       SQLLiteral(company) + " ORDER BY [Id]");
  std::string skipped, failed;
  for (files.First(); !files.Eof(); files.Next()) {
    const std::string name = process::fields::Text(files, "File_Name");
    const TContactValues v = ContactValues(process::fields::Text(files, "File_Text"));
    // The code is the key by which the contact is found or created; without it there is nothing to
    // match. The skip goes into its own string, so it does not turn the answer into an error.
    if (v.code.empty()) {
      skipped += "|Archivo " + name + ": sin código de cliente (ExtrasTexto01), omitido";
      continue;
    }
    const std::string answer = process::GuardRow([&]() -> std::string {
      process::TUnitOfWork work(s, "pembrix_contact");
      TSQLColumns columns;
      // Column values are SQL text, not data, so each value is quoted by SQLLiteral here. Empty
      // values are kept too and overwrite what the contact had.
      for (const auto& [column, value] : v.columns) columns.push_back({column, SQLLiteral(value)});
      dac::TUniQuery email;
      db.Select(email, "SELECT [email] FROM *database*.[xx_contacts_external] WHERE [Code]=" + SQLLiteral(v.code) +
                           " ORDER BY [Id] LIMIT 1");
      // The email is set only when the external contacts know the code. Without such a row the
      // column is left out, and an existing contact keeps the email it has.
      if (!email.IsEmpty()) columns.push_back({"email", SQLLiteral(process::fields::Text(email, "email"))});
      dac::TUniQuery contact;
      db.Select(contact, "SELECT [Id] FROM *database*.[contacts_legal_entities] WHERE [Code]=" + SQLLiteral(v.code) +
                             " AND [Company]=" + SQLLiteral(company) + " ORDER BY [Id] LIMIT 1 FOR UPDATE");
      std::string id;
      if (contact.IsEmpty()) {
        id = s.NewId10();
        // The identifying columns are added for an insert only; an update leaves them as they are.
        columns.insert(columns.begin(),
                       {{"Id", SQLLiteral(id)}, {"Company", SQLLiteral(company)}, {"Code", SQLLiteral(v.code)}});
        db.Execute(SQLInsertStatement("contacts_legal_entities", columns));
      } else {
        id = process::fields::Text(contact, "Id");
        db.Execute(SQLUpdateStatement("contacts_legal_entities", columns,
                                      "[Id]=" + SQLLiteral(id) + " AND [Company]=" + SQLLiteral(company)));
      }
      dac::TUniQuery document;
      // The document is sought after the contact because the link needs the contact's Id, which
      // may have been created just above. No match is not a failure: the contact is still saved,
      // and a later request links the document once it exists.
      db.Select(document, "SELECT [Id] FROM *database*.[purchases_sales_master] WHERE [Company]=" +
                              SQLLiteral(company) + " AND [Our_Reference]=" + SQLLiteral(v.reference) +
                              " ORDER BY [Id] LIMIT 1 FOR UPDATE");
      if (!document.IsEmpty())
        db.Execute(SQLUpdateStatement("purchases_sales_master",
                                      {{"Customer_Supplier_Contact_Legal_Entity_Id", SQLLiteral(id)}},
                                      "[Id]=" + SQLLiteral(process::fields::Text(document, "Id"))));
      work.Commit();
      return "OK";
    });
    if (!IsOk(answer)) failed += (failed.empty() ? "" : "; ") + ("archivo " + name + ": " + answer);
  }
  return failed.empty() ? "OK" + skipped : "Error: " + failed + skipped;
}

std::string Taddon_Pembrix_processUtilities::ActualizaDatosCorreoPA(const std::string& AFileInboxIni,
                                                                   const std::string& company) {
  inifiles::TMemIniFile ini;
  ini.SetText(AFileInboxIni);
  const process::TStatements db(*FKVXUserSession, kReference, process::TAnswerForm::Plain);
  std::vector<std::string> references;
  // Only the documents of the first payment, up to the first gap.
  for (int m = 1;; ++m) {
    const std::string uuid(TrimControls(ini.ReadView("PagosDoctoRelacionado1." + std::to_string(m), "IdDocumento")));
    // The sections are numbered from 1 (PagosDoctoRelacionado1.1, then 1.2), and one that is
    // missing reads as empty. This is the loop's only normal end.
    if (uuid.empty()) break;
    dac::TUniQuery q;
    try {
      // The LEFT JOIN keeps an invoice that has no sales document: it gives a row without a
      // reference instead of no row.
      db.Select(q,
                "SELECT [purchases_sales_master].[Our_Reference] FROM *database*.[electronic_invoice] LEFT JOIN "
                "*database*.[purchases_sales_master] ON [purchases_sales_master].[Id] = "
                "[electronic_invoice].[Source_Id] WHERE [electronic_invoice].[UUID]=" +
                    SQLLiteral(uuid) + " AND [electronic_invoice].[Company]=" + SQLLiteral(company) +
                    " ORDER BY [electronic_invoice].[Id] LIMIT 1");
    } catch (const process::EStatementFailed& e) {
      // Only a failed statement is caught and given the UUID; other exceptions pass through
      // unchanged.
      throw process::ELookupFailed("Taddon_Pembrix_processUtilities.ActualizaDatosCorreoPA " + uuid + ": " + e.what());
    }
    // One entry per document, empty if nothing was found, keeps the list in step with the
    // documents: A-1, unknown, A-3 becomes three entries, and PaymentSubject keeps the separators.
    references.push_back(q.IsEmpty() ? "" : process::fields::Text(q, "Our_Reference"));
  }
  return PaymentSubject(AFileInboxIni, references);
}

}  // namespace kvx::addons
