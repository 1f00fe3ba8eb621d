// TprocessEKVOCreatePolizas_OP_CC: the Ekvo journals. A user queues an
// "EKVO-APROBAR-POLIZAS" request ("Addons" row: `Company`, first and last
// day in `Parameters_1` and `Parameters_2` as eight digits, a branch in
// `Parameters_3` or none for every branch, and "8" in `Parameters_4` for
// journals on request); every approved day row of the range (Status 10 or
// 12) whose branch's day is complete becomes one "OP" journal of the
// general ledger, balanced by its accounts' rows (`xx_operacion_cuentas_contab`)
// and numbered in the company's counter, in the month's batch "YYYYMM-OP",
// at 10 (8 on request) for the journal checks to post; its row ends at 70.
//
// Each journal is one unit of work: its number, batch, master, lines and its
// row at 70 go together. A failure ends the request 9 ("Error:" and the
// reason) with none of its journals: those written before it are undone
// with it, their rows waiting again, so the request queued again writes
// the range whole. A lost link leaves the request queued.
//
// Then every branch and day of the range with waiting cash-closing rows
// (Status 10 or 12, but "Prendarios") becomes one "CC" journal from its
// cash-closing and cash-origin rows and the accounts of the company's
// "Caja" row, in the batch "YYYYMM-CC"; the rows it takes end at 70 with it.
// A day whose company has no "Caja" row, and a row whose concept takes no
// line, wait and are named in the answer (which still begins "OK").
//
// Thread safety: an object belongs to the entity worker's thread.
#pragma once

#include <string>

namespace kvx {
class TKVXUserSession;
}

namespace kvx::addons::ekvo {

// The request's command (`Parameters_0`): a fixed text the front end writes.
inline constexpr std::string_view kJournalsCommand = "EKVO-APROBAR-POLIZAS";
// The entity-database setting of the largest difference the balancing line
// "0.0x" closes (section EKVO; an amount, default "0.09").
inline constexpr std::string_view kBalancingToleranceKey = "BalancingTolerance";

// How an "OP" journal left unbalanced (a gap the "0.0x" line does not close)
// is released when it is deleted rather than corrected: the answer names the
// journal and its day row, then this text.
inline constexpr std::string_view kUnbalancedRelease =
    "; si se borra, regresar el rengl\xC3\xB3n a Status 10 para generarla de nuevo";

// The company in slot `slot` (1 to 6) of the client's company table
// (section "EKVO_Company<slot>", key "Id"); "" when the slot is unset.
std::string CompanyTableId(TKVXUserSession& session, int slot);

class TprocessEKVOCreatePolizas_OP_CC {
 public:
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // Works every queued request; answers "OK" (each request's outcome is in
  // its row). A lost link raises, leaving the rest queued.
  std::string Execute_Bulk();

  // Writes the "OP" journals of the company's approved day rows of the
  // range (first and last day eight digits, checked by the caller) and of
  // `branch` when it is not blank, each journal in a unit of work of its
  // own. `status_switch` "8" (blanks around forgiven) gives the journals
  // status 8, anything else 10. Appends to `answer` (" | " and the text)
  // each journal left unbalanced: its row, day, pawn line, number and gap,
  // and kUnbalancedRelease. Raises when a journal cannot be written (that
  // journal rolled back).
  void CreatePolizas_OP(std::string& answer, const std::string& branch, const std::string& company,
                        const std::string& first_day, const std::string& last_day, const std::string& status_switch);

  // The "CC" journals of the range, each in a unit of work of its own, as
  // CreatePolizas_OP does; appends to `answer` (" | " and the text) each day
  // left waiting for want of its "Caja" row and each row whose concept
  // takes no line. Raises when a journal cannot be written.
  void CreatePolizas_CC(std::string& answer, const std::string& branch, const std::string& company,
                        const std::string& first_day, const std::string& last_day, const std::string& status_switch);

 private:
  TKVXUserSession* FKVXUserSession = nullptr;
};

}  // namespace kvx::addons::ekvo
