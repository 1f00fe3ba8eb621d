/*
 * Runs ledger work as a transaction or as a savepoint, a choice made once in the constructor and
 * followed by Commit and Rollback through `nested_`. Both do nothing once `open_` is false, so the
 * destructor undoes only work that was neither committed nor rolled back.
 */
#include "process/journals/KVX.JournalTransaction.h"

#include <exception>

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

TJournalTransaction::TJournalTransaction(TKVXUserSession& session, std::string savepoint)
    : conn_(LiveConnection(session)), savepoint_(std::move(savepoint)) {
  nested_ = conn_.InTransaction();
  if (nested_) {
    conn_.ExecSQL("SAVEPOINT " + savepoint_);
  } else {
    conn_.StartTransaction();
  }
  open_ = true;
}

TJournalTransaction::~TJournalTransaction() { Rollback(); }

void TJournalTransaction::Commit() {
  if (!open_) return;
  if (nested_) {
    conn_.ExecSQL("RELEASE SAVEPOINT " + savepoint_);
  } else {
    conn_.Commit();
  }
  open_ = false;
}

void TJournalTransaction::Rollback() {
  if (!open_) return;
  // Cleared before the statement, so the destructor does not try a failed rollback again; Commit
  // clears it afterwards, which keeps a failed commit open.
  open_ = false;
  try {
    if (nested_) {
      conn_.ExecSQL("ROLLBACK TO SAVEPOINT " + savepoint_);
    } else {
      conn_.Rollback();
    }
  } catch (const std::exception&) {
    // The link is gone: the server has dropped the transaction with it.
  }
}

void TJournalTransaction::Mark(const std::string& name) { conn_.ExecSQL("SAVEPOINT " + name); }

void TJournalTransaction::RollbackTo(const std::string& name) { conn_.ExecSQL("ROLLBACK TO SAVEPOINT " + name); }

}  // namespace kvx::process
