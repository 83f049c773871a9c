#include "environment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvanex::report {
namespace {

// The settings of a quiet machine: every check can be made, none warns.
platform::HostSettings quiet_machine() {
    platform::HostSettings s;
    s.governors = {"performance\n", "performance\n"};
    s.loadavg = "0.42 0.30 0.20 1/300 4242\n";
    s.cpu_quotas = {"max 100000\n", "max 100000\n"};
    s.memory_limits = {"max\n"};
    s.meminfo = "MemTotal:       16318412 kB\nMemFree:         1000 kB\n";
    s.transparent_hugepages = "always [madvise] never\n";
    s.hypervisor = false;
    s.logical_processors = 8;
    return s;
}

std::string all_text(const std::vector<Warning>& warnings) {
    std::string text;
    for (const Warning& w : warnings) text += w.problem + " | " + w.remedy + "\n";
    return text;
}

TEST(EnvironmentChecks, QuietMachineAndUnreadableSettingsGiveNoWarning) {
    EXPECT_EQ(all_text(check_environment(quiet_machine())), "");
    EXPECT_EQ(all_text(check_environment(platform::HostSettings{})), "") << "a check that cannot be made is silent";
}

TEST(EnvironmentChecks, EachNoisySettingWarnsWithItsRemedy) {
    struct Case {
        const char* name;
        void (*change)(platform::HostSettings&);
        std::vector<std::string> expected;  // parts of the one warning, remedy included
    };
    const std::vector<Case> cases = {
        {"powersave governor", [](platform::HostSettings& s) { s.governors[1] = "powersave\n"; },
         {"governor is powersave", "cpupower frequency-set -g performance"}},
        {"hypervisor", [](platform::HostSettings& s) { s.hypervisor = true; }, {"hypervisor", "bare machine"}},
        {"load above 1", [](platform::HostSettings& s) { s.loadavg = "1.07 0.30 0.20 1/300 4242\n"; },
         {"load average is 1.07", "idle"}},
        {"OMP variable", [](platform::HostSettings& s) { s.omp_variables = {"OMP_PROC_BIND=close"}; },
         {"OMP_PROC_BIND=close is set", "unset OMP_PROC_BIND"}},
        {"v2 quota below the processors, at an outer level",
         [](platform::HostSettings& s) { s.cpu_quotas[1] = "350000 100000\n"; },
         {"CPU quota is 3.50 processors, below the 8", "cpu.max"}},
        {"v1 quota", [](platform::HostSettings& s) { s.cpu_quotas = {"200000\n 100000\n"}; },
         {"CPU quota is 2.00 processors"}},
        {"memory.max", [](platform::HostSettings& s) { s.memory_limits = {"536870912\n", "max\n"}; },
         {"memory cgroup limit of 512.0 MiB", "memory.max"}},
        {"v1 limit below the machine", [](platform::HostSettings& s) { s.memory_limits = {"1073741824\n"}; },
         {"limit of 1024.0 MiB"}},
        {"huge pages never", [](platform::HostSettings& s) { s.transparent_hugepages = "always madvise [never]\n"; },
         {"transparent huge pages are off", "echo madvise"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::HostSettings s = quiet_machine();
        c.change(s);
        const std::vector<Warning> warnings = check_environment(s);
        ASSERT_EQ(warnings.size(), 1u) << all_text(warnings);
        for (const std::string& part : c.expected) EXPECT_NE(all_text(warnings).find(part), std::string::npos) << part;
    }
}

TEST(EnvironmentChecks, ValuesThatAreNoCause) {
    struct Case {
        const char* name;
        void (*change)(platform::HostSettings&);
    };
    const std::vector<Case> cases = {
        {"load exactly 1", [](platform::HostSettings& s) { s.loadavg = "1.00 3.00 3.00 1/1 1\n"; }},
        {"quota of all processors", [](platform::HostSettings& s) { s.cpu_quotas = {"800000 100000\n"}; }},
        {"v1 quota -1 (none)", [](platform::HostSettings& s) { s.cpu_quotas = {"-1\n 100000\n"}; }},
        {"v1 unlimited memory", [](platform::HostSettings& s) { s.memory_limits = {"9223372036854771712\n"}; }},
        {"limit above the machine's memory", [](platform::HostSettings& s) { s.memory_limits = {"17179869184\n"}; }},
        {"huge pages always", [](platform::HostSettings& s) { s.transparent_hugepages = "[always] madvise never\n"; }},
        {"garbage", [](platform::HostSettings& s) {
             s.loadavg = "x";
             s.cpu_quotas = {"x y"};
             s.memory_limits = {"12ab"};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::HostSettings s = quiet_machine();
        c.change(s);
        EXPECT_EQ(all_text(check_environment(s)), "");
    }
}

}  // namespace
}  // namespace korvanex::report
