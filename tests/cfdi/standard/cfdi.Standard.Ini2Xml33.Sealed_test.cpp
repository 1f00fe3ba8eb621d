// CFDI INI texts of every kind the emission meets, built, sealed and checked
// against the tax authority's own references: the schema (xmllint), the
// original-string transform (xsltproc) and openssl with the test CSD.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../Cfdi33References.h"
#include "cfdi/KVX.XMLs.h"
#include "cfdi/complementos/cfdi.Complementos.Main.h"
#include "cfdi/conceptos/cfdi.ComplementosConceptos.Main.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalCFDI33.h"
#include "cfdi/sellado/cfdi.Sellado.GeneraSello.h"
#include "cfdi/standard/cfdi.Standard.Ini2Xml33.h"
#include "support/CfdiDocuments.h"
#include "support/TestEnv.h"

namespace {

using namespace zzz::test::cfdi33;
using zzz::test::EditIni;
using zzz::test::IncomeIni33;
using zzz::test::IniEdit;
using zzz::test::IniRemove;
using zzz::test::IniRename;
using zzz::test::IniSet;

// Issuer section shared by the fixtures that do not test the issuer's name. It ends in a line
// break so the next section header starts its own line. Where it is joined between literals it is
// wrapped in std::string, because a literal and a char pointer cannot be added.
constexpr const char* kEmisor =
    "[Emisor]\r\nRfc=EKU9003173C9\r\nNombre=ESCUELA KEMPER URGATE\r\nRegimenFiscal=601\r\n";

// One INI text with the settings to build it and the fragments to look for. The same record drives
// the whole chain from building to verifying, so a new document kind needs just a new entry in
// Fixtures.
struct Fixture {
  const char* name;
  std::string ini;
  // Decimals for detail amounts such as ValorUnitario: 100.5 with 2 gives "100.50", and 250 with 4
  // gives "250.0000". The currency can override it: the yen entry passes 4 and still expects
  // "4115", and the XXX entry passes 2 and expects "0".
  int decimals;                       // DecimalsDetail
  // Matched as plain substrings, so they must be written as the XML has them, with escapes such as
  // &amp;. A fragment spanning several attributes also fixes their order and shows what was left
  // out: Moneda="XXX" directly followed by Total proves that the empty TipoCambio wrote no
  // attribute.
  std::vector<std::string> contains;  // texts the sealed XML must hold
};

// Builds a new list on each call. The first entry has a second role: the test of marked values
// takes it by index 0 and edits its Comprobante, Emisor, Receptor, Concepto2 and Impuestos
// sections. Another entry put in front, or one of those sections dropped, would break that test.
// New entries belong at the end.
std::vector<Fixture> Fixtures() {
  // Amounts in yen are rounded to whole units: 12345.5 becomes 12346, 14320.78 becomes 14321 and
  // 4115.1666 becomes 4115. An exempt transfer drops the rate and amount given in the INI, and a
  // document whose sole tax is exempt gets no Impuestos element at its end. A bar in a description
  // turns into a slash, because the bar separates the fields of the original string. Double spaces
  // shrink to one in the issuer's name but stay in the customs number. A third-party concept
  // without taxes still gets an empty terceros:Impuestos element.
  return {
      {"income, two concepts, IVA transferred, IVA and ISR withheld",
       // The front end's older habits: a date with slashes, an RFC with
       // hyphens, tax keys of the legacy spelling.
       EditIni(IncomeIni33(), {IniSet("Comprobante", "Fecha", "2024/03/15T10:20:30"),
                               IniRemove("Comprobante", "Correo"), IniSet("Receptor", "Rfc", "URE-180429-TM6"),
                               IniRename("Concepto1", "ImpuestosTraslado1Impuesto", "ImpuestosTraslado1Impuestos"),
                               IniRename("Impuestos", "ImpuestosRetencion2Impuesto", "ImpuestosRetencion2Impuestos")}),
       2,
       {"Fecha=\"2024-03-15T10:20:30\"", "SubTotal=\"1500.00\" Moneda=\"MXN\" TipoCambio=\"1\" Total=\"1636.67\"",
        "<cfdi:Receptor Rfc=\"URE180429TM6\"", "<cfdi:Retencion Impuesto=\"002\" Importe=\"53.33\"/>",
        "TotalImpuestosRetenidos=\"103.33\" TotalImpuestosTrasladados=\"240.00\""}},

      {"credit note with a related CFDI",
       "[Comprobante]\r\nSerie=NC\r\nFolio=7\r\nFecha=2024-03-20T09:00:00\r\nFormaPago=15\r\n"
       "SubTotal=100.5\r\nMoneda=MXN\r\nTotal=116.58\r\nTipoDeComprobante=E\r\nMetodoPago=PUE\r\n"
       "LugarExpedicion=42501\r\n"
       "[CfdiRelacionados]\r\nTipoRelacion=01\r\n"
       "[CfdiRelacionado1]\r\nUUID=5FB2822E-396D-4725-8521-CDC4BDD20CCF\r\n"
       "[CfdiRelacionado2]\r\nUUID=6A1B3C4D-0000-4000-8000-000000000001\r\n" +
           std::string(kEmisor) +
           "[Receptor]\r\nRfc=URE180429TM6\r\nNombre=UNIVERSIDAD ROBOTICA ESPAÑOLA\r\nUsoCFDI=G02\r\n"
           "[Concepto1]\r\nClaveProdServ=84111506\r\nCantidad=1\r\nClaveUnidad=ACT\r\n"
           "Descripcion=Devolución parcial\r\nValorUnitario=100.5\r\nImporte=100.5\r\n"
           "ImpuestosTraslado1Base=100.50\r\nImpuestosTraslado1Impuesto=002\r\n"
           "ImpuestosTraslado1TipoFactor=Tasa\r\nImpuestosTraslado1TasaOCuota=0.160000\r\n"
           "ImpuestosTraslado1Importe=16.08\r\n"
           "[Impuestos]\r\nTotalImpuestosTrasladados=16.08\r\nImpuestosTraslado1Impuesto=002\r\n"
           "ImpuestosTraslado1TipoFactor=Tasa\r\nImpuestosTraslado1TasaOCuota=0.160000\r\n"
           "ImpuestosTraslado1Importe=16.08\r\n",
       2,
       {"<cfdi:CfdiRelacionados TipoRelacion=\"01\"><cfdi:CfdiRelacionado "
        "UUID=\"5FB2822E-396D-4725-8521-CDC4BDD20CCF\"/><cfdi:CfdiRelacionado "
        "UUID=\"6A1B3C4D-0000-4000-8000-000000000001\"/></cfdi:CfdiRelacionados>",
        "TipoDeComprobante=\"E\"", "ValorUnitario=\"100.50\""}},

      {"foreign receiver in dollars, IVA at rate zero",
       "[Comprobante]\r\nFolio=88\r\nFecha=2024-04-01T12:00:00\r\nFormaPago=99\r\nSubTotal=2500\r\n"
       "Moneda=USD\r\nTipoCambio=17.0523\r\nTotal=2500\r\nTipoDeComprobante=I\r\nMetodoPago=PPD\r\n"
       "LugarExpedicion=42501\r\n" +
           std::string(kEmisor) +
           "[Receptor]\r\nRFC=XEXX010101000\r\nNombre=Acme Corporation\r\nResidenciaFiscal=USA\r\n"
           "NumRegIdTrib=123456789\r\nUsoCFDI=P01\r\n"
           "[Concepto1]\r\nClaveProdServ=81111500\r\nCantidad=10\r\nClaveUnidad=E48\r\n"
           "Descripcion=Consultoría\r\nValorUnitario=250\r\nImporte=2500\r\n"
           "ImpuestosTraslado1Base=2500.00\r\nImpuestosTraslado1Impuesto=002\r\n"
           "ImpuestosTraslado1TipoFactor=Tasa\r\nImpuestosTraslado1TasaOCuota=0.000000\r\n"
           "ImpuestosTraslado1Importe=0.00\r\n"
           "[Impuestos]\r\nTotalImpuestosTrasladados=0.00\r\nImpuestosTraslado1Impuesto=002\r\n"
           "ImpuestosTraslado1TipoFactor=Tasa\r\nImpuestosTraslado1TasaOCuota=0.000000\r\n"
           "ImpuestosTraslado1Importe=0.00\r\n",
       4,
       {"<cfdi:Receptor Rfc=\"XEXX010101000\" Nombre=\"Acme Corporation\" ResidenciaFiscal=\"USA\" "
        "NumRegIdTrib=\"123456789\" UsoCFDI=\"P01\"/>",
        "TipoCambio=\"17.0523\"", "ValorUnitario=\"250.0000\""}},

      {"concept with customs entry and property account, exempt transfer",
       "[Comprobante]\r\nFolio=90\r\nFecha=2024-04-02T08:30:00\r\nFormaPago=03\r\nSubTotal=15000\r\n"
       "Descuento=500\r\nMoneda=MXN\r\nTotal=14500\r\nTipoDeComprobante=I\r\nMetodoPago=PUE\r\n"
       "LugarExpedicion=42501\r\n" +
           std::string(kEmisor) +
           "[Receptor]\r\nRfc=URE180429TM6\r\nNombre=UNIVERSIDAD ROBOTICA ESPAÑOLA\r\nUsoCFDI=G03\r\n"
           "[Concepto1]\r\nClaveProdServ=80131502\r\nCantidad=1\r\nClaveUnidad=E48\r\n"
           "Descripcion=Arrendamiento de bodega importada\r\nValorUnitario=15000\r\nImporte=15000\r\n"
           "Descuento=500\r\nImpuestosTraslado1Base=14500.00\r\nImpuestosTraslado1Impuesto=002\r\n"
           "ImpuestosTraslado1TipoFactor=Exento\r\nImpuestosTraslado1TasaOCuota=0.160000\r\n"
           "ImpuestosTraslado1Importe=2320.00\r\n"
           "InformacionAduaneraNumeroPedimento=21  47  3807  8003832\r\nCuentaPredial=123456789\r\n"
           "[Impuestos]\r\nImpuestosTraslado1Impuesto=002\r\nImpuestosTraslado1TipoFactor=Exento\r\n",
       2,
       {"Descuento=\"500.00\"",
        "<cfdi:Impuestos><cfdi:Traslados><cfdi:Traslado Base=\"14500.00\" Impuesto=\"002\" "
        "TipoFactor=\"Exento\"/></cfdi:Traslados></cfdi:Impuestos>"
        "<cfdi:InformacionAduanera NumeroPedimento=\"21  47  3807  8003832\"/>"
        "<cfdi:CuentaPredial Numero=\"123456789\"/></cfdi:Concepto></cfdi:Conceptos></cfdi:Comprobante>"}},

      {"third-party concept with a part under customs",
       "[Comprobante]\r\nFolio=91\r\nFecha=2024-04-03T08:30:00\r\nFormaPago=03\r\nSubTotal=1200\r\n"
       "Moneda=MXN\r\nTotal=1392\r\nTipoDeComprobante=I\r\nMetodoPago=PUE\r\nLugarExpedicion=42501\r\n" +
           std::string(kEmisor) +
           "[Receptor]\r\nRfc=URE180429TM6\r\nNombre=UNIVERSIDAD ROBOTICA ESPAÑOLA\r\nUsoCFDI=G03\r\n"
           "[Concepto1]\r\nClaveProdServ=84111506\r\nCantidad=1\r\nClaveUnidad=E48\r\n"
           "Descripcion=Comisión\r\nValorUnitario=200\r\nImporte=200\r\n"
           "ImpuestosTraslado1Base=200.00\r\nImpuestosTraslado1Impuesto=002\r\n"
           "ImpuestosTraslado1TipoFactor=Tasa\r\nImpuestosTraslado1TasaOCuota=0.160000\r\n"
           "ImpuestosTraslado1Importe=32.00\r\n"
           "[Concepto2]\r\nClaveProdServ=43211503\r\nCantidad=1\r\nClaveUnidad=H87\r\n"
           "Descripcion=Equipo vendido por cuenta de tercero\r\nValorUnitario=1000\r\nImporte=1000\r\n"
           "ImpuestosTraslado1Base=1000.00\r\nImpuestosTraslado1Impuesto=002\r\n"
           "ImpuestosTraslado1TipoFactor=Tasa\r\nImpuestosTraslado1TasaOCuota=0.160000\r\n"
           "ImpuestosTraslado1Importe=160.00\r\n"
           "[Concepto2ComplementoConceptoPorCuentadeTerceros]\r\nversion=1.1\r\nrfc=AAA010101AAA\r\n"
           "nombre=Proveedor & Asociados\r\n"
           "[Concepto2ComplementoConceptoPorCuentadeTercerosInformacionFiscalTercero]\r\n"
           "calle=Av. Juárez\r\nnoExterior=10\r\nmunicipio=Cuauhtémoc\r\nestado=Ciudad de México\r\n"
           "pais=México\r\ncodigoPostal=06000\r\n"
           "[Concepto2ComplementoConceptoPorCuentadeTercerosParte]\r\nCantidad=1\r\nunidad=Pieza\r\n"
           "descripcion=Monitor\r\nvalorUnitario=1000.00\r\nimporte=1000.00\r\n"
           "InformacionAduaneranumero=21  47  3807  8003832\r\nInformacionAduanerafecha=2024-01-15\r\n"
           "InformacionAduaneraaduana=Nuevo Laredo\r\n"
           "[Concepto2ComplementoConceptoPorCuentadeTercerosImpuestosRetenciones]\r\n"
           "Retencion1impuesto=ISR\r\nRetencion1importe=10.00\r\n"
           "[Concepto2ComplementoConceptoPorCuentadeTercerosImpuestosTraslados]\r\n"
           "Traslado1impuesto=IVA\r\nTraslado1tasa=16.00\r\nTraslado1importe=160.00\r\n"
           "[Impuestos]\r\nTotalImpuestosTrasladados=192.00\r\nImpuestosTraslado1Impuesto=002\r\n"
           "ImpuestosTraslado1TipoFactor=Tasa\r\nImpuestosTraslado1TasaOCuota=0.160000\r\n"
           "ImpuestosTraslado1Importe=192.00\r\n",
       2,
       {"xmlns:terceros=\"http://www.sat.gob.mx/terceros\"",
        "<cfdi:ComplementoConcepto><terceros:PorCuentadeTerceros version=\"1.1\" rfc=\"AAA010101AAA\" "
        "nombre=\"Proveedor &amp; Asociados\">",
        "<terceros:InformacionAduanera numero=\"21  47  3807  8003832\" fecha=\"2024-01-15\" "
        "aduana=\"Nuevo Laredo\"/></terceros:Parte>",
        "<terceros:Impuestos><terceros:Retenciones><terceros:Retencion impuesto=\"ISR\" importe=\"10.00\"/>"
        "</terceros:Retenciones><terceros:Traslados><terceros:Traslado impuesto=\"IVA\" tasa=\"16.00\" "
        "importe=\"160.00\"/></terceros:Traslados></terceros:Impuestos>"}},

      {"third-party concept without taxes, with a property account",
       "[Comprobante]\r\nFolio=92\r\nFecha=2024-04-04T08:30:00\r\nFormaPago=03\r\nSubTotal=300\r\n"
       "Moneda=MXN\r\nTotal=300\r\nTipoDeComprobante=I\r\nMetodoPago=PUE\r\nLugarExpedicion=42501\r\n" +
           std::string(kEmisor) +
           "[Receptor]\r\nRfc=URE180429TM6\r\nNombre=UNIVERSIDAD ROBOTICA ESPAÑOLA\r\nUsoCFDI=G03\r\n"
           "[Concepto1]\r\nClaveProdServ=80131502\r\nCantidad=1\r\nClaveUnidad=E48\r\n"
           "Descripcion=Renta cobrada por cuenta del propietario\r\nValorUnitario=300\r\nImporte=300\r\n"
           "[Concepto1ComplementoConceptoPorCuentadeTerceros]\r\nversion=1.1\r\nrfc=CACX7605101P8\r\n"
           "[Concepto1ComplementoConceptoPorCuentadeTercerosInformacionFiscalTercero]\r\n"
           "calle=Reforma\r\nmunicipio=Pachuca\r\nestado=Hidalgo\r\npais=México\r\ncodigoPostal=42000\r\n"
           "[Concepto1ComplementoConceptoPorCuentadeTercerosCuentaPredial]\r\nnumero=998877\r\n",
       2,
       {"<terceros:CuentaPredial numero=\"998877\"/><terceros:Impuestos/></terceros:PorCuentadeTerceros>"}},

      {"yen: no decimals",
       "[Comprobante]\r\nFolio=93\r\nFecha=2024-04-05T08:30:00\r\nFormaPago=03\r\nSubTotal=12345.5\r\n"
       "Moneda=jpy\r\nTipoCambio=0.1123\r\nTotal=14320.78\r\nTipoDeComprobante=I\r\nMetodoPago=PUE\r\n"
       "LugarExpedicion=42501\r\n" +
           std::string(kEmisor) +
           "[Receptor]\r\nRfc=URE180429TM6\r\nNombre=UNIVERSIDAD ROBOTICA ESPAÑOLA\r\nUsoCFDI=G03\r\n"
           "[Concepto1]\r\nClaveProdServ=43211503\r\nCantidad=3\r\nClaveUnidad=H87\r\n"
           "Descripcion=Cámara\r\nValorUnitario=4115.1666\r\nImporte=12345.5\r\n"
           "ImpuestosTraslado1Base=12346\r\nImpuestosTraslado1Impuesto=002\r\n"
           "ImpuestosTraslado1TipoFactor=Tasa\r\nImpuestosTraslado1TasaOCuota=0.160000\r\n"
           "ImpuestosTraslado1Importe=1975\r\n"
           "[Impuestos]\r\nTotalImpuestosTrasladados=1975\r\nImpuestosTraslado1Impuesto=002\r\n"
           "ImpuestosTraslado1TipoFactor=Tasa\r\nImpuestosTraslado1TasaOCuota=0.160000\r\n"
           "ImpuestosTraslado1Importe=1975\r\n",
       4,
       {"SubTotal=\"12346\" Moneda=\"jpy\" TipoCambio=\"0.1123\" Total=\"14321\"",
        "ValorUnitario=\"4115\" Importe=\"12346\""}},

      {"payment in XXX: no decimals, no payment terms",
       "[Comprobante]\r\nVersion=3.3\r\nSerie=P\r\nFolio=5\r\nFecha=2024-04-06T08:30:00\r\n"
       "CondicionesDePago=\r\nSubTotal=0\r\nDescuento=\r\nTipoCambio=\r\nMoneda=XXX\r\nTotal=0\r\n"
       "TipoDeComprobante=P\r\nMetodoPago=\r\nLugarExpedicion=42501\r\n" +
           std::string(kEmisor) +
           "[Receptor]\r\nRfc=URE180429TM6\r\nNombre=UNIVERSIDAD ROBOTICA ESPAÑOLA\r\nUsoCFDI=P01\r\n"
           "[Concepto1]\r\nNoIdentificacion=\r\nClaveProdServ=84111506\r\nCantidad=1\r\nClaveUnidad=ACT\r\n"
           "Unidad=\r\nDescripcion=Pago\r\nValorUnitario=0\r\nImporte=0\r\n",
       2,
       {"SubTotal=\"0\" Moneda=\"XXX\" Total=\"0\" TipoDeComprobante=\"P\" LugarExpedicion=\"42501\">",
        "<cfdi:Concepto ClaveProdServ=\"84111506\" Cantidad=\"1\" ClaveUnidad=\"ACT\" Descripcion=\"Pago\" "
        "ValorUnitario=\"0\" Importe=\"0\"/>"}},

      {"accents, ampersands and bars in names and descriptions",
       "[Comprobante]\r\nFolio=94\r\nFecha=2024-04-07T23:59:59\r\nFormaPago=01\r\nSubTotal=99.99\r\n"
       "Moneda=MXN\r\nTotal=99.99\r\nTipoDeComprobante=I\r\nMetodoPago=PUE\r\nLugarExpedicion=42501\r\n"
       "[Emisor]\r\nRfc=EKU9003173C9\r\nNombre=Kemper  &  Cía. Educación Ñandú\r\nRegimenFiscal=601\r\n"
       "[Receptor]\r\nRfc=URE180429TM6\r\nNombre=José Pérez & Hijos <Mayoreo> \"Ü\"\r\nUsoCFDI=G03\r\n"
       "[Concepto1]\r\nClaveProdServ=14111500\r\nCantidad=1\r\nClaveUnidad=H87\r\n"
       "Descripcion=Cuaderno 'profesional' | rayado & cuadro — 100 hojas\r\nValorUnitario=99.99\r\n"
       "Importe=99.99\r\nImpuestosTraslado1Base=99.99\r\nImpuestosTraslado1Impuesto=002\r\n"
       "ImpuestosTraslado1TipoFactor=Exento\r\n"
       "[Impuestos]\r\nImpuestosTraslado1Impuesto=002\r\nImpuestosTraslado1TipoFactor=Exento\r\n",
       2,
       {"<cfdi:Emisor Rfc=\"EKU9003173C9\" Nombre=\"Kemper &amp; Cía. Educación Ñandú\"",
        "Nombre=\"José Pérez &amp; Hijos &lt;Mayoreo&gt; &quot;Ü&quot;\"",
        "Descripcion=\"Cuaderno &apos;profesional&apos; / rayado &amp; cuadro — 100 hojas\""}},
  };
}

// What the emission does with a built document: complements in, the
// certificate number into the signed text, the seal and certificate last.
struct Sealed {
  std::string xml;     // the final document
  // Taken from the document after the certificate number went in, but before the seal and the
  // certificate did. This is the string that gets signed.
  std::string cadena;  // its original string by the official transform
  // Kept beside the official one so the tests can compare the two; it is not the string that is
  // signed here.
  std::string ours;    // the original string the emission forms
  // Holds the failure text instead when sealing fails, and that text goes into the document's
  // Sello attribute just the same.
  std::string sello;
};

// Takes an INI text through the whole chain and returns the intermediate results too, so the tests
// can check each stage. It checks nothing itself: marked values and a failed seal pass through to
// the returned record, which the test of malformed input relies on.
Sealed BuildAndSeal(const std::string& ini, int decimals, const Csd33& csd) {
  // The XML comes back with marks in place of the certificate number, the certificate and the
  // seal. The steps below fill them in an order dictated by what the signature covers.
  std::string xml = cfdi::standard::Ini2Xml33(ini, decimals);
  // Both insertions read the same INI again, because the complements have sections of their own,
  // such as Concepto2ComplementoConceptoPorCuentadeTerceros. They come before either string is
  // formed, so that both strings are taken from the completed document.
  xml = cfdi::complementos::InsertComplementsIntoXml(xml, ini);
  xml = cfdi::complementosconceptos::InsertConceptComplementsIntoXml(xml, ini);
  Sealed s;
  // The emission forms the string while the document still holds the
  // certificate number's placeholder, and puts the number into the string.
  s.ours = ReplaceAll(cfdi::sellado::CadenaOriginalCFDI33(cfdi::Standard::cfdv33_DataBinding::GetComprobante33(
                          xml::LoadXMLDocument(xml))),
                      "**¡NoCertificado!**", csd.no_certificado);
  // The certificate number is a field of the original string, so it has to be in the XML before
  // the transform runs. Filled in later, the signature would cover the placeholder and would not
  // match the finished document.
  std::string with_number = ReplaceAll(xml, "**¡NoCertificado!**", csd.no_certificado);
  // The seal and certificate placeholders are still in the XML at this point. That does no harm,
  // since the original string of a CFDI leaves out the Sello and Certificado attributes.
  s.cadena = XsltCadena(with_number);
  // Signs the reference string, not the emission's own, so a difference between the two shows up
  // as a string mismatch and not as a bad seal. The final false keeps the certificate's date check
  // on, so the test certificate must be within its validity when this runs.
  s.sello = cfdi::sellado::GeneraSello(csd.certificado, csd.llave_xml_base64, s.cadena, "SHA-256", false);
  // The seal can go in only after signing, as it cannot be part of the text it signs. The inner
  // replacement writes the seal and the outer one the certificate. Neither changes the original
  // string, so the signature still holds for the final document.
  s.xml = ReplaceAll(ReplaceAll(with_number, "**¡Sello!**", s.sello), "**¡Certificado!**", csd.certificado);
  return s;
}

// The checks for each fixture follow the build: no error mark, the expected fragments, the schema,
// the two original strings, then the seal. Most are EXPECTs, so one run can report several faults
// of a fixture; the trace names the fixture they belong to.
TEST(Ini2Xml33Sealed, EveryFixtureValidatesAndItsSealIsOpensslsSignature) {
  ZZZ_REQUIRE_CFDI33_REFERENCES();
  const Csd33 csd = TestCsd();
  for (const Fixture& f : Fixtures()) {
    SCOPED_TRACE(f.name);
    Sealed s = BuildAndSeal(f.ini, f.decimals, csd);
    // A good fixture must not contain the error mark anywhere. It is looked for first because a
    // marked value would also upset the schema and seal checks below, where the cause is harder to
    // see.
    EXPECT_EQ(s.xml.find(kvx::kErrorMark), std::string::npos) << s.xml;
    for (const std::string& part : f.contains) EXPECT_NE(s.xml.find(part), std::string::npos) << part << "\n" << s.xml;

    // The built XML has no declaration of its own, so one is put in front for the validator. It is
    // not stored in s.xml. A status of 0 means the document conforms, and otherwise the
    // validator's output is printed with the document.
    auto valid = ValidateCfdi33("<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + s.xml);
    EXPECT_EQ(valid.status, 0) << valid.out << "\n" << s.xml;

    // An ASSERT, unlike its neighbours: without a proper original string the checks below mean
    // nothing. It leaves the whole test, so the fixtures after the failing one are not run. The
    // prefix is the opening double bar followed by the version as first field.
    ASSERT_EQ(s.cadena.rfind("||3.3|", 0), 0u) << s.cadena;
    // The central comparison: the emission's own code must form character for character what the
    // official transform gives, including accents, collapsed spaces and omitted attributes.
    EXPECT_EQ(s.ours, s.cadena);
    // The bars on both sides make sure the number stands as a whole field and not as a piece of a
    // longer value. It also shows that the placeholder was replaced before the transform.
    EXPECT_NE(s.cadena.find("|" + csd.no_certificado + "|"), std::string::npos) << s.cadena;
    // OpensslSign is called without a digest here, so its default has to be the SHA-256 that
    // BuildAndSeal asks for. Changing one without the other makes the bytes differ.
    EXPECT_EQ(platform::Base64Decode(s.sello), OpensslSign(s.cadena)) << s.sello;
    // Complements the byte comparison, which involves the private key alone: verifying with the
    // certificate shows that the key and the certificate placed in the document belong together.
    EXPECT_TRUE(OpensslVerify(s.cadena, s.sello, csd.certificado));
    // The seal is written into an XML attribute as it is, so it must be a single line of Base64.
    // The byte comparison alone might not reveal a line break.
    EXPECT_EQ(s.sello.find_first_of("\r\n"), std::string::npos);
  }
}

// A required value that is missing or not a number stays visible as
// "**¡ERROR!**" and keeps the document from ever carrying a valid seal.
TEST(Ini2Xml33Sealed, MissingOrMalformedValuesAreMarkedAndNeverSealed) {
  ZZZ_REQUIRE_CFDI33_REFERENCES();
  const Csd33 csd = TestCsd();
  // Starts from a fixture that the test above expects to be free of marks, so a mark found here
  // comes from the single edit of the case. The decimals passed below repeat this fixture's own
  // value, 2.
  const std::string base = Fixtures()[0].ini;
  struct Case {
    const char* name;
    IniEdit edit;
    // The mark takes two forms. A missing value leaves the mark alone, as in UsoCFDI. A value that
    // is present but unreadable follows the mark after a space, so the total 1,636.67 becomes
    // "**¡ERROR!** 1,636.67" and the user can see what was wrong.
    std::string marked;  // the marked attribute in the XML
  };
  // The rows cover removed keys, an empty value and text where a number belongs. The issuer's RFC
  // is set to empty and not removed, which must count as missing too. The tax row's fragment runs
  // to the closing Comprobante tag to make sure it is the document's tax and not a concept's. In
  // the last row the mark is already in the INI text, and it blocks the seal like one set by the
  // builder.
  const Case cases[] = {
      {"receiver without UsoCFDI", IniRemove("Receptor", "UsoCFDI"), "UsoCFDI=\"**¡ERROR!**\""},
      {"concept without ClaveProdServ", IniRemove("Concepto2", "ClaveProdServ"),
       "<cfdi:Concepto ClaveProdServ=\"**¡ERROR!**\""},
      {"total with a thousands separator", IniSet("Comprobante", "Total", "1,636.67"),
       "Total=\"**¡ERROR!** 1,636.67\""},
      {"subtotal missing", IniRemove("Comprobante", "SubTotal"), "SubTotal=\"**¡ERROR!**\""},
      {"unit value not a number", IniSet("Concepto2", "ValorUnitario", "quinientos"),
       "ValorUnitario=\"**¡ERROR!** quinientos\""},
      {"issuer without RFC", IniSet("Emisor", "Rfc", ""), "<cfdi:Emisor Rfc=\"**¡ERROR!**\""},
      {"document tax without amount", IniRemove("Impuestos", "ImpuestosTraslado1Importe"),
       "TasaOCuota=\"0.160000\" Importe=\"**¡ERROR!**\"/></cfdi:Traslados></cfdi:Impuestos></cfdi:Comprobante>"},
      {"writer's own mark", IniSet("Receptor", "Nombre", "**¡ERROR!** sin cliente"),
       "Nombre=\"**¡ERROR!** sin cliente\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Runs the same chain as for good documents. Building does not stop at a bad value; the
    // refusal comes at the sealing step.
    Sealed s = BuildAndSeal(EditIni(base, {c.edit}), 2, csd);
    EXPECT_NE(s.xml.find(c.marked), std::string::npos) << s.xml;
    // The mark has to survive the transform into the original string, since that string is what
    // GeneraSello examines before signing. A mark that stayed in the XML alone would not stop the
    // seal.
    EXPECT_NE(s.cadena.find("**¡ERROR!**"), std::string::npos);
    // Both ways of forming the string must agree on marked documents as well, so the emission's
    // own string would be refused for the same reason as the reference one.
    EXPECT_EQ(s.ours, s.cadena);
    // Compared in full: the fixed text followed by the complete string, which lets a reader find
    // the marked field. The certificate and key are good here, so the mark is the sole reason for
    // the refusal.
    EXPECT_EQ(s.sello, "Error: Al formar la cadena original " + s.cadena);
    // The failure text sits where a seal would be, so it is also given to openssl, which must not
    // accept it as a signature.
    EXPECT_FALSE(OpensslVerify(s.cadena, s.sello, csd.certificado));
    // The seal's failure text carries the mark again into the document, so
    // the stamping guard stops it too.
    EXPECT_NE(s.xml.find("Sello=\"Error: Al formar la cadena original ||3.3|"), std::string::npos);
  }
}

}  // namespace
