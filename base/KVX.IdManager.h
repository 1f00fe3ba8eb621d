// Record ids: the 10-character primary key of every new row in both
// databases.
//
// An id is the base-35 writing (alphabet "0123456789abcdefghijklmnopqrstuvxyz":
// digits, then lower-case letters without "w"), ten digits with leading
// zeros, of the 16-digit number N = S C T:
//   S  10 digits  whole seconds from 2000-01-01 00:00:00 to now (local clock)
//   C   4 digits  the counter after this id's step: 1, 2, ... 9999, 0, 1, ...
//   T   2 digits  last two digits of the seconds from 2000-01-01 to the
//                 manager's start
// Example: S = 850000000, C = 1, T = 42 give N = 850000000000142, "arg7cyvaic".
//
// Managers whose start seconds end in the same two digits share one counter
// (process-wide, under a lock), so no two managers of this process make the
// same id in the same second; a manager whose T no other live manager holds,
// and which has not served an id in the current second, counts from 1 again.
// Ids stay unique as long as the local clock does not go back: the
// 10,001st id of one second and T waits for the next second.
//
// N below 35^10 holds S up to 2,758,547,352 (2087-05-31 15:09:12); beyond
// that N is taken modulo 35^10. A clock before 2000 counts as S = 0.
//
// Thread safety: a manager belongs to one thread; managers of different
// threads may make ids at the same time.
#pragma once

#include <cstdint>
#include <string>

#include "core/KVX.DateTime.h"

namespace kvx {

class TKVXIdManager {
 public:
  // Counter 0, start time now.
  TKVXIdManager();
  // Counter 0, start time `start` (a host that knows when it started).
  explicit TKVXIdManager(TDateTime start);
  ~TKVXIdManager();
  TKVXIdManager(const TKVXIdManager&) = delete;
  TKVXIdManager& operator=(const TKVXIdManager&) = delete;

  // The next id (see above).
  std::string NewId10();

  TDateTime StartDateTime() const { return FUserSessionStartDateTime; }
  // T of this manager's ids (0 to 99).
  int StartTag() const { return tag_; }

 private:
  TDateTime FUserSessionStartDateTime;
  int tag_;
};

// The ten base-35 digits of n (n below 35^10; larger n are taken modulo 35^10).
std::string EncodeId10(uint64_t n);
// The number an id writes; -1 when `id` is not ten characters of the alphabet.
int64_t DecodeId10(const std::string& id);
// The id of S, C, T as described above (C 0 to 9999, T 0 to 99).
std::string ComposeId10(int64_t seconds_since_2000, int counter, int tag);
// Whole seconds from 2000-01-01 00:00:00 to `value` (both local), 0 before it.
int64_t SecondsSince2000(TDateTime value);

}  // namespace kvx
