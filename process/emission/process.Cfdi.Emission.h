// TProcessCfdiEmission: the batch process that emits the CFDI 3.3 queued in
// `electronic_invoice` (incomes, credit notes, transfers, payroll, payments)
// and delivers them.
//
// Map: the queue (Execute_Bulk, after the stamps of the recovery folder and
// the deliveries an earlier run left due: DeliverDue), one
// row (Execute), the stamping attempt (ExecuteCreateCfdi: PrepareIni for the
// hooks and INI fixes, BuildRequest for certificate and provider, the build
// and seal, the claim, the sending, then StoreStamp or StoreRefusal,
// SendDebugRecord), the follow-up steps (FollowUps: SendErrorAlert,
// DeliverCfdi, UpdateSourceStatus, the tax detail), the recovery files, and
// the INI fixes ApplyTestingValues and FixTaxDecimals.
//
// Row statuses (process/KVX.Status.ElectronicInvoice.h): taken at
// 10 or 11 when due (`Next_Retry` empty or not in the future), at most 500
// per run; claimed -> 12 (Stamping) with the sealed document in `XML` and a
// two-minute lease in `Next_Retry` (no other worker sends it meanwhile)
// before it is sent; stamped -> 70 (71 when the INI text's [Extras]
// AfterCreateStatus is 71); connection failure -> stays at 12 with
// `Retries` + 1 and `Next_Retry` (now for the first five, then one minute
// ahead); refused, data error, certificate missing or out of validity, a
// document that cannot be built or sealed -> 9 with the reason in
// `Last_Status`. A row found at 12 when due is never built again: its stored
// document is sent again as it stands. "Now" is always the session's clock
// (TKVXUserSession::Now), so a test sets the schedule.
//
// What the process guarantees:
// - One queued document, one stamp. The row is claimed by one conditional
//   statement that also stores the exact bytes that go to the provider; a
//   worker that finds the row no longer queued (another worker, a cancelled
//   or re-queued row) leaves it. A document in flight (a connection failure,
//   a run that ended before the answer was stored) is sent again byte for
//   byte, and a provider that stamped it answers with the stamp it has.
// - The stamp is stored first: the stamped XML, UUID, status and amounts go
//   into the row in one statement before anything else happens with it. When
//   that statement fails, the status, UUID and XML alone are tried, marked
//   as owing the rest of the row's columns (Delivery_Due 3): the next run
//   writes them from the row's INI text, then delivers; when that fails too,
//   the stamp is written to a recovery file (in the private folder
//   "recovery" beside the temporary folder) that the next run stores, with
//   the same mark, before anything else, and the run ends; the event log has
//   it as well.
// - A stored stamp is delivered: the statement that stores it also marks its
//   delivery due (Delivery_Due 1); the end of the delivery (delivered, or
//   its failure recorded in Last_Status_Info) moves the mark on (2) in one
//   statement with the row's notes, and the end of the steps after it (the
//   source status, the tax detail) clears it once the source status is
//   written and the database did not fail the tax detail. A refusal is
//   stored with the second mark: its source status is owed the same way. A
//   run that ends in between (killed, a failure of the database, a lost
//   link), a source status or a tax detail the database did not take, or
//   addenda the database did not take (the document is not delivered
//   without them), leaves the mark, and the next run does what it still
//   owes before the queue: a delivery whose end was written is never made
//   again.
// - A document that cannot be prepared, built or sealed (an exception of a
//   hook, a builder, a complement that is not available) is that document's
//   refusal ("998" with the reason), not the end of the run; only a failure
//   of the database ends the run.
// - A follow-up step that fails (debug record, alert, delivery, outbox copy,
//   mail, source status, addenda, tax detail) does not end the run, unless
//   it lost the link (the pass ends, the row's mark keeping what is owed): its
//   failure is written into the row's `Last_Status_Info` and the event log,
//   a failed delivery (a mail the service did not take included) is also
//   alerted, and the steps after it still run. `Last_Status_Info` also names
//   the steps of other subsystems that are not installed
//   (KVX.EmissionSteps.h).
// - No credential reaches a column, a log line, a debug record or a mail: the
//   provider exchange is masked (MaskPacCredentials) and the account's user
//   and password and the private key are blotted out of every recorded text
//   (a user or password shorter than three characters only where the
//   exchange names it: cfdi::pac::IsLiteralSecret).
// - Every statement of the process carries the reference
//   "TProcessCfdiEmission", so a statement's error text names the process.
// - The company's certificate and private key are read once per run.
//
// Settings: entity-database parameters, section "processCfdi32Emission"
// (names without regard to case): FixPaymentSupplementLabels, Testing,
// FixTaxDecimals ("true" switches on), Email_Error_Alert, XMLFileName,
// XMLFileNameRec, XMLFileNameRet, XMLFileNamePa, AddPDF_to_OutboxResult
// ("true": the stamped XML, and its printed PDF when there is one, are copied
// to <InBox>/<entity>/<company>/<OutboxResult_Folder>),
// OutboxResult_Folder ("result\"); section EMail: TurnOFF ("false").
// Global parameters, same section: DrovaneEntities and TrenmorEntities, the
// entity ids (separated by "," or ";") whose INI texts go through the client
// hooks. Company parameters: [PurchasesSales] DecimalsDetail (2), [EMail]
// eMailCC_Invoice, eMailCC_Payroll, eMailCC_Payment. "server.ini" beside the
// program: [EMail] From_EMail.
//
// Thread safety: one object per worker and run, on the worker's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cfdi/cfdi.Main.Stamping.h"
#include "core/KVX.DateTime.h"
#include "process/KVX.Status.ElectronicInvoice.h"

namespace dac {
class TDataSet;
class TUniQuery;
}  // namespace dac

namespace inifiles {
class TMemIniFile;
}

namespace cfdi::sellado {
class TSealingKey;
}

namespace cfdi::pac {
class TSecretMask;
}

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process::emission {

// The routine that sends a sealed document to its provider
// (cfdi::emision::StampSealedCfdi33 unless replaced).
using TSendFn = void (*)(const cfdi::TSolicitudCrearCfdi& request, cfdi::TPACRespuestaTimbrado& answer);

// The key index under which the certificate store scrambles private keys
// (`certificates.Private_XML_Base64`, read with DecryptText).
inline constexpr int kCertificateKeyIndex = 11;

class TProcessCfdiEmission {
 public:
  // The session is the caller's; it is never owned or freed here.
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // The routine the stamping attempt sends with; the default is the
  // system's.
  TSendFn Send;

  TProcessCfdiEmission();
  ~TProcessCfdiEmission();

  // Stores the stamps the recovery folder holds for this entity, then works
  // the due rows of the queue in the order the database returns them;
  // answers "OK". Raises when the database fails.
  std::string Execute_Bulk();
  // Works one row when it is due: stamping attempt, error alert, delivery,
  // source status, tax detail. Answers "OK".
  std::string Execute(const std::string& id);

 private:
  bool ExecuteCreateCfdi(const std::string& id);
  void FollowUps(const std::string& id, bool resumed = false);
  void SendErrorAlert(const std::string& id);
  std::string DeliverCfdi(const std::string& id);
  std::string UpdateSourceStatus(const std::string& id);

  dac::TUniQuery& Row(const std::string& id, bool fresh = false);
  // Runs one follow-up step; its failure becomes a note of the row.
  bool RunStep(const char* name, const std::string& id, const std::function<void()>& step);
  void Note(std::string text);
  // The notes into Last_Status_Info (only when they changed, unless `due`
  // is given: then with Delivery_Due := `due`, in one statement).
  void WriteNotes(const std::string& id, std::optional<TDeliveryDue> due = std::nullopt);
  void SendDeliveryAlert(const std::string& id, const std::string& reason);

  // What a run reads once per company: the certificate, the provider
  // account and the parameter text (the rows do not change during a run).
  struct TCompanyData {
    bool has_certificate = false;
    TDateTime valid_from = 0, valid_to = 0;
    std::string key_xml_base64, certificate_base64, certificate_number;
    std::string pac, user, password, config;
    std::shared_ptr<const cfdi::sellado::TSealingKey> key;  // read when first needed
    // Every form of the account's user, password and key, worked out when
    // first needed and run over each recorded text of every document.
    mutable std::shared_ptr<const cfdi::pac::TSecretMask> mask;
  };
  const TCompanyData& Company(const std::string& company);
  const cfdi::sellado::TSealingKey* SealingKey(const std::string& company);
  const std::string& EntityPac();
  const std::string& FromEMail();

  // The parts of the stamping attempt (ExecuteCreateCfdi), in their order.
  std::string PrepareIni(dac::TDataSet& row, const std::string& company);
  int BuildRequest(const std::string& company, const std::string& ini, TDateTime document_date,
                   cfdi::TSolicitudCrearCfdi& request, cfdi::TPACRespuestaTimbrado& answer);
  static void BlotOutAccount(const TCompanyData& data, const cfdi::TSolicitudCrearCfdi& request,
                             cfdi::TPACRespuestaTimbrado& answer);
  bool StoreStamp(dac::TUniQuery& row, const std::string& id, const inifiles::TMemIniFile& store,
                  const std::string& ini, const cfdi::TSolicitudCrearCfdi& request,
                  const cfdi::TPACRespuestaTimbrado& answer, TDateTime now);
  void AddAddenda(const std::string& id, const std::string& xml, const std::string& ini);
  void DeliverDue();
  void ResumeOwed(const std::string& id, const std::string& why);
  bool StoreRefusal(dac::TUniQuery& row, const std::string& condition, const cfdi::TSolicitudCrearCfdi& request,
                    const cfdi::TPACRespuestaTimbrado& answer, const std::string& ini, TDateTime now);
  void SendDebugRecord(const std::string& id, const cfdi::TSolicitudCrearCfdi& request,
                       const cfdi::TPACRespuestaTimbrado& answer);

  // Stamps no statement could store (process.Cfdi.Emission.cpp).
  void WriteRecoveryFile(const std::string& id, int64_t status, const std::string& uuid, const std::string& xml);
  void StoreRecoveredStamps();

  TKVXUserSession* FKVXUserSession = nullptr;
  std::unique_ptr<dac::TUniQuery> row_;
  std::map<std::string, TCompanyData> companies_;
  std::optional<std::string> entity_pac_, from_email_;
  // The row's status after the stamping attempt: the follow-up steps that
  // have nothing to do for it do not read the row again.
  int64_t status_ = 0;
  // What the row's stored stamp still owes (None: no stamp stored by this
  // worker for the row, nothing to write off).
  TDeliveryDue due_ = TDeliveryDue::None;
  // The database did not take the row's addenda: its delivery waits, owed.
  bool addenda_owed_ = false;
  std::optional<TDateTime> next_retry_before_;
  std::string previous_info_;
  std::vector<std::string> notes_;
  std::string last_secret_user_, last_secret_password_, last_secret_key_;
};

// [Comprobante] Fecha becomes `now` as "yyyy/mm/ddThh:nn:ss" and the
// issuer's and the receiver's RFC the tax authority's test RFC
// "EKU9003173C9"; the text is written out again from the INI store.
std::string ApplyTestingValues(std::string_view ini, TDateTime now);

// The tax rates of the concepts ([Concepto1], [Concepto2], … while Cantidad
// is not empty) and of [Impuestos] get zeros on the right up to eight
// characters ("0.16" -> "0.160000"); longer or empty values stay. The text
// is written out again from the INI store.
std::string FixTaxDecimals(std::string_view ini);

}  // namespace kvx::process::emission
