/*
 * Decodes and loads the document, derives the original strings of document and stamp, lets
 * RunChecks judge both, then copies the identifying fields into the same result.
 */
#include "cfdi/valida/cfdi.Valida.Cfdi32.h"

#include <stdexcept>

#include "cfdi/cfdi.Main.Holders.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalCFDI32.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalTFD.h"
#include "cfdi/valida/cfdi.Valida.Common.h"
#include "core/KVX.Error.h"
#include "platform/Crypto.h"

namespace cfdi::valida {

void TCfdi32Valida::Valida32(const std::string& AXmlB64) {
  TCfdi32 holder;
  if (AXmlB64.empty() || !holder.LoadFromString(platform::Base64Decode(AXmlB64)))
    throw kvx::EKVXError("Load Xml");
  auto root = holder.Datos();

  detail::DocumentView doc;
  doc.comprobante = root;
  doc.cadena = sellado::CadenaOriginalCFDI32(root);
  doc.cadena_tfd = sellado::CadenaTfd10(root);
  doc.hash = "SHA-1";
  // False makes RunChecks read the lower-case attribute names ("sello", "noCertificado", "rfc"),
  // leave out the RfcProvCertif check and match the issuer's RFC even for a certificate that check
  // 3 would exempt in 3.3.
  doc.is33 = false;
  detail::RunChecks({CertifPath, RFC, TimeZone, Repository}, doc, result_);

  result_.UUID = holder.UUID;
  result_.Serie = root->serie();
  result_.Folio = root->folio();
  result_.Fecha = root->fecha();
  result_.RfcEmisor = root->Emisor()->rfc();
  result_.RfcReceptor = root->Receptor()->rfc();
}

}  // namespace cfdi::valida
