/*
 * Prepares a 3.3 document for the shared checks and keeps their outcome in result_, which is not
 * cleared between calls, so a second document's items would follow the first's.
 */
#include "cfdi/valida/cfdi.Valida.Cfdi33.h"

#include <stdexcept>

#include "cfdi/cfdi.Main.Holders.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalCFDI33.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalTFD.h"
#include "cfdi/valida/cfdi.Valida.Common.h"
#include "core/KVX.Error.h"
#include "platform/Crypto.h"

namespace cfdi::valida {

void TCfdi33Valida::Valida33(const std::string& AXmlB64) {
  if (AXmlB64.empty()) return;
  TCfdi33 holder;
  if (!holder.LoadFromString(platform::Base64Decode(AXmlB64))) throw kvx::EKVXError("Load Xml");
  auto root = holder.Datos();

  detail::DocumentView doc;
  doc.comprobante = root;
  doc.cadena = sellado::CadenaOriginalCFDI33(root);
  doc.cadena_tfd = sellado::CadenaTfd11(root);
  // One hash name serves both seals: RunChecks hands it to VerifySello for the document's and
  // again for the stamp's.
  doc.hash = "SHA-256";
  doc.is33 = true;
  detail::RunChecks({CertifPath, RFC, TimeZone, Repository}, doc, result_);

  // Reached only when RunChecks returns: if it raises, the items already added stay but these
  // fields are not filled.
  result_.UUID = holder.UUID;
  result_.Serie = root->Serie();
  result_.Folio = root->Folio();
  result_.Fecha = root->Fecha();
  result_.RfcEmisor = root->Emisor()->Rfc();
  result_.RfcReceptor = root->Receptor()->Rfc();
}

}  // namespace cfdi::valida
