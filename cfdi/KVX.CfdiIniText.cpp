/*
 * Builds INI text line by line, either into a TCfdiIniText or as separate strings. Values written
 * by Key, IniValue and IniKeyLine all pass through AppendValue, so a line break is marked the same
 * way everywhere. Section names and keys are written as given and must hold no line break.
 */
#include "cfdi/KVX.CfdiIniText.h"

namespace kvx {

namespace {

constexpr std::string_view kLineEnd = "\r\n";

void AppendValue(std::string& out, std::string_view value) {
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\r' || value[i] == '\n') {
      out += kIniLineBreakMark;
      // Skips the LF of a pair: "a\r\nb" gives "a**CR**b", while "\n\r" gives two marks.
      if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
    } else {
      out += value[i];
    }
  }
}

}  // namespace

std::string IniValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  AppendValue(out, value);
  return out;
}

std::string IniKeyLine(std::string_view key, std::string_view value) {
  std::string out;
  out.reserve(key.size() + 1 + value.size());
  out.append(key).append("=");
  AppendValue(out, value);
  return out;
}

std::string RfcWithoutDashesAndBlanks(std::string_view rfc) {
  std::string out;
  out.reserve(rfc.size());
  for (char c : rfc)
    if (c != '-' && c != ' ') out += c;
  return out;
}

void TCfdiIniText::Section(std::string_view name) { text_.append("[").append(name).append("]").append(kLineEnd); }

void TCfdiIniText::Key(std::string_view key, std::string_view value) {
  text_.append(key).append("=");
  AppendValue(text_, value);
  text_.append(kLineEnd);
}

void TCfdiIniText::Blank() { text_.append(kLineEnd); }

}  // namespace kvx
