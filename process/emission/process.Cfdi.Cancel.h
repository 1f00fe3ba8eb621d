// TProcessCfdiCancel: the cancellation of stamped CFDI and the status of
// pending ones, the notice to the receiver, and the tax authority's status
// command "StatusWSSAT".
//
// Map: the request queue (ExecuteCancelCfdi_Bulk: ExecuteCancelCfdi, then
// SendCancelNotice), the poll (ExecuteConsultaComprobante_Bulk:
// ExecuteConsultaComprobante), the copy to the source document
// (ExecuteSyncDocs), the notice (SendCancelNotice, process.Cfdi.Cancel.Notice.cpp)
// and the status command (ProcessConsultaCfdiSATService,
// process.Cfdi.Cancel.Status.cpp).
//
// Row statuses (process/KVX.Status.ElectronicInvoice.h), types
// ECfdi33In/Eg/Tr/No/Pa, at most 500 rows per queue and run:
//  15 (asked) -> the company's provider (the entity's key, unless the
//     company names its own other than "Default"):
//     - confirmed (a stamp answer that is cancelled): 75 "Cancelado";
//     - accepted, not yet confirmed: 65, Status_SAT "Esperando confirmación
//       SAT";
//     - no answer, a time-out or another transient failure ("999"), a
//       failure of ours before anything was sent included (a settings file
//       not read, a signature that failed): stays at 15 with Retries + 1
//       and Next_Retry a minute later (only due rows are taken); the reason
//       in Status_SAT; the source document unchanged;
//     - refused, no provider for the key ("998"), a private key that cannot
//       be imported ("998" "Error: Can not Import PrivateKey ..."), no
//       certificate of the document: 73 "No cancelable" with the reason.
//  65 (pending) -> asked again on every run, of the company's own provider
//     with its own account; a key without a status query (ExpideTuFactura)
//     asks the tax authority's public service ("WebServSat", no account).
//     A verdict (an answer that read the document's state) moves the row:
//     cancelled 75, still in process 65 "En proceso de cancelación",
//     otherwise 73 "No cancelable". Anything else (a "999", a time-out, a
//     fault, no verdict, a missing certificate where the query sends one)
//     keeps the row at 65 with the reason in Status_SAT, and leaves
//     Last_Status and the source document as they were.
// The row's outcome and its copy to the source document (sales 74 for 75;
// payments and paychecks the row's status) are one transaction: a run that
// fails between them leaves neither, and the row is asked again (the
// provider answers that it was cancelled before).
//
// The notice goes only to rows at 65 or 75 after their request: the printed
// document (the installed CreateCFDIPDFXLS_File step) and the XML, mailed to
// the receiver, filed in the company's result folder on request. A failure
// to print, file or mail does not end the run: it is written into the row's
// Last_Status_Info and the event log. Working files are always removed.
// The notice is owed from the statement that writes the request's outcome
// (Delivery_Due CancelNotice) until it is made: a run that ends first (a
// lost link, a kill) or a statement of the notice the database refuses
// (the reason in Last_Status_Info: "Aviso de cancelación pendiente: ...")
// leaves it to the next request run, which makes it first, once, whatever
// the poll made of the row meanwhile (65, 73 or 75), noted "Aviso de
// cancelación reanudado". Each document is worked under its TDocumentHold,
// so two workers never make one notice. The mail goes once the statement
// that clears the mark has been written, so a notice left owed has sent
// nothing and the next run sends it once.
//
// No credential reaches a column, a record or a mail: the provider exchange
// is masked and the account's user and password and the private key are
// blotted out of every recorded text (cfdi::pac::MaskSecrets).
//
// Every statement carries the reference "TProcessCfdiCancel". Each row
// worked posts one debug record ("TProcessCfdiEmission"'s form, ProcesId
// "TProcessCfdiCancel.ExecuteConsultaComprobante").
//
// Settings: entity-database parameters [ProcessCfdi32Emission] XMLFileName,
// XMLFileNameRec, XMLFileNameRet, XMLFileNamePa; [ProcessCfdiCancel]
// AddPDF_to_OutboxResult ("false"), OutboxResult_Folder ("result\");
// [EMail] TurnOFF ("false"); global [EMail] From_EMail (default: "server.ini"
// [EMail] From_EMail); company [EMail] eMailCC_Invoice, eMailCC_Payroll,
// eMailCC_Payment.
//
// Thread safety: one object per worker and run, on the worker's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/KVX.SQLLiteral.h"
#include "process/KVX.Status.ElectronicInvoice.h"

namespace kvx {
class TKVXUserSession;
}

namespace cfdi {
class TSolicitudCrearCfdi;
class TPACRespuestaTimbrado;
}  // namespace cfdi

namespace kvx::process::emission {

struct TAccount;
struct TCertificate;

// Texts written into rows and read by the front end: fixed.
inline constexpr char kWaitingConfirmation[] = "Esperando confirmación SAT";
inline constexpr char kInProcess[] = "En proceso de cancelación";
inline constexpr char kNotCancellable[] = "No cancelable";
inline constexpr char kCancelled[] = "Cancelado";
inline constexpr char kNoCertificate[] = "Error: Sin certificado";

class TProcessCfdiCancel {
 public:
  TProcessCfdiCancel();
  ~TProcessCfdiCancel();
  // The session is the caller's; it is never owned or freed here.
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // The notices earlier runs owe, then the due rows at 15: request, then
  // notice. Answers "OK"; raises when the database fails (the request's
  // statements, or a lost link).
  std::string ExecuteCancelCfdi_Bulk();
  // The rows at 65: one status query each. Answers "OK"; raises when the
  // database fails.
  std::string ExecuteConsultaComprobante_Bulk();
  // Copies the row's status to its source document, in a transaction of its
  // own (inside the caller's, when there is one). Answers "OK".
  std::string ExecuteSyncDocs(const std::string& ACurrentId);
  // The "StatusWSSAT" command of the `process` row ACurrentId: the tax
  // authority's status of every CFDI of its company (Parameters_1 "EMI"
  // issued or "REC" received) dated from Parameters_2 to Parameters_3, both
  // days included, into Status_WS_SAT. Dates "yyyy-mm-dd", "yyyy/mm/dd" or
  // "yyyymmdd", quoted or not. Answers "OK" or the error ("Error: Faltan
  // parámetros (Tipo de Documento, Fecha Inicial, Fecha Final)", "Error:
  // Tipo de Documento erróneo (EMI/REC)", "Error: Fecha inválida
  // (<parameter>: <value>)"); on an error nothing is asked.
  std::string ProcessConsultaCfdiSATService(const std::string& ACurrentId);

 private:
  // One row each; "OK".
  std::string ExecuteCancelCfdi(const std::string& CurrentId);
  std::string ExecuteConsultaComprobante(const std::string& CurrentId);
  std::string ExecuteConsultaCfdiSATService(const std::string& CurrentId);
  // The notice of a row whose mark owes it (Delivery_Due CancelNotice);
  // `resumed` for one an earlier run left owed. Made, it clears the mark
  // with its notes; a statement the database refuses keeps it owed with the
  // reason in Last_Status_Info; a lost link raises with the mark in place.
  // The caller holds the document.
  std::string SendCancelNotice(const std::string& CurrentId, bool resumed = false);
  // The notices earlier runs left owed, each once, under its document's
  // hold.
  void SendOwedNotices();

  void SendDebugRecord(const cfdi::TSolicitudCrearCfdi& request, const cfdi::TPACRespuestaTimbrado& answer);
  // What a row's outcome copies to its source document.
  struct TSourceCopy {
    std::string type, source_id;  // Source_Type, Source_Id
    int64_t status = 0;
    std::string last_status;
  };
  // Copies the row's status to its source document (no transaction).
  void SyncSource(const std::string& id);
  void CopyToSource(const TSourceCopy& copy);
  // The row's outcome (`set`, the columns), written only while the row is
  // still at `from`, and with `copy` its copy to the source document: one
  // transaction.
  void WriteOutcome(const std::string& id, TElectronicInvoiceStatus from, const TSQLColumns& set,
                    const std::optional<TSourceCopy>& copy);

  TKVXUserSession* FKVXUserSession = nullptr;
  TAccount CompanyAccount(const std::string& company);
  // The company's certificate (legal_entities.Certificate_Id); null when it
  // has none.
  const TCertificate* CompanyCertificate(const std::string& company);

  // What a bulk operation reads once: the entity's provider key, each
  // company's account and certificate (they do not change during a run).
  struct TRunCache;
  std::unique_ptr<TRunCache> cache_;
};

}  // namespace kvx::process::emission
