// Section [3]: how fast the AVX2 checksum kernel streams the test buffer on
// one thread and on one thread per logical processor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "bench/test_buffer.h"

namespace korvanex {

namespace throughput_constants {
constexpr std::uint64_t kChunkBytes = 262144;  // 256 KiB
constexpr int kWarmupPasses = 1;
constexpr int kSamples = 5;
constexpr int kPassesPerSample = 8;
constexpr double kGiga = 1e9;
constexpr double kMillisPerSecond = 1000.0;
constexpr double kBytesPerMiB = 1048576.0;
// Stack of each worker thread of the runtime. A pass needs a few hundred
// bytes of it; the usual 8 MiB default would only cost address space.
constexpr std::size_t kWorkerStackBytes = std::size_t{1} << 20;
}  // namespace throughput_constants

struct ThroughputResult {
    double gbps = 0.0;           // median sample, 10^9 bytes per second
    double pass_ms = 0.0;        // one pass at the median throughput
    std::int32_t passes = 0;     // passes per timed sample
    std::int64_t checksum = 0;   // AVX2 checksum of the buffer, from an untimed pass
};

// The contiguous run of chunks that thread t of a team of n sums.
struct ChunkRun {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
};
ChunkRun chunk_run_for(std::uint64_t chunks, std::uint64_t team_size, std::uint64_t thread_index);

// Chunks of a buffer of `size` bytes: size / 256 KiB rounded up.
std::uint64_t chunk_count(std::uint64_t size);

// Length of chunk k (k < chunk_count(size)): 256 KiB, or what is left for the
// last one. The chunk starts at byte k * 256 KiB.
std::uint64_t chunk_length(std::uint64_t size, std::uint64_t k);

// One pass over the buffer as one parallel region of `threads` threads;
// returns the sum of checksum_avx2 over all chunks.
std::int64_t parallel_checksum_pass(const std::uint8_t* data, std::uint64_t size, std::int32_t threads);

// Throughput of one timed sample: `size` bytes streamed kPassesPerSample
// times in `elapsed_ns` nanoseconds, in units of 10^9 bytes per second.
double sample_gbps(std::uint64_t size, std::int64_t elapsed_ns);

// Wall time in milliseconds of one pass over `size` bytes at `gbps`.
double pass_ms_at(std::uint64_t size, double gbps);

// One measurement: a warm-up pass, five timed samples of eight passes and an
// untimed checksum pass, all with `threads` threads (1 when it is below 1).
ThroughputResult measure_throughput(const std::uint8_t* data, std::uint64_t size, std::int32_t threads);

// What section [4] needs from section [3].
struct ThroughputHandoff {
    std::int32_t processors = 0;  // P, as the OpenMP runtime reported it
    std::int64_t single_checksum = 0;
    std::int64_t peak_checksum = 0;
};

// Fixes the thread teams of the run: returns P and sets dynamic adjustment
// off and the team size to T (P, or 1 when P < 1). P is the runtime's
// processor count; on Windows, for a process that may run on several
// processor groups, the processors of all groups (platform.h).
std::int32_t configure_thread_teams();

// Makes the thread set-up (as configure_thread_teams, whose P it returns) and
// starts the runtime's worker threads for teams of T, with one empty region,
// in which each thread takes its place (platform::place_team_thread).
// The driver calls it before it reserves the test buffer: the OpenMP runtime
// ends the process when it cannot start a thread, so a process that cannot
// hold both the workers and the buffer must find out while the buffer's
// reservation can still fail in the defined way.
std::int32_t start_thread_teams();

// The section's measurement, replaceable so the section can be shown with
// chosen results.
using MeasureFunction = ThroughputResult (*)(const std::uint8_t* data, std::uint64_t size, std::int32_t threads);

// The section for a given processor count and measurement.
ThroughputHandoff run_throughput_section_with(std::FILE* out, const char* mode, const TestBuffer& buffer,
                                              bool avx2_is_usable, std::int32_t processors,
                                              MeasureFunction measure);

// Section [3] as the run makes it, after start_thread_teams has made the
// thread set-up and returned `processors`.
ThroughputHandoff run_throughput_section(std::FILE* out, const char* mode, const TestBuffer& buffer,
                                         bool avx2_is_usable, std::int32_t processors);

}  // namespace korvanex
