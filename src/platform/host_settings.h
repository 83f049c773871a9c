// What korvanex-report reads about the machine's set-up before it runs the
// benchmark: the raw text of the kernel's files and the variables, handed to
// the pure checks of src/report/analysis/environment.h. The benchmark itself
// never reads any of this. A figure that cannot be had on the platform is
// left empty, and its check stays silent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvanex::platform {

struct HostSettings {
    // The content of each processor's cpufreq scaling_governor file.
    std::vector<std::string> governors;
    // The content of /proc/loadavg.
    std::optional<std::string> loadavg;
    // "NAME=value" for each environment variable of the OpenMP runtime: its
    // name starts with OMP_, or with GOMP_ (libgomp's own).
    std::vector<std::string> omp_variables;
    // The CPU quota of the process's cgroup and of each ancestor, innermost
    // first, as cgroup v2 writes it ("max 100000", "200000 100000"); cgroup
    // v1's cpu.cfs_quota_us and cpu.cfs_period_us are joined the same way.
    std::vector<std::string> cpu_quotas;
    // The memory limit files (memory.max, or v1 memory.limit_in_bytes) of the
    // process's cgroup and of each ancestor, innermost first.
    std::vector<std::string> memory_limits;
    // The content of /proc/meminfo.
    std::optional<std::string> meminfo;
    // The content of /sys/kernel/mm/transparent_hugepage/enabled.
    std::optional<std::string> transparent_hugepages;
    // The CPUID hypervisor-present bit (leaf 1, ECX bit 31).
    std::optional<bool> hypervisor;
    // Logical processors the process may run on.
    std::uint32_t logical_processors = 1;
    // Their numbers, in order (empty where they cannot be had).
    std::vector<std::uint32_t> affinity;
    // The online processors as the kernel lists them: "0-7".
    std::optional<std::string> online_processors;
    // intel_pstate's no_turbo ("0": turbo on) and cpufreq's boost ("1": on).
    std::optional<std::string> intel_no_turbo;
    std::optional<std::string> cpufreq_boost;
    // /sys/devices/system/cpu/smt/active: "1" when SMT siblings are on.
    std::optional<std::string> smt_active;
    // Who and what the machine is, for the run record.
    std::string host_name;
    std::string os_name;         // "Linux", "Windows"
    std::string kernel_release;  // "6.1.0-18-amd64"
    std::string cpu_brand;       // CPUID's brand string, trimmed
};

HostSettings read_host_settings();

// The processor's brand string (CPUID leaves 0x80000002 to 0x80000004),
// without its padding; empty where the processor has none.
std::string cpu_brand_string();

// The hypervisor-present bit of CPUID leaf 1 (ECX bit 31): set in a virtual
// machine. Empty where CPUID has no leaf 1.
std::optional<bool> hypervisor_present();

}  // namespace korvanex::platform
