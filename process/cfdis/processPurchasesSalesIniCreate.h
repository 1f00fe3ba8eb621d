// TprocessPurchasesSalesIniCreate: the 'PSCreate' queues. Each `process`
// row carries a zip archive of document INI files that land in the
// company's CreatePurchasesSales inbox folder; the inbox upload of the next
// cycle takes the ".in1" files in as 'PSCreate' `files_inbox` rows (the
// inbox converter adds its credit-note INI texts), and each of those becomes
// a sales or purchase document (process/cfdis/KVX.IniDocument.h).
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

  // At most kRowsPerRun 'PSCreate' process rows at Status 10, in Id order,
  // through MovePSInboxIni; then at most kRowsPerRun 'PSCreate' files_inbox
  // rows at Status 10, in Id order, through Ini33ToPS: each row and its
  // document land together, 70 with the answer ("OK <Serie>-<Folio>") in
  // Last_Status, or 9 with the refusal and no document. Answers "". Raises
  // when a queue cannot be read or a row's outcome cannot be stored (that
  // row stays queued, nothing of it written).
  std::string Execute_Bulk();

 private:
  // The drop of row `vid` into InBox/<entity>/<Company>/CreatePurchasesSales/
  // as process/cfdis/KVX.InboxDrop.h tells: ".in1" entries (any case)
  // land. The upload takes only ".in1" from that folder, so an ".ini" entry
  // would wait there forever: it ends the row 9 naming it, nothing moved.
  // An uploaded file that is no zip archive ends the row 9 with
  // "Error: No se puede abrir el archivo ZIP ".
  std::string MovePSInboxIni(const std::string& vid);

  // The document of one INI text (File_Text of a files_inbox row) for
  // `company`. A text beginning "(B64)" is the Base64 form of the file's
  // bytes (read as text files are: UTF-8, a byte-order mark, or
  // Windows-1252). [Comprobante] TipoDocumento (trimmed, any case) names the
  // kind. Answers "OK " + Serie-Folio, or a text beginning "Error: " (no
  // kind, a kind that is not made this way, a document that exists, a value
  // the document cannot take, a refused statement: its reason, never the
  // statement); nothing is written then. A lost link is raised: the pass
  // ends and the row stays queued.
  std::string Ini33ToPS(const std::string& text, const std::string& company);

  TKVXUserSession* FKVXUserSession = nullptr;
};

}  // namespace kvx::process::cfdis
