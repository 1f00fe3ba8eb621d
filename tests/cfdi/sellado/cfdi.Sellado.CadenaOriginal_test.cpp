// Original strings of CFDI 3.3, CFDI 3.2/3.0, CFD 2.2/2.0 and the stamp,
// each compared byte for byte with what xsltproc gives with the tax
// authority's own transform on the same document text.
#include <gtest/gtest.h>

#include <string>

#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalCFDI22.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalCFDI32.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalCFDI33.h"
#include "cfdi/sellado/cfdi.Sellado.CadenaOriginalTFD.h"
#include "cfdi/bindings/cfdi.Standard.cfdv22_32_DataBinding.h"
#include "cfdi/bindings/cfdi.Standard.cfdv33_DataBinding.h"
#include "support/TestEnv.h"

namespace {

namespace c33 = cfdi::Standard::cfdv33_DataBinding;
namespace c22 = cfdi::Standard::cfdv22_32_DataBinding;
using cfdi::sellado::CadenaOriginalCFD22;
using cfdi::sellado::CadenaOriginalCFDI32;
using cfdi::sellado::CadenaOriginalCFDI33;
using cfdi::sellado::CadenaTfd10;
using cfdi::sellado::CadenaTfd11;

// Each path starts with a slash and is relative to the folder SatDir() returns; Xslt() joins the
// two without a separator. The test picks the constant that belongs to the version of the
// document, because each transform describes one version or one stamp format.
const std::string kXslt33 = "/sitio_internet/cfd/3/cadenaoriginal_3_3/cadenaoriginal_3_3.xslt";
const std::string kXslt32 = "/sitio_internet/cfd/3/cadenaoriginal_3_2/cadenaoriginal_3_2.xslt";
const std::string kXslt30 = "/sitio_internet/cfd/3/cadenaoriginal_3_0/cadenaoriginal_3_0.xslt";
// The 2.2 transform sits in the same folder as the 2.0 one, so only the file name tells the two
// apart.
const std::string kXslt22 = "/sitio_internet/cfd/2/cadenaoriginal_2_0/cadenaoriginal_2_2.xslt";
const std::string kXslt20 = "/sitio_internet/cfd/2/cadenaoriginal_2_0/cadenaoriginal_2_0.xslt";
// The two stamp transforms live in different folders, so one path cannot be derived from the other
// by changing the version number.
const std::string kXsltTfd10 = "/sitio_internet/timbrefiscaldigital/cadenaoriginal_TFD_1_0.xslt";
const std::string kXsltTfd11 = "/sitio_internet/cfd/TimbreFiscalDigital/cadenaoriginal_TFD_1_1.xslt";

// What the tax authority's transform gives for `xml`.
std::string Xslt(const std::string& xslt, const std::string& xml) {
  // The dash makes xsltproc read the document from standard input, which RunCommand feeds with
  // xml. No temporary file is written, and the transform sees the very text that the code under
  // test parses.
  auto r = zzz::test::RunCommand({"xsltproc", zzz::test::SatDir() + xslt, "-"}, xml);
  // EXPECT is used because gtest's fatal ASSERT macros only compile in functions returning void.
  // After a failure the function still goes on and returns what it has.
  EXPECT_EQ(r.status, 0) << r.out;
  // Searching backwards from position 0 can only match at the start, so this is a prefix test. It
  // makes empty or unexpected output a failure of its own, instead of letting it pass when the
  // other side happens to be just as empty.
  EXPECT_EQ(r.out.rfind("||", 0), 0u) << "xsltproc gave no original string: " << r.out;
  return r.out;
}

// Every test that calls Xslt() starts with this. The tests without it compare with strings written
// out in the code and need neither the transforms nor the program. Being a macro, it expands in
// the body of the test itself.
#define REQUIRE_XSLTPROC() \
  ZZZ_REQUIRE_SAT();       \
  ZZZ_REQUIRE_PROGRAM("xsltproc")

// --- CFDI 3.3 ----------------------------------------------------------------

const std::string kRoot33 =
    R"(<?xml version="1.0" encoding="UTF-8"?><cfdi:Comprobante xmlns:cfdi="http://www.sat.gob.mx/cfd/3" )"
    R"(xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" xmlns:iedu="http://www.sat.gob.mx/iedu" )"
    R"(xmlns:ventavehiculos="http://www.sat.gob.mx/ventavehiculos" xmlns:terceros="http://www.sat.gob.mx/terceros" )"
    R"(xmlns:implocal="http://www.sat.gob.mx/implocal" xmlns:aieps="http://www.sat.gob.mx/acreditamiento" )"
    R"(xmlns:tfd="http://www.sat.gob.mx/TimbreFiscalDigital" )";

// Continues the start tag that kRoot33 leaves open and closes it, so children can follow directly.
// A case that needs other root attributes begins with kRoot33 instead and has to write its own
// closing bracket.
const std::string kHead33 = kRoot33 +
    R"(Version="3.3" Serie="A" Folio="15" Fecha="2021-03-04T10:11:12" Sello="abc" FormaPago="01" )"
    R"(NoCertificado="30001000000400002434" Certificado="MII" SubTotal="300.00" Moneda="MXN" Total="348.00" )"
    R"(TipoDeComprobante="I" MetodoPago="PUE" LugarExpedicion="01000">)";

// Kept apart from the head because the case with related documents must put them between the
// root's start tag and the issuer.
const std::string kEmisorReceptor =
    R"(<cfdi:Emisor Rfc="EKU9003173C9" Nombre="ESCUELA KEMPER URGATE" RegimenFiscal="601"/>)"
    R"(<cfdi:Receptor Rfc="XAXX010101000" Nombre="PUBLICO EN GENERAL" UsoCFDI="G03"/>)";

// Builds one concept from six fixed attributes plus what the caller adds. attrs is glued to the
// closing quote of Importe, so a non-empty value must begin with a blank or the XML is malformed.
// The added attributes always stand last in the text, whatever place their fields take in the
// original string.
std::string Concepto33(const std::string& attrs, const std::string& inner) {
  // With no inner content the element closes itself; otherwise the content is wrapped in a start
  // and an end tag. The parentheses are needed, since + binds tighter than the conditional
  // operator. Both arguments empty give a tag ending in Importe="100.00"/>.
  return R"(<cfdi:Concepto ClaveProdServ="01010101" Cantidad="1" ClaveUnidad="H87" Descripcion="Cosa" )"
         R"(ValorUnitario="100.00" Importe="100.00")" + attrs + (inner.empty() ? "/>" : ">" + inner + "</cfdi:Concepto>");
}

// Transfers come before retentions here, the reverse of the document's own tax block. The exempt
// transfer has neither rate nor amount, so it covers absent optional fields in the middle of a
// list. The amounts follow from the base: 100.00 times 0.106667 is 10.6667, written as 10.67.
const std::string kImpuestosConcepto =
    R"(<cfdi:Impuestos><cfdi:Traslados>)"
    R"(<cfdi:Traslado Base="100.00" Impuesto="002" TipoFactor="Tasa" TasaOCuota="0.160000" Importe="16.00"/>)"
    R"(<cfdi:Traslado Base="100.00" Impuesto="003" TipoFactor="Exento"/>)"
    R"(</cfdi:Traslados><cfdi:Retenciones>)"
    R"(<cfdi:Retencion Base="100.00" Impuesto="001" TipoFactor="Tasa" TasaOCuota="0.100000" Importe="10.00"/>)"
    R"(<cfdi:Retencion Base="100.00" Impuesto="002" TipoFactor="Tasa" TasaOCuota="0.106667" Importe="10.67"/>)"
    R"(</cfdi:Retenciones></cfdi:Impuestos>)";

// The document's tax block, with retentions before transfers. Its withheld total is the sum of its
// lines, 10.00 + 10.67 = 20.67. Unlike the lines within a concept, these carry no Base.
const std::string kImpuestos33 =
    R"(<cfdi:Impuestos TotalImpuestosRetenidos="20.67" TotalImpuestosTrasladados="16.00"><cfdi:Retenciones>)"
    R"(<cfdi:Retencion Impuesto="001" Importe="10.00"/><cfdi:Retencion Impuesto="002" Importe="10.67"/>)"
    R"(</cfdi:Retenciones><cfdi:Traslados>)"
    R"(<cfdi:Traslado Impuesto="002" TipoFactor="Tasa" TasaOCuota="0.160000" Importe="16.00"/>)"
    R"(</cfdi:Traslados></cfdi:Impuestos>)";

// Closes the root element opened by kRoot33, so it must end each document that starts from kRoot33
// or kHead33.
const std::string kTail33 = "</cfdi:Comprobante>";

// The rest argument replaces the default tax block, it does not add to it. Passing an empty string
// gives a document without taxes, and a case that wants both taxes and a complement has to put
// kImpuestos33 at the front of its own text.
std::string Doc33(const std::string& conceptos, const std::string& rest = kImpuestos33,
                  const std::string& before = "") {
  // The pieces are joined as they are, without escaping or checking. Whatever a case passes must
  // therefore be well-formed in itself, with entities such as &amp; already written out.
  return kHead33 + before + kEmisorReceptor + "<cfdi:Conceptos>" + conceptos + "</cfdi:Conceptos>" + rest + kTail33;
}

// One document and the label that SCOPED_TRACE prints when its comparison fails. The twin is read
// only by the CFDI 3.3 test; the loops for the other versions run the transform on xml itself, so
// setting a twin there has no effect.
struct Case {
  const char* name;
  // Parsed by the code under test and, when there is no twin, also handed as it stands to
  // xsltproc. Both sides thus start from the same bytes, including character references and raw
  // line breaks.
  std::string xml;
  // The document the transform is run on instead, when it cannot read `xml`
  // itself (nesting deeper than xsltproc reads): one that must give the same
  // string.
  std::string twin = "";
};

// `inner` within `depth` elements `<x:n>` nested one in another, as a
// received document can nest an element the tax authority's transforms do
// not know (whose string is the text within it).
std::string Nested(int depth, const std::string& inner) {
  std::string out;
  // Each level costs 11 bytes, 5 for the opening tag and 6 for the closing one, and 60 more leave
  // room for the namespace declaration on the outermost tag. At depth 200,000 this is about 2.2
  // million bytes reserved in one go. The cast makes the multiplication run in size_t rather than
  // int.
  out.reserve(static_cast<size_t>(depth) * 11 + inner.size() + 60);
  // Only the outermost element declares the namespace; the inner ones inherit the prefix from it.
  out += R"(<x:n xmlns:x="urn:desconocido">)";
  // Counting starts at 1 because the outermost tag is already open. Depth 1 therefore adds nothing
  // here, which is the form the twins use.
  for (int i = 1; i < depth; ++i) out += "<x:n>";
  out += inner;
  // Counts from 0, since the outermost element has to be closed as well. The tags only balance for
  // a depth of 1 or more: depth 0 would open one element and close none.
  for (int i = 0; i < depth; ++i) out += "</x:n>";
  return out;
}

// These strings are built at start-up, in order of definition, so the constants and helpers a case
// uses must stand above the array. EmissionPlaceholderPassesUnchanged takes the entry at index 1,
// so a case inserted ahead of that one changes what it tests. The two deep cases have twins at
// depth 1: the string of an unknown element is the text within it, so the depth makes no
// difference to the expected result.
const Case kCases33[] = {
    {"several concepts with transferred and withheld taxes",
     Doc33(Concepto33("", kImpuestosConcepto) + Concepto33(R"( NoIdentificacion="X1" Unidad="Pieza" Descuento="1.00")",
                                                        kImpuestosConcepto))},
    {"related documents, empty optional and absent optional",
     kRoot33 + R"(Version="3.3" Serie="" Fecha="2021-03-04T10:11:12" NoCertificado="**¡NoCertificado!**" )"
               R"(SubTotal="1" Moneda="MXN" Total="1" TipoDeComprobante="E" LugarExpedicion="01000">)"
               R"(<cfdi:CfdiRelacionados TipoRelacion="01">)"
               R"(<cfdi:CfdiRelacionado UUID="6F3E5B7C-0000-4000-8000-000000000001"/>)"
               R"(<cfdi:CfdiRelacionado UUID="6F3E5B7C-0000-4000-8000-000000000002"/></cfdi:CfdiRelacionados>)" +
         kEmisorReceptor + "<cfdi:Conceptos>" + Concepto33("", "") + "</cfdi:Conceptos>" + kTail33},
    {"customs entries, property account and parts",
     Doc33(Concepto33("", R"(<cfdi:InformacionAduanera NumeroPedimento="15  48  3009  0001234"/>)"
                          R"(<cfdi:InformacionAduanera NumeroPedimento="15  48  3009  0001235"/>)"
                          R"(<cfdi:CuentaPredial Numero="123"/>)"
                          R"(<cfdi:Parte ClaveProdServ="01010101" Cantidad="2" Descripcion="Tornillo"/>)"
                          R"(<cfdi:Parte ClaveProdServ="01010102" NoIdentificacion="T2" Cantidad="3" Unidad="Pza" )"
                          R"(Descripcion="Tuerca" ValorUnitario="1.5" Importe="4.5">)"
                          R"(<cfdi:InformacionAduanera NumeroPedimento="15  48  3009  0001236"/>)"
                          R"(<cfdi:InformacionAduanera NumeroPedimento="15  48  3009  0001237"></cfdi:InformacionAduanera>)"
                          R"(</cfdi:Parte>)") +
           Concepto33("", R"(<cfdi:CuentaPredial/>)"))},
    {"accents, the five escaped characters and doubly escaped text",
     Doc33(Concepto33(R"( Unidad="Niño &amp; Cía &lt;S.A.&gt; &quot;x&quot; &apos;y&apos; ÁÉÍÓÚ ñ")",
                      "") +
           Concepto33(R"( NoIdentificacion="&amp;amp; &amp;lt; &amp;#xA; &amp;quot;")", ""))},
    {"numeric character references",
     Doc33(Concepto33(R"( Unidad="caf&#233; caf&#xE9; &#124; &#x7C;" NoIdentificacion="a&#10;b&#x9;c&#13;d&#xA;e&#xa;f&#xD;g")",
                      ""))},
    {"line breaks and runs of blanks inside values",
     Doc33(Concepto33(" Unidad=\"  dos   blancos\t\ttabs \n linea \r\n fin  \" NoIdentificacion=\"   \"", ""))},
    {"bars inside values stay as written",
     Doc33(Concepto33(R"( Unidad="A | B" NoIdentificacion="|x| ")", ""))},
    {"required attributes absent give empty fields; an empty total gives one too",
     kRoot33 + R"(Version="3.3" Fecha="2021-03-04T10:11:12" SubTotal="1" Total="1" TipoDeComprobante="I">)" +
         R"(<cfdi:Emisor Rfc="EKU9003173C9"/><cfdi:Receptor/><cfdi:Conceptos>)" +
         R"(<cfdi:Concepto Importe="1"/></cfdi:Conceptos>)" +
         R"(<cfdi:Impuestos TotalImpuestosRetenidos="" TotalImpuestosTrasladados="  "/>)" + kTail33},
    {"no taxes at all", Doc33(Concepto33("", ""), "")},
    {"concept complements: education, vehicles, third parties, local taxes, IEPS",
     Doc33(Concepto33("", R"(<cfdi:ComplementoConcepto>)"
                          R"(<ventavehiculos:VentaVehiculos version="1.1" ClaveVehicular="CV1" Niv="NIV1">)"
                          R"(<ventavehiculos:InformacionAduanera numero="P1" fecha="2020-01-01" aduana="A1"/>)"
                          R"(<ventavehiculos:InformacionAduanera numero="P2" fecha="2020-01-02"/>)"
                          R"(<ventavehiculos:Parte cantidad="1" descripcion="rueda">)"
                          R"(<ventavehiculos:InformacionAduanera numero="P3" fecha="2020-01-03"/></ventavehiculos:Parte>)"
                          R"(</ventavehiculos:VentaVehiculos>)"
                          R"(<iedu:instEducativas version="1.0" nombreAlumno="Ana  Pérez" CURP="CURP1" )"
                          R"(nivelEducativo="Primaria" autRVOE="R1"/>)"
                          R"(<ventavehiculos:VentaVehiculos version="1.0" ClaveVehicular="CV2" Niv="NO"/>)"
                          R"(<implocal:ImpuestosLocales version="1.0" TotaldeRetenciones="2" TotaldeTraslados="3">)"
                          R"(<implocal:RetencionesLocales ImpLocRetenido="R1" TasadeRetencion="1" Importe="1"/>)"
                          R"(<implocal:RetencionesLocales ImpLocRetenido="R2" TasadeRetencion="1" Importe="1"/>)"
                          R"(<implocal:TrasladosLocales ImpLocTrasladado="T1" TasadeTraslado="1" Importe="1"/>)"
                          R"(<implocal:TrasladosLocales ImpLocTrasladado="T2" TasadeTraslado="2" Importe="2"/>)"
                          R"(</implocal:ImpuestosLocales>)"
                          R"(<aieps:acreditamientoIEPS Version="1.0" TAR="TAR1"/>)"
                          R"(</cfdi:ComplementoConcepto>)") +
           Concepto33("", R"(<cfdi:ComplementoConcepto>)"
                          R"(<terceros:PorCuentadeTerceros version="1.1" rfc="AAA010101AAA" nombre="Uno">)"
                          R"(<terceros:InformacionFiscalTercero calle="C1" municipio="M" estado="E" pais="MX" codigoPostal="01000"/>)"
                          R"(<terceros:InformacionAduanera numero="N1" fecha="2020-02-01" aduana="AD"/>)"
                          R"(<terceros:Parte cantidad="1" descripcion="d" unidad="u">)"
                          R"(<terceros:InformacionAduanera numero="N2" fecha="2020-02-02"/></terceros:Parte>)"
                          R"(<terceros:Impuestos><terceros:Retenciones>)"
                          R"(<terceros:Retencion impuesto="ISR" importe="1"/><terceros:Retencion impuesto="IVA" importe="2"/>)"
                          R"(</terceros:Retenciones><terceros:Traslados><terceros:Traslado impuesto="IVA" tasa="16" importe="3"/>)"
                          R"(</terceros:Traslados></terceros:Impuestos></terceros:PorCuentadeTerceros>)"
                          R"(<terceros:PorCuentadeTerceros version="1.1" rfc="BBB010101BBB">)"
                          R"(<terceros:InformacionFiscalTercero calle="C2" noExterior="5" municipio="M" estado="E" pais="MX" codigoPostal="02000"/>)"
                          R"(<terceros:CuentaPredial numero="CP9"/>)"
                          R"(<terceros:Impuestos><terceros:Retenciones>)"
                          R"(<terceros:Retencion impuesto="ISR" importe="4"/><terceros:Retencion impuesto="IVA" importe="5"/>)"
                          R"(</terceros:Retenciones></terceros:Impuestos></terceros:PorCuentadeTerceros>)"
                          R"(</cfdi:ComplementoConcepto>)"))},
    {"local taxes and the stamp in the complement",
     Doc33(Concepto33("", ""), kImpuestos33 +
                                   R"(<cfdi:Complemento><implocal:ImpuestosLocales version="1.0" TotaldeRetenciones="0.00" )"
                                   R"(TotaldeTraslados="1.00"><implocal:TrasladosLocales ImpLocTrasladado="ISH" )"
                                   R"(TasadeTraslado="1.00" Importe="1.00"/></implocal:ImpuestosLocales>)"
                                   R"(<tfd:TimbreFiscalDigital Version="1.1" UUID="U" FechaTimbrado="F" RfcProvCertif="R" )"
                                   R"(SelloCFD="S" NoCertificadoSAT="N" SelloSAT="X"/></cfdi:Complemento>)")},
    {"fields written in another order than the transform's; taxes under a second prefix of the namespace and "
     "under the usual prefix bound elsewhere",
     Doc33(R"(<cfdi:Concepto Descuento="1.00" Importe="5.00" ValorUnitario="5.00" Descripcion="Al  revés" )"
           R"(Unidad="Pza" ClaveUnidad="H87" Cantidad="1" NoIdentificacion="R1" ClaveProdServ="01010101">)"
           R"(<cfdi:Impuestos><c3:Traslados xmlns:c3="http://www.sat.gob.mx/cfd/3">)"
           R"(<c3:Traslado Importe="0.80" TasaOCuota="0.160000" TipoFactor="Tasa" Impuesto="002" Base="5.00"/>)"
           R"(<cfdi:Traslado xmlns:cfdi="urn:otro" Base="9" Impuesto="9" TipoFactor="Tasa"/>)"
           R"(<c3:Traslado Base="5.00" TipoFactor="Exento" Impuesto="003"/>)"
           R"(</c3:Traslados></cfdi:Impuestos></cfdi:Concepto>)")},
    {"an element with more attributes than the walk keeps at hand", Doc33(Concepto33([] {
       // Builds 40 attributes, a0 to a39, that the transform does not read. With the six fixed
       // ones of Concepto33 and the Unidad added at the end, the element carries 47.
       std::string extra;
       // Each attribute brings its own leading blank, which Concepto33 requires of the text it is
       // given.
       for (int i = 0; i < 40; ++i) extra += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
       // Unidad comes last, so it is only found if the attributes beyond those kept at hand are
       // read too. Its outer and doubled blanks show that a value found that late gets the same
       // blank handling as any other.
       return extra + R"( Unidad=" al  final ")";
     }(), kImpuestosConcepto))},
    {"an unknown complement nested 200,000 deep (about 2 MB)",
     Doc33(Concepto33("", ""), "<cfdi:Complemento>" + Nested(200000, "texto  de  dentro") + "</cfdi:Complemento>"),
     Doc33(Concepto33("", ""), "<cfdi:Complemento>" + Nested(1, "texto  de  dentro") + "</cfdi:Complemento>")},
    {"an unknown concept complement nested 200,000 deep",
     Doc33(Concepto33("", "<cfdi:ComplementoConcepto>" + Nested(200000, "dentro") + "</cfdi:ComplementoConcepto>")),
     Doc33(Concepto33("", "<cfdi:ComplementoConcepto>" + Nested(1, "dentro") + "</cfdi:ComplementoConcepto>"))},
    {"a part written inside the concept's only child, its taxes",
     Doc33(Concepto33("", R"(<cfdi:Impuestos><cfdi:Traslados>)"
                          R"(<cfdi:Traslado Base="100.00" Impuesto="002" TipoFactor="Tasa" TasaOCuota="0.160000" Importe="16.00"/>)"
                          R"(</cfdi:Traslados><cfdi:Parte ClaveProdServ="01010101" Cantidad="1" Descripcion="Escondida">)"
                          R"(<cfdi:InformacionAduanera NumeroPedimento="15  48  3009  0001238"/></cfdi:Parte>)"
                          R"(</cfdi:Impuestos>)"))},
    {"a part inside a concept's child of another namespace named like its taxes",
     Doc33(Concepto33("", R"(<x:Impuestos xmlns:x="urn:otro"><cfdi:Parte ClaveProdServ="01010101" Cantidad="1" )"
                          R"(Descripcion="Ajena"/></x:Impuestos>)"))},
    {"a part inside the concept's complement, and document elements inside the document's complement",
     Doc33(Concepto33("", R"(<cfdi:ComplementoConcepto><cfdi:Parte ClaveProdServ="01010101" Cantidad="2" )"
                          R"(Descripcion="Dentro"><cfdi:InformacionAduanera NumeroPedimento="P1"/></cfdi:Parte>)"
                          R"(<cfdi:CuentaPredial Numero="CP2"/></cfdi:ComplementoConcepto>)"),
           kImpuestos33 + R"(<cfdi:Complemento><cfdi:Emisor Rfc="AAA010101AAA" RegimenFiscal="601"/>)"
                          R"(<cfdi:Traslados><cfdi:Traslado Impuesto="002"/></cfdi:Traslados></cfdi:Complemento>)")},
    {"concept complements in the document's complement, and complements nested in an unknown element",
     Doc33(Concepto33("", R"(<cfdi:ComplementoConcepto><x:envoltura xmlns:x="urn:desconocido">antes )"
                          R"(<iedu:instEducativas version="1.0" nombreAlumno="B" CURP="C2" nivelEducativo="Primaria" )"
                          R"(autRVOE="R2"/> después</x:envoltura></cfdi:ComplementoConcepto>)"),
           kImpuestos33 + R"(<cfdi:Complemento><iedu:instEducativas version="1.0" nombreAlumno="A" CURP="C1" )"
                          R"(nivelEducativo="Primaria" autRVOE="R1"/><x:envoltura xmlns:x="urn:desconocido">uno)"
                          R"(<implocal:ImpuestosLocales version="1.0" TotaldeRetenciones="0" TotaldeTraslados="1"/>)"
                          R"(dos</x:envoltura></cfdi:Complemento>)")},
    {"elements of other namespaces named like complements give their text",
     Doc33(Concepto33("", ""),
           kImpuestos33 + R"(<cfdi:Complemento xmlns:x="urn:otro"><x:ImpuestosLocales version="1.0" )"
                          R"(TotaldeRetenciones="0" TotaldeTraslados="1">locales</x:ImpuestosLocales>)"
                          R"(<x:INE Version="1.1">ine</x:INE><x:xINEx>otro</x:xINEx><x:Pagos Version="1.0"/>)"
                          R"(<Nomina Version="1.2">sin espacio de nombres</Nomina></cfdi:Complemento>)")},
    {"local taxes: transfers written before retentions, an entity and runs of blanks in the values",
     Doc33(Concepto33("", ""),
           kImpuestos33 + R"(<cfdi:Complemento><implocal:ImpuestosLocales version="1.0" TotaldeRetenciones="1.00" )"
                          R"(TotaldeTraslados="3.00"><implocal:TrasladosLocales ImpLocTrasladado="ISH  &amp;  hospedaje" )"
                          R"(TasadeTraslado="2.00" Importe="2.00"/><implocal:RetencionesLocales ImpLocRetenido="Cedular" )"
                          R"(TasadeRetencion="1.00" Importe="1.00"/><implocal:TrasladosLocales ImpLocTrasladado="Otro" )"
                          R"(TasadeTraslado="1.00" Importe="1.00"/></implocal:ImpuestosLocales></cfdi:Complemento>)")},
    {"retail, INE and fiscal legends in the complement",
     Doc33(Concepto33("", ""),
           kImpuestos33 + R"(<cfdi:Complemento><detallista:detallista xmlns:detallista="http://www.sat.gob.mx/detallista" )"
                          R"(documentStatus="ORIGINAL"><detallista:orderIdentification><detallista:referenceIdentification )"
                          R"(type="ON">A</detallista:referenceIdentification><detallista:referenceIdentification type="ON">B)"
                          R"(</detallista:referenceIdentification></detallista:orderIdentification><detallista:seller>)"
                          R"(<detallista:alternatePartyIdentification type="X">S  1</detallista:alternatePartyIdentification>)"
                          R"(</detallista:seller><detallista:TotalAllowanceCharge allowanceOrChargeType="ALLOWANCE">)"
                          R"(<detallista:Amount>1</detallista:Amount></detallista:TotalAllowanceCharge>)"
                          R"(</detallista:detallista><ine:INE xmlns:ine="http://www.sat.gob.mx/ine" TipoComite="" )"
                          R"(IdContabilidad="7"><ine:Entidad Ambito="Local"><ine:Contabilidad/></ine:Entidad></ine:INE>)"
                          R"(<leyendasFisc:LeyendasFiscales xmlns:leyendasFisc="http://www.sat.gob.mx/leyendasFiscales">)"
                          R"(<leyendasFisc:Leyenda norma="" disposicionFiscal="D"/></leyendasFisc:LeyendasFiscales>)"
                          R"(</cfdi:Complemento>)")},
    {"marker texts inside values stay in their places",
     Doc33(Concepto33(R"( Unidad="*BANXICO*" NoIdentificacion="a ***CadenaPago*** b")", "") +
           Concepto33(R"( Unidad="***CadenaPago***")", ""))},
    {"a document written in the default namespace",
     R"(<Comprobante xmlns="http://www.sat.gob.mx/cfd/3" Version="3.3" Fecha="F" NoCertificado="1" SubTotal="1" )"
     R"(Moneda="MXN" Total="1" TipoDeComprobante="I" LugarExpedicion="01000"><Emisor Rfc="R" RegimenFiscal="601"/>)"
     R"(<Receptor Rfc="X" UsoCFDI="G03"/><Conceptos><Concepto ClaveProdServ="1" Cantidad="1" ClaveUnidad="H87" )"
     R"(Descripcion="D" ValorUnitario="1" Importe="1"/></Conceptos></Comprobante>)"},
};

// Runs each case through both sides and compares the strings whole. The checks do not stop the
// loop, so one run reports all cases that differ, each under its name.
TEST(CadenaOriginalCFDI33, EqualsTheTaxAuthorityTransform) {
  REQUIRE_XSLTPROC();
  for (const Case& c : kCases33) {
    SCOPED_TRACE(c.name);
    // The loaded document is a temporary here, and the root is used well after this statement. The
    // test thus relies on the root keeping alive whatever it needs of the document.
    auto root = c33::GetComprobante33(xml::LoadXMLDocument(c.xml));
    // Must be taken before the string is formed, as it is the reference for the last check in the
    // loop.
    std::string before = root->XML();
    std::string ours = CadenaOriginalCFDI33(root);
    // The twin stands in only on the transform's side. The code under test has already been given
    // the real document, however deeply nested.
    EXPECT_EQ(ours, Xslt(kXslt33, c.twin.empty() ? c.xml : c.twin));
    // The document text must come out the same after the string is formed, so a walk that
    // normalises values has to work on copies and not write them back into the nodes.
    EXPECT_EQ(root->XML(), before) << "forming the string changed the document";
  }
}

// Uses the case with related documents, whose certificate number is still a placeholder. The
// asterisks and the accented marks must reach the string as written. The expected text stands in
// the test, so this check also runs where xsltproc is not installed.
TEST(CadenaOriginalCFDI33, EmissionPlaceholderPassesUnchanged) {
  // Index 1 is the case with related documents; the link is by position only.
  auto root = c33::GetComprobante33(xml::LoadXMLDocument(kCases33[1].xml));
  std::string cadena = CadenaOriginalCFDI33(root);
  // Shows how optional fields behave. Serie is present but empty and leaves an empty field, hence
  // the two bars between 3.3 and the date, while Folio is absent and leaves nothing at all. The 01
  // after the place of issue 01000 is the TipoRelacion of the related documents. Only the
  // beginning is compared.
  EXPECT_EQ(cadena.rfind("||3.3||2021-03-04T10:11:12|**¡NoCertificado!**|1|MXN|1|E|01000|01|", 0), 0u) << cadena;
}

// The document is valid XML with a complement in a known namespace. It passes only the complement
// as the rest, so it has no tax block either.
TEST(CadenaOriginalCFDI33, ComplementWithoutItsStringFunctionIsAFailureNotAGap) {
  // The vehicle-renewal complement has no string function yet: the
  // document's string cannot be formed, and no partial string comes back.
  std::string xml = Doc33(Concepto33("", ""), R"(<cfdi:Complemento><decreto:renovacionysustitucionvehiculos )"
                                              R"(xmlns:decreto="http://www.sat.gob.mx/renovacionysustitucionvehiculos" )"
                                              R"(Version="1.0" TipoDeDecreto="01"/></cfdi:Complemento>)");
  // The failure comes back as the returned string, not as an exception. A caller therefore has to
  // look at how the string begins before using it as an original string.
  std::string cadena = CadenaOriginalCFDI33(c33::GetComprobante33(xml::LoadXMLDocument(xml)));
  // A prefix test again: the text must begin with the error mark and name the function that is
  // lacking, so the message tells which complement stopped the work.
  EXPECT_EQ(cadena.rfind("**¡ERROR!** al generar la cadena Error: falta la función de cadena original "
                         "(CadenaRenovacionSustitucionVehiculos)", 0),
            0u)
      << cadena;
  // Looks for the marker anywhere, since other text may stand between it and the beginning checked
  // above.
  EXPECT_NE(cadena.find(" ErrorDebugZelkor:17"), std::string::npos) << cadena;
  // A formed string opens and closes with two bars. Finding none shows that the fields gathered
  // before the failure were dropped and not appended to the message.
  EXPECT_EQ(cadena.find("||"), std::string::npos) << cadena;
}

TEST(CadenaOriginalCFDI33, EveryComplementTheTransformKnowsIsFormedOrNamed) {
  // Complements the tax authority's transform reads but this system cannot
  // form yet, each under its usual prefix: the string fails naming it.
  const struct {
    // Placed as it is inside the complement, so each element declares its own namespace prefix.
    const char* element;
    // The name expected between the parentheses of the failure text. It has to match exactly,
    // because the closing parenthesis is part of the comparison.
    const char* function;
  } kCases[] = {
      {R"(<cartaporte:CartaPorte xmlns:cartaporte="http://www.sat.gob.mx/CartaPorte" Version="1.0"/>)",
       "CadenaCartaPorte10"},
      {R"(<vehiculousado:VehiculoUsado xmlns:vehiculousado="http://www.sat.gob.mx/vehiculousado" Version="1.0"/>)",
       "CadenaVehiculoUsado"},
      {R"(<servicioparcial:parcialesconstruccion xmlns:servicioparcial="http://www.sat.gob.mx/servicioparcialconstruccion" )"
       R"(Version="1.0"/>)",
       "CadenaServicioParcialConstruccion"},
      {R"(<pfic:PFintegranteCoordinado xmlns:pfic="http://www.sat.gob.mx/pfic" version="1.0"/>)", "CadenaPfic"},
      // Nested in an element the transform does not know: still read there.
      {R"(<x:envoltura xmlns:x="urn:otro"><destruccion:certificadodedestruccion )"
       R"(xmlns:destruccion="http://www.sat.gob.mx/certificadodestruccion" Version="1.0"/></x:envoltura>)",
       "CadenaCertificadoDestruccion"},
  };
  // Needs no xsltproc, since the expected result is a failure text that the transform has no
  // counterpart for.
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.element);
    // The first literal is made a std::string because two character pointers cannot be added. The
    // complement replaces the default taxes, so the concept's fields come directly before it in
    // the string.
    std::string xml = Doc33(Concepto33("", ""), std::string("<cfdi:Complemento>") + c.element + "</cfdi:Complemento>");
    std::string cadena = CadenaOriginalCFDI33(c33::GetComprobante33(xml::LoadXMLDocument(xml)));
    EXPECT_EQ(cadena.rfind("**¡ERROR!** al generar la cadena Error: falta la función de cadena original (" +
                               std::string(c.function) + ")",
                           0),
              0u)
        << cadena;
  }
  // A complement the 3.3 transform does not know (payroll 1.1) is no failure
  // there: it gives its text, as the transform does.
  std::string xml = Doc33(Concepto33("", ""), R"(<cfdi:Complemento><nomina:Nomina xmlns:nomina="http://www.sat.gob.mx/nomina" )"
                                              R"(Version="1.1">texto</nomina:Nomina></cfdi:Complemento>)");
  std::string cadena = CadenaOriginalCFDI33(c33::GetComprobante33(xml::LoadXMLDocument(xml)));
  // The 14 is the length of the expected ending: one bar, six characters of 100.00, five of texto
  // and the two closing bars. The text follows the concept's amount without a bar of its own,
  // because it is plain text and not a field.
  EXPECT_EQ(cadena.substr(cadena.size() - 14), "|100.00texto||") << cadena;
}

// The counterpart of the two deep cases in the table. Unknown elements 200,000 deep must still
// give their string, whereas complements nested in one another are refused with a failure text
// past some depth. The document must load all the same, since the refusal is expected from the
// string function.
TEST(CadenaOriginalCFDI33, ComplementsNestedWithoutLimitFailInsteadOfExhaustingTheStack) {
  std::string inner;
  // All start tags are written first and all end tags after them, so each element is the child of
  // the one before. With the one added around them below, that makes 100,001 levels.
  for (int i = 0; i < 100000; ++i) inner += "<cfdi:Complemento>";
  for (int i = 0; i < 100000; ++i) inner += "</cfdi:Complemento>";
  std::string xml = Doc33(Concepto33("", ""), "<cfdi:Complemento>" + inner + "</cfdi:Complemento>");
  std::string cadena = CadenaOriginalCFDI33(c33::GetComprobante33(xml::LoadXMLDocument(xml)));
  // Only the start of the message is fixed, so the text after it may change without breaking the
  // test.
  EXPECT_EQ(cadena.rfind("**¡ERROR!** al generar la cadena Error: complementos anidados", 0), 0u) << cadena;
}

// A null root is an accepted input: the result is a failure text, as for a complement that cannot
// be formed. The stamp functions answer null differently, as their own test shows.
TEST(CadenaOriginalCFDI33, NoDocumentGivesTheFailureText) {
  std::string cadena = CadenaOriginalCFDI33(nullptr);
  EXPECT_EQ(cadena.rfind("**¡ERROR!** al generar la cadena ", 0), 0u) << cadena;
}

// --- CFDI 3.2 / 3.0 and CFD 2.2 / 2.0 ---------------------------------------

const std::string kNs3x =
    R"(xmlns:cfdi="http://www.sat.gob.mx/cfd/3" xmlns:iedu="http://www.sat.gob.mx/iedu" )"
    R"(xmlns:ventavehiculos="http://www.sat.gob.mx/ventavehiculos" xmlns:terceros="http://www.sat.gob.mx/terceros" )"
    R"(xmlns:implocal="http://www.sat.gob.mx/implocal" xmlns:aieps="http://www.sat.gob.mx/acreditamiento" )";

// A 3.x body with prefix `p` ("cfdi:" or "" for a CFD 2 document in its
// default namespace).
std::string Body3x(const std::string& p, bool receptor_domicilio) {
  // Gives a start tag without its closing bracket, so each use must go on with attributes and then
  // a bracket or a self-closing slash. With an empty prefix, Emisor becomes <Emisor.
  auto e = [&](const std::string& name) { return "<" + p + name; };
  // The prefix has to be the same one the start tag got, which both helpers ensure by capturing p.
  auto end = [&](const std::string& name) { return "</" + p + name + ">"; };
  // One body serves both families, so only the document's own elements take the prefix p. The
  // complements keep their fixed prefixes and need the declarations of kNs3x on the root. Odd
  // values are mixed in on purpose: a customs entry without aduana, an empty withheld total, an
  // empty tasa, an encoded line break and doubled blanks. Without the address, the receiver is an
  // element with no children.
  return e("Emisor") + R"( rfc="EKU9003173C9" nombre="Escuela &amp; Kemper">)" + e("DomicilioFiscal") +
         R"( calle="Av.  Uno" noExterior="1" municipio="Centro" estado="DF" pais="México" codigoPostal="01000"/>)" +
         e("ExpedidoEn") + R"( pais="México" colonia="Roma"/>)" + e("RegimenFiscal") + R"( Regimen="General"/>)" +
         e("RegimenFiscal") + R"( Regimen="Otro&#10;régimen"/>)" + end("Emisor") + e("Receptor") +
         R"( rfc="XAXX010101000">)" +
         (receptor_domicilio ? e("Domicilio") + R"( calle="C" pais="MX" codigoPostal="02000"/>)" : "") +
         end("Receptor") + e("Conceptos") + ">" + e("Concepto") +
         R"( cantidad="1" unidad="pieza" noIdentificacion="N1" descripcion="Cosa" valorUnitario="10" importe="10">)" +
         e("InformacionAduanera") + R"( numero="A1" fecha="2012-01-01" aduana="Veracruz"/>)" + e("InformacionAduanera") +
         R"( numero="A2" fecha="2012-01-02"/>)" + e("CuentaPredial") + R"( numero="CP1"/>)" + e("ComplementoConcepto") +
         R"(><terceros:PorCuentadeTerceros version="1.1" rfc="AAA010101AAA" nombre="T">)"
         R"(<terceros:InformacionFiscalTercero calle="C" municipio="M" estado="E" pais="MX" codigoPostal="1"/>)"
         R"(<terceros:Impuestos><terceros:Retenciones><terceros:Retencion impuesto="ISR" importe="1"/>)"
         R"(<terceros:Retencion impuesto="IVA" importe="2"/></terceros:Retenciones></terceros:Impuestos>)"
         R"(</terceros:PorCuentadeTerceros><iedu:instEducativas version="1.0" nombreAlumno="A" CURP="C" )"
         R"(nivelEducativo="Primaria" autRVOE="R"/><ventavehiculos:VentaVehiculos version="1.1" ClaveVehicular="CV" )"
         R"(Niv="NV"><ventavehiculos:InformacionAduanera numero="V1" fecha="2012-01-01"/>)"
         R"(<ventavehiculos:InformacionAduanera numero="V2" fecha="2012-01-02"/></ventavehiculos:VentaVehiculos>)"
         R"(<aieps:acreditamientoIEPS Version="1.0" TAR="T1"/><implocal:ImpuestosLocales version="1.0" )"
         R"(TotaldeRetenciones="1" TotaldeTraslados="0"><implocal:RetencionesLocales ImpLocRetenido="X" )"
         R"(TasadeRetencion="1" Importe="1"/></implocal:ImpuestosLocales>)" +
         end("ComplementoConcepto") + e("Parte") + R"( cantidad="2" descripcion="Parte">)" + e("InformacionAduanera") +
         R"( numero="A3" fecha="2012-01-03"/>)" + end("Parte") + end("Concepto") + e("Concepto") +
         R"( cantidad="2" unidad="caja" descripcion="Otra  cosa" valorUnitario="5" importe="10"/>)" + end("Conceptos") +
         e("Impuestos") + R"( totalImpuestosRetenidos="" totalImpuestosTrasladados="3.20">)" + e("Retenciones") + ">" +
         e("Retencion") + R"( impuesto="ISR" importe="1.00"/>)" + end("Retenciones") + e("Traslados") + ">" +
         e("Traslado") + R"( impuesto="IVA" tasa="16.00" importe="3.20"/>)" + e("Traslado") +
         R"( impuesto="IEPS" tasa="" importe="0"/>)" + end("Traslados") + end("Impuestos");
}

// The same set goes into each version, although not all of it belongs there: noAprobacion and
// anoAprobacion, for instance, are CFD 2 fields. Attributes that a version's transform does not
// read must leave no trace in its string. The text ends without a bracket, which the callers add.
const std::string kComprobanteAttrs =
    R"(serie="A" folio="7" fecha="2012-05-06T07:08:09" noAprobacion="12" anoAprobacion="2010" sello="s" )"
    R"(formaDePago="Pago en una sola exhibición" noCertificado="1" certificado="c" condicionesDePago="Contado" )"
    R"(subTotal="20" descuento="0" TipoCambio="1" Moneda="MXN" total="23.20" tipoDeComprobante="ingreso" )"
    R"(metodoDePago="Efectivo" LugarExpedicion="México, D.F." NumCtaPago="1234" FolioFiscalOrig="F" )"
    R"(SerieFolioFiscalOrig="S" FechaFolioFiscalOrig="2012-01-01T00:00:00" MontoFolioFiscalOrig="1")";

// No blank is written before version because kNs3x already ends in one. The version only changes
// the attribute; the body is the same for 3.2 and 3.0, and the differences in the string come from
// the transforms.
std::string Doc3x(const std::string& version, bool receptor_domicilio = true) {
  return "<cfdi:Comprobante " + kNs3x + "version=\"" + version + "\" " + kComprobanteAttrs + ">" +
         Body3x("cfdi:", receptor_domicilio) + "</cfdi:Comprobante>";
}

std::string Doc2x(const std::string& version, bool receptor_domicilio = true) {
  std::string ns = kNs3x;
  // Swaps the cfdi prefix for a default namespace, so the unprefixed elements of the body belong
  // to CFD 2 while the complements keep their prefixes. The 40 is the length of the text searched
  // for: 11 for xmlns:cfdi=, 27 for the address and 2 quotes. The two must be changed together, or
  // bytes of the next declaration are cut or left over.
  ns.replace(ns.find("xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\""), 40, "xmlns=\"http://www.sat.gob.mx/cfd/2\"");
  // The empty prefix has to go with the default namespace set above, otherwise the elements would
  // be in no namespace or carry an undeclared prefix.
  return "<Comprobante " + ns + "version=\"" + version + "\" " + kComprobanteAttrs + ">" +
         Body3x("", receptor_domicilio) + "</Comprobante>";
}

// Covers two versions with one function under test: 3.2 and 3.0 documents both go through
// CadenaOriginalCFDI32, and only the transform compared with changes.
TEST(CadenaOriginalCFDI32, EqualsTheTaxAuthorityTransform) {
  REQUIRE_XSLTPROC();
  const Case cases[] = {
      {"CFDI 3.2", Doc3x("3.2")},
      {"CFDI 3.2 without the receiver's address", Doc3x("3.2", false)},
      {"CFDI 3.0", Doc3x("3.0")},
      {"CFDI 3.2 with two places of issue and two receiver's addresses, each field from the first that has it",
       [] {
         // The variants edit a complete document instead of writing a new one, so all its other
         // fields stay in the comparison.
         std::string xml = Doc3x("3.2");
         // Must match what Body3x writes, character for character. If it is not found, find
         // returns npos and replace throws out_of_range, which fails the test rather than letting
         // the variant pass unedited.
         const std::string expedido = R"(<cfdi:ExpedidoEn pais="México" colonia="Roma"/>)";
         // The first place of issue has only a colonia, the second a calle, a colonia and a pais.
         // Taking each field from the first element that has it gives calle Dos, colonia Roma and
         // pais MX; Condesa is never used.
         xml.replace(xml.find(expedido), expedido.size(),
                     R"(<cfdi:ExpedidoEn colonia="Roma"/><cfdi:ExpedidoEn calle="Dos" colonia="Condesa" pais="MX"/>)");
         const std::string domicilio = R"(<cfdi:Domicilio calle="C" pais="MX" codigoPostal="02000"/>)";
         // The same rule for the receiver: calle C comes from the first address, and estado E and
         // codigoPostal 03000 from the second, whose calle D is passed over.
         xml.replace(xml.find(domicilio), domicilio.size(),
                     R"(<cfdi:Domicilio calle="C"/><cfdi:Domicilio calle="D" estado="E" codigoPostal="03000"/>)");
         return xml;
       }()},
      {"CFDI 3.2 with document elements inside the concept's and the document's complements",
       [] {
         std::string xml = Doc3x("3.2");
         const std::string cc = "<cfdi:ComplementoConcepto>";
         // The tag is put back in front of the added elements, so they become the first children
         // of the concept's complement. A customs entry and a property account thus occur both
         // directly in the concept and one level deeper, which shows whether the walk looks in the
         // same places as the transform.
         xml.replace(xml.find(cc), cc.size(),
                     cc + R"(<cfdi:InformacionAduanera numero="CC1" fecha="2012-02-02"/><cfdi:CuentaPredial numero="CP2"/>)");
         const std::string end = "</cfdi:Comprobante>";
         // Adds a complement as the last child of the root by writing it in front of the end tag,
         // which is then put back. Its taxes and tax address have the names of ordinary document
         // elements but stand outside their usual parents.
         xml.replace(xml.find(end), end.size(),
                     R"(<cfdi:Complemento><cfdi:Traslado impuesto="IVA" tasa="16" importe="1"/>)"
                     R"(<cfdi:Retencion impuesto="ISR" importe="2"/><cfdi:DomicilioFiscal calle="X" pais="MX"/>)"
                     R"(</cfdi:Complemento>)" + end);
         return xml;
       }()},
      {"CFDI 3.2 with complements of 3.2 and foreign elements named like them",
       "<cfdi:Comprobante " + kNs3x + R"(version="3.2" fecha="F" total="1"><cfdi:Complemento>)"
       R"(<iedu:instEducativas version="1.0" nombreAlumno="A" CURP="C" nivelEducativo="Primaria" autRVOE="R"/>)"
       R"(<aieps:acreditamientoIEPS Version="1.0" TAR="T1"/><x:ImpuestosLocales xmlns:x="urn:otro">texto</x:ImpuestosLocales>)"
       R"(</cfdi:Complemento></cfdi:Comprobante>)"},
  };
  // Unlike the 3.3 loop, this one keeps the document itself and compares its whole text before and
  // after.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = xml::LoadXMLDocument(c.xml);
    std::string before = doc->XML();
    // The transform is chosen by the case's name: a name containing 3.0 gets the 3.0 transform,
    // anything else the 3.2 one. A name is therefore more than a label here, and a 3.2 case must
    // not mention 3.0.
    EXPECT_EQ(CadenaOriginalCFDI32(c22::GetComprobante32(doc)),
              Xslt(std::string(c.name).find("3.0") != std::string::npos ? kXslt30 : kXslt32, c.xml));
    EXPECT_EQ(doc->XML(), before);
  }
}

TEST(CadenaOriginalCFDI32, ComplementsOnlyThe32TransformKnowsAreFormedOrNamed) {
  // SPEI: known to the 3.2 transform, no string function here.
  std::string spei = "<cfdi:Comprobante " + kNs3x +
                     R"(version="3.2"><cfdi:Complemento><spei:Complemento_SPEI xmlns:spei="http://www.sat.gob.mx/spei"/>)"
                     R"(</cfdi:Complemento></cfdi:Comprobante>)";
  // The document has no fields but its version, which is enough, since the failure text takes the
  // place of the whole string.
  std::string cadena = CadenaOriginalCFDI32(c22::GetComprobante32(xml::LoadXMLDocument(spei)));
  EXPECT_EQ(cadena.rfind("**¡ERROR!** al generar la cadena Error: falta la función de cadena original (CadenaSpei)", 0),
            0u)
      << cadena;
  // Payments: a 3.3 complement, unknown to the 3.2 transform, gives its text.
  std::string pagos = "<cfdi:Comprobante " + kNs3x +
                      R"(version="3.2"><cfdi:Complemento><pago10:Pagos xmlns:pago10="http://www.sat.gob.mx/Pagos" )"
                      R"(Version="1.0">x</pago10:Pagos></cfdi:Complemento></cfdi:Comprobante>)";
  // The root has only a version. The run of bars after 3.2 comes from required fields that are
  // absent, each giving a bar and no value, while absent optional ones give nothing. The x follows
  // the last of those bars directly, and two bars close the string.
  EXPECT_EQ(CadenaOriginalCFDI32(c22::GetComprobante32(xml::LoadXMLDocument(pagos))), "||3.2|||||||x||");
}

// The CFD counterpart of the CFDI 3.2 test, on documents without a prefix. Both 2.2 and 2.0 go
// through CadenaOriginalCFD22.
TEST(CadenaOriginalCFD22, EqualsTheTaxAuthorityTransform) {
  REQUIRE_XSLTPROC();
  const Case cases[] = {
      {"CFD 2.2", Doc2x("2.2")},
      {"CFD 2.2 without the receiver's address", Doc2x("2.2", false)},
      {"CFD 2.0", Doc2x("2.0")},
      {"CFD 2.2 with two places of issue and two receiver's addresses", [] {
         std::string xml = Doc2x("2.2");
         // Written without a prefix, as Body3x gives it for CFD 2. A copy of the prefixed text
         // from the 3.2 test would not be found here.
         const std::string expedido = R"(<ExpedidoEn pais="México" colonia="Roma"/>)";
         xml.replace(xml.find(expedido), expedido.size(),
                     R"(<ExpedidoEn colonia="Roma"/><ExpedidoEn calle="Dos" pais="MX"/>)");
         const std::string domicilio = R"(<Domicilio calle="C" pais="MX" codigoPostal="02000"/>)";
         xml.replace(xml.find(domicilio), domicilio.size(), R"(<Domicilio calle="C"/><Domicilio pais="MX"/>)");
         return xml;
       }()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto doc = xml::LoadXMLDocument(c.xml);
    // As in the 3.2 test, the case's name selects the transform, this time by looking for 2.0. The
    // name of a 2.2 case must not contain it.
    EXPECT_EQ(CadenaOriginalCFD22(c22::GetComprobante22(doc)),
              Xslt(std::string(c.name).find("2.0") != std::string::npos ? kXslt20 : kXslt22, c.xml));
  }
}

// Shows that the two walks are not interchangeable. Handing a document to the wrong one raises no
// error, so the caller has to choose by the kind of document.
TEST(CadenaOriginalCFD22, TheCfdi32WalkFindsNoPrefixlessCfd2Elements) {
  auto doc = xml::LoadXMLDocument(Doc2x("2.2"));
  // An opening bar and the two closing ones, with nothing between them: this is what the walk
  // gives when it finds no field. Compare 3.2 with only a version, where the first field brings
  // the second of the opening bars.
  EXPECT_EQ(CadenaOriginalCFDI32(doc->DocumentElement()), "|||");
  // A null document is told apart from one without matching elements: it gives the failure text
  // and not a string of bars.
  EXPECT_EQ(CadenaOriginalCFD22(nullptr).rfind("**¡ERROR!** al generar la cadena ", 0), 0u);
}

// --- the stamp ---------------------------------------------------------------

std::string InComplemento(const std::string& stamp) {
  // The functions under test look for the stamp inside a document, so it is wrapped in the
  // smallest one that has a complement. The transforms take the bare stamp, which is why the tests
  // pass the unwrapped text to Xslt().
  return R"(<cfdi:Comprobante xmlns:cfdi="http://www.sat.gob.mx/cfd/3" Version="3.3"><cfdi:Complemento>)" + stamp +
         "</cfdi:Complemento></cfdi:Comprobante>";
}

TEST(CadenaOriginalTFD, EqualsTheTaxAuthorityTransform) {
  REQUIRE_XSLTPROC();
  // Holds the start of the element as well as the namespace, and leaves the tag open so that each
  // case goes on with its attributes and closes it. The declaration on the stamp itself lets the
  // same text stand alone or inside a complement.
  const std::string ns = R"(<tfd:TimbreFiscalDigital xmlns:tfd="http://www.sat.gob.mx/TimbreFiscalDigital" )";
  // Version 1.0 spells its attributes with a small first letter, such as version and selloCFD,
  // where 1.1 writes Version and SelloCFD. XML names are case-sensitive, so the two formats need
  // their own cases, function and transform.
  const Case v10[] = {
      {"1.0 complete", ns + R"(version="1.0" UUID="AD662D33-6934-459C-A128-BDF0393E0F44" )"
                            R"(FechaTimbrado="2012-05-06T07:08:10" selloCFD="a+b/c==" noCertificadoSAT="20001000000100005761" )"
                            R"(selloSAT="zz"/>)"},
      {"1.0 without noCertificadoSAT", ns + R"(version="1.0" UUID="U" FechaTimbrado="F" selloCFD="S"/>)"},
      {"1.0 with line breaks, tabs and entities",
       ns + "version=\"1.0\" UUID=\" U \" FechaTimbrado=\"F\tG\" selloCFD=\"a&amp;b&#10;c  d\" noCertificadoSAT=\"N&#x9;\"/>"},
  };
  for (const Case& c : v10) {
    SCOPED_TRACE(c.name);
    auto doc = xml::LoadXMLDocument(InComplemento(c.xml));
    // The two sides read different documents on purpose: ours the stamp within its wrapper, the
    // transform the stamp alone. The strings must still be equal, so nothing of the wrapper may
    // get into ours.
    EXPECT_EQ(CadenaTfd10(doc->DocumentElement()), Xslt(kXsltTfd10, c.xml));
  }
  // The three cases cover the optional legend filled in, absent and present but empty. The last
  // one also has no SelloSAT, which is the seal made over this string and so no part of it.
  const Case v11[] = {
      {"1.1 with a legend", ns + R"(Version="1.1" UUID="U" FechaTimbrado="F" RfcProvCertif="SAT970701NN3" )"
                                 R"(Leyenda="Una  leyenda" SelloCFD="S" NoCertificadoSAT="N" SelloSAT="X"/>)"},
      {"1.1 without legend", ns + R"(Version="1.1" UUID="U" FechaTimbrado="F" RfcProvCertif="R" SelloCFD="S" )"
                                  R"(NoCertificadoSAT="N" SelloSAT="X"/>)"},
      {"1.1 with an empty legend and escaped values",
       ns + "Version=\"1.1\" UUID=\"U\" FechaTimbrado=\"F\" RfcProvCertif=\"R&amp;&lt;\" Leyenda=\"\" "
            "SelloCFD=\"S&#xA;T\" NoCertificadoSAT=\"N\"/>"},
  };
  for (const Case& c : v11) {
    SCOPED_TRACE(c.name);
    // Goes through the 3.3 binding to get the root, while the 1.0 loop passes the plain document
    // element. The function is thus exercised with the root a 3.3 caller holds.
    auto root = c33::GetComprobante33(xml::LoadXMLDocument(InComplemento(c.xml)));
    EXPECT_EQ(CadenaTfd11(root), Xslt(kXsltTfd11, c.xml));
  }
}

// Fixes what comes back when there is no stamp to read. None of these cases gives a failure text,
// so the caller has to recognise the empty results below by their value.
TEST(CadenaOriginalTFD, WithoutAStampFoundUnderTheTfdPrefix) {
  auto none = xml::LoadXMLDocument(InComplemento(""));
  // The two formats differ when nothing is found: 1.0 gives an empty string, 1.1 a single bar. A
  // check for an empty string alone would miss the second.
  EXPECT_EQ(CadenaTfd10(none->DocumentElement()), "");
  EXPECT_EQ(CadenaTfd11(none->DocumentElement()), "|");
  // The stamp is in the right namespace but under the prefix t. To an XML parser that is the same
  // element, yet the expected result is the one for no stamp, so the search goes by the tfd prefix
  // as written.
  auto other = xml::LoadXMLDocument(InComplemento(
      R"(<t:TimbreFiscalDigital xmlns:t="http://www.sat.gob.mx/TimbreFiscalDigital" Version="1.1" UUID="U"/>)"));
  EXPECT_EQ(CadenaTfd11(other->DocumentElement()), "|");
  // Null counts as a document without a stamp and gives the same two results, unlike the functions
  // for whole documents, which answer null with a failure text.
  EXPECT_EQ(CadenaTfd10(nullptr), "");
  EXPECT_EQ(CadenaTfd11(nullptr), "|");
}

}  // namespace
