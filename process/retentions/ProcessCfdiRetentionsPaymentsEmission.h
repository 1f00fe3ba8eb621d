// TProcessCfdiRetentionsPaymentsEmission: the retention emission (row 10 of
// the process table, right after the retention drafts). It stamps the
// "ECfdiRet" rows of `electronic_invoice` that the drafts queue, each exactly
// once, by the road every emission of the queue shares
// (process/emission/KVX.StampClaim.h).
//
// Row statuses (process/KVX.Status.ElectronicInvoice.h), taken when due
// (`Next_Retry` empty or not after the session's clock), at most 100 per
// run, lowest `Unique_Id` first:
//   10 -> built and sealed (cfdi::emision::BuildAndSealRetencion), claimed:
//         12 with the sealed bytes, the provider key and a lease, then sent;
//   12 -> its stored document sent again as it stands (never built again);
//   stamped -> 70 (71 when [Extras] AfterCreateStatus is 71) with the
//         stamped XML, UUID and the key data of the INI text, "OK";
//   connection failure or unknown outcome (the answer's PuedeReintentar,
//         set by the engine or by the connection texts of the provider's
//         message, cfdi::emision::MarkRetriableConnectionFailure)
//         -> stays at 12, `Retries` + 1, due at once five times, then 60 s
//         later, "Error: T001 Esperando para reintentar";
//   refused, data error, no certificate, no provider -> 9 with the reason in
//         `Last_Status` and the masked exchange in `XML`; `Retries` keeps
//         its count (it only grows);
//   11 -> stays, `Last_Status` the run's outcome: "OK", or "Error: Sin
//         certificado" / "Error: PAC Selection" when nothing could be sent;
//   15 -> cancelled (cfdi::emision::CancelRetencion) at the provider whose
//         key the claim stored in `Sat_Pac_Cfdi` (the one that stamped it),
//         with the account stamping uses: 75 with the acknowledgement in
//         `XML_Cancel`, `Cancel_DateTime`, "OK Cancel"; answered "Error
//         1205" (or code 1205) -> stays at 15, `Retries` + 1, due an hour
//         later; refused -> 70 with the masked exchange in `XML_Cancel`.
// The retention record (`sat_cfdi_retenciones_pagos_master`, the row's
// `Source_Id` when `Source_Type` is "RetPaIn1") follows a refusal (9), a
// cancellation (75 "OK Cancel") and a refused cancellation (70), each with
// the outcome, in the same transaction as the row.
//
// After the row is written (KVX.RetentionDelivery.h): a stamped document is
// printed once and delivered (the row's PDF, `files_outbox`, the outbox
// folder, the mail "DIRECT" over SMTP or "DB" to the mail queue, by the
// settings); a refused one is alerted to Email_Error_Alert. A delivery step
// that fails is noted in `Last_Status_Info` and the event log and alerted;
// the row keeps its stamped status and XML, and Execute answers the mail's
// answer (or the alert's for a refused row).
//
// What the process guarantees:
// - One queued document, one stamp: the claim stores the exact bytes sent
//   and the provider key before anything is sent; a row found in flight is
//   sent again byte for byte to the provider the claim stored.
// - The stamp is stored first, in one statement while the row is still in
//   flight; when that fails, status, UUID and XML alone, marked as owing the
//   rest of the row's columns (`Delivery_Due` 3), which the next run writes
//   from the row's INI text before it delivers; when that fails too, to a
//   recovery file of this emission (process/emission/KVX.StampRecovery.h)
//   that the next run stores first, with the same mark, and the run ends.
// - A stored stamp is delivered: its statement marks the delivery due
//   (`Delivery_Due` 1), and the delivery's end clears the mark with the
//   row's notes in one statement; a run that ended in between leaves the
//   mark, and the next run delivers what is still due before the queue.
// - No credential reaches a column or a log line: the exchange is masked and
//   the account and key blotted out (cfdi::pac::MaskSecrets).
// - Every "now" is the session's clock (TKVXUserSession::Now).
// - A company's certificate, key and account are read once per run.
//
// Thread safety: one object per worker and run, on the worker's thread.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cfdi/cfdi.Main.Stamping.h"

namespace dac {
class TUniQuery;
}

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process::retentions {

struct TRetentionAccount;

// The routine that sends a sealed retention document to its provider
// (cfdi::emision::StampSealedRetencion unless replaced).
using TSendFn = void (*)(const cfdi::TSolicitudCrearCfdi& request, cfdi::TPACRespuestaTimbrado& answer);

class TProcessCfdiRetentionsPaymentsEmission {
 public:
  // The session is the caller's; it is never owned or freed here.
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // The routines the emission sends and cancels with; the defaults are the
  // system's (cfdi::emision::StampSealedRetencion, CancelRetencion).
  TSendFn Send;
  TSendFn Cancel;

  TProcessCfdiRetentionsPaymentsEmission();
  ~TProcessCfdiRetentionsPaymentsEmission();

  // Works the due rows of the queue (see above). Answers "". Raises when the
  // database fails (the worker ends the entity's run for the cycle).
  std::string Execute_Bulk();
  // Works row `CurrentId` when it is due; answers its outcome ("" for a row
  // not due or taken by another worker, "Error: No recs" for none).
  std::string Execute(const std::string& CurrentId);

  // Retention documents carry no addenda: "".
  std::string CreateAddenda(const std::string& myAddendaCFDI, const std::string& myAddendaIni);

 private:
  std::string ExecuteCancel(const std::string& CurrentId, dac::TUniQuery& row);
  const TRetentionAccount& Account(const std::string& company);
  void DeliverDue();
  void ResumeOwed(const std::string& CurrentId, const std::string& why);
  std::string DeliverStamped(const std::string& CurrentId, std::vector<std::string> notes = {});
  void WriteNotes(const std::string& CurrentId, const std::vector<std::string>& notes, bool delivered);

  TKVXUserSession* FKVXUserSession = nullptr;
  // The companies' certificates and accounts, read once per run
  // (Execute_Bulk starts afresh).
  std::map<std::string, std::shared_ptr<const TRetentionAccount>> accounts_;
};

// The 36 characters after the first `UUID="` of `xml` (case-sensitive), or
// "" when it does not occur.
std::string UuidFromXmlText(std::string_view xml);

}  // namespace kvx::process::retentions
