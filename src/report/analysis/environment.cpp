/*
 * Checks the host settings read by the platform layer for conditions that make the benchmark's
 * figures noisy. Each check appends a Warning made of a problem text and a remedy.
 * check_environment runs the checks in a fixed order, which is the order the warnings appear in. A
 * check returns without a warning when its setting is absent or does not parse. memory_limit is
 * public as well and is shared with the cgroup memory check.
 */
#include "analysis/environment.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <sstream>

#include "analysis/advice.h"
#include "platform/cgroup_memory.h"
#include "io/input.h"
#include "model/text.h"
#include "model/report.h"
#include "model/format.h"
#include "model/version.h"

namespace korvanex::report {

namespace {

// A load average above this share of the processors means other work
// competes for them.
constexpr double kMaxLoadPerProcessor = 0.25;
// The floor of the load limit, so that a small machine is not flagged for a load under 1: on 2
// processors the limit is max(1.0, 0.25 x 2) = 1.0.
constexpr double kMinLoadAverage = 1.0;
constexpr const char* kPerformanceGovernor = "performance";
// The OpenMP variable that caps every thread team.
constexpr const char* kThreadLimitVariable = "OMP_THREAD_LIMIT";
// The THP setting marks its active value with brackets: "always [madvise] never".
constexpr const char* kHugePagesNever = "[never]";
// Limits at or above this size stand for "no limit" where the machine's own
// total is unknown (cgroup v1 writes about 2^63 for none).
constexpr std::uint64_t kNoLimitBytes = std::uint64_t{1} << 62;
using platform::cgroup::kMeminfoUnitBytes;

// A whole unsigned decimal number; false for anything else.
bool whole_number(const std::string& text, std::uint64_t& value) {
    const std::string t = trimmed(text);
    // Only digits after trimming, and at most 19 of them, so that the value fits in 64 bits (any
    // 19-digit number is below 2^64); a sign, a decimal point, "max" or "-1" returns false and
    // leaves value untouched.
    if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos || t.size() > 19) return false;
    value = std::strtoull(t.c_str(), nullptr, 10);
    return true;
}

void check_governors(const platform::HostSettings& s, std::vector<Warning>& out) {
    // A set drops the same governor repeated across processors and sorts the names, so "powersave,
    // schedutil" appear once each, in a fixed order.
    std::set<std::string> others;
    for (const std::string& g : s.governors) {
        const std::string name = trimmed(g);
        // Empty entries are skipped; if every entry is performance, or there are none, no warning
        // is made.
        if (!name.empty() && name != kPerformanceGovernor) others.insert(name);
    }
    if (others.empty()) return;
    std::string names;
    for (const std::string& n : others) names += (names.empty() ? "" : ", ") + n;
    out.push_back({"the CPU frequency governor is " + names + ", not performance: the clock changes during the run",
                   "set the performance governor: sudo cpupower frequency-set -g performance"});
}

void check_hypervisor(const platform::HostSettings& s, std::vector<Warning>& out) {
    // Stays silent when the hypervisor flag was not read, as well as when it is false.
    if (!s.hypervisor || !*s.hypervisor) return;
    out.push_back({"running under a hypervisor: other guests share the processors and the memory bandwidth",
                   "run on the bare machine, or on dedicated (pinned) virtual processors"});
}

void check_load(const platform::HostSettings& s, std::vector<Warning>& out) {
    if (!s.loadavg) return;
    std::istringstream in(*s.loadavg);
    double load = 0.0;
    const double processors = static_cast<double>(s.logical_processors);
    // The limit grows with the processor count: 16 processors give max(1.0, 4.0) = 4.0, so a load
    // of 4.00 passes and 4.01 warns.
    const double limit = std::max(kMinLoadAverage, kMaxLoadPerProcessor * processors);
    // Only the first number of the loadavg text is read; if it does not parse, the extraction
    // fails and no warning is made.
    if (!(in >> load) || load <= limit) return;
    out.push_back({"the load average is " + format_number("%.2f", load) + " on " +
                       std::to_string(s.logical_processors) + " logical processors, above " +
                       format_number("%.2f", limit) + ": other work competes for the processors",
                   "wait until the machine is idle, or stop the busy processes (see top)"});
}

void check_omp(const platform::HostSettings& s, std::vector<Warning>& out) {
    for (const std::string& variable : s.omp_variables) {
        // Each entry is read as NAME=value; the name is the text before the first '=' and the
        // value the text after it.
        const std::string name = variable.substr(0, variable.find('='));
        std::uint64_t limit = 0;
        // OMP_THREAD_LIMIT gets the specific warning only for a whole number from 1 up to one
        // below the processor count, e.g. 4 on 8 processors; 0, a limit at or above the count, or
        // a non-number falls through to the generic warning.
        if (name == kThreadLimitVariable && whole_number(variable.substr(name.size() + 1), limit) &&
            limit >= 1 && limit < s.logical_processors) {
            // The benchmark asks for one thread per processor, and its peak
            // line names that count, but the runtime starts no more than
            // the limit.
            out.push_back({variable + " is set: the OpenMP runtime runs at most " + std::to_string(limit) +
                               " threads, fewer than the " + std::to_string(s.logical_processors) +
                               " logical processors, and the peak line then counts more threads than ran",
                           "unset " + name});
            // Skips the generic warning, so each variable yields exactly one warning.
            continue;
        }
        out.push_back({variable + " is set: the OpenMP runtime's variables change how the benchmark's threads run",
                       "unset " + name});
    }
}

// The smallest quota of the cgroup levels, in processors; 0 when none is set.
double cpu_quota(const std::vector<std::string>& quotas) {
    double smallest = 0.0;
    for (const std::string& text : quotas) {
        std::istringstream in(text);
        std::string quota;
        std::string period;
        // Each entry holds a quota and a period, as in cgroup v2's cpu.max: "150000 100000" gives
        // 1.5 processors.
        if (!(in >> quota >> period)) continue;
        std::uint64_t q = 0;
        std::uint64_t p = 0;
        if (!whole_number(quota, q) || !whole_number(period, p) || p == 0) continue;  // "max" or -1: none
        const double processors = static_cast<double>(q) / static_cast<double>(p);
        // Keeps the smallest quota over the levels; 0.0 doubles as "none seen yet", so the first
        // valid quota always replaces it.
        if (smallest == 0.0 || processors < smallest) smallest = processors;
    }
    return smallest;
}

// The first processors of the affinity, as many as `count` (at least one).
std::vector<std::uint32_t> first_processors(const platform::HostSettings& s, double count) {
    std::vector<std::uint32_t> all = s.affinity;
    if (all.empty()) {
        // Without an affinity list, every processor from 0 to logical_processors - 1 counts as
        // allowed.
        for (std::uint32_t p = 0; p < s.logical_processors; ++p) all.push_back(p);
    }
    // The quota is truncated toward zero and floored at 1: a quota of 2.7 keeps two processors,
    // and a quota of 0.5 still keeps one.
    const std::size_t keep = std::max<std::size_t>(1, static_cast<std::size_t>(count));
    if (all.size() > keep) all.resize(keep);
    return all;
}

void check_cpu_quota(const platform::HostSettings& s, platform::System system, std::vector<Warning>& out) {
    const double quota = cpu_quota(s.cpu_quotas);
    // No warning when no level sets a quota, or when the quota covers every logical processor,
    // e.g. 8.0 on 8 processors.
    if (quota == 0.0 || quota >= static_cast<double>(s.logical_processors)) return;
    out.push_back({"the cgroup CPU quota is " + format_number("%.2f", quota) + " processors, below the " +
                       std::to_string(s.logical_processors) +
                       " logical processors the benchmark runs threads on: they are throttled",
                   "raise the quota (cpu.max, or docker run --cpus), or run on as many processors as it allows: " +
                       pinned_run_command(system, first_processors(s, quota))});
}

void check_memory_limit(const platform::HostSettings& s, std::vector<Warning>& out) {
    const std::uint64_t smallest = memory_limit(s);
    // memory_limit has already dropped limits at or above the machine's memory, so any value here
    // is a real constraint.
    if (smallest == 0) return;
    out.push_back({"a memory cgroup limit of " + format_number("%.1f", static_cast<double>(smallest) / kBytesPerMiB) +
                       " MiB applies: the benchmark sizes its buffer within it, and the page cache competes for it",
                   "run outside the limited cgroup, or raise its limit (memory.max, or docker run --memory)"});
}

void check_huge_pages(const platform::HostSettings& s, std::vector<Warning>& out) {
    // Only a bracketed "[never]" warns: "always [madvise] never" contains "never", but without
    // brackets, so it passes.
    if (!s.transparent_hugepages || s.transparent_hugepages->find(kHugePagesNever) == std::string::npos) return;
    out.push_back({"transparent huge pages are off (never): the test buffer is mapped in 4 KiB pages",
                   "echo madvise | sudo tee /sys/kernel/mm/transparent_hugepage/enabled"});
}

void check_turbo(const platform::HostSettings& s, std::vector<Warning>& out) {
    // Under intel_pstate, no_turbo "0" means turbo is on. The cpufreq boost file is consulted only
    // when the intel_pstate file was not read, so at most one turbo warning is made.
    if (s.intel_no_turbo && trimmed(*s.intel_no_turbo) == "0") {
        out.push_back({"turbo boost is on (intel_pstate): the clock follows the temperature and the number of busy "
                       "cores, so runs differ",
                       "echo 1 | sudo tee /sys/devices/system/cpu/intel_pstate/no_turbo"});
    } else if (!s.intel_no_turbo && s.cpufreq_boost && trimmed(*s.cpufreq_boost) == "1") {
        out.push_back({"frequency boost is on (cpufreq): the clock follows the temperature and the number of busy "
                       "cores, so runs differ",
                       "echo 0 | sudo tee /sys/devices/system/cpu/cpufreq/boost"});
    }
}

void check_smt(const platform::HostSettings& s, std::vector<Warning>& out) {
    // Only an exact "1" after trimming warns; an unread value or any other text is silent.
    if (!s.smt_active || trimmed(*s.smt_active) != "1") return;
    out.push_back({"SMT (hyper-threading) is on: sibling threads share one core, so the all-threads figure and the "
                   "scaling depend on how the threads are placed",
                   "echo off | sudo tee /sys/devices/system/cpu/smt/control, or keep it and compare only runs made "
                   "with it on"});
}

void check_affinity(const platform::HostSettings& s, std::vector<Warning>& out) {
    // Silent when either list is unknown.
    if (!s.online_processors || s.affinity.empty()) return;
    const std::string online = trimmed(*s.online_processors);
    const std::string allowed = processor_list(s.affinity);
    // The comparison is by text: the affinity written out by processor_list must equal the
    // kernel's online list exactly, e.g. online "0-7" against allowed "0-3" warns.
    if (online.empty() || allowed == online) return;
    out.push_back({"the affinity allows processors " + allowed + " only, of the online processors " + online +
                       " (taskset, or a cgroup cpuset): the benchmark measures those alone",
                   "run with every processor: taskset -c " + online +
                       " korvanex-report run, or widen the cgroup's cpuset.cpus to " + online});
}

void check_swap(const platform::HostSettings& s, std::vector<Warning>& out) {
    if (!s.meminfo) return;
    const std::uint64_t total = platform::cgroup::stat_field(*s.meminfo, "SwapTotal:");
    const std::uint64_t free = platform::cgroup::stat_field(*s.meminfo, "SwapFree:");
    // Covers a machine without swap, where both fields read equal, as well as swap that is wholly
    // free.
    if (total <= free) return;
    // The meminfo fields count in kMeminfoUnitBytes units, so the difference is scaled to bytes
    // before it is divided into MiB.
    const double used_mib = static_cast<double>((total - free) * kMeminfoUnitBytes) / kBytesPerMiB;
    out.push_back({format_number("%.1f", used_mib) +
                       " MiB of swap is in use: memory is short, and pages of the buffer may be swapped out",
                   "close programs that use much memory, then: sudo swapoff -a && sudo swapon -a"});
}

}  // namespace

std::uint64_t memory_limit(const platform::HostSettings& s) {
    // The machine's total memory is the bound; when meminfo was not read, 2^62 stands in for "no
    // limit".
    const std::uint64_t total = s.meminfo ? platform::cgroup::meminfo_figures(*s.meminfo).total_bytes : 0;
    const std::uint64_t no_limit = total != 0 ? total : kNoLimitBytes;
    std::uint64_t smallest = 0;
    for (const std::string& text : s.memory_limits) {
        std::uint64_t limit = 0;
        // Skips "max", limits at or above the machine's memory, and, because smallest doubles as
        // "none", a limit of 0. With 16 GiB total and levels of 8 GiB and 2^63, the result is 8
        // GiB.
        if (whole_number(text, limit) && limit < no_limit && (smallest == 0 || limit < smallest)) smallest = limit;
    }
    return smallest;
}

std::vector<Warning> check_environment(const platform::HostSettings& settings, platform::System system) {
    // Each check only appends, so the order of these calls is the order of the warnings and
    // nothing else.
    std::vector<Warning> warnings;
    check_governors(settings, warnings);
    check_hypervisor(settings, warnings);
    check_load(settings, warnings);
    check_omp(settings, warnings);
    check_cpu_quota(settings, system, warnings);
    check_memory_limit(settings, warnings);
    check_huge_pages(settings, warnings);
    check_turbo(settings, warnings);
    check_smt(settings, warnings);
    check_affinity(settings, warnings);
    check_swap(settings, warnings);
    return warnings;
}

}  // namespace korvanex::report
