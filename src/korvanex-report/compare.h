// Several reports side by side: a text table and an SVG bar chart.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include <optional>

#include "record.h"
#include "report.h"

namespace korvanex::report {

struct FigureRange {
    double min = 0.0;
    double max = 0.0;
};

// One side of a comparison: a plain report, or the runs of a save folder or a
// run record shown by their medians, with the range of the runs.
struct ComparedSide {
    std::string name;  // the file or folder it came from
    Report report;     // a run's report, its figures the medians of the runs over its buffer
    std::size_t runs = 1;
    std::optional<FigureRange> single_range;  // over more than one run
    std::optional<FigureRange> peak_range;
};

// The side a loaded set of runs shows: the first parsed run's buffer length,
// the median of each figure over the runs of that length, and the worst
// outcome of them.
ComparedSide compared_side(const std::string& name, const RunSet& set);

// One column per side: CPU, threads, buffer, runs, single and peak GB/s,
// scaling, arena and outcome.
void print_comparison(std::FILE* out, const std::vector<ComparedSide>& sides);

// `text` with &, <, > and " as XML entities and control characters, which
// XML 1.0 does not allow, as '?'.
std::string xml_escaped(const std::string& text);

// The name a chart shows for a side: its base name, shortened in the middle
// to at most 18 characters (the whole name is the group's tooltip).
std::string chart_label(const std::string& name);

// A bar chart of single and peak GB/s per side, as a standalone SVG file:
// each group with its name, CPU, buffer and threads, and min-max whiskers
// over several runs; within a bounded width, wrapping into rows.
std::string comparison_svg(const std::vector<ComparedSide>& sides);

}  // namespace korvanex::report
