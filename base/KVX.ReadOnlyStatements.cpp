#include "base/KVX.ReadOnlyStatements.h"

namespace kvx {

TReadOnlyStatements::~TReadOnlyStatements() {
  try {
    dac::TUniConnection* c = db_.DBConnection();
    if (used_ && c && c->Connected()) {
      c->ExecSQL("ROLLBACK");
      c->ExecSQL("SET SESSION TRANSACTION READ WRITE");
    }
  } catch (...) {
    // A broken link: the next statement connects afresh (read-write).
  }
}

std::string TReadOnlyStatements::Open(dac::TDataSet* ds, const std::string& sql, const std::string& filter,
                                      const std::string& current_id, const std::string& reference,
                                      const TKVXUserSesionParams* params) {
  auto open = [&] {
    return params ? db_.OpenDatasetParams(ds, sql, filter, current_id, reference, *params)
                  : db_.OpenDataset(ds, sql, filter, current_id, reference);
  };
  dac::TUniConnection* c = db_.DBConnection();
  if (!c) return open();
  if (!c->Connected()) db_.DBConnect();
  used_ = true;
  c->ExecSQL("SET SESSION TRANSACTION READ ONLY");
  c->ExecSQL("START TRANSACTION READ ONLY");
  std::string answer = open();
  if (c->Connected()) c->ExecSQL("ROLLBACK");
  return answer;
}

}  // namespace kvx
