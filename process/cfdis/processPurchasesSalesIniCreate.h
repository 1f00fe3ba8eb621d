// TprocessPurchasesSalesIniCreate: the 'PSCreate' queue of `process` rows.
// Each row carries a zip archive of document INI files that land in the
// company's CreatePurchasesSales inbox folder; the inbox upload of the next
// cycle takes the ".in1" files in.
//
// Thread safety: one object per caller and run, on the caller's thread; it
// keeps no state between calls.
#pragma once

#include <string>

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process::cfdis {

class TprocessPurchasesSalesIniCreate {
 public:
  // Rows of one run of the queue; the rest wait for the next cycle.
  static constexpr int kRowsPerRun = 100;

  // The session is the caller's; it is never owned or freed here.
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // At most kRowsPerRun 'PSCreate' rows at Status 10, in Id order, through
  // MovePSInboxIni. Answers "".
  std::string Execute_Bulk();

 private:
  // The drop of row `vid` into InBox/<entity>/<Company>/CreatePurchasesSales/
  // as process/cfdis/processInboxDrop.h tells: ".in1" entries (any case)
  // land. The upload takes only ".in1" from that folder, so an ".ini" entry
  // would wait there forever: it ends the row 9 naming it, nothing moved.
  // An uploaded file that is no zip archive ends the row 9 with
  // "Error: No se puede abrir el archivo ZIP ".
  std::string MovePSInboxIni(const std::string& vid);

  TKVXUserSession* FKVXUserSession = nullptr;
};

}  // namespace kvx::process::cfdis
