// The figures that runs are compared by, one table for every command: each
// with its JSON key, its short name, the label and unit tables print, the
// field of the report, the format the report prints it with, which way is
// better, its Prometheus metric, and whether the fleet judges hosts by it.
//
// Everything that holds a value per figure holds a PerFigure, indexed by the
// figure's `index`, and every table, CSV column, JSON key and metric of the
// figures is made by walking figures(): a new figure is one row here.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/report.h"

namespace korvanex::report {

constexpr std::size_t kFigureCount = 4;

// One value for each figure, at the figure's `index`.
template <typename T>
using PerFigure = std::array<T, kFigureCount>;

struct Figure {
    const char* key;    // "single_gbps": its `parse` JSON key
    const char* name;   // "single": as --max-drop, the verdicts and the metrics name it
    const char* label;  // "single GB/s", as tables print it
    const char* unit;   // "GB/s"; "" for a ratio
    std::optional<double> Report::*field;
    const char* format;  // as the report prints it: "%.2f"
    int decimals;        // of that format
    bool higher_is_better;
    // The metric: korvanex_<metric> (and, where the fleet judges it,
    // korvanex_fleet_group_<metric>), its HELP text, and the factor from
    // the figure's unit to the metric's base unit.
    const char* metric;
    const char* metric_help;
    double metric_scale;
    // Whether a host can be slow on it in a fleet; its group's band is shown
    // and exported then.
    bool fleet_judged;
    // The largest value a report may hold, beyond what any machine can do:
    // 100 TB/s, a scaling of 100000 times, 10 s per arena block. The readers
    // refuse a figure above it, below 0 or not finite, and so every value the
    // gate judges fits its arithmetic.
    double most;
    std::size_t index = 0;  // its place in figures() and in every PerFigure
};

// Whether `value` is one a report can hold for `figure`: finite, from 0 to
// its `most`.
bool figure_in_bounds(const Figure& figure, double value);

// "from 0 to 100000 GB/s": the range, in words, for a refusal.
std::string figure_bounds_text(const Figure& figure);

// single_gbps, peak_gbps, scaling, arena_ns_per_block, in that order.
const std::vector<Figure>& figures();

// The figure of that short name ("single", "peak", "scaling", "arena"); a
// name not in the table is a programming error and gives the first figure.
const Figure& figure_named(std::string_view name);

}  // namespace korvanex::report
