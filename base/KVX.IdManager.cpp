#include "base/KVX.IdManager.h"

#include <array>
#include <chrono>
#include <mutex>
#include <thread>

namespace kvx {

namespace {

constexpr char kAlphabet[] = "0123456789abcdefghijklmnopqrstuvxyz";
constexpr uint64_t kBase = 35;
constexpr uint64_t kSpan = 2758547353515625ULL;  // 35^10

// The counters of the process, one per T. Each host has its own manager,
// but hosts started in seconds that end alike would otherwise count the same
// C in the same S and write the same key into shared tables.
struct TagCounter {
  int counter = 0;
  int live = 0;             // managers holding this T
  int64_t last_second = -1; // S of the last id made with this T
  int in_last_second = 0;    // ids made with this T in that second
};
std::mutex g_mutex;
std::array<TagCounter, 100> g_tags;

}  // namespace

int64_t SecondsSince2000(TDateTime value) {
  static const TDateTime kEpoch2000 = EncodeDate(2000, 1, 1);
  DateParts p = DecodeDateTime(value);
  // Whole days from the decoded date keep S exact; a double subtraction could
  // fall a hair short of a whole second.
  int64_t days = static_cast<int64_t>(EncodeDate(p.year, p.month, p.day) - kEpoch2000);
  int64_t s = days * 86400 + p.hour * 3600 + p.minute * 60 + p.second;
  return s < 0 ? 0 : s;
}

std::string EncodeId10(uint64_t n) {
  n %= kSpan;
  std::string out(10, '0');
  for (int i = 9; i >= 0; --i) {
    out[static_cast<size_t>(i)] = kAlphabet[n % kBase];
    n /= kBase;
  }
  return out;
}

int64_t DecodeId10(const std::string& id) {
  if (id.size() != 10) return -1;
  int64_t n = 0;
  for (char c : id) {
    const char* p = c == '\0' ? nullptr : std::char_traits<char>::find(kAlphabet, kBase, c);
    if (p == nullptr) return -1;
    n = n * static_cast<int64_t>(kBase) + (p - kAlphabet);
  }
  return n;
}

std::string ComposeId10(int64_t seconds_since_2000, int counter, int tag) {
  uint64_t s = static_cast<uint64_t>(seconds_since_2000 < 0 ? 0 : seconds_since_2000) % 10000000000ULL;
  uint64_t n = (s * 10000 + static_cast<uint64_t>(counter % 10000)) * 100 + static_cast<uint64_t>(tag % 100);
  return EncodeId10(n);
}

TKVXIdManager::TKVXIdManager() : TKVXIdManager(Now()) {}

TKVXIdManager::TKVXIdManager(TDateTime start)
    : FUserSessionStartDateTime(start), tag_(static_cast<int>(SecondsSince2000(start) % 100)) {
  int64_t now = SecondsSince2000(Now());
  std::lock_guard<std::mutex> lock(g_mutex);
  TagCounter& t = g_tags[static_cast<size_t>(tag_)];
  if (t.live == 0 && t.last_second < now) t.counter = 0;
  ++t.live;
}

TKVXIdManager::~TKVXIdManager() {
  std::lock_guard<std::mutex> lock(g_mutex);
  --g_tags[static_cast<size_t>(tag_)].live;
}

std::string TKVXIdManager::NewId10() {
  int64_t s;
  int c;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    TagCounter& t = g_tags[static_cast<size_t>(tag_)];
    t.counter = t.counter < 9999 ? t.counter + 1 : 0;
    c = t.counter;
    // The clock is read under the lock so that the counter steps and the
    // seconds advance in the same order for every manager sharing this T.
    s = SecondsSince2000(Now());
    // A second holds 10,000 counter values: the next id waits for the next
    // second rather than repeat one (bulk postings make more than that).
    while (s <= t.last_second && t.in_last_second >= 10000) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      s = SecondsSince2000(Now());
    }
    if (s > t.last_second) {
      t.last_second = s;
      t.in_last_second = 0;
    }
    ++t.in_last_second;
  }
  return ComposeId10(s, c, tag_);
}

}  // namespace kvx
