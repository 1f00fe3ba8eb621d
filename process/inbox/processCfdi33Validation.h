// TProcessCfdi33Validation (row 31): received CFDI 3.3 rows of
// `electronic_invoice` ("ECfdi33?R" as loaded from the inbox, and the
// received codes "ECfdi33InR", "ECfdi33EgR", "ECfdi33TrR", "ECfdi33PaR") at
// 10, 11 or 15 are checked, classified and completed, 150 a run.
//
// For each row (Next_Retry empty or past):
// - the text (Source_Text, "(B64)" or plain; XML when it is empty) decoded
//   and checked as the loading does (cfdi/cfdi.Main.ReceivedText.h); a
//   refused text ends the row at 9 with that reason, never parsed;
// - the validator's verdict (certificate, issuer, chain, seal, dates, stamp;
//   the certificates of server.ini [Path] CertificatesDir, missing stamp
//   certificates from [SatCertificates], Fecha read in [ZelkorZureZaz]
//   CfdiTimeZone) kept as JSON in Validation;
// - the company (legal_entities.Tax_Id) must be the issuer or the receiver,
//   compared exactly: else 9 "CFDI no corresponde a nuestro RFC";
// - Type_Code by the type and the company's side (issuer first): I, N, E, P
//   issued "ECfdi33In", "ECfdi33No", "ECfdi33Eg", "ECfdi33Pa"; received the
//   same with "R"; T on either side "ECfdi33TrR"; any other type keeps its
//   code;
// - the header (series, folio and its number, date, UUID, parties,
//   currency, rate, payment method, amounts, tax sums by name, the XML);
// - 70 "OK" when nothing failed; else 9 with the reason: "CFDI con errores:"
//   and the failed checks, "Except: " and the validator's message, or a
//   value that does not fit its column or a Fecha that is no date;
// - at 70, the contents into the detail tables (taxes, fuel and meal
//   voucher complements, related CFDI; payments for "ECfdi33PaR"), in one
//   unit of work with the row's outcome.
// A lost link, a statement the database refuses and a certificate file of
// the server's that cannot be read are no verdict on the document: the row
// waits, ends at 9 naming the database, or waits with the reason
// (inbox/KVX.CfdiValidation.h, ValidateReceivedRow).
// Issued payment CFDI ("ECfdi33Pa") are the emission's, never taken here.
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

class TProcessCfdi33Validation {
 public:
  void SetKVXUserSession(TKVXUserSession* session) { FKVXUserSession = session; }
  TKVXUserSession* KVXUserSession() const { return FKVXUserSession; }

  // The queue above; answers "OK" (each row's outcome is in the row).
  std::string Execute_Bulk();

 private:
  void ValidateReceivedCfdi33(const std::string& Id, detail::TValidationRun& run);
  TKVXUserSession* FKVXUserSession = nullptr;
};

}  // namespace kvx::process::inbox
