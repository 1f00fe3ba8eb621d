#include "platform/IniFiles.h"

#include "core/KVX.Text.h"

namespace inifiles {

void TMemIniFile::Clear() {
  sections_.clear();
  index_.clear();
}

TMemIniFile::Section* TMemIniFile::FindSection(std::string_view name) {
  auto it = index_.find(kvx::FoldCase(name));
  return it == index_.end() ? nullptr : &sections_[it->second];
}

const TMemIniFile::Section* TMemIniFile::FindSection(std::string_view name) const {
  auto it = index_.find(kvx::FoldCase(name));
  return it == index_.end() ? nullptr : &sections_[it->second];
}

TMemIniFile::Section& TMemIniFile::AddSection(std::string_view name) {
  if (Section* s = FindSection(name)) return *s;
  index_.emplace(kvx::FoldCase(name), sections_.size());
  sections_.push_back(Section{std::string(name), {}, {}});
  return sections_.back();
}

void TMemIniFile::SetKey(Section& s, std::string_view key, std::string_view value) {
  std::string folded = kvx::FoldCase(key);
  auto it = s.index.find(folded);
  if (it != s.index.end()) {
    s.keys[it->second].value = std::string(value);
    return;
  }
  s.index.emplace(std::move(folded), s.keys.size());
  s.keys.push_back(Key{std::string(key), std::string(value)});
}

void TMemIniFile::SetText(std::string_view text) {
  Clear();
  // A text saved by an editor that marks UTF-8 would otherwise lose its
  // first section: the mark makes the first header a line of nothing.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  Section* current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find_first_of("\r\n", pos);
    std::string_view line = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
    if (end == std::string_view::npos) {
      pos = text.size();
    } else {
      pos = end + 1;
      if (text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
    }
    line = kvx::TrimControls(line);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
      current = &AddSection(kvx::TrimControls(line.substr(1, line.size() - 2)));
      continue;
    }
    if (current == nullptr) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    SetKey(*current, kvx::TrimControls(line.substr(0, eq)), kvx::TrimControls(line.substr(eq + 1)));
  }
}

std::string TMemIniFile::GetText() const {
  std::string out;
  for (const Section& s : sections_) {
    out += '[';
    out += s.name;
    out += "]\r\n";
    for (const Key& k : s.keys) {
      out += k.name;
      out += '=';
      out += k.value;
      out += "\r\n";
    }
    out += "\r\n";
  }
  return out;
}

bool TMemIniFile::SectionExists(std::string_view section) const {
  return FindSection(section) != nullptr;
}

bool TMemIniFile::ValueExists(std::string_view section, std::string_view key) const {
  const Section* s = FindSection(section);
  return s != nullptr && s->index.count(kvx::FoldCase(key)) != 0;
}

std::string TMemIniFile::ReadString(std::string_view section, std::string_view key,
                                    std::string_view default_value) const {
  if (const Section* s = FindSection(section)) {
    auto it = s->index.find(kvx::FoldCase(key));
    if (it != s->index.end()) return s->keys[it->second].value;
  }
  return std::string(default_value);
}

void TMemIniFile::WriteString(std::string_view section, std::string_view key,
                              std::string_view value) {
  SetKey(AddSection(section), key, value);
}

std::vector<std::string> TMemIniFile::ReadSections() const {
  std::vector<std::string> out;
  out.reserve(sections_.size());
  for (const Section& s : sections_) out.push_back(s.name);
  return out;
}

std::vector<std::string> TMemIniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> out;
  if (const Section* s = FindSection(section))
    for (const Key& k : s->keys) out.push_back(k.name);
  return out;
}

std::vector<std::string> TMemIniFile::ReadSectionValues(std::string_view section) const {
  std::vector<std::string> out;
  if (const Section* s = FindSection(section))
    for (const Key& k : s->keys) out.push_back(k.name + "=" + k.value);
  return out;
}

void TMemIniFile::DeleteKey(std::string_view section, std::string_view key) {
  Section* s = FindSection(section);
  if (s == nullptr) return;
  auto it = s->index.find(kvx::FoldCase(key));
  if (it == s->index.end()) return;
  s->keys.erase(s->keys.begin() + static_cast<std::ptrdiff_t>(it->second));
  s->index.clear();
  for (size_t i = 0; i < s->keys.size(); ++i) s->index.emplace(kvx::FoldCase(s->keys[i].name), i);
}

void TMemIniFile::EraseSection(std::string_view section) {
  auto it = index_.find(kvx::FoldCase(section));
  if (it == index_.end()) return;
  sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(it->second));
  index_.clear();
  for (size_t i = 0; i < sections_.size(); ++i) index_.emplace(kvx::FoldCase(sections_[i].name), i);
}

}  // namespace inifiles
