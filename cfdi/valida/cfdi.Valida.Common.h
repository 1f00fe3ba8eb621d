// What the CFDI 3.2 and 3.3 validators share: the twelve checks of a received
// document and its stamp, made on the document's own text and certificates.
// See cfdi.Valida.Cfdi32.h and cfdi.Valida.Cfdi33.h for the two entry points.
//
// Thread safety: no state of their own; validators on several threads share
// only the certificate folder (see cfdi.Sellado.DescargaCertificadoSAT.h).
#pragma once

#include <string>

#include "cfdi/cfdi.Main.CheckResult.h"
#include "cfdi/sellado/cfdi.Sellado.DescargaCertificadoSAT.h"
#include "platform/Xml.XMLDoc.h"

namespace cfdi::valida::detail {

struct Settings {
  std::string CertifPath;  // ends in "/"; holds "<number>.cer" files and "SAT Root/"
  std::string RFC;         // the company's own RFC, "" to skip check 1
  std::string TimeZone;    // the zone of the documents' Fecha
  sellado::TSatCertificateRepository Repository;  // where missing stamp certificates come from
};

struct DocumentView {
  xml::IXMLNode comprobante;   // the bound root
  std::string cadena;          // the document's original string
  std::string cadena_tfd;      // the stamp's original string
  std::string hash;            // "SHA-1" or "SHA-256"
  bool is33 = false;
};

// Adds the checks to `result` in their order. Raises
// sellado::ECertificateFileError, the checks left unfinished, when a file the
// checks rest on cannot be read: the roots of "SAT Root" (as
// TCertificate509::CheckRootOrRaise judges) or the stamp certificate's file.
void RunChecks(const Settings& settings, const DocumentView& doc, TCfdiCheckResult& result);

// Whether `token` stands in `text` as a whole word (upper-cased both, the
// characters beside it not letters, digits or "&"). An empty token never does.
bool ContainsWord(const std::string& text, const std::string& token);

// The moment a local date-time of `zone` ("yyyy-mm-ddThh:nn:ss") stands for,
// as a UTC date-time; false when the text does not read.
bool LocalTextToUtc(const std::string& text, const std::string& zone, double& utc);

}  // namespace cfdi::valida::detail
