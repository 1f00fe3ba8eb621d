/*
 * Builds and uses a per-company catalogue that links the wording of invoice concepts to items. One
 * command reads a month of stored invoices and adds the descriptions the catalogue lacks. The
 * other looks up the descriptions of document lines that have no item and copies the item and its
 * account into them. Both load their request row first, refuse an incomplete period or an unknown
 * type before touching other data, and end by closing that row. The catalogue rows added here
 * carry no item, so the second command passes over them until one is set. The session must be set
 * before a call, because the methods dereference it directly.
 */
#include "process/cfdis/processItems.h"

#include <exception>
#include <optional>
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
#include "process/KVX.Statements.h"
#include "process/KVX.Status.SourceDocuments.h"
#include "process/KVX.UnitOfWork.h"
#include "process/KVX.Status.ElectronicInvoice.h"

namespace kvx::process::cfdis {

namespace {

constexpr std::string_view kRef = "TprocessItems";
constexpr std::string_view kMissingParameters = "Error: Faltan parámetros";

// The request row a command works on; the year and the month read as
// whole numbers exactly as written (0 when they are not).
struct TAliasRequest {
  // Kept with the parsed values because Close writes the outcome through it.
  process::TRequest row;
  std::string company, type;
  int year = 0, month = 0;
};

// Gives nullopt only when the row does not exist; bad parameters still give a request, so the
// caller has a row to close with the refusal. Parameters "2023", "4", "REC" give year 2023, month
// 4 and type REC, while a month "abril" becomes 0. The callers refuse only 0: a month 13 passes
// and then matches no date in their queries.
std::optional<TAliasRequest> ReadRequest(const TStatements& db, const std::string& id) {
  std::optional<process::TRequest> row = process::TRequest::Read(db, id);
  if (!row) return std::nullopt;
  return TAliasRequest{*row, row->Company(), row->Text(3), ParseWholeNumber<int>(row->Text(1)).value_or(0),
                       ParseWholeNumber<int>(row->Text(2)).value_or(0)};
}

// The command's outcome has never carried a delivery time.
void Close(const TStatements& db, const TAliasRequest& r, const std::string& answer) {
  r.row.Finish(db, answer, TFinishFields::WithoutDeliveryTime);
}

// A concept's description into the company's catalogue, unless it is there.
void AddAlias(TKVXUserSession& s, const std::string& company, const std::string& number,
              const std::string& description) {
  dac::TUniQuery q;
  // The lookup runs for each concept, after the inserts of the concepts before it. If a document
  // lists one description with numbers 1 and 2, the first is inserted and the second finds that
  // row and adds nothing.
  TStatements(s, kRef, TAnswerForm::Plain)
      .Select(q, "SELECT [Id] FROM *database*.[items_code_alias] WHERE [Company]=" + SQLLiteral(company) +
                     " AND [Alias_Description]=" + SQLLiteral(description) + " LIMIT 1");
  if (!q.IsEmpty()) return;
  // Item_Id is not among the columns, so the new alias is not tied to an item by this insert.
  TStatements(s, kRef, TAnswerForm::Plain)
      .Execute(SQLInsertStatement("items_code_alias", {{"Id", SQLLiteral(s.NewId10())},
                                                       {"Company", SQLLiteral(company)},
                                                       {"Alias_Number", SQLLiteral(number)},
                                                       {"Alias_Description", SQLLiteral(description)}}));
}

// The concepts (number, description) of a loaded document, registered in
// document order.
template <class TConceptos, class TNumber, class TDescription>
std::string AddConcepts(TKVXUserSession& s, const std::string& company, TConceptos conceptos, TNumber number,
                        TDescription description) {
  // The failure becomes an answer instead of leaving the function, so the bulk command can note it
  // and go on with the next CFDI. The concepts left in this document are not tried.
  try {
    for (int i = 0; i < conceptos->Count(); ++i) {
      // A named variable is required: the accessors passed in take their argument by non-const
      // reference and would not accept a temporary.
      auto c = conceptos->Concepto(i);
      AddAlias(s, company, number(c), description(c));
    }
  } catch (const std::exception& e) {
    return std::string("Error:") + e.what();
  }
  return "OK";
}

}  // namespace

// The two lambdas hide the attribute names of this schema, which begin in lower case, so that
// AddConcepts can serve both document classes.
std::string TprocessItems::Add_Alias_Code32(const std::string& CFDI, const std::string& Company) {
  cfdi::TCfdi32 doc;
  if (!doc.LoadFromString(CFDI)) return "OK";
  return AddConcepts(
      *FKVXUserSession, Company, doc.Datos()->Conceptos(), [](auto& c) { return c->noIdentificacion(); },
      [](auto& c) { return c->descripcion(); });
}

// Differs from the 3.2 form in the document class and in the accessors, whose names begin with a
// capital here. The bulk command also sends it texts whose version it does not recognise; one that
// does not load counts as "OK" and adds no failure.
std::string TprocessItems::Add_Alias_Code33(const std::string& CFDI, const std::string& Company) {
  cfdi::TCfdi33 doc;
  if (!doc.LoadFromString(CFDI)) return "OK";
  return AddConcepts(
      *FKVXUserSession, Company, doc.Datos()->Conceptos(), [](auto& c) { return c->NoIdentificacion(); },
      [](auto& c) { return c->Descripcion(); });
}

// Repeating a request is harmless to the catalogue: descriptions registered by an earlier run are
// found by AddAlias and left as they are.
void TprocessItems::Execute_XML_Alias_bulk(const std::string& processid) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kRef, TAnswerForm::Plain);
  const std::optional<TAliasRequest> r = ReadRequest(db, processid);
  if (!r) return;
  // The type is compared exactly, so "rec" is refused like an empty one.
  if (r->year == 0 || r->month == 0 || (r->type != "EMI" && r->type != "REC")) {
    Close(db, *r, std::string(kMissingParameters));
    return;
  }
  const std::string suffix = r->type == "REC" ? "R" : "";
  std::string types;
  // For "REC" the list holds ECfdi33InR, ECfdi33EgR, ECfdi32InR and ECfdi32EgR as literals parted
  // by commas; for "EMI" the same codes stand without the R.
  for (const char* t : {"ECfdi33In", "ECfdi33Eg", "ECfdi32In", "ECfdi32Eg"})
    types += (types.empty() ? "" : ",") + SQLLiteral(t + suffix);
  struct TCfdi {
    std::string id, xml;
  };
  // The rows are copied out and the query's scope ends before the loop below sends its own
  // statements.
  std::vector<TCfdi> cfdis;
  {
    dac::TUniQuery q;
    // The order decides which number is kept when several invoices share a description: the
    // earliest invoice is registered first, and Id settles equal dates.
    TStatements(s, kRef, TAnswerForm::Plain)
        .Select(q, "SELECT [Id],[XML] FROM *database*.[electronic_invoice] WHERE [Company]=" + SQLLiteral(r->company) +
                       " AND YEAR([DateTime])=" + SQLLiteral(r->year) + " AND MONTH([DateTime])=" +
                       SQLLiteral(r->month) + " AND [Status]>=" + SQLLiteral(TElectronicInvoiceStatus::Stamped) +
                       " AND [Type_Code] IN (" + types + ") ORDER BY [DateTime],[Id]");
    for (q.First(); !q.Eof(); q.Next()) cfdis.push_back({fields::Text(q, "Id"), fields::Text(q, "XML")});
  }
  std::string failures;
  for (const TCfdi& c : cfdis) {
    const std::string version = cfdi::CfdiVersionOf(c.xml);
    const bool v32 = version == "2.0" || version == "2.2" || version == "3.0" || version == "3.2";
    const std::string answer = v32 ? Add_Alias_Code32(c.xml, r->company) : Add_Alias_Code33(c.xml, r->company);
    // Two failures "Error:a" and "Error:b" give "|Error:a|Error:b". One failure is enough to keep
    // the request from closing as "OK", although the other CFDIs were still processed.
    if (!IsOk(answer)) failures += "|" + answer;
  }
  Close(db, *r, failures.empty() ? std::string("OK") : failures);
}

void TprocessItems::Fill_Purchases_Item_Alias(const std::string& processId) {
  TKVXUserSession& s = *FKVXUserSession;
  TUnitOfWork work(s, "zzz_items_alias_fill");
  const TStatements db(s, kRef, TAnswerForm::Plain);
  const std::optional<TAliasRequest> r = ReadRequest(db, processId);
  if (!r) return;
  if (r->year == 0 || r->month == 0 || (r->type != "PI" && r->type != "SI")) {
    Close(db, *r, std::string(kMissingParameters));
    // The refusal is written inside the unit of work too, so it needs its own commit to last.
    work.Commit();
    return;
  }
  struct TLine {
    std::string id, description;
  };
  // The lines must be copied before the loop, because the loop reuses the same query object for
  // its two lookups.
  std::vector<TLine> lines;
  dac::TUniQuery q;
  // NULL and the empty text both count as no item. Lines that already have one are not selected,
  // so a later run does not overwrite them.
  TStatements(s, kRef, TAnswerForm::Plain)
      .Select(q,
              "SELECT D.[Id] AS Id, D.[Description] AS Description FROM *database*.[purchases_sales_detail] D JOIN "
              "*database*.[purchases_sales_master] M ON D.[Purchases_Sales_Id]=M.[Id] WHERE M.[Company]=" +
                  SQLLiteral(r->company) + " AND M.[Status]<" + SQLLiteral(TSalesDocumentStatus::Released) +
                  " AND M.[Type_Code]=" + SQLLiteral(r->type) + " AND YEAR(M.[DateTime])=" + SQLLiteral(r->year) +
                  " AND MONTH(M.[DateTime])=" + SQLLiteral(r->month) +
                  " AND (D.[Item_Id] IS NULL OR D.[Item_Id]='') ORDER BY D.[Id]");
  for (q.First(); !q.Eof(); q.Next()) lines.push_back({fields::Text(q, "Id"), fields::Text(q, "Description")});

  // This becomes a column name in the statement, not a literal, so it is chosen from two fixed
  // names and never taken from the request.
  const std::string account = r->type == "PI" ? "GL_Account_Purchases" : "GL_Account_Sales";
  for (const TLine& line : lines) {
    // If several aliases share the description, the lowest Id wins, which keeps the choice the
    // same on every run.
    TStatements(s, kRef, TAnswerForm::Plain)
        .Select(q, "SELECT [Item_Id] FROM *database*.[items_code_alias] WHERE [Company]=" + SQLLiteral(r->company) +
                       " AND [Alias_Description]=" + SQLLiteral(line.description) + " ORDER BY [Id] LIMIT 1");
    if (q.IsEmpty()) continue;
    // Must be read now: the next Select replaces the contents of q.
    const std::string item_id = fields::Text(q, "Item_Id");
    // LIMIT 2 lets the count below tell a single match from several. Zero rows or two both leave
    // the line untouched.
    TStatements(s, kRef, TAnswerForm::Plain)
        .Select(q, "SELECT [Id],[" + account +
                       "] AS Account FROM *database*.[items] WHERE [Id]=" + SQLLiteral(item_id) + " LIMIT 2");
    if (q.RecordCount() != 1) continue;
    // The Id is taken from the items row, so the line stores it as that table writes it and not as
    // the alias does.
    const std::string item = fields::Text(q, "Id"), item_account = fields::Text(q, "Account");
    dac::TUniQuery x;
    TStatements(s, kRef, TAnswerForm::Plain)
        .Execute(SQLUpdateStatement("purchases_sales_detail",
                                    {{"Item_Id", SQLLiteral(item)}, {"Auxiliary_Account_Id", SQLLiteral(item_account)}},
                                    "[Id]=" + SQLLiteral(line.id)));
  }
  // Closed before the commit, so the filled lines and the outcome are stored together. The answer
  // is "OK" even when no line found an item.
  Close(db, *r, "OK");
  work.Commit();
}

}  // namespace kvx::process::cfdis
