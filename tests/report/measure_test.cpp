// explain --measure's verdict from the single-thread figures of three sizes,
// and the sizes it measures.
#include "analysis/measure.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvanex::report {
namespace {

// Builds a measurement of up to three sizes, small 32 MiB, report 256 MiB and large 4096 MiB, each
// holding its single-thread GB/s figures, one per run. The small size is always added, and an
// empty vector leaves the report or large size out.
Measurement measured(std::vector<double> small, std::vector<double> report, std::vector<double> large) {
    Measurement m;
    m.sizes.push_back({"small", 32, small, 0});
    if (!report.empty()) m.sizes.push_back({"report", 256, report, 0});
    if (!large.empty()) m.sizes.push_back({"large", 4096, large, 0});
    return m;
}

TEST(Measure, VerdictFromTheSingleThreadFigures) {
    struct Case {
        const char* name;
        Measurement m;
        const char* verdict;
        std::string text;
    };
    // Verdict texts use each size's median: 26.50 / 10.50 = 2.52x and 25.00 / 10.60 = 2.36x. Two
    // sizes read alike up to 1.15x apart, so 11.50 against 10.00 is memory and 11.51 is partly
    // cache. In the noisy case the runs 10.0, 12.0 and 10.5 spread by 2.0 around the median 10.5,
    // which is 19.0 %.
    const std::vector<Case> cases = {
        {"memory", measured({26.5, 26.4, 26.6}, {10.5, 10.4, 10.6}, {10.6, 10.6, 10.5}), "memory",
         "256 MiB reads at 10.50 GB/s, like 4096 MiB (10.60 GB/s), and 2.52x slower than 32 MiB (26.50 GB/s): "
         "memory; each size's runs agree within 10 %"},
        {"cache", measured({26.5}, {25.0}, {10.6}), "cache",
         "256 MiB reads at 25.00 GB/s, like 32 MiB (26.50 GB/s), and 2.36x faster than 4096 MiB (10.60 GB/s): "
         "cache"},
        {"partly", measured({26.5}, {18.0}, {10.6}), "partly",
         "256 MiB reads at 18.00 GB/s, between 32 MiB (26.50 GB/s) and 4096 MiB (10.60 GB/s): partly cache"},
        {"no_size_faster", measured({10.4}, {10.5}, {10.6}), "memory",
         "32 MiB (10.40 GB/s) reads alike, so no size shows a cache speed: memory"},
        // At the limit: 1.15 x the large size still reads alike.
        {"alike_at_the_limit", measured({26.5}, {11.5}, {10.0}), "memory", "like 4096 MiB (10.00 GB/s)"},
        {"just_above_the_limit", measured({26.5}, {11.51}, {10.0}), "partly", "between"},
        {"noisy", measured({26.5, 26.4, 26.6}, {10.0, 12.0, 10.5}, {10.6}), "memory",
         "but the runs spread (256 MiB 19.0 %, above 10 %): the machine is noisy, so the answer is doubtful"},
        {"report_is_the_largest", measured({26.5}, {10.5}, {}), "memory",
         "256 MiB reads at 10.50 GB/s, 2.52x slower than 32 MiB (26.50 GB/s), at the largest size measured: memory"},
        {"no_report_small_is_cache", measured({26.5}, {}, {10.6}), "cache",
         "32 MiB reads at 26.50 GB/s, 2.50x faster than 4096 MiB (10.60 GB/s): small buffers read cache"},
        {"no_report_all_memory", measured({10.5}, {}, {10.6}), "memory",
         "even the smallest buffer reads at memory speed"},
        {"failed", measured({26.5}, {}, {}), "unknown", "only 32 MiB was measured"},
    };
    // The verdict word must match exactly, but the text need only contain the case's part, so a
    // case can pin just the clause it is about.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MeasureVerdict v = measure_verdict(c.m);
        EXPECT_EQ(v.verdict, c.verdict) << v.text;
        EXPECT_NE(v.text.find(c.text), std::string::npos) << v.text;
    }
    // The large size keeps no figures, only a count of 3 failed runs. The verdict is unknown even
    // though the other two sizes have figures, and the text names the size and its count.
    Measurement failed = measured({26.5}, {10.5}, {10.6});
    failed.sizes[2].single_gbps.clear();
    failed.sizes[2].failed = 3;
    EXPECT_EQ(measure_verdict(failed).verdict, "unknown");
    EXPECT_NE(measure_verdict(failed).text.find("4096 MiB gave no single-thread figure in 3 runs"), std::string::npos);
}

TEST(Measure, SizesMeasured) {
    // Joins each planned size as role:size_mb, separated by single spaces, so a whole plan
    // compares as one string.
    auto sizes = [](const std::vector<MeasuredSize>& plan) {
        std::string out;
        for (const MeasuredSize& s : plan) out += (out.empty() ? "" : " ") + s.role + ":" + std::to_string(s.size_mb);
        return out;
    };
    // 268500977 bytes are about 256.06 MiB, listed as 256 between the small and large sizes. With
    // no report size the plan holds only small and large.
    EXPECT_EQ(sizes(measure_plan(268500977, 4096)), "small:32 report:256 large:4096");
    EXPECT_EQ(sizes(measure_plan(std::nullopt, 4096)), "small:32 large:4096");
    // A report of exactly 4096 MiB is itself the largest size, so no separate large entry is
    // planned.
    EXPECT_EQ(sizes(measure_plan(4294967296, 4096)), "small:32 report:4096");
    // 33619953 bytes are about 32.06 MiB, listed as 32.
    EXPECT_EQ(sizes(measure_plan(33619953, 4096)), "small:32 large:4096");  // the report's size is the small one
    // Here the largest size is 64, so the 256 MiB report ends the plan itself. Without a report,
    // the large entry is 64.
    EXPECT_EQ(sizes(measure_plan(268500977, 64)), "small:32 report:256");
    EXPECT_EQ(sizes(measure_plan(std::nullopt, 64)), "small:32 large:64");
}

}  // namespace
}  // namespace korvanex::report
