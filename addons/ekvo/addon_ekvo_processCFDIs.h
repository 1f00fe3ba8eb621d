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
// the master waits at 11 for the next run. A master ends at 70 when neither
// builder failed, at 9 (its reasons in LAST_STATUS) otherwise.
//
// Thread safety: an object belongs to the entity worker's thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/KVX.DateTime.h"

namespace kvx {
class TKVXUserSession;
}

namespace kvx::addons::ekvo {

struct TSaleLookupCache;

// How many masters one run takes.
inline constexpr int kMastersPerRun = 500;

class TprocessEKVOCreateOP_CFDIs {
 public:
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // Works the masters at STATUS_CFDIs 11; answers "" (every outcome is
  // written into the rows). A failed statement of the run itself raises,
  // leaving the masters not yet reached at 11.
  std::string Execute_Bulk();

  // What a builder left of its rows: "OK" (handled, with or without a
  // document) or the failure's reasons; `waits` when a database failure
  // left a row as it was.
  struct TBuildAnswer {
    std::string text = "OK";
    bool waits = false;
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

  TKVXUserSession* FKVXUserSession = nullptr;
  // The CFDI's local time for the master's documents (process::CfdiNow),
  // read once per master.
  TDateTime CfdiNowOfRun();

  // The look-ups of the master being worked (none outside Execute_Bulk).
  TSaleLookupCache* lookups_ = nullptr;
  std::optional<TDateTime> cfdi_now_;
};

}  // namespace kvx::addons::ekvo
