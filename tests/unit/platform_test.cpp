// The operating-system layer, called for real: these run on Linux and, in the
// Windows build, against the Win32 implementation.
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include "platform/platform.h"

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace korvanex::platform {
namespace {

TEST(Platform, PhysicalMemoryIsReported) {
    const PhysicalMemory memory = query_physical_memory();
    EXPECT_GT(memory.total_bytes, 0u);
    EXPECT_GT(memory.available_bytes, 0u);
    EXPECT_LE(memory.available_bytes, memory.total_bytes);
}

TEST(Platform, AlignedBlocksAreAlignedAndWritable) {
    constexpr std::size_t kAlignment = 32;
    for (const std::size_t bytes : {std::size_t{1}, std::size_t{32}, std::size_t{100}, std::size_t{64} << 20}) {
        void* block = aligned_reserve(bytes, kAlignment);
        ASSERT_NE(block, nullptr) << bytes;
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kAlignment, 0u) << bytes;
        std::memset(block, 0xA5, bytes);
        EXPECT_EQ(static_cast<unsigned char*>(block)[bytes - 1], 0xA5) << bytes;
        aligned_release(block);
    }
    aligned_release(nullptr);
}

TEST(Platform, AffinityCountsUsableProcessors) {
    const std::uint32_t count = affinity_processor_count();
    EXPECT_GE(count, 1u);
    const unsigned hardware = std::thread::hardware_concurrency();
    if (hardware != 0) {
        // On Windows the standard count covers one processor group; a process
        // that spans several counts them all, as its thread team does.
        EXPECT_LE(count, static_cast<std::uint32_t>(team_processor_count(static_cast<std::int32_t>(hardware))));
    }
}

// The threads are started together and joined again; four stacks of 64 TiB
// exceed any x86-64 process's address space, so they cannot all exist. A
// size of 0 gives the threads the default of new threads.
TEST(Platform, ThreadsCanStartOnlyWhenAllOfThemFit) {
    constexpr std::size_t kMiB = std::size_t{1} << 20;
    const struct {
        std::int32_t count;
        std::size_t stack_bytes;
        bool starts;
    } cases[] = {{-1, kMiB, true}, {0, kMiB, true}, {1, kMiB, true}, {16, kMiB, true}, {16, 0, true}, {4, std::size_t{1} << 46, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(threads_can_start(c.count, c.stack_bytes), c.starts) << c.count << " threads of " << c.stack_bytes;
    }
}

#ifdef _WIN32
// The priority request raises the process's class to high, and never lowers
// it: a process in the real-time class keeps it. Run on the test's own
// process (Wine honours the classes within a process).
TEST(Platform, PriorityRequestRaisesToHighAndKeepsRealTime) {
    const HANDLE self = GetCurrentProcess();
    const DWORD original = GetPriorityClass(self);
    const struct {
        const char* name;
        DWORD start;
        DWORD end;
    } cases[] = {
        {"idle", IDLE_PRIORITY_CLASS, HIGH_PRIORITY_CLASS},
        {"normal", NORMAL_PRIORITY_CLASS, HIGH_PRIORITY_CLASS},
        {"above normal", ABOVE_NORMAL_PRIORITY_CLASS, HIGH_PRIORITY_CLASS},
        {"high", HIGH_PRIORITY_CLASS, HIGH_PRIORITY_CLASS},
        {"real-time", REALTIME_PRIORITY_CLASS, REALTIME_PRIORITY_CLASS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(SetPriorityClass(self, c.start), 0);
        // Windows gives the real-time class to administrators only; others
        // get the high class instead, and there is nothing to keep.
        if (GetPriorityClass(self) != c.start) {
            std::printf("the %s class was not granted: not shown\n", c.name);
            continue;
        }
        EXPECT_TRUE(raise_process_priority());
        EXPECT_EQ(GetPriorityClass(self), c.end);
    }
    SetPriorityClass(self, original);
}
#endif

// The clock counts nanoseconds: an interval read with it lies inside the
// same interval read with the standard steady clock, and spans the wait.
TEST(Platform, MonotonicClockCountsNanoseconds) {
    constexpr auto kWait = std::chrono::milliseconds(30);
    constexpr std::int64_t kWaitNs = 30000000;
    constexpr std::int64_t kSlackNs = 2000000;  // clock granularity
    const auto steady_start = std::chrono::steady_clock::now();
    const std::int64_t start = monotonic_ns();
    while (std::chrono::steady_clock::now() - steady_start < kWait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::int64_t end = monotonic_ns();
    const auto steady_end = std::chrono::steady_clock::now();

    const std::int64_t steady_ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(steady_end - steady_start).count();
    EXPECT_GE(end - start, kWaitNs - kSlackNs);
    EXPECT_LE(end - start, steady_ns + kSlackNs);
}

// A reading is the steady clock's own count of nanoseconds: that clock reads
// the same counter (CLOCK_MONOTONIC; QueryPerformanceCounter on Windows), so a
// reading lies between two of its readings. The realtime clock would be
// decades away from them, and seconds scaled by 10^6 instead of 10^9 a
// thousand times too small; a short wait shows neither fault.
TEST(Platform, MonotonicClockIsTheSteadyClockInNanoseconds) {
    constexpr std::int64_t kSlackNs = 1000000;  // rounding of the two conversions, and a tick
    const auto steady_now = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
    const std::int64_t before = steady_now();
    const std::int64_t reading = monotonic_ns();
    const std::int64_t after = steady_now();
    EXPECT_GE(reading, before - kSlackNs);
    EXPECT_LE(reading, after + kSlackNs);
}

// The system the advice names is the one the program was built for: the
// Windows build, run under Wine as on Windows, says Windows.
TEST(Platform, HostSystemIsTheBuildsOwn) {
#ifdef _WIN32
    EXPECT_EQ(host_system(), System::Windows);
#else
    EXPECT_EQ(host_system(), System::Linux);
#endif
}

}  // namespace
}  // namespace korvanex::platform
