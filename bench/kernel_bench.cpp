// The measured workload: checksum_avx2 on one L2-resident chunk, streaming a
// buffer far beyond the last-level cache, and in the throughput section's
// pass structure beside the plain-load pass that sets its memory limit.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "app/options.h"
#include "bench/median.h"
#include "bench/throughput.h"
#include "bench_support.h"
#include "checksum/kernels.h"
#include "platform/platform.h"
#include "probe/cpu.h"
#include "probe/memory.h"
#include "read_bandwidth.h"

namespace korvanex::bench {

std::uint64_t parallel_read_pass(const std::uint8_t* data, std::uint64_t size, std::int32_t threads) {
    const std::uint64_t chunks = chunk_count(size);
    std::uint64_t total = 0;
#pragma omp parallel num_threads(threads)
    {
        const ChunkRun run = chunk_run_for(chunks, static_cast<std::uint64_t>(omp_get_num_threads()),
                                           static_cast<std::uint64_t>(omp_get_thread_num()));
        std::uint64_t partial = 0;
        for (std::uint64_t k = run.first; k < run.first + run.count; ++k) {
            partial ^= read_chunk_avx2(data + k * kChunk, chunk_length(size, k));
        }
#pragma omp atomic
        total ^= partial;
    }
    return total;
}

namespace {

using throughput_constants::kPassesPerSample;
using throughput_constants::kSamples;

bool skip_without_avx2(benchmark::State& state) {
    if (avx2_usable()) return false;
    state.SkipWithError("AVX2 is not usable here");
    return true;
}

// One 256 KiB chunk, over and over: the kernel with its input in L2.
void BM_KernelChunkL2(benchmark::State& state) {
    if (skip_without_avx2(state)) return;
    const std::uint8_t* data = pattern(kChunk);
    for (auto _ : state) benchmark::DoNotOptimize(checksum_avx2(data, kChunk));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(kChunk));
}
BENCHMARK(BM_KernelChunkL2)->UseRealTime();

// The kernel on one thread, chunk after chunk through a buffer far beyond the
// last-level cache.
void BM_KernelBeyondLLC(benchmark::State& state) {
    if (skip_without_avx2(state)) return;
    const std::uint64_t size = big_buffer_bytes();
    const std::uint8_t* data = pattern(size);
    const std::uint64_t chunks = chunk_count(size);
    for (auto _ : state) {
        std::int64_t sum = 0;
        for (std::uint64_t k = 0; k < chunks; ++k) {
            sum += checksum_avx2(data + k * kChunk, chunk_length(size, k));
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_KernelBeyondLLC)->UseRealTime()->Unit(benchmark::kMillisecond);

// The throughput section's measurement shape: a warm-up pass, then samples of
// eight passes, five repetitions reported by their median, after the
// section's thread set-up. Argument 0 is the thread count; 0 stands for one
// thread per logical processor, as the section counts them.
template <typename Pass>
void pass_samples(benchmark::State& state, Pass pass) {
    if (skip_without_avx2(state)) return;
    const std::int32_t processors = configure_thread_teams();
    const std::int32_t threads =
        state.range(0) > 0 ? static_cast<std::int32_t>(state.range(0)) : (processors >= 1 ? processors : 1);
    const std::uint64_t size = big_buffer_bytes();
    const std::uint8_t* data = pattern(size);
    benchmark::DoNotOptimize(pass(data, size, threads));
    for (auto _ : state) {
        for (int p = 0; p < kPassesPerSample; ++p) benchmark::DoNotOptimize(pass(data, size, threads));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kPassesPerSample *
                            static_cast<std::int64_t>(size));
    state.counters["threads"] = threads;
}

void BM_PassKernel(benchmark::State& state) { pass_samples(state, parallel_checksum_pass); }
void BM_PassRead(benchmark::State& state) { pass_samples(state, parallel_read_pass); }

// Kernel and memory limit alternate, so that both see the same machine state.
BENCHMARK(BM_PassKernel)->Arg(1)->Iterations(1)->Repetitions(kSamples)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassRead)->Arg(1)->Iterations(1)->Repetitions(kSamples)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassKernel)->Arg(0)->Iterations(1)->Repetitions(kSamples)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassRead)->Arg(0)->Iterations(1)->Repetitions(kSamples)->UseRealTime()->Unit(benchmark::kMillisecond);

// The kernel against both of its limits, side by side: each iteration runs
// the section's measurement of the kernel (measure_throughput), the same
// measurement with the plain-load pass, and, on one thread, the kernel on
// one L2-resident chunk, in an order that turns from one iteration to the
// next. The counters are the medians of each figure, and the goal's ratio:
// on one thread the kernel over the smaller of the other two, with all
// threads the kernel over the plain loads. Argument 0 is the thread count
// (0: one per logical processor), argument 1 the buffer: 0 for the size of a
// default run on this machine, 1 for big_buffer_bytes (2 GiB).
std::int64_t read_pass(const std::uint8_t* data, std::uint64_t size, std::int32_t threads) {
    return static_cast<std::int64_t>(parallel_read_pass(data, size, threads));
}

double read_gbps(const std::uint8_t* data, std::uint64_t size, std::int32_t threads) {
    return measure_throughput_with(data, size, threads, read_pass, platform::monotonic_ns).gbps;
}

double kernel_gbps(const std::uint8_t* data, std::uint64_t size, std::int32_t threads) {
    return measure_throughput(data, size, threads).gbps;
}

// The kernel on the first chunk of the buffer, 5 samples of 2048 calls
// (512 MiB) after a warm-up call; the median.
double chunk_l2_gbps(const std::uint8_t* data) {
    constexpr int kCalls = 2048;
    volatile std::int64_t sink = checksum_avx2(data, kChunk);
    double samples[kSamples];
    for (double& sample : samples) {
        const std::int64_t t0 = platform::monotonic_ns();
        for (int i = 0; i < kCalls; ++i) sink = sink ^ checksum_avx2(data, kChunk);
        const std::int64_t t1 = platform::monotonic_ns();
        sample = static_cast<double>(kChunk) * kCalls / static_cast<double>(t1 - t0);
    }
    return median_of(samples, kSamples);
}

std::uint64_t default_run_bytes() { return choose_buffer_size(RunOptions{}, probe_memory()).bytes; }

void BM_KernelAgainstLimits(benchmark::State& state) {
    if (skip_without_avx2(state)) return;
    const std::int32_t processors = configure_thread_teams();
    const std::int32_t threads =
        state.range(0) > 0 ? static_cast<std::int32_t>(state.range(0)) : (processors >= 1 ? processors : 1);
    const std::uint64_t size = state.range(1) == 0 ? default_run_bytes() : big_buffer_bytes();
    const std::uint8_t* data = pattern(size);
    const bool single = threads == 1;
    std::vector<double> kernel;
    std::vector<double> read;
    std::vector<double> chunk;
    int turn = 0;
    for (auto _ : state) {
        for (int step = 0; step < 3; ++step) {
            switch ((turn + step) % 3) {
                case 0: kernel.push_back(kernel_gbps(data, size, threads)); break;
                case 1: read.push_back(read_gbps(data, size, threads)); break;
                default: if (single) chunk.push_back(chunk_l2_gbps(data)); break;
            }
        }
        ++turn;
    }
    const double kernel_median = median_of(kernel.data(), kernel.size());
    const double read_median = median_of(read.data(), read.size());
    const double limit = single ? std::min(read_median, median_of(chunk.data(), chunk.size())) : read_median;
    state.counters["threads"] = threads;
    state.counters["MiB"] = static_cast<double>(size) / static_cast<double>(kMiB);
    state.counters["kernel_GBps"] = kernel_median;
    state.counters["read_GBps"] = read_median;
    if (single) state.counters["chunk_L2_GBps"] = median_of(chunk.data(), chunk.size());
    state.counters["ratio"] = limit > 0.0 ? kernel_median / limit : 0.0;
}
BENCHMARK(BM_KernelAgainstLimits)
    ->ArgsProduct({{1, 0}, {0, 1}})
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace korvanex::bench
