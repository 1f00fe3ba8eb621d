// The addenda of one fixed stamped CFDI 3.3 from any INI text. Input: the
// INI text. The answer is the document unchanged (nothing asked), or a
// well-formed UTF-8 document whose original string is the stamped one's, or
// the addenda error; nothing else may be raised.
#include <cstdlib>
#include <string>

#include "FuzzInput.h"
#include "cfdi/addenda/cfdi.Addendas.Main.h"
#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalCFDI33.h"
#include "core/KVX.CodePage.h"
#include "platform/Xml.XMLDoc.h"

namespace {

const std::string kStamped =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" Version=\"3.3\" Serie=\"A\" Folio=\"7\" "
    "Fecha=\"2024-04-02T09:00:00\" Sello=\"c2VsbG8=\" NoCertificado=\"30001000000400002434\" "
    "Certificado=\"Y2VydA==\" SubTotal=\"100\" Moneda=\"MXN\" Total=\"116\" TipoDeComprobante=\"I\" "
    "FormaPago=\"03\" MetodoPago=\"PUE\" LugarExpedicion=\"42501\"><cfdi:Emisor Rfc=\"EKU9003173C9\" "
    "Nombre=\"ESCUELA KEMPER URGATE\" RegimenFiscal=\"601\"/><cfdi:Receptor Rfc=\"URE180429TM6\" "
    "UsoCFDI=\"G03\"/><cfdi:Conceptos><cfdi:Concepto ClaveProdServ=\"84111506\" Cantidad=\"1\" "
    "ClaveUnidad=\"E48\" Descripcion=\"Servicio &amp; más\" ValorUnitario=\"100\" Importe=\"100\"/>"
    "</cfdi:Conceptos><cfdi:Complemento><tfd:TimbreFiscalDigital "
    "xmlns:tfd=\"http://www.sat.gob.mx/TimbreFiscalDigital\" Version=\"1.1\" "
    "UUID=\"0C7C7A8E-1D4B-4E2A-9B3F-6A5D4C3B2A19\" FechaTimbrado=\"2024-04-02T09:01:00\" "
    "RfcProvCertif=\"SAT970701NN3\" SelloCFD=\"c2VsbG8=\" NoCertificadoSAT=\"30001000000400002495\" "
    "SelloSAT=\"c2VsbG9TQVQ=\"/></cfdi:Complemento></cfdi:Comprobante>";

std::string Cadena(const std::string& xml) {
  return cfdi::sellado::CadenaOriginalCFDI33(
      cfdi::Standard::cfdv33_DataBinding::GetComprobante33(xml::LoadXMLDocument(xml)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string cadena = Cadena(kStamped);
  std::string out;
  try {
    out = cfdi::addenda::AddendasFromIni(kStamped, zzz::fuzz::Text(data, size), 46000);
  } catch (const cfdi::addenda::EAddendaError&) {
    return 0;
  }
  if (out == kStamped) return 0;
  if (!kvx::IsValidUtf8(out)) std::abort();
  if (Cadena(out) != cadena) std::abort();  // also raises when ill-formed
  return 0;
}
