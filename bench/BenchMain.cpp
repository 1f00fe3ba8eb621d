// The main of the benchmark programs: the benchmark library's own, run under
// the server's heap setting so that a benchmark meets memory as the server
// does.
#include <benchmark/benchmark.h>

#include "platform/Heap.h"

int main(int argc, char** argv) {
  platform::KeepFreedMemory();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
