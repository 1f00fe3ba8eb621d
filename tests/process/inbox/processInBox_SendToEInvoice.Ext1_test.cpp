// The EXT1 and EXT3 layout converters: their case folders (input.txt and
// the expected INI text, or expected.error with the message of the date
// error), a randomized pass over damaged copies of the samples, and the
// installed conversions of the client layouts on the test MariaDB (the
// issuer's company row, the fixed-issuer parameter, the answers of the
// "CFDCreate" queue).
#include "process/inbox/processInBox_SendToEInvoice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.Strings.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "platform/Data.Value.h"
#include "process/inbox/processInBox_SendToEInvoice.Ext1.h"
#include "support/GarbledTexts.h"
#include "support/LayoutCases.h"
#include "support/SessionValue.h"
#include "support/TestSession.h"

namespace {

namespace fs = std::filesystem;
using kvx::SQLLiteral;
using kvx::process::inbox::Ext1toINI;
using kvx::process::inbox::Ext3ToIni32;
using kvx::process::inbox::TLayoutIssuer;
using zzz::test::Crlf;
using zzz::test::LayoutCaseFolders;
using zzz::test::LayoutCases;
using zzz::test::LayoutFileText;

// The companies of the cases: only AAA010101AAA has a row.
TLayoutIssuer Issuer(const std::string& tax_id) {
  // The id is compared as a whole and in this case only. Every other id falls through to an issuer
  // with nothing filled in, which is also what the lookup in the database gives for a tax id
  // without a row.
  if (tax_id == "AAA010101AAA") return {"Jalisco", "México", "Régimen General de Ley Personas Morales"};
  return {};
}

// The cases' current time in the CFDI zone.
const kvx::TDateTime kNow = kvx::EncodeDateTime(2026, 3, 10, 12, 0, 0);

// Only the EXT3 converter takes the current time. Any name other than "Ext1toINI" runs
// Ext3ToIni32, so a misspelt converter name would not fail here but would test EXT3 twice.
std::string Convert(const std::string& converter, const std::string& text) {
  return converter == "Ext1toINI" ? Ext1toINI(text, Issuer) : Ext3ToIni32(text, Issuer, kNow);
}

TEST(Ext1AndExt3ToIni, CaseFolders) {
  for (const char* converter : {"Ext1toINI", "Ext3ToIni32"}) {
    const std::vector<fs::path> folders = LayoutCaseFolders(converter);
    // Without this check an empty case directory would pass, since the loop below would compare
    // nothing.
    ASSERT_FALSE(folders.empty()) << converter;
    for (const fs::path& folder : folders) {
      SCOPED_TRACE(std::string(converter) + " " + folder.filename().string());
      // The input and the expected INI both go through Crlf, so the case files may be stored with
      // either line end and the comparison still holds.
      const std::string input = Crlf(LayoutFileText(folder / "input.txt"));
      // The presence of expected.error decides the kind of case: with it the conversion must
      // raise, and an expected.ini in the same folder would not be read.
      if (fs::exists(folder / "expected.error")) {
        std::string error = LayoutFileText(folder / "expected.error");
        // One line feed at the end of the file is dropped, because the message itself has none; a
        // second one would stay and make the comparison fail.
        if (!error.empty() && error.back() == '\n') error.pop_back();
        // Only EConvertError is caught. Another exception type leaves the test body, so gtest
        // reports it and the remaining folders are not run.
        try {
          Convert(converter, input);
          ADD_FAILURE() << "no error";
        } catch (const dac::EConvertError& e) {
          EXPECT_EQ(e.what(), error);
        }
      } else {
        EXPECT_EQ(Convert(converter, input), Crlf(LayoutFileText(folder / "expected.ini")));
      }
    }
  }
}

// Damaged texts give a text or the date error, never another exception.
TEST(Ext1AndExt3ToIni, DamagedTextsAlwaysAnswer) {
  // Each sample goes through both converters below, so each converter also has to cope with texts
  // written for the other layout.
  std::vector<std::string> samples = {LayoutFileText(LayoutCases("layouts") / "sample.EXT1"),
                                      LayoutFileText(LayoutCases("layouts") / "sample.EXT3")};
  for (const char* name : {"tr_re_tr", "empty_quantity_ends_the_concepts"})
    samples.push_back(Crlf(LayoutFileText(LayoutCases("Ext1toINI") / name / "input.txt")));
  // Each sample gets its own seed, 3912 to 3915 for the four samples, and both converters see the
  // same damaged copies.
  std::uint32_t seed = 3912;
  for (const std::string& sample : samples) {
    for (const std::string& text : zzz::test::GarbledTexts(sample, seed++, 150)) {
      for (const char* converter : {"Ext1toINI", "Ext3ToIni32"}) {
        try {
          const std::string ini = Convert(converter, text);
          // rfind with position 0 can match only at the start, so this is a "begins with" test.
          // The next check wants the damaged input carried unchanged after "[Ex1]" and a blank
          // line, with that same section name for EXT3 too.
          EXPECT_EQ(ini.rfind("[Parametros]\r\n", 0), 0u);
          EXPECT_NE(ini.find("\r\n[Ex1]\r\n\r\n" + text + "\r\n"), std::string::npos);
        } catch (const dac::EConvertError&) {
        }
      }
    }
  }
}

TEST(Ext1AndExt3ToIni, OverTheLimitsIsRefusedBeforeReading) {
  using kvx::process::inbox::kMaxExtBytes;
  using kvx::process::inbox::kMaxExtRecords;
  const std::string sample = LayoutFileText(LayoutCases("layouts") / "sample.EXT1");
  // Records are counted by line feeds. A sample with 20 of them gets kMaxExtRecords - 20 more,
  // which lands exactly on the limit. The sample must not hold more than the limit, or the
  // unsigned subtraction would wrap to a huge length.
  std::size_t records = 0;
  for (char c : sample) records += c == '\n';
  const std::string at_limit = sample + std::string(kMaxExtRecords - records, '\n');
  for (const char* converter : {"Ext1toINI", "Ext3ToIni32"}) {
    SCOPED_TRACE(converter);
    EXPECT_NO_THROW(Convert(converter, at_limit));
    // The first text is one record over the limit. The second adds kMaxExtBytes blanks to a sample
    // that is not empty, so it is over in bytes while its record count stays that of the sample.
    for (const std::string& text : {at_limit + "\n", sample + std::string(kMaxExtBytes, ' ')}) {
      try {
        Convert(converter, text);
        ADD_FAILURE() << "no error";
      } catch (const kvx::EKVXError& e) {
        // Both limits share one message and it is compared whole, so a change to a limit or to the
        // wording must be made here as well.
        EXPECT_EQ(std::string(e.what()), "Archivo EXT demasiado grande: más de 8 MiB o 50000 registros");
      }
    }
  }
}

// ---- installed, on the test MariaDB ------------------------------------------

class LayoutRoadTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    // A skip or a fatal failure in the base SetUp returns only from that function. Without this
    // test the lines below would go on to use a database that may not be there.
    if (IsSkipped() || HasFatalFailure()) return;
    zzz::test::UseTestDatabases(session, Db(), &controller, "E1");
    // The tests share these tables and both insert an entity with the id L1, so rows left by an
    // earlier test would get in the way.
    for (const char* table : {"files_inbox", "electronic_invoice", "legal_entities"})
      Exec(std::string("DELETE FROM *database*.[") + table + "]");
    session.ParametersGlobalSet("");
    session.ParametersDatabaseSet("");
    process.SetKVXUserSession(&session);
    // The 3.2 to 3.3 conversions are not what is tested here.
    process.Converters.Ini32To33 = [](const std::string& t) {
      return kvx::ReplaceAll(t, "Version=3.2", "Version=3.3");
    };
    // The text comes back unchanged, so what is posted is what the layout converter wrote, apart
    // from the version.
    process.Converters.FillSatIni33 = [](const std::string& t) { return t; };
  }
  // ASSERT_EQ returns from this helper only. After a failed statement the calling test goes on,
  // already marked as failed.
  void Exec(const std::string& sql) { ASSERT_EQ(session.ExecuteQuery(&x, sql), "OK") << sql; }
  std::string Value(const std::string& sql) { return zzz::test::SessionValue(session, sql); }
  void Inbox(const std::string& id, const std::string& layout, const std::string& text) {
    Exec(
        "INSERT INTO *database*.[files_inbox] ([Id],[Company],[Action],[File_Layout],[File_Text],[Status],"
        "[Upload_DateTime]) VALUES (" +
        SQLLiteral(id) + ",'C01','CFDCreate'," + SQLLiteral(layout) + "," + SQLLiteral(text) + ",10,NOW())");
  }
  // CONCAT gives NULL as soon as one part is NULL, so IFNULL keeps the status readable when a row
  // has no Last_Status, as "10|" for an untouched one.
  std::string Outcome(const std::string& id) {
    return Value("SELECT CONCAT([Status],'|',IFNULL([Last_Status],'')) FROM *database*.[files_inbox] WHERE [Id]=" +
                 SQLLiteral(id));
  }
  // The posted document is found through Source_Id, which holds the id of the inbox row it came
  // from.
  std::string Posted(const std::string& source_id) {
    return Value("SELECT [Source_Text] FROM *database*.[electronic_invoice] WHERE [Source_Id]=" +
                 SQLLiteral(source_id));
  }

  // Members are destroyed in reverse order, so process, which was given a pointer to the session,
  // goes before the session does.
  kvx::TKVXServerController controller;
  kvx::TKVXUserSession session;
  dac::TUniQuery x;
  kvx::process::inbox::TProcessInBox_SendToEInvoice process;
};

TEST_F(LayoutRoadTest, TheIssuerIsLookedUpByItsTaxIdAsAValue) {
  Exec(
      "INSERT INTO *database*.[legal_entities] ([Id],[Tax_Id],[State],[Country],[Tax_Regimen]) VALUES "
      "('L1','AAA010101AAA','Jalisco','México','Régimen General'),('L2','X'' OR ''1''=''1','Otro','Otro','Otro')");
  struct Case {
    std::string tax_id;
    std::string state, country, regime;
  } cases[] = {
      {"AAA010101AAA", "Jalisco", "México", "Régimen General"},
      {"X' OR '1'='1", "Otro", "Otro", "Otro"},  // the text is a value, found as written
      {"ZZZ' OR '1'='1", "", "", ""},
      {"", "", "", ""},
  };
  // Pasted into the SQL as it is, the ZZZ text would make the condition true for every row and
  // bring back some issuer. The empty result shows that it is compared as one value.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tax_id);
    const TLayoutIssuer found = kvx::process::inbox::IssuerByTaxId(session, c.tax_id, "test");
    EXPECT_EQ(found.State + "|" + found.Country + "|" + found.Tax_Regimen, c.state + "|" + c.country + "|" + c.regime);
  }
}

TEST_F(LayoutRoadTest, LayoutsThroughTheCreateQueue) {
  Exec(
      "INSERT INTO *database*.[legal_entities] ([Id],[Tax_Id],[State],[Country],[Tax_Regimen]) VALUES "
      "('L1','EKU9003173C9','Jalisco','México','Régimen General')");
  session.ParametersDatabaseSet("[processInBox_SendToEInvoice]\r\nFixedIssuerRFC=FIX010101AB1\r\n");
  // The sample is dated 2011 and names CFDI 3.2: it goes on to the 3.2 to
  // 3.3 conversion. From 2012 on an EXT1 document is CFD 2.2, posted as it is.
  const std::string ext1 = LayoutFileText(LayoutCases("layouts") / "sample.EXT1");
  Inbox("E1", "EXT1", ext1);
  // ReplaceAll changes nothing when the searched text is absent, so the sample must keep this date
  // and "~A123"; otherwise this row would be a plain copy of E1.
  Inbox("E1NEW", "EXT1", kvx::ReplaceAll(kvx::ReplaceAll(ext1, "|2011-12-30|", "|2026-12-14|"), "~A123", "~A125"));
  // The layout is in lower case here and in capitals in the next row; both must reach the EXT3
  // converter.
  Inbox("E3", "ext3", LayoutFileText(LayoutCases("layouts") / "sample.EXT3"));
  Inbox("E3BAD", "EXT3", kvx::ReplaceAll(ext1, "|10:00:00|", "|25:00:00|"));
  Inbox("D1", "DAT", Crlf(LayoutFileText(LayoutCases("DatTextToIni") / "discount_fixed_issuer/input.dat")));
  Inbox("DBAD", "DAT", "Totales\r\n");
  // One call takes all six rows. The two bad ones end at status 9 with their reason, and the
  // others still reach 70.
  process.Execute_Bulk();

  auto type_code = [&](const std::string& id) {
    return Value("SELECT [Type_Code] FROM *database*.[electronic_invoice] WHERE [Source_Id]=" + SQLLiteral(id));
  };
  EXPECT_EQ(Outcome("E1"), "70|OK");
  EXPECT_EQ(type_code("E1"), "ECfdi33In");
  const std::string e1 = Posted("E1");
  // The place of issue is the State and the Country of the entity's row joined by a comma, which
  // shows that the row was found by the tax id inside the document.
  EXPECT_NE(e1.find("LugarExpedicion=Jalisco, México\r\n"), std::string::npos) << e1;
  EXPECT_NE(e1.find("RegimenFiscal1=Régimen General\r\n"), std::string::npos) << e1;
  EXPECT_EQ(Outcome("E1NEW"), "70|OK");
  EXPECT_EQ(type_code("E1NEW"), "ECfdi22In");

  EXPECT_EQ(Outcome("E3"), "70|OK");
  EXPECT_EQ(type_code("E3"), "ECfdi33In");
  // A conversion error ends the row with the exception's class name and message as its last
  // status.
  EXPECT_EQ(Outcome("E3BAD"), "9|Error: EConvertError '25:00:00' is not a valid time");

  // The entity's fixed issuer reaches the DAT rules.
  EXPECT_EQ(Outcome("D1"), "70|OK");
  EXPECT_NE(Posted("D1").find("formatoCfd=1\r\n"), std::string::npos);
  EXPECT_EQ(Outcome("DBAD"), "9|Error, archivo Dat vacío o erróneo");
}

}  // namespace
