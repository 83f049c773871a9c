/*
 * Checks that run_failure gives one fixed wording for each way a run can end, and that run_passed
 * agrees with it by passing a run exactly when that wording is empty. Most runs come from
 * parsed_run over the sample report, either cut short with first_lines or given an exit status.
 * The rest are built by hand where the parser alone could not produce them. Statuses above 128
 * read as signals, so 137 is 128 + 9. A second test holds runs over the 39269171-byte buffer to
 * the checksum 1945, and a third pins the status of each outcome.
 */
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
    // Built by hand rather than through parsed_run, with the parser's error text and status 0, so
    // the wording expected is the unreadable report's.
    RunRecord unreadable;
    unreadable.status = 0;
    unreadable.error = "line 1: expected KORVANEX";
    // Same error text as above but status 137; the expected wording is the signal's, so an ending
    // signal outranks an unreadable report.
    RunRecord killed_silently;  // killed before it printed anything
    killed_silently.status = 137;
    killed_silently.error = "line 1: expected KORVANEX";
    struct Case {
        const char* name;
        RunRecord run;
        std::string failure;
    };
    // The first 22 lines of the sample end at the [3] header and the first 28 at the pass wall
    // time line, so those runs stop before the throughput figures or before the checksums; status
    // 128 + 34 has no common name and is worded by number alone.
    const std::vector<Case> cases = {
        {"pass", parsed_run(testing::kPassReport, 0), ""},
        {"pass with a non-zero status", parsed_run(testing::kPassReport, 1), "exit status 1 after a passing report"},
        {"mismatch", parsed_run(testing::mismatch_report(), 1), "checksum mismatch: AVX2 peak -1888, scalar -1889"},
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
    // Status 137 alone would read as SIGKILL; setting timed_out_after makes the timeout wording
    // win.
    RunRecord timed_out = parsed_run(testing::first_lines(testing::kPassReport, 22), 137);
    timed_out.timed_out_after = "10m";
    RunRecord single_off = parsed_run(testing::kPassReport, 1);  // the single-thread checksum alone differs
    // Only the single-thread checksum changes and the outcome is forced to Mismatch, so the
    // wording names the AVX2 single checksum beside the scalar -1889.
    single_off.report.single_checksum = -3000;
    single_off.report.outcome = Outcome::Mismatch;
    const std::vector<Case> more = {
        {"timed out, whatever the signal", timed_out, "timed out after 10m"},
        {"single-thread mismatch", single_off, "checksum mismatch: AVX2 single -3000, scalar -1889"},
    };
    std::vector<Case> all = cases;
    all.insert(all.end(), more.begin(), more.end());
    for (const Case& c : all) {
        SCOPED_TRACE(c.name);
        // Each run is judged alone, as index 0 of a one-run list.
        EXPECT_EQ(run_failure({c.run}, 0), c.failure);
        EXPECT_EQ(run_passed(c.run), c.failure.empty());
    }
}

// The sample report over --normal's 39269171-byte buffer, every checksum
// `checksum`.
RunRecord small_run(std::int64_t checksum) { return parsed_run(testing::fixed_length_report(checksum), 0); }

// The test pattern is fixed: every buffer of a length gives one checksum. A
// run off it failed, whatever its own verdict and the runs around it say,
// and so does a run whose AVX2 checksums agree with a scalar checksum that
// is off; two runs over one length can never both pass with different sums.
TEST(RunFailure, ChecksumsOffTheKnownAnswer) {
    // The known answer for this length is 1945 (kFixedLengthChecksum); 1949 stands off it.
    const std::string off = "checksum 1949 where every 39269171-byte buffer sums to 1945: the buffer changed after "
                            "it was filled (a memory fault), or the report was altered";
    // An Unsupported verdict with status 2, yet the expected wording is the checksum one: a
    // checksum off the known answer is judged before the run's own verdict.
    RunRecord unsupported = small_run(1949);
    unsupported.report.outcome = Outcome::Unsupported;
    unsupported.status = 2;
    // The AVX2 checksums sit at the known 1945 and only the scalar is 1949; the run still fails
    // with the same wording, so the scalar checksum is held to the known answer too.
    RunRecord off_scalar_only = small_run(1945);
    off_scalar_only.report.scalar_checksum = 1949;
    struct Case {
        const char* name;
        std::vector<RunRecord> runs;  // the last one is judged
        std::string failure;
    };
    // Earlier runs neither rescue nor taint the judged one: agreeing with two wrong runs still
    // fails, and a right run after a wrong one passes.
    const std::vector<Case> cases = {
        {"the known answer", {small_run(1945)}, ""},
        {"the known answer of another length", {parsed_run(testing::kPassReport, 0)}, ""},
        {"off, alone", {small_run(1949)}, off},
        {"off, after runs that agree with it", {small_run(1949), small_run(1949)}, off},
        {"right, after a run that was off", {small_run(1949), small_run(1945)}, ""},
        {"off before what it says of AVX2", {unsupported}, off},
        {"the scalar checksum alone off", {off_scalar_only}, off},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run_failure(c.runs, c.runs.size() - 1), c.failure);
        EXPECT_EQ(run_passed(c.runs.back()), c.failure.empty());
    }
    const RunRecord mismatch = parsed_run(testing::mismatch_report(), 1);
    // Of these four runs, the 1949 run and the mismatch fail, so failed_runs counts 2.
    EXPECT_EQ(failed_runs({small_run(1945), small_run(1949), small_run(1945), mismatch}), 2u);
}

TEST(RunFailure, OutcomeStatusesAreTheBenchmarks) {
    EXPECT_EQ(outcome_status(Outcome::Pass), 0);
    EXPECT_EQ(outcome_status(Outcome::Mismatch), 1);
    EXPECT_EQ(outcome_status(Outcome::Unsupported), 2);
    EXPECT_EQ(outcome_status(Outcome::Incomplete), 3);
    // Status 128 is 128 + 0 and names no signal; 137 is 128 + 9.
    EXPECT_EQ(ending_signal(128), 0);
    EXPECT_EQ(ending_signal(137), 9);
}

}  // namespace
}  // namespace korvanex::report
