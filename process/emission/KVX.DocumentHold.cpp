#include "process/emission/KVX.DocumentHold.h"

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.UserSession.h"
#include "platform/Crypto.h"
#include "platform/Data.UniQuery.h"
#include "process/KVX.Statements.h"

namespace kvx::process::emission {

namespace {

constexpr char kRef[] = "TDocumentHold";

}  // namespace

std::string TDocumentHold::LockName(std::string_view database, std::string_view queue, std::string_view id) {
  // The parts are joined with a byte none of them holds, so that no two
  // documents share a name; the digest keeps it within the server's limit.
  std::string key;
  key.append(database).push_back('\0');
  key.append(queue).push_back('\0');
  key.append(id);
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string name = "ZelkorZureZaz.doc.";
  for (unsigned char c : platform::Digest(key, platform::HashAlg::Sha1)) {
    name += kDigits[c >> 4];
    name += kDigits[c & 15];
  }
  return name;
}

TDocumentHold::TDocumentHold(TKVXUserSession& session, std::string_view queue, const std::string& id)
    : session_(session), name_(LockName(session.EntityDatabase(), queue, id)) {
  // A connection that holds the lock already (a hold whose give-back
  // failed) holds it once, not twice.
  const std::string name = SQLLiteral(name_);
  dac::TUniQuery q;
  TStatements(session_, kRef, TAnswerForm::Plain)
      .Select(q, "SELECT IF(IS_USED_LOCK(" + name + ") = CONNECTION_ID(), 1, GET_LOCK(" + name + ", 0)) AS [Held]");
  held_ = !q.IsEmpty() && !q.Fields(0).IsNull() && q.Fields(0).AsInteger() == 1;
}

TDocumentHold::~TDocumentHold() {
  if (!held_) return;
  try {
    dac::TUniQuery q;
    TStatements(session_, kRef, TAnswerForm::Plain).Select(q, "SELECT RELEASE_LOCK(" + SQLLiteral(name_) + ")");
  } catch (...) {
    // Kept by this connection until it closes, or until the next hold of
    // the same document by this run gives it back.
  }
}

}  // namespace kvx::process::emission
