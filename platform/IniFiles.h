// The in-memory INI store: the settings texts of the system (files, database
// columns, CFDI INI texts) loaded into sections of keys.
//
// Reading rules (SetText), which every INI text of the system follows:
// - a UTF-8 byte-order mark at the start of the text is skipped;
// - lines end at CR, LF or CR LF; each line is trimmed of blanks and control
//   characters at both ends;
// - empty lines and lines starting with ";" are ignored;
// - "[name]" opens a section (name trimmed); a second header of the same name
//   continues that section;
// - inside a section, "name=value" is a key: the name is the text before the
//   first "=", the value all after it, both trimmed; a later line of the same
//   key replaces the value of the earlier one (the key keeps its first place);
//   a line without "=" and lines before the first header are ignored;
// - opt-in (SetText with TRepeatedKey::FirstWins, for readers whose format
//   makes the first line of a key count): a later line of a key already in
//   its section is ignored, so the key keeps its first value;
// - section and key names match without regard to case (A-Z and the Latin-1
//   letters À-Þ); values keep their case.
//
// Writing (GetText): for each section in order "[name]", one "name=value" line
// per key, then an empty line; every line ends with CR LF. An empty store
// gives "". A value holding a line break is written as it is, so it reads
// back as more than one line.
//
// Thread safety: an object belongs to one thread at a time; const members may
// be called from several threads when nobody writes.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace inifiles {

// Which line of a key repeated in its section gives its value (see the
// reading rules above).
enum class TRepeatedKey { LaterWins, FirstWins };

class TMemIniFile {
 public:
  TMemIniFile() = default;
  // A copy holds its own names and values.
  TMemIniFile(const TMemIniFile& other);
  TMemIniFile& operator=(const TMemIniFile& other);
  // A store moved from is empty.
  TMemIniFile(TMemIniFile&& other) noexcept;
  TMemIniFile& operator=(TMemIniFile&& other) noexcept;

  // Removes every section.
  void Clear();
  // Replaces the whole content by the sections and keys of `text`.
  void SetText(std::string_view text);
  // The same, with the repeated-key rule given.
  void SetText(std::string_view text, TRepeatedKey repeated);
  // The content written out (see above).
  std::string GetText() const;

  bool SectionExists(std::string_view section) const;
  bool ValueExists(std::string_view section, std::string_view key) const;

  // The key's value; `default_value` when the section or the key is absent.
  // A key present with an empty value gives "".
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view default_value) const;
  // The same without a copy: a view of the stored value ("" when absent),
  // valid until the store changes.
  std::string_view ReadView(std::string_view section, std::string_view key) const;

 private:
  struct Section;

 public:
  // One section's values, for many reads of the same section (the section
  // is found once). Reads "" for every key when the section is absent.
  // Valid until the store changes.
  class TSectionView {
   public:
    // An absent section's view.
    TSectionView() = default;
    bool Exists() const { return section_ != nullptr; }
    std::string_view Value(std::string_view key) const;
    // The values of `keys`, each as Value gives it, into `values` (as many):
    // keys asked for in the section's order are found at the first compare
    // each (each is searched from the key after the last one found).
    void Values(std::span<const std::string_view> keys, std::span<std::string_view> values) const;

   private:
    friend class TMemIniFile;
    TSectionView(const TMemIniFile* store, const Section* section) : store_(store), section_(section) {}
    const TMemIniFile* store_ = nullptr;
    const Section* section_ = nullptr;
  };
  TSectionView ReadSectionView(std::string_view section) const;
  // The sections named `prefix` followed by a number n below
  // sections.size() written as std::to_chars writes it (decimal digits, no
  // sign, no leading zero): sections[n] is the view ReadSectionView(prefix +
  // n) gives, an absent one where there is no such section. The sections are
  // walked once, rather than a name made and found for each n (a document's
  // numbered line sections, hundreds of them).
  void ReadNumberedSections(std::string_view prefix, std::span<TSectionView> sections) const;

  // Sets the key's value, adding the key (at the end of its section) and the
  // section (at the end of the store) when they are absent.
  void WriteString(std::string_view section, std::string_view key, std::string_view value);

  // Section names in order; the key names of one section in order; the
  // section's keys as "name=value" texts in order. Empty when absent.
  std::vector<std::string> ReadSections() const;
  std::vector<std::string> ReadSection(std::string_view section) const;
  std::vector<std::string> ReadSectionValues(std::string_view section) const;

  // Removes one key, or a section with all its keys; nothing when absent.
  void DeleteKey(std::string_view section, std::string_view key);
  void EraseSection(std::string_view section);

 private:
  static constexpr uint32_t kNone = UINT32_MAX;

  // A loaded text is copied into blocks of the store's own and its names and
  // values view the copy; names and values copied one at a time (a copy of
  // a store, WriteString's names) are held in blocks too. A value written
  // (WriteString) is held in written_, so writing it again reuses its room.
  // A CFDI INI text holds thousands of sections and tens of thousands of
  // keys: a few allocations, none per section or key, and none of a size
  // the allocator maps of its own (and unmaps on free, to be faulted in
  // again by the next text).
  struct Key {
    const char* name;
    const char* value;
    uint32_t name_size, value_size;
    uint32_t next;     // the section's next key, kNone for its last
    uint32_t written;  // the value's place in written_, kNone when not written
    std::string_view Name() const { return {name, name_size}; }
    std::string_view Value() const { return {value, value_size}; }
  };
  struct Section {
    const char* name;
    uint32_t name_size;
    uint32_t hash;                // of the name's folded form
    uint32_t first, last, count;  // its keys' chain
    uint32_t index;               // its key table in key_tables_, kNone for none
    bool live;                    // false once erased (or merged while loading)
    std::string_view Name() const { return {name, name_size}; }
  };

  // Records in chunks whose places never move once full: the first grows
  // by doubling up to kPerChunk records, then chunks of kPerChunk are
  // added. A record's number is its place in the order of adding.
  template <class T>
  class TRecords {
   public:
    static constexpr uint32_t kShift = 10, kPerChunk = 1u << kShift;
    T& operator[](uint32_t i) { return chunks_[i >> kShift][i & (kPerChunk - 1)]; }
    const T& operator[](uint32_t i) const { return chunks_[i >> kShift][i & (kPerChunk - 1)]; }
    uint32_t Size() const { return size_; }
    uint32_t Add(const T& record) {
      const uint32_t at = size_;
      if (at >= first_capacity_ && (at == first_capacity_ || (at & (kPerChunk - 1)) == 0)) Grow();
      size_ = at + 1;
      (*this)[at] = record;
      return at;
    }
    void Clear();
    // each(record) for every record in the order of adding, a chunk at a
    // time (no chunk looked up for each record).
    template <class Fn>
    void ForEach(Fn&& each) const {
      uint32_t at = 0;
      for (const std::unique_ptr<T[]>& chunk : chunks_) {
        const uint32_t stop = size_ - at < kPerChunk ? size_ : at + kPerChunk;
        for (const T* record = chunk.get(); at < stop; ++at, ++record) each(*record);
      }
    }
    // Room made ahead for about `count` records (the first chunk, when
    // none is yet made): nothing else changes.
    void Reserve(uint32_t count);

   private:
    // Room for one more record: the first chunk grown, or a chunk added.
    void Grow();
    std::vector<std::unique_ptr<T[]>> chunks_;
    uint32_t size_ = 0, first_capacity_ = 0;
  };

  // Places of records by the hash of their folded name: open addressing in
  // one flat array, sized from the number of names it is built for.
  class TNameTable {
   public:
    bool Empty() const { return slots_.empty(); }
    // Built for `count` names, none in it yet.
    void Reset(size_t count);
    // The place `at` put in a slot free for `hash`; grown first when full.
    template <class HashOf>
    void Insert(uint32_t hash, uint32_t at, HashOf hash_of);
    // The place in the first slot for `hash` for which `same(place)` holds;
    // kNone when none.
    template <class Same>
    uint32_t Find(uint32_t hash, Same same) const;
    // The same, `at` put in the free slot the search ends at when none is
    // found (then kNone). The table must have room: built (Reset) for as
    // many names as are added.
    template <class Same>
    uint32_t FindOrAdd(uint32_t hash, uint32_t at, Same same);
    void Clear() { slots_.clear(), count_ = 0; }

   private:
    std::vector<uint32_t> slots_;  // places, kNone when free; a power of two of them
    size_t count_ = 0;
  };

  // The key's place, kNone when absent.
  uint32_t Find(const Section& s, std::string_view key) const;
  uint32_t FindSectionAt(std::string_view name) const;
  const Section* FindSection(std::string_view name) const;
  // The section's place, added at the end when absent.
  uint32_t AddSection(std::string_view name);
  // Sets the key of section `at` (the reading rules): the name and value are
  // already held by the store; `written`, the value's place in written_.
  void SetKey(uint32_t at, std::string_view key, std::string_view value, uint32_t written, TRepeatedKey repeated);
  // Links key `k` (not yet in any section) at the end of section `at`.
  void LinkKey(uint32_t at, uint32_t k);
  // The chain alone: the section's key table, if any, left as it is.
  void ChainKey(Section& s, uint32_t k);
  // The same for a key whose `next` is already kNone (one just added).
  void ChainNewKey(Section& s, uint32_t k);
  void IndexKeys(uint32_t at);
  // The section table built anew for the live sections; a section of the
  // name of one before it (a header repeated while loading) is merged into
  // that one by the repeated-key rule.
  void IndexSections(TRepeatedKey repeated);
  void LoadLines(const char* begin, const char* end, uint32_t& current, TRepeatedKey repeated);
  void CopyFrom(const TMemIniFile& other);
  // A copy of the text in the store's blocks.
  std::string_view Hold(std::string_view text);

  std::vector<std::unique_ptr<char[]>> blocks_;  // the loaded text and the names and values held
  char* block_end_ = nullptr;                    // the end of the block Hold fills
  size_t block_free_ = 0;                        // unused bytes before it
  std::deque<std::string> written_;              // the values written (places never move)
  TRecords<Section> sections_;
  TRecords<Key> keys_;  // every section's keys, chained per section
  TNameTable section_table_;
  // The key tables of sections past a few keys (a short one is searched in
  // order); a slot holds the key's place.
  std::vector<TNameTable> key_tables_;
};

}  // namespace inifiles
