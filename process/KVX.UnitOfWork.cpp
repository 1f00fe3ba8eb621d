#include "process/KVX.UnitOfWork.h"

#include <exception>
#include <string>

#include "base/KVX.UserSession.h"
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

TUnitOfWork::~TUnitOfWork() { Rollback(); }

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
  if (!open_) return;
  open_ = false;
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
    // the link makes the server drop the whole transaction; the next unit
    // of work connects again.
    if (conn_.Connected()) conn_.Disconnect();
  }
}

void TUnitOfWork::Mark(const std::string& name) { conn_.ExecSQL("SAVEPOINT " + name); }

void TUnitOfWork::RollbackTo(const std::string& name) { conn_.ExecSQL("ROLLBACK TO SAVEPOINT " + name); }

}  // namespace kvx::process
