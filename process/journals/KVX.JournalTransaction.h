// One unit of work of the ledger on the session's connection: a transaction
// of its own, or, when the caller already holds one on that connection, a
// savepoint inside it that is never committed here (the caller's outcome and
// the ledger's rows then land together or not at all).
//
// Thread safety: belongs to the session's thread.
#pragma once

#include <string>

namespace dac {
class TUniConnection;
}
namespace kvx {
class TKVXUserSession;
}

namespace kvx::process {

class TJournalTransaction {
 public:
  // Connects the session's link when it is not open, then starts the
  // transaction or sets the savepoint `savepoint` (a plain name). Raises
  // like the statements do.
  TJournalTransaction(TKVXUserSession& session, std::string savepoint);
  // Rolls back what is still open; never raises.
  ~TJournalTransaction();
  TJournalTransaction(const TJournalTransaction&) = delete;
  TJournalTransaction& operator=(const TJournalTransaction&) = delete;

  // Commits the transaction, or releases the savepoint. Raises on failure,
  // leaving the work open for the destructor's rollback.
  void Commit();
  // Undoes the work (to the savepoint, or the whole transaction); never
  // raises: a broken link has lost the transaction with it.
  void Rollback();
  // Sets a further savepoint inside the work, and goes back to it.
  void Mark(const std::string& name);
  void RollbackTo(const std::string& name);
  dac::TUniConnection& Connection() { return conn_; }

 private:
  dac::TUniConnection& conn_;
  std::string savepoint_;
  bool nested_ = false;
  bool open_ = false;
};

}  // namespace kvx::process
