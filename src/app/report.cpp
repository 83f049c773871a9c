#include "app/report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/options.h"
#include "app/title.h"
#include "bench/arena.h"
#include "bench/test_buffer.h"
#include "bench/throughput.h"
#include "checksum/validation.h"
#include "probe/cpu.h"
#include "probe/memory.h"

namespace korvanex {

int section_write_error(std::FILE* out) {
    // Where the runtime writes each formatted print at once (msvcrt does
    // on Windows), the write that failed was the section's own print, and
    // its error number is the one standing now; the flush then has nothing
    // left to write.
    const int earlier = errno;
    errno = 0;
    const bool flushed = std::fflush(out) == 0;
    if (flushed && std::ferror(out) == 0) return 0;
    if (!flushed && errno != 0) return errno;
    return earlier != 0 ? earlier : EIO;
}

int report_write_failure(std::FILE* err, int error) {
    std::fprintf(err, "korvanex: cannot write the report: %s\n", std::strerror(error));
    return static_cast<int>(ExitStatus::ReportNotWritten);
}

int run_report(int argc, const char* const* argv) {
    RunOptions options = parse_options(argc, argv);
    if (options.mode == RunMode::Beast) options.high_priority = raise_priority();

    const CpuIdentity cpu = identify_cpu();
    const bool avx2 = avx2_usable();

    const MemoryStatus memory = probe_memory();
    const BufferPlan plan = choose_buffer_size(options, memory);

    // A report that cannot reach its reader ends the run at the first
    // section that shows it: what follows would be lost as well.
    errno = 0;
    print_title_block(stdout, options);
    if (const int error = section_write_error(stdout)) return report_write_failure(stderr, error);
    print_memory_lines(stdout, memory, plan);
    if (const int error = section_write_error(stdout)) return report_write_failure(stderr, error);
    print_cpu_section(stdout, cpu, avx2);
    if (const int error = section_write_error(stdout)) return report_write_failure(stderr, error);

    const ArenaResult arena = run_arena_benchmark();
    print_arena_section(stdout, arena);
    if (const int error = section_write_error(stdout)) return report_write_failure(stderr, error);

    const TestBuffer buffer = reserve_test_buffer(plan.bytes);
    if (buffer.data == nullptr) {
        std::fprintf(stderr, "slice reservation failed\n");
        return static_cast<int>(ExitStatus::NoTestBuffer);
    }
    fill_xorshift32(buffer.data, buffer.size);

    // Section [3] makes the OpenMP settings; its single-thread measurement
    // runs before any worker thread exists.
    const ThroughputHandoff measured = run_throughput_section(stdout, mode_name(options.mode), buffer, avx2);
    if (const int error = section_write_error(stdout)) return report_write_failure(stderr, error);
    if (!measured.threads_started) {
        report_thread_start_failure(stdout, stderr);
        return static_cast<int>(ExitStatus::ThreadStartFailed);
    }
    const ExitStatus status = run_validation_section(stdout, stderr, buffer.data, buffer.size, avx2, measured);
    if (const int error = section_write_error(stdout)) return report_write_failure(stderr, error);
    return static_cast<int>(status);
}

}  // namespace korvanex
