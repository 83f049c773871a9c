#include "app/report.h"

#include <cstdio>

#include "app/options.h"
#include "app/title.h"
#include "bench/arena.h"
#include "bench/test_buffer.h"
#include "bench/throughput.h"
#include "checksum/validation.h"
#include "probe/cpu.h"
#include "probe/memory.h"

namespace korvanex {

int run_report(int argc, const char* const* argv) {
    RunOptions options = parse_options(argc, argv);
    if (options.mode == RunMode::Beast) options.high_priority = raise_priority();

    const CpuIdentity cpu = identify_cpu();
    const bool avx2 = avx2_usable();

    const MemoryStatus memory = probe_memory();
    const BufferPlan plan = choose_buffer_size(options, memory);

    print_title_block(stdout, options);
    print_memory_lines(stdout, memory, plan);
    print_cpu_section(stdout, cpu, avx2);

    const ArenaResult arena = run_arena_benchmark();
    print_arena_section(stdout, arena);

    const TestBuffer buffer = reserve_test_buffer(plan.bytes);
    if (buffer.data == nullptr) {
        std::fflush(stdout);
        std::fprintf(stderr, "slice reservation failed\n");
        return static_cast<int>(ExitStatus::NoTestBuffer);
    }
    fill_xorshift32(buffer.data, buffer.size);

    // Section [3] makes the OpenMP settings; its single-thread measurement
    // runs before any worker thread exists.
    const ThroughputHandoff measured = run_throughput_section(stdout, mode_name(options.mode), buffer, avx2);
    if (!measured.threads_started) {
        report_thread_start_failure(stdout, stderr);
        return static_cast<int>(ExitStatus::ThreadStartFailed);
    }
    const ExitStatus status = run_validation_section(stdout, stderr, buffer.data, buffer.size, avx2, measured);
    return static_cast<int>(status);
}

}  // namespace korvanex
