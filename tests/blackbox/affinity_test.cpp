#include <gtest/gtest.h>
#include <sched.h>

#include <string>
#include <vector>

#include "report_lines.h"
#include "run_process.h"

namespace korvanex::testing {
namespace {

// korvanex --size-mb 1, bound to the given processors by taskset.
ProcessResult run_pinned(const std::string& cpus, const std::vector<std::string>& env) {
    ProcessOptions options;
    options.argv = {"taskset", "-c", cpus, korvanex_path(), "--size-mb", "1"};
    options.set_env = env;
    return run_process(options);
}

bool may_run_on(unsigned cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_ISSET(cpu, &set) != 0;
}

ReportShape pinned_shape(int threads) {
    ReportShape shape = floor_run_shape();
    shape.threads = threads;
    return shape;
}

TEST(Affinity, ProcessorSetSizesTheTeams) {
    if (!program_on_path("taskset")) GTEST_SKIP() << "taskset is not installed: affinity cannot be restricted";
    // With OMP_PROC_BIND the runtime pins the main thread to one of the
    // processors before the program starts; the lanes still count both.
    const struct {
        std::string cpus;
        std::vector<std::string> env;
        int threads;
    } cases[] = {{"0", {}, 1}, {"0,1", {}, 2}, {"0,1", {"OMP_PROC_BIND=true"}, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE("taskset -c " + c.cpus + (c.env.empty() ? "" : " " + c.env.front()));
        if (!may_run_on(0u) || (c.threads == 2 && !may_run_on(1u))) {
            std::printf("[  SKIPPED ] processors %s are not all available to this process\n", c.cpus.c_str());
            continue;
        }
        const ProcessResult run = run_pinned(c.cpus, c.env);
        ASSERT_TRUE(run.started);
        // One processor: "1 thread", "one logical processor" in place of the
        // peak and scaling lines, and no "AVX2 peak" line.
        expect_lines(run.out, expected_report(pinned_shape(c.threads)));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exit_code, completed_status());
    }
}

}  // namespace
}  // namespace korvanex::testing
