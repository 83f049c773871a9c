#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "cgroup.h"
#include "outcome.h"
#include "report_lines.h"
#include "run_process.h"

namespace korvanex::testing {
namespace {

// One --normal run under an address-space limit of `mib` MiB, which must end
// in one of the defined ways.
struct LimitedRun {
    int exit_code = 0;
    bool arena_failed = false;
};

LimitedRun run_under_limit(unsigned long long mib) {
    SCOPED_TRACE("address-space limit " + std::to_string(mib) + " MiB");
    ProcessOptions options;
    options.argv = {korvanex_path(), "--normal"};
    options.address_space_limit = mib * kMiB;
    const ProcessResult run = run_process(options);
    expect_defined_outcome(run, normal_run_shape());
    return {run.exit_code, run.err.rfind("arena reservation failed\n", 0) == 0};
}

// What the run shows once the limit leaves room for it; each is reached at
// one limit and stays reached above it.
struct Stage {
    const char* name;
    bool (*reached)(const LimitedRun&);
};
constexpr Stage kStages[] = {
    {"the test buffer fits", [](const LimitedRun& run) { return run.exit_code != 3; }},
    {"the worker threads start", [](const LimitedRun& run) { return run.exit_code != 3 && run.exit_code != 4; }},
    {"the arena fits", [](const LimitedRun& run) { return !run.arena_failed; }},
};

bool arena_failed_and_run_went_on(const LimitedRun& run) {
    return run.arena_failed && run.exit_code == completed_status();
}

// A limit that barely lets the program load. From it up to ample room a
// --normal run ends in one of the defined ways, never by a signal or by the
// OpenMP runtime's exit status: status 3 while the test buffer does not fit,
// status 4 while the buffer fits but the worker threads' stacks do not, then
// status 0. Between those the limit stops the 64 MiB arena but not the
// smaller test buffer: the arena's failure line appears and the run goes on.
constexpr unsigned long long kLowestLimitMiB = 16;
unsigned long long ample_limit_mib() { return 512 + 2 * static_cast<unsigned long long>(own_processor_count()); }

// The limits ran through both of the stages that are not a clean run.
void expect_every_stage_shown(const std::vector<LimitedRun>& runs) {
    bool arena_alone = false;
    bool workers_failed = false;
    for (const LimitedRun& run : runs) {
        arena_alone = arena_alone || arena_failed_and_run_went_on(run);
        workers_failed = workers_failed || run.exit_code == 4;
    }
    EXPECT_TRUE(arena_alone) << "no limit stopped the arena alone";
    if (own_processor_count() >= 4 && host_avx2_usable()) {
        EXPECT_TRUE(workers_failed) << "no limit let the buffer in but kept the workers out";
    }
}

// Every limit in steps of 1 MiB, up to well above the buffer so that the
// workers' window, a few MiB wide, lies inside the sweep; then a few larger
// ones. The Clang suite runs the test below instead.
TEST(AddressSpaceLimit, EveryLimitEndsInADefinedWay) {
    if (built_with_address_sanitizer()) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
    const unsigned long long threads = static_cast<unsigned long long>(own_processor_count());
    std::vector<unsigned long long> limits_mib;
    for (unsigned long long mib = kLowestLimitMiB; mib <= 64 + 2 * threads; ++mib) limits_mib.push_back(mib);
    for (const unsigned long long mib : {96ULL, 128ULL, 256ULL}) limits_mib.push_back(mib + 2 * threads);
    limits_mib.push_back(ample_limit_mib());
    std::vector<LimitedRun> runs;
    for (const unsigned long long mib : limits_mib) runs.push_back(run_under_limit(mib));
    expect_every_stage_shown(runs);
    EXPECT_FALSE(runs.back().arena_failed) << "the ample limit";
    EXPECT_EQ(runs.back().exit_code, completed_status()) << "the ample limit";
}

// The same outcomes from a few runs: the limit at which each stage is
// reached, found by bisection; one MiB either side of each; and the limits
// halfway between them. Every run agrees with the limits found.
TEST(AddressSpaceLimit, BoundariesEndInADefinedWay) {
    if (built_with_address_sanitizer()) GTEST_SKIP() << "AddressSanitizer cannot run under an address-space limit";
    std::map<unsigned long long, LimitedRun> runs;
    const auto at = [&runs](unsigned long long mib) {
        auto found = runs.find(mib);
        if (found == runs.end()) found = runs.emplace(mib, run_under_limit(mib)).first;
        return found->second;
    };
    const unsigned long long low = kLowestLimitMiB;
    const unsigned long long high = ample_limit_mib();
    const LimitedRun ample = at(high);
    ASSERT_FALSE(ample.arena_failed) << "the ample limit";
    ASSERT_EQ(ample.exit_code, completed_status()) << "the ample limit";

    at(low);
    // Each search starts from what the runs so far have shown.
    std::vector<unsigned long long> reached_at;
    for (const Stage& stage : kStages) {
        unsigned long long below = 0;
        unsigned long long reached = high;
        for (const auto& [mib, run] : runs) {
            if (stage.reached(run)) {
                reached = std::min(reached, mib);
            } else {
                below = std::max(below, mib);
            }
        }
        while (below != 0 && below < reached && reached - below > 1) {
            const unsigned long long middle = below + (reached - below) / 2;
            (stage.reached(at(middle)) ? reached : below) = middle;
        }
        reached_at.push_back(reached);
    }
    std::vector<unsigned long long> boundaries = reached_at;
    std::sort(boundaries.begin(), boundaries.end());
    boundaries.erase(std::unique(boundaries.begin(), boundaries.end()), boundaries.end());
    for (std::size_t i = 0; i < boundaries.size(); ++i) {
        if (boundaries[i] > low) at(boundaries[i] - 1);
        if (boundaries[i] < high) at(boundaries[i] + 1);
        if (i + 1 < boundaries.size()) at(boundaries[i] + (boundaries[i + 1] - boundaries[i]) / 2);
    }

    std::vector<LimitedRun> all;
    for (const auto& [mib, run] : runs) {
        for (std::size_t i = 0; i < std::size(kStages); ++i) {
            EXPECT_EQ(kStages[i].reached(run), mib >= reached_at[i])
                << "at " << mib << " MiB; " << kStages[i].name << " from " << reached_at[i] << " MiB on";
        }
        all.push_back(run);
    }
    expect_every_stage_shown(all);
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
