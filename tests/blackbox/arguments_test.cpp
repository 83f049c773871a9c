#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outcome.h"
#include "report_lines.h"
#include "run_process.h"

namespace korvanex::testing {
namespace {

// Arguments that resemble options or are no text at all: every one of them
// must be ignored without a message.
std::vector<std::string> ignorable_arguments() {
    return {"--help", "-h", "--NORMAL", "--normal=1", "--percent=5", "", std::string(100000, 'x'), "\xff\xfe\x80\xc3"};
}

// The ignorable arguments, then the options that make a small run, then
// 10,000 more arguments: every ignorable kind again, over and over.
std::vector<std::string> surrounded(const std::vector<std::string>& options) {
    std::vector<std::string> args = ignorable_arguments();
    args.insert(args.end(), options.begin(), options.end());
    const std::vector<std::string> filler = {"--help", "-h", "--NORMAL", "--normal=1", "--percent=5", "", "\xff"};
    for (std::size_t i = 0; i < 10000; ++i) args.push_back(filler[i % filler.size()]);
    return args;
}

// Each run must equal the run without the ignored arguments, line for line,
// with nothing on standard error. A beast run shows that none of them turns
// on normal mode; a normal run shows that none of them sizes the buffer.
TEST(Arguments, LookalikesAndOddBytesAreIgnored) {
    struct Case {
        std::vector<std::string> options;
        ReportShape shape;
    };
    const Case cases[] = {
        {{"--size-mb", "1"}, floor_run_shape()},
        {{"--normal"}, normal_run_shape()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.front());
        const ProcessResult run = run_korvanex(surrounded(c.options));
        ASSERT_TRUE(run.started);
        ASSERT_EQ(run.term_signal, 0);
        expect_lines(run.out, expected_report(c.shape));
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.exit_code, completed_status());
    }
}

// Option values at the edges of the conversions. Where the value would make
// the buffer large, an address-space limit makes its reservation fail at once,
// which still shows the policy the value chose.
TEST(Arguments, EdgeValuesChooseTheirPolicy) {
    if (built_with_address_sanitizer()) GTEST_SKIP() << "needs an address-space limit, which AddressSanitizer cannot run under";
    const std::string explicit_64 = lit("explicit 64 MiB (capped at 80% of available)");
    const std::string buffer_64 = lit("64.06 MiB (67174385 bytes), xorshift32");
    struct Case {
        std::vector<std::string> args;
        std::string mode;
        std::string policy;
        std::string buffer;
        std::string checksum;
        bool small;  // the buffer fits under the limit
    };
    const std::string normal_buffer = normal_run_shape().buffer;
    const Case cases[] = {
        // Not a number, infinite, out of range and hexadecimal all count as set.
        {{"--normal", "--percent", "nan"}, "normal", kSharePolicy, kAnyBuffer, kAnyChecksum, false},
        {{"--normal", "--percent", "inf"}, "normal", kSharePolicy, kAnyBuffer, kAnyChecksum, false},
        {{"--normal", "--percent", "1e400"}, "normal", kSharePolicy, kAnyBuffer, kAnyChecksum, false},
        {{"--normal", "--percent", "0x10"}, "normal", kSharePolicy, kAnyBuffer, kAnyChecksum, false},
        // Negative infinity, negative zero, zero and a saturated negative size do not.
        {{"--normal", "--percent", "-inf", "--size-mb", "-2147483649"}, "normal", lit("fixed 37.45 MiB (--normal)"),
         normal_buffer, "1945", true},
        {{"--normal", "--percent", "-0", "--size-mb", "0"}, "normal", lit("fixed 37.45 MiB (--normal)"), normal_buffer,
         "1945", true},
        // Saturated to the largest 32-bit value, which the line shows.
        {{"--size-mb", "2147483648"}, "beast", lit("explicit 2147483647 MiB (capped at 80% of available)"), kAnyBuffer, kAnyChecksum, false},
        // A sign and leading blanks are part of the number; an explicit size
        // wins over any percent.
        {{"--size-mb", "+64"}, "beast", explicit_64, buffer_64, "-5733", true},
        {{"--size-mb", " 64", "--percent", "nan"}, "beast", explicit_64, buffer_64, "-5733", true},
    };
    for (const Case& c : cases) {
        std::string label;
        for (const std::string& a : c.args) label += "[" + a + "] ";
        SCOPED_TRACE(label);
        ProcessOptions options;
        options.argv = {korvanex_path()};
        options.argv.insert(options.argv.end(), c.args.begin(), c.args.end());
        options.address_space_limit = 160 * kMiB;
        const ProcessResult run = run_process(options);
        ReportShape shape = normal_run_shape();
        shape.mode = c.mode;
        shape.priority = c.mode == "beast" ? kAnyPriority : "normal";
        shape.policy = c.policy;
        shape.buffer = c.buffer;
        shape.checksum = c.checksum;
        expect_defined_outcome(run, shape);
        if (c.small) {
            EXPECT_NE(run.exit_code, 3) << "a buffer this small fits under the limit";
        }
    }
}

}  // namespace
}  // namespace korvanex::testing
