// TprocessInBoxValidation_SendToEInvoice (row 30): the received CFDI and PDF
// files that the inbox upload queued become received `electronic_invoice`
// rows and their PDF links.
//
// Each "CFDValidate" inbox row at 10 (100 a run, oldest upload first) is
// loaded: its text decoded and checked (cfdi/cfdi.Main.ReceivedText.h: a
// DOCTYPE, a binary, truncated or too deeply nested text is refused before
// any parsing), bound as a CFDI 3.3 or 3.2, and stored as a row with Status
// 10 and the provisional Type_Code "ECfdi33?R" or "ECfdi32?R", Source_Text
// the inbox text as stored, Unique_Id the file name. A document of the same
// company and UUID already stored (received or issued) blocks it, unless
// that row ended at 9, which is then refreshed in place. A document without
// a stamp has no UUID to compare: it is never a duplicate and never
// refreshes another. The new or refreshed row and the inbox row's outcome
// (70 "OK", or 9 with the reason) go in one transaction. A run commits its
// rows 25 at a time, each from its own savepoint; what it leaves uncommitted
// (a failed commit, a lost transaction, a crash) waits at 10 for the next.
//
// Each "PDFValidate" inbox row at 10 (100 a run) is linked to the received
// CFDI 3.3 row whose UUID its PDF names: the attachment's archive is read in
// memory (its first entry, within the upload's size limit; entry names are
// never paths). Reading a UUID out of a PDF is not done here, so no PDF is
// ever linked: the row ends at 9 "Error: No se encontró UUID " and the PDF
// stays on its inbox row.
//
// Values enter statements only as literals. A failure ends its row at 9 with
// the reason, never the run; a row whose outcome cannot even be written is
// left at 10 for the next run. A lost link ends the pass (raised to the
// caller), its rows left at 10 for the next.
//
// Thread safety: one object per caller and run, on the caller's thread; one
// entity is worked by one worker at a time.
#pragma once

#include <string>

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process::inbox {

class TprocessInBoxValidation_SendToEInvoice {
 public:
  // The session is the caller's; it is never owned or freed here.
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // The two queues above. Answers "".
  std::string Execute_Bulk();

  // Loads inbox row `AId` and writes its outcome on it. Answers "OK" (a
  // refreshed row too), "Error: No recs" (no such row, nothing written) or
  // the reason the row ended at 9. Raises only when the outcome itself could
  // not be written.
  std::string LoadInboxCfdi(const std::string& AId);

  // Links the PDF of inbox row `AId`; answers "OK" or the reason ("Error
  // Exception" for any failure on the way). A lost link is raised: it is no
  // failure of the PDF's. The caller writes the inbox row.
  std::string LinkInboxPdf(const std::string& AId);

  // The UUID a PDF's bytes name: always "" here (see above).
  std::string UuidFromPdf(const std::string& pdf_bytes);

 private:
  TKVXUserSession* FKVXUserSession = nullptr;
};

}  // namespace kvx::process::inbox
