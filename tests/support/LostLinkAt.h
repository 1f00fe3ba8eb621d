// A lost link at a chosen statement: another client ends a database
// object's link (KILL CONNECTION, as a dropped network or a restarted server
// would) just before the object sends the `occurrence`th statement that
// holds `needle`, so that statement meets a lost link; the statements after
// it connect again.
//
//   zzz::test::LostLinkAt lose(session.KVXDatabase(), "`legal_entities`");
//   EXPECT_THROW(Print(), dac::EDBConnectionError);
//   EXPECT_TRUE(lose.Happened());
//
// While it lives the object's statement monitor is on (its link is closed
// first, so the next statement connects with the monitor); afterwards the
// monitor is off. Needles match the statement as sent: expanded, with its
// "/*reference*/" in front and names in back quotes.
//
// Thread safety: the fault points are the program's; one at a time, on the
// object's thread.
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "base/KVX.Database0.h"
#include "platform/Data.UniConnection.h"
#include "platform/FaultPoints.h"
#include "support/TestDatabase.h"

namespace zzz::test {

class LostLinkAt {
 public:
  LostLinkAt(kvx::TKVXDatabase0& db, std::string needle, int occurrence = 1) : db_(db) {
    TestDatabases::Connect(killer_);
    db_.DBConnectionProperties.MonitorActive = true;
    db_.MonitorSink = [this, needle = std::move(needle), occurrence](std::string_view sql) {
      if (sql.find(needle) == std::string_view::npos || ++seen_ != occurrence) return;
      // The point is checked right after the monitor has seen the statement.
      platform::ArmFaultHook(platform::FaultPoint::DbExecute, 1, [this] {
        TestDatabases::EndLink(killer_, *db_.DBConnection());
        happened_ = true;
      });
    };
    if (dac::TUniConnection* link = db_.DBConnection()) link->Disconnect();
  }
  ~LostLinkAt() {
    db_.DBConnectionProperties.MonitorActive = false;
    db_.MonitorSink = {};
  }
  LostLinkAt(const LostLinkAt&) = delete;
  LostLinkAt& operator=(const LostLinkAt&) = delete;

  // Whether the link was ended.
  bool Happened() const { return happened_; }

 private:
  kvx::TKVXDatabase0& db_;
  dac::TUniConnection killer_;
  int seen_ = 0;
  bool happened_ = false;
};

}  // namespace zzz::test
