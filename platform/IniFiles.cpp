#include "platform/IniFiles.h"

#include <cstdint>
#include <cstring>

#include "core/KVX.Text.h"

namespace inifiles {

namespace {

// A section searched in order up to this many keys; past it, by its index.
constexpr size_t kIndexedFrom = 12;

// The bytes of kvx::FoldCase(name), one at a time: A-Z lowered, and the
// byte after a C3 lead byte (U+00C0..U+00DE but U+00D7) raised by 0x20.
class FoldedBytes {
 public:
  explicit FoldedBytes(std::string_view text) : text_(text) {}
  bool Done() const { return i_ >= text_.size(); }
  unsigned char Next() {
    const auto c = static_cast<unsigned char>(text_[i_++]);
    if (after_lead_) {
      after_lead_ = false;
      return c >= 0x80 && c <= 0x9E && c != 0x97 ? static_cast<unsigned char>(c + 0x20) : c;
    }
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 32);
    if (c == 0xC3 && i_ < text_.size()) after_lead_ = true;
    return c;
  }

 private:
  std::string_view text_;
  size_t i_ = 0;
  bool after_lead_ = false;
};

// Where the line starting at `pos` ends (its CR or LF); npos for the last.
// (find_first_of looks each byte up in the set: a thousandfold slower on a
// text of a megabyte.)
size_t LineEnd(std::string_view text, size_t pos) {
  for (size_t i = pos; i < text.size(); ++i)
    if (text[i] == '\r' || text[i] == '\n') return i;
  return std::string_view::npos;
}

}  // namespace

size_t TMemIniFile::FoldedHash::operator()(std::string_view name) const {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull;
  uint64_t h = name.size() * kMul;
  // Eight ASCII bytes at a time, A-Z lowered in place; a name with a byte
  // past ASCII (never folded-equal to one without) is hashed byte by byte.
  size_t i = 0;
  for (; i + 8 <= name.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, name.data() + i, 8);
    if (w & 0x8080808080808080ull) break;
    const uint64_t at_least_a = (w + 0x3F3F3F3F3F3F3F3Full) & 0x8080808080808080ull;  // byte >= 'A'
    const uint64_t past_z = (w + 0x2525252525252525ull) & 0x8080808080808080ull;      // byte > 'Z'
    w |= (at_least_a & ~past_z) >> 2;
    h = (h ^ w) * kMul;
    h ^= h >> 29;
  }
  for (FoldedBytes b(name.substr(i)); !b.Done();) {
    // The rest, or all of a name past ASCII: its C3 lead bytes start here
    // (a word broken off at one holds no byte past ASCII).
    h = (h ^ b.Next()) * kMul;
    h ^= h >> 29;
  }
  return static_cast<size_t>(h);
}

bool TMemIniFile::FoldedEqual::operator()(std::string_view a, std::string_view b) const {
  if (a.size() != b.size()) return false;  // folding keeps the length
  if (a == b) return true;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if ((x | y) >= 0x80) break;  // past ASCII: the full rule below
    const auto fx = x >= 'A' && x <= 'Z' ? x + 32 : x, fy = y >= 'A' && y <= 'Z' ? y + 32 : y;
    if (fx != fy) return false;
    if (i + 1 == a.size()) return true;
  }
  FoldedBytes x(a), y(b);
  while (!x.Done())
    if (x.Next() != y.Next()) return false;
  return true;
}

const TMemIniFile::Key* TMemIniFile::Section::Find(std::string_view key) const {
  if (!index.empty()) {
    auto it = index.find(key);
    return it == index.end() ? nullptr : &keys[it->second];
  }
  for (const Key& k : keys)
    if (k.name.size() == key.size() && FoldedEqual()(k.name, key)) return &k;
  return nullptr;
}

void TMemIniFile::Clear() {
  sections_.clear();
  index_.clear();
}

TMemIniFile::Section* TMemIniFile::FindSection(std::string_view name) {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &sections_[it->second];
}

const TMemIniFile::Section* TMemIniFile::FindSection(std::string_view name) const {
  auto it = index_.find(name);
  return it == index_.end() ? nullptr : &sections_[it->second];
}

TMemIniFile::Section& TMemIniFile::AddSection(std::string_view name) {
  // One look-up whether the section is there or not.
  auto [it, added] = index_.try_emplace(std::string(name), sections_.size());
  if (!added) return sections_[it->second];
  sections_.push_back(Section{std::string(name), {}, {}});
  return sections_.back();
}

void TMemIniFile::IndexKeys(Section& s) {
  s.index.clear();
  if (s.keys.size() < kIndexedFrom) return;
  for (size_t i = 0; i < s.keys.size(); ++i) s.index.emplace(s.keys[i].name, i);
}

void TMemIniFile::SetKey(Section& s, std::string_view key, std::string_view value) {
  if (const Key* k = s.Find(key)) {
    s.keys[static_cast<size_t>(k - s.keys.data())].value = std::string(value);
    return;
  }
  // Sections of a CFDI INI text hold a handful of keys each, thousands of them.
  if (s.keys.empty()) s.keys.reserve(8);
  s.keys.push_back(Key{std::string(key), std::string(value)});
  if (s.keys.size() == kIndexedFrom)
    IndexKeys(s);
  else if (!s.index.empty())
    s.index.emplace(s.keys.back().name, s.keys.size() - 1);
}

void TMemIniFile::SetText(std::string_view text) { SetText(text, TRepeatedKey::LaterWins); }

void TMemIniFile::SetText(std::string_view text, TRepeatedKey repeated) {
  Clear();
  // A text saved by an editor that marks UTF-8 would otherwise lose its
  // first section: the mark makes the first header a line of nothing.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  Section* current = nullptr;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = LineEnd(text, pos);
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
    std::string_view name = kvx::TrimControls(line.substr(0, eq));
    if (repeated == TRepeatedKey::FirstWins && current->Find(name) != nullptr) continue;
    SetKey(*current, name, kvx::TrimControls(line.substr(eq + 1)));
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
  return s != nullptr && s->Find(key) != nullptr;
}

std::string TMemIniFile::ReadString(std::string_view section, std::string_view key,
                                    std::string_view default_value) const {
  if (const Section* s = FindSection(section))
    if (const Key* k = s->Find(key)) return k->value;
  return std::string(default_value);
}

std::string_view TMemIniFile::ReadView(std::string_view section, std::string_view key) const {
  if (const Section* s = FindSection(section))
    if (const Key* k = s->Find(key)) return k->value;
  return {};
}

std::string_view TMemIniFile::TSectionView::Value(std::string_view key) const {
  if (section_ == nullptr) return {};
  const Key* k = section_->Find(key);
  return k == nullptr ? std::string_view() : std::string_view(k->value);
}

TMemIniFile::TSectionView TMemIniFile::ReadSectionView(std::string_view section) const {
  return TSectionView(FindSection(section));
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
  const Key* k = s->Find(key);
  if (k == nullptr) return;
  s->keys.erase(s->keys.begin() + (k - s->keys.data()));
  IndexKeys(*s);
}

void TMemIniFile::EraseSection(std::string_view section) {
  auto it = index_.find(section);
  if (it == index_.end()) return;
  sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(it->second));
  index_.clear();
  for (size_t i = 0; i < sections_.size(); ++i) index_.emplace(sections_[i].name, i);
}

}  // namespace inifiles
