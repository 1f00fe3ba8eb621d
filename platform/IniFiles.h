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
#include <unordered_map>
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
  TMemIniFile(TMemIniFile&&) noexcept = default;
  TMemIniFile& operator=(TMemIniFile&&) noexcept = default;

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
    bool Exists() const { return section_ != nullptr; }
    std::string_view Value(std::string_view key) const;
    // The values of `keys`, each as Value gives it, into `values` (as many),
    // the section's keys walked once rather than once for every key.
    void Values(std::span<const std::string_view> keys, std::span<std::string_view> values) const;

   private:
    friend class TMemIniFile;
    TSectionView(const TMemIniFile* store, const Section* section) : store_(store), section_(section) {}
    const TMemIniFile* store_;
    const Section* section_;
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
  // Names hashed and compared as kvx::FoldCase folds them, without making
  // the folded copy (a CFDI INI text holds thousands of sections).
  struct FoldedHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const;
  };
  struct FoldedEqual {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const;
  };
  // Name -> position in sections_ or keys_; the names viewed are the
  // store's own copies.
  using NameIndex = std::unordered_map<std::string_view, uint32_t, FoldedHash, FoldedEqual>;
  static constexpr uint32_t kNone = UINT32_MAX;

  // Names, and a loaded text's values, are held in blocks of the store's
  // own (a CFDI INI text holds tens of thousands of keys: a few allocations,
  // not one or two a key, and none of a size the allocator hands back to the
  // system on every free); a value written (WriteString) is held by its key,
  // so writing it again frees the one before.
  struct Key {
    std::string_view name, value;
    std::unique_ptr<std::string> owned;  // the value, when written
    uint32_t next = kNone;               // the section's next key in keys_
  };
  struct Section {
    std::string_view name;
    uint32_t first = kNone, last = kNone, count = 0;  // its keys' chain
    // Key name -> keys_[]; kept only past a few keys (a short section is
    // searched in order).
    std::unique_ptr<NameIndex> index;
  };

  // The key's place in keys_, kNone when absent.
  uint32_t Find(const Section& s, std::string_view key) const;
  Section* FindSection(std::string_view name);
  const Section* FindSection(std::string_view name) const;
  // The names and the value are copied (see Key).
  Section& AddSection(std::string_view name);
  void SetKey(Section& s, std::string_view key, std::string_view value, bool written);
  void IndexKeys(Section& s);
  void CopyFrom(const TMemIniFile& other);
  // A copy of the text in the store's blocks.
  std::string_view Hold(std::string_view text);

  std::vector<std::unique_ptr<char[]>> blocks_;  // the loaded names and values
  char* block_end_ = nullptr;                    // the last block's end
  size_t block_free_ = 0;                        // unused bytes before it
  std::deque<Section> sections_;                 // element addresses stay put as it grows
  std::deque<Key> keys_;                         // every section's keys, chained per section
  NameIndex index_;                              // section name -> sections_[]
};

}  // namespace inifiles
