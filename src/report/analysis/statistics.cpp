#include "analysis/statistics.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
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

constexpr std::size_t kExactLimit = 50;  // values of both samples together

// How many of the C(n1 + n2, n1) orderings give each value of U, from 0 to
// n1 * n2: ways(i, j, u) = ways(i - 1, j, u - j) + ways(i, j - 1, u).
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
    return std::min(1.0, 2.0 / orderings);
}

RankTest mann_whitney_u(const std::vector<double>& a, const std::vector<double>& b) {
    RankTest result;
    const std::size_t n1 = a.size();
    const std::size_t n2 = b.size();
    if (n1 == 0 || n2 == 0) return result;

    // Ranks of the pooled values, ties sharing their mean rank.
    std::vector<std::pair<double, bool>> pooled;  // value, from a
    for (const double v : a) pooled.emplace_back(v, true);
    for (const double v : b) pooled.emplace_back(v, false);
    std::sort(pooled.begin(), pooled.end());
    const std::size_t n = pooled.size();
    double rank_sum_a = 0.0;
    double tie_term = 0.0;  // sum of t^3 - t over groups of t equal values
    for (std::size_t start = 0; start < n;) {
        std::size_t end = start;
        while (end < n && pooled[end].first == pooled[start].first) ++end;
        const double t = static_cast<double>(end - start);
        const double mean_rank = (static_cast<double>(start + 1) + static_cast<double>(end)) / 2.0;
        for (std::size_t k = start; k < end; ++k) {
            if (pooled[k].second) rank_sum_a += mean_rank;
        }
        tie_term += t * t * t - t;
        start = end;
    }
    const double fn1 = static_cast<double>(n1);
    const double fn2 = static_cast<double>(n2);
    const double u1 = rank_sum_a - fn1 * (fn1 + 1.0) / 2.0;
    const double u_small = std::min(u1, fn1 * fn2 - u1);

    if (tie_term == 0.0 && n <= kExactLimit) {
        const std::vector<double> ways = u_distribution(n1, n2);
        double orderings = 0.0;
        double at_most = 0.0;
        for (std::size_t u = 0; u < ways.size(); ++u) {
            orderings += ways[u];
            if (static_cast<double>(u) <= u_small) at_most += ways[u];
        }
        result.exact = true;
        result.p_value = std::min(1.0, 2.0 * at_most / orderings);
        return result;
    }

    const double fn = static_cast<double>(n);
    const double variance = fn1 * fn2 / 12.0 * ((fn + 1.0) - tie_term / (fn * (fn - 1.0)));
    if (variance <= 0.0) return result;  // every value equal
    const double z = std::max(0.0, std::fabs(u1 - fn1 * fn2 / 2.0) - 0.5) / std::sqrt(variance);
    result.p_value = std::min(1.0, std::erfc(z / std::sqrt(2.0)));
    return result;
}

}  // namespace korvanex::report
