#include "model/run_outcome.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "parse/report_parser.h"
#include "sample_reports.h"
#include "sample_runs.h"

namespace korvanex::report {
namespace {

using testing::parsed_run;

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
        {"report not written, what reached the reader unreadable", parsed_run("", 5),
         "the report could not be written (status 5)"},
        {"report not written after its last line", parsed_run(testing::kPassReport, 5),
         "the report could not be written (status 5)"},
        {"killed", parsed_run(testing::first_lines(testing::kPassReport, 22), 137), "killed by signal 9 (SIGKILL)"},
        {"killed before any output", killed_silently, "killed by signal 9 (SIGKILL)"},
        {"terminated", parsed_run(testing::first_lines(testing::kPassReport, 22), 143), "killed by signal 15 (SIGTERM)"},
        {"a signal without a common name", parsed_run(testing::first_lines(testing::kPassReport, 22), 128 + 34),
         "killed by signal 34"},
        {"unreadable", unreadable, "unreadable report (status 0): line 1: expected KORVANEX"},
    };
    RunRecord timed_out = parsed_run(testing::first_lines(testing::kPassReport, 22), 137);
    timed_out.timed_out_after = "10m";
    RunRecord single_off = parsed_run(testing::kPassReport, 1);  // the single-thread checksum alone differs
    single_off.report.single_checksum = -3000;
    single_off.report.outcome = Outcome::Mismatch;
    const std::vector<Case> more = {
        {"timed out, whatever the signal", timed_out, "timed out after 10m"},
        {"single-thread mismatch", single_off, "checksum mismatch: AVX2 single -3000, scalar -3712"},
    };
    std::vector<Case> all = cases;
    all.insert(all.end(), more.begin(), more.end());
    for (const Case& c : all) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run_failure({c.run}, 0), c.failure);
        EXPECT_EQ(run_passed(c.run), c.failure.empty());
    }
}

// The sample report over a 39269171-byte buffer, every checksum `checksum`.
RunRecord small_run(std::int64_t checksum) {
    std::string text = testing::kPassReport;
    text.replace(text.find("256.06 MiB (268500977 bytes)"), 28, "37.45 MiB (39269171 bytes)");
    for (std::size_t at = text.find("-3712"); at != std::string::npos; at = text.find("-3712")) {
        text.replace(at, 5, std::to_string(checksum));
    }
    return parsed_run(text, 0);
}

// The test pattern is the same in every run: a run whose checksums differ
// from the first run's over the same buffer length failed, though it passed
// on its own.
TEST(RunFailure, ChecksumsThatDriftFromTheFirstRun) {
    const RunRecord pass = parsed_run(testing::kPassReport, 0);
    struct Case {
        const char* name;
        std::vector<RunRecord> runs;  // the last one is judged
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"drift from the first run over the length", {small_run(2076), pass, small_run(2080)},
         "checksums 2080, earlier runs over 39269171 bytes gave 2076"},
        {"drift is against the first run, not the last", {small_run(2076), small_run(2080), small_run(2076)}, ""},
        {"drift after a drifted run", {small_run(2076), small_run(2080), small_run(2080)},
         "checksums 2080, earlier runs over 39269171 bytes gave 2076"},
        {"another length is no drift", {pass, small_run(2080)}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run_failure(c.runs, c.runs.size() - 1), c.failure);
        EXPECT_TRUE(run_passed(c.runs.back())) << "on its own, it passed";
    }
    const RunRecord mismatch = parsed_run(testing::mismatch_report(), 1);
    EXPECT_EQ(failed_runs({small_run(2076), small_run(2080), small_run(2076), mismatch}), 2u);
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
