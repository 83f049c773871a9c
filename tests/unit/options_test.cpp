/*
 * Tests command-line parsing, mode names and the title block. parse_options is fed argv-style
 * arrays with a program name in front. A table of cases fixes how flags, values, repeats, missing
 * values and numeric text map to mode, percent and size_mb, and every case expects high_priority
 * to stay false. print_title_block's output is captured and compared exactly for each mode and
 * priority combination.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "app/options.h"
#include "app/title.h"
#include "captured_file.h"

namespace korvanex {
namespace {

// Takes the vector by value so the program name can be prepended without touching the case's list;
// argc counts that name.
RunOptions parse(std::vector<const char*> args) {
    args.insert(args.begin(), "korvanex");
    return parse_options(static_cast<int>(args.size()), args.data());
}

// Checks the built-in defaults: beast mode, percent and size_mb 0 (not given) and no high
// priority.
TEST(ParseOptions, NoArgumentsGiveBeastDefaults) {
    const char* argv[] = {"korvanex"};
    const RunOptions options = parse_options(1, argv);
    EXPECT_EQ(options.mode, RunMode::Beast);
    EXPECT_EQ(options.percent, 0.0);
    EXPECT_EQ(options.size_mb, 0);
    EXPECT_FALSE(options.high_priority);
}

// Expected values for the inf, -inf, 1e400 and nan rows.
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Describes one parse case; the percent field uses NaN to mark an expected NaN, since NaN never
// compares equal.
struct ParseCase {
    const char* name;
    std::vector<const char*> args;
    RunMode mode;
    double percent;  // NaN: expect NaN
    std::int32_t size_mb;
};

// Gives gtest the row's name for failure output.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseOptionsCases : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseOptionsCases, GiveExpectedOptions) {
    const ParseCase& c = GetParam();
    const RunOptions options = parse(c.args);
    EXPECT_EQ(options.mode, c.mode);
    // NaN is checked with isnan because EXPECT_EQ fails on NaN == NaN.
    if (std::isnan(c.percent)) {
        EXPECT_TRUE(std::isnan(options.percent)) << options.percent;
    } else {
        EXPECT_EQ(options.percent, c.percent);
    }
    EXPECT_EQ(options.size_mb, c.size_mb);
    // No argument in any row sets high_priority.
    EXPECT_FALSE(options.high_priority);
}

// Matching is exact and case-sensitive, so "--normal=1", "--NORMAL", "--percent=5", "-h" and
// "--help" are skipped. --size-mb uses base-10 strtol: "0x10" stops after "0", and values past 32
// bits saturate to INT32_MAX or INT32_MIN. --percent uses strtod, so "5%" reads as 5, "2,5" as 2
// and "0x10" as 16, and "-0" compares equal to 0.0.
const ParseCase kParseCases[] = {
    // Mode.
    {"NormalAlone", {"--normal"}, RunMode::Normal, 0.0, 0},
    {"NormalTwice", {"--normal", "--normal"}, RunMode::Normal, 0.0, 0},
    {"NormalAfterOtherOptions", {"--size-mb", "64", "--percent", "5", "--normal"}, RunMode::Normal, 5.0, 64},
    {"LookalikesIgnored", {"--normal=1", "--NORMAL", "--percent=5", "-h", "--help", "--size-mb=9", "normal"},
     RunMode::Beast, 0.0, 0},
    {"EmptyArgumentIgnored", {"", "--normal"}, RunMode::Normal, 0.0, 0},
    // The value is always the next argument, even an option's name.
    {"PercentSwallowsNormal", {"--percent", "--normal"}, RunMode::Beast, 0.0, 0},
    {"SizeSwallowsPercent", {"--size-mb", "--percent", "5"}, RunMode::Beast, 0.0, 0},
    // An option without its value has no effect; earlier options stand.
    {"PercentLast", {"--size-mb", "64", "--percent"}, RunMode::Beast, 0.0, 64},
    {"SizeLast", {"--normal", "--percent", "7", "--size-mb"}, RunMode::Normal, 7.0, 0},
    // A later occurrence overwrites an earlier one.
    {"SizeOverwritten", {"--size-mb", "64", "--size-mb", "128"}, RunMode::Beast, 0.0, 128},
    {"PercentOverwritten", {"--percent", "5", "--percent", "2.5"}, RunMode::Beast, 2.5, 0},
    // --size-mb: strtol in base 10, saturated to 32 bits.
    {"SizeTrailingJunk", {"--size-mb", "64abc"}, RunMode::Beast, 0.0, 64},
    {"SizeNoDigits", {"--size-mb", "abc"}, RunMode::Beast, 0.0, 0},
    {"SizeNegative", {"--size-mb", "-5"}, RunMode::Beast, 0.0, -5},
    {"SizeZero", {"--size-mb", "0"}, RunMode::Beast, 0.0, 0},
    {"SizePlusSign", {"--size-mb", "+64"}, RunMode::Beast, 0.0, 64},
    {"SizeLeadingSpace", {"--size-mb", " 64"}, RunMode::Beast, 0.0, 64},
    {"SizeNotHex", {"--size-mb", "0x10"}, RunMode::Beast, 0.0, 0},
    {"SizeInt32Max", {"--size-mb", "2147483647"}, RunMode::Beast, 0.0, INT32_MAX},
    {"SizeJustAboveInt32", {"--size-mb", "2147483648"}, RunMode::Beast, 0.0, INT32_MAX},
    {"SizeFarAboveInt32", {"--size-mb", "99999999999"}, RunMode::Beast, 0.0, INT32_MAX},
    {"SizeBeyondLong", {"--size-mb", "99999999999999999999999"}, RunMode::Beast, 0.0, INT32_MAX},
    {"SizeInt32Min", {"--size-mb", "-2147483648"}, RunMode::Beast, 0.0, INT32_MIN},
    {"SizeJustBelowInt32", {"--size-mb", "-2147483649"}, RunMode::Beast, 0.0, INT32_MIN},
    // --percent: strtod.
    {"PercentPlain", {"--percent", "5"}, RunMode::Beast, 5.0, 0},
    {"PercentTrailingSign", {"--percent", "5%"}, RunMode::Beast, 5.0, 0},
    {"PercentFraction", {"--percent", " 0.001"}, RunMode::Beast, 0.001, 0},
    {"PercentNoNumber", {"--percent", "abc"}, RunMode::Beast, 0.0, 0},
    {"PercentCommaIsNotDecimalPoint", {"--percent", "2,5"}, RunMode::Beast, 2.0, 0},
    {"PercentNan", {"--percent", "nan"}, RunMode::Beast, kNaN, 0},
    {"PercentInf", {"--percent", "inf"}, RunMode::Beast, kInf, 0},
    {"PercentMinusInf", {"--percent", "-inf"}, RunMode::Beast, -kInf, 0},
    {"PercentOverflow", {"--percent", "1e400"}, RunMode::Beast, kInf, 0},
    {"PercentMinusZero", {"--percent", "-0"}, RunMode::Beast, 0.0, 0},
    {"PercentHex", {"--percent", "0x10"}, RunMode::Beast, 16.0, 0},
};

// Test names come from the name field, so each must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Table, ParseOptionsCases, ::testing::ValuesIn(kParseCases),
                         [](const ::testing::TestParamInfo<ParseCase>& test) { return std::string(test.param.name); });

// mode_name yields the lowercase word the title block prints after "mode".
TEST(ModeName, NamesBothModes) {
    EXPECT_STREQ(mode_name(RunMode::Beast), "beast");
    EXPECT_STREQ(mode_name(RunMode::Normal), "normal");
}

// Holds one title case: the mode, the priority flag and the exact expected text.
struct TitleCase {
    const char* name;
    RunMode mode;
    bool high_priority;
    const char* text;
};

void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.name; }

class TitleBlock : public ::testing::TestWithParam<TitleCase> {};

TEST_P(TitleBlock, PrintsExactText) {
    const TitleCase& c = GetParam();
    // Other fields keep RunOptions' defaults; mode and high_priority are the fields these rows
    // vary.
    RunOptions options;
    options.mode = c.mode;
    options.high_priority = c.high_priority;
    unit::CapturedFile out;
    ASSERT_TRUE(out.ok());
    print_title_block(out.get(), options);
    EXPECT_EQ(out.text(), c.text);
}

// The priority line follows high_priority: beast mode without it prints "normal", as the
// BeastRefused row shows, and only the high case names the process priority class.
const TitleCase kTitleCases[] = {
    {"BeastHigh", RunMode::Beast, true,
     "KORVANEX\n"
     "===============================\n\n"
     "    mode               beast\n"
     "    priority           high (process priority class)\n"},
    {"BeastRefused", RunMode::Beast, false,
     "KORVANEX\n"
     "===============================\n\n"
     "    mode               beast\n"
     "    priority           normal\n"},
    {"Normal", RunMode::Normal, false,
     "KORVANEX\n"
     "===============================\n\n"
     "    mode               normal\n"
     "    priority           normal\n"},
};

// Test names come from the name field, so each must be unique and a valid identifier.
INSTANTIATE_TEST_SUITE_P(Table, TitleBlock, ::testing::ValuesIn(kTitleCases),
                         [](const ::testing::TestParamInfo<TitleCase>& test) { return std::string(test.param.name); });

}  // namespace
}  // namespace korvanex
