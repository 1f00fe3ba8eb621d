// The foreign-trade 1.1, currency-exchange, retail, electoral (INE) and
// fiscal-legends complements built from CFDI INI texts: the builders' cases
// one by one, then whole CFDI checked against the tax authority's references
// (schema, original-string transform, openssl with the test CSD).
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "../Cfdi33References.h"
#include "cfdi/KVX.XMLs.h"
#include "cfdi/bindings/cfdi.complementos.CCE11_DataBinding.h"
#include "cfdi/complementos/cfdi.Complementos.Main.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalCFDI33.h"
#include "cfdi/sellado/cfdi.Sellado.GeneraSello.h"
#include "cfdi/standard/cfdi.Standard.Ini2Xml33.h"
#include "cfdi/complementos/cfdi.Complementos.Detallista.h"
#include "cfdi/complementos/cfdi.Complementos.LeyendasFiscales.h"
#include "cfdi/cfdi.Emision.Main.h"
#include "cfdi/complementos/cfdi.complementos.CCE11.h"
#include "cfdi/complementos/cfdi.complementos.INE11.h"
#include "support/CfdiDocuments.h"
#include "support/TestEnv.h"

namespace {

using namespace zzz::test::cfdi33;
using zzz::test::RunCommand;
using zzz::test::WriteFile;
namespace cm = cfdi::complementos;
namespace c33 = cfdi::Standard::cfdv33_DataBinding;

// The start document is also the expected result when a builder declines, because root->XML() is
// compared with it byte for byte. Attribute order, quoting and the self-closed Complemento must
// therefore stay exactly as the binding prints them. schemaLocation ends in cfdv33.xsd, and the
// tests look for that ending followed by the pair a builder appends.
const std::string kComprobante =
    R"(<cfdi:Comprobante xmlns:cfdi="http://www.sat.gob.mx/cfd/3" )"
    R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" )"
    R"(xsi:schemaLocation="http://www.sat.gob.mx/cfd/3 http://www.sat.gob.mx/sitio_internet/cfd/3/cfdv33.xsd" )"
    R"(Version="3.3"><cfdi:Complemento/></cfdi:Comprobante>)";

// A builder has two results: the complement text it returns, and its side effect on the root
// element, where it registers the namespace and schema. Both are kept so that a case can check
// them together.
struct Built {
  std::string complement;
  std::string comprobante;  // the root after the builder
};

// Runs the foreign-trade builder on INI text against a freshly parsed root, so declarations added
// by one case cannot leak into the next.
Built Build(const std::string& ini_text) {
  inifiles::TMemIniFile ini;
  ini.SetText(ini_text);
  c33::IXMLComprobante root = c33::GetComprobante33(xml::LoadXMLDocument(kComprobante));
  Built b;
  b.complement = cm::ComercioExterior11FromIni(ini, root, "");
  // Printed only after the builder has run, because the builder changes root in place; read
  // earlier, this would show the untouched start document.
  b.comprobante = root->XML();
  return b;
}

// Shared beginning of the expected foreign-trade texts. It stops after Version with a trailing
// space, so each case continues with its next attribute, or with the quote and bracket that finish
// the tag.
constexpr const char* kRoot = R"(<cce11:ComercioExterior Version="1.1" )";
// The text expected where a required value is missing or where a whole number does not parse. The
// builder marks the place and carries on instead of throwing, so the rest of the complement can
// still be compared.
constexpr const char* kE = "**¡ERROR!**";

// Compares complete complement texts, so element nesting and attribute order are tested as much as
// the values. The third case shows this: its INI keys come in shuffled order, yet MotivoTraslado
// is expected first and TotalUSD last. It also turns CertificadoOrigen 01 into 1 and Subdivision
// +0 into 0, while MotivoTraslado keeps its 01 and TotalUSD its 10.00.
TEST(ComercioExterior11FromIni, SectionsToElements) {
  // Ends with a newline while still inside [cce], so a case can append further [cce] keys straight
  // after it, as the CertificadoOrigen=x case does, or open a new section.
  const std::string cce = "[cce]\nVersion=1.1\nTipoOperacion=2\n";
  // The four address values that get marked when absent, without a section header, so the same
  // lines serve issuer and receiver. A key appended after them, such as Colonia=0001, falls in the
  // same section and is still written between Calle and Estado.
  const std::string dom = "Calle=Calle 1\nEstado=JAL\nPais=MEX\nCodigoPostal=44100\n";
  // One INI text and the exact complement expected from it. The numbered sections are read from 1
  // until one is absent or lacks its key value: owner 3 is dropped because owner 2 does not exist,
  // and description 1.2, which has a Modelo but no Marca, also hides description 1.3.
  struct Case {
    const char* name;
    std::string ini;
    std::string complement;
  } const cases[] = {
      {"TipoOperacion alone: no address is invented", cce, std::string(kRoot) + R"(TipoOperacion="2"/>)"},
      {"ClaveDePedimento alone: the required TipoOperacion is marked",
       "[cce]\nVersion=1.1\nClaveDePedimento=A1\n",
       std::string(kRoot) + "TipoOperacion=\"" + kE + "\" ClaveDePedimento=\"A1\"/>"},
      {"whole numbers in canonical form, root attributes in the schema's order",
       "[cce]\nTotalUSD=10.00\nSubdivision=+0\nIncoterm=FOB\nCertificadoOrigen=01\nTipoOperacion=2\n"
       "MotivoTraslado=01\nVersion=1.1\n",
       std::string(kRoot) +
           R"(MotivoTraslado="01" TipoOperacion="2" CertificadoOrigen="1" Incoterm="FOB" Subdivision="0" )"
           R"(TotalUSD="10.00"/>)"},
      {"a whole number that is not one is marked", cce + "CertificadoOrigen=x\nSubdivision=1.5\n",
       std::string(kRoot) + "TipoOperacion=\"2\" CertificadoOrigen=\"" + kE + "\" Subdivision=\"" + kE + "\"/>"},
      {"complete addresses, the issuer's CURP", cce + "[cceEmisor]\nCurp=AAAA010101HJCLRR09\n[cceEmisorDomicilio]\n" +
           dom + "Colonia=0001\n[cceReceptorDomicilio]\n" + dom,
       std::string(kRoot) +
           R"(TipoOperacion="2"><cce11:Emisor Curp="AAAA010101HJCLRR09"><cce11:Domicilio Calle="Calle 1" )"
           R"(Colonia="0001" Estado="JAL" Pais="MEX" CodigoPostal="44100"/></cce11:Emisor><cce11:Receptor>)"
           R"(<cce11:Domicilio Calle="Calle 1" Estado="JAL" Pais="MEX" CodigoPostal="44100"/></cce11:Receptor>)"
           R"(</cce11:ComercioExterior>)"},
      {"a partial address: its missing required values are marked",
       cce + "[cceReceptorDomicilio]\nMunicipio=039\n",
       std::string(kRoot) + "TipoOperacion=\"2\"><cce11:Receptor><cce11:Domicilio Calle=\"" + kE +
           "\" Municipio=\"039\" Estado=\"" + kE + "\" Pais=\"" + kE + "\" CodigoPostal=\"" + kE +
           "\"/></cce11:Receptor></cce11:ComercioExterior>"},
      {"the CURP alone: an issuer without address", cce + "[cceEmisor]\nCurp=AAAA010101HJCLRR09\n",
       std::string(kRoot) + R"(TipoOperacion="2"><cce11:Emisor Curp="AAAA010101HJCLRR09"/></cce11:ComercioExterior>)"},
      {"owners end at the first gap", cce + "[ccePropietario1]\nNumRegIdTrib=111\nResidenciaFiscal=USA\n"
                                            "[ccePropietario3]\nNumRegIdTrib=333\nResidenciaFiscal=USA\n",
       std::string(kRoot) +
           R"(TipoOperacion="2"><cce11:Propietario NumRegIdTrib="111" ResidenciaFiscal="USA"/>)"
           R"(</cce11:ComercioExterior>)"},
      {"an owner without residence is marked", cce + "[ccePropietario1]\nNumRegIdTrib=111\n",
       std::string(kRoot) + "TipoOperacion=\"2\"><cce11:Propietario NumRegIdTrib=\"111\" ResidenciaFiscal=\"" + kE +
           "\"/></cce11:ComercioExterior>"},
      {"a recipient without address keeps its name and its address is marked",
       cce + "[cceDestinatario1]\nNombre=Acme\n",
       std::string(kRoot) + "TipoOperacion=\"2\"><cce11:Destinatario Nombre=\"Acme\"><cce11:Domicilio Calle=\"" + kE +
           "\" Estado=\"" + kE + "\" Pais=\"" + kE + "\" CodigoPostal=\"" + kE +
           "\"/></cce11:Destinatario></cce11:ComercioExterior>"},
      {"goods and descriptions end at the first gap; a good without ValorDolares is marked",
       cce + "[cceMercancias1]\nNoIdentificacion=A\nValorDolares=1.00\n[cceMercancias1.1]\nMarca=M1\n"
             "[cceMercancias1.2]\nModelo=solo modelo\n[cceMercancias1.3]\nMarca=M3\n"
             "[cceMercancias2]\nNoIdentificacion=B\nCantidadAduana=2\n[cceMercancias4]\nNoIdentificacion=D\n",
       std::string(kRoot) +
           R"(TipoOperacion="2"><cce11:Mercancias><cce11:Mercancia NoIdentificacion="A" ValorDolares="1.00">)"
           R"(<cce11:DescripcionesEspecificas Marca="M1"/></cce11:Mercancia><cce11:Mercancia NoIdentificacion="B" )"
           "CantidadAduana=\"2\" ValorDolares=\"" +
           kE + "\"/></cce11:Mercancias></cce11:ComercioExterior>"},
  };
  for (const Case& c : cases) {
    // Puts the case name into each failure message, since the checks below are the same lines for
    // the whole table.
    SCOPED_TRACE(c.name);
    Built b = Build(c.ini);
    EXPECT_EQ(b.complement, c.complement);
    // The prefix is declared on the document root, not on the complement, whose expected texts
    // carry no xmlns. Without this declaration the cce11 names would be unbound in the finished
    // CFDI.
    EXPECT_NE(b.comprobante.find(R"(xmlns:cce11="http://www.sat.gob.mx/ComercioExterior11")"), std::string::npos);
    // The pattern runs from the original cfdv33.xsd up to the closing quote, so the namespace and
    // its schema must be appended once, in that order, as the last pair of schemaLocation.
    EXPECT_NE(b.comprobante.find("cfdv33.xsd http://www.sat.gob.mx/ComercioExterior11 "
                                 "http://www.sat.gob.mx/sitio_internet/cfd/ComercioExterior11/"
                                 "ComercioExterior11.xsd\""),
              std::string::npos)
        << b.comprobante;
  }
}

// Version and Incoterm alone do not ask for a complement: it takes TipoOperacion, or
// ClaveDePedimento as in the table above, to start one. The builder answers with an empty text,
// and the dispatcher turns that into an exception, so a [cce] section that yields nothing does not
// pass silently.
TEST(ComercioExterior11FromIni, NothingAskedBuildsNothingAndTheDispatcherSaysSo) {
  const std::string ini = "[cce]\nVersion=1.1\nIncoterm=FOB\n";
  Built b = Build(ini);
  EXPECT_EQ(b.complement, "");
  // An unchanged root shows that the builder decides to decline before it registers its namespace
  // and schema location.
  EXPECT_EQ(b.comprobante, kComprobante);
  try {
    cm::InsertComplementsIntoXml(kComprobante, ini);
    // Reached only when no exception was thrown; without it the test would pass in exactly the
    // case it is meant to catch.
    ADD_FAILURE() << "an empty foreign-trade complement passed";
  } catch (const cm::EComplementoError& e) {
    // The message has to name the builder that returned nothing, so the caller can tell which
    // section of the INI to look at.
    EXPECT_NE(std::string(e.what()).find("ComercioExterior11FromIni"), std::string::npos) << e.what();
  }
}

// Fills a document through the binding with one element of each kind, then checks the pass that
// adds the cce11 prefix. It works on the binding directly, without INI text, so a fault here
// points at the prefixing and not at the reading of sections.
TEST(PrefixComercioExterior11Tags, EveryElementOfANewDocumentIsPrefixed) {
  cfdi::complementos::CCE11_DataBinding::IXMLComercioExterior ce = cm::CCE11_DataBinding::NewComercioExterior11();
  ce->SetVersion("1.1");
  // Reaching for a child through the binding creates it, so this one line makes both Emisor and
  // its Domicilio before the attribute is set.
  ce->Emisor()->Domicilio()->SetCalle("x");
  ce->Propietario()->Add()->SetNumRegIdTrib("1");
  // No attribute is set here; the access alone adds the address. That child is what makes Receptor
  // print as an opening tag, which the list below expects, instead of a self-closed one.
  ce->Receptor()->Domicilio();
  // The first Add makes a recipient and the second an address inside it. The goods below nest in
  // the same way, a Mercancia first and then its DescripcionesEspecificas.
  ce->Destinatario()->Add()->Add()->SetCalle("y");
  ce->Mercancias()->Add()->Add()->SetMarca("z");
  const std::string raw = ce->XML();
  // Guards the test itself: if the binding already wrote prefixes, the checks after the pass would
  // succeed without the pass doing anything.
  EXPECT_NE(raw.find("<Propietario "), std::string::npos) << raw;  // what the binding writes bare
  const std::string text = cm::PrefixComercioExterior11Tags(raw);
  // Matches an opening or closing tag whose name is letters only up to a space, slash or bracket.
  // In <cce11:Emisor> the letters stop at the digit 1, so a prefixed tag does not match, while
  // <Emisor> or </Emisor> does.
  EXPECT_FALSE(std::regex_search(text, std::regex("</?[A-Za-z]+[ />]"))) << text;
  for (const char* tag : {"<cce11:Emisor>", "<cce11:Propietario ", "<cce11:Receptor>", "<cce11:Destinatario>",
                          "</cce11:Destinatario>", "<cce11:Domicilio ", "<cce11:Mercancias>", "<cce11:Mercancia>",
                          "<cce11:DescripcionesEspecificas "})
    EXPECT_NE(text.find(tag), std::string::npos) << tag << "\n" << text;
}

// --- retail, INE, legends: the builders' cases ---------------------------------

Built BuildWith(cm::ComplementoBuilder builder, const std::string& ini_text) {
  // Same steps as Build, with the builder passed as a function pointer, so the retail, electoral
  // and legends builders can share one table. The root is parsed anew on each call and printed
  // only after the builder has changed it.
  inifiles::TMemIniFile ini;
  ini.SetText(ini_text);
  c33::IXMLComprobante root = c33::GetComprobante33(xml::LoadXMLDocument(kComprobante));
  Built b;
  b.complement = builder(ini, root, "");
  b.comprobante = root->XML();
  return b;
}

// Total sits in [Comprobante] because the retail builder takes its totalAmount from the invoice
// and not from [Detallista]. NumContraRecibo is used twice in the result, once under
// AdditionalInformation and once under DeliveryNote with its date. The text ends with a newline so
// concept sections can be appended.
const std::string kDetallista =
    "[Comprobante]\nTotal=116.00\n[Detallista]\nNumPedido=PO-1\nFechaPedido=2024-03-10\nNumContraRecibo=CR-9\n"
    "FechaContraRecibo=2024-03-12\nGLNcliente=0000000000017\nNumDepartamento=D-12\nGLNproveedor=0000000000024\n"
    "Numproveedor=PROV-5\nImporteenLetra=CIENTO DIECISEIS PESOS 00/100 M.N.\nPorcentajeDescuento=10\n"
    "ImporteDescuento=10.00\n";
// One line item whose figures agree: 2 x 50.00 = 100.00. The builder has a single price and a
// single amount to work from, so 50.00 is expected as both gross and net price, and 100.00 as both
// gross and net amount.
const std::string kConcepto1 =
    "[Concepto1]\nCantidad=2\nCodigoBarras=7501234567890\nSKUCliente=SKU-1\nDescripcion=Tornillo\nUnidad=PZA\n"
    "ValorUnitario=50.00\nImporte=100.00\n";

// What the retail builder writes for one concept, given everything.
const std::string kDetallistaCompleto =
    R"(<detallista:detallista type="SimpleInvoiceType" contentVersion="1.3.1" documentStructureVersion="AMC8.1" )"
    R"(documentStatus="ORIGINAL"><detallista:requestForPaymentIdentification><detallista:entityType>INVOICE)"
    R"(</detallista:entityType></detallista:requestForPaymentIdentification><detallista:specialInstruction )"
    R"(code="ZZZ"><detallista:text>CIENTO DIECISEIS PESOS 00/100 M.N.</detallista:text></detallista:specialInstruction>)"
    R"(<detallista:orderIdentification><detallista:referenceIdentification type="ON">PO-1)"
    R"(</detallista:referenceIdentification><detallista:ReferenceDate>2024-03-10</detallista:ReferenceDate>)"
    R"(</detallista:orderIdentification><detallista:AdditionalInformation><detallista:referenceIdentification )"
    R"(type="DQ">CR-9</detallista:referenceIdentification></detallista:AdditionalInformation>)"
    R"(<detallista:DeliveryNote><detallista:referenceIdentification>CR-9</detallista:referenceIdentification>)"
    R"(<detallista:ReferenceDate>2024-03-12</detallista:ReferenceDate></detallista:DeliveryNote><detallista:buyer>)"
    R"(<detallista:gln>0000000000017</detallista:gln><detallista:contactInformation>)"
    R"(<detallista:personOrDepartmentName><detallista:text>D-12</detallista:text></detallista:personOrDepartmentName>)"
    R"(</detallista:contactInformation></detallista:buyer><detallista:seller><detallista:gln>0000000000024)"
    R"(</detallista:gln><detallista:alternatePartyIdentification type="SELLER_ASSIGNED_IDENTIFIER_FOR_A_PARTY">)"
    R"(PROV-5</detallista:alternatePartyIdentification></detallista:seller><detallista:allowanceCharge )"
    R"(allowanceChargeType="ALLOWANCE_GLOBAL" settlementType="OFF_INVOICE"><detallista:specialServicesType>AJ)"
    R"(</detallista:specialServicesType><detallista:monetaryAmountOrPercentage><detallista:rate base="INVOICE_VALUE">)"
    R"(<detallista:percentage>10</detallista:percentage></detallista:rate></detallista:monetaryAmountOrPercentage>)"
    R"(</detallista:allowanceCharge><detallista:lineItem type="SimpleInvoiceLineItemType" number="1">)"
    R"(<detallista:tradeItemIdentification><detallista:gtin>7501234567890</detallista:gtin>)"
    R"(</detallista:tradeItemIdentification><detallista:alternateTradeItemIdentification type="BUYER_ASSIGNED">)"
    R"(SKU-1</detallista:alternateTradeItemIdentification><detallista:tradeItemDescriptionInformation )"
    R"(language="ES"><detallista:longText>Tornillo</detallista:longText></detallista:tradeItemDescriptionInformation>)"
    R"(<detallista:invoicedQuantity unitOfMeasure="PZA">2</detallista:invoicedQuantity><detallista:grossPrice>)"
    R"(<detallista:Amount>50.00</detallista:Amount></detallista:grossPrice><detallista:netPrice><detallista:Amount>)"
    R"(50.00</detallista:Amount></detallista:netPrice><detallista:totalLineAmount><detallista:grossAmount>)"
    R"(<detallista:Amount>100.00</detallista:Amount></detallista:grossAmount><detallista:netAmount>)"
    R"(<detallista:Amount>100.00</detallista:Amount></detallista:netAmount></detallista:totalLineAmount>)"
    R"(</detallista:lineItem><detallista:totalAmount><detallista:Amount>116.00</detallista:Amount>)"
    R"(</detallista:totalAmount><detallista:TotalAllowanceCharge allowanceOrChargeType="ALLOWANCE">)"
    R"(<detallista:specialServicesType>AJ</detallista:specialServicesType><detallista:Amount>10.00)"
    R"(</detallista:Amount></detallista:TotalAllowanceCharge></detallista:detallista>)";

// The order number alone and a concept with its quantity alone: the optional
// elements are left out, the required ones marked.
const std::string kDetallistaMinimo =
    "<detallista:detallista type=\"SimpleInvoiceType\" contentVersion=\"1.3.1\" documentStructureVersion=\"AMC8.1\" "
    "documentStatus=\"ORIGINAL\"><detallista:requestForPaymentIdentification><detallista:entityType>INVOICE"
    "</detallista:entityType></detallista:requestForPaymentIdentification><detallista:orderIdentification>"
    "<detallista:referenceIdentification type=\"ON\">PO-1</detallista:referenceIdentification>"
    "</detallista:orderIdentification><detallista:AdditionalInformation><detallista:referenceIdentification "
    "type=\"DQ\"></detallista:referenceIdentification></detallista:AdditionalInformation><detallista:buyer>"
    "<detallista:gln>" + std::string(kE) + "</detallista:gln></detallista:buyer><detallista:allowanceCharge "
    "allowanceChargeType=\"ALLOWANCE_GLOBAL\" settlementType=\"OFF_INVOICE\"><detallista:specialServicesType>AJ"
    "</detallista:specialServicesType></detallista:allowanceCharge><detallista:lineItem "
    "type=\"SimpleInvoiceLineItemType\" number=\"1\"><detallista:tradeItemIdentification><detallista:gtin>" +
    kE + "</detallista:gtin></detallista:tradeItemIdentification><detallista:alternateTradeItemIdentification "
    "type=\"BUYER_ASSIGNED\"></detallista:alternateTradeItemIdentification><detallista:invoicedQuantity "
    "unitOfMeasure=\"" + kE + "\">3</detallista:invoicedQuantity><detallista:totalLineAmount><detallista:netAmount>"
    "<detallista:Amount>" + kE + "</detallista:Amount></detallista:netAmount></detallista:totalLineAmount>"
    "</detallista:lineItem><detallista:TotalAllowanceCharge allowanceOrChargeType=\"ALLOWANCE\">"
    "<detallista:specialServicesType>AJ</detallista:specialServicesType></detallista:TotalAllowanceCharge>"
    "</detallista:detallista>";

// Runs three builders through one table. The two retail texts above show what is optional: with
// the order number alone, the seller, the delivery note and the prices disappear, while the
// buyer's GLN, the gtin, the unit and the net amount stay and are marked. The reference of type DQ
// is the odd one, written empty without a mark.
TEST(RetailIneLegendsFromIni, SectionsToElements) {
  // TipoProceso is the value that makes the electoral builder produce anything, so the INE cases
  // start from it and append keys to the same section.
  const std::string ine = "[Sat_INE]\nTipoProceso=Ordinario\n";
  // Fifty characters but 51 bytes, since ñ takes two in UTF-8. The expected text keeps 35
  // characters, which is 36 bytes, and ends in a complete ñ; a cut counted in bytes would stop
  // after 35 and leave half of the letter. The literal must therefore stay at 34 characters before
  // the ñ.
  const std::string cincuenta = "Tornillo hexagonal de acero inoxid" "ñ" "able de 3/8 pul";  // ñ is the 35th
  // A case is checked in one of two ways, depending on whether contains is empty. Retail texts are
  // long, so cases about a single detail list fragments instead of repeating the whole output.
  struct Case {
    const char* name;
    cm::ComplementoBuilder builder;
    std::string ini;
    // Compared only when contains is empty. In that situation an empty text is a real expectation,
    // namely that the builder declines; when contains has entries, the empty text here is just a
    // filler.
    std::string whole;                    // the whole text, when given
    // The default initializers on this field and the next let a case stop after whole.
    std::vector<std::string> contains{};  // parts of it otherwise
    // Fragments that must not appear. The case with concepts 1, 2 and 4 uses it to show that
    // reading stops at the missing concept 3: neither a line numbered 3 or 4 nor the barcode of
    // concept 4 may be present.
    std::vector<std::string> absent{};
  } const cases[] = {
      {"retail: a whole order of one concept", &cm::DetallistaFromIni, kDetallista + kConcepto1, kDetallistaCompleto},
      {"retail: the order number alone", &cm::DetallistaFromIni, "[Detallista]\nNumPedido=PO-1\n[Concepto1]\nCantidad=3\n",
       kDetallistaMinimo},
      {"retail: concepts 1, 2 and 4 give two line items", &cm::DetallistaFromIni,
       kDetallista + kConcepto1 + "[Concepto2]\nCantidad=1\nCodigoBarras=2\nUnidad=PZA\nImporte=1\n"
                                  "[Concepto4]\nCantidad=9\nCodigoBarras=4\n",
       "", {"<detallista:lineItem type=\"SimpleInvoiceLineItemType\" number=\"2\"><detallista:tradeItemIdentification>"
            "<detallista:gtin>2</detallista:gtin>"},
       {"number=\"3\"", "number=\"4\"", "<detallista:gtin>4<"}},
      {"retail: no GLNcliente marks the buyer's GLN", &cm::DetallistaFromIni,
       zzz::test::EditIni(kDetallista, {zzz::test::IniRemove("Detallista", "GLNcliente")}) + kConcepto1, "",
       {"<detallista:buyer><detallista:gln>" + std::string(kE) + "</detallista:gln><detallista:contactInformation>"}},
      {"retail: the supplier's number alone marks the seller's GLN", &cm::DetallistaFromIni,
       "[Detallista]\nNumPedido=PO-1\nNumproveedor=P-1\n", "",
       {"<detallista:seller><detallista:gln>" + std::string(kE) + "</detallista:gln>"
        "<detallista:alternatePartyIdentification type=\"SELLER_ASSIGNED_IDENTIFIER_FOR_A_PARTY\">P-1<"}},
      {"retail: descriptions of 20 and 50 characters, the long one cut after a two-byte letter",
       &cm::DetallistaFromIni,
       kDetallista + "[Concepto1]\nCantidad=1\nDescripcion=\t Veinte caracteres ok \t\n[Concepto2]\nCantidad=1\n"
                     "Descripcion=" + cincuenta + "\n",
       "", {"<detallista:longText>Veinte caracteres ok</detallista:longText>",
            "<detallista:longText>Tornillo hexagonal de acero inoxidñ</detallista:longText>"}},
      {"retail: a value with a tab, a control character and a bar is cleaned", &cm::DetallistaFromIni,
       "[Detallista]\nNumPedido=PO\t1\x01|2\n", "", {"<detallista:referenceIdentification type=\"ON\">PO1/2<"}},
      {"retail: no order number builds nothing", &cm::DetallistaFromIni,
       zzz::test::EditIni(kDetallista, {zzz::test::IniRemove("Detallista", "NumPedido")}) + kConcepto1, ""},
      {"INE: committee, entity, scope and the id 007 as a whole number", &cm::IneFromIni,
       ine + "TipoComite=Ejecutivo Estatal\nIdContabilidad=007\nEntidad_ClaveEntidad=JAL\nEntidad_Ambito=Local\n"
             "Entidad_Contabilidad_IdContabilidad=+0042\n",
       R"(<ine:INE Version="1.1" TipoProceso="Ordinario" TipoComite="Ejecutivo Estatal" IdContabilidad="7">)"
       R"(<ine:Entidad ClaveEntidad="JAL" Ambito="Local"><ine:Contabilidad IdContabilidad="42"/></ine:Entidad></ine:INE>)"},
      {"INE: TipoProceso alone", &cm::IneFromIni, ine, R"(<ine:INE Version="1.1" TipoProceso="Ordinario"/>)"},
      {"INE: ids that are no whole numbers are marked", &cm::IneFromIni,
       ine + "IdContabilidad=abc\nEntidad_ClaveEntidad=JAL\nEntidad_Contabilidad_IdContabilidad=1.5\n",
       "<ine:INE Version=\"1.1\" TipoProceso=\"Ordinario\" IdContabilidad=\"" + std::string(kE) +
           "\"><ine:Entidad ClaveEntidad=\"JAL\"><ine:Contabilidad IdContabilidad=\"" + kE +
           "\"/></ine:Entidad></ine:INE>"},
      {"INE: a scope without its entity marks the entity's ClaveEntidad", &cm::IneFromIni,
       ine + "Entidad_Ambito=Local\n",
       "<ine:INE Version=\"1.1\" TipoProceso=\"Ordinario\"><ine:Entidad ClaveEntidad=\"" + std::string(kE) +
           "\" Ambito=\"Local\"/></ine:INE>"},
      {"INE: no TipoProceso builds nothing", &cm::IneFromIni, "[Sat_INE]\nTipoComite=Ejecutivo Estatal\n", ""},
      {"legends: sections 1, 2 and 4 give two, norma and disposicionFiscal only when given",
       &cm::LeyendasFiscalesFromIni,
       "[LeyendasFiscalesLeyenda1]\ndisposicionFiscal=RESDERAUT\nnorma=Artículo 1\ntextoLeyenda=Uno\n"
       "[LeyendasFiscalesLeyenda2]\nnorma=\ntextoLeyenda=Dos <Leyenda> & más\n"
       "[LeyendasFiscalesLeyenda4]\ntextoLeyenda=Cuatro\n",
       R"(<leyendasFisc:LeyendasFiscales version="1.0"><leyendasFisc:Leyenda disposicionFiscal="RESDERAUT" )"
       R"(norma="Artículo 1" textoLeyenda="Uno"/><leyendasFisc:Leyenda textoLeyenda="Dos &lt;Leyenda&gt; &amp; más"/>)"
       R"(</leyendasFisc:LeyendasFiscales>)"},
      {"legends: the first section without a text builds nothing", &cm::LeyendasFiscalesFromIni,
       "[LeyendasFiscalesLeyenda1]\nnorma=x\n[LeyendasFiscalesLeyenda2]\ntextoLeyenda=Dos\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Built b = BuildWith(c.builder, c.ini);
    // With no fragments listed, the full text has to match, including the empty text of the cases
    // that build nothing.
    if (c.contains.empty()) {
      EXPECT_EQ(b.complement, c.whole);
    }
    for (const std::string& part : c.contains) EXPECT_NE(b.complement.find(part), std::string::npos) << b.complement;
    for (const std::string& part : c.absent) EXPECT_EQ(b.complement.find(part), std::string::npos) << b.complement;
    // A builder that declines must leave the root as it was. The loop then moves on, because the
    // schema location check below would fail on an untouched root.
    if (b.complement.empty()) {
      EXPECT_EQ(b.comprobante, kComprobante);
      continue;
    }
    // Looser than the foreign-trade check: each builder in this table adds its own namespace and
    // schema, so only the part of the appended pair that they have in common is tested.
    EXPECT_NE(b.comprobante.find("cfdv33.xsd http://www.sat.gob.mx/"), std::string::npos) << b.comprobante;
    // No bare element is left, and nothing declares a namespace inside.
    EXPECT_FALSE(std::regex_search(b.complement, std::regex("</?[A-Za-z]+[ />]"))) << b.complement;
    EXPECT_EQ(b.complement.find("xmlns"), std::string::npos) << b.complement;
  }
}

// The prefix passes edit finished text, so two things could go wrong: a name that merely begins
// like a known one could be changed, or text already prefixed could be prefixed again. Both are
// tested here, for retail and for legends.
TEST(RetailIneLegendsFromIni, ThePrefixPassesMatchWholeNamesAndTwiceIsOnce) {
  const std::string built = BuildWith(&cm::DetallistaFromIni, kDetallista + kConcepto1).complement;
  // The builder's result is already prefixed, so a second pass must return it unchanged.
  EXPECT_EQ(cm::PrefixDetallistaTags(built), built);
  // rate is a retail element and gets the prefix in its opening and closing tags. rateOfChange and
  // Amounts only begin with the names rate and Amount, and x is no retail name, so all three stay
  // bare.
  EXPECT_EQ(cm::PrefixDetallistaTags("<x><rate base=\"A\"><rateOfChange>1</rateOfChange></rate><Amounts/></x>"),
            "<x><detallista:rate base=\"A\"><rateOfChange>1</rateOfChange></detallista:rate><Amounts/></x>");
  // The legend's text itself looks like a tag. It is escaped to &lt;Leyenda before it reaches the
  // pass, so there is no bracket in front of the word and the value is left alone. The root name
  // LeyendasFiscales also begins with Leyenda, so this tests whole-name matching as well.
  const std::string legends =
      BuildWith(&cm::LeyendasFiscalesFromIni, "[LeyendasFiscalesLeyenda1]\ntextoLeyenda=<Leyenda\n").complement;
  EXPECT_EQ(legends, "<leyendasFisc:LeyendasFiscales version=\"1.0\"><leyendasFisc:Leyenda "
                     "textoLeyenda=\"&lt;Leyenda\"/></leyendasFisc:LeyendasFiscales>");
  EXPECT_EQ(cm::PrefixLeyendasTags(legends), legends);
}

// --- whole documents ----------------------------------------------------------

// The export of the examples: issuer in Jalisco, receiver in Texas.
const std::string kExportacion =
    "[cce]\r\nVersion=1.1\r\nTipoOperacion=2\r\nClaveDePedimento=A1\r\nCertificadoOrigen=0\r\n"
    "Incoterm=FOB\r\nSubdivision=0\r\nObservaciones=Entrega en  muelle & bodega\r\nTipoCambioUSD=17.0523\r\n"
    "TotalUSD=88.03\r\n"
    "[cceEmisorDomicilio]\r\nCalle=Av. Juárez\r\nNumeroExterior=100\r\nColonia=0001\r\nLocalidad=02\r\n"
    "Municipio=039\r\nEstado=JAL\r\nPais=MEX\r\nCodigoPostal=44100\r\n"
    "[cceReceptorDomicilio]\r\nCalle=Main St & 5th\r\nNumeroExterior=250\r\nEstado=TX\r\nPais=USA\r\n"
    "CodigoPostal=75001\r\n"
    "[cceMercancias1]\r\nNoIdentificacion=LAP-01\r\nFraccionArancelaria=01011001\r\nCantidadAduana=1\r\n"
    "UnidadAduana=01\r\nValorUnitarioAduana=58.65\r\nValorDolares=58.65\r\n"
    "[cceMercancias1.1]\r\nMarca=Ñandú\r\nModelo=X1\r\n"
    "[cceMercancias1.2]\r\nMarca=Acme & Co\r\nNumeroSerie=SN-2\r\n"
    "[cceMercancias2]\r\nNoIdentificacion=SRV-02\r\nCantidadAduana=1\r\nUnidadAduana=01\r\n"
    "ValorUnitarioAduana=29.38\r\nValorDolares=29.38\r\n";

// Appended after the goods of kExportacion, yet the elements do not follow the INI order: the
// expected string has the owners between the issuer's and the receiver's address, and the
// recipients between the receiver and the goods. Each recipient takes its address from the
// separate section with the same number. The second one has no NumRegIdTrib, which is left out
// without a mark.
const std::string kDuenosYDestinos =
    "[ccePropietario1]\r\nNumRegIdTrib=121585958\r\nResidenciaFiscal=USA\r\n"
    "[ccePropietario2]\r\nNumRegIdTrib=987654321\r\nResidenciaFiscal=CAN\r\n"
    "[cceDestinatario1]\r\nNumRegIdTrib=555666777\r\nNombre=Almacén del Norte\r\n"
    "[cceDestinatarioDomicilio1]\r\nCalle=Elm St\r\nEstado=TX\r\nPais=USA\r\nCodigoPostal=75002\r\n"
    "[cceDestinatario2]\r\nNombre=Dépôt & Cie\r\n"
    "[cceDestinatarioDomicilio2]\r\nCalle=Rue Notre-Dame\r\nEstado=QC\r\nPais=CAN\r\nCodigoPostal=H2Y 1C6\r\n";

std::string Foreign(std::string ini) {
  // Turns the domestic income invoice into one for a receiver abroad, using the generic RFC for
  // foreigners. ResidenciaFiscal USA agrees with the receiver's address in kExportacion, so change
  // the two together.
  return zzz::test::EditIni(ini, {zzz::test::IniSet("Receptor", "Rfc", "XEXX010101000"),
                                  zzz::test::IniSet("Receptor", "ResidenciaFiscal", "USA"),
                                  zzz::test::IniSet("Receptor", "NumRegIdTrib", "121585958"),
                                  zzz::test::IniSet("Receptor", "UsoCFDI", "P01")});
}

// The schemas of the document and of the complements it may carry.
zzz::test::CommandResult Validate(const std::string& xml) {
  // xmllint takes a single schema argument, while a CFDI with complements mixes several
  // namespaces. A small driver schema is written that only imports the others, and the document is
  // checked against that.
  std::string schema = Scratch() + "/cfdi33_complementos.xsd";
  std::string imports;
  // std::pair deduces const char* for both members, so literals of different lengths give one
  // common type, which the braced list needs. A new complement in these tests needs its namespace
  // and schema added here.
  for (auto [ns, xsd] : {std::pair{"http://www.sat.gob.mx/cfd/3", "3/cfdv33.xsd"},
                         std::pair{"http://www.sat.gob.mx/ComercioExterior11", "ComercioExterior11/ComercioExterior11.xsd"},
                         std::pair{"http://www.sat.gob.mx/divisas", "divisas/divisas.xsd"},
                         std::pair{"http://www.sat.gob.mx/detallista", "detallista/detallista.xsd"},
                         std::pair{"http://www.sat.gob.mx/ine", "ine/ine11.xsd"},
                         std::pair{"http://www.sat.gob.mx/leyendasFiscales", "leyendasFiscales/leyendasFisc.xsd"}})
    imports += std::string("<xs:import namespace=\"") + ns + "\" schemaLocation=\"" + Cfd(xsd) + "\"/>";
  WriteFile(schema, "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">" + imports + "</xs:schema>");
  // Both file names are fixed within the scratch directory, so a later call there overwrites the
  // schema and the document of the one before.
  std::string file = Scratch() + "/complementos.xml";
  WriteFile(file, xml);
  // With --nonet nothing is fetched, so the schemas and whatever they import have to resolve
  // locally. Status 0 means the document is valid; the callers print the captured output when it
  // is not.
  return RunCommand({"xmllint", "--noout", "--nonet", "--schema", schema, file}, "", true);
}

// A retailer's order over the base's two concepts: barcodes, the buyer's
// SKUs, a 50-character accented description, a discount and dates.
std::string RetailIni(const std::string& base) {
  // Concept values are set inside the base's existing sections, and [Detallista] is appended
  // whole. The first description has 50 characters and is expected to come out as its first 35,
  // ending in "altísimo re". The amount in words, 1636 pesos and 67/100, repeats the base
  // invoice's total, so it has to be changed along with it.
  return zzz::test::EditIni(
             base, {zzz::test::IniSet("Concepto1", "CodigoBarras", "7501234567890"),
                    zzz::test::IniSet("Concepto1", "SKUCliente", "SKU-LAP"),
                    zzz::test::IniSet("Concepto1", "Descripcion", "Computadora portátil de altísimo rendimiento ñandú"),
                    zzz::test::IniSet("Concepto2", "CodigoBarras", "7509876543210"),
                    zzz::test::IniSet("Concepto2", "SKUCliente", "SKU-HON"),
                    zzz::test::IniSet("Concepto2", "Unidad", "Servicio")}) +
         "[Detallista]\r\nNumPedido=PO-2024-17\r\nFechaPedido=2024-03-10\r\nNumContraRecibo=CR-9\r\n"
         "FechaContraRecibo=2024-03-12\r\nGLNcliente=7504000000017\r\nNumDepartamento=Ferretería\r\n"
         "GLNproveedor=7504000000024\r\nNumproveedor=PROV  5 & Co\r\n"
         "ImporteenLetra=MIL SEISCIENTOS TREINTA Y SEIS PESOS 67/100 M.N.\r\nPorcentajeDescuento=10\r\n"
         "ImporteDescuento=150.00\r\n";
}
// IdContabilidad is given as 007 and expected as 7, both in the attribute and in the original
// string, because it is written as a whole number.
const std::string kIne =
    "[Sat_INE]\r\nTipoProceso=Ordinario\r\nTipoComite=Ejecutivo Estatal\r\nIdContabilidad=007\r\n"
    "Entidad_ClaveEntidad=JAL\r\nEntidad_Ambito=Local\r\nEntidad_Contabilidad_IdContabilidad=123456\r\n";
// The double space in the second legend is deliberate: the attribute keeps it, while the original
// string is expected with a single space. The second legend also has neither disposicionFiscal nor
// norma, so those attributes must be missing rather than empty.
const std::string kLeyendas =
    "[LeyendasFiscalesLeyenda1]\r\ndisposicionFiscal=RESDERAUT\r\nnorma=Artículo 2-C\r\n"
    "textoLeyenda=Obra de arte & antigüedad\r\n"
    "[LeyendasFiscalesLeyenda2]\r\ntextoLeyenda=Bienes  usados\r\n";

// Takes each INI through the whole path: invoice XML, complements, original string, seal, schema.
// The program's own original string is compared with the one from the official transform, so an
// attribute that is misplaced, left out or normalized differently shows up as a difference in
// text.
TEST(ComplementBuilders, ExportAndCurrencyCfdiValidateAndAreSealedWithTheOfficialString) {
  ZZZ_REQUIRE_CFDI33_REFERENCES();
  const Csd33 csd = TestCsd();
  const std::string base = zzz::test::IncomeIni33();
  struct Case {
    const char* name;
    std::string ini;
    // Holds two sorts of fragments: pieces of XML, and runs of values between bars from the
    // original string. The bar runs also fix the order of the values. In the retail run the line
    // items do not appear, because the official transform takes only some of that complement's
    // values.
    std::vector<std::string> contains;
  } const cases[] = {
      {"definitive export, two goods with two descriptions", Foreign(base) + kExportacion,
       {"<cce11:Emisor><cce11:Domicilio Calle=\"Av. Juárez\"", "<cce11:Receptor><cce11:Domicilio Calle=\"Main St &amp; 5th\"",
        "<cce11:DescripcionesEspecificas Marca=\"Ñandú\" Modelo=\"X1\"/>",
        "|1.1|2|A1|0|FOB|0|Entrega en muelle & bodega|17.0523|88.03|Av. Juárez|100|0001|02|039|JAL|MEX|44100|"
        "Main St & 5th|250|TX|USA|75001|LAP-01|01011001|1|01|58.65|58.65|Ñandú|X1|Acme & Co|SN-2|SRV-02|1|01|"
        "29.38|29.38|"}},
      {"two owners and two recipients", Foreign(base) + kExportacion + kDuenosYDestinos,
       {"|88.03|Av. Juárez|", "|44100|121585958|USA|987654321|CAN|Main St & 5th|",
        "|75001|555666777|Almacén del Norte|Elm St|TX|USA|75002|Dépôt & Cie|Rue Notre-Dame|QC|CAN|H2Y 1C6|LAP-01|"}},
      {"TipoOperacion 2 alone", Foreign(base) + "[cce]\r\nVersion=1.1\r\nTipoOperacion=2\r\n",
       {"<cce11:ComercioExterior Version=\"1.1\" TipoOperacion=\"2\"/>", "|1.1|2|"}},
      {"currency sale on an income CFDI", base + "[Sat_Divisas]\r\ntipoOperacion=venta\r\n",
       {"<divisas:Divisas version=\"1.0\" tipoOperacion=\"venta\"/>", "xmlns:divisas=\"http://www.sat.gob.mx/divisas\"",
        "|1.0|venta|"}},
      {"a retailer's order with two concepts", RetailIni(base),
       {"<detallista:longText>Computadora portátil de altísimo re</detallista:longText>",
        "<detallista:lineItem type=\"SimpleInvoiceLineItemType\" number=\"2\">",
        "|AMC8.1|PO-2024-17|2024-03-10|7504000000017|7504000000024|PROV 5 & Co|1636.67|AJ|150.00||"}},
      {"an electoral complement", base + kIne,
       {"<ine:INE Version=\"1.1\" TipoProceso=\"Ordinario\" TipoComite=\"Ejecutivo Estatal\" IdContabilidad=\"7\">",
        "|1.1|Ordinario|Ejecutivo Estatal|7|JAL|Local|123456||"}},
      {"two fiscal legends, one without its rule", base + kLeyendas,
       {"<leyendasFisc:Leyenda textoLeyenda=\"Bienes  usados\"/>",
        "|1.0|RESDERAUT|Artículo 2-C|Obra de arte & antigüedad|Bienes usados||"}},
      {"the three in one invoice", RetailIni(base) + kIne + kLeyendas,
       {"|AJ|150.00|1.1|Ordinario|", "|123456|1.0|RESDERAUT|"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string xml = cfdi::standard::Ini2Xml33(c.ini, 2);
    // The complements have to be in place before any original string is formed, because their
    // values are part of what gets sealed.
    xml = cm::InsertComplementsIntoXml(xml, c.ini);
    // The program's string is formed while the certificate number is still a placeholder, so the
    // number is put into the result instead. The same replacement follows in the XML, and both
    // strings must then agree.
    const std::string ours = ReplaceAll(
        cfdi::sellado::CadenaOriginalCFDI33(c33::GetComprobante33(xml::LoadXMLDocument(xml))),
        "**¡NoCertificado!**", csd.no_certificado);
    // The certificate number belongs to the original string, so it must be in the XML before the
    // transform runs. Sello and Certificado do not belong to it, which is why they can be filled
    // in after sealing.
    xml = ReplaceAll(xml, "**¡NoCertificado!**", csd.no_certificado);
    const std::string cadena = XsltCadena(xml);
    // The seal is made over the string of the official transform, not over the program's own. The
    // later comparison of the two strings is what extends the result to the program's version.
    const std::string sello = cfdi::sellado::GeneraSello(csd.certificado, csd.llave_xml_base64, cadena, "SHA-256", false);
    xml = ReplaceAll(ReplaceAll(xml, "**¡Sello!**", sello), "**¡Certificado!**", csd.certificado);

    // A mark here would mean that the case's INI lacks a required value. It is looked for
    // separately because a free-text attribute can hold the mark and still satisfy the schema.
    EXPECT_EQ(xml.find(kvx::kErrorMark), std::string::npos) << xml;
    // A fragment may be found in either text, so XML pieces and bar-separated values can share one
    // list.
    for (const std::string& part : c.contains)
      EXPECT_TRUE(xml.find(part) != std::string::npos || cadena.find(part) != std::string::npos)
          << part << "\n" << xml << "\n" << cadena;
    auto valid = Validate("<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + xml);
    EXPECT_EQ(valid.status, 0) << valid.out << "\n" << xml;
    // Compares the whole string, so the text of the invoice around the complement is covered along
    // with the complement.
    EXPECT_EQ(ours, cadena);
    // Checks the seal independently with openssl: the certificate's public key must verify the
    // signature over the same string that was sealed.
    EXPECT_TRUE(OpensslVerify(cadena, sello, csd.certificado)) << sello;
  }
}

// The builder does not stop on a missing required value, so something later must. Here the
// issuer's Estado is removed, the complement is still inserted with the mark in its place, and
// sealing is the step that refuses.
TEST(ComplementBuilders, AMarkedValueKeepsTheExportFromBeingSealed) {
  ZZZ_REQUIRE_CFDI33_REFERENCES();
  const Csd33 csd = TestCsd();
  const std::string ini = zzz::test::EditIni(Foreign(zzz::test::IncomeIni33()) + kExportacion,
                                             {zzz::test::IniRemove("cceEmisorDomicilio", "Estado")});
  std::string xml = cm::InsertComplementsIntoXml(cfdi::standard::Ini2Xml33(ini, 2), ini);
  EXPECT_NE(xml.find("Estado=\"**¡ERROR!**\""), std::string::npos) << xml;
  // The certificate number is filled in first, so its placeholder is not in the string and the
  // refusal can be put down to the marked Estado.
  const std::string cadena = XsltCadena(ReplaceAll(xml, "**¡NoCertificado!**", csd.no_certificado));
  // The refusal comes back as the return value, not as an exception: an error text followed by the
  // offending string stands where the seal would be. A caller has to check for it before writing
  // the value into Sello.
  EXPECT_EQ(cfdi::sellado::GeneraSello(csd.certificado, csd.llave_xml_base64, cadena, "SHA-256", false),
            "Error: Al formar la cadena original " + cadena);
}

// Goes through the same entry point as a real request, which builds, seals and stamps in one call.
// The results come back in two objects: the finished XML and its original string in request, and
// the outcome of the stamping in answer.
TEST(ComplementBuilders, TheEmissionStampsAnInvoiceWithTheThreeComplements) {
  ZZZ_REQUIRE_CFDI33_REFERENCES();
  const Csd33 csd = TestCsd();
  cfdi::TSolicitudCrearCfdi request;
  // The edit is applied to the joined text, after the three complements have been appended. The
  // folio differs from the one in the failing test below, so the two invoices can be told apart.
  request.IniText = zzz::test::EditIni(RetailIni(zzz::test::IncomeIni33()) + kIne + kLeyendas,
                                       {zzz::test::IniSet("Comprobante", "Folio", "7101")});
  request.Pac = "MvxTest";
  request.CertificadoPublico = csd.certificado;
  request.CertificadoPublicoNumero = csd.no_certificado;
  request.LlavePrivadaXml = csd.llave_xml_base64;
  cfdi::TPACRespuestaTimbrado answer;
  cfdi::emision::CreateCfdi33(request, 2, answer);
  EXPECT_EQ(answer.Codigo, "OK") << answer.Mensaje;
  EXPECT_TRUE(answer.TieneTimbre);
  // Refers to the XML inside request and makes no copy, so request must stay alive and unchanged
  // for the remaining checks.
  const std::string& xml = request.CfdiXml;
  for (const char* part : {"<detallista:detallista ", "<ine:INE ", "<leyendasFisc:LeyendasFiscales "})
    EXPECT_NE(xml.find(part), std::string::npos) << part << "\n" << xml;
  // The original string reported by the request must equal the one that the official transform
  // gives for the finished document, stamp included.
  EXPECT_EQ(request.CadenaOriginal(), XsltCadena(xml));
  // The search is limited to the opening tag of the root, from its name to the first closing
  // bracket, so that a similar attribute further inside, such as those of the stamp, cannot be
  // taken for the invoice's seal.
  const std::string sello = kvx::XmlAttrValue("Sello", kvx::XmlTextBetween("<cfdi:Comprobante", ">", xml));
  EXPECT_TRUE(OpensslVerify(request.CadenaOriginal(), sello, csd.certificado)) << sello;
  auto valid = Validate("<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + xml);
  EXPECT_EQ(valid.status, 0) << valid.out << "\n" << xml;
}

// Unidad of the second concept feeds the required unitOfMeasure of its retail line. RetailIni sets
// it and the edit then removes it, so this is the one retail value missing, and the invoice must
// end without a stamp.
TEST(ComplementBuilders, AMissingRequiredRetailValueStopsTheInvoiceBeforeTheProvider) {
  ZZZ_REQUIRE_CFDI33_REFERENCES();
  const Csd33 csd = TestCsd();
  cfdi::TSolicitudCrearCfdi request;
  request.IniText = zzz::test::EditIni(RetailIni(zzz::test::IncomeIni33()),
                                       {zzz::test::IniSet("Comprobante", "Folio", "7102"),
                                        zzz::test::IniRemove("Concepto2", "Unidad")});
  request.Pac = "MvxTest";
  request.CertificadoPublico = csd.certificado;
  request.CertificadoPublicoNumero = csd.no_certificado;
  request.LlavePrivadaXml = csd.llave_xml_base64;
  cfdi::TPACRespuestaTimbrado answer;
  cfdi::emision::CreateCfdi33(request, 2, answer);
  EXPECT_FALSE(answer.TieneTimbre);
  // The message is a general one about the source data and does not name the value; the marked XML
  // checked next is where the place can be found.
  EXPECT_EQ(answer.Mensaje, "Error de datos de origen");
  // The XML stays in the request after the failure, with the mark showing which attribute had no
  // value.
  EXPECT_NE(request.CfdiXml.find("unitOfMeasure=\"**¡ERROR!**\""), std::string::npos) << request.CfdiXml;
}

// Goes the other way round: the complement text is loaded back through the binding, as code that
// prints a stored CFDI would need. It shows that the prefixed names written by the builder are
// found again by the same accessors.
TEST(ComercioExterior11Binding, PrintingReadsTheGoodsOfAStoredComplement) {
  Built b = Build("[cce]\nTipoOperacion=2\n[cceMercancias1]\nNoIdentificacion=A\nValorDolares=1.50\n"
                  "[cceMercancias2]\nNoIdentificacion=B\nFraccionArancelaria=01011001\nValorDolares=2\n");
  auto ce = cm::CCE11_DataBinding::GetComercioExterior11(xml::LoadXMLDocument(b.complement));
  // An assertion and not an expectation, because the lines below index into the list and make no
  // sense unless both goods are there.
  ASSERT_EQ(ce->Mercancias()->Count(), 2);
  // The binding counts from 0 while the INI sections count from 1, so index 1 is the good from
  // [cceMercancias2].
  EXPECT_EQ(ce->Mercancias()->Mercancia(1)->NoIdentificacion(), "B");
  EXPECT_EQ(ce->Mercancias()->Mercancia(1)->FraccionArancelaria(), "01011001");
  // Values are read back as text, so 1.50 keeps its final zero.
  EXPECT_EQ(ce->Mercancias()->Mercancia(0)->ValorDolares(), "1.50");
}

}  // namespace
