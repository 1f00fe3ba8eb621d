// TProcessTreasury, matching statement lines: the request (account, days),
// the contacts recognised from the bank's texts, the three linking steps.
//
// Map: the request (ReadLinkRequest, DayLiteral), the transaction
// (InTransaction), the contacts (ContactPasses, Treasury_Statement_Contact),
// the links (LinkDocuments and the three steps).
#include <optional>

#include "base/KVX.Answer.h"
#include "base/KVX.Database0.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.DateTime.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniConnection.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.Request.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/KVX.Status.SourceDocuments.h"
#include "process/KVX.UnitOfWork.h"
#include "process/treasury/KVX.Status.Treasury.h"
#include "process/treasury/KVX.TreasuryText.h"
#include "process/treasury/processTreasury.h"

namespace kvx::process::treasury {

namespace {

constexpr char kReferenceContact[] = "TProcessTreasury Treasury_Statement_Contact";
constexpr char kReferenceLink[] = "TProcessTreasury Treasury_Statement_Contact_Documents";
constexpr char kMissing[] = "Error: Faltan Parámetros";

}  // namespace

// The parameters of a matching request after parsing: ReadLinkRequest fills them, and the contact
// search and the link steps read them. The two dates are days, both included in the range.
struct TProcessTreasury::TLinkRequest {
  std::string company, account;
  TDateTime first = 0, last = 0;
  // The open lines of the account within the days.
  std::string Lines() const {
    // A NULL status has to be asked for by name, because NULL compared with < is never true in
    // SQL. The last day is compared through DATE(), so its lines count until midnight. The text
    // ends inside the WHERE clause, which lets callers append further AND conditions and their own
    // ORDER BY.
    return "SELECT * FROM *database*.[treasury_bank_statement] WHERE [Bank_Account_Id]=" + SQLLiteral(account) +
           " AND ([Status] IS NULL OR [Status]<" + SQLLiteral(TBankStatementStatus::ToRecord) + ") AND [DateTime]>=" +
           SQLDateLiteral(first) + " AND DATE([DateTime])<=" + SQLDateLiteral(last);
  }
};

// Answers "OK" with the request filled, or the error text to hand back. After an error the request
// may be half filled, so callers test the answer before they use it.
std::string TProcessTreasury::ReadLinkRequest(const std::string& Process_Id, TLinkRequest& request) {
  const std::optional<TRequest> row =
      TRequest::Read(TStatements(*FKVXUserSession, kReferenceContact, TAnswerForm::Plain), Process_Id);
  if (!row) return kMissing;
  request.company = row->Company();
  request.account = Trim(row->Text(1));
  const std::string first = Trim(row->Text(2)), last = Trim(row->Text(3));
  if (request.account.empty() || first.empty() || last.empty()) return kMissing;
  // Each text is paired with the field it fills, so both days pass the same check. The first one
  // that cannot be read is named in the answer.
  for (auto [text, day] : {std::pair{&first, &request.first}, std::pair{&last, &request.last}}) {
    auto parsed = ReadRequestDay(*text, kRequestDayForms);
    if (!parsed) return "Error: Fecha inválida " + *text;
    *day = *parsed;
  }
  return "OK";
}

// Commits whatever text the work returns, an "Error: ..." answer included. Only an exception skips
// the Commit, so work that has already written something and wants it undone must throw, not
// return an error.
std::string TProcessTreasury::InTransaction(const std::function<std::string()>& work) {
  TUnitOfWork unit(*FKVXUserSession, "zzz_treasury_command");
  std::string answer = work();
  unit.Commit();
  return answer;
}

namespace {

// A contact row passes for a line by its description, its account number
// (in the line's description or reference) or its tags.
bool ContactPasses(dac::TDataSet& contact, const std::string& description, const std::string& reference) {
  const std::string text = Trim(fields::Text(contact, "Description"));
  const std::string number = Trim(fields::Text(contact, "Account_Number"));
  if (Contains(description, text) || Contains(description, number) || Contains(reference, number)) return true;
  std::string tags = Trim(fields::Text(contact, "Tags"));
  // An item after a comma keeps its leading blanks: " XYZ" matches only
  // where the blank stands before XYZ.
  while (true) {
    // Without a comma, find gives npos and substr takes all that is left, which makes that item
    // the last. "ABC, XYZ" is tried as "ABC" and then as " XYZ".
    const size_t comma = tags.find(',');
    const std::string item = tags.substr(0, comma);
    if (Contains(reference, item) || Contains(description, item)) return true;
    if (comma == std::string::npos) return false;
    tags = Utf8LeftBytes(tags.substr(comma + 1), 500);
  }
}

}  // namespace

// First gives each open line the contact and document type it can recognise, then runs the three
// link steps on the same request. The steps read the lines again and select them by the columns
// written here, so they must come after the loop and within the same transaction.
std::string TProcessTreasury::Treasury_Statement_Contact(const std::string& Process_Id) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kReferenceContact, TAnswerForm::Plain);
  const auto work = [&]() -> std::string {
    TLinkRequest request;
    std::string answer = ReadLinkRequest(Process_Id, request);
    if (!IsExactlyOk(answer)) return answer;
    dac::TUniQuery contacts, lines;
    TStatements(s, kReferenceContact, TAnswerForm::Plain)
        .Select(contacts, "SELECT * FROM *database*.[treasury_contacts_accounts] WHERE [Company]=" +
                              SQLLiteral(request.company) + " ORDER BY [Id]");
    db.Select(lines, request.Lines() + " ORDER BY [DateTime], [Id]");
    // The contacts are read once and rewound with First() for every line. The first one that
    // passes in Id order wins, and the break keeps a later match from overwriting it.
    for (lines.First(); !lines.Eof(); lines.Next()) {
      const std::string description = Trim(fields::Text(lines, "Description"));
      const std::string reference = Trim(fields::Text(lines, "Document"));
      for (contacts.First(); !contacts.Eof(); contacts.Next()) {
        if (!ContactPasses(contacts, description, reference)) continue;
        // Any withdrawal other than zero makes the line a payment and its documents "PI";
        // otherwise it counts as a collection and looks for "SI". LinkDocuments later filters the
        // invoices by this value.
        const bool payment = fields::Amount(lines, "Withdrawal") != Currency();
        dac::TUniQuery update;
        TStatements(s, kReferenceContact, TAnswerForm::Plain)
            .Execute(SQLUpdateStatement(
                "treasury_bank_statement",
                {{"Customer_Supplier_Contact_Legal_Entity_Id", SQLLiteral(fields::Text(contacts, "Contact_Id"))},
                 {"Type_Doc", SQLLiteral(payment ? "PI" : "SI")}},
                "[Id]=" + SQLLiteral(fields::Text(lines, "Id"))));
        break;
      }
    }
    // The order sets the priority: contact and amount first, then contact and document number for
    // the lines still without a link. LinkDocuments skips a line that already has one, so an
    // earlier step's choice stands.
    Treasury_Statement_Contact_Documents(Process_Id);
    Treasury_Statement_Reference_Documents(Process_Id);
    // The third step inside this command's transaction: a refusal there
    // undoes the whole command.
    LinkDocuments(Process_Id, TLinkStep::AmountOnly);
    return "OK";
  };
  // A statement the database refuses is the command's answer, with nothing
  // of it kept.
  return GuardRow([&] { return InTransaction(work); }, FailureAnswer);
}

// Has no transaction or guard of its own, and neither has the reference step below. Within
// Treasury_Statement_Contact their inserts belong to that command's transaction, and an exception
// reaches its guard.
std::string TProcessTreasury::Treasury_Statement_Contact_Documents(const std::string& Process_Id) {
  return LinkDocuments(Process_Id, TLinkStep::ContactAmount);
}

std::string TProcessTreasury::Treasury_Statement_Reference_Documents(const std::string& Process_Id) {
  return LinkDocuments(Process_Id, TLinkStep::ContactNumber);
}

// The amount step as a command of its own, with its own transaction and guard.
// Treasury_Statement_Contact calls LinkDocuments directly instead, so that an exception there is
// not turned into an answer before it can undo the whole command.
std::string TProcessTreasury::Treasury_Statement_Amount_Documents(const std::string& Process_Id) {
  return GuardRow([&] { return InTransaction([&] { return LinkDocuments(Process_Id, TLinkStep::AmountOnly); }); },
                  FailureAnswer);
}

// One loop serves the three steps. The step decides which lines are read and which invoice query
// is built for each line; the check for an existing link and the insert are the same for all.
std::string TProcessTreasury::LinkDocuments(const std::string& Process_Id, TLinkStep step) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kReferenceLink, TAnswerForm::Plain);
  TLinkRequest request;
  std::string answer = ReadLinkRequest(Process_Id, request);
  if (!IsExactlyOk(answer)) return answer;

  // The amount step takes withdrawals for which no contact was found. The other two need Type_Doc,
  // which the contact search writes together with the contact.
  const std::string lines_sql =
      request.Lines() +
      (step == TLinkStep::AmountOnly
           ? " AND ([Customer_Supplier_Contact_Legal_Entity_Id]='' OR [Customer_Supplier_Contact_Legal_Entity_Id] IS "
             "NULL) AND [Withdrawal]>0"
           : " AND ([Type_Doc] IS NOT NULL AND [Type_Doc]<>'')") +
      " ORDER BY [DateTime], [Id]";
  dac::TUniQuery lines;
  db.Select(lines, lines_sql);
  // Open invoices: posted, not cancelled, not paid off (an empty mark is
  // not paid off).
  const std::string open = "SELECT * FROM *database*.[purchases_sales_master] WHERE [Status]>=" +
                           SQLLiteral(TSalesDocumentStatus::Posted) + " AND [Status]<" +
                           SQLLiteral(TSalesDocumentStatus::Cancelled) +
                           " AND COALESCE([Treasury_Paid_Off], 0)<>1 AND [Company]=" + SQLLiteral(request.company);
  for (lines.First(); !lines.Eof(); lines.Next()) {
    const std::string line_id = fields::Text(lines, "Id");
    {
      // One link of any status is enough to pass over the line, so running a step again, or
      // running the next one, adds no second link to it.
      dac::TUniQuery link;
      TStatements(s, kReferenceLink, TAnswerForm::Plain)
          .Select(link,
                  "SELECT [Id] FROM *database*.[treasury_bank_statement_link] WHERE "
                  "[Treasury_Bank_Statement_Id]=" +
                      SQLLiteral(line_id) + " LIMIT 1");
      if (!link.IsEmpty()) continue;
    }
    const Currency deposit = fields::Amount(lines, "Deposit"), withdrawal = fields::Amount(lines, "Withdrawal");
    const std::string type = fields::Text(lines, "Type_Doc");
    const std::string contact = " AND [Customer_Supplier_Contact_Legal_Entity_Id]=" +
                                SQLLiteral(fields::Text(lines, "Customer_Supplier_Contact_Legal_Entity_Id")) +
                                " AND [Type_Code]=" + SQLLiteral(type);
    std::string documents_sql;
    switch (step) {
      case TLinkStep::ContactAmount:
        // For "PI" the invoice total must equal the withdrawal, for other types the deposit. If
        // several open invoices have that total, the oldest is taken, with the Id deciding between
        // equal dates.
        documents_sql = open + contact + " AND [Total_Amount]=" + SQLLiteral(type == "PI" ? withdrawal : deposit) +
                        " ORDER BY [DateTime], [Id] LIMIT 1";
        break;
      case TLinkStep::ContactNumber: {
        auto number = ParseWholeNumber<int64_t>(Trim(fields::Text(lines, "Document")));
        // This continue belongs to the for loop, not to the switch: a line whose document text is
        // no whole number, or is 0, is left without a link by this step.
        if (!number || *number == 0) continue;
        // Two, to tell one from several.
        documents_sql = open + contact + " AND [Number]=" + SQLLiteral(*number) + " LIMIT 2";
        break;
      }
      case TLinkStep::AmountOnly:
        // The type is fixed here because this step reads only lines with a withdrawal, and they
        // carry no contact to narrow the search.
        documents_sql = open + " AND [Type_Code]='PI' AND [Total_Amount]=" + SQLLiteral(withdrawal) +
                        " ORDER BY [DateTime], [Id] LIMIT 1";
        break;
    }
    dac::TUniQuery documents;
    db.Select(documents, documents_sql);
    // For the number step a count of 2 means the number is ambiguous, and no link is made. The
    // other steps ask for at most one row, so for them the test only tells found from not found.
    if (documents.RecordCount() != 1) continue;
    // A line normally moves money one way, so the sum of both sides is the amount that moved:
    // deposit 0.00 and withdrawal 250.00 clear 250.00.
    TStatements(s, kReferenceLink, TAnswerForm::Plain)
        .Execute(SQLInsertStatement("treasury_bank_statement_link",
                                    {{"Id", SQLLiteral(s.NewId10())},
                                     {"Company", SQLLiteral(request.company)},
                                     {"Treasury_Bank_Statement_Id", SQLLiteral(line_id)},
                                     {"Purchases_Sales_Id", SQLLiteral(fields::Text(documents, "Id"))},
                                     {"Clearing_Amount", SQLLiteral(deposit + withdrawal)},
                                     {"Status", "0"}}));
  }
  return "OK";
}

}  // namespace kvx::process::treasury
