// The tables printed on a terminal.
#pragma once

#include <cstdio>
#include <vector>

#include "analysis/compare.h"
#include "analysis/fleet.h"

namespace korvanex::report {

// The hosts, worst first, then the groups with their medians and bands, then
// one line of counts.
void print_fleet(std::FILE* out, const Fleet& fleet);

// One column per side: CPU, threads, buffer, runs, single and peak GB/s,
// scaling, arena and outcome.
void print_comparison(std::FILE* out, const std::vector<ComparedSide>& sides);

}  // namespace korvanex::report
