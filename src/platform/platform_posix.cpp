// Linux implementation of the platform layer.
#include "platform/platform.h"

#include <dirent.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/cgroup_files.h"
#include "platform/cgroup_memory.h"
#include "platform/text_file.h"

namespace korvanex::platform {

namespace {

// Nice value used for the high priority request: the counterpart of the
// Windows high priority class.
constexpr int kHighPriorityNice = -10;

// Blocks of at least this size are placed on 2 MiB boundaries and offered to
// the kernel for transparent huge pages: first touch of a large buffer costs
// several times less that way.
constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
constexpr std::size_t kHugePageThreshold = std::size_t{32} << 20;

// Upper bound on the processors sched_getaffinity is asked about.
constexpr std::size_t kMaxAffinityCpus = std::size_t{1} << 16;

// The processors of the affinity mask the process started with; 0 until
// recorded.
std::uint32_t startup_processor_count = 0;

// Runs from the executable's .preinit_array: after the C library has started,
// before any shared library's initialisers and, in a static executable,
// before every initialiser, so before the OpenMP runtime can pin the main
// thread (OMP_PROC_BIND, OMP_PLACES). Nothing is reserved here: the memory
// allocator need not be ready yet.
void record_startup_affinity(int, char**, char**) {
    static cpu_set_t set[kMaxAffinityCpus / (8 * sizeof(cpu_set_t))];
    const int count = sched_getaffinity(0, sizeof set, set) == 0 ? CPU_COUNT_S(sizeof set, set) : 0;
    startup_processor_count = count > 0 ? static_cast<std::uint32_t>(count) : 0u;
}

// Only an executable runs its .preinit_array; the program links this file
// statically, so the entry lands in the executable.
__attribute__((section(".preinit_array"), used)) void (*const record_startup_affinity_entry)(int, char**, char**) =
    record_startup_affinity;

// threads_can_start's threads wait until the caller closes the write end of
// a pipe (their read then sees the end of the file), so that all of them
// exist at the same time. A pipe, not a lock: the threads share nothing.
void* wait_for_release(void* read_end) {
    char byte = 0;
    while (read(*static_cast<const int*>(read_end), &byte, 1) < 0 && errno == EINTR) {
    }
    return nullptr;
}

// The threads of the process, as /proc/self/task lists them; -1 when it
// cannot be read.
long task_count() {
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return -1;
    long count = 0;
    while (const dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(tasks);
    return count;
}

// A joined thread still counts against the process limit (RLIMIT_NPROC) and
// the pids cgroup until the kernel has released it, a moment after the join
// returned; it leaves /proc/self/task only after both counts have dropped.
// Waits, at most kTaskReleaseWaitMs, until the process has no more threads
// than `count`.
constexpr int kTaskReleaseWaitMs = 1000;

void wait_for_task_count(long count) {
    if (count < 0) return;
    const timespec pause{0, 1000000};  // 1 ms
    for (int waited = 0; waited < kTaskReleaseWaitMs; ++waited) {
        const long now = task_count();
        if (now < 0 || now <= count) return;
        nanosleep(&pause, nullptr);
    }
}

}  // namespace

bool read_text_file(const std::string& path, std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return false;
    text.clear();
    char chunk[4096];
    std::size_t got = 0;
    while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
    const bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

namespace cgroup {

std::vector<LevelUse> read_memory_levels(const std::string& root) {
    std::vector<LevelUse> uses;
    std::string membership;
    std::string mountinfo;
    if (!read_text_file(root + "/proc/self/cgroup", membership) ||
        !read_text_file(root + "/proc/self/mountinfo", mountinfo)) {
        return uses;
    }
    const Levels levels = controller_levels(membership, mountinfo, "memory");
    const FileNames names = file_names(levels.version);
    std::string text;
    for (const std::string& level : levels.folders) {
        const std::string folder = root + level + "/";
        LevelUse use;
        if (read_text_file(folder + names.limit, text)) use.limit = parse_limit(text);
        if (read_text_file(folder + names.usage, text)) use.usage = parse_bytes(text);
        if (read_text_file(folder + names.stat, text)) use.inactive_file = stat_field(text, names.inactive_file);
        uses.push_back(use);
    }
    return uses;
}

}  // namespace cgroup

namespace {

// Lowers the machine's figures to the limits of the process's memory cgroup
// and of each of its ancestors: inside a container the machine's memory is
// not the process's to use.
PhysicalMemory apply_cgroup_limits(PhysicalMemory figures) {
    return cgroup::apply_levels(figures, cgroup::read_memory_levels(""));
}

}  // namespace

bool raise_process_priority() {
    // On Linux a nice value belongs to the calling thread; threads created
    // later inherit it from their creator. The driver asks before any worker
    // thread exists, so the whole OpenMP team runs at the raised priority.
    // A nice value at or below the target already is that priority or higher.
    errno = 0;
    const int current = getpriority(PRIO_PROCESS, 0);
    if (errno == 0 && current <= kHighPriorityNice) return true;
    return setpriority(PRIO_PROCESS, 0, kHighPriorityNice) == 0;
}

PhysicalMemory query_physical_memory() {
    std::string text;
    if (!read_text_file("/proc/meminfo", text)) return PhysicalMemory{};
    return apply_cgroup_limits(cgroup::meminfo_figures(text));
}

std::uint64_t installed_memory_bytes() {
    std::string text;
    if (!read_text_file("/proc/meminfo", text)) return 0;
    return cgroup::meminfo_figures(text).total_bytes;
}

std::uint64_t memory_headroom() { return cgroup::smallest_headroom(cgroup::read_memory_levels("")); }

void* aligned_reserve(std::size_t bytes, std::size_t alignment) {
    if (bytes == 0) bytes = 1;
    std::size_t align = alignment < sizeof(void*) ? sizeof(void*) : alignment;
    bool huge = false;
    if (bytes >= kHugePageThreshold && align < kHugePageBytes) {
        align = kHugePageBytes;
        huge = true;
    }
    void* block = nullptr;
    if (posix_memalign(&block, align, bytes) != 0) return nullptr;
    if (huge) {
        // Only advice: the block is usable whether or not the kernel follows it.
        const std::size_t whole_pages = bytes & ~(kHugePageBytes - 1);
        if (whole_pages != 0) madvise(block, whole_pages, MADV_HUGEPAGE);
    }
    return block;
}

void aligned_release(void* block) { std::free(block); }

bool set_default_thread_stack(std::size_t bytes) {
    pthread_attr_t attr;
    if (pthread_getattr_default_np(&attr) != 0) return false;
    const bool set = pthread_attr_setstacksize(&attr, bytes) == 0 && pthread_setattr_default_np(&attr) == 0;
    pthread_attr_destroy(&attr);
    return set;
}

bool threads_can_start(std::int32_t count, std::size_t stack_bytes) {
    if (count < 1) return true;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    if (stack_bytes > 0) pthread_attr_setstacksize(&attr, stack_bytes);
    pthread_t* threads = static_cast<pthread_t*>(std::malloc(sizeof(pthread_t) * static_cast<std::size_t>(count)));
    const long tasks_before = task_count();
    // Without a pipe (no descriptor left) the threads end at once and only
    // their start is checked.
    int release[2] = {-1, -1};
    if (pipe(release) != 0) release[0] = release[1] = -1;
    std::int32_t started = 0;
    if (threads != nullptr) {
        while (started < count && pthread_create(&threads[started], &attr, wait_for_release, &release[0]) == 0) {
            ++started;
        }
    }
    if (release[1] >= 0) close(release[1]);
    for (std::int32_t i = 0; i < started; ++i) pthread_join(threads[i], nullptr);
    if (release[0] >= 0) close(release[0]);
    std::free(threads);
    pthread_attr_destroy(&attr);
    wait_for_task_count(tasks_before);
    return started == count;
}

std::uint32_t affinity_processor_count() {
    if (startup_processor_count > 0) return startup_processor_count;
    for (std::size_t cpus = 1024; cpus <= kMaxAffinityCpus; cpus *= 2) {
        cpu_set_t* set = CPU_ALLOC(cpus);
        if (set == nullptr) return 1;
        const std::size_t size = CPU_ALLOC_SIZE(cpus);
        CPU_ZERO_S(size, set);
        if (sched_getaffinity(0, size, set) == 0) {
            const int count = CPU_COUNT_S(size, set);
            CPU_FREE(set);
            return count > 0 ? static_cast<std::uint32_t>(count) : 1u;
        }
        CPU_FREE(set);
    }
    return 1;
}

std::int32_t team_processor_count(std::int32_t runtime_count) { return runtime_count; }

bool place_team_thread(std::uint32_t thread_index, std::uint32_t team_size) {
    static_cast<void>(thread_index);
    static_cast<void>(team_size);
    return true;
}

std::int64_t monotonic_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000LL + now.tv_nsec;
}

System host_system() { return System::Linux; }

}  // namespace korvanex::platform
