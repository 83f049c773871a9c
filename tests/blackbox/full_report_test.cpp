/*
 * Runs the program with no option, with --normal and with --size-mb 1, and checks each report line
 * by line against its expected patterns, with empty standard error and a completed status. The
 * default run's report holds machine-dependent numbers, so that test also checks them against each
 * other: the share line's MiB must agree with the buffer's byte count, and every checksum line
 * must show one value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "report_lines.h"
#include "run_process.h"

namespace korvanex::testing {
namespace {

TEST(FullReport, NormalRun) {
    const ProcessResult run = run_korvanex({"--normal"});
    ASSERT_TRUE(run.started);
    expect_lines(run.out, expected_report(normal_run_shape()));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit_code, completed_status());
}

TEST(FullReport, ExplicitSizeAtTheFloor) {
    const ProcessResult run = run_korvanex({"--size-mb", "1"});
    ASSERT_TRUE(run.started);
    expect_lines(run.out, expected_report(floor_run_shape()));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit_code, completed_status());
}

TEST(FullReport, DefaultRunIsBeastWithAShareOfMemory) {
    const ProcessResult run = run_korvanex({});
    ASSERT_TRUE(run.started);
    expect_lines(run.out, expected_report(default_run_shape()));
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit_code, completed_status());

    // The share line's MiB and the buffer line's bytes describe one length.
    std::smatch policy;
    std::smatch buffer;
    ASSERT_TRUE(std::regex_search(run.out, policy, std::regex(R"(% of total RAM -> (\d+\.\d) MiB)")));
    ASSERT_TRUE(std::regex_search(run.out, buffer, std::regex(R"(MiB \((\d+) bytes\), xorshift32)")));
    const double bytes = std::stod(buffer[1].str());
    // The buffer must lie between the policy's 32 MiB floor (33554432 bytes) and its 4096 MiB cap
    // (4294967296 bytes).
    EXPECT_GE(bytes, 33554432.0);
    EXPECT_LE(bytes, 4294967296.0);
    char mib[32];
    // Compared as text with printf's rounding; for example, 33554432 bytes gives "32.0".
    std::snprintf(mib, sizeof mib, "%.1f", bytes / 1048576.0);
    EXPECT_EQ(policy[1].str(), mib);

    // Every checksum line shows the same number.
    const std::regex checksum_line(R"((scalar checksum|AVX2 single|AVX2 peak) +(-?\d+))");
    std::vector<std::string> sums;
    for (const std::string& line : split_lines(run.out)) {
        std::smatch m;
        if (std::regex_search(line, m, checksum_line)) sums.push_back(m[2].str());
    }
    // The scalar checksum line is printed whether or not AVX2 is usable, so at least one sum is
    // always found.
    ASSERT_FALSE(sums.empty());
    for (const std::string& sum : sums) EXPECT_EQ(sum, sums.front());
}

}  // namespace
}  // namespace korvanex::testing
