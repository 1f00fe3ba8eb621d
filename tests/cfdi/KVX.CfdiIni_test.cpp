// A CFDI INI text read once: each reader (the document's builder, the
// complement switches, the complement builders) reads what its own rule
// reads from the text, whether the one store serves it or the text differs
// for it; and the document built from the one reading is the same text.
#include "cfdi/KVX.CfdiIni.h"

#include <gtest/gtest.h>

#include <string>

#include "base/KVX.Ini.h"
#include "cfdi/KVX.XMLs.h"
#include "cfdi/complementos/cfdi.Complementos.Main.h"
#include "cfdi/conceptos/cfdi.ComplementosConceptos.Main.h"
#include "cfdi/standard/cfdi.Standard.Ini2Xml33.h"
#include "support/CfdiDocuments.h"

namespace {

using zzz::test::EditIni;
using zzz::test::IniSet;
namespace cm = cfdi::complementos;
namespace cc = cfdi::complementosconceptos;

// A road move of one good, enough for the complement's switch and builder.
const std::string kCartaPorte =
    "[CartaPorte]\r\nTranspInternac=No\r\n"
    "[CartaPorte_Mercancias]\r\nPesoBrutoTotal=1.000\r\nUnidadPeso=KGM\r\nNumTotalMercancias=1\r\n"
    "[CartaPorte_Mercancias_Mercancia1]\r\nBienesTransp=43211503\r\nDescripcion=Ratón | óptico\r\n"
    "Cantidad=1\r\nClaveUnidad=H87\r\nPesoEnKg=1.000\r\n";

std::string Loaded(std::string_view text, bool clean) {
  inifiles::TMemIniFile store;
  if (clean)
    kvx::CfdiIniSetText(store, text);
  else
    kvx::IniSetText(store, text);
  return kvx::IniGetText(store);
}

TEST(CfdiIni, EachReaderReadsWhatItsRuleReadsFromTheText) {
  const std::string income = zzz::test::IncomeIni33();
  struct Case {
    const char* name;
    std::string text;
  } const cases[] = {
      {"a plain text with a Carta Porte (one store for all)", income + kCartaPorte},
      {"an older tax key spelling: the document reads it renamed",
       EditIni(income, {IniSet("Concepto1", "ImpuestosTraslado1Impuestos", "002")}) + kCartaPorte},
      {"a control character inside a section name: the switch does not see the section",
       income + "[Carta\x01Porte]\r\nTranspInternac=No\r\n"},
      {"a switch given only as a tab entity: given to the switch, empty to the builder",
       income + "[CartaPorte]\r\nTranspInternac=&#x9;\r\n"},
      {"a concept complement's rfc only as a tab entity",
       income + "[Concepto1ComplementoConceptoPorCuentadeTerceros]\r\nrfc=&#x9;\r\n"},
      {"a tab inside values", EditIni(income, {IniSet("Emisor", "Nombre", "Escuela\tKemper")}) + kCartaPorte},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    kvx::TCfdiIni ini(c.text);
    EXPECT_EQ(kvx::IniGetText(ini.Builders()), Loaded(c.text, true));
    EXPECT_EQ(kvx::IniGetText(ini.Document()), Loaded(cfdi::standard::RenameLegacyTaxKeys(c.text), true));
    EXPECT_EQ(cm::ComplementsInIni(ini.Switches()), cm::ComplementsInIni(std::string_view(c.text)));
    EXPECT_EQ(cc::ConceptComplementsInIni(ini.Switches()), cc::ConceptComplementsInIni(std::string_view(c.text)));
  }
}

// The text is read in blocks of bytes for what cleaning would change: a
// control character or a "|" is seen at every place of a word, line breaks
// and letters past ASCII are not taken for one.
TEST(CfdiIni, WhatCleaningChangesIsSeenAnywhere) {
  for (size_t pad = 0; pad < 17; ++pad) {
    SCOPED_TRACE(pad);
    for (const char* odd : {"\x01", "\x1F", "|", "\xC3\x8A\xC2\x8D\xE2\x80\xBC"}) {
      const std::string text = "[CartaPorte]\r\nTranspInternac=No\n\r\n[S]\r\nK=" + std::string(pad, 'a') + odd +
                               "b\rL=" + std::string(pad, 'c') + "\r\n";
      kvx::TCfdiIni ini(text);
      EXPECT_EQ(kvx::IniGetText(ini.Builders()), Loaded(text, true)) << odd;
      EXPECT_EQ(cm::ComplementsInIni(ini.Switches()), cm::ComplementsInIni(std::string_view(text))) << odd;
    }
  }
}

// The older tax key spellings are looked for in the same blocks: one is
// renamed for the document wherever it starts (after a run of "i"s, across a
// block's end), and a near one (no final "s", a transfer numbered 11) is not.
TEST(CfdiIni, AnOlderTaxKeySpellingIsSeenAnywhere) {
  for (size_t pad = 0; pad < 20; ++pad) {
    SCOPED_TRACE(pad);
    for (const char* key : {"ImpuestosTraslado1Impuestos", "iMPUESTOSRETENCION3IMPUESTOS", "ImpuestosTraslado1Impuesto",
                            "ImpuestosTraslado11Impuestos"}) {
      const std::string text = "[Concepto1]\r\nK" + std::string(pad, 'i') + key + "=1\r\nL=2\r\n";
      kvx::TCfdiIni ini(text);
      EXPECT_EQ(kvx::IniGetText(ini.Document()), Loaded(cfdi::standard::RenameLegacyTaxKeys(text), true)) << key;
      EXPECT_EQ(kvx::IniGetText(ini.Builders()), Loaded(text, true)) << key;
    }
  }
}

TEST(CfdiIni, TheDocumentBuiltFromOneReadingIsTheSameText) {
  const std::string text =
      EditIni(zzz::test::IncomeIni33(), {IniSet("Concepto1", "ImpuestosTraslado1Impuestos", "002")}) + kCartaPorte;
  const std::string expected = cm::InsertComplementsIntoXml(cfdi::standard::Ini2Xml33(text, 2), text);
  ASSERT_NE(expected.find("<cartaporte:CartaPorte"), std::string::npos) << expected;
  kvx::TCfdiIni ini(text);
  EXPECT_EQ(cm::InsertComplementsIntoXml(cfdi::standard::Ini2Xml33Comprobante(ini, 2), ini), expected);
  EXPECT_EQ(cfdi::standard::Ini2Xml33(ini, 2), cfdi::standard::Ini2Xml33(text, 2));
  // Nothing asked for: the document's text as Ini2Xml33 writes it.
  const std::string bare_text = zzz::test::IncomeIni33();
  kvx::TCfdiIni bare(bare_text);
  EXPECT_EQ(cm::InsertComplementsIntoXml(cfdi::standard::Ini2Xml33Comprobante(bare, 2), bare),
            cfdi::standard::Ini2Xml33(bare_text, 2));
}

}  // namespace
