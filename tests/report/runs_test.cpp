/*
 * Tests the analysis over a set of runs: summarize's figures, a run set's checksum faults and exit
 * status, grouping by buffer length with outliers and noise notes, the advice for each system, and
 * the printed summary. Runs are built by hand through run and figures, already marked parsed, so
 * no report text is read. Group members, fault texts and notes number runs from 1. outliers
 * instead returns 0-based positions in the values it is given.
 */
#include "analysis/advice.h"
#include "analysis/runs.h"
#include "analysis/statistics.h"
#include "export/terminal.h"
#include "model/status.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace korvanex::report {
namespace {

constexpr platform::System kLinux = platform::System::Linux;

TEST(Summarize, MinMedianMaxAndSpread) {
    // Sorted, the values are 10, 11, 12: min 10, median 11, max 12.
    const FigureStats odd = summarize({12.0, 10.0, 11.0});
    EXPECT_EQ(odd.count, 3u);
    EXPECT_DOUBLE_EQ(odd.min, 10.0);
    EXPECT_DOUBLE_EQ(odd.median, 11.0);
    EXPECT_DOUBLE_EQ(odd.max, 12.0);
    // Spread is the range over the median: (12 - 10) / 11 × 100 ≈ 18.2 %.
    EXPECT_DOUBLE_EQ(odd.spread_percent, 2.0 / 11.0 * 100.0);
    // An even count averages the middle two: 2 and 3 give 2.5.
    EXPECT_DOUBLE_EQ(summarize({4.0, 1.0, 3.0, 2.0}).median, 2.5);
    EXPECT_EQ(summarize({}).count, 0u);
    EXPECT_FALSE(summarize({}).spread_known);
    EXPECT_FALSE(summarize({0.0, 0.0, 1.0}).spread_known) << "a zero median gives no spread";
    EXPECT_DOUBLE_EQ(odd.mean, 11.0);
    // Mean 11, squared deviations 1 + 0 + 1 = 2, divided by n - 1 = 2, give variance 1 and
    // deviation 1; over the mean 11 that is ≈ 9.09 %.
    EXPECT_DOUBLE_EQ(odd.standard_deviation, 1.0) << "the sample deviation divides by n - 1";
    EXPECT_DOUBLE_EQ(odd.relative_deviation_percent, 1.0 / 11.0 * 100.0);
    const FigureStats one = summarize({7.0});
    EXPECT_FALSE(one.spread_known) << "one value has no spread, not 0 %";
    EXPECT_FALSE(one.deviation_known);
}

// Builds a parsed record directly; the outcome follows the status alone, Pass for 0 and Mismatch
// otherwise, whatever the checksums say.
RunRecord run(int status, std::uint64_t bytes, std::int64_t scalar, std::int64_t single, std::int64_t peak) {
    RunRecord r;
    r.status = status;
    r.parsed = true;
    r.report.buffer_bytes = bytes;
    r.report.scalar_checksum = scalar;
    r.report.single_checksum = single;
    r.report.peak_checksum = peak;
    r.report.outcome = status == 0 ? Outcome::Pass : Outcome::Mismatch;
    return r;
}

// Every 100-byte buffer sums to -12, every 200-byte one to -19.
TEST(RunChecksums, AgreementPerBufferLengthAndTheStatus) {
    struct Case {
        const char* name;
        std::vector<RunRecord> runs;
        std::string fault;  // the one fault expected; empty for none
        int status;
    };
    // The second run is named run 2 in the faults; the last case has no checksum fault, yet its
    // status 3 and status 2 runs make the whole set's status 1.
    const std::vector<Case> cases = {
        {"all equal", {run(0, 100, -12, -12, -12), run(0, 100, -12, -12, -12)}, "", 0},
        {"other length, other checksum", {run(0, 100, -12, -12, -12), run(0, 200, -19, -19, -19)}, "", 0},
        {"two runs differ",
         {run(0, 100, -12, -12, -12), run(0, 100, -11, -11, -11), run(0, 200, -19, -19, -19)},
         "the scalar checksums over the same 100-byte buffer differ between runs (-12, -11)",
         1},
        {"one run's peak differs from its scalar",
         {run(0, 100, -12, -12, -12), run(1, 100, -12, -12, 9)},
         "run 2: the AVX2 peak checksum 9 differs from the same run's scalar checksum -12",
         1},
        {"one run's single differs from its scalar",
         {run(0, 100, -12, -12, -12), run(1, 100, -12, 8, -12)},
         "run 2: the AVX2 single checksum 8 differs from the same run's scalar checksum -12",
         1},
        {"a failing run fails the whole", {run(0, 100, -12, -12, -12), run(3, 0, 0, 0, 0), run(2, 100, -12, -12, -12)}, "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<RunRecord> runs = c.runs;
        for (RunRecord& r : runs) {
            // Emptied so that the run carries no buffer length or checksums to compare.
            if (r.status == 3) r.report = Report{};  // no section [3] or [4]
        }
        const std::vector<std::string> faults = checksum_faults(runs);
        ASSERT_EQ(faults.size(), c.fault.empty() ? 0U : 1U);
        if (!c.fault.empty()) {
            // rfind at position 0 tests only that the fault starts with the expected text; more
            // may follow it.
            EXPECT_EQ(faults[0].rfind(c.fault, 0), 0U) << faults[0];
        }
        EXPECT_EQ(runs_status(runs), c.status);
    }
}

// All checksums are 5, so no checksum fault arises; only the single-thread GB/s varies.
RunRecord figures(std::uint64_t bytes, double single) {
    RunRecord r = run(0, bytes, 5, 5, 5);
    r.report.single_gbps = single;
    return r;
}

// Each line ends in a newline, so an empty list gives the empty string the tests compare against.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

TEST(RunStatistics, GroupsByBufferNamesOutliersAndNoise) {
    // Runs 1, 2, 4, 5 and 6 are 100-byte and run 3 is 200-byte; the 100-byte single figures sort
    // to 9.9, 10, 10, 10.1, 14, median 10.
    std::vector<RunRecord> runs = {figures(100, 10.0), figures(100, 10.1), figures(200, 30.0), figures(100, 9.9),
                                   figures(100, 10.0), figures(100, 14.0)};
    runs.push_back(RunRecord{});  // unreadable: in no group
    const std::vector<BufferGroup> groups = group_statistics(runs);
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(groups[0].runs, (std::vector<std::size_t>{1, 2, 4, 5, 6}));
    EXPECT_EQ(groups[0].figures[0].figure->key, std::string("single_gbps"));
    EXPECT_DOUBLE_EQ(groups[0].figures[0].stats.median, 10.0);
    // Deviations from 10 sort to 0, 0, 0.1, 0.1, 4, so the MAD is 0.1 and run 6 lies 40 MADs out,
    // past 14.826, while 10.1 lies 1 MAD out.
    EXPECT_EQ(groups[0].figures[0].outlier_runs, (std::vector<std::size_t>{6}));
    // Three close runs, one of them 0.7 % below the others: no outlier.
    EXPECT_TRUE(outliers({14.07, 13.96, 14.06}).empty());
    // hyperfine's rule, at both sides of its limit: the median is 10 and the
    // MAD 1, so a run is an outlier above 14.826 from 10.
    EXPECT_TRUE(outliers({9, 10, 10, 11, 24.82}).empty()) << "14.82 MADs";
    // Only the last value changes: 14.83 from the median 10 with a MAD of 1 crosses the limit,
    // reported at its 0-based position 4.
    EXPECT_EQ(outliers({9, 10, 10, 11, 24.83}), (std::vector<std::size_t>{4})) << "14.83 MADs";
    EXPECT_EQ(outliers({9, 10, 10, 11, -4.83}), (std::vector<std::size_t>{4})) << "on either side";
    // Tied runs: the MAD is 0, and every run that differs is far from them.
    EXPECT_EQ(outliers({14.02, 14.02, 14.02, 14.03, 7.00}), (std::vector<std::size_t>{3, 4}));
    EXPECT_TRUE(outliers({14.02, 14.02, 14.02}).empty());
    EXPECT_TRUE(outliers({14.02, 7.00}).empty()) << "too few runs to tell";
    // Group 1 holds the lone 200-byte run 3.
    EXPECT_EQ(groups[1].figures[0].stats.count, 1u);
    // Run 6 pushes group 0's relative deviation near 16.6 %, which adds a noise note beside the
    // notes for two lengths and the outlier.
    const std::string notes = joined(statistics_notes(runs, kLinux));
    EXPECT_NE(notes.find("2 different buffer lengths"), std::string::npos) << notes;
    EXPECT_NE(notes.find("statistical outliers in run 6"), std::string::npos) << notes;
    EXPECT_NE(notes.find("relative standard deviation is"), std::string::npos) << notes;
    // Values 10, 10.1 and 9.9 deviate by 0.1 around a mean of 10, which is 1 %, with one length
    // and no outlier.
    EXPECT_EQ(joined(statistics_notes({figures(100, 10.0), figures(100, 10.1), figures(100, 9.9)}, kLinux)), "")
        << "steady runs over one buffer need no note";
    // "Noisy" is decided on the deviation as printed: 5.046 % prints as
    // 5.0 %, not above 5 %; 5.112 % prints as 5.1 %.
    EXPECT_EQ(joined(statistics_notes({figures(100, 100.0), figures(100, 107.4)}, kLinux)), "");
    EXPECT_NE(joined(statistics_notes({figures(100, 100.0), figures(100, 107.5)}, kLinux))
                  .find("single GB/s: the relative standard deviation is 5.1%, above 5%"),
              std::string::npos);
}

// Noisy runs name the remedies of the system they ran on, and only its own.
TEST(Advice, NoisyRunsGiveTheirSystemsAdvice) {
    // Values 100 and 120 deviate by about 12.9 % of their mean 110, far above 5 %, so a noise note
    // with advice appears.
    const std::vector<RunRecord> noisy = {figures(100, 100.0), figures(100, 120.0)};
    const std::string on_linux = joined(statistics_notes(noisy, kLinux));
    EXPECT_NE(on_linux.find(": close other programs, set the performance governor, pin the runs with taskset, or make "
                            "more runs (-n)"),
              std::string::npos)
        << on_linux;
    const std::string on_windows = joined(statistics_notes(noisy, platform::System::Windows));
    EXPECT_NE(on_windows.find(": close other programs, choose the High performance power plan (powercfg /setactive "
                              "SCHEME_MIN), pin the runs with cmd /c start /b /wait /affinity <hex mask> "
                              "korvanex-report run, or make more runs (-n)"),
              std::string::npos)
        << on_windows;
    // No Linux-only word may appear in the Windows advice.
    for (const char* linux_only : {"taskset", "governor", "sudo"}) {
        EXPECT_EQ(on_windows.find(linux_only), std::string::npos) << linux_only << " in: " << on_windows;
    }
}

// A run confined to processors, in each system's form: taskset's list, or
// start's hexadecimal mask, which reaches processor 63 only.
TEST(Advice, PinnedRunCommandPerSystem) {
    struct Case {
        std::vector<std::uint32_t> processors;
        const char* linux_command;
        const char* windows_command;
    };
    // {0, 1, 4} folds to 0-1,4 and sets mask bits 0, 1 and 4, hex 13; processor 63 is the mask's
    // top bit; 64 lies beyond a 64-bit mask, so Windows gets the placeholder.
    const std::vector<Case> cases = {
        {{0, 1, 2}, "taskset -c 0-2 korvanex-report run", "cmd /c start /b /wait /affinity 7 korvanex-report run"},
        {{0, 1, 4}, "taskset -c 0-1,4 korvanex-report run", "cmd /c start /b /wait /affinity 13 korvanex-report run"},
        {{63}, "taskset -c 63 korvanex-report run",
         "cmd /c start /b /wait /affinity 8000000000000000 korvanex-report run"},
        {{2, 64}, "taskset -c 2,64 korvanex-report run",
         "cmd /c start /b /wait /affinity <hex mask> korvanex-report run"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pinned_run_command(kLinux, c.processors), c.linux_command);
        EXPECT_EQ(pinned_run_command(platform::System::Windows, c.processors), c.windows_command);
    }
}

TEST(RunSummary, ChecksumVerdictNeedsChecksums) {
    RunSet set;
    // Two default records carry no checksums, so the summary must not claim agreement and the
    // set's status is kStatusCheckFailed.
    set.runs = {RunRecord{}, RunRecord{}};
    char text[4096] = "";
    // One byte is held back so that the zero-filled last byte of text is never written and the
    // string stays terminated.
    std::FILE* out = fmemopen(text, sizeof text - 1, "w");
    print_run_summary(out, set, kLinux);
    std::fclose(out);
    const std::string summary = text;
    EXPECT_EQ(summary.find("gave the same checksums"), std::string::npos) << summary;
    EXPECT_NE(summary.find("checksums: no run printed a checksum"), std::string::npos) << summary;
    EXPECT_EQ(runs_status(set.runs), kStatusCheckFailed);
    EXPECT_EQ(runs_status({}), kStatusCheckFailed) << "no run at all is no success";
}

}  // namespace
}  // namespace korvanex::report
