#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "cgroup.h"
#include "report_lines.h"
#include "run_process.h"

namespace korvanex::testing {
namespace {

// The run's own needs before section [3] are small (a few MiB of libraries
// and the 64 MiB arena); the test buffer asked for below is far larger.
constexpr unsigned long long kRoomForArena = 512 * kMiB;
constexpr unsigned long long kNoRoomForArena = 40 * kMiB;

ProcessResult run_limited(unsigned long long limit) {
    ProcessOptions options;
    options.argv = {korvanex_path(), "--size-mb", "3000"};
    options.address_space_limit = limit;
    return run_process(options);
}

ReportShape failed_shape() {
    ReportShape shape;
    shape.mode = "beast";
    shape.priority = kAnyPriority;
    shape.policy = lit("explicit 3000 MiB (capped at 80% of available)");
    shape.stops_after_arena = true;
    return shape;
}

// The buffer is 3000 MiB or 80% of the available memory, whichever is
// smaller; it only fails to fit under the limit when that is well above it.
bool buffer_exceeds(const std::string& out, unsigned long long limit) {
    std::smatch m;
    if (!std::regex_search(out, m, std::regex(R"(GiB total, (\d+\.\d) GiB available)"))) return false;
    const double available = std::stod(m[1].str()) * 1073741824.0;
    return available * 0.8 > static_cast<double>(limit) * 1.25;
}

TEST(BufferFailure, ReportEndsAfterTheArenaSection) {
    const ProcessResult run = run_limited(kRoomForArena);
    ASSERT_TRUE(run.started);
    if (!buffer_exceeds(run.out, kRoomForArena)) GTEST_SKIP() << "too little memory available for a buffer "
                                                                 "larger than the address-space limit";
    expect_lines(run.out, expected_report(failed_shape()));
    EXPECT_EQ(run.err, "slice reservation failed\n");
    EXPECT_EQ(run.exit_code, 3);
}

TEST(BufferFailure, ArenaFailureIsReportedAndTheRunGoesOn) {
    const ProcessResult run = run_limited(kNoRoomForArena);
    ASSERT_TRUE(run.started);
    if (!buffer_exceeds(run.out, kNoRoomForArena)) GTEST_SKIP() << "too little memory available";
    ReportShape shape = failed_shape();
    shape.arena_failed = true;
    expect_lines(run.out, expected_report(shape));
    EXPECT_EQ(run.err, "arena reservation failed\nslice reservation failed\n");
    EXPECT_EQ(run.exit_code, 3);
}

// A memory cgroup whose limit lies below the smallest buffer: the kernel
// would grant the block and end the process while it is filled, the report
// lost. The reservation counts as failed instead.
TEST(BufferFailure, AMemoryCgroupBelowTheFloorEndsWithStatus3) {
    const std::string limit = std::to_string(24 * kMiB);
    TestCgroup cgroup("memory");
    if (!cgroup.set(cgroup.v2 ? "memory.max" : "memory.limit_in_bytes", limit)) {
        GTEST_SKIP() << "no memory cgroup of 24 MiB can be made: " << cgroup.reason;
    }
    cgroup.set(cgroup.v2 ? "memory.swap.max" : "memory.memsw.limit_in_bytes", cgroup.v2 ? "0" : limit);
    const ProcessResult run = run_process(in_cgroup(cgroup.procs, {"--size-mb", "1"}));
    ASSERT_TRUE(run.started);
    ASSERT_EQ(run.term_signal, 0) << "killed: the buffer was reserved beyond the limit";
    ReportShape shape = failed_shape();
    shape.policy = lit("explicit 1 MiB (capped at 80% of available)");
    expect_lines(run.out, expected_report(shape));
    EXPECT_EQ(run.err, "slice reservation failed\n");
    EXPECT_EQ(run.exit_code, 3);
}

}  // namespace
}  // namespace korvanex::testing
