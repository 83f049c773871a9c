// The thin reader of the machine's settings, on this Linux machine.
#include "platform/host_settings.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>

namespace korvanex::platform {
namespace {

TEST(HostSettings, ReadsTheKernelFilesAndOnlyTheOmpVariables) {
    setenv("OMP_KORVANEX_TEST", "1", 1);
    setenv("NOT_OMP_KORVANEX_TEST", "1", 1);
    const HostSettings s = read_host_settings();
    unsetenv("OMP_KORVANEX_TEST");
    unsetenv("NOT_OMP_KORVANEX_TEST");
    ASSERT_TRUE(s.loadavg.has_value());
    EXPECT_NE(s.meminfo.value_or("").find("MemTotal:"), std::string::npos);
    EXPECT_TRUE(s.hypervisor.has_value());
    EXPECT_GE(s.logical_processors, 1u);
    EXPECT_NE(std::find(s.omp_variables.begin(), s.omp_variables.end(), "OMP_KORVANEX_TEST=1"), s.omp_variables.end());
    for (const std::string& v : s.omp_variables) EXPECT_EQ(v.rfind("OMP_", 0), 0u) << v;
}

}  // namespace
}  // namespace korvanex::platform
