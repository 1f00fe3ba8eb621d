/*
 * Works the cancellation of stamped invoices in two queues: one sends the requests, the other
 * polls for the verdict on those accepted but not yet confirmed. Both list the due ids, read each
 * row again, build a provider request from the company's account and certificate, mask the answer,
 * post it as a debug record and turn it into a set of columns. WriteOutcome then stores those
 * columns and, where the outcome calls for it, the matching status of the source document.
 * Accounts, certificates and masks are shared through a cache that each bulk run starts afresh.
 */
#include "process/emission/process.Cfdi.Cancel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include "base/KVX.Answer.h"
#include "base/KVX.Base64.h"
#include "base/KVX.Database0.h"
#include "base/KVX.RestClient.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.Strings.h"
#include "base/KVX.UserSession.h"
#include "cfdi/KVX.XMLs.h"
#include "cfdi/cfdi.Main.Stamping.h"
#include "cfdi/pac/cfdi.Pac.MultiPACEngine.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.EventLog.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.Statements.h"
#include "process/KVX.Status.ElectronicInvoice.h"
#include "process/KVX.Status.SourceDocuments.h"
#include "process/KVX.UnitOfWork.h"
#include "process/emission/KVX.DocumentHold.h"
#include "process/emission/process.Cfdi.Cancel.Internal.h"
#include "process/emission/process.Cfdi.Emission.h"

namespace kvx::process::emission {

using cfdi::TPACRespuestaTimbrado;
using cfdi::TSolicitudCrearCfdi;
using fields::Text;

namespace {

constexpr char kDebugProcess[] = "TProcessCfdiCancel.ExecuteConsultaComprobante";
constexpr char kStatusKey[] = "WebServSat";
constexpr char kCrLf[] = "\r\n";
// Rows beyond the limit wait for a later run: 1200 asked rows that all leave their status take
// three runs, of 500, 500 and 200.
constexpr int kBulkRows = 500;
// A transient failure of a request is tried again a minute later.
constexpr double kRetryDelaySeconds = 60;
// Status_SAT and Status_WS_SAT are VARCHAR(255).
constexpr size_t kStatusChars = 255;

using S = TElectronicInvoiceStatus;

// A TDateTime counts days, so the product is in seconds. The added 1e-6 keeps a value that
// rounding left just under a whole second from falling to the one before: 41.9999999 gives 42,
// while 41.7 still gives 41.
TDateTime WholeSeconds(TDateTime t) { return std::floor(t * 86400.0 + 1e-6) / 86400.0; }

// Only the pair CR LF is removed; a line feed on its own stays in the text.
std::string NoCrLf(std::string_view text) { return ReplaceAll(text, kCrLf, ""); }



// The first row the statement finds is taken, and no row gives nullopt. The private key is
// decrypted here, so from this point on it is held in readable form and has to be masked out of
// whatever is recorded.
std::optional<TCertificate> ReadCertificate(TKVXUserSession& s, const std::string& sql) {
  dac::TUniQuery q;
  TStatements(s, kRef, TAnswerForm::Plain).Select(q, sql);
  if (q.IsEmpty()) return std::nullopt;
  return TCertificate{DecryptText(Text(q, "Private_XML_Base64"), emission::kCertificateKeyIndex),
                      Text(q, "Public_Base64"), Text(q, "Number")};
}

// TRunCache::Mask takes the key to hide from LlavePrivadaXml, so a key passed to the provider
// through another field would not be masked.
void FillCertificate(const TCertificate& c, TSolicitudCrearCfdi& request) {
  request.LlavePrivadaXml = c.key_xml_base64;
  request.CertificadoPublico = c.certificate_base64;
  request.CertificadoPublicoNumero = c.number;
}

// Nothing of the account or the key goes further than the provider call.
void BlotOutAccount(const cfdi::pac::TSecretMask& mask, TPACRespuestaTimbrado& answer) {
  // This has to run before SendDebugRecord and before the columns are built, because Mensaje ends
  // in Status_SAT and CfdiXml in XML_Cancel.
  for (std::string* t : {&answer.PACRequest, &answer.PACResponse, &answer.PACUrl, &answer.Mensaje}) *t = mask.Mask(*t);
  answer.CfdiXml = mask.Blot(answer.CfdiXml);
}

// The reason an answer gives: its message, else its code.
std::string Reason(const TPACRespuestaTimbrado& answer) {
  if (!answer.Mensaje.empty()) return answer.Mensaje;
  // The last resort keeps Status_SAT from being left blank when the provider gave neither message
  // nor code.
  return answer.Codigo.empty() ? std::string("Sin respuesta") : answer.Codigo;
}

// A null Next_Retry marks a row that was not put off. One put off to 10:01:00 is passed over by a
// run at 10:00:30 and taken from 10:01:00 on.
std::string Due(TDateTime now) {
  return "([Next_Retry] IS NULL OR [Next_Retry] <= " + SQLDateTimeLiteral(now) + ")";
}

}  // namespace

// The text is cut first and quoted after. Cutting the finished literal could take away its closing
// quote or split an escaped character.
std::string StatusText(const std::string& text) { return SQLLiteral(Utf8Left(text, kStatusChars)); }

// A lookup that found nothing is remembered too: a null certificate entry means the company was
// looked up and has none, and an empty entity_pac string means the entity was read and names no
// provider. An entity_pac without a value has not been read yet.
struct TProcessCfdiCancel::TRunCache {
  std::optional<std::string> entity_pac;
  std::map<std::string, TAccount> accounts;
  std::map<std::string, std::optional<TCertificate>> certificates;
  // Every form of each account and key a request sent (by user, password
  // and key), worked out once per run.
  std::map<std::tuple<std::string, std::string, std::string>, cfdi::pac::TSecretMask> masks;

  // The private key is masked both in Base64 and decoded, since a text may hold either form. The
  // reference stays good while the cache lives, because a map does not move its entries when
  // others are added.
  const cfdi::pac::TSecretMask& Mask(const TSolicitudCrearCfdi& request) {
    const std::string& key = request.LlavePrivadaXml;
    auto id = std::make_tuple(request.User, request.Password, key);
    auto it = masks.find(id);
    if (it == masks.end())
      it = masks
               .try_emplace(std::move(id),
                            std::vector<std::string>{request.Password, request.User, key, Base64ToString(key)},
                            request.User, request.Password)
               .first;
    return it->second;
  }
};

// The cache exists from construction on, so the methods that use it need no null check.
TProcessCfdiCancel::TProcessCfdiCancel() : cache_(std::make_unique<TRunCache>()) {}
// Defined here, where TRunCache is complete: unique_ptr cannot destroy a type that is only
// declared, as it is in the header.
TProcessCfdiCancel::~TProcessCfdiCancel() = default;

// The company's own provider goes before the entity's: with A for the entity, a company set to
// Default or to nothing gets A, and one set to B gets B. User and password come from the company's
// row in either case. A company that is not found gets the entity's provider with no account, and
// that result is cached as well.
TAccount TProcessCfdiCancel::CompanyAccount(const std::string& company) {
  TKVXUserSession& s = *FKVXUserSession;
  TRunCache& c = *cache_;
  if (!c.entity_pac) {
    dac::TUniQuery q;
    TStatements(s, kRef, TAnswerForm::Plain)
        .Select(q,
                "SELECT [Sat_Pac_Cfdi], [Id] FROM *globaldatabase*.[entities] WHERE [Id]= (SELECT "
                "[Id] FROM *database*.[database_config])");
    c.entity_pac = q.IsEmpty() ? std::string() : Text(q, "Sat_Pac_Cfdi");
  }
  if (auto it = c.accounts.find(company); it != c.accounts.end()) return it->second;
  TAccount a;
  a.pac = *c.entity_pac;
  dac::TUniQuery q;
  TStatements(s, kRef, TAnswerForm::Plain)
      .Select(q,
              "SELECT [Sat_Pac_Cfdi],[PAC_User],[PAC_Password],[Config_File], [Id] FROM "
              "*database*.[legal_entities] WHERE [Id]=" +
                  SQLLiteral(company));
  if (!q.IsEmpty()) {
    const std::string own = Text(q, "Sat_Pac_Cfdi");
    if (!own.empty() && own != "Default") a.pac = own;
    a.user = std::string(TrimControls(Text(q, "PAC_User")));
    a.password = std::string(TrimControls(Text(q, "PAC_Password")));
  }
  return c.accounts.emplace(company, std::move(a)).first->second;
}

// The pointer leads into the cache and is good until the next bulk run replaces it, so it must not
// be kept beyond the row being worked.
const TCertificate* TProcessCfdiCancel::CompanyCertificate(const std::string& company) {
  auto& certificates = cache_->certificates;
  if (auto it = certificates.find(company); it != certificates.end()) return it->second ? &*it->second : nullptr;
  // The reference binds to the entry inside the map, not to the temporary that was moved in, so
  // the address returned below outlives this call.
  const std::optional<TCertificate>& read = certificates
      .emplace(company, ReadCertificate(*FKVXUserSession,
                                        "SELECT * FROM *database*.[certificates] WHERE [Id]=(SELECT [Certificate_Id] "
                                        "FROM *database*.[legal_entities] WHERE [Id]=" + SQLLiteral(company) + ")"))
      .first->second;
  return read ? &*read : nullptr;
}

// ------------------------------------------------------------------ queues

namespace {

// Only ids are listed. The methods that work a row read it again and check its status, since it
// may have moved on while earlier rows of the list were being worked.
std::vector<std::string> DueRows(TKVXUserSession& s, S status) {
  std::vector<std::string> ids;
  dac::TUniQuery q;
  TStatements(s, kRef, TAnswerForm::Plain)
      .Select(q, "SELECT [Id] FROM *database*.[electronic_invoice] WHERE ([Status] IN (" + SQLLiteral(status) +
                     ")) AND ([Type_Code] IN " + kTypes + ") AND " + Due(s.Now()) + " LIMIT " +
                     std::to_string(kBulkRows));
  for (q.First(); !q.Eof(); q.Next()) ids.push_back(Text(q, "Id"));
  return ids;
}

}  // namespace

std::string TProcessCfdiCancel::ExecuteCancelCfdi_Bulk() {
  cache_ = std::make_unique<TRunCache>();
  // Owed notices go first, before the loop below writes new marks, so what is found here was left
  // by an earlier run.
  SendOwedNotices();
  for (const std::string& id : DueRows(*FKVXUserSession, S::CancellationAsked)) {
    // Held from before the request to the end of its notice: another run
    // finds the notice owed once the outcome is committed, and must leave it
    // to this one; nor does it send the same request.
    const TDocumentHold hold(*FKVXUserSession, kQueueTable, id);
    // A document held elsewhere is passed over, not waited for. If it is still due afterwards, a
    // later run lists it again.
    if (!hold.Held()) continue;
    ExecuteCancelCfdi(id);
    // Called whatever became of the request, as ExecuteCancelCfdi answers OK in each case. The
    // Delivery_Due mark decides whether a notice is made, and a refused or postponed request does
    // not set it.
    SendCancelNotice(id);
  }
  return "OK";
}

// No hold is taken here. If two runs ask about the same row, the status condition in WriteOutcome
// drops a verdict that arrives after the row has left the pending status.
std::string TProcessCfdiCancel::ExecuteConsultaComprobante_Bulk() {
  cache_ = std::make_unique<TRunCache>();
  for (const std::string& id : DueRows(*FKVXUserSession, S::CancellationPending)) ExecuteConsultaComprobante(id);
  return "OK";
}

// ------------------------------------------------------------- one request

std::string TProcessCfdiCancel::ExecuteCancelCfdi(const std::string& CurrentId) {
  TKVXUserSession& s = *FKVXUserSession;
  dac::TUniQuery row;
  TStatements(s, kRef, TAnswerForm::Plain).Select(row, kSelectRow + SQLLiteral(CurrentId));
  // The status is checked again under the hold: a row that another run has already taken forward
  // since the list was read must not be sent a second time.
  if (row.IsEmpty() || fields::Whole(row, "Status") != StatusValue(S::CancellationAsked)) return "OK";
  const std::string company = Text(row, "Company");
  const std::string xml = Text(row, "XML");

  TSolicitudCrearCfdi request;
  TPACRespuestaTimbrado answer;
  const TAccount account = CompanyAccount(company);
  request.Pac = account.pac;
  request.User = account.user;
  request.Password = account.password;
  request.CfdiXml = xml;
  request.ConfigDirectory = ConfigDirectory(s);
  // The certificate the document was sealed with, of the row's company.
  const std::string number =
      XmlAttrValue("NoCertificado", XmlTextBetween("<cfdi:Comprobante ", ">", xml));
  // Looked up by the number in the XML, not through the company's current Certificate_Id, so a
  // document sealed before a change of certificate is still cancelled with the one it was sealed
  // with.
  const std::optional<TCertificate> certificate =
      ReadCertificate(s, "SELECT * FROM *database*.[certificates] WHERE [Number]=" + SQLLiteral(number) +
                             " AND [Company]=" + SQLLiteral(company));
  // Tells apart two answers with the code 999: one that came back from the engine is tried again,
  // while the one made up below for a missing certificate is final.
  const bool sent = certificate.has_value();
  if (sent) FillCertificate(*certificate, request);
  if (sent) {
    cfdi::pac::GMultiPACEngine.SolicitaCancelacion(request, answer);
  } else {
    answer.Codigo = "999";
    answer.Mensaje = kNoCertificate;
  }
  BlotOutAccount(cache_->Mask(request), answer);
  SendDebugRecord(request, answer);

  const TDateTime now = s.Now();
  TSQLColumns set;
  // Stays true for an outcome that moves the row, which also gets the date columns and the copy to
  // the source. Only the retry branch clears it.
  bool sync = true;
  // Starts with the row's own Last_Status, which the accepted branch passes on unchanged. The
  // status of 0 is a placeholder that each branch leading to a copy replaces.
  TSourceCopy copy{Text(row, "Source_Type"), Text(row, "Source_Id"), 0, Text(row, "Last_Status")};
  // A request the provider took owes its notice from the statement that
  // writes it: a run that ends before the notice is made leaves it to the
  // next run (SendOwedNotices).
  const std::pair<std::string, std::string> notice_owed{"Delivery_Due", SQLLiteral(TDeliveryDue::CancelNotice)};
  // The order of the tests matters. Cancelado counts only together with TieneTimbre, and a stamped
  // answer is settled before its code is looked at, so 999 is weighed only when there is no stamp.
  if (answer.TieneTimbre && answer.Cancelado) {
    set = {{"Status", SQLLiteral(S::Cancelled)},
           {"Last_Status", SQLLiteral(kCancelled)},
           {"Status_SAT", StatusText(answer.Mensaje)},
           notice_owed};
    copy.status = StatusValue(S::Cancelled);
    copy.last_status = kCancelled;
  } else if (answer.TieneTimbre) {
    // Accepted: the tax authority has still to confirm it.
    set = {
        {"Status", SQLLiteral(S::CancellationPending)}, {"Status_SAT", StatusText(kWaitingConfirmation)}, notice_owed};
    copy.status = StatusValue(S::CancellationPending);
  } else if (sent && answer.Codigo == "999") {
    // No answer, one that could not be read, or a failure of ours before
    // the request went out (a settings file not read, a signature that
    // failed): no verdict. It goes again later; a provider that took it
    // answers that it was cancelled before.
    const int64_t retries = fields::Whole(row, "Retries") + 1;
    // Status is left out, so the row stays in the request queue and DueRows finds it once
    // Next_Retry has passed. A failure at 10:00:00.7 gives 10:01:00.
    set = {{"Retries", SQLLiteral(retries)},
           {"Next_Retry", SQLDateTimeLiteral(WholeSeconds(now + kRetryDelaySeconds / 86400.0))},
           {"Status_SAT", StatusText(Reason(answer))}};
    sync = false;
  } else {
    // Refused, a key that cannot sign, no certificate of the document, or no
    // provider for the key: final.
    set = {{"Status", SQLLiteral(S::NotCancellable)},
           {"Last_Status", SQLLiteral(kNotCancellable)},
           {"Status_SAT", StatusText(Reason(answer))},
           {"XML_Cancel", SQLLiteral(NoCrLf(answer.CfdiXml))},
           {"Cancel_DateTime", "NULL"},
           {"Retries", "0"},
           {"Next_Retry", "NULL"}};
    copy.status = StatusValue(S::NotCancellable);
    copy.last_status = kNotCancellable;
  }
  // The refusal branch sets Cancel_DateTime to NULL itself. Looking for that column keeps the
  // shared columns below from being added again, which would name the same column twice in one
  // UPDATE. So cancelled and accepted rows get the additions, and refused and postponed ones do
  // not.
  const bool dated = std::any_of(set.begin(), set.end(), [](const auto& c) { return c.first == "Cancel_DateTime"; });
  if (sync && !dated) {
    set.insert(set.end(), {{"XML_Cancel", SQLLiteral(NoCrLf(answer.CfdiXml))},
                           {"Cancel_DateTime", SQLDateTimeLiteral(now)},
                           {"Retries", "0"},
                           {"Next_Retry", "NULL"}});
  }
  WriteOutcome(CurrentId, S::CancellationAsked, set, sync ? std::optional<TSourceCopy>(copy) : std::nullopt);
  return "OK";
}

// The row's outcome, written while the row is still at `from`, and its copy
// to the source document, in one transaction.
void TProcessCfdiCancel::WriteOutcome(const std::string& id, TElectronicInvoiceStatus from, const TSQLColumns& set,
                                      const std::optional<TSourceCopy>& copy) {
  TKVXUserSession& s = *FKVXUserSession;
  TUnitOfWork work(s, "cfdi_cancel");
  const uint64_t written =
      TStatements(s, kRef, TAnswerForm::Plain)
          .Execute(SQLUpdateStatement("electronic_invoice", set,
                                      "[Id]=" + SQLLiteral(id) + " AND [Status]=" + SQLLiteral(from)));
  // The source follows only when the row was really written. If another run has already moved it
  // to cancelled, a late verdict matches no row, and its older status does not reach the source
  // document.
  if (copy && written == 1) CopyToSource(*copy);
  work.Commit();
}

// ---------------------------------------------------------------- one poll

std::string TProcessCfdiCancel::ExecuteConsultaComprobante(const std::string& CurrentId) {
  TKVXUserSession& s = *FKVXUserSession;
  dac::TUniQuery row;
  TStatements(s, kRef, TAnswerForm::Plain).Select(row, kSelectRow + SQLLiteral(CurrentId));
  if (row.IsEmpty() || fields::Whole(row, "Status") != StatusValue(S::CancellationPending)) return "OK";
  const std::string company = Text(row, "Company");

  TSolicitudCrearCfdi request;
  TPACRespuestaTimbrado answer;
  const TAccount account = CompanyAccount(company);
  // The company's own provider with its own account; a provider without a
  // status query sends the tax authority's public service, which takes no
  // account, so none is given.
  if (cfdi::pac::ServesStatusQuery(account.pac)) {
    request.Pac = account.pac;
    request.User = account.user;
    request.Password = account.password;
  } else {
    request.Pac = kStatusKey;
  }
  request.CfdiXml = Text(row, "XML");
  request.RFCEmisor = Text(row, "Sender_TaxId");
  request.RFCReceptor = Text(row, "Receptor_TaxId");
  request.Total = fields::Amount(row, "Total_Amount").ToString();
  request.ConfigDirectory = ConfigDirectory(s);
  // Only a query that sends the certificate reads it.
  const bool sends_certificate = cfdi::pac::StatusQuerySendsCertificate(request.Pac);
  bool has_certificate = false;
  if (sends_certificate) {
    // This is the company's current certificate, while the cancellation request uses the one the
    // document was sealed with.
    if (const TCertificate* certificate = CompanyCertificate(company)) {
      FillCertificate(*certificate, request);
      has_certificate = true;
    }
  }
  if (sends_certificate && !has_certificate) {
    // The query is not made. Unlike in ExecuteCancelCfdi, a missing certificate is not final here:
    // the row stays pending, and a later run can succeed once the company has one.
    answer.Codigo = "999";
    answer.Mensaje = kNoCertificate;
  } else {
    cfdi::pac::GMultiPACEngine.ConsultaComprobante(request, answer);
  }
  BlotOutAccount(cache_->Mask(request), answer);
  SendDebugRecord(request, answer);

  // Retries and Next_Retry are not touched, so the poll adds no delay of its own. The status
  // condition keeps a late failure from overwriting the text of a row that has meanwhile been
  // settled.
  if (!answer.TieneTimbre) {
    // No verdict: the row waits for the next run as it stands.
    TStatements(s, kRef, TAnswerForm::Plain)
        .Execute(SQLUpdateStatement(
            "electronic_invoice", {{"Status_SAT", StatusText(Reason(answer))}},
            "[Id]=" + SQLLiteral(CurrentId) + " AND [Status]=" + SQLLiteral(S::CancellationPending)));
    return "OK";
  }
  TSQLColumns set;
  // Filled for the case that is still in process; the two final verdicts replace it.
  TSourceCopy copy{Text(row, "Source_Type"), Text(row, "Source_Id"), StatusValue(S::CancellationPending), kInProcess};
  if (answer.Cancelado) {
    // The braces build a new value from the old type and source_id before the assignment, so
    // reading copy on both sides is sound.
    copy = {copy.type, copy.source_id, StatusValue(S::Cancelled), kCancelled};
    set = {{"Status", SQLLiteral(S::Cancelled)},
           {"Last_Status", SQLLiteral(kCancelled)},
           {"Status_SAT", StatusText(answer.Mensaje)},
           {"XML_Cancel", SQLLiteral(NoCrLf(answer.CfdiXml))},
           {"Cancel_DateTime", SQLDateTimeLiteral(s.Now())},
           {"Retries", "0"},
           {"Next_Retry", "NULL"}};
  } else if (answer.EsCancelable) {
    // Status is not among the columns, so the row remains pending and is polled again.
    // Cancel_DateTime keeps the time at which the request was accepted.
    set = {{"Last_Status", SQLLiteral(kInProcess)}, {"Status_SAT", StatusText(answer.Mensaje)}, {"XML_Cancel", "''"}};
  } else {
    // The date stored when the request was accepted is cleared, as the document was not cancelled
    // after all. XML_Cancel is left as it was.
    copy = {copy.type, copy.source_id, StatusValue(S::NotCancellable), kNotCancellable};
    set = {{"Status", SQLLiteral(S::NotCancellable)},
           {"Last_Status", SQLLiteral(kNotCancellable)},
           {"Status_SAT", StatusText(answer.Mensaje)},
           {"Cancel_DateTime", "NULL"},
           {"Retries", "0"},
           {"Next_Retry", "NULL"}};
  }
  WriteOutcome(CurrentId, S::CancellationPending, set, copy);
  return "OK";
}

// ----------------------------------------------------------- source copies

std::string TProcessCfdiCancel::ExecuteSyncDocs(const std::string& ACurrentId) {
  TUnitOfWork work(*FKVXUserSession, "cfdi_cancel_sync");
  SyncSource(ACurrentId);
  work.Commit();
  return "OK";
}

void TProcessCfdiCancel::SyncSource(const std::string& id) {
  TKVXUserSession& s = *FKVXUserSession;
  dac::TUniQuery row;
  TStatements(s, kRef, TAnswerForm::Plain).Select(row, kSelectRow + SQLLiteral(id));
  if (row.IsEmpty()) return;
  const dac::TField* st = row.FindField("Status");
  // A row without a status has nothing to copy, so the source keeps its own instead of receiving a
  // number read from NULL.
  if (st == nullptr || st->IsNull()) return;
  CopyToSource({Text(row, "Source_Type"), Text(row, "Source_Id"), st->AsInteger(), Text(row, "Last_Status")});
}

// Opens no transaction; WriteOutcome and ExecuteSyncDocs hold one around the call, so the copy
// stands or falls with their work.
void TProcessCfdiCancel::CopyToSource(const TSourceCopy& copy) {
  TKVXUserSession& s = *FKVXUserSession;
  const std::string& type = copy.type;
  const int64_t status = copy.status;
  std::string table, new_status;
  if (type == "ZelkorIn1" || type == "SIIn1" || type == "File") {
    // Sales documents have a status of their own for a cancelled CFDI, so 75 is written as 74,
    // while 65 and 73 pass unchanged. A status not named here, such as 15, leaves the sale as it
    // is.
    table = "purchases_sales_master";
    if (status == StatusValue(S::Refused) || status == StatusValue(S::CancellationPending) ||
        status == StatusValue(S::NotCancellable))
      new_status = SQLLiteral(status);
    else if (status == StatusValue(S::Cancelled))
      new_status = SQLLiteral(TSalesDocumentStatus::CfdiCancelled);
    else
      return;
  } else if (type == "PAIn1" || type == "PYIn1") {
    // These two tables take the row's number as it is: 75 stays 75.
    table = type == "PAIn1" ? "sat_payments_master" : "payroll_paychecks_employee";
    new_status = SQLLiteral(status);
  } else {
    // A type with no table here is not an error; the outcome then stands in the invoice row alone.
    return;
  }
  // A source record that is not there is left alone.
  TStatements(s, kRef, TAnswerForm::Plain)
      .Execute(SQLUpdateStatement(table, {{"Status", new_status}, {"Last_Status", SQLLiteral(copy.last_status)}},
                                  "[Id]=" + SQLLiteral(copy.source_id)));
}

// ------------------------------------------------------------ debug record

void TProcessCfdiCancel::SendDebugRecord(const TSolicitudCrearCfdi& request, const TPACRespuestaTimbrado& answer) {
  TKVXUserSession& s = *FKVXUserSession;
  // Texts go out as they were handed in, so a caller whose request carries an account must mask
  // the answer first.
  const std::string notes = std::string("  PAC_URL:") + answer.PACUrl + kCrLf + kCrLf + "  PAC_REQUEST:" +
                            answer.PACRequest + kCrLf + kCrLf + "  PAC_RESPONSE:" + answer.PACResponse + kCrLf +
                            kCrLf + "  XML:" + answer.CfdiXml + kCrLf + kCrLf + "  INI:" + request.IniText + kCrLf +
                            kCrLf + "  Mensaje:" + answer.Mensaje;
  // The record is diagnostics: a front end that does not take it does not
  // stop the row.
  try {
    // The process name is the same for requests, polls and the status command; what was asked has
    // to be read from the texts.
    s.RestClient().ServiceDebugLog(s.EntityId(), kDebugProcess, notes, true);
  } catch (const std::exception& e) {
    eventlog::Write(eventlog::TLogLevel::Error, std::string(kRef) + ": debug record not sent: " + e.what());
  }
}

std::string ConfigDirectory(TKVXUserSession& session) {
  // A session without a server controller gives an empty path, not an error.
  return session.KVXServerController ? session.KVXServerController->ConfigDirectory : "";
}

}  // namespace kvx::process::emission
