// The terminal tables: columns as wide as their text looks on the screen,
// and one long name that cannot widen a table past its cell.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "analysis/compare.h"
#include "analysis/fleet.h"
#include "export/terminal.h"
#include "export/text.h"
#include "model/text.h"

namespace korvanex::report {
namespace {

// What a printer wrote, line by line.
template <typename Print>
std::vector<std::string> printed_lines(Print print) {
    // The printer writes into a temporary file, which is then rewound and read back one byte at a
    // time.
    std::FILE* out = std::tmpfile();
    print(out);
    std::rewind(out);
    std::vector<std::string> lines;
    std::string line;
    // A line is kept only once its '\n' is read, so text after the last newline is not returned.
    for (int c; (c = std::fgetc(out)) != EOF;) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    std::fclose(out);
    return lines;
}

// The screen column at which `word` starts in `line`.
std::size_t column_of(const std::string& line, const std::string& word) {
    const std::size_t at = line.find(word);
    // The column is the screen width of everything before `word`, not its byte offset, so wide
    // characters count as two. npos when `word` is absent.
    return at == std::string::npos ? std::string::npos : screen_width(line.substr(0, at));
}

TEST(TerminalTables, CompareColumnsLineUpOnTheScreenWithWideCharacters) {
    std::vector<ComparedSide> sides(3);
    sides[0].name = "東京-ノード.txt";  // 11 characters, 20 columns
    sides[1].name = "plain-host.txt";
    sides[2].name = "third.txt";
    for (ComparedSide& side : sides) side.report.threads = 8;
    sides[1].report.threads = 16;
    sides[2].report.threads = 32;
    // The heads line comes first; the threads row is found by its label.
    const std::vector<std::string> lines = printed_lines([&](std::FILE* out) { print_comparison(out, sides); });
    ASSERT_GE(lines.size(), 3u);
    const std::string& heads = lines[0];
    std::string threads;
    for (const std::string& line : lines) {
        // `rfind(…, 0) == 0` tests that the line starts with "threads". If several lines do, the
        // last one is kept.
        if (line.rfind("threads", 0) == 0) threads = line;
    }
    ASSERT_FALSE(threads.empty());
    // Each value must start at the same screen column as its column head, even though the first
    // head has 11 characters taking 20 columns.
    EXPECT_EQ(column_of(heads, "plain-host.txt"), column_of(threads, "16")) << heads << "\n" << threads;
    EXPECT_EQ(column_of(heads, "third.txt"), column_of(threads, "32")) << heads << "\n" << threads;
}

TEST(TerminalTables, OneLongNameIsShortenedToItsCellAndKeepsItsEnds) {
    // The name is 8 + 1048576 + 7 bytes long.
    const std::string huge = "compute-" + std::string(1 << 20, 'x') + "-node17";
    Fleet fleet;
    fleet.hosts.resize(3);
    fleet.hosts[0].host = huge;
    fleet.hosts[1].host = "node2";
    fleet.hosts[2].host = "節點-" + std::string(200, 'y') + "-3";
    const std::vector<std::string> lines = printed_lines([&](std::FILE* out) { print_fleet(out, fleet); });
    ASSERT_GE(lines.size(), 4u);
    // The header and all three host rows must stay under 250 screen columns.
    for (std::size_t i = 0; i < 4; ++i) EXPECT_LT(screen_width(lines[i]), 250u) << i;
    EXPECT_EQ(lines[1].rfind("compute-", 0), 0u);
    // The shortened name keeps both its head and its tail.
    EXPECT_NE(lines[1].find("-node17"), std::string::npos) << "the end that tells hosts apart stays";
    // Whatever the width of each host name, the text after it starts in the same column on every
    // row.
    EXPECT_EQ(column_of(lines[1], "ok"), column_of(lines[2], "ok"));
    EXPECT_EQ(column_of(lines[2], "ok"), column_of(lines[3], "ok"));

    std::vector<ComparedSide> sides(2);
    sides[0].name = huge;
    sides[1].name = "b.txt";
    const std::vector<std::string> compared = printed_lines([&](std::FILE* out) { print_comparison(out, sides); });
    // This limit is in bytes, and it holds even when the first side's name is a megabyte long.
    for (const std::string& line : compared) EXPECT_LT(line.size(), 400u);
}

TEST(TerminalTables, ScreenWidthAndShorteningByColumns) {
    struct Case {
        std::string text;
        std::size_t columns;
    };
    const std::vector<Case> cases = {
        {"", 0},          {"host", 4},       {"Jörg", 4},           {"Jo\u0308rg", 4},  // a combining mark
        {"張偉", 4},      {"ｈｏｓｔ", 8},   {"한국", 4},           {"\U0001F600", 2},
        {"a\u200Bb", 2},  {"\u2026", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(screen_width(c.text), c.columns) << c.text;

    const std::string wide = "東京大阪名古屋札幌福岡";  // 11 characters, 22 columns
    // A text that fits the width exactly comes back unchanged.
    EXPECT_EQ(shortened_to_width(wide, 22), wide);
    // For every width from 0 to 23, the result must fit and must remain valid UTF-8. That means no
    // wide character is cut in the middle of its bytes.
    for (std::size_t width = 0; width <= 23; ++width) {
        const std::string cut = shortened_to_width(wide, width);
        EXPECT_LE(screen_width(cut), width) << width;
        EXPECT_EQ(valid_utf8(cut), cut);
    }
    // At width 9 the ellipsis takes one column and leaves 8, which is four two-column characters:
    // two from the head and two from the tail.
    EXPECT_EQ(shortened_to_width(wide, 9), "東京\u2026福岡") << "head and tail around the ellipsis";
    // 張偉 takes 4 columns, so two spaces pad it to 6.
    EXPECT_EQ(padded("張偉", 6), "張偉  ");
}

}  // namespace
}  // namespace korvanex::report
