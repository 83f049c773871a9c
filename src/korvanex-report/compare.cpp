#include "compare.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "statistics.h"

namespace korvanex::report {

namespace {

constexpr double kBytesPerMiB = 1048576.0;

// Chart geometry, in SVG user units (pixels).
constexpr double kLeft = 80.0;     // room for the axis labels
constexpr double kTop = 50.0;      // room for the title
constexpr double kPlotHeight = 260.0;
constexpr double kBottom = 70.0;   // room for the report names
constexpr double kGroupWidth = 140.0;
constexpr double kBarWidth = 44.0;
constexpr double kLegendWidth = 170.0;
constexpr double kMinWidth = 560.0;  // room for the title
constexpr int kTicks = 5;
constexpr const char* kSingleColour = "#3b6fb6";
constexpr const char* kPeakColour = "#e07b39";

std::string cpu_of(const Report& r) {
    if (!r.vendor) return "-";
    return *r.vendor + " " + std::to_string(*r.family) + "/" + std::to_string(*r.model) + "/" +
           std::to_string(*r.stepping);
}

std::string xml_escaped(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default:
                // Control characters are not allowed in XML 1.0.
                out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
        }
    }
    return out;
}

// The smallest 1, 2 or 5 times a power of ten at or above `value`.
double axis_top(double value) {
    if (value <= 0.0) return 1.0;
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (const double step : {1.0, 2.0, 5.0, 10.0}) {
        if (step * power >= value) return step * power;
    }
    return 10.0 * power;
}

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

ComparedSide compared_side(const std::string& name, const RunSet& set) {
    ComparedSide side;
    side.name = name;
    side.runs = 0;
    const std::vector<BufferGroup> groups = group_statistics(set.runs);
    if (groups.empty()) return side;
    const BufferGroup& group = groups.front();
    side.runs = group.runs.size();
    side.report = set.runs[group.runs.front() - 1].report;
    for (const std::size_t run : group.runs) {
        const Outcome o = set.runs[run - 1].report.outcome;
        if (outcome_rank(o) > outcome_rank(side.report.outcome)) side.report.outcome = o;
    }
    for (const FigureSummary& f : group.figures) {
        std::optional<double>& value = side.report.*(f.figure->field);
        if (f.stats.count == 0) {
            value.reset();
            continue;
        }
        value = f.stats.median;
        if (f.stats.count < 2) continue;
        if (f.figure->field == &Report::single_gbps) side.single_range = FigureRange{f.stats.min, f.stats.max};
        if (f.figure->field == &Report::peak_gbps) side.peak_range = FigureRange{f.stats.min, f.stats.max};
    }
    return side;
}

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
        line.resize(label_width, ' ');
        for (std::size_t c = 0; c < row.cells.size(); ++c) {
            std::string cell = row.cells[c];
            cell.resize(widths[c], ' ');
            line += "  " + cell;
        }
        line.erase(line.find_last_not_of(' ') + 1);
        std::fprintf(out, "%s\n", line.c_str());
    }
}

std::string comparison_svg(const std::vector<ComparedSide>& reports) {
    double highest = 0.0;
    for (const ComparedSide& n : reports) {
        highest = std::max({highest, n.report.single_gbps.value_or(0.0), n.report.peak_gbps.value_or(0.0)});
    }
    const double top = axis_top(highest);
    const double width = std::max(kMinWidth, kLeft + kGroupWidth * static_cast<double>(reports.size()) + kLegendWidth);
    const double height = kTop + kPlotHeight + kBottom;
    const double base = kTop + kPlotHeight;
    const auto y_of = [&](double v) { return base - v / top * kPlotHeight; };

    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + format_number("%.0f", width) + "\" height=\"" +
           format_number("%.0f", height) + "\" viewBox=\"0 0 " + format_number("%.0f", width) + " " +
           format_number("%.0f", height) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<title>Korvanex throughput: single thread and all threads, GB/s</title>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += "<text x=\"" + format_number("%.0f", width / 2) + "\" y=\"28\" text-anchor=\"middle\" font-size=\"16\" "
           "font-weight=\"bold\">Korvanex throughput (GB/s, 10^9 bytes per second)</text>\n";

    // Y axis with its grid lines, tick labels and unit.
    for (int t = 0; t <= kTicks; ++t) {
        const double v = top * t / kTicks;
        const std::string y = format_number("%.1f", y_of(v));
        svg += "<line x1=\"" + format_number("%.0f", kLeft) + "\" y1=\"" + y + "\" x2=\"" +
               format_number("%.0f", width - kLegendWidth) + "\" y2=\"" + y + "\" stroke=\"#dddddd\"/>\n";
        svg += "<text x=\"" + format_number("%.0f", kLeft - 6) + "\" y=\"" + y + "\" text-anchor=\"end\" "
               "dominant-baseline=\"middle\">" + format_number(top < 10 ? "%.1f" : "%.0f", v) + "</text>\n";
    }
    svg += "<line x1=\"" + format_number("%.0f", kLeft) + "\" y1=\"" + format_number("%.0f", kTop) + "\" x2=\"" +
           format_number("%.0f", kLeft) + "\" y2=\"" + format_number("%.0f", base) + "\" stroke=\"black\"/>\n";
    svg += "<line x1=\"" + format_number("%.0f", kLeft) + "\" y1=\"" + format_number("%.0f", base) + "\" x2=\"" +
           format_number("%.0f", width - kLegendWidth) + "\" y2=\"" + format_number("%.0f", base) +
           "\" stroke=\"black\"/>\n";
    svg += "<text transform=\"translate(20 " + format_number("%.0f", kTop + kPlotHeight / 2) +
           ") rotate(-90)\" text-anchor=\"middle\">throughput (GB/s)</text>\n";

    // Two bars per report, each with its value on top.
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const double group = kLeft + kGroupWidth * static_cast<double>(i);
        const double centre = group + kGroupWidth / 2;
        const std::pair<const std::optional<double>*, const char*> bars[] = {
            {&reports[i].report.single_gbps, kSingleColour}, {&reports[i].report.peak_gbps, kPeakColour}};
        for (int b = 0; b < 2; ++b) {
            const double x = centre - kBarWidth + b * kBarWidth;
            const std::optional<double>& v = *bars[b].first;
            const double y = v ? y_of(*v) : base;
            if (v) {
                svg += "<rect x=\"" + format_number("%.1f", x + 2) + "\" y=\"" + format_number("%.1f", y) +
                       "\" width=\"" + format_number("%.1f", kBarWidth - 4) + "\" height=\"" +
                       format_number("%.1f", base - y) + "\" fill=\"" + bars[b].second + "\"/>\n";
            }
            svg += "<text x=\"" + format_number("%.1f", x + kBarWidth / 2) + "\" y=\"" + format_number("%.1f", y - 5) +
                   "\" text-anchor=\"middle\">" + (v ? format_number("%.2f", *v) : std::string("n/a")) + "</text>\n";
        }
        svg += "<text x=\"" + format_number("%.1f", centre) + "\" y=\"" + format_number("%.0f", base + 20) +
               "\" text-anchor=\"middle\">" + xml_escaped(reports[i].name) + "</text>\n";
        svg += "<text x=\"" + format_number("%.1f", centre) + "\" y=\"" + format_number("%.0f", base + 36) +
               "\" text-anchor=\"middle\" fill=\"#555555\">" + xml_escaped(cpu_of(reports[i].report)) + "</text>\n";
    }

    // Legend.
    const double lx = width - kLegendWidth + 20;
    const std::pair<const char*, const char*> legend[] = {{"single thread", kSingleColour},
                                                          {"all threads (peak)", kPeakColour}};
    for (int k = 0; k < 2; ++k) {
        const double ly = kTop + 10 + 22 * k;
        svg += "<rect x=\"" + format_number("%.0f", lx) + "\" y=\"" + format_number("%.0f", ly) +
               "\" width=\"14\" height=\"14\" fill=\"" + legend[k].second + "\"/>\n";
        svg += "<text x=\"" + format_number("%.0f", lx + 20) + "\" y=\"" + format_number("%.0f", ly + 11) + "\">" +
               legend[k].first + "</text>\n";
    }
    svg += "</svg>\n";
    return svg;
}

}  // namespace korvanex::report
