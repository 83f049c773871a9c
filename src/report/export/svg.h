// The SVG charts: a comparison's bars and a fleet's dot strips.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "analysis/compare.h"
#include "analysis/fleet.h"

namespace korvanex::report {

enum class Anchor { Start, Middle, End };

// The estimated width of `text` in a sans-serif font of `font_size` units:
// each character by its class (narrow, digit, lower case, upper case, wide,
// East Asian), on the generous side, so that labels laid out by it do not
// meet when rendered. Bold text is a tenth wider.
double text_width(std::string_view text, double font_size, bool bold = false);

// The box a <text> element of the charts covers: `y` is its baseline (or
// its middle, with `middle`), the box reaching 0.8 of the font size above a
// baseline and 0.25 below it.
struct TextBox {
    double left = 0.0;
    double top = 0.0;
    double right = 0.0;
    double bottom = 0.0;
};
TextBox text_box(double x, double y, Anchor anchor, double font_size, std::string_view text, bool bold = false,
                 bool middle = false);

// The last part of a path ("/data/saved/" is "saved"); "\\" separates parts
// only on Windows.
std::string base_name(const std::string& name);

// The name a chart shows for one source: its base name, shortened in the
// middle to at most 18 characters (the whole name is the group's tooltip).
std::string chart_label(const std::string& name);

// The labels a chart shows for `names`, one each, at most `length`
// characters: what all of them share at the start and at the end (cut back
// to a separator, - _ . / or a space, so words stay whole) left out and
// marked by "…", and the rest shortened in the middle. Two may still read
// alike: the comparison then numbers them, with a legend.
std::vector<std::string> distinct_labels(const std::vector<std::string>& names, std::size_t length);

// A bar chart of single and peak GB/s per side, as a standalone SVG file:
// each group with its name, CPU, buffer and threads, and min-max whiskers
// over several runs; within a bounded width, wrapping into rows.
std::string comparison_svg(const std::vector<ComparedSide>& sides);

// Each group's hosts as two sorted dot strips (single and peak GB/s), with
// the median, the band and the hosts outside it marked.
std::string fleet_svg(const Fleet& fleet);

}  // namespace korvanex::report
