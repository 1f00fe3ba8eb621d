// TprocessEKVOCreateOP_CFDIs: the Ekvo add-on's sales documents. A run takes
// the daily-operation masters whose invoices were asked for (`STATUS_CFDIs`
// 11, at most 500, earliest day first) and makes, for each, the invoice of
// the day's cash-desk services and one global invoice per day row and pawn
// line: "SI" documents to the general public ("XAXX010101000"), in MXN with
// the company's "IVA 16", stored at Status 9 (EkvoDailyInvoice) for a user
// to release to the landed sales process.
//
// Each invoice is one unit of work on its row's lock (the day row, or the
// master for the services): its number, its contact, the document, its
// lines and the marks of its rows land together. A row that fails (an
// empty pawn line, a missing currency, tax or item) gets nothing but its
// reason and Status 9; a database failure leaves it as it was, logged, and
// the master waits at 11 for the next run, saying why in LAST_STATUS ("En
// espera: " and the server's reason). A master ends at 70 when neither
// builder failed (a reason it waited on back to "."), at 9 (its reasons in
// LAST_STATUS) otherwise.
//
// Then the queued "Addons" requests: "OP_Invoice" and "CC_Invoice" (year in
// `Parameters_1`, month in `Parameters_2`, the `Company`) turn the
// company's posted "OP" or "CC" journals of the month into invoices at 8
// (EkvoMonthlyInvoice): one per branch and pawn line from the operations
// journals, with a credit note at 7 for returned sales, and one per branch
// from the cash closings. The marking step takes the month's journals not
// yet taken and marks their income lines with the request, the pawn line,
// the income concept (and, for a cash closing, the branch); the building
// step makes each group's documents in one unit of work with its lines
// closed at 70. A request ends at 70 once every group is built; a failed
// group is rolled back and named, the request ends at 9, and queued again
// it builds what is left. "Check_GL_SI" writes one `inv_batch` row per
// branch and pawn line comparing the month's posted credits on the
// accounts of setting EKVO `CheckGLAccounts` with the invoice's subtotal.
//
// Thread safety: an object belongs to the entity worker's thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/KVX.DateTime.h"

namespace kvx {
class TKVXUserSession;
}

namespace kvx::addons::ekvo {

struct TSaleLookupCache;

// How many masters one run takes.
inline constexpr int kMastersPerRun = 500;

// The requests' commands (`Parameters_0`): fixed texts the front end writes.
inline constexpr std::string_view kOperationsInvoiceCommand = "OP_Invoice";
inline constexpr std::string_view kCashClosingInvoiceCommand = "CC_Invoice";
inline constexpr std::string_view kCheckCommand = "Check_GL_SI";
// The entity-database setting (section EKVO) of the accounts whose posted
// credits the check compares with the invoices: ids separated by "," or ";".
inline constexpr std::string_view kCheckAccountsKey = "CheckGLAccounts";
// The answer of a request without a year of four digits and a month 1 to 12.
inline constexpr std::string_view kPeriodMissing = "Error: Indicar el A\xC3\xB1o (Parameters_1) y/o Mes (Parameters_2)";

class TprocessEKVOCreateOP_CFDIs {
 public:
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // Works the masters at STATUS_CFDIs 11, then the queued "OP_Invoice",
  // "CC_Invoice" and "Check_GL_SI" requests, oldest first; answers "" (every
  // outcome is written into the rows). A failed statement of the run itself
  // raises, leaving the masters and requests not yet reached as they were.
  std::string Execute_Bulk();

  // What a builder left of its rows: "OK" (handled, with or without a
  // document) or the failure's reasons; `waits` when a database failure
  // left a row as it was, `why` its reason (the server's, when known).
  struct TBuildAnswer {
    std::string text = "OK";
    bool waits = false;
    std::string why;
  };

 private:
  // What a builder's step did with its row: not reached (a database
  // failure before or inside it), nothing to do, or its proposal, checked
  // against the row once its unit ended.
  enum class TOutcome { NotReached, Skipped, Handled, Failed };
  struct TDayProposal {
    std::string id;
    TOutcome outcome = TOutcome::NotReached;
    std::string message, invoice_id;
    std::string failure;  // the server's reason when the step raised
  };

  // The services invoice of master `master_id` (branch, company, day).
  TBuildAnswer Genera_SI_CierreCaja(const std::string& branch, const std::string& company, TDateTime date,
                                    const std::string& master_id);
  // The global invoice of each day row of the branch, company and day.
  TBuildAnswer Genera_SI_OP_Dia(const std::string& branch, const std::string& company, TDateTime date);
  // The global invoice of day row `id`.
  TBuildAnswer Genera_SI_OP(const std::string& id);
  // Its unit of work, and what the rows show of the units that ended.
  TDayProposal ProposeDayInvoice(const std::string& id);
  std::vector<TBuildAnswer> CheckDayRows(const std::vector<TDayProposal>& proposals);

  // The monthly requests' passes: each queued request of `command` marked
  // by `mark` and, when that answered "OK", built by `build`.
  void InvoiceRequests(std::string_view command, std::string (TprocessEKVOCreateOP_CFDIs::*mark)(const std::string&),
                       std::string (TprocessEKVOCreateOP_CFDIs::*build)(const std::string&));
  void CheckRequests();
  // Writes the request's outcome in a unit of its own; a failed write is
  // logged and leaves the request queued.
  void FinishRequest(const std::string& id, const std::string& answer);
  // Marking steps: the month's journals of request `id` taken, their income
  // lines marked; "OK" (followed by " | " and the journals left out for
  // want of a pawn line or branch) or the refusal. Raises on a failed
  // statement, nothing marked.
  std::string Genera_SI_GlDetail(const std::string& id);
  std::string Genera_SI_CC_GlDetail(const std::string& id);
  // Building steps: the documents of the lines marked for request `id`,
  // for the company in vCompany_SI, one unit of work per group; "OK" when
  // every group is built (then the request's other lines and journals are
  // closed), else "Error:" and the groups that failed.
  std::string Genera_SI_GlDetail_Ramo(const std::string& id);
  std::string Genera_SI_CC_GlDetail_Ramo(const std::string& id);
  // The journal-to-invoice check of request `id`; "OK" or the refusal.
  // Its rows are written in the caller's unit of work.
  std::string Check_GLDetail_SI(const std::string& id);

  TKVXUserSession* FKVXUserSession = nullptr;
  // The company of the request being built.
  std::string vCompany_SI;
  // The CFDI's local time for the master's documents (process::CfdiNow),
  // read once per master.
  TDateTime CfdiNowOfRun();

  // The look-ups of the master being worked (none outside Execute_Bulk).
  TSaleLookupCache* lookups_ = nullptr;
  std::optional<TDateTime> cfdi_now_;
};

}  // namespace kvx::addons::ekvo
