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

#include "platform/processor_groups.h"

namespace korvanex::platform {

namespace {

// The size of MEMORYSTATUSEX, which GlobalMemoryStatusEx checks.
constexpr DWORD kMemoryStatusLength = 64;
static_assert(sizeof(MEMORYSTATUSEX) == kMemoryStatusLength, "MEMORYSTATUSEX has an unexpected layout");

constexpr std::int64_t kNanosPerSecond = 1000000000;

// Room for the group record of GetLogicalProcessorInformationEx with the
// most groups kept: a header and one PROCESSOR_GROUP_INFO per group.
constexpr std::size_t kGroupRecordBytes =
    sizeof(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX) + groups::kMaxGroups * sizeof(PROCESSOR_GROUP_INFO);

// The groups, and their processors, that the job object of the process
// gives it, where it is in one that names them. A job that names no group
// (or a system that cannot say) leaves the layout as it is.
void read_job_groups(groups::Layout& layout) {
    BOOL in_job = FALSE;
    if (IsProcessInJob(GetCurrentProcess(), nullptr, &in_job) == 0 || in_job == FALSE) return;
    GROUP_AFFINITY job_affinity[groups::kMaxGroups];
    DWORD bytes = 0;
    if (QueryInformationJobObject(nullptr, JobObjectGroupInformationEx, job_affinity, sizeof job_affinity, &bytes) !=
        0) {
        for (DWORD i = 0; i < bytes / sizeof(GROUP_AFFINITY) && i < groups::kMaxGroups; ++i) {
            const WORD group = job_affinity[i].Group;
            if (group >= groups::kMaxGroups) continue;
            layout.job_groups |= std::uint64_t{1} << group;
            layout.job_masks[group] = static_cast<std::uint64_t>(job_affinity[i].Mask);
        }
        return;
    }
    // Before Windows 8 only the groups themselves can be had.
    USHORT job_groups[groups::kMaxGroups];
    bytes = 0;
    if (QueryInformationJobObject(nullptr, JobObjectGroupInformation, job_groups, sizeof job_groups, &bytes) != 0) {
        for (DWORD i = 0; i < bytes / sizeof(USHORT) && i < groups::kMaxGroups; ++i) {
            if (job_groups[i] < groups::kMaxGroups) layout.job_groups |= std::uint64_t{1} << job_groups[i];
        }
    }
}

// Windows 11 and Windows Server 2022 (build 20348) on let a process span
// every group unless it is restricted; the executable's manifest names
// Windows 10 and 11, so the version check sees the real build.
constexpr DWORD kGroupsSpannedByDefaultBuild = 20348;

bool groups_spanned_by_default() {
    OSVERSIONINFOEXW version;
    std::memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    version.dwMajorVersion = 10;
    version.dwBuildNumber = kGroupsSpannedByDefaultBuild;
    const DWORDLONG condition = VerSetConditionMask(VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL),
                                                    VER_BUILDNUMBER, VER_GREATER_EQUAL);
    return VerifyVersionInfoW(&version, VER_MAJORVERSION | VER_BUILDNUMBER, condition) != 0;
}

// The machine's processor groups and the process's place in them. Read once,
// before any thread is placed: placing threads in several groups changes what
// the process mask query returns.
groups::Layout read_group_layout() {
    groups::Layout layout;
    DWORD_PTR process_mask = 0;
    DWORD_PTR system_mask = 0;
    layout.mask_read = GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask) != 0;
    layout.process_mask = layout.mask_read ? static_cast<std::uint64_t>(process_mask) : 0;

    alignas(SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX) unsigned char record[kGroupRecordBytes];
    DWORD length = sizeof record;
    auto* info = reinterpret_cast<SYSTEM_LOGICAL_PROCESSOR_INFORMATION_EX*>(record);
    if (GetLogicalProcessorInformationEx(RelationGroup, info, &length) != 0 && info->Relationship == RelationGroup) {
        const GROUP_RELATIONSHIP& group = info->Group;
        const std::uint32_t count = group.ActiveGroupCount;
        layout.group_count = count < groups::kMaxGroups ? count : groups::kMaxGroups;
        for (std::uint32_t g = 0; g < layout.group_count; ++g) {
            layout.active[g] = static_cast<std::uint64_t>(group.GroupInfo[g].ActiveProcessorMask);
        }
    } else {
        // Without the group record (or with more groups than kept) the
        // process stays within its own group, as on a one-group machine.
        layout.group_count = 1;
        layout.active[0] = static_cast<std::uint64_t>(system_mask);
    }

    USHORT process_groups[groups::kMaxGroups];
    USHORT group_count = groups::kMaxGroups;
    if (GetProcessGroupAffinity(GetCurrentProcess(), &group_count, process_groups) != 0 && group_count >= 1) {
        layout.process_group = process_groups[0];
        for (USHORT i = 0; i < group_count && i < groups::kMaxGroups; ++i) {
            if (process_groups[i] < groups::kMaxGroups) layout.affinity_groups |= std::uint64_t{1} << process_groups[i];
        }
    }
    read_job_groups(layout);
    layout.spans_by_default = groups_spanned_by_default();
    return layout;
}

const groups::Layout& group_layout() {
    static const groups::Layout layout = read_group_layout();
    return layout;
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

std::uint64_t installed_memory_bytes() { return query_physical_memory().total_bytes; }

std::uint64_t memory_headroom() { return UINT64_MAX; }

void* aligned_reserve(std::size_t bytes, std::size_t alignment) { return _aligned_malloc(bytes, alignment); }

void aligned_release(void* block) { _aligned_free(block); }

// The runtime's workers take the stack size of the executable's header (the
// MinGW-w64 linker's default, 2 MiB): the process has no default of its own
// to set.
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

std::uint32_t affinity_processor_count() { return groups::processor_count(group_layout()); }

std::int32_t team_processor_count(std::int32_t runtime_count) {
    return groups::team_processor_count(group_layout(), runtime_count);
}

bool place_team_thread(std::uint32_t thread_index, std::uint32_t team_size) {
    const groups::Placement placement = groups::placement_for(group_layout(), team_size, thread_index);
    if (!placement.place) return true;
    GROUP_AFFINITY affinity;
    std::memset(&affinity, 0, sizeof affinity);
    affinity.Mask = static_cast<KAFFINITY>(placement.mask);
    affinity.Group = static_cast<WORD>(placement.group);
    // A refused place leaves the thread where it is.
    return SetThreadGroupAffinity(GetCurrentThread(), &affinity, nullptr) != 0;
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

System host_system() { return System::Windows; }

}  // namespace korvanex::platform
