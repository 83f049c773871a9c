// The Mann–Whitney U test: whether two samples are likely to come from the
// same distribution, without assuming a normal one. The same test judges
// noise in google/benchmark's compare.py.
#pragma once

#include <cstddef>
#include <vector>

namespace korvanex::report {

struct RankTest {
    double p_value = 1.0;  // two-sided
    bool exact = false;    // from the exact distribution of U, not its normal approximation
};

// Two-sided; exact for samples without ties of up to 50 values together,
// else the normal approximation with the tie and continuity corrections.
// An empty sample gives p = 1.
RankTest mann_whitney_u(const std::vector<double>& a, const std::vector<double>& b);

// The smallest two-sided p-value that samples of these sizes can give, at
// complete separation: 2 / C(n1 + n2, n1), at most 1. Below a test's alpha
// only when the samples are large enough for the test to judge at all.
double smallest_p_value(std::size_t n1, std::size_t n2);

}  // namespace korvanex::report
