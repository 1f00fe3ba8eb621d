// The Lowes header ids and totals: ids strict whole numbers of 32 bits, the
// sum of the concepts' quantities in the general number form, the exact sum
// of their amounts (half to even at the fourth decimal) written shortest,
// "." whatever the host's locale. A value the totals cannot take is the
// addenda error naming it, never a total that counted it as 0 or wrapped.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ConceptsCfdi.h"
#include "cfdi/addenda/cfdi.Addendas.Lowes.h"
#include "cfdi/addenda/cfdi.Addendas.Main.h"
#include "support/CommaLocale.h"

namespace {

using zzz::test::ConceptFigures;

// Gives the fragment, or "error: " and the message when the builder throws EAddendaError, so a row
// can hold either outcome as plain text. Another kind of exception is not caught here and fails
// the test.
std::string Lowes(const std::string& header, const std::vector<ConceptFigures>& concepts) {
  inifiles::TMemIniFile ini;
  // The header is appended straight after the section's line, so a row gives whole "key=value"
  // lines, each with its own line end.
  ini.SetText("[Addenda_Lowes]\n" + header, inifiles::TRepeatedKey::FirstWins);
  try {
    return cfdi::addenda::AddendaLowesFromIni(ini, nullptr, zzz::test::ConceptsCfdi(concepts), 46000);
  } catch (const cfdi::addenda::EAddendaError& e) {
    return std::string("error: ") + e.what();
  }
}

// Shared by both tests below, so the same expected texts hold under the starting locale and under
// a comma one.
void ExpectHeaderAndTotals() {
  // Ids that pass the whole-number check, for the rows where the concepts' figures decide the
  // result.
  const std::string ids = "Proveedor_Id=12\nOrden_Id=34\n";
  struct Case {
    const char* name;
    std::string header;
    // Each triple is quantity, unit price, amount. With {"2", "50", "100.00"} and {"1.5", "33.67",
    // "50.505"} articulos is 2 + 1.5 = 3.5 and subtotal is 100.00 + 50.505 = 150.505; the price
    // enters neither sum.
    std::vector<ConceptFigures> concepts;
    std::vector<std::string> expected;  // texts the fragment holds, or the error
  };
  // 10.12345 lies halfway between 10.1234 and 10.1235 and goes to the even 4, 10.12355 to the even
  // 6, while the concept's own importe keeps its digits. Totals are written with 15 significant
  // digits, so 922337203685477.5807 reads 922337203685478. One ten-thousandth more is out of
  // range, and the error names the concept whose addition crossed the end: the third, after
  // 922337203685477 + 0.5807. Likewise 1E308 twice passes a double's range at the second concept.
  const std::vector<Case> cases = {
      {"ids 007 and -5",
       "Proveedor_Id=007\nOrden_Id=-5\n",
       {{"1", "1", "1"}},
       {"<Proveedor id=\"7\"/><Orden id=\"-5\" articulos=\"1\"/>"}},
      {"100.00 + 50.505, 2 + 1.5",
       ids,
       {{"2", "50", "100.00"}, {"1.5", "33.67", "50.505"}},
       {"articulos=\"3.5\"", "subtotal=\"150.505\"", "importe=\"50.505\""}},
      {"10.12345 half to even", ids, {{"1", "10.12345", "10.12345"}}, {"subtotal=\"10.1234\"", "importe=\"10.12345\""}},
      {"10.12355 half to even", ids, {{"1", "10.12355", "10.12355"}}, {"subtotal=\"10.1236\""}},
      {"0.1 + 0.2", ids, {{"0.1", "1", "1"}, {"0.2", "1", "1"}}, {"articulos=\"0.3\"", "subtotal=\"2\""}},
      {"six-decimal quantities", ids, {{"1.000001", "1", "1"}, {"2.999999", "1", "1"}}, {"articulos=\"4\""}},
      {"general number form", ids, {{"0.000001", "1", "1"}}, {"articulos=\"1E-6\""}},
      {"15 significant digits", ids, {{"1234567890.123456", "1", "1"}}, {"articulos=\"1234567890.12346\""}},
      {"quantities past 64-bit millionths",
       ids,
       {{"5000000000000", "1", "1"}, {"5000000000000", "1", "1"}, {"9223372036854.775808", "1", "1"}},
       {"articulos=\"19223372036854.8\""}},
      {"quantities past a double",
       ids,
       {{"1" + std::string(308, '0'), "1", "1"}, {"1" + std::string(308, '0'), "1", "1"}},
       {"error: Addenda Lowes: [cfdi:Concepto 2] Cantidad='1" + std::string(308, '0') +
        "' lleva los artículos fuera del rango de los números"}},
      {"amounts at the money type's end",
       ids,
       {{"1", "1", "922337203685477.5807"}},
       {"subtotal=\"922337203685478\"", "importe=\"922337203685477.5807\""}},
      {"amounts past the money type's end",
       ids,
       {{"1", "1", "922337203685477"}, {"1", "1", "0.5807"}, {"1", "1", "0.0001"}},
       {"error: Addenda Lowes: [cfdi:Concepto 3] Importe='0.0001' lleva el subtotal fuera del rango de los "
        "números"}},
      {"no concepts", ids, {}, {"articulos=\"0\"", "subtotal=\"0\"", "serie=\"\""}},
      {"series absent",
       ids + "Comprobante_Moneda=MXN\nComprobante_Folio=9\n",
       {{"1", "1", "1"}},
       {"<Comprobante moneda=\"MXN\" serie=\"\" folio=\"9\" subtotal=\"1\"/>"}},
      {"empty Orden_Id",
       "Proveedor_Id=1\n",
       {{"1", "1", "1"}},
       {"error: Addenda Lowes: [Addenda_Lowes] Orden_Id='' no es un entero de -2147483648 a 2147483647"}},
      {"Orden_Id beyond 32 bits",
       "Proveedor_Id=1\nOrden_Id=2147483648\n",
       {{"1", "1", "1"}},
       {"error: Addenda Lowes: [Addenda_Lowes] Orden_Id='2147483648' no es un entero de -2147483648 a 2147483647"}},
      {"an amount with a comma",
       ids,
       {{"1", "1", "1"}, {"1", "1", "12,5"}},
       {"error: Addenda Lowes: [cfdi:Concepto 2] Importe='12,5' no es un importe"}},
      {"a quantity that is no number",
       ids,
       {{"uno", "1", "1"}},
       {"error: Addenda Lowes: [cfdi:Concepto 1] Cantidad='uno' no es una cantidad"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = Lowes(c.header, c.concepts);
    // An error must match whole, since it names the concept and the value; a fragment need only
    // contain each part, so a row shows just the attributes it is about.
    for (const std::string& part : c.expected)
      if (part.rfind("error: ", 0) == 0)
        EXPECT_EQ(out, part);
      else
        EXPECT_NE(out.find(part), std::string::npos) << part << "\n" << out;
    // The search is case-sensitive: the attribute articulos="0" does not match, so this rules out
    // only names spelt with the capital.
    if (c.concepts.empty()) {
      EXPECT_EQ(out.find("Articulos"), std::string::npos) << out;
    }
  }
}

TEST(AddendaLowesFromIni, HeaderIdsAndTotals) { ExpectHeaderAndTotals(); }

TEST(AddendaLowesFromIni, TheSameUnderACommaLocale) {
  // Declared before the checks so that it lives through them; without an active comma locale the
  // run would only repeat the test above, hence the skip.
  zzz::test::CommaLocale comma;
  if (!comma.Active()) GTEST_SKIP() << "no comma locale installed";
  ExpectHeaderAndTotals();
}

}  // namespace
