// The priority request of a beast run: what the priority line says, and the
// nice value the run ends with, shown by the test build that prints it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "report_lines.h"
#include "run_process.h"

namespace korvanex::testing {
namespace {

constexpr const char* kHigh = "high (process priority class)";

// A run of the nice-printing build, with the nice value it starts at (or the
// inherited one) and as `user` (or the same).
struct PriorityCase {
    const char* label;
    std::vector<std::string> args;
    bool set_nice;
    int start_nice;
    std::string user;
    const char* priority_line;
    int end_nice;  // expected; kInherited for the test's own value
};
constexpr int kInherited = 1000;

TEST(Priority, RequestIsGrantedToRootRefusedToOthersAndNeverLowersThePriority) {
    if (geteuid() != 0) GTEST_SKIP() << "not root: neither a raised priority nor a drop to nobody can be shown";
    const ProgramOthersCanRun program(KORVANEX_NICE_PROBE);
    if (program.path().empty()) GTEST_SKIP() << "nobody cannot reach the program: " << program.reason();
    errno = 0;
    const int own_nice = getpriority(PRIO_PROCESS, 0);
    ASSERT_EQ(errno, 0);
    const PriorityCase cases[] = {
        {"beast as root", {"--size-mb", "1"}, true, 0, "", kHigh, -10},
        {"beast as nobody", {"--size-mb", "1"}, true, 0, "nobody", "normal", 0},
        {"beast started at -15", {"--size-mb", "1"}, true, -15, "", kHigh, -15},
        {"beast started at -10", {"--size-mb", "1"}, true, -10, "", kHigh, -10},
        {"--normal started at 3", {"--normal"}, true, 3, "", "normal", 3},
        {"--normal started at -15", {"--normal"}, true, -15, "", "normal", -15},
        {"--normal, inherited", {"--normal"}, false, 0, "", "normal", kInherited},
    };
    for (const PriorityCase& c : cases) {
        SCOPED_TRACE(c.label);
        ProcessOptions options;
        options.argv = {program.path()};
        options.argv.insert(options.argv.end(), c.args.begin(), c.args.end());
        options.set_nice = c.set_nice;
        options.nice = c.start_nice;
        options.user = c.user;
        const ProcessResult run = run_process(options);
        ASSERT_TRUE(run.started);
        ASSERT_EQ(run.exit_code, completed_status()) << run.err;
        const std::vector<std::string> lines = split_lines(run.out);
        ASSERT_GT(lines.size(), 4u);
        EXPECT_EQ(lines[4], std::string("    priority           ") + c.priority_line);
        const int end_nice = c.end_nice == kInherited ? own_nice : c.end_nice;
        EXPECT_EQ(run.err, "nice " + std::to_string(end_nice) + "\n");
    }
}

}  // namespace
}  // namespace korvanex::testing
