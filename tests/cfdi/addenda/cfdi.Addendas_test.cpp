// The addenda of a stamped CFDI 3.3: which companies an INI text asks for,
// the order their fragments stack in (stub builders, each writing its
// company and the value it read), the INSABI template, and a document
// stamped with the test CSD keeping its seal and original strings.
#include "cfdi/addenda/cfdi.Addendas.Main.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "../Cfdi33References.h"
#include "AddendaSealChecks.h"
#include "cfdi/KVX.XMLs.h"
#include "cfdi/addenda/cfdi.Addendas.INSABI.h"
#include "cfdi/cfdi.Emision.Main.h"
#include "support/CfdiDocuments.h"
#include "support/StampedCfdi33.h"

namespace {

using namespace cfdi::addenda;
using namespace zzz::test::cfdi33;

constexpr size_t kRows = 21;

// The stub of row I: <t:Company xmlns:t="urn:stub" v="value"/>, its value
// the row's first detection key; "vacío" gives an empty fragment and
// "roto" an ill-formed one.
template <size_t I>
std::string Stub(inifiles::TMemIniFile& ini, const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda&,
                 const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante&, kvx::TDateTime) {
  const TAddendaBuilderRow& row = AddendaBuilders()[I];
  std::string value;
  for (std::string_view key : row.keys)
    if (!key.empty() && value.empty()) value = ini.ReadString(row.section, key, "");
  if (value == "vacío") return "";
  if (value == "roto") return "<t:" + std::string(row.company);
  return "<t:" + std::string(row.company) + " xmlns:t=\"urn:stub\" v=\"" + kvx::XmlEscape(value) + "\"/>";
}

template <size_t... I>
std::array<TAddendaBuilderRow, kRows> StubTable(std::index_sequence<I...>) {
  std::array<TAddendaBuilderRow, kRows> rows{AddendaBuilders()[I]...};
  ((rows[I].builder = &Stub<I>), ...);
  for (TAddendaBuilderRow& row : rows)
    if (row.company == "Comfu") {
      row.namespace_uri = "urn:comfu";
      row.schema_location = "urn:comfu/comfu.xsd";
    }
  return rows;
}

const std::array<TAddendaBuilderRow, kRows>& Stubs() {
  static const auto rows = StubTable(std::make_index_sequence<kRows>());
  return rows;
}

constexpr const char* kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
const std::string kXml =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" Version=\"3.3\"><cfdi:Emisor Rfc=\"AAA010101AAA\"/>"
    "</cfdi:Comprobante>";
const std::string kXmlWithAddenda =
    "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" Version=\"3.3\"><cfdi:Addenda>"
    "<old:Prev xmlns:old=\"urn:old\"/></cfdi:Addenda></cfdi:Comprobante>";

std::string Frag(const std::string& company, const std::string& value) {
  return "<t:" + company + " xmlns:t=\"urn:stub\" v=\"" + value + "\"/>";
}

TEST(AddendasFromIni, DetectsStacksAndDeclaresAsTheTableSays) {
  struct Case {
    const char* name;
    std::string ini;
    std::string xml;
    // Texts the result holds, in this order; empty: the input unchanged.
    std::vector<std::string> in_order;
    bool declaration;
  };
  const std::vector<Case> cases = {
      {"no addenda section: byte for byte", "[Comprobante]\nFolio=1\n", kXml, {}, false},
      {"legacy header", "[HomeDepot]\nPedido-Numero=77\n", kXml, {Frag("HomeDepot", "77")}, true},
      {"legacy header in other case", "[homedepot]\nPedido-Numero=77\n", kXml, {}, false},
      {"legacy concept header", "[AmericanStandard]\nTipoProveedor=1\n[AmericanStandard_Concepto1]\nX=1\n", kXml,
       {Frag("AmericanStandard", "1")}, true},
      {"Cinepolis by Contrato alone", "[Addenda_Cinepolis]\nIdProveedor=\nContrato=C-9\n", kXml,
       {"<cfdi:Comprobante", Frag("Cinepolis", "C-9")}, false},
      {"Nadro in a header section only", "[Addenda_Nadro]\nTotalOC=5\n", kXml, {}, false},
      {"Nadro in its first concept", "[Addenda_Nadro_Concepto1]\nTotalOC=5\n", kXml, {Frag("Nadro", "5")}, true},
      {"empty CONTRATO", "[Addenda_Pemex]\nCONTRATO=\nOtro=1\n", kXml, {}, false},
      {"ADO with Pemex: last step first", "[Addenda_ADO]\nTipoAddenda=A\n[Addenda_Pemex]\ncontrato=P\n", kXml,
       {Frag("Pemex", "P"), Frag("ADO", "A")}, true},
      {"Cinepolis with Disney", "[Addenda_Cinepolis]\nIdProveedor=1\n[Addenda_Disney]\nSupplierInformation_ContactName=D\n",
       kXml, {Frag("Disney", "D"), Frag("Cinepolis", "1")}, true},
      {"Addenda with children", "[Addenda_Lowes]\nProveedor_Id=L\n", kXmlWithAddenda,
       {"<cfdi:Addenda>" + Frag("Lowes", "L"), "<old:Prev"}, true},
      {"empty fragment", "[Addenda_Mabe]\nOrdenCompra=vacío\n", kXml, {"<cfdi:Addenda></cfdi:Addenda>"}, true},
      {"[Lowes] not renamed", "[Lowes]\nProveedor_Id=L\n", kXml, {}, false},
      {"repeated key, empty first", "[Addenda_Mabe]\nOrdenCompra=\nOrdenCompra=5\n", kXml, {}, false},
      {"repeated key, filled first", "[Addenda_Mabe]\nOrdenCompra=5\nOrdenCompra=\n", kXml, {Frag("Mabe", "5")},
       true},
      {"Comfu with Lowes", "[Addenda_COMFU]\nFolioOrdenCompra=F\n[Addenda_Lowes]\nProveedor_Id=L\n", kXml,
       {"<cfdi:Addenda xsi:schemaLocation=\"urn:comfu urn:comfu/comfu.xsd\" xmlns:if=\"urn:comfu\">",
        Frag("Lowes", "L"), Frag("Comfu", "F")},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = AddendasFromIni(c.xml, c.ini, 46000, Stubs());
    if (c.in_order.empty()) {
      EXPECT_EQ(out, c.xml);
      continue;
    }
    EXPECT_EQ(out.rfind(kDecl, 0) == 0, c.declaration) << out;
    EXPECT_EQ(out.find("<?xml", 1), std::string::npos) << out;
    size_t at = 0;
    for (const std::string& part : c.in_order) {
      const size_t found = out.find(part, at);
      ASSERT_NE(found, std::string::npos) << part << "\n" << out;
      at = found + part.size();
    }
    EXPECT_EQ(out.find("*addenda*"), std::string::npos) << out;
    EXPECT_NO_THROW(xml::LoadXMLDocument(out)) << out;
  }
}

// A company whose builder has not landed, or whose fragment is ill-formed,
// is named; no text comes back.
TEST(AddendasFromIni, MissingBuilderOrIllFormedFragmentIsTheAddendaError) {
  struct Case {
    const char* name;
    std::string ini;
    bool stubs;
    std::vector<std::string> named;
  };
  const std::vector<Case> cases = {
      {"no builder", "[Addenda_Cinepolis]\nContrato=1\n[Addenda_Pemex]\nCONTRATO=2\n[Addenda_INSABI]\nNOS=3\n",
       false, {"Cinepolis (AddendaCinepolisFromIni)", "Pemex (AddendaPemexFromIni)"}},
      {"ill-formed last fragment", "[Addenda_ADO]\nTipoAddenda=A\n[Addenda_Pemex]\nCONTRATO=roto\n", true, {"Pemex"}},
      {"ill-formed earlier fragment", "[Addenda_ADO]\nTipoAddenda=roto\n[Addenda_Pemex]\nCONTRATO=P\n", true, {"ADO"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      if (c.stubs) {
        AddendasFromIni(kXml, c.ini, 46000, Stubs());
      } else {
        // The real table with two builders taken out.
        std::vector<TAddendaBuilderRow> rows(AddendaBuilders().begin(), AddendaBuilders().end());
        for (TAddendaBuilderRow& row : rows)
          if (row.company == "Cinepolis" || row.company == "Pemex") row.builder = nullptr;
        AddendasFromIni(kXml, c.ini, 46000, rows);
      }
      ADD_FAILURE() << "no error";
    } catch (const EAddendaError& e) {
      for (const std::string& name : c.named)
        EXPECT_NE(std::string(e.what()).find(name), std::string::npos) << e.what();
      EXPECT_EQ(std::string(e.what()).find("INSABI"), std::string::npos) << e.what();
    }
  }
}

// The last fragment gets the verdict, and the error text, of the whole
// document it stands in: what the whole text refuses is refused with the
// parser's own words, what it accepts comes back as that text.
std::string g_fragment;
std::string FragmentBuilder(inifiles::TMemIniFile&, const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante_Addenda&,
                            const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante&, kvx::TDateTime) {
  return g_fragment;
}

TEST(AddendasFromIni, LastFragmentIsJudgedAsTheWholeDocumentWould) {
  std::vector<TAddendaBuilderRow> rows(AddendaBuilders().begin(), AddendaBuilders().end());
  for (TAddendaBuilderRow& row : rows)
    if (row.company == "Deloitte") row.builder = &FragmentBuilder;
  const std::string ini = "[Addenda_Deloitte]\nNoPedido=1\n";
  g_fragment = "<ok/>";
  const std::string with_ok = AddendasFromIni(kXml, ini, 46000, rows);
  const size_t at = with_ok.find("<ok/>");
  ASSERT_NE(at, std::string::npos);

  const std::vector<std::pair<std::string, bool>> cases = {
      {"<a>", false},
      {"<a></b>", false},
      {"<?xml version=\"1.0\"?><a/>", false},
      {"<a/><?xml version=\"1.0\"?>", false},
      {"<a/>text after the root", true},
      {"<a/><b/>", true},
      {"", true},
      {"<![CDATA[x]]><!-- c --><?pi x?>", true},
      {"<!DOCTYPE a><a/>", false},
      {"</cfdi:Addenda><cfdi:Addenda>", true},
      {"</cfdi:Addenda><x>", false},
      {"</x><x>", false},
      {"<a v=\"&unknown;\"/>", true},  // the parser leaves an unknown entity as text
      {"<a>&#1;</a>", false},
      {std::string("<a>\x01</a>"), false},
      {std::string("<a>x\0y</a>", 9), false},
      {"<a b=\"1\" b=\"2\"/>", true},  // nor does it refuse a repeated attribute
      {"<p:a/>", true},
      {"&amp; &lt; &#x10FFFF;", true},
  };
  for (const auto& [fragment, well_formed] : cases) {
    SCOPED_TRACE(fragment);
    const std::string whole = with_ok.substr(0, at) + fragment + with_ok.substr(at + 5);
    std::string parser_error;
    try {
      xml::LoadXMLDocument(whole);
    } catch (const xml::EXMLDocError& e) {
      parser_error = e.what();
    }
    ASSERT_EQ(parser_error.empty(), well_formed) << parser_error;
    g_fragment = fragment;
    try {
      EXPECT_EQ(AddendasFromIni(kXml, ini, 46000, rows), whole);
      EXPECT_TRUE(well_formed);
    } catch (const EAddendaError& e) {
      EXPECT_FALSE(well_formed);
      EXPECT_EQ(std::string(e.what()), "Error: la addenda Deloitte no es XML bien formado: " + parser_error);
    }
  }
  g_fragment.clear();
}

// The placeholder's text is replaced wherever the written document holds it,
// as a text replacement over the whole document does: also inside a CDATA
// section, which the writer passes as it is.
TEST(AddendasFromIni, ThePlaceholderTextIsReplacedEverywhere) {
  std::vector<TAddendaBuilderRow> rows(AddendaBuilders().begin(), AddendaBuilders().end());
  for (TAddendaBuilderRow& row : rows)
    if (row.company == "Deloitte") row.builder = &FragmentBuilder;
  g_fragment = "<ok/>";
  const std::string stamped =
      "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" Version=\"3.3\"><cfdi:Emisor>"
      "<![CDATA[a<cfdi:*addenda*/>b<cfdi:*addenda*/><cfdi:*addenda*/>]]></cfdi:Emisor></cfdi:Comprobante>";
  EXPECT_EQ(AddendasFromIni(stamped, "[Addenda_Deloitte]\nNoPedido=1\n", 46000, rows),
            "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" Version=\"3.3\"><cfdi:Emisor>"
            "<![CDATA[a<ok/>b<ok/><ok/>]]></cfdi:Emisor><cfdi:Addenda><ok/></cfdi:Addenda></cfdi:Comprobante>");
  g_fragment.clear();
}

// The builders that write escaped text leave a control character in a value
// as it is (XML has no escape for it), a NUL too: the document is refused
// with the whole text's words, as for any other ill-formed fragment. A
// builder on the DOM, which cannot hold a NUL, is refused where it sets it;
// a fragment that is not UTF-8 (a Latin-1 byte), which the parse takes as it
// stands, is refused as it is built, whichever company's it is.
TEST(AddendasFromIni, AControlCharacterInAWrittenValueIsRefused) {
  using namespace std::string_literals;
  const std::string& stamped = zzz::test::StampedCfdi33("income");
  ASSERT_FALSE(stamped.empty());
  const std::string kControl = "Control character at offset ";
  struct Case {
    std::string company, ini, why;
  };
  const std::vector<Case> cases = {
      {"AmericanStandard", "[Addenda_AmericanStandard]\nTipoProveedor=a\x01" "b\nIdUnidadNegocio=1\nIdPlanta=2\n",
       kControl},
      {"AmericanStandard", "[Addenda_AmericanStandard]\nTipoProveedor=a\nIdUnidadNegocio=1\nIdPlanta=2\n"
                           "[Addenda_AmericanStandard_Concepto1]\nCodigoMaterial=M\nFechaEmbarque=x\x1f" "y\n",
       kControl},
      {"Lowes", "[Addenda_Lowes]\nProveedor_Id=1\nOrden_Id=2\n[Addenda_Lowes_Concepto2]\nUpc=u\x1f" "v\n", kControl},
      {"Nestle", "[Addenda_Nestle]\nEncabezado_PoNumber=P\n[Addenda_Nestle_Concepto1]\nCodigo=c\x02" "d\n", kControl},
      {"Mabe", "[Addenda_Mabe]\nOrdenCompra=a\x01" "b\n", kControl},
      {"SorianaRemision", "[Addenda_SorianaRemision]\nDSCargaRemisionProv_Remision_Proveedor=p\n"
                          "DSCargaRemisionProv_Pedido_FolioPedido=f\x02" "g\n",
       kControl},
      {"Colgate", "[Addenda_Colgate]\nDeliveryNote_ReferenceIdentification_2_Text=d\n[Addenda_Colgate_Concepto2]\n"
                  "TradeItemIdentification_Gtin=g\x1f" "h\n",
       kControl},
      {"HomeDepot", "[Addenda_HomeDepot]\nPedido-Numero=p\x03" "q\n", kControl},
      {"Lowes", "[Addenda_Lowes]\nProveedor_Id=1\nOrden_Id=2\n[Addenda_Lowes_Concepto2]\nUpc=u\0v\n"s,
       "NUL character in the value of attribute upc"},
      {"ADO", "[Addenda_ADO]\nTipoAddenda=ab\0cd\n"s, "NUL character in the value of attribute tipoAddenda"},
      {"Lowes", "[Addenda_Lowes]\nProveedor_Id=1\nOrden_Id=2\n[Addenda_Lowes_Concepto1]\nUpc=Jos\xE9\n",
       "Byte that is not UTF-8 at offset "},
      {"ADO", "[Addenda_ADO]\nTipoAddenda=Jos\xE9\n[Addenda_Lowes]\nProveedor_Id=1\nOrden_Id=2\n",
       "Byte that is not UTF-8 at offset "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ini);
    try {
      AddendasFromIni(stamped, c.ini, 46000);
      ADD_FAILURE() << "no error";
    } catch (const EAddendaError& e) {
      EXPECT_EQ(std::string(e.what()).rfind("Error: la addenda " + c.company + " no es XML bien formado: " + c.why, 0),
                0u)
          << e.what();
    }
  }
}

// The fragment is read sixty-four bytes at a time: a control character at
// any place of a long fragment is found, and a tab or a line break, which
// XML takes, is let through.
TEST(AddendasFromIni, AControlCharacterAnywhereInALongFragment) {
  const std::string& stamped = zzz::test::StampedCfdi33("income");
  ASSERT_FALSE(stamped.empty());
  const auto lines = [](int count, int marked, std::string_view mark, int pad) {
    std::string ini = "[Addenda_AmericanStandard]\nTipoProveedor=a\nIdUnidadNegocio=1\nIdPlanta=2\n";
    for (int n = 1; n <= count; ++n)
      ini += "[Addenda_AmericanStandard_Concepto" + std::to_string(n) + "]\nCodigoMaterial=M" +
             std::string(static_cast<size_t>(n == marked ? pad : 0), 'p') + (n == marked ? std::string(mark) : "") +
             "z\nFechaEmbarque=f\n";
    return ini;
  };
  for (int pad = 0; pad < 70; pad += 3)
    for (const int marked : {1, 4, 9}) {
      SCOPED_TRACE("pad " + std::to_string(pad) + ", line " + std::to_string(marked));
      EXPECT_THROW(AddendasFromIni(stamped, lines(9, marked, "\x01", pad), 46000), EAddendaError);
      const std::string with_tab = AddendasFromIni(stamped, lines(9, marked, "\t", pad), 46000);
      EXPECT_NE(with_tab.find("<codigoMaterial>M" + std::string(static_cast<size_t>(pad), 'p') + "\tz<"),
                std::string::npos);
    }
}

TEST(AddendasInIni, BitsAndCount) {
  EXPECT_EQ(AddendasInIni("[Addenda_INSABI]\nNOS=1\n[Addenda_ProcterGamble]\n"
                          "RequestForPayment_RequestForPaymentIdentification_UniqueCreatorIdentification=U\n"),
            0x800000u | 0x10000u);
  EXPECT_EQ(AddendasInIni("[HomeDepot]\nPedido-Numero=1\n"), 0u);  // legacy headers are the caller's
  EXPECT_EQ(AddendasInIni("[Addenda_Mopar]\nFecha=1\n"), 0x200000u);
  EXPECT_EQ(AddendasInIni("[Addenda_Ford]\nGSDB=   \n"), 0u);
  EXPECT_EQ(CountAddendaBits(0xFFFFFFFFu), 24);
  EXPECT_EQ(CountAddendaBits(0x1000000u), 0);
}

TEST(RenameLegacyAddendaSections, EveryLegacyHeaderExactlyAsWritten) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"[HomeDepot_Concepto2]\n[Addenda_HomeDepot]\n[AmericanStandard]\n",
       "[Addenda_HomeDepot_Concepto2]\n[Addenda_HomeDepot]\n[Addenda_AmericanStandard]\n"},
      {"[HomeDepot][HomeDepot]", "[Addenda_HomeDepot][Addenda_HomeDepot]"},
      {"[[AmericanStandard]", "[[Addenda_AmericanStandard]"},
      {"[AmericanStandard_Concepto", "[Addenda_AmericanStandard_Concepto"},
      {"[homedepot]\n[HomeDepotX]\n[", "[homedepot]\n[HomeDepotX]\n["},
      {"Clave=x[AmericanStandard]y[HomeDepot_Concepto7]", "Clave=x[Addenda_AmericanStandard]y[Addenda_HomeDepot_Concepto7]"},
      {"[Addenda_AmericanStandard_Concepto1]", "[Addenda_AmericanStandard_Concepto1]"},
      {"", ""},
  };
  for (const auto& [text, renamed] : cases) EXPECT_EQ(RenameLegacyAddendaSections(text), renamed) << text;
  // Headers are looked for many bytes at a time: each at every offset
  // before, inside and past a run of 64 bytes, among "["s that are none.
  const auto by_search = [](std::string text) {
    for (const std::string legacy : {"[HomeDepot]", "[HomeDepot_Concepto", "[AmericanStandard]", "[AmericanStandard_Concepto"})
      for (size_t at = text.find(legacy); at != std::string::npos; at = text.find(legacy, at + 9))
        text.insert(at + 1, "Addenda_");
    return text;
  };
  for (const std::string legacy : {"[HomeDepot]", "[HomeDepot_Concepto3]", "[AmericanStandard]", "[AmericanStandard_Concepto"})
    for (size_t lead = 0; lead < 140; ++lead) {
      std::string text(lead, 'x');
      for (size_t i = 5; i < lead; i += 29) text[i] = '[';
      if (lead > 2) text.replace(lead - 3, 3, "[Ho");
      const std::string with_tail = text + legacy + "[Am" + std::string(lead % 17, 'y') + legacy;
      EXPECT_EQ(RenameLegacyAddendaSections(with_tail), by_search(with_tail)) << with_tail;
    }
}

TEST(AddendaINSABIFromIni, FillsTheTemplateInItsOrder) {
  struct Case {
    const char* name;
    std::string section;
    std::string fragment;
  };
  const std::vector<Case> cases = {
      {"all seven", "NOS=1\nOR=2\nCLUES=3\nCONTRATO=4\nFEEX=5\nFEEN=6\nFERE=7\n",
       "<REM><NOS>1</NOS><OR>2</OR><CLUES>3</CLUES><CONTRATO>4</CONTRATO><FEEX>5</FEEX><FEEN>6</FEEN>"
       "<FERE>7</FERE></REM>"},
      {"only NOS", "NOS=1\n",
       "<REM><NOS>1</NOS><OR></OR><CLUES></CLUES><CONTRATO></CONTRATO><FEEX></FEEX><FEEN></FEEN><FERE></FERE></REM>"},
      {"key in lower case, repeated NOS", "NOS=first\nNOS=second\ncontrato=c\n",
       "<REM><NOS>first</NOS><OR></OR><CLUES></CLUES><CONTRATO>c</CONTRATO><FEEX></FEEX><FEEN></FEEN>"
       "<FERE></FERE></REM>"},
      {"a later placeholder, a line mark, markup", "NOS=*fere*\nOR=a**CR**b\nCLUES=A&B<C>\nFERE=f\n",
       "<REM><NOS>f</NOS><OR>a**CR**b</OR><CLUES>A&amp;B&lt;C&gt;</CLUES><CONTRATO></CONTRATO><FEEX></FEEX>"
       "<FEEN></FEEN><FERE>f</FERE></REM>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    inifiles::TMemIniFile ini;
    ini.SetText("[addenda_insabi]\n" + c.section, inifiles::TRepeatedKey::FirstWins);
    EXPECT_EQ(AddendaINSABIFromIni(ini, nullptr, nullptr, 0), c.fragment);
  }
}

// A document stamped with the test CSD: the addenda leave the seal, the
// original string and the stamp's string as they were.
TEST(AddendasFromIni, StampedDocumentKeepsItsSealAndStrings) {
  ZZZ_REQUIRE_CFDI33_REFERENCES();
  const Csd33 csd = TestCsd();
  const std::string ini = zzz::test::IncomeIni33() +
                          "[Addenda_INSABI]\r\nNOS=N-1\r\nNOS=N-2\r\nCLUES=A&B<C\r\nFERE=2024-05-10\r\n"
                          "[Addenda_ProcterGamble]\r\n"
                          "RequestForPayment_RequestForPaymentIdentification_UniqueCreatorIdentification=U-9\r\n"
                          "RequestForPayment_Currency_CurrencyISOCode=MXN\r\n"
                          "RequestForPayment_Currency_ShipmentDetail=S&1\r\n";
  cfdi::TSolicitudCrearCfdi request;
  request.IniText = ini;
  request.Pac = "MvxTest";
  request.User = "usuario";
  request.Password = "secreto";
  request.CertificadoPublico = csd.certificado;
  request.CertificadoPublicoNumero = csd.no_certificado;
  request.LlavePrivadaXml = csd.llave_xml_base64;
  cfdi::TPACRespuestaTimbrado answer;
  cfdi::emision::CreateCfdi33(request, 2, answer);
  ASSERT_EQ(answer.Codigo, "OK") << answer.Mensaje;
  const std::string& stamped = answer.CfdiXml;

  const std::string out = AddendasFromIni(stamped, ini, 46000);
  // The last step's fragment first: ProcterGamble, then INSABI.
  EXPECT_NE(out.find("</requestForPayment><REM><NOS>N-1</NOS>"), std::string::npos) << out;
  const auto xpath = [&](const std::string& expression) {
    std::string value = zzz::test::RunCommand({"xmllint", "--nonet", "--xpath", expression, "-"}, out).out;
    if (!value.empty() && value.back() == '\n') value.pop_back();
    return value;
  };
  const std::string rfp = "//*[local-name()='requestForPayment' and namespace-uri()='http://www.sat.gob.mx/cfd/2']";
  EXPECT_EQ(xpath("string(" + rfp + "/@type)"), "SimpleInvoiceType");
  EXPECT_EQ(xpath("string(" + rfp + "/@documentStructureVersion)"), "AMC7.1");
  std::string children;
  for (int i = 1; i <= 8; ++i) children += xpath("local-name(" + rfp + "/*[" + std::to_string(i) + "])") + " ";
  EXPECT_EQ(children,
            "requestForPaymentIdentification orderIdentification AdditionalInformation DeliveryNote buyer currency "
            "shipmentDetail  ");
  EXPECT_EQ(xpath("string(" + rfp + "/*[local-name()='buyer']/*[local-name()='gln'])"), "XXXXXXXXXXXXX");
  EXPECT_EQ(xpath("string(" + rfp + "/*[local-name()='shipmentDetail'])"), "S&1");
  EXPECT_NE(out.find("<CLUES>A&amp;B&lt;C</CLUES>"), std::string::npos) << out;
  auto wellformed = zzz::test::RunCommand({"xmllint", "--noout", "--nonet", "-"}, out);
  EXPECT_EQ(wellformed.status, 0) << wellformed.out << "\n" << out;
  const std::string cadena = XsltCadena(stamped);
  EXPECT_EQ(XsltCadena(out), cadena);
  const std::string sello = kvx::XmlAttrValue("Sello", kvx::XmlTextBetween("<cfdi:Comprobante", ">", out));
  EXPECT_TRUE(OpensslVerify(cadena, sello, csd.certificado));
  // The stamp's element taken alone, as its transform reads it.
  const auto tfd = [](const std::string& xml) {
    const size_t at = xml.find("<tfd:TimbreFiscalDigital ");
    EXPECT_NE(at, std::string::npos);
    auto r = zzz::test::RunCommand({"xsltproc", Cfd("TimbreFiscalDigital/cadenaoriginal_TFD_1_1.xslt"), "-"},
                                   xml.substr(at, xml.find("/>", at) + 2 - at));
    EXPECT_EQ(r.status, 0) << r.out;
    return r.out;
  };
  EXPECT_EQ(tfd(out), tfd(stamped));
}

// ADO, Cinepolis, Deloitte and Disney asked for together on a stamped
// document: their fragments stand in the reverse of the processing order,
// the declaration is back (Disney, after the two written without it, is
// last), and nothing outside cfdi:Addenda changes.
TEST(AddendasFromIni, FourReceiversOnAStampedDocumentStayOutsideTheSeal) {
  ZZZ_REQUIRE_CFDI33_REFERENCES();
  const std::string& stamped = zzz::test::StampedCfdi33("income");
  ASSERT_FALSE(stamped.empty());
  const std::string ini =
      "[Addenda_ADO]\r\nTipoAddenda=A&1\r\n[Addenda_Cinepolis]\r\nContrato=C<2\r\n"
      "[Addenda_Deloitte]\r\nNoPedido=D\"3\r\n[Addenda_Disney]\r\nSupplierInformation_ContactName=<Addenda>\r\n";
  const std::string out = AddendasFromIni(stamped, ini, 46000);
  EXPECT_EQ(out.rfind(kDecl, 0), 0u) << out;
  const auto layout =
      zzz::test::RunCommand({"python3", zzz::test::SourceDir() + "/tests/cfdi/addenda/addenda_layout.py"}, out, true);
  ASSERT_EQ(layout.status, 0) << layout.out;
  std::string tops;
  for (size_t at = layout.out.find("\nns 0 "); at != std::string::npos; at = layout.out.find("\nns 0 ", at + 1))
    tops += layout.out.substr(at + 6, layout.out.find('\n', at + 1) - at - 6) + "\n";
  EXPECT_EQ(tops,
            "{}Disney\n{http://www.zelkorzurezaz.mx/CFD/Addenda/Receptor}AddendaDeloitte\n"
            "{www.zelkorzurezaz.mx/schemas/mx/cfd/addenda}CinepolisRecepcion\n{}Addenda\n");
  EXPECT_NE(layout.out.find("@ContactName=\"<Addenda>\""), std::string::npos) << layout.out;
  EXPECT_NE(layout.out.find("@noPedido=\"D\\\"3\""), std::string::npos) << layout.out;
  ExpectAddendaOutsideTheSeal(stamped, out);
}

// The six receivers built from the INI text alone, asked for together on a
// stamped document: fragments in the reverse of the processing order, the
// prefixed ones resolved through their own declarations and the CFDI
// root's "xsi", and nothing outside cfdi:Addenda changed.
TEST(AddendasFromIni, SixIniReceiversOnAStampedDocumentStayOutsideTheSeal) {
  ZZZ_REQUIRE_CFDI33_REFERENCES();
  const std::string& stamped = zzz::test::StampedCfdi33("income");
  ASSERT_FALSE(stamped.empty());
  const std::string ini =
      "[AmericanStandard]\r\nTipoProveedor=N\r\nIdUnidadNegocio=1\r\nIdPlanta=2\r\n"
      "[AmericanStandard_Concepto1]\r\nCodigoMaterial=M&1\r\n[Addenda_Ford]\r\nGSDB=G<1\r\nASN3=A\r\n"
      "[Addenda_Mopar]\r\nFecha=2024-03-15\r\n[Addenda_Mopar_Concepto1]\r\nCantidad=1\r\n"
      "[Addenda_Nadro_Concepto1]\r\nTotalOC=9\r\n[Addenda_Nadro_Concepto2]\r\nTotalOC=8\r\n"
      "[Addenda_YanFeng]\r\nPlant=P\r\n[Addenda_Pemex]\r\nCONTRATO=C\r\n";
  const std::string out = AddendasFromIni(stamped, ini, 46000);
  const auto layout = zzz::test::RunCommand(
      {"python3", zzz::test::SourceDir() + "/tests/cfdi/addenda/addenda_layout.py"}, out, true);
  ASSERT_EQ(layout.status, 0) << layout.out;
  std::string tops;
  for (size_t at = layout.out.find("\nns 0 "); at != std::string::npos; at = layout.out.find("\nns 0 ", at + 1))
    tops += layout.out.substr(at + 6, layout.out.find('\n', at + 1) - at - 6) + "\n";
  const std::string xsi = "@{http://www.w3.org/2001/XMLSchema-instance}schemaLocation\n";
  EXPECT_EQ(tops, "{http://www.zelkorzurezaz.mx/facturaelectronica/addenda/v2}Addenda_Pemex\n" + xsi +
                      "{http://www.zelkorzurezaz.mx/suppliers}AddendaYFAI\n" + xsi +
                      "{}DatosNadro\n{}DatosNadro\n{}factura\n{http://www.zelkorzurezaz.mx/cfdi/addenda}addenda\n" +
                      xsi + "{http://www.zelkorzurezaz.mx/esquemas}AmericanStandard\n");
  ExpectAddendaOutsideTheSeal(stamped, out);
}

// COMFU, Lowes, Nestle and Pepsico, one line per concept of the stamped
// document: COMFU's "if" elements resolve through the declaration the
// dispatcher puts on cfdi:Addenda, which keeps it and the schema location
// when the later companies reparse the text; nothing outside cfdi:Addenda
// changes.
TEST(AddendasFromIni, FourConceptReceiversOnAStampedDocumentStayOutsideTheSeal) {
  ZZZ_REQUIRE_CFDI33_REFERENCES();
  const std::string& stamped = zzz::test::StampedCfdi33("income");
  ASSERT_FALSE(stamped.empty());
  const std::string ini =
      "[Addenda_COMFU]\r\nFolioOrdenCompra=OC-1\r\nCentrodeCostos=CC\r\n[Addenda_Lowes]\r\nProveedor_Id=1\r\n"
      "Orden_Id=2\r\n[Addenda_Nestle]\r\nEncabezado_PoNumber=PO\r\n[Addenda_Pepsico]\r\nIdPedido=P\r\n";
  const std::string out = AddendasFromIni(stamped, ini, 46000);
  EXPECT_NE(out.find("<cfdi:Addenda xsi:schemaLocation=\"http://www.zelkorzurezaz.mx/Schemas/Documentos "
                     "http://www.zelkorzurezaz.mx/Schemas/Documentos/DocumentoInterfactura.xsd\" "
                     "xmlns:if=\"http://www.zelkorzurezaz.mx/Schemas/Documentos\">"),
            std::string::npos)
      << out;
  const auto layout = zzz::test::RunCommand(
      {"python3", zzz::test::SourceDir() + "/tests/cfdi/addenda/addenda_layout.py"}, out, true);
  ASSERT_EQ(layout.status, 0) << layout.out;
  std::string tops;
  for (size_t at = layout.out.find("\nns 0 "); at != std::string::npos; at = layout.out.find("\nns 0 ", at + 1))
    tops += layout.out.substr(at + 6, layout.out.find('\n', at + 1) - at - 6) + "\n";
  EXPECT_EQ(tops,
            "{}RequestCFD\n{}Encabezado\n{}Envio\n{}Detalle\n{}Detalle\n{}Detalle\n{www.zelkorzurezaz.mx}Lowes\n"
            "{http://www.zelkorzurezaz.mx/Schemas/Documentos}FacturaInterfactura\n");
  EXPECT_NE(layout.out.find("ns 2 {http://www.zelkorzurezaz.mx/Schemas/Documentos}Cuerpo"), std::string::npos)
      << layout.out;
  EXPECT_NE(layout.out.find("@CentrodeCostos=\"CC\""), std::string::npos) << layout.out;
  ExpectAddendaOutsideTheSeal(stamped, out);
}

// Femsa, Mabe and SorianaRemision, which read the stamped document itself,
// asked for together: Soriana's fragment first, the prefixes each declares
// in scope, and nothing outside cfdi:Addenda changes.
TEST(AddendasFromIni, FemsaMabeSorianaOnAStampedDocumentStayOutsideTheSeal) {
  ZZZ_REQUIRE_CFDI33_REFERENCES();
  const std::string& stamped = zzz::test::StampedCfdi33("income");
  ASSERT_FALSE(stamped.empty());
  const std::string ini =
      "[Addenda_Femsa]\r\nNoSociedad=2310\r\n[Addenda_Mabe]\r\nOrdenCompra=OC-1\r\n"
      "[Addenda_SorianaRemision]\r\nDSCargaRemisionProv_Remision_Proveedor=12345\r\n";
  const std::string out = AddendasFromIni(stamped, ini, 46000);
  const auto layout =
      zzz::test::RunCommand({"python3", zzz::test::SourceDir() + "/tests/cfdi/addenda/addenda_layout.py"}, out, true);
  ASSERT_EQ(layout.status, 0) << layout.out;
  std::string tops;
  for (size_t at = layout.out.find("\nns 0 "); at != std::string::npos; at = layout.out.find("\nns 0 ", at + 1))
    tops += layout.out.substr(at + 6, layout.out.find('\n', at + 1) - at - 6) + "\n";
  EXPECT_EQ(tops,
            "{http://www.sat.gob.mx/cfd/2}DSCargaRemisionProv\n{http://www.zelkorzurezaz.mx/cfd/addenda/v1}Factura\n"
            "@{http://www.w3.org/2001/XMLSchema-instance}schemaLocation\n{http://www.sat.gob.mx/cfd/2}Addenda\n");
  ExpectAddendaOutsideTheSeal(stamped, out);
}

// Colgate and HomeDepot, the AMECE 7.1 receivers, asked for together: Home
// Depot's requestForPayment first, both in no namespace, legacy headers
// read as their Addenda_ forms, and nothing outside cfdi:Addenda changes.
TEST(AddendasFromIni, ColgateHomeDepotOnAStampedDocumentStayOutsideTheSeal) {
  ZZZ_REQUIRE_CFDI33_REFERENCES();
  const std::string& stamped = zzz::test::StampedCfdi33("income");
  ASSERT_FALSE(stamped.empty());
  const std::string ini =
      "[Addenda_Colgate]\r\nDeliveryNote_ReferenceIdentification_2_Text=DN-1\r\n"
      "[HomeDepot]\r\nPedido-Numero=PO-1\r\n[HomeDepot_Concepto1]\r\nSKU-HomeDepot=1000000001\r\n";
  const std::string out = AddendasFromIni(stamped, ini, 46000);
  const auto layout =
      zzz::test::RunCommand({"python3", zzz::test::SourceDir() + "/tests/cfdi/addenda/addenda_layout.py"}, out, true);
  ASSERT_EQ(layout.status, 0) << layout.out;
  std::string tops;
  for (size_t at = layout.out.find("\nns 0 "); at != std::string::npos; at = layout.out.find("\nns 0 ", at + 1))
    tops += layout.out.substr(at + 6, layout.out.find('\n', at + 1) - at - 6) + "\n";
  EXPECT_EQ(tops, "{}requestForPayment\n{}requestForPayment\n");
  EXPECT_NE(out.find("<gtin>1000000001</gtin>"), std::string::npos) << out;
  EXPECT_NE(out.find("DeliveryDate=\"2025-12-09\""), std::string::npos) << out;
  ExpectAddendaOutsideTheSeal(stamped, out);
}

}  // namespace
