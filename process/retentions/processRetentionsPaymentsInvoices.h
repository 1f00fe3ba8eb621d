// TProcessRetentionsPaymentsInvoices: the retention drafts process (row 9
// of the process table). It turns the retention records users prepare
// (`sat_cfdi_retenciones_pagos_master` of Type_Code "RetPa" with their
// withheld taxes and retirement-plan rows) into Retenciones INI texts
// (cfdi/KVX.RetencionesIni.h) and queues each as an "ECfdiRet"
// electronic_invoice row (Source_Type "RetPaIn1", Unique_Id the text's
// idUnico, "RetPa" + Number) for the retention emission that runs right
// after it. It builds no XML and talks to no outside service.
//
// Record statuses (KVX.Status.Retentions.h), outcome in Status and
// Last_Status:
//   10 draft written and queued -> 11 "Create Retention Invoice:OK"
//   14 draft written and queued again -> 70 "Create Retention Invoice:OK"
//   11, 12 -> 70 "OK"
//   13, 15 -> 9 with a reason naming the status (no step of theirs)
//   a failed draft -> 9 "Create Retention Invoice:Error:  (DBs)<answer>"
//     (a statement: the database's answer without the statement), "...Error:  (DBs)Error: PAC Selection" (the entity is
//     not in the global entities table), "...Error:  (SYS)<message>" (a
//     record without Number), "...Error: Post electronic_invoice ..." (the
//     queue); "Error: except <message>" for anything else raised.
//
// What the process guarantees:
// - One record, one transaction: the record is read under its lock, and the
//   queued row and the record's new status commit together; a failure rolls
//   both back and then writes 9 with the reason alone. No queued row without
//   its record's status, no status without its row.
// - Any failed statement fails the record (nothing is queued); a failed
//   look-up never passes for "OK".
// - A queued row is rewritten only while it is below 10 (a refused
//   emission); a row queued, in flight, stamped or cancelled is left as it
//   is, the record still moves on, and its Last_Status says so after the
//   "OK" (" (electronic_invoice <Id> left at <status>)").
// - The receiver is the contact of the record's own company.
// - A record that cannot be read, or whose new status cannot be written,
//   keeps its status for the next cycle (logged).
//
// Thread safety: one object per worker and run, on the worker's thread.
#pragma once

#include <optional>
#include <string>

namespace dac {
class TDataSet;
}
namespace kvx {
class TKVXUserSession;
}

namespace kvx::process::retentions {

class TProcessRetentionsPaymentsInvoices {
 public:
  // The session is the caller's; it is never owned or freed here.
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // The reference the statements of one record carry (empty from the
  // entity worker).
  std::string Name;

  // At most 100 "RetPa" records at 10 to 15, lowest Number first, each
  // through Execute. Answers "". Raises when the selection cannot be read
  // (the worker ends the entity's run for the cycle).
  std::string Execute_Bulk();

  // The status step of record `CurrentId` (see above). Answers "".
  std::string Execute(const std::string& CurrentId);

  // Queues `myIniString` as the electronic_invoice row of `myCompany` and
  // `UniqueId` (a new id when empty), by the queue's rules
  // (process/emission/KVX.ElectronicInvoice.h). Answers "OK" or
  // "Error: Post electronic_invoice " and the queue's answer.
  std::string ExecutePostCFDI_Draft(const std::string& UniqueId, const std::string& myIniString,
                                    const std::string& myCompany, const std::string& mySourceId,
                                    const std::string& myTypeCode);

 private:
  // The record's text, written and queued. Answers "OK" (with the note of a
  // row left as it was) or the failure ("Error:  (DBs)...", "Error:  (SYS)...",
  // "Error: Post electronic_invoice ...").
  std::string CreateRetentionIni(dac::TDataSet& record);

  TKVXUserSession* FKVXUserSession = nullptr;
};

}  // namespace kvx::process::retentions
