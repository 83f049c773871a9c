#include "model/run_outcome.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parse/report_parser.h"
#include "sample_reports.h"

namespace korvanex::report {
namespace {

RunRecord parsed_run(const std::string& text, int status) {
    RunRecord run;
    const ParseResult parsed = parse_report(text);
    run.parsed = parsed.ok;
    run.report = parsed.report;
    run.status = status;
    return run;
}

// One wording of each way a run ends, whoever describes it.
TEST(RunFailure, OneWordingForEachEnd) {
    RunRecord unreadable;
    unreadable.status = 0;
    unreadable.error = "line 1: expected KORVANEX";
    RunRecord killed_silently;  // killed before it printed anything
    killed_silently.status = 137;
    killed_silently.error = "line 1: expected KORVANEX";
    struct Case {
        const char* name;
        RunRecord run;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"pass", parsed_run(testing::kPassReport, 0), ""},
        {"pass with a non-zero status", parsed_run(testing::kPassReport, 1), "exit status 1 after a passing report"},
        {"mismatch", parsed_run(testing::mismatch_report(), 1), "checksum mismatch: AVX2 peak -3713, scalar -3712"},
        {"no buffer", parsed_run(testing::first_lines(testing::kPassReport, 22), 3), "no test buffer (status 3)"},
        {"no team", parsed_run(testing::first_lines(testing::kPassReport, 28), 4),
         "the all-thread team could not start (status 4)"},
        {"killed", parsed_run(testing::first_lines(testing::kPassReport, 22), 137), "killed by signal 9 (SIGKILL)"},
        {"killed before any output", killed_silently, "killed by signal 9 (SIGKILL)"},
        {"terminated", parsed_run(testing::first_lines(testing::kPassReport, 22), 143), "killed by signal 15 (SIGTERM)"},
        {"a signal without a common name", parsed_run(testing::first_lines(testing::kPassReport, 22), 128 + 34),
         "killed by signal 34"},
        {"unreadable", unreadable, "unreadable report (status 0): line 1: expected KORVANEX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run_failure(c.run), c.failure);
        EXPECT_EQ(run_passed(c.run), c.failure.empty());
    }
}

TEST(RunFailure, OutcomeStatusesAreTheBenchmarks) {
    EXPECT_EQ(outcome_status(Outcome::Pass), 0);
    EXPECT_EQ(outcome_status(Outcome::Mismatch), 1);
    EXPECT_EQ(outcome_status(Outcome::Unsupported), 2);
    EXPECT_EQ(outcome_status(Outcome::Incomplete), 3);
    EXPECT_EQ(ending_signal(128), 0);
    EXPECT_EQ(ending_signal(137), 9);
}

}  // namespace
}  // namespace korvanex::report
