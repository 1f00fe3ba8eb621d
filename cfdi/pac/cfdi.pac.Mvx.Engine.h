// The offline test provider "MvxTest": no network, so that stamping,
// cancellation and status queries run end to end without a provider.
//
// It stamps as a real provider does on the points the emission relies on:
// one seal, one stamp. The stamp's UUID is made from the document's seal (its
// Sello; the whole document when it has none), so one sealed document always
// gets the same UUID and two documents never share one; a seal it has stamped
// before is answered "307" "CFDI previamente timbrado" with that same stamp.
// It remembers the seals it stamped for the life of the program and, when a
// stamp record file is set (tests), across programs through that file. The
// other stamp fields are fixed test values.
//
// Thread safety: one instance (GPacMvxEngine) serves every worker thread at
// once; its memory of seals is behind one lock, and it writes only into the
// answer it is given.
#pragma once

#include <string>
#include <string_view>

#include "cfdi/cfdi.Main.Stamping.h"

namespace cfdi::pac {

class TPacMvxEngine {
 public:
  TPacMvxEngine();
  ~TPacMvxEngine();
  TPacMvxEngine(const TPacMvxEngine&) = delete;
  TPacMvxEngine& operator=(const TPacMvxEngine&) = delete;

  // The stamp of request.CfdiXml: "OK" "CFDI Correcto" the first time its
  // seal is seen, "307" "CFDI previamente timbrado" after that; TieneTimbre
  // true, Uuid = UuidOf(request.CfdiXml), the fixed stamp fields, CfdiXml
  // emptied (the stamping engine then inserts the stamp record). Other answer
  // fields are left as they were.
  void Timbra(bool AProdService, const TSolicitudCrearCfdi& request, TPACRespuestaTimbrado& answer) const;
  // The fixed answer of the status query and of the retention cancellation:
  // "OK" "CFDI Correcto", TieneTimbre true, the fixed stamp fields with the
  // UUID "99999999-AAAA-BBBB-CCCC-123456789012", CfdiXml emptied; remembers
  // nothing. Other answer fields are left as they were.
  void Solicita(bool AProdService, const TSolicitudCrearCfdi& request,
                TPACRespuestaTimbrado& answer) const;
  // The cancellation answer: "777", TieneTimbre and Cancelado true, values
  // taken from a fixed acknowledgement document kept in CfdiXml.
  void SolicitaCancelacion(bool AProdService, const TSolicitudCrearCfdi& request,
                           TPACRespuestaTimbrado& answer) const;

  // The UUID its stamp of this sealed document carries (upper-case
  // hexadecimal, 8-4-4-4-12).
  static std::string UuidOf(std::string_view sealed_xml);

  // For tests. SetStampRecordFile: every stamp given from now on is
  // appended to the file `path` as one line "code TAB UUID TAB seal's digest
  // TAB Serie TAB Folio" (a retention document's FolioInt; "OK" a new stamp,
  // "307" a repeated seal), and the seals the file already records count as
  // stamped before (the memory of the programs that wrote it); "" stops
  // recording. Forget: the seals seen
  // so far are forgotten (the file is left as it is, and the seals it
  // records are read again at the next stamp).
  void SetStampRecordFile(const std::string& path) const;
  void Forget() const;
};

// The program's one test provider.
extern const TPacMvxEngine GPacMvxEngine;

}  // namespace cfdi::pac
