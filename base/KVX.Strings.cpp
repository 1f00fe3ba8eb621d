#include "base/KVX.Strings.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <vector>

#include "base/KVX.Ini.h"
#include "core/KVX.CodePage.h"

namespace kvx {

TSysCharSet CharSetOf(std::string_view chars) {
  TSysCharSet set;
  for (char32_t c : Utf8ToUtf32(chars))
    if (c <= 255) set.set(c);
  return set;
}

TSysCharSet CharSetRange(unsigned char first, unsigned char last) {
  TSysCharSet set;
  for (unsigned c = first; c <= last; ++c) set.set(c);
  return set;
}

namespace {

int HexDigit(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// The characters [from, from + count) of a text, counting characters.
std::string Slice(const std::u32string& chars, size_t from, size_t count) {
  if (from >= chars.size()) return {};
  return Utf32ToUtf8(std::u32string_view(chars).substr(from, count));
}

}  // namespace

std::string HexToText(std::string_view hex) {
  std::u32string chars = Utf8ToUtf32(hex);
  std::string out;
  for (size_t i = 0; i + 1 < chars.size(); i += 2) {
    int hi = HexDigit(chars[i]), lo = HexDigit(chars[i + 1]);
    if (hi < 0 || lo < 0)
      throw EConvertError("'" + Utf32ToUtf8(chars.substr(i, 2)) + "' is not a valid hexadecimal value");
    AppendUtf8(out, static_cast<char32_t>(hi * 16 + lo));
  }
  return out;
}

std::string KeepChars(std::string_view text, const TSysCharSet& chars) {
  std::string out;
  for (char32_t c : Utf8ToUtf32(text))
    if (c <= 255 && chars.test(c)) AppendUtf8(out, c);
  return out;
}

std::string RemoveChars(std::string_view text, const TSysCharSet& chars) {
  std::string out;
  for (char32_t c : Utf8ToUtf32(text))
    if (c > 255 || !chars.test(c)) AppendUtf8(out, c);
  return out;
}

std::string LoadTextFile(const std::string& file_name) {
  try {
    return LoadFileAsUTF8Text(file_name);
  } catch (const std::exception&) {
    return {};
  }
}

namespace {

std::string PadLeft(std::string_view text, int n, std::u32string_view fill) {
  if (n <= 0) return {};
  std::u32string all(fill);
  all += Utf8ToUtf32(text);
  size_t keep = static_cast<size_t>(n);
  return keep >= all.size() ? Utf32ToUtf8(all) : Slice(all, all.size() - keep, keep);
}

std::string PadRight(std::string_view text, int n, std::u32string_view fill) {
  if (n <= 0) return {};
  std::u32string all = Utf8ToUtf32(text);
  all += fill;
  return Slice(all, 0, static_cast<size_t>(n));
}

constexpr std::u32string_view kZeros = U"0000000000";
constexpr std::u32string_view kBlanks = U"                                             ";
static_assert(kZeros.size() == 10 && kBlanks.size() == 45);

}  // namespace

std::string PadZerosLeft(std::string_view text, int n) { return PadLeft(text, n, kZeros); }
std::string PadZerosRight(std::string_view text, int n) { return PadRight(text, n, kZeros); }
std::string PadSpacesLeft(std::string_view text, int n) { return PadLeft(text, n, kBlanks); }
std::string PadSpacesRight(std::string_view text, int n) { return PadRight(text, n, kBlanks); }

namespace {

// The occurrences of `from` in `text`. In a long text a pattern of a few
// bytes is looked for by the byte under its last place, skipping as far as
// that byte allows (Horspool): the library's search stops at every byte
// equal to the pattern's first, and in XML a tag's '<' comes every few bytes.
class Finder {
 public:
  Finder(std::string_view text, std::string_view from)
      : text_(text), from_(from), skipping_(from.size() >= 2 && from.size() <= 255 && text.size() >= 1024) {
    if (!skipping_) return;
    skip_.fill(static_cast<uint8_t>(from.size()));
    for (size_t i = 0; i + 1 < from.size(); ++i)
      skip_[static_cast<unsigned char>(from[i])] = static_cast<uint8_t>(from.size() - 1 - i);
  }
  // The first occurrence at `pos` or after; npos when there is none.
  size_t Find(size_t pos) const {
    if (!skipping_) return text_.find(from_, pos);
    const size_t last = from_.size() - 1;
    while (pos + last < text_.size()) {
      const char c = text_[pos + last];
      if (c == from_[last] && std::memcmp(text_.data() + pos, from_.data(), last) == 0) return pos;
      pos += skip_[static_cast<unsigned char>(c)];
    }
    return std::string_view::npos;
  }

 private:
  std::string_view text_, from_;
  bool skipping_;
  std::array<uint8_t, 256> skip_;
};

}  // namespace

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
  if (from.empty()) return std::string(text);
  const Finder finder(text, from);
  // The result's size known before the copy: a megabyte document that grows
  // by a certificate is not moved to a bigger buffer halfway.
  size_t size = text.size();
  if (to.size() > from.size())
    for (size_t hit = finder.Find(0); hit != std::string_view::npos; hit = finder.Find(hit + from.size()))
      size += to.size() - from.size();
  std::string out;
  out.reserve(size);
  size_t pos = 0;
  for (size_t hit; (hit = finder.Find(pos)) != std::string_view::npos; pos = hit + from.size()) {
    out.append(text, pos, hit - pos);
    out.append(to);
  }
  out.append(text, pos);
  return out;
}

std::string ReplaceAll(std::string_view text, std::initializer_list<TReplacement> pairs) {
  // Each `from` is looked for by its own finder, each finder reading the text
  // once: the next hit of every pair is kept, the leftmost taken, and only
  // the pairs whose next hit it covers look again past it.
  struct Pair {
    Finder finder;
    const TReplacement* r;
    size_t next;
  };
  std::vector<Pair> looking;
  looking.reserve(pairs.size());
  for (const TReplacement& r : pairs)
    if (!r.from.empty()) {
      Finder finder(text, r.from);
      const size_t next = finder.Find(0);
      looking.push_back({finder, &r, next});
    }
  struct Hit {
    size_t at;
    const TReplacement* r;
  };
  std::vector<Hit> hits;
  size_t size = text.size();
  for (;;) {
    const Pair* first = nullptr;
    for (const Pair& p : looking)
      if (p.next != std::string_view::npos && (!first || p.next < first->next)) first = &p;
    if (!first) break;
    const Hit hit{first->next, first->r};
    hits.push_back(hit);
    size = size - hit.r->from.size() + hit.r->to.size();
    const size_t past = hit.at + hit.r->from.size();
    for (Pair& p : looking)
      if (p.next != std::string_view::npos && p.next < past) p.next = p.finder.Find(past);
  }

  std::string out;
  out.reserve(size);
  size_t pos = 0;
  for (const Hit& h : hits) {
    out.append(text, pos, h.at - pos);
    out.append(h.r->to);
    pos = h.at + h.r->from.size();
  }
  out.append(text, pos);
  return out;
}

}  // namespace kvx
