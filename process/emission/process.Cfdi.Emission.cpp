// Map: helpers (the fixed texts, the retries and the claim's lease, the
// conditions under which a row is written, column cuts, scrubbed records);
// the row as last posted (Row); the queue (Execute_Bulk, Execute, FollowUps,
// RunStep, the row's notes); the stamping attempt (company data, sealing
// key, ExecuteCreateCfdi, PrepareIni, BuildRequest, BlotOutAccount,
// StoreStamp, AddAddenda, DeliverDue, StoreRefusal, SendDebugRecord); stamps
// kept for recovery (WriteRecoveryFile, StoreRecoveredStamps, through
// KVX.StampRecovery); the follow-up steps (SendErrorAlert,
// SendDeliveryAlert, DeliverCfdi, UpdateSourceStatus); the INI fixes
// (ApplyTestingValues, FixTaxDecimals).
#include "process/emission/process.Cfdi.Emission.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "base/KVX.Answer.h"
#include "base/KVX.Base64.h"
#include "base/KVX.Database0.h"
#include "base/KVX.DateUtils.h"
#include "base/KVX.Ini.h"
#include "base/KVX.RestClient.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.ServerIni.h"
#include "base/KVX.Strings.h"
#include "base/KVX.UserSession.h"
#include "base/KVX.eMail.h"
#include "cfdi/KVX.CfdiIniText.h"
#include "cfdi/cfdi.Emision.Main.h"
#include "cfdi/cfdi.Main.CfdiText.h"
#include "cfdi/pac/cfdi.Pac.MultiPACEngine.h"
#include "cfdi/sellado/cfdi.Sellado.SealingKey.h"
#include "core/KVX.NumberText.h"
#include "core/KVX.Paths.h"
#include "core/KVX.Text.h"
#include "platform/Data.UniQuery.h"
#include "platform/Files.h"
#include "platform/IniFiles.h"
#include "platform/Streams.h"
#include "process/KVX.EventLog.h"
#include "process/KVX.FieldValues.h"
#include "process/KVX.Statements.h"
#include "process/KVX.Status.ElectronicInvoice.h"
#include "process/KVX.Status.SourceDocuments.h"
#include "process/KVX.UnitOfWork.h"
#include "process/emission/KVX.DeliveryFiles.h"
#include "process/emission/KVX.DocumentHold.h"
#include "process/emission/KVX.EmissionSteps.h"
#include "process/emission/KVX.StampClaim.h"
#include "process/emission/KVX.StampRecovery.h"

namespace kvx::process::emission {

namespace {

using cfdi::TPACRespuestaTimbrado;
using cfdi::TSolicitudCrearCfdi;
using emission::EmissionSteps;

// Fixed texts: the reference tag of every statement, the settings' section,
// the texts written into rows and read by the front end and by operators.
constexpr char kRef[] = "TProcessCfdiEmission";
constexpr char kQueueTable[] = "electronic_invoice";
constexpr char kSection[] = "processCfdi32Emission";
constexpr char kSelectRow[] = "SELECT * FROM *database*.[electronic_invoice] WHERE [Id]=";
constexpr char kWaiting[] = "Esperando para reintentar";
constexpr char kNoCertificate[] = "Error: Sin certificado";
constexpr char kCertificateValidity[] = "Error: Vigencia del certificado";
constexpr char kNotLoaded[] = "Error: el XML del comprobante no se pudo cargar";
constexpr char kTestRfc[] = "EKU9003173C9";
// The code of a document stopped before it was sent (the stamping layer's).
constexpr char kDocumentStopped[] = "998";
// Last_Status_Info is a TEXT column; a retry's note is kept short.
constexpr size_t kInfoBytes = 65535;
constexpr size_t kRetryNoteBytes = 2000;
constexpr char kCrLf[] = "\r\n";

// A plain decimal of the INI text ("inf", "nan" and exponents are none).
double NumberOrZero(const std::string& text) { return ParsePlainDecimal(text).value_or(0.0); }

Currency AmountOrZero(const std::string& text) {
  auto v = Currency::Parse(text);
  return v ? *v : Currency();
}

bool IsStamped(int64_t status) {
  return status == StatusValue(TElectronicInvoiceStatus::Stamped) ||
         status == StatusValue(TElectronicInvoiceStatus::StampedAlternate);
}

using fields::Text;

// A text cut to the column's width (KVX.StampClaim.h).
void SetText(dac::TDataSet& q, const char* field, const std::string& value) { SetTextCut(q, field, value); }

bool InList(const std::vector<std::string>& list, const std::string& value) {
  for (const auto& v : list)
    if (v == value) return true;
  return false;
}

// The recorded exchange with a provider, with every named credential masked
// and the account's user, password and key blotted out wherever else they
// stand (an address, a fault text), in every encoding they travel in.
std::string Scrub(std::string_view text, const std::vector<std::string>& secrets, std::string_view user = {},
                  std::string_view password = {}) {
  return cfdi::pac::MaskSecrets(text, secrets, user, password);
}

std::string NoCrLf(std::string_view text) { return ReplaceAll(text, kCrLf, ""); }

std::string FailureReport(const TSolicitudCrearCfdi& request, const TPACRespuestaTimbrado& answer,
                          TDateTime now) {
  return std::string("[Status]") + kCrLf + "DateTime:" + FormatDateTime("dd/mm/yyyy hh:nn:ss", now) + kCrLf +
         "Código:" + answer.Codigo + kCrLf + "Mensaje:" + answer.Mensaje + kCrLf + kCrLf + "[XML]" + kCrLf +
         NoCrLf(request.CfdiXml) + kCrLf + kCrLf + "[Cadena Original]" + kCrLf + request.CadenaOriginal() + kCrLf +
         kCrLf + "[PAC]" + kCrLf + "Solicitud PAC URL:" + answer.PACUrl + kCrLf + kCrLf + "[Solicitud PAC]" +
         kCrLf + answer.PACRequest + kCrLf + kCrLf + "[Respuesta PAC]" + kCrLf + answer.PACResponse + kCrLf;
}

// A document stopped before it was sent: its refusal, with the reason.
void StopDocument(TPACRespuestaTimbrado& answer, const std::string& reason) {
  answer.Codigo = kDocumentStopped;
  answer.Mensaje = reason;
  answer.TieneTimbre = false;
  answer.PuedeReintentar = false;
}

// The conditions under which the process writes a row: the state in which it
// found or left the row, checked by the very statement that writes it, so
// that two workers never both take one document and a row changed meanwhile
// (cancelled, re-queued, put off) is not worked (KVX.StampClaim.h).
std::string Due(TDateTime now) { return DueCondition(now); }

std::string QueuedAndDue(TDateTime now) {
  return "`Status` IN (" + SQLLiteral(TElectronicInvoiceStatus::Queued) + "," +
         SQLLiteral(TElectronicInvoiceStatus::QueuedAlternate) + ") AND " + Due(now);
}

std::string InFlight() { return InFlightCondition(); }

// Whether the row, as read, is the emission's to work now.
bool IsDue(dac::TDataSet& row, TDateTime now) {
  const dac::TField& st = row.FieldByName("Status");
  if (st.IsNull()) return false;
  const int64_t status = st.AsInteger();
  if (status != StatusValue(TElectronicInvoiceStatus::Queued) &&
      status != StatusValue(TElectronicInvoiceStatus::QueuedAlternate) &&
      status != StatusValue(TElectronicInvoiceStatus::Stamping))
    return false;
  const dac::TField& next = row.FieldByName("Next_Retry");
  return next.IsNull() || next.AsDateTime() <= now;
}

std::string ConfigDirectory(TKVXUserSession& session) {
  return session.KVXServerController ? session.KVXServerController->ConfigDirectory : "";
}

std::string ServerIniFile(TKVXUserSession& session) { return server_ini::ServerIniPath(ConfigDirectory(session)); }

// The document's date: [Comprobante] Fecha, or `now` when it does not read
// as a date-time.
TDateTime DocumentDate(const inifiles::TMemIniFile& store, TDateTime now) {
  return ReadDateTimeByPosition(TrimControls(store.ReadString("Comprobante", "Fecha", ""))).value_or(now);
}

// The columns a stamped row takes from its INI text, beside the stamp.
void SetDocumentColumns(dac::TDataSet& row, const inifiles::TMemIniFile& store, TDateTime now) {
  const std::string folio = store.ReadString("Comprobante", "Folio", "");
  SetText(row, "XML_Version", store.ReadString("Comprobante", "Version", ""));
  SetText(row, "Serie", RemoveChars(store.ReadString("Comprobante", "Serie", ""), CharSetOf(" -/\\|")));
  row.FieldByName("Number").SetAsInteger(ParseWholeNumber<long long>(folio).value_or(0));
  SetText(row, "Folio", folio);
  row.FieldByName("DateTime").SetAsDateTime(DocumentDate(store, now));
  row.FieldByName("DateTime_Insert_Record").SetAsDateTime(now);
  SetText(row, "Currency_Id", store.ReadString("Comprobante", "Moneda", ""));
  row.FieldByName("Currency_Exchange").SetAsFloat(NumberOrZero(store.ReadString("Comprobante", "TipoCambio", "")));
  row.FieldByName("Total_Amount").SetAsCurrency(AmountOrZero(store.ReadString("Comprobante", "Total", "")));
  row.FieldByName("SubTotal").SetAsCurrency(AmountOrZero(store.ReadString("Comprobante", "SubTotal", "")));
  SetText(row, "Sender_TaxId", store.ReadString("Emisor", "RFC", ""));
  SetText(row, "Sender_Name", store.ReadString("Emisor", "Nombre", ""));
  SetText(row, "Receptor_TaxId", store.ReadString("Receptor", "RFC", ""));
  SetText(row, "Receptor_Name", store.ReadString("Receptor", "Nombre", ""));
}

// The notes of a row whose source status and tax detail are written again:
// the failures of the earlier attempts go, the rest of what the row says
// stays.
constexpr char kSourceStatusStep[] = "UpdateSourceStatus";
constexpr char kTaxesStep[] = "CFDIs_Update_Taxes_33";
std::string WithoutSourceStatusNotes(const std::string& info) {
  std::string kept;
  size_t at = 0;
  while (at <= info.size()) {
    size_t end = info.find(kCrLf, at);
    if (end == std::string::npos) end = info.size();
    const std::string line = info.substr(at, end - at);
    if (!line.starts_with(std::string(kSourceStatusStep) + ": ") && !line.starts_with(std::string(kTaxesStep) + ": ") &&
        !line.empty())
      kept += (kept.empty() ? "" : kCrLf) + line;
    at = end + 2;
  }
  return kept;
}

}  // namespace

TProcessCfdiEmission::TProcessCfdiEmission()
    : Send(&cfdi::emision::StampSealedCfdi33), row_(std::make_unique<dac::TUniQuery>()) {}

TProcessCfdiEmission::~TProcessCfdiEmission() = default;

// The row as the process last posted it. The steps of one row work on the
// same dataset: every change to the row goes through it, so what it holds is
// what the table holds (the writes that could find the row changed by someone
// else are conditional, and a row found changed is read again).
dac::TUniQuery& TProcessCfdiEmission::Row(const std::string& id, bool fresh) {
  dac::TUniQuery& q = *row_;
  // A post that failed leaves its edit buffer: the table did not take it.
  if (q.State() != dac::TDataSetState::Browse) fresh = true;
  if (fresh || !q.Active() || q.IsEmpty() || q.FieldByName("Id").AsString() != id) {
    if (q.State() == dac::TDataSetState::Edit || q.State() == dac::TDataSetState::Insert) q.Cancel();
    q.Close();
    TStatements(*FKVXUserSession, kRef, TAnswerForm::Plain).Select(q, kSelectRow + SQLLiteral(id));
  }
  return q;
}

// ---------------------------------------------------------------- the queue

std::string TProcessCfdiEmission::Execute_Bulk() {
  TKVXUserSession& s = *FKVXUserSession;
  companies_.clear();
  entity_pac_.reset();
  from_email_.reset();
  // Stamps an earlier run could not store come first: their rows wait in
  // flight for them. Then what an earlier run left due after its stamps.
  StoreRecoveredStamps();
  DeliverDue();
  const TDateTime now = s.Now();
  std::vector<std::string> ids;
  {
    dac::TUniQuery q;
    // Rows waiting for a retry are left in the database, so they take no
    // place among the 500 of this run.
    TStatements(s, kRef, TAnswerForm::Plain)
        .Select(q, "SELECT [Id], [Next_Retry] FROM *database*.[electronic_invoice] WHERE ([Status] IN (" +
                       SQLLiteral(TElectronicInvoiceStatus::Queued) + "," +
                       SQLLiteral(TElectronicInvoiceStatus::QueuedAlternate) + "," +
                       SQLLiteral(TElectronicInvoiceStatus::Stamping) +
                       ")) AND ([Type_Code] IN ('ECfdi33In','ECfdi33Eg','ECfdi33Tr','ECfdi33No','ECfdi33Pa')) AND "
                       "([Next_Retry] IS NULL OR [Next_Retry] <= " +
                       SQLDateTimeLiteral(now) + ") LIMIT 500");
    for (q.First(); !q.Eof(); q.Next()) {
      const dac::TField& next = q.FieldByName("Next_Retry");
      if (!next.IsNull() && next.AsDateTime() > now) continue;
      ids.push_back(q.FieldByName("Id").AsString());
    }
  }
  for (const std::string& id : ids) Execute(id);
  return "OK";
}

std::string TProcessCfdiEmission::Execute(const std::string& id) {
  notes_.clear();
  status_ = 0;
  due_ = TDeliveryDue::None;
  addenda_owed_ = false;
  previous_info_.clear();
  // Held from before its claim to the end of its follow-ups: another run
  // finds the stamp stored here owing its delivery and must leave it.
  const TDocumentHold hold(*FKVXUserSession, kQueueTable, id);
  if (!hold.Held()) return "OK";
  if (ExecuteCreateCfdi(id)) FollowUps(id);
  row_->Close();
  return "OK";
}

// The steps after the outcome is stored; none of them ends the run but a
// lost link. A stored stamp owes them (due_): the delivery's end is written
// at once, with its failure when it failed, so that a run that ends after it
// never delivers the document again; the source status is written in one
// unit of work with the mark that leaves only the tax detail owed, so that
// no later run writes it again; the rest is written off with the row's
// notes. A step that could not be written (the database failed it) stays
// owed to the next run, alone: the mark names what is left (a refusal owes
// its source status too). A document whose addenda the database did not
// take is not delivered without them: its delivery stays owed. A resumed
// row's alert went with its first run.
void TProcessCfdiEmission::FollowUps(const std::string& id, bool resumed) {
  if (addenda_owed_) {
    WriteNotes(id);
    return;
  }
  const bool owed = due_ != TDeliveryDue::None;
  const bool delivered =
      due_ == TDeliveryDue::AfterDelivery || due_ == TDeliveryDue::SourceStatus || due_ == TDeliveryDue::TaxDetail;
  const bool source_due = due_ != TDeliveryDue::TaxDetail;
  const bool taxes_due = due_ != TDeliveryDue::SourceStatus && IsStamped(status_);
  if (!resumed) RunStep("SendErrorAlert", id, [&] { SendErrorAlert(id); });
  if (!delivered) {
    std::string delivery_error;
    if (!RunStep("DeliverCfdi", id, [&] { DeliverCfdi(id); })) {
      // The document is stamped but did not reach its outbox or its
      // recipients: someone has to know.
      delivery_error = notes_.back();
      RunStep("SendErrorAlert", id, [&] { SendDeliveryAlert(id, delivery_error); });
    }
    if (owed) WriteNotes(id, TDeliveryDue::AfterDelivery);
  }
  bool source_owed = false;
  if (source_due) {
    source_owed = !RunStep(kSourceStatusStep, id, [&] {
      TUnitOfWork work(*FKVXUserSession, "cfdi_source_status");
      UpdateSourceStatus(id);
      const TDeliveryDue left = taxes_due ? TDeliveryDue::TaxDetail : TDeliveryDue::None;
      if (owed)
        TStatements(*FKVXUserSession, kRef, TAnswerForm::Plain)
            .Execute(SQLUpdateStatement("electronic_invoice", {{"Delivery_Due", SQLLiteral(left)}},
                                        "[Id]=" + SQLLiteral(id)));
      work.Commit();
      if (owed) due_ = left;
    });
  }
  bool taxes_owed = false;
  if (taxes_due) {
    RunStep(kTaxesStep, id, [&] {
      auto& fn = EmissionSteps().CFDIs_Update_Taxes_33;
      if (!fn) {
        Note("TProcessCFDIs.CFDIs_Update_Taxes_33 no disponible: sin detalle de impuestos");
        return;
      }
      try {
        fn(*FKVXUserSession, id);
      } catch (const EStatementFailed&) {
        taxes_owed = true;
        throw;
      } catch (const dac::EDatabaseError&) {
        taxes_owed = true;
        throw;
      }
    });
  }
  if (!owed) {
    WriteNotes(id);
    return;
  }
  TDeliveryDue left = TDeliveryDue::None;
  if (source_owed && taxes_owed)
    left = TDeliveryDue::AfterDelivery;
  else if (source_owed)
    left = TDeliveryDue::SourceStatus;
  else if (taxes_owed)
    left = TDeliveryDue::TaxDetail;
  WriteNotes(id, left);
}

bool TProcessCfdiEmission::RunStep(const char* name, const std::string& id, const std::function<void()>& step) {
  try {
    step();
    return true;
  } catch (const dac::EDBConnectionError&) {
    // No step is done without the link, and no note of it could be written:
    // the run ends, and the row's mark leaves what it still owes to the
    // next run.
    throw;
  } catch (const std::exception& e) {
    std::string text = std::string(name) + ": Error: " +
                       Scrub(e.what(), {last_secret_user_, last_secret_password_, last_secret_key_}, last_secret_user_,
                             last_secret_password_);
    Note(text);
    eventlog::Write(eventlog::TLogLevel::Error, std::string(kRef) + " " + id + " " + text);
    return false;
  }
}

void TProcessCfdiEmission::Note(std::string text) { notes_.push_back(std::move(text)); }

void TProcessCfdiEmission::WriteNotes(const std::string& id, std::optional<TDeliveryDue> due) {
  std::string text;
  for (const std::string& n : notes_) text += (text.empty() ? "" : kCrLf) + n;
  // The column holds 65,535 bytes: a longer text would make the statement
  // fail and end the run over a note.
  text = Utf8LeftBytes(text, kInfoBytes);
  if (!due && text == previous_info_) return;
  TSQLColumns set = {{"Last_Status_Info", SQLLiteral(text)}};
  if (due) set.push_back({"Delivery_Due", SQLLiteral(*due)});
  TStatements(*FKVXUserSession, kRef, TAnswerForm::Plain)
      .Execute(SQLUpdateStatement("electronic_invoice", set, "[Id]=" + SQLLiteral(id)));
  previous_info_ = text;
  if (due) due_ = *due;
}

// ------------------------------------------------------- the stamping attempt

const TProcessCfdiEmission::TCompanyData& TProcessCfdiEmission::Company(const std::string& company) {
  if (auto it = companies_.find(company); it != companies_.end()) return it->second;
  TKVXUserSession& s = *FKVXUserSession;
  TCompanyData d;
  {
    dac::TUniQuery q;
    TStatements(s, kRef, TAnswerForm::Plain)
        .Select(q,
                "SELECT * FROM *database*.[certificates] WHERE [Id]=(SELECT [Certificate_Id] FROM "
                "*database*.[legal_entities] WHERE [Id]=" +
                    SQLLiteral(company) + ")");
    if (!q.IsEmpty()) {
      // A Null date reads as day 0.
      auto date_of = [&](const char* f) { return q.FieldByName(f).AsDateTime(); };
      d.has_certificate = true;
      d.valid_from = date_of("ValidFrom");
      d.valid_to = date_of("ValidTo");
      d.key_xml_base64 = DecryptText(Text(q, "Private_XML_Base64"), kCertificateKeyIndex);
      d.certificate_base64 = Text(q, "Public_Base64");
      d.certificate_number = Text(q, "Number");
    }
  }
  {
    dac::TUniQuery q;
    TStatements(s, kRef, TAnswerForm::Plain)
        .Select(q,
                "SELECT [Sat_Pac_Cfdi],[PAC_User],[PAC_Password],[Config_File], [Id] FROM "
                "*database*.[legal_entities] WHERE [Id]=" +
                    SQLLiteral(company));
    if (!q.IsEmpty()) {
      d.pac = Text(q, "Sat_Pac_Cfdi");
      d.user = TrimControls(Text(q, "PAC_User"));
      d.password = TrimControls(Text(q, "PAC_Password"));
      d.config = Text(q, "Config_File");
    }
  }
  return companies_.emplace(company, std::move(d)).first->second;
}

// The company's certificate and key, read once per run: every document of
// the company is sealed with them.
const cfdi::sellado::TSealingKey* TProcessCfdiEmission::SealingKey(const std::string& company) {
  Company(company);
  TCompanyData& d = companies_.at(company);
  if (!d.has_certificate) return nullptr;
  if (!d.key) d.key = std::make_shared<cfdi::sellado::TSealingKey>(d.certificate_base64, d.key_xml_base64);
  return d.key.get();
}

const std::string& TProcessCfdiEmission::FromEMail() {
  if (!from_email_) from_email_ = server_ini::ReadFromEMail(ServerIniFile(*FKVXUserSession));
  return *from_email_;
}

const std::string& TProcessCfdiEmission::EntityPac() {
  if (!entity_pac_) {
    dac::TUniQuery q;
    TStatements(*FKVXUserSession, kRef, TAnswerForm::Plain)
        .Select(q,
                "SELECT [Sat_Pac_Cfdi], [Id] FROM *globaldatabase*.[entities] WHERE "
                "[Id]= (SELECT [Id] FROM *database*.[database_config])");
    entity_pac_ = q.IsEmpty() ? std::string() : Text(q, "Sat_Pac_Cfdi");
  }
  return *entity_pac_;
}

// The stamping attempt of one row. A row found queued is prepared, built and
// sealed, then claimed: one conditional statement moves it to Stamping with
// the sealed document, exactly as it will be sent, and the provider key. A
// row found in flight is never built again: its stored document is sent
// again as it stands (a provider that stamped it answers with that stamp).
// The answer is stored under the same condition (the row still in the state
// the process left it in), then the debug record is sent. Answers whether the
// row was worked (its follow-up steps are due): false for a row that is gone,
// not due any more, or taken by another worker.
bool TProcessCfdiEmission::ExecuteCreateCfdi(const std::string& id) {
  TKVXUserSession& s = *FKVXUserSession;
  dac::TUniQuery& row = Row(id, true);
  if (row.IsEmpty()) return false;
  // Read again: a row cancelled, re-queued or put off since the queue was
  // read is not worked now.
  if (!IsDue(row, s.Now())) return false;
  const std::string company = Text(row, "Company");
  previous_info_ = Text(row, "Last_Status_Info");
  const bool in_flight = row.FieldByName("Status").AsInteger() == StatusValue(TElectronicInvoiceStatus::Stamping);

  TSolicitudCrearCfdi request;
  TPACRespuestaTimbrado answer;
  std::string ini = Text(row, "Source_Text");
  bool ready = false;  // a sealed document to send
  std::string condition;
  // What the row held before the claim's lease: a stamped row keeps it.
  const dac::TField& next_retry = row.FieldByName("Next_Retry");
  next_retry_before_ = next_retry.IsNull() ? std::optional<TDateTime>() : next_retry.AsDateTime();
  if (in_flight) {
    const TCompanyData& data = Company(company);
    request.IniText = ReplaceAll(ini, kIniLineBreakMark, " ");
    request.CfdiXml = Text(row, "XML");
    request.Pac = Text(row, "Sat_Pac_Cfdi");
    request.User = data.user;
    request.Password = data.password;
    request.ConfigDirectory = ConfigDirectory(s);
    last_secret_user_ = data.user;
    last_secret_password_ = data.password;
    last_secret_key_ = data.key_xml_base64;
    // The claim of a document in flight: its lease, taken while it is due.
    if (!ReclaimInFlight(row, s.Now())) return false;
    ready = true;
    condition = InFlight();
  } else {
    const TDateTime now = s.Now();
    // An error while preparing, building or sealing the document is the
    // document's refusal; only the database's failures end the run.
    try {
      ini = PrepareIni(row, company);
    } catch (const dac::EDatabaseError&) {
      throw;
    } catch (const std::exception& e) {
      StopDocument(answer, e.what());
    }
    inifiles::TMemIniFile store;
    store.SetText(ini);
    // A Fecha that does not read as a date-time is checked as of now.
    const int decimals = BuildRequest(company, ini, DocumentDate(store, now), request, answer);
    if (answer.Codigo.empty()) {
      try {
        ready = cfdi::emision::BuildAndSealCfdi33(request, decimals, answer, SealingKey(company));
      } catch (const dac::EDatabaseError&) {
        throw;
      } catch (const std::exception& e) {
        StopDocument(answer, e.what());
      }
    }
    condition = QueuedAndDue(now);
    if (ready) {
      // The claim: the row is this worker's, and the bytes that go to the
      // provider are stored, before anything is sent.
      const bool ini_changed = ini != Text(row, "Source_Text");
      if (!ClaimForStamping(row, request.CfdiXml, request.Pac, now, condition, [&](dac::TDataSet& r) {
            if (ini_changed) r.FieldByName("Source_Text").SetAsString(ini);
          }))
        return false;
      condition = InFlight();
    }
  }

  if (ready) Send(request, answer);
  BlotOutAccount(Company(company), request, answer);

  inifiles::TMemIniFile store;
  store.SetText(ini);
  const TDateTime now = s.Now();
  bool worked;
  if (answer.TieneTimbre)
    worked = StoreStamp(row, id, store, ini, request, answer, now);
  else
    worked = StoreRefusal(row, condition, request, answer, ini, now);
  if (worked || ready) SendDebugRecord(id, request, answer);
  return worked;
}

// The client hooks (the first list that names this entity) and the INI
// fixes the entity's parameters switch on. The text goes back into the row
// with the outcome of the attempt (or with the claim).
std::string TProcessCfdiEmission::PrepareIni(dac::TDataSet& row, const std::string& company) {
  TKVXUserSession& s = *FKVXUserSession;
  auto& steps = EmissionSteps();
  std::string ini = Text(row, "Source_Text");

  const std::string entity = s.EntityId();
  if (InList(SplitList(s.ParametersGlobalReadAsIs(kSection, "DrovaneEntities", "")), entity)) {
    if (steps.DrovaneActualizaIn1)
      ini = steps.DrovaneActualizaIn1(s, company, ini);
    else
      Note("Taddon_drovane_reachcore.ActualizaIn1 no disponible: INI sin cambios");
  } else if (InList(SplitList(s.ParametersGlobalReadAsIs(kSection, "TrenmorEntities", "")), entity)) {
    if (steps.TrenmorIn1Execute)
      ini = steps.TrenmorIn1Execute(s, company, ini);
    else
      Note("Taddon_Trenmor_In1.Execute no disponible: INI sin cambios");
  }

  if (s.ParametersDatabaseRead(kSection, "FixPaymentSupplementLabels", "false") == "true") {
    if (steps.FixPaymentSupplementLabels)
      ini = steps.FixPaymentSupplementLabels(ini);
    else
      Note("FixPaymentSupplementLabels no disponible: INI sin cambios");
  }
  if (s.ParametersDatabaseRead(kSection, "Testing", "false") == "true") ini = ApplyTestingValues(ini, s.Now());
  if (s.ParametersDatabaseRead(kSection, "FixTaxDecimals", "false") == "true") ini = FixTaxDecimals(ini);
  return ini;
}

// The request for the company's certificate and provider account; a missing
// certificate, or one not valid on the document's date, is answered at once
// ("999") and nothing is sent. Answers the decimals of the unit values.
int TProcessCfdiEmission::BuildRequest(const std::string& company, const std::string& ini,
                                       TDateTime document_date, TSolicitudCrearCfdi& request,
                                       TPACRespuestaTimbrado& answer) {
  TKVXUserSession& s = *FKVXUserSession;
  const TCompanyData& data = Company(company);
  if (!answer.Codigo.empty()) {
    // Stopped already (the INI text could not be prepared).
  } else if (!data.has_certificate) {
    answer.Codigo = "999";
    answer.Mensaje = kNoCertificate;
  } else if (data.valid_from > document_date || data.valid_to < document_date) {
    answer.Codigo = "999";
    answer.Mensaje = kCertificateValidity;
  }

  s.ParametersEntitySet(data.config);
  int decimals = 2;
  const std::string decimals_detail = s.ParametersEntityRead("PurchasesSales", "DecimalsDetail", "2");
  if (auto d = ParseWholeNumber<long long>(TrimControls(decimals_detail))) {
    decimals = static_cast<int>(*d);
  }

  request.IniText = ReplaceAll(ini, kIniLineBreakMark, " ");
  if (data.has_certificate) {
    request.LlavePrivadaXml = data.key_xml_base64;
    request.CertificadoPublico = data.certificate_base64;
    request.CertificadoPublicoNumero = data.certificate_number;
  }
  // The provider: the entity's key, unless the company names its own.
  request.Pac = EntityPac();
  request.User = data.user;
  request.Password = data.password;
  request.ConfigDirectory = ConfigDirectory(s);
  if (!data.pac.empty() && data.pac != "Default") request.Pac = data.pac;
  last_secret_user_ = data.user;
  last_secret_password_ = data.password;
  last_secret_key_ = request.LlavePrivadaXml;
  return decimals;
}

// Nothing of the account or the key goes further than the stamping attempt.
// (Secrets too short to blot out literally follow the masking's one rule,
// cfdi::pac::IsLiteralSecret, here as in the later steps' error texts.)
void TProcessCfdiEmission::BlotOutAccount(const TCompanyData& data, const TSolicitudCrearCfdi& request,
                                          TPACRespuestaTimbrado& answer) {
  // The request carries the company's own key (BuildRequest), or none.
  const std::string& key = request.LlavePrivadaXml.empty() ? data.key_xml_base64 : request.LlavePrivadaXml;
  std::shared_ptr<const cfdi::pac::TSecretMask> mask = data.mask;
  if (!mask || key != data.key_xml_base64) {
    mask = std::make_shared<const cfdi::pac::TSecretMask>(
        std::vector<std::string>{data.password, data.user, key, Base64ToString(key)}, data.user, data.password);
    if (key == data.key_xml_base64) data.mask = mask;
  }
  for (std::string* t : {&answer.PACRequest, &answer.PACResponse, &answer.PACUrl, &answer.Mensaje})
    *t = mask->Mask(*t);
}

// The stamp, stored in one statement while the row is still in flight: from
// here on the document is stamped whatever happens to the steps after it.
// Then the addenda. A post that fails is followed by the three columns that
// make the row stamped (status, UUID, XML) alone, marked as owing the rest
// of its columns (Delivery_Due Fields) and with the lease ended: the next
// run writes them from the row's INI text, then delivers (DeliverDue); a
// document is never delivered without them. When those three fail too, the
// stamp goes to a recovery file that the next run stores first, and the run
// ends. Answers whether the row's follow-up steps are due now (false:
// another worker stored the same stamp first, and its steps are that
// worker's; or the stamp went in alone and they wait for the next run).
bool TProcessCfdiEmission::StoreStamp(dac::TUniQuery& row, const std::string& id, const inifiles::TMemIniFile& store,
                                      const std::string& ini, const TSolicitudCrearCfdi& request,
                                      const TPACRespuestaTimbrado& answer, TDateTime now) {
  const std::string xml = NoCrLf(answer.CfdiXml);
  const std::string uuid = cfdi::CfdiUuidOf(xml);
  // A source may ask for the alternate stamped status by its number.
  const bool alternate = TrimControls(store.ReadString("Extras", "AfterCreateStatus", "")) ==
                         std::to_string(StatusValue(TElectronicInvoiceStatus::StampedAlternate));
  const int64_t status =
      StatusValue(alternate ? TElectronicInvoiceStatus::StampedAlternate : TElectronicInvoiceStatus::Stamped);
  row.Edit();
  row.FieldByName("Status").SetAsInteger(status);
  row.FieldByName("XML").SetAsString(xml);
  SetDocumentColumns(row, store, now);
  SetText(row, "UUID", uuid);
  SetText(row, "Sat_Pac_Cfdi", request.Pac);
  // What the stamp owes goes in with it.
  row.FieldByName("Delivery_Due").SetAsInteger(StatusValue(TDeliveryDue::Delivery));
  // The claim's lease ends: the row keeps the Next_Retry it had.
  if (next_retry_before_)
    row.FieldByName("Next_Retry").SetAsDateTime(*next_retry_before_);
  else
    row.FieldByName("Next_Retry").Clear();
  status_ = status;

  auto stored = [&] {
    eventlog::Write(eventlog::TLogLevel::Info,
                    std::string(kRef) + " " + id + ": stamped by " + request.Pac + ", UUID " + uuid);
  };
  const emission::TStampStore outcome = emission::StoreStampInOrder(
      *FKVXUserSession, kCfdiEmission, kRef, id, status, uuid, xml, [&] { return row.PostIf(InFlight()); },
      [&]() -> std::optional<std::string> {
        dac::TDataSet& now_row = Row(id, true);
        if (now_row.IsEmpty()) return std::nullopt;
        return Text(now_row, "UUID");
      },
      {{"Status", SQLLiteral(status)},
       {"UUID", SQLLiteral(uuid)},
       {"XML", SQLLiteral(xml)},
       {"Delivery_Due", SQLLiteral(TDeliveryDue::Fields)},
       {"Next_Retry", next_retry_before_ ? SQLDateTimeLiteral(*next_retry_before_) : std::string("NULL")}},
      "[Id]=" + SQLLiteral(id));
  if (outcome.how == emission::TStampStored::ByAnotherWorker) {
    status_ = 0;
    return false;
  }
  stored();
  if (outcome.how == emission::TStampStored::Posted) {
    due_ = TDeliveryDue::Delivery;
    AddAddenda(id, xml, ini);
    return true;
  }
  // The failed post left its edit; the row's reason is in Last_Status_Info.
  if (row.State() != dac::TDataSetState::Browse) row.Cancel();
  status_ = 0;
  return false;
}

// The stamped document with the addenda its INI text asks for, into
// XML_Addenda; a failure is a note of the row. When the database failed
// the write, the delivery waits for the next run (addenda_owed_), which
// makes the addenda again and delivers.
void TProcessCfdiEmission::AddAddenda(const std::string& id, const std::string& xml, const std::string& ini) {
  RunStep("AddendasFromIni", id, [&] {
    auto& steps = EmissionSteps();
    if (!steps.AddendasFromIni) {
      Note("AddendasFromIni no disponible: sin addenda");
      return;
    }
    std::string with_addenda = steps.AddendasFromIni(*FKVXUserSession, xml, ini);
    try {
      dac::TDataSet& q = Row(id);
      q.Edit();
      q.FieldByName("XML_Addenda").SetAsString(with_addenda);
      q.Post();
    } catch (const EStatementFailed&) {
      addenda_owed_ = true;
      throw;
    } catch (const dac::EDatabaseError&) {
      addenda_owed_ = true;
      throw;
    }
  });
}

// The rows an earlier run left owing (Delivery_Due): it ended after their
// outcome was stored and before the steps it owes were done, or a step the
// database failed left them owed. Each gets what it still owes, once, under
// its hold (ResumeOwed).
void TProcessCfdiEmission::DeliverDue() {
  TKVXUserSession& s = *FKVXUserSession;
  std::vector<std::string> ids;
  {
    dac::TUniQuery q;
    TStatements(s, kRef, TAnswerForm::Plain)
        .Select(q, "SELECT [Id] FROM *database*.[electronic_invoice] WHERE (([Delivery_Due] IN (" +
                       SQLLiteral(TDeliveryDue::Fields) + "," + SQLLiteral(TDeliveryDue::Delivery) + "," +
                       SQLLiteral(TDeliveryDue::AfterDelivery) + "," + SQLLiteral(TDeliveryDue::SourceStatus) + "," +
                       SQLLiteral(TDeliveryDue::TaxDetail) + ") AND [Status] IN (" +
                       SQLLiteral(TElectronicInvoiceStatus::Stamped) + "," +
                       SQLLiteral(TElectronicInvoiceStatus::StampedAlternate) + ")) OR ([Delivery_Due] IN (" +
                       SQLLiteral(TDeliveryDue::AfterDelivery) + "," + SQLLiteral(TDeliveryDue::SourceStatus) +
                       ") AND [Status]=" + SQLLiteral(TElectronicInvoiceStatus::Refused) +
                       // A retention document's delivery is the retention emission's.
                       ")) AND ([Type_Code] IS NULL OR [Type_Code]<>'ECfdiRet') LIMIT 500");
    for (q.First(); !q.Eof(); q.Next()) ids.push_back(q.FieldByName("Id").AsString());
  }
  for (const std::string& id : ids) {
    // A run still working the document (it stored the stamp and is
    // delivering it) holds it; the row is read again once held.
    const TDocumentHold hold(s, kQueueTable, id);
    if (!hold.Held()) continue;
    ResumeOwed(id, "");
  }
}

// What row `id` still owes, as it stands now, under the caller's hold: a
// stamp stored alone gets its document's columns first (one statement that
// also moves the mark on to the delivery), noted with `why` or with the
// reason the row holds; a delivery starts again from its addenda (when the
// row has none) and is noted as resumed; the source status and the tax
// detail, both or whichever of them the mark still names, keep the row's
// notes, less the failures of earlier attempts at them.
void TProcessCfdiEmission::ResumeOwed(const std::string& id, const std::string& why) {
  notes_.clear();
  addenda_owed_ = false;
  dac::TUniQuery& row = Row(id, true);
  if (row.IsEmpty() || row.FieldByName("Status").IsNull() || row.FieldByName("Delivery_Due").IsNull()) return;
  status_ = row.FieldByName("Status").AsInteger();
  const int64_t due = row.FieldByName("Delivery_Due").AsInteger();
  auto is = [&](TDeliveryDue d) { return due == StatusValue(d); };
  // A refusal owes its source status alone.
  const bool owes = status_ == StatusValue(TElectronicInvoiceStatus::Refused)
                        ? is(TDeliveryDue::AfterDelivery) || is(TDeliveryDue::SourceStatus)
                        : IsStamped(status_) && (is(TDeliveryDue::Fields) || is(TDeliveryDue::Delivery) ||
                                                 is(TDeliveryDue::AfterDelivery) || is(TDeliveryDue::SourceStatus) ||
                                                 is(TDeliveryDue::TaxDetail));
  if (!owes) return;
  previous_info_ = Text(row, "Last_Status_Info");
  if (is(TDeliveryDue::Fields)) {
    inifiles::TMemIniFile store;
    store.SetText(Text(row, "Source_Text"));
    row.Edit();
    SetDocumentColumns(row, store, FKVXUserSession->Now());
    row.FieldByName("Delivery_Due").SetAsInteger(StatusValue(TDeliveryDue::Delivery));
    if (!row.PostIf("`Delivery_Due` = " + SQLLiteral(TDeliveryDue::Fields))) return;
    eventlog::Write(eventlog::TLogLevel::Info, std::string(kRef) + " " + id + ": document columns written");
    if (const std::string& reason = why.empty() ? previous_info_ : why; !reason.empty()) Note(reason);
    Note("Datos del comprobante completados en una ejecución posterior al timbre");
    due_ = TDeliveryDue::Delivery;
    if (Text(row, "XML_Addenda").empty()) AddAddenda(id, Text(row, "XML"), Text(row, "Source_Text"));
  } else if (is(TDeliveryDue::Delivery)) {
    due_ = TDeliveryDue::Delivery;
    eventlog::Write(eventlog::TLogLevel::Info, std::string(kRef) + " " + id + ": delivery resumed");
    Note(why.empty() ? "Entrega reanudada: la ejecución que guardó el timbre terminó antes de entregarlo" : why);
    if (Text(row, "XML_Addenda").empty()) AddAddenda(id, Text(row, "XML"), Text(row, "Source_Text"));
  } else {
    due_ = static_cast<TDeliveryDue>(due);
    const std::string kept = WithoutSourceStatusNotes(previous_info_);
    if (!kept.empty()) Note(kept);
  }
  FollowUps(id, true);
  row_->Close();
}

// No stamp: the row takes its refusal (status 9 and the reason) or, for a
// connection failure, waits in flight for its retry with the same document;
// written under `condition`, the state the process found or left it in.
// Answers whether it was written.
bool TProcessCfdiEmission::StoreRefusal(dac::TUniQuery& row, const std::string& condition,
                                        const TSolicitudCrearCfdi& request, const TPACRespuestaTimbrado& answer,
                                        const std::string& ini, TDateTime now) {
  const bool ini_changed = ini != Text(row, "Source_Text");
  row.Edit();
  if (ini_changed) row.FieldByName("Source_Text").SetAsString(ini);
  if (answer.PuedeReintentar) {
    // The provider may have stamped what it was sent before the connection
    // failed: the retry sends the same document, never a new one.
    SetConnectionRetry(row, now);
    row.FieldByName("Last_Status").SetAsString(kWaiting);
    Note(Utf8LeftBytes("Reintento: " + answer.Codigo + " " + answer.Mensaje, kRetryNoteBytes));
  } else {
    // A document that did not load carries its reason in the message; an
    // answer without one still says what happened.
    std::string reason = answer.Mensaje;
    if (answer.Codigo.empty() && reason.empty()) reason = kNotLoaded;
    row.FieldByName("Status").SetAsInteger(StatusValue(TElectronicInvoiceStatus::Refused));
    row.FieldByName("Last_Status").SetAsString(reason);
    row.FieldByName("Retries").SetAsInteger(0);
    row.FieldByName("Next_Retry").Clear();
    row.FieldByName("XML").SetAsString(FailureReport(request, answer, now));
    row.FieldByName("DateTime").SetAsDateTime(now);
    // The source's status goes with the refusal: owed until it is written.
    row.FieldByName("Delivery_Due").SetAsInteger(StatusValue(TDeliveryDue::AfterDelivery));
  }
  status_ = row.FieldByName("Status").AsInteger();
  if (row.PostIf(condition)) {
    if (!answer.PuedeReintentar) due_ = TDeliveryDue::AfterDelivery;
    return true;
  }
  status_ = 0;
  return false;
}

// The debug record of the attempt, through the front end; its answer is not
// read.
void TProcessCfdiEmission::SendDebugRecord(const std::string& id, const TSolicitudCrearCfdi& request,
                                           const TPACRespuestaTimbrado& answer) {
  TKVXUserSession& s = *FKVXUserSession;
  RunStep("ServiceDebug/Log", id, [&] {
    std::string notes = std::string("  PAC_URL:") + answer.PACUrl + kCrLf + kCrLf + "  PAC_REQUEST:" +
                        answer.PACRequest + kCrLf + kCrLf + "  PAC_RESPONSE:" + answer.PACResponse + kCrLf +
                        kCrLf + "  XML:" + answer.CfdiXml + kCrLf + kCrLf + "  INI:" + request.IniText + kCrLf +
                        kCrLf + "  Mensaje:" + answer.Mensaje;
    s.RestClient().ServiceDebugLog(s.EntityId(), "TProcessCfdiEmission.ExecuteCreateCfdi", notes, true);
  });
}

// ------------------------------------------------ stamps kept for recovery

// Stamps no statement could store: process/emission/KVX.StampRecovery.h.
void TProcessCfdiEmission::WriteRecoveryFile(const std::string& id, int64_t status, const std::string& uuid,
                                             const std::string& xml) {
  emission::WriteRecoveryFile(*FKVXUserSession, kCfdiEmission, kRef, id, status, uuid, xml);
}

// Each recovery file of this entity's CFDI emission: its stamp goes into its
// row, owing the row's other columns, which are written at once before the
// row's follow-up steps run as for a stamp stored by this run.
void TProcessCfdiEmission::StoreRecoveredStamps() {
  emission::StoreRecoveredStamps(
      *FKVXUserSession, kCfdiEmission, kRef, {{"Delivery_Due", SQLLiteral(TDeliveryDue::Fields)}},
      [&](const std::string& id, int64_t, const std::string& file) {
        // Stored just now: another run may have found it owing its columns
        // and completed and delivered it already, or be doing so.
        const TDocumentHold hold(*FKVXUserSession, kQueueTable, id);
        if (!hold.Held()) return;
        ResumeOwed(id, "Timbre recuperado de " + file + ": el registro no tenía sus datos del comprobante");
      });
}

// -------------------------------------------------------- follow-up steps

namespace {

// An alert about one row to the address of Email_Error_Alert: the headline,
// the entity, both parties, the document, and the detail.
TKVXEmailSendParams AlertMail(TKVXUserSession& s, dac::TDataSet& row, const std::string& from, const std::string& to,
                              const std::string& headline, const std::string& uuid_line, const std::string& detail) {
  const std::string serie = Text(row, "Serie");
  const std::string number =
      std::to_string(fields::Whole(row, "Number"));
  TKVXEmailSendParams mail;
  mail.Send_From_email = from;
  mail.Send_To_email = to;
  mail.Send_Subject = "ALERTA: CFDI Factura: " + serie + "-" + number + " Id Único: " + Text(row, "Unique_Id");
  mail.Send_Body = headline + kCrLf + kCrLf + "Entidad Id: " + s.EntityId() + kCrLf + "Entidad BD: " +
                   s.EntityDatabase() + kCrLf + "Emisor: " + Text(row, "Sender_Name") + kCrLf + "Receptor: " +
                   Text(row, "Receptor_Name") + kCrLf + "Comprobante: " + serie + number + kCrLf + uuid_line +
                   "Id Único: " + Text(row, "Unique_Id") + kCrLf + kCrLf + "Detalle: " + detail + kCrLf;
  return mail;
}

}  // namespace

void TProcessCfdiEmission::SendErrorAlert(const std::string& id) {
  TKVXUserSession& s = *FKVXUserSession;
  if (status_ != StatusValue(TElectronicInvoiceStatus::Refused)) return;
  const std::string to = s.ParametersDatabaseRead(kSection, "Email_Error_Alert", "");
  if (to.empty()) return;
  dac::TDataSet& row = Row(id);
  if (row.IsEmpty() || row.FieldByName("Status").IsNull() ||
      row.FieldByName("Status").AsInteger() != StatusValue(TElectronicInvoiceStatus::Refused))
    return;
  const TKVXEmailSendParams mail =
      AlertMail(s, row, FromEMail(), to, "ERROR al generar CFDI Factura", "",
                std::string("< Verifique las etiquetas **¡ERROR!** > ") + kCrLf + kCrLf + Text(row, "XML"));
  s.RestClient().ServiceEmailSendMail(EmailSendParamsToJSON(mail, ""));
}

void TProcessCfdiEmission::SendDeliveryAlert(const std::string& id, const std::string& reason) {
  TKVXUserSession& s = *FKVXUserSession;
  const std::string to = s.ParametersDatabaseRead(kSection, "Email_Error_Alert", "");
  if (to.empty()) return;
  dac::TDataSet& row = Row(id);
  if (row.IsEmpty()) return;
  const TKVXEmailSendParams mail = AlertMail(s, row, FromEMail(), to, "ERROR al entregar CFDI Factura timbrado",
                                             "UUID: " + Text(row, "UUID") + kCrLf, reason);
  s.RestClient().ServiceEmailSendMail(EmailSendParamsToJSON(mail, ""));
}

std::string TProcessCfdiEmission::DeliverCfdi(const std::string& id) {
  TKVXUserSession& s = *FKVXUserSession;
  auto& steps = EmissionSteps();
  if (!IsStamped(status_)) return "";
  dac::TDataSet& row = Row(id);
  if (row.IsEmpty() || row.FieldByName("Status").IsNull()) return "";
  if (!IsStamped(row.FieldByName("Status").AsInteger())) return "";

  const std::string ini = Text(row, "Source_Text");
  inifiles::TMemIniFile store;
  store.SetText(ini);
  const std::string company = Text(row, "Company");
  s.ParametersEntitySet(Company(company).config);
  s.SetCompanyId(company);

  std::string document = Text(row, "XML_Addenda");
  if (document.empty()) document = Text(row, "XML");

  const std::string name =
      SanitizeFileName(cfdi::CfdiFileName(document, ini, emission::CfdiFileNamePattern(s, Text(row, "Type_Code"))));
  const emission::TCfdiWorkFiles work(s, id);
  const std::string& base = work.base;
  emission::WriteCfdiXmlFile(base + ".xml", document);

  if (steps.CreateCFDIPDFXLS_File) {
    // A document stamped stays stamped when its print fails; the reason goes
    // with the row for whoever looks for the missing PDF.
    const std::string printed = steps.CreateCFDIPDFXLS_File(s, base, document, ini, id);
    if (!IsOk(printed)) Note(Utf8LeftBytes("CreateCFDIPDFXLS_File: " + printed, kRetryNoteBytes));
  } else
    Note("CreateCFDIPDFXLS_File no disponible: sin PDF");

  std::error_code ec;
  const bool have_pdf = std::filesystem::exists(base + ".pdf", ec);
  // The stamped XML reaches the outbox even while no printed PDF is made;
  // the PDF goes beside it when there is one.
  if (s.ParametersDatabaseRead(kSection, "AddPDF_to_OutboxResult", "false") == "true") {
    emission::FileIntoResultFolder(s, company, s.ParametersDatabaseRead(kSection, "OutboxResult_Folder", "result\\"),
                                        name, base, have_pdf);
  }

  if (s.ParametersDatabaseRead("EMail", "TurnOFF", "false") == "false") {
    const std::string serie = Text(row, "Serie");
    const std::string number =
        std::to_string(fields::Whole(row, "Number"));
    TKVXEmailSendParams mail;
    mail.Send_From_email = FromEMail();
    mail.Send_Subject = "CFDI Factura: " + serie + "-" + number;
    std::string related;
    if (steps.CfdiGetRelacionados)
      related = steps.CfdiGetRelacionados(s, document);
    else
      Note("CfdiGetRelacionados no disponible: correo sin CFDI relacionados");
    mail.Send_Body = std::string("Anexamos CFDI Factura") + kCrLf + kCrLf + "Emisor: " + Text(row, "Sender_Name") +
                     kCrLf + "Receptor: " + Text(row, "Receptor_Name") + kCrLf + "Comprobante: " + serie + number +
                     kCrLf + related;
    mail.Send_To_Cc = emission::MailCopyFor(s, store.ReadString("Comprobante", "TipoDeComprobante", ""));
    if (std::string to(TrimControls(store.ReadString("eMail", "SendTo", ""))); !to.empty()) {
      mail.Send_To_email = to;
      mail.Send_Subject = TrimControls(store.ReadString("eMail", "SendSubject", mail.Send_Subject));
      mail.Send_Body =
          ReplaceAll(TrimControls(store.ReadString("eMail", "SendBody", mail.Send_Body)), kMailLineBreakMark, kCrLf);
    } else if (std::string correo(TrimControls(store.ReadString("Comprobante", "Correo", ""))); !correo.empty()) {
      mail.Send_To_email = correo;
      mail.Send_Subject = TrimControls(store.ReadString("Comprobante", "eMailSubject", mail.Send_Subject));
    } else if (std::string extras(TrimControls(store.ReadString("Extras", "Correo", ""))); !extras.empty()) {
      mail.Send_To_email = extras;
    }
    if (!mail.Send_To_email.empty()) {
      const std::string attachments = EmailAttachmentToJSON(name + ".pdf", FileToBase64(base + ".pdf")) + "," +
                                      EmailAttachmentToJSON(name + ".xml", FileToBase64(base + ".xml"));
      s.RestClient().ServiceEmailSendMail(EmailSendParamsToJSON(mail, attachments));
    }
  }
  return "OK";
}

std::string TProcessCfdiEmission::UpdateSourceStatus(const std::string& id) {
  TKVXUserSession& s = *FKVXUserSession;
  dac::TDataSet& row = Row(id);
  if (row.IsEmpty()) return "OK";
  const std::string type = Text(row, "Source_Type");
  const bool sales = type == "ZelkorIn1" || type == "SIIn1";
  std::string table;
  if (sales)
    table = "purchases_sales_master";
  else if (type == "PAIn1")
    table = "sat_payments_master";
  else if (type == "PYIn1")
    table = "payroll_paychecks_employee";
  else
    return "OK";
  const dac::TField& st = row.FieldByName("Status");
  const bool has_status = !st.IsNull();
  const int64_t status = has_status ? st.AsInteger() : 0;
  std::string new_status;
  std::string condition = "[Id]=" + SQLLiteral(Text(row, "Source_Id"));
  if (sales) {
    // A sales document follows its CFDI only while the CFDI is its next
    // step: released, its CFDI queued, finished at its request, or failed
    // (a refusal, or a step of the sales process, which leaves nothing of a
    // failed step, so a re-queued CFDI's stamp takes it up again). One the
    // sales process has taken on since (its journal and collection record
    // made, ...) never moves back, so a stamp written late or again never
    // makes a second journal or collection record.
    const std::string follows = "[Status] IN (" + SQLLiteral(TSalesDocumentStatus::CfdiRefused) + "," +
                                SQLLiteral(TSalesDocumentStatus::Released) + "," +
                                SQLLiteral(TSalesDocumentStatus::CfdiStamped) + "," +
                                SQLLiteral(TSalesDocumentStatus::Posted) + ")";
    if (status == StatusValue(TElectronicInvoiceStatus::Refused)) {
      // A refusal shows on the document whatever it holds: one taken on
      // keeps its status but reads why its CFDI was refused.
      new_status = "IF(" + follows + ", " + SQLLiteral(TSalesDocumentStatus::CfdiRefused) + ", [Status])";
    } else if (status == StatusValue(TElectronicInvoiceStatus::Stamped)) {
      // The sales process takes it from CfdiStamped on its next run. A
      // document already finished (a CFDI asked for alone, at Posted) stays
      // finished: it must not come back for a journal and a collection
      // record. One a refusal left at CfdiRefused goes back to what its CFDI
      // request left it at: finished for a request only, else CfdiStamped.
      new_status = "CASE WHEN [Status]=" + SQLLiteral(TSalesDocumentStatus::Posted) + " THEN [Status] WHEN [Status]=" +
                   SQLLiteral(TSalesDocumentStatus::CfdiRefused) + " AND [Cfdi_Request_Only]=1 THEN " +
                   SQLLiteral(TSalesDocumentStatus::Posted) + " ELSE " +
                   SQLLiteral(TSalesDocumentStatus::CfdiStamped) + " END";
      condition += " AND " + follows;
    } else {
      return "OK";
    }
  } else {
    // Payments and paychecks take their CFDI's status number as it stands.
    new_status = has_status ? SQLLiteral(status) : "NULL";
  }
  // One statement: a source record that is not there is left alone.
  TStatements(s, kRef, TAnswerForm::Plain)
      .Execute(SQLUpdateStatement(
          table, {{"Status", new_status}, {"Last_Status", SQLLiteral(Text(row, "Last_Status"))}}, condition));
  return "OK";
}

// ---------------------------------------------------------------- INI fixes

std::string ApplyTestingValues(std::string_view ini, TDateTime now) {
  inifiles::TMemIniFile store;
  store.SetText(ini);
  store.WriteString("Comprobante", "Fecha", IniDateTimeText(now));
  store.WriteString("Emisor", "RFC", kTestRfc);
  store.WriteString("Receptor", "RFC", kTestRfc);
  return IniGetText(store);
}

std::string FixTaxDecimals(std::string_view ini) {
  inifiles::TMemIniFile store;
  store.SetText(ini);
  auto pad = [&](const std::string& section, const char* key) {
    if (!store.ValueExists(section, key)) return;
    std::string v(TrimControls(store.ReadString(section, key, "")));
    if (v.empty() || v.size() >= 8) return;
    store.WriteString(section, key, v + std::string(8 - v.size(), '0'));
  };
  for (int i = 1;; ++i) {
    const std::string section = "Concepto" + std::to_string(i);
    std::string quantity = ReplaceAll(store.ReadString(section, "Cantidad", ""), " ", "");
    if (i == 1) quantity = ReplaceAll(quantity, ",", "");
    if (quantity.empty()) break;
    for (const char* key : {"ImpuestosTraslado1TasaOcuota", "ImpuestosTraslado2TasaOcuota",
                            "ImpuestosTraslado3TasaOcuota", "ImpuestosRetencion1TasaOCuota",
                            "ImpuestosRetencion2TasaOCuota"})
      pad(section, key);
  }
  for (const char* key : {"ImpuestosTraslado1TasaOcuota", "ImpuestosTraslado2TasaOcuota", "ImpuestosTraslado3TasaOcuota"})
    pad("Impuestos", key);
  return IniGetText(store);
}

}  // namespace kvx::process::emission
