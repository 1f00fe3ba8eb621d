// The CFDI INI writer against the INI reader: values with line breaks of
// every kind written and read back as the printed CFDI reads them (the mark
// a line break) and as the emission does (the mark a blank), no value able
// to add a key or a section; and the RFC cleaning.
#include <gtest/gtest.h>

#include <string>

#include "base/KVX.Strings.h"
#include "cfdi/KVX.CfdiIniText.h"
#include "cfdi/pdf/cfdi.Pdf.Cfdi2PDF_Flexcel.FillHelpers.h"
#include "platform/IniFiles.h"

namespace {

using kvx::TCfdiIniText;

TEST(CfdiIniText, ValuesWithLineBreaksReadBackWhole) {
  const struct Case {
    const char* name;
    std::string value;
    std::string stored;   // the value as the text holds it
    std::string printed;  // read back, the mark as a line break
  } cases[] = {
      {"plain", "Calle 5 Int. 3", "Calle 5 Int. 3", "Calle 5 Int. 3"},
      {"CR LF", "uno\r\ndos", "uno**CR**dos", "uno\r\ndos"},
      {"a lone LF", "uno\ndos", "uno**CR**dos", "uno\r\ndos"},
      {"a lone CR", "uno\rdos", "uno**CR**dos", "uno\r\ndos"},
      {"LF CR is two breaks", "uno\n\rdos", "uno**CR****CR**dos", "uno\r\n\r\ndos"},
      {"CR CR LF", "uno\r\r\ndos", "uno**CR****CR**dos", "uno\r\n\r\ndos"},
      {"a break at the end", "uno\r\n", "uno**CR**", "uno\r\n"},
      {"a break first", "\ndos", "**CR**dos", "\r\ndos"},
      // The format has no escape: the mark's own text reads as a break.
      {"the mark itself", "a**CR**b", "a**CR**b", "a\r\nb"},
      {"the mail's mark stays", "a*CR*b", "a*CR*b", "a*CR*b"},
      {"a section and a key inside", "x\r\n[Extras]\nCorreo=otro@example.com",
       "x**CR**[Extras]**CR**Correo=otro@example.com", "x\r\n[Extras]\r\nCorreo=otro@example.com"},
      {"UTF-8 kept", "Av. Juárez\nNº 7", "Av. Juárez**CR**Nº 7", "Av. Juárez\r\nNº 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kvx::IniValue(c.value), c.stored);
    EXPECT_EQ(kvx::IniKeyLine("Notas", c.value), "Notas=" + c.stored);

    TCfdiIniText ini;
    ini.Section("Comprobante");
    ini.Key("Notas", c.value);
    ini.Key("Serie", "A");
    ini.Blank();
    ini.Section("Extras");
    ini.Key("Correo", "cliente@example.com");
    ini.Blank();
    EXPECT_EQ(ini.Text(), "[Comprobante]\r\nNotas=" + c.stored +
                              "\r\nSerie=A\r\n\r\n[Extras]\r\nCorreo=cliente@example.com\r\n\r\n");

    inifiles::TMemIniFile read;
    read.SetText(ini.Text());
    const std::string notes = read.ReadString("Comprobante", "Notas", "?");
    EXPECT_EQ(cfdi::pdf::fill::WithBreaks(notes), c.printed);
    EXPECT_EQ(kvx::ReplaceAll(notes, kvx::kIniLineBreakMark, " "), kvx::ReplaceAll(c.printed, "\r\n", " "));
    // Nothing of the value became a key or a section of its own.
    EXPECT_EQ(read.ReadString("Comprobante", "Serie", "?"), "A");
    EXPECT_EQ(read.ReadString("Extras", "Correo", "?"), "cliente@example.com");
    EXPECT_EQ(read.ReadSections().size(), 2u);
  }
}

TEST(CfdiIniText, RfcWithoutDashesAndBlanks) {
  const struct Case {
    const char* rfc;
    const char* clean;
  } cases[] = {
      {"AAA010101AAA", "AAA010101AAA"},
      {"AAA-010101-AAA", "AAA010101AAA"},
      {" AAA 010101 AAA ", "AAA010101AAA"},
      {"aaa-010101-a1a", "aaa010101a1a"},
      {"ÑAÑ-010101/A1", "ÑAÑ010101/A1"},
      {"- -", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(kvx::RfcWithoutDashesAndBlanks(c.rfc), c.clean) << c.rfc;
}

}  // namespace
