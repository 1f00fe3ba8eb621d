// The lines the program's event log writes while an object of this class
// lives, for tests that check what was logged. Header only: for the test
// programs that link the process layer.
#pragma once

#include <mutex>
#include <string>

#include "process/KVX.EventLog.h"

namespace zzz::test {

class EventLogLines {
 public:
  EventLogLines()
      : id_(kvx::eventlog::AddOutput([this](const std::string& line) {
          std::lock_guard lock(m_);
          text_ += line + "\n";
        })) {}
  ~EventLogLines() { kvx::eventlog::RemoveOutput(id_); }
  EventLogLines(const EventLogLines&) = delete;
  EventLogLines& operator=(const EventLogLines&) = delete;

  // Every line so far, each followed by a line break.
  std::string Text() {
    std::lock_guard lock(m_);
    return text_;
  }

 private:
  std::mutex m_;
  std::string text_;
  int id_;  // last: registered once the members it writes exist
};

}  // namespace zzz::test
