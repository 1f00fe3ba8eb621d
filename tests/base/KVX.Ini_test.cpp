#include "base/KVX.Ini.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "support/TestEnv.h"

using namespace kvx;
using zzz::test::MakeTempDir;
using zzz::test::WriteFile;

namespace {

// One INI text read with every rule at once.
const char kText[] =
    "  ; a comment\r\n"
    "Orphan=before any section\n"
    "[ Path ]\r"
    "  TempDir =  /var/tmp/zzz/  \r\n"
    "NoEquals\n"
    "Formula= a=b \n"
    "Empty=\n"
    "TempDir=/later/\n"
    "\n"
    "[Other]\n"
    "Key=Mixed Case Value\n"
    "[PATH]\n"
    "InBox=/in/\n"
    "[Año]\n"
    "Ñame=x\n";

struct Case {
  const char* section;
  const char* key;
  const char* expected;
};

}  // namespace

TEST(IniText, ReadingRules) {
  const Case cases[] = {
      {"Path", "TempDir", "/later/"},       // later key wins, blanks trimmed
      {"path", "tempdir", "/later/"},       // names without regard to case
      {"PATH", "InBox", "/in/"},            // a second header continues the section
      {"Path", "Formula", "a=b"},           // value is all after the first "="
      {"Path", "Empty", ""},                // present and empty: not the default
      {"Path", "NoEquals", "dflt"},         // a line without "=" holds no value
      {"Path", "Orphan", "dflt"},           // lines before the first header are ignored
      {"Path", "; a comment", "dflt"},
      {"Other", "Key", "Mixed Case Value"}, // values keep their case
      {"Missing", "Key", "dflt"},
      {"AÑO", "ñame", "x"},                 // Latin-1 letters fold too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(ReadIniTextValue(kText, c.section, c.key, "dflt"), c.expected);
  }
  EXPECT_EQ(ReadIniTextValue("", "Path", "TempDir", "dflt"), "");
  // A UTF-8 byte-order mark at the start (a column or a text saved by an
  // editor) leaves the first section whole.
  EXPECT_EQ(ReadIniTextValue("\xEF\xBB\xBF[Path]\r\nTempDir=/t/\r\n", "Path", "TempDir", "dflt"), "/t/");
  // Line ends and a line's first "=" are found wherever they fall (the text
  // is read several bytes at a time: a CR LF and a line's "=" on either side
  // of where one read ends and the next starts), bytes past ASCII taken for
  // none; a line without "=" is ignored, whatever follows it in the same
  // bytes read.
  for (size_t pad = 0; pad < 140; ++pad)
    for (const char* eol : {"\r", "\n", "\r\n", "\n\r", "\r\r\n"}) {
      const std::string k = "K=" + std::string(pad, 'v') + "\xC2\x8D\xC3\x8A", n = "N=" + std::string(pad + 3, 'w');
      const std::string split = "A" + std::string(pad, 'a') + "=x=y", plain = "no equals" + std::string(pad, 'z');
      inifiles::TMemIniFile store;
      store.SetText("[S]" + std::string(eol) + k + eol + split + eol + plain + eol + n + eol + "M=last");
      EXPECT_EQ(store.ReadSectionValues("S"), (std::vector<std::string>{k, split, n, "M=last"})) << pad << "/" << eol;
      EXPECT_EQ(store.ReadView("S", "A" + std::string(pad, 'a')), "x=y") << pad << "/" << eol;
    }
}

// The first-line rule changes only which line of a repeated key counts; the
// default store keeps the later one.
TEST(IniText, RepeatedKeyFirstLineOptIn) {
  inifiles::TMemIniFile first, later;
  first.SetText(kText, inifiles::TRepeatedKey::FirstWins);
  later.SetText(kText);
  EXPECT_EQ(first.ReadString("Path", "TempDir", "dflt"), "/var/tmp/zzz/");
  EXPECT_EQ(later.ReadString("Path", "TempDir", "dflt"), "/later/");
  // An empty first line counts as well; a second header continues its section.
  first.SetText("[A]\nK=\nk=filled\n[a]\nK=third\nN=x\n", inifiles::TRepeatedKey::FirstWins);
  EXPECT_EQ(first.ReadString("A", "K", "dflt"), "");
  EXPECT_EQ(first.ReadString("A", "N", "dflt"), "x");
  EXPECT_EQ(first.ReadSectionValues("A"), (std::vector<std::string>{"K=", "N=x"}));
}

TEST(IniText, WrittenOutWithCrLf) {
  inifiles::TMemIniFile store;
  IniSetText(store, kText);
  EXPECT_EQ(IniGetText(store),
            "[Path]\r\nTempDir=/later/\r\nFormula=a=b\r\nEmpty=\r\nInBox=/in/\r\n\r\n"
            "[Other]\r\nKey=Mixed Case Value\r\n\r\n"
            "[Año]\r\nÑame=x\r\n\r\n");
  EXPECT_EQ(IniReadSectionValues(store, "path"),
            "TempDir=/later/\r\nFormula=a=b\r\nEmpty=\r\nInBox=/in/\r\n");
  EXPECT_EQ(IniReadSectionValues(store, "Absent"), "");
  // The section's lines as they stand: repeated keys and lines without "="
  // kept, a second header continuing it.
  EXPECT_EQ(IniTextSectionLines(kText, "path"),
            "TempDir =  /var/tmp/zzz/\r\nNoEquals\r\nFormula= a=b\r\nEmpty=\r\nTempDir=/later/\r\nInBox=/in/\r\n");
  EXPECT_EQ(IniTextSectionLines(kText, "AÑO"), "Ñame=x\r\n");
  EXPECT_EQ(IniTextSectionLines(kText, "Absent"), "");

  // Written text reads back to the same store.
  inifiles::TMemIniFile again;
  IniSetText(again, IniGetText(store));
  EXPECT_EQ(IniGetText(again), IniGetText(store));

  store.WriteString("other", "KEY", "new");
  store.WriteString("New", "A", "1");
  EXPECT_EQ(store.ReadString("Other", "Key", ""), "new");
  EXPECT_EQ(store.ReadSection("Other"), std::vector<std::string>{"Key"});
  store.EraseSection("path");
  store.DeleteKey("other", "key");
  EXPECT_EQ(IniGetText(store), "[Other]\r\n\r\n[Año]\r\nÑame=x\r\n\r\n[New]\r\nA=1\r\n\r\n");

  IniSetText(store, "");
  EXPECT_EQ(IniGetText(store), "");
  EXPECT_FALSE(store.SectionExists("Other"));
}

TEST(IniFile, LoadFileAsUTF8Text) {
  std::string dir = MakeTempDir("ini") + "/";
  WriteFile(dir + "bom.ini", "\xEF\xBB\xBF[A]\nk=Año\r\nlast");
  EXPECT_EQ(LoadFileAsUTF8Text(dir + "bom.ini"), "[A]\r\nk=Año\r\nlast\r\n");
  WriteFile(dir + "ansi.ini", "k=A\xF1o\n");  // not UTF-8: Windows-1252
  EXPECT_EQ(LoadFileAsUTF8Text(dir + "ansi.ini"), "k=Año\r\n");
  std::string utf16 = "\xFF\xFE";  // a settings file saved as UTF-16
  for (char16_t u : std::u16string_view(u"[A]\nk=ñ")) utf16 += {static_cast<char>(u & 0xFF), static_cast<char>(u >> 8)};
  WriteFile(dir + "utf16.ini", utf16);
  EXPECT_EQ(LoadFileAsUTF8Text(dir + "utf16.ini"), "[A]\r\nk=ñ\r\n");
  WriteFile(dir + "empty.ini", "");
  EXPECT_EQ(LoadFileAsUTF8Text(dir + "empty.ini"), "");
  EXPECT_EQ(LoadFileAsUTF8Text(dir + "missing.ini"), "");
  EXPECT_THROW(LoadFileAsUTF8Text(dir), std::system_error);  // a folder cannot be read
}

TEST(IniFile, ReadIniValueDefaults) {
  std::string dir = MakeTempDir("ini") + "/";
  std::string file = dir + "server.ini";
  EXPECT_EQ(ReadIniValue(file, "ZelkorFrontEnd", "DefaultLanguage", "SP"), "");  // no file
  WriteFile(file, "[ZelkorFrontEnd]\r\nOther=1\r\n");
  EXPECT_EQ(ReadIniValue(file, "ZelkorFrontEnd", "DefaultLanguage", "SP"), "SP");
  WriteFile(file, "[ZelkorFrontEnd]\r\nDefaultLanguage=\r\n");
  EXPECT_EQ(ReadIniValue(file, "ZelkorFrontEnd", "DefaultLanguage", "SP"), "");
  // Read anew on every call.
  WriteFile(file, "[zelkorfrontend]\r\n  defaultlanguage =  EN \r\n");
  EXPECT_EQ(ReadIniValue(file, "ZelkorFrontEnd", "DefaultLanguage", "SP"), "EN");

  if (geteuid() != 0) {  // root reads whatever the mode says
    chmod(file.c_str(), 0);
    EXPECT_THROW(ReadIniValue(file, "ZelkorFrontEnd", "DefaultLanguage", "SP"), std::system_error);
  }
}

// Names match as their kvx::FoldCase forms compare, however long the name and
// however many keys its section holds (a short section is searched in order,
// a long one by an index).
TEST(IniText, NamesMatchByTheirFoldedForms) {
  std::string text = "[CartaPorte_Mercancias_Mercancia12_CantidadTransporta1]\r\nIDOrigen=OR1\r\n"
                     "[A@]\r\nK=at\r\n[a`]\r\nK=grave\r\n[Z[]\r\nK=bracket\r\n[z{]\r\nK=brace\r\n"
                     "[Ñandú]\r\nPeso×Kg=1\r\nÁrbolÚ=2\r\nárbolù=3\r\n"
                     "[Long]\r\n";
  for (int k = 1; k <= 20; ++k) text += "Key" + std::to_string(k) + "=v" + std::to_string(k) + "\r\n";
  text += "KEY7=later\r\n";  // a later line of an indexed key replaces its value
  inifiles::TMemIniFile store;
  IniSetText(store, text);
  const Case cases[] = {
      {"cartaporte_mercancias_MERCANCIA12_cantidadtransporta1", "idorigen", "OR1"},
      {"CARTAPORTE_MERCANCIAS_MERCANCIA12_CANTIDADTRANSPORTA1", "IDORIGEN", "OR1"},
      {"CartaPorte_Mercancias_Mercancia12_CantidadTransporta", "IDOrigen", "dflt"},
      {"CartaPorte_Mercancias_Mercancia12_CantidadTransporta11", "IDOrigen", "dflt"},
      {"a@", "k", "at"},  // "@" and "`" lie 0x20 apart but are no letters
      {"A`", "K", "grave"},
      {"z[", "K", "bracket"},  // nor "[" and "{"
      {"Z{", "K", "brace"},
      {"ÑANDÚ", "peso×kg", "1"},  // Latin-1 letters fold, "×" stays
      {"ñandú", "PESO×KG", "1"},
      {"ÑANDÚ", "árbolú", "2"},  // folded at either end of the name
      {"ñandú", "ÁRBOLÙ", "3"},
      {"long", "key1", "v1"},
      {"LONG", "KEY20", "v20"},
      {"Long", "key7", "later"},
      {"Long", "Key21", "dflt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key);
    EXPECT_EQ(store.ReadString(c.section, c.key, "dflt"), c.expected);
    const std::string_view expected = std::string_view(c.expected) == "dflt" ? "" : c.expected;
    EXPECT_EQ(store.ReadView(c.section, c.key), expected);
    EXPECT_EQ(store.ReadSectionView(c.section).Value(c.key), expected);
  }
  EXPECT_FALSE(store.ReadSectionView("Absent").Exists());
  EXPECT_EQ(store.ReadSectionView("Absent").Value("K"), "");
  // A section's values read together are those read key by key (a short
  // section and an indexed one; a name asked for twice; absent ones).
  for (const char* section : {"cartaporte_mercancias_mercancia12_cantidadtransporta1", "ÑANDÚ", "LONG", "Absent"}) {
    const inifiles::TMemIniFile::TSectionView view = store.ReadSectionView(section);
    const std::string_view keys[] = {"IDORIGEN", "peso×kg", "árbolú", "ÁRBOLÙ", "key20", "Key7", "Key21", "idOrigen", ""};
    std::string_view values[std::size(keys)];
    view.Values(keys, values);
    for (size_t j = 0; j < std::size(keys); ++j) EXPECT_EQ(values[j], view.Value(keys[j])) << section << "/" << keys[j];
  }

  // Keys taken out of a long section and of a short one leave the others found.
  store.DeleteKey("long", "KEY3");
  store.DeleteKey("a@", "k");
  EXPECT_EQ(store.ReadString("Long", "Key3", "gone"), "gone");
  EXPECT_EQ(store.ReadString("Long", "Key20", ""), "v20");
  EXPECT_EQ(store.ReadSection("A@"), std::vector<std::string>{});
  store.EraseSection("z[");
  EXPECT_EQ(store.ReadString("Z{", "K", ""), "brace");
  EXPECT_FALSE(store.SectionExists("Z["));
}

// The store holds its own names and values: a value written again (in a
// section long enough to be indexed, and in a short one), a copy that
// outlives its source, and a text loaded from a view of the store itself.
TEST(IniText, WrittenValuesAndCopiesHoldTheirOwnText) {
  inifiles::TMemIniFile store;
  for (int k = 1; k <= 20; ++k) store.WriteString("Long", "Key" + std::to_string(k), "v" + std::to_string(k));
  store.WriteString("Short", "K", "one");
  for (const char* value : {"first", "second", "third"}) {
    store.WriteString("long", "KEY7", value);
    store.WriteString("short", "k", value);
  }
  EXPECT_EQ(store.ReadString("Long", "Key7", ""), "third");
  EXPECT_EQ(store.ReadString("Short", "K", ""), "third");
  EXPECT_EQ(store.ReadSection("Long").size(), 20u);
  EXPECT_EQ(store.ReadSection("Long")[6], "Key7");

  std::string text;
  {
    const inifiles::TMemIniFile source = store;
    inifiles::TMemIniFile copy(source);
    store = copy;
    text = IniGetText(copy);
  }
  EXPECT_EQ(IniGetText(store), text);
  EXPECT_EQ(store.ReadString("long", "key20", ""), "v20");

  store.WriteString("Self", "Text", "[Inner]\nA=1");
  IniSetText(store, store.ReadView("Self", "Text"));
  EXPECT_EQ(IniGetText(store), "[Inner]\r\nA=1\r\n\r\n");
}
// Many sections and a long section: a header repeated after hundreds of
// others continues its section; keys differing only in Latin-1 case are one
// key; keys taken out and a section erased before a long one leave every
// other name found; a copy changed leaves its source as it was.
TEST(IniText, ManySectionsAndKeysStayFoundThroughChanges) {
  std::string text = "[First]\r\nA=1\r\n[Long]\r\n";
  for (int k = 0; k < 300; ++k) text += "Key" + std::to_string(k) + "=v" + std::to_string(k) + "\r\n";
  text += "Ñandú=lower\r\nÑANDÚ=upper\r\n";
  for (int n = 0; n < 500; ++n) text += "[S" + std::to_string(n) + "]\r\nK=" + std::to_string(n) + "\r\n";
  text += "[FIRST]\r\nB=2\r\n[long]\r\nkey0=again\r\nlast=x\r\n";
  inifiles::TMemIniFile store;
  store.SetText(text);
  EXPECT_EQ(store.ReadSectionValues("first"), (std::vector<std::string>{"A=1", "B=2"}));
  EXPECT_EQ(store.ReadString("LONG", "KEY0", ""), "again");
  EXPECT_EQ(store.ReadString("Long", "ñandú", ""), "upper");
  EXPECT_EQ(store.ReadSection("Long").size(), 302u);
  EXPECT_EQ(store.ReadSection("Long")[300], "Ñandú");
  EXPECT_EQ(store.ReadString("s499", "k", ""), "499");
  inifiles::TMemIniFile first;
  first.SetText(text, inifiles::TRepeatedKey::FirstWins);
  EXPECT_EQ(first.ReadString("Long", "ÑANDÚ", ""), "lower");
  EXPECT_EQ(first.ReadString("Long", "Key0", ""), "v0");

  const inifiles::TMemIniFile source = store;
  for (int k = 0; k < 300; k += 3) store.DeleteKey("long", "key" + std::to_string(k));
  store.EraseSection("First");
  store.WriteString("Long", "Key1", store.ReadView("Long", "Key2"));
  for (int k = 0; k < 300; ++k) {
    const std::string key = "KEY" + std::to_string(k);
    const std::string expected = k % 3 == 0 ? "gone" : k == 1 ? "v2" : "v" + std::to_string(k);
    EXPECT_EQ(store.ReadString("LONG", key, "gone"), expected) << key;
  }
  EXPECT_EQ(store.ReadString("Long", "last", ""), "x");
  EXPECT_EQ(store.ReadString("S0", "K", ""), "0");
  EXPECT_FALSE(store.SectionExists("first"));
  EXPECT_EQ(store.ReadSection("Long").size(), 202u);
  EXPECT_EQ(source.ReadString("Long", "Key0", ""), "again");
  EXPECT_EQ(source.ReadString("Long", "Key1", ""), "v1");
  EXPECT_EQ(IniGetText(inifiles::TMemIniFile(source)), IniGetText(source));
  EXPECT_EQ(source.ReadString("First", "A", ""), "1");
}

// A long text reads as one: thousands of sections, a line of 70,000 bytes, a
// header repeated at the end.
TEST(IniText, LongTextsReadAsOne) {
  for (const size_t pad : {0, 1, 2, 7}) {
    SCOPED_TRACE(pad);
    std::string text = "[Head]\r\nA=first\r\n";
    for (int n = 0; n < 6000; ++n)
      text += "[S" + std::to_string(n) + "]\r\nK" + std::string(pad + n % 5, 'x') + "=" + std::to_string(n) + "\r\n";
    const std::string long_value(70000, 'v');
    text += "[Long]\r\nV=" + long_value + "\r\n[HEAD]\r\nA=later\r\nB=2";
    for (const auto repeated : {inifiles::TRepeatedKey::LaterWins, inifiles::TRepeatedKey::FirstWins}) {
      inifiles::TMemIniFile store;
      store.SetText(text, repeated);
      EXPECT_EQ(store.ReadSections().size(), 6002u);
      for (int n = 0; n < 6000; n += 7)
        ASSERT_EQ(store.ReadView("s" + std::to_string(n), "k" + std::string(pad + n % 5, 'X')), std::to_string(n))
            << n;
      EXPECT_EQ(store.ReadView("Long", "V"), long_value);
      EXPECT_EQ(store.ReadSectionValues("head"),
                (std::vector<std::string>{repeated == inifiles::TRepeatedKey::LaterWins ? "A=later" : "A=first", "B=2"}));
    }
  }
}

// The store keeps its own copy of a text: every byte of a name or a value is
// held, up to the text's last (texts of every length, with and without a last
// line break).
TEST(IniText, EveryByteOfANameOrValueIsHeld) {
  for (size_t length = 0; length <= 140; ++length) {
    std::string value;
    for (size_t i = 0; i < length; ++i) value += static_cast<char>('a' + i % 26);
    for (const char* end : {"", "\n", "\r", "\r\n"}) {
      SCOPED_TRACE(std::to_string(length) + (*end ? " with a line break" : ""));
      inifiles::TMemIniFile store;
      store.SetText("[S" + value + "]\nK" + value + "=" + value + end);
      EXPECT_EQ(store.ReadView("S" + value, "K" + value), value);
      EXPECT_EQ(store.ReadSections(), std::vector<std::string>{"S" + value});
    }
  }
}
