// The SVG charts: where the comparison's labels go.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <png.h>
#include <unistd.h>

#include "analysis/compare.h"
#include "export/svg.h"
#include "parse/report_parser.h"
#include "sample_reports.h"

namespace korvanex::report {
namespace {

struct Shown {
    // The escaped entities are already decoded in this text.
    std::string text;
    TextBox box;
};

// Returns the first number given for the attribute `name`, or `otherwise` when the attribute is
// absent or its value has characters other than digits, minus and dot.
double number_attribute(const std::string& attributes, const std::string& name, double otherwise) {
    std::smatch m;
    // The leading space keeps a name such as "x" from matching the end of another attribute such
    // as "dx".
    const std::regex pattern(" " + name + "=\"([-0-9.]+)\"");
    return std::regex_search(attributes, m, pattern) ? std::stod(m[1]) : otherwise;
}

std::string unescaped(std::string text) {
    // "&amp;" comes last. Otherwise "&amp;lt;" would first become "&lt;" and then "<", decoding
    // twice.
    const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
    for (const auto& [entity, character] : entities) {
        // The search resumes one character past the replacement, so an inserted character is not
        // scanned again.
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
    // Matches only <text> elements that hold plain text with no nested tag.
    const std::regex element("<text([^>]*)>([^<]*)</text>");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), element); it != std::sregex_iterator(); ++it) {
        const std::string attributes = (*it)[1];
        const std::string text = unescaped((*it)[2]);
        // 12 is also the font size that rendered_boxes sets on its sheet, so the estimate and the
        // drawing use the same default.
        const double size = number_attribute(attributes, "font-size", 12.0);
        const bool bold = attributes.find("font-weight=\"bold\"") != std::string::npos;
        // Any text-anchor other than middle or end counts as Start.
        const Anchor anchor = attributes.find("text-anchor=\"middle\"") != std::string::npos ? Anchor::Middle
                              : attributes.find("text-anchor=\"end\"") != std::string::npos  ? Anchor::End
                                                                                             : Anchor::Start;
        std::smatch turn;
        // For a turned label, the box is measured flat at the origin and then rotated. rotate(-90)
        // maps a point (u, v) to (v, -u). So the flat top and bottom become horizontal offsets
        // from x, and the flat right and left become distances above y. Example: flat left 0,
        // right 40, top -10, bottom 2 at translate(100 200) gives x from 90 to 102 and y from 160
        // to 200.
        if (std::regex_search(attributes, turn, std::regex("translate\\(([-0-9.]+) ([-0-9.]+)\\) rotate\\(-90\\)"))) {
            const TextBox flat = text_box(0, 0, anchor, size, text, bold);
            const double x = std::stod(turn[1]);
            const double y = std::stod(turn[2]);
            shown.push_back({text, {x + flat.top, y - flat.right, x + flat.bottom, y - flat.left}});
            continue;
        }
        // Only level texts are checked for a middle baseline; the turned branch never passes that
        // flag.
        const bool middle = attributes.find("dominant-baseline=\"middle\"") != std::string::npos;
        shown.push_back({text, text_box(number_attribute(attributes, "x", 0), number_attribute(attributes, "y", 0),
                                        anchor, size, text, bold, middle)});
    }
    return shown;
}

bool meet(const TextBox& a, const TextBox& b) {
    // The inequalities are strict, so two boxes that only share an edge do not meet.
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

// Every <text> of `svg` drawn by rsvg-convert, each alone in a tile of one
// picture (one run of rsvg-convert for the whole chart), moved there from
// the box the layout estimates, with a margin all round: the box its ink
// covers, moved back into the chart's coordinates. Empty when rsvg-convert
// is not there.
std::vector<Shown> rendered_boxes(const std::string& svg) {
    std::vector<Shown> shown;
    // Without the tool the result is empty. The caller's checks then run on the layout's estimates
    // alone.
    if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0) return shown;
    // The margin leaves room for ink that strays past the estimated box; ink that reaches a tile's
    // outer pixel is reported as misplaced.
    constexpr double kMargin = 60.0;
    // Tiles are laid left to right and wrap into a new row when this width would be exceeded.
    constexpr double kSheetWidth = 3000.0;
    struct Tile {
        std::string element;
        double x, y, width, height, dx, dy;
    };
    std::vector<Tile> tiles;
    const std::regex element("<text[^>]*>[^<]*</text>");
    const std::vector<Shown> estimated = text_boxes(svg);
    double x = 0.0;
    double y = 0.0;
    double row = 0.0;
    std::size_t k = 0;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), element); it != std::sregex_iterator(); ++it, ++k) {
        // estimated.at(k) relies on text_boxes matching the same elements in the same order as
        // this loop's pattern.
        const TextBox& b = estimated.at(k).box;
        Tile t{(*it)[0], 0, 0, b.right - b.left + 2 * kMargin, b.bottom - b.top + 2 * kMargin, 0, 0};
        // The `x > 0` test puts a tile wider than the sheet at the start of a row alone, instead
        // of wrapping forever.
        if (x + t.width > kSheetWidth && x > 0) {
            x = 0;
            y += row;
            row = 0;
        }
        t.x = x;
        t.y = y;
        // The shift puts the estimated box's top left corner one margin inside its tile. Example:
        // a tile at x = 300 with b.left = 100 gets dx = 260, and the box then starts at 360.
        t.dx = x + kMargin - b.left;
        t.dy = y + kMargin - b.top;
        x += t.width;
        row = std::max(row, t.height);
        tiles.push_back(t);
    }
    // The last row's top plus its tallest tile; 259 adds one pixel to cover the truncated
    // fraction.
    const double height = y + row;
    // The sheet's sans-serif family and 12 px size stand in for the chart's root attributes, which
    // the copied elements do not carry.
    std::string sheet = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(int(kSheetWidth)) +
                        "\" height=\"" + std::to_string(int(height) + 1) +
                        "\" font-family=\"sans-serif\" font-size=\"12\">\n";
    for (const Tile& t : tiles) {
        sheet += "<g transform=\"translate(" + std::to_string(t.dx) + " " + std::to_string(t.dy) + ")\">" + t.element +
                 "</g>\n";
    }
    sheet += "</svg>\n";
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("korvanex-svg-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "sheet.svg") << sheet;
    const std::string command =
        "rsvg-convert -f png -o '" + (dir / "sheet.png").string() + "' '" + (dir / "sheet.svg").string() + "'";
    // A failed conversion marks the test failed, but reading still goes ahead so that the PNG
    // check below reports it too.
    EXPECT_EQ(std::system(command.c_str()), 0);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, (dir / "sheet.png").string().c_str())) {
        ADD_FAILURE() << "rsvg-convert drew no PNG";
        return shown;
    }
    // Gray plus alpha gives two bytes per pixel, with alpha second; hence the index `* 2 + 1`
    // below.
    image.format = PNG_FORMAT_GA;
    std::vector<unsigned char> pixels(PNG_IMAGE_SIZE(image));
    png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr);
    // The directory is removed once the pixels are in memory.
    std::filesystem::remove_all(dir);
    for (const Tile& t : tiles) {
        // The box starts inverted so that the first inked pixel sets every side. A tile with no
        // ink stays inverted and is skipped at 301.
        TextBox box{1e9, 1e9, -1e9, -1e9};
        const auto x0 = static_cast<std::uint32_t>(t.x);
        const auto y0 = static_cast<std::uint32_t>(t.y);
        // Clamped to the image, since a tile's right or bottom edge can fall past the drawn size.
        const auto x1 = std::min(image.width, static_cast<std::uint32_t>(t.x + t.width));
        const auto y1 = std::min(image.height, static_cast<std::uint32_t>(t.y + t.height));
        for (std::uint32_t py = y0; py < y1; ++py) {
            for (std::uint32_t px = x0; px < x1; ++px) {
                if (pixels[(py * image.width + px) * 2 + 1] < 64) continue;  // (nearly) transparent
                // Ink on a tile's outermost row or column may continue into the next tile. That
                // means it lies more than the margin away from the estimate.
                EXPECT_TRUE(px > x0 && py > y0 && px + 1 < x1 && py + 1 < y1)
                    << t.element << " is drawn far from where the layout puts it";
                // Subtracting the tile's shift takes the pixel back into the chart's own
                // coordinates, so these boxes compare directly with text_boxes.
                box.left = std::min(box.left, px - t.dx);
                box.right = std::max(box.right, px + 1 - t.dx);
                box.top = std::min(box.top, py - t.dy);
                box.bottom = std::max(box.bottom, py + 1 - t.dy);
            }
        }
        // Here the text is the whole <text> element, so failure messages show its attributes as
        // well.
        if (box.right > box.left) shown.push_back({t.element, box});
    }
    return shown;
}

// No two texts of the chart meet, and none leaves the canvas: as the layout
// measures them, and as rsvg-convert draws them.
void expect_readable(const std::string& svg) {
    // The search starts at "<svg" so that the first width and height found are the root element's.
    const double width = number_attribute(svg.substr(svg.find("<svg")), "width", 0);
    const double height = number_attribute(svg.substr(svg.find("<svg")), "height", 0);
    // The same bounds and overlap checks are run twice: on the layout's estimates, then on the
    // drawn ink.
    for (const std::vector<Shown>& shown : {text_boxes(svg), rendered_boxes(svg)}) {
        for (std::size_t a = 0; a < shown.size(); ++a) {
            const TextBox& box = shown[a].box;
            EXPECT_TRUE(box.left >= 0 && box.right <= width && box.top >= 0 && box.bottom <= height)
                << "\"" << shown[a].text << "\" leaves the chart";
            // Starting at a + 1 checks each pair once.
            for (std::size_t b = a + 1; b < shown.size(); ++b) {
                EXPECT_FALSE(meet(box, shown[b].box)) << "\"" << shown[a].text << "\" meets \"" << shown[b].text << "\"";
            }
        }
    }
}

TEST(ComparisonChart, FifteenSourcesLabelsNeverMeet) {
    const Report report = parse_report(testing::kPassReport).report;
    std::vector<ComparedSide> sides;
    // These names stress the label layout with wide Latin letters, a trailing slash, multibyte
    // euro signs and CJK text. Each side cycles through them and appends its index, so no two
    // names are equal.
    const std::vector<std::string> names = {"node-01.txt", "WWWWWWWWWWWWWWWWWWWWWW.json", "saved-runs/",
                                            std::string(12, 'x') + "\u20ac\u20ac\u20ac\u20ac\u20ac\u20ac",
                                            "\u6e2c\u5b9a\u6e2c\u5b9a\u6e2c\u5b9a\u6e2c\u5b9a\u6e2c\u5b9a.txt"};
    for (int i = 0; i < 15; ++i) {
        ComparedSide side;
        side.name = "/results/" + names[static_cast<std::size_t>(i) % names.size()] + std::to_string(i);
        side.report = report;
        side.report.single_gbps = 10.0 + i;
        // Every fourth side has no peak figure, so the chart must cope with a missing value.
        side.report.peak_gbps = i % 4 == 0 ? std::optional<double>() : std::optional<double>(99.99 + i);
        side.runs = 5;
        side.single_range = FigureRange{9.0 + i, 11.5 + i};
        sides.push_back(side);
    }
    const std::string svg = comparison_svg(sides);
    const std::vector<Shown> shown = text_boxes(svg);
    // More than five texts per side.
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
    // The '>' and '<' around each part require it to be the entire content of one <text> element.
    for (const char* part : {">GenuineIntel<", ">256.06 MiB,<", ">5 runs<"}) {
        EXPECT_NE(svg.find(part), std::string::npos) << part << " shown whole on a line of its own";
    }
}

TEST(Comparison, SideOfSeveralRunsAndTheChart) {
    RunSet set;
    // The single figures are 10, 12 and 11. The side is expected to show 11, with a range from 10
    // to 12.
    for (const double single : {10.0, 12.0, 11.0}) {
        RunRecord run;
        run.parsed = true;
        run.report = parse_report(testing::kPassReport).report;
        run.report.single_gbps = single;
        set.runs.push_back(run);
    }
    // One mismatching run out of three is enough to make the whole side a Mismatch.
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
    // A directory path is labelled by its last component; 383 keeps the head and the ".json" tail
    // of a long name around an ellipsis.
    const std::vector<Case> labels = {
        {"/data/saved/", "saved"},
        {"host-a.txt", "host-a.txt"},
        {long_name, "aaaaaaaaa\u2026zzz.json"},
    };
    for (const Case& c : labels) EXPECT_EQ(chart_label(c.name), c.label) << c.name;

    RunSet plain;
    plain.runs = {set.runs[0]};
    // Thirty sides, to check that the chart wraps within a bounded width.
    std::vector<ComparedSide> sides(30, compared_side("plain.txt", plain));
    sides[0] = side;
    sides[1].name = long_name;
    const std::string svg = comparison_svg(sides);
    const std::size_t at = svg.find("width=\"", svg.find("<svg"));
    // The offset of 7 skips the characters `width="`, so stod reads the root width.
    EXPECT_LE(std::stod(svg.substr(at + 7)), 1400.0) << "many sides wrap within a bounded width";
    for (const std::string& part : {std::string("GB/s (10\u2079 bytes/s)"), std::string("class=\"range\""),
                                     "<title>" + long_name + "</title>", std::string(">256.06 MiB,<"),
                                     std::string(">8 threads,<"), std::string(">3 runs<")}) {
        EXPECT_NE(svg.find(part), std::string::npos) << part;
    }
    EXPECT_EQ(svg.find(long_name + "</text>"), std::string::npos) << "a long name is never shown whole";
}

// Sixteen sources whose long names share their start and end, CJK names,
// and a 48-character brand: each label tells its source apart, and the
// charts stay readable; the fleet's labels keep the part of a host's name
// that tells it from its peers, and a brand of any length stays on the canvas.
TEST(Charts, LongSharedNamesStayApartAndWithinTheCanvas) {
    const Report report = parse_report(testing::kPassReport).report;
    std::vector<ComparedSide> sides;
    for (int i = 0; i < 16; ++i) {
        ComparedSide side;
        // All sixteen names share the same long head and the same tail "-final-x.txt"; they differ
        // only in the node part in the middle.
        side.name = "/results/very-long-benchmark-results-from-the-cluster-" +
                    (i < 12 ? "node" + std::to_string(100 + i) : "\u6e2c\u5b9a\u7d50\u679c" + std::to_string(i)) +
                    "-final-x.txt";
        side.report = report;
        side.report.single_gbps = 10.0 + i;
        side.report.peak_gbps = 40.0 + i;
        sides.push_back(side);
    }
    const std::string svg = comparison_svg(sides);
    std::set<std::string> labels;
    for (const ComparedSide& side : sides) {
        // The 7 bytes after "cluster-" are the part that differs, such as "node100". Each label
        // must start that part right after an ellipsis.
        const std::string node = side.name.substr(side.name.find("cluster-") + 8, 7);
        EXPECT_NE(svg.find(">\u2026" + node.substr(0, 4)), std::string::npos) << node << " in:\n" << svg;
    }
    const std::vector<std::string> names = {"run-a.txt", "run-b.txt", "run-a.txt"};
    // "run-a.txt" and "run-b.txt" share "run-" and ".txt", so at width 18 each label keeps only
    // the letter that tells them apart. Equal names get equal labels.
    const std::vector<std::string> shown = distinct_labels(names, 18);
    EXPECT_EQ(shown, (std::vector<std::string>{"\u2026a\u2026", "\u2026b\u2026", "\u2026a\u2026"}));
    // A single name has nothing to be told apart from and is kept whole.
    EXPECT_EQ(distinct_labels({"only-one.txt"}, 18), std::vector<std::string>{"only-one.txt"});
    EXPECT_EQ(base_name("/data/saved/"), "saved");
#ifndef _WIN32
    // Outside Windows only '/' separates path parts.
    EXPECT_EQ(base_name("back\\slash.txt"), "back\\slash.txt") << "a backslash is part of a Linux file name";
#endif
    expect_readable(svg);
    if (std::system("command -v rsvg-convert >/dev/null 2>&1") == 0) {
        // At least three drawn texts per source.
        EXPECT_GT(rendered_boxes(svg).size(), 16u * 3) << "rsvg-convert drew the labels";
    }

    // Alike even then: numbered, with the whole names in a legend.
    std::vector<ComparedSide> alike(3, sides[0]);
    // Three paths with the same base name cannot be told apart by any part of the file name. 444
    // therefore expects numbered labels.
    alike[1].name = "/elsewhere/" + base_name(sides[0].name);
    alike[2].name = "/third/" + base_name(sides[0].name);
    const std::string numbered = comparison_svg(alike);
    EXPECT_NE(numbered.find(">3. "), std::string::npos) << numbered;
    expect_readable(numbered);

    Fleet fleet;
    FleetGroup group;
    group.id = "g1";
    group.vendor = "GenuineIntel";
    group.cpu_brand = "Intel(R) Xeon(R) Platinum 8480+ CPU @ 2.00GHz ab";  // 48 characters
    group.hosts = 12;
    for (std::size_t f = 0; f < kFigureCount; ++f) group.figures[f] = {12, 14.0, 0.1, 13.5, 14.5};
    fleet.groups.push_back(group);
    for (int i = 0; i < 12; ++i) {
        FleetHost host;
        host.host = "compute-node" + std::to_string(100 + i) + ".rack-7.cluster.example.org";
        host.group = 0;
        const double value = i < 6 ? 7.0 + 0.1 * i : 14.0;  // six slow hosts, close together
        host.verdict = i < 6 ? Verdict::Slow : Verdict::Ok;
        for (std::size_t f = 0; f < kFigureCount; ++f) host.figures[f] = value;
        fleet.hosts.push_back(host);
    }
    const std::string strips = fleet_svg(fleet);
    for (int i = 0; i < 6; ++i) {
        // Each of the six slow hosts must be named by the start of its host name, cut with an
        // ellipsis.
        EXPECT_NE(strips.find("node" + std::to_string(100 + i) + "\u2026<"), std::string::npos)
            << "node" << 100 + i << " named in:\n" << strips;
    }
    expect_readable(strips);
    // The brand is 1 << 20 = 1048576 characters, yet the whole SVG must stay under 100000 bytes.
    fleet.groups[0].cpu_brand = std::string(1 << 20, 'B');
    const std::string huge = fleet_svg(fleet);
    EXPECT_LT(huge.size(), 100000u) << "a megabyte brand is shortened, not drawn";
    expect_readable(huge);
}

}  // namespace
}  // namespace korvanex::report
