// The main of the benchmark programs: the benchmark library's own, run under
// the server's heap setting so that a benchmark meets memory as the server
// does.
#include <benchmark/benchmark.h>

#include <iostream>

#include "platform/Heap.h"

int main(int argc, char** argv) {
  platform::KeepFreedMemory();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  // A filter that names no benchmark measures nothing: said, and a failure,
  // so that a run that printed no figure cannot pass for one that did (a
  // benchmark's name ends in its settings, "/iterations:3/real_time").
  const size_t ran = benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (ran == 0) {
    std::cerr << "No benchmark of this program matches the filter; --benchmark_list_tests=true lists their names\n";
    return 1;
  }
  return 0;
}
