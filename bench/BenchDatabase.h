// What the benchmarks on the test MariaDB share: their world (databases,
// session, rows) is made once, on first use, and a run without the server
// says so instead of measuring nothing.
#pragma once

#include <benchmark/benchmark.h>

#include <memory>

#include "support/TestEnv.h"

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

}  // namespace zzz::bench
