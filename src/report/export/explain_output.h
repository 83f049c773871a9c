// The reading of `explain` (and under `run`'s summary) as text and as JSON.
#pragma once

#include <cstdio>
#include <nlohmann/json.hpp>

#include "analysis/explain.h"

namespace korvanex::report {

// The machine in a few lines (caches, NUMA nodes, modules), then one line
// per finding.
void print_reading(std::FILE* out, const Reading& reading);

// {"schema", "source", "machine_from", "machine", "figures",
// "theoretical_bandwidth", "node_bandwidth", "findings": [{"kind",
// "verdict", "figure", "percent", "text"}]}: docs/explain.md.
nlohmann::ordered_json reading_to_json(const Reading& reading);

}  // namespace korvanex::report
