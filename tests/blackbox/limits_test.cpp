#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "cgroup.h"
#include "outcome.h"
#include "report_lines.h"
#include "run_process.h"

namespace korvanex::testing {
namespace {

// From a limit that barely lets the program load up to ample room, a
// --normal run ends in one of the defined ways, never by a signal or by the
// OpenMP runtime's exit status: status 3 while the test buffer does not fit,
// status 4 while the buffer fits but the worker threads' stacks do not, then
// status 0. Between those the limit stops the 64 MiB arena but not the
// smaller test buffer: the arena's failure line appears and the run goes on.
// The steps of 1 MiB up to well above the buffer keep the workers' window,
// a few MiB wide, inside the sweep.
TEST(AddressSpaceLimit, EveryLimitEndsInADefinedWay) {
    if (built_with_address_sanitizer()) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
    const unsigned long long threads = static_cast<unsigned long long>(own_processor_count());
    std::vector<unsigned long long> limits_mib;
    for (unsigned long long mib = 16; mib <= 64 + 2 * threads; ++mib) limits_mib.push_back(mib);
    for (const unsigned long long mib : {96ULL, 128ULL, 256ULL, 512ULL}) limits_mib.push_back(mib + 2 * threads);
    bool arena_failed_and_run_went_on = false;
    bool workers_failed = false;
    ProcessResult run;
    for (const unsigned long long mib : limits_mib) {
        SCOPED_TRACE("address-space limit " + std::to_string(mib) + " MiB");
        ProcessOptions options;
        options.argv = {korvanex_path(), "--normal"};
        options.address_space_limit = mib * kMiB;
        run = run_process(options);
        expect_defined_outcome(run, normal_run_shape());
        if (run.exit_code == completed_status() && run.err == "arena reservation failed\n") {
            arena_failed_and_run_went_on = true;
        }
        if (run.exit_code == 4) workers_failed = true;
    }
    EXPECT_TRUE(arena_failed_and_run_went_on) << "no limit stopped the arena alone";
    if (own_processor_count() >= 4 && host_avx2_usable()) {
        EXPECT_TRUE(workers_failed) << "no limit let the buffer in but kept the workers out";
    }
    EXPECT_EQ(run.err, "") << "the ample limit";
    EXPECT_EQ(run.exit_code, completed_status()) << "the ample limit";
}

// A default run in a container whose memory limit is far below the machine's
// memory sizes its buffer from the limit, and finishes.
TEST(MemoryCgroupLimit, DefaultRunSizesItsBufferFromTheLimit) {
    constexpr unsigned long long kLimit = 512 * kMiB;
    TestCgroup cgroup("memory");
    const std::string limit = std::to_string(kLimit);
    if (!cgroup.set(cgroup.v2 ? "memory.max" : "memory.limit_in_bytes", limit)) {
        GTEST_SKIP() << "no memory cgroup of 512 MiB can be made: " << cgroup.reason;
    }
    cgroup.set(cgroup.v2 ? "memory.swap.max" : "memory.memsw.limit_in_bytes", cgroup.v2 ? "0" : limit);
    const ProcessResult run = run_process(in_cgroup(cgroup.procs, {}));
    ASSERT_TRUE(run.started);
    ASSERT_EQ(run.term_signal, 0) << "killed: the buffer did not fit the cgroup";
    expect_lines(run.out, expected_report(default_run_shape()));
    EXPECT_NE(run.out.find("    memory             0.5 GiB total, "), std::string::npos) << run.out;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(run.out, m, std::regex(R"(\((\d+) bytes\))")));
    EXPECT_LE(std::stoull(m[1].str()), kLimit * 4 / 10) << "at most 40% of the cgroup's memory";
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.exit_code, completed_status());
}

}  // namespace
}  // namespace korvanex::testing
