// Linux implementation of host_settings.h: thin reads of the kernel's files.
#include "platform/host_settings.h"

#include <dirent.h>
#include <sched.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstring>

#include "platform/cgroup_memory.h"
#include "platform/platform.h"
#include "platform/text_file.h"

// POSIX provides this null-terminated array of "NAME=value" strings; read_host_settings walks it
// to find the OpenMP variables.
extern char** environ;

namespace korvanex::platform {

namespace {

constexpr const char* kCpuFolder = "/sys/devices/system/cpu";

// Turns read_text_file's flag-and-out-parameter into an optional: nullopt when the file cannot be
// read, so the matching HostSettings field is left empty.
std::optional<std::string> file_text(const std::string& path) {
    std::string text;
    if (!read_text_file(path, text)) return std::nullopt;
    return text;
}

std::vector<std::string> governors() {
    std::vector<std::string> found;
    DIR* dir = opendir(kCpuFolder);
    if (dir == nullptr) return found;
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        // Keeps only "cpu" followed by a digit (cpu0, cpu12), which skips cpufreq and cpuidle in
        // the same folder; the governors come in readdir's order, which is not sorted.
        if (std::strncmp(name, "cpu", 3) != 0 || name[3] < '0' || name[3] > '9') continue;
        const auto text = file_text(std::string(kCpuFolder) + "/" + name + "/cpufreq/scaling_governor");
        if (text) found.push_back(*text);
    }
    closedir(dir);
    return found;
}

// The processors of the process's affinity mask, by number.
std::vector<std::uint32_t> affinity_processors() {
    std::vector<std::uint32_t> found;
    // The mask is allocated for 8192 processors, beyond glibc's fixed cpu_set_t of 1024; if
    // sched_getaffinity fails, the list stays empty.
    constexpr std::size_t kCpus = 8192;
    cpu_set_t* set = CPU_ALLOC(kCpus);
    if (set == nullptr) return found;
    const std::size_t size = CPU_ALLOC_SIZE(kCpus);
    CPU_ZERO_S(size, set);
    if (sched_getaffinity(0, size, set) == 0) {
        for (std::size_t cpu = 0; cpu < kCpus; ++cpu) {
            if (CPU_ISSET_S(cpu, size, set)) found.push_back(static_cast<std::uint32_t>(cpu));
        }
    }
    CPU_FREE(set);
    return found;
}

void read_cgroups(HostSettings& s) {
    const auto membership = file_text("/proc/self/cgroup");
    const auto mountinfo = file_text("/proc/self/mountinfo");
    // Both files are needed to map the process to its cgroup folders; without either, the quota
    // and limit lists stay empty.
    if (!membership || !mountinfo) return;

    // CPU quota: v2's cpu.max ("max 100000", "200000 100000"); v1's quota and
    // period joined the same way.
    const cgroup::Levels cpu = cgroup::controller_levels(*membership, *mountinfo, "cpu");
    for (const std::string& dir : cpu.folders) {
        // cpu.max already holds quota and period on one line, so it is taken whole, and the
        // continue skips the v1 reads below.
        if (cpu.version == cgroup::Version::V2) {
            if (auto t = file_text(dir + "/cpu.max")) s.cpu_quotas.push_back(*t);
            continue;
        }
        const auto quota = file_text(dir + "/cpu.cfs_quota_us");
        const auto period = file_text(dir + "/cpu.cfs_period_us");
        // A level where either v1 file cannot be read adds nothing, so cpu_quotas can hold fewer
        // entries than there are folders.
        if (quota && period) s.cpu_quotas.push_back(*quota + " " + *period);
    }

    const cgroup::Levels memory = cgroup::controller_levels(*membership, *mountinfo, "memory");
    for (const std::string& dir : memory.folders) {
        // file_names picks the limit file's name for the hierarchy's version.
        if (auto t = file_text(dir + "/" + cgroup::file_names(memory.version).limit)) s.memory_limits.push_back(*t);
    }
}

}  // namespace

HostSettings read_host_settings() {
    HostSettings s;
    s.governors = governors();
    s.loadavg = file_text("/proc/loadavg");
    // The null check on environ covers an environment without any array. Matching is by prefix
    // only: "OMP_NUM_THREADS=8" and "GOMP_SPINCOUNT=1" are kept, "KMP_AFFINITY=x" is not.
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        if (std::strncmp(*e, "OMP_", 4) == 0 || std::strncmp(*e, "GOMP_", 5) == 0) s.omp_variables.emplace_back(*e);
    }
    read_cgroups(s);
    s.meminfo = file_text("/proc/meminfo");
    s.transparent_hugepages = file_text("/sys/kernel/mm/transparent_hugepage/enabled");
    s.hypervisor = hypervisor_present();
    // This count is taken from the mask as recorded at process start, while affinity below is the
    // mask now, so the two can disagree once a runtime has pinned the main thread.
    s.logical_processors = affinity_processor_count();
    s.affinity = affinity_processors();
    s.online_processors = file_text(std::string(kCpuFolder) + "/online");
    s.intel_no_turbo = file_text(std::string(kCpuFolder) + "/intel_pstate/no_turbo");
    s.cpufreq_boost = file_text(std::string(kCpuFolder) + "/cpufreq/boost");
    s.smt_active = file_text(std::string(kCpuFolder) + "/smt/active");
    utsname names{};
    // When uname fails, host_name, os_name and kernel_release stay empty.
    if (uname(&names) == 0) {
        s.host_name = names.nodename;
        s.os_name = names.sysname;
        s.kernel_release = names.release;
    }
    s.cpu_brand = cpu_brand_string();
    return s;
}

}  // namespace korvanex::platform
