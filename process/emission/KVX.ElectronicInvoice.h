// The electronic-invoice row (`electronic_invoice`): how a source process
// queues its CFDI INI text for the emission process.
//
// Thread safety: runs on the caller's thread with the caller's session.
#pragma once

#include <string>

#include "base/KVX.UserSession.h"

namespace kvx::process::emission {

// The document a source queues. Type codes: "ECfdi33In", "ECfdi33Eg",
// "ECfdi33Tr", "ECfdi33No", "ECfdi33Pa"; source types: "SIIn1" (sales
// documents), "PAIn1" (payments), "PYIn1" (payroll), "RetPaIn1".
struct TElectronicInvoiceQueueItem {
  std::string Company;
  std::string UniqueId;  // "" stands for a new id
  std::string TypeCode;
  std::string SourceText;  // the CFDI INI text
  std::string SourceType;
  std::string SourceId;
};

// Queues the document in the row found by Company and Unique_Id: a new row
// when there is none; a row below status 10 (a refused one) is rewritten;
// a row at 10 or above (queued, in flight, stamped, cancelled) is left
// entirely alone. The table keeps one row per (Company, Unique_Id): when two
// sources queue one document at once, the one whose insert the key refuses
// looks again and finds the other's row (answered as any queued document).
// A written row gets Type_Code, Source_Text, Source_Type, Last_Status "OK",
// Source_Id and Status 10; Retries, Next_Retry, XML and the stamp columns keep
// what they hold. Answers "OK" (also for a row left alone), or the database's
// error answer; nothing is half-written on failure. A lost link raises
// dac::EDBConnectionError: it ends the caller's pass, not the caller's row.
std::string QueueElectronicInvoice(TKVXUserSession& session, const TElectronicInvoiceQueueItem& item);

// The source processes' draft posting: queues the text as above and answers
// "OK", or "Error: Post electronic_invoice " and the queue's answer without
// the statement (kvx::process::WithoutStatement): a text for the source's
// record.
std::string PostCfdiDraft(TKVXUserSession& session, const std::string& unique_id, const std::string& ini,
                          const std::string& company, const std::string& source_id, const std::string& type_code,
                          const std::string& source_type);

}  // namespace kvx::process::emission
