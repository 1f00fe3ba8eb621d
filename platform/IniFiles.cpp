#include "platform/IniFiles.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "core/KVX.ByteScan.h"
#include "core/KVX.Text.h"

namespace inifiles {

namespace {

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

inline uint64_t Load8(const char* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// The bytes of a name shorter than eight, in the low bytes of a word (the
// rest zero): the two ends loaded as overlapping pieces.
inline uint64_t LoadShort(const char* p, size_t n) {
  if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, p, 4);
    std::memcpy(&b, p + n - 4, 4);
    return a | (static_cast<uint64_t>(b) << (8 * (n - 4)));
  }
  if (n == 0) return 0;
  const auto first = static_cast<unsigned char>(p[0]), mid = static_cast<unsigned char>(p[n / 2]),
             last = static_cast<unsigned char>(p[n - 1]);
  return first | (static_cast<uint64_t>(mid) << (8 * (n / 2))) | (static_cast<uint64_t>(last) << (8 * (n - 1)));
}

// A hash equal for names whose kvx::FoldCase forms are equal, without
// making the folded copy (a CFDI INI text holds thousands of sections).
// Eight bytes at a time, each with its 0x20 bit set: that makes A-Z a-z,
// and the byte after a C3 lead byte of a Latin-1 capital that of its small
// letter; the other bytes it makes equal ("@" and "`", "×" and "÷") only
// share a hash.
uint32_t FoldedHash(std::string_view name) {
  constexpr uint64_t kMul = 0x9E3779B97F4A7C15ull, kBit20 = 0x2020202020202020ull;
  const char* const p = name.data();
  const size_t n = name.size();
  uint64_t h = n * kMul;
  if (n < 8) {
    h = (h ^ (LoadShort(p, n) | kBit20)) * kMul;
  } else {
    for (size_t i = 0; i + 8 < n; i += 8) h = (h ^ (Load8(p + i) | kBit20)) * kMul;
    h = (h ^ (Load8(p + n - 8) | kBit20)) * kMul;  // the last eight bytes, some read again
  }
  // A product's low bits depend on the factors' low bits alone: the high
  // ones are folded down, as the tables take a slot from the low bits.
  h ^= h >> 32;
  h *= 0xFF51AFD7ED558CCDull;
  return static_cast<uint32_t>(h >> 32);
}

// Whether kvx::FoldCase(a) == kvx::FoldCase(b). Names are mostly asked for
// as they were written: equal bytes are told at once.
bool FoldedEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;  // folding keeps the length
  if (a == b) return true;
  FoldedBytes fx(a), fy(b);
  while (!fx.Done())
    if (fx.Next() != fy.Next()) return false;
  return true;
}

// The first block of a loaded text that is not cut, and the size of the
// blocks a longer text is cut into (at line ends): well below the size from
// which the allocator maps memory of its own, so the blocks of one text are
// reused by the next.
constexpr size_t kBlockSize = 32 * 1024;

// A section searched in order up to this many keys; past it, by its table.
constexpr uint32_t kIndexedFrom = 12;

}  // namespace

// ---- records and name tables

template <class T>
void TMemIniFile::TRecords<T>::Grow() {
  if (size_ >= UINT32_MAX - kPerChunk) throw std::length_error("INI store: too many names");
  if (size_ >= kPerChunk) {
    chunks_.emplace_back(new T[kPerChunk]);
    return;
  }
  // The first chunk, twice as large.
  const uint32_t capacity = first_capacity_ == 0 ? 16 : first_capacity_ * 2;
  std::unique_ptr<T[]> grown(new T[capacity]);
  if (size_ > 0) std::memcpy(static_cast<void*>(grown.get()), chunks_[0].get(), size_ * sizeof(T));
  if (chunks_.empty())
    chunks_.push_back(std::move(grown));
  else
    chunks_[0] = std::move(grown);
  first_capacity_ = capacity;
}

template <class T>
void TMemIniFile::TRecords<T>::Reserve(uint32_t count) {
  if (!chunks_.empty()) return;
  uint32_t capacity = 16;  // a power of two, so that doubling it reaches kPerChunk
  while (capacity < count && capacity < kPerChunk) capacity *= 2;
  chunks_.emplace_back(new T[capacity]);
  first_capacity_ = capacity;
}

template <class T>
void TMemIniFile::TRecords<T>::Clear() {
  chunks_.clear();
  size_ = first_capacity_ = 0;
}

void TMemIniFile::TNameTable::Reset(size_t count) {
  size_t capacity = 8;
  while (capacity * 2 < count * 3) capacity *= 2;  // at most two thirds full
  slots_.assign(capacity, kNone);
  count_ = 0;
}

template <class HashOf>
void TMemIniFile::TNameTable::Insert(uint32_t hash, uint32_t at, HashOf hash_of) {
  if (slots_.empty() || (count_ + 1) * 3 > slots_.size() * 2) {
    std::vector<uint32_t> old(std::move(slots_));
    slots_.assign(std::max<size_t>(old.size() * 2, 8), kNone);
    count_ = 0;
    for (const uint32_t place : old)
      if (place != kNone) Insert(hash_of(place), place, hash_of);
  }
  const size_t mask = slots_.size() - 1;
  size_t i = hash & mask;
  while (slots_[i] != kNone) i = (i + 1) & mask;
  slots_[i] = at;
  ++count_;
}

template <class Same>
uint32_t TMemIniFile::TNameTable::FindOrAdd(uint32_t hash, uint32_t at, Same same) {
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const uint32_t place = slots_[i];
    if (place == kNone) {
      slots_[i] = at;
      ++count_;
      return kNone;
    }
    if (same(place)) return place;
  }
}

template <class Same>
uint32_t TMemIniFile::TNameTable::Find(uint32_t hash, Same same) const {
  if (slots_.empty()) return kNone;
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const uint32_t place = slots_[i];
    if (place == kNone || same(place)) return place;
  }
}

// ---- finding names

uint32_t TMemIniFile::Find(const Section& s, std::string_view key) const {
  if (s.index != kNone)
    return key_tables_[s.index].Find(FoldedHash(key), [&](uint32_t k) { return FoldedEqual(keys_[k].Name(), key); });
  for (uint32_t i = s.first; i != kNone;) {
    const Key& k = keys_[i];
    if (k.name_size == key.size() && FoldedEqual(k.Name(), key)) return i;
    i = k.next;
  }
  return kNone;
}

uint32_t TMemIniFile::FindSectionAt(std::string_view name) const {
  const uint32_t hash = FoldedHash(name);
  return section_table_.Find(hash, [&](uint32_t at) {
    const Section& s = sections_[at];
    return s.hash == hash && FoldedEqual(s.Name(), name);
  });
}

const TMemIniFile::Section* TMemIniFile::FindSection(std::string_view name) const {
  const uint32_t at = FindSectionAt(name);
  return at == kNone ? nullptr : &sections_[at];
}

// ---- changing the store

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

uint32_t TMemIniFile::AddSection(std::string_view name) {
  const uint32_t hash = FoldedHash(name);
  if (const uint32_t found = section_table_.Find(hash, [&](uint32_t at) {
        const Section& s = sections_[at];
        return s.hash == hash && FoldedEqual(s.Name(), name);
      });
      found != kNone)
    return found;
  const std::string_view held = Hold(name);
  const uint32_t at = sections_.Add(
      Section{held.data(), static_cast<uint32_t>(held.size()), hash, kNone, kNone, 0, kNone, true});
  section_table_.Insert(hash, at, [&](uint32_t place) { return sections_[place].hash; });
  return at;
}

inline void TMemIniFile::ChainNewKey(Section& s, uint32_t k) {
  if (s.last == kNone)
    s.first = k;
  else
    keys_[s.last].next = k;
  s.last = k;
  ++s.count;
}

inline void TMemIniFile::ChainKey(Section& s, uint32_t k) {
  keys_[k].next = kNone;
  ChainNewKey(s, k);
}

void TMemIniFile::LinkKey(uint32_t at, uint32_t k) {
  Section& s = sections_[at];
  ChainKey(s, k);
  if (s.index != kNone)
    key_tables_[s.index].Insert(FoldedHash(keys_[k].Name()), k,
                                [&](uint32_t place) { return FoldedHash(keys_[place].Name()); });
  else if (s.count == kIndexedFrom)
    IndexKeys(at);
}

void TMemIniFile::SetKey(uint32_t at, std::string_view key, std::string_view value, uint32_t written,
                         TRepeatedKey repeated) {
  if (const uint32_t found = Find(sections_[at], key); found != kNone) {
    if (repeated == TRepeatedKey::FirstWins) return;
    Key& k = keys_[found];
    if (k.written != kNone && k.written != written) written_[k.written].clear();
    k.value = value.data();
    k.value_size = static_cast<uint32_t>(value.size());
    k.written = written;
    return;
  }
  LinkKey(at, keys_.Add(Key{key.data(), value.data(), static_cast<uint32_t>(key.size()),
                            static_cast<uint32_t>(value.size()), kNone, written}));
}

void TMemIniFile::IndexKeys(uint32_t at) {
  Section& s = sections_[at];
  if (s.count < kIndexedFrom) {
    if (s.index != kNone) key_tables_[s.index].Clear();
    s.index = kNone;
    return;
  }
  if (s.index == kNone) {
    s.index = static_cast<uint32_t>(key_tables_.size());
    key_tables_.emplace_back();
  }
  TNameTable& table = key_tables_[s.index];
  table.Reset(s.count * 2);
  const auto hash_of = [&](uint32_t place) { return FoldedHash(keys_[place].Name()); };
  for (uint32_t i = s.first; i != kNone; i = keys_[i].next) table.Insert(hash_of(i), i, hash_of);
}

void TMemIniFile::IndexSections(TRepeatedKey repeated) {
  section_table_.Reset(sections_.Size());
  for (uint32_t at = 0; at < sections_.Size(); ++at) {
    Section& s = sections_[at];
    if (!s.live) continue;
    const uint32_t first = section_table_.FindOrAdd(s.hash, at, [&](uint32_t place) {
      return sections_[place].hash == s.hash && FoldedEqual(sections_[place].Name(), s.Name());
    });
    if (first == kNone) continue;
    // A header repeated continues the first section of its name: its keys
    // are set there in their order, as if read under the first header.
    s.live = false;
    for (uint32_t k = s.first; k != kNone;) {
      const uint32_t next = keys_[k].next;
      if (const uint32_t found = Find(sections_[first], keys_[k].Name()); found == kNone) {
        LinkKey(first, k);
      } else if (repeated == TRepeatedKey::LaterWins) {
        keys_[found].value = keys_[k].value;
        keys_[found].value_size = keys_[k].value_size;
      }
      k = next;
    }
  }
}

TMemIniFile::TMemIniFile(const TMemIniFile& other) { CopyFrom(other); }

TMemIniFile::TMemIniFile(TMemIniFile&& other) noexcept { *this = std::move(other); }

TMemIniFile& TMemIniFile::operator=(TMemIniFile&& other) noexcept {
  if (this != &other) {
    blocks_ = std::move(other.blocks_);
    block_end_ = std::exchange(other.block_end_, nullptr);
    block_free_ = std::exchange(other.block_free_, 0);
    written_ = std::move(other.written_);
    sections_ = std::move(other.sections_);
    keys_ = std::move(other.keys_);
    section_table_ = std::move(other.section_table_);
    key_tables_ = std::move(other.key_tables_);
    other.Clear();
  }
  return *this;
}

TMemIniFile& TMemIniFile::operator=(const TMemIniFile& other) {
  if (this != &other) {
    TMemIniFile copy(other);
    *this = std::move(copy);
  }
  return *this;
}

void TMemIniFile::CopyFrom(const TMemIniFile& other) {
  Clear();
  for (uint32_t from = 0; from < other.sections_.Size(); ++from) {
    const Section& s = other.sections_[from];
    if (!s.live) continue;
    const uint32_t at = AddSection(s.name_size == 0 ? std::string_view() : s.Name());
    for (uint32_t i = s.first; i != kNone; i = other.keys_[i].next) {
      const std::string_view name = Hold(other.keys_[i].Name()), value = Hold(other.keys_[i].Value());
      LinkKey(at, keys_.Add(Key{name.data(), value.data(), static_cast<uint32_t>(name.size()),
                                static_cast<uint32_t>(value.size()), kNone, kNone}));
    }
  }
}

void TMemIniFile::Clear() {
  section_table_.Clear();
  key_tables_.clear();
  sections_.Clear();
  keys_.Clear();
  written_.clear();
  blocks_.clear();
  block_end_ = nullptr;
  block_free_ = 0;
}

// ---- loading a text

void TMemIniFile::SetText(std::string_view text) { SetText(text, TRepeatedKey::LaterWins); }

// The lines of one block of the loaded text, held in [begin, end). Every
// header adds a section record of its own; a header repeated is merged into
// the first of its name when the sections are indexed, at the end of the
// load.
void TMemIniFile::LoadLines(const char* const begin, const char* const end, uint32_t& current,
                            TRepeatedKey repeated) {
  const std::string_view block(begin, static_cast<size_t>(end - begin));
  size_t p = 0;
  // The current section's record: records are added only at a header, so
  // it stays in place while its keys are read.
  Section* section = current == kNone ? nullptr : &sections_[current];
  while (p < block.size()) {
    const size_t line_start = p;
    size_t line_end = kvx::FindLineEnd(block, p);
    if (line_end == std::string_view::npos) {
      line_end = p = block.size();
    } else {
      p = line_end + 1;
      if (block[line_end] == '\r' && p < block.size() && block[p] == '\n') ++p;
    }
    const std::string_view line = kvx::TrimControls(block.substr(line_start, line_end - line_start));
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[' && line.back() == ']' && line.size() >= 2) {
      const std::string_view name = kvx::TrimControls(line.substr(1, line.size() - 2));
      current = sections_.Add(
          Section{name.data(), static_cast<uint32_t>(name.size()), FoldedHash(name), kNone, kNone, 0, kNone, true});
      section = &sections_[current];
      continue;
    }
    if (section == nullptr) continue;
    const size_t eq = kvx::FindByte(line, '=');
    if (eq == std::string_view::npos) continue;
    // "=" is no blank: the name's first byte is the trimmed line's first,
    // the value's last the line's last.
    const std::string_view key = kvx::TrimControls(line.substr(0, eq));
    const std::string_view value = kvx::TrimControls(line.substr(eq + 1));
    // Most keys are new to a short section: linked at its end here; a key
    // repeated, or one that makes the section long, as SetKey sets it.
    Section& s = *section;
    if (s.index == kNone && s.count + 1 < kIndexedFrom) {
      uint32_t i = s.first;
      while (i != kNone && !(keys_[i].name_size == key.size() && FoldedEqual(keys_[i].Name(), key))) i = keys_[i].next;
      if (i == kNone) {
        ChainNewKey(s, keys_.Add(Key{key.data(), value.data(), static_cast<uint32_t>(key.size()),
                                     static_cast<uint32_t>(value.size()), kNone, kNone}));
        continue;
      }
    }
    SetKey(current, key, value, kNone, repeated);
  }
}

void TMemIniFile::SetText(std::string_view text, TRepeatedKey repeated) {
  // A text saved by an editor that marks UTF-8 would otherwise lose its
  // first section: the mark makes the first header a line of nothing.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  // Loaded into a store of its own, which then replaces this one: the text
  // may be a view of this store.
  TMemIniFile loaded;
  // Record room guessed from the text's length, so that the first chunk is
  // not grown again and again: a key's line of a CFDI INI text is some
  // thirty bytes, a section some hundred.
  const auto guess = static_cast<uint32_t>(std::min<size_t>(text.size(), UINT32_MAX));
  loaded.keys_.Reserve(guess / 32);
  loaded.sections_.Reserve(guess / 128);
  uint32_t current = kNone;
  size_t pos = 0;
  while (pos < text.size()) {
    // A block ends after the last line break within its size (cutting a CR
    // LF in two leaves an empty line, which is ignored); a line longer than
    // a block has one of its own.
    size_t size = text.size() - pos;
    if (size > kBlockSize) {
      size_t cut = kBlockSize;
      while (cut > 0 && text[pos + cut - 1] != '\n' && text[pos + cut - 1] != '\r') --cut;
      if (cut == 0) {
        const size_t line_end = kvx::FindLineEnd(text, pos + kBlockSize);
        cut = line_end == std::string_view::npos ? size : line_end + 1 - pos;
      }
      size = cut;
    }
    char* block = loaded.blocks_.emplace_back(new char[size]).get();
    std::memcpy(block, text.data() + pos, size);
    loaded.LoadLines(block, block + size, current, repeated);
    pos += size;
  }
  loaded.IndexSections(repeated);
  *this = std::move(loaded);
}

std::string TMemIniFile::GetText() const {
  std::string out;
  for (uint32_t at = 0; at < sections_.Size(); ++at) {
    const Section& s = sections_[at];
    if (!s.live) continue;
    out += '[';
    out += s.Name();
    out += "]\r\n";
    for (uint32_t i = s.first; i != kNone; i = keys_[i].next) {
      out += keys_[i].Name();
      out += '=';
      out += keys_[i].Value();
      out += "\r\n";
    }
    out += "\r\n";
  }
  return out;
}

bool TMemIniFile::SectionExists(std::string_view section) const {
  return FindSectionAt(section) != kNone;
}

bool TMemIniFile::ValueExists(std::string_view section, std::string_view key) const {
  const Section* s = FindSection(section);
  return s != nullptr && Find(*s, key) != kNone;
}

std::string TMemIniFile::ReadString(std::string_view section, std::string_view key,
                                    std::string_view default_value) const {
  if (const Section* s = FindSection(section))
    if (const uint32_t k = Find(*s, key); k != kNone) return std::string(keys_[k].Value());
  return std::string(default_value);
}

std::string_view TMemIniFile::ReadView(std::string_view section, std::string_view key) const {
  if (const Section* s = FindSection(section))
    if (const uint32_t k = Find(*s, key); k != kNone) return keys_[k].Value();
  return {};
}

std::string_view TMemIniFile::TSectionView::Value(std::string_view key) const {
  if (section_ == nullptr) return {};
  const uint32_t k = store_->Find(*section_, key);
  return k == kNone ? std::string_view() : store_->keys_[k].Value();
}

void TMemIniFile::TSectionView::Values(std::span<const std::string_view> keys,
                                       std::span<std::string_view> values) const {
  const size_t n = std::min(keys.size(), values.size());
  std::fill_n(values.begin(), n, std::string_view());
  if (section_ == nullptr) return;
  if (section_->index != kNone) {  // a long section: each key by its table
    for (size_t j = 0; j < n; ++j) values[j] = Value(keys[j]);
    return;
  }
  // Wanted names mostly come in the section's order: each is searched from
  // the key after the last one found, round the section's chain back to it
  // (a name absent walks the whole chain once).
  const uint32_t head = section_->first;
  if (head == kNone) return;
  const auto& records = store_->keys_;
  uint32_t from = head;
  for (size_t j = 0; j < n; ++j) {
    const std::string_view wanted = keys[j];
    uint32_t i = from;
    do {
      const Key& k = records[i];
      const uint32_t next = k.next == kNone ? head : k.next;
      if (k.name_size == wanted.size() && FoldedEqual(k.Name(), wanted)) {
        values[j] = k.Value();
        from = next;
        break;
      }
      i = next;
    } while (i != from);
  }
}

TMemIniFile::TSectionView TMemIniFile::ReadSectionView(std::string_view section) const {
  return TSectionView(this, FindSection(section));
}

void TMemIniFile::ReadNumberedSections(std::string_view prefix, std::span<TSectionView> sections) const {
  std::fill(sections.begin(), sections.end(), TSectionView());
  if (sections.empty()) return;
  size_t longest = 1;  // the digits of the largest number asked for
  for (size_t n = sections.size() - 1; n >= 10; n /= 10) ++longest;
  // The live sections' names are distinct by their folded forms, so each
  // number is one section's at most. Digits fold to themselves and no other
  // byte folds to a digit: a name is one asked for when its digits are
  // those of the number and the rest folds as the prefix does.
  const size_t first = prefix.size();
  sections_.ForEach([&](const Section& s) {
    // Past the prefix, one digit up to `longest` of them (a name no longer
    // than the prefix wraps round to a count past any).
    const size_t count = size_t{s.name_size} - first;
    if (count - 1 >= longest || !s.live) return;
    const char* const digits = s.name + first;
    size_t n = 0, i = 0;
    for (unsigned digit; i < count && (digit = static_cast<unsigned char>(digits[i]) - unsigned{'0'}) < 10; ++i)
      n = n * 10 + digit;
    if (i != count || (digits[0] == '0' && count > 1) || n >= sections.size() ||
        !FoldedEqual(std::string_view(s.name, first), prefix))
      return;
    sections[n] = TSectionView(this, &s);
  });
}

void TMemIniFile::WriteString(std::string_view section, std::string_view key, std::string_view value) {
  const uint32_t at = AddSection(section);
  if (const uint32_t found = Find(sections_[at], key); found != kNone) {
    Key& k = keys_[found];
    if (k.written == kNone) {
      k.written = static_cast<uint32_t>(written_.size());
      written_.emplace_back();
    }
    std::string& held = written_[k.written];
    held.assign(value);
    k.value = held.data();
    k.value_size = static_cast<uint32_t>(held.size());
    return;
  }
  const std::string_view name = Hold(key);
  std::string& held = written_.emplace_back(value);
  SetKey(at, name, held, static_cast<uint32_t>(written_.size() - 1), TRepeatedKey::LaterWins);
}

std::vector<std::string> TMemIniFile::ReadSections() const {
  std::vector<std::string> out;
  out.reserve(sections_.Size());
  for (uint32_t at = 0; at < sections_.Size(); ++at)
    if (sections_[at].live) out.emplace_back(sections_[at].Name());
  return out;
}

std::vector<std::string> TMemIniFile::ReadSection(std::string_view section) const {
  std::vector<std::string> out;
  if (const Section* s = FindSection(section))
    for (uint32_t i = s->first; i != kNone; i = keys_[i].next) out.emplace_back(keys_[i].Name());
  return out;
}

std::vector<std::string> TMemIniFile::ReadSectionValues(std::string_view section) const {
  std::vector<std::string> out;
  if (const Section* s = FindSection(section))
    for (uint32_t i = s->first; i != kNone; i = keys_[i].next) {
      std::string line(keys_[i].Name());
      line += '=';
      line += keys_[i].Value();
      out.push_back(std::move(line));
    }
  return out;
}

void TMemIniFile::DeleteKey(std::string_view section, std::string_view key) {
  const uint32_t at_section = FindSectionAt(section);
  if (at_section == kNone) return;
  Section& s = sections_[at_section];
  const uint32_t at = Find(s, key);
  if (at == kNone) return;
  uint32_t before = kNone;
  for (uint32_t i = s.first; i != at; i = keys_[i].next) before = i;
  if (before == kNone)
    s.first = keys_[at].next;
  else
    keys_[before].next = keys_[at].next;
  if (s.last == at) s.last = before;
  --s.count;
  // The key's record stays unused until the store is loaded or cleared.
  if (keys_[at].written != kNone) written_[keys_[at].written] = std::string();
  if (s.index != kNone) IndexKeys(at_section);
}

void TMemIniFile::EraseSection(std::string_view section) {
  const uint32_t at = FindSectionAt(section);
  if (at == kNone) return;
  Section& s = sections_[at];
  for (uint32_t i = s.first; i != kNone; i = keys_[i].next)
    if (keys_[i].written != kNone) written_[keys_[i].written] = std::string();
  if (s.index != kNone) key_tables_[s.index].Clear();
  s.live = false;
  IndexSections(TRepeatedKey::LaterWins);  // no two live sections share a name: nothing merged
}

}  // namespace inifiles
