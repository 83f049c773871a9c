/*
 * Holds the one table of compared figures, built on first use and kept for the program's life,
 * together with the lookup by short name and the bounds check the readers apply to each value.
 */
#include "model/figures.h"

#include <cmath>

#include "model/format.h"

namespace korvanex::report {

namespace {

constexpr double kBytesPerGigabyte = 1e9;
constexpr double kSecondsPerNanosecond = 1e-9;
constexpr double kMostGBps = 100000.0;     // 100 TB/s
constexpr double kMostScaling = 100000.0;  // times one thread
constexpr double kMostArenaNs = 1e10;      // 10 s per block

// Sets each row's index from its position, so rows never carry it themselves and the index always
// matches the place in figures() and in every PerFigure.
std::vector<Figure> indexed(std::vector<Figure> list) {
    for (std::size_t i = 0; i < list.size(); ++i) list[i].index = i;
    return list;
}

}  // namespace

const std::vector<Figure>& figures() {
    // A function-local static, built once on the first call and thread-safe to initialise; the row
    // order here decides which PerFigure slot each figure uses.
    static const std::vector<Figure> list = indexed({
        {"single_gbps", "single", "single GB/s", "GB/s", &Report::single_gbps, "%.2f", 2, true,
         "single_thread_bytes_per_second", "Checksum throughput of one thread", kBytesPerGigabyte, true, kMostGBps},
        {"peak_gbps", "peak", "peak GB/s", "GB/s", &Report::peak_gbps, "%.2f", 2, true, "peak_bytes_per_second",
         "Checksum throughput of all threads", kBytesPerGigabyte, true, kMostGBps},
        {"scaling", "scaling", "scaling", "", &Report::scaling, "%.2f", 2, true, "scaling_ratio",
         "Peak throughput over single-thread throughput", 1.0, false, kMostScaling},
        {"arena_ns_per_block", "arena", "arena ns/block", "ns/block", &Report::arena_ns_per_block, "%.3f", 3, false,
         "arena_seconds_per_block", "Arena allocation time per block", kSecondsPerNanosecond, false, kMostArenaNs},
    });
    return list;
}

const Figure& figure_named(std::string_view name) {
    for (const Figure& f : figures()) {
        if (name == f.name) return f;
    }
    // Fallback for an unknown name, so callers always get a reference to a real row.
    return figures().front();
}

}  // namespace korvanex::report

namespace korvanex::report {

bool figure_in_bounds(const Figure& figure, double value) {
    // NaN and infinities fail isfinite before the comparisons; 0 and `most` themselves are
    // accepted.
    return std::isfinite(value) && value >= 0.0 && value <= figure.most;
}

std::string figure_bounds_text(const Figure& figure) {
    // A figure with an empty unit, such as scaling, gets no trailing space: "from 0 to 100000".
    return std::string("from 0 to ") + format_number("%.0f", figure.most) + (*figure.unit ? " " : "") + figure.unit;
}

}  // namespace korvanex::report
