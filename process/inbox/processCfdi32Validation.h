// TProcessCfdi32Validation (row 32): received CFD 2.x and CFDI 3.0/3.2 rows
// ("ECfdi32?R", "ECfdi?R", "ECfdi32InR", "ECfdi32EgR", "ECfdi32TrR") at 10,
// 11 or 15, 250 a run, handled as TProcessCfdi33Validation does (see
// processCfdi33Validation.h) with these differences: the 3.2 validator and
// holder; the attributes' 3.2 names; the type word: "INGRESO" issued
// "ECfdi32In", received "ECfdi32InR", "EGRESO" "ECfdi32Eg"/"ECfdi32EgR",
// any other word (a transfer too) keeps its code; no payment method; at 70
// the 3.2 taxes and the fuel complement into the detail tables. An empty
// Source_Text, a text the validator cannot load or a Fecha that is no date
// ends the row at 9 with the reason.
//
// Thread safety: one object per caller and run, on the caller's thread.
#pragma once

#include <string>

namespace kvx {
class TKVXUserSession;
}

namespace kvx::process::inbox {

namespace detail {
struct TValidationRun;
}

class TProcessCfdi32Validation {
 public:
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // The queue above; answers "OK".
  std::string Execute_Bulk();

 private:
  void ValidateReceivedCfdi32(const std::string& Id, detail::TValidationRun& run);
  TKVXUserSession* FKVXUserSession = nullptr;
};

}  // namespace kvx::process::inbox
