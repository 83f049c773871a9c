// Several reports side by side: a text table and an SVG bar chart.
#pragma once

#include <string>
#include <vector>

#include <optional>

#include "model/record.h"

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
    std::vector<std::string> partial;  // why its record is not whole (partial_reasons); empty when it is
};

// The side a loaded set of runs shows: the first parsed run's buffer length,
// the median of each figure over the runs of that length, and the worst
// outcome of them.
ComparedSide compared_side(const std::string& name, const RunSet& set);

}  // namespace korvanex::report
