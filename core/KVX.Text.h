// Small byte-level text rules that several layers share: case folding of
// names and switches, and trimming of a value read from a file or a request.
#pragma once

#include <string>
#include <string_view>

namespace kvx {

// The text with A-Z lowered and every other byte as it stands (accented
// letters of stored texts stay as stored): how switches, codes and header
// names compare.
std::string LowerAZ(std::string_view text);

// The UTF-8 text with A-Z and À-Þ (except ×) lowered: how field, section and
// key names compare, whatever case they were written in.
std::string FoldCase(std::string_view utf8);

// The text without the blanks and control characters (bytes up to the space)
// at either end.
std::string_view TrimControls(std::string_view text);

}  // namespace kvx
