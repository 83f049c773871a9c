/*
 * Turns loaded run sets into comparison sides and renders them as an aligned text table or a
 * standalone SVG bar chart. compared_side reduces a set to its first buffer group: it takes each
 * figure's median, min-max ranges where two or more runs gave the figure, and the worst outcome.
 * print_comparison and comparison_svg only read those sides. The chart scales every panel to one
 * shared axis top from axis_top, so bars in wrapped rows stay comparable. Side names pass through
 * chart_label and xml_escaped before they reach the markup.
 */
#include "compare.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "statistics.h"

namespace korvanex::report {

namespace {

// Buffer lengths are shown in MiB, so 67108864 bytes print as 64.00 MiB.
constexpr double kBytesPerMiB = 1048576.0;

// Chart geometry, in SVG user units (pixels).
constexpr double kLeft = 80.0;     // room for the axis labels
constexpr double kTop = 50.0;      // room for the title
constexpr double kPlotHeight = 260.0;
constexpr double kBottom = 80.0;   // room for a side's name, CPU and set-up
constexpr double kGroupWidth = 160.0;
constexpr double kMinGroupWidth = 110.0;  // a label of kLabelLength characters
constexpr double kBarShare = 0.3;         // of the group's width, per bar
constexpr double kLegendWidth = 190.0;
constexpr double kMinWidth = 560.0;  // room for the title
constexpr double kMaxWidth = 1400.0;
constexpr double kPanelGap = 20.0;  // between the rows of a wrapped chart
constexpr double kWhisker = 5.0;
constexpr double kLabelStep = 18.0;
constexpr double kLabelLineHeight = 15.0;
constexpr std::size_t kLabelLength = 18;  // characters of a shown name, ellipsis included
constexpr const char* kUnit = "GB/s (10\u2079 bytes/s)";
constexpr int kTicks = 5;
constexpr const char* kSingleColour = "#3b6fb6";
constexpr const char* kPeakColour = "#e07b39";

// Shows "-" when the report has no vendor. Otherwise it shows the vendor followed by
// family/model/stepping, e.g. "vendor 6/85/7". When a vendor is present, the three numbers are
// read without a check of their own.
std::string cpu_of(const Report& r) {
    if (!r.vendor) return "-";
    return *r.vendor + " " + std::to_string(*r.family) + "/" + std::to_string(*r.model) + "/" +
           std::to_string(*r.stepping);
}

// The smallest 1, 2 or 5 times a power of ten at or above `value`.
double axis_top(double value) {
    // A non-positive maximum (no figures at all) still gives a usable axis of 1. Traces: 37.4 has
    // power 10, and 10 and 20 fall short, so 50. 20 gives exactly 20. 0.3 has power 0.1, and 0.1
    // and 0.2 fall short, so 0.5.
    if (value <= 0.0) return 1.0;
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (const double step : {1.0, 2.0, 5.0, 10.0}) {
        if (step * power >= value) return step * power;
    }
    // Reached only if floating-point rounding leaves even ten times the power below the value.
    return 10.0 * power;
}

// Orders outcomes from best to worst so compared_side can keep the worst. Mismatch, and any value
// the switch does not name, rank highest at 3.
int outcome_rank(Outcome o) {
    switch (o) {
        case Outcome::Pass:
            return 0;
        case Outcome::Unsupported:
            return 1;
        case Outcome::Incomplete:
            return 2;
        case Outcome::Mismatch:
            break;
    }
    return 3;
}

}  // namespace

std::string xml_escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            // Bytes of 0x80 and up pass through unchanged, so UTF-8 names survive. Tab and newline
            // are below 0x20 and also become '?'.
            default:
                // Control characters are not allowed in XML 1.0.
                out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
        }
    }
    return out;
}

ComparedSide compared_side(const std::string& name, const RunSet& set) {
    ComparedSide side;
    side.name = name;
    // Starts at 0 so a set with no groups reports no runs, unlike the default of 1 a plain report
    // keeps.
    side.runs = 0;
    const std::vector<BufferGroup> groups = group_statistics(set.runs);
    if (groups.empty()) return side;
    // Only the first group is used; runs over any other buffer length do not reach the side.
    const BufferGroup& group = groups.front();
    side.runs = group.runs.size();
    // Group run numbers are 1-based, hence the -1. The first run's report supplies the fields that
    // are not figures (CPU, threads, buffer) before the figures below are overwritten with
    // medians.
    side.report = set.runs[group.runs.front() - 1].report;
    // Keeps the worst outcome over the group. For example, Pass, Incomplete, Pass gives
    // Incomplete.
    for (const std::size_t run : group.runs) {
        const Outcome o = set.runs[run - 1].report.outcome;
        if (outcome_rank(o) > outcome_rank(side.report.outcome)) side.report.outcome = o;
    }
    for (const FigureSummary& f : group.figures) {
        // A pointer to member picks the report's optional field that this summary replaces.
        std::optional<double>& value = side.report.*(f.figure->field);
        // No run had this figure: clear the first run's value so it prints as missing instead of
        // one run's number.
        if (f.stats.count == 0) {
            value.reset();
            continue;
        }
        value = f.stats.median;
        // One value has no spread, so ranges, and with them whiskers, appear only from two runs
        // on. Scaling and arena get medians but never ranges.
        if (f.stats.count < 2) continue;
        if (f.figure->field == &Report::single_gbps) side.single_range = FigureRange{f.stats.min, f.stats.max};
        if (f.figure->field == &Report::peak_gbps) side.peak_range = FigureRange{f.stats.min, f.stats.max};
    }
    return side;
}

// Builds the table row by row, with a fixed row order and one cell per side in each row. It then
// pads the label column and every side's column to their widest entry, two spaces apart.
void print_comparison(std::FILE* out, const std::vector<ComparedSide>& reports) {
    struct Row {
        const char* label;
        std::vector<std::string> cells;
    };
    std::vector<Row> rows = {{"", {}},          {"CPU", {}},         {"threads", {}},   {"buffer", {}},
                             {"single GB/s", {}}, {"peak GB/s", {}}, {"scaling", {}},  {"arena ns/block", {}},
                             {"outcome", {}},     {"runs", {}}};
    for (const ComparedSide& n : reports) {
        const Report& r = n.report;
        // The first row has an empty label and carries the side names as column headers.
        rows[0].cells.push_back(n.name);
        rows[1].cells.push_back(cpu_of(r));
        rows[2].cells.push_back(r.threads ? std::to_string(*r.threads) : "-");
        rows[3].cells.push_back(
            r.buffer_bytes ? format_number("%.2f MiB", static_cast<double>(*r.buffer_bytes) / kBytesPerMiB) : "-");
        rows[4].cells.push_back(format_figure(r.single_gbps, "%.2f"));
        rows[5].cells.push_back(format_figure(r.peak_gbps, "%.2f"));
        rows[6].cells.push_back(format_figure(r.scaling, "%.2fx"));
        rows[7].cells.push_back(format_figure(r.arena_ns_per_block, "%.3f"));
        rows[8].cells.push_back(outcome_name(r.outcome));
        rows[9].cells.push_back(std::to_string(n.runs));
    }
    std::size_t label_width = 0;
    for (const Row& row : rows) label_width = std::max(label_width, std::string(row.label).size());
    std::vector<std::size_t> widths(reports.size(), 0);
    for (const Row& row : rows) {
        for (std::size_t c = 0; c < row.cells.size(); ++c) widths[c] = std::max(widths[c], row.cells[c].size());
    }
    for (const Row& row : rows) {
        std::string line = row.label;
        // Pads with spaces; no label is longer than label_width, since that is their maximum.
        line.resize(label_width, ' ');
        for (std::size_t c = 0; c < row.cells.size(); ++c) {
            std::string cell = row.cells[c];
            cell.resize(widths[c], ' ');
            line += "  " + cell;
        }
        // Drops the last column's padding. If the whole line is blank, npos + 1 wraps to 0 and the
        // line empties.
        line.erase(line.find_last_not_of(' ') + 1);
        std::fprintf(out, "%s\n", line.c_str());
    }
}

std::string chart_label(const std::string& name) {
    std::string base = name;
    while (base.size() > 1 && (base.back() == '/' || base.back() == '\\')) base.pop_back();
    const std::size_t slash = base.find_last_of("/\\");
    if (slash != std::string::npos && slash + 1 < base.size()) base = base.substr(slash + 1);
    // Length is counted in bytes, so a name with multi-byte characters is shortened sooner than
    // its visible length suggests.
    if (base.size() <= kLabelLength) return base;
    // Cut on character boundaries: never inside a UTF-8 sequence.
    const auto boundary = [&](std::size_t at, bool forward) {
        // UTF-8 continuation bytes have 10 in their top bits. The head cut moves back and the tail
        // cut moves forward past them, so whole characters are dropped and the label can only get
        // shorter.
        while (at > 0 && at < base.size() && (static_cast<unsigned char>(base[at]) & 0xC0) == 0x80) {
            at = forward ? at + 1 : at - 1;
        }
        return at;
    };
    const std::size_t keep = kLabelLength - 1;
    // keep is 17, so the head keeps 9 bytes and the tail 8 around the ellipsis. For example,
    // "very-long-folder-name-x" (23 bytes) becomes "very-long…r-name-x".
    const std::size_t head = boundary(keep - keep / 2, false);
    const std::size_t tail = boundary(base.size() - keep / 2, true);
    return base.substr(0, head) + "\u2026" + base.substr(tail);
}

std::string comparison_svg(const std::vector<ComparedSide>& reports) {
    double highest = 0.0;
    for (const ComparedSide& n : reports) {
        // Range maxima are included so the whiskers also fit under the axis top.
        highest = std::max({highest, n.report.single_gbps.value_or(0.0), n.report.peak_gbps.value_or(0.0)});
        if (n.single_range) highest = std::max(highest, n.single_range->max);
        if (n.peak_range) highest = std::max(highest, n.peak_range->max);
    }
    const double top = axis_top(highest);
    // Groups narrow down to kMinGroupWidth within kMaxWidth, then wrap into
    // rows of panels, each with its own axis.
    const double room = kMaxWidth - kLeft - kLegendWidth;
    // At least 1, so an empty list still lays out one panel and never divides by zero.
    const std::size_t count = std::max<std::size_t>(1, reports.size());
    // room is 1400 - 80 - 190 = 1130. Three sides give 376.7, clamped to 160. Ten give 113. Twelve
    // give 94.2, raised to 110, which leaves 10 per row in 2 rows.
    const double group_width = std::clamp(room / static_cast<double>(count), kMinGroupWidth, kGroupWidth);
    const std::size_t per_row = std::max<std::size_t>(1, static_cast<std::size_t>(room / group_width));
    const std::size_t rows = (count + per_row - 1) / per_row;
    const std::size_t in_first_row = std::min(count, per_row);
    // Width follows the first row, which is the fullest. A later row's axis and grid lines stop at
    // its own right edge. Twelve sides of 110 give 80 + 1100 + 190 = 1370.
    const double width = std::max(kMinWidth, kLeft + group_width * static_cast<double>(in_first_row) + kLegendWidth);
    const double panel_height = kPlotHeight + kBottom;
    // Each row is kPlotHeight + kBottom = 340 tall under the 50-unit title band, e.g. 730 for two
    // rows.
    const double height = kTop + panel_height * static_cast<double>(rows);
    const double bar_width = group_width * kBarShare;

    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + format_number("%.0f", width) + "\" height=\"" +
           format_number("%.0f", height) + "\" viewBox=\"0 0 " + format_number("%.0f", width) + " " +
           format_number("%.0f", height) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += std::string("<title>Korvanex throughput: single thread and all threads, ") + kUnit + "</title>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += "<text x=\"" + format_number("%.0f", width / 2) + "\" y=\"28\" text-anchor=\"middle\" font-size=\"16\" "
           "font-weight=\"bold\">Korvanex throughput, " + kUnit + "</text>\n";

    for (std::size_t row = 0; row < rows; ++row) {
        // base is the row's x-axis line. plot_top sits kPanelGap below the row's top so stacked
        // rows do not touch, and y_of maps 0 to base and the axis top exactly to plot_top.
        const double base = kTop + panel_height * static_cast<double>(row) + kPlotHeight;
        const double plot_top = base - kPlotHeight + kPanelGap;
        const auto y_of = [&](double v) { return base - v / top * (kPlotHeight - kPanelGap); };
        const std::size_t first = row * per_row;
        const std::size_t last = std::min(reports.size(), first + per_row);
        const double right = kLeft + group_width * static_cast<double>(last - first);

        // Y axis with its grid lines, tick labels and unit.
        for (int t = 0; t <= kTicks; ++t) {
            // Six evenly spaced ticks from 0 to the top. A top of 50 labels 0, 10 … 50 without
            // decimals; a top of 2 labels 0.0, 0.4 … 2.0.
            const double v = top * t / kTicks;
            const std::string y = format_number("%.1f", y_of(v));
            svg += "<line x1=\"" + format_number("%.0f", kLeft) + "\" y1=\"" + y + "\" x2=\"" +
                   format_number("%.0f", right) + "\" y2=\"" + y + "\" stroke=\"#dddddd\"/>\n";
            svg += "<text x=\"" + format_number("%.0f", kLeft - 6) + "\" y=\"" + y + "\" text-anchor=\"end\" "
                   "dominant-baseline=\"middle\">" + format_number(top < 10 ? "%.1f" : "%.0f", v) + "</text>\n";
        }
        svg += "<line x1=\"" + format_number("%.0f", kLeft) + "\" y1=\"" + format_number("%.0f", plot_top) +
               "\" x2=\"" + format_number("%.0f", kLeft) + "\" y2=\"" + format_number("%.0f", base) +
               "\" stroke=\"black\"/>\n";
        svg += "<line x1=\"" + format_number("%.0f", kLeft) + "\" y1=\"" + format_number("%.0f", base) + "\" x2=\"" +
               format_number("%.0f", right) + "\" y2=\"" + format_number("%.0f", base) + "\" stroke=\"black\"/>\n";
        // The unit runs vertically at x = 20, centred on the row's plot height.
        svg += "<text transform=\"translate(20 " + format_number("%.0f", (plot_top + base) / 2) +
               ") rotate(-90)\" text-anchor=\"middle\">" + kUnit + "</text>\n";

        // Two bars per side, each with its value on top and, over several
        // runs, a bar from the smallest to the largest value.
        for (std::size_t i = first; i < last; ++i) {
            const ComparedSide& side = reports[i];
            const double group = kLeft + group_width * static_cast<double>(i - first);
            const double centre = group + group_width / 2;
            svg += "<g>\n<title>" + xml_escaped(side.name) + "</title>\n";
            const std::optional<double>* values[] = {&side.report.single_gbps, &side.report.peak_gbps};
            const std::optional<FigureRange>* ranges[] = {&side.single_range, &side.peak_range};
            const char* colours[] = {kSingleColour, kPeakColour};
            for (int b = 0; b < 2; ++b) {
                // The single bar starts one bar width left of the centre and the peak bar starts
                // at the centre, so the pair meets in the middle. With a 160 group, each bar is 48
                // wide, drawn 44 wide with 2 units inset on each side.
                const double x = centre - bar_width + b * bar_width;
                const std::optional<double>& v = *values[b];
                // A missing figure draws no bar and puts "n/a" just above the baseline.
                double label_y = v ? y_of(*v) : base;
                if (v) {
                    svg += "<rect x=\"" + format_number("%.1f", x + 2) + "\" y=\"" + format_number("%.1f", label_y) +
                           "\" width=\"" + format_number("%.1f", bar_width - 4) + "\" height=\"" +
                           format_number("%.1f", base - label_y) + "\" fill=\"" + colours[b] + "\"/>\n";
                }
                // One vertical stroke from min to max, capped at each end by a horizontal tick 2 ×
                // kWhisker wide. It is drawn only for a shown value that has a range.
                if (v && *ranges[b]) {
                    const double mid = x + bar_width / 2;
                    const double low = y_of((*ranges[b])->min);
                    const double high = y_of((*ranges[b])->max);
                    const std::string x1 = format_number("%.1f", mid - kWhisker);
                    const std::string x2 = format_number("%.1f", mid + kWhisker);
                    svg += "<path class=\"range\" d=\"M" + format_number("%.1f", mid) + " " +
                           format_number("%.1f", low) + "V" + format_number("%.1f", high) + "M" + x1 + " " +
                           format_number("%.1f", low) + "H" + x2 + "M" + x1 + " " + format_number("%.1f", high) +
                           "H" + x2 + "\" stroke=\"black\" fill=\"none\"/>\n";
                    // A smaller y is higher on the page, so the value label clears whichever is
                    // taller, the bar or its whisker.
                    label_y = std::min(label_y, high);
                }
                svg += "<text x=\"" + format_number("%.1f", x + bar_width / 2) + "\" y=\"" +
                       format_number("%.1f", label_y - 5) + "\" text-anchor=\"middle\">" +
                       (v ? format_number("%.2f", *v) : std::string("n/a")) + "</text>\n";
            }
            const Report& r = side.report;
            // For example "64.00 MiB, 8 threads, 5 runs". The run count appears only for more than
            // one run.
            std::string setup = r.buffer_bytes
                                    ? format_number("%.2f MiB", static_cast<double>(*r.buffer_bytes) / kBytesPerMiB)
                                    : std::string("no buffer");
            if (r.threads) setup += ", " + std::to_string(*r.threads) + (*r.threads == 1 ? " thread" : " threads");
            if (side.runs > 1) setup += ", " + std::to_string(side.runs) + " runs";
            // The shortened name, then CPU and set-up in grey, stacked 15 units apart from 18
            // units below the baseline. The full name stays in the group's tooltip.
            const std::pair<std::string, const char*> lines[] = {
                {chart_label(side.name), "black"}, {cpu_of(r), "#555555"}, {setup, "#555555"}};
            double y = base + kLabelStep;
            for (const auto& [text, colour] : lines) {
                svg += "<text x=\"" + format_number("%.1f", centre) + "\" y=\"" + format_number("%.0f", y) +
                       "\" text-anchor=\"middle\" fill=\"" + colour + "\">" + xml_escaped(text) + "</text>\n";
                y += kLabelLineHeight;
            }
            svg += "</g>\n";
        }
    }

    // Legend.
    const double lx = width - kLegendWidth + 20;
    // The legend sits in the kLegendWidth strip reserved at the right of the first row, 20 units
    // in from its left edge, with entries 22 units apart.
    const std::pair<const char*, const char*> legend[] = {{"single thread", kSingleColour},
                                                          {"all threads (peak)", kPeakColour}};
    for (int k = 0; k < 2; ++k) {
        const double ly = kTop + 10 + 22 * k;
        svg += "<rect x=\"" + format_number("%.0f", lx) + "\" y=\"" + format_number("%.0f", ly) +
               "\" width=\"14\" height=\"14\" fill=\"" + legend[k].second + "\"/>\n";
        svg += "<text x=\"" + format_number("%.0f", lx + 20) + "\" y=\"" + format_number("%.0f", ly + 11) + "\">" +
               legend[k].first + "</text>\n";
    }
    // Placed under the two legend entries; it states that bars show medians and whiskers the
    // min-max range.
    svg += "<text x=\"" + format_number("%.0f", lx) + "\" y=\"" + format_number("%.0f", kTop + 68) +
           "\" font-size=\"10\">bars: median; whiskers: min-max</text>\n";
    svg += "</svg>\n";
    return svg;
}

}  // namespace korvanex::report
