#include "process/KVX.UnitOfWork.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include "base/KVX.UserSession.h"
#include "platform/Data.DataSet.h"
#include "platform/Data.UniConnection.h"

namespace kvx::process {

namespace {

dac::TUniConnection& LiveConnection(TKVXUserSession& session) {
  TKVXDatabase0& db = session.KVXDatabase();
  if (!db.DBConnection()->Connected()) db.DBConnect();
  return *db.DBConnection();
}

}  // namespace

TUnitOfWork::TUnitOfWork(TKVXUserSession& session, std::string savepoint)
    : conn_(LiveConnection(session)), savepoint_(std::move(savepoint)) {
  nested_ = conn_.InTransaction();
  if (nested_) {
    // A savepoint set again under its name replaces the earlier one: a unit
    // nested in another of the same name would take the outer one's mark
    // away. Each savepoint of the thread's link gets a name of its own.
    thread_local unsigned long long sequence = 0;
    savepoint_ += "_" + std::to_string(++sequence);
    conn_.ExecSQL("SAVEPOINT " + savepoint_);
  } else {
    conn_.StartTransaction();
  }
  open_ = true;
}

TUnitOfWork::~TUnitOfWork() { Undo(); }

void TUnitOfWork::Commit() {
  if (!open_) return;
  if (nested_) {
    conn_.ExecSQL("RELEASE SAVEPOINT " + savepoint_);
  } else {
    conn_.Commit();
  }
  open_ = false;
}

void TUnitOfWork::Rollback() {
  if (Undo())
    throw dac::EDBConnectionError("The link to the database server was lost; the work of " + savepoint_ +
                                  " went with it");
}

bool TUnitOfWork::Undo() {
  if (!open_) return false;
  open_ = false;
  const bool lost = conn_.LostTransaction() || !conn_.Connected();
  try {
    if (nested_) {
      conn_.ExecSQL("ROLLBACK TO SAVEPOINT " + savepoint_);
    } else {
      conn_.Rollback();
    }
  } catch (const std::exception&) {
    // Either the link is gone, and the server has dropped the transaction
    // with it, or the rollback failed on a live link: then the server would
    // still hold the transaction (or, for a savepoint, the unit's changes
    // inside the outer transaction, which its commit would keep). Closing
    // the link makes the server drop the whole transaction; the link
    // connects again once the outermost unit has ended.
    if (conn_.Connected()) conn_.Disconnect();
  }
  return lost;
}

void TUnitOfWork::Mark(const std::string& name) { conn_.ExecSQL("SAVEPOINT " + name); }

void TUnitOfWork::RollbackTo(const std::string& name) { conn_.ExecSQL("ROLLBACK TO SAVEPOINT " + name); }

TBatchedWork::TBatchedWork(TKVXUserSession& session, std::string savepoint, size_t rows_per_commit)
    : session_(session), savepoint_(std::move(savepoint)), rows_per_commit_(rows_per_commit) {}

TBatchedWork::~TBatchedWork() = default;  // the unit's own destructor rolls it back

TUnitOfWork& TBatchedWork::Unit() {
  if (!unit_) {
    unit_ = std::make_unique<TUnitOfWork>(session_, savepoint_);
    rows_ = 0;
  }
  return *unit_;
}

bool TBatchedWork::RowDone() {
  if (!unit_ || ++rows_ < rows_per_commit_) return false;
  Commit();
  return true;
}

void TBatchedWork::Commit() {
  if (!unit_) return;
  unit_->Commit();
  unit_.reset();
  rows_ = 0;
}

void TBatchedWork::Drop() {
  unit_.reset();
  rows_ = 0;
}

}  // namespace kvx::process
