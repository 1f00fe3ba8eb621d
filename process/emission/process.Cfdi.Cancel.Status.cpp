// TProcessCfdiCancel's "StatusWSSAT" command: the tax authority's status of
// a company's CFDI of a date range.
#include <optional>
#include <vector>

#include "base/KVX.Answer.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "cfdi/cfdi.Main.Stamping.h"
#include "cfdi/pac/cfdi.Pac.MultiPACEngine.h"
#include "core/KVX.DateTime.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.Request.h"
#include "process/KVX.Statements.h"
#include "process/emission/process.Cfdi.Cancel.Internal.h"
#include "process/emission/process.Cfdi.Cancel.h"

namespace kvx::process::emission {

namespace {

using fields::Text;

// Texts of the command's answers, read by the front end: fixed.
constexpr char kMissingParameters[] = "Error: Faltan parámetros (Tipo de Documento, Fecha Inicial, Fecha Final)";
constexpr char kWrongKind[] = "Error: Tipo de Documento erróneo (EMI/REC)";
constexpr char kBadDate[] = "Error: Fecha inválida";

// Each list goes into the statement as it stands, already quoted and in parentheses for IN. The
// received codes are the issued ones with an R added, as ECfdi33In and ECfdi33InR.
constexpr char kIssued[] = "('ECfdi33In','ECfdi33Eg','ECfdi33Tr','ECfdi33No','ECfdi33Pa','ECfdiRet')";
constexpr char kReceived[] = "('ECfdi33InR','ECfdi33EgR','ECfdi33TrR','ECfdi33NoR','ECfdi33PaR','ECfdiRetR')";

// A day written "yyyy-mm-dd", "yyyy/mm/dd" or "yyyymmdd", in single or
// double quotes or none; nullopt for anything else.
const TDayForms kDayForms{{"yyyy-mm-dd", "yyyy/mm/dd", "yyyymmdd"}, true};

}  // namespace

std::string TProcessCfdiCancel::ProcessConsultaCfdiSATService(const std::string& ACurrentId) {
  TKVXUserSession& s = *FKVXUserSession;
  // A request that is gone reads as one without parameters.
  const std::optional<TRequest> request =
      TRequest::Read(TStatements(s, "TProcessCfdiCancel ProcessConsultaCfdiSATService", TAnswerForm::Plain), ACurrentId);
  const std::string company = request ? request->Company() : std::string();
  const std::string kind = request ? request->Text(1) : std::string();
  const std::string first = request ? request->Text(2) : std::string();
  const std::string last = request ? request->Text(3) : std::string();
  std::string answer = "OK";
  if (kind.empty() || first.empty() || last.empty()) answer = kMissingParameters;
  const std::string upper = UpperAZ(kind);
  const char* types = upper == "EMI" ? kIssued : upper == "REC" ? kReceived : nullptr;
  if (types == nullptr) answer = kWrongKind;
  // A request that is gone has left kind empty and types null, so it ends here. The lines below
  // rely on that: they use request and types without a check.
  if (!IsOk(answer)) return answer;
  // The days go into the statement as date literals: anything else is
  // refused before a statement is made.
  const std::optional<TDateTime> from = request->Day(2, kDayForms), to = request->Day(3, kDayForms);
  if (!from) return std::string(kBadDate) + " (Parameters_2: " + first + ")";
  if (!to) return std::string(kBadDate) + " (Parameters_3: " + last + ")";

  // The ids are read out first and the query closes with its block, so its result set is not open
  // while each document waits on the service.
  std::vector<std::string> ids;
  {
    dac::TUniQuery q;
    // DATE() drops the time of day, so the last day counts whole: with 2024-01-01 to 2024-01-31, a
    // document of 23:59 on the 31st is taken.
    TStatements(s, kRef, TAnswerForm::Plain)
        .Select(q, "SELECT [Id] FROM *database*.[electronic_invoice] WHERE (DATE([DateTime])>=" +
                       SQLDateLiteral(*from) + " AND DATE([DateTime])<=" + SQLDateLiteral(*to) +
                       ") AND [Company]=" + SQLLiteral(company) + " AND [Type_Code] IN " + types);
    for (q.First(); !q.Eof(); q.Next()) ids.push_back(Text(q, "Id"));
  }
  // The answer of each document is not looked at. OK therefore means that the range was worked,
  // not that a status was obtained for every document.
  for (const std::string& id : ids) ExecuteConsultaCfdiSATService(id);
  return answer;
}

std::string TProcessCfdiCancel::ExecuteConsultaCfdiSATService(const std::string& CurrentId) {
  TKVXUserSession& s = *FKVXUserSession;
  dac::TUniQuery row;
  TStatements(s, "TProcessCfdiCancel ExecuteConsultaCfdiSATService", TAnswerForm::Plain)
      .Select(row, kSelectRow + SQLLiteral(CurrentId));
  if (row.IsEmpty()) return "OK";
  cfdi::TSolicitudCrearCfdi request;
  cfdi::TPACRespuestaTimbrado answer;
  // The tax authority's service is asked whatever provider the company uses. The request carries
  // no user, password or private key, so the answer goes to the debug record without the masking
  // the cancellation methods apply.
  request.Pac = "WebServSat";
  request.CfdiXml = Text(row, "XML");
  request.RFCEmisor = Text(row, "Sender_TaxId");
  request.RFCReceptor = Text(row, "Receptor_TaxId");
  request.Total = fields::Amount(row, "Total_Amount").ToString();
  request.ConfigDirectory = ConfigDirectory(s);
  cfdi::pac::GMultiPACEngine.ConsultaComprobante(request, answer);
  SendDebugRecord(request, answer);
  // The message is written whether the query succeeded or not, and the row is matched by its id
  // alone. Status, Status_SAT and the source document stay as they are.
  TStatements(s, kRef, TAnswerForm::Plain)
      .Execute(SQLUpdateStatement("electronic_invoice", {{"Status_WS_SAT", StatusText(answer.Mensaje)}},
                                  "[Id]=" + SQLLiteral(CurrentId)));
  return "OK";
}

}  // namespace kvx::process::emission
