// TCfdi33Valida validates one received CFDI 3.3 (given as Base64 of its UTF-8
// text) and records every check in CfdiCheckResult(): the certificate is the
// one its number names and belongs to the issuer, the tax authority issued it,
// the seal matches the original string, the document was issued while the
// certificate was valid, and the stamp was sealed by the tax authority with a
// stamping provider's certificate (fetched into CertifPath when missing).
//
// Only a text that does not load raises (kvx::EKVXError "Load Xml"), and a
// file of the server's that the checks need and cannot read: the roots in
// "SAT Root" or the stamp certificate's file (sellado::ECertificateFileError,
// no verdict on the document; the check result is then unfinished). Every
// other failure is an item with CfdiNodeCheckError.
//
// Thread safety: one validator per document and thread.
#pragma once

#include <string>

#include "cfdi/cfdi.Main.CheckResult.h"
#include "cfdi/sellado/cfdi.Sellado.DescargaCertificadoSAT.h"

namespace cfdi::valida {

class TCfdi33Valida {
 public:
  // The certificates folder: "<number>.cer" files of the tax authority and
  // the sub-folder "SAT Root" of trusted roots.
  std::string CertifPath;
  // The company's own RFC; "" skips the first check.
  std::string RFC;
  // The time zone in which documents write their Fecha.
  std::string TimeZone = "America/Mexico_City";
  sellado::TSatCertificateRepository Repository;

  TCfdiCheckResult& CfdiCheckResult() { return result_; }

  // An empty argument ends at once with no item.
  void Valida33(const std::string& AXmlB64);

 private:
  TCfdiCheckResult result_;
};

}  // namespace cfdi::valida
