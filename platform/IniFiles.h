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
// Limit: loading or writing past four thousand million sections or keys
// throws std::length_error.
//
// Thread safety: an object belongs to one thread at a time; const members may
// be called from several threads when nobody writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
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
    // The values of `keys`, each as Value gives it, into `values` (as many).
    void Values(std::span<const std::string_view> keys, std::span<std::string_view> values) const;

   private:
    friend class TMemIniFile;
    TSectionView(const TMemIniFile* store, const Section* section) : store_(store), section_(section) {}
    const TMemIniFile* store_ = nullptr;
    const Section* section_ = nullptr;
  };
  TSectionView ReadSectionView(std::string_view section) const;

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
  static constexpr size_t kNone = SIZE_MAX;

  // Places of names (of the sections in sections_, of a long section's keys
  // in keys_) by a hash of the name's folded form: open addressing in one
  // array kept at most half full.
  class TNameIndex {
   public:
    bool Empty() const { return count_ == 0; }
    // The place among those of `hash` whose name `same(place)` finds
    // equal; kNone when none.
    template <class Same>
    size_t Find(uint32_t hash, Same same) const;
    // Throws std::length_error past four thousand million places.
    void Add(uint32_t hash, size_t place);
    void Clear() { slots_.clear(), count_ = 0; }

   private:
    static constexpr uint32_t kFree = UINT32_MAX;
    struct Slot {
      uint32_t hash, place;  // place kFree when free
    };
    std::vector<Slot> slots_;  // a power of two of them
    size_t count_ = 0;
  };

  // Names and values view the texts held_ keeps: a loaded text whole, and
  // each name or value written or copied into the store. A value written
  // again, a key taken out and a section erased stay held (and a key's
  // record in keys_) until the store is loaded anew or cleared.
  struct Key {
    std::string_view name, value;
    size_t next;  // the section's next key in keys_, kNone after its last
  };
  struct Section {
    std::string_view name;
    size_t first, last, count;  // its keys' chain in keys_
    // Empty while the section is short: its keys are then searched in order.
    TNameIndex index;
  };

  // The key's place in keys_, kNone when absent.
  size_t Find(const Section& s, std::string_view key) const;
  const Section* FindSection(std::string_view name) const;
  size_t FindSectionAt(std::string_view name) const;
  // The section of `name` (a view of held_), added at the end when absent.
  Section& AddSection(std::string_view name);
  // Sets a key (a name and a value held_ views) by the reading rules.
  void SetKey(Section& s, std::string_view key, std::string_view value, TRepeatedKey repeated);
  // The index of the section's keys built anew (empty for a short section).
  void IndexKeys(Section& s);
  // A view of a copy of `text` in held_.
  std::string_view Hold(std::string_view text);

  std::deque<std::string> held_;  // a deque: a held text never moves
  std::vector<Key> keys_;          // every section's keys, chained per section
  std::vector<Section> sections_;  // in order
  TNameIndex index_;               // the sections by name
};

}  // namespace inifiles
