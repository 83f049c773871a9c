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
#include "analysis/compare.h"
#include "analysis/runs.h"
#include "analysis/statistics.h"
#include "export/terminal.h"
#include "model/status.h"
#include "parse/report_parser.h"

namespace korvanex::report {
namespace {

// One-sided p-values that x lies below y, from SciPy 1.10: with ties,
// scipy.stats.permutation_test of U over every split (n_resamples=inf,
// alternative="less"); without, mannwhitneyu(method="exact"); beyond the
// exact limit, mannwhitneyu(method="asymptotic"). The script that computed
// them is tests/report/rank_test_values.py.
TEST(MannWhitney, PValuesAgreeWithScipy) {
    // Each case holds the two samples, the expected one-sided p-value that x lies below y, and
    // whether mann_whitney_below should call its p exact rather than approximated.
    struct Case {
        const char* name;
        std::vector<double> x;
        std::vector<double> y;
        double p;
        bool exact;
    };
    // The degenerate cases set the edges: all-equal samples expect p = 1 and exact, and an empty
    // side expects p = 1 and not exact, so neither can ever read as a drop.
    const std::vector<Case> cases = {
        // Ties: the exact distribution given the ties observed.
        {"complete separation, 4 against 5, one tie", {13.1, 13.12, 13.12, 13.2}, {14.05, 14.1, 14.15, 14.2, 14.22},
         0.0079365079365079361, true},
        {"a tie across the sides", {1, 2, 3, 4}, {4, 5, 6, 7, 8}, 0.015873015873015872, true},
        {"ties, separated", {1, 2, 2, 3, 4}, {3, 4, 5, 5, 6, 7}, 0.010822510822510822, true},
        {"ties, overlapping", {10, 10, 11, 12, 12, 13}, {9, 10, 10, 11, 11, 12}, 0.89069264069264065, true},
        {"ties, the other way", {9, 10, 10, 11, 11, 12}, {10, 10, 11, 12, 12, 13}, 0.16774891774891776, true},
        {"three-way ties", {40.1, 40.1, 40.1, 40.2, 40.0}, {40.1, 40.2, 40.2, 40.3, 40.3}, 0.051587301587301584,
         true},
        {"all tied but one", {5, 5, 5, 5}, {5, 5, 5, 6}, 0.5, true},
        {"11 against 11 to one decimal",
         {14.0, 14.0, 14.0, 14.0, 13.9, 14.0, 14.1, 14.0, 14.1, 14.0, 14.0},
         {14.1, 13.9, 14.1, 14.1, 14.1, 13.9, 13.9, 14.0, 14.0, 14.1, 14.0}, 0.29533817575613242, true},
        {"20 against 5 to one decimal",
         {20.2, 19.8, 20.1, 20.1, 19.8, 20.5, 20.2, 20.4, 19.8, 19.8, 19.9, 20.0, 20.2, 20.1, 19.9, 19.7, 19.8, 20.4,
          19.8, 20.1},
         {20.6, 20.1, 20.5, 20.9, 19.9}, 0.021362695275738752, true},
        // No ties.
        {"3 against 3, separated", {1, 2, 3}, {4, 5, 6}, 0.05, true},
        {"3 against 3, one swap", {1, 2, 4}, {3, 5, 6}, 0.1, true},
        {"interleaved", {1, 3, 5, 7}, {2, 4, 6, 8}, 0.34285714285714286, true},
        {"the wrong way", {4, 5, 6}, {1, 2, 3}, 1, true},
        {"25 against 25, interleaved",
         {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32, 34, 36, 38, 40, 42, 44, 46, 48},
         {1, 3, 5, -1.5, 9, 11, 13, 15, 17, 19, -3.5, 23, 25, 27, 29, 31, 33, 35, 37, 39, 41, 43, 45, 47, 49},
         0.52299837342819477, true},
        // Beyond 60 values: the normal approximation, with ties.
        {"30 against 31 to one decimal",
         {13.9, 14.0, 14.1, 14.0, 13.9, 14.0, 14.0, 14.1, 13.9, 13.9, 14.1, 14.0, 14.1, 14.1, 14.0,
          14.0, 14.2, 14.0, 13.9, 13.9, 14.0, 14.0, 14.0, 14.0, 14.0, 14.1, 14.1, 14.0, 13.9, 14.1},
         {13.9, 14.0, 13.9, 14.0, 14.0, 14.1, 14.3, 14.0, 14.1, 13.9, 14.0, 14.1, 14.0, 14.1, 14.0, 14.0,
          14.1, 14.0, 14.2, 14.0, 14.1, 14.0, 14.1, 14.0, 14.1, 14.0, 14.1, 14.1, 14.1, 14.0, 14.1},
         0.059388020872605481, false},
        {"all equal", {5, 5, 5}, {5, 5}, 1.0, true},
        {"an empty side", {}, {1, 2}, 1.0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RankTest t = mann_whitney_below(c.x, c.y);
        // The tolerance is relative, one part in a billion of the expected p, so a p near 1e-2 is
        // held as tightly as one near 1.
        EXPECT_NEAR(t.p_value, c.p, c.p * 1e-9);
        EXPECT_EQ(t.exact, c.exact);
    }
    // Separated samples: 1 / C(50, 25) exactly at 25 a side (SciPy:
    // 7.9107286024486141e-15), and the approximation from 61 values.
    std::vector<double> low;
    std::vector<double> high;
    // low takes 0 to 25 (26 values) and high takes 100 to 134 (35 values), so every low value is
    // below every high one, and the two sides hold 61 values together.
    for (int i = 0; i < 35; ++i) {
        if (i < 26) low.push_back(i);
        high.push_back(100 + i);
    }
    // The first 25 of each side keep the exact method: only one of the C(50, 25) orderings puts
    // all of x below y.
    const std::vector<double> low25(low.begin(), low.begin() + 25);
    const std::vector<double> high25(high.begin(), high.begin() + 25);
    EXPECT_NEAR(mann_whitney_below(low25, high25).p_value, 7.9107286024486141e-15, 1e-27);
    // 26 against 35 is 61 values, past the exact limit, so this p comes from the normal
    // approximation and exact is false; the absolute tolerances sit about twelve orders of
    // magnitude below each p.
    EXPECT_NEAR(mann_whitney_below(low, high).p_value, 1.6968540587062276e-11, 1e-21);
    EXPECT_FALSE(mann_whitney_below(low, high).exact);
}

// The median ratio of the runs and its 95 % interval, against a
// brute-force count of the orderings (rank_test_values.py).
TEST(MannWhitney, HodgesLehmannRatioAndItsInterval) {
    // ratio is the expected ratio of y to x (36 / 40 = 0.9 in the first case), interval says
    // whether a 95 % interval exists, and low and high are its bounds, read only when it does.
    struct Case {
        std::vector<double> x;
        std::vector<double> y;
        double ratio;
        bool interval;
        double low;
        double high;
    };
    // A ratio above 1 means y lies above x, as in the fourth case, where y sits near 0.44 against
    // x near 0.41.
    const std::vector<Case> cases = {
        {{40.0, 40.1, 39.9, 40.2, 39.8}, {36.0, 36.1, 35.9, 36.2, 35.8}, 0.9, true, 0.8930348258706464,
         0.9070351758793971},
        {{14.05, 14.1, 14.15, 14.2, 14.22}, {13.1, 13.12, 13.12, 13.2}, 0.92867394031950434, true,
         0.9225352112676056, 0.9361702127659575},
        {{40, 33, 42, 34, 39}, {36, 41, 32, 35, 33}, 0.94117647058823517, true, 0.8, 1.0909090909090908},
        {{0.41, 0.412, 0.415, 0.409, 0.411, 0.413}, {0.44, 0.452, 0.437, 0.445, 0.449, 0.441}, 1.0766379001013051,
         true, 1.0632603406326036, 1.0951219512195123},
        // 3 against 3: P(U = 0) = 1/20 is above 2.5 %, so no 95 % interval.
        {{10, 11, 12}, {13, 14, 15}, 14.0 / 11.0, false, 0, 0},
    };
    // known must hold in every case. A mismatch in interval_known ends the whole test before any
    // bounds are read, because ASSERT returns from the test body.
    for (const Case& c : cases) {
        const RatioShift s = hodges_lehmann_ratio(c.x, c.y, 0.95);
        ASSERT_TRUE(s.known);
        EXPECT_NEAR(s.ratio, c.ratio, 1e-12);
        ASSERT_EQ(s.interval_known, c.interval);
        if (!c.interval) continue;
        EXPECT_NEAR(s.low, c.low, 1e-12);
        EXPECT_NEAR(s.high, c.high, 1e-12);
    }
    // A zero among the x values leaves no ratio to take, so the result must be marked unknown
    // rather than hold a number.
    EXPECT_FALSE(hodges_lehmann_ratio({0.0, 1.0}, {1.0, 2.0}, 0.95).known) << "a ratio needs values above 0";
}

// smallest_p_value(n, m) is the lowest one-sided p that n against m runs can reach, one split in
// C(n + m, n). For example, 4 against 4 gives 1/70, and 1 against 19 gives 1/20 = 0.05, which is
// not below alpha.
TEST(MannWhitney, SmallestPValueTellsWhenTheTestCanJudge) {
    EXPECT_DOUBLE_EQ(smallest_p_value(1, 1), 0.5);
    EXPECT_DOUBLE_EQ(smallest_p_value(3, 3), 0.05) << "not below 0.05: 3 runs a side cannot judge";
    EXPECT_DOUBLE_EQ(smallest_p_value(4, 4), 1.0 / 70.0);
    EXPECT_DOUBLE_EQ(smallest_p_value(1, 19), 0.05) << "not below 0.05: one run against 19 cannot judge";
    EXPECT_LT(smallest_p_value(1, 20), 0.05);
    // The fewest runs a side that can judge, alone and among three figures,
    // and at an overlap.
    EXPECT_EQ(runs_for_p_below(0.0, 1.0, 0.05, 100), 4u);
    EXPECT_EQ(runs_for_p_below(0.0, 3.0, 0.05, 100), 4u) << "3/70 = 0.043";
    EXPECT_EQ(runs_for_p_below(0.0, 6.0, 0.05, 100), 5u) << "6/70 = 0.086, 6/252 = 0.024";
    EXPECT_EQ(runs_for_p_below(0.5, 1.0, 0.05, 100), 0u) << "no drop to find";
    EXPECT_EQ(runs_for_p_below(0.45, 1.0, 0.05, 100), 0u) << "too small an overlap for 100 runs";
}

// DropLimits is ordered single, peak, arena. The mixed cases show that a figure left unnamed keeps
// 5: "arena=20" gives {5, 5, 20}.
TEST(MaxDrop, OneForAllOrPerFigure) {
    struct Case {
        const char* text;
        bool ok;
        DropLimits limits;
    };
    // The rejected texts are: empty, negative, a word, an empty or unknown key, a repeated key, a
    // trailing comma, a bare number mixed with keys, exponent notation, and any value above 1000.
    // Exactly 1000 is accepted.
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
    // A rejected text must carry an error message, and its limits are not read. An accepted one is
    // compared field by field.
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
    // Each case gives both sides' runs, the expected regression flag and the whole printed line.
    // past_limit is not listed, because the loop reads it from whether the line contains "past".
    struct Case {
        const char* key;
        double limit;
        std::vector<double> baseline;
        std::vector<double> current;
        bool regression;
        std::string line;
    };
    // The peak drop from 40.20 to 38.19 is 2.01 / 40.20, exactly 5 %, so it is within the limit.
    // At 38.18 it is 5.02 %, past the limit. The 40.004 case is rounded to 40.00 and 38.00 first
    // and lands exactly on 5 %. In the noise cases, the second drop is past the limit but p =
    // 0.226, so it is not a regression. The third is within the limit whatever p says. The fourth
    // has 3 a side and cannot reach 0.05, so the limit alone makes it a regression.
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
         "peak: 10.0 % slower (40.00 ± 0.16 → 36.00 ± 0.16 GB/s), shift 10.0 % slower (95 % CI 9.3–10.7 %), a "
         "regression: past the 5 % limit, U test p = 0.004 < 0.05"},
        {"peak", 5, {40, 33, 42, 34, 39}, {36, 41, 32, 35, 33}, false,
         "peak: 5.9 % slower (37.60 ± 3.91 → 35.40 ± 3.51 GB/s), shift 5.9 % slower (95 % CI 9.1 % faster to 20.0 % "
         "slower), past the 5 % limit but likely noise: U test p = 0.226 >= 0.05; with 5 and 5 runs p = 0.00397 at "
         "best, and runs that overlap like these would need 19 a side"},
        {"peak", 5, {40.0, 40.1, 39.9, 40.2, 39.8}, {39.0, 39.1, 38.9, 39.2, 38.8}, false,
         "peak: 2.5 % slower (40.00 ± 0.16 → 39.00 ± 0.16 GB/s), shift 2.5 % slower (95 % CI 1.8–3.2 %), within the 5 "
         "% limit (U test p = 0.004)"},
        {"peak", 5, {40, 41, 39}, {36, 37, 35}, true,
         "peak: 10.0 % slower (40.00 ± 1.00 → 36.00 ± 1.00 GB/s), shift 10.0 % slower (too few runs for a 95 % CI), a "
         "regression: past the 5 % limit (too few runs to judge noise)"},
    };
    // The key sets the unit and the direction: only arena is ns/block, where higher is worse; the
    // other figures are GB/s, where lower is worse. Every case must be compared.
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
    // With no baseline runs the figure cannot be compared, and its line names the side that lacks
    // a value.
    EXPECT_EQ(figure_line(judge_figure("peak", "GB/s", true, 5.0, {}, {30.0})), "peak: no value on the baseline side");

    // Every base whose 5 % is a whole number of hundredths: that drop is
    // within the limit, one hundredth more is past it.
    for (long long base = 100; base <= 20000; base += 20) {
        // base and at_limit are counted in hundredths, and base / 20 is exactly 5 % when base is a
        // multiple of 20; for example, 40.00 against 38.00 is within and 37.99 is past. Integer
        // arithmetic fixes the expected side, so any rounding in how judge_figure measures the
        // drop shows up as a failure at some base.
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
    // many holds 20 values from 30.00 to 30.19, all far below the single baseline value of 40.0,
    // so only the best reachable p is in question.
    std::vector<double> many;
    for (int i = 0; i < 20; ++i) many.push_back(30.0 + 0.01 * i);
    // 1 against 19: 1 / 20 = 0.05 at best, not below alpha.
    const FigureVerdict nineteen =
        judge_figure("peak", "GB/s", true, 5.0, one, std::vector<double>(many.begin(), many.begin() + 19));
    // With no noise judgement, a drop of about 25 % against the 5 % limit is a regression on the
    // limit alone.
    EXPECT_FALSE(nineteen.noise_judged);
    EXPECT_TRUE(nineteen.regression) << "the limit alone decides";
    const FigureVerdict twenty = judge_figure("peak", "GB/s", true, 5.0, one, many);
    EXPECT_TRUE(twenty.noise_judged);
    // A single baseline run above all 20 current runs is the most extreme of the 21 possible
    // splits, so p = 1/21.
    EXPECT_DOUBLE_EQ(twenty.p_value, 1.0 / 21.0);
    // One-sided in each figure's worse direction: lower GB/s, higher ns/block.
    const std::vector<double> low = {1.0, 1.1, 1.2, 1.3, 1.4};
    const std::vector<double> high = {2.0, 2.1, 2.2, 2.3, 2.4};
    // Five against five, completely separated, gives 1/C(10, 5) = 1/252 when current sits on the
    // worse side. The other way round gives 1. For arena the sides swap, because there higher is
    // worse.
    EXPECT_DOUBLE_EQ(judge_figure("peak", "GB/s", true, 5.0, high, low).p_value, 1.0 / 252.0);
    EXPECT_DOUBLE_EQ(judge_figure("peak", "GB/s", true, 5.0, low, high).p_value, 1.0);
    EXPECT_DOUBLE_EQ(judge_figure("arena", "ns/block", false, 5.0, low, high).p_value, 1.0 / 252.0);
    EXPECT_DOUBLE_EQ(judge_figure("arena", "ns/block", false, 5.0, high, low).p_value, 1.0);
}

TEST(FigureVerdicts, DecidingNumbersShowWhereTheyStand) {
    // beyond says which side of limit the value truly lies on, and equal_is_beyond says whether a
    // printed value equal to the limit reads as beyond it.
    struct Case {
        double value;
        int decimals;
        double limit;
        bool beyond;
        bool equal_is_beyond;
        const char* text;
    };
    // When rounding to decimals would print the limit itself and put the value on the wrong side,
    // the fewest extra digits are added. So 0.0496 prints as 0.0496, 5.0249 becomes 5.02, and
    // 5.00001 needs all five decimals.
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
    // single: completely separated, p = 1/252; peak: U = 3, p = 7/252;
    // arena: the same runs on both sides, p = 148/252.
    const std::vector<double> single_base = {14.0, 14.1, 14.2, 14.3, 14.4};
    const std::vector<double> single_now = {13.0, 13.1, 13.2, 13.3, 13.4};
    const std::vector<double> peak_base = {40.0, 40.1, 40.2, 40.3, 40.4};
    // The last current run, 40.25, is above three baseline runs, which gives U = 3. The later
    // replacement with 40.15 is above two, which gives U = 2.
    const std::vector<double> peak_now = {36.0, 36.1, 36.2, 36.3, 40.25};
    const std::vector<double> arena = {0.410, 0.411, 0.412, 0.413, 0.414};
    // arena compares the same runs with themselves, so it shows no drop but still joins the family
    // with five runs a side.
    std::vector<FigureVerdict> figures = {
        judge_figure("single", "GB/s", true, 5, single_base, single_now),
        judge_figure("peak", "GB/s", true, 5, peak_base, peak_now),
        judge_figure("arena", "ns/block", false, 5, arena, arena),
    };
    ASSERT_TRUE(figures[1].regression) << "alone, p = 0.028 < 0.05 would call peak a regression";
    // Holm sorts the family's p-values and multiplies them by 3, 2 and 1: 1/252 becomes 3/252,
    // 7/252 becomes 14/252, and 148/252 is unchanged. correct_for_family rewrites p_holm and
    // regression in place, which is why peak, a regression just above, no longer is one below.
    correct_for_family(figures);
    EXPECT_DOUBLE_EQ(figures[0].p_holm, 3 * 1.0 / 252.0);
    EXPECT_DOUBLE_EQ(figures[1].p_holm, 2 * 7.0 / 252.0);
    EXPECT_DOUBLE_EQ(figures[2].p_holm, 148.0 / 252.0) << "one-sided: equal runs give more than one half";
    EXPECT_TRUE(figures[0].regression) << "0.012 < 0.05";
    // The example of docs/baseline-verdict.md.
    EXPECT_EQ(figure_line(figures[0]),
              "single: 7.0 % slower (14.20 ± 0.16 → 13.20 ± 0.16 GB/s), shift 7.0 % slower (95 % CI 5.0–9.0 %), a "
              "regression: past the 5 % limit, U test p = 0.012 after Holm's correction for 3 figures (0.00397 alone) "
              "< 0.05");
    EXPECT_FALSE(figures[1].regression) << "0.056 >= 0.05";
    // The mean drop (8.0 %) and the shift (10.0 %) differ: the one current run at 40.25 moves the
    // mean much more than the shift.
    EXPECT_EQ(figure_line(figures[1]),
              "peak: 8.0 % slower (40.20 ± 0.16 → 36.97 ± 1.84 GB/s), shift 10.0 % slower (95 % CI 0.1 % faster to "
              "10.6 % slower), past the 5 % limit but likely noise: U test p = 0.056 after Holm's correction for 3 figures (0.0278 alone) >= "
              "0.05; with 5 and 5 runs p = 0.0119 at best, and runs that overlap like these would need 6 a side");

    // Just inside the corrected limit: peak at U = 2 (p = 4/252, times 2 is
    // 0.032) is a regression.
    figures[1] = judge_figure("peak", "GB/s", true, 5, peak_base, {36.0, 36.1, 36.2, 36.3, 40.15});
    // After peak is replaced, the family is corrected again, so p_holm is recomputed from the new
    // p_value of 4/252.
    correct_for_family(figures);
    EXPECT_DOUBLE_EQ(figures[1].p_holm, 2 * 4.0 / 252.0);
    EXPECT_TRUE(figures[1].regression);

    // A figure outside the family (one run a side) does not count, and the
    // family of one is no correction.
    std::vector<FigureVerdict> two = {judge_figure("single", "GB/s", true, 5, {14.0}, {13.0}),
                                      judge_figure("peak", "GB/s", true, 5, peak_base, peak_now)};
    // single, with one run a side, cannot reach alpha and stays out of the family. That leaves a
    // family of one, and peak keeps its raw 7/252 = 0.028, below 0.05.
    correct_for_family(two);
    EXPECT_EQ(two[1].family, 1u);
    EXPECT_DOUBLE_EQ(two[1].p_holm, 7.0 / 252.0);
    EXPECT_TRUE(two[1].regression);

    // 3 runs a side reach 1/20 = 0.05 at best: never below it, so the limit
    // alone decides.
    std::vector<FigureVerdict> three = {
        judge_figure("single", "GB/s", true, 5, {14.0, 14.1, 14.2}, {13.0, 13.1, 13.2}),
        judge_figure("peak", "GB/s", true, 5, {40.0, 40.1, 40.2}, {36.0, 36.1, 36.2}),
        judge_figure("arena", "ns/block", false, 5, {0.41, 0.42, 0.43}, {0.41, 0.42, 0.43})};
    correct_for_family(three);
    // With no noise judgement, single's drop of about 7 % against the 5 % limit is a regression on
    // the limit alone.
    EXPECT_FALSE(three[0].noise_judged);
    EXPECT_TRUE(three[0].regression);

    // The adjusted p-values never fall below a smaller one's: 0.010, 0.012
    // and 0.013 of three figures are 0.030, 0.030 (not 0.024) and 0.030
    // (not 0.013).
    std::vector<FigureVerdict> close(3);
    const double raw[] = {0.012, 0.010, 0.013};
    for (std::size_t i = 0; i < close.size(); ++i) {
        close[i].compared = true;
        close[i].baseline = single_base;
        close[i].current = single_now;
        close[i].p_value = raw[i];
    }
    correct_for_family(close);
    // Sorted, the raw values 0.010, 0.012 and 0.013 times 3, 2 and 1 give 0.030, 0.024 and 0.013.
    // Each is then raised to the largest before it, so all three end at 0.030.
    for (const FigureVerdict& f : close) EXPECT_DOUBLE_EQ(f.p_holm, 3 * 0.010) << f.p_value;
}

// A passing run of the sample report, with its figures and identity changed.
RunRecord sample_run(double single, double peak, double arena) {
    // Starts from the parsed pass report, so every other field is a real run's. parsed records
    // whether that parse succeeded, and only the three figures are overwritten.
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
        // Against 14.0, 41.0 and 0.41, the current peak is 2.4 % lower and arena 2.4 % higher
        // (1/41 and 0.01/0.41). Both are within the default limits, so the status is ok.
        const BaselineVerdict v = judge_baseline({base}, {side("now", {sample_run(14.1, 40.0, 0.42)})}, {}, false);
        EXPECT_EQ(v.status, kStatusOk);
        EXPECT_TRUE(v.differences.empty());
        EXPECT_TRUE(v.failed_runs.empty());
        ASSERT_EQ(v.figures.size(), 3u);
        // The verdict is printed to a temporary file and read back, at most 4095 bytes, to check
        // its text. With one run a side the U test cannot run, which is why the no-noise line
        // appears.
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
        // Processor model, buffer length and thread count all differ from the sample. The
        // checksums are set to agree with the new buffer, so the run itself passes and only the
        // differences count.
        other.report.model = 165;
        other.report.buffer_bytes = 39268352;
        other.report.scalar_checksum = other.report.single_checksum = other.report.peak_checksum = 1980;
        other.report.known_checksum = 1980;  // every 39268352-byte buffer's
        other.report.threads = 4;
        const BaselineVerdict unlike = judge_baseline({base}, {side("now", {other})}, {}, false);
        // The differences fail the check unless the last argument allows them. They are listed as
        // buffer length, then threads, then processor, each with both sides' text.
        EXPECT_EQ(unlike.status, kStatusCheckFailed);
        ASSERT_EQ(unlike.differences.size(), 3u);
        EXPECT_EQ(unlike.differences[0].what, "buffer length");
        EXPECT_EQ(unlike.differences[0].baseline, "268500977 bytes");
        EXPECT_EQ(unlike.differences[0].current, "39268352 bytes");
        EXPECT_EQ(unlike.differences[1].baseline, "8");
        EXPECT_EQ(unlike.differences[2].current, "GenuineIntel family 6 model 165 stepping 10");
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
        // Exit status 1 records the failed run. It is reported by its 1-based position on its
        // side, here 2.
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
        // With zero arena blocks the run's 9.99 is left out of arena, while single still pools
        // both runs.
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
        // In JSON the failed status is 1, the figures run single, peak, arena, and with one run a
        // side p_value is null. The Markdown row shows "-" in the column after the limit.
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

// What real runs bring: figures printed to two decimals tie, and a complete
// separation with a tie among the runs is still one (it was judged with the
// normal approximation, p = 0.03 after Holm: "likely noise", status 0).
TEST(BaselineVerdicts, TiedCompleteSeparationIsARegression) {
    // now_single ties at 13.12, yet every value is below every base value. With 5 and 4 runs the
    // exact p is 1/C(9, 4) = 1/126.
    std::vector<RunRecord> base;
    std::vector<RunRecord> now;
    const double base_single[] = {14.05, 14.10, 14.15, 14.20, 14.22};
    const double now_single[] = {13.10, 13.12, 13.12, 13.20};
    const double peak[] = {40.1, 39.9, 40.3, 40.0, 40.2};
    const double arena[] = {0.411, 0.409, 0.413, 0.410, 0.412};
    for (int i = 0; i < 5; ++i) base.push_back(sample_run(base_single[i], peak[i], arena[i]));
    // The current peak and arena values are four of the baseline's five, in reverse order, so
    // those figures see the same runs rearranged.
    for (int i = 0; i < 4; ++i) now.push_back(sample_run(now_single[i], peak[4 - i], arena[4 - i]));
    const BaselineVerdict v = judge_baseline({side("base", base)}, {side("now", now)}, {}, false);
    EXPECT_EQ(v.status, kStatusCheckFailed);
    ASSERT_TRUE(v.figures[0].noise_judged);
    // Even multiplied by 3 for the family, 3/126 = 0.024 stays below 0.05, so single is a
    // regression.
    EXPECT_DOUBLE_EQ(v.figures[0].p_value, 1.0 / 126.0);
    EXPECT_TRUE(v.figures[0].regression);
    EXPECT_EQ(outcome_text(v), "FAILED: regression in single");
    // Because peak's current runs repeat baseline values, the shift is 0.0 % and its interval
    // spans both directions. Identical runs give an interval of zero width.
    EXPECT_EQ(shift_text(v.figures[1]), "shift 0.0 % (95 % CI 0.8 % faster to 0.7 % slower)");
    EXPECT_EQ(shift_text(judge_figure("peak", "GB/s", true, 5, {41, 41, 41, 41, 41}, {41, 41, 41, 41})),
              "shift 0.0 % (95 % CI 0.0–0.0 %)");
}

// Figures at the readers' bounds are judged without overflow: 10 s a block
// against 0.001 ns is 10^13 printed units, times 10^8 for a limit in
// millionths of a percent.
TEST(BaselineVerdicts, JudgedExactlyAtTheBoundsOfTheFigures) {
    // 0.001 to 1e10 ns/block is a factor of 10^13, and it is past even the largest limit, 1000 %.
    const FigureVerdict slower = judge_figure("arena", "ns/block", false, 1000.0, {0.001}, {1e10});
    EXPECT_TRUE(slower.past_limit);
    EXPECT_TRUE(slower.regression);
    const FigureVerdict faster = judge_figure("arena", "ns/block", false, 0.0, {1e10}, {0.001});
    EXPECT_FALSE(faster.past_limit);
    const FigureVerdict gone = judge_figure("peak", "GB/s", true, 1000.0, {100000.0}, {0.0});
    EXPECT_FALSE(gone.past_limit) << "a 100 % drop is within a 1000 % limit";
    const FigureVerdict all = judge_figure("peak", "GB/s", true, 99.99, {100000.0}, {0.0});
    EXPECT_TRUE(all.past_limit);
    EXPECT_EQ(change_text(all), "100.0 % slower");
    const FigureVerdict up = judge_figure("peak", "GB/s", true, 5.0, {0.01}, {100000.0});
    EXPECT_FALSE(up.past_limit);
    // 0.01 to 100000 GB/s is 10^7 times the baseline, a rise of (10^7 − 1) × 100 %.
    EXPECT_EQ(change_text(up), "999999900.0 % faster");

    // A baseline that prints as 0.00 cannot be judged: a failed check.
    const BaselineVerdict zero = judge_baseline({side("base", {sample_run(14.0, 0.004, 0.41)})},
                                                {side("now", {sample_run(14.0, 41.0, 0.41)})}, {}, false);
    EXPECT_EQ(zero.status, kStatusCheckFailed);
    EXPECT_EQ(zero.missing,
              (std::vector<std::string>{"peak: the baseline's mean prints as 0.00 GB/s, from which no change can be "
                                        "judged"}));
    EXPECT_EQ(figure_line(zero.figures[1]),
              "peak: the baseline's mean prints as 0.00 GB/s, from which no change can be judged");
}

// A record that is not whole fails its side, named, unless allowed.
TEST(BaselineVerdicts, PartialRecordsFailUnlessAllowed) {
    const RunSet base = side("base", {sample_run(14.0, 41.0, 0.41)});
    RunSet interrupted = side("now.json", {sample_run(14.0, 41.0, 0.41)});
    interrupted.interrupted = true;
    RunSet soak = side("soak.json", {sample_run(14.0, 41.0, 0.41)});
    // There are three ways a side is partial: the set was interrupted, its soak stopped as
    // interrupted, or a numbered run is missing from a folder.
    soak.soak = SoakRecord{60.0, 30.0, false, "interrupted"};
    RunSet gap = side("runs/", {sample_run(14.0, 41.0, 0.41), sample_run(14.0, 41.0, 0.41)});
    gap.missing_runs = {2};
    // Each partial side fails with one named entry. Passing true as the fifth argument allows it,
    // and it is still listed.
    for (const RunSet& now : {interrupted, soak, gap}) {
        SCOPED_TRACE(now.source);
        const BaselineVerdict v = judge_baseline({base}, {now}, {}, false);
        EXPECT_EQ(v.status, kStatusCheckFailed);
        ASSERT_EQ(v.partial.size(), 1u);
        EXPECT_EQ(v.partial[0].side, "current");
        EXPECT_EQ(v.partial[0].source, now.source);
        EXPECT_EQ(outcome_text(v), "FAILED: 1 partial record");
        const BaselineVerdict allowed = judge_baseline({base}, {now}, {}, false, true);
        EXPECT_EQ(allowed.status, kStatusOk);
        EXPECT_EQ(allowed.partial.size(), 1u) << "still reported";
    }
    EXPECT_EQ(partial_reasons(interrupted), (std::vector<std::string>{"interrupted by SIGINT or SIGTERM"}));
    EXPECT_EQ(partial_reasons(soak), (std::vector<std::string>{"its soak stopped as interrupted"}));
    EXPECT_EQ(partial_reasons(gap), (std::vector<std::string>{"run 2 is missing from the save folder"}));
    // Partial marks on the first side passed are labelled "baseline".
    EXPECT_EQ(judge_baseline({gap}, {base}, {}, false).partial.at(0).side, "baseline");
    // compare without --baseline marks the side.
    EXPECT_EQ(compared_side("runs/", gap).partial, partial_reasons(gap));
    EXPECT_TRUE(compared_side("base", base).partial.empty());
}

}  // namespace
}  // namespace korvanex::report
