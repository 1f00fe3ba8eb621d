// Version, UUID and file name read from a CFDI text without parsing it.
#include "cfdi/cfdi.Main.CfdiText.h"

#include <gtest/gtest.h>

#include "core/KVX.Paths.h"
#include "platform/Xml.XMLDoc.h"
#include "support/CfdiDocuments.h"
#include "support/TestEnv.h"

namespace {

using zzz::test::CfdiDocument;

// A stamped CFDI with the given root attributes.
std::string Cfdi(const std::string& root_attrs, bool stamped = true) {
  // The issuer's RFC and the UUID are written in lower case here, while the names expected below
  // hold EKU9003173C9 and 0123456789AB, so those cases also pin the conversion to upper case.
  return "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/3\" " + root_attrs +
         "><cfdi:Emisor Rfc=\"eku9003173c9\"/><cfdi:Receptor Rfc=\"XAXX010101000\"/><cfdi:Complemento>" +
         (stamped ? "<tfd:TimbreFiscalDigital xmlns:tfd=\"http://www.sat.gob.mx/TimbreFiscalDigital\" "
                    "UUID=\"aaaaaaaa-bbbb-cccc-dddd-0123456789ab\"/>"
                  : "") +
         "</cfdi:Complemento></cfdi:Comprobante>";
}

// Both readers work on plain text, so an unclosed start tag is enough input. Upper and lower case
// are treated alike, and "@NotFound@" stands for a missing value, so callers must compare with
// that text and not with an empty string.
TEST(CfdiText, VersionAndUuid) {
  static const struct {
    const char* xml;
    const char* version;
  } kVersions[] = {
      {"<cfdi:Comprobante Version=\"3.3\">", "3.3"},
      {"<Comprobante version=\"2.2\">", "2.2"},
      {"<CFDI:COMPROBANTE VERSION=\"3.2\">", "3.2"},
      {"<cfdi:Comprobante\r\nversion=\"3.2\">", "3.2"},  // CR LF pairs fold to a blank
      {"<cfdi:Comprobante\nversion=\"3.2\">", "@NotFound@"},  // a lone line feed does not
      {"<Retenciones Version=\"1.0\">", "@NotFound@"},
  };
  for (const auto& k : kVersions) {
    SCOPED_TRACE(k.xml);
    EXPECT_EQ(cfdi::CfdiVersionOf(k.xml), k.version);
  }
  EXPECT_EQ(cfdi::CfdiUuidOf(CfdiDocument("cfdi32.xml")), "6F3E1B2A-9C1D-4E5F-8A7B-0123456789AB");
  // Without the stamp the Complemento is still there but empty, so there is no UUID to find.
  EXPECT_EQ(cfdi::CfdiUuidOf(Cfdi("Fecha=\"2017-01-01T00:00:00\"", false)), "@NotFound@");
}

TEST(CfdiFileName, PlaceholdersFromTheDocumentAndTheIni) {
  // FolioInterno has nine digits so that *foliointerno8* has something to cut: it keeps the last
  // eight, 23456789.
  const std::string ini =
      "[Comprobante]\r\nTipo=Factura\r\nFolioInterno=123456789\r\nNuestraReferencia=NR\r\nSuReferencia=SR\r\n"
      "OrdenadoPor=Ana\r\n";
  // The slash in Serie and the backslash in Folio would split a path. Each comes out as "-", so
  // the two values give A-B and 7-8.
  const std::string stamped = Cfdi("Serie=\"a/b\" Folio=\"7\\8\" Fecha=\"2017-05-12T15:04:09\"");
  // An empty pattern selects the default name: series and folio joined without a separator, issuer
  // RFC, receiver RFC and the last twelve digits of the UUID. Slashes in the pattern's own text
  // are replaced too, as "x/y\z" shows.
  static const struct {
    const char* pattern;
    const char* name;
  } kCases[] = {
      {"", "A-B7-8-EKU9003173C9-XAXX010101000-0123456789AB"},
      {"*fecha*_*fechahora*_*fechahora12hr*", "2017-05-12_20170512_20170512030409 p.m."},
      {"*tipo*-*foliointerno*-*nuestrareferencia*-*sureferencia*-*ordenadopor*",
       "Factura-123456789-NR-SR-Ana"},
      {"*foliointerno8*", "23456789"},
      {"x/y\\z", "x-y-z"},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.pattern);
    EXPECT_EQ(cfdi::CfdiFileName(stamped, ini, k.pattern), k.name);
  }
  // The hour on a 12-hour clock.
  static const struct {
    const char* fecha;
    const char* text;
  } kHours[] = {
      {"2016-03-01T00:15:09", "20160301001509 a.m."},
      {"2016-03-01T11:59:59", "20160301115959 a.m."},
      {"2016-03-01T12:00:00", "20160301120000 p.m."},
      {"2016-03-01T23:01:02", "20160301110102 p.m."},
      {"0999-03-01T23:01:02", "09990301110102 p.m."},  // the year always four digits
  };
  for (const auto& k : kHours) {
    SCOPED_TRACE(k.fecha);
    EXPECT_EQ(cfdi::CfdiFileName(Cfdi(std::string("Fecha=\"") + k.fecha + "\""), "", "*fechahora12hr*"), k.text);
  }
  // Absent values leave nothing; an empty FolioInterno pads to eight zeros.
  EXPECT_EQ(cfdi::CfdiFileName(Cfdi("Fecha=\"2017-05-12T15:04:09\"", false), "", ""),
            "-EKU9003173C9-XAXX010101000-");
  EXPECT_EQ(cfdi::CfdiFileName(Cfdi("Fecha=\"2017-05-12T15:04:09\""), "", "F*foliointerno8*"), "F00000000");
  // A short number is filled with zeros on the left, the opposite of the nine-digit case above,
  // which loses its first digit.
  EXPECT_EQ(cfdi::CfdiFileName(Cfdi("Fecha=\"2017-05-12T15:04:09\""), "[Comprobante]\r\nFolioInterno=42\r\n",
                               "*foliointerno8*"),
            "00000042");
}

TEST(CfdiFileName, KindsAndDocumentsThatAreNeither) {
  EXPECT_EQ(cfdi::CfdiFileName(CfdiDocument("cfdi32.xml"), "", ""), "B-788-EKU9003173C9-URE180429TM6-0123456789AB");
  // In a Retenciones document *tipo* leaves nothing even though the INI text sets Tipo=X, so the
  // name begins with the RFC.
  EXPECT_EQ(cfdi::CfdiFileName(CfdiDocument("ret10.xml"), "[Comprobante]\r\nTipo=X\r\n", "*tipo**rfcemisor*-*fecha*"),
            "EKU9003173C9-2019-02-11");
  // The default name of a Retenciones has no series and folio part, hence no leading "-" as in the
  // Comprobante without them.
  EXPECT_EQ(cfdi::CfdiFileName(CfdiDocument("ret10.xml"), "", ""), "EKU9003173C9-URE180429TM6-EEEEEEEEEEEE");
  // A CFD 2.2 and a text that is no XML both get the fixed name and raise nothing, unlike a CFDI
  // with a bad date.
  EXPECT_EQ(cfdi::CfdiFileName(CfdiDocument("cfd22.xml"), "", ""), "NombreArchivo");
  EXPECT_EQ(cfdi::CfdiFileName("no es xml", "", ""), "NombreArchivo");
}

// The default pattern used here shows no date, yet the call still raises: Fecha is read whatever
// the pattern asks for. The cases are a missing date, a 30th of February, a blank in place of the
// T without seconds, hour 25 and a two-digit year.
TEST(CfdiFileName, DatesThatCannotBeReadRaise) {
  for (const char* attrs : {"Serie=\"A\"", "Fecha=\"2016-02-30T10:00:00\"", "Fecha=\"2016-03-01 10:00\"",
                            "Fecha=\"2016-03-01T25:00:00\"", "Fecha=\"16-03-01T10:00:00\""}) {
    SCOPED_TRACE(attrs);
    EXPECT_THROW(cfdi::CfdiFileName(Cfdi(attrs), "", ""), xml::EConvertError);
  }
}

TEST(CfdiFileName, HostileIniValuesStayInsideTheFolder) {
  // Serie is ".." in the document itself, so the *serie**folio* pattern tries a dot name that does
  // not come from the INI text.
  const std::string xml = Cfdi("Serie=\"..\" Folio=\"\" Fecha=\"2017-05-12T15:04:09\"");
  // The literal with the control character is split in two because a hex escape takes as many hex
  // digits as follow, and the "b" would become part of it.
  static const char* const kHostile[] = {
      "../../etc/passwd", "..\\..\\windows\\system32", "..", ".", "/", ("a\x01" "b"), "dir/../../x", "\\\\srv\\share",
  };
  // The closing slash matters: ExtractFilePath is compared with this text below and returns the
  // folder with its separator.
  const std::string folder = zzz::test::MakeTempDir("out") + "/";
  for (const char* value : kHostile) {
    for (const char* key : {"Tipo", "FolioInterno", "NuestraReferencia", "SuReferencia", "OrdenadoPor"}) {
      for (const char* pattern : {"*tipo**foliointerno**nuestrareferencia**sureferencia**ordenadopor*",
                                  "*foliointerno8*", "*serie**folio*"}) {
        SCOPED_TRACE(std::string(key) + "=" + value + " " + pattern);
        const std::string ini = std::string("[Comprobante]\r\n") + key + "=" + value + "\r\n";
        const std::string name = cfdi::CfdiFileName(xml, ini, pattern);
        EXPECT_TRUE(kvx::IsSafeFileName(name)) << name;
        EXPECT_EQ(name.find_first_of("/\\"), std::string::npos) << name;
        // The last check joins the name to the folder as a caller would and takes the folder back
        // out; a name that climbed or added a level would give another path.
        EXPECT_EQ(kvx::ExtractFilePath(kvx::SafeJoinPath(folder, name + ".xml")), folder);
      }
    }
  }
  // A lone ".." from the INI text is not a name: it comes out as blanks' stand-in.
  EXPECT_EQ(cfdi::CfdiFileName(xml, "[Comprobante]\r\nTipo=..\r\n", "*tipo*"), "___");
  EXPECT_EQ(cfdi::CfdiFileName(xml, "[Comprobante]\r\nTipo=a/b\\c\r\n", "*tipo*"), "a-b-c");
}

}  // namespace
