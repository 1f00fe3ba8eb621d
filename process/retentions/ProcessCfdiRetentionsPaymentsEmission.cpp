// Map: the account a run reads once per company (TRetentionAccount,
// ReadAccount, StampingPac, FillRequest, BlotOutAccount), the records and
// outcomes (EmissionRecord, Stop, Outcome, CopyToRecord); the queue
// (Execute_Bulk: recovered stamps, DeliverDue, the due rows); one row
// (Execute: the claim, the send, the stamp stored first, the retry, the
// refusal and its alert); the delivery of a stored stamp (DeliverDue,
// DeliverStamped, WriteNotes); the cancellation (ExecuteCancel);
// UuidFromXmlText.
#include "process/retentions/ProcessCfdiRetentionsPaymentsEmission.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "base/KVX.Answer.h"
#include "base/KVX.Base64.h"
#include "base/KVX.Database0.h"
#include "base/KVX.DateUtils.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.Strings.h"
#include "base/KVX.UserSession.h"
#include "cfdi/KVX.CfdiIniText.h"
#include "cfdi/cfdi.Emision.Main.h"
#include "cfdi/pac/cfdi.Pac.MultiPACEngine.h"
#include "cfdi/sellado/cfdi.Sellado.SealingKey.h"
#include "core/KVX.Currency.h"
#include "core/KVX.DateTime.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "platform/IniFiles.h"
#include "process/KVX.EventLog.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.Statements.h"
#include "process/KVX.Status.ElectronicInvoice.h"
#include "process/KVX.UnitOfWork.h"
#include "process/emission/KVX.DocumentHold.h"
#include "process/emission/KVX.StampClaim.h"
#include "process/emission/KVX.StampRecovery.h"
#include "process/emission/process.Cfdi.Emission.h"
#include "process/retentions/KVX.RetentionDelivery.h"
#include "process/retentions/KVX.Status.Retentions.h"

namespace kvx::process::retentions {

// What the emission needs of a row's company and entity, read once per run.
struct TRetentionAccount {
  bool has_certificate = false;
  std::string key_xml_base64, certificate_base64, certificate_number;
  std::optional<std::string> entity_pac;  // none: the entity has no row
  std::string company_pac, user, password;
  // The certificate and key as the seal takes them (made when first needed).
  mutable std::shared_ptr<const cfdi::sellado::TSealingKey> key;
  // The forms of the account and the key that no recorded text may hold.
  mutable std::shared_ptr<const cfdi::pac::TSecretMask> mask;
};

namespace {

using cfdi::TPACRespuestaTimbrado;
using cfdi::TSolicitudCrearCfdi;
using fields::Text;
namespace em = kvx::process::emission;

constexpr char kRef[] = "processCfdi";
constexpr char kQueueRef[] = "ProcessCfdiRetentionsPaymentsEmission";
constexpr char kCompanyRef[] = "TProcessCfdiEmission";
constexpr char kTypeCode[] = "ECfdiRet";
constexpr char kQueueTable[] = "electronic_invoice";
constexpr char kSourceType[] = "RetPaIn1";
constexpr char kWaiting[] = "Error: T001 Esperando para reintentar";
constexpr char kNoCertificate[] = "Error: Sin certificado";
constexpr char kNoProvider[] = "Error: PAC Selection";
constexpr char kCrLf[] = "\r\n";
constexpr int kRunRows = 100;
// A cancellation the provider cannot make yet is asked again an hour later.
constexpr double kCancelRetrySeconds = 3600;
constexpr char kDateFormat[] = "yyyy-mm-dd hh:nn:ss";
// Last_Status_Info is a TEXT column.
constexpr size_t kInfoBytes = 65535;

std::string NoCrLf(std::string_view text) { return ReplaceAll(text, kCrLf, ""); }

std::string SelectRow(const std::string& id) {
  return "SELECT * FROM *database*.[electronic_invoice] WHERE [Id]=" + SQLLiteral(id);
}

int64_t StatusOf(dac::TDataSet& row) { return fields::Whole(row, "Status"); }

bool Is(int64_t status, TElectronicInvoiceStatus s) { return status == StatusValue(s); }

bool IsDue(dac::TDataSet& row, TDateTime now) {
  const dac::TField& next = row.FieldByName("Next_Retry");
  return next.IsNull() || next.AsDateTime() <= now;
}

using TAccount = TRetentionAccount;

TAccount ReadAccount(TKVXUserSession& s, const std::string& company) {
  const TStatements db(s, kRef, TAnswerForm::Plain);
  TAccount a;
  {
    dac::TUniQuery q;
    db.Select(q,
              "SELECT [Private_XML_Base64], [Public_Base64], [Number] FROM *database*.[certificates] "
              "WHERE [Id]=(SELECT [Certificate_Id] FROM *database*.[legal_entities] WHERE [Id]=" +
                  SQLLiteral(company) + ")");
    if (!q.IsEmpty()) {
      a.has_certificate = true;
      a.key_xml_base64 = DecryptText(Text(q, "Private_XML_Base64"), em::kCertificateKeyIndex);
      a.certificate_base64 = Text(q, "Public_Base64");
      a.certificate_number = Text(q, "Number");
    }
  }
  {
    dac::TUniQuery q;
    db.Select(q,
              "SELECT [Sat_Pac_Cfdi], [Id] FROM *globaldatabase*.[entities] WHERE [Id]= (SELECT "
              "[Id] FROM *database*.[database_config])");
    if (!q.IsEmpty()) a.entity_pac = Text(q, "Sat_Pac_Cfdi");
  }
  {
    dac::TUniQuery q;
    TStatements(s, kCompanyRef, TAnswerForm::Plain)
        .Select(q,
                "SELECT [Sat_Pac_Cfdi],[PAC_User],[PAC_Password], [Id] FROM "
                "*database*.[legal_entities] WHERE [Id]=" +
                    SQLLiteral(company));
    if (!q.IsEmpty()) {
      a.company_pac = TrimControls(Text(q, "Sat_Pac_Cfdi"));
      a.user = TrimControls(Text(q, "PAC_User"));
      a.password = TrimControls(Text(q, "PAC_Password"));
    }
  }
  return a;
}

// The provider a new document is stamped at: the company's own key when it
// names one, else the entity's.
std::string StampingPac(const TAccount& a) {
  if (!a.company_pac.empty() && a.company_pac != "Default") return a.company_pac;
  return a.entity_pac.value_or("");
}

void FillRequest(TSolicitudCrearCfdi& request, const TAccount& a, TKVXUserSession& s) {
  request.LlavePrivadaXml = a.key_xml_base64;
  request.CertificadoPublico = a.certificate_base64;
  request.CertificadoPublicoNumero = a.certificate_number;
  request.User = a.user;
  request.Password = a.password;
  request.ConfigDirectory = s.KVXServerController ? s.KVXServerController->ConfigDirectory : "";
}

// Nothing of the account or the key goes further than the provider call.
void BlotOutAccount(const TAccount& a, TPACRespuestaTimbrado& answer) {
  if (!a.mask)
    a.mask = std::make_shared<const cfdi::pac::TSecretMask>(
        std::vector<std::string>{a.password, a.user, a.key_xml_base64, Base64ToString(a.key_xml_base64)}, a.user,
        a.password);
  for (std::string* t : {&answer.PACRequest, &answer.PACResponse, &answer.PACUrl, &answer.Mensaje})
    *t = a.mask->Mask(*t);
}

// The emission record of a failed row, line by line.
std::string EmissionRecord(const TPACRespuestaTimbrado& answer) {
  return std::string("Answer") + kCrLf + answer.Mensaje + kCrLf + "Request: " + kCrLf + answer.PACRequest + kCrLf +
         "Response:" + kCrLf + answer.PACResponse + kCrLf + "XML: " + kCrLf + NoCrLf(answer.CfdiXml) + kCrLf +
         "Cadena Original:" + kCrLf;
}

// The stopped answer of a document that reached no provider.
void Stop(TPACRespuestaTimbrado& answer, const std::string& reason) {
  answer.Codigo.clear();
  answer.Mensaje = reason;
  answer.TieneTimbre = false;
  answer.PuedeReintentar = false;
}

std::string Outcome(const TPACRespuestaTimbrado& answer) {
  if (answer.Codigo.empty() && kvx::IsError(answer.Mensaje)) return answer.Mensaje;
  return "Error: " + answer.Codigo + " " + answer.Mensaje;
}

// The retention record's copy of a final outcome, inside the caller's unit of
// work.
void CopyToRecord(TKVXUserSession& s, dac::TDataSet& row, TRetentionRecordStatus status, const std::string& text) {
  if (Text(row, "Source_Type") != kSourceType) return;
  TStatements(s, kRef, TAnswerForm::Plain)
      .Execute(SQLUpdateStatement("sat_cfdi_retenciones_pagos_master",
                                  {{"Status", SQLLiteral(StatusValue(status))}, {"Last_Status", SQLLiteral(text)}},
                                  "[Id]=" + SQLLiteral(Text(row, "Source_Id"))));
}

// The columns a stamped row takes from its INI text, beside the stamp.
void SetDocumentColumns(dac::TDataSet& row, const inifiles::TMemIniFile& store, TDateTime now) {
  em::SetTextCut(row, "XML_Version", store.ReadString("Retenciones", "Version", ""));
  row.FieldByName("Number").SetAsInteger(LeadingNumber(store.ReadString("Retenciones", "FolioInt", "")));
  row.FieldByName("DateTime")
      .SetAsDateTime(
          ReadDateTimeByPosition(TrimControls(store.ReadString("Retenciones", "FechaExp", ""))).value_or(now));
  const auto total = Currency::Parse(TrimControls(store.ReadString("Totales", "montoTotOperacion", "")));
  row.FieldByName("Total_Amount").SetAsCurrency(total ? *total : Currency());
  em::SetTextCut(row, "Sender_TaxId", store.ReadString("Emisor", "RFCEmisor", ""));
  em::SetTextCut(row, "Sender_Name", store.ReadString("Emisor", "NomDenRazSocE", ""));
  em::SetTextCut(row, "Receptor_TaxId", store.ReadString("Receptor", "RFCRecep", ""));
  em::SetTextCut(row, "Receptor_Name", store.ReadString("Receptor", "NomDenRazSocR", ""));
}

}  // namespace

TProcessCfdiRetentionsPaymentsEmission::TProcessCfdiRetentionsPaymentsEmission()
    : Send(&cfdi::emision::StampSealedRetencion), Cancel(&cfdi::emision::CancelRetencion) {}

std::string TProcessCfdiRetentionsPaymentsEmission::CreateAddenda(const std::string&, const std::string&) { return ""; }

TProcessCfdiRetentionsPaymentsEmission::~TProcessCfdiRetentionsPaymentsEmission() = default;

// The company's certificate, account and provider keys, read once per run:
// every document of the company is sealed and sent with them.
const TRetentionAccount& TProcessCfdiRetentionsPaymentsEmission::Account(const std::string& company) {
  auto it = accounts_.find(company);
  if (it == accounts_.end())
    it = accounts_.emplace(company, std::make_shared<const TAccount>(ReadAccount(*FKVXUserSession, company))).first;
  return *it->second;
}

std::string TProcessCfdiRetentionsPaymentsEmission::Execute_Bulk() {
  TKVXUserSession& s = *FKVXUserSession;
  accounts_.clear();
  // Stamps an earlier run could not store come first.
  em::StoreRecoveredStamps(
      s, em::kRetentionEmission, kQueueRef,
      {{"Last_Status", SQLLiteral("OK")}, {"Delivery_Due", SQLLiteral(TDeliveryDue::Fields)}, {"Next_Retry", "NULL"}},
      [&](const std::string& id, int64_t, const std::string& file) {
        // Stored just now: another run may have found it owing its columns
        // and completed and delivered it already, or be doing so.
        const em::TDocumentHold hold(s, kQueueTable, id);
        if (!hold.Held()) return;
        ResumeOwed(id, "Timbre recuperado de " + file + ": el registro no tenía sus datos del comprobante");
      });
  DeliverDue();
  const TDateTime now = s.Now();
  std::vector<std::string> ids;
  {
    dac::TUniQuery q;
    // Rows waiting for a retry stay in the database: they take no place
    // among the rows of this run.
    TStatements(s, kQueueRef, TAnswerForm::Plain)
        .Select(q, "SELECT [Id] FROM *database*.[electronic_invoice] WHERE ([Type_Code]=" + SQLLiteral(kTypeCode) +
                       ") AND ([Status] IN (" + SQLLiteral(TElectronicInvoiceStatus::Queued) + "," +
                       SQLLiteral(TElectronicInvoiceStatus::QueuedAlternate) + "," +
                       SQLLiteral(TElectronicInvoiceStatus::Stamping) + "," +
                       SQLLiteral(TElectronicInvoiceStatus::CancellationAsked) +
                       ")) AND ([Next_Retry] IS NULL OR [Next_Retry] <= " + SQLDateTimeLiteral(now) +
                       ") ORDER BY [Unique_Id] LIMIT " + std::to_string(kRunRows));
    for (q.First(); !q.Eof(); q.Next()) ids.push_back(Text(q, "Id"));
  }
  for (const std::string& id : ids) Execute(id);
  return "";
}

std::string TProcessCfdiRetentionsPaymentsEmission::Execute(const std::string& CurrentId) {
  TKVXUserSession& s = *FKVXUserSession;
  // Held from before its claim to the end of its delivery: another run finds
  // the stamp stored here owing its delivery and must leave it.
  const em::TDocumentHold hold(s, kQueueTable, CurrentId);
  if (!hold.Held()) return "";
  const TStatements db(s, kRef, TAnswerForm::Plain);
  dac::TUniQuery row;
  db.Select(row, SelectRow(CurrentId));
  if (row.IsEmpty()) return "Error: No recs";
  TDateTime now = s.Now();
  if (!IsDue(row, now)) return "";
  const int64_t status = StatusOf(row);

  if (Is(status, TElectronicInvoiceStatus::QueuedAlternate)) {
    // Nothing to send: only whether it could be, the run's outcome.
    const TAccount& account = Account(Text(row, "Company"));
    std::string outcome = "OK";
    if (!account.has_certificate)
      outcome = kNoCertificate;
    else if (!account.entity_pac)
      outcome = kNoProvider;
    db.Execute(SQLUpdateStatement(
        "electronic_invoice", {{"Last_Status", SQLLiteral(outcome)}},
        "[Id]=" + SQLLiteral(CurrentId) + " AND [Status]=" + SQLLiteral(TElectronicInvoiceStatus::QueuedAlternate)));
    return outcome;
  }
  if (Is(status, TElectronicInvoiceStatus::CancellationAsked)) return ExecuteCancel(CurrentId, row);
  if (!Is(status, TElectronicInvoiceStatus::Queued) && !Is(status, TElectronicInvoiceStatus::Stamping)) return "";

  const std::string company = Text(row, "Company");
  const std::string ini = Text(row, "Source_Text");
  inifiles::TMemIniFile store;
  store.SetText(ini);
  const TAccount& account = Account(company);

  TSolicitudCrearCfdi request;
  TPACRespuestaTimbrado answer;
  FillRequest(request, account, s);
  request.IniText = ReplaceAll(ini, kIniLineBreakMark, " ");
  bool ready = false;
  bool claimed = false;
  if (Is(status, TElectronicInvoiceStatus::Stamping)) {
    // In flight: the stored document goes again, as it stands, to the
    // provider the claim stored.
    request.CfdiXml = Text(row, "XML");
    request.Pac = Text(row, "Sat_Pac_Cfdi");
    if (!em::ReclaimInFlight(row, now)) return "";
    ready = claimed = true;
  } else if (!account.has_certificate) {
    Stop(answer, kNoCertificate);
  } else if (!account.entity_pac) {
    Stop(answer, kNoProvider);
  } else {
    request.Pac = StampingPac(account);
    try {
      if (!account.key)
        account.key = std::make_shared<cfdi::sellado::TSealingKey>(account.certificate_base64,
                                                                   account.key_xml_base64);
      ready = cfdi::emision::BuildAndSealRetencion(request, answer, account.key.get());
    } catch (const dac::EDatabaseError&) {
      throw;
    } catch (const std::exception& e) {
      Stop(answer, std::string("Error: ") + ExceptionClassName(e) + " " + e.what());
    }
    if (ready) {
      if (!em::ClaimForStamping(
              row, request.CfdiXml, request.Pac, now,
              "`Status` = " + SQLLiteral(TElectronicInvoiceStatus::Queued) + " AND " + em::DueCondition(now)))
        return "";
      claimed = true;
    }
  }

  if (ready) Send(request, answer);
  BlotOutAccount(account, answer);
  now = s.Now();
  const std::string condition =
      claimed ? em::InFlightCondition() : "`Status` = " + SQLLiteral(TElectronicInvoiceStatus::Queued);

  if (answer.TieneTimbre) {
    const std::string xml = NoCrLf(answer.CfdiXml);
    const std::string uuid = UuidFromXmlText(answer.CfdiXml);
    const bool alternate = TrimControls(store.ReadString("Extras", "AfterCreateStatus", "70")) == "71";
    const int64_t stamped =
        StatusValue(alternate ? TElectronicInvoiceStatus::StampedAlternate : TElectronicInvoiceStatus::Stamped);
    row.Edit();
    row.FieldByName("Status").SetAsInteger(stamped);
    row.FieldByName("XML").SetAsString(xml);
    row.FieldByName("XML_Addenda").SetAsString(CreateAddenda(xml, ini));
    SetDocumentColumns(row, store, now);
    em::SetTextCut(row, "UUID", uuid);
    row.FieldByName("Last_Status").SetAsString("OK");
    // What the stamp owes goes in with it: a run that ends before the
    // delivery leaves it to the next.
    row.FieldByName("Delivery_Due").SetAsInteger(StatusValue(TDeliveryDue::Delivery));
    // The claim's lease ends.
    row.FieldByName("Next_Retry").Clear();
    const em::TStampStore outcome = em::StoreStampInOrder(
        s, em::kRetentionEmission, kQueueRef, CurrentId, stamped, uuid, xml, [&] { return row.PostIf(condition); },
        [&]() -> std::optional<std::string> {
          dac::TUniQuery now_row;
          db.Select(now_row, SelectRow(CurrentId));
          if (now_row.IsEmpty()) return std::nullopt;
          return Text(now_row, "UUID");
        },
        {{"Status", SQLLiteral(stamped)},
         {"UUID", SQLLiteral(uuid)},
         {"XML", SQLLiteral(xml)},
         {"Last_Status", SQLLiteral("OK")},
         {"Delivery_Due", SQLLiteral(TDeliveryDue::Fields)},
         {"Next_Retry", "NULL"}},
        "[Id]=" + SQLLiteral(CurrentId) + " AND " + condition);
    if (row.State() != dac::TDataSetState::Browse) row.Cancel();
    switch (outcome.how) {
      case em::TStampStored::Posted:
        eventlog::Write(eventlog::TLogLevel::Info,
                        std::string(kQueueRef) + " " + CurrentId + ": stamped by " + request.Pac + ", UUID " + uuid);
        return DeliverStamped(CurrentId);
      case em::TStampStored::ByAnotherWorker:
        // Its row is done by the worker that stored it.
        return "";
      case em::TStampStored::Alone:
        break;
    }
    // Its columns, then its delivery, are the next run's (DeliverDue): a
    // document is never delivered without them.
    return "OK";
  }

  if (answer.PuedeReintentar && claimed) {
    // The provider may hold a stamp of what it was sent: the retry sends the
    // same document, never a new one.
    row.Edit();
    em::SetConnectionRetry(row, now);
    row.FieldByName("Last_Status").SetAsString(kWaiting);
    row.PostIf(condition);
    return kWaiting;
  }

  // Refused: the row and its record together.
  const std::string outcome = Outcome(answer);
  TUnitOfWork work(s, "retention_refusal");
  row.Edit();
  row.FieldByName("Status").SetAsInteger(StatusValue(TElectronicInvoiceStatus::Refused));
  row.FieldByName("XML").SetAsString(EmissionRecord(answer));
  row.FieldByName("DateTime").SetAsDateTime(now);
  // Retries only grow: the count of tries stays with the refused row. The
  // claim's lease ends.
  row.FieldByName("Next_Retry").Clear();
  em::SetTextCut(row, "Last_Status", outcome);
  if (!row.PostIf(condition)) return "";
  CopyToRecord(s, row, TRetentionRecordStatus::Failed, outcome);
  work.Commit();
  // Someone has to hear of a document that will not be stamped.
  const std::string alert =
      SendRetentionAlert(s, CurrentId, "ERROR al generar CFDI Factura",
                         std::string("< Verifique las etiquetas **¡ERROR!** > ") + kCrLf + kCrLf + Text(row, "XML"),
                         false);
  if (IsError(alert)) WriteNotes(CurrentId, {"SendErrorAlert: " + alert}, false);
  return alert.empty() ? outcome : alert;
}

// The stamped rows an earlier run left owing (it ended after the stamp was
// stored, or stored the stamp alone): each gets what it owes now, once.
void TProcessCfdiRetentionsPaymentsEmission::DeliverDue() {
  TKVXUserSession& s = *FKVXUserSession;
  std::vector<std::string> ids;
  {
    dac::TUniQuery q;
    TStatements(s, kQueueRef, TAnswerForm::Plain)
        .Select(q, "SELECT [Id] FROM *database*.[electronic_invoice] WHERE [Type_Code]=" + SQLLiteral(kTypeCode) +
                       " AND [Delivery_Due] IN (" + SQLLiteral(TDeliveryDue::Fields) + "," +
                       SQLLiteral(TDeliveryDue::Delivery) + ") AND [Status] IN (" +
                       SQLLiteral(TElectronicInvoiceStatus::Stamped) + "," +
                       SQLLiteral(TElectronicInvoiceStatus::StampedAlternate) + ") ORDER BY [Unique_Id] LIMIT " +
                       std::to_string(kRunRows));
    for (q.First(); !q.Eof(); q.Next()) ids.push_back(Text(q, "Id"));
  }
  for (const std::string& id : ids) {
    // A run still delivering the document holds it; once held, the row is
    // read again.
    const em::TDocumentHold hold(s, kQueueTable, id);
    if (!hold.Held()) continue;
    ResumeOwed(id, "");
  }
}

// What the stamped row still owes, as it stands now, under the caller's
// hold: a stamp stored alone gets its document's columns first (one
// statement that also moves the mark on to the delivery), noted with `why`
// or with the reason the row holds; then the delivery, noted as resumed when
// an earlier run stored it whole.
void TProcessCfdiRetentionsPaymentsEmission::ResumeOwed(const std::string& CurrentId, const std::string& why) {
  TKVXUserSession& s = *FKVXUserSession;
  dac::TUniQuery row;
  TStatements(s, kQueueRef, TAnswerForm::Plain).Select(row, SelectRow(CurrentId));
  if (row.IsEmpty() || row.FieldByName("Delivery_Due").IsNull() || row.FieldByName("Status").IsNull()) return;
  const int64_t status = StatusOf(row);
  const int64_t due = row.FieldByName("Delivery_Due").AsInteger();
  if (!Is(status, TElectronicInvoiceStatus::Stamped) && !Is(status, TElectronicInvoiceStatus::StampedAlternate)) return;
  if (due == StatusValue(TDeliveryDue::Fields)) {
    inifiles::TMemIniFile store;
    store.SetText(Text(row, "Source_Text"));
    const std::string reason = Text(row, "Last_Status_Info");
    row.Edit();
    SetDocumentColumns(row, store, s.Now());
    // The stamp stored alone went without its addenda, which the document
    // is delivered with.
    row.FieldByName("XML_Addenda").SetAsString(CreateAddenda(Text(row, "XML"), Text(row, "Source_Text")));
    row.FieldByName("Delivery_Due").SetAsInteger(StatusValue(TDeliveryDue::Delivery));
    if (!row.PostIf("`Delivery_Due` = " + SQLLiteral(TDeliveryDue::Fields))) return;
    eventlog::Write(eventlog::TLogLevel::Info, std::string(kQueueRef) + " " + CurrentId + ": document columns written");
    std::vector<std::string> notes;
    if (!(why.empty() ? reason : why).empty()) notes.push_back(why.empty() ? reason : why);
    notes.push_back("Datos del comprobante completados en una ejecución posterior al timbre");
    DeliverStamped(CurrentId, notes);
  } else if (due == StatusValue(TDeliveryDue::Delivery)) {
    eventlog::Write(eventlog::TLogLevel::Info, std::string(kQueueRef) + " " + CurrentId + ": delivery resumed");
    DeliverStamped(CurrentId, {why.empty() ? "Entrega reanudada: la ejecución que guardó el timbre terminó antes de "
                                             "entregarlo"
                                           : why});
  }
}

// The delivery of a stored stamp; what failed goes into Last_Status_Info and
// the event log and is alerted. The row keeps its stamped status and XML;
// what the delivery writes to the database lands with its end (Delivery_Due
// None, written with its notes), so a delivery that ended is never made
// again and one the link or the database broke off left nothing behind: it
// stays owed, with its notes, to the next run (DeliverDue). A mail already
// sent or a file already put in the outbox folder cannot be taken back and
// goes again then.
std::string TProcessCfdiRetentionsPaymentsEmission::DeliverStamped(const std::string& CurrentId,
                                                                   std::vector<std::string> notes) {
  TKVXUserSession& s = *FKVXUserSession;
  TUnitOfWork delivery(s, "retention_delivery");
  TDeliveryResult r = DeliverRetention(s, CurrentId);
  r.notes.insert(r.notes.begin(), notes.begin(), notes.end());
  if (r.owed) {
    delivery.Rollback();
    r.notes.push_back("Entrega pendiente: la base de datos falló; se reintenta en la siguiente ejecución");
    WriteNotes(CurrentId, r.notes, false);
    return r.answer;
  }
  if (r.failed) {
    std::string detail;
    for (const std::string& n : r.notes) detail += (detail.empty() ? "" : kCrLf) + n;
    const std::string alert =
        SendRetentionAlert(s, CurrentId, "ERROR al entregar CFDI Factura timbrado", detail, true);
    if (IsError(alert)) r.notes.push_back("SendErrorAlert: " + alert);
  }
  WriteNotes(CurrentId, r.notes, true);
  delivery.Commit();
  return r.answer;
}

// The row's notes into Last_Status_Info and the event log; with `delivered`
// also the end of the delivery (Delivery_Due None), in the same statement.
void TProcessCfdiRetentionsPaymentsEmission::WriteNotes(const std::string& CurrentId,
                                                        const std::vector<std::string>& notes, bool delivered) {
  if (notes.empty() && !delivered) return;
  std::string text;
  for (const std::string& n : notes) {
    eventlog::Write(eventlog::TLogLevel::Error, std::string(kQueueRef) + " " + CurrentId + " " + n);
    text += (text.empty() ? "" : kCrLf) + n;
  }
  TSQLColumns set = {{"Last_Status_Info", SQLLiteral(Utf8LeftBytes(text, kInfoBytes))}};
  if (delivered) set.push_back({"Delivery_Due", SQLLiteral(TDeliveryDue::None)});
  TStatements(*FKVXUserSession, kRef, TAnswerForm::Plain)
      .Execute(SQLUpdateStatement("electronic_invoice", set, "[Id]=" + SQLLiteral(CurrentId)));
}

// The cancellation of a stamped row, at the provider that stamped it: the
// row's outcome and its record's copy in one transaction.
std::string TProcessCfdiRetentionsPaymentsEmission::ExecuteCancel(const std::string& /*CurrentId*/,
                                                                 dac::TUniQuery& row) {
  TKVXUserSession& s = *FKVXUserSession;
  const TAccount& account = Account(Text(row, "Company"));
  TSolicitudCrearCfdi request;
  TPACRespuestaTimbrado answer;
  if (!account.has_certificate) {
    Stop(answer, kNoCertificate);
  } else {
    FillRequest(request, account, s);
    // The key the claim stored is the provider that stamped the document;
    // a row stamped before the claim stored one goes to the entity's.
    request.Pac = Text(row, "Sat_Pac_Cfdi");
    if (request.Pac.empty()) request.Pac = account.entity_pac.value_or("");
    request.CfdiXml = Text(row, "XML");
    // Nothing stamped reaches no provider: "Error:  " and back to 70.
    if (!request.CfdiXml.empty()) Cancel(request, answer);
  }
  BlotOutAccount(account, answer);
  const TDateTime now = s.Now();
  std::string outcome = answer.TieneTimbre ? "OK Cancel" : Outcome(answer);

  TUnitOfWork work(s, "retention_cancel");
  row.Edit();
  if (answer.TieneTimbre) {
    row.FieldByName("Status").SetAsInteger(StatusValue(TElectronicInvoiceStatus::Cancelled));
    row.FieldByName("XML_Cancel").SetAsString(NoCrLf(answer.CfdiXml));
    row.FieldByName("Cancel_DateTime").SetAsDateTime(now);
    row.FieldByName("Retries").SetAsInteger(0);
    row.FieldByName("Next_Retry").Clear();
  } else if (answer.Codigo == "1205" || outcome.find("Error 1205") != std::string::npos) {
    // The provider cannot cancel it yet: asked again in an hour.
    row.FieldByName("Retries").SetAsInteger(fields::Whole(row, "Retries") + 1);
    row.FieldByName("Next_Retry").SetAsDateTime(em::WholeSeconds(now + kCancelRetrySeconds / 86400.0));
  } else {
    row.FieldByName("Status").SetAsInteger(StatusValue(TElectronicInvoiceStatus::Stamped));
    row.FieldByName("XML_Cancel")
        .SetAsString("Answer  DateTime: " + FormatDateTime(kDateFormat, now) + kCrLf +
                     EmissionRecord(answer).substr(std::strlen("Answer") + 2));
  }
  em::SetTextCut(row, "Last_Status", outcome);
  if (!row.PostIf("`Status` = " + SQLLiteral(TElectronicInvoiceStatus::CancellationAsked))) return "";
  const int64_t now_status = StatusOf(row);
  if (Is(now_status, TElectronicInvoiceStatus::Cancelled))
    CopyToRecord(s, row, TRetentionRecordStatus::Cancelled, outcome);
  else if (Is(now_status, TElectronicInvoiceStatus::Stamped))
    CopyToRecord(s, row, TRetentionRecordStatus::Done, outcome);
  work.Commit();
  return outcome;
}

std::string UuidFromXmlText(std::string_view xml) {
  const size_t at = xml.find("UUID=\"");
  if (at == std::string_view::npos) return "";
  return std::string(xml.substr(at + 6, 36));
}

}  // namespace kvx::process::retentions
