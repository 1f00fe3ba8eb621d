// What the benchmarks on the test MariaDB share: their world (databases,
// session, rows) is made once, on first use, and a run without the server
// says so instead of measuring nothing.
//
// A benchmark's world derives from TSessionWorld, which makes the head they
// all have: the two test databases, a server controller and a user session
// on them, and (unless asked not to) a bare connection to the test server.
// The world's own fields and set-up follow in its constructor.
#pragma once

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "base/KVX.ServerController.h"
#include "base/KVX.UserSession.h"
#include "platform/Data.UniConnection.h"
#include "support/TestDatabase.h"
#include "support/TestEnv.h"
#include "support/TestSession.h"

namespace zzz::bench {

template <class World>
World& TheWorld() {
  static std::unique_ptr<World> world;
  if (!world) world = std::make_unique<World>();
  return *world;
}

inline bool HaveDatabase(benchmark::State& state) {
  if (zzz::test::DatabaseEndpoint()) return true;
  state.SkipWithError("needs the test MariaDB");
  return false;
}

// Fresh test databases with the session on them as entity `entity`. The
// controller's temporary folder is a new folder named after `temp` ("" leaves
// the controller's folders to the world). With `connect`, `sql` is open on
// the test server and `e` is the entity database's prefix ("`name`.").
struct TSessionWorld {
  zzz::test::TestDatabases db;
  kvx::TKVXServerController controller;
  kvx::TKVXUserSession session;
  dac::TUniConnection sql;
  std::string e;

  explicit TSessionWorld(const std::string& temp, bool connect = true, const std::string& entity = "E1") {
    if (!temp.empty()) controller.TempDirectory = zzz::test::MakeTempDir(temp) + "/";
    zzz::test::UseTestDatabases(session, db, &controller, entity);
    if (!connect) return;
    zzz::test::TestDatabases::Connect(sql);
    e = "`" + db.Entity() + "`.";
  }
};

}  // namespace zzz::bench
