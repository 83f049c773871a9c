// The all-thread team against a process limit, with and without a thread
// limit of the OpenMP runtime: the run needs room for the team the runtime
// really starts, and not one thread more.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "outcome.h"
#include "report_lines.h"
#include "run_process.h"

namespace korvanex::testing {
namespace {

// Unused user ids, one per test process, from here on (the thread-start
// tests use others).
constexpr unsigned kFirstPrivateUid = 60000;

TEST(TeamLimit, ProcessLimitThatHoldsExactlyTheTeamIsEnough) {
    if (built_with_address_sanitizer()) GTEST_SKIP() << "the leak check of AddressSanitizer needs a thread at exit";
    if (!run_starts_workers()) GTEST_SKIP() << "this machine's run starts no worker thread";
    // RLIMIT_NPROC counts every process and thread of the user: only a user
    // of its own shows the exact fit, and only root can become one.
    if (geteuid() != 0) GTEST_SKIP() << "not root: the run cannot have a user of its own";
    const ProgramOthersCanRun program(korvanex_path());
    if (program.path().empty()) GTEST_SKIP() << "a user of its own cannot reach the program: " << program.reason();
    const int processors = own_processor_count();
    const int limited = std::min(4, processors);  // the team under OMP_THREAD_LIMIT=4
    const struct {
        const char* thread_limit;  // OMP_THREAD_LIMIT, or null
        int process_limit;         // RLIMIT_NPROC: the main thread and the workers
        int status;                // 4: thread start failed
    } cases[] = {
        {nullptr, processors, completed_status()},
        {nullptr, processors - 1, 4},
        {"4", limited, completed_status()},
        {"4", limited - 1, limited > 1 ? 4 : completed_status()},
        {"1", 1, completed_status()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("OMP_THREAD_LIMIT ") + (c.thread_limit ? c.thread_limit : "unset") +
                     ", RLIMIT_NPROC " + std::to_string(c.process_limit));
        ProcessOptions options;
        options.argv = {program.path(), "--normal"};
        if (c.thread_limit != nullptr) {
            options.set_env = {std::string("OMP_THREAD_LIMIT=") + c.thread_limit};
        } else {
            options.unset_env = {"OMP_THREAD_LIMIT"};
        }
        options.user = "#" + std::to_string(kFirstPrivateUid + static_cast<unsigned>(getpid()) % 10000u);
        options.process_limit = static_cast<unsigned long long>(c.process_limit);
        const ProcessResult run = run_process(options);
        ASSERT_TRUE(run.started);
        ASSERT_EQ(run.term_signal, 0) << run.err;
        EXPECT_EQ(run.exit_code, c.status) << run.err;
        // Either way the report's lines are the usual ones: the peak line
        // names T, whatever team the runtime formed.
        ReportShape shape = normal_run_shape();
        shape.stops_after_single_thread = c.status == 4;
        EXPECT_EQ(run.err, c.status == 4 ? "thread start failed\n" : "");
        expect_lines(run.out, expected_report(shape));
    }
}

}  // namespace
}  // namespace korvanex::testing
