// Set-up of the test buffer: reservation plus fill of a fresh buffer, and the
// generation alone on memory already touched, each beside the plain way
// (ordinary allocation, one generator step per byte). Same bytes, same thread.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bench/test_buffer.h"
#include "bench/xorshift_fill.h"
#include "bench_support.h"

namespace korvanex::bench {
namespace {

constexpr std::uint64_t kFillBytes = 256 * kMiB;
constexpr std::uint64_t kPageBytes = 4096;

// Both ways must give the same bytes; checked once per program.
bool same_bytes() {
    static const bool same = [] {
        constexpr std::uint64_t size = 8 * kMiB + 12345;
        auto* plain = static_cast<std::uint8_t*>(std::malloc(size));
        auto* fast = static_cast<std::uint8_t*>(std::malloc(size));
        bool equal = false;
        if (plain != nullptr && fast != nullptr) {
            xorshift::fill_plain(plain, size, test_buffer_constants::kSeed);
            fill_xorshift32(fast, size);
            equal = std::memcmp(plain, fast, size) == 0;
        }
        std::free(plain);
        std::free(fast);
        return equal;
    }();
    return same;
}

void set_bytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kFillBytes));
}

// Ordinary allocation (4 KiB pages) and the byte-at-a-time recurrence.
void BM_FreshPlain(benchmark::State& state) {
    for (auto _ : state) {
        auto* data = static_cast<std::uint8_t*>(std::aligned_alloc(32, kFillBytes));
        if (data == nullptr) {
            state.SkipWithError("allocation failed");
            return;
        }
        benchmark::DoNotOptimize(xorshift::fill_plain(data, kFillBytes, test_buffer_constants::kSeed));
        benchmark::ClobberMemory();
        std::free(data);
    }
    set_bytes(state);
}

// What the program does: reserve_test_buffer (huge pages where the system
// offers them) and fill_xorshift32.
void BM_FreshFast(benchmark::State& state) {
    if (!same_bytes()) {
        state.SkipWithError("the fast fill differs from the plain recurrence");
        return;
    }
    for (auto _ : state) {
        const TestBuffer buffer = reserve_test_buffer(kFillBytes);
        if (buffer.data == nullptr) {
            state.SkipWithError("reservation failed");
            return;
        }
        fill_xorshift32(buffer.data, buffer.size);
        benchmark::ClobberMemory();
    }
    set_bytes(state);
}

// First touch alone, one byte per 4 KiB page: ordinary allocation against the
// program's reservation. Shows how much of a fresh fill is the kernel's.
template <bool Reservation>
void first_touch(benchmark::State& state) {
    for (auto _ : state) {
        TestBuffer owned;
        std::uint8_t* data = nullptr;
        if (Reservation) {
            owned = reserve_test_buffer(kFillBytes);
            data = owned.data;
        } else {
            data = static_cast<std::uint8_t*>(std::aligned_alloc(32, kFillBytes));
        }
        if (data == nullptr) {
            state.SkipWithError("allocation failed");
            return;
        }
        for (std::uint64_t i = 0; i < kFillBytes; i += kPageBytes) data[i] = 1;
        benchmark::ClobberMemory();
        if (!Reservation) std::free(data);
    }
    set_bytes(state);
}
void BM_FirstTouchPlain(benchmark::State& state) { first_touch<false>(state); }
void BM_FirstTouchReserved(benchmark::State& state) { first_touch<true>(state); }

// Generation alone, into a buffer touched beforehand: a reservation of the
// program's kind, as the run's fill writes into (with 4 KiB pages the 32
// chains' streams pay for address translation on some virtual machines).
std::uint8_t* touched() {
    static TestBuffer buffer = [] {
        TestBuffer block = reserve_test_buffer(kFillBytes);
        if (block.data != nullptr) std::memset(block.data, 0, kFillBytes);
        return block;
    }();
    return buffer.data;
}

// Plain recurrence and interleaved chains in turn, on the same buffer, so that
// both see the same machine state; the ratio is of their summed times.
void BM_GenerateSideBySide(benchmark::State& state) {
    if (!same_bytes()) {
        state.SkipWithError("the fast fill differs from the plain recurrence");
        return;
    }
    std::uint8_t* data = touched();
    if (data == nullptr) {
        state.SkipWithError("reservation failed");
        return;
    }
    double plain_s = 0.0;
    double fast_s = 0.0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(xorshift::fill_plain(data, kFillBytes, test_buffer_constants::kSeed));
        benchmark::ClobberMemory();
        const auto t1 = std::chrono::steady_clock::now();
        fill_xorshift32(data, kFillBytes);
        benchmark::ClobberMemory();
        const auto t2 = std::chrono::steady_clock::now();
        plain_s += std::chrono::duration<double>(t1 - t0).count();
        fast_s += std::chrono::duration<double>(t2 - t1).count();
    }
    const double bytes = static_cast<double>(state.iterations()) * static_cast<double>(kFillBytes);
    state.counters["plain_ns_per_byte"] = plain_s / bytes * 1e9;
    state.counters["fast_ns_per_byte"] = fast_s / bytes * 1e9;
    state.counters["speedup"] = plain_s / fast_s;
}

constexpr int kRepetitions = 5;

BENCHMARK(BM_FreshPlain)->Repetitions(kRepetitions)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FreshFast)->Repetitions(kRepetitions)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstTouchPlain)->Repetitions(kRepetitions)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FirstTouchReserved)->Repetitions(kRepetitions)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GenerateSideBySide)->Iterations(4)->Repetitions(kRepetitions)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvanex::bench
