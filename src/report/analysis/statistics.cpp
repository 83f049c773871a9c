#include "analysis/statistics.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace korvanex::report {

namespace {

constexpr double kPercent = 100.0;
// hyperfine's limit for a run's distance from the median in MADs: with the
// few runs of a benchmark, a tighter one names runs that differ by less than
// a percent whenever the others happen to lie close together.
constexpr double kOutlierLimit = 14.826;

double median_of_sorted(const std::vector<double>& sorted) {
    const std::size_t mid = sorted.size() / 2;
    return sorted.size() % 2 == 1 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2.0;
}

// How many of the C(n1 + n2, n1) orderings without ties give each value of
// U, from 0 to n1 * n2: ways(i, j, u) = ways(i - 1, j, u - j) + ways(i, j - 1, u).
std::vector<double> u_distribution(std::size_t n1, std::size_t n2) {
    // row[j][u] holds ways(i, j, u) for the current i.
    std::vector<std::vector<double>> row(n2 + 1, std::vector<double>(n1 * n2 + 1, 0.0));
    for (std::size_t j = 0; j <= n2; ++j) row[j][0] = 1.0;  // i = 0: one ordering, U = 0
    for (std::size_t i = 1; i <= n1; ++i) {
        std::vector<std::vector<double>> next(n2 + 1, std::vector<double>(n1 * n2 + 1, 0.0));
        next[0][0] = 1.0;
        for (std::size_t j = 1; j <= n2; ++j) {
            for (std::size_t u = 0; u <= i * j; ++u) {
                next[j][u] = next[j - 1][u] + (u >= j ? row[j][u - j] : 0.0);
            }
        }
        row = std::move(next);
    }
    return row[n2];
}

// C(n, k) exactly, for n up to kExactRankValues.
std::uint64_t choose(std::size_t n, std::size_t k) {
    std::vector<std::uint64_t> row(k + 1, 0);
    row[0] = 1;
    for (std::size_t i = 1; i <= n; ++i) {
        for (std::size_t j = std::min(i, k); j >= 1; --j) row[j] += row[j - 1];
    }
    return row[k];
}

// The pooled values' ranks, doubled so that a tie's mean rank is a whole
// number: the values 5, 7, 7, 9 have the doubled ranks 2, 5, 5, 8.
struct DoubledRanks {
    std::vector<std::uint64_t> all;  // of the pooled values, in sorted order
    std::uint64_t sum_x = 0;         // of the values of x
    double tie_term = 0.0;           // the sum of t^3 - t over groups of t equal values
};

DoubledRanks doubled_ranks(const std::vector<double>& x, const std::vector<double>& y) {
    std::vector<std::pair<double, bool>> pooled;  // value, from x
    for (const double v : x) pooled.emplace_back(v, true);
    for (const double v : y) pooled.emplace_back(v, false);
    std::sort(pooled.begin(), pooled.end());
    DoubledRanks ranks;
    const std::size_t n = pooled.size();
    for (std::size_t start = 0; start < n;) {
        std::size_t end = start;
        while (end < n && pooled[end].first == pooled[start].first) ++end;
        const std::uint64_t doubled = start + 1 + end;  // (start + 1) + end: the first and last rank
        for (std::size_t k = start; k < end; ++k) {
            ranks.all.push_back(doubled);
            if (pooled[k].second) ranks.sum_x += doubled;
        }
        const double t = static_cast<double>(end - start);
        ranks.tie_term += t * t * t - t;
        start = end;
    }
    return ranks;
}

// How many of the C(n, k) choices of k of the doubled ranks sum to at most
// `limit`: ways[j][s], the choices of j ranks among those seen so far that
// sum to s.
std::uint64_t choices_summing_at_most(const std::vector<std::uint64_t>& ranks, std::size_t k, std::uint64_t limit) {
    std::vector<std::vector<std::uint64_t>> ways(k + 1, std::vector<std::uint64_t>(limit + 1, 0));
    ways[0][0] = 1;
    for (std::size_t i = 0; i < ranks.size(); ++i) {
        const std::uint64_t r = ranks[i];
        for (std::size_t j = std::min(i + 1, k); j >= 1; --j) {
            for (std::uint64_t s = limit; s >= r; --s) ways[j][s] += ways[j - 1][s - r];
        }
    }
    std::uint64_t count = 0;
    for (const std::uint64_t w : ways[k]) count += w;
    return count;
}

// The standard normal distribution's lower tail.
double normal_below(double z) { return 0.5 * std::erfc(-z / std::sqrt(2.0)); }

}  // namespace

FigureStats summarize(std::vector<double> values) {
    FigureStats s;
    s.count = values.size();
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    s.min = values.front();
    s.max = values.back();
    s.median = median_of_sorted(values);
    double sum = 0.0;
    for (const double v : values) sum += v;
    s.mean = sum / static_cast<double>(values.size());
    if (values.size() < 2) return s;
    double squares = 0.0;
    for (const double v : values) squares += (v - s.mean) * (v - s.mean);
    s.standard_deviation = std::sqrt(squares / static_cast<double>(values.size() - 1));
    s.deviation_known = true;
    s.relative_deviation_known = s.mean != 0.0;
    if (s.relative_deviation_known) s.relative_deviation_percent = s.standard_deviation / std::fabs(s.mean) * kPercent;
    s.spread_known = s.median != 0.0;
    if (s.spread_known) s.spread_percent = (s.max - s.min) / std::fabs(s.median) * kPercent;
    return s;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return median_of_sorted(values);
}

double median_absolute_deviation(const std::vector<double>& values, double centre) {
    std::vector<double> deviations;
    deviations.reserve(values.size());
    for (const double v : values) deviations.push_back(std::fabs(v - centre));
    return median(std::move(deviations));
}

std::vector<std::size_t> outliers(const std::vector<double>& values) {
    std::vector<std::size_t> found;
    if (values.size() < 3) return found;
    const double centre = median(values);
    const double mad = median_absolute_deviation(values, centre);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const double distance = std::fabs(values[i] - centre);
        // Where most runs tie, the MAD is 0 and any run that differs is far.
        if (mad == 0.0 ? distance > 0.0 : distance / mad > kOutlierLimit) found.push_back(i);
    }
    return found;
}

std::vector<BufferGroup> group_statistics(const std::vector<RunRecord>& runs) {
    std::vector<BufferGroup> groups;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (!runs[i].parsed) continue;
        const std::optional<std::uint64_t>& bytes = runs[i].report.buffer_bytes;
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const BufferGroup& g) { return g.buffer_bytes == bytes; });
        if (group == groups.end()) {
            groups.push_back(BufferGroup{bytes, {}, {}});
            group = groups.end() - 1;
        }
        group->runs.push_back(i + 1);
    }
    for (BufferGroup& group : groups) {
        for (const Figure& f : figures()) {
            FigureSummary summary;
            summary.figure = &f;
            std::vector<double> values;
            for (const std::size_t run : group.runs) {
                const std::optional<double>& v = runs[run - 1].report.*f.field;
                if (!v) continue;
                values.push_back(*v);
                summary.runs.push_back(run);
            }
            summary.stats = summarize(values);
            for (const std::size_t at : outliers(values)) summary.outlier_runs.push_back(summary.runs[at]);
            group.figures.push_back(summary);
        }
    }
    return groups;
}

double smallest_p_value(std::size_t n1, std::size_t n2) {
    // C(n1 + n2, n1) in floating point; it only needs to be compared.
    double orderings = 1.0;
    for (std::size_t k = 1; k <= std::min(n1, n2); ++k) {
        orderings = orderings * static_cast<double>(n1 + n2 - std::min(n1, n2) + k) / static_cast<double>(k);
    }
    return std::min(1.0, 1.0 / orderings);
}

double u_statistic(const std::vector<double>& x, const std::vector<double>& y) {
    double u = 0.0;
    for (const double a : x) {
        for (const double b : y) u += a > b ? 1.0 : a == b ? 0.5 : 0.0;
    }
    return u;
}

namespace {

// P(U <= u) for every u from 0 to n1 * n2, samples without ties.
std::vector<double> u_at_most_table(std::size_t n1, std::size_t n2) {
    std::vector<double> table(n1 * n2 + 1, 1.0);
    if (n1 + n2 <= kExactRankValues) {
        const std::vector<double> ways = u_distribution(n1, n2);
        double orderings = 0.0;
        for (const double w : ways) orderings += w;
        double at_most = 0.0;
        for (std::size_t u = 0; u < ways.size(); ++u) {
            at_most += ways[u];
            table[u] = std::min(1.0, at_most / orderings);
        }
        return table;
    }
    const double fn1 = static_cast<double>(n1);
    const double fn2 = static_cast<double>(n2);
    const double sd = std::sqrt(fn1 * fn2 * (fn1 + fn2 + 1.0) / 12.0);
    for (std::size_t u = 0; u < table.size(); ++u) {
        table[u] = std::min(1.0, normal_below((static_cast<double>(u) - fn1 * fn2 / 2.0 + 0.5) / sd));
    }
    return table;
}

}  // namespace

double u_at_most_p_value(std::size_t n1, std::size_t n2, double u) {
    if (n1 == 0 || n2 == 0 || u < 0.0) return n1 == 0 || n2 == 0 ? 1.0 : 0.0;
    const std::vector<double> table = u_at_most_table(n1, n2);
    return table[std::min(table.size() - 1, static_cast<std::size_t>(std::floor(u)))];
}

std::size_t runs_for_p_below(double u_share, double factor, double alpha, std::size_t most) {
    if (u_share >= 0.5) return 0;  // no drop to find, however many runs
    for (std::size_t k = 2; k <= most; ++k) {
        if (factor * u_at_most_p_value(k, k, std::floor(u_share * static_cast<double>(k * k))) < alpha) return k;
    }
    return 0;
}

RankTest mann_whitney_below(const std::vector<double>& x, const std::vector<double>& y) {
    RankTest result;
    const std::size_t n1 = x.size();
    const std::size_t n2 = y.size();
    if (n1 == 0 || n2 == 0) return result;
    const DoubledRanks ranks = doubled_ranks(x, y);
    const std::size_t n = n1 + n2;

    if (n <= kExactRankValues) {
        // Every way to choose n1 of the pooled ranks is equally likely; the
        // p-value is the share whose sum is at most x's.
        const std::uint64_t at_most = choices_summing_at_most(ranks.all, n1, ranks.sum_x);
        result.exact = true;
        result.p_value = std::min(1.0, static_cast<double>(at_most) / static_cast<double>(choose(n, n1)));
        return result;
    }

    const double fn1 = static_cast<double>(n1);
    const double fn2 = static_cast<double>(n2);
    const double fn = static_cast<double>(n);
    const double u = static_cast<double>(ranks.sum_x) / 2.0 - fn1 * (fn1 + 1.0) / 2.0;
    const double variance = fn1 * fn2 / 12.0 * ((fn + 1.0) - ranks.tie_term / (fn * (fn - 1.0)));
    if (variance <= 0.0) return result;  // every value equal
    result.p_value = std::min(1.0, normal_below((u - fn1 * fn2 / 2.0 + 0.5) / std::sqrt(variance)));
    return result;
}

RatioShift hodges_lehmann_ratio(const std::vector<double>& x, const std::vector<double>& y, double confidence) {
    RatioShift shift;
    const auto positive = [](const std::vector<double>& v) {
        return !v.empty() && std::all_of(v.begin(), v.end(), [](double a) { return a > 0.0; });
    };
    if (!positive(x) || !positive(y)) return shift;
    // On the logarithms a ratio is a difference, and the estimate is the
    // classic median of the pairwise differences.
    std::vector<double> logs;
    logs.reserve(x.size() * y.size());
    for (const double a : x) {
        for (const double b : y) logs.push_back(std::log(b) - std::log(a));
    }
    std::sort(logs.begin(), logs.end());
    shift.known = true;
    shift.ratio = std::exp(median_of_sorted(logs));
    // The interval runs from the k-th smallest difference to the k-th
    // largest, k the largest count with P(U <= k - 1) at most (1 - confidence) / 2.
    const double tail = (1.0 - confidence) / 2.0;
    const std::size_t pairs = logs.size();
    const std::vector<double> at_most = u_at_most_table(x.size(), y.size());
    std::size_t k = 0;
    while (k < pairs / 2 && at_most[k] <= tail) ++k;
    if (k == 0) return shift;
    shift.interval_known = true;
    shift.low = std::exp(logs[k - 1]);
    shift.high = std::exp(logs[pairs - k]);
    return shift;
}

}  // namespace korvanex::report
