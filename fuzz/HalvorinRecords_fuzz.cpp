// The Halvorin reference lists' conversion of a sheet record: on any headers
// and cells, every column it fills is a column of its list once, each value
// one literal (a quoted text, a number or a date-time), a refusal fills
// nothing, and nothing raises.
#include <set>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "addons/addon_halvorin_processFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const auto list = data[0] % 2 ? kvx::addons::THalvorinRefList::Issued : kvx::addons::THalvorinRefList::Received;
  const std::vector<std::string_view> texts = zzz::fuzz::Texts(data + 1, size - 1, 8);
  std::vector<std::string> headers, cells;
  for (size_t i = 0; i < 4; ++i) headers.emplace_back(texts[i]), cells.emplace_back(texts[i + 4]);
  const kvx::addons::THalvorinRecord r = kvx::addons::RefCfdiRecord(list, headers, cells);
  if (!r.refused.empty() && !r.columns.empty()) zzz::fuzz::Broken();
  std::set<std::string> seen;
  for (const auto& [column, literal] : r.columns) {
    if (!seen.insert(column).second || literal.empty()) zzz::fuzz::Broken();
    // A quoted literal (a text, or the hexadecimal form of bytes that are
    // no UTF-8) ends with its quote; a number holds no quote.
    const bool quoted = literal.front() == '\'' || literal.starts_with("_utf8mb4 X'");
    if (quoted ? literal.size() < 2 || literal.back() != '\'' : literal.find('\'') != std::string::npos)
      zzz::fuzz::Broken();
  }
  return 0;
}
