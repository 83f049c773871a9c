// The operating-system layer. Everything the program asks of the operating
// system goes through these functions; platform_posix.cpp implements them for
// Linux and platform_win32.cpp for Windows. Callers never include a system
// header of their own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvanex::platform {

// Asks for the high process priority. True only when the request was granted
// or the process already runs at that priority or higher, which it keeps: the
// request never lowers the priority. The priority lasts for the rest of the
// run and is inherited by every thread the process starts afterwards.
bool raise_process_priority();

struct PhysicalMemory {
    std::uint64_t total_bytes = 0;      // 0 when the figure could not be had
    std::uint64_t available_bytes = 0;  // 0 when the figure could not be had
};

// Total and currently available physical memory of the machine.
PhysicalMemory query_physical_memory();

// The machine's installed memory (MemTotal), whatever limit a container or
// cgroup puts on this process; 0 when it could not be had.
std::uint64_t installed_memory_bytes();

// The bytes the process may still take before a limit of the system on its
// memory stops it: on Linux the smallest headroom of its memory cgroup and of
// each ancestor (their limits less what they hold beyond reclaimable page
// cache), where the kernel would end the process rather than refuse a
// reservation. UINT64_MAX where no such limit is known (Windows refuses the
// reservation itself).
std::uint64_t memory_headroom();

// Reserves `bytes` bytes on a boundary of `alignment` (a power of two).
// Returns null on failure. `aligned_release` accepts null and does nothing.
void* aligned_reserve(std::size_t bytes, std::size_t alignment);
void aligned_release(void* block);

// Stack size of the threads the process starts from now on without a stack
// size of their own; the OpenMP runtime's workers are such threads unless
// OMP_STACKSIZE sizes them. False where the size cannot be set.
bool set_default_thread_stack(std::size_t bytes);

// Whether `count` threads with stacks of `stack_bytes` bytes (0: the default
// of new threads) can run at the same time: starts them, lets each wait until
// all have started, and joins them; returns once the system has let go of
// them, so that their places count as free again. False as soon as one of
// them cannot be started. A count below 1 is true.
bool threads_can_start(std::int32_t count, std::size_t stack_bytes);

// Logical processors in the process's affinity mask as it was when the
// process started, before a runtime library could pin the main thread; at
// least 1. Where that was not recorded, the mask as it is now. On Windows,
// for a process that may run on several processor groups of a machine with
// several, the processors of the groups it may use
// (platform/processor_groups.h).
std::uint32_t affinity_processor_count();

// The processor count that sizes a team of one thread per logical processor:
// `runtime_count`, the OpenMP runtime's own count, except on Windows for a
// process that may run on several processor groups, where the runtime counts
// one group only: there, the processors of the groups it may use.
std::int32_t team_processor_count(std::int32_t runtime_count);

// Places the calling thread, number `thread_index` of such a team of
// `team_size`, on one processor group, so that the team covers the groups the
// process may use in proportion to their sizes. False when the system refuses
// the place: the thread then stays where it was. Does nothing, and is true,
// where the process runs in one group (Linux has no groups; there the
// scheduler spreads the team).
bool place_team_thread(std::uint32_t thread_index, std::uint32_t team_size);

// Monotonic clock in nanoseconds. Only differences of two readings mean
// anything.
std::int64_t monotonic_ns();

// The operating system the program was built for, and so runs on: what the
// advice it gives names (taskset, or start /affinity).
enum class System { Linux, Windows };
System host_system();

}  // namespace korvanex::platform
