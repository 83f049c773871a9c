// The measured workload: checksum_avx2 on one L2-resident chunk, streaming a
// buffer far beyond the last-level cache, and in the throughput section's
// pass structure beside the plain-load pass that sets its memory limit.
#include <benchmark/benchmark.h>
#include <omp.h>

#include <cstdint>

#include "bench/throughput.h"
#include "bench_support.h"
#include "checksum/kernels.h"
#include "probe/cpu.h"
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

}  // namespace
}  // namespace korvanex::bench
