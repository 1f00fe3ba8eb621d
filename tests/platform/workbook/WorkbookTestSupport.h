// Shared by the workbook tests: the fixture workbook made by openpyxl, the
// Python that has it, and the parts of a saved package.
#pragma once

#include <string>

#include "platform/ZipArchive.h"
#include "support/TestEnv.h"

namespace workbook::test {

// The Debian python3 (with openpyxl and Pillow) even where another python3
// comes first in PATH.
inline std::string Python() {
  static const std::string kPython = [] {
    for (const char* p : {"/usr/bin/python3", "python3"}) {
      if (zzz::test::RunCommand({p, "-c", "import openpyxl, PIL"}).status == 0) return std::string(p);
    }
    return std::string();
  }();
  return kPython;
}

inline std::string DataDir() { return zzz::test::SourceDir() + "/tests/platform/workbook/data/"; }

// Makes the fixture workbook in a fresh folder; "" when openpyxl is missing.
inline std::string MakeFixture(const std::string& dir) {
  if (Python().empty()) return "";
  std::string path = dir + "/fixture.xlsx";
  auto r = zzz::test::RunCommand({Python(), DataDir() + "make_fixture.py", path}, "", true);
  if (r.status != 0) {
    ADD_FAILURE() << "make_fixture.py failed: " << r.out;
    return "";
  }
  return path;
}

// Runs a Python script on the Debian python3 with arguments; its output.
inline std::string RunPython(const std::string& script, const std::vector<std::string>& args) {
  std::vector<std::string> argv{Python(), "-c", script};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = zzz::test::RunCommand(argv, "", true);
  EXPECT_EQ(r.status, 0) << r.out;
  return r.out;
}

// One part of an .xlsx package held in `bytes`; "" when it has none of that
// name.
inline std::string PackagePart(const std::string& bytes, const std::string& name) {
  auto zip = platform::ZipArchive::OpenMemory(bytes);
  for (size_t i = 0; i < zip->EntryCount(); ++i) {
    if (zip->Entry(i).name != name) continue;
    std::string out;
    zip->ReadEntry(i, 65536, [&](const char* data, size_t size) { out.append(data, size); });
    return out;
  }
  return "";
}

}  // namespace workbook::test

#define REQUIRE_OPENPYXL() ZZZ_REQUIRE(!::workbook::test::Python().empty(), "python3 with openpyxl and Pillow")
