// The offline test provider "MvxTest": fixed answers, no network, so that
// stamping, cancellation and status queries run end to end without a
// provider. Every document it stamps gets the same UUID.
//
// Thread safety: stateless; one instance (GPacMvxEngine) serves every
// worker thread at once and writes only into the answer it is given.
#pragma once

#include "cfdi/cfdi.Main.Stamping.h"

namespace cfdi::pac {

class TPacMvxEngine {
 public:
  // The stamping answer: "OK" "CFDI Correcto", TieneTimbre true, the fixed
  // stamp fields, CfdiXml emptied (the stamping engine then inserts the
  // stamp record). Other answer fields are left as they were.
  void Solicita(bool AProdService, const TSolicitudCrearCfdi& request,
                TPACRespuestaTimbrado& answer) const;
  // The cancellation answer: "777", TieneTimbre and Cancelado true, values
  // taken from a fixed acknowledgement document kept in CfdiXml.
  void SolicitaCancelacion(bool AProdService, const TSolicitudCrearCfdi& request,
                           TPACRespuestaTimbrado& answer) const;
};

// The program's one test provider.
extern const TPacMvxEngine GPacMvxEngine;

}  // namespace cfdi::pac
