// The figures that runs are compared by: each with its JSON key, label,
// field of the report and the format the report prints it with.
#pragma once

#include <optional>
#include <vector>

#include "model/report.h"

namespace korvanex::report {

// One figure that runs are compared by. `key` is its `parse` JSON key.
struct Figure {
    const char* key;    // "single_gbps"
    const char* label;  // "single GB/s", as tables print it
    std::optional<double> Report::*field;
    const char* format;  // as the report prints it: "%.2f"
};

// single_gbps, peak_gbps, scaling, arena_ns_per_block, in that order.
const std::vector<Figure>& figures();

}  // namespace korvanex::report
