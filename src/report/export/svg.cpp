/*
 * Draws two charts as SVG text built by hand. comparison_svg shows each compared side's
 * single-thread and peak throughput as a pair of bars, with min-to-max whiskers where a side has a
 * range. Its groups share one y scale and wrap into rows of panels when they would be too wide.
 * fleet_svg draws, for each fleet group, two strip plots of its hosts' values against the group's
 * median and band. Both use file-local helpers that print coordinates with fixed decimals and pass
 * text through xml_text. An estimated text width (glyph_width, text_width) drives wrapping,
 * fitting and label collision checks. distinct_labels trims the prefix and suffix that names
 * share, so short labels still tell sides or hosts apart.
 */
#include "export/svg.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <utility>

#include "export/fleet_cells.h"
#include "export/text.h"
#include "model/format.h"

namespace korvanex::report {

// The primitives both charts are drawn with: numbers as every coordinate is
// printed, the document around a chart, and its text, boxes and lines, each
// string passed through xml_text.
namespace {

constexpr double kFontSize = 12.0;  // the document's font-size
// kAscent and kDescent set the height text_box gives a line of text: 1.05 font sizes from top to
// bottom, with the baseline 0.8 of the font size below the top.
constexpr double kAscent = 0.8;     // of the font size, above the baseline
constexpr double kDescent = 0.25;   // below it

// n0 prints whole numbers for document sizes and font sizes; n1 prints one decimal for
// coordinates.
std::string n0(double v) { return format_number("%.0f", v); }
std::string n1(double v) { return format_number("%.1f", v); }

// Any anchor other than Middle or End is written as "start".
const char* anchor_name(Anchor anchor) {
    switch (anchor) {
        case Anchor::Middle: return "middle";
        case Anchor::End: return "end";
        default: return "start";
    }
}

// A text element to be written by svg_text. Every field left at its default is left out of the
// output, so the document's own settings apply.
struct Text {
    double x = 0.0;
    double y = 0.0;
    std::string content;  // as shown, escaped when written
    Anchor anchor = Anchor::Start;
    double size = kFontSize;
    const char* fill = nullptr;  // the document's black when null
    bool bold = false;
    bool middle = false;  // y is the middle of the text, not its baseline
};

// The width and height are also the viewBox, so one user unit is one pixel. The white rectangle
// covers the whole canvas before anything is drawn.
std::string svg_start(double width, double height, const std::string& title) {
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + n0(width) + "\" height=\"" + n0(height) +
           "\" viewBox=\"0 0 " + n0(width) + " " + n0(height) + "\" font-family=\"sans-serif\" font-size=\"" +
           n0(kFontSize) + "\">\n";
    svg += "<title>" + xml_text(title) + "</title>\n";
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
    return svg;
}

// Each attribute is written only when it differs from the default, which keeps repeated labels
// short.
void svg_text(std::string& svg, const Text& t) {
    svg += "<text x=\"" + n1(t.x) + "\" y=\"" + n1(t.y) + "\"";
    if (t.anchor != Anchor::Start) svg += std::string(" text-anchor=\"") + anchor_name(t.anchor) + "\"";
    if (t.middle) svg += " dominant-baseline=\"middle\"";
    if (t.size != kFontSize) svg += " font-size=\"" + n0(t.size) + "\"";
    if (t.bold) svg += " font-weight=\"bold\"";
    if (t.fill != nullptr) svg += std::string(" fill=\"") + t.fill + "\"";
    svg += ">" + xml_text(t.content) + "</text>\n";
}

// A rectangle; `attributes` (fill and so on) written as given, `tooltip`
// as its <title> when not empty.
void svg_rect(std::string& svg, double x, double y, double width, double height, const std::string& attributes,
              const std::string& tooltip = "") {
    // `attributes` is appended raw after a space, not escaped, so callers must pass well-formed
    // attribute text.
    svg += "<rect x=\"" + n1(x) + "\" y=\"" + n1(y) + "\" width=\"" + n1(width) + "\" height=\"" + n1(height) + "\" " +
           attributes;
    // Without a tooltip the element closes itself. With one, the escaped tooltip becomes a <title>
    // child, which SVG viewers show on hover.
    svg += tooltip.empty() ? "/>\n" : "><title>" + xml_text(tooltip) + "</title></rect>\n";
}

void svg_line(std::string& svg, double x1, double y1, double x2, double y2, const std::string& attributes,
              const std::string& tooltip = "") {
    svg +=
        "<line x1=\"" + n1(x1) + "\" y1=\"" + n1(y1) + "\" x2=\"" + n1(x2) + "\" y2=\"" + n1(y2) + "\" " + attributes;
    svg += tooltip.empty() ? "/>\n" : "><title>" + xml_text(tooltip) + "</title></line>\n";
}

// Width in ems of one character of a sans-serif font, by its class.
double glyph_width(char32_t c) {
    // Rough advance widths in ems. A space is 0.34, narrow ASCII 0.42, digits 0.66 and the widest
    // letters 1.0, so "mi" measures 1.0 + 0.42 = 1.42 em.
    if (c == ' ') return 0.34;
    if (c < 0x80) {
        const char a = static_cast<char>(c);
        if (std::string_view("iljtfI.,:;'|!()[]/`").find(a) != std::string_view::npos) return 0.42;
        if (a == 'm' || a == 'w' || a == 'M' || a == 'W' || a == '@' || a == '%') return 1.0;
        if (a >= '0' && a <= '9') return 0.66;
        if (a >= 'a' && a <= 'z') return 0.64;
        if (a >= 'A' && a <= 'Z') return 0.8;
        return 0.7;
    }
    // Code points in these ranges count as wide at 1.05 em, as do the ellipsis and U+FFFD that
    // shortened text and bad bytes show. Any other non-ASCII character is 0.85 em.
    const bool wide = (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) || (c >= 0xAC00 && c <= 0xD7A3) ||
                      (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
                      (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1FAFF) || (c >= 0x20000 && c <= 0x3FFFD);
    if (wide || c == 0x2026 || c == 0xFFFD) return 1.05;
    return 0.85;
}

// `text` split after each `separator`, the separator kept with its part.
std::vector<std::string> split_after(const std::string& text, const std::string& separator) {
    // For example, "a, b, c" split after ", " gives "a, ", "b, " and "c". An empty text gives no
    // parts, and text after the last separator is its own part.
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t at = text.find(separator, start);
        const std::size_t end = at == std::string::npos ? text.size() : at + separator.size();
        parts.push_back(text.substr(start, end - start));
        start = end;
    }
    return parts;
}

std::string without_trailing_space(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// `word` in pieces no wider than `width`, broken between characters.
std::vector<std::string> broken(const std::string& word, double size, double width) {
    // Starts with one empty piece, so an empty word still yields one piece. Characters are taken
    // one code point at a time, so a multi-byte character is never cut.
    std::vector<std::string> pieces(1);
    for (std::size_t at = 0; at < word.size();) {
        const std::size_t start = at;
        next_code_point(word, at);
        const std::string character = word.substr(start, at - start);
        // A new piece starts only when the current one already holds something, so a single
        // character wider than `width` still gets a piece to itself.
        if (!pieces.back().empty() && text_width(pieces.back() + character, size) > width) pieces.emplace_back();
        pieces.back() += character;
    }
    return pieces;
}

// `text` in lines no wider than `width`: broken after ", " where it can be,
// else at spaces, and a word wider on its own between its characters.
std::vector<std::string> wrapped(const std::string& text, double size, double width) {
    // A phrase that fits is kept whole, ending in its comma. One that does not fit is split at
    // spaces, and any word still too wide is broken between characters.
    std::vector<std::string> words;
    for (const std::string& phrase : split_after(text, ", ")) {
        if (text_width(without_trailing_space(phrase), size) <= width) {
            words.push_back(without_trailing_space(phrase));
            continue;
        }
        for (const std::string& word : split_after(phrase, " ")) {
            if (without_trailing_space(word).empty()) continue;
            for (std::string& piece : broken(without_trailing_space(word), size, width)) words.push_back(piece);
        }
    }
    std::vector<std::string> lines;
    // The words are packed greedily: each joins the last line with a space when the result still
    // fits, otherwise it starts a new line.
    for (const std::string& word : words) {
        if (!lines.empty() && text_width(lines.back() + " " + word, size) <= width) {
            lines.back() += " " + word;
        } else {
            lines.push_back(word);
        }
    }
    // An empty text gives one empty line, so callers always get at least one line.
    if (lines.empty()) lines.emplace_back();
    return lines;
}

}  // namespace

double text_width(std::string_view text, double font_size, bool bold) {
    // Width is measured on the text as it will be shown after escaping, one code point at a time.
    // Bold is taken as 10% wider. For example, "10" at 12 px measures 2 x 0.66 x 12 = 15.84 px.
    const std::string shown = visible_text(text);  // as xml_text shows it
    double ems = 0.0;
    for (std::size_t at = 0; at < shown.size();) ems += glyph_width(next_code_point(shown, at));
    return ems * font_size * (bold ? 1.1 : 1.0);
}

TextBox text_box(double x, double y, Anchor anchor, double font_size, std::string_view text, bool bold, bool middle) {
    const double width = text_width(text, font_size, bold);
    TextBox box;
    // The horizontal extent follows the anchor: starting at x, centred on x, or ending at x.
    box.left = anchor == Anchor::Start ? x : anchor == Anchor::Middle ? x - width / 2 : x - width;
    box.right = box.left + width;
    // With `middle`, y is the text's centre, so the baseline sits (0.8 - 0.25) / 2 = 0.275 font
    // sizes below it. At size 10 and y 100, that gives a baseline of 102.75, a top of 94.75 and a
    // bottom of 105.25, centred on 100.
    const double baseline = middle ? y + (kAscent - kDescent) / 2 * font_size : y;
    box.top = baseline - kAscent * font_size;
    box.bottom = baseline + kDescent * font_size;
    return box;
}

namespace {

// The comparison's geometry, in SVG user units (pixels).
constexpr double kLeft = 80.0;  // room for the axis labels
// The plot of each panel starts kPanelGap below its panel's top, so the bars use kPlotHeight -
// kPanelGap = 240 px.
constexpr double kTop = 50.0;   // room for the title
constexpr double kPlotHeight = 260.0;
constexpr double kBottom = 80.0;  // at least, for a side's name, CPU and set-up
constexpr double kGroupWidth = 160.0;
constexpr double kMinGroupWidth = 110.0;
constexpr double kLabelMargin = 4.0;  // each side of a group's labels
// The two bars of a side take 0.6 of its group's width, and the rest is left as gaps.
constexpr double kBarShare = 0.3;     // of the group's width, per bar
constexpr double kLegendWidth = 190.0;
constexpr double kMinWidth = 560.0;  // room for the title
constexpr double kMaxWidth = 1400.0;
constexpr double kPanelGap = 20.0;  // between the rows of a wrapped chart
constexpr double kWhisker = 5.0;
constexpr double kLabelStep = 18.0;
constexpr double kLabelLineHeight = 15.0;
// Also limits each name's label in the comparison chart, after distinct_labels has removed what
// the names share.
constexpr std::size_t kLabelLength = 18;  // characters of a shown name, ellipsis included
constexpr const char* kUnit = "GB/s (10\u2079 bytes/s)";
constexpr int kTicks = 5;
constexpr const char* kSingleColour = "#3b6fb6";
constexpr const char* kPeakColour = "#e07b39";

// The smallest 1, 2 or 5 times a power of ten at or above `value`.
double axis_top(double value) {
    // A maximum of zero or less gives an axis of 1, so the scale never divides by zero.
    if (value <= 0.0) return 1.0;
    // For example, 37 gives a power of 10 and steps of 10, 20 and 50, so the axis tops at 50. A
    // value of 0.3 gives 0.5.
    const double power = std::pow(10.0, std::floor(std::log10(value)));
    for (const double step : {1.0, 2.0, 5.0, 10.0}) {
        if (step * power >= value) return step * power;
    }
    return 10.0 * power;
}

// A side's lines under its bars: its name, CPU and set-up, each wrapped to
// the group's width.
struct Subtitle {
    // One line under a side's bars, with its colour.
    std::string text;
    const char* fill;
};

std::vector<Subtitle> subtitles(const ComparedSide& side, const std::string& label, double width) {
    const Report& r = side.report;
    // For example, the setup line can read "64.00 MiB, 8 threads, 3 runs". The thread count is
    // left out when unknown, and the run count appears only for more than one run.
    std::string setup = r.buffer_bytes ? format_number("%.2f MiB", static_cast<double>(*r.buffer_bytes) / kBytesPerMiB)
                                       : std::string("no buffer");
    if (r.threads) setup += ", " + std::to_string(*r.threads) + (*r.threads == 1 ? " thread" : " threads");
    if (side.runs > 1) setup += ", " + std::to_string(side.runs) + " runs";
    std::vector<Subtitle> lines;
    const std::pair<std::string, const char*> parts[] = {
        {label, "black"}, {cpu_label(r), "#555555"}, {setup, "#555555"}};
    // The name, CPU label and setup are wrapped separately, so each starts on its own line. The
    // name is black and the other two are grey.
    for (const auto& [text, fill] : parts) {
        for (std::string& line : wrapped(text, kFontSize, width)) lines.push_back({std::move(line), fill});
    }
    return lines;
}

}  // namespace

std::string base_name(const std::string& name) {
#ifdef _WIN32
    const char* separators = "/\\";
#else
    const char* separators = "/";  // a backslash is part of a Linux file name
#endif
    std::string base = name;
    while (base.size() > 1 && std::string_view(separators).find(base.back()) != std::string_view::npos) base.pop_back();
    const std::size_t slash = base.find_last_of(separators);
    // When nothing follows the separator, which happens only for a lone separator, the name is
    // kept whole.
    if (slash != std::string::npos && slash + 1 < base.size()) base = base.substr(slash + 1);
    return base;
}

std::string chart_label(const std::string& name) { return shortened(base_name(name), kLabelLength); }

namespace {

// Decoded to code points so that shared prefixes and suffixes are compared and cut by character,
// not by byte.
std::u32string code_points(std::string_view text) {
    std::u32string out;
    for (std::size_t at = 0; at < text.size();) out += next_code_point(text, at);
    return out;
}

bool separator(char32_t c) { return c == '-' || c == '_' || c == '.' || c == ' ' || c == '/'; }

}  // namespace

// For example, "host-a-01.json" and "host-b-01.json" share "host-" and "-01.json". Both cuts fall
// on a separator, so the labels become "…a…" and "…b…".
std::vector<std::string> distinct_labels(const std::vector<std::string>& names, std::size_t length) {
    std::vector<std::u32string> texts;
    for (const std::string& name : names) texts.push_back(code_points(name));
    std::size_t prefix = 0;
    std::size_t suffix = 0;
    // A single name, or none, is never trimmed.
    if (texts.size() > 1) {
        std::size_t shortest = texts.front().size();
        for (const std::u32string& t : texts) shortest = std::min(shortest, t.size());
        const auto same_at = [&](auto position) {
            for (const std::u32string& t : texts) {
                if (position(t) != position(texts.front())) return false;
            }
            return true;
        };
        while (prefix < shortest && same_at([&](const std::u32string& t) { return t[prefix]; })) ++prefix;
        // Left out up to and with the last separator, so a word is whole.
        while (prefix > 0 && !separator(texts.front()[prefix - 1])) --prefix;
        // The suffix is bounded by what the prefix leaves of the shortest name, so the two cuts
        // never overlap.
        while (suffix < shortest - prefix &&
               same_at([&](const std::u32string& t) { return t[t.size() - 1 - suffix]; })) {
            ++suffix;
        }
        const std::u32string& first = texts.front();
        while (suffix > 0 && !separator(first[first.size() - suffix])) --suffix;
        for (const std::u32string& t : texts) {
            // If trimming would leave any name empty, neither prefix nor suffix is dropped for any
            // name.
            if (t.size() == prefix + suffix) prefix = suffix = 0;  // nothing would be left of a name
        }
    }
    std::vector<std::string> labels;
    for (const std::u32string& t : texts) {
        const std::string middle = utf8_text(t.substr(prefix, t.size() - prefix - suffix));
        // Each ellipsis counts against `length`, with at least one character kept. With a length
        // of 18 and both marks, 16 characters of the middle remain.
        const std::size_t marks = (prefix > 0 ? 1U : 0U) + (suffix > 0 ? 1U : 0U);
        const std::string kept = shortened(middle, length > marks ? length - marks : 1);
        labels.push_back(std::string(prefix > 0 ? "\u2026" : "") + kept + (suffix > 0 ? "\u2026" : ""));
    }
    return labels;
}

namespace {

// `text` shortened in the middle until it fits `width` at `size`.
std::string fitted(const std::string& text, double size, bool bold, double width) {
    // A bisection on the character count. `low` is a count taken to fit, starting at 0, and `high`
    // one known to be too wide, starting at the full count. The loop ends when they are adjacent.
    if (text_width(text, size, bold) <= width) return text;
    std::size_t low = 0;
    std::size_t high = character_count(text);
    while (low + 1 < high) {
        const std::size_t count = (low + high) / 2;
        (text_width(shortened(text, count), size, bold) <= width ? low : high) = count;
    }
    return shortened(text, low);
}

}  // namespace

std::string comparison_svg(const std::vector<ComparedSide>& reports) {
    double highest = 0.0;
    for (const ComparedSide& n : reports) {
        // The whisker tops are included in the maximum, so the axis covers the longest whisker as
        // well as the bars.
        highest = std::max({highest, n.report.single_gbps.value_or(0.0), n.report.peak_gbps.value_or(0.0)});
        if (n.single_range) highest = std::max(highest, n.single_range->max);
        if (n.peak_range) highest = std::max(highest, n.peak_range->max);
    }
    const double top = axis_top(highest);
    // Groups narrow down to kMinGroupWidth within kMaxWidth, then wrap into
    // rows of panels, each with its own axis.
    const double room = kMaxWidth - kLeft - kLegendWidth;
    // At least one group is counted, so an empty list of sides still gets a drawable width without
    // dividing by zero.
    const std::size_t count = std::max<std::size_t>(1, reports.size());
    // room is 1400 - 80 - 190 = 1130. Five sides give 226, clamped to 160, with seven per row.
    // Twelve give 94.2, clamped to 110, with ten per row, so two rows and a width of 80 + 1100 +
    // 190 = 1370.
    const double group_width = std::clamp(room / static_cast<double>(count), kMinGroupWidth, kGroupWidth);
    const std::size_t per_row = std::max<std::size_t>(1, static_cast<std::size_t>(room / group_width));
    const std::size_t rows = (count + per_row - 1) / per_row;
    const std::size_t in_first_row = std::min(count, per_row);
    const double width = std::max(kMinWidth, kLeft + group_width * static_cast<double>(in_first_row) + kLegendWidth);
    const double bar_width = group_width * kBarShare;

    // Each side's labels, laid out first: the tallest sets the room below
    // the bars.
    // The sides' names without what they all share; where two would still
    // read alike, numbered, with the whole names in a legend below.
    std::vector<std::string> bases;
    for (const ComparedSide& side : reports) bases.push_back(base_name(side.name));
    std::vector<std::string> names = distinct_labels(bases, kLabelLength);
    std::vector<std::string> legend_lines;
    // If any two labels are still equal, every label gets a number, and the labels are rebuilt
    // within the length left after the number. The whole base names go to the legend under the
    // same numbers.
    if (std::set<std::string>(names.begin(), names.end()).size() < names.size()) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::string number = std::to_string(i + 1) + ". ";
            names[i] = number + distinct_labels(bases, kLabelLength - number.size())[i];
            legend_lines.push_back(number + bases[i]);
        }
    }
    std::vector<std::vector<Subtitle>> labels;
    std::size_t most_lines = 0;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        // Labels are wrapped to the group's width minus a margin on each side, so neighbouring
        // groups' text does not touch.
        labels.push_back(subtitles(reports[i], names[i], group_width - 2 * kLabelMargin));
        most_lines = std::max(most_lines, labels.back().size());
    }
    // The room below the bars grows with the side that has the most lines. Five lines need 18 + 5
    // x 15 + 10 = 103 px, more than the 80 px minimum.
    const double bottom = std::max(kBottom, kLabelStep + kLabelLineHeight * static_cast<double>(most_lines) + 10.0);
    const double panel_height = kPlotHeight + bottom;
    // The numbered legend starts below the last row of panels. It adds one line per entry and 10
    // px of room only when there are entries.
    const double legend_top = kTop + panel_height * static_cast<double>(rows);
    const double height = legend_top + kLabelLineHeight * static_cast<double>(legend_lines.size()) +
                          (legend_lines.empty() ? 0.0 : 10.0);

    std::string svg =
        svg_start(width, height, std::string("Korvanex throughput: single thread and all threads, ") + kUnit);
    svg_text(svg, {width / 2, 28, std::string("Korvanex throughput, ") + kUnit, Anchor::Middle, 16, nullptr, true});

    for (std::size_t row = 0; row < rows; ++row) {
        // `base` is the row's zero line. y_of maps 0 to base and `top` to base - 240, which is
        // plot_top, with every row sharing the same scale.
        const double base = kTop + panel_height * static_cast<double>(row) + kPlotHeight;
        const double plot_top = base - kPlotHeight + kPanelGap;
        const auto y_of = [&](double v) { return base - v / top * (kPlotHeight - kPanelGap); };
        const std::size_t first = row * per_row;
        const std::size_t last = std::min(reports.size(), first + per_row);
        const double right = kLeft + group_width * static_cast<double>(last - first);

        // Y axis with its grid lines, tick labels and unit.
        for (int t = 0; t <= kTicks; ++t) {
            const double v = top * t / kTicks;
            svg_line(svg, kLeft, y_of(v), right, y_of(v), "stroke=\"#dddddd\"");
            // The ticks get one decimal when the axis tops below 10. An axis of 5 reads 0.0 to 5.0
            // in steps of 1.0, and an axis of 50 reads 0 to 50 in steps of 10.
            svg_text(svg, {kLeft - 6, y_of(v), format_number(top < 10 ? "%.1f" : "%.0f", v), Anchor::End, kFontSize,
                           nullptr, false, true});
        }
        svg_line(svg, kLeft, plot_top, kLeft, base, "stroke=\"black\"");
        svg_line(svg, kLeft, base, right, base, "stroke=\"black\"");
        // The unit label is rotated to run up the left edge, centred between the plot's top and
        // its zero line.
        svg += "<text transform=\"translate(20 " + n0((plot_top + base) / 2) +
               ") rotate(-90)\" text-anchor=\"middle\">" + xml_text(kUnit) + "</text>\n";

        // Two bars per side, each with its value on top and, over several
        // runs, a bar from the smallest to the largest value.
        for (std::size_t i = first; i < last; ++i) {
            const ComparedSide& side = reports[i];
            const double group = kLeft + group_width * static_cast<double>(i - first);
            const double centre = group + group_width / 2;
            // Each side's marks are grouped, with its whole name as the group's tooltip.
            svg += "<g>\n<title>" + xml_text(side.name) + "</title>\n";
            const std::optional<double>* values[] = {&side.report.single_gbps, &side.report.peak_gbps};
            const std::optional<FigureRange>* ranges[] = {&side.single_range, &side.peak_range};
            const char* colours[] = {kSingleColour, kPeakColour};
            for (int b = 0; b < 2; ++b) {
                // The single-thread bar sits just left of the group's centre and the peak bar just
                // right of it. Each bar is inset 2 px on both sides.
                const double x = centre - bar_width + b * bar_width;
                const std::optional<double>& v = *values[b];
                // A missing value draws no bar, and its "n/a" label sits on the zero line.
                double label_y = v ? y_of(*v) : base;
                if (v) {
                    svg_rect(svg, x + 2, label_y, bar_width - 4, base - label_y,
                             std::string("fill=\"") + colours[b] + "\"");
                }
                // The whisker is a vertical line from min to max, capped by horizontal ticks
                // kWhisker to each side. It is drawn only when the bar has both a value and a
                // range. The label then moves above the whisker's top if that is higher.
                if (v && *ranges[b]) {
                    const double mid = x + bar_width / 2;
                    const double low = y_of((*ranges[b])->min);
                    const double high = y_of((*ranges[b])->max);
                    const std::string x1 = n1(mid - kWhisker);
                    const std::string x2 = n1(mid + kWhisker);
                    svg += "<path class=\"range\" d=\"M" + n1(mid) + " " + n1(low) + "V" + n1(high) + "M" + x1 + " " +
                           n1(low) + "H" + x2 + "M" + x1 + " " + n1(high) + "H" + x2 +
                           "\" stroke=\"black\" fill=\"none\"/>\n";
                    label_y = std::min(label_y, high);
                }
                // The value in a font small enough to stay within its bar.
                const std::string value = v ? format_number("%.2f", *v) : std::string("n/a");
                // For example, "123.45" measures 3.72 em, or 44.64 px at 12. A 48 px bar keeps
                // size 12, and a 33 px bar drops to floor(12 x 31 / 44.64) = 8.
                const double size =
                    std::min(kFontSize, std::floor(kFontSize * (bar_width - 2) / text_width(value, kFontSize)));
                svg_text(svg, {x + bar_width / 2, label_y - 5, value, Anchor::Middle, size});
            }
            // The side's lines start kLabelStep below the zero line, one every kLabelLineHeight,
            // and all are centred on the group.
            double y = base + kLabelStep;
            for (const Subtitle& line : labels[i]) {
                svg_text(svg, {centre, y, line.text, Anchor::Middle, kFontSize, line.fill});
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
        // The two colour keys sit 22 px apart near the top right, with the note on bars and
        // whiskers below them.
        const double ly = kTop + 10 + 22 * k;
        svg_rect(svg, lx, ly, 14, 14, std::string("fill=\"") + legend[k].second + "\"");
        svg_text(svg, {lx + 20, ly + 11, legend[k].first});
    }
    svg_text(svg, {lx, kTop + 68, "bars: median;", Anchor::Start, 10});
    svg_text(svg, {lx, kTop + 80, "whiskers: min-max", Anchor::Start, 10});
    // Each legend line is shortened in the middle to fit the chart's width, so a long path cannot
    // run off the canvas.
    for (std::size_t i = 0; i < legend_lines.size(); ++i) {
        svg_text(svg, {kLeft, legend_top + kLabelLineHeight * static_cast<double>(i + 1),
                       fitted(legend_lines[i], kFontSize, false, width - kLeft - 10)});
    }
    svg += "</svg>\n";
    return svg;
}

namespace {

constexpr double kSvgWidth = 960.0;
constexpr double kSvgHeader = 70.0;
constexpr double kGroupHeight = 260.0;
constexpr double kStripWidth = 400.0;
constexpr double kStripHeight = 170.0;
// The x positions of the two strips, single thread and peak, side by side in each group's row.
constexpr double kStripLeft[] = {70.0, 550.0};
constexpr double kStripTop = 50.0;  // below the group's title
// At most this many outlier labels are placed per strip. Other outliers keep only their tooltips.
constexpr std::size_t kMaxLabels = 8;
constexpr std::size_t kMaxLabelLength = 24;
constexpr double kLabelSize = 10.0;  // a host's label beside its dot
constexpr double kYTicks = 4.0;

// Colours a host's dot by verdict. Ok, missing and any other verdict share the blue.
const char* verdict_colour(Verdict v) {
    switch (v) {
        case Verdict::Slow: return "#d62728";
        case Verdict::Unlike: return "#ff7f0e";
        case Verdict::Mismatch: return "#9467bd";
        case Verdict::Failed: return "#7f7f7f";
        default: return "#1f77b4";
    }
}

// `host` points into fleet.hosts, which must outlive the drawing.
struct Dot {
    double value;
    const FleetHost* host;
    std::string label;  // the part of its name that tells it from its group's other hosts
};

void draw_strip(std::string& svg, double left, double top, const char* title, const GroupFigure& figure,
                std::vector<Dot> dots) {
    // Sorted by value, so a dot's position from left to right is its rank within the group.
    std::sort(dots.begin(), dots.end(), [](const Dot& a, const Dot& b) { return a.value < b.value; });
    svg_text(svg,
             {left, top - 8, std::string(title) + ", hosts sorted by value", Anchor::Start, kFontSize, nullptr, true});
    svg_rect(svg, left, top, kStripWidth, kStripHeight, "fill=\"none\" stroke=\"#999999\"");
    // Without dots, or with a group figure that counted no hosts, the strip shows only its frame
    // and "no values".
    if (dots.empty() || figure.count == 0) {
        svg_text(svg, {left + kStripWidth / 2, top + kStripHeight / 2, "no values", Anchor::Middle});
        return;
    }
    // The y range covers every dot as well as the band.
    double low = std::min(dots.front().value, figure.low);
    double high = std::max(dots.back().value, figure.high);
    // The padding is the largest of 8% of the span, 2% of the top value and 0.01. From 10 to 12
    // that is max(0.16, 0.24) = 0.24, giving 9.76 to 12.24. The bottom never goes below 0.
    const double pad = std::max((high - low) * 0.08, std::max(std::fabs(high) * 0.02, 0.01));
    low = std::max(0.0, low - pad);
    high += pad;
    const auto y_of = [&](double v) { return top + kStripHeight - (v - low) / (high - low) * kStripHeight; };
    // The band, the median and the axis ticks.
    svg_rect(svg, left, y_of(figure.high), kStripWidth, y_of(figure.low) - y_of(figure.high),
             "fill=\"#2ca02c\" fill-opacity=\"0.15\"", "band " + fixed(figure.low, 2) + " to " + fixed(figure.high, 2));
    svg_line(svg, left, y_of(figure.median), left + kStripWidth, y_of(figure.median),
             "stroke=\"#2ca02c\" stroke-width=\"1.5\"", "median " + fixed(figure.median, 2));
    for (int t = 0; t <= static_cast<int>(kYTicks); ++t) {
        const double v = low + (high - low) * t / kYTicks;
        svg_text(svg, {left - 6, y_of(v) + 4, fixed(v, 2), Anchor::End});
    }
    // Dots are spread evenly across the strip. Their radius is a fifth of their spacing, clamped
    // to 1 to 4 px, so 200 hosts (2 px apart) get dots of radius 1.
    const double step = kStripWidth / static_cast<double>(dots.size());
    const double radius = std::clamp(step / 2.5, 1.0, 4.0);
    std::size_t labels = 0;
    std::vector<TextBox> placed;
    for (std::size_t i = 0; i < dots.size(); ++i) {
        const Dot& d = dots[i];
        // A dot outside the band is drawn 1.5 px larger with a black ring.
        const bool outside = d.value < figure.low || d.value > figure.high;
        const double x = left + step * (static_cast<double>(i) + 0.5);
        const double y = y_of(d.value);
        svg += "<circle cx=\"" + n1(x) + "\" cy=\"" + n1(y) + "\" r=\"" + n1(outside ? radius + 1.5 : radius) +
               "\" fill=\"" + verdict_colour(d.host->verdict) + "\"" +
               (outside ? " stroke=\"black\" stroke-width=\"1\"" : "") + "><title>" +
               xml_text(d.host->host + ": " + fixed(d.value, 2) + " GB/s, " + verdict_name(d.host->verdict)) +
               "</title></circle>\n";
        if (outside && labels < kMaxLabels) {
            // Right of the dot, or left of it near the strip's right edge;
            // moved up or down a line off a label already placed, and left
            // out (its name stays in the dot's tooltip) where none is free.
            const double label_width = text_width(d.label, kLabelSize);
            // The label goes right of the dot when its whole width fits inside the strip,
            // otherwise it is anchored to end left of the dot.
            const bool right = x + radius + 4 + label_width <= left + kStripWidth;
            const double lx = right ? x + radius + 4 : x - radius - 4;
            const Anchor anchor = right ? Anchor::Start : Anchor::End;
            // Vertical shifts are tried in this order: in line, one line up, one down, two up, two
            // down. Each is clamped inside the strip.
            for (const double shift : {0.0, -kLabelSize, kLabelSize, -2 * kLabelSize, 2 * kLabelSize}) {
                const double ly = std::clamp(y + 4 + shift, top + kLabelSize, top + kStripHeight - 3);
                const TextBox box = text_box(lx, ly, anchor, kLabelSize, d.label);
                // A position is free when the label does not start left of the strip and overlaps
                // no label already placed. The comparisons are strict, so boxes that only touch
                // still count as free.
                const bool free = box.left >= left && std::none_of(placed.begin(), placed.end(), [&](const TextBox& b) {
                    return box.left < b.right && b.left < box.right && box.top < b.bottom && b.top < box.bottom;
                });
                if (!free) continue;
                placed.push_back(box);
                ++labels;
                svg_text(svg, {lx, ly, d.label, anchor, kLabelSize});
                break;
            }
        }    }
}

}  // namespace

std::string fleet_svg(const Fleet& fleet) {
    // At least one row is kept, so an empty fleet still has room for its "no host with figures"
    // line.
    const std::size_t rows = std::max<std::size_t>(fleet.groups.size(), 1);
    const double height = kSvgHeader + kGroupHeight * static_cast<double>(rows);
    std::string svg = svg_start(kSvgWidth, height, "Korvanex fleet: each group's hosts, GB/s (10^9 bytes/s)");
    svg_text(svg, {20, 26, "Korvanex fleet, " + counts_line(fleet), Anchor::Start, 16, nullptr, true});
    // Written as raw SVG so the verdict words can take the same colours verdict_colour gives the
    // dots.
    svg +=
        "<text x=\"20\" y=\"46\">GB/s (10^9 bytes/s). Green: the group's median and band. Ringed: outside the "
        "band. Colour: ok, <tspan fill=\"#d62728\">slow</tspan>, <tspan fill=\"#ff7f0e\">unlike</tspan>, <tspan fill=\"#9467bd\">mismatch</tspan>, "
        "<tspan fill=\"#7f7f7f\">failed</tspan>.</text>\n";
    if (fleet.groups.empty()) svg_text(svg, {20, kSvgHeader + 20, "no host with figures"});
    for (std::size_t g = 0; g < fleet.groups.size(); ++g) {
        const FleetGroup& group = fleet.groups[g];
        // Each group takes a fixed 260 px band, and its strips start kStripTop below its title.
        const double top = kSvgHeader + kGroupHeight * static_cast<double>(g);
        const std::string title =
            group.id + ": " + std::to_string(group.hosts) + " host" + (group.hosts == 1 ? "" : "s") + ", " +
            group_label(group);
        // The group title is shortened in the middle to fit the canvas width minus a 20 px margin
        // on each side.
        svg_text(svg, {20, top + 16, fitted(title, kFontSize, true, kSvgWidth - 40), Anchor::Start, kFontSize,
                       nullptr, true});
        std::vector<const FleetHost*> members;
        std::vector<std::string> names;
        // A group's hosts are those whose group index equals this one. Their labels are made
        // distinct within the group only.
        for (const FleetHost& h : fleet.hosts) {
            if (h.group != static_cast<int>(g)) continue;
            members.push_back(&h);
            names.push_back(h.host);
        }
        const std::vector<std::string> labels = distinct_labels(names, kMaxLabelLength);
        // The two throughputs, in GB/s, side by side.
        const std::pair<const Figure&, const char*> strips[] = {{figure_named("single"), "single thread GB/s"},
                                                                 {figure_named("peak"), "all threads (peak) GB/s"}};
        for (std::size_t s = 0; s < 2; ++s) {
            const Figure& figure = strips[s].first;
            std::vector<Dot> dots;
            for (std::size_t m = 0; m < members.size(); ++m) {
                const std::optional<double>& value = members[m]->figures[figure.index];
                // A host without this figure gets no dot. The index m keeps each dot paired with
                // its host's label.
                if (value) dots.push_back({*value, members[m], labels[m]});
            }
            // Each strip's band and median come from the group's summary of that figure.
            draw_strip(svg, kStripLeft[s], top + kStripTop, strips[s].second, group.figures[figure.index],
                       std::move(dots));
        }
    }
    svg += "</svg>\n";
    return svg;
}

}  // namespace korvanex::report
