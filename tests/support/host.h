// What the machine the tests run on offers the program: its processors, its
// AVX2 path, and the emulator that runs the program as other processor models.
// Shared by the black-box tests and those of korvanex-report.
#pragma once

#include <sched.h>

namespace korvanex::testing {

// Logical processors this test process may run on; the child inherits them.
inline int own_processor_count() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    const int count = CPU_COUNT(&set);
    return count > 0 ? count : 1;
}

// Whether this machine can run the AVX2 path, by the toolchain's own check.
inline bool host_avx2_usable() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}

// Status of a run that completes on this machine.
inline int completed_status() { return host_avx2_usable() ? 0 : 2; }

// The user-mode emulator that runs the program as other processor models.
inline constexpr const char* kEmulator = "qemu-x86_64";

}  // namespace korvanex::testing
