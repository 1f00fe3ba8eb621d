// TprocessCFDIsComplementoNomina: the payroll complement 1.2 (nomina12:Nomina)
// of a stored CFDI 3.3 into `electronic_invoice_nomina` (one row) and
// `electronic_invoice_nomina_detail` (the perceptions "P", then the
// deductions "D", then the other payments "O", each in document order),
// through the complement frame of TProcessCFDIs (processCFDIs.h): one
// transaction, the row's earlier payroll rows replaced on every run, the tag
// "|nom12" appended to Sat_Complemento once.
//
// Thread safety: one object per caller and run, on the caller's thread.
#pragma once

#include <string>

namespace cfdi {
class TCfdi33;
}
namespace kvx {
class TKVXUserSession;
}

namespace kvx::process::cfdis {

class TprocessCFDIsComplementoNomina {
 public:
  // The session is the caller's; it is never owned or freed here.
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // The payroll complement of the document in `myCFDI33` (the caller loaded
  // it from row `AId`'s XML and keeps it) into the payroll tables. Answers
  // "OK" (also without the complement: Status_Process 0, no rows), the
  // not-found answer, or "Error: " and the reason with nothing written and
  // Status_Process 9 (a missing or malformed FechaPago, FechaInicialPago or
  // FechaFinalPago, a malformed FechaInicioRelLaboral, a failed statement).
  std::string CFDIs_Update_ComplementoNomina(const cfdi::TCfdi33& myCFDI33, const std::string& AId);

 private:
  TKVXUserSession* FKVXUserSession = nullptr;
};

}  // namespace kvx::process::cfdis
