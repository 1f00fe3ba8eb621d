// The INI conversions of the inbox as case folders: the 3.2 to 3.3 rewrite,
// the SAT keys and discounts, the autofill. Each folder under
// cases/<conversion>/ holds input.ini, an optional parameters.ini (the
// entity-database parameters) and the expectation: expected.ini (the whole
// text), expected.txt (a one-line answer) or expected-keys.ini (only the keys
// it names; "<none>" for a key that must be absent). "Now" is 2021-05-31
// 15:30:00. Then a randomized pass over damaged copies of every input.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/KVX.Ini.h"
#include "base/KVX.UserSession.h"
#include "core/KVX.DateTime.h"
#include "core/KVX.Text.h"
#include "process/inbox/processInBox_SendToEInvoice.Autofill.h"
#include "process/inbox/processInBox_SendToEInvoice.FillSat.h"
#include "process/inbox/processInBox_SendToEInvoice.Ini32To33.h"
#include "support/GarbledTexts.h"
#include "support/TestEnv.h"

namespace {

namespace fs = std::filesystem;
namespace inbox = kvx::process::inbox;

// A function, not a constant: the date arithmetic of core is not set up
// before this file's constants are.
kvx::TDateTime Now() { return kvx::EncodeDateTime(2021, 5, 31, 15, 30, 0); }
const std::string kSection = "processInBox_SendToEInvoice";

std::string CasesDir(const std::string& conversion) {
  return zzz::test::SourceDir() + "/tests/process/inbox/cases/" + conversion;
}

std::vector<fs::path> CaseFolders(const std::string& conversion) {
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(CasesDir(conversion)))
    if (entry.is_directory()) out.push_back(entry.path());
  std::sort(out.begin(), out.end());
  return out;
}

std::string FileOrEmpty(const fs::path& path) { return fs::exists(path) ? zzz::test::ReadFile(path.string()) : ""; }

// The conversion of a case's input under its parameters.
using TConversion = std::function<std::string(const std::string& input, const std::string& parameters)>;

std::string ConvertIni32To33(const std::string& input, const std::string& parameters) {
  kvx::TKVXUserSession session;
  session.ParametersDatabaseSet(parameters);
  return inbox::Ini32To33(input, {session.ParametersDatabaseReadAsIs(kSection, "FixedIssuerRFC", ""),
                                  session.ParametersDatabaseReadAsIs(kSection, "FixedIssuerPedimento", "")});
}

std::string ConvertFillSat(const std::string& input, const std::string& parameters) {
  kvx::TKVXUserSession session;
  session.ParametersDatabaseSet(parameters);
  return inbox::FillSatIni33(input, inbox::ReadSatKeyDefaults(session), Now());
}

std::string ConvertAutofill(const std::string& input, const std::string& parameters) {
  kvx::TKVXUserSession session;
  session.ParametersDatabaseSet(parameters);
  return inbox::AutofillIni33(input, inbox::ReadSatKeyDefaults(session), Now());
}

void CheckKeys(const std::string& output, const std::string& expected_keys) {
  inifiles::TMemIniFile expected, got;
  kvx::IniSetText(expected, expected_keys);
  kvx::IniSetText(got, output);
  for (const std::string& section : expected.ReadSections())
    for (const std::string& key : expected.ReadSection(section)) {
      const std::string want = expected.ReadString(section, key, "");
      EXPECT_EQ(got.ReadString(section, key, "<none>"), want) << "[" << section << "] " << key;
    }
}

void RunCaseFolders(const std::string& conversion, const TConversion& convert) {
  const std::vector<fs::path> folders = CaseFolders(conversion);
  ASSERT_FALSE(folders.empty()) << CasesDir(conversion);
  for (const fs::path& dir : folders) {
    SCOPED_TRACE(conversion + "/" + dir.filename().string());
    const std::string output =
        convert(zzz::test::ReadFile((dir / "input.ini").string()), FileOrEmpty(dir / "parameters.ini"));
    if (fs::exists(dir / "expected.ini")) {
      EXPECT_EQ(output, kvx::NormalizeCrLf(zzz::test::ReadFile((dir / "expected.ini").string())));
    } else if (fs::exists(dir / "expected.txt")) {
      std::string want = zzz::test::ReadFile((dir / "expected.txt").string());
      while (!want.empty() && (want.back() == '\n' || want.back() == '\r')) want.pop_back();
      EXPECT_EQ(output, want);
    } else {
      ASSERT_TRUE(fs::exists(dir / "expected-keys.ini"));
      CheckKeys(output, zzz::test::ReadFile((dir / "expected-keys.ini").string()));
    }
  }
}

TEST(InboxIniConversions, Ini32To33Cases) { RunCaseFolders("Ini32To33", ConvertIni32To33); }
TEST(InboxIniConversions, FillSatIni33Cases) { RunCaseFolders("FillSatIni33", ConvertFillSat); }
TEST(InboxIniConversions, AutofillIni33Cases) { RunCaseFolders("AutofillIni33", ConvertAutofill); }

// Damaged copies of every input: each conversion answers its text or its
// failure form, never raising.
TEST(InboxIniConversions, DamagedTextsAlwaysGetAnAnswer) {
  const struct {
    const char* name;
    TConversion convert;
    std::string failure;
  } conversions[] = {{"Ini32To33", ConvertIni32To33, inbox::kIni32To33Error},
                     {"FillSatIni33", ConvertFillSat, inbox::kSatKeysError},
                     {"AutofillIni33", ConvertAutofill, inbox::kSatKeysError}};
  std::uint32_t seed = 39;
  for (const auto& c : conversions)
    for (const fs::path& dir : CaseFolders(c.name)) {
      const std::string parameters = FileOrEmpty(dir / "parameters.ini");
      for (const std::string& text :
           zzz::test::GarbledTexts(zzz::test::ReadFile((dir / "input.ini").string()), ++seed, 40)) {
        std::string answer;
        ASSERT_NO_THROW(answer = c.convert(text, parameters)) << c.name << " " << dir.filename() << " seed " << seed;
        // A failure is the failure form alone (or, for the 3.2 rewrite, with
        // its reason); a text is an INI text.
        const bool failed = answer.rfind(c.failure, 0) == 0;
        EXPECT_TRUE(failed || answer.rfind("[", 0) == 0) << c.name << " seed " << seed << ": " << answer.substr(0, 80);
      }
    }
}

}  // namespace
