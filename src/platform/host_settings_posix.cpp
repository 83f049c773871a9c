// Linux implementation of host_settings.h: thin reads of the kernel's files.
#include "platform/host_settings.h"

#include <cpuid.h>
#include <dirent.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "platform/platform.h"

extern char** environ;

namespace korvanex::platform {

namespace {

constexpr const char* kCpuFolder = "/sys/devices/system/cpu";
constexpr const char* kCgroupRoot = "/sys/fs/cgroup";
constexpr unsigned kHypervisorBit = 1u << 31;  // CPUID leaf 1, ECX

std::optional<std::string> file_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return text;
}

std::vector<std::string> governors() {
    std::vector<std::string> found;
    DIR* dir = opendir(kCpuFolder);
    if (dir == nullptr) return found;
    while (const dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strncmp(name, "cpu", 3) != 0 || name[3] < '0' || name[3] > '9') continue;
        const auto text = file_text(std::string(kCpuFolder) + "/" + name + "/cpufreq/scaling_governor");
        if (text) found.push_back(*text);
    }
    closedir(dir);
    return found;
}

// The folder of the process's cgroup and those of its ancestors, innermost
// first, for the hierarchy mounted at `mount` in which the process is at
// `path`. Inside a container the path may lie outside the mount; then the
// mount's own folder is the only level.
std::vector<std::string> levels(const std::string& mount, std::string path) {
    std::vector<std::string> dirs;
    while (!path.empty() && path != "/") {
        DIR* dir = opendir((mount + path).c_str());
        if (dir != nullptr) {
            closedir(dir);
            dirs.push_back(mount + path);
        }
        path.erase(path.find_last_of('/'));
    }
    dirs.push_back(mount);
    return dirs;
}

void read_cgroups(HostSettings& s) {
    const auto membership = file_text("/proc/self/cgroup");
    if (!membership) return;
    std::istringstream lines(*membership);
    std::string line;
    while (std::getline(lines, line)) {
        // "hierarchy:controllers:path"; v2 has hierarchy 0 and no controllers.
        const std::size_t first = line.find(':');
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (controllers.empty()) {
            for (const std::string& dir : levels(kCgroupRoot, path)) {
                if (auto t = file_text(dir + "/cpu.max")) s.cpu_quotas.push_back(*t);
                if (auto t = file_text(dir + "/memory.max")) s.memory_limits.push_back(*t);
            }
            continue;
        }
        const std::string list = "," + controllers + ",";
        const std::string mount = std::string(kCgroupRoot) + "/" + controllers;
        if (list.find(",cpu,") != std::string::npos) {
            for (const std::string& dir : levels(mount, path)) {
                const auto quota = file_text(dir + "/cpu.cfs_quota_us");
                const auto period = file_text(dir + "/cpu.cfs_period_us");
                if (quota && period) s.cpu_quotas.push_back(*quota + " " + *period);
            }
        }
        if (list.find(",memory,") != std::string::npos) {
            for (const std::string& dir : levels(mount, path)) {
                if (auto t = file_text(dir + "/memory.limit_in_bytes")) s.memory_limits.push_back(*t);
            }
        }
    }
}

}  // namespace

HostSettings read_host_settings() {
    HostSettings s;
    s.governors = governors();
    s.loadavg = file_text("/proc/loadavg");
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
        if (std::strncmp(*e, "OMP_", 4) == 0) s.omp_variables.emplace_back(*e);
    }
    read_cgroups(s);
    s.meminfo = file_text("/proc/meminfo");
    s.transparent_hugepages = file_text("/sys/kernel/mm/transparent_hugepage/enabled");
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0) s.hypervisor = (ecx & kHypervisorBit) != 0;
    s.logical_processors = affinity_processor_count();
    return s;
}

}  // namespace korvanex::platform
