// Small helpers kept beside the print driver for other processes.
//
// Update_gl_auxiliaries: the ledger auxiliary of a contact (or of anything
// else a process keeps as an auxiliary), so that a contact made outside the
// front end can be posted to at once.
//
// Thread safety: through one session, so on that session's thread.
#pragma once

#include <string>

namespace kvx {
class TKVXUserSession;
}

namespace cfdi::pdf {

// The gl_auxiliaries row `Id` of `Company` gets Auxiliary, Description and
// Type (updated when the company has it, inserted otherwise); the row is
// stored at once, inside the caller's transaction when one is open. Raises
// kvx::EKVXError with the database layer's answer when a statement fails
// (an Id that another company already holds included).
void Update_gl_auxiliaries(kvx::TKVXUserSession& session, const std::string& Id, const std::string& Company,
                           const std::string& Type, const std::string& Auxiliary, const std::string& Description);

}  // namespace cfdi::pdf
