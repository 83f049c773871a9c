/*
 * Tests check_environment and memory_limit on hand-built platform::HostSettings instead of a real
 * machine's files. quiet_machine gives a baseline on which no check warns. Each noisy case changes
 * one setting of that baseline and expects exactly one Warning whose problem and remedy hold given
 * phrases. Other cases move a value to a threshold, or make it unparseable, and expect silence.
 * all_text flattens the warnings into one string, which serves both for substring checks and as
 * the failure message.
 */
#include "analysis/environment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvanex::report {
namespace {

// Most cases are judged as Linux, whose remedies name commands such as taskset, cpupower and tee.
constexpr platform::System kLinux = platform::System::Linux;

// The settings of a quiet machine: every check can be made, none warns.
platform::HostSettings quiet_machine() {
    platform::HostSettings s;
    // Two governor entries let a case change the second one alone and still expect a single
    // warning.
    s.governors = {"performance\n", "performance\n"};
    // A load of 0.42 on 8 processors stays under the threshold of 2.00, a quarter of the
    // processors.
    s.loadavg = "0.42 0.30 0.20 1/300 4242\n";
    // Two quota levels, neither limiting, so a case can put a quota on the outer level only.
    s.cpu_quotas = {"max 100000\n", "max 100000\n"};
    s.memory_limits = {"max\n"};
    s.meminfo = "MemTotal:       16318412 kB\nMemFree:         1000 kB\n";
    s.transparent_hugepages = "always [madvise] never\n";
    s.hypervisor = false;
    s.logical_processors = 8;
    // The affinity spans every online processor 0-7, so the narrower-affinity check stays silent.
    s.affinity = {0, 1, 2, 3, 4, 5, 6, 7};
    s.online_processors = "0-7\n";
    s.intel_no_turbo = "1\n";
    s.smt_active = "0\n";
    // This second assignment is the meminfo in effect: SwapTotal equals SwapFree, so no swap is in
    // use, and MemTotal 16318412 kB is the machine size the memory limits are compared with.
    s.meminfo = "MemTotal:       16318412 kB\nMemFree:         1000 kB\nSwapTotal:       2097148 kB\n"
                "SwapFree:        2097148 kB\n";
    return s;
}

// An empty vector gives "", which is how the tests assert that no warning was raised.
std::string all_text(const std::vector<Warning>& warnings) {
    std::string text;
    for (const Warning& w : warnings) text += w.problem + " | " + w.remedy + "\n";
    return text;
}

TEST(EnvironmentChecks, QuietMachineAndUnreadableSettingsGiveNoWarning) {
    EXPECT_EQ(all_text(check_environment(quiet_machine(), kLinux)), "");
    // A default HostSettings has nothing readable in it, so every check is skipped rather than
    // guessed.
    EXPECT_EQ(all_text(check_environment(platform::HostSettings{}, kLinux)), "")
        << "a check that cannot be made is silent";
}

TEST(EnvironmentChecks, EachNoisySettingWarnsWithItsRemedy) {
    struct Case {
        const char* name;
        // A plain function pointer, so each case's lambda must capture nothing.
        void (*change)(platform::HostSettings&);
        std::vector<std::string> expected;  // parts of the one warning, remedy included
    };
    const std::vector<Case> cases = {
        {"powersave governor", [](platform::HostSettings& s) { s.governors[1] = "powersave\n"; },
         {"governor is powersave", "cpupower frequency-set -g performance"}},
        {"hypervisor", [](platform::HostSettings& s) { s.hypervisor = true; }, {"hypervisor", "bare machine"}},
        {"load above a quarter of the processors",
         [](platform::HostSettings& s) { s.loadavg = "2.07 0.30 0.20 1/300 4242\n"; },
         {"load average is 2.07 on 8 logical processors, above 2.00", "idle"}},
        {"load above 1 on one processor",
         [](platform::HostSettings& s) {
             // On one processor a quarter is 0.25, so the floor of 1 is the threshold, and 1.07 is
             // above it.
             s.loadavg = "1.07 0.30 0.20 1/300 4242\n";
             s.logical_processors = 1;
             s.affinity = {0};
             s.online_processors = "0\n";
         },
         {"load average is 1.07 on 1 logical processors"}},
        {"OMP variable", [](platform::HostSettings& s) { s.omp_variables = {"OMP_PROC_BIND=close"}; },
         {"OMP_PROC_BIND=close is set", "unset OMP_PROC_BIND"}},
        {"v2 quota below the processors, at an outer level",
         [](platform::HostSettings& s) { s.cpu_quotas[1] = "350000 100000\n"; },
         {"CPU quota is 3.50 processors, below the 8", "cpu.max", "taskset -c 0-2 korvanex-report run"}},
        {"v1 quota", [](platform::HostSettings& s) { s.cpu_quotas = {"200000\n 100000\n"}; },
         {"CPU quota is 2.00 processors"}},
        {"memory.max", [](platform::HostSettings& s) { s.memory_limits = {"536870912\n", "max\n"}; },
         {"memory cgroup limit of 512.0 MiB", "memory.max"}},
        {"v1 limit below the machine", [](platform::HostSettings& s) { s.memory_limits = {"1073741824\n"}; },
         {"limit of 1024.0 MiB"}},
        {"huge pages never", [](platform::HostSettings& s) { s.transparent_hugepages = "always madvise [never]\n"; },
         {"transparent huge pages are off", "echo madvise"}},
        {"libgomp variable", [](platform::HostSettings& s) { s.omp_variables = {"GOMP_SPINCOUNT=0"}; },
         {"GOMP_SPINCOUNT=0 is set", "unset GOMP_SPINCOUNT"}},
        {"thread limit below the processors", [](platform::HostSettings& s) { s.omp_variables = {"OMP_THREAD_LIMIT=2"}; },
         {"OMP_THREAD_LIMIT=2 is set: the OpenMP runtime runs at most 2 threads, fewer than the 8 logical processors, "
          "and the peak line then counts more threads than ran",
          "unset OMP_THREAD_LIMIT"}},
        // A limit that caps no team, or that the runtime ignores, is one more
        // variable that is set.
        {"thread limit of all processors", [](platform::HostSettings& s) { s.omp_variables = {"OMP_THREAD_LIMIT=8"}; },
         {"OMP_THREAD_LIMIT=8 is set: the OpenMP runtime's variables change", "unset OMP_THREAD_LIMIT"}},
        {"thread limit that is no number", [](platform::HostSettings& s) { s.omp_variables = {"OMP_THREAD_LIMIT=x"}; },
         {"OMP_THREAD_LIMIT=x is set: the OpenMP runtime's variables change", "unset OMP_THREAD_LIMIT"}},
        {"intel turbo", [](platform::HostSettings& s) { s.intel_no_turbo = "0\n"; },
         {"turbo boost is on", "echo 1 | sudo tee /sys/devices/system/cpu/intel_pstate/no_turbo"}},
        {"cpufreq boost",
         [](platform::HostSettings& s) {
             // With the Intel file absent, the generic cpufreq boost file is the one that decides.
             s.intel_no_turbo.reset();
             s.cpufreq_boost = "1\n";
         },
         {"boost is on", "echo 0 | sudo tee /sys/devices/system/cpu/cpufreq/boost"}},
        {"SMT siblings", [](platform::HostSettings& s) { s.smt_active = "1\n"; }, {"SMT", "smt/control"}},
        {"narrower affinity",
         [](platform::HostSettings& s) {
             // Processors {0, 1, 4} are expected to be printed as the ranges 0-1,4.
             s.affinity = {0, 1, 4};
             s.logical_processors = 3;
         },
         {"affinity allows processors 0-1,4 only, of the online processors 0-7", "taskset -c 0-7"}},
        {"swap in use",
         [](platform::HostSettings& s) {
             // 2097152 - 1048576 = 1048576 kB in use, printed as 1024.0 MiB.
             s.meminfo = "MemTotal: 16318412 kB\nSwapTotal: 2097152 kB\nSwapFree: 1048576 kB\n";
         },
         {"1024.0 MiB of swap is in use", "swapoff"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh baseline, so no change carries over into the next case.
        platform::HostSettings s = quiet_machine();
        c.change(s);
        const std::vector<Warning> warnings = check_environment(s, kLinux);
        // Exactly one warning: a change that also trips another check fails here and prints every
        // warning.
        ASSERT_EQ(warnings.size(), 1u) << all_text(warnings);
        // Each expected part is a substring of the text, not the whole warning.
        for (const std::string& part : c.expected) EXPECT_NE(all_text(warnings).find(part), std::string::npos) << part;
    }
}

TEST(EnvironmentChecks, RemediesNameTheSystemsCommands) {
    platform::HostSettings s = quiet_machine();
    // A single quota level of 350000/100000 = 3.50 processors.
    s.cpu_quotas = {"350000 100000\n"};
    const std::string windows = all_text(check_environment(s, platform::System::Windows));
    // On Windows /affinity takes a hexadecimal mask, and 7 is binary 111: processors 0-2, the same
    // three that taskset -c 0-2 names on Linux.
    EXPECT_NE(windows.find("cmd /c start /b /wait /affinity 7 korvanex-report run"), std::string::npos) << windows;
    EXPECT_EQ(windows.find("taskset"), std::string::npos) << windows;
}

TEST(EnvironmentChecks, ValuesThatAreNoCause) {
    struct Case {
        const char* name;
        void (*change)(platform::HostSettings&);
    };
    const std::vector<Case> cases = {
        {"load of a quarter of the processors", [](platform::HostSettings& s) { s.loadavg = "2.00 3.00 3.00 1/1 1\n"; }},
        {"boost off", [](platform::HostSettings& s) {
             s.intel_no_turbo.reset();
             s.cpufreq_boost = "0\n";
         }},
        {"quota of all processors", [](platform::HostSettings& s) { s.cpu_quotas = {"800000 100000\n"}; }},
        {"v1 quota -1 (none)", [](platform::HostSettings& s) { s.cpu_quotas = {"-1\n 100000\n"}; }},
        {"v1 unlimited memory", [](platform::HostSettings& s) { s.memory_limits = {"9223372036854771712\n"}; }},
        {"limit above the machine's memory", [](platform::HostSettings& s) { s.memory_limits = {"17179869184\n"}; }},
        // MemTotal 16318412 kB is 16710053888 bytes: a limit of that is none.
        {"limit equal to the machine's memory", [](platform::HostSettings& s) { s.memory_limits = {"16710053888\n"}; }},
        // Below 4 processors a quarter of them is under 1: the floor of 1 holds.
        {"load of exactly 1 on 2 processors",
         [](platform::HostSettings& s) {
             s.loadavg = "1.00 0.30 0.20 1/300 4242\n";
             s.logical_processors = 2;
             s.affinity = {0, 1};
             s.online_processors = "0-1\n";
         }},
        {"huge pages always", [](platform::HostSettings& s) { s.transparent_hugepages = "[always] madvise never\n"; }},
        {"garbage", [](platform::HostSettings& s) {
             s.loadavg = "x";
             s.cpu_quotas = {"x y"};
             // Unparseable load, quota and limit text is treated like a check that cannot be made.
             s.memory_limits = {"12ab"};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::HostSettings s = quiet_machine();
        c.change(s);
        EXPECT_EQ(all_text(check_environment(s, kLinux)), "");
    }
    platform::HostSettings equal = quiet_machine();
    equal.memory_limits = {"16710053888\n"};
    // 16318412 kB x 1024 = 16710053888 bytes; a limit equal to the machine's memory counts as none
    // and gives 0.
    EXPECT_EQ(memory_limit(equal), 0u) << "no limit is recorded";
    equal.memory_limits = {"16710053887\n"};
    // One byte below the machine's memory is a real limit and is returned as it stands.
    EXPECT_EQ(memory_limit(equal), 16710053887u);
    platform::HostSettings two = quiet_machine();
    two.loadavg = "1.01 0.30 0.20 1/300 4242\n";
    two.logical_processors = 2;
    two.affinity = {0, 1};
    two.online_processors = "0-1\n";
    // With 2 processors the floor of 1 applies, so 1.01 warns where 1.00 did not.
    EXPECT_NE(all_text(check_environment(two, kLinux)).find("load average is 1.01 on 2 logical processors, above 1.00"),
              std::string::npos);
}

}  // namespace
}  // namespace korvanex::report
