// The throughput section's whole measurement as the program runs it, which
// keeps every pass's total and compares it after the timing, beside the
// loop as it was before, which only fed the totals to the sink: the timed
// figures must not move. Each iteration runs one measurement of each kind,
// in alternating order, so that both see the same machine state; the
// counters are the medians of their own reported GB/s, and their ratio. The
// old loop beside itself shows the spread of that ratio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "bench/median.h"
#include "bench/throughput.h"
#include "bench_support.h"
#include "platform/platform.h"
#include "probe/cpu.h"

namespace korvanex::bench {
namespace {

using namespace throughput_constants;

// measure_throughput_with and measure_throughput as they were before every
// pass's total was kept.
ThroughputResult measure_sink_only_with(const std::uint8_t* data, std::uint64_t size, std::int32_t threads,
                                        PassFunction pass, ClockFunction clock) {
    const std::int32_t team = threads >= 1 ? threads : 1;
    volatile std::int64_t sink = 0;
    double samples[kSamples];

    for (int i = 0; i < kWarmupPasses; ++i) sink = sink ^ pass(data, size, team);
    for (int s = 0; s < kSamples; ++s) {
        const std::int64_t t0 = clock();
        for (int p = 0; p < kPassesPerSample; ++p) sink = sink ^ pass(data, size, team);
        const std::int64_t t1 = clock();
        samples[s] = sample_gbps(size, t1 - t0);
    }
    const std::int64_t drained = sink;
    static_cast<void>(drained);

    ThroughputResult result;
    result.gbps = median_of(samples, kSamples);
    result.pass_ms = pass_ms_at(size, result.gbps);
    result.passes = kPassesPerSample;
    result.checksum = pass(data, size, team);
    return result;
}

ThroughputResult measure_sink_only(const std::uint8_t* data, std::uint64_t size, std::int32_t threads) {
    return measure_sink_only_with(data, size, threads, parallel_checksum_pass, platform::monotonic_ns);
}

// 256 MiB by default: beyond the last-level cache, and a measurement of each
// kind in about a second on one thread.
std::uint64_t measure_buffer_bytes() {
    const char* mib = std::getenv("KORVANEX_BENCH_MEASURE_MIB");
    const long value = mib != nullptr ? std::strtol(mib, nullptr, 10) : 0;
    return static_cast<std::uint64_t>(value > 0 ? value : 256) * kMiB;
}

double median(std::vector<double> values) { return median_of(values.data(), values.size()); }

using MeasureFunction = ThroughputResult (*)(const std::uint8_t*, std::uint64_t, std::int32_t);

// Measurements `a` and `b` in turn, a first in every other iteration; the
// counters are the median GB/s of each and a's over b's. Argument 0 is the
// thread count; 0 stands for one thread per logical processor, as the section
// counts them.
void side_by_side(benchmark::State& state, MeasureFunction a, MeasureFunction b) {
    if (!avx2_usable()) {
        state.SkipWithError("AVX2 is not usable here");
        return;
    }
    const std::int32_t processors = configure_thread_teams();
    const std::int32_t threads =
        state.range(0) > 0 ? static_cast<std::int32_t>(state.range(0)) : (processors >= 1 ? processors : 1);
    const std::uint64_t size = measure_buffer_bytes();
    const std::uint8_t* data = pattern(size);
    std::vector<double> a_gbps;
    std::vector<double> b_gbps;
    bool a_first = true;
    for (auto _ : state) {
        if (a_first) a_gbps.push_back(a(data, size, threads).gbps);
        b_gbps.push_back(b(data, size, threads).gbps);
        if (!a_first) a_gbps.push_back(a(data, size, threads).gbps);
        a_first = !a_first;
    }
    const double a_median = median(a_gbps);
    const double b_median = median(b_gbps);
    state.counters["threads"] = threads;
    state.counters["a_GBps"] = a_median;
    state.counters["b_GBps"] = b_median;
    state.counters["ratio"] = b_median > 0.0 ? a_median / b_median : 0.0;
}

// a: the measurement as the program runs it; b: the loop as it was before.
void BM_MeasureKeptVsSinkOnly(benchmark::State& state) { side_by_side(state, measure_throughput, measure_sink_only); }
// The same loop on both sides: how far the ratio strays with nothing changed.
void BM_MeasureSinkOnlyVsSinkOnly(benchmark::State& state) { side_by_side(state, measure_sink_only, measure_sink_only); }

BENCHMARK(BM_MeasureKeptVsSinkOnly)->Arg(1)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasureSinkOnlyVsSinkOnly)->Arg(1)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasureKeptVsSinkOnly)->Arg(0)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasureSinkOnlyVsSinkOnly)->Arg(0)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvanex::bench
