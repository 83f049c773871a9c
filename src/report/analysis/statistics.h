// The statistics of repeated runs: per figure, and per buffer length, since
// runs over different buffers measure different things and are never pooled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "model/figures.h"
#include "model/record.h"

namespace korvanex::report {

struct FigureStats {
    std::size_t count = 0;  // values
    double min = 0.0;
    double median = 0.0;  // of an even count, the mean of the two middle values
    double max = 0.0;
    double mean = 0.0;
    double standard_deviation = 0.0;  // sample (n - 1); known from 2 values on
    bool deviation_known = false;
    double relative_deviation_percent = 0.0;  // standard deviation / mean; known with the deviation and a mean not 0
    bool relative_deviation_known = false;
    double spread_percent = 0.0;  // (max - min) / median; known from 2 values on, with a median not 0
    bool spread_known = false;
};

FigureStats summarize(std::vector<double> values);

// The median; of an even count, the mean of the two middle values; 0 when
// there are none.
double median(std::vector<double> values);

// The median of the values' distances from `centre` (usually their median).
double median_absolute_deviation(const std::vector<double>& values, double centre);

// The positions (0-based) of the values that lie far from the others, by
// hyperfine's rule: |x - median| / MAD above 14.826 (no 0.6745 factor). Where
// the MAD is 0, every value that differs from the median. None of fewer than
// 3 values.
std::vector<std::size_t> outliers(const std::vector<double>& values);

// Above this relative standard deviation, as printed (one decimal), a figure
// is too noisy to trust.
constexpr double kNoisyDeviationPercent = 5.0;

struct FigureSummary {
    const Figure* figure = nullptr;
    FigureStats stats;
    std::vector<std::size_t> runs;          // 1-based numbers of the runs that gave a value
    std::vector<std::size_t> outlier_runs;  // 1-based run numbers
};

// The runs over one buffer length (empty: runs that stopped before the
// buffer), with the statistics of each figure over them.
struct BufferGroup {
    std::optional<std::uint64_t> buffer_bytes;
    std::vector<std::size_t> runs;  // 1-based run numbers, of parsed runs
    std::vector<FigureSummary> figures;  // one per figures()
};

// Groups the parsed runs by buffer length, in order of first appearance.
std::vector<BufferGroup> group_statistics(const std::vector<RunRecord>& runs);

// The Mann–Whitney U test: whether two samples are likely to come from the
// same distribution, without assuming a normal one; google/benchmark's
// compare.py judges noise with it too. One-sided: the question is whether
// the values of `x` tend to lie below those of `y`.
struct RankTest {
    double p_value = 1.0;  // one-sided
    bool exact = false;    // from the exact distribution of U, not its normal approximation
};

// Up to this many values of both samples together the p-value is exact:
// every one of the C(n1 + n2, n1) ways to share the pooled values out is
// counted, in integers (C(60, 30) fits in 64 bits).
constexpr std::size_t kExactRankValues = 60;

// The probability, were both samples from one distribution, of a rank sum of
// `x` as small as the one observed or smaller. Tied values share their mean
// rank, and the exact p-value counts over these ranks, given the ties
// observed (the permutation distribution; twice a mean rank is a whole
// number). Beyond kExactRankValues, the normal approximation with the tie
// and continuity corrections. An empty sample gives p = 1.
RankTest mann_whitney_below(const std::vector<double>& x, const std::vector<double>& y);

// U of `x`: the pairs (x, y) with x above y, a tie counting one half.
double u_statistic(const std::vector<double>& x, const std::vector<double>& y);

// The smallest one-sided p-value that samples of these sizes can give, at
// complete separation without ties: 1 / C(n1 + n2, n1). Below a test's alpha
// only when the samples are large enough for the test to judge at all.
double smallest_p_value(std::size_t n1, std::size_t n2);

// The one-sided p-value of U at most `u` for samples of n1 and n2 values
// without ties: exact up to kExactRankValues together, else the normal
// approximation.
double u_at_most_p_value(std::size_t n1, std::size_t n2, double u);

// The fewest runs a side, from 2 to `most`, at which samples whose U is
// `u_share` of the pairs (0: completely separated) would give a p-value
// (u_at_most_p_value) that, times `factor`, is below `alpha`; 0 when no count
// up to `most` would.
std::size_t runs_for_p_below(double u_share, double factor, double alpha, std::size_t most);

// The Hodges–Lehmann estimate of how much `y` lies above `x` on a
// multiplicative scale: the median of the n1 * n2 ratios y / x, with its
// distribution-free confidence interval from the distribution of U (the
// order statistics of the ratios that U's quantiles pick). Needs values
// above 0.
struct RatioShift {
    bool known = false;  // both samples have values, all above 0
    double ratio = 1.0;
    bool interval_known = false;  // the samples are large enough for the confidence asked
    double low = 1.0;
    double high = 1.0;
};
RatioShift hodges_lehmann_ratio(const std::vector<double>& x, const std::vector<double>& y, double confidence);

}  // namespace korvanex::report
