// The throughput section's whole measurement as the program runs it, which
// keeps every pass's total and compares it after the timing, beside the
// loop as it was before, which only fed the totals to the sink: the timed
// figures must not move. Each iteration runs one measurement of each kind,
// in alternating order, so that both see the same machine state; the
// counters are the medians of their own reported GB/s, and their ratio.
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

// Argument 0 is the thread count; 0 stands for one thread per logical
// processor, as the section counts them.
void BM_MeasureKeptVsSinkOnly(benchmark::State& state) {
    if (!avx2_usable()) {
        state.SkipWithError("AVX2 is not usable here");
        return;
    }
    const std::int32_t processors = configure_thread_teams();
    const std::int32_t threads =
        state.range(0) > 0 ? static_cast<std::int32_t>(state.range(0)) : (processors >= 1 ? processors : 1);
    const std::uint64_t size = measure_buffer_bytes();
    const std::uint8_t* data = pattern(size);
    std::vector<double> kept;
    std::vector<double> sink_only;
    bool kept_first = true;
    for (auto _ : state) {
        if (kept_first) kept.push_back(measure_throughput(data, size, threads).gbps);
        sink_only.push_back(measure_sink_only(data, size, threads).gbps);
        if (!kept_first) kept.push_back(measure_throughput(data, size, threads).gbps);
        kept_first = !kept_first;
    }
    const double k = median(kept);
    const double s = median(sink_only);
    state.counters["threads"] = threads;
    state.counters["kept_GBps"] = k;
    state.counters["sink_only_GBps"] = s;
    state.counters["ratio"] = s > 0.0 ? k / s : 0.0;
}
BENCHMARK(BM_MeasureKeptVsSinkOnly)->Arg(1)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MeasureKeptVsSinkOnly)->Arg(0)->Iterations(20)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvanex::bench
