// Windows implementation of the platform layer.
#include "platform/platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>

namespace korvanex::platform {

namespace {

// The size of MEMORYSTATUSEX, which GlobalMemoryStatusEx checks.
constexpr DWORD kMemoryStatusLength = 64;
static_assert(sizeof(MEMORYSTATUSEX) == kMemoryStatusLength, "MEMORYSTATUSEX has an unexpected layout");

constexpr std::int64_t kNanosPerSecond = 1000000000;

std::uint32_t count_set_bits(DWORD_PTR mask) {
    std::uint32_t count = 0;
    while (mask != 0) {
        mask &= mask - 1;  // clears the lowest set bit
        ++count;
    }
    return count;
}

// Ticks per second of the performance counter. Fixed at boot, so it is read
// once.
std::int64_t counter_frequency() {
    static const std::int64_t frequency = [] {
        LARGE_INTEGER f;
        f.QuadPart = 0;
        QueryPerformanceFrequency(&f);
        return static_cast<std::int64_t>(f.QuadPart);
    }();
    return frequency;
}

// threads_can_start's threads wait for this event, so that all of them
// exist at the same time.
DWORD WINAPI wait_for_event(LPVOID event) {
    WaitForSingleObject(static_cast<HANDLE>(event), INFINITE);
    return 0;
}

}  // namespace

bool raise_process_priority() {
    // A process-wide class: every thread of the process, present and future,
    // runs at the raised priority. The real-time class is higher still and
    // is kept.
    if (GetPriorityClass(GetCurrentProcess()) == REALTIME_PRIORITY_CLASS) return true;
    return SetPriorityClass(GetCurrentProcess(), HIGH_PRIORITY_CLASS) != 0;
}

PhysicalMemory query_physical_memory() {
    PhysicalMemory memory;
    MEMORYSTATUSEX status;
    std::memset(&status, 0, sizeof status);
    status.dwLength = kMemoryStatusLength;
    if (GlobalMemoryStatusEx(&status) == 0) return memory;
    memory.total_bytes = static_cast<std::uint64_t>(status.ullTotalPhys);
    memory.available_bytes = static_cast<std::uint64_t>(status.ullAvailPhys);
    return memory;
}

void* aligned_reserve(std::size_t bytes, std::size_t alignment) { return _aligned_malloc(bytes, alignment); }

void aligned_release(void* block) { _aligned_free(block); }

// The runtime's workers take the stack size of the executable's header.
bool set_default_thread_stack(std::size_t bytes) {
    static_cast<void>(bytes);
    return false;
}

bool threads_can_start(std::int32_t count, std::size_t stack_bytes) {
    if (count < 1) return true;
    const HANDLE gate = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (gate == nullptr) return false;
    HANDLE* threads = static_cast<HANDLE*>(std::malloc(sizeof(HANDLE) * static_cast<std::size_t>(count)));
    std::int32_t started = 0;
    if (threads != nullptr) {
        while (started < count) {
            threads[started] = CreateThread(nullptr, stack_bytes, wait_for_event, gate,
                                            STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
            if (threads[started] == nullptr) break;
            ++started;
        }
    }
    SetEvent(gate);
    for (std::int32_t i = 0; i < started; ++i) {
        WaitForSingleObject(threads[i], INFINITE);
        CloseHandle(threads[i]);
    }
    std::free(threads);
    CloseHandle(gate);
    return started == count;
}

std::uint32_t affinity_processor_count() {
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) == 0) return 1;
    const std::uint32_t count = count_set_bits(process_mask);
    return count > 0 ? count : 1u;
}

std::int64_t monotonic_ns() {
    LARGE_INTEGER now;
    now.QuadPart = 0;
    QueryPerformanceCounter(&now);
    const std::int64_t ticks = static_cast<std::int64_t>(now.QuadPart);
    const std::int64_t frequency = counter_frequency();
    if (frequency <= 0) return 0;
    // Whole seconds and the remainder are scaled apart: ticks * 1e9 would
    // overflow after a few weeks of uptime at a 10 MHz counter.
    const std::int64_t seconds = ticks / frequency;
    const std::int64_t rest = ticks % frequency;
    return seconds * kNanosPerSecond + rest * kNanosPerSecond / frequency;
}

}  // namespace korvanex::platform
