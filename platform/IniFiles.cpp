#include "platform/IniFiles.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "core/KVX.Text.h"

namespace inifiles {

namespace {

// A section searched in order up to this many keys; past it, by its index.
constexpr size_t kIndexedFrom = 12;

// The size of a block of loaded names and values: well below the size from
// which the allocator maps memory of its own (and unmaps it on free), so the
// blocks of one text are reused by the next.
constexpr size_t kBlockSize = 32 * 1024;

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
// text of a megabyte.) Eight bytes at a time, each byte told exactly (no
// borrow reaches the next byte), the first in the text's order found by the
// lowest bit.
size_t LineEnd(std::string_view text, size_t pos) {
  constexpr uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull,
                     kLow7 = 0x7F7F7F7F7F7F7F7Full;
  auto bytes_equal = [](uint64_t w, unsigned char c) {  // the high bit of each byte equal to c
    const uint64_t x = w ^ (kOnes * c);
    return ~(((x & kLow7) + kLow7) | x) & kHigh;
  };
  size_t i = pos;
  if constexpr (std::endian::native == std::endian::little) {
    for (; i + 8 <= text.size(); i += 8) {
      uint64_t w;
      std::memcpy(&w, text.data() + i, 8);
      if (const uint64_t breaks = bytes_equal(w, '\r') | bytes_equal(w, '\n'))
        return i + static_cast<size_t>(std::countr_zero(breaks)) / 8;
    }
  }
  for (; i < text.size(); ++i)
    if (text[i] == '\r' || text[i] == '\n') return i;
  return std::string_view::npos;
}

// kvx::TrimControls, inlined: three calls a line on a text of tens of
// thousands of lines.
inline std::string_view Trim(std::string_view text) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
  return text;
}

// Whether two names of the same length can be equal by their folded forms:
// their first and last bytes, folded as far as ASCII letters and the bytes
// after a C3 lead byte fold (either differs only by 0x20), are (a quick
// test before the full comparison; names of one section mostly differ there).
bool MayMatch(std::string_view a, std::string_view b) {
  return a.empty() || ((a.front() | 0x20) == (b.front() | 0x20) && (a.back() | 0x20) == (b.back() | 0x20));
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

uint32_t TMemIniFile::Find(const Section& s, std::string_view key) const {
  if (s.index) {
    auto it = s.index->find(key);
    return it == s.index->end() ? kNone : it->second;
  }
  for (uint32_t i = s.first; i != kNone; i = keys_[i].next) {
    const Key& k = keys_[i];
    if (k.name.size() == key.size() && MayMatch(k.name, key) && FoldedEqual()(k.name, key)) return i;
  }
  return kNone;
}

std::string_view TMemIniFile::Hold(std::string_view text) {
  if (text.empty()) return {};
  if (text.size() > block_free_) {
    const size_t size = std::max(kBlockSize, text.size());
    blocks_.emplace_back(new char[size]);
    block_free_ = size;
    block_end_ = blocks_.back().get() + size;
  }
  char* at = block_end_ - block_free_;
  std::memcpy(at, text.data(), text.size());
  block_free_ -= text.size();
  return {at, text.size()};
}

TMemIniFile::TMemIniFile(const TMemIniFile& other) { CopyFrom(other); }

TMemIniFile& TMemIniFile::operator=(const TMemIniFile& other) {
  if (this != &other) CopyFrom(other);
  return *this;
}

void TMemIniFile::CopyFrom(const TMemIniFile& other) {
  Clear();
  for (const Section& from : other.sections_) {
    Section& s = AddSection(from.name);
    for (uint32_t i = from.first; i != kNone; i = other.keys_[i].next)
      SetKey(s, other.keys_[i].name, other.keys_[i].value, false);
  }
}

void TMemIniFile::Clear() {
  index_.clear();
  sections_.clear();
  keys_.clear();
  blocks_.clear();
  block_end_ = nullptr;
  block_free_ = 0;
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
  // The name is held before it is looked up, so that it is hashed once; a
  // section already there gives the bytes back (they were the last held).
  const std::string_view held = Hold(name);
  const auto [it, added] = index_.try_emplace(held, static_cast<uint32_t>(sections_.size()));
  if (!added) {
    block_free_ += held.size();
    return sections_[it->second];
  }
  try {
    sections_.push_back(Section{held});
  } catch (...) {
    index_.erase(it);
    throw;
  }
  return sections_.back();
}

void TMemIniFile::IndexKeys(Section& s) {
  s.index.reset();
  if (s.count < kIndexedFrom) return;
  s.index = std::make_unique<NameIndex>();
  for (uint32_t i = s.first; i != kNone; i = keys_[i].next) s.index->emplace(keys_[i].name, i);
}

void TMemIniFile::SetKey(Section& s, std::string_view key, std::string_view value, bool written) {
  // A name is held once and stays (the indexes view it); a value written
  // again replaces the one before.
  std::unique_ptr<std::string> owned;
  if (written) {
    owned = std::make_unique<std::string>(value);
    value = *owned;
  } else {
    value = Hold(value);
  }
  if (const uint32_t found = Find(s, key); found != kNone) {
    Key& k = keys_[found];
    k.value = value;
    k.owned = std::move(owned);
    return;
  }
  Key k;
  k.name = Hold(key);
  k.value = value;
  k.owned = std::move(owned);
  const auto at = static_cast<uint32_t>(keys_.size());
  keys_.push_back(std::move(k));
  if (s.last == kNone)
    s.first = at;
  else
    keys_[s.last].next = at;
  s.last = at;
  ++s.count;
  if (s.count == kIndexedFrom)
    IndexKeys(s);
  else if (s.index)
    s.index->emplace(keys_[at].name, at);
}

void TMemIniFile::SetText(std::string_view text) { SetText(text, TRepeatedKey::LaterWins); }

void TMemIniFile::SetText(std::string_view text, TRepeatedKey repeated) {
  // A text saved by an editor that marks UTF-8 would otherwise lose its
  // first section: the mark makes the first header a line of nothing.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // The old content stays until the end: the text may be a view of it.
  TMemIniFile old(std::move(*this));
  Clear();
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
    line = Trim(line);
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
      current = &AddSection(Trim(line.substr(1, line.size() - 2)));
      continue;
    }
    if (current == nullptr) continue;
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view name = Trim(line.substr(0, eq));
    if (repeated == TRepeatedKey::FirstWins && Find(*current, name) != kNone) continue;
    SetKey(*current, name, Trim(line.substr(eq + 1)), false);
  }
}

std::string TMemIniFile::GetText() const {
  std::string out;
  for (const Section& s : sections_) {
    out += '[';
    out += s.name;
    out += "]\r\n";
    for (uint32_t i = s.first; i != kNone; i = keys_[i].next) {
      out += keys_[i].name;
      out += '=';
      out += keys_[i].value;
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
  return s != nullptr && Find(*s, key) != kNone;
}

std::string TMemIniFile::ReadString(std::string_view section, std::string_view key,
                                    std::string_view default_value) const {
  if (const Section* s = FindSection(section))
    if (const uint32_t k = Find(*s, key); k != kNone) return std::string(keys_[k].value);
  return std::string(default_value);
}

std::string_view TMemIniFile::ReadView(std::string_view section, std::string_view key) const {
  if (const Section* s = FindSection(section))
    if (const uint32_t k = Find(*s, key); k != kNone) return keys_[k].value;
  return {};
}

std::string_view TMemIniFile::TSectionView::Value(std::string_view key) const {
  if (section_ == nullptr) return {};
  const uint32_t k = store_->Find(*section_, key);
  return k == kNone ? std::string_view() : store_->keys_[k].value;
}

void TMemIniFile::TSectionView::Values(std::span<const std::string_view> keys,
                                       std::span<std::string_view> values) const {
  const size_t n = std::min(keys.size(), values.size());
  std::fill_n(values.begin(), n, std::string_view());
  if (section_ == nullptr) return;
  if (section_->index) {  // a long section: each key by its index
    for (size_t j = 0; j < n; ++j) values[j] = Value(keys[j]);
    return;
  }
  // A key's name is in its section once (by its folded form), so each key
  // gives the value of every wanted name equal to its own.
  for (uint32_t i = section_->first; i != kNone; i = store_->keys_[i].next) {
    const Key& k = store_->keys_[i];
    for (size_t j = 0; j < n; ++j)
      if (keys[j].size() == k.name.size() && MayMatch(keys[j], k.name) && FoldedEqual()(keys[j], k.name))
        values[j] = k.value;
  }
}

TMemIniFile::TSectionView TMemIniFile::ReadSectionView(std::string_view section) const {
  return TSectionView(this, FindSection(section));
}

void TMemIniFile::WriteString(std::string_view section, std::string_view key,
                              std::string_view value) {
  SetKey(AddSection(section), key, value, true);
}

std::vector<std::string> TMemIniFile::ReadSections() const {
  std::vector<std::string> out;
  out.reserve(sections_.size());
  for (const Section& s : sections_) out.emplace_back(s.name);
  return out;
}

std::vector<std::string> TMemIniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> out;
  if (const Section* s = FindSection(section))
    for (uint32_t i = s->first; i != kNone; i = keys_[i].next) out.emplace_back(keys_[i].name);
  return out;
}

std::vector<std::string> TMemIniFile::ReadSectionValues(std::string_view section) const {
  std::vector<std::string> out;
  if (const Section* s = FindSection(section))
    for (uint32_t i = s->first; i != kNone; i = keys_[i].next) {
      std::string line(keys_[i].name);
      line += '=';
      line += keys_[i].value;
      out.push_back(std::move(line));
    }
  return out;
}

void TMemIniFile::DeleteKey(std::string_view section, std::string_view key) {
  Section* s = FindSection(section);
  if (s == nullptr) return;
  const uint32_t at = Find(*s, key);
  if (at == kNone) return;
  uint32_t before = kNone;
  for (uint32_t i = s->first; i != at; i = keys_[i].next) before = i;
  if (before == kNone)
    s->first = keys_[at].next;
  else
    keys_[before].next = keys_[at].next;
  if (s->last == at) s->last = before;
  --s->count;
  // The key's slot stays unused until the store is loaded or cleared.
  keys_[at] = Key{};
  IndexKeys(*s);
}

void TMemIniFile::EraseSection(std::string_view section) {
  auto it = index_.find(section);
  if (it == index_.end()) return;
  const uint32_t at = it->second;
  for (uint32_t i = sections_[at].first; i != kNone;) {
    const uint32_t next = keys_[i].next;
    keys_[i] = Key{};
    i = next;
  }
  index_.clear();
  sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(at));
  for (size_t i = 0; i < sections_.size(); ++i) index_.emplace(sections_[i].name, static_cast<uint32_t>(i));
}

}  // namespace inifiles
