// TProcessSalesInvoices: the batch process that carries sales invoices
// ("SI") and sales credit notes ("SC") of `purchases_sales_master` through
// their statuses (row 8 of the process table). A released document gets its
// folio and its CFDI INI text queued in `electronic_invoice` for the
// emission (which stamps it later in the same cycle and copies the outcome
// back); on the next cycle it gets its journal (the company's script
// "SalesInvoices" or "SalesCredits", process/journals/processGLCreateJournals.h)
// and its collection record (processTreasuryCreateFrom_Sales_Purchases.h).
//
// Map: the queue (Execute_Bulk: two passes), one document (Execute: its
// steps by status, the outcome), the CFDI request (CreateSalesEInvoiceRequest:
// folio, INI text, client hook, queued row by ExecutePostCFDI_Draft, the
// project step), the cancellation hand-over (SyncInvoiceStatusToEInvoice).
//
// Document statuses (process/KVX.Status.SourceDocuments.h), the outcome in
// Status and the step answers in Last_Status:
//   10 CFDI request -> 11 "Create E Invoice:OK" (9 when it failed)
//   14 CFDI request -> 70 (the emission's copy-back leaves it at 70)
//      A request that lands also writes Cfdi_Request_Only (1 from 14, 0
//      from 10): a stamp that finds the document refused (9) gives it back
//      70 or 11 by it, so a CFDI asked for alone never gets a journal or a
//      collection record.
//   11 journal (when the company has a script), collection record -> 72
//      ("Post Journals:<answer> Create Treasury:<answer>", 9 on failure)
//   12 journal -> 70; 79 when the journal failed; 9 with the reason when the
//      company has no script
//   13, 71 collection record -> 72 (" Create Treasury:<answer>") or 9
//   74 reversal journal -> 75 ("Cancel Journals:<answer>"; without exactly
//      one script row nothing is posted: "Cancel Journals:OK") or 9
//   15 passed on to the document's stamped CFDI row (70 or 71), which goes
//      to 15 for the cancellation; the document keeps its 15. A row already
//      in cancellation (65) or in any other state is left alone.
// A step that raises gives 9 with "Error: except " and the message (a
// refused statement's own server message, never the statement).
//
// What the process guarantees:
// - One document, one transaction: the CFDI request (series row locked and
//   raised, the document's folio, the queued row, the status) lands whole,
//   and so do the journal, the collection record and the status. A failure
//   rolls all of it back and then writes 9 with the reason: no folio spent,
//   no journal or record, no queued row whose document says otherwise.
// - A queued row already at 10 or above is never rewritten: a document
//   released again after its CFDI was queued or stamped moves on to 11
//   without a second request; a refused row (9) is rewritten.
// - Each document's steps read its own company's parameters.
// - A selection that cannot be opened, or an outcome that cannot be
//   written, is logged in the event log; the document keeps its status for
//   the next cycle and the run goes on.
//
// Settings: company parameters [PurchasesSales] ValidateProjectStatus
// ("false"; "true": a successful request sets the document's project's
// Status_Project to [Projects] StatusCloseId). Global parameters, section
// "processSalesInvoices" (entity ids separated by "," or ";", empty by
// default): MailSubjectEntities (SI and SC) and MailSubjectInvoiceEntities
// (SI only), the entities whose INI texts go through the installed client
// hook SalesInvoicesSteps().ActualizaDatosCorreoSI; not installed, the
// request goes on and its Last_Status and the event log say so.
//
// Thread safety: one object per worker and run, on the worker's thread.
#pragma once

#include <functional>
#include <string>

namespace dac {
class TDataSet;
}
namespace kvx {
class TKVXUserSession;
}

namespace kvx::process::sales {

// Steps of other subsystems, installed once before the workers start (a
// test installs what it needs); an empty one is not run.
struct TSalesInvoicesSteps {
  // The INI text with [Comprobante] eMailSubject written (client add-on).
  std::function<std::string(const std::string& ini)> ActualizaDatosCorreoSI;
};
TSalesInvoicesSteps& SalesInvoicesSteps();

class TProcessSalesInvoices {
 public:
  // The session is the caller's; it is never owned or freed here.
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // The reference the statements of one document carry (empty from the
  // entity worker).
  std::string Name;

  // First pass: at most 100 documents at 10, 11, 12, 13, 14 or 74, lowest
  // Number first, each through Execute; second pass: at most 100 at 15
  // through SyncInvoiceStatusToEInvoice. Answers "": the outcomes are in
  // the documents. Raises only a lost link (dac::EDBConnectionError) met in
  // the first pass: the pass ends and the document it met waits at its
  // status for the next one.
  std::string Execute_Bulk();

  // The status step of document `CurrentId` (see above). A document that
  // cannot be read, or is not there, is left as it is. Answers "".
  std::string Execute(const std::string& CurrentId);

 private:
  struct TOutcome;
  TOutcome Steps(dac::TDataSet& document);
  // Folio, INI text, queued row. Answers "OK" (also for a row left
  // alone), "" when no INI text was produced, or the failure.
  std::string CreateSalesEInvoiceRequest(const std::string& CurrentId);
  std::string ExecutePostCFDI_Draft(const std::string& UniqueId, const std::string& myIniString,
                                    const std::string& myCompany, const std::string& mySourceId,
                                    const std::string& myTypeCode);
  void SyncInvoiceStatusToEInvoice(const std::string& CurrentId);
  void ProjectStep(dac::TDataSet& document);
  void LoadCompanyParameters(const std::string& company);
  int ScriptRows(const std::string& script, const std::string& company);

  TKVXUserSession* FKVXUserSession = nullptr;
  std::string hook_note_;  // the client hook that did not run, for Last_Status
};

}  // namespace kvx::process::sales
