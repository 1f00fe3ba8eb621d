// The foreign-trade 1.1 and currency-exchange complements built from CFDI INI
// texts: the builder's cases one by one, then whole export and currency CFDI
// checked against the tax authority's references (schema, original-string
// transform, openssl with the test CSD).
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "Cfdi33References.h"
#include "cfdi/KVX.XMLs.h"
#include "cfdi/bindings/cfdi.complementos.CCE11_DataBinding.h"
#include "cfdi/cfdi.Complementos.Main.h"
#include "cfdi/cfdi.Sellado.CadenaOriginalCFDI33.h"
#include "cfdi/cfdi.Sellado.GeneraSello.h"
#include "cfdi/cfdi.Standard.Ini2Xml33.h"
#include "cfdi/cfdi.complementos.CCE11.h"
#include "support/CfdiDocuments.h"
#include "support/TestEnv.h"

namespace {

using namespace zzz::test::cfdi33;
using zzz::test::RunCommand;
using zzz::test::WriteFile;
namespace cm = cfdi::complementos;
namespace c33 = cfdi::Standard::cfdv33_DataBinding;

// The smallest CFDI 3.3 root the builder can work on, its schemaLocation ending in cfdv33.xsd so
// that what the builder appends there can be told apart. It is spelled as the root's XML() writes
// it, with no declaration and a self-closed Complemento, because one test compares the two texts
// byte for byte after a run that builds nothing.
const std::string kComprobante =
    R"(<cfdi:Comprobante xmlns:cfdi="http://www.sat.gob.mx/cfd/3" )"
    R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" )"
    R"(xsi:schemaLocation="http://www.sat.gob.mx/cfd/3 http://www.sat.gob.mx/sitio_internet/cfd/3/cfdv33.xsd" )"
    R"(Version="3.3"><cfdi:Complemento/></cfdi:Comprobante>)";

// The builder answers in two places: it returns the complement as text and changes the root it is
// given. Both are kept so that a test can check the declarations on the root beside the elements.
struct Built {
  std::string complement;
  std::string comprobante;  // the root after the builder
};

// Parses a new root on each call, so the namespace and schema location added for one case cannot
// reach the next.
Built Build(const std::string& ini_text) {
  inifiles::TMemIniFile ini;
  ini.SetText(ini_text);
  c33::IXMLComprobante root = c33::GetComprobante33(xml::LoadXMLDocument(kComprobante));
  Built b;
  b.complement = cm::ComercioExterior11FromIni(ini, root, "");
  // Read after the builder has run, since the call above is what puts the cce11 declarations on
  // the root.
  b.comprobante = root->XML();
  return b;
}

// Common start of the expected texts. It ends in a blank so that a case can append its first
// attribute directly, and it fixes Version as the first attribute wherever the INI names it.
constexpr const char* kRoot = R"(<cce11:ComercioExterior Version="1.1" )";
// What the builder is expected to write for a required value that is missing and for a whole
// number it cannot read. The mark goes into the attribute, so the element is still built around
// it.
constexpr const char* kE = "**¡ERROR!**";

// Compares whole texts, so a change in attribute order, in element order or in the elements left
// out fails here. The cases also fix what starts a complement: TipoOperacion or ClaveDePedimento
// alone is enough.
TEST(ComercioExterior11FromIni, SectionsToElements) {
  // Ends with a newline and has no other section after it, so text appended by a case, such as
  // CertificadoOrigen=x, still belongs to [cce] until the case opens a section of its own.
  const std::string cce = "[cce]\nVersion=1.1\nTipoOperacion=2\n";
  // The four address values that get the mark when they are absent. There is no section header, so
  // the same lines can follow the issuer's or the receiver's.
  const std::string dom = "Calle=Calle 1\nEstado=JAL\nPais=MEX\nCodigoPostal=44100\n";
  // Whole numbers are rewritten, codes and amounts are not: CertificadoOrigen=01 gives 1 and
  // Subdivision=+0 gives 0, while MotivoTraslado stays 01 and TotalUSD stays 10.00. Numbered
  // sections are read from 1 until one is missing, so owner 3 is lost when there is no owner 2. A
  // description without Marca also counts as a gap: 1.2 holds just a Modelo, so 1.3 is not
  // written.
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
    // Names the case in the failures below, which do not stop the loop.
    SCOPED_TRACE(c.name);
    Built b = Build(c.ini);
    EXPECT_EQ(b.complement, c.complement);
    // The prefix is declared on the CFDI's root and not on the complement, whose expected texts
    // carry no xmlns:cce11.
    EXPECT_NE(b.comprobante.find(R"(xmlns:cce11="http://www.sat.gob.mx/ComercioExterior11")"), std::string::npos);
    // The closing quote is part of the searched text: the new pair must follow cfdv33.xsd after a
    // single blank and be the last one in the attribute.
    EXPECT_NE(b.comprobante.find("cfdv33.xsd http://www.sat.gob.mx/ComercioExterior11 "
                                 "http://www.sat.gob.mx/sitio_internet/cfd/ComercioExterior11/"
                                 "ComercioExterior11.xsd\""),
              std::string::npos)
        << b.comprobante;
  }
}

// Version and Incoterm do not ask for a complement by themselves. The builder then answers with an
// empty text, and it is the dispatcher that turns this into an error, so code that calls the
// builder directly has to check for the empty text.
TEST(ComercioExterior11FromIni, NothingAskedBuildsNothingAndTheDispatcherSaysSo) {
  const std::string ini = "[cce]\nVersion=1.1\nIncoterm=FOB\n";
  Built b = Build(ini);
  EXPECT_EQ(b.complement, "");
  // The root must stay as it was, without a namespace or schema location for a complement that
  // does not exist.
  EXPECT_EQ(b.comprobante, kComprobante);
  // Returning normally is recorded as a failure. An exception of another type is not caught here
  // and fails the test as well.
  try {
    cm::InsertComplementsIntoXml(kComprobante, ini);
    ADD_FAILURE() << "an empty foreign-trade complement passed";
  } catch (const cm::EComplementoError& e) {
    // The message has to name the builder, which tells the caller which complement came out empty.
    EXPECT_NE(std::string(e.what()).find("ComercioExterior11FromIni"), std::string::npos) << e.what();
  }
}

// Fills one element of each kind through the binding, then checks the step that works on the
// finished text. That step is needed because the binding writes the members of its lists without
// the prefix.
TEST(PrefixComercioExterior11Tags, EveryElementOfANewDocumentIsPrefixed) {
  cfdi::complementos::CCE11_DataBinding::IXMLComercioExterior ce = cm::CCE11_DataBinding::NewComercioExterior11();
  ce->SetVersion("1.1");
  // Asking for a child creates it, so Emisor and Domicilio exist after this line. The bare
  // Domicilio() call on the receiver relies on the same: without it Receptor would be self-closed
  // and the tag searched for below would not be there.
  ce->Emisor()->Domicilio()->SetCalle("x");
  ce->Propietario()->Add()->SetNumRegIdTrib("1");
  ce->Receptor()->Domicilio();
  // The first Add makes the recipient and the second makes an address inside it. The goods below
  // work alike, with a description inside a good.
  ce->Destinatario()->Add()->Add()->SetCalle("y");
  ce->Mercancias()->Add()->Add()->SetMarca("z");
  const std::string raw = ce->XML();
  // Makes sure there is something to prefix. If the binding wrote the prefix itself, the checks
  // below would pass without testing the function.
  EXPECT_NE(raw.find("<Propietario "), std::string::npos) << raw;  // what the binding writes bare
  const std::string text = cm::PrefixComercioExterior11Tags(raw);
  // Matches an opening or closing tag made of letters alone, such as <Emisor> or </Mercancia>. In
  // <cce11:Emisor> the letters stop at a digit, so prefixed tags do not match.
  EXPECT_FALSE(std::regex_search(text, std::regex("</?[A-Za-z]+[ />]"))) << text;
  // Each tag is searched with the character that ends its name, which keeps Mercancia from being
  // found inside Mercancias. One closing tag is included to show that ends are prefixed too.
  for (const char* tag : {"<cce11:Emisor>", "<cce11:Propietario ", "<cce11:Receptor>", "<cce11:Destinatario>",
                          "</cce11:Destinatario>", "<cce11:Domicilio ", "<cce11:Mercancias>", "<cce11:Mercancia>",
                          "<cce11:DescripcionesEspecificas "})
    EXPECT_NE(text.find(tag), std::string::npos) << tag << "\n" << text;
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

// Appended after the goods of kExportacion, although the owners and recipients come before the
// goods in the complement: the order of the INI sections does not decide the order of the
// elements. A recipient's address has its own section, tied to it by the number.
const std::string kDuenosYDestinos =
    "[ccePropietario1]\r\nNumRegIdTrib=121585958\r\nResidenciaFiscal=USA\r\n"
    "[ccePropietario2]\r\nNumRegIdTrib=987654321\r\nResidenciaFiscal=CAN\r\n"
    "[cceDestinatario1]\r\nNumRegIdTrib=555666777\r\nNombre=Almacén del Norte\r\n"
    "[cceDestinatarioDomicilio1]\r\nCalle=Elm St\r\nEstado=TX\r\nPais=USA\r\nCodigoPostal=75002\r\n"
    "[cceDestinatario2]\r\nNombre=Dépôt & Cie\r\n"
    "[cceDestinatarioDomicilio2]\r\nCalle=Rue Notre-Dame\r\nEstado=QC\r\nPais=CAN\r\nCodigoPostal=H2Y 1C6\r\n";

// Turns the receiver of the income CFDI into a foreign one, with the generic RFC for foreigners, a
// country of residence and a tax number. The export cases use it; the currency sale keeps the
// receiver of the base document.
std::string Foreign(std::string ini) {
  return zzz::test::EditIni(ini, {zzz::test::IniSet("Receptor", "Rfc", "XEXX010101000"),
                                  zzz::test::IniSet("Receptor", "ResidenciaFiscal", "USA"),
                                  zzz::test::IniSet("Receptor", "NumRegIdTrib", "121585958"),
                                  zzz::test::IniSet("Receptor", "UsoCFDI", "P01")});
}

// The schemas of the document and of the complements it may carry.
zzz::test::CommandResult Validate(const std::string& xml) {
  // Fixed file names in the scratch directory, so each call overwrites the schema and the document
  // of the one before.
  std::string schema = Scratch() + "/cfdi33_complementos.xsd";
  std::string imports;
  // xmllint is given a single schema, so a small one is written that imports the schema of each
  // namespace. The list is the same for all cases, whichever complement they carry.
  for (auto [ns, xsd] : {std::pair{"http://www.sat.gob.mx/cfd/3", "3/cfdv33.xsd"},
                         std::pair{"http://www.sat.gob.mx/ComercioExterior11", "ComercioExterior11/ComercioExterior11.xsd"},
                         std::pair{"http://www.sat.gob.mx/divisas", "divisas/divisas.xsd"}})
    imports += std::string("<xs:import namespace=\"") + ns + "\" schemaLocation=\"" + Cfd(xsd) + "\"/>";
  WriteFile(schema, "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\">" + imports + "</xs:schema>");
  std::string file = Scratch() + "/complementos.xml";
  WriteFile(file, xml);
  return RunCommand({"xmllint", "--noout", "--nonet", "--schema", schema, file}, "", true);
}

// Takes each INI text through the whole path: CFDI, complement, original string, seal, schema. The
// seal is made over the transform's string, and the system's own string must equal it, or a seal
// made in production would not match what others compute.
TEST(ComplementBuilders, ExportAndCurrencyCfdiValidateAndAreSealedWithTheOfficialString) {
  ZZZ_REQUIRE_CFDI33_REFERENCES();
  const Csd33 csd = TestCsd();
  const std::string base = zzz::test::IncomeIni33();
  // A part may be looked for in the XML or in the original string, so one list can hold both tags
  // and values between bars. The two differ in form: the XML has "Main St &amp; 5th" where the
  // string has "Main St & 5th", and the two blanks in "Entrega en  muelle" become one in the
  // string.
  struct Case {
    const char* name;
    std::string ini;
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string xml = cfdi::standard::Ini2Xml33(c.ini, 2);
    xml = cm::InsertComplementsIntoXml(xml, c.ini);
    // Taken while the document still holds the placeholder for the certificate number. That number
    // is part of the original string, so it is replaced in the string here and in the document
    // just below; otherwise the two strings would differ.
    const std::string ours = ReplaceAll(
        cfdi::sellado::CadenaOriginalCFDI33(c33::GetComprobante33(xml::LoadXMLDocument(xml))),
        "**¡NoCertificado!**", csd.no_certificado);
    xml = ReplaceAll(xml, "**¡NoCertificado!**", csd.no_certificado);
    const std::string cadena = XsltCadena(xml);
    const std::string sello = cfdi::sellado::GeneraSello(csd.certificado, csd.llave_xml_base64, cadena, "SHA-256", false);
    // The seal and the certificate are filled in last. Neither is part of the original string, so
    // the seal made above stays valid.
    xml = ReplaceAll(ReplaceAll(xml, "**¡Sello!**", sello), "**¡Certificado!**", csd.certificado);

    // With no mark left, the builders found all the required values they look for.
    EXPECT_EQ(xml.find(kvx::kErrorMark), std::string::npos) << xml;
    for (const std::string& part : c.contains)
      EXPECT_TRUE(xml.find(part) != std::string::npos || cadena.find(part) != std::string::npos)
          << part << "\n" << xml << "\n" << cadena;
    auto valid = Validate("<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + xml);
    EXPECT_EQ(valid.status, 0) << valid.out << "\n" << xml;
    EXPECT_EQ(ours, cadena);
    // Verified by openssl with the certificate, independently of the code that made the seal.
    EXPECT_TRUE(OpensslVerify(cadena, sello, csd.certificado)) << sello;
  }
}

// A missing required value does not stop the complement from being built. It is the sealing step
// that refuses the document, because the mark reaches the original string.
TEST(ComplementBuilders, AMarkedValueKeepsTheExportFromBeingSealed) {
  ZZZ_REQUIRE_CFDI33_REFERENCES();
  const Csd33 csd = TestCsd();
  // The edit is made on the joined text, since the section it changes comes from kExportacion.
  const std::string ini = zzz::test::EditIni(Foreign(zzz::test::IncomeIni33()) + kExportacion,
                                             {zzz::test::IniRemove("cceEmisorDomicilio", "Estado")});
  std::string xml = cm::InsertComplementsIntoXml(cfdi::standard::Ini2Xml33(ini, 2), ini);
  EXPECT_NE(xml.find("Estado=\"**¡ERROR!**\""), std::string::npos) << xml;
  // The certificate number is filled in, so the mark in Estado is what sets this string apart from
  // the one sealed in the test above.
  const std::string cadena = XsltCadena(ReplaceAll(xml, "**¡NoCertificado!**", csd.no_certificado));
  // The refusal comes back as the returned text and not as an exception. A caller has to tell it
  // from a seal before writing it into the document.
  EXPECT_EQ(cfdi::sellado::GeneraSello(csd.certificado, csd.llave_xml_base64, cadena, "SHA-256", false),
            "Error: Al formar la cadena original " + cadena);
}

// Builds a complement and reads it back through the binding, the way printing uses one that was
// stored.
TEST(ComercioExterior11Binding, PrintingReadsTheGoodsOfAStoredComplement) {
  Built b = Build("[cce]\nTipoOperacion=2\n[cceMercancias1]\nNoIdentificacion=A\nValorDolares=1.50\n"
                  "[cceMercancias2]\nNoIdentificacion=B\nFraccionArancelaria=01011001\nValorDolares=2\n");
  // The complement's text is loaded without its CFDI, so its cce11 prefix is not declared in it.
  // The loader and the binding have to accept that.
  auto ce = cm::CCE11_DataBinding::GetComercioExterior11(xml::LoadXMLDocument(b.complement));
  // Stops the test on a wrong count, before the goods are read by index.
  ASSERT_EQ(ce->Mercancias()->Count(), 2);
  // Indexes start at 0, so the good of section cceMercancias2 is number 1.
  EXPECT_EQ(ce->Mercancias()->Mercancia(1)->NoIdentificacion(), "B");
  // The tariff code is text and keeps its leading zero, as the value in dollars keeps its last
  // zero below.
  EXPECT_EQ(ce->Mercancias()->Mercancia(1)->FraccionArancelaria(), "01011001");
  EXPECT_EQ(ce->Mercancias()->Mercancia(0)->ValorDolares(), "1.50");
}

}  // namespace
