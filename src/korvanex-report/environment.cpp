/*
 * Inspects a snapshot of host settings and turns each condition that can skew a throughput
 * measurement into a warning, with the problem and a suggested remedy. check_environment runs the
 * checks in a fixed order: governors, hypervisor, load, OpenMP, CPU quota, memory limit, huge
 * pages. Each check appends zero or more warnings, and print_warnings writes them in that order.
 * The checks only read the settings, and text that fails to parse is skipped rather than reported.
 */
#include "environment.h"

#include <cstdint>
#include <cstdlib>
#include <set>
#include <sstream>

#include "platform/cgroup_memory.h"
#include "report.h"

namespace korvanex::report {

namespace {

constexpr double kMaxLoadAverage = 1.0;
constexpr const char* kPerformanceGovernor = "performance";
// The THP setting marks its active value with brackets: "always [madvise] never".
constexpr const char* kHugePagesNever = "[never]";
// Limits at or above this size stand for "no limit" where the machine's own
// total is unknown (cgroup v1 writes about 2^63 for none).
constexpr std::uint64_t kNoLimitBytes = std::uint64_t{1} << 62;
constexpr double kBytesPerMiB = 1048576.0;
constexpr std::uint64_t kMeminfoUnitBytes = 1024;  // /proc/meminfo counts in KiB

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return "";
    const std::size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// A whole unsigned decimal number; false for anything else.
bool whole_number(const std::string& text, std::uint64_t& value) {
    const std::string t = trimmed(text);
    // Digits only and at most 19 of them, so strtoull cannot overflow, since 19 digits stay below
    // 2^64. Signs, "max" and "-1" all fail.
    if (t.empty() || t.find_first_not_of("0123456789") != std::string::npos || t.size() > 19) return false;
    value = std::strtoull(t.c_str(), nullptr, 10);
    return true;
}

void check_governors(const platform::HostSettings& s, std::vector<Warning>& out) {
    std::set<std::string> others;
    // A set folds repeats, so each distinct name other than performance is listed once, in sorted
    // order, e.g. "powersave, schedutil".
    for (const std::string& g : s.governors) {
        const std::string name = trimmed(g);
        if (!name.empty() && name != kPerformanceGovernor) others.insert(name);
    }
    if (others.empty()) return;
    std::string names;
    for (const std::string& n : others) names += (names.empty() ? "" : ", ") + n;
    out.push_back({"the CPU frequency governor is " + names + ", not performance: the clock changes during the run",
                   "set the performance governor: sudo cpupower frequency-set -g performance"});
}

void check_hypervisor(const platform::HostSettings& s, std::vector<Warning>& out) {
    // An absent or false hypervisor flag gives no warning.
    if (!s.hypervisor || !*s.hypervisor) return;
    out.push_back({"running under a hypervisor: other guests share the processors and the memory bandwidth",
                   "run on the bare machine, or on dedicated (pinned) virtual processors"});
}

void check_load(const platform::HostSettings& s, std::vector<Warning>& out) {
    if (!s.loadavg) return;
    std::istringstream in(*s.loadavg);
    double load = 0.0;
    // Only the first number of the text is read. An unparseable value, or one of exactly 1.0 or
    // less, gives no warning.
    if (!(in >> load) || load <= kMaxLoadAverage) return;
    out.push_back({"the load average is " + format_number("%.2f", load) +
                       ", above 1: other work competes for the processors",
                   "wait until the machine is idle, or stop the busy processes"});
}

void check_omp(const platform::HostSettings& s, std::vector<Warning>& out) {
    for (const std::string& variable : s.omp_variables) {
        // The name is the text before '=', or the whole entry when there is none; each entry gives
        // its own warning.
        const std::string name = variable.substr(0, variable.find('='));
        out.push_back({variable + " is set: OpenMP variables change how the benchmark's threads run",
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
        // Each level's text is "quota period". For example, "150000 100000" gives 1.5 processors.
        // Entries that fail to parse, or have a zero period, are passed over.
        if (!(in >> quota >> period)) continue;
        std::uint64_t q = 0;
        std::uint64_t p = 0;
        if (!whole_number(quota, q) || !whole_number(period, p) || p == 0) continue;  // "max" or -1: none
        const double processors = static_cast<double>(q) / static_cast<double>(p);
        // The tightest level wins, so "200000 100000" at one level and "50000 100000" at another
        // give 0.5.
        if (smallest == 0.0 || processors < smallest) smallest = processors;
    }
    return smallest;
}

void check_cpu_quota(const platform::HostSettings& s, std::vector<Warning>& out) {
    const double quota = cpu_quota(s.cpu_quotas);
    // No quota, or a quota of at least as many processors as the logical count, gives no warning.
    // For example, 1.5 with 8 logical processors warns.
    if (quota == 0.0 || quota >= static_cast<double>(s.logical_processors)) return;
    out.push_back({"the cgroup CPU quota is " + format_number("%.2f", quota) + " processors, below the " +
                       std::to_string(s.logical_processors) +
                       " logical processors the benchmark runs threads on: they are throttled",
                   "raise the quota (cpu.max, or docker run --cpus), or run on fewer processors: "
                   "taskset -c 0-N korvanex-report run"});
}

void check_memory_limit(const platform::HostSettings& s, std::vector<Warning>& out) {
    // MemTotal is in KiB, so 16384000 becomes 16777216000 bytes. Without meminfo, the total is 0
    // and kNoLimitBytes becomes the threshold instead.
    const std::uint64_t total = s.meminfo ? platform::cgroup::stat_field(*s.meminfo, "MemTotal:") * kMeminfoUnitBytes : 0;
    const std::uint64_t no_limit = total != 0 ? total : kNoLimitBytes;
    std::uint64_t smallest = 0;
    for (const std::string& text : s.memory_limits) {
        std::uint64_t limit = 0;
        // Limits at or above the threshold count as no limit, and the smallest real one is kept. A
        // parsed 0 leaves smallest at 0 and so gives no warning.
        if (whole_number(text, limit) && limit < no_limit && (smallest == 0 || limit < smallest)) smallest = limit;
    }
    if (smallest == 0) return;
    out.push_back({"a memory cgroup limit of " + format_number("%.1f", static_cast<double>(smallest) / kBytesPerMiB) +
                       " MiB applies: the benchmark sizes its buffer within it, and the page cache competes for it",
                   "run outside the limited cgroup, or raise its limit (memory.max, or docker run --memory)"});
}

void check_huge_pages(const platform::HostSettings& s, std::vector<Warning>& out) {
    // Warns only when the active, bracketed value is never. No setting at all, or any other active
    // value, passes.
    if (!s.transparent_hugepages || s.transparent_hugepages->find(kHugePagesNever) == std::string::npos) return;
    out.push_back({"transparent huge pages are off (never): the test buffer is mapped in 4 KiB pages",
                   "echo madvise | sudo tee /sys/kernel/mm/transparent_hugepage/enabled"});
}

}  // namespace

std::vector<Warning> check_environment(const platform::HostSettings& settings) {
    std::vector<Warning> warnings;
    check_governors(settings, warnings);
    check_hypervisor(settings, warnings);
    check_load(settings, warnings);
    check_omp(settings, warnings);
    check_cpu_quota(settings, warnings);
    check_memory_limit(settings, warnings);
    check_huge_pages(settings, warnings);
    return warnings;
}

void print_warnings(std::FILE* out, const std::vector<Warning>& warnings) {
    for (const Warning& w : warnings) {
        std::fprintf(out, "korvanex-report: warning: %s\n    remedy: %s\n", w.problem.c_str(), w.remedy.c_str());
    }
}

}  // namespace korvanex::report
