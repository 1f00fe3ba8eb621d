// The unit of work of every process: the one frame in which a process
// starts, commits or rolls back, on the session's connection. It is a
// transaction of its own or, when the caller already holds one on that
// connection, a savepoint inside it that is never committed here (the
// caller's outcome and this work then land together or not at all, and a
// failure undoes this work alone, leaving the caller's earlier writes to the
// caller's own commit or rollback). Nothing else in the processes calls the
// connection's StartTransaction, Commit or Rollback; the connection refuses
// a start inside an open transaction.
//
// Thread safety: belongs to the session's thread.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

namespace dac {
class TUniConnection;
}
namespace kvx {
class TKVXUserSession;
}

namespace kvx::process {

class TUnitOfWork {
 public:
  // Connects the session's link when it is not open, then starts the
  // transaction or sets a savepoint named `savepoint` (a plain name) and a
  // number, so that units nested under the same name stay apart. Raises
  // like the statements do.
  TUnitOfWork(TKVXUserSession& session, std::string savepoint);
  // Rolls back what is still open; never raises.
  ~TUnitOfWork();
  TUnitOfWork(const TUnitOfWork&) = delete;
  TUnitOfWork& operator=(const TUnitOfWork&) = delete;

  // Commits the transaction, or releases the savepoint. Raises on failure,
  // leaving the work open for the destructor's rollback.
  void Commit();
  // Undoes the work (to the savepoint, or the whole transaction). A rollback
  // that fails on a live link closes the link, so the server drops the whole
  // transaction. When the link was lost (or so closed) the work went with
  // it, and so did an outer unit's: the link stays closed until the
  // outermost unit has ended (platform/Data.UniConnection.h), and Rollback
  // raises dac::EDBConnectionError, so a caller never writes the work's
  // failure as if the work alone had been undone; the failure is the next
  // pass's to find. The destructor undoes the same way and never raises.
  // What the caller writes after a rollback on a live link is outside this
  // work (committed as it goes, or part of the caller's own transaction).
  void Rollback();
  // Sets a further savepoint inside the work, and goes back to it.
  void Mark(const std::string& name);
  void RollbackTo(const std::string& name);
  dac::TUniConnection& Connection() { return conn_; }

 private:
  // Undoes what is open; answers whether the link had been lost first.
  bool Undo();

  dac::TUniConnection& conn_;
  std::string savepoint_;
  bool nested_ = false;
  bool open_ = false;
};

// A unit of work over many rows, committed every `rows_per_commit` of them:
// for a queue whose commit would cost as much as a row's work. What a
// failure or a crash leaves uncommitted is worked again by the next run, so
// a row's work and its outcome must lie in the same batch.
//
//   TBatchedWork batch(session, "inbox_load", 25);
//   for (const std::string& id : ids) {
//     Work(batch.Unit(), id);   // opens the unit after each commit
//     batch.RowDone();          // commits every 25th row
//   }
//   batch.Commit();             // the rows left over
class TBatchedWork {
 public:
  TBatchedWork(TKVXUserSession& session, std::string savepoint, size_t rows_per_commit);
  // Rolls back what is still open; never raises.
  ~TBatchedWork();
  TBatchedWork(const TBatchedWork&) = delete;
  TBatchedWork& operator=(const TBatchedWork&) = delete;

  // The open unit, started (as TUnitOfWork does) when none is open.
  TUnitOfWork& Unit();
  bool IsOpen() const { return unit_ != nullptr; }
  // Counts a row worked in the open unit and commits the unit when it holds
  // `rows_per_commit` rows; answers whether it committed.
  bool RowDone();
  // Commits the open unit, if any. Raises as TUnitOfWork::Commit, the unit
  // then still open (for Drop or the destructor).
  void Commit();
  // Rolls back and forgets the open unit: its rows wait for the next run.
  void Drop();

 private:
  TKVXUserSession& session_;
  std::string savepoint_;
  size_t rows_per_commit_;
  size_t rows_ = 0;
  std::unique_ptr<TUnitOfWork> unit_;
};

}  // namespace kvx::process
