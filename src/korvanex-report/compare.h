// Several reports side by side: a text table and an SVG bar chart.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "report.h"

namespace korvanex::report {

struct NamedReport {
    std::string name;  // the file it came from
    Report report;
};

// One column per report: CPU, threads, buffer, single and peak GB/s,
// scaling, arena and outcome.
void print_comparison(std::FILE* out, const std::vector<NamedReport>& reports);

// A bar chart of single and peak GB/s per report, as a standalone SVG file.
std::string comparison_svg(const std::vector<NamedReport>& reports);

}  // namespace korvanex::report
