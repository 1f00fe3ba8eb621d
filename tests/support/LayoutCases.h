// The case folders of the inbox text converters:
// tests/process/inbox/cases/<converter>/<case>/ with the input text and the
// expected text. The files keep LF line ends, so they read the same in any
// editor; the layouts and INI texts use CR LF, which Crlf puts back.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/TestEnv.h"

namespace zzz::test {

// The file's bytes ("" when it cannot be read).
inline std::string LayoutFileText(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every LF made CR LF.
inline std::string Crlf(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// tests/process/inbox/cases/<name> in the source tree.
inline std::filesystem::path LayoutCases(const std::string& name) {
  return std::filesystem::path(SourceDir()) / "tests/process/inbox/cases" / name;
}

// The case folders of a converter, by name.
inline std::vector<std::filesystem::path> LayoutCaseFolders(const std::string& converter) {
  std::vector<std::filesystem::path> out;
  for (const auto& entry : std::filesystem::directory_iterator(LayoutCases(converter)))
    if (entry.is_directory()) out.push_back(entry.path());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace zzz::test
