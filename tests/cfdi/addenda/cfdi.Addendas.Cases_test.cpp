// The receiving companies' builders over case folders: each folder
// tests/cfdi/addenda/cases/<company>/<case>/ holds
//
//   ini           the addenda sections of a CFDI INI text
//   fixture       optional: the stamped document (support/StampedCfdi33.h),
//                 "income" when absent
//   layout        what addenda_layout.py reads in the result: the
//                 declaration, names, attributes in order and texts (expat,
//                 no namespaces), then each element's namespace inside the
//                 CFDI (xml.etree)
//   fragment.xml  optional: the builder's text, byte for byte, where the
//                 form counts (an empty element, empty text children)
//   error         instead of layout: the addenda error's text
//
// Each case runs on the company's builder (called on the parsed fixture as
// the dispatcher calls it) and through AddendasFromIni on the fixture. A
// case the dispatcher does not ask for (its detection key empty) must leave
// the document as stamped; its layout is then the fragment's alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "cfdi/addenda/cfdi.Addendas.Main.h"
#include "core/KVX.Text.h"
#include "platform/Xml.XMLDoc.h"
#include "support/StampedCfdi33.h"
#include "support/TestEnv.h"

namespace {

namespace fs = std::filesystem;
namespace cfdv33 = cfdi::Standard::cfdv33_DataBinding;
using cfdi::addenda::EAddendaError;
using cfdi::addenda::TAddendaBuilderRow;

// The building day of every case (2025-12-09).
constexpr kvx::TDateTime kDay = 46000;

std::string CasesDir() { return zzz::test::SourceDir() + "/tests/cfdi/addenda/cases"; }

// The layouts of several texts, in their order, from one interpreter.
std::vector<std::string> Layouts(const std::vector<std::string>& texts) {
  std::string input;
  for (const std::string& text : texts) input += (input.empty() ? "" : std::string(1, '\0')) + text;
  const auto r =
      zzz::test::RunCommand({"python3", zzz::test::SourceDir() + "/tests/cfdi/addenda/addenda_layout.py"}, input, true);
  EXPECT_EQ(r.status, 0) << r.out;
  std::vector<std::string> layouts;
  for (size_t from = 0;;) {
    const size_t nul = r.out.find('\0', from);
    layouts.push_back(r.out.substr(from, nul - from));
    if (nul == std::string::npos) break;
    from = nul + 1;
  }
  return layouts;
}

// A result whose layout is still to be read, and what it must be.
struct TPendingLayout {
  std::string where, text, expected;
};

const TAddendaBuilderRow* Row(const std::string& company) {
  for (const TAddendaBuilderRow& row : cfdi::addenda::AddendaBuilders())
    if (kvx::FoldCase(row.company) == kvx::FoldCase(company)) return &row;
  return nullptr;
}

std::string FileOr(const fs::path& path, const std::string& otherwise) {
  return fs::exists(path) ? zzz::test::ReadFile(path.string()) : otherwise;
}

std::string WithoutLastLineEnd(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// The builder called as the dispatcher calls it: on the parsed document, its
// cfdi:Addenda holding the placeholder first.
std::string Build(const TAddendaBuilderRow& row, const std::string& stamped, const std::string& ini_text) {
  inifiles::TMemIniFile ini;
  ini.SetText(cfdi::addenda::RenameLegacyAddendaSections(ini_text), inifiles::TRepeatedKey::FirstWins);
  const xml::IXMLDocument doc = xml::LoadXMLDocument(stamped);
  const cfdv33::IXMLComprobante root = cfdv33::GetComprobante33(doc);
  const cfdv33::IXMLComprobante_Addenda addenda = root->Addenda();
  addenda->AddChild("*addenda*", 0);
  return row.builder(ini, addenda, root, kDay);
}

void RunCase(const TAddendaBuilderRow& row, const fs::path& dir, std::vector<TPendingLayout>& pending) {
  const std::string ini = zzz::test::ReadFile((dir / "ini").string());
  const std::string fixture = WithoutLastLineEnd(FileOr(dir / "fixture", "income"));
  const std::string& stamped = zzz::test::StampedCfdi33(fixture);
  ASSERT_FALSE(stamped.empty());

  if (fs::exists(dir / "error")) {
    const std::string error = WithoutLastLineEnd(zzz::test::ReadFile((dir / "error").string()));
    for (const bool dispatched : {false, true}) {
      SCOPED_TRACE(dispatched ? "AddendasFromIni" : "builder");
      try {
        if (dispatched)
          cfdi::addenda::AddendasFromIni(stamped, ini, kDay);
        else
          Build(row, stamped, ini);
        ADD_FAILURE() << "no error";
      } catch (const EAddendaError& e) {
        EXPECT_EQ(e.what(), error);
      }
    }
    return;
  }

  const std::string fragment = Build(row, stamped, ini);
  if (fs::exists(dir / "fragment.xml")) {
    EXPECT_EQ(fragment, WithoutLastLineEnd(zzz::test::ReadFile((dir / "fragment.xml").string())));
  }
  EXPECT_EQ(fragment.find("<?xml"), std::string::npos) << fragment;

  const std::string out = cfdi::addenda::AddendasFromIni(stamped, ini, kDay);
  const bool asked = (cfdi::addenda::AddendasInIni(cfdi::addenda::RenameLegacyAddendaSections(ini)) & row.bit) != 0;
  // The fragment alone in cfdi:Addenda, whose start tag may carry the
  // namespace pair the company's row declares.
  if (asked) {
    const size_t addenda = out.find("<cfdi:Addenda");
    ASSERT_NE(addenda, std::string::npos) << out;
    EXPECT_EQ(out.find(">" + fragment + "</cfdi:Addenda>"), out.find('>', addenda)) << out;
  } else {
    EXPECT_EQ(out, stamped);
  }
  pending.push_back({dir.string(), asked ? out : fragment, zzz::test::ReadFile((dir / "layout").string())});
}

TEST(AddendaCases, EveryCaseFolder) {
  ZZZ_REQUIRE_PROGRAM("python3");
  std::vector<fs::path> companies;
  for (const auto& e : fs::directory_iterator(CasesDir()))
    if (e.is_directory()) companies.push_back(e.path());
  std::sort(companies.begin(), companies.end());
  ASSERT_FALSE(companies.empty());
  std::vector<TPendingLayout> pending;
  for (const fs::path& company : companies) {
    const TAddendaBuilderRow* row = Row(company.filename().string());
    ASSERT_NE(row, nullptr) << "no company " << company;
    ASSERT_NE(row->builder, nullptr) << company;
    std::vector<fs::path> cases;
    for (const auto& e : fs::directory_iterator(company))
      if (e.is_directory()) cases.push_back(e.path());
    std::sort(cases.begin(), cases.end());
    EXPECT_FALSE(cases.empty()) << company;
    for (const fs::path& dir : cases) {
      SCOPED_TRACE(dir.string());
      RunCase(*row, dir, pending);
    }
  }
  std::vector<std::string> texts;
  for (const TPendingLayout& p : pending) texts.push_back(p.text);
  if (texts.empty()) return;
  const std::vector<std::string> layouts = Layouts(texts);
  ASSERT_EQ(layouts.size(), pending.size());
  for (size_t i = 0; i < pending.size(); ++i) EXPECT_EQ(layouts[i], pending[i].expected) << pending[i].where;
}

}  // namespace
