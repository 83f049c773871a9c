#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outcome.h"
#include "report_lines.h"
#include "run_process.h"

namespace korvanex::testing {
namespace {

// The OpenMP runtime's own variables may ask for any team size, binding or
// placement. The program sets its team size itself, so the report prints one
// thread per processor every time, each AVX2 checksum equals the scalar one,
// and the runtime says nothing. A thread limit of 1 makes every team a team
// of one while the report still prints the processor count; a stack size of
// the user's choosing takes precedence over the program's own.
TEST(OpenMpEnvironment, ChecksumsAndThreadCountHoldUnderAnySetting) {
    const std::vector<std::vector<std::string>> environments = {
        {"OMP_NUM_THREADS=1"},
        {"OMP_NUM_THREADS=3"},
        {"OMP_NUM_THREADS=64"},
        {"OMP_DYNAMIC=true"},
        {"OMP_NUM_THREADS=3", "OMP_DYNAMIC=true"},
        {"OMP_THREAD_LIMIT=1"},
        {"OMP_THREAD_LIMIT=2"},
        {"OMP_PROC_BIND=true"},
        {"OMP_PLACES=cores"},
        {"OMP_PROC_BIND=true", "OMP_PLACES=cores", "OMP_NUM_THREADS=64", "OMP_DYNAMIC=true"},
        {"OMP_WAIT_POLICY=active"},
        {"OMP_STACKSIZE=64M"},
    };
    for (const std::vector<std::string>& env : environments) {
        std::string label;
        for (const std::string& entry : env) label += entry + " ";
        SCOPED_TRACE(label);
        ProcessOptions options;
        options.argv = {korvanex_path(), "--size-mb", "1"};
        options.set_env = env;
        const ProcessResult run = run_process(options);
        ASSERT_TRUE(run.started);
        ASSERT_EQ(run.term_signal, 0);
        // The runtime pins the main thread before the program starts when
        // OMP_PROC_BIND or OMP_PLACES is set; the lanes line still counts the
        // processors the process started with.
        const std::vector<std::string> expected = expected_report(floor_run_shape());
        expect_lines(run.out, expected);
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exit_code, completed_status());
    }
}

}  // namespace
}  // namespace korvanex::testing
