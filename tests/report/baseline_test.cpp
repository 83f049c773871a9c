// The verdict of `compare --baseline`: the U test, the limits per figure,
// the like-for-like check and the wording, on runs built in the test.
#include "analysis/baseline.h"
#include "export/json.h"
#include "export/markdown.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sample_reports.h"
#include "analysis/statistics.h"
#include "export/terminal.h"
#include "model/status.h"
#include "parse/report_parser.h"

namespace korvanex::report {
namespace {

TEST(MannWhitney, ExactAndApproximatePValues) {
    struct Case {
        const char* name;
        std::vector<double> a;
        std::vector<double> b;
        double p;
        bool exact;
    };
    const std::vector<Case> cases = {
        // Complete separation: 2 of the C(n1 + n2, n1) orderings are as extreme.
        {"3 against 3, separated", {1, 2, 3}, {4, 5, 6}, 2.0 / 20.0, true},
        {"4 against 4, separated, either order", {8, 7, 6, 5}, {1, 2, 3, 4}, 2.0 / 70.0, true},
        {"one value against 9 above it", {0}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, 2.0 / 10.0, true},
        // U = 1 of 3 x 3: orderings with U <= 1 are 2 of 20, doubled.
        {"3 against 3, one swap", {1, 2, 4}, {3, 5, 6}, 4.0 / 20.0, true},
        {"interleaved: U = 6 of 16, 24 of 70 orderings as extreme", {1, 3, 5, 7}, {2, 4, 6, 8}, 48.0 / 70.0, true},
        // Ties: the normal approximation with tie and continuity corrections.
        {"ties, separated", {1, 2, 2, 3, 4}, {3, 4, 5, 5, 6, 7}, 0.0212669, false},
        {"ties, overlapping", {10, 10, 11, 12, 12, 13}, {9, 10, 10, 11, 11, 12}, 0.2822770, false},
        {"all equal", {5, 5, 5}, {5, 5}, 1.0, false},
        {"an empty side", {}, {1, 2}, 1.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RankTest t = mann_whitney_u(c.a, c.b);
        EXPECT_NEAR(t.p_value, c.p, 1e-6);
        EXPECT_EQ(t.exact, c.exact);
    }
    // Exact up to 50 values together, the normal approximation from 51:
    // 25 against 25 separated is 2 / C(50, 25); 25 against 26 is
    // erfc(z / sqrt 2) with z = (325 - 0.5) / sqrt(25 * 26 * 52 / 12).
    std::vector<double> first;
    std::vector<double> second;
    for (int i = 0; i < 26; ++i) {
        if (i < 25) first.push_back(i);
        second.push_back(100 + i);
    }
    const RankTest fifty = mann_whitney_u(first, std::vector<double>(second.begin(), second.begin() + 25));
    EXPECT_TRUE(fifty.exact);
    EXPECT_NEAR(fifty.p_value, 2.0 / 126410606437752.0, 1e-25);
    const RankTest fifty_one = mann_whitney_u(first, second);
    EXPECT_FALSE(fifty_one.exact);
    EXPECT_NEAR(fifty_one.p_value, 9.697974076284181e-10, 1e-20);
    // The exact distribution stays exact and symmetric for larger samples.
    std::vector<double> low;
    std::vector<double> high;
    for (int i = 0; i < 20; ++i) {
        low.push_back(i);
        high.push_back(100 + i);
    }
    EXPECT_NEAR(mann_whitney_u(low, high).p_value, 2.0 / 137846528820.0, 1e-15);
    EXPECT_DOUBLE_EQ(mann_whitney_u(low, high).p_value, mann_whitney_u(high, low).p_value);
}

TEST(MannWhitney, SmallestPValueTellsWhenTheTestCanJudge) {
    EXPECT_DOUBLE_EQ(smallest_p_value(1, 1), 1.0);
    EXPECT_DOUBLE_EQ(smallest_p_value(3, 3), 0.1);
    EXPECT_DOUBLE_EQ(smallest_p_value(4, 4), 2.0 / 70.0);
    EXPECT_DOUBLE_EQ(smallest_p_value(1, 39), 0.05) << "not below 0.05: one run against 39 cannot judge";
    EXPECT_LT(smallest_p_value(1, 40), 0.05);
}

TEST(MaxDrop, OneForAllOrPerFigure) {
    struct Case {
        const char* text;
        bool ok;
        DropLimits limits;
    };
    const std::vector<Case> cases = {
        {"10", true, {10, 10, 10}},
        {"2.5", true, {2.5, 2.5, 2.5}},
        {"0", true, {0, 0, 0}},
        {"single=5,peak=10", true, {5, 10, 5}},
        {"arena=20", true, {5, 5, 20}},
        {"peak=1,arena=2,single=3", true, {3, 1, 2}},
        {"", false, {}},
        {"-1", false, {}},
        {"ten", false, {}},
        {"single=", false, {}},
        {"single=-5", false, {}},
        {"scaling=5", false, {}},
        {"single=5,single=6", false, {}},
        {"single=5,", false, {}},
        {"5,peak=3", false, {}},
        {"peak=1e3", false, {}},
        {"1000", true, {1000, 1000, 1000}},
        {"1000.5", false, {}},
        {"arena=1001", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const DropLimitsResult r = parse_max_drop(c.text);
        EXPECT_EQ(r.ok, c.ok) << r.error;
        if (!c.ok) {
            EXPECT_FALSE(r.error.empty());
            continue;
        }
        EXPECT_DOUBLE_EQ(r.limits.single, c.limits.single);
        EXPECT_DOUBLE_EQ(r.limits.peak, c.limits.peak);
        EXPECT_DOUBLE_EQ(r.limits.arena, c.limits.arena);
    }
}

// One figure judged alone; its whole line, as printed, is the expectation.
TEST(FigureVerdicts, EachLimitExactlyAndWhatDecided) {
    struct Case {
        const char* key;
        double limit;
        std::vector<double> baseline;
        std::vector<double> current;
        bool regression;
        std::string line;
    };
    const std::vector<Case> cases = {
        // Decided on the means as printed: exactly the limit is within it.
        {"peak", 5, {40.20}, {38.19}, false, "peak: 5.0 % slower (40.20 → 38.19 GB/s), within the 5 % limit"},
        {"peak", 5, {40.20}, {38.18}, true,
         "peak: 5.02 % slower (40.20 → 38.18 GB/s), a regression: past the 5 % limit (too few runs to judge noise)"},
        {"peak", 5, {40.00}, {38.00}, false, "peak: 5.0 % slower (40.00 → 38.00 GB/s), within the 5 % limit"},
        {"peak", 5, {40.00}, {37.99}, true,
         "peak: 5.03 % slower (40.00 → 37.99 GB/s), a regression: past the 5 % limit (too few runs to judge noise)"},
        {"peak", 5, {40.004}, {38.004}, false, "peak: 5.0 % slower (40.00 → 38.00 GB/s), within the 5 % limit"},
        {"single", 1, {40.00}, {39.60}, false, "single: 1.0 % slower (40.00 → 39.60 GB/s), within the 1 % limit"},
        {"single", 1, {40.00}, {39.59}, true,
         "single: 1.02 % slower (40.00 → 39.59 GB/s), a regression: past the 1 % limit (too few runs to judge noise)"},
        {"single", 2.5, {40.00}, {39.00}, false, "single: 2.5 % slower (40.00 → 39.00 GB/s), within the 2.5 % limit"},
        {"single", 2.5, {40.00}, {38.99}, true,
         "single: 2.52 % slower (40.00 → 38.99 GB/s), a regression: past the 2.5 % limit (too few runs to judge "
         "noise)"},
        // A limit of 0: unchanged is within it, the least drop is past it.
        {"peak", 0, {40.00}, {40.00}, false, "peak: unchanged (40.00 → 40.00 GB/s), within the 0 % limit"},
        {"peak", 0, {40.00}, {39.99}, true,
         "peak: 0.03 % slower (40.00 → 39.99 GB/s), a regression: past the 0 % limit (too few runs to judge noise)"},
        {"peak", 5, {0.70}, {0.76}, false, "peak: 8.6 % faster (0.70 → 0.76 GB/s), within the 5 % limit"},
        {"single", 5, {40.00}, {40.01}, false, "single: 0.03 % faster (40.00 → 40.01 GB/s), within the 5 % limit"},
        // ns/block: three decimals, and higher is the drop.
        {"arena", 5, {0.400}, {0.420}, false, "arena: 5.0 % slower (0.400 → 0.420 ns/block), within the 5 % limit"},
        {"arena", 5, {0.400}, {0.421}, true,
         "arena: 5.2 % slower (0.400 → 0.421 ns/block), a regression: past the 5 % limit (too few runs to judge "
         "noise)"},
        {"arena", 5, {0.400}, {0.300}, false, "arena: 25.0 % faster (0.400 → 0.300 ns/block), within the 5 % limit"},
        // With enough runs the U test judges whether a drop past the limit is noise.
        {"peak", 5, {40.0, 40.1, 39.9, 40.2, 39.8}, {36.0, 36.1, 35.9, 36.2, 35.8}, true,
         "peak: 10.0 % slower (40.00 ± 0.16 → 36.00 ± 0.16 GB/s), a regression: past the 5 % limit, U test p = "
         "0.008 < 0.05"},
        {"peak", 5, {40, 33, 42, 34, 39}, {36, 41, 32, 35, 33}, false,
         "peak: 5.9 % slower (37.60 ± 3.91 → 35.40 ± 3.51 GB/s), past the 5 % limit but likely noise: U test p = "
         "0.463 >= 0.05"},
        {"peak", 5, {40.0, 40.1, 39.9, 40.2, 39.8}, {39.0, 39.1, 38.9, 39.2, 38.8}, false,
         "peak: 2.5 % slower (40.00 ± 0.16 → 39.00 ± 0.16 GB/s), within the 5 % limit (U test p = 0.008)"},
        {"peak", 5, {40, 41, 39}, {36, 37, 35}, true,
         "peak: 10.0 % slower (40.00 ± 1.00 → 36.00 ± 1.00 GB/s), a regression: past the 5 % limit (too few runs to "
         "judge noise)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const bool arena = std::string(c.key) == "arena";
        const FigureVerdict f =
            judge_figure(c.key, arena ? "ns/block" : "GB/s", !arena, c.limit, c.baseline, c.current);
        EXPECT_TRUE(f.compared);
        EXPECT_EQ(f.regression, c.regression);
        EXPECT_EQ(f.past_limit, c.line.find("past") != std::string::npos);
        EXPECT_EQ(figure_line(f), c.line);
    }
    EXPECT_EQ(figure_line(judge_figure("peak", "GB/s", true, 5.0, {}, {30.0})), "peak: no value on the baseline side");

    // Every base whose 5 % is a whole number of hundredths: that drop is
    // within the limit, one hundredth more is past it.
    for (long long base = 100; base <= 20000; base += 20) {
        const long long at_limit = base - base / 20;
        const FigureVerdict within = judge_figure("peak", "GB/s", true, 5.0, {static_cast<double>(base) / 100.0},
                                                  {static_cast<double>(at_limit) / 100.0});
        const FigureVerdict past = judge_figure("peak", "GB/s", true, 5.0, {static_cast<double>(base) / 100.0},
                                                {static_cast<double>(at_limit - 1) / 100.0});
        ASSERT_FALSE(within.past_limit) << base << " -> " << at_limit;
        ASSERT_TRUE(past.past_limit) << base << " -> " << at_limit - 1;
    }
}

TEST(FigureVerdicts, UTestJudgesOnlySamplesThatCanReachAlpha) {
    const std::vector<double> one = {40.0};
    std::vector<double> many;
    for (int i = 0; i < 40; ++i) many.push_back(30.0 + 0.01 * i);
    // 1 against 39: 2 / 40 = 0.05 at best, not below alpha.
    const FigureVerdict thirty_nine =
        judge_figure("peak", "GB/s", true, 5.0, one, std::vector<double>(many.begin(), many.begin() + 39));
    EXPECT_FALSE(thirty_nine.noise_judged);
    EXPECT_TRUE(thirty_nine.regression) << "the limit alone decides";
    const FigureVerdict forty = judge_figure("peak", "GB/s", true, 5.0, one, many);
    EXPECT_TRUE(forty.noise_judged);
    EXPECT_DOUBLE_EQ(forty.p_value, 2.0 / 41.0);
}

TEST(FigureVerdicts, DecidingNumbersShowWhereTheyStand) {
    struct Case {
        double value;
        int decimals;
        double limit;
        bool beyond;
        bool equal_is_beyond;
        const char* text;
    };
    const std::vector<Case> cases = {
        // p-values: alpha or more is noise.
        {0.0496, 3, 0.05, false, true, "0.0496"},  // "0.050" would read as noise
        {0.0504, 3, 0.05, true, true, "0.050"},
        {0.05, 3, 0.05, true, true, "0.050"},
        {0.008, 3, 0.05, false, true, "0.008"},
        // Drops: only above the limit is past it.
        {5.000000000000012, 1, 5.0, false, false, "5.0"},  // exactly the limit, from rounding
        {5.0249, 1, 5.0, true, false, "5.02"},
        {5.00001, 1, 5.0, true, false, "5.00001"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(deciding_number(c.value, c.decimals, c.limit, c.beyond, c.equal_is_beyond), c.text) << c.value;
    }
}

// Three figures tested together at alpha 0.05 are a family: Holm's method
// keeps their chance of one false alarm at 0.05.
TEST(FigureVerdicts, HolmCorrectionAcrossTheFigures) {
    // single: completely separated, p = 2/252; peak: U = 2, p = 8/252;
    // arena: the same runs on both sides, p = 1.
    const std::vector<double> single_base = {14.0, 14.1, 14.2, 14.3, 14.4};
    const std::vector<double> single_now = {13.0, 13.1, 13.2, 13.3, 13.4};
    const std::vector<double> peak_base = {40.0, 40.1, 40.2, 40.3, 40.4};
    const std::vector<double> peak_now = {36.0, 36.1, 36.2, 36.3, 40.15};
    const std::vector<double> arena = {0.410, 0.411, 0.412, 0.413, 0.414};
    std::vector<FigureVerdict> figures = {
        judge_figure("single", "GB/s", true, 5, single_base, single_now),
        judge_figure("peak", "GB/s", true, 5, peak_base, peak_now),
        judge_figure("arena", "ns/block", false, 5, arena, arena),
    };
    ASSERT_TRUE(figures[1].regression) << "alone, p = 0.032 < 0.05 would call peak a regression";
    correct_for_family(figures);
    EXPECT_DOUBLE_EQ(figures[0].p_holm, 3 * 2.0 / 252.0);
    EXPECT_DOUBLE_EQ(figures[1].p_holm, 2 * 8.0 / 252.0);
    EXPECT_DOUBLE_EQ(figures[2].p_holm, 1.0);
    EXPECT_TRUE(figures[0].regression) << "0.024 < 0.05";
    // The example of docs/baseline-verdict.md.
    EXPECT_EQ(figure_line(figures[0]),
              "single: 7.0 % slower (14.20 ± 0.16 → 13.20 ± 0.16 GB/s), a regression: past the 5 % limit, U test p = "
              "0.024 after Holm's correction for 3 figures (0.00794 alone) < 0.05");
    EXPECT_FALSE(figures[1].regression) << "0.063 >= 0.05";
    EXPECT_EQ(figure_line(figures[1]),
              "peak: 8.1 % slower (40.20 ± 0.16 → 36.95 ± 1.79 GB/s), past the 5 % limit but likely noise: U test "
              "p = 0.063 after Holm's correction for 3 figures (0.0317 alone) >= 0.05");

    // Just inside the corrected limit: peak at U = 1 (p = 4/252, times 2 is
    // 0.032) is a regression.
    figures[1] = judge_figure("peak", "GB/s", true, 5, peak_base, {36.0, 36.1, 36.2, 36.3, 40.05});
    correct_for_family(figures);
    EXPECT_DOUBLE_EQ(figures[1].p_holm, 2 * 4.0 / 252.0);
    EXPECT_TRUE(figures[1].regression);

    // A figure outside the family (one run a side) does not count, and the
    // family of one is no correction.
    std::vector<FigureVerdict> two = {judge_figure("single", "GB/s", true, 5, {14.0}, {13.0}),
                                      judge_figure("peak", "GB/s", true, 5, peak_base, peak_now)};
    correct_for_family(two);
    EXPECT_EQ(two[1].family, 1u);
    EXPECT_DOUBLE_EQ(two[1].p_holm, 8.0 / 252.0);
    EXPECT_TRUE(two[1].regression);

    // 4 runs a side reach 2/70 = 0.029 at best: tested as one of 3 figures
    // it could never reach 0.05, so the limit alone decides.
    std::vector<FigureVerdict> four = {
        judge_figure("single", "GB/s", true, 5, {14.0, 14.1, 14.2, 14.3}, {13.0, 13.1, 13.2, 13.3}),
        judge_figure("peak", "GB/s", true, 5, {40.0, 40.1, 40.2, 40.3}, {36.0, 36.1, 36.2, 36.3}),
        judge_figure("arena", "ns/block", false, 5, {0.41, 0.42, 0.43, 0.44}, {0.41, 0.42, 0.43, 0.44})};
    correct_for_family(four);
    EXPECT_FALSE(four[0].noise_judged);
    EXPECT_TRUE(four[0].regression);
}

// A passing run of the sample report, with its figures and identity changed.
RunRecord sample_run(double single, double peak, double arena) {
    RunRecord run;
    const ParseResult parsed = parse_report(testing::kPassReport);
    run.parsed = parsed.ok;
    run.report = parsed.report;
    run.report.single_gbps = single;
    run.report.peak_gbps = peak;
    run.report.arena_ns_per_block = arena;
    return run;
}

RunSet side(const char* source, std::vector<RunRecord> runs) {
    RunSet set;
    set.source = source;
    set.runs = std::move(runs);
    return set;
}

TEST(BaselineVerdicts, LikeForLikeFailedRunsAndTheStatus) {
    const RunSet base = side("base", {sample_run(14.0, 41.0, 0.41)});

    {
        const BaselineVerdict v = judge_baseline({base}, {side("now", {sample_run(14.1, 40.0, 0.42)})}, {}, false);
        EXPECT_EQ(v.status, kStatusOk);
        EXPECT_TRUE(v.differences.empty());
        EXPECT_TRUE(v.failed_runs.empty());
        ASSERT_EQ(v.figures.size(), 3u);
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        print_baseline_verdict(out, v);
        std::rewind(out);
        char text[4096] = {};
        const std::size_t got = std::fread(text, 1, sizeof text - 1, out);
        std::fclose(out);
        const std::string printed(text, got);
        EXPECT_NE(printed.find("no noise judgement was possible"), std::string::npos) << printed;
        EXPECT_NE(printed.find("verdict: ok"), std::string::npos) << printed;
    }
    {
        // Another processor, another buffer, other threads: each named with both values.
        RunRecord other = sample_run(14.0, 41.0, 0.41);
        other.report.model = 165;
        other.report.buffer_bytes = 39268352;
        other.report.scalar_checksum = other.report.single_checksum = other.report.peak_checksum = 1980;
        other.report.known_checksum = 1980;  // every 39268352-byte buffer's
        other.report.threads = 4;
        const BaselineVerdict unlike = judge_baseline({base}, {side("now", {other})}, {}, false);
        EXPECT_EQ(unlike.status, kStatusCheckFailed);
        ASSERT_EQ(unlike.differences.size(), 3u);
        EXPECT_EQ(unlike.differences[0].what, "buffer length");
        EXPECT_EQ(unlike.differences[0].baseline, "268500977 bytes");
        EXPECT_EQ(unlike.differences[0].current, "39268352 bytes");
        EXPECT_EQ(unlike.differences[1].baseline, "8");
        EXPECT_EQ(unlike.differences[2].current, "GenuineIntel family 6, model 165, stepping 10");
        const BaselineVerdict allowed = judge_baseline({base}, {side("now", {other})}, {}, true);
        EXPECT_EQ(allowed.status, kStatusOk);
        EXPECT_EQ(allowed.differences.size(), 3u) << "still reported";
    }
    {
        // A mismatch on either side fails the comparison, even with equal figures.
        RunRecord mismatch;
        const ParseResult parsed = parse_report(testing::mismatch_report());
        mismatch.parsed = parsed.ok;
        mismatch.report = parsed.report;
        mismatch.status = 1;
        const BaselineVerdict v =
            judge_baseline({base}, {side("now", {sample_run(14.0, 41.0, 0.41), mismatch})}, {}, false);
        EXPECT_EQ(v.status, kStatusCheckFailed);
        ASSERT_EQ(v.failed_runs.size(), 1u);
        EXPECT_EQ(v.failed_runs[0].run, 2u);
        EXPECT_EQ(v.failed_runs[0].what, "checksum mismatch: AVX2 peak -1888, scalar -1889");
    }
    {
        // A run whose arena failed (no blocks) gives no arena value: its
        // figure is not pooled with the others.
        RunRecord no_arena = sample_run(14.0, 41.0, 9.99);
        no_arena.report.arena_blocks = 0;
        const BaselineVerdict v =
            judge_baseline({base}, {side("now", {sample_run(14.0, 41.0, 0.41), no_arena})}, {}, false);
        EXPECT_EQ(v.figures[2].current, (std::vector<double>{0.41}));
        EXPECT_EQ(v.figures[0].current.size(), 2u);
    }
    {
        // Per-figure limits: 8 % down on peak passes with peak=10, fails with the default.
        const RunSet now = side("now", {sample_run(14.0, 41.0 * 0.92, 0.41)});
        EXPECT_EQ(judge_baseline({base}, {now}, {}, false).status, kStatusCheckFailed);
        EXPECT_EQ(judge_baseline({base}, {now}, parse_max_drop("peak=10").limits, false).status, kStatusOk);
        const nlohmann::ordered_json j = baseline_to_json(judge_baseline({base}, {now}, {}, false));
        EXPECT_EQ(j["status"], 1);
        EXPECT_EQ(j["figures"][1]["key"], "peak");
        EXPECT_EQ(j["figures"][1]["regression"], true);
        EXPECT_TRUE(j["figures"][1]["p_value"].is_null());
        const std::string md = baseline_markdown(judge_baseline({base}, {now}, {}, false));
        EXPECT_NE(md.find("| peak | 41.00 GB/s | 37.72 GB/s | 8.0 % slower | 5 % | - | **regression** |"),
                  std::string::npos)
            << md;
    }
}

}  // namespace
}  // namespace korvanex::report
