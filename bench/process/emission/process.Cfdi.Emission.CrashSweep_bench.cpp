// The emission's full crash sweep: 1,000 queued invoices on the offline test
// provider, emitted by child programs killed at each kill point twenty times
// and run with each fault point armed twenty times, then clean runs until no
// row is due (support/EmissionCrashSweep.h). Reports the sweep's figures as
// counters and its summary on the standard output; the run is marked failed
// when a document got two UUIDs, a row was left without a final status, or a
// stamp of the provider is not in exactly one row.
//
// Needs the test MariaDB (scripts/bench starts one) and the tax authority's
// files beside the project.
#include <benchmark/benchmark.h>

#include <iostream>

#include "platform/Heap.h"
#include "support/EmissionCrashSweep.h"

namespace {

namespace sw = zzz::test::emission::sweep;

void BM_CrashSweepOf1000(benchmark::State& state) {
  if (!zzz::test::DatabaseEndpoint() || zzz::test::SatDir().empty()) {
    state.SkipWithError("needs the test MariaDB and the tax authority's files");
    return;
  }
  for (auto _ : state) {
    sw::CrashSweep sweep(1000);
    const sw::Result r = sweep.Run(/*kill_rounds=*/20, /*fault_rounds=*/20);
    std::cout << r.Summary() << std::endl;
    state.counters["children"] = r.children;
    state.counters["killed"] = r.killed;
    state.counters["stamped"] = r.stamped;
    state.counters["refused"] = r.refused;
    state.counters["not_final"] = r.not_final;
    state.counters["provider_calls"] = r.provider_calls;
    state.counters["repeats_307"] = r.provider_repeats;
    state.counters["two_uuids"] = r.documents_two_uuids;
    state.counters["seal_twice"] = r.seals_stamped_twice;
    state.counters["not_in_one_row"] = r.stamps_not_in_one_row;
    if (!r.Sound()) state.SkipWithError("the sweep found a document stamped twice or a row left unfinished");
  }
}
BENCHMARK(BM_CrashSweepOf1000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // The server's heap setting, as in every benchmark program.
  platform::KeepFreedMemory();
  // A child of the sweep: one emission run, nothing of the benchmark library.
  if (sw::IsChild()) return sw::ChildMain();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
