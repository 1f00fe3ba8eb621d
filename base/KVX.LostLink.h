// A lost link told from a failed statement, for the callers that answer a
// statement's failure instead of raising it (a look-up whose failure reads
// as "no row" or "not found"): a lost link is neither, and no statement
// after it could run on the caller's link, so it is raised as what it is.
//
// Thread safety: uses `db` on the calling thread.
#pragma once

#include <string>

namespace kvx {

class TKVXDatabase0;

// Raises dac::EDBConnectionError with `answer` when `answer` is the failed
// answer of a statement of `db` that lost the link (its connection has been
// closed since); returns for any other answer, "OK" and a refused statement
// among them.
void RaiseIfLinkLost(TKVXDatabase0& db, const std::string& answer);

}  // namespace kvx
