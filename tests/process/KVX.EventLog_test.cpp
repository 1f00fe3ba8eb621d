/*
 * Checks the text of a log line and its delivery to registered outputs, including under concurrent
 * writers. Outputs collect what Log sends them, and the tests compare the collected lines. The
 * clock and the outputs are shared by the whole process, so each test puts back what it sets.
 */
#include "process/KVX.EventLog.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kvx::eventlog {
namespace {

struct Capture {
  std::mutex m;
  std::vector<std::string> lines;
  int id = 0;
  Capture() {
    id = AddOutput([this](const std::string& line) {
      std::lock_guard lock(m);
      lines.push_back(line);
    });
  }
  // The output's lambda holds this object's address, so it must be removed before the object goes.
  ~Capture() { RemoveOutput(id); }
};

TEST(EventLog, LineHasStampLevelAndText) {
  SetClock([] { return EncodeDateTime(2026, 3, 7, 9, 5, 4); });
  Capture c;
  Log("Server (64 bits)");
  Log("DB Connect", "Err");
  Log("Info kind is anything else", "Error");
  // Reset before the ASSERT, which would otherwise return early and leave later tests on the fixed
  // time.
  SetClock({});
  ASSERT_EQ(c.lines.size(), 3u);
  EXPECT_EQ(c.lines[0], "2026-03-07 : 09:05:04 | Info: Server (64 bits)");
  EXPECT_EQ(c.lines[1], "2026-03-07 : 09:05:04 | Error: DB Connect");
  EXPECT_EQ(c.lines[2], "2026-03-07 : 09:05:04 | Info: Info kind is anything else");
}

TEST(EventLog, RemovedOutputGetsNothingAndEveryOutputSeesOneOrder) {
  Capture a;
  std::vector<std::string> second;
  int id = AddOutput([&](const std::string& line) { second.push_back(line); });
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      for (int i = 0; i < 50; ++i) Log("thread " + std::to_string(t) + " line " + std::to_string(i));
    });
  }
  for (auto& th : threads) th.join();
  RemoveOutput(id);
  Log("after");
  // Four threads of 50 lines make 200; "after" reaches only the output still registered.
  ASSERT_EQ(a.lines.size(), 201u);
  ASSERT_EQ(second.size(), 200u);
  for (size_t i = 0; i < second.size(); ++i) EXPECT_EQ(a.lines[i], second[i]);
  // Each thread's own lines keep their order.
  for (int t = 0; t < 4; ++t) {
    int expected = 0;
    std::string prefix = "thread " + std::to_string(t) + " line ";
    for (const auto& line : second) {
      auto pos = line.find(prefix);
      // Lines of the other threads are passed over.
      if (pos == std::string::npos) continue;
      EXPECT_EQ(line.substr(pos + prefix.size()), std::to_string(expected));
      ++expected;
    }
    EXPECT_EQ(expected, 50);
  }
}

}  // namespace
}  // namespace kvx::eventlog
