/*
 * Plans which buffer sizes to measure and turns each size's single-thread figures into a verdict
 * on whether the report's buffer reads cache or memory. measure_plan lists a small size, the
 * report's buffer size when it is known and a largest size, each tagged with a role.
 * measured_median and measured_spread reduce one size's runs, and measure_verdict compares the
 * medians of the small, report and large roles. Figures are compared as printed to two decimals,
 * so the verdict agrees with the numbers shown.
 */
#include "analysis/measure.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "analysis/statistics.h"
#include "model/format.h"

namespace korvanex::report {

namespace {

constexpr double kBytesPerMib = 1048576.0;

// A figure as it is printed: the verdict decides on what it shows.
double printed(double value) { return as_printed(value, 2); }

// Returns the first size with that role, or null when there is none; measure_verdict tells the
// planned cases apart by which roles are present.
const MeasuredSize* with_role(const Measurement& m, const char* role) {
    for (const MeasuredSize& s : m.sizes) {
        if (s.role == role) return &s;
    }
    return nullptr;
}

std::string size_name(const MeasuredSize& s) { return std::to_string(s.size_mb) + " MiB"; }
std::string gbps(double v) { return format_number("%.2f", v) + " GB/s"; }
// Divides the printed values: 20.004 and 9.996 print as 20.00 and 10.00 and give 2.00x.
std::string times(double a, double b) { return format_number("%.2f", printed(a) / printed(b)) + "x"; }

// Whether two figures read alike: the faster at most kAlikeFactor x the
// slower.
bool alike(double a, double b) {
    const double high = std::max(printed(a), printed(b));
    const double low = std::min(printed(a), printed(b));
    // A figure printed as 0.00 never reads alike, not even with another zero.
    return low > 0.0 && high <= low * kAlikeFactor;
}

}  // namespace

std::vector<MeasuredSize> measure_plan(const std::optional<std::uint64_t>& buffer_bytes, std::uint32_t largest_mb) {
    std::vector<MeasuredSize> plan;
    plan.push_back({"small", kMeasureSmallMb, {}, 0});
    // Large is added only when it exceeds the small size, so the small size is never measured
    // twice.
    bool large = largest_mb > kMeasureSmallMb;
    if (buffer_bytes) {
        // The benchmark adds a few KiB to --size-mb: the whole MiB below the
        // buffer gives the same buffer back.
        const auto mb = static_cast<std::uint32_t>(
            std::min<double>(std::floor(static_cast<double>(*buffer_bytes) / kBytesPerMib), kMeasureLargestMb));
        if (mb > kMeasureSmallMb) plan.push_back({"report", mb, {}, 0});
        // When the report size reaches largest_mb, no large size is added, and measure_verdict
        // takes the branch without large.
        if (mb >= largest_mb) large = false;
    }
    if (large) plan.push_back({"large", largest_mb, {}, 0});
    return plan;
}

// An empty list gives no median, which measure_verdict reports as unknown.
std::optional<double> measured_median(const MeasuredSize& size) {
    if (size.single_gbps.empty()) return std::nullopt;
    return median(size.single_gbps);
}

std::optional<double> measured_spread(const MeasuredSize& size) {
    const std::optional<double> middle = measured_median(size);
    if (!middle || *middle <= 0.0) return std::nullopt;
    const auto [low, high] = std::minmax_element(size.single_gbps.begin(), size.single_gbps.end());
    // Runs of 9, 10 and 11 GB/s have median 10 and spread (11 − 9) / 10 × 100 = 20 %.
    return (*high - *low) / *middle * 100.0;
}

MeasureVerdict measure_verdict(const Measurement& m) {
    for (const MeasuredSize& s : m.sizes) {
        // Checking every size first lets the later median dereferences hold.
        if (!measured_median(s)) {
            return {"unknown", size_name(s) + " gave no single-thread figure in " +
                                   std::to_string(s.failed) + (s.failed == 1 ? " run" : " runs") +
                                   ": the measurement cannot tell where the figures come from"};
        }
    }
    std::vector<std::string> noisy;
    for (const MeasuredSize& s : m.sizes) {
        const std::optional<double> spread = measured_spread(s);
        // The spread is rounded to one decimal, as printed, before it is compared.
        if (spread && as_printed(*spread, 1) > kNoisySpreadPercent) {
            noisy.push_back(size_name(s) + " " + format_number("%.1f", *spread) + " %");
        }
    }
    const std::string noise =
        noisy.empty() ? "; each size's runs agree within " + format_number("%.0f", kNoisySpreadPercent) + " %"
                      : "; but the runs spread (" + join(noisy, ", ") + ", above " +
                            format_number("%.0f", kNoisySpreadPercent) +
                            " %): the machine is noisy, so the answer is doubtful; measure again when it is idle";
    const MeasuredSize* small = with_role(m, "small");
    const MeasuredSize* report = with_role(m, "report");
    const MeasuredSize* large = with_role(m, "large");
    // measure_plan always lists the small size, so it is taken to be present.
    const double s = *measured_median(*small);
    if (!report) {
        // No report: whether small buffers read at a cache speed.
        if (!large) return {"unknown", "only " + size_name(*small) + " was measured: nothing to compare it with"};
        const double l = *measured_median(*large);
        // A small size that reads alike or slower than the large one shows no cache speed.
        if (alike(s, l) || s < l) {
            return {"memory", size_name(*small) + " reads at " + gbps(s) + ", like " + size_name(*large) + " (" +
                                  gbps(l) + "): even the smallest buffer reads at memory speed" + noise};
        }
        return {"cache", size_name(*small) + " reads at " + gbps(s) + ", " + times(s, l) + " faster than " +
                             size_name(*large) + " (" + gbps(l) + "): small buffers read cache" + noise};
    }
    const double r = *measured_median(*report);
    const std::string at = size_name(*report) + " reads at " + gbps(r);
    const std::string versus_small = size_name(*small) + " (" + gbps(s) + ")";
    if (!large) {
        // The report's size is the largest: it reads memory unless the small
        // size reads alike.
        if (alike(r, s) || r > s) {
            return {"memory", at + ", like " + versus_small + ": no size reads faster, so memory" + noise};
        }
        return {"memory", at + ", " + times(s, r) + " slower than " + versus_small +
                              ", at the largest size measured: memory" + noise};
    }
    const double l = *measured_median(*large);
    const std::string versus_large = size_name(*large) + " (" + gbps(l) + ")";
    // A report size reading like the large size, or slower, is read from memory, whatever the
    // small size shows.
    if (alike(r, l) || r < l) {
        const std::string small_part = alike(s, r) || s < r
                                           ? "; " + versus_small + " reads alike, so no size shows a cache speed"
                                           : ", and " + times(s, r) + " slower than " + versus_small;
        return {"memory", at + ", like " + versus_large + small_part + ": memory" + noise};
    }
    // Otherwise the report size is faster than large; reading like small, or faster, makes it
    // cache.
    if (alike(r, s) || r > s) {
        return {"cache", at + ", like " + versus_small + ", and " + times(r, l) + " faster than " + versus_large +
                             ": cache" + noise};
    }
    // Slower than small but faster than large: between the two speeds.
    return {"partly", at + ", between " + versus_small + " and " + versus_large + ": partly cache" + noise};
}

}  // namespace korvanex::report
