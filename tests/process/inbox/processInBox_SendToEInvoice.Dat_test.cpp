// The DAT layout converter: the case folders (input.dat and the expected
// INI text, "" for a text that gives no result), the subscript marking, and
// a randomized pass over damaged copies of the samples.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "process/inbox/processInBox_SendToEInvoice.Dat.h"
#include "support/GarbledTexts.h"
#include "support/LayoutCases.h"

namespace {

namespace fs = std::filesystem;
using kvx::process::inbox::DatSubscripts;
using kvx::process::inbox::DatTextToIni;

// The client whose rules the cases whose issuer is FIX010101AB1 follow.
const char* const kFixedIssuer = "FIX010101AB1";

using zzz::test::Crlf;
using zzz::test::LayoutCaseFolders;
using zzz::test::LayoutCases;
using zzz::test::LayoutFileText;

TEST(DatTextToIni, CaseFolders) {
  const std::vector<fs::path> folders = LayoutCaseFolders("DatTextToIni");
  ASSERT_FALSE(folders.empty());
  for (const fs::path& folder : folders) {
    SCOPED_TRACE(folder.filename().string());
    EXPECT_EQ(DatTextToIni(Crlf(LayoutFileText(folder / "input.dat")), kFixedIssuer),
              Crlf(LayoutFileText(folder / "expected.ini")));
  }
}

TEST(DatTextToIni, LineEndsAndTheFixedIssuer) {
  const std::string text = Crlf(LayoutFileText(LayoutCases("DatTextToIni") / "discount_fixed_issuer/input.dat"));
  const std::string expected = DatTextToIni(text, kFixedIssuer);
  ASSERT_NE(expected.find("formatoCfd=1\r\n"), std::string::npos);
  // CR alone or LF alone end lines as CR LF does.
  std::string cr = text, lf = text;
  for (std::size_t p = 0; (p = cr.find("\r\n", p)) != std::string::npos;) cr.erase(p + 1, 1), ++p;
  for (std::size_t p = 0; (p = lf.find("\r\n", p)) != std::string::npos;) lf.erase(p, 1), ++p;
  EXPECT_EQ(DatTextToIni(cr, kFixedIssuer), expected);
  EXPECT_EQ(DatTextToIni(lf, kFixedIssuer), expected);
  // No client named, or another one: the discounts print in the common format.
  for (const char* fixed : {"", "OTR010101AB1"}) {
    SCOPED_TRACE(fixed);
    const std::string plain = DatTextToIni(text, fixed);
    EXPECT_NE(plain.find("formatoCfd=2\r\n"), std::string::npos);
  }
  EXPECT_EQ(DatTextToIni("", kFixedIssuer), "");
}

TEST(DatTextToIni, OverTheLimitsGivesNothing) {
  using kvx::process::inbox::kMaxDatBytes;
  using kvx::process::inbox::kMaxDatLines;
  const std::string text = Crlf(LayoutFileText(LayoutCases("DatTextToIni") / "discount_fixed_issuer/input.dat"));
  const std::string expected = DatTextToIni(text, kFixedIssuer);
  ASSERT_NE(expected, "");
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  // Blank lines after the document change nothing up to the limit.
  const std::string padded = text + std::string(kMaxDatLines - lines, '\n');
  EXPECT_EQ(DatTextToIni(padded, kFixedIssuer), expected);
  EXPECT_EQ(DatTextToIni(padded + "\r", kFixedIssuer), "");
  EXPECT_EQ(DatTextToIni(text + std::string(kMaxDatBytes - text.size() + 1, ' '), kFixedIssuer), "");
}

TEST(DatTextToIni, SubscriptsAsATable) {
  struct Case {
    const char* text;
    const char* marked;
  } cases[] = {
      {"R-19 (3.35)", "R-19 <sub>(3.35)</sub>"},
      {"(A) y (A) y (B)", "<sub>(A)</sub> y <sub>(A)</sub> y <sub>(B)</sub>"},
      {"sin grupos [x]", "sin grupos (x)"},
      {"", ""},
      // A "(" that nothing closes ends the marking; what follows stays.
      {"R-19 (3.35) y (4", "R-19 <sub>(3.35)</sub> y (4"},
      {"a) (b", "a) (b"},
      {"((a) b)", "<sub>((a)</sub> b)"},
  };
  for (const Case& c : cases) EXPECT_EQ(DatSubscripts(c.text), c.marked) << c.text;
}

// Damaged texts (cut, repeated, stray separators, mixed line ends, huge
// numbers) give a text or "", never an exception.
TEST(DatTextToIni, DamagedTextsAlwaysAnswer) {
  std::vector<std::string> samples = {LayoutFileText(LayoutCases("layouts") / "sample.DAT")};
  for (const char* name : {"thermal_r19", "addenda_without_the_first", "blank_concept_line"})
    samples.push_back(Crlf(LayoutFileText(LayoutCases("DatTextToIni") / name / "input.dat")));
  std::uint32_t seed = 3911;
  for (const std::string& sample : samples) {
    ASSERT_NE(DatTextToIni(sample, kFixedIssuer), "");
    for (const std::string& text : zzz::test::GarbledTexts(sample, seed++, 150)) {
      std::string ini;
      EXPECT_NO_THROW(ini = DatTextToIni(text, kFixedIssuer));
      if (!ini.empty()) {
        EXPECT_EQ(ini.rfind("[Comprobante]\r\n", 0), 0u);
      }
    }
  }
}

}  // namespace
