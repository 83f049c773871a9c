// The verdict of `compare --baseline`: the U test, the limits per figure,
// the like-for-like check and the wording, on runs built in the test.
#include "analysis/baseline.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "sample_reports.h"
#include "analysis/statistics.h"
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

TEST(FigureVerdicts, StraddleTheLimitWithAndWithoutNoise) {
    struct Case {
        const char* name;
        bool higher_is_better;
        std::vector<double> baseline;
        std::vector<double> current;
        bool past_limit;
        bool noise_judged;
        bool regression;
    };
    const std::vector<Case> cases = {
        {"one run a side, just inside", true, {100.0}, {95.1}, false, false, false},
        {"one run a side, just past", true, {100.0}, {94.9}, true, false, true},
        {"faster is never a drop", true, {100.0}, {150.0}, false, false, false},
        {"arena: higher is the drop, just past", false, {0.400}, {0.421}, true, false, true},
        {"arena: higher is the drop, just inside", false, {0.400}, {0.419}, false, false, false},
        {"arena: lower is faster", false, {0.400}, {0.300}, false, false, false},
        {"five a side, clearly slower",
         true,
         {40.0, 40.1, 39.9, 40.2, 39.8},
         {36.0, 36.1, 35.9, 36.2, 35.8},
         true,
         true,
         true},
        {"five a side, noisy but the same", true, {40, 33, 42, 34, 39}, {36, 41, 32, 35, 33}, true, true, false},
        {"five a side, significant but inside the limit",
         true,
         {40.0, 40.1, 39.9, 40.2, 39.8},
         {39.0, 39.1, 38.9, 39.2, 38.8},
         false,
         true,
         false},
        {"three a side: too few for the test, the limit decides", true, {40, 41, 39}, {36, 37, 35}, true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FigureVerdict f = judge_figure("peak", "GB/s", c.higher_is_better, 5.0, c.baseline, c.current);
        EXPECT_TRUE(f.compared);
        EXPECT_EQ(f.past_limit, c.past_limit) << f.drop_percent;
        EXPECT_EQ(f.noise_judged, c.noise_judged);
        EXPECT_EQ(f.regression, c.regression) << f.p_value;
    }
    EXPECT_FALSE(judge_figure("peak", "GB/s", true, 5.0, {}, {30.0}).compared);
}

TEST(FigureVerdicts, HyperfineWording) {
    EXPECT_EQ(describe_change(judge_figure("peak", "GB/s", true, 5.0, {36.9, 38.1, 39.3}, {34.0, 34.9, 35.8})),
              "peak: 8.4 % slower (38.1 ± 1.2 → 34.9 ± 0.9 GB/s)");
    EXPECT_EQ(describe_change(judge_figure("single", "GB/s", true, 5.0, {14.02}, {14.31})),
              "single: 2.1 % faster (14.0 → 14.3 GB/s)");
    EXPECT_EQ(describe_change(judge_figure("arena", "ns/block", false, 5.0, {0.400}, {0.440})),
              "arena: 10.0 % slower (0.400 → 0.440 ns/block)");
    EXPECT_EQ(describe_change(judge_figure("single", "GB/s", true, 5.0, {14.0}, {14.0})),
              "single: unchanged (14.0 → 14.0 GB/s)");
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
        EXPECT_EQ(v.failed_runs[0].what, "checksum mismatch: AVX2 peak -3713, scalar -3712");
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
        EXPECT_NE(md.find("| peak | 41.0 GB/s | 37.7 GB/s | 8.0 % slower | 5 % | - | **regression** |"),
                  std::string::npos)
            << md;
    }
}

}  // namespace
}  // namespace korvanex::report
