// The SVG charts: where the comparison's labels go.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "analysis/compare.h"
#include "export/svg.h"
#include "parse/report_parser.h"
#include "sample_reports.h"

namespace korvanex::report {
namespace {

struct Shown {
    std::string text;
    TextBox box;
};

double number_attribute(const std::string& attributes, const std::string& name, double otherwise) {
    std::smatch m;
    const std::regex pattern(" " + name + "=\"([-0-9.]+)\"");
    return std::regex_search(attributes, m, pattern) ? std::stod(m[1]) : otherwise;
}

std::string unescaped(std::string text) {
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, character] : entities) {
        for (std::size_t at = text.find(entity); at != std::string::npos; at = text.find(entity, at + 1)) {
            text.replace(at, std::string(entity).size(), character);
        }
    }
    return text;
}

// Every <text> of a chart with the box text_box gives it, as the layout
// measures it; a text turned by rotate(-90) stands on its end.
std::vector<Shown> text_boxes(const std::string& svg) {
    std::vector<Shown> shown;
    const std::regex element("<text([^>]*)>([^<]*)</text>");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), element); it != std::sregex_iterator(); ++it) {
        const std::string attributes = (*it)[1];
        const std::string text = unescaped((*it)[2]);
        const double size = number_attribute(attributes, "font-size", 12.0);
        const bool bold = attributes.find("font-weight=\"bold\"") != std::string::npos;
        const Anchor anchor = attributes.find("text-anchor=\"middle\"") != std::string::npos ? Anchor::Middle
                              : attributes.find("text-anchor=\"end\"") != std::string::npos  ? Anchor::End
                                                                                             : Anchor::Start;
        std::smatch turn;
        if (std::regex_search(attributes, turn, std::regex("translate\\(([-0-9.]+) ([-0-9.]+)\\) rotate\\(-90\\)"))) {
            const TextBox flat = text_box(0, 0, anchor, size, text, bold);
            const double x = std::stod(turn[1]);
            const double y = std::stod(turn[2]);
            shown.push_back({text, {x + flat.top, y - flat.right, x + flat.bottom, y - flat.left}});
            continue;
        }
        const bool middle = attributes.find("dominant-baseline=\"middle\"") != std::string::npos;
        shown.push_back({text, text_box(number_attribute(attributes, "x", 0), number_attribute(attributes, "y", 0),
                                        anchor, size, text, bold, middle)});
    }
    return shown;
}

bool meet(const TextBox& a, const TextBox& b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

TEST(ComparisonChart, FifteenSourcesLabelsNeverMeet) {
    const Report report = parse_report(testing::kPassReport).report;
    std::vector<ComparedSide> sides;
    const std::vector<std::string> names = {"node-01.txt", "WWWWWWWWWWWWWWWWWWWWWW.json", "saved-runs/",
                                            std::string(12, 'x') + "\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac",
                                            "\u6e2c\u5b9a\u6e2c\u5b9a\u6e2c\u5b9a\u6e2c\u5b9a\u6e2c\u5b9a.txt"};
    for (int i = 0; i < 15; ++i) {
        ComparedSide side;
        side.name = "/results/" + names[static_cast<std::size_t>(i) % names.size()] + std::to_string(i);
        side.report = report;
        side.report.single_gbps = 10.0 + i;
        side.report.peak_gbps = i % 4 == 0 ? std::optional<double>() : std::optional<double>(99.99 + i);
        side.runs = 5;
        side.single_range = FigureRange{9.0 + i, 11.5 + i};
        sides.push_back(side);
    }
    const std::string svg = comparison_svg(sides);
    const std::vector<Shown> shown = text_boxes(svg);
    ASSERT_GT(shown.size(), 15u * 5);
    const double width = number_attribute(svg.substr(svg.find("<svg")), "width", 0);
    const double height = number_attribute(svg.substr(svg.find("<svg")), "height", 0);
    for (std::size_t a = 0; a < shown.size(); ++a) {
        const TextBox& box = shown[a].box;
        EXPECT_TRUE(box.left >= 0 && box.right <= width && box.top >= 0 && box.bottom <= height)
            << "\"" << shown[a].text << "\" leaves the chart";
        for (std::size_t b = a + 1; b < shown.size(); ++b) {
            EXPECT_FALSE(meet(box, shown[b].box)) << "\"" << shown[a].text << "\" meets \"" << shown[b].text << "\"";
        }
    }
    for (const char* part : {">GenuineIntel<", ">256.06 MiB,<", ">5 runs<"}) {
        EXPECT_NE(svg.find(part), std::string::npos) << part << " shown whole on a line of its own";
    }
}

TEST(Comparison, SideOfSeveralRunsAndTheChart) {
    RunSet set;
    for (const double single : {10.0, 12.0, 11.0}) {
        RunRecord run;
        run.parsed = true;
        run.report = parse_report(testing::kPassReport).report;
        run.report.single_gbps = single;
        set.runs.push_back(run);
    }
    set.runs[1].report.outcome = Outcome::Mismatch;
    const ComparedSide side = compared_side("/data/saved/", set);
    EXPECT_EQ(side.runs, 3u);
    EXPECT_DOUBLE_EQ(side.report.single_gbps.value_or(0), 11.0);
    ASSERT_TRUE(side.single_range.has_value());
    EXPECT_DOUBLE_EQ(side.single_range->min, 10.0);
    EXPECT_DOUBLE_EQ(side.single_range->max, 12.0);
    EXPECT_EQ(side.report.outcome, Outcome::Mismatch) << "the worst outcome of the runs shows";

    const std::string long_name = "/results/" + std::string(30, 'a') + "-middle-" + std::string(30, 'z') + ".json";
    struct Case {
        std::string name;
        std::string label;
    };
    const std::vector<Case> labels = {
        {"/data/saved/", "saved"},
        {"host-a.txt", "host-a.txt"},
        {long_name, "aaaaaaaaa\u2026zzz.json"},
    };
    for (const Case& c : labels) EXPECT_EQ(chart_label(c.name), c.label) << c.name;

    RunSet plain;
    plain.runs = {set.runs[0]};
    std::vector<ComparedSide> sides(30, compared_side("plain.txt", plain));
    sides[0] = side;
    sides[1].name = long_name;
    const std::string svg = comparison_svg(sides);
    const std::size_t at = svg.find("width=\"", svg.find("<svg"));
    EXPECT_LE(std::stod(svg.substr(at + 7)), 1400.0) << "many sides wrap within a bounded width";
    for (const std::string& part : {std::string("GB/s (10\u2079 bytes/s)"), std::string("class=\"range\""),
                                     "<title>" + long_name + "</title>", std::string(">256.06 MiB,<"),
                                     std::string(">8 threads,<"), std::string(">3 runs<")}) {
        EXPECT_NE(svg.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(svg.find(long_name + "</text>"), std::string::npos) << "a long name is never shown whole";
}

}  // namespace
}  // namespace korvanex::report
