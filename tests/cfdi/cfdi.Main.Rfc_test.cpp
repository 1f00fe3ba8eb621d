// The RFC shape against the schema's own t_RFC (tdCFDI.xsd in the tax
// authority's folder), value by value through xmllint.
#include "cfdi/cfdi.Main.Rfc.h"

#include <gtest/gtest.h>

#include <string>

#include "support/TestEnv.h"

namespace {

// No expected verdicts are listed: xmllint decides each value by the schema and IsRfc has to
// agree. A new case just needs adding to the list.
TEST(Rfc, AgreesWithTheSchemasRfcType) {
  ZZZ_REQUIRE_SAT();
  ZZZ_REQUIRE_PROGRAM("xmllint");
  const std::string dir = zzz::test::MakeTempDir("rfc");
  const std::string ns = "http://www.sat.gob.mx/sitio_internet/cfd/tipoDatos/tdCFDI";
  zzz::test::WriteFile(
      dir + "/rfc.xsd",
      "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:td=\"" + ns + "\">"
      "<xs:import namespace=\"" + ns + "\" schemaLocation=\"" + zzz::test::SatDir() +
      "/sitio_internet/cfd/tipoDatos/tdCFDI/tdCFDI.xsd\"/><xs:element name=\"r\" type=\"td:t_RFC\"/></xs:schema>");
  // Ñ is given as its two UTF-8 bytes, so a check that counts bytes would get the length wrong.
  // The literals are split after \x91 where a hex digit such as "A" or "0" follows.
  const char* cases[] = {
      "AAA010101AAA",  "GODE561231GR8", "&\xC3\x91" "A010101AA1", "\xC3\x91" "AAA991231ZZA", "XAXX010101000",
      "AAA010101AAB",  "AAA011301AAA",  "AAA010132AAA",          "AAA010100AAA",             "AA010101AAA",
      "AAAAA010101AAA", "aaa010101AAA", "AAA010101AA",              "AAA010101AA-",
      "AAA 010101AAA", "",              "AAA010101AAA'",         "AAA0101011AA",             "AA\xC3\x91" "0101019AA",
  };
  for (const std::string value : cases) {
    const std::string file = dir + "/r.xml";
    std::string escaped;
    // The ampersand must be escaped to keep the file well formed. None of the values holds a "<",
    // so nothing else needs it.
    for (char c : value) escaped += c == '&' ? std::string("&amp;") : std::string(1, c);
    zzz::test::WriteFile(file, "<r>" + escaped + "</r>");
    const zzz::test::CommandResult r =
        zzz::test::RunCommand({"xmllint", "--noout", "--schema", dir + "/rfc.xsd", file}, "", true);
    // xmllint ends with 3 for a document that does not validate. Other codes, such as for a schema
    // that will not load, must stop the test, or they would pass for "not an RFC".
    ASSERT_TRUE(r.status == 0 || r.status == 3) << r.out;
    EXPECT_EQ(cfdi::IsRfc(value), r.status == 0) << "'" << value << "' " << r.out;
  }
}

}  // namespace
