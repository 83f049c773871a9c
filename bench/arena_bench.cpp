// The arena section's work at its own length and at ten times it: with every
// step executed, time per run grows linearly and time per block stays put.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>

#include "bench/arena.h"
#include "bench_support.h"

namespace korvanex::bench {
namespace {

// Room for 5,000,000 blocks (275 MB); the arena itself is never touched.
constexpr std::uint64_t kCapacity = 512 * kMiB;

void BM_ArenaRuns(benchmark::State& state) {
    const auto blocks = static_cast<std::uint64_t>(state.range(0));
    double ns_per_block = 0.0;
    for (auto _ : state) {
        const ArenaResult result = run_arena_benchmark_with(kCapacity, blocks, stderr);
        if (result.blocks != blocks) {
            state.SkipWithError("the arena run failed");
            return;
        }
        ns_per_block = result.median_ns_per_block;
    }
    // Seven runs per call.
    state.counters["ns_per_block"] = ns_per_block;
    state.counters["blocks"] = static_cast<double>(blocks);
}
BENCHMARK(BM_ArenaRuns)->Arg(500000)->Arg(5000000)->Repetitions(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvanex::bench
