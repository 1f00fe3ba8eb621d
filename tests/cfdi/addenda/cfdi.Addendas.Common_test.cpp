// What the builders share: whole numbers read strictly or leniently (a value
// no format can take is the named addenda error, never a wrong number), the
// INI line sections up to the first gap, the stamped CFDI's concepts paired
// with their sections, the taxes read through element views as the binding
// reads them, and the unwrap edits.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cfdi/addenda/cfdi.Addendas.Common.h"
#include "platform/Xml.XMLDoc.h"
#include "support/StampedCfdi33.h"

namespace {

using namespace cfdi::addenda;

template <class Int>
std::optional<int64_t> Read(bool strict, std::string_view value, std::string* error) {
  const TAddendaValue v{"AmericanStandard", "Addenda_AmericanStandard", "IdPlanta", value};
  try {
    return strict ? StrictWholeNumber<Int>(v) : LenientWholeNumber<Int>(v);
  } catch (const EAddendaError& e) {
    *error = e.what();
    return std::nullopt;
  }
}

TEST(AddendaWholeNumbers, StrictAndLenientAtTheirWidth) {
  struct Case {
    std::string value;
    std::optional<int64_t> uint8_strict, uint8_lenient, int32_strict;
  };
  const std::vector<Case> cases = {
      {"7", 7, 7, 7},
      {"007", 7, 7, 7},
      {"+7", 7, 7, 7},
      {"255", 255, 255, 255},
      {"", std::nullopt, 0, std::nullopt},
      {"256", std::nullopt, std::nullopt, 256},
      {"-1", std::nullopt, std::nullopt, -1},
      {"7a", std::nullopt, std::nullopt, std::nullopt},
      {"7.0", std::nullopt, std::nullopt, std::nullopt},
      {"2147483647", std::nullopt, std::nullopt, 2147483647},
      {"2147483648", std::nullopt, std::nullopt, std::nullopt},
      {"-2147483648", std::nullopt, std::nullopt, -2147483648LL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("'" + c.value + "'");
    std::string error;
    EXPECT_EQ(Read<uint8_t>(true, c.value, &error), c.uint8_strict) << error;
    EXPECT_EQ(Read<uint8_t>(false, c.value, &error), c.uint8_lenient) << error;
    EXPECT_EQ(Read<int32_t>(true, c.value, &error), c.int32_strict) << error;
  }
  std::string error;
  Read<uint8_t>(false, "7a", &error);
  EXPECT_EQ(error, "Addenda AmericanStandard: [Addenda_AmericanStandard] IdPlanta='7a' no es un entero de 0 a 255");
  Read<int32_t>(true, "", &error);
  EXPECT_EQ(error,
            "Addenda AmericanStandard: [Addenda_AmericanStandard] IdPlanta='' no es un entero de -2147483648 a "
            "2147483647");
}

TEST(AddendaLines, IniSectionsStopAtTheFirstEmptyStopKey) {
  struct Case {
    const char* name;
    std::string ini;
    std::string lines;  // "n:value " per line
  };
  const std::vector<Case> cases = {
      {"none", "[Addenda_X]\nCodigo=1\n", ""},
      {"1, 2 and 4: the gap ends them",
       "[Addenda_X_Concepto1]\nCodigo=a\n[Addenda_X_Concepto2]\nCodigo=b\n[Addenda_X_Concepto4]\nCodigo=d\n",
       "1:a 2:b "},
      {"a section without its stop key ends them",
       "[Addenda_X_Concepto1]\nCodigo=a\n[Addenda_X_Concepto2]\nOtro=b\n[Addenda_X_Concepto3]\nCodigo=c\n", "1:a "},
      {"blanks and tabs alone are empty", "[Addenda_X_Concepto1]\nCodigo= \t \n", ""},
      {"names in other case", "[ADDENDA_x_concepto1]\ncodigo=a\n", "1:a "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    inifiles::TMemIniFile ini;
    ini.SetText(c.ini, inifiles::TRepeatedKey::FirstWins);
    std::string lines;
    const int count = ForEachIniLine(ini, "X", "Codigo", [&](int n, const TAddendaSection& section) {
      lines += std::to_string(n) + ":" + std::string(section.Value("codigo")) + " ";
    });
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(count, static_cast<int>(std::count(c.lines.begin(), c.lines.end(), ' ')));
  }
}

// The walks of the concepts (binding nodes, element views) give the same
// lines.
enum class EWalk { Nodes, Views };
std::vector<std::string> ConceptLines(const cfdi::Standard::cfdv33_DataBinding::IXMLComprobante& root,
                                      const inifiles::TMemIniFile& ini, EWalk walk) {
  std::vector<std::string> lines;
  const auto add = [&](int n, std::string_view cantidad, std::string_view descripcion, const TAddendaSection& section) {
    lines.push_back(std::to_string(n) + "|" + std::string(cantidad) + "|" + std::string(descripcion) + "|" +
                    std::string(section.Value("Codigo")));
  };
  int count = 0;
  switch (walk) {
    case EWalk::Nodes:
      count = ForEachConcept(root, ini, "X", [&](int n, const auto& concepto, const TAddendaSection& section) {
        add(n, concepto->Cantidad(), concepto->Descripcion(), section);
      });
      break;
    case EWalk::Views:
      count = ForEachConceptElement(root, ini, "X",
                                    [&](int n, const TConceptAttributes& concepto, const TAddendaSection& section) {
                                      add(n, AttributeOf(concepto, "Cantidad"), AttributeOf(concepto, "Descripcion"),
                                          section);
                                    });
      break;
  }
  EXPECT_EQ(count, static_cast<int>(lines.size()));
  return lines;
}

TEST(AddendaLines, ConceptsOfTheStampedCfdiPairWithTheirSections) {
  const std::string& stamped = zzz::test::StampedCfdi33("income");
  ASSERT_FALSE(stamped.empty());
  inifiles::TMemIniFile ini;
  ini.SetText("[Addenda_X_Concepto1]\nCodigo=uno\n[Addenda_X_Concepto3]\nCodigo=tres\n",
              inifiles::TRepeatedKey::FirstWins);
  const std::vector<std::string> expected = {
      "1|2|Computadora portátil & accesorios <modelo 2024> con garantía extendida|uno",
      "2|3|Bebida energética sabor maracuyá, caja con 24 latas de 355 ml|",
      "3|1|Honorarios < asesoría fiscal & contable del ejercicio, según contrato|tres"};
  // Other namespaces and names among the concepts are no lines; the same
  // namespace under another prefix is; a concept without Cantidad reads "".
  const std::string mixed =
      "<c:Comprobante xmlns:c=\"http://www.sat.gob.mx/cfd/3\" Version=\"3.3\"><o:Conceptos xmlns:o=\"urn:o\">"
      "<o:Concepto Cantidad=\"9\"/></o:Conceptos><c:Conceptos><c:Concepto Cantidad=\"1\"/>"
      "<x:Concepto xmlns:x=\"urn:x\" Cantidad=\"9\"/><d:Concepto xmlns:d=\"http://www.sat.gob.mx/cfd/3\" "
      "Descripcion=\"d\"/><c:Concepto xmlns:c=\"urn:x\" Cantidad=\"9\"/><c:Otro/><c:Concepto Cantidad=\"3\"/>"
      "</c:Conceptos></c:Comprobante>";
  // A CFDI without concepts has none.
  const std::string bare = "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" Version=\"3.3\"/>";
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {stamped, expected}, {mixed, {"1|1||uno", "2||d|", "3|3||tres"}}, {bare, {}}};
  for (const auto& [xml_text, lines] : cases)
    for (const EWalk walk : {EWalk::Nodes, EWalk::Views}) {
      SCOPED_TRACE(xml_text.substr(0, 80) + " walk " + std::to_string(static_cast<int>(walk)));
      const auto root = cfdi::Standard::cfdv33_DataBinding::GetComprobante33(xml::LoadXMLDocument(xml_text));
      EXPECT_EQ(ConceptLines(root, ini, walk), lines);
    }
}

// Children are matched by the local name after the first colon: a longer
// name ending in the wanted one, a second colon, an unprefixed child in the
// default namespace and one with an empty prefix read as the element views
// read them.
TEST(AddendaLines, ChildNamesMatchedFromTheirEndAsBySplitting) {
  const std::string xml =
      "<c:Comprobante xmlns:c=\"http://www.sat.gob.mx/cfd/3\" Version=\"3.3\"><c:Conceptos>"
      "<c:Concepto Cantidad=\"1\"/><c:XConcepto Cantidad=\"9\"/><c:x:Concepto Cantidad=\"9\"/>"
      "<Concepto xmlns=\"http://www.sat.gob.mx/cfd/3\" Cantidad=\"2\"/><Concepto Cantidad=\"9\"/>"
      "<cfdi:Concepto xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" Cantidad=\"3\"/><Concept Cantidad=\"9\"/>"
      "<c:Concepto xmlns:c=\"http://www.sat.gob.mx/cfd/3\" Cantidad=\"4\"/></c:Conceptos></c:Comprobante>";
  const auto root = cfdi::Standard::cfdv33_DataBinding::GetComprobante33(xml::LoadXMLDocument(xml));
  inifiles::TMemIniFile ini;
  EXPECT_EQ(ConceptLines(root, ini, EWalk::Views), (std::vector<std::string>{"1|1||", "2|2||", "3|3||", "4|4||"}));
}

// The taxes of the document and of a concept read through element views are
// the binding's: another namespace under the same prefix is passed over, the
// same namespace under another prefix is taken, the first list counts.
TEST(AddendaLines, TaxesThroughViewsAreTheBindings) {
  const std::string xml =
      "<c:Comprobante xmlns:c=\"http://www.sat.gob.mx/cfd/3\" Version=\"3.3\"><c:Conceptos><c:Concepto>"
      "<o:Impuestos xmlns:o=\"urn:o\"><o:Traslados><o:Traslado Importe=\"9\"/></o:Traslados></o:Impuestos>"
      "<c:Impuestos><c:Traslados><c:Traslado Importe=\"1\"/><x:Traslado xmlns:x=\"urn:x\" Importe=\"9\"/>"
      "<d:Traslado xmlns:d=\"http://www.sat.gob.mx/cfd/3\" Importe=\"2\"/><c:Otro/></c:Traslados><c:Traslados>"
      "<c:Traslado Importe=\"9\"/></c:Traslados></c:Impuestos></c:Concepto></c:Conceptos><c:Impuestos>"
      "<c:Retenciones><c:Retencion Importe=\"3\"/></c:Retenciones><c:Traslados xmlns:c=\"urn:x\"><c:Traslado "
      "Importe=\"9\"/></c:Traslados><d:Traslados xmlns:d=\"http://www.sat.gob.mx/cfd/3\"><d:Traslado Importe=\"4\"/>"
      "</d:Traslados></c:Impuestos></c:Comprobante>";
  const auto root = cfdi::Standard::cfdv33_DataBinding::GetComprobante33(xml::LoadXMLDocument(xml));
  const auto importes = [](const auto& list, auto item) {
    std::vector<std::string> out;
    for (int i = 0; i < list->Count(); ++i) out.push_back(item(list, i)->Importe());
    return out;
  };
  const auto traslado = [](const auto& list, int i) { return list->Traslado(i); };
  const auto retencion = [](const auto& list, int i) { return list->Retencion(i); };
  const std::vector<std::vector<std::string>> bound = {
      importes(root->Conceptos()->Concepto(0)->Impuestos()->Traslados(), traslado),
      importes(root->Impuestos()->Retenciones(), retencion), importes(root->Impuestos()->Traslados(), traslado)};

  const auto fresh = cfdi::Standard::cfdv33_DataBinding::GetComprobante33(xml::LoadXMLDocument(xml));
  const xml::TXMLElementView document = fresh->View();
  const std::string_view ns = document.NamespaceURI();
  std::vector<std::vector<std::string>> viewed(3);
  const auto into = [](std::vector<std::string>& out) {
    return [&out](const TElementAttributes& tax) { out.emplace_back(AttributeOf(tax, "Importe")); };
  };
  ForEachConceptView(fresh, [&](int, xml::TXMLElementView concepto, const TConceptAttributes&) {
    ForEachTax(concepto, ns, "Traslados", "Traslado", into(viewed[0]));
  });
  ForEachTax(document, ns, "Retenciones", "Retencion", into(viewed[1]));
  ForEachTax(document, ns, "Traslados", "Traslado", into(viewed[2]));
  EXPECT_EQ(viewed, bound);
  EXPECT_EQ(viewed, (std::vector<std::vector<std::string>>{{"1", "2"}, {"3"}, {"4"}}));
}

// Elements whose attributes are read: names alike in their first bytes or
// in all but their last, names of one byte, an empty value, a repeated
// attribute, no attributes, and more attributes than are fetched at once.
std::vector<std::string> AttributeElements() {
  std::string many = "<c:Concepto xmlns:c=\"http://www.sat.gob.mx/cfd/3\"";
  for (int i = 0; i < 40; ++i) many += " A" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  many += " Importe=\"100.00\"/>";
  return {"<c:Concepto xmlns:c=\"http://www.sat.gob.mx/cfd/3\" I=\"i\" Im=\"im\" ImporteX=\"7\" Importe=\"100.00\" "
          "Impuesto=\"002\" Unidad=\"\"/>",
          "<Concepto I=\"i\" Importe=\"1\" Importe=\"2\" ValorUnitarioX=\"3\" ValorUnitario=\"4\" "
          "NoIdentificacion=\"ABCDEFGHIJKLMNOPQ\"/>",
          "<Concepto/>", many};
}

// An element's attributes fetched once read as a lookup on the element
// does, an absent name too.
TEST(AddendaLines, FetchedAttributesReadAsTheElement) {
  const std::string_view names[] = {"I",      "Im", "Imp", "Importe", "ImporteX", "Impuesto",
                                    "Unidad", "U",  "",    "A39",     "xmlns:c"};
  for (const std::string& element : AttributeElements()) {
    SCOPED_TRACE(element.substr(0, 80));
    const xml::IXMLDocument doc = xml::LoadXMLDocument(element);
    const xml::TXMLElementView view = doc->DocumentElement()->View();
    const TElementAttributes attributes(view);
    for (const std::string_view name : names) {
      std::string_view expected;
      const bool present = view.Attribute(name, expected);
      EXPECT_EQ(attributes.Find(name) != nullptr, present) << name;
      EXPECT_EQ(AttributeOf(attributes, name), expected) << name;
    }
    for (const std::string_view prefix : {"c", "", "x"})
      EXPECT_EQ(attributes.Declares(prefix), view.DeclaresPrefix(prefix)) << prefix;
  }
}

TEST(AddendaUnwrap, EditsInOrderEveryOccurrenceExactCase) {
  constexpr TUnwrapEdit kEdits[] = {{"ab", "b"}, {"b", "c"}, {"<X>", ""}};
  std::string text = "aabb AB <X><x><X>";
  UnwrapAddenda(text, kEdits);
  EXPECT_EQ(text, "acc AB <x>");
}

}  // namespace
