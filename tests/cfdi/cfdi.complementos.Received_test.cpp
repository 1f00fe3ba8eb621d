// The parts of the original string of complements the system only receives
// (foreign trade 1.0, the fiscal registry, local taxes) or receives in forms
// its builders never write (foreign trade 1.1, currency exchange, retail,
// INE, fiscal legends): hand-written CFDI 3.3
// and 3.2, each string compared byte for byte with xsltproc's over the tax
// authority's transform, each document first checked against its schemas.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Cfdi33References.h"
#include "cfdi/bindings/cfdi.Complementos.ecc10_DataBinding.h"
#include "cfdi/bindings/cfdi.Standard.cfdv22_32_DataBinding.h"
#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "cfdi/bindings/cfdi.complementos.CCE10_DataBinding.h"
#include "cfdi/bindings/cfdi.complementos.ecc12_DataBinding.h"
#include "cfdi/cfdi.Complementos.CFDIRegistroFiscal.h"
#include "cfdi/cfdi.Complementos.Main.h"
#include "cfdi/cfdi.Sellado.CadenaOriginalCFDI22.h"
#include "cfdi/cfdi.Sellado.CadenaOriginalCFDI32.h"
#include "cfdi/cfdi.Sellado.CadenaOriginalCFDI33.h"
#include "cfdi/cfdi.Sellado.ValidaSello.h"
#include "cfdi/cfdi.Standard.Ini2Xml33.h"
#include "support/CfdiDocuments.h"
#include "support/TestEnv.h"

namespace {

namespace cm = cfdi::complementos;
using zzz::test::RunCommand;
using zzz::test::SatDir;

// Joins a path to the local copy of the authority's files. Schemas and transforms both go through
// it, so the constants below and the tests give paths such as 3/cfdv33.xsd relative to this
// directory.
std::string Cfd(const std::string& rel) { return SatDir() + "/sitio_internet/cfd/" + rel; }

// The static is initialised on the first call, so the whole program shares one directory and its
// files.
std::string Scratch() {
  static const std::string dir = zzz::test::MakeTempDir("complementos");
  return dir;
}

// xmllint over the document with the schemas of its namespaces.
zzz::test::CommandResult Validate(const std::string& xml, const std::vector<std::pair<std::string, std::string>>& xsds) {
  // xmllint takes one schema here, so the function writes a small one with no types of its own
  // that imports those asked for. A case has to list the CFDI's schema as well as those of its
  // complements.
  std::string imports;
  for (const auto& [ns, xsd] : xsds)
    imports += "<xs:import namespace=\"" + ns + "\" schemaLocation=\"" + Cfd(xsd) + "\"/>";
  // The names are fixed and each call overwrites both files, so calls must not run at the same
  // time in one directory.
  const std::string schema = Scratch() + "/schema.xsd", file = Scratch() + "/doc.xml";
  zzz::test::WriteFile(schema, "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">" + imports + "</xs:schema>");
  zzz::test::WriteFile(file, xml);
  // With --nonet nothing is fetched from the network.
  return RunCommand({"xmllint", "--noout", "--nonet", "--schema", schema, file}, "", true);
}

// The document goes in through standard input, which is what "-" stands for, so no file is
// written. A failed run is recorded but does not stop the caller, which goes on with whatever the
// program printed.
std::string Xslt(const std::string& xslt, const std::string& xml) {
  auto r = RunCommand({"xsltproc", Cfd(xslt), "-"}, xml);
  EXPECT_EQ(r.status, 0) << r.out;
  return r.out;
}

// These pairs hold a namespace and the path of its schema, relative to Cfd.
const std::pair<std::string, std::string> kXsdCfdi33{"http://www.sat.gob.mx/cfd/3", "3/cfdv33.xsd"};
// Shares its namespace with the 3.3 schema, so a case names one or the other, according to the
// version of its document.
const std::pair<std::string, std::string> kXsdCfdi32{"http://www.sat.gob.mx/cfd/3", "3/cfdv32.xsd"};
const std::pair<std::string, std::string> kXsdCce11{"http://www.sat.gob.mx/ComercioExterior11",
                                                 "ComercioExterior11/ComercioExterior11.xsd"};
// Foreign trade 1.0 and 1.1 have different namespaces, so the namespace alone tells the versions
// apart, even where the prefix and the local names agree.
const std::pair<std::string, std::string> kXsdCce10{"http://www.sat.gob.mx/ComercioExterior",
                                                 "ComercioExterior/ComercioExterior10.xsd"};
const std::pair<std::string, std::string> kXsdDivisas{"http://www.sat.gob.mx/divisas", "divisas/divisas.xsd"};
const std::pair<std::string, std::string> kXsdDetallista{"http://www.sat.gob.mx/detallista", "detallista/detallista.xsd"};
const std::pair<std::string, std::string> kXsdIne{"http://www.sat.gob.mx/ine", "ine/ine11.xsd"};
const std::pair<std::string, std::string> kXsdImpLocal{"http://www.sat.gob.mx/implocal", "implocal/implocal.xsd"};
const std::pair<std::string, std::string> kXsdRegistro{"http://www.sat.gob.mx/registrofiscal",
                                                    "cfdiregistrofiscal/cfdiregistrofiscal.xsd"};

// A CFDI 3.3 of the system's own making, with `complemento` as its
// cfdi:Complemento's content.
std::string Cfdi33(const std::string& complemento) {
  std::string xml = cfdi::standard::Ini2Xml33(zzz::test::IncomeIni33(), 2);
  // The document is cut before its last closing tag, so the complement can be added as the final
  // child and the root closed again.
  const size_t end = xml.rfind("</cfdi:Comprobante>");
  xml = xml.substr(0, end);
  const std::string placeholder = "**¡NoCertificado!**";
  // A certificate number has twenty digits in the schema, so the placeholder would not validate.
  // The search has to succeed: replacing at npos throws.
  xml.replace(xml.find(placeholder), placeholder.size(), "30001000000400002434");
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + xml + "<cfdi:Complemento>" + complemento +
         "</cfdi:Complemento></cfdi:Comprobante>";
}

// The received CFDI 3.2 of the tests with `complemento` in place of its stamp.
std::string Cfdi32(const std::string& complemento) {
  std::string xml = zzz::test::CfdiDocument("cfdi32.xml");
  // Moves past the opening tag, so both tags stay and just the content between them is replaced.
  // The tag has to be spelled exactly like this, without attributes.
  const size_t begin = xml.find("<cfdi:Complemento>") + std::string("<cfdi:Complemento>").size();
  return xml.replace(begin, xml.find("</cfdi:Complemento>") - begin, complemento);
}

// The system's own string for a 3.3 document, parsed anew from the same text that xsltproc gets,
// so both sides start from the same bytes.
std::string Ours33(const std::string& xml) {
  return cfdi::sellado::CadenaOriginalCFDI33(
      cfdi::Standard::cfdv33_DataBinding::GetComprobante33(xml::LoadXMLDocument(xml)));
}
// The 3.2 function takes the root element. The temporary document lives until the end of the full
// expression, hence through the call.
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

// Declares its own namespace, as the other complements here do, so it can be joined to one of them
// inside the same Complemento.
const std::string kDivisas =
    R"(<divisas:Divisas xmlns:divisas="http://www.sat.gob.mx/divisas" version="1.0" tipoOperacion="compra"/>)";

// Each document is given both to the authority's transform and to the system's function, and the
// results must be identical. Cases outside the schema are included because a received document may
// be irregular and its string still has to follow the transform.
TEST(ReceivedComplements, OriginalStringsEqualTheOfficialTransforms) {
  ZZZ_REQUIRE_SAT();
  ZZZ_REQUIRE_PROGRAM("xsltproc");
  ZZZ_REQUIRE_PROGRAM("xmllint");
  const std::string xslt33 = "3/cadenaoriginal_3_3/cadenaoriginal_3_3.xslt";
  const std::string xslt32 = "3/cadenaoriginal_3_2/cadenaoriginal_3_2.xslt";
  const std::string registro = "http://www.sat.gob.mx/registrofiscal";
  // Required and optional values differ when absent: a registry without its Folio still gets a
  // bar, giving "|1.0|||", while an optional attribute that is missing adds nothing. A street
  // holding one blank shrinks to an empty field, as in "|A||X|". The legend without a text leaves
  // one more bar at the end. Order follows the transform and not the document: the local retention
  // "Cedular" comes first although the transfer was written before it.
  struct Case {
    const char* name;
    std::string xml;
    // Selects the transform and the function to compare it with, so the two cannot be mismatched.
    bool v33;
    std::vector<std::pair<std::string, std::string>> xsds;  // empty: not a valid document by design
    std::string part;  // what the complements add to the string
  } const cases[] = {
      {"CFDI 3.3, foreign trade 1.1 as others write it", Cfdi33(kCce11Recibido), true, {kXsdCfdi33, kXsdCce11},
       "|1.1|2|A1|1|CIF|0|Tarimas & flejes aparte|17.5|100.00|Av. Juárez|JAL|MEX|44100|111222333|USA|444555666|CAN|"
       "121585958|O'Brien <Logistics>|Oak St|TX|USA|75001|Elm St|5|TX|USA|75002|999999|Rue 1|QC|CAN|H2Y|A|60.00|Genérica|Acme|Z|B|1|"
       "01|40.00||"},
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty list skips validation only; the strings are still compared.
    if (!c.xsds.empty()) {
      auto valid = Validate(c.xml, c.xsds);
      EXPECT_EQ(valid.status, 0) << valid.out << "\n" << c.xml;
    }
    const std::string cadena = Xslt(c.v33 ? xslt33 : xslt32, c.xml);
    // The whole strings are compared, so the CFDI's own values are checked along with the
    // complement's.
    EXPECT_EQ(c.v33 ? Ours33(c.xml) : Ours32(c.xml), cadena);
    // Equality alone would also hold if both sides left the complement out. The expected part
    // shows that it is really in the string.
    EXPECT_NE(cadena.find(c.part), std::string::npos) << cadena;
  }
}

// The local names are those of known complements but the namespace is not. Such elements are
// treated as a transform treats nodes it has no rule for: their text goes to the string and their
// attributes do not. So the first gives "texto" and the second, which has no text, gives nothing.
TEST(ReceivedComplements, AnElementOfAnotherNamespaceIsNotTheComplement) {
  auto doc = xml::LoadXMLDocument(
      R"(<cfdi:Complemento xmlns:cfdi="http://www.sat.gob.mx/cfd/3" xmlns:x="urn:otro">)"
      R"(<x:CFDIRegistroFiscal Version="1.0" Folio="1">texto</x:CFDIRegistroFiscal>)"
      R"(<x:Divisas version="1.0" tipoOperacion="venta"/></cfdi:Complemento>)");
  // The function is given the Complemento element itself and returns the part of the string for
  // its children, without the bars that open and close the whole.
  EXPECT_EQ(cm::CadenaComplementos(doc->DocumentElement()), "texto");
}

// Reads a 1.0 complement standing alone as the document's root, without a CFDI around it.
TEST(ComercioExterior10Binding, ReadsTheRootUnderAnyPrefix) {
  auto ce = cm::CCE10_DataBinding::GetComercioExterior10(xml::LoadXMLDocument(kCce10));
  // Read as a number, unlike the tax number below, which is compared as text.
  EXPECT_EQ(ce->CertificadoOrigen(), 0);
  EXPECT_EQ(ce->Receptor()->NumRegIdTrib(), "121585958");
  // Stops here on a wrong count, because the next line reads the good by index.
  ASSERT_EQ(ce->Mercancias()->Count(), 1);
  // Index 1 is the second description; the first has a brand and no Modelo.
  EXPECT_EQ(ce->Mercancias()->Mercancia(0)->DescripcionesEspecificas(1)->Modelo(), "M2");
}

// --- fuel account statements and meal vouchers -------------------------------

// `text` with its placeholder prefix "P" as `prefix`; "" puts the elements in
// a default namespace.
// `text` with every `what` as `with`.
std::string Replaced(std::string text, const std::string& what, const std::string& with) {
  // The search goes on after the inserted text, so a replacement that contains the searched text
  // is not replaced again. The searched text must not be empty, or it would be found again after
  // each insertion.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

// `text` with its placeholder prefix "P" as `prefix`; "" puts the elements in
// a default namespace.
std::string Prefixed(std::string text, const std::string& prefix) {
  // The colon belongs to the prefix, so an empty prefix removes both: "<P:Conceptos>" becomes
  // "<Conceptos>".
  const std::string p = prefix.empty() ? "" : prefix + ":";
  // The patterns start with the angle bracket, which leaves a "P:" inside an attribute's value
  // alone.
  text = Replaced(Replaced(text, "</P:", "</" + p), "<P:", "<" + p);
  // The declaration has to change together with the tags. With "e" it becomes xmlns:e=, and with
  // no prefix xmlns=, which puts the unprefixed elements in the namespace.
  return Replaced(text, "xmlns:P=", prefix.empty() ? "xmlns=" : "xmlns:" + prefix + "=");
}

// The three versions of the fuel statement share their element names, so the namespace is what
// separates them. Version 1.0 also has no version attribute, which is why its part of the string
// begins with the kind of operation.
const std::string kNsEcc10 = "http://www.sat.gob.mx/ecc";
const std::string kNsEcc11 = "http://www.sat.gob.mx/EstadoDeCuentaCombustible";
const std::string kNsEcc12 = "http://www.sat.gob.mx/EstadoDeCuentaCombustible12";
// CFD 2.2 has a namespace of its own, different from the one CFDI 3.2 and 3.3 share.
const std::pair<std::string, std::string> kXsdCfd22{"http://www.sat.gob.mx/cfd/2", "2/cfdv22.xsd"};
const std::pair<std::string, std::string> kXsdEcc10{kNsEcc10, "ecc/ecc.xsd"};
const std::pair<std::string, std::string> kXsdEcc11{kNsEcc11, "EstadoDeCuentaCombustible/ecc11.xsd"};
const std::pair<std::string, std::string> kXsdEcc12{kNsEcc12, "EstadoDeCuentaCombustible/ecc12.xsd"};
const std::pair<std::string, std::string> kXsdVales{"http://www.sat.gob.mx/valesdedespensa",
                                                    "valesdedespensa/valesdedespensa.xsd"};

// A concept of each version, its taxes given.
std::string Concepto10(const std::string& id, const std::string& traslados) {
  // Version 1.0 writes its attributes with a small first letter. The taxes are passed in with the
  // placeholder prefix, and Ecc10 later replaces it in the whole text at once.
  return R"(<P:ConceptoEstadoDeCuentaCombustible identificador=")" + id +
         R"(" fecha="2012-05-01T10:00:00" rfc="EKU9003173C9" claveEstacion="E1234" cantidad="10.5" )"
         R"(nombreCombustible="Magna" folioOperacion="F-1" valorUnitario="19.05" importe="200.00">)"
         "<P:Traslados>" +
         traslados + "</P:Traslados></P:ConceptoEstadoDeCuentaCombustible>";
}
// The optional attributes are passed whole, with a blank at the end, so a case can drop one or
// leave it empty. The difference shows in the string: without TAR and Unidad it reads
// "|E1234|10.5|32011|Magna|", and with both empty "|E1234||10.5|32011||Magna|".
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
// Version 1.2 adds TipoCombustible and spells the rate TasaOCuota, where 1.1 has TasaoCuota. Names
// are case-sensitive in XML, so a rate under the other spelling counts as absent.
std::string Concepto12(const std::string& id) {
  return R"(<P:ConceptoEstadoDeCuentaCombustible Identificador=")" + id +
         R"(" Fecha="2021-05-01T10:00:00" Rfc="EKU9003173C9" ClaveEstacion="E1234" Cantidad="10.5" )"
         R"(TipoCombustible="1" NombreCombustible="Magna" FolioOperacion="F-1" ValorUnitario="19.047" )"
         R"(Importe="200.00"><P:Traslados><P:Traslado Impuesto="IVA" TasaOCuota="0.160000" Importe="32.00"/>)"
         "</P:Traslados></P:ConceptoEstadoDeCuentaCombustible>";
}
// A tax of version 1.0, still with the placeholder prefix, so it has to pass through Ecc10 before
// it is parsed.
const std::string kTraslado10 = R"(<P:Traslado impuesto="IVA" tasa="16.00" importe="32.00"/>)";

// The subtotal is the whole attribute, so an empty argument leaves it out. In Ecc11 the same
// argument is just the value, and an empty one gives an attribute that is present but empty.
std::string Ecc10(const std::string& conceptos, const std::string& prefix = "ecc",
                  const std::string& subtotal = R"(subTotal="200.00" )") {
  // The prefix is replaced after the concepts are in place, so the statement and its concepts get
  // the same one. Concepts that already carry a real prefix pass through unchanged.
  return Prefixed(R"(<P:EstadoDeCuentaCombustible xmlns:P=")" + kNsEcc10 +
                      R"(" tipoOperacion="Tarjeta" numeroDeCuenta="0012345" )" + subtotal +
                      R"(total="232.00"><P:Conceptos>)" + conceptos + "</P:Conceptos></P:EstadoDeCuentaCombustible>",
                  prefix);
}
// The subtotal goes between quotes that are always written. An empty one therefore keeps its field
// in the string, as in "|0012345||277.15|".
std::string Ecc11(const std::string& conceptos, const std::string& prefix = "ecc11",
                  const std::string& subtotal = "200.00") {
  return Prefixed(R"(<P:EstadoDeCuentaCombustible xmlns:P=")" + kNsEcc11 +
                      R"(" Version="1.1" TipoOperacion="Tarjeta" NumeroDeCuenta="0012345" SubTotal=")" + subtotal +
                      R"(" Total="277.15"><P:Conceptos>)" + conceptos + "</P:Conceptos></P:EstadoDeCuentaCombustible>",
                  prefix);
}
// The subtotal is fixed, since the 1.2 cases vary the concepts and the prefix.
std::string Ecc12(const std::string& conceptos, const std::string& prefix = "ecc12") {
  return Prefixed(R"(<P:EstadoDeCuentaCombustible xmlns:P=")" + kNsEcc12 +
                      R"(" Version="1.2" TipoOperacion="Tarjeta" NumeroDeCuenta="0012345" SubTotal="200.00" )"
                      R"(Total="232.00"><P:Conceptos>)" +
                      conceptos + "</P:Conceptos></P:EstadoDeCuentaCombustible>",
                  prefix);
}
// The registration is passed as a whole attribute: left out it adds nothing to the string, and
// empty it adds an empty field. The second voucher has no social security number and has doubled
// blanks in its name, so its values end in "|Ana & Luz|500.00".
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

// The CFD 2.2 of the tests with `complemento` as its Complemento's content.
std::string Cfd22(const std::string& complemento) {
  // This document uses the default namespace, so the Complemento is written without a prefix. It
  // is inserted before the last closing tag, which must be present because inserting at npos
  // throws.
  std::string xml = zzz::test::CfdiDocument("cfd22.xml");
  return xml.insert(xml.rfind("</Comprobante>"), "<Complemento>" + complemento + "</Complemento>");
}

// The version of the document decides three things in the test below: the transform, the system's
// function and the digest of the seal.
enum class Documento { k33, k32, k22 };

// Compares the strings as the first test does and adds the seal: a signature over the transform's
// string must be accepted against the system's own string, which is what happens when a received
// document is checked.
TEST(ReceivedComplements, FuelStatementsAndMealVouchersEqualTheOfficialTransformsAndTheirSeals) {
  ZZZ_REQUIRE_SAT();
  ZZZ_REQUIRE_PROGRAM("xsltproc");
  ZZZ_REQUIRE_PROGRAM("xmllint");
  ZZZ_REQUIRE_PROGRAM("openssl");
  const zzz::test::cfdi33::Csd33 csd = zzz::test::cfdi33::TestCsd();
  std::string muchos;
  // Concepts T-1 to T-5000 in one statement, to run both sides on a large document. The expected
  // part is the last concept and the end of the string, so a truncated result is noticed.
  for (int i = 1; i <= 5000; ++i) muchos += Concepto11("T-" + std::to_string(i));
  // Ends after the bar that follows the last tax. A case that adds one more bar asks for the end
  // of the string, so nothing may come after the statement.
  const std::string k11 =
      "|1.1|Tarjeta|0012345|200.00|277.15|T-1|2017-05-01T10:00:00|EKU9003173C9|E1234|617|10.5|32011|Litros|Magna|"
      "F-1|19.047|200.00|IVA|0.160000|32.00|IEPS|0.300000|45.15|";
  // Ends in a single bar so that a case can go on with further taxes, such as "IEPS|3.00|6.00|".
  const std::string k10 =
      "|Tarjeta|0012345|200.00|232.00|T-1|2012-05-01T10:00:00|EKU9003173C9|E1234|10.5|Magna|F-1|19.05|200.00|IVA|"
      "16.00|32.00|";
  // Some cases fix what an irregular statement gives. A 1.2 rate spelled as in 1.1 leaves an empty
  // field, "|IVA||32.00|", because the required name is not there. A self-closed 1.0 concept has
  // no taxes, so the next concept's identifier follows its amount at once: "|1|1|B|".
  struct Case {
    const char* name;
    std::string xml;
    Documento doc;
    std::vector<std::pair<std::string, std::string>> xsds;  // empty: not a valid document by design
    std::string part;                                       // what the complements add to the string
    // The last two cases set it to false: they pair a statement with a CFDI version whose
    // transform has no rule for it. The strings must still be equal, so the system has to leave
    // the statement out too, however well it could read it.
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
      // The messages are cut, because the statement with 5,000 concepts would fill the output.
      EXPECT_EQ(valid.status, 0) << valid.out << "\n" << c.xml.substr(0, 4000);
    }
    // The transform follows the version of the CFDI and not that of the complement. This is why
    // fuel 1.0 appears in the string of a 3.2 document and not in that of a 3.3 one.
    const char* xslt = c.doc == Documento::k33   ? "3/cadenaoriginal_3_3/cadenaoriginal_3_3.xslt"
                       : c.doc == Documento::k32 ? "3/cadenaoriginal_3_2/cadenaoriginal_3_2.xslt"
                                                 : "2/cadenaoriginal_2_0/cadenaoriginal_2_2.xslt";
    const std::string cadena = Xslt(xslt, c.xml);
    // Keeps the document alive for the 2.2 branch below, which works on its root element. The
    // other two branches parse the text again.
    auto doc = xml::LoadXMLDocument(c.xml);
    const std::string ours = c.doc == Documento::k33   ? Ours33(c.xml)
                             : c.doc == Documento::k32 ? Ours32(c.xml)
                                                       : cfdi::sellado::CadenaOriginalCFD22(doc->DocumentElement());
    // The comparison is made outside the macro, so a failure prints the first 3,000 characters of
    // each string and not the whole of both.
    EXPECT_TRUE(ours == cadena) << "ours:\n" << ours.substr(0, 3000) << "\nxsltproc:\n" << cadena.substr(0, 3000);
    // One check serves both kinds of case: finding the part must agree with what the case says.
    EXPECT_EQ(cadena.find(c.part) != std::string::npos, c.present) << cadena.substr(0, 3000);
    // A seal made over the transform's string checks with ours.
    const char* digest = c.doc == Documento::k33 ? "-sha256" : "-sha1";
    // Signed over the transform's string. The digest is SHA-256 for CFDI 3.3 and SHA-1 for the two
    // older documents, and the name given to the check below has to match it.
    const std::string sello = platform::Base64Encode(zzz::test::cfdi33::OpensslSign(cadena, digest));
    // The check gets the system's own string, so it succeeds only if that string has the same
    // bytes as the signed one.
    EXPECT_EQ(cfdi::sellado::VerifySello(csd.certificado, sello, ours, c.doc == Documento::k33 ? "SHA-256" : "SHA-1"),
              cfdi::sellado::kSelloValido);
  }
}

// Reads and changes statements through the 1.0 and 1.2 bindings. The prefixes "x" and "y" are
// arbitrary, so the readers have to go by something other than the usual prefix.
TEST(FuelStatementBindings, TheOtherVersionsReadUnderAnyPrefixAndWrite) {
  namespace e10 = cfdi::Complementos::ecc10_DataBinding;
  namespace e12 = cm::ecc12_DataBinding;
  // The two concepts differ in their number of taxes, one and two, so reading the wrong concept
  // would show in the counts below.
  auto s10 = e10::GetEstadoDeCuentaCombustible10(
      xml::LoadXMLDocument(Ecc10(Concepto10("T-1", kTraslado10) + Concepto10("T-2", kTraslado10 + kTraslado10), "x")));
  // Account numbers are text: the leading zeros have to survive.
  EXPECT_EQ(s10->numeroDeCuenta(), "0012345");
  EXPECT_EQ(s10->subTotal(), "200.00");
  ASSERT_EQ(s10->Conceptos()->Count(), 2);
  // This handle is used again at the end, where a tax is inserted into the same concept.
  auto k10 = s10->Conceptos()->ConceptoEstadoDeCuentaCombustible(1);
  EXPECT_EQ(k10->identificador(), "T-2");
  EXPECT_EQ(k10->valorUnitario(), "19.05");
  // Checked with an assertion that stops the test, as the tax at index 1 is read next.
  ASSERT_EQ(k10->Traslados()->Count(), 2);
  EXPECT_EQ(k10->Traslados()->Traslado(1)->tasa(), "16.00");

  auto s12 = e12::GetEstadoDeCuentaCombustible12(xml::LoadXMLDocument(Ecc12(Concepto12("T-1"), "y")));
  EXPECT_EQ(s12->Version(), "1.2");
  ASSERT_EQ(s12->Conceptos()->Count(), 1);
  // Taken at index 0 before another concept is put in front of it. It keeps referring to the same
  // element afterwards.
  auto k12 = s12->Conceptos()->ConceptoEstadoDeCuentaCombustible(0);
  EXPECT_EQ(k12->TipoCombustible(), "1");
  EXPECT_EQ(k12->Traslados()->Traslado(0)->TasaOCuota(), "0.160000");

  // Writers, and a concept inserted before the first.
  k12->SetTipoCombustible("2");
  // The new concept takes index 0 and the existing one moves to index 1. It starts without taxes,
  // and asking for its list and adding to it creates what is missing.
  auto first = s12->Conceptos()->Insert(0);
  first->SetIdentificador("T-0");
  first->Traslados()->Add()->SetTasaOCuota("0.080000");
  ASSERT_EQ(s12->Conceptos()->Count(), 2);
  // The concept is read again through the list, which shows that the writes reached the document
  // and not just the handle returned by Insert.
  EXPECT_EQ(s12->Conceptos()->ConceptoEstadoDeCuentaCombustible(0)->Identificador(), "T-0");
  EXPECT_EQ(s12->Conceptos()->ConceptoEstadoDeCuentaCombustible(0)->Traslados()->Traslado(0)->TasaOCuota(), "0.080000");
  // The value was set through k12 before the insertion and is now found at index 1, so the old
  // concept was moved with its content.
  EXPECT_EQ(s12->Conceptos()->ConceptoEstadoDeCuentaCombustible(1)->TipoCombustible(), "2");
  // The same insertion for a list of taxes, in version 1.0, whose setters keep the small letter of
  // the attribute: Setimpuesto.
  auto t10 = k10->Traslados()->Insert(0);
  t10->Setimpuesto("IEPS");
  EXPECT_EQ(k10->Traslados()->Traslado(0)->impuesto(), "IEPS");
  // Two taxes were there and one was inserted, so none was overwritten.
  EXPECT_EQ(k10->Traslados()->Count(), 3);
}

}  // namespace
