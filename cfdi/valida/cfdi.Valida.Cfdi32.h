// TCfdi32Valida validates one received CFDI 3.2 (also 2.0, 2.2 and 3.0), given
// as Base64 of its UTF-8 text, with the checks of TCfdi33Valida (see
// cfdi.Valida.Cfdi33.h) except the provider's RFC, with SHA-1 seals and the
// stamp record 1.0. An empty or unloadable text raises "Load Xml"; a file
// of the server's that cannot be read raises sellado::ECertificateFileError,
// as in TCfdi33Valida.
//
// Thread safety: one validator per document and thread.
#pragma once

#include <string>

#include "cfdi/cfdi.Main.CheckResult.h"
#include "cfdi/sellado/cfdi.Sellado.DescargaCertificadoSAT.h"

namespace cfdi::valida {

class TCfdi32Valida {
 public:
  std::string CertifPath;
  std::string RFC;
  std::string TimeZone = "America/Mexico_City";
  sellado::TSatCertificateRepository Repository;

  TCfdiCheckResult& CfdiCheckResult() { return result_; }

  void Valida32(const std::string& AXmlB64);

 private:
  TCfdiCheckResult result_;
};

}  // namespace cfdi::valida
