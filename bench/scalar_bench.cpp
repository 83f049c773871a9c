// The scalar reference pass of the verdict section beside the plain -O2 byte
// loop, over the same pattern.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench_support.h"
#include "checksum/kernels.h"
#include "plain_scalar.h"

namespace korvanex::bench {
namespace {

constexpr std::uint64_t kScalarBytes = 256 * kMiB;

// Kernel is a template argument, so each benchmark calls its loop directly rather than through a
// runtime pointer.
template <std::int64_t (*Kernel)(const std::uint8_t*, std::uint64_t)>
void scalar_pass(benchmark::State& state) {
    const std::uint8_t* data = pattern(kScalarBytes);
    // Both loops must agree on the pattern before either is timed; a mismatch marks the benchmark
    // failed and times nothing.
    if (checksum_scalar(data, kScalarBytes) != plain_scalar_checksum(data, kScalarBytes)) {
        state.SkipWithError("the two loops disagree");
        return;
    }
    // DoNotOptimize keeps each sum live, so the pass cannot be dropped as unused.
    for (auto _ : state) benchmark::DoNotOptimize(Kernel(data, kScalarBytes));
    // Iterations times bytes per pass gives the reported byte rate.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(kScalarBytes));
}

void BM_ScalarPlainO2(benchmark::State& state) { scalar_pass<plain_scalar_checksum>(state); }
void BM_ScalarReference(benchmark::State& state) { scalar_pass<checksum_scalar>(state); }

BENCHMARK(BM_ScalarPlainO2)->Repetitions(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScalarReference)->Repetitions(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvanex::bench
