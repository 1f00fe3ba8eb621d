// The EXT2 layout made a CFDI 3.2 INI text: the case folders of
// cases/Ext2ToIni/ (input.ext2, the result before "[Ex2]" in expected.ini,
// "" for a refused file; map.ini of the folder or the shared one), damaged
// copies of the samples, and an EXT2 inbox row through the "CFDCreate" road
// with the column map as the entity keeps it.
#include "process/inbox/processInBox_SendToEInvoice.Ext2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "base/KVX.Ini.h"
#include "base/KVX.SQLLiteral.h"
#include "base/KVX.ServerController.h"
#include "base/KVX.Strings.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniQuery.h"
#include "process/inbox/processInBox_SendToEInvoice.h"
#include "support/GarbledTexts.h"
#include "support/SessionValue.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace {

namespace fs = std::filesystem;
using kvx::process::inbox::Ext2ToIni;

// Appended as plain text to the source directory, so it needs the slash at both ends.
const std::string kCases = "/tests/process/inbox/cases/";

// The moment every "*AUTO*" date of the cases takes.
kvx::TDateTime Moment() { return kvx::EncodeDateTime(2026, 3, 4, 5, 6, 7); }

// A missing file reads as an empty text, so a folder without input.ext2 adds an empty sample and
// does not stop the test.
std::string ReadIf(const fs::path& path) { return fs::exists(path) ? zzz::test::ReadFile(path.string()) : ""; }

std::string MapOf(const fs::path& folder) {
  // A folder's own map wins over the shared one. For Ext2ToIni/voucher the second choice is
  // Ext2ToIni/map.ini. The path must not end in a slash, because parent_path would then give the
  // folder itself.
  const fs::path own = folder / "map.ini";
  return zzz::test::ReadFile((fs::exists(own) ? own : folder.parent_path() / "map.ini").string());
}

std::vector<fs::path> Folders(const std::string& converter) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(zzz::test::SourceDir() + kCases + converter))
    if (e.is_directory()) out.push_back(e.path());
  // Directory iteration has no defined order. Sorting keeps the cases, and the seeds handed out in
  // this order, the same between runs.
  std::sort(out.begin(), out.end());
  return out;
}

TEST(Ext2ToIni, CaseFolders) {
  const std::vector<fs::path> folders = Folders("Ext2ToIni");
  ASSERT_FALSE(folders.empty());
  for (const fs::path& folder : folders) {
    SCOPED_TRACE(folder.filename().string());
    const std::string input = zzz::test::ReadFile((folder / "input.ext2").string());
    const std::string expected = zzz::test::ReadFile((folder / "expected.ini").string());
    const std::string result = Ext2ToIni(input, MapOf(folder), Moment());
    // The result must be the expected text followed by the input, byte for byte and with no line
    // end conversion. As a result ends with the "[Ex2]" line and the input, expected.ini has to
    // end with that line and its CR LF.
    EXPECT_EQ(result, expected.empty() ? "" : expected + input);
  }
}

TEST(Ext2ToIni, EmptyOrOverTheLimitsGivesNothing) {
  const std::string map = MapOf(zzz::test::SourceDir() + kCases + "Ext2ToIni/voucher");
  EXPECT_EQ(Ext2ToIni("", map, Moment()), "");
  std::string many;
  // A text with kMaxExt2Lines line ends is already refused, and one line fewer is accepted. With a
  // limit of 3, three "x" lines give nothing and two give a result. substr(3) removes exactly one
  // line, "x" and its CR LF.
  for (std::size_t i = 0; i < kvx::process::inbox::kMaxExt2Lines; ++i) many += "x\r\n";
  EXPECT_EQ(Ext2ToIni(many, map, Moment()), "");
  EXPECT_NE(Ext2ToIni(many.substr(3), map, Moment()), "");
  // A single line, so only the byte limit can refuse it.
  EXPECT_EQ(Ext2ToIni(std::string(kvx::process::inbox::kMaxExt2Bytes + 1, 'x'), map, Moment()), "");
}

// Damaged files and maps: a result is the whole skeleton with the input
// after "[Ex2]", or nothing; never an exception.
TEST(Ext2ToIni, DamagedSamplesAreAnsweredOrRefused) {
  std::vector<std::string> samples;
  for (const fs::path& folder : Folders("Ext2ToIni")) samples.push_back(ReadIf(folder / "input.ext2"));
  for (const auto& e : fs::directory_iterator(zzz::test::SourceDir() + kCases + "layouts"))
    if (e.path().extension() == ".EXT2") samples.push_back(zzz::test::ReadFile(e.path().string()));
  const std::string map = MapOf(zzz::test::SourceDir() + kCases + "Ext2ToIni/voucher");
  std::uint32_t seed = 39;
  for (const std::string& sample : samples) {
    std::vector<std::string> texts = zzz::test::GarbledTexts(sample, seed, 150);
    // The increment stands in the second call, so a text and its map are damaged with the same
    // seed. From here on seed is one ahead, which is why the messages print seed - 1: 39 for the
    // first sample.
    const std::vector<std::string> maps = zzz::test::GarbledTexts(map, seed++, 150);
    for (std::size_t i = 0; i < texts.size(); ++i) {
      // Each damaged text is tried with the good map and with a damaged one. maps[i] relies on
      // both lists having the same length, so both calls must ask for the same number.
      for (const std::string& m : {map, maps[i]}) {
        std::string result;
        ASSERT_NO_THROW(result = Ext2ToIni(texts[i], m, Moment())) << "seed " << seed - 1 << " copy " << i;
        if (result.empty()) continue;
        EXPECT_EQ(result.rfind("[Parametros]\r\n", 0), 0u) << "seed " << seed - 1 << " copy " << i;
        const std::string tail = "[Ex2]\r\n" + texts[i];
        // The size is checked first because the subtraction below is unsigned: a shorter result
        // would wrap and make compare throw.
        ASSERT_GE(result.size(), tail.size());
        EXPECT_EQ(result.compare(result.size() - tail.size(), tail.size(), tail), 0)
            << "seed " << seed - 1 << " copy " << i;
      }
    }
  }
}

// ---- an EXT2 row of the inbox ---------------------------------------------------

class Ext2InboxTest : public zzz::test::DatabaseSuite {
 protected:
  void SetUp() override {
    DatabaseSuite::SetUp();
    // Leaves when the base class skipped or failed, before the session is tied to a database.
    if (IsSkipped() || HasFatalFailure()) return;
    zzz::test::UseTestDatabases(session, Db(), &controller, "E1");
    // The series table is emptied too, because the folio of IN3 is taken from the one series row
    // that the test inserts.
    for (const char* table : {"files_inbox", "series", "electronic_invoice"})
      Exec(std::string("DELETE FROM *database*.[") + table + "]");
    process.SetKVXUserSession(&session);
    session.ParametersGlobalSet("");
    // Stand-ins for the version conversions, which are not this layout's.
    process.Converters.Ini32To33 = [](const std::string& t) { return kvx::ReplaceAll(t, "Version=3.2", "Version=3.3"); };
    process.Converters.FillSatIni33 = [](const std::string& t) { return t; };
  }
  void Exec(const std::string& sql) { ASSERT_EQ(session.ExecuteQuery(&x, sql), "OK") << sql; }
  std::string Value(const std::string& sql) { return zzz::test::SessionValue(session, sql); }
  // The layout is fixed and in lower case, so these rows also show that the queue takes "ext2" as
  // well as "EXT2".
  void Inbox(const std::string& id, const std::string& text) {
    Exec(
        "INSERT INTO *database*.[files_inbox] ([Id],[Company],[Action],[File_Layout],[File_Text],[Status],"
        "[Upload_DateTime]) VALUES (" +
        kvx::SQLLiteral(id) + ",'C01','CFDCreate','ext2'," + kvx::SQLLiteral(text) + ",10,'2026-01-02 03:04:05')");
  }
  std::string Outcome(const std::string& id) {
    return Value("SELECT CONCAT([Status],'|',IFNULL([Last_Status],'')) FROM *database*.[files_inbox] WHERE [Id]=" +
                 kvx::SQLLiteral(id));
  }

  kvx::TKVXServerController controller;
  kvx::TKVXUserSession session;
  dac::TUniQuery x;
  kvx::process::inbox::TProcessInBox_SendToEInvoice process;
};

TEST_F(Ext2InboxTest, ARowIsConvertedWithTheEntitysMapAndARefusedFileEndsTheRow) {
  // The map inside the entity's parameters writes its section headers as
  // "##(name)##".
  const std::string map = zzz::test::ReadFile(zzz::test::SourceDir() + kCases + "Ext2ToIni/map.ini");
  // Left as they are, the map's own headers would end the [EXT2] section at the first of them.
  // "[Name]" becomes "##(Name)##". Every bracket in the map is replaced, not only those of
  // headers.
  session.ParametersDatabaseSet("[EXT2]\r\n" + kvx::ReplaceAll(kvx::ReplaceAll(map, "[", "##("), "]", ")##"));
  const std::string concepts = zzz::test::ReadFile(zzz::test::SourceDir() + kCases + "Ext2ToIni/concepts/input.ext2");
  Inbox("IN1",
        "#InicioComprobante\r\n:serie=A\r\n:folio=7\r\n:fecha=2026-01-02T10:11:12\r\n:TipodeComprobante=ingreso\r\n"
        "#Emisor\r\n:Rfc=EKU9003173C9\r\n:CodigoPostal=64000\r\n#IniImpuestosRetenidos\r\n"
        "ISR    10.00                 50.00\r\n" +
            concepts);
  // The tax line has N/A where IN1 has its amount, and that is enough to refuse the whole file.
  Inbox("IN2", "#IniImpuestosRetenidos\r\nISR    10.00                 N/A\r\n");
  // The layouts' sample numbers its folio from the series and dates itself.
  Exec("INSERT INTO *database*.[series] ([Id],[Company],[Serie],[Next_Number]) VALUES ('S1','C01','A',41)");
  Inbox("IN3", zzz::test::ReadFile(zzz::test::SourceDir() + kCases + "layouts/sample.EXT2"));
  // The empty answer covers the run, not the rows: IN2 is refused in the same call, and that shows
  // only in its own status.
  EXPECT_EQ(process.Execute_Bulk(), "");
  EXPECT_EQ(Outcome("IN1"), "70|OK");
  EXPECT_EQ(Outcome("IN3"), "70|OK");
  const std::string sample = Value("SELECT [Source_Text] FROM *database*.[electronic_invoice] WHERE [Source_Id]='IN3'");
  // The series row holds 41 and the document gets 42, so the number used is the stored one plus
  // one.
  EXPECT_EQ(kvx::ReadIniTextValue(sample, "Comprobante", "Folio", ""), "42");
  // Amounts are compared as texts: "244.80" would fail here, while the retention of IN1 below
  // keeps its two decimals, "50.00".
  EXPECT_EQ(kvx::ReadIniTextValue(sample, "ImpuestoTraslado1", "Importe", ""), "244.8");
  const std::string fecha = kvx::ReadIniTextValue(sample, "Comprobante", "Fecha", "");
  // The date comes from the clock of the run, so only its form is checked: 10 characters of date,
  // the T at index 10 and 8 of time make 19. The size is tested first, so the index is valid.
  EXPECT_TRUE(fecha.size() == 19 && fecha[10] == 'T' && fecha.find("AUTO") == std::string::npos) << fecha;
  const std::string ini = Value("SELECT [Source_Text] FROM *database*.[electronic_invoice] WHERE [Source_Id]='IN1'");
  // The 3.3 comes from the replacement set in SetUp, so it also proves that the converter wrote
  // Version=3.2 and that the row went through that step.
  EXPECT_EQ(kvx::ReadIniTextValue(ini, "Comprobante", "Version", ""), "3.3");
  EXPECT_EQ(kvx::ReadIniTextValue(ini, "ImpuestoRetencion1", "Importe", ""), "50.00");
  EXPECT_EQ(kvx::ReadIniTextValue(ini, "Concepto2", "Descripcion", ""), "INSTALACIÓN");
  EXPECT_EQ(kvx::ReadIniTextValue(ini, "Concepto1", "AduanaFecha", ""), "01/03/2016");
  EXPECT_EQ(Outcome("IN2"), "9|Error: Archivo In1 mal formado");
}

}  // namespace
