// The parts of the original string of complements the system only receives
// (foreign trade 1.0, the fiscal registry, local taxes, airline, donation
// receivers, notaries) or receives in forms its builders never write
// (foreign trade 1.1, currency exchange, retail, INE, fiscal legends, Carta
// Porte 2.0 under other prefixes and by sea, air and rail): hand-written
// CFDI 3.3, 3.2, 3.0 and CFD 2.2, each string compared byte for byte with
// xsltproc's over the tax authority's transform, each document first checked
// against its schemas.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "../Cfdi33References.h"
#include "cfdi/bindings/cfdi.Complementos.Aerolineas_DataBinding.h"
#include "cfdi/bindings/cfdi.Complementos.ecc10_DataBinding.h"
#include "cfdi/bindings/cfdi.Standard.cfdv22_32_DataBinding.h"
#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "cfdi/bindings/cfdi.complementos.CCE10_DataBinding.h"
#include "cfdi/bindings/cfdi.complementos.NotariosPublicos_DataBinding.h"
#include "cfdi/bindings/cfdi.complementos.ecc12_DataBinding.h"
#include "cfdi/complementos/cfdi.Complementos.CFDIRegistroFiscal.h"
#include "cfdi/complementos/cfdi.Complementos.Main.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalCFDI22.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalCFDI32.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalCFDI33.h"
#include "cfdi/sellado/cfdi.Sellado.ValidaSello.h"
#include "cfdi/standard/cfdi.Standard.Ini2Xml33.h"
#include "platform/Crypto.h"
#include "support/CfdiDocuments.h"
#include "support/TestEnv.h"

namespace {

namespace cm = cfdi::complementos;
using zzz::test::RunCommand;
using zzz::test::SatDir;

// Turns a path relative to the tax authority's cfd folder into a full one. Both the transforms
// given to Xslt and the schema halves of the kXsd pairs are written in this relative form, so
// neither may already carry the SatDir prefix.
std::string Cfd(const std::string& rel) { return SatDir() + "/sitio_internet/cfd/" + rel; }

// The directory is made on the first call and kept in a function-local static, so later calls
// return the same path. Validate therefore reuses one schema file and one document file for the
// whole run.
std::string Scratch() {
  static const std::string dir = zzz::test::MakeTempDir("complementos");
  return dir;
}

// xmllint over the document with the schemas of its namespaces.
zzz::test::CommandResult Validate(const std::string& xml, const std::vector<std::pair<std::string, std::string>>& xsds) {
  // xmllint takes a single schema, but a document here mixes the namespace of the invoice with
  // those of its complements. The wrapper schema declares nothing itself and only imports one
  // schema per namespace, which lets a single run check the whole document.
  std::string imports;
  for (const auto& [ns, xsd] : xsds)
    imports += "<xs:import namespace=\"" + ns + "\" schemaLocation=\"" + Cfd(xsd) + "\"/>";
  // The names are fixed, so each call overwrites the files of the one before. That holds as long
  // as the calls run one after another; two at once in the same process would mix one document
  // with another's schema.
  const std::string schema = Scratch() + "/schema.xsd", file = Scratch() + "/doc.xml";
  zzz::test::WriteFile(schema, "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">" + imports + "</xs:schema>");
  zzz::test::WriteFile(file, xml);
  // With --noout the document is not echoed, which leaves the validator's messages as the output
  // the tests print on failure. With --nonet nothing is fetched from the network, so whatever the
  // schemas import in turn has to resolve locally. The caller judges the result by its exit
  // status.
  return RunCommand({"xmllint", "--noout", "--nonet", "--schema", schema, file}, "", true);
}

// Gives the reference string: the document goes in on standard input, which is what the "-"
// argument stands for, and the transform's output comes back unaltered so that it can be compared
// byte for byte.
std::string Xslt(const std::string& xslt, const std::string& xml) {
  auto r = RunCommand({"xsltproc", Cfd(xslt), "-"}, xml);
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and cannot be
  // used in a function that returns a string. After a failure the function still returns what was
  // printed, and the caller's comparison goes on with it.
  EXPECT_EQ(r.status, 0) << r.out;
  return r.out;
}

// In these pairs the namespace comes first and the schema's path, relative to Cfd, second.
// Validate unpacks them in that order, and the namespace must equal the one the schema declares as
// its target or the import is rejected.
const std::pair<std::string, std::string> kXsdCfdi33{"http://www.sat.gob.mx/cfd/3", "3/cfdv33.xsd"};
// CFDI 3.2 and 3.3 share one namespace and differ only in the schema file, so a case must list the
// one of its own version and never both.
const std::pair<std::string, std::string> kXsdCfdi32{"http://www.sat.gob.mx/cfd/3", "3/cfdv32.xsd"};
const std::pair<std::string, std::string> kXsdCce11{"http://www.sat.gob.mx/ComercioExterior11",
                                                 "ComercioExterior11/ComercioExterior11.xsd"};
// The namespace of foreign trade 1.0 has no version in it, while that of 1.1 ends in 11. The two
// are separate vocabularies to the schemas, the transforms and the bindings alike.
const std::pair<std::string, std::string> kXsdCce10{"http://www.sat.gob.mx/ComercioExterior",
                                                 "ComercioExterior/ComercioExterior10.xsd"};
const std::pair<std::string, std::string> kXsdDivisas{"http://www.sat.gob.mx/divisas", "divisas/divisas.xsd"};
const std::pair<std::string, std::string> kXsdDetallista{"http://www.sat.gob.mx/detallista", "detallista/detallista.xsd"};
const std::pair<std::string, std::string> kXsdIne{"http://www.sat.gob.mx/ine", "ine/ine11.xsd"};
const std::pair<std::string, std::string> kXsdImpLocal{"http://www.sat.gob.mx/implocal", "implocal/implocal.xsd"};
const std::pair<std::string, std::string> kXsdCartaPorte20{"http://www.sat.gob.mx/CartaPorte20",
                                                        "CartaPorte/CartaPorte20.xsd"};
const std::pair<std::string, std::string> kXsdRegistro{"http://www.sat.gob.mx/registrofiscal",
                                                    "cfdiregistrofiscal/cfdiregistrofiscal.xsd"};

// A CFDI 3.3 of the system's own making, with `complemento` as its
// cfdi:Complemento's content.
std::string Cfdi33(const std::string& complemento) {
  // The base invoice comes from the system's own generator, so these cases join a body the system
  // writes to complements it does not. The closing tag is searched from the end and cut off, to be
  // written again after the Complemento, which thus becomes the last child of the root.
  std::string xml = cfdi::standard::Ini2Xml33(zzz::test::IncomeIni33(), 2);
  const size_t end = xml.rfind("</cfdi:Comprobante>");
  xml = xml.substr(0, end);
  // The generator leaves this marker where the certificate number goes. It is replaced by a number
  // of twenty digits so that the document can pass its schema. If the marker ever changes, find
  // returns npos and replace throws std::out_of_range, which stops the test at once instead of
  // letting an altered document through.
  const std::string placeholder = "**¡NoCertificado!**";
  xml.replace(xml.find(placeholder), placeholder.size(), "30001000000400002434");
  // An XML declaration may stand only at the very start of a document, so the generated text must
  // not bring one of its own. The complement is pasted in as markup and has to declare its own
  // namespace prefix.
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + xml + "<cfdi:Complemento>" + complemento +
         "</cfdi:Complemento></cfdi:Comprobante>";
}

// The received CFDI 3.2 of the tests with `complemento` in place of its stamp.
std::string Cfdi32(const std::string& complemento) {
  // Only what lies between the two Complemento tags is exchanged; the tags stay. The stored
  // document has to hold the start tag exactly as spelled here, with the cfdi prefix and no
  // attributes, since the end of that text is where the replacement begins.
  std::string xml = zzz::test::CfdiDocument("cfdi32.xml");
  const size_t begin = xml.find("<cfdi:Complemento>") + std::string("<cfdi:Complemento>").size();
  return xml.replace(begin, xml.find("</cfdi:Complemento>") - begin, complemento);
}

// The 3.3 string is built from the typed binding, whereas 3.2 starts from the bare root element.
// Both parse the text anew on each call, so no state passes from one case to the next.
std::string Ours33(const std::string& xml) {
  return cfdi::sellado::CadenaOriginalCFDI33(
      cfdi::Standard::cfdv33_DataBinding::GetComprobante33(xml::LoadXMLDocument(xml)));
}
// Serves CFDI 3.0 as well as 3.2. The temporary document lives until the end of the full
// expression, so the element taken from it is still valid while the string is being built.
std::string Ours32(const std::string& xml) {
  return cfdi::sellado::CadenaOriginalCFDI32(xml::LoadXMLDocument(xml)->DocumentElement());
}

// Foreign trade 1.1 in forms the builder never writes: another prefix for
// the owners, a recipient with two addresses, a comment and blanks between the goods,
// entities and runs of blanks in the values.
const std::string kCce11Recibido =
    R"(<cce11:ComercioExterior xmlns:cce11="http://www.sat.gob.mx/ComercioExterior11" )"
    R"(xmlns:ce="http://www.sat.gob.mx/ComercioExterior11" Version="1.1" TipoOperacion="2" )"
    R"(ClaveDePedimento="A1" CertificadoOrigen="1" Incoterm="CIF" Subdivision="0" )"
    R"(Observaciones="  Tarimas &amp;  flejes&#10;aparte " TipoCambioUSD="17.5" TotalUSD="100.00">)"
    R"(<cce11:Emisor><cce11:Domicilio Calle="Av. Juárez" Estado="JAL" Pais="MEX" CodigoPostal="44100"/></cce11:Emisor>)"
    R"(<ce:Propietario NumRegIdTrib="111222333" ResidenciaFiscal="USA"/>)"
    R"(<ce:Propietario NumRegIdTrib="444555666" ResidenciaFiscal="CAN"/>)"
    R"(<cce11:Receptor NumRegIdTrib="121585958"/>)"
    R"(<cce11:Destinatario Nombre="O'Brien &lt;Logistics&gt;">)"
    R"(<cce11:Domicilio Calle="Oak St" Estado="TX" Pais="USA" CodigoPostal="75001"/>)"
    R"(<cce11:Domicilio Calle="Elm St" NumeroExterior="5" Estado="TX" Pais="USA" CodigoPostal="75002"/>)"
    R"(</cce11:Destinatario>)"
    R"(<cce11:Destinatario NumRegIdTrib="999999"><cce11:Domicilio Calle="Rue 1" Estado="QC" Pais="CAN" )"
    R"(CodigoPostal="H2Y"/></cce11:Destinatario>)"
    "<cce11:Mercancias>\n  <cce11:Mercancia NoIdentificacion=\"A\" ValorDolares=\"60.00\">"
    R"(<cce11:DescripcionesEspecificas Marca="Genérica"/><cce11:DescripcionesEspecificas Marca="Acme" Modelo="Z"/>)"
    "</cce11:Mercancia>\n  <!-- segunda -->\n  "
    R"(<cce11:Mercancia NoIdentificacion="B" CantidadAduana="1" UnidadAduana="01" ValorDolares="40.00"/>)"
    "\n</cce11:Mercancias></cce11:ComercioExterior>";

// Foreign trade 1.0 with every kind of element it may hold.
const std::string kCce10 =
    R"(<cce:ComercioExterior xmlns:cce="http://www.sat.gob.mx/ComercioExterior" Version="1.0" TipoOperacion="2" )"
    R"(ClaveDePedimento="A1" CertificadoOrigen="0" Incoterm="FOB" Subdivision="0" TipoCambioUSD="18.2" )"
    R"(TotalUSD="10.99"><cce:Emisor/><cce:Receptor NumRegIdTrib="121585958"/>)"
    R"(<cce:Destinatario Nombre="Acme &amp; Co"><cce:Domicilio Calle="Main St" NumeroExterior="250" Estado="TX" )"
    R"(Pais="USA" CodigoPostal="75001"/></cce:Destinatario>)"
    R"(<cce:Mercancias><cce:Mercancia NoIdentificacion="X-1" ValorDolares="10.99">)"
    R"(<cce:DescripcionesEspecificas Marca="Ñandú"/><cce:DescripcionesEspecificas Marca="Acme" Modelo="M2"/>)"
    R"(</cce:Mercancia></cce:Mercancias></cce:ComercioExterior>)";

// Retail under another prefix, with two order references, two totals of
// allowances and charges, entities and runs of blanks.
const std::string kDetallistaRecibido =
    R"(<d:detallista xmlns:d="http://www.sat.gob.mx/detallista" type="SimpleInvoiceType" contentVersion="1.3.1" )"
    R"(documentStructureVersion="AMC8.1" documentStatus="ORIGINAL"><d:requestForPaymentIdentification>)"
    R"(<d:entityType>INVOICE</d:entityType></d:requestForPaymentIdentification><d:orderIdentification>)"
    R"(<d:referenceIdentification type="ON"> PO  1 </d:referenceIdentification>)"
    R"(<d:referenceIdentification type="ON">PO-2 &amp; 3</d:referenceIdentification>)"
    R"(<d:ReferenceDate>2024-03-10</d:ReferenceDate></d:orderIdentification><d:AdditionalInformation>)"
    R"(<d:referenceIdentification type="DQ">X</d:referenceIdentification></d:AdditionalInformation><d:buyer>)"
    R"(<d:gln>0000000000017</d:gln></d:buyer><d:seller><d:gln>0000000000024</d:gln>)"
    R"(<d:alternatePartyIdentification type="SELLER_ASSIGNED_IDENTIFIER_FOR_A_PARTY">P&#9;5</d:alternatePartyIdentification>)"
    R"(</d:seller><d:totalAmount><d:Amount>116.00</d:Amount></d:totalAmount>)"
    R"(<d:TotalAllowanceCharge allowanceOrChargeType="ALLOWANCE"><d:specialServicesType>AJ</d:specialServicesType>)"
    R"(<d:Amount>1.00</d:Amount></d:TotalAllowanceCharge><d:TotalAllowanceCharge allowanceOrChargeType="CHARGE">)"
    R"(<d:specialServicesType>ABZ</d:specialServicesType><d:Amount>2.00</d:Amount></d:TotalAllowanceCharge>)"
    R"(</d:detallista>)";

// INE with two entities, one of them with two accounting ids.
const std::string kIneRecibido =
    R"(<ine:INE xmlns:ine="http://www.sat.gob.mx/ine" Version="1.1" TipoProceso="Campaña">)"
    R"(<ine:Entidad ClaveEntidad="JAL" Ambito="Local"><ine:Contabilidad IdContabilidad="1"/>)"
    R"(<ine:Contabilidad IdContabilidad="2"/></ine:Entidad><ine:Entidad ClaveEntidad="COL" Ambito="Federal"/>)"
    R"(</ine:INE>)";

// Local taxes with the transfers written before the retentions.
const std::string kImpLocalRecibido =
    R"(<implocal:ImpuestosLocales xmlns:implocal="http://www.sat.gob.mx/implocal" version="1.0" )"
    R"(TotaldeRetenciones="1.00" TotaldeTraslados="2.00"><implocal:TrasladosLocales ImpLocTrasladado="ISH &amp; más" )"
    R"(TasadeTraslado="2.00" Importe="2.00"/><implocal:RetencionesLocales ImpLocRetenido="Cedular" )"
    R"(TasadeRetencion="1.00" Importe="1.00"/></implocal:ImpuestosLocales>)";
// Carta Porte 2.0 as the tax authority writes it ("cartaporte20"), laid out
// with indentation and a comment: a maritime import with stations and
// navigation, whole numbers with leading zeros, a figure with its address.
const std::string kCartaPorteMaritimo =
    "<cartaporte20:CartaPorte xmlns:cartaporte20=\"http://www.sat.gob.mx/CartaPorte20\" Version=\"2.0\" "
    "TranspInternac=\"Sí\" EntradaSalidaMerc=\"Entrada\" PaisOrigenDestino=\"CHN\" ViaEntradaSalida=\"02\">\n"
    "  <cartaporte20:Ubicaciones>\n"
    "    <!-- puerto de llegada -->\n"
    "    <cartaporte20:Ubicacion TipoUbicacion=\"Origen\" IDUbicacion=\"OR000001\" RFCRemitenteDestinatario=\"XEXX010101000\" "
    "NumRegIdTrib=\"123456789\" ResidenciaFiscal=\"CHN\" NumEstacion=\"PM001\" NombreEstacion=\"Puerto  de &amp; Manzanillo\" "
    "NavegacionTrafico=\"Altura\" FechaHoraSalidaLlegada=\"2024-05-01T08:00:00\" TipoEstacion=\"02\"/>\n"
    "    <cartaporte20:Ubicacion TipoUbicacion=\"Destino\" IDUbicacion=\"DE000002\" RFCRemitenteDestinatario=\"EKU9003173C9\" "
    "FechaHoraSalidaLlegada=\"2024-05-03T08:00:00\" DistanciaRecorrida=\"300\">\n"
    "      <cartaporte20:Domicilio Calle=\" Av.  del Puerto \" Estado=\"COL\" Pais=\"MEX\" CodigoPostal=\"28200\"/>\n"
    "    </cartaporte20:Ubicacion>\n"
    "  </cartaporte20:Ubicaciones>\n"
    "  <cartaporte20:Mercancias PesoBrutoTotal=\"1000.000\" UnidadPeso=\"KGM\" NumTotalMercancias=\"01\">\n"
    "    <cartaporte20:Mercancia BienesTransp=\"43211503\" Descripcion=\"Laptops\" Cantidad=\"100\" ClaveUnidad=\"H87\" "
    "PesoEnKg=\"1000.000\">\n"
    "      <cartaporte20:DetalleMercancia UnidadPesoMerc=\"KGM\" PesoBruto=\"1000.000\" PesoNeto=\"900.000\" "
    "PesoTara=\"100.000\" NumPiezas=\"0100\"/>\n"
    "    </cartaporte20:Mercancia>\n"
    "    <cartaporte20:TransporteMaritimo TipoEmbarcacion=\"B01\" Matricula=\"MAT1234567\" NumeroOMI=\"IMO1234567\" "
    "AnioEmbarcacion=\"2015\" NacionalidadEmbarc=\"PAN\" UnidadesDeArqBruto=\"5000.000\" TipoCarga=\"CGC\" "
    "NumCertITC=\"ITC-001\" NombreAgenteNaviero=\"Agencia Naviera\" NumAutorizacionNaviero=\"ANC001/2022\">\n"
    "      <cartaporte20:Contenedor MatriculaContenedor=\"ABCU1234567\" TipoContenedor=\"CM001\"/>\n"
    "      <cartaporte20:Contenedor MatriculaContenedor=\"ABCU7654321\" TipoContenedor=\"CM002\" NumPrecinto=\"SEAL001\"/>\n"
    "    </cartaporte20:TransporteMaritimo>\n"
    "  </cartaporte20:Mercancias>\n"
    "  <cartaporte20:FiguraTransporte>\n"
    "    <cartaporte20:TiposFigura TipoFigura=\"02\" RFCFigura=\"EKU9003173C9\">\n"
    "      <cartaporte20:PartesTransporte ParteTransporte=\"PT01\"/>\n"
    "      <cartaporte20:Domicilio Estado=\"COL\" Pais=\"MEX\" CodigoPostal=\"28200\"/>\n"
    "    </cartaporte20:TiposFigura>\n"
    "  </cartaporte20:FiguraTransporte>\n"
    "</cartaporte20:CartaPorte>";

// Air and rail transport of one shipment, under a prefix of its own.
const std::string kCartaPorteAereoFerroviario =
    R"(<cp:CartaPorte xmlns:cp="http://www.sat.gob.mx/CartaPorte20" Version="2.0" TranspInternac="No">)"
    R"(<cp:Ubicaciones><cp:Ubicacion TipoUbicacion="Origen" RFCRemitenteDestinatario="EKU9003173C9" )"
    R"(FechaHoraSalidaLlegada="2024-05-01T08:00:00"/><cp:Ubicacion TipoUbicacion="Destino" )"
    R"(RFCRemitenteDestinatario="URE180429TM6" FechaHoraSalidaLlegada="2024-05-02T08:00:00" DistanciaRecorrida="800"/>)"
    R"(</cp:Ubicaciones><cp:Mercancias PesoBrutoTotal="20.000" UnidadPeso="KGM" NumTotalMercancias="1">)"
    R"(<cp:Mercancia BienesTransp="43211708" Descripcion="Ratones" Cantidad="20" ClaveUnidad="H87" PesoEnKg="20.000"/>)"
    R"(<cp:TransporteAereo PermSCT="TPTA01" NumPermisoSCT="AER-123" MatriculaAeronave="XA-ABC" NumeroGuia="GUIA12345678" )"
    R"(CodigoTransportista="CA001" NombreEmbarcador="Embarques &amp; Más"/>)"
    R"(<cp:TransporteFerroviario TipoDeServicio="TS01" TipoDeTrafico="TT01">)"
    R"(<cp:DerechosDePaso TipoDerechoDePaso="CDP001" KilometrajePagado="10.50"/>)"
    R"(<cp:DerechosDePaso TipoDerechoDePaso="CDP002" KilometrajePagado="20"/>)"
    R"(<cp:Carro TipoCarro="TC01" MatriculaCarro="CARRO1" GuiaCarro="G1" ToneladasNetasCarro="1.500">)"
    R"(<cp:Contenedor TipoContenedor="TC01" PesoContenedorVacio="1.000" PesoNetoMercancia="2.000"/></cp:Carro>)"
    R"(</cp:TransporteFerroviario></cp:Mercancias></cp:CartaPorte>)";

// It declares its own namespace, so it can be appended right after another complement inside one
// Complemento. Behind kCce10 it adds its two attributes to the end of the string: "M2" closes the
// foreign trade part and "|1.0|compra||" follows.
const std::string kDivisas =
    R"(<divisas:Divisas xmlns:divisas="http://www.sat.gob.mx/divisas" version="1.0" tipoOperacion="compra"/>)";

// Each case is checked three ways: against its schemas, for equality with xsltproc's string, and
// for the expected part. The values show the normalisation both sides must agree on: entities are
// decoded, line breaks and runs of blanks become one blank, and the ends are trimmed. So "
// Tarimas &amp;  flejes&#10;aparte " has to come out as "Tarimas & flejes aparte".
TEST(ReceivedComplements, OriginalStringsEqualTheOfficialTransforms) {
  ZZZ_REQUIRE_SAT();
  ZZZ_REQUIRE_PROGRAM("xsltproc");
  ZZZ_REQUIRE_PROGRAM("xmllint");
  // Both paths are relative to the folder that Cfd prepends.
  const std::string xslt33 = "3/cadenaoriginal_3_3/cadenaoriginal_3_3.xslt";
  const std::string xslt32 = "3/cadenaoriginal_3_2/cadenaoriginal_3_2.xslt";
  // The fiscal registry cases are assembled from pieces, not taken from a constant, because they
  // vary what a parser must hide: single or double quotes, the order of the attributes, a
  // character reference, and a missing Folio.
  const std::string registro = "http://www.sat.gob.mx/registrofiscal";
  // The expected parts record when a field is left out and when it is left empty. A fiscal
  // registry without its Folio gives "|1.0|||": the version, an empty field, then the closing
  // "||". A second legend without attributes adds one empty field for its missing text and nothing
  // for its missing disposicionFiscal and norma, while norma="" does add an empty field. Code that
  // treats absent and empty alike would break one of these.
  struct Case {
    const char* name;
    std::string xml;
    // Chooses the transform and the function under test together, so it has to agree with the
    // builder used for `xml`: true with Cfdi33, false with Cfdi32.
    bool v33;
    std::vector<std::pair<std::string, std::string>> xsds;  // empty: not a valid document by design
    // Fields follow the transform's order, not the document's. In the local taxes case the
    // transfer "ISH & más" is written first, yet the string has "Cedular" before it. In the goods
    // case P1 and P2 precede the quantity and the detail that the document puts ahead of them, and
    // the Pedimentos X and Y, which belong to another namespace, are absent, while P4, in the
    // right namespace by default declaration, is present.
    std::string part;  // what the complements add to the string
  } const cases[] = {
      {"CFDI 3.3, foreign trade 1.1 as others write it", Cfdi33(kCce11Recibido), true, {kXsdCfdi33, kXsdCce11},
       "|1.1|2|A1|1|CIF|0|Tarimas & flejes aparte|17.5|100.00|Av. Juárez|JAL|MEX|44100|111222333|USA|444555666|CAN|"
       "121585958|O'Brien <Logistics>|Oak St|TX|USA|75001|Elm St|5|TX|USA|75002|999999|Rue 1|QC|CAN|H2Y|A|60.00|Genérica|Acme|Z|B|1|"
       "01|40.00||"},
      {"CFDI 3.3, a maritime Carta Porte 2.0 as the tax authority writes it", Cfdi33(kCartaPorteMaritimo), true,
       {kXsdCfdi33, kXsdCartaPorte20},
       "|2.0|Sí|Entrada|CHN|02|Origen|OR000001|XEXX010101000|123456789|CHN|PM001|Puerto de & Manzanillo|Altura|"
       "2024-05-01T08:00:00|02|Destino|DE000002|EKU9003173C9|2024-05-03T08:00:00|300|Av. del Puerto|COL|MEX|28200|1000.000|KGM|01|"
       "43211503|Laptops|100|H87|1000.000|KGM|1000.000|900.000|100.000|0100|B01|MAT1234567|IMO1234567|2015|PAN|"
       "5000.000|CGC|ITC-001|Agencia Naviera|ANC001/2022|ABCU1234567|CM001|ABCU7654321|CM002|SEAL001|02|EKU9003173C9|"
       "PT01|COL|MEX|28200||"},
      {"CFDI 3.3, Carta Porte 2.0 by air and rail", Cfdi33(kCartaPorteAereoFerroviario), true,
       {kXsdCfdi33, kXsdCartaPorte20},
       "|20.000|KGM|1|43211708|Ratones|20|H87|20.000|TPTA01|AER-123|XA-ABC|GUIA12345678|CA001|Embarques & Más|TS01|"
       "TT01|CDP001|10.50|CDP002|20|TC01|CARRO1|G1|1.500|TC01|1.000|2.000||"},
      {"CFDI 3.3, Carta Porte 2.0 goods with their lists out of the schema's order and in other namespaces "
       "(outside its schema)",
       Cfdi33(R"(<cp:CartaPorte xmlns:cp="http://www.sat.gob.mx/CartaPorte20" Version="2.0" TranspInternac="No">)"
              R"(<cp:Mercancias PesoBrutoTotal="3" UnidadPeso="KGM" NumTotalMercancias="2">)"
              R"(<cp:Mercancia BienesTransp="1" Descripcion="A" Cantidad="1" ClaveUnidad="H87" PesoEnKg="1">)"
              R"(<cp:DetalleMercancia UnidadPesoMerc="KGM" PesoBruto="1" PesoNeto="1" PesoTara="0"/>)"
              R"(<cp:CantidadTransporta Cantidad="1" IDOrigen="OR000001" IDDestino="DE000002"/>)"
              R"(<cp:Pedimentos Pedimento="P1"/><x:Pedimentos xmlns:x="urn:otro" Pedimento="X"/>)"
              R"(<cp:Pedimentos Pedimento="P2"/></cp:Mercancia>)"
              R"(<cp:Mercancia BienesTransp="2" Descripcion="B" Cantidad="2" ClaveUnidad="H87" PesoEnKg="2">)"
              R"(<cp:Pedimentos Pedimento="P3"/><cp:Pedimentos xmlns:cp="urn:otro" Pedimento="Y"/>)"
              R"(<Pedimentos xmlns="http://www.sat.gob.mx/CartaPorte20" Pedimento="P4"/>)"
              R"(<cp:DetalleMercancia UnidadPesoMerc="KGM" PesoBruto="2" PesoNeto="2" PesoTara="0"/></cp:Mercancia>)"
              R"(</cp:Mercancias></cp:CartaPorte>)"),
       true, {},
       "|2.0|No|3|KGM|2|1|A|1|H87|1|P1|P2|1|OR000001|DE000002|KGM|1|1|0|2|B|2|H87|2|P3|P4|KGM|2|2|0||"},
      {"CFDI 3.2, foreign trade 1.0 and currency exchange", Cfdi32(kCce10 + kDivisas), false,
       {kXsdCfdi32, kXsdCce10, kXsdDivisas},
       "|1.0|2|A1|0|FOB|0|18.2|10.99|121585958|Acme & Co|Main St|250|TX|USA|75001|X-1|10.99|Ñandú|Acme|M2|1.0|compra||"},
      {"CFDI 3.3, foreign trade 1.1 outside its schema: blanks for a street and a brand, no Emisor",
       Cfdi33(R"(<c:ComercioExterior xmlns:c="http://www.sat.gob.mx/ComercioExterior11" Version="1.1" )"
              R"(TipoOperacion="A"><c:Destinatario><c:Domicilio Calle=" " Estado="X" Pais="USA" CodigoPostal="1"/>)"
              R"(</c:Destinatario><c:Mercancias><c:Mercancia NoIdentificacion="A" ValorDolares="1">)"
              R"(<c:DescripcionesEspecificas Marca=" "/><c:DescripcionesEspecificas Marca="B"/></c:Mercancia>)"
              R"(</c:Mercancias></c:ComercioExterior>)"),
       true, {}, "|1.1|A||X|USA|1|A|1||B||"},
      {"CFDI 3.3, fiscal registry in single quotes with a character reference",
       Cfdi33("<registrofiscal:CFDIRegistroFiscal xmlns:registrofiscal='" + registro +
              "' Version='1.0' Folio='&#49;234567890123456'/>"),
       true, {kXsdCfdi33, kXsdRegistro}, "|1.0|1234567890123456||"},
      {"CFDI 3.3, fiscal registry with an escaped ampersand (outside its schema)",
       Cfdi33("<registrofiscal:CFDIRegistroFiscal xmlns:registrofiscal=\"" + registro +
              "\" Folio=\"A&amp;B\" Version=\"1.0\"/>"),
       true, {}, "|1.0|A&B||"},
      {"CFDI 3.3, retail under another prefix with two order references", Cfdi33(kDetallistaRecibido), true,
       {kXsdCfdi33, kXsdDetallista},
       "|AMC8.1|PO 1|PO-2 & 3|2024-03-10|0000000000017|0000000000024|P 5|116.00|AJ|ABZ|1.00|2.00||"},
      {"CFDI 3.2, retail and INE with two entities", Cfdi32(kDetallistaRecibido + kIneRecibido), false,
       {kXsdCfdi32, kXsdDetallista, kXsdIne},
       "|2.00|1.1|Campaña|JAL|Local|1|2|COL|Federal||"},
      {"CFDI 3.3, local taxes with transfers first", Cfdi33(kImpLocalRecibido), true, {kXsdCfdi33, kXsdImpLocal},
       "|1.0|1.00|2.00|Cedular|1.00|1.00|ISH & más|2.00|2.00||"},
      {"CFDI 3.3, a legend with an empty rule (outside its schema) and one without a text",
       Cfdi33(R"(<lf:LeyendasFiscales xmlns:lf="http://www.sat.gob.mx/leyendasFiscales" version="1.0">)"
              R"(<lf:Leyenda disposicionFiscal="ISR" norma="" textoLeyenda="Una  &amp;  otra"/><lf:Leyenda/>)"
              R"(</lf:LeyendasFiscales>)"),
       true, {}, "|1.0|ISR||Una & otra|||"},
      {"CFDI 3.2, fiscal registry without its Folio",
       Cfdi32("<rf:CFDIRegistroFiscal xmlns:rf=\"" + registro + "\" Version=\"1.0\"/>"), false, {}, "|1.0|||"},
  };
  // The cases share nothing but the scratch files, and the checks in the loop are EXPECTs, so a
  // failing case does not keep the later ones from running.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty list marks documents that break their schema on purpose. The transform reads them
    // all the same, and our string has to match it there too.
    if (!c.xsds.empty()) {
      auto valid = Validate(c.xml, c.xsds);
      // A failure here means the test's own document is wrong, not the code under test, so the
      // validator's messages and the document are printed together.
      EXPECT_EQ(valid.status, 0) << valid.out << "\n" << c.xml;
    }
    // The transform's output is the authority; our function is never compared with a string typed
    // by hand as a whole.
    const std::string cadena = Xslt(c.v33 ? xslt33 : xslt32, c.xml);
    // The whole string is compared, invoice included, so a stray or missing separator anywhere
    // counts as a difference.
    EXPECT_EQ(c.v33 ? Ours33(c.xml) : Ours32(c.xml), cadena);
    // Equality alone would also hold if both sides passed over the complement. Looking for the
    // part in the transform's own string proves that it was read. A part may start in the middle:
    // the one for air and rail begins at the goods and leaves out the version and the locations.
    // Where it ends in "||" it also fixes the end of the string.
    EXPECT_NE(cadena.find(c.part), std::string::npos) << cadena;
  }
}

// The airline complement with two charges, under its usual prefix.
const std::string kAerolineas =
    R"(<aerolineas:Aerolineas xmlns:aerolineas="http://www.sat.gob.mx/aerolineas" Version="1.0" TUA="150.00">)"
    R"(<aerolineas:OtrosCargos TotalCargos="300.50"><aerolineas:Cargo CodigoCargo="YQ" Importe="200.00"/>)"
    R"(<aerolineas:Cargo CodigoCargo="XD" Importe="100.50"/></aerolineas:OtrosCargos></aerolineas:Aerolineas>)";

// The notaries complement with one property and a single party on each
// side; a street with an entity, a run of blanks and a line break.
const std::string kNotarios =
    R"(<notariospublicos:NotariosPublicos xmlns:notariospublicos="http://www.sat.gob.mx/notariospublicos" )"
    R"(Version="1.0"><notariospublicos:DescInmuebles><notariospublicos:DescInmueble TipoInmueble="03" )"
    R"(Calle="Av.  Juárez &amp; 5 de&#10;Mayo" NoExterior="12" Colonia="Centro" Municipio="Guadalajara" Estado="14" )"
    R"(Pais="MEX" CodigoPostal="44100"/></notariospublicos:DescInmuebles><notariospublicos:DatosOperacion )"
    R"(NumInstrumentoNotarial="1234" FechaInstNotarial="2018-02-03" MontoOperacion="1000000.00" Subtotal="10000.00" )"
    R"(IVA="1600.00"/><notariospublicos:DatosNotario CURP="GOMA800101HJCRRN09" NumNotaria="15" )"
    R"(EntidadFederativa="14" Adscripcion="Zapopan"/><notariospublicos:DatosEnajenante CoproSocConyugalE="No">)"
    R"(<notariospublicos:DatosUnEnajenante Nombre="Ana" ApellidoPaterno="López" RFC="LOAA800101AB1" )"
    R"(CURP="LOAA800101MJCPNN01"/></notariospublicos:DatosEnajenante><notariospublicos:DatosAdquiriente )"
    R"(CoproSocConyugalE="No"><notariospublicos:DatosUnAdquiriente Nombre="Luis" RFC="PELU900202CD2"/>)"
    R"(</notariospublicos:DatosAdquiriente></notariospublicos:NotariosPublicos>)";

// Two properties and co-owners on both sides, under another prefix.
const std::string kNotariosCopropiedad =
    R"(<np:NotariosPublicos xmlns:np="http://www.sat.gob.mx/notariospublicos" Version="1.0"><np:DescInmuebles>)"
    R"(<np:DescInmueble TipoInmueble="01" Calle="Calle 1" Municipio="Colima" Estado="06" Pais="MEX" )"
    R"(CodigoPostal="28000"/><np:DescInmueble TipoInmueble="02" Calle="Calle 2" NoInterior="B" Localidad="Villa" )"
    R"(Referencia="Frente" Municipio="Colima" Estado="06" Pais="MEX" CodigoPostal="28001"/></np:DescInmuebles>)"
    R"(<np:DatosOperacion NumInstrumentoNotarial="7" FechaInstNotarial="2016-01-02" MontoOperacion="500" )"
    R"(Subtotal="100" IVA="16"/><np:DatosNotario CURP="GOMA800101HJCRRN09" NumNotaria="3" EntidadFederativa="06"/>)"
    R"(<np:DatosEnajenante CoproSocConyugalE="Si"><np:DatosEnajenantesCopSC>)"
    R"(<np:DatosEnajenanteCopSC Nombre="Ana" ApellidoPaterno="López" RFC="LOAA800101AB1" Porcentaje="60.00"/>)"
    R"(<np:DatosEnajenanteCopSC Nombre="Beto" RFC="BEBE800101AB1" CURP="LOAA800101MJCPNN01" Porcentaje="40.00"/>)"
    R"(</np:DatosEnajenantesCopSC></np:DatosEnajenante><np:DatosAdquiriente CoproSocConyugalE="Si">)"
    R"(<np:DatosAdquirientesCopSC><np:DatosAdquirienteCopSC Nombre="Luis" ApellidoMaterno="Pérez" )"
    R"(RFC="PELU900202CD2" Porcentaje="100.00"/></np:DatosAdquirientesCopSC></np:DatosAdquiriente>)"
    R"(</np:NotariosPublicos>)";

// A notaries complement whose part of the string runs past 100,000
// characters.
std::string NotariosLargo() {
  // The street is the only value that varies. A property adds "01|street|Colima|06|MEX|28000|" to
  // the string, which is 69 bytes plus the digits of its number. The 1,500 of them therefore give
  // 103,500 bytes and 4,890 for the digits, 108,390 in all, so the count cannot be cut much
  // without dropping below the 100,000 the test asserts.
  std::string inmuebles;
  for (int i = 0; i < 1500; ++i)
    inmuebles += R"(<np:DescInmueble TipoInmueble="01" Calle="Calle larga de la colonia del centro número )" +
                 std::to_string(i) + R"(" Municipio="Colima" Estado="06" Pais="MEX" CodigoPostal="28000"/>)";
  // The fixed tail has a single party on each side, and its last fields,
  // "|No|Luis|PELU900202CD2||", are what the case looks for. Finding them at the end shows that
  // nothing was cut off behind the long list of properties.
  return R"(<np:NotariosPublicos xmlns:np="http://www.sat.gob.mx/notariospublicos" Version="1.0"><np:DescInmuebles>)" +
         inmuebles +
         R"(</np:DescInmuebles><np:DatosOperacion NumInstrumentoNotarial="7" FechaInstNotarial="2016-01-02" )"
         R"(MontoOperacion="500" Subtotal="100" IVA="16"/><np:DatosNotario CURP="GOMA800101HJCRRN09" NumNotaria="3" )"
         R"(EntidadFederativa="06"/><np:DatosEnajenante CoproSocConyugalE="No"><np:DatosUnEnajenante Nombre="Ana" )"
         R"(ApellidoPaterno="López" RFC="LOAA800101AB1" CURP="LOAA800101MJCPNN01"/></np:DatosEnajenante>)"
         R"(<np:DatosAdquiriente CoproSocConyugalE="No"><np:DatosUnAdquiriente Nombre="Luis" RFC="PELU900202CD2"/>)"
         R"(</np:DatosAdquiriente></np:NotariosPublicos>)";
}

const std::string kLeyendaDonat10 =
    "Este comprobante ampara un donativo, el cual será destinado por la donataria a los fines propios de su objeto "
    "social. En el caso de que los bienes donados hayan sido deducidos previamente para los efectos del impuesto "
    "sobre la renta, este donativo no es deducible. La reproducción no autorizada de este comprobante constituye un "
    "delito en los términos de las disposiciones fiscales.";

// The received CFDI 3.2 of the tests as a CFDI 3.0.
std::string Cfdi30(const std::string& complemento) {
  // The 13 is the length of the text replaced, version="3.2" with its quotes. The search takes the
  // first match, and the XML declaration's version="1.0" does not fit it, so the root's attribute
  // is the one changed. Nothing else is adapted to 3.0, which is why the case built on this lists
  // no schemas.
  std::string xml = Cfdi32(complemento);
  return xml.replace(xml.find("version=\"3.2\""), 13, "version=\"3.0\"");
}

// The CFD 2.2 of the tests with a Complemento holding `complemento`.
std::string Cfd22(const std::string& complemento) {
  // A replace of length zero inserts before the last closing tag. The Complemento has no prefix
  // because this document closes its root as plain "</Comprobante>", so the new element falls into
  // the same default namespace as the rest. The complement itself must declare its own namespace
  // or it would fall into that one too.
  std::string xml = zzz::test::CfdiDocument("cfd22.xml");
  return xml.replace(xml.rfind("</Comprobante>"), 0, "<Complemento>" + complemento + "</Complemento>");
}

// CFDI 3.0 and 3.2 have separate values although the same function of ours serves both, because
// their official transforms differ: the one for 3.0 does not read the legend of a donation
// receiver.
enum class Transform { k33, k32, k30, k22 };

// Goes one step beyond the comparison of strings: it signs the transform's string with a test key
// and checks that signature against ours, as happens with a received invoice. The part must also
// be the very end of the string, not just somewhere in it.
TEST(ReceivedComplements, AirlineDonationReceiverAndNotariesEqualTheOfficialTransformsAndTheirSeals) {
  ZZZ_REQUIRE_SAT();
  ZZZ_REQUIRE_PROGRAM("xsltproc");
  ZZZ_REQUIRE_PROGRAM("xmllint");
  // Local to this test, in the same form as the kXsd pairs: namespace first, then the path
  // relative to Cfd.
  const std::pair<std::string, std::string> aerolineas{"http://www.sat.gob.mx/aerolineas", "aerolineas/aerolineas.xsd"};
  const std::pair<std::string, std::string> donat11{"http://www.sat.gob.mx/donat", "donat/donat11.xsd"};
  // Versions 1.0 and 1.1 of the donation complement share one namespace and have a schema file
  // each, so a case lists the one that fits its version attribute.
  const std::pair<std::string, std::string> donat10{"http://www.sat.gob.mx/donat", "donat/donat.xsd"};
  const std::pair<std::string, std::string> notarios{"http://www.sat.gob.mx/notariospublicos",
                                                     "notariospublicos/notariospublicos.xsd"};
  const std::string donat = "http://www.sat.gob.mx/donat";
  // Several cases pin down how missing values show. A donation receiver with Version in place of
  // version, an empty date and no legend gives "||9||||": an empty version, the number 9, two
  // empty fields and the closing "||". Attribute names are thus matched by case, and a missing
  // legend still takes a field in the 3.3 string.
  struct Case {
    const char* name;
    std::string xml;
    // Has to agree with the builder of `xml`: Cfdi33 with k33, Cfdi32 with k32, Cfdi30 with k30
    // and Cfd22 with k22. It also decides the hash of the seal.
    Transform transform;
    std::vector<std::pair<std::string, std::string>> xsds;  // empty: not a valid document by design
    std::string part;  // what the complements add to the string, up to its end
  } const cases[] = {
      {"CFDI 3.3, airline with two charges", Cfdi33(kAerolineas), Transform::k33, {kXsdCfdi33, aerolineas},
       "|1.0|150.00|300.50|YQ|200.00|XD|100.50||"},
      {"CFDI 3.2, airline without other charges, under another prefix",
       Cfdi32(R"(<a:Aerolineas xmlns:a="http://www.sat.gob.mx/aerolineas" Version="1.0" TUA="75.25"/>)"),
       Transform::k32, {kXsdCfdi32, aerolineas}, "|1.0|75.25||"},
      {"CFDI 3.3, airline in a default namespace: no TUA, other charges without a charge",
       Cfdi33(R"(<Aerolineas xmlns="http://www.sat.gob.mx/aerolineas" Version="1.0">)"
              R"(<OtrosCargos TotalCargos=" 0 "/></Aerolineas>)"),
       Transform::k33, {}, "|1.0||0||"},
      {"CFDI 3.3, airline charge with blanks and an empty amount",
       Cfdi33(R"(<aerolineas:Aerolineas xmlns:aerolineas="http://www.sat.gob.mx/aerolineas" Version="1.0" TUA="1">)"
              "<aerolineas:OtrosCargos TotalCargos=\"1\"><aerolineas:Cargo CodigoCargo=\" A &amp;\n  B \" "
              R"(Importe=""/></aerolineas:OtrosCargos></aerolineas:Aerolineas>)"),
       Transform::k33, {}, "|1.0|1|1|A & B|||"},
      {"CFDI 3.3, donation receiver: attributes in another order, a legend with an entity, blanks and a line break",
       Cfdi33("<donat:Donatarias xmlns:donat=\"" + donat +
              "\" leyenda=\"Donativo &amp; ayuda  para&#10;todos\" fechaAutorizacion=\"2017-01-01\" "
              "noAutorizacion=\"123\" version=\"1.1\"/>"),
       Transform::k33, {kXsdCfdi33, donat11}, "|1.1|123|2017-01-01|Donativo & ayuda para todos||"},
      {"CFDI 3.3, donation receiver under another prefix: no legend, Version written in another case",
       Cfdi33("<d:Donatarias xmlns:d=\"" + donat + "\" Version=\"1.1\" noAutorizacion=\"9\" fechaAutorizacion=\"\"/>"),
       Transform::k33, {}, "||9||||"},
      {"CFDI 3.2, donation receiver 1.0 in a default namespace",
       Cfdi32("<Donatarias xmlns=\"" + donat + "\" version=\"1.0\" noAutorizacion=\"456\" "
              "fechaAutorizacion=\"2010-05-05\" leyenda=\"" + kLeyendaDonat10 + "\"/>"),
       Transform::k32, {kXsdCfdi32, donat10}, "|1.0|456|2010-05-05|" + kLeyendaDonat10 + "||"},
      {"CFDI 3.0, donation receiver: the legend is not read",
       Cfdi30("<donat:Donatarias xmlns:donat=\"" + donat + "\" version=\"1.0\" noAutorizacion=\"456\" "
              "fechaAutorizacion=\"2010-05-05\" leyenda=\"" + kLeyendaDonat10 + "\"/>"),
       Transform::k30, {}, "|1.0|456|2010-05-05||"},
      {"CFD 2.2, donation receiver 1.1",
       Cfd22("<donat:Donatarias xmlns:donat=\"" + donat + "\" version=\"1.1\" noAutorizacion=\"77\" "
             "fechaAutorizacion=\"2011-02-03\" leyenda=\"Donativo\"/>"),
       Transform::k22, {}, "|1.1|77|2011-02-03|Donativo||"},
      {"CFDI 3.3, notaries with one property and single parties", Cfdi33(kNotarios), Transform::k33,
       {kXsdCfdi33, notarios},
       "|1.0|03|Av. Juárez & 5 de Mayo|12|Centro|Guadalajara|14|MEX|44100|1234|2018-02-03|1000000.00|10000.00|"
       "1600.00|GOMA800101HJCRRN09|15|14|Zapopan|No|Ana|López|LOAA800101AB1|LOAA800101MJCPNN01|No|Luis|"
       "PELU900202CD2||"},
      {"CFDI 3.2, notaries with two properties and co-owners on both sides", Cfdi32(kNotariosCopropiedad),
       Transform::k32, {kXsdCfdi32, notarios},
       "|1.0|01|Calle 1|Colima|06|MEX|28000|02|Calle 2|B|Villa|Frente|Colima|06|MEX|28001|7|2016-01-02|500|100|16|"
       "GOMA800101HJCRRN09|3|06|Si|Ana|López|LOAA800101AB1|60.00|Beto|BEBE800101AB1|LOAA800101MJCPNN01|40.00|Si|"
       "Luis|Pérez|PELU900202CD2|100.00||"},
      {"CFDI 3.3, notaries in a default namespace with empty and absent values, the co-owners before the party",
       Cfdi33(R"(<NotariosPublicos xmlns="http://www.sat.gob.mx/notariospublicos"><DescInmuebles>)"
              R"(<DescInmueble TipoInmueble="03" Calle="" NoExterior="" Municipio="M"/></DescInmuebles><DatosOperacion/>)"
              R"(<DatosNotario CURP=" "/><DatosEnajenante><DatosEnajenantesCopSC><DatosEnajenanteCopSC Nombre="C"/>)"
              R"(</DatosEnajenantesCopSC><DatosUnEnajenante Nombre="A"/></DatosEnajenante>)"
              R"(<DatosAdquiriente CoproSocConyugalE=""/></NotariosPublicos>)"),
       Transform::k33, {}, "|" "|03|||M|||" "|||||" "|||" "|" "|A|||" "|C||" "|" "||"},
      {"CFDI 3.3, notaries whose part runs past 100,000 characters", Cfdi33(NotariosLargo()), Transform::k33,
       {kXsdCfdi33, notarios}, "|No|Luis|PELU900202CD2||"},
  };
  // The certificate and the private key share this base name and must be a pair, or no signature
  // made below would verify.
  const std::string csd = SatDir() + "/csd-test/EKU9003173C9";
  // The file's bytes are encoded as Base64, the form in which VerifySello is given the certificate
  // here and in which an invoice carries it.
  const std::string certificado = platform::Base64Encode(zzz::test::ReadFile(csd + ".cer"));
  const auto llave = platform::TPrivateKey::Import(zzz::test::ReadFile(csd + ".key.pem"));
  // An ASSERT, since each case dereferences the key to sign.
  ASSERT_TRUE(llave);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.xsds.empty()) {
      auto valid = Validate(c.xml, c.xsds);
      // The document is cut to 4,000 characters in the message because one case holds 1,500
      // properties. A substr longer than the text is allowed and returns what there is.
      EXPECT_EQ(valid.status, 0) << valid.out << "\n" << c.xml.substr(0, 4000);
    }
    std::string cadena, ours;
    // Only the CFD 2.2 branch calls this, because Ours33 and Ours32 parse the text themselves.
    // Being a lambda, it costs the other branches nothing.
    const auto doc = [&] { return xml::LoadXMLDocument(c.xml); };
    switch (c.transform) {
      case Transform::k33:
        cadena = Xslt("3/cadenaoriginal_3_3/cadenaoriginal_3_3.xslt", c.xml);
        ours = Ours33(c.xml);
        break;
      case Transform::k32:
        cadena = Xslt("3/cadenaoriginal_3_2/cadenaoriginal_3_2.xslt", c.xml);
        ours = Ours32(c.xml);
        break;
      case Transform::k30:
        cadena = Xslt("3/cadenaoriginal_3_0/cadenaoriginal_3_0.xslt", c.xml);
        // The same function as for 3.2, so it has to tell the versions apart from the document
        // itself: for the same donation complement it must end in "|2010-05-05||" here, and with
        // the legend after the date in a 3.2 document.
        ours = Ours32(c.xml);
        break;
      case Transform::k22:
        // The transform for 2.2 lies in the folder named after 2.0; the mixed path is intended.
        cadena = Xslt("2/cadenaoriginal_2_0/cadenaoriginal_2_2.xslt", c.xml);
        ours = cfdi::sellado::CadenaOriginalCFD22(doc()->DocumentElement());
        break;
    }
    EXPECT_EQ(ours, cadena);
    // The complements come last in the string, so the part can be tied to its end, closing "||"
    // included. The message shows the last 600 bytes; without the size check, the subtraction
    // would wrap around on a shorter string and substr would throw.
    EXPECT_TRUE(cadena.ends_with(c.part)) << cadena.substr(cadena.size() > 600 ? cadena.size() - 600 : 0);
    // Sealed over the transform's string, the seal holds for ours.
    const char* hash = c.transform == Transform::k33 ? "SHA-256" : "SHA-1";
    // The signature covers the transform's string while the check below is given ours, so a single
    // differing byte makes it fail. CFDI 3.3 is sealed with SHA-256 and the earlier versions with
    // SHA-1; the algorithm chosen here and the name in `hash` must change together.
    const auto sello = llave->Sign(cadena, c.transform == Transform::k33 ? platform::HashAlg::Sha256
                                                                          : platform::HashAlg::Sha1);
    // Stops the test if signing failed, because the signature is read on the next line.
    ASSERT_TRUE(sello.ok) << sello.error;
    EXPECT_EQ(cfdi::sellado::VerifySello(certificado, platform::Base64Encode(sello.signature), ours, hash),
              cfdi::sellado::kSelloValido);
  }
  // Guards the fixture itself: if someone shortened the list of properties, the long case would
  // still pass but no longer test what its name says. The size counts bytes of the whole string,
  // of which the complement alone supplies over 108,000.
  EXPECT_GT(Ours33(Cfdi33(NotariosLargo())).size(), 100000u);
}

// Both elements have the local names of real complements but the namespace urn:otro. They must be
// treated as XSLT's built-in rules treat an element no template matches: its text is copied and
// its attributes are ignored. So "texto" comes through, while the Version, Folio and tipoOperacion
// values do not, nor does any separator.
TEST(ReceivedComplements, AnElementOfAnotherNamespaceIsNotTheComplement) {
  auto doc = xml::LoadXMLDocument(
      R"(<cfdi:Complemento xmlns:cfdi="http://www.sat.gob.mx/cfd/3" xmlns:x="urn:otro">)"
      R"(<x:CFDIRegistroFiscal Version="1.0" Folio="1">texto</x:CFDIRegistroFiscal>)"
      R"(<x:Divisas version="1.0" tipoOperacion="venta"/></cfdi:Complemento>)");
  // Called on the Complemento element directly, without an invoice around it, so the result is the
  // complements' part alone, with no leading or closing bars.
  EXPECT_EQ(cm::CadenaComplementos(doc->DocumentElement()), "texto");
}

TEST(ComercioExterior10Binding, ReadsTheRootUnderAnyPrefix) {
  // The test keeps no handle on the document, so whatever the later calls read must be kept alive
  // by the binding object itself.
  auto ce = cm::CCE10_DataBinding::GetComercioExterior10(xml::LoadXMLDocument(kCce10));
  // This attribute is read as a number, unlike NumRegIdTrib below, which stays text.
  EXPECT_EQ(ce->CertificadoOrigen(), 0);
  EXPECT_EQ(ce->Receptor()->NumRegIdTrib(), "121585958");
  // An ASSERT, because the next line indexes into the list and would have nothing to read if it
  // were empty.
  ASSERT_EQ(ce->Mercancias()->Count(), 1);
  // Indexes start at zero: 1 is the second description, the one with Marca "Acme". The first has
  // no Modelo.
  EXPECT_EQ(ce->Mercancias()->Mercancia(0)->DescripcionesEspecificas(1)->Modelo(), "M2");
}

// Covers three things beyond plain reading: inserting into a list, reading a part that is absent,
// and refusing a root outside the complement's namespace.
TEST(AerolineasBinding, ReadsTheComplementUnderAnyPrefix) {
  namespace ae = cfdi::Complementos::Aerolineas_DataBinding;
  auto doc = xml::LoadXMLDocument(
      R"(<a:Aerolineas xmlns:a="http://www.sat.gob.mx/aerolineas" Version="1.0" TUA="150.00">)"
      R"(<a:OtrosCargos TotalCargos="300.50"><a:Cargo CodigoCargo="YQ" Importe="200.00"/>)"
      R"(<a:Cargo CodigoCargo="XD" Importe="100.50"/></a:OtrosCargos></a:Aerolineas>)");
  auto root = ae::GetAerolineas(doc);
  // Amounts are handed out as the text of the attribute, so the trailing zeros survive. The
  // original string depends on that: "150" and "150.00" would give different seals.
  EXPECT_EQ(root->TUA(), "150.00");
  auto otros = root->OtrosCargos();
  EXPECT_EQ(otros->TotalCargos(), "300.50");
  ASSERT_EQ(otros->Count(), 2);
  EXPECT_EQ(otros->Cargo(1)->CodigoCargo(), "XD");
  // Index 0 puts the new charge before the existing ones. The list goes from YQ, XD to N, YQ, XD,
  // which is why index 1 now has the amount 200.00 that belonged to index 0.
  otros->Insert(0)->SetCodigoCargo("N");
  ASSERT_EQ(otros->Count(), 3);
  EXPECT_EQ(otros->Cargo(0)->CodigoCargo(), "N");
  EXPECT_EQ(otros->Cargo(1)->Importe(), "200.00");

  // No OtrosCargos: an empty collection.
  auto sin = ae::GetAerolineas(xml::LoadXMLDocument(R"(<Aerolineas xmlns="http://www.sat.gob.mx/aerolineas" )"
                                                    R"(Version="1.0" TUA="1"/>)"));
  // A missing OtrosCargos does not come back as null: callers can chain Count and TotalCargos
  // without a check and get zero and an empty string.
  EXPECT_EQ(sin->OtrosCargos()->Count(), 0);
  EXPECT_EQ(sin->OtrosCargos()->TotalCargos(), "");
  // The root is the complement's only in its namespace.
  EXPECT_THROW(ae::GetAerolineas(xml::LoadXMLDocument(R"(<Aerolineas Version="1.0"/>)")), xml::EIntfCastError);
}

// The co-ownership document exercises the lists and the other one the single parties. Each is then
// asked for the form it does not contain, which has to read as empty, not fail.
TEST(NotariosPublicosBinding, ReadsTheComplementUnderAnyPrefix) {
  namespace np = cfdi::complementos::NotariosPublicos_DataBinding;
  auto root = np::GetNotariosPublicos(xml::LoadXMLDocument(kNotariosCopropiedad));
  EXPECT_EQ(root->Version(), "1.0");
  ASSERT_EQ(root->DescInmuebles()->Count(), 2);
  // The second property is used because only it has a NoInterior; reading the wrong index would
  // give an empty string.
  EXPECT_EQ(root->DescInmuebles()->DescInmueble(1)->NoInterior(), "B");
  EXPECT_EQ(root->DatosOperacion()->MontoOperacion(), "500");
  EXPECT_EQ(root->DatosNotario()->EntidadFederativa(), "06");
  auto enajenantes = root->DatosEnajenante()->DatosEnajenantesCopSC();
  ASSERT_EQ(enajenantes->Count(), 2);
  EXPECT_EQ(enajenantes->DatosEnajenanteCopSC(1)->Porcentaje(), "40.00");
  // This document lists co-owners only, so there is no DatosUnEnajenante element. Asking for it
  // and then for its name must yield an empty string.
  EXPECT_EQ(root->DatosEnajenante()->DatosUnEnajenante()->Nombre(), "");
  auto adquiriente = root->DatosAdquiriente();
  EXPECT_EQ(adquiriente->CoproSocConyugalE(), "Si");
  auto adquirientes = adquiriente->DatosAdquirientesCopSC();
  // Inserting at 0 in a list of one moves the existing co-owner to index 1. The checks below read
  // both entries, so an insert that overwrote or appended would be noticed.
  adquirientes->Insert(0)->SetNombre("Nuevo");
  ASSERT_EQ(adquirientes->Count(), 2);
  EXPECT_EQ(adquirientes->DatosAdquirienteCopSC(0)->Nombre(), "Nuevo");
  EXPECT_EQ(adquirientes->DatosAdquirienteCopSC(1)->ApellidoMaterno(), "Pérez");

  // Single parties: no co-owner lists.
  auto sola = np::GetNotariosPublicos(xml::LoadXMLDocument(kNotarios));
  // The same accessors on a document with single parties: the party has its data and the co-owner
  // list, whose element is absent, counts zero.
  EXPECT_EQ(sola->DatosAdquiriente()->DatosUnAdquiriente()->RFC(), "PELU900202CD2");
  EXPECT_EQ(sola->DatosAdquiriente()->DatosAdquirientesCopSC()->Count(), 0);
}

// --- fuel account statements and meal vouchers -------------------------------

// `text` with every `what` as `with`.
std::string Replaced(std::string text, const std::string& what, const std::string& with) {
  // The search resumes behind the inserted text, so a `with` that contains `what` is not replaced
  // again: "aa" with each "a" as "aa" ends as "aaaa". `what` must not be empty, because an empty
  // string is found at any position and the loop would not end.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// `text` with its placeholder prefix "P" as `prefix`; "" puts the elements in
// a default namespace.
std::string Prefixed(std::string text, const std::string& prefix) {
  // With the prefix "e", "<P:Conceptos>" becomes "<e:Conceptos>" and "xmlns:P=" becomes
  // "xmlns:e="; with "" they become "<Conceptos>" and "xmlns=". The patterns include the angle
  // brackets, so a "P:" inside a value is left alone. Text that already has its prefix holds none
  // of the patterns and passes through unchanged, which is what allows a piece to be prefixed
  // before it is put into a larger one.
  const std::string p = prefix.empty() ? "" : prefix + ":";
  text = Replaced(Replaced(text, "</P:", "</" + p), "<P:", "<" + p);
  return Replaced(text, "xmlns:P=", prefix.empty() ? "xmlns=" : "xmlns:" + prefix + "=");
}

// The namespaces and schema pairs below are built at start-up in the order they are written, and
// the pairs copy these strings, so the strings must stay above them.
const std::string kNsEcc10 = "http://www.sat.gob.mx/ecc";
// Version 1.1 has no number in its namespace while 1.2 ends in 12, so neither can be found by
// matching the start of the other.
const std::string kNsEcc11 = "http://www.sat.gob.mx/EstadoDeCuentaCombustible";
const std::string kNsEcc12 = "http://www.sat.gob.mx/EstadoDeCuentaCombustible12";
const std::pair<std::string, std::string> kXsdCfd22{"http://www.sat.gob.mx/cfd/2", "2/cfdv22.xsd"};
const std::pair<std::string, std::string> kXsdEcc10{kNsEcc10, "ecc/ecc.xsd"};
const std::pair<std::string, std::string> kXsdEcc11{kNsEcc11, "EstadoDeCuentaCombustible/ecc11.xsd"};
const std::pair<std::string, std::string> kXsdEcc12{kNsEcc12, "EstadoDeCuentaCombustible/ecc12.xsd"};
const std::pair<std::string, std::string> kXsdVales{"http://www.sat.gob.mx/valesdedespensa",
                                                    "valesdedespensa/valesdedespensa.xsd"};

// A concept of each version, its taxes given.
std::string Concepto10(const std::string& id, const std::string& traslados) {
  // Returns markup that still has the placeholder prefix P, so it is not usable until Ecc10 passes
  // it through Prefixed. The taxes come as ready markup, which lets a case give the concept more
  // than one.
  return R"(<P:ConceptoEstadoDeCuentaCombustible identificador=")" + id +
         R"(" fecha="2012-05-01T10:00:00" rfc="EKU9003173C9" claveEstacion="E1234" cantidad="10.5" )"
         R"(nombreCombustible="Magna" folioOperacion="F-1" valorUnitario="19.05" importe="200.00">)"
         "<P:Traslados>" +
         traslados + "</P:Traslados></P:ConceptoEstadoDeCuentaCombustible>";
}
// `optional` and `unidad` are whole attributes with a blank behind them, not values. That keeps
// absent and empty apart: "" drops TAR and the string reads "|E1234|10.5|", while TAR="" keeps it
// and gives "|E1234||10.5|". The trailing blank is needed, since attributes that touch each other
// are not well-formed XML.
std::string Concepto11(const std::string& id, const std::string& optional = R"(TAR="617" )",
                       const std::string& unidad = R"(Unidad="Litros" )") {
  return R"(<P:ConceptoEstadoDeCuentaCombustible Identificador=")" + id +
         R"(" Fecha="2017-05-01T10:00:00" Rfc="EKU9003173C9" ClaveEstacion="E1234" )" + optional +
         R"(Cantidad="10.5" NoIdentificacion="32011" )" + unidad +
         R"(NombreCombustible="Magna" FolioOperacion="F-1" ValorUnitario="19.047" Importe="200.00">)"
         R"(<P:Traslados><P:Traslado Impuesto="IVA" TasaoCuota="0.160000" Importe="32.00"/>)"
         R"(<P:Traslado Impuesto="IEPS" TasaoCuota="0.300000" Importe="45.15"/></P:Traslados>)"
         "</P:ConceptoEstadoDeCuentaCombustible>";
}
std::string Concepto12(const std::string& id) {
  return R"(<P:ConceptoEstadoDeCuentaCombustible Identificador=")" + id +
         R"(" Fecha="2021-05-01T10:00:00" Rfc="EKU9003173C9" ClaveEstacion="E1234" Cantidad="10.5" )"
         R"(TipoCombustible="1" NombreCombustible="Magna" FolioOperacion="F-1" ValorUnitario="19.047" )"
         R"(Importe="200.00"><P:Traslados><P:Traslado Impuesto="IVA" TasaOCuota="0.160000" Importe="32.00"/>)"
         "</P:Traslados></P:ConceptoEstadoDeCuentaCombustible>";
}
// Keeps the placeholder prefix, like the concepts it goes into. Version 1.0 writes its attributes
// in lower case and calls the rate tasa.
const std::string kTraslado10 = R"(<P:Traslado impuesto="IVA" tasa="16.00" importe="32.00"/>)";

// `subtotal` is the whole attribute, so "" leaves it out and the string goes from the account
// straight to the total, "|0012345|232.00|". The root of 1.0 is written without a version, so its
// part of the string starts at the type of operation.
std::string Ecc10(const std::string& conceptos, const std::string& prefix = "ecc",
                  const std::string& subtotal = R"(subTotal="200.00" )") {
  return Prefixed(R"(<P:EstadoDeCuentaCombustible xmlns:P=")" + kNsEcc10 +
                      R"(" tipoOperacion="Tarjeta" numeroDeCuenta="0012345" )" + subtotal +
                      R"(total="232.00"><P:Conceptos>)" + conceptos + "</P:Conceptos></P:EstadoDeCuentaCombustible>",
                  prefix);
}
// Here `subtotal` is just the value, unlike in Ecc10: "" writes SubTotal="" and leaves an empty
// field, "|0012345||277.15|". The total is 200.00 plus taxes of 32.00 and 45.15, fitting one
// concept; it stays the same for 5,000, as the schema does not add up the amounts.
std::string Ecc11(const std::string& conceptos, const std::string& prefix = "ecc11",
                  const std::string& subtotal = "200.00") {
  return Prefixed(R"(<P:EstadoDeCuentaCombustible xmlns:P=")" + kNsEcc11 +
                      R"(" Version="1.1" TipoOperacion="Tarjeta" NumeroDeCuenta="0012345" SubTotal=")" + subtotal +
                      R"(" Total="277.15"><P:Conceptos>)" + conceptos + "</P:Conceptos></P:EstadoDeCuentaCombustible>",
                  prefix);
}
// The total of 232.00 is one concept of 200.00 plus its tax of 32.00 and is not adjusted for a
// second concept.
std::string Ecc12(const std::string& conceptos, const std::string& prefix = "ecc12") {
  return Prefixed(R"(<P:EstadoDeCuentaCombustible xmlns:P=")" + kNsEcc12 +
                      R"(" Version="1.2" TipoOperacion="Tarjeta" NumeroDeCuenta="0012345" SubTotal="200.00" )"
                      R"(Total="232.00"><P:Conceptos>)" +
                      conceptos + "</P:Conceptos></P:EstadoDeCuentaCombustible>",
                  prefix);
}
// `registro` is a whole attribute with its trailing blank: "" omits it and gives
// "electrónico|0012345", while an empty registroPatronal gives "electrónico||0012345". The second
// voucher has no numSeguridadSocial, so its name is followed directly by the amount, and its name
// has double blanks around an entity, which must come out as "Ana & Luz".
std::string Vales(const std::string& prefix = "valesdedespensa",
                  const std::string& registro = R"(registroPatronal="B5510768108" )") {
  return Prefixed(
      R"(<P:ValesDeDespensa xmlns:P="http://www.sat.gob.mx/valesdedespensa" version="1.0" )"
      R"(tipoOperacion="monedero electrónico" )" +
          registro +
          R"(numeroDeCuenta="0012345" total="1500.00"><P:Conceptos>)"
          R"(<P:Concepto identificador="V1" fecha="2017-05-01T10:00:00" rfc="XAXX010101000" )"
          R"(curp="XEXX010101HNEXXXA4" nombre="Juan Pérez" numSeguridadSocial="12345678901" importe="1000.00"/>)"
          R"(<P:Concepto identificador="V2" fecha="2017-05-02T10:00:00" rfc="XAXX010101000" )"
          R"(curp="XEXX010101HNEXXXA4" nombre="Ana  &amp;  Luz" importe="500.00"/>)"
          "</P:Conceptos></P:ValesDeDespensa>",
      prefix);
}

// The versions this test covers; there is no CFDI 3.0 here, unlike in Transform.
enum class Documento { k33, k32, k22 };

// The same scheme as the two tests above, with openssl making the seals instead of the platform's
// own signing. It adds cases where the transform of the invoice does not know the version of the
// complement, so that leaving it out is the right result.
TEST(ReceivedComplements, FuelStatementsAndMealVouchersEqualTheOfficialTransformsAndTheirSeals) {
  ZZZ_REQUIRE_SAT();
  ZZZ_REQUIRE_PROGRAM("xsltproc");
  ZZZ_REQUIRE_PROGRAM("xmllint");
  ZZZ_REQUIRE_PROGRAM("openssl");
  // Supplies the certificate the seals are checked with, so it has to belong to the key that
  // OpensslSign signs with.
  const zzz::test::cfdi33::Csd33 csd = zzz::test::cfdi33::TestCsd();
  // A long list of concepts numbered from T-1 to T-5000. The case looks for the last one together
  // with the closing "||", so a string cut short on the way would not pass.
  std::string muchos;
  for (int i = 1; i <= 5000; ++i) muchos += Concepto11("T-" + std::to_string(i));
  // Ends in a single bar so that it can be used in two ways: adding "|" makes it the end of the
  // string, as the 1.1 cases do.
  const std::string k11 =
      "|1.1|Tarjeta|0012345|200.00|277.15|T-1|2017-05-01T10:00:00|EKU9003173C9|E1234|617|10.5|32011|Litros|Magna|"
      "F-1|19.047|200.00|IVA|0.160000|32.00|IEPS|0.300000|45.15|";
  // The 1.0 counterpart, with no version field in front. The case with three taxes continues it
  // directly with "IEPS|3.00|6.00|", since the last bar already separates the next field.
  const std::string k10 =
      "|Tarjeta|0012345|200.00|232.00|T-1|2012-05-01T10:00:00|EKU9003173C9|E1234|10.5|Magna|F-1|19.05|200.00|IVA|"
      "16.00|32.00|";
  // The two cases marked as not present use documents that are valid against their schemas; only
  // the transform ignores their complement. "Tarjeta" is the value of an attribute, and attributes
  // of unmatched elements do not reach the string, so finding it would mean that our side or
  // theirs had read the complement.
  struct Case {
    const char* name;
    std::string xml;
    // Must agree with the builder of `xml`, since it picks the transform, the function under test
    // and the hash.
    Documento doc;
    std::vector<std::pair<std::string, std::string>> xsds;  // empty: not a valid document by design
    std::string part;                                       // what the complements add to the string
    bool present = true;                                    // false: `part` must not be in the string
  } const cases[] = {
      {"CFDI 3.3, fuel 1.1", Cfdi33(Ecc11(Concepto11("T-1"))), Documento::k33, {kXsdCfdi33, kXsdEcc11}, k11 + "|"},
      {"CFDI 3.2, fuel 1.1 under another prefix",
       Cfdi32(Ecc11(Concepto11("T-1"), "e")),
       Documento::k32,
       {kXsdCfdi32, kXsdEcc11},
       k11 + "|"},
      {"CFDI 3.3, fuel 1.1 in a default namespace, without TAR and Unidad",
       Cfdi33(Ecc11(Concepto11("T-1", "", ""), "")),
       Documento::k33,
       {kXsdCfdi33, kXsdEcc11},
       "|E1234|10.5|32011|Magna|"},
      {"CFDI 3.3, fuel 1.1 with TAR and Unidad empty, SubTotal and Identificador empty (outside its schema)",
       Cfdi33(Ecc11(Concepto11("", R"(TAR="" )", R"(Unidad="" )"), "ecc11", "")),
       Documento::k33,
       {},
       "|0012345||277.15||2017-05-01T10:00:00|EKU9003173C9|E1234||10.5|32011||Magna|"},
      {"CFDI 3.3, fuel 1.1 with \"&amp;\" and runs of blanks",
       Cfdi33(Ecc11(Replaced(Concepto11("T-1"), "\"Magna\"", "\"  Magna  &amp;   Premium \""))),
       Documento::k33,
       {kXsdCfdi33, kXsdEcc11},
       "|32011|Litros|Magna & Premium|F-1|"},
      {"CFDI 3.3, fuel 1.1 with 5,000 concepts",
       Cfdi33(Ecc11(muchos)),
       Documento::k33,
       {kXsdCfdi33, kXsdEcc11},
       "|T-5000|2017-05-01T10:00:00|EKU9003173C9|E1234|617|10.5|32011|Litros|Magna|F-1|19.047|200.00|IVA|0.160000|"
       "32.00|IEPS|0.300000|45.15||"},
      {"CFDI 3.3, fuel 1.2 with two concepts",
       Cfdi33(Ecc12(Concepto12("T-1") + Concepto12("T-2"), "c")),
       Documento::k33,
       {kXsdCfdi33, kXsdEcc12},
       "|1.2|Tarjeta|0012345|200.00|232.00|T-1|2021-05-01T10:00:00|EKU9003173C9|E1234|10.5|1|Magna|F-1|19.047|"
       "200.00|IVA|0.160000|32.00|T-2|"},
      {"CFDI 3.3, fuel 1.2 with TipoCombustible empty and the rate spelled as 1.1 (outside its schema)",
       Cfdi33(Ecc12(Replaced(Replaced(Concepto12("T-1"), "TipoCombustible=\"1\"", "TipoCombustible=\"\""), "TasaOCuota",
                             "TasaoCuota"))),
       Documento::k33,
       {},
       "|10.5||Magna|F-1|19.047|200.00|IVA||32.00||"},
      {"CFDI 3.2, fuel 1.0 with a concept of three taxes",
       Cfdi32(Ecc10(Concepto10("T-1", kTraslado10 + R"(<P:Traslado impuesto="IEPS" tasa="3.00" importe="6.00"/>)" +
                                          R"(<P:Traslado impuesto="IVA" tasa="0.00" importe="0.00"/>)"))),
       Documento::k32,
       {kXsdCfdi32, kXsdEcc10},
       k10 + "IEPS|3.00|6.00|IVA|0.00|0.00||"},
      {"CFD 2.2, fuel 1.0 in a default namespace without subTotal",
       Cfd22(Ecc10(Concepto10("T-1", kTraslado10), "", "")),
       Documento::k22,
       {kXsdCfd22, kXsdEcc10},
       "|Tarjeta|0012345|232.00|T-1|"},
      {"CFD 2.2, fuel 1.0 with self-closed concepts (outside its schema)",
       Cfd22(Ecc10(Prefixed(R"(<P:ConceptoEstadoDeCuentaCombustible identificador="A" fecha="f" rfc="r" )"
                            R"(claveEstacion="c" cantidad="1" nombreCombustible="n" folioOperacion="o" )"
                            R"(valorUnitario="1" importe="1"/>)",
                            "ecc") +
                   Concepto10("B", kTraslado10))),
       Documento::k22,
       {},
       "|232.00|A|f|r|c|1|n|o|1|1|B|"},
      {"CFDI 3.3, meal vouchers",
       Cfdi33(Vales()),
       Documento::k33,
       {kXsdCfdi33, kXsdVales},
       "|1.0|monedero electrónico|B5510768108|0012345|1500.00|V1|2017-05-01T10:00:00|XAXX010101000|"
       "XEXX010101HNEXXXA4|Juan Pérez|12345678901|1000.00|V2|2017-05-02T10:00:00|XAXX010101000|XEXX010101HNEXXXA4|"
       "Ana & Luz|500.00||"},
      {"CFDI 3.2, meal vouchers under another prefix without registroPatronal",
       Cfdi32(Vales("v", "")),
       Documento::k32,
       {kXsdCfdi32, kXsdVales},
       "|1.0|monedero electrónico|0012345|1500.00|V1|"},
      {"CFDI 3.3, meal vouchers in a default namespace with registroPatronal empty (outside its schema)",
       Cfdi33(Vales("", R"(registroPatronal="" )")),
       Documento::k33,
       {},
       "|monedero electrónico||0012345|"},
      {"CFDI 3.3, fuel 1.0, which its transform does not know",
       Cfdi33(Ecc10(Concepto10("T-1", kTraslado10))),
       Documento::k33,
       {kXsdCfdi33, kXsdEcc10},
       "Tarjeta",
       false},
      {"CFDI 3.2, fuel 1.2, which its transform does not know",
       Cfdi32(Ecc12(Concepto12("T-1"))),
       Documento::k32,
       {kXsdCfdi32, kXsdEcc12},
       "Tarjeta",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.xsds.empty()) {
      auto valid = Validate(c.xml, c.xsds);
      // Cut to 4,000 characters because the document with 5,000 concepts would swamp the output.
      EXPECT_EQ(valid.status, 0) << valid.out << "\n" << c.xml.substr(0, 4000);
    }
    // The last branch stands for CFD 2.2, so a value added to Documento would silently fall into
    // it, here and in the choice of our function below.
    const char* xslt = c.doc == Documento::k33   ? "3/cadenaoriginal_3_3/cadenaoriginal_3_3.xslt"
                       : c.doc == Documento::k32 ? "3/cadenaoriginal_3_2/cadenaoriginal_3_2.xslt"
                                                 : "2/cadenaoriginal_2_0/cadenaoriginal_2_2.xslt";
    const std::string cadena = Xslt(xslt, c.xml);
    // Held in a variable for the CFD 2.2 branch, whose function takes the root element; the other
    // two parse the text on their own.
    auto doc = xml::LoadXMLDocument(c.xml);
    const std::string ours = c.doc == Documento::k33   ? Ours33(c.xml)
                             : c.doc == Documento::k32 ? Ours32(c.xml)
                                                       : cfdi::sellado::CadenaOriginalCFD22(doc->DocumentElement());
    // Compared with == inside EXPECT_TRUE, so that a mismatch prints at most 3,000 bytes of each
    // string. EXPECT_EQ would print both in full, which runs to hundreds of thousands of bytes for
    // the 5,000 concepts.
    EXPECT_TRUE(ours == cadena) << "ours:\n" << ours.substr(0, 3000) << "\nxsltproc:\n" << cadena.substr(0, 3000);
    // Compares being found with being expected, so one line serves both kinds of case: a part that
    // is missing fails when `present` is true, and a part that is found fails when it is false.
    EXPECT_EQ(cadena.find(c.part) != std::string::npos, c.present) << cadena.substr(0, 3000);
    // A seal made over the transform's string checks with ours.
    const char* digest = c.doc == Documento::k33 ? "-sha256" : "-sha1";
    // The digest passed to openssl and the hash name given to VerifySello below are two spellings
    // of one choice and must stay in step: SHA-256 for CFDI 3.3, SHA-1 for the others.
    const std::string sello = platform::Base64Encode(zzz::test::cfdi33::OpensslSign(cadena, digest));
    EXPECT_EQ(cfdi::sellado::VerifySello(csd.certificado, sello, ours, c.doc == Documento::k33 ? "SHA-256" : "SHA-1"),
              cfdi::sellado::kSelloValido);
  }
}

// Reads versions 1.0 and 1.2 through their bindings and then changes the trees, checking that
// elements already held stay attached to their place when others are inserted before them.
TEST(FuelStatementBindings, TheOtherVersionsReadUnderAnyPrefixAndWrite) {
  namespace e10 = cfdi::Complementos::ecc10_DataBinding;
  namespace e12 = cm::ecc12_DataBinding;
  // The second concept gets the same tax twice, so its count of two differs from the first
  // concept's one and a mix-up of indexes would show.
  auto s10 = e10::GetEstadoDeCuentaCombustible10(
      xml::LoadXMLDocument(Ecc10(Concepto10("T-1", kTraslado10) + Concepto10("T-2", kTraslado10 + kTraslado10), "x")));
  EXPECT_EQ(s10->numeroDeCuenta(), "0012345");
  EXPECT_EQ(s10->subTotal(), "200.00");
  ASSERT_EQ(s10->Conceptos()->Count(), 2);
  // Kept for the end of the test, where a tax is inserted through it.
  auto k10 = s10->Conceptos()->ConceptoEstadoDeCuentaCombustible(1);
  EXPECT_EQ(k10->identificador(), "T-2");
  EXPECT_EQ(k10->valorUnitario(), "19.05");
  ASSERT_EQ(k10->Traslados()->Count(), 2);
  EXPECT_EQ(k10->Traslados()->Traslado(1)->tasa(), "16.00");

  auto s12 = e12::GetEstadoDeCuentaCombustible12(xml::LoadXMLDocument(Ecc12(Concepto12("T-1"), "y")));
  EXPECT_EQ(s12->Version(), "1.2");
  ASSERT_EQ(s12->Conceptos()->Count(), 1);
  auto k12 = s12->Conceptos()->ConceptoEstadoDeCuentaCombustible(0);
  // The attribute and the spelling TasaOCuota below are the ones of 1.2; the values are read as
  // text, with the zeros of "0.160000" intact.
  EXPECT_EQ(k12->TipoCombustible(), "1");
  EXPECT_EQ(k12->Traslados()->Traslado(0)->TasaOCuota(), "0.160000");

  // Writers, and a concept inserted before the first.
  k12->SetTipoCombustible("2");
  // The concept held in k12 is at index 0 until this call and at index 1 after it. The value
  // written to it just before must move along with it, which the check of index 1 confirms.
  auto first = s12->Conceptos()->Insert(0);
  first->SetIdentificador("T-0");
  // The new concept is created without any taxes, so this also requires that asking for its
  // Traslados gives a list that can be added to and is tied to the document.
  first->Traslados()->Add()->SetTasaOCuota("0.080000");
  ASSERT_EQ(s12->Conceptos()->Count(), 2);
  EXPECT_EQ(s12->Conceptos()->ConceptoEstadoDeCuentaCombustible(0)->Identificador(), "T-0");
  // Read again from the root and not through `first`, which proves that the tax was stored in the
  // tree and not just in the object at hand.
  EXPECT_EQ(s12->Conceptos()->ConceptoEstadoDeCuentaCombustible(0)->Traslados()->Traslado(0)->TasaOCuota(), "0.080000");
  EXPECT_EQ(s12->Conceptos()->ConceptoEstadoDeCuentaCombustible(1)->TipoCombustible(), "2");
  // The concept had two taxes, so inserting at 0 makes three, with the new one in front. The list
  // is fetched anew for each check, so the results come from the document.
  auto t10 = k10->Traslados()->Insert(0);
  t10->Setimpuesto("IEPS");
  EXPECT_EQ(k10->Traslados()->Traslado(0)->impuesto(), "IEPS");
  EXPECT_EQ(k10->Traslados()->Count(), 3);
}

}  // namespace
