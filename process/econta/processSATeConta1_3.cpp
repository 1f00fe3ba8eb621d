// Map: the file kinds (kCatalogue), the shared request frame (ServeFile),
// the account catalogue (AddAccountLine, CatalogueText, CreateXMLCatCuentas),
// the queues (Execute_Bulk).
#include "process/econta/processSATeConta1_3.h"

#include <optional>
#include <string_view>

#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.EventLog.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.ProcessContract.h"
#include "process/KVX.Request.h"
#include "process/KVX.RowGuard.h"
#include "process/KVX.Statements.h"
#include "process/KVX.UnitOfWork.h"
#include "process/econta/KVX.EContaFile.h"
#include "process/econta/bindings/econta.Catalogo_cuentas_Intf_13.h"

namespace kvx::process::econta {

namespace {

using fields::Text;
using fields::Whole;

constexpr char kReference[] = "TprocessSATeConta1_3";
constexpr char kSavepoint[] = "zzz_econta_file";
// Fixed texts the front end shows.
const std::string kNoRecs = "Error: No recs";
const std::string kMissingData = "Error, falta de datos requeridos.";
const std::string kCatalogueFailed = "Error al generar el Catalogo () ";

// The tax authority's published namespace of the account catalogue.
constexpr std::string_view kCatalogueUri = "http://www.sat.gob.mx/esquemas/ContabilidadE/1_3/CatalogoCuentas";

const TEContaFileKind kCatalogue{"CT", "catalogocuentas", "Catalogo", {"Ctas"}, {}};

}  // namespace

std::string TprocessSATeConta1_3::ServeFile(const std::string& vid, const TEContaFileKind& kind,
                                            const std::string& failure_opening, const std::string& error_file_answer,
                                            const std::function<std::string(const TEContaRequest&)>& build) {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kReference, TAnswerForm::Plain);
  // The attachment and the request's outcome land together.
  std::optional<TUnitOfWork> unit(std::in_place, s, kSavepoint);
  std::string answer;
  const std::optional<TRequest> request = TRequest::ReadOrAnswer(db, vid, kNoRecs, answer);
  if (!request) {
    // Nothing can be written to a row that cannot be read: it waits for the
    // next run.
    if (answer != kNoRecs) eventlog::Log(std::string(kReference) + " " + vid + ": " + answer, "Err");
    return answer;
  }
  const TEContaPeriod period = NormalisedPeriod(*request);
  TEContaFile file;
  bool stored = false;
  answer = GuardRow(
      [&]() -> std::string {
        std::string root_text, base_name;
        try {
          const std::string tax_id = CompanyTaxId(db, request->Company());
          base_name = BaseName(tax_id, period, kind.suffix);
          root_text = build(TEContaRequest{*request, period, tax_id, db});
        } catch (const EStatementFailed& e) {
          return e.what();
        }
        file = StoreEContaFile(s, *request, kind, base_name, root_text);
        stored = true;
        return file.error_file ? error_file_answer : std::string("OK");
      },
      TRowFailureText{failure_opening, false});
  if (!stored) {
    unit->Rollback();
    unit.emplace(s, kSavepoint);
  }
  FinishEContaRequest(db, *request, answer, file.bytes);
  unit->Commit();
  return answer;
}

namespace {

using namespace ::econta::Catalogo_cuentas_Intf_13;

std::string Mark(const std::string& value) { return value.empty() ? std::string(kMissingMark) : value; }

// One "Ctas" line; a level of 0 (or Null) is marked in the description.
void AddAccountLine(const IXMLCatalogo& root, const std::string& code, const std::string& number,
                    const std::string& description, const std::string& parent, int level, bool creditor) {
  IXMLCatalogo_Ctas line = root->Add();
  line->SetCodAgrup(code);
  line->SetNumCta(number);
  line->SetDesc(description);
  if (!parent.empty()) line->SetSubCtaDe(parent);
  line->SetNivel(level);
  if (level == 0) line->SetDesc(description + " " + std::string(kMissingMark) + " Nivel 0");
  line->SetNatur(creditor ? "A" : "D");
}

// The code of an exception's grouping code in the company's copy of the
// catalogue, "" when it has none.
std::string ExceptionCode(const TStatements& db, const std::string& grouper_id, const std::string& company) {
  dac::TUniQuery q;
  db.Select(q, "SELECT [Codigo_agrupador] FROM *database*.[sat_cuentas_codigos_agrupadores] WHERE [Id]=" +
                   SQLLiteral(grouper_id) + " AND [Company]=" + SQLLiteral(company));
  return q.IsEmpty() ? std::string() : std::string(TrimControls(Text(q, "Codigo_agrupador")));
}

std::string CatalogueText(const TEContaRequest& r) {
  const std::string& company = r.request.Company();
  dac::TUniQuery accounts;
  // Inactive accounts and those whose InActive_Record is Null stay out.
  r.db.Select(accounts,
              "SELECT gla.[Id], gla.[Account], gla.[Description], gla.[Level], gla.[Creditor], gla.[Grouper_Type], "
              "glp.[Account] AS [Parent], glg.[Codigo_agrupador] FROM *database*.[gl_accounts] gla "
              "LEFT JOIN *globaldatabase*.[sat_cuentas_codigos_agrupadores] glg ON gla.[grouper_Id]=glg.[Id] "
              "LEFT JOIN *database*.[gl_accounts] glp ON gla.[Parent_Account_Id]=glp.[Id] "
              "WHERE gla.[Company]=" +
                  SQLLiteral(company) +
                  " AND gla.[InActive_Record]<>1 AND (gla.[Account]<>'' OR gla.[Description]<>'') "
                  "ORDER BY gla.[Account], gla.[Id]");

  IXMLCatalogo root = NewCatalogo();
  root->SetAttribute("xsi:schemaLocation",
                     std::string(kCatalogueUri) + " " + std::string(kCatalogueUri) + "/CatalogoCuentas_1_3.xsd");
  root->DeclareNamespace(kCatalogue.prefix, kCatalogueUri);
  root->SetVersion("1.3");
  root->SetRFC(Mark(r.tax_id));
  root->SetMes(Mark(r.period.month));
  // A year that is not one makes an error file, like a missing month.
  if (r.period.year == 0)
    root->SetAttribute("Anio", kMissingMark);
  else
    root->SetAnio(r.period.year);

  for (accounts.First(); !accounts.Eof(); accounts.Next()) {
    const std::string number = Text(accounts, "Account");
    const std::string description = Text(accounts, "Description");
    const std::string parent = Text(accounts, "Parent");
    const int level = static_cast<int>(Whole(accounts, "Level"));
    const bool creditor = Whole(accounts, "Creditor") != 0;
    // A code of blanks only is no missing code: it is written empty.
    const std::string code = Text(accounts, "Codigo_agrupador");
    AddAccountLine(root, code.empty() ? std::string(kMissingMark) : std::string(TrimControls(code)), Mark(number),
                   Mark(description), parent, level, creditor);
    if (Whole(accounts, "Grouper_Type") <= 0) continue;

    // One more line per distinct grouping code among the account's
    // exceptions; a failed statement fails the request.
    dac::TUniQuery exceptions;
    r.db.Select(exceptions,
                "SELECT MIN(age.[Grouper_Id]) AS [Grouper_Id] FROM *database*.[gl_accounts_grouper_exception] age "
                "LEFT JOIN *database*.[sat_cuentas_codigos_agrupadores] glg ON age.[Grouper_Id]=glg.[Id] "
                "WHERE age.[Account_Id]=" +
                    SQLLiteral(Text(accounts, "Id")) + " AND age.[Company]=" + SQLLiteral(company) +
                    " GROUP BY glg.[Grouper] ORDER BY glg.[Grouper]");
    for (exceptions.First(); !exceptions.Eof(); exceptions.Next()) {
      const std::string exception_code = ExceptionCode(r.db, Text(exceptions, "Grouper_Id"), company);
      AddAccountLine(root, Mark(exception_code), number.empty() ? std::string(kMissingMark) : number + "." + exception_code,
                     description.empty() ? std::string(kMissingMark) : description + " (" + exception_code + ")",
                     parent, level, creditor);
    }
  }
  return root->XML();
}

}  // namespace

std::string TprocessSATeConta1_3::CreateXMLCatCuentas(const std::string& vid) {
  return ServeFile(vid, kCatalogue, kCatalogueFailed, kMissingData, CatalogueText);
}

std::string TprocessSATeConta1_3::Execute_Bulk() {
  TKVXUserSession& s = *FKVXUserSession;
  const TStatements db(s, kReference, TAnswerForm::Plain);
  struct TQueue {
    std::string_view type;
    std::string (TprocessSATeConta1_3::*operation)(const std::string&);
  };
  const TQueue queues[] = {
      {queue::kSATCatCts1, &TprocessSATeConta1_3::CreateXMLCatCuentas},
  };
  std::string gathered;
  for (const TQueue& q : queues) {
    for (const std::string& id : TRequest::QueuedIds(db, q.type)) {
      // A request that raised was not finished: it stays queued. A lost
      // link ends the pass.
      bool answered = false;
      const std::string answer = GuardRow(
          [&] {
            std::string served = (this->*q.operation)(id);
            answered = true;
            return served;
          },
          kMessageOnly);
      if (!answered) eventlog::Log(std::string(kReference) + " " + id + ": " + answer + " (la solicitud sigue en cola)", "Err");
      if (!IsOk(answer)) gathered += "|" + answer;
    }
  }
  return gathered.empty() ? "OK" : gathered;
}

}  // namespace kvx::process::econta
