/*
 * Computes statistics of the report's figures across runs, grouped by buffer length.
 * group_statistics puts the parsed runs into groups in order of first appearance. For each group
 * and each entry of figures(), it collects the values, summarizes them and flags outliers by
 * modified z-score, then maps their positions back to 1-based run numbers. Each FigureSummary
 * points into the static list that figures() returns, which lives until the program ends.
 */
#include "statistics.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace korvanex::report {

namespace {

constexpr double kPercent = 100.0;
// The modified z-score's constants (Iglewicz and Hoaglin).
constexpr double kZScale = 0.6745;
constexpr double kZLimit = 3.5;

double median_of_sorted(const std::vector<double>& sorted) {
    const std::size_t mid = sorted.size() / 2;
    return sorted.size() % 2 == 1 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2.0;
}

}  // namespace

const std::vector<Figure>& figures() {
    static const std::vector<Figure> list = {
        {"single_gbps", "single GB/s", &Report::single_gbps, "%.2f"},
        {"peak_gbps", "peak GB/s", &Report::peak_gbps, "%.2f"},
        {"scaling", "scaling", &Report::scaling, "%.2f"},
        {"arena_ns_per_block", "arena ns/block", &Report::arena_ns_per_block, "%.3f"},
    };
    return list;
}

// Example: {2, 4, 4, 6} gives a mean of 4 and squared deviations summing to 8. The sample standard
// deviation is sqrt(8 / 3) ≈ 1.63, the relative deviation about 40.8%, and the spread (6 - 2) / 4
// * 100 = 100%. A single value leaves deviation and spread unknown.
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

// Modified z-score: a value x is flagged when 0.6745 * |x - median| / MAD is above 3.5. Example:
// {10, 11, 12, 13, 40} has median 12 and absolute deviations {2, 1, 0, 1, 28}, so MAD is 1. The
// value 40 scores 0.6745 * 28 ≈ 18.9 and is returned as index 4, while 10 scores about 1.35.
std::vector<std::size_t> outliers(const std::vector<double>& values) {
    std::vector<std::size_t> found;
    if (values.size() < 3) return found;
    const double centre = median(values);
    const double mad = median_absolute_deviation(values, centre);
    // A MAD of 0, which happens when more than half the values equal the median, would divide by
    // zero, so nothing is flagged.
    if (mad == 0.0) return found;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (kZScale * std::fabs(values[i] - centre) / mad > kZLimit) found.push_back(i);
    }
    return found;
}

std::vector<BufferGroup> group_statistics(const std::vector<RunRecord>& runs) {
    std::vector<BufferGroup> groups;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (!runs[i].parsed) continue;
        // Runs without a buffer length share one group, since empty optionals compare equal.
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
                // summary.runs stays parallel to values, so an outlier's index into values names
                // its run.
                summary.runs.push_back(run);
            }
            summary.stats = summarize(values);
            for (const std::size_t at : outliers(values)) summary.outlier_runs.push_back(summary.runs[at]);
            group.figures.push_back(summary);
        }
    }
    return groups;
}

}  // namespace korvanex::report
