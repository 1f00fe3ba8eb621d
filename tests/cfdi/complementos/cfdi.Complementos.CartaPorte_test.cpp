// The Carta Porte 2.0 complement: its binding (new complements named
// "cartaporte:", parsed ones under any prefix), the builder from the CFDI INI
// text case by case, and whole CFDI built, sealed and stamped, checked against
// the tax authority's references (schema, original-string transform, openssl
// with the test CSD).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../Cfdi33References.h"
#include "cfdi/KVX.XMLs.h"
#include "cfdi/bindings/cfdi.complementos.CartaPorte20_DataBinding.h"
#include "cfdi/cfdi.Emision.Main.h"
#include "cfdi/cfdi.Main.Stamping.h"
#include "cfdi/complementos/cfdi.Complementos.CartaPorte.h"
#include "cfdi/complementos/cfdi.Complementos.Main.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalCFDI33.h"
#include "cfdi/sellado/cfdi.Sellado.GeneraSello.h"
#include "cfdi/standard/cfdi.Standard.Ini2Xml33.h"
#include "support/CfdiDocuments.h"
#include "support/TestEnv.h"

namespace {

using namespace zzz::test::cfdi33;
using zzz::test::EditIni;
using zzz::test::IniRemove;
using zzz::test::IniSet;
using zzz::test::RunCommand;
using zzz::test::WriteFile;
namespace cm = cfdi::complementos;
namespace cp = cfdi::complementos::CartaPorte20_DataBinding;
namespace c33 = cfdi::Standard::cfdv33_DataBinding;

// The mark the builder writes in place of a required or unusable value. The tests count its exact
// text, so it must match the builder's byte for byte.
constexpr const char* kE = "**¡ERROR!**";

// Counts matches that do not overlap, since each search resumes after the whole previous match:
// "aa" is found once in "aaa". The part must not be empty, because the search would then restart
// at the same position and never end.
int Count(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}
bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// --- the binding ----------------------------------------------------------------

TEST(CartaPorte20Binding, ANewComplementNamesEveryElementCartaporte) {
  // A new complement carries only its namespace declaration. Version is not set by the binding;
  // the builder adds it, as the road move test below shows.
  cp::IXMLCartaPorte carta = cp::NewCartaPorte20();
  EXPECT_EQ(carta->XML(), R"(<cartaporte:CartaPorte xmlns:cartaporte="http://www.sat.gob.mx/CartaPorte20"/>)");
  // Reading an accessor creates the element it names when it is absent. This chain sets no value,
  // yet it leaves Ubicaciones, one Ubicacion and an empty Domicilio in the expected XML.
  carta->Ubicaciones()->Add()->Domicilio();
  auto autotransporte = carta->Mercancias()->Autotransporte();
  autotransporte->Remolques()->Add()->SetPlaca("AAA0001");
  // Remolques() is called a second time on the same parent and must return the element already
  // there. Both trailers therefore end up inside one Remolques in the XML below.
  autotransporte->Remolques()->Add()->SetPlaca("AAA0002");
  auto figura = carta->FiguraTransporte()->Add();
  figura->PartesTransporte()->Add()->SetParteTransporte("PT01");
  figura->Domicilio()->SetEstado("JAL");
  EXPECT_EQ(carta->XML(),
            R"(<cartaporte:CartaPorte xmlns:cartaporte="http://www.sat.gob.mx/CartaPorte20">)"
            R"(<cartaporte:Ubicaciones><cartaporte:Ubicacion><cartaporte:Domicilio/></cartaporte:Ubicacion>)"
            R"(</cartaporte:Ubicaciones><cartaporte:Mercancias><cartaporte:Autotransporte><cartaporte:Remolques>)"
            R"(<cartaporte:Remolque Placa="AAA0001"/><cartaporte:Remolque Placa="AAA0002"/></cartaporte:Remolques>)"
            R"(</cartaporte:Autotransporte></cartaporte:Mercancias><cartaporte:FiguraTransporte>)"
            R"(<cartaporte:TiposFigura><cartaporte:PartesTransporte ParteTransporte="PT01"/>)"
            R"(<cartaporte:Domicilio Estado="JAL"/></cartaporte:TiposFigura></cartaporte:FiguraTransporte>)"
            R"(</cartaporte:CartaPorte>)");
  // Counting and indexing read back through the same accessors that create elements. Indexes start
  // at zero, so Remolque(0) is the one given AAA0001.
  EXPECT_EQ(autotransporte->Remolques()->Count(), 2);
  EXPECT_EQ(autotransporte->Remolques()->Remolque(0)->Placa(), "AAA0001");
}

TEST(CartaPorte20Binding, RailListsInsertionAndWholeNumbers) {
  cp::IXMLCartaPorte carta = cp::NewCartaPorte20();
  // Carro and DerechosDePaso elements sit side by side as direct children of the rail element,
  // with no list element around either. Each accessor is a view that must see only the elements of
  // its own name.
  auto tren = carta->Mercancias()->TransporteFerroviario();
  EXPECT_EQ(tren->Carro()->Count(), 0);
  EXPECT_EQ(tren->DerechosDePaso()->Count(), 0);
  auto carro = tren->Carro()->Add();
  EXPECT_EQ(carro->NodeName(), "cartaporte:Carro");
  // The car just added is a child of the same parent. A list that counted every child instead of
  // those with its own name would return 1 here.
  EXPECT_EQ(tren->DerechosDePaso()->Count(), 0);
  tren->DerechosDePaso()->Add()->SetTipoDerechoDePaso("CDP002");
  // The index counts that list's items: before the first right of way, not
  // before the car.
  tren->DerechosDePaso()->Insert(0)->SetTipoDerechoDePaso("CDP001");
  // With the children Carro, CDP002, item 0 of this list is child 1 of the parent. Inserting
  // before item 0 gives Carro, CDP001, CDP002; using 0 as a child position would have put the new
  // element ahead of the car.
  EXPECT_EQ(tren->DerechosDePaso()->DerechosDePaso(0)->TipoDerechoDePaso(), "CDP001");
  EXPECT_EQ(tren->Carro()->Count(), 1);
  // A car is itself the list of its containers, so Add and Insert are called on it directly. Three
  // TC02 are appended, then TC01 goes in front, giving four with TC01 at index 0.
  for (int n = 0; n < 3; ++n) carro->Add()->SetTipoContenedor("TC02");
  carro->Insert(0)->SetTipoContenedor("TC01");
  ASSERT_EQ(carro->Count(), 4);
  EXPECT_EQ(carro->Contenedor(0)->TipoContenedor(), "TC01");

  auto vehiculo = carta->Mercancias()->Autotransporte()->IdentificacionVehicular();
  // The year is typed as a whole number in the binding but stored as attribute text, so the test
  // looks at both forms.
  vehiculo->SetAnioModeloVM(2019);
  EXPECT_EQ(vehiculo->AttributeText("AnioModeloVM"), "2019");
  EXPECT_EQ(vehiculo->AnioModeloVM(), 2019);
  // SetAttribute writes raw text past the typed setter, so the bad value is met only on reading.
  // The getter must raise for trailing letters and for empty text alike, rather than return 2019
  // or 0.
  for (const char* bad : {"2019a", ""}) {
    vehiculo->SetAttribute("AnioModeloVM", bad);
    EXPECT_THROW(vehiculo->AnioModeloVM(), xml::EConvertError) << bad;
  }
}

TEST(CartaPorte20Binding, AParsedComplementReadsUnderAnyPrefixAndAnotherRootRaises) {
  // The prefix here is cartaporte20, not the one used for new complements. The typed accessors
  // must still find the children, so the lookup cannot depend on the literal name
  // "cartaporte:Ubicacion".
  auto carta = cm::CartaPorte20FromXml(
      R"(<cartaporte20:CartaPorte xmlns:cartaporte20="http://www.sat.gob.mx/CartaPorte20" Version="2.0">)"
      R"(<cartaporte20:Ubicaciones><cartaporte20:Ubicacion TipoUbicacion="Origen"/><cartaporte20:Ubicacion/>)"
      R"(</cartaporte20:Ubicaciones><cartaporte20:FiguraTransporte><cartaporte20:TiposFigura TipoFigura="01">)"
      R"(<cartaporte20:PartesTransporte ParteTransporte="PT01"/><cartaporte20:PartesTransporte ParteTransporte="PT02"/>)"
      R"(<cartaporte20:Domicilio Estado="JAL"/></cartaporte20:TiposFigura></cartaporte20:FiguraTransporte>)"
      R"(</cartaporte20:CartaPorte>)");
  EXPECT_EQ(carta->Ubicaciones()->Count(), 2);
  EXPECT_EQ(carta->Ubicaciones()->Ubicacion(0)->TipoUbicacion(), "Origen");
  auto figura = carta->FiguraTransporte()->TiposFigura(0);
  // The figure holds two PartesTransporte and one Domicilio as siblings. The count must be 2,
  // which shows the address is left out of the list of parts.
  ASSERT_EQ(figura->PartesTransporte()->Count(), 2);
  EXPECT_EQ(figura->PartesTransporte()->PartesTransporte(1)->ParteTransporte(), "PT02");
  EXPECT_EQ(figura->Domicilio()->Estado(), "JAL");
  // The local name is the same, but the namespace lacks the final 20. The root is accepted by its
  // namespace and not by its name alone, so this is refused with a cast error.
  EXPECT_THROW(cm::CartaPorte20FromXml(R"(<x:CartaPorte xmlns:x="http://www.sat.gob.mx/CartaPorte"/>)"),
               xml::EIntfCastError);
}

// --- the builder ----------------------------------------------------------------

// A road move inside Mexico: two addressed locations, three goods (customs
// documents, guides, quantities transported, detail), the vehicle, full
// insurance, two trailers, two figures (one with two parts and an address);
// accents, "&" and double blanks in the values.
const std::string kRoad =
    "[CartaPorte]\r\nTranspInternac=No\r\nTotalDistRec=120.5\r\n"
    "[CartaPorte_Ubicaciones_Ubicacion1]\r\nTipoUbicacion=Origen\r\nIDUbicacion=OR000001\r\n"
    "RFCRemitenteDestinatario=EKU9003173C9\r\nNombreRemitenteDestinatario=Escuela Kemper  Urgate & Cía\r\n"
    "FechaHoraSalidaLlegada=2024-05-01T08:00:00\r\n"
    "[CartaPorte_Ubicaciones_Ubicacion1_Domicilio]\r\nCalle=Av. Vallarta\r\nNumeroExterior=10\r\nMunicipio=039\r\n"
    "Estado=JAL\r\nPais=MEX\r\nCodigoPostal=44100\r\n"
    "[CartaPorte_Ubicaciones_Ubicacion2]\r\nTipoUbicacion=Destino\r\nIDUbicacion=DE000002\r\n"
    "RFCRemitenteDestinatario=URE180429TM6\r\nFechaHoraSalidaLlegada=2024-05-01T12:00:00\r\n"
    "DistanciaRecorrida=120.5\r\n"
    "[CartaPorte_Ubicaciones_Ubicacion2_Domicilio]\r\nEstado=JAL\r\nPais=MEX\r\nCodigoPostal=45000\r\n"
    "[CartaPorte_Mercancias]\r\nPesoBrutoTotal=160.000\r\nUnidadPeso=KGM\r\nPesoNetoTotal=150.000\r\n"
    "NumTotalMercancias=3\r\n"
    "[CartaPorte_Mercancias_Mercancia1]\r\nBienesTransp=43211503\r\nDescripcion=Computadora portátil\r\n"
    "Cantidad=10\r\nClaveUnidad=H87\r\nPesoEnKg=100.000\r\nValorMercancia=50000.00\r\nMoneda=MXN\r\n"
    "[CartaPorte_Mercancias_Mercancia1_Pedimento1]\r\nPedimento=21  47  3807  8003832\r\n"
    "[CartaPorte_Mercancias_Mercancia1_Pedimento2]\r\nPedimento=21  47  3807  8003833\r\n"
    "[CartaPorte_Mercancias_Mercancia1_GuiasIdentificacion1]\r\nNumeroGuiaIdentificacion=GUIA000000001\r\n"
    "DescripGuiaIdentificacion=Caja de  cartón & cinta\r\nPesoGuiaIdentificacion=5.500\r\n"
    "[CartaPorte_Mercancias_Mercancia1_CantidadTransporta1]\r\nCantidad=10\r\nIDOrigen=OR000001\r\n"
    "IDDestino=DE000002\r\nCvesTransporte=01\r\n"
    "[CartaPorte_Mercancias_Mercancia1_DetalleMercancia]\r\nUnidadPeso=KGM\r\nPesoBruto=110.000\r\n"
    "PesoNeto=100.000\r\nPesoTara=10.000\r\nNumPiezas=10\r\n"
    "[CartaPorte_Mercancias_Mercancia2]\r\nBienesTransp=43211708\r\nDescripcion=Ratón óptico\r\nCantidad=50\r\n"
    "ClaveUnidad=H87\r\nPesoEnKg=50.000\r\n"
    "[CartaPorte_Mercancias_Mercancia3]\r\nBienesTransp=10101500\r\nDescripcion=Animales vivos\r\nCantidad=1\r\n"
    "ClaveUnidad=KGM\r\nPesoEnKg=10.000\r\nMaterialPeligroso=No\r\n"
    "[CartaPorte_Mercancias_Autotransporte]\r\nPermSCT=TPAF01\r\nNumPermisoSCT=0X2XTXZ0X5X0X3X2X1X0\r\n"
    "[CartaPorte_Mercancias_Autotransporte_IdentificacionVehicular]\r\nConfigVehicular=C3R2\r\nPlacaVM=PLAC892\r\n"
    "AnioModeloVM=2020\r\n"
    "[CartaPorte_Mercancias_Autotransporte_Seguros]\r\nAseguraRespCivil=SW Seguros\r\nPolizaRespCivil=123456789\r\n"
    "AseguraMedAmbiente=Eco Seguros\r\nPolizaMedAmbiente=ME-001\r\nAseguraCarga=Carga Segura\r\n"
    "PolizaCarga=CA-002\r\nPrimaSeguro=1500.00\r\n"
    "[CartaPorte_Mercancias_Autotransporte_Remolques_Remolque1]\r\nSubTipoRem=CTR004\r\nPlaca=VL45K98\r\n"
    "[CartaPorte_Mercancias_Autotransporte_Remolques_Remolque2]\r\nSubTipoRem=CTR002\r\nPlaca=VL45K99\r\n"
    "[CartaPorte_FiguraTransporte_TiposFigura1]\r\nTipoFigura=01\r\nRFCFigura=VAAM130719H60\r\n"
    "NumLicencia=a234567890\r\nNombreFigura=José  Pérez\r\n"
    "[CartaPorte_FiguraTransporte_TiposFigura2]\r\nTipoFigura=02\r\nRFCFigura=EKU9003173C9\r\n"
    "[CartaPorte_FiguraTransporte_TiposFigura2_PartesTransporte1]\r\nParteTransporte=PT01\r\n"
    "[CartaPorte_FiguraTransporte_TiposFigura2_PartesTransporte1_Domicilio]\r\nCalle=Calle Ñandú\r\n"
    "Estado=JAL\r\nPais=MEX\r\nCodigoPostal=44100\r\n"
    "[CartaPorte_FiguraTransporte_TiposFigura2_PartesTransporte2]\r\nParteTransporte=PT05\r\n";

// The same goods leaving for the United States.
std::string International(const std::string& ini) {
  // IniSet replaces keys that are present, such as TranspInternac, and adds those that are not,
  // such as EntradaSalidaMerc. Sections are named in full, so the edit works equally on the
  // complement's sections alone or on a whole CFDI INI with them appended, which is how it is used
  // below.
  return EditIni(ini, {IniSet("CartaPorte", "TranspInternac", "Sí"), IniSet("CartaPorte", "EntradaSalidaMerc", "Salida"),
                       IniSet("CartaPorte", "PaisOrigenDestino", "USA"), IniSet("CartaPorte", "ViaEntradaSalida", "01"),
                       IniSet("CartaPorte_Ubicaciones_Ubicacion2", "RFCRemitenteDestinatario", "XEXX010101000"),
                       IniSet("CartaPorte_Ubicaciones_Ubicacion2", "NumRegIdTrib", "121585958"),
                       IniSet("CartaPorte_Ubicaciones_Ubicacion2", "ResidenciaFiscal", "USA"),
                       IniSet("CartaPorte_Ubicaciones_Ubicacion2_Domicilio", "Estado", "TX"),
                       IniSet("CartaPorte_Ubicaciones_Ubicacion2_Domicilio", "Pais", "USA"),
                       IniSet("CartaPorte_Ubicaciones_Ubicacion2_Domicilio", "CodigoPostal", "75001"),
                       IniSet("CartaPorte_Mercancias_Mercancia1", "FraccionArancelaria", "01011001"),
                       IniSet("CartaPorte_Mercancias_Mercancia1", "UUIDComercioExt",
                              "6F1A2B3C-4D5E-4F60-8A9B-0C1D2E3F4A5B")});
}

// The smallest root the builder can work on. It already has a schemaLocation, so the tests can see
// the complement's pair appended to it. It must be written exactly as the DOM serialises it,
// because one test compares the untouched root with this text byte for byte.
const std::string kComprobante =
    R"(<cfdi:Comprobante xmlns:cfdi="http://www.sat.gob.mx/cfd/3" )"
    R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" )"
    R"(xsi:schemaLocation="http://www.sat.gob.mx/cfd/3 http://www.sat.gob.mx/sitio_internet/cfd/3/cfdv33.xsd" )"
    R"(Version="3.3"><cfdi:Complemento/></cfdi:Comprobante>)";

// Both results of one builder call are kept, since the builder returns the complement as text and
// also changes the root it is given.
struct Built {
  std::string complement;
  std::string comprobante;  // the root after the builder
};

// Runs the builder alone, without the rest of the CFDI. Each call parses a fresh root, so the
// namespace and schema location added by one case cannot leak into the next.
Built Build(const std::string& ini_text) {
  inifiles::TMemIniFile ini;
  ini.SetText(ini_text);
  c33::IXMLComprobante root = c33::GetComprobante33(xml::LoadXMLDocument(kComprobante));
  Built b;
  b.complement = cm::CartaPorte20FromIni(ini, root, "");
  // Read after the builder has run; taken earlier, it would show none of the builder's changes to
  // the root.
  b.comprobante = root->XML();
  return b;
}

// xmllint over the complement alone, against CartaPorte20.xsd.
zzz::test::CommandResult ValidateComplement(const std::string& xml) {
  // The file has a fixed name and is overwritten by each call, so calls must follow one another.
  // With --nonet xmllint fetches nothing from the network, so the schemas have to be found
  // locally.
  const std::string file = Scratch() + "/cartaporte.xml";
  WriteFile(file, xml);
  return RunCommand({"xmllint", "--noout", "--nonet", "--schema", Cfd("CartaPorte/CartaPorte20.xsd"), file}, "",
                    true);
}

TEST(CartaPorte20FromIni, WithoutTranspInternacNothingIsBuiltAndTheDispatcherSaysSo) {
  // Blanks are used instead of removing the key, which also shows that a value made only of blanks
  // counts as missing. TranspInternac decides whether there is a complement at all: the other
  // sections of the road move are still complete here.
  const std::string ini = EditIni(kRoad, {IniSet("CartaPorte", "TranspInternac", "  ")});
  Built b = Build(ini);
  EXPECT_EQ(b.complement, "");
  // The root must come back unchanged as well. A namespace or schema location added before the
  // decision to build nothing would show up here.
  EXPECT_EQ(b.comprobante, kComprobante);
}

TEST(CartaPorte20FromIni, TheRoadMoveIsWholeAndTheRootNamesTheSchema) {
  Built b = Build(kRoad);
  EXPECT_EQ(Count(b.complement, kE), 0) << b.complement;
  // The fragments are cut across the joins between elements, so they check order as well as
  // values. They also cover what differs from the INI: Version comes from the builder, UnidadPeso
  // of the detail section becomes UnidadPesoMerc, and the address given under part 1 is written
  // once, after both parts, as the figure's own.
  for (const char* part :
       {R"(<cartaporte:CartaPorte xmlns:cartaporte="http://www.sat.gob.mx/CartaPorte20" Version="2.0" )"
        R"(TranspInternac="No" TotalDistRec="120.5"><cartaporte:Ubicaciones><cartaporte:Ubicacion )",
        R"(NombreRemitenteDestinatario="Escuela Kemper  Urgate &amp; Cía")",
        R"(<cartaporte:Domicilio Estado="JAL" Pais="MEX" CodigoPostal="45000"/>)",
        R"(<cartaporte:Pedimentos Pedimento="21  47  3807  8003832"/><cartaporte:Pedimentos )",
        R"(<cartaporte:DetalleMercancia UnidadPesoMerc="KGM" PesoBruto="110.000" PesoNeto="100.000" )"
        R"(PesoTara="10.000" NumPiezas="10"/>)",
        R"(PesoEnKg="10.000"/><cartaporte:Autotransporte PermSCT="TPAF01" )",
        R"(<cartaporte:IdentificacionVehicular ConfigVehicular="C3R2" PlacaVM="PLAC892" AnioModeloVM="2020"/>)"
        R"(<cartaporte:Seguros AseguraRespCivil="SW Seguros" )",
        R"(<cartaporte:TiposFigura TipoFigura="02" RFCFigura="EKU9003173C9"><cartaporte:PartesTransporte )"
        R"(ParteTransporte="PT01"/><cartaporte:PartesTransporte ParteTransporte="PT05"/><cartaporte:Domicilio )"
        R"(Calle="Calle Ñandú" Estado="JAL" Pais="MEX" CodigoPostal="44100"/></cartaporte:TiposFigura>)"})
    EXPECT_TRUE(Has(b.complement, part)) << part << "\n" << b.complement;
  // The namespace is declared on the root in addition to the complement's own declaration.
  EXPECT_TRUE(Has(b.comprobante, R"(xmlns:cartaporte="http://www.sat.gob.mx/CartaPorte20")")) << b.comprobante;
  // schemaLocation is a list of namespace and file pairs separated by blanks. The new pair must
  // follow the existing one after a single blank, and the closing quote in the expected text shows
  // that nothing comes after it.
  EXPECT_TRUE(Has(b.comprobante, "cfdv33.xsd http://www.sat.gob.mx/CartaPorte20 "
                                 "http://www.sat.gob.mx/sitio_internet/cfd/CartaPorte/CartaPorte20.xsd\""))
      << b.comprobante;
}

// The goods, many in a large move, are written straight as text: in the
// DOM's own form, so parsed and written again the complement is unchanged.
TEST(CartaPorte20FromIni, TheGoodsAreWrittenInTheDomsOwnForm) {
  // These values hold the five characters that XML has predefined entities for: double quote,
  // apostrophe, ampersand and both angle brackets. Text written without the DOM has to escape them
  // itself, in an attribute of the goods and in one of their child elements.
  const std::string ini =
      EditIni(kRoad, {IniSet("CartaPorte_Mercancias_Mercancia2", "Descripcion", R"(Ratón "óptico" <USB> & 'mini')"),
                      IniSet("CartaPorte_Mercancias_Mercancia1_Pedimento1", "Pedimento", "21 >47< 3807")});
  const Built b = Build(ini);
  EXPECT_TRUE(Has(b.complement, R"(Descripcion="Ratón &quot;óptico&quot; &lt;USB&gt; &amp; &apos;mini&apos;")"))
      << b.complement;
  EXPECT_TRUE(Has(b.complement, R"(<cartaporte:Pedimentos Pedimento="21 &gt;47&lt; 3807"/>)")) << b.complement;
  // The round trip compares the whole complement, not just the two edited values. An unescaped
  // apostrophe, for instance, would still parse, but it would fail here if the DOM writes it back
  // as an entity.
  EXPECT_EQ(xml::LoadXMLDocument(b.complement)->DocumentElement()->XML(), b.complement);
}

TEST(CartaPorte20FromIni, EdgeCasesAreMarkedWhereTheSchemaWouldRefuseThem) {
  // Cases that expect no marks are also checked with xmllint against the schema, so this test
  // needs both the schema files and the program.
  ZZZ_REQUIRE_SAT();
  ZZZ_REQUIRE_PROGRAM("xmllint");
  // Locations are read by number until one is missing: with 1, 2 and 4 present, 4 is never
  // reached. With only location 1, a second is still written with its three required attributes
  // marked, giving three marks.
  const std::string ubicacion = "CartaPorte_Ubicaciones_Ubicacion";
  // A third trailer is not dropped silently. Its plate stays readable, and only SubTipoRem is
  // replaced by the mark, which gives one mark and keeps the document from passing as complete.
  const std::string remolque = "CartaPorte_Mercancias_Autotransporte_Remolques_Remolque";
  // The INI gives an address to each part, but the figure has room for one. Equal addresses merge
  // unmarked, and an address on one part alone is used as it is. When they differ, only the
  // differing values are marked: JAL against NLE and 44100 against 64000 give two marks, while MEX
  // is kept.
  const std::string parte = "CartaPorte_FiguraTransporte_TiposFigura2_PartesTransporte";
  // The number of marks is exact, and absent lists text that must not appear. PermSCT acts as a
  // switch: without it the whole Autotransporte is left out unmarked, even with vehicle and
  // trailers complete. In the cleaning case the TAB and the control character vanish, joining
  // "Ratón" and "óptico", and the bar becomes "/", since bars separate the values of the original
  // string.
  struct Case {
    const char* name;
    std::string ini;
    std::vector<std::string> contains;
    int marks;
    std::vector<std::string> absent = {};
  } const cases[] = {
      {"locations 1, 2 and 4: the walk ends at the gap",
       kRoad + "[" + ubicacion + "4]\r\nTipoUbicacion=Destino\r\nRFCRemitenteDestinatario=URE180429TM6\r\n"
                                 "FechaHoraSalidaLlegada=2024-05-02T12:00:00\r\n",
       {}, 0, {"2024-05-02T12:00:00"}},
      {"blanks only are no value; blanks around one go",
       EditIni(kRoad, {IniSet("CartaPorte", "EntradaSalidaMerc", " \t "), IniSet("CartaPorte", "TotalDistRec", "  99.5  ")}),
       {R"(TranspInternac="No" TotalDistRec="99.5">)"}, 0, {"EntradaSalidaMerc"}},
      {"a total of goods that is no whole number is marked",
       EditIni(kRoad, {IniSet("CartaPorte_Mercancias", "NumTotalMercancias", "abc")}),
       {"NumTotalMercancias=\"" + std::string(kE) + "\""}, 1},
      {"a missing total of goods is marked", EditIni(kRoad, {IniRemove("CartaPorte_Mercancias", "NumTotalMercancias")}),
       {"NumTotalMercancias=\"" + std::string(kE) + "\""}, 1},
      {"a whole number written with a leading zero is written plainly",
       EditIni(kRoad, {IniSet("CartaPorte_Mercancias", "NumTotalMercancias", "03")}), {"NumTotalMercancias=\"3\""}, 0},
      {"a third trailer is past the schema's two: kept and marked",
       kRoad + "[" + remolque + "3]\r\nSubTipoRem=CTR001\r\nPlaca=VL45K90\r\n",
       {"<cartaporte:Remolque SubTipoRem=\"" + std::string(kE) + "\" Placa=\"VL45K90\"/>"}, 1},
      {"without PermSCT no motor transport, its sections complete or not",
       EditIni(kRoad, {IniRemove("CartaPorte_Mercancias_Autotransporte", "PermSCT")}), {}, 0,
       {"Autotransporte", "PLAC892", "Remolque"}},
      {"without the vehicle section its required values are marked",
       EditIni(kRoad, {IniRemove("CartaPorte_Mercancias_Autotransporte_IdentificacionVehicular")}),
       {"<cartaporte:IdentificacionVehicular ConfigVehicular=\"" + std::string(kE) + "\" PlacaVM=\"" + kE +
        "\" AnioModeloVM=\"" + kE + "\"/>"},
       3},
      {"a model year that is no whole number is marked",
       EditIni(kRoad, {IniSet("CartaPorte_Mercancias_Autotransporte_IdentificacionVehicular", "AnioModeloVM", "2019a")}),
       {"AnioModeloVM=\"" + std::string(kE) + "\""}, 1},
      {"a location without address section gets no Domicilio",
       EditIni(kRoad, {IniRemove(ubicacion + "2_Domicilio")}),
       {R"(DistanciaRecorrida="120.5"/></cartaporte:Ubicaciones>)"}, 0},
      {"a partial address: street optional, the rest marked",
       EditIni(kRoad, {IniRemove(ubicacion + "2_Domicilio"), IniSet(ubicacion + "2_Domicilio", "Municipio", "039")}),
       {"<cartaporte:Domicilio Municipio=\"039\" Estado=\"" + std::string(kE) + "\" Pais=\"" + kE +
        "\" CodigoPostal=\"" + kE + "\"/>"},
       3},
      {"one location: the second the schema requires is marked", EditIni(kRoad, {IniRemove(ubicacion + "2")}),
       {"<cartaporte:Ubicacion TipoUbicacion=\"" + std::string(kE) + "\" RFCRemitenteDestinatario=\"" + kE +
        "\" FechaHoraSalidaLlegada=\"" + kE + "\"/>"},
       3},
      {"no goods: the one the schema requires is marked",
       EditIni(kRoad, {IniRemove("CartaPorte_Mercancias_Mercancia1", "PesoEnKg")}),
       {"<cartaporte:Mercancia BienesTransp=\"43211503\""}, 1},
      {"two parts with the same address: one address, unmarked",
       kRoad + "[" + parte + "2_Domicilio]\r\nCalle=Calle Ñandú\r\nEstado=JAL\r\nPais=MEX\r\nCodigoPostal=44100\r\n",
       {R"(ParteTransporte="PT05"/><cartaporte:Domicilio Calle="Calle Ñandú" Estado="JAL")"}, 0},
      {"two parts with different addresses: the differing values are marked",
       kRoad + "[" + parte + "2_Domicilio]\r\nCalle=Calle Ñandú\r\nEstado=NLE\r\nPais=MEX\r\nCodigoPostal=64000\r\n",
       {"<cartaporte:Domicilio Calle=\"Calle Ñandú\" Estado=\"" + std::string(kE) + "\" Pais=\"MEX\" CodigoPostal=\"" +
        kE + "\"/>"},
       2},
      {"an address only on the second part is the figure's",
       EditIni(kRoad, {IniRemove(parte + "1_Domicilio")}) + "[" + parte +
           "2_Domicilio]\r\nEstado=NLE\r\nPais=MEX\r\nCodigoPostal=64000\r\n",
       {R"(ParteTransporte="PT05"/><cartaporte:Domicilio Estado="NLE" Pais="MEX" CodigoPostal="64000"/>)"}, 0},
      {"a TAB, a control character and a bar inside a value are cleaned",
       EditIni(kRoad, {IniSet("CartaPorte_Mercancias_Mercancia2", "Descripcion", "Ratón\tóptico\x01 con|cable")}),
       {R"(Descripcion="Ratónóptico con/cable")"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Built b = Build(c.ini);
    for (const std::string& part : c.contains) EXPECT_TRUE(Has(b.complement, part)) << part << "\n" << b.complement;
    for (const std::string& part : c.absent) EXPECT_FALSE(Has(b.complement, part)) << part << "\n" << b.complement;
    // Equality catches marks in both directions: a missing one, and an extra one on an optional
    // value that should simply have been omitted.
    EXPECT_EQ(Count(b.complement, kE), c.marks) << b.complement;
    // No mark has to mean that the schema accepts the complement, so a case expecting zero cannot
    // hide a value the builder failed to notice. Marked complements are not validated; for them
    // the count is the check.
    if (c.marks == 0) {
      auto valid = ValidateComplement(b.complement);
      EXPECT_EQ(valid.status, 0) << valid.out << "\n" << b.complement;
    }
  }
}

// --- whole documents ----------------------------------------------------------

// The schemas of a CFDI 3.3 with its Carta Porte 2.0.
zzz::test::CommandResult Validate(const std::string& xml) {
  // xmllint takes a single schema, while the document mixes two namespaces. This small wrapper
  // imports both, so the CFDI and the complement inside it are checked in one run.
  const std::string schema = Scratch() + "/cfdi33_cartaporte.xsd";
  WriteFile(schema, "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:import namespace=\""
                    "http://www.sat.gob.mx/cfd/3\" schemaLocation=\"" +
                        Cfd("3/cfdv33.xsd") + "\"/><xs:import namespace=\"http://www.sat.gob.mx/CartaPorte20\" "
                                              "schemaLocation=\"" +
                        Cfd("CartaPorte/CartaPorte20.xsd") + "\"/></xs:schema>");
  const std::string file = Scratch() + "/cfdi_cartaporte.xml";
  WriteFile(file, xml);
  return RunCommand({"xmllint", "--noout", "--nonet", "--schema", schema, file}, "", true);
}

TEST(CartaPorte20Cfdi, RoadAndInternationalMovesValidateAndAreSealedWithTheOfficialString) {
  ZZZ_REQUIRE_CFDI33_REFERENCES();
  const Csd33 csd = TestCsd();
  const std::string base = zzz::test::IncomeIni33();
  // The expected pieces of the original string differ from the XML in their blanks: the transform
  // collapses runs of them. "21  47  3807  8003832" stays doubled in the attribute but reads "21
  // 47 3807 8003832" here, and "José  Pérez" becomes "José Pérez". The ampersand appears plain,
  // since the string is text and not XML.
  struct Case {
    const char* name;
    std::string ini;
    std::vector<std::string> cadena_parts;
  } const cases[] = {
      {"road move", base + kRoad,
       {"|2.0|No|120.5|Origen|OR000001|EKU9003173C9|Escuela Kemper Urgate & Cía|2024-05-01T08:00:00|Av. Vallarta|10|"
        "039|JAL|MEX|44100|Destino|DE000002|URE180429TM6|2024-05-01T12:00:00|120.5|JAL|MEX|45000|160.000|KGM|150.000|3|",
        "|21 47 3807 8003832|21 47 3807 8003833|GUIA000000001|Caja de cartón & cinta|5.500|10|OR000001|DE000002|01|"
        "KGM|110.000|100.000|10.000|10|",
        "|TPAF01|0X2XTXZ0X5X0X3X2X1X0|C3R2|PLAC892|2020|SW Seguros|123456789|Eco Seguros|ME-001|Carga Segura|CA-002|"
        "1500.00|CTR004|VL45K98|CTR002|VL45K99|01|VAAM130719H60|a234567890|José Pérez|02|EKU9003173C9|PT01|PT05|"
        "Calle Ñandú|JAL|MEX|44100||"}},
      {"international move", International(base + kRoad),
       {"|2.0|Sí|Salida|USA|01|120.5|", "|XEXX010101000|121585958|USA|2024-05-01T12:00:00|120.5|TX|USA|75001|",
        "|50000.00|MXN|01011001|6F1A2B3C-4D5E-4F60-8A9B-0C1D2E3F4A5B|"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string xml = cfdi::standard::Ini2Xml33(c.ini, 2);
    // The complement is built from the same INI text as the CFDI and goes into the finished XML.
    // This must come before the original string is formed, as the string includes the complement's
    // values.
    xml = cm::InsertComplementsIntoXml(xml, c.ini);
    // The certificate number is part of the original string, so it has to be in place before the
    // string is computed. Filled in later, the XML would no longer match its seal.
    xml = ReplaceAll(xml, "**¡NoCertificado!**", csd.no_certificado);
    const std::string ours = cfdi::sellado::CadenaOriginalCFDI33(c33::GetComprobante33(xml::LoadXMLDocument(xml)));
    const std::string cadena = XsltCadena(xml);
    // The seal is made over our own string, not the reference one. The checks below then tie the
    // two together: the strings must be equal, and openssl verifies this seal against the
    // reference string.
    const std::string sello = cfdi::sellado::GeneraSello(csd.certificado, csd.llave_xml_base64, ours, "SHA-256", false);
    // The seal and the certificate are not part of the original string, so filling them in last
    // leaves the signed text unchanged.
    xml = ReplaceAll(ReplaceAll(xml, "**¡Sello!**", sello), "**¡Certificado!**", csd.certificado);

    // The search covers the whole document, so a mark in the base CFDI fails the test as well as
    // one in the complement.
    EXPECT_FALSE(Has(xml, std::string(kvx::kErrorMark))) << xml;
    EXPECT_TRUE(Has(xml, "http://www.sat.gob.mx/CartaPorte20 "
                         "http://www.sat.gob.mx/sitio_internet/cfd/CartaPorte/CartaPorte20.xsd"));
    EXPECT_EQ(ours, cadena);
    for (const std::string& part : c.cadena_parts) EXPECT_TRUE(Has(cadena, part)) << part << "\n" << cadena;
    // The assembled text has no XML declaration of its own; one is put in front here, naming the
    // encoding of the accented values.
    auto valid = Validate("<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + xml);
    EXPECT_EQ(valid.status, 0) << valid.out << "\n" << xml;
    EXPECT_TRUE(OpensslVerify(cadena, sello, csd.certificado)) << sello;
  }
}

TEST(CartaPorte20Cfdi, StampedThroughTheEmissionAndAMarkedOneIsNeverSealed) {
  ZZZ_REQUIRE_CFDI33_REFERENCES();
  const Csd33 csd = TestCsd();
  cfdi::TSolicitudCrearCfdi request;
  // Only the base document is edited, to set its folio, and the complement's sections are appended
  // afterwards. The emission receives nothing but INI text and credentials, and has to insert the
  // complement itself.
  request.IniText = EditIni(zzz::test::IncomeIni33(), {IniSet("Comprobante", "Folio", "7001")}) + kRoad;
  request.Pac = "MvxTest";
  request.User = "usuario";
  request.Password = "secreto";
  request.CertificadoPublico = csd.certificado;
  request.CertificadoPublicoNumero = csd.no_certificado;
  request.LlavePrivadaXml = csd.llave_xml_base64;
  cfdi::TPACRespuestaTimbrado answer;
  // The request is both input and output: the final XML and its original string are read from it
  // afterwards, while the answer holds the result code and message.
  cfdi::emision::CreateCfdi33(request, 2, answer);
  EXPECT_EQ(answer.Codigo, "OK") << answer.Mensaje;
  const std::string& xml = request.CfdiXml;
  EXPECT_TRUE(Has(xml, "<cartaporte:CartaPorte ")) << xml;
  // The string kept by the emission is compared with the transform of the XML it returned, so a
  // change to any sealed value after signing would show as a difference.
  EXPECT_EQ(request.CadenaOriginal(), XsltCadena(xml));
  // The seal is looked for only within the root's start tag, up to the first ">", which keeps
  // attributes of nested elements out of the search.
  const std::string sello = kvx::XmlAttrValue("Sello", kvx::XmlTextBetween("<cfdi:Comprobante", ">", xml));
  EXPECT_TRUE(OpensslVerify(request.CadenaOriginal(), sello, csd.certificado));
  auto valid = Validate("<?xml version=\"1.0\" encoding=\"UTF-8\"?>" + xml);
  EXPECT_EQ(valid.status, 0) << valid.out;

  // A required value missing: the mark reaches the string and the seal is refused.
  const std::string ini = EditIni(zzz::test::IncomeIni33() + kRoad,
                                  {IniRemove("CartaPorte_Mercancias_Autotransporte_Seguros", "PolizaRespCivil")});
  // The document is assembled step by step here, as in the test above, so that the marked original
  // string can be inspected before sealing is tried.
  std::string marked = cm::InsertComplementsIntoXml(cfdi::standard::Ini2Xml33(ini, 2), ini);
  marked = ReplaceAll(marked, "**¡NoCertificado!**", csd.no_certificado);
  const std::string cadena = cfdi::sellado::CadenaOriginalCFDI33(c33::GetComprobante33(xml::LoadXMLDocument(marked)));
  // The insurer is followed directly by the mark in the place of its policy number. The mark is an
  // ordinary attribute value, so it passes into the string like any other, and that is where the
  // sealing step can find it.
  EXPECT_TRUE(Has(cadena, "|SW Seguros|**¡ERROR!**|")) << cadena;
  // The refusal is a returned text, not an exception: the error message followed by the whole
  // string stands where the seal would be. A caller has to look at the result before writing it
  // into Sello.
  EXPECT_EQ(cfdi::sellado::GeneraSello(csd.certificado, csd.llave_xml_base64, cadena, "SHA-256", false),
            "Error: Al formar la cadena original " + cadena);
}

}  // namespace
