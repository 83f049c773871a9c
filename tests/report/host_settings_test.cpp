// The thin reader of the machine's settings, on this Linux machine.
#include "platform/host_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>

namespace korvanex::platform {
namespace {

// Sets two variables with the OpenMP prefixes and one whose name only contains such a prefix,
// reads the host's settings once, and unsets all three before any assertion, so an early return on
// a failed ASSERT still leaves the environment as it was. The reading must give the load average,
// a meminfo text holding MemTotal:, a hypervisor answer, at least one logical processor with one
// affinity entry each, and an OS name. Its variable list must hold only OMP_ and GOMP_ entries
// written as NAME=value.
TEST(HostSettings, ReadsTheKernelFilesAndOnlyTheOmpVariables) {
    setenv("OMP_KORVANEX_TEST", "1", 1);
    setenv("GOMP_KORVANEX_TEST", "2", 1);
    setenv("NOT_OMP_KORVANEX_TEST", "1", 1);
    const HostSettings s = read_host_settings();
    unsetenv("OMP_KORVANEX_TEST");
    unsetenv("GOMP_KORVANEX_TEST");
    unsetenv("NOT_OMP_KORVANEX_TEST");
    ASSERT_TRUE(s.loadavg.has_value());
    EXPECT_NE(s.meminfo.value_or("").find("MemTotal:"), std::string::npos);
    EXPECT_TRUE(s.hypervisor.has_value());
    EXPECT_GE(s.logical_processors, 1u);
    EXPECT_NE(std::find(s.omp_variables.begin(), s.omp_variables.end(), "OMP_KORVANEX_TEST=1"), s.omp_variables.end());
    EXPECT_NE(std::find(s.omp_variables.begin(), s.omp_variables.end(), "GOMP_KORVANEX_TEST=2"), s.omp_variables.end());
    for (const std::string& v : s.omp_variables) EXPECT_TRUE(v.rfind("OMP_", 0) == 0 || v.rfind("GOMP_", 0) == 0) << v;
    EXPECT_FALSE(s.affinity.empty());
    EXPECT_EQ(s.affinity.size(), s.logical_processors);
    EXPECT_FALSE(s.os_name.empty());
}

}  // namespace
}  // namespace korvanex::platform
