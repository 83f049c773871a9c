// Section [3]: how fast the AVX2 checksum kernel streams the test buffer on
// one thread and on one thread per logical processor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "bench/test_buffer.h"
#include "platform/platform.h"

namespace korvanex {

namespace throughput_constants {
constexpr std::uint64_t kChunkBytes = 262144;  // 256 KiB
constexpr int kWarmupPasses = 1;
constexpr int kSamples = 5;
constexpr int kPassesPerSample = 8;
constexpr double kGiga = 1e9;
constexpr double kMillisPerSecond = 1000.0;
constexpr double kBytesPerMiB = 1048576.0;
// Stack of each worker thread of the runtime where the program can set it
// (Linux). A pass needs a few hundred bytes of it; the usual 8 MiB default
// would only cost address space.
constexpr std::size_t kWorkerStackBytes = std::size_t{1} << 20;
}  // namespace throughput_constants

struct ThroughputResult {
    double gbps = 0.0;           // median sample, 10^9 bytes per second
    double pass_ms = 0.0;        // one pass at the median throughput
    std::int32_t passes = 0;     // passes per timed sample
    std::int64_t checksum = 0;   // AVX2 checksum of the buffer, from an untimed pass
    // The first total of the warm-up and timed passes that differs from
    // `checksum`; none when every pass gave the same total.
    std::optional<std::int64_t> other_total = std::nullopt;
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

// A pass as measure_throughput_with runs it: as parallel_checksum_pass.
using PassFunction = std::int64_t (*)(const std::uint8_t* data, std::uint64_t size, std::int32_t threads);

// A monotonic clock in nanoseconds.
using ClockFunction = std::int64_t (*)();

// One measurement: a warm-up pass, five timed samples of eight passes and an
// untimed checksum pass, all with `threads` threads (1 when it is below 1).
// The total of every pass is kept (the timed ones also reach a sink, as
// before), and after the checksum pass, outside every timed interval, each is
// compared with the checksum pass's total.
ThroughputResult measure_throughput(const std::uint8_t* data, std::uint64_t size, std::int32_t threads);

// measure_throughput with the passes run by `pass` and timed by `clock`, so
// that the timed structure can be shown with recorded calls.
ThroughputResult measure_throughput_with(const std::uint8_t* data, std::uint64_t size, std::int32_t threads,
                                         PassFunction pass, ClockFunction clock);

// What section [4] needs from section [3]: each measurement's checksum and,
// when its passes disagreed, its first other total (ThroughputResult).
struct ThroughputHandoff {
    std::int32_t processors = 0;  // P, as the OpenMP runtime reported it
    std::int64_t single_checksum = 0;
    std::int64_t peak_checksum = 0;
    // False when the all-thread team could not be started: the section ended
    // after its single-thread line, and the run ends with ThreadStartFailed.
    bool threads_started = true;
    std::optional<std::int64_t> single_other_total = std::nullopt;
    std::optional<std::int64_t> peak_other_total = std::nullopt;
};

// The thread set-up of the section: sets the stack size of the runtime's
// worker threads, dynamic adjustment off and the team size to T (P, or 1
// when P < 1), and returns P. P is the runtime's processor count; on Windows,
// for a process that may run on several processor groups, the processors of
// the groups it may use (platform.h). It starts no thread: the runtime starts
// its workers at the first region with more than one thread.
std::int32_t configure_thread_teams();

// The stack size of the runtime's workers after configure_thread_teams:
// kWorkerStackBytes, or 0 where it cannot be set (Windows), for the default
// of new threads, which the executable's header gives (the MinGW-w64 linker's
// 2 MiB). Also 0 before the set-up.
std::size_t worker_stack_bytes();

// What starting the workers asks of the system, replaceable so that its
// order and counts can be shown: whether `count` threads with stacks of
// `stack_bytes` can run together, and placing thread `thread_index` of a team
// of `team_size` (false: the system refused the place).
using ThreadCheckFunction = bool (*)(std::int32_t count, std::size_t stack_bytes);
using PlaceFunction = bool (*)(std::uint32_t thread_index, std::uint32_t team_size);

struct WorkerStartSeams {
    ThreadCheckFunction check = platform::threads_can_start;
    PlaceFunction place = platform::place_team_thread;
};

// Starts the workers of a team of `threads` (at least 2) and returns the team
// size for the all-thread passes, 0 when the workers cannot start. First it
// checks that the threads the runtime will start can run together (started
// and joined again, with the workers' stack size): the team less the main
// thread, the team being `threads` or the runtime's thread limit
// (OMP_THREAD_LIMIT) when that is smaller. Then it opens the team's first
// region, in which each thread takes its place once for the run (on Windows,
// its processor group); the runtime keeps the threads and their order for
// the later regions. A place the system refuses is counted: the team size
// returned is `threads` less the refused places. 0, with no region opened,
// when the check fails.
std::int32_t start_workers_with(std::int32_t threads, WorkerStartSeams seams);
std::int32_t start_workers(std::int32_t threads);

// The section's measurement and the start of its workers before the first
// all-thread pass, replaceable so the section can be shown with chosen results.
using MeasureFunction = ThroughputResult (*)(const std::uint8_t* data, std::uint64_t size, std::int32_t threads);
using TeamStartFunction = std::int32_t (*)(std::int32_t threads);

struct SectionSeams {
    MeasureFunction measure = measure_throughput;
    TeamStartFunction start_team = start_workers;
};

// The section for a given processor count and measurement.
ThroughputHandoff run_throughput_section_with(std::FILE* out, const char* mode, const TestBuffer& buffer,
                                              bool avx2_is_usable, std::int32_t processors, SectionSeams seams);

// Section [3] as the run makes it: the thread set-up, then the section.
ThroughputHandoff run_throughput_section(std::FILE* out, const char* mode, const TestBuffer& buffer,
                                         bool avx2_is_usable);

// The run's end when a team cannot be started: standard output is flushed
// as far as it goes, and `err` receives "thread start failed\n".
void report_thread_start_failure(std::FILE* out, std::FILE* err);

}  // namespace korvanex
