#include "bench/throughput.h"

#include <omp.h>

#include <cstdlib>

#include "app/options.h"
#include "bench/median.h"
#include "checksum/kernels.h"
#include "platform/platform.h"

namespace korvanex {

using namespace throughput_constants;

namespace {

// A thread count below 1 (a requested team, or the processor count when the
// runtime reports none) stands for one thread.
std::int32_t at_least_one_thread(std::int32_t count) { return count >= 1 ? count : 1; }

// The backstop for a team that fails to start after start_workers said
// it could (another process took the last thread of a shared limit, or
// OMP_STACKSIZE asks for more than the workers' own stack size), or whose
// runtime memory cannot be had: the OpenMP runtime then ends the process with
// exit(1), the status of a checksum mismatch. While the section's passes run,
// an exit handler turns that exit into the run's thread-start failure.
// Nothing else calls exit then.
bool team_start_guarded = false;

void end_run_if_team_start_failed() {
    if (!team_start_guarded) return;
    report_thread_start_failure(stdout, stderr);
    std::_Exit(static_cast<int>(ExitStatus::ThreadStartFailed));
}

void guard_team_start(bool on) {
    static const bool registered = std::atexit(end_run_if_team_start_failed) == 0;
    team_start_guarded = on && registered;
}

}  // namespace

std::uint64_t chunk_count(std::uint64_t size) { return (size + (kChunkBytes - 1)) / kChunkBytes; }

std::uint64_t chunk_length(std::uint64_t size, std::uint64_t k) {
    const std::uint64_t left = size - k * kChunkBytes;
    return left < kChunkBytes ? left : kChunkBytes;
}

ChunkRun chunk_run_for(std::uint64_t chunks, std::uint64_t team_size, std::uint64_t thread_index) {
    ChunkRun run;
    if (team_size == 0) return run;
    const std::uint64_t q = chunks / team_size;
    const std::uint64_t r = chunks % team_size;
    if (thread_index < r) {
        run.count = q + 1;
        run.first = thread_index * (q + 1);
    } else {
        run.count = q;
        run.first = thread_index * q + r;
    }
    return run;
}

std::int64_t parallel_checksum_pass(const std::uint8_t* data, std::uint64_t size, std::int32_t threads) {
    const std::uint64_t chunks = chunk_count(size);
    const std::int32_t team = at_least_one_thread(threads);
    std::int64_t total = 0;
#pragma omp parallel num_threads(team)
    {
        const ChunkRun run = chunk_run_for(chunks, static_cast<std::uint64_t>(omp_get_num_threads()),
                                           static_cast<std::uint64_t>(omp_get_thread_num()));
        std::int64_t partial = 0;
        for (std::uint64_t k = run.first; k < run.first + run.count; ++k) {
            partial += checksum_avx2(data + k * kChunkBytes, chunk_length(size, k));
        }
#pragma omp atomic
        total += partial;
    }
    return total;
}

double sample_gbps(std::uint64_t size, std::int64_t elapsed_ns) {
    return (static_cast<double>(size) * static_cast<double>(kPassesPerSample)) /
           (static_cast<double>(elapsed_ns) / kGiga) / kGiga;
}

double pass_ms_at(std::uint64_t size, double gbps) {
    return static_cast<double>(size) / (gbps * kGiga) * kMillisPerSecond;
}

ThroughputResult measure_throughput_with(const std::uint8_t* data, std::uint64_t size, std::int32_t threads,
                                         PassFunction pass, ClockFunction clock) {
    // Every pass asks for the same team, of one thread when the count is
    // below 1.
    const std::int32_t team = at_least_one_thread(threads);
    volatile std::int64_t sink = 0;
    double samples[kSamples];
    // The total of every pass but the checksum pass, in the order they ran.
    std::int64_t totals[kWarmupPasses + kSamples * kPassesPerSample];
    int kept = 0;

    for (int i = 0; i < kWarmupPasses; ++i) {
        const std::int64_t total = pass(data, size, team);
        totals[kept++] = total;
        sink = sink ^ total;
    }
    for (int s = 0; s < kSamples; ++s) {
        const std::int64_t t0 = clock();
        for (int p = 0; p < kPassesPerSample; ++p) {
            const std::int64_t total = pass(data, size, team);
            totals[kept++] = total;
            sink = sink ^ total;
        }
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
    // Every pass sums the same bytes: a total that differs is a wrong sum.
    for (int i = 0; i < kept; ++i) {
        if (totals[i] != result.checksum) {
            result.other_total = totals[i];
            break;
        }
    }
    return result;
}

ThroughputResult measure_throughput(const std::uint8_t* data, std::uint64_t size, std::int32_t threads) {
    return measure_throughput_with(data, size, threads, parallel_checksum_pass, platform::monotonic_ns);
}

namespace {

// Set by configure_thread_teams: see worker_stack_bytes.
std::size_t configured_worker_stack = 0;

}  // namespace

std::int32_t configure_thread_teams() {
    configured_worker_stack = platform::set_default_thread_stack(kWorkerStackBytes) ? kWorkerStackBytes : 0;
    // The runtime's count, or on Windows that of the groups the process may
    // use (platform.h).
    const std::int32_t processors = platform::team_processor_count(omp_get_num_procs());
    omp_set_dynamic(0);
    omp_set_num_threads(at_least_one_thread(processors));
    return processors;
}

std::size_t worker_stack_bytes() { return configured_worker_stack; }

std::int32_t start_workers_with(std::int32_t threads, WorkerStartSeams seams) {
    // The runtime starts no more threads than its limit allows, the main
    // thread included.
    const std::int32_t limit = omp_get_thread_limit();
    const std::int32_t team = limit >= 1 && limit < threads ? limit : threads;
    if (!seams.check(team - 1, worker_stack_bytes())) return 0;
    // The team's first region: the runtime starts its workers here, and each
    // thread takes its place once for the run; the runtime keeps the threads
    // and their order for the later regions of the same size or smaller.
    std::int32_t refused = 0;
#pragma omp parallel num_threads(threads)
    {
        if (!seams.place(static_cast<std::uint32_t>(omp_get_thread_num()),
                         static_cast<std::uint32_t>(omp_get_num_threads()))) {
#pragma omp atomic
            ++refused;
        }
    }
    return threads - refused;
}

std::int32_t start_workers(std::int32_t threads) { return start_workers_with(threads, WorkerStartSeams{}); }

void report_thread_start_failure(std::FILE* out, std::FILE* err) {
    std::fflush(out);
    std::fputs("thread start failed\n", err);
}

ThroughputHandoff run_throughput_section_with(std::FILE* out, const char* mode, const TestBuffer& buffer,
                                              bool avx2_is_usable, std::int32_t processors, SectionSeams seams) {
    ThroughputHandoff handoff;
    handoff.processors = processors;
    const std::int32_t threads = at_least_one_thread(processors);

    std::fprintf(out, "[3] PEAK HARDWARE AVX2 THROUGHPUT\n");
    std::fprintf(out, "    mode               %s, %d thread%s\n", mode, static_cast<int>(threads),
                 threads > 1 ? "s" : "");
    std::fprintf(out, "    buffer             %.2f MiB (%zu bytes), xorshift32\n",
                 static_cast<double>(buffer.size) / kBytesPerMiB, static_cast<std::size_t>(buffer.size));
    if (!avx2_is_usable) {
        std::fprintf(out, "    throughput         not measured: AVX2 is not usable here\n\n");
        return handoff;
    }

    // The lines so far reach a piped reader before the measurement, which
    // can take minutes.
    std::fflush(out);
    // A team of one starts no worker thread: the single-thread measurement
    // runs alone in the process.
    guard_team_start(true);
    const ThroughputResult single = seams.measure(buffer.data, buffer.size, 1);
    std::fprintf(out, "    single thread      %.2f GB/s, median of 5 x %d passes\n", single.gbps,
                 static_cast<int>(single.passes));
    handoff.single_checksum = single.checksum;
    handoff.single_other_total = single.other_total;
    handoff.peak_checksum = single.checksum;
    handoff.peak_other_total = single.other_total;
    double peak_pass_ms = single.pass_ms;

    if (processors > 1) {
        std::fflush(out);
        // The workers start in the team's first region. The team is T, less
        // the threads whose processor-group place Windows refused (nowhere
        // else can a place be refused); the passes and the peak line use that
        // team, so the line shows T wherever every place was granted.
        const std::int32_t team = seams.start_team(threads);
        if (team < 1) {
            guard_team_start(false);
            handoff.threads_started = false;
            return handoff;
        }
        const ThroughputResult peak = seams.measure(buffer.data, buffer.size, team);
        std::fprintf(out, "    peak (%d threads)  %.2f GB/s, median of 5 x %d passes\n", static_cast<int>(team),
                     peak.gbps, static_cast<int>(peak.passes));
        const double scaling = single.gbps > 0.0 ? peak.gbps / single.gbps : 0.0;
        std::fprintf(out, "    scaling            %.2fx over one thread\n", scaling);
        handoff.peak_checksum = peak.checksum;
        handoff.peak_other_total = peak.other_total;
        peak_pass_ms = peak.pass_ms;
    } else {
        std::fprintf(out, "    peak               one logical processor\n");
    }
    guard_team_start(false);
    std::fprintf(out, "    pass wall time     %.3f ms single, %.3f ms peak\n\n", single.pass_ms, peak_pass_ms);
    return handoff;
}

ThroughputHandoff run_throughput_section(std::FILE* out, const char* mode, const TestBuffer& buffer,
                                         bool avx2_is_usable) {
    const std::int32_t processors = configure_thread_teams();
    return run_throughput_section_with(out, mode, buffer, avx2_is_usable, processors, SectionSeams{});
}

}  // namespace korvanex
