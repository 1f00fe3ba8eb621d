// The Nestle details read the concept's amounts and quantity as numbers:
// "." whatever the host's locale, amounts rounded half to even at the fourth
// decimal and written shortest, a quantity that must be whole. What the
// format cannot carry is the addenda error naming the concept and the value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConceptsCfdi.h"
#include "cfdi/addenda/cfdi.Addendas.Main.h"
#include "cfdi/addenda/cfdi.Addendas.Nestle.h"
#include "support/CommaLocale.h"

namespace {

using zzz::test::ConceptFigures;

std::string Nestle(const std::vector<ConceptFigures>& concepts) {
  inifiles::TMemIniFile ini;
  ini.SetText("[Addenda_Nestle]\nEncabezado_PoNumber=PO\n", inifiles::TRepeatedKey::FirstWins);
  try {
    return cfdi::addenda::AddendaNestleFromIni(ini, nullptr, zzz::test::ConceptsCfdi(concepts), 46000);
  } catch (const cfdi::addenda::EAddendaError& e) {
    return std::string("error: ") + e.what();
  }
}

void ExpectNumbers() {
  struct Case {
    ConceptFigures figures;
    std::string detail;  // PrecioUnitario, Cantidad, Total as written, or the error
  };
  const std::vector<Case> cases = {
      {{"2", "150.000000", "300.000000"}, "PrecioUnitario=\"150\" Cantidad=\"2\" Total=\"300\""},
      {{"2.000000", "12.345678", "24.69"}, "PrecioUnitario=\"12.3457\" Cantidad=\"2\" Total=\"24.69\""},
      {{"1", "1.23455", "1.23445"}, "PrecioUnitario=\"1.2346\" Cantidad=\"1\" Total=\"1.2344\""},
      {{"-3", "0.00005", "0"}, "PrecioUnitario=\"0\" Cantidad=\"-3\" Total=\"0\""},
      {{"2.5", "1", "2.5"},
       "error: Addenda Nestle: [cfdi:Concepto 1] Cantidad='2.5' no es un entero de -2147483648 a 2147483647"},
      {{"1.000001", "1", "1"},
       "error: Addenda Nestle: [cfdi:Concepto 1] Cantidad='1.000001' no es un entero de -2147483648 a 2147483647"},
      {{"2147483648", "1", "1"},
       "error: Addenda Nestle: [cfdi:Concepto 1] Cantidad='2147483648' no es un entero de -2147483648 a "
       "2147483647"},
      {{"1", "12,50", "12.50"}, "error: Addenda Nestle: [cfdi:Concepto 1] ValorUnitario='12,50' no es un importe"},
      {{"1", "12.50", ""}, "error: Addenda Nestle: [cfdi:Concepto 1] Importe='' no es un importe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.figures.cantidad + " " + c.figures.valor_unitario + " " + c.figures.importe);
    const std::string out = Nestle({c.figures});
    if (c.detail.rfind("error: ", 0) == 0)
      EXPECT_EQ(out, c.detail);
    else
      EXPECT_NE(out.find(c.detail), std::string::npos) << out;
  }
  // The second concept's error names it.
  EXPECT_EQ(Nestle({{"1", "1", "1"}, {"x", "1", "1"}}),
            "error: Addenda Nestle: [cfdi:Concepto 2] Cantidad='x' no es un entero de -2147483648 a 2147483647");
}

TEST(AddendaNestleFromIni, AmountsAndQuantitiesAsTheFormatTakesThem) { ExpectNumbers(); }

TEST(AddendaNestleFromIni, TheSameUnderACommaLocale) {
  zzz::test::CommaLocale comma;
  if (!comma.Active()) GTEST_SKIP() << "no comma locale installed";
  ExpectNumbers();
}

}  // namespace
