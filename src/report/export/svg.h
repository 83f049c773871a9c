// The SVG charts: a comparison's bars and a fleet's dot strips.
#pragma once

#include <string>
#include <vector>

#include "analysis/compare.h"
#include "analysis/fleet.h"

namespace korvanex::report {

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

// Each group's hosts as two sorted dot strips (single and peak GB/s), with
// the median, the band and the hosts outside it marked.
std::string fleet_svg(const Fleet& fleet);

}  // namespace korvanex::report
