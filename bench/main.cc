// The one main of qv27_bench; each bench/*_bench.cc file only registers benchmarks.
#include <benchmark/benchmark.h>

BENCHMARK_MAIN();
