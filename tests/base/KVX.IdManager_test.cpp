#include "base/KVX.IdManager.h"

#include <gtest/gtest.h>

#include <set>

#include "base/KVX.ServerController.h"

using namespace kvx;

namespace {

struct IdFields {
  int64_t s;
  int c, t;
};

IdFields Fields(const std::string& id) {
  int64_t n = DecodeId10(id);
  EXPECT_GE(n, 0) << id;
  return {n / 1000000, static_cast<int>(n / 100 % 10000), static_cast<int>(n % 100)};
}

bool OnlyAlphabet(const std::string& id) {
  return id.find_first_not_of("0123456789abcdefghijklmnopqrstuvxyz") == std::string::npos;
}

// A start time whose seconds since 2000 end in `tag`.
TDateTime StartWithTag(int tag) { return EncodeDateTime(2025, 1, 1, 0, tag / 60, tag % 60); }

}  // namespace

TEST(Id10, WorkedExamples) {
  EXPECT_EQ(SecondsSince2000(EncodeDateTime(2026, 12, 7, 23, 6, 40)), 850000000);
  EXPECT_EQ(ComposeId10(850000000, 1, 42), "arg7cyvaic");
  EXPECT_EQ(EncodeId10(850000000000142ULL), "arg7cyvaic");
  EXPECT_EQ(EncodeId10(100), "000000002u");
  EXPECT_EQ(EncodeId10(2758547353515625ULL - 1), "zzzzzzzzzz");
  EXPECT_EQ(EncodeId10(0), "0000000000");
  EXPECT_EQ(DecodeId10("arg7cyvaic"), 850000000000142LL);
  EXPECT_EQ(DecodeId10("arg7cyvaiw"), -1);
  EXPECT_EQ(DecodeId10("ARG7CYVAIC"), -1);
  EXPECT_EQ(SecondsSince2000(EncodeDateTime(2000, 1, 1, 0, 0, 0)), 0);
  EXPECT_EQ(SecondsSince2000(EncodeDateTime(1999, 12, 31, 23, 59, 59)), 0);
  EXPECT_EQ(SecondsSince2000(EncodeDateTime(2087, 5, 31, 15, 9, 12)), 2758547352LL);
}

TEST(Id10, CounterStepsAndWraps) {
  TKVXIdManager m(StartWithTag(37));
  ASSERT_EQ(m.StartTag(), 37);
  std::string prev;
  for (int i = 1; i <= 10001; ++i) {
    std::string id = m.NewId10();
    ASSERT_EQ(id.size(), 10u);
    ASSERT_TRUE(OnlyAlphabet(id)) << id;
    IdFields f = Fields(id);
    ASSERT_EQ(f.t, 37);
    ASSERT_EQ(f.c, i % 10000) << "id number " << i;
    ASSERT_LE(Fields(id).s - SecondsSince2000(Now()), 0);
  }
}

// More than a second's 10,000 counter values: the id after them waits for
// the next second instead of repeating the first one.
TEST(Id10, ABusySecondNeverRepeatsAnId) {
  TKVXIdManager m(StartWithTag(36));
  std::set<std::string> seen;
  for (int i = 0; i < 25000; ++i) ASSERT_TRUE(seen.insert(m.NewId10()).second) << "id number " << i + 1;
}

TEST(Id10, TwoManagersOfOneProcessNeverCollide) {
  // Same T: the managers share one counter, so in any one second their ids
  // differ; ids of managers with another T differ in T.
  std::set<std::string> seen;
  IdFields last{};
  {
    TKVXIdManager a(StartWithTag(58));
    TKVXIdManager b(StartWithTag(58));
    TKVXIdManager c(StartWithTag(59));
    for (int i = 0; i < 3000; ++i)
      for (TKVXIdManager* m : {&a, &b, &c}) ASSERT_TRUE(seen.insert(m->NewId10()).second);
    std::string id = b.NewId10();
    seen.insert(id);
    last = Fields(id);
  }
  // A manager made after them goes on with their counter while their last
  // second lasts, and counts from 1 only in a later second.
  TKVXIdManager d(StartWithTag(58));
  std::string id = d.NewId10();
  EXPECT_TRUE(seen.insert(id).second);
  IdFields f = Fields(id);
  if (f.c == 1) {
    EXPECT_GT(f.s, last.s);
  } else {
    EXPECT_EQ(f.c, last.c + 1);
  }
}

TEST(Id10, FreshManagerCountsFromOne) {
  TKVXIdManager m(StartWithTag(71));
  EXPECT_EQ(Fields(m.NewId10()).c, 1);
  EXPECT_EQ(Fields(m.NewId10()).c, 2);
  EXPECT_EQ(Fields(m.NewId10()).c, 3);
}

TEST(Id10, ControllerMakesIdsOfItsManager) {
  TKVXServerController controller;
  std::string id = controller.NewId10();
  EXPECT_EQ(id.size(), 10u);
  IdFields f = Fields(id);
  EXPECT_EQ(f.t, controller.IdManager().StartTag());
  EXPECT_NEAR(static_cast<double>(f.s), static_cast<double>(SecondsSince2000(Now())), 2.0);
}
