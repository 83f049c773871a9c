// The pieces of `run --duration`: its duration, when to start another run,
// what a failed run is said to be, and the progress line.
#include "analysis/soak.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sample_reports.h"
#include "sample_runs.h"
#include "parse/report_parser.h"

namespace korvanex::report {
namespace {

TEST(Duration, UnitsAndMistakes) {
    struct Case {
        const char* text;
        // Zero in this field also covers "0s" and "0", so a zero duration counts as a refusal and
        // no case can expect an accepted duration of 0.
        double seconds;  // 0: refused
    };
    // Worked values: "1h30m" is 3600 + 1800 = 5400 and "1m30s" is 60 + 30 = 90. "719h60m" is
    // 2588400 + 3600 = 2592000, which is exactly the limit and is accepted. "720h1s" is one second
    // over and is refused. A bare number such as "45" is read as seconds.
    const std::vector<Case> cases = {
        {"90s", 90},   {"30m", 1800}, {"2h", 7200}, {"1h30m", 5400}, {"1m30s", 90}, {"45", 45},
        {"0.5s", 0.5}, {"", 0},       {"0s", 0},    {"0", 0},        {"10x", 0},    {"m", 0},
        {"1h30", 0},   {"-5s", 0},    {"1..5s", 0}, {"s", 0},        {"2 h", 0},
        // The largest is 720 h, in any spelling; more is refused, not wrapped.
        {"720h", 2592000}, {"2592000", 2592000}, {"719h60m", 2592000}, {"720h1s", 0}, {"2592000.5", 0},
        {"99999999999999999999s", 0}, {"1e3s", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const DurationResult r = parse_duration(c.text);
        // ok must be true exactly when a positive number of seconds is expected. The error text is
        // streamed so that an unexpected refusal shows its reason.
        EXPECT_EQ(r.ok, c.seconds > 0) << r.error;
        if (r.ok) {
            EXPECT_DOUBLE_EQ(r.seconds, c.seconds);
        } else {
            // Every refusal must carry a message, not just a false flag.
            EXPECT_FALSE(r.error.empty());
        }
    }
    EXPECT_EQ(format_duration(0), "0:00:00");
    // 5025.7 s is 3600 + 1380 + 45 + 0.7, that is 1 h 23 min 45 s. The fraction is dropped rather
    // than rounded up to 46.
    EXPECT_EQ(format_duration(5025.7), "1:23:45");
    // A negative time prints as zero rather than with a minus sign.
    EXPECT_EQ(format_duration(-3), "0:00:00");
}

// The arguments are the elapsed seconds, the budget and the durations of the runs so far; the
// first two checks have no runs yet.
TEST(SoakSchedule, FirstRunAlwaysThenOnlyWhileHalfARunRemains) {
    EXPECT_TRUE(start_another_run(0, 10, {}));
    // With no finished run the budget is not consulted: 500 s elapsed against a 10 s budget still
    // starts a run.
    EXPECT_TRUE(start_another_run(500, 10, {})) << "at least one run, whatever the budget";
    // Runs of 10 s in a 30 s budget.
    EXPECT_TRUE(start_another_run(10, 30, {10}));
    // 24 s elapsed leaves 6 s, and the earlier runs took 10 and 12 s; that is still enough to
    // start.
    EXPECT_TRUE(start_another_run(24, 30, {10, 12}));
    // 25 s elapsed leaves 5 s after two 10 s runs. Exactly half a run left is not enough.
    EXPECT_FALSE(start_another_run(25, 30, {10, 10})) << "it would end 5 s past the budget";
    // Once elapsed passes the budget, no run starts, whatever the earlier durations.
    EXPECT_FALSE(start_another_run(31, 30, {10, 10, 11}));
    // One long run: a second one would end far past the budget.
    EXPECT_FALSE(start_another_run(60, 90, {60}));
}

using testing::parsed_run;

// The sample report over another buffer, with every checksum `checksum`.
RunRecord small_run(std::int64_t checksum, int status = 0) { return parsed_run(testing::fixed_length_report(checksum), status); }

// describe_failed_run takes the runs in order and a zero-based index of the failed one; the
// message numbers runs from 1. It compares the failed run only with earlier runs whose buffer has
// the same byte length.
TEST(FailedRuns, WhatEarlierRunsGave) {
    const RunRecord pass = parsed_run(testing::kPassReport, 0);
    const RunRecord mismatch = parsed_run(testing::mismatch_report(), 1);
    // Index 2 is the third run, so the message says "run 3". Runs 1 and 2 are listed because their
    // buffer length matches and they agree on a single checksum.
    EXPECT_EQ(describe_failed_run({pass, pass, mismatch}, 2),
              "run 3: checksum mismatch: AVX2 peak -1888, scalar -1889; earlier runs over the same "
              "268500977-byte buffer (runs 1, 2) gave only the scalar checksum -1889");
    RunRecord drifted = pass;
    // All three checksums of run 2 are set to -3650, so the earlier runs disagree among
    // themselves. The message then groups them by checksum, one group per value.
    drifted.report.scalar_checksum = drifted.report.single_checksum = drifted.report.peak_checksum = -3650;
    EXPECT_EQ(describe_failed_run({pass, drifted, pass, mismatch}, 3),
              "run 4: checksum mismatch: AVX2 peak -1888, scalar -1889; the same 268500977-byte buffer gave "
              "other checksums in earlier runs: -3650 in run 2; -1889 in runs 1, 3");
    RunRecord other_length = pass;
    // A different buffer length leaves no earlier run to compare with, and the message says so.
    other_length.report.buffer_bytes = 39268352;
    EXPECT_EQ(describe_failed_run({other_length, mismatch}, 1),
              "run 2: checksum mismatch: AVX2 peak -1888, scalar -1889; no earlier run used the same "
              "268500977-byte buffer");
    // All three runs exit with status 0. The third is still described as failed because its
    // checksum, 1949, differs from the 1945 that both earlier runs of the same length gave; it
    // gets the drift wording instead of the mismatch wording.
    EXPECT_EQ(describe_failed_run({small_run(1945), small_run(1945), small_run(1949)}, 2),
              "run 3: checksum 1949 where every 39269171-byte buffer sums to 1945: the buffer changed after it was filled (a memory fault), or the report was altered");
}

TEST(SoakRecords, WhyTheSoakStoppedAndWhatItCounts) {
    const RunRecord pass = parsed_run(testing::kPassReport, 0);
    // Failures by run_failure(), not by status: a mismatch that exited 0 and
    // a drifted run are failures; a PASS with status 0 is not.
    RunRecord quiet_mismatch = parsed_run(testing::mismatch_report(), 0);
    // Two of these four runs fail: the second drifted from 1945 to 1949, and the third is a
    // mismatch whose exit status was 0.
    const std::vector<RunRecord> runs = {small_run(1945), small_run(1949), quiet_mismatch, pass};
    // soak_progress counts failures by what the runs report, not by their exit status.
    EXPECT_EQ(soak_progress(runs, 60).failures, 2u);
    // soak_continues is given the runs, the budget and the keep-going flag. Without keep-going, a
    // drifted run ends the soak even with most of the 3600 s budget left.
    EXPECT_FALSE(soak_continues({small_run(1945), small_run(1949)}, 3600, false)) << "drift stops the soak";
    EXPECT_TRUE(soak_continues({small_run(1945), small_run(1949)}, 3600, true));

    struct Case {
        const char* name;
        bool keep_going;
        bool interrupted;
        std::vector<RunRecord> runs;
        // The reason the record is expected to give for stopping.
        const char* stopped;
    };
    const std::vector<Case> cases = {
        {"all passed", false, false, {pass, pass}, "budget spent"},
        {"a failure", false, false, {pass, quiet_mismatch}, "first failure"},
        {"a failure, kept going", true, false, {pass, quiet_mismatch, pass}, "budget spent"},
        {"interrupted", false, true, {pass}, "interrupted"},
        {"interrupted before a run ended", false, true, {}, "interrupted"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RunRecord> timed = c.runs;
        // Each run is given 2.5 s so that the record's elapsed time can be checked as the sum of
        // the run durations: three runs give 7.5 s, and no runs give 0.
        for (RunRecord& r : timed) r.duration_seconds = 2.5;
        const SoakRecord soak = soak_record(timed, 60, c.keep_going, c.interrupted);
        EXPECT_EQ(soak.stopped, c.stopped);
        EXPECT_DOUBLE_EQ(soak.elapsed_seconds, 2.5 * static_cast<double>(timed.size()));
        EXPECT_DOUBLE_EQ(soak.budget_seconds, 60);
    }
    std::vector<RunRecord> drift = {small_run(1945), small_run(1945), small_run(1949)};
    // The record is made with a 6 s budget and without keep-going, so the drift in run 3 stops it
    // as the first failure.
    const std::vector<std::string> lines = soak_summary_lines(drift, soak_record(drift, 6, false, false));
    // One summary line, then one line for the failed run, which ends with the hint that
    // --keep-going would have run on.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "3 runs in 0:00:00 of a 0:00:06 budget, 1 failed; stopped: first failure");
    EXPECT_EQ(lines[1], "run 3: checksum 1949 where every 39269171-byte buffer sums to 1945: the buffer changed after it was filled (a memory fault), or the report was altered; the soak stopped there "
                        "(--keep-going runs on)");
}

TEST(SoakProgressLine, RunsTimesFailuresAndLastFigures) {
    SoakProgress p;
    p.runs = 12;
    p.failures = 1;
    // 843 s is 14 min 3 s, and 1800 - 843 = 957 s, which is 15 min 57 s; these are the 0:14:03 and
    // 0:15:57 in the expected line.
    p.elapsed = 843;
    p.budget = 1800;
    p.last_single_gbps = 14.02;
    p.last_peak_gbps = 41.37;
    EXPECT_EQ(progress_line(p),
              "run 12, 0:14:03 elapsed, 0:15:57 left, 1 failed, last single 14.02 GB/s, peak 41.37 GB/s");
    // Without last figures, the "last single … peak …" part is left out of the line.
    p.last_single_gbps.reset();
    p.last_peak_gbps.reset();
    // 2000 s is 33 min 20 s. That is past the 1800 s budget, so the time left is shown as zero
    // rather than negative.
    p.elapsed = 2000;
    EXPECT_EQ(progress_line(p), "run 12, 0:33:20 elapsed, 0:00:00 left, 1 failed");
}

}  // namespace
}  // namespace korvanex::report
