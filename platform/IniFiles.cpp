// Map: names by their folded forms (kvx::FoldedHash and FoldedEqual, the
// name index TNameIndex); finding and setting sections and keys; copy, move
// and Clear; loading a text (SetText) and writing it out (GetText); the
// reads; the changes (WriteString, DeleteKey, EraseSection).
#include "platform/IniFiles.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "core/KVX.ByteScan.h"
#include "core/KVX.Text.h"

namespace inifiles {

// ---- names

namespace {

// A section searched in order up to this many keys; from it on, by its index.
constexpr size_t kIndexedFrom = 12;

using kvx::FoldedEqual;
using kvx::FoldedHash;

}  // namespace

template <class Same>
size_t TMemIniFile::TNameIndex::Find(uint32_t hash, Same same) const {
  if (slots_.empty()) return kNone;
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.place == kFree) return kNone;
    if (slot.hash == hash && same(size_t{slot.place})) return slot.place;
  }
}

void TMemIniFile::TNameIndex::Add(uint32_t hash, size_t place) {
  if (place >= kFree) throw std::length_error("INI store: too many names");
  if ((count_ + 1) * 2 > slots_.size()) {
    std::vector<Slot> old(std::max<size_t>(slots_.size() * 2, 16), Slot{0, kFree});
    old.swap(slots_);
    count_ = 0;
    for (const Slot& slot : old)
      if (slot.place != kFree) Add(slot.hash, slot.place);
  }
  const size_t mask = slots_.size() - 1;
  size_t i = hash & mask;
  while (slots_[i].place != kFree) i = (i + 1) & mask;
  slots_[i] = Slot{hash, static_cast<uint32_t>(place)};
  ++count_;
}

// ---- finding and setting

size_t TMemIniFile::Find(const Section& s, std::string_view key) const {
  if (!s.index.Empty())
    return s.index.Find(FoldedHash(key), [&](size_t place) { return FoldedEqual(keys_[place].name, key); });
  for (size_t k = s.first; k != kNone; k = keys_[k].next)
    if (keys_[k].name.size() == key.size() && FoldedEqual(keys_[k].name, key)) return k;
  return kNone;
}

size_t TMemIniFile::FindSectionAt(std::string_view name) const {
  return index_.Find(FoldedHash(name), [&](size_t place) { return FoldedEqual(sections_[place].name, name); });
}

const TMemIniFile::Section* TMemIniFile::FindSection(std::string_view name) const {
  const size_t at = FindSectionAt(name);
  return at == kNone ? nullptr : &sections_[at];
}

TMemIniFile::Section& TMemIniFile::AddSection(std::string_view name) {
  const uint32_t hash = FoldedHash(name);
  size_t at = index_.Find(hash, [&](size_t place) { return FoldedEqual(sections_[place].name, name); });
  if (at == kNone) {
    at = sections_.size();
    sections_.push_back(Section{name, kNone, kNone, 0, {}});
    index_.Add(hash, at);
  }
  return sections_[at];
}

void TMemIniFile::SetKey(Section& s, std::string_view key, std::string_view value, TRepeatedKey repeated) {
  if (const size_t found = Find(s, key); found != kNone) {
    if (repeated == TRepeatedKey::LaterWins) keys_[found].value = value;
    return;
  }
  const size_t k = keys_.size();
  keys_.push_back(Key{key, value, kNone});
  (s.last == kNone ? s.first : keys_[s.last].next) = k;
  s.last = k;
  ++s.count;
  if (!s.index.Empty())
    s.index.Add(FoldedHash(key), k);
  else if (s.count == kIndexedFrom)
    IndexKeys(s);
}

void TMemIniFile::IndexKeys(Section& s) {
  s.index.Clear();
  if (s.count < kIndexedFrom) return;
  for (size_t k = s.first; k != kNone; k = keys_[k].next) s.index.Add(FoldedHash(keys_[k].name), k);
}

std::string_view TMemIniFile::Hold(std::string_view text) { return held_.emplace_back(text); }

// ---- copy, move and Clear

TMemIniFile::TMemIniFile(const TMemIniFile& other) {
  for (const Section& from : other.sections_) {
    Section& to = AddSection(Hold(from.name));
    for (size_t k = from.first; k != kNone; k = other.keys_[k].next)
      SetKey(to, Hold(other.keys_[k].name), Hold(other.keys_[k].value), TRepeatedKey::LaterWins);
  }
}

TMemIniFile& TMemIniFile::operator=(const TMemIniFile& other) {
  if (this != &other) *this = TMemIniFile(other);
  return *this;
}

TMemIniFile::TMemIniFile(TMemIniFile&& other) noexcept { *this = std::move(other); }

// Moving the containers leaves the held texts where they are, so the views
// stay good.
TMemIniFile& TMemIniFile::operator=(TMemIniFile&& other) noexcept {
  if (this != &other) {
    held_ = std::move(other.held_);
    keys_ = std::move(other.keys_);
    sections_ = std::move(other.sections_);
    index_ = std::move(other.index_);
    other.Clear();
  }
  return *this;
}

void TMemIniFile::Clear() {
  index_.Clear();
  sections_.clear();
  keys_.clear();
  held_.clear();
}

// ---- loading and writing out

void TMemIniFile::SetText(std::string_view text) { SetText(text, TRepeatedKey::LaterWins); }

void TMemIniFile::SetText(std::string_view text, TRepeatedKey repeated) {
  // A text saved by an editor that marks UTF-8 would otherwise lose its
  // first section: the mark makes the first header a line of nothing.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  // Loaded into a store of its own, which then replaces this one: the text
  // may be a view of this store.
  TMemIniFile loaded;
  const std::string_view held = loaded.Hold(text);
  // Room guessed from the text's length (a key's line of a CFDI INI text is
  // some thirty bytes, a section some hundred), so that a long text's
  // records are not moved again and again while it is read.
  loaded.keys_.reserve(held.size() / 32);
  loaded.sections_.reserve(held.size() / 128);
  Section* section = nullptr;  // the current one; sections are added only at a header
  for (size_t start = 0; start < held.size();) {
    size_t end = kvx::FindLineEnd(held, start);
    if (end == std::string_view::npos) end = held.size();
    const std::string_view line = kvx::TrimControls(held.substr(start, end - start));
    start = end + 1;
    if (start < held.size() && held[end] == '\r' && held[start] == '\n') ++start;  // CR LF
    if (line.empty() || line.front() == ';') continue;
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
      // A header repeated continues the first section of its name.
      section = &loaded.AddSection(kvx::TrimControls(line.substr(1, line.size() - 2)));
      continue;
    }
    const size_t eq = kvx::FindByte(line, '=');
    if (section == nullptr || eq == std::string_view::npos) continue;
    loaded.SetKey(*section, kvx::TrimControls(line.substr(0, eq)), kvx::TrimControls(line.substr(eq + 1)), repeated);
  }
  *this = std::move(loaded);
}

std::string TMemIniFile::GetText() const {
  std::string out;
  for (const Section& s : sections_) {
    out += '[';
    out += s.name;
    out += "]\r\n";
    for (size_t k = s.first; k != kNone; k = keys_[k].next) {
      out += keys_[k].name;
      out += '=';
      out += keys_[k].value;
      out += "\r\n";
    }
    out += "\r\n";
  }
  return out;
}

// ---- reads

bool TMemIniFile::SectionExists(std::string_view section) const { return FindSectionAt(section) != kNone; }

bool TMemIniFile::ValueExists(std::string_view section, std::string_view key) const {
  const Section* s = FindSection(section);
  return s != nullptr && Find(*s, key) != kNone;
}

std::string TMemIniFile::ReadString(std::string_view section, std::string_view key,
                                    std::string_view default_value) const {
  if (const Section* s = FindSection(section))
    if (const size_t k = Find(*s, key); k != kNone) return std::string(keys_[k].value);
  return std::string(default_value);
}

std::string_view TMemIniFile::ReadView(std::string_view section, std::string_view key) const {
  return ReadSectionView(section).Value(key);
}

std::string_view TMemIniFile::TSectionView::Value(std::string_view key) const {
  if (section_ == nullptr) return {};
  const size_t k = store_->Find(*section_, key);
  return k == kNone ? std::string_view() : store_->keys_[k].value;
}

void TMemIniFile::TSectionView::Values(std::span<const std::string_view> keys,
                                       std::span<std::string_view> values) const {
  for (size_t j = 0; j < std::min(keys.size(), values.size()); ++j) values[j] = Value(keys[j]);
}

TMemIniFile::TSectionView TMemIniFile::ReadSectionView(std::string_view section) const {
  return TSectionView(this, FindSection(section));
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
    for (size_t k = s->first; k != kNone; k = keys_[k].next) out.emplace_back(keys_[k].name);
  return out;
}

std::vector<std::string> TMemIniFile::ReadSectionValues(std::string_view section) const {
  std::vector<std::string> out;
  if (const Section* s = FindSection(section))
    for (size_t k = s->first; k != kNone; k = keys_[k].next) {
      std::string line(keys_[k].name);
      line += '=';
      line += keys_[k].value;
      out.push_back(std::move(line));
    }
  return out;
}

// ---- changes

void TMemIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  const size_t at = FindSectionAt(section);
  Section& s = at != kNone ? sections_[at] : AddSection(Hold(section));
  if (const size_t k = Find(s, key); k != kNone)
    keys_[k].value = Hold(value);
  else
    SetKey(s, Hold(key), Hold(value), TRepeatedKey::LaterWins);
}

// A key taken out keeps its record in keys_, unused, until the store is
// loaded anew or cleared.
void TMemIniFile::DeleteKey(std::string_view section, std::string_view key) {
  const size_t at = FindSectionAt(section);
  if (at == kNone) return;
  Section& s = sections_[at];
  const size_t k = Find(s, key);
  if (k == kNone) return;
  size_t before = kNone;
  for (size_t i = s.first; i != k; i = keys_[i].next) before = i;
  (before == kNone ? s.first : keys_[before].next) = keys_[k].next;
  if (s.last == k) s.last = before;
  --s.count;
  if (!s.index.Empty()) IndexKeys(s);
}

void TMemIniFile::EraseSection(std::string_view section) {
  const size_t at = FindSectionAt(section);
  if (at == kNone) return;
  sections_.erase(sections_.begin() + static_cast<std::ptrdiff_t>(at));
  // The sections after it moved down one place.
  index_.Clear();
  for (size_t place = 0; place < sections_.size(); ++place) index_.Add(FoldedHash(sections_[place].name), place);
}

}  // namespace inifiles
