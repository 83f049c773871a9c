#include "rank_test.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

namespace korvanex::report {

namespace {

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
