// The hold of one queued document by the run working it, so that two
// workers on one queue (two entity rows on one database, two servers) never
// work the same document at once: one delivers a stamped document while the
// other finds it still owing its delivery, say.
//
// The hold is a database lock (GET_LOCK) named after the entity database
// and the document, taken without waiting and given back when the hold
// ends. It goes with the connection: a run that dies, or whose link breaks,
// holds nothing any more, and the next run takes the document over.
#pragma once

#include <string>
#include <string_view>

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process::emission {

class TDocumentHold {
 public:
  // Tries to hold `id` of `queue` (the table) for the session's connection;
  // a statement that fails raises as TStatements does.
  TDocumentHold(TKVXUserSession& session, std::string_view queue, const std::string& id);
  ~TDocumentHold();
  TDocumentHold(const TDocumentHold&) = delete;
  TDocumentHold& operator=(const TDocumentHold&) = delete;

  // False when another connection holds the document: leave it to that run.
  bool Held() const { return held_; }

  // The lock's name: at most the server's 64 characters whatever the
  // database's and the document's length.
  static std::string LockName(std::string_view database, std::string_view queue, std::string_view id);

 private:
  TKVXUserSession& session_;
  std::string name_;
  bool held_ = false;
};

}  // namespace kvx::process::emission
