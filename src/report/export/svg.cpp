#include "export/svg.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "export/fleet_cells.h"
#include "model/format.h"

namespace korvanex::report {

namespace {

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


// The smallest 1, 2 or 5 times a power of ten at or above `value`.
double axis_top(double value) {
    if (value <= 0.0) return 1.0;
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (const double step : {1.0, 2.0, 5.0, 10.0}) {
        if (step * power >= value) return step * power;
    }
    return 10.0 * power;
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
            default:
                // Control characters are not allowed in XML 1.0.
                out += static_cast<unsigned char>(c) < 0x20 ? '?' : c;
        }
    }
    return out;
}




std::string chart_label(const std::string& name) {
    std::string base = name;
    while (base.size() > 1 && (base.back() == '/' || base.back() == '\\')) base.pop_back();
    const std::size_t slash = base.find_last_of("/\\");
    if (slash != std::string::npos && slash + 1 < base.size()) base = base.substr(slash + 1);
    if (base.size() <= kLabelLength) return base;
    // Cut on character boundaries: never inside a UTF-8 sequence.
    const auto boundary = [&](std::size_t at, bool forward) {
        while (at > 0 && at < base.size() && (static_cast<unsigned char>(base[at]) & 0xC0) == 0x80) {
            at = forward ? at + 1 : at - 1;
        }
        return at;
    };
    const std::size_t keep = kLabelLength - 1;
    const std::size_t head = boundary(keep - keep / 2, false);
    const std::size_t tail = boundary(base.size() - keep / 2, true);
    return base.substr(0, head) + "\u2026" + base.substr(tail);
}

std::string comparison_svg(const std::vector<ComparedSide>& reports) {
    double highest = 0.0;
    for (const ComparedSide& n : reports) {
        highest = std::max({highest, n.report.single_gbps.value_or(0.0), n.report.peak_gbps.value_or(0.0)});
        if (n.single_range) highest = std::max(highest, n.single_range->max);
        if (n.peak_range) highest = std::max(highest, n.peak_range->max);
    }
    const double top = axis_top(highest);
    // Groups narrow down to kMinGroupWidth within kMaxWidth, then wrap into
    // rows of panels, each with its own axis.
    const double room = kMaxWidth - kLeft - kLegendWidth;
    const std::size_t count = std::max<std::size_t>(1, reports.size());
    const double group_width = std::clamp(room / static_cast<double>(count), kMinGroupWidth, kGroupWidth);
    const std::size_t per_row = std::max<std::size_t>(1, static_cast<std::size_t>(room / group_width));
    const std::size_t rows = (count + per_row - 1) / per_row;
    const std::size_t in_first_row = std::min(count, per_row);
    const double width = std::max(kMinWidth, kLeft + group_width * static_cast<double>(in_first_row) + kLegendWidth);
    const double panel_height = kPlotHeight + kBottom;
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
        const double base = kTop + panel_height * static_cast<double>(row) + kPlotHeight;
        const double plot_top = base - kPlotHeight + kPanelGap;
        const auto y_of = [&](double v) { return base - v / top * (kPlotHeight - kPanelGap); };
        const std::size_t first = row * per_row;
        const std::size_t last = std::min(reports.size(), first + per_row);
        const double right = kLeft + group_width * static_cast<double>(last - first);

        // Y axis with its grid lines, tick labels and unit.
        for (int t = 0; t <= kTicks; ++t) {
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
                const double x = centre - bar_width + b * bar_width;
                const std::optional<double>& v = *values[b];
                double label_y = v ? y_of(*v) : base;
                if (v) {
                    svg += "<rect x=\"" + format_number("%.1f", x + 2) + "\" y=\"" + format_number("%.1f", label_y) +
                           "\" width=\"" + format_number("%.1f", bar_width - 4) + "\" height=\"" +
                           format_number("%.1f", base - label_y) + "\" fill=\"" + colours[b] + "\"/>\n";
                }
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
                    label_y = std::min(label_y, high);
                }
                svg += "<text x=\"" + format_number("%.1f", x + bar_width / 2) + "\" y=\"" +
                       format_number("%.1f", label_y - 5) + "\" text-anchor=\"middle\">" +
                       (v ? format_number("%.2f", *v) : std::string("n/a")) + "</text>\n";
            }
            const Report& r = side.report;
            std::string setup = r.buffer_bytes
                                    ? format_number("%.2f MiB", static_cast<double>(*r.buffer_bytes) / kBytesPerMiB)
                                    : std::string("no buffer");
            if (r.threads) setup += ", " + std::to_string(*r.threads) + (*r.threads == 1 ? " thread" : " threads");
            if (side.runs > 1) setup += ", " + std::to_string(side.runs) + " runs";
            const std::pair<std::string, const char*> lines[] = {
                {chart_label(side.name), "black"}, {cpu_label(r), "#555555"}, {setup, "#555555"}};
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
    const std::pair<const char*, const char*> legend[] = {{"single thread", kSingleColour},
                                                          {"all threads (peak)", kPeakColour}};
    for (int k = 0; k < 2; ++k) {
        const double ly = kTop + 10 + 22 * k;
        svg += "<rect x=\"" + format_number("%.0f", lx) + "\" y=\"" + format_number("%.0f", ly) +
               "\" width=\"14\" height=\"14\" fill=\"" + legend[k].second + "\"/>\n";
        svg += "<text x=\"" + format_number("%.0f", lx + 20) + "\" y=\"" + format_number("%.0f", ly + 11) + "\">" +
               legend[k].first + "</text>\n";
    }
    svg += "<text x=\"" + format_number("%.0f", lx) + "\" y=\"" + format_number("%.0f", kTop + 68) +
           "\" font-size=\"10\">bars: median; whiskers: min-max</text>\n";
    svg += "</svg>\n";
    return svg;
}

namespace {

constexpr double kSvgWidth = 960.0;
constexpr double kSvgHeader = 70.0;
constexpr double kGroupHeight = 260.0;
constexpr double kStripWidth = 400.0;
constexpr double kStripHeight = 170.0;
constexpr double kStripLeft[] = {70.0, 550.0};
constexpr double kStripTop = 50.0;  // below the group's title
constexpr std::size_t kMaxLabels = 8;
constexpr std::size_t kMaxLabelLength = 24;
constexpr double kYTicks = 4.0;

const char* verdict_colour(Verdict v) {
    switch (v) {
        case Verdict::Slow: return "#d62728";
        case Verdict::Unlike: return "#ff7f0e";
        case Verdict::Mismatch: return "#9467bd";
        case Verdict::Failed: return "#7f7f7f";
        default: return "#1f77b4";
    }
}

// At most kMaxLabelLength characters, the middle left out.
std::string short_name(const std::string& name) {
    if (name.size() <= kMaxLabelLength) return name;
    const std::size_t keep = (kMaxLabelLength - 3) / 2;
    return name.substr(0, keep) + "..." + name.substr(name.size() - keep);
}

std::string n0(double v) { return format_number("%.0f", v); }
std::string n1(double v) { return format_number("%.1f", v); }

struct Dot {
    double value;
    const FleetHost* host;
};

void draw_strip(std::string& svg, double left, double top, const char* title, const GroupFigure& figure,
                std::vector<Dot> dots) {
    std::sort(dots.begin(), dots.end(), [](const Dot& a, const Dot& b) { return a.value < b.value; });
    svg += "<text x=\"" + n0(left) + "\" y=\"" + n0(top - 8) + "\" font-weight=\"bold\">" + title +
           ", hosts sorted by value</text>\n";
    svg += "<rect x=\"" + n0(left) + "\" y=\"" + n0(top) + "\" width=\"" + n0(kStripWidth) + "\" height=\"" +
           n0(kStripHeight) + "\" fill=\"none\" stroke=\"#999999\"/>\n";
    if (dots.empty() || figure.count == 0) {
        svg += "<text x=\"" + n0(left + kStripWidth / 2) + "\" y=\"" + n0(top + kStripHeight / 2) +
               "\" text-anchor=\"middle\">no values</text>\n";
        return;
    }
    double low = std::min(dots.front().value, figure.low);
    double high = std::max(dots.back().value, figure.high);
    const double pad = std::max((high - low) * 0.08, std::max(std::fabs(high) * 0.02, 0.01));
    low = std::max(0.0, low - pad);
    high += pad;
    const auto y_of = [&](double v) { return top + kStripHeight - (v - low) / (high - low) * kStripHeight; };
    // The band, the median and the axis ticks.
    svg += "<rect x=\"" + n0(left) + "\" y=\"" + n1(y_of(figure.high)) + "\" width=\"" + n0(kStripWidth) +
           "\" height=\"" + n1(y_of(figure.low) - y_of(figure.high)) +
           "\" fill=\"#2ca02c\" fill-opacity=\"0.15\"><title>band " + fixed(figure.low, 2) + " to " +
           fixed(figure.high, 2) + "</title></rect>\n";
    svg += "<line x1=\"" + n0(left) + "\" x2=\"" + n0(left + kStripWidth) + "\" y1=\"" + n1(y_of(figure.median)) +
           "\" y2=\"" + n1(y_of(figure.median)) + "\" stroke=\"#2ca02c\" stroke-width=\"1.5\"><title>median " +
           fixed(figure.median, 2) + "</title></line>\n";
    for (int t = 0; t <= static_cast<int>(kYTicks); ++t) {
        const double v = low + (high - low) * t / kYTicks;
        svg += "<text x=\"" + n0(left - 6) + "\" y=\"" + n1(y_of(v) + 4) + "\" text-anchor=\"end\">" + fixed(v, 2) +
               "</text>\n";
    }
    const double step = kStripWidth / static_cast<double>(dots.size());
    const double radius = std::clamp(step / 2.5, 1.0, 4.0);
    std::size_t labels = 0;
    for (std::size_t i = 0; i < dots.size(); ++i) {
        const Dot& d = dots[i];
        const bool outside = d.value < figure.low || d.value > figure.high;
        const double x = left + step * (static_cast<double>(i) + 0.5);
        const double y = y_of(d.value);
        svg += "<circle cx=\"" + n1(x) + "\" cy=\"" + n1(y) + "\" r=\"" + n1(outside ? radius + 1.5 : radius) +
               "\" fill=\"" + verdict_colour(d.host->verdict) + "\"" +
               (outside ? " stroke=\"black\" stroke-width=\"1\"" : "") + "><title>" + xml_escaped(d.host->host) + ": " +
               fixed(d.value, 2) + " GB/s, " + verdict_name(d.host->verdict) + "</title></circle>\n";
        if (outside && labels < kMaxLabels) {
            ++labels;
            svg += "<text x=\"" + n1(x + radius + 4) + "\" y=\"" + n1(y + 4) + "\" font-size=\"10\">" +
                   xml_escaped(short_name(d.host->host)) + "</text>\n";
        }
    }
}


}  // namespace

std::string fleet_svg(const Fleet& fleet) {
    const std::size_t rows = std::max<std::size_t>(fleet.groups.size(), 1);
    const double height = kSvgHeader + kGroupHeight * static_cast<double>(rows);
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + n0(kSvgWidth) + "\" height=\"" + n0(height) +
           "\" viewBox=\"0 0 " + n0(kSvgWidth) + " " + n0(height) + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    svg += "<title>Korvanex fleet: each group's hosts, GB/s (10^9 bytes/s)</title>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    svg += "<text x=\"20\" y=\"26\" font-size=\"16\" font-weight=\"bold\">Korvanex fleet, " +
           xml_escaped(counts_line(fleet)) + "</text>\n";
    svg += "<text x=\"20\" y=\"46\">GB/s (10^9 bytes/s). Green: the group's median and band. Ringed: outside the "
           "band. Colour: ok, <tspan fill=\"#d62728\">slow</tspan>, <tspan fill=\"#ff7f0e\">unlike</tspan>, <tspan fill=\"#9467bd\">mismatch</tspan>, "
           "<tspan fill=\"#7f7f7f\">failed</tspan>.</text>\n";
    if (fleet.groups.empty()) {
        svg += "<text x=\"20\" y=\"" + n0(kSvgHeader + 20) + "\">no host with figures</text>\n";
    }
    for (std::size_t g = 0; g < fleet.groups.size(); ++g) {
        const FleetGroup& group = fleet.groups[g];
        const double top = kSvgHeader + kGroupHeight * static_cast<double>(g);
        svg += "<text x=\"20\" y=\"" + n0(top + 16) + "\" font-weight=\"bold\">" + xml_escaped(group.id) + ": " +
               std::to_string(group.hosts) + " host" + (group.hosts == 1 ? "" : "s") + ", " +
               xml_escaped(group_label(group)) + "</text>\n";
        std::vector<Dot> single;
        std::vector<Dot> peak;
        for (const FleetHost& h : fleet.hosts) {
            if (h.group != static_cast<int>(g)) continue;
            if (h.single_gbps) single.push_back({*h.single_gbps, &h});
            if (h.peak_gbps) peak.push_back({*h.peak_gbps, &h});
        }
        draw_strip(svg, kStripLeft[0], top + kStripTop, "single thread GB/s", group.single_gbps, std::move(single));
        draw_strip(svg, kStripLeft[1], top + kStripTop, "all threads (peak) GB/s", group.peak_gbps, std::move(peak));
    }
    svg += "</svg>\n";
    return svg;
}

}  // namespace korvanex::report
