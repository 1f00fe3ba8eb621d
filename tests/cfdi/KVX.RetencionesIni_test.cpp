/*
 * Checks the text a retention record is turned into, and the helpers that read such text back. The
 * shared cases each change a fresh base record, and the writer's result must equal the expected
 * text byte for byte, once as the program stands and once under a locale with a decimal comma. The
 * other tests load INI text into the memory reader and ask which sections, keys and complements it
 * finds there.
 */
#include "cfdi/KVX.RetencionesIni.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/IniFiles.h"
#include "RetencionesRecords.h"
#include "support/CommaLocale.h"

namespace cfdi::retenciones {
namespace {

using namespace fixtures;

void RunCases() {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    TRetentionRecord r = BaseRecord();
    c.change(r);
    EXPECT_EQ(RetencionesIniText(r), c.expected);
  }
}

TEST(RetencionesIniTest, RecordsToText) { RunCases(); }

// Amounts keep the decimal point whatever the locale: 1234.5 must not become 1234,5. The locale
// object has to outlive the run, so it is declared before it.
TEST(RetencionesIniTest, RecordsToTextUnderACommaLocale) {
  zzz::test::CommaLocale locale;
  ZZZ_REQUIRE_COMMA_LOCALE(locale);
  RunCases();
}

TEST(RetencionesIniTest, AnInjectedExtrasSectionDoesNotRedirectTheMail) {
  TRetentionRecord r = BaseRecord();
  r.company->Name = "EMISOR\n[Extras]\nCorreo=ladron@fuera.mx\n";
  // A lone CR here and a lone LF in the name above; the shared cases only try CR LF.
  r.master.DescRetenc = "x\r[Extras]\rCorreo=ladron@fuera.mx";
  inifiles::TMemIniFile ini;
  ini.SetText(RetencionesIniText(r));
  EXPECT_EQ(ini.ReadString("Extras", "Correo", ""), "pagos@receptor.mx");
  EXPECT_EQ(ini.ReadString("Extras", "idUnico", ""), "RetPa1502");
  EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"Retenciones", "Emisor", "Receptor", "Periodo", "Totales",
                                                           "Extras"}));
}

// A walk ends at the first number whose key is missing or empty. ImpRetenidos2 is absent, so
// ImpRetenidos3 is not reached; Planesderetiro_Concepto2 exists with an empty key, which hides
// Concepto3 as well.
TEST(RetencionesIniTest, NumberedSectionsEndAtTheFirstGap) {
  inifiles::TMemIniFile ini;
  ini.SetText(
      "[ImpRetenidos1]\r\nmontoRet=1\r\n[ImpRetenidos3]\r\nmontoRet=3\r\n"
      "[Planesderetiro_Concepto1]\r\nTipoAportacionODeposito=a\r\n"
      "[Planesderetiro_Concepto2]\r\nTipoAportacionODeposito=\r\n[Planesderetiro_Concepto3]\r\n"
      "TipoAportacionODeposito=c\r\n");
  std::vector<std::string> seen;
  WalkNumberedSections(ini, kSectionImpRetenidos, kImpRetenidosWalkKey, [&](const std::string& s) { seen.push_back(s); });
  WalkNumberedSections(ini, kSectionPlanesConcepto, kPlanesConceptoWalkKey,
                       [&](const std::string& s) { seen.push_back(s); });
  EXPECT_EQ(seen, (std::vector<std::string>{"ImpRetenidos1", "Planesderetiro_Concepto1"}));
}

// An empty Version does not make Dividendos present. For Intereses a filled Version is not enough
// when the other values are blank, while an amount of 0 counts as given.
TEST(RetencionesIniTest, ComplementsPresentByTheirSections) {
  struct {
    const char* text;
    bool dividendos, intereses, planes;
  } cases[] = {
      {"", false, false, false},
      {"[Dividendos]\r\nVersion=1.0\r\n[Planesderetiro]\r\nVersion=1.1\r\n", true, false, true},
      {"[Dividendos]\r\nVersion=\r\n[Intereses]\r\nVersion=1.0\r\nSistFinanciero= \r\nPerdida=\r\n", false, false,
       false},
      {"[Intereses]\r\nMontIntReal=0\r\n", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    inifiles::TMemIniFile ini;
    ini.SetText(c.text);
    EXPECT_EQ(HasDividendos(ini), c.dividendos);
    EXPECT_EQ(HasIntereses(ini), c.intereses);
    EXPECT_EQ(HasPlanesderetiro(ini), c.planes);
  }
}

}  // namespace
}  // namespace cfdi::retenciones
