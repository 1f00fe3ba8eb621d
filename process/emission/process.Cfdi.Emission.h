// TProcessCfdiEmission: the batch process that emits the CFDI 3.3 queued in
// `electronic_invoice` (incomes, credit notes, transfers, payroll, payments)
// and delivers them.
//
// Map: the queue (Execute_Bulk), one row (Execute), the stamping attempt
// (ExecuteCreateCfdi: PrepareIni for the hooks and INI fixes, BuildRequest
// for certificate and provider, the build, seal and stamp, then StoreStamp
// or StoreRefusal, SendDebugRecord), the follow-up steps (SendErrorAlert,
// DeliverCfdi, UpdateSourceStatus, the tax detail), and the INI fixes
// ApplyTestingValues and FixTaxDecimals.
//
// Row statuses (process/emission/KVX.Status.ElectronicInvoice.h): taken at
// 10 or 11 when due (`Next_Retry` empty or not in the future), at most 500
// per run; stamped -> 70 (71 when the INI text's [Extras] AfterCreateStatus
// is 71; the event log gets an Info line with the row, the provider and the
// UUID); connection failure -> back to 10 with `Retries` + 1 and
// `Next_Retry` (now for the first five, then one minute ahead); refused,
// data error, certificate missing or out of validity, XML that does not
// load -> 9 with the reason in `Last_Status`. "Now" is always the session's
// clock (TKVXUserSession::Now), so a test sets the schedule.
//
// What the process guarantees:
// - The stamp is stored first: the stamped XML, UUID, status and amounts go
//   into the row in one statement before anything else happens with it, so a
//   later failure can never send the document to the provider again.
// - A follow-up step that fails (debug record, alert, delivery, outbox copy,
//   mail, source status, addenda, tax detail) does not end the run: its
//   failure is written into the row's `Last_Status_Info` and the event log,
//   a failed delivery is also alerted, and the steps after it still run.
//   `Last_Status_Info` also names the steps of other subsystems that are not
//   installed (process.Cfdi.EmissionSteps.h).
// - No credential reaches a column, a log line, a debug record or a mail: the
//   provider exchange is masked (MaskPacCredentials) and the account's user
//   and password and the private key are blotted out of every recorded text.
// - An exception that is not a follow-up step's (a database failure, a
//   failure inside the build of the document) ends the run, as for every
//   process; rows keep what was posted.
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

namespace dac {
class TDataSet;
class TUniQuery;
}  // namespace dac

namespace inifiles {
class TMemIniFile;
}

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process::cfdi_emission {

// The routine that builds, seals and stamps one document
// (cfdi::emision::CreateCfdi33 unless replaced).
using TStampFn = void (*)(cfdi::TSolicitudCrearCfdi& request, int decimalsDetail,
                          cfdi::TPACRespuestaTimbrado& answer);

// The key index under which the certificate store scrambles private keys
// (`certificates.Private_XML_Base64`, read with DecryptText).
inline constexpr int kCertificateKeyIndex = 11;

class TProcessCfdiEmission {
 public:
  // The session is the caller's; it is never owned or freed here.
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // The routine the stamping attempt calls; the default is the system's.
  TStampFn Stamp;

  TProcessCfdiEmission();
  ~TProcessCfdiEmission();

  // Works the due rows of the queue in the order the database returns them;
  // answers "OK".
  std::string Execute_Bulk();
  // Works one row: stamping attempt, error alert, delivery, source status,
  // tax detail. Answers "OK".
  std::string Execute(const std::string& id);

 private:
  std::string ExecuteCreateCfdi(const std::string& id);
  void SendErrorAlert(const std::string& id);
  std::string DeliverCfdi(const std::string& id);
  std::string UpdateSourceStatus(const std::string& id);

  dac::TDataSet& Row(const std::string& id, bool fresh = false);
  // Runs one follow-up step; its failure becomes a note of the row.
  bool RunStep(const char* name, const std::string& id, const std::function<void()>& step);
  void Note(std::string text);
  void WriteNotes(const std::string& id);
  void SendDeliveryAlert(const std::string& id, const std::string& reason);

  // What a run reads once per company: the certificate, the provider
  // account and the parameter text (the rows do not change during a run).
  struct TCompanyData {
    bool has_certificate = false;
    TDateTime valid_from = 0, valid_to = 0;
    std::string key_xml_base64, certificate_base64, certificate_number;
    std::string pac, user, password, config;
  };
  const TCompanyData& Company(const std::string& company);
  const std::string& EntityPac();
  const std::string& FromEMail();

  // The parts of the stamping attempt (ExecuteCreateCfdi), in their order.
  std::string PrepareIni(dac::TDataSet& row, const std::string& company);
  int BuildRequest(const std::string& company, const std::string& ini, TDateTime document_date,
                   cfdi::TSolicitudCrearCfdi& request, cfdi::TPACRespuestaTimbrado& answer);
  static void BlotOutAccount(const TCompanyData& data, const cfdi::TSolicitudCrearCfdi& request,
                             cfdi::TPACRespuestaTimbrado& answer);
  void StoreStamp(dac::TDataSet& row, const std::string& id, const inifiles::TMemIniFile& store,
                  const std::string& ini, const cfdi::TSolicitudCrearCfdi& request,
                  const cfdi::TPACRespuestaTimbrado& answer, TDateTime document_date, TDateTime now);
  void StoreRefusal(dac::TDataSet& row, const cfdi::TSolicitudCrearCfdi& request,
                    const cfdi::TPACRespuestaTimbrado& answer, TDateTime now);
  void SendDebugRecord(const std::string& id, const cfdi::TSolicitudCrearCfdi& request,
                       const cfdi::TPACRespuestaTimbrado& answer);

  TKVXUserSession* FKVXUserSession = nullptr;
  std::unique_ptr<dac::TUniQuery> row_;
  std::map<std::string, TCompanyData> companies_;
  std::optional<std::string> entity_pac_, from_email_;
  // The row's status after the stamping attempt: the follow-up steps that
  // have nothing to do for it do not read the row again.
  int64_t status_ = 0;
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

}  // namespace kvx::process::cfdi_emission
