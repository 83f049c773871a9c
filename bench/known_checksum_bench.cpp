// The known checksum of a buffer length, as korvanex-report works it out
// (pattern_checksum: the fill and the scalar kernel chunk after chunk, never
// the whole length at once), beside the same work on a whole buffer as
// korvanex does it (reserve, fill, one scalar pass); and the cost of the
// longest length there is, 4096 MiB.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/pattern_checksum.h"
#include "bench/test_buffer.h"
#include "bench_support.h"
#include "checksum/kernels.h"

namespace korvanex::bench {
namespace {

constexpr std::uint64_t kSideBySideBytes = 256 * kMiB;
constexpr std::uint64_t kLongestBytes = 4096 * kMiB;

void set_bytes(benchmark::State& state, std::uint64_t bytes) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}

void BM_KnownChecksumStreamed(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(pattern_checksum(kSideBySideBytes));
    set_bytes(state, kSideBySideBytes);
}

void BM_KnownChecksumWholeBuffer(benchmark::State& state) {
    for (auto _ : state) {
        const TestBuffer buffer = reserve_test_buffer(kSideBySideBytes);
        if (buffer.data == nullptr) {
            state.SkipWithError("reservation failed");
            return;
        }
        fill_xorshift32(buffer.data, buffer.size);
        benchmark::DoNotOptimize(checksum_scalar(buffer.data, buffer.size));
    }
    set_bytes(state, kSideBySideBytes);
}

// Seconds for the cap's length, once: what a report over 4096 MiB costs the
// companion the first time it meets that length.
void BM_KnownChecksumLongest(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(pattern_checksum(kLongestBytes));
    set_bytes(state, kLongestBytes);
}

BENCHMARK(BM_KnownChecksumStreamed)->Repetitions(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KnownChecksumWholeBuffer)->Repetitions(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KnownChecksumLongest)->Iterations(1)->UseRealTime()->Unit(benchmark::kSecond);

}  // namespace
}  // namespace korvanex::bench
