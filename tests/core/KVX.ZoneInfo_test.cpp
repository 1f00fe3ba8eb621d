// Zone offsets read from the zone files, checked against the C library's own
// reading of the same files (TZ set in this single-threaded test): across
// three centuries, and hour by hour over years past every file's last
// transition, where the file's closing rule decides.
#include "core/KVX.ZoneInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <stdexcept>
#include <string>

#include "core/KVX.DateTime.h"

namespace kvx {
namespace {

long LibraryOffset(long long t) {
  std::time_t tt = static_cast<std::time_t>(t);
  std::tm tm{};
  localtime_r(&tt, &tm);
  return tm.tm_gmtoff;
}

class ZoneInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    had_ = tz != nullptr;
    if (tz) saved_ = tz;
  }
  void TearDown() override {
    if (had_) setenv("TZ", saved_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  bool had_ = false;
  std::string saved_;
};

TEST_F(ZoneInfoTest, AgreesWithTheCLibraryEverywhere) {
  // Northern and southern summer time, negative summer time (Dublin), changes
  // at negative and late hours (Nuuk, Chatham), quarter-hour offsets, zones
  // that dropped summer time (Mexico City since 2022), no zone at all.
  const char* zones[] = {"America/Mexico_City", "America/Tijuana",   "America/Cancun",  "America/New_York",
                         "Europe/London",       "Europe/Dublin",     "Australia/Sydney", "Pacific/Chatham",
                         "America/Nuuk",        "Asia/Kolkata",      "America/Sao_Paulo", "Africa/Casablanca",
                         "Asia/Kathmandu",      "UTC"};
  for (const char* zone : zones) {
    SCOPED_TRACE(zone);
    setenv("TZ", zone, 1);
    tzset();
    int mismatches = 0;
    auto check = [&](long long t) {
      long ours = UtcOffsetInZone(t, zone);
      long theirs = LibraryOffset(t);
      if (ours != theirs && ++mismatches <= 3) ADD_FAILURE() << "at " << t << ": " << ours << " vs " << theirs;
    };
    // 1850 to 2150, every three days and a bit, so the hour of day varies.
    for (long long t = -3786825600LL; t < 5680281600LL; t += 3 * 86400 + 7919) check(t);
    // 2040 and 2041 hour by hour, each hour's last second too.
    for (long long t = 2208988800LL; t < 2208988800LL + 2 * 365 * 86400LL; t += 3600) {
      check(t);
      check(t - 1);
    }
  }
}

TEST_F(ZoneInfoTest, NamesThatAreNoZoneAreRefused) {
  const char* bad[] = {"", "Nowhere/Atlantis", "../etc/passwd", "/etc/passwd", "America", "zone.tab",
                       "America/Mexico City", "America/../UTC"};
  for (const char* zone : bad) {
    SCOPED_TRACE(zone);
    EXPECT_THROW(UtcOffsetInZone(0, zone), std::invalid_argument);
  }
}

TEST_F(ZoneInfoTest, ConvertingInAZoneLeavesTheProcessZoneAlone) {
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  // 2021-07-01 18:00 UTC: 13:00 in Mexico City (summer time then), 12:00 in
  // 2023 (none since 2022).
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", FromUnixTimeInZone(1625162400, "America/Mexico_City")),
            "2021-07-01 13:00");
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", FromUnixTimeInZone(1688234400, "America/Mexico_City")),
            "2023-07-01 12:00");
  EXPECT_STREQ(std::getenv("TZ"), "Asia/Tokyo");
  EXPECT_EQ(FormatDateTime("hh:nn", FromUnixTimeLocal(1625162400)), "03:00");
}

}  // namespace
}  // namespace kvx
