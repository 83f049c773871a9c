/*
 * Checks the parser of korvanex's text report and the JSON and CSV made from what it parses.
 * parse_report reads line by line, from the banner through sections [1] to [4] and the result. A
 * text that stops early parses as an incomplete report whose missing figures are null. A line of
 * the wrong form, a number outside its range or a value that disagrees with another line is
 * refused, with the line number and what was expected. to_json lists every figure under fixed keys
 * in a fixed order, to_csv makes those keys its header, and describe turns an error into one
 * message.
 */
#include "model/report.h"
#include "model/format.h"
#include "model/version.h"
#include "parse/report_parser.h"
#include "parse/record_reader.h"
#include "export/json.h"
#include "export/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sample_reports.h"

namespace korvanex::report {
namespace {

using testing::first_lines;
using testing::fixed_length_report;
using testing::kFixedLengthChecksum;
using testing::kPassReport;
using testing::mismatch_report;
using testing::with_crlf;

// Replaces only the first occurrence of from. A sample that no longer holds it records a failure
// naming the text looked for.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
}

// Parses the text, records a failure with the error's line if it is refused, and converts the
// report to JSON with "x" as its source.
nlohmann::ordered_json parsed_json(const std::string& text) {
    const ParseResult r = parse_report(text);
    EXPECT_TRUE(r.ok) << "line " << r.error.line << ": " << r.error.expected;
    return to_json("x", r.report);
}

TEST(ParseReport, EveryFigureOfAPassingReport) {
    const nlohmann::ordered_json j = parsed_json(kPassReport);
    // Under the share policy no size was requested, so policy_requested_mb is null. All three
    // checksums are -1889.
    const nlohmann::ordered_json expected = {
        {"source", "x"},           {"version", companion_version()}, {"mode", "beast"}, {"priority_high", true},
        {"memory_total_gib", 15.6}, {"memory_available_gib", 11.2}, {"buffer_policy", "share"},
        {"policy_requested_mb", nullptr}, {"policy_share_percent", 1.6}, {"policy_buffer_mib", 256.1},
        {"vendor", "GenuineIntel"}, {"family", 6},             {"model", 158},
        {"stepping", 10},          {"logical_lanes", 8},       {"cpuid_max_leaf", 22},
        {"cache_line_bytes", 64},  {"avx2_silicon", true},     {"avx2_usable", true},
        {"avx512f", false},        {"arena_ns_per_block", 0.412}, {"arena_blocks", 500000},
        {"threads", 8},            {"buffer_bytes", 268500977}, {"single_gbps", 14.02},
        {"peak_gbps", 41.37},      {"scaling", 2.95},          {"single_pass_ms", 19.151},
        {"peak_pass_ms", 6.49},    {"scalar_checksum", -1889}, {"single_checksum", -1889},
        {"peak_checksum", -1889},  {"invariant", "MATCH"},     {"outcome", "pass"},
    };
    EXPECT_EQ(j, expected);
    EXPECT_EQ(j.dump(), expected.dump()) << "keys out of the documented order";
}

// Which figures each form of report has, and its outcome.
TEST(ParseReport, OutcomesAndTheFiguresEachLacks) {
    // Turns the sample into a one-thread run. The peak and scaling lines give way to "one logical
    // processor", the peak pass time becomes the single-thread 19.151 ms, the AVX2 peak checksum
    // line goes, and the lanes drop to 1. Every replaced text must be present.
    const std::string one_processor = replaced(
        replaced(replaced(replaced(replaced(kPassReport, "beast, 8 threads", "beast, 1 thread"),
                                   "    peak (8 threads)  41.37 GB/s, median of 5 x 8 passes\n"
                                   "    scaling            2.95x over one thread\n",
                                   "    peak               one logical processor\n"),
                          "6.490 ms peak", "19.151 ms peak"),
                 "    AVX2 peak          -1889\n", ""),
        "logical lanes      8", "logical lanes      1");
    // Keeps the first 24 lines, which end inside section [3], with AVX2 marked not usable. It then
    // finishes the report in its unsupported form: no throughput figure, no AVX2 checksum, the
    // invariant UNSUPPORTED and no result line.
    const std::string unsupported =
        replaced(first_lines(kPassReport, 24), "AVX2 usable        yes", "AVX2 usable        no") +
        "    throughput         not measured: AVX2 is not usable here\n\n"
        "[4] ARITHMETIC CHECKSUM INVARIANT VALIDATION\n"
        "    scalar checksum    -1889\n"
        "    AVX2 checksum      not measured: AVX2 is not usable here\n"
        "    invariant          UNSUPPORTED\n";
    struct Case {
        const char* name;
        std::string text;
        const char* outcome;
        std::vector<const char*> null_keys;
        std::vector<const char*> present_keys;
    };
    // The line counts choose where the text stops: 8 lines end after the header, 21 after section
    // [2] and 24 inside section [3]. In each case the figures past the end are null and those
    // before it are kept.
    const std::vector<Case> cases = {
        {"one processor", one_processor, "pass", {"peak_gbps", "scaling", "peak_checksum"},
         {"single_gbps", "peak_pass_ms", "single_checksum"}},
        {"unsupported", unsupported, "unsupported",
         {"single_gbps", "peak_gbps", "scaling", "single_pass_ms", "peak_pass_ms", "single_checksum", "peak_checksum"},
         {"buffer_bytes", "scalar_checksum", "invariant"}},
        {"mismatch", mismatch_report(), "mismatch", {}, {"peak_checksum", "invariant"}},
        // A failed reservation: standard output ends after section [2].
        {"after section 2", first_lines(kPassReport, 21), "incomplete",
         {"threads", "buffer_bytes", "single_gbps", "scalar_checksum", "invariant"}, {"arena_ns_per_block"}},
        // Threads could not be started: it ends inside section [3].
        {"inside section 3", first_lines(kPassReport, 24), "incomplete", {"single_gbps", "scalar_checksum"},
         {"threads", "buffer_bytes"}},
        {"after the header", first_lines(kPassReport, 8), "incomplete", {"vendor", "arena_ns_per_block"},
         {"mode", "memory_total_gib"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const nlohmann::ordered_json j = parsed_json(c.text);
        EXPECT_EQ(j["outcome"], c.outcome);
        for (const char* key : c.null_keys) EXPECT_TRUE(j[key].is_null()) << key;
        for (const char* key : c.present_keys) EXPECT_FALSE(j[key].is_null()) << key;
        // The same text with CR LF line ends must give identical JSON.
        EXPECT_EQ(parsed_json(with_crlf(c.text)), j) << "CR LF line ends parse differently";
    }
}

TEST(ParseReport, PolicyLines) {
    // Under the fixed policy the policy line gives no share of RAM, so that figure is null.
    const nlohmann::ordered_json fixed = parsed_json(fixed_length_report(kFixedLengthChecksum));
    EXPECT_EQ(fixed["buffer_policy"], "fixed");
    EXPECT_TRUE(fixed["policy_share_percent"].is_null());
    // 2147483647, the largest 32-bit int, is still a valid requested size. An explicit size has no
    // computed MiB figure, so policy_buffer_mib is null.
    const nlohmann::ordered_json explicit_size = parsed_json(replaced(
        kPassReport,
        "1.60% of total RAM -> 256.1 MiB (32 MiB floor, 4096 MiB cap, 40% of available)",
        "explicit 2147483647 MiB (capped at 80% of available)"));
    EXPECT_EQ(explicit_size["buffer_policy"], "explicit");
    EXPECT_EQ(explicit_size["policy_requested_mb"], 2147483647);
    EXPECT_TRUE(explicit_size["policy_buffer_mib"].is_null());
}

TEST(ParseReport, MalformedTextNamesTheLineAndWhatWasExpected) {
    std::string binary = "\x7f" "ELF\x02\x01\x01";
    binary += std::string(3, '\0') + "\n\xff\xfe";
    const std::string label = "    scalar checksum    ";
    struct Case {
        const char* name;
        std::string text;
        std::size_t line;
        std::string expected;  // a part of the error's text
    };
    const std::vector<Case> cases = {
        {"empty", "", 1, "\"KORVANEX\", found the end of the text"},
        {"binary", binary, 1, "\"KORVANEX\""},
        {"cut mid-line", kPassReport.substr(0, kPassReport.find(label) + 8), 31, "ends with a line feed"},
        {"changed label", replaced(kPassReport, label, "    scalar chksum      "), 31,
         "\"    scalar checksum    <integer>\", found \"    scalar chksum      -1889\""},
        {"not a number", replaced(kPassReport, "14.02 GB/s", "14.O2 GB/s"), 25, "<0.00> GB/s"},
        {"too few decimals", replaced(kPassReport, "0.412 ns", "0.41 ns"), 20, "<0.000> ns/block"},
        {"leading zero", replaced(kPassReport, "family 6,", "family 06,"), 11, "family <n>, model <n>"},
        {"number too large", replaced(kPassReport, "family 6,", "family 4294967296,"), 11, "within the range"},
        {"not finite", replaced(kPassReport, "14.02 GB/s", std::string(400, '9') + ".00 GB/s"), 25,
         "within the range"},
        // Figures past the bounds no machine reaches, which the gate could
        // not judge without overflowing.
        {"GB/s beyond 100 TB/s", replaced(kPassReport, "14.02 GB/s", "999999999999999999999.99 GB/s"), 25,
         "a figure from 0 to 100000 GB/s on this line"},
        {"GB/s just beyond", replaced(kPassReport, "14.02 GB/s", "100000.01 GB/s"), 25, "from 0 to 100000 GB/s"},
        {"arena beyond 10 s a block", replaced(kPassReport, "0.412 ns", "10000000000.001 ns"), 20,
         "a figure from 0 to 10000000000 ns/block"},
        {"unknown choice", replaced(kPassReport, "AVX2 usable        yes", "AVX2 usable        maybe"), 16,
         "\"    AVX2 usable        yes\" or \"    AVX2 usable        no\""},
        {"header cut short", first_lines(kPassReport, 6), 7, "buffer policy"},
        {"other mode in section 3", replaced(kPassReport, "beast, 8 threads", "normal, 8 threads"), 23,
         "beast, 1 thread"},
        {"one thread with the plural", replaced(kPassReport, "beast, 8 threads", "beast, 1 threads"), 23,
         "within the range"},
        {"thread count of the peak line", replaced(kPassReport, "peak (8 threads)", "peak (4 threads)"), 26,
         "peak (8 threads)"},
        {"unsupported form with AVX2 usable",
         replaced(kPassReport, "    single thread      14.02 GB/s, median of 5 x 8 passes",
                  "    throughput         not measured: AVX2 is not usable here"),
         25, "single thread"},
        {"match without its result", first_lines(kPassReport, 34), 35, "\"\", found the end of the text"},
        {"text after the report", kPassReport + "\n", 37, "the end of the report"},
        {"standard error mixed in", replaced(kPassReport, "[2] MONOTONIC", "arena reservation failed\n[2] MONOTONIC"),
         19, "[2] MONOTONIC ARENA ALLOCATION SPEED"},
        {"lone carriage return", replaced(kPassReport, "[1] PHYSICAL", "\r[1] PHYSICAL"), 9, "[1] PHYSICAL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParseResult r = parse_report(c.text);
        // ASSERT_FALSE returns from the whole test on an accepted text, so the error fields of a
        // successful parse are never read.
        ASSERT_FALSE(r.ok);
        EXPECT_EQ(r.error.line, c.line) << r.error.expected;
        EXPECT_NE(r.error.expected.find(c.expected), std::string::npos) << r.error.expected;
    }
}

// Lines of the right form whose values no korvanex prints: the report is
// refused at the line that disagrees, so that no output can take its verdict
// word against its own numbers.
TEST(ParseReport, RefusesWhatNoKorvanexPrints) {
    const std::string share = "1.60% of total RAM -> 256.1 MiB (32 MiB floor, 4096 MiB cap, 40% of available)";
    const std::string explicit_line = "explicit 64 MiB (capped at 80% of available)";
    struct Case {
        const char* name;
        std::string text;
        std::size_t line;
        std::string why;  // a part of the error's text
    };
    // 16777216 bytes are 16 MiB, below the 33554432-byte floor of 32 MiB, and 4294967297 is one
    // byte above the 4096 MiB cap. A fixed 37.45 MiB is 37.45 x 1048576 = 39269171.2, so 39269171
    // bytes, which disagrees with the sample's 268500977.
    const std::vector<Case> cases = {
        {"MATCH with an AVX2 checksum that differs",
         replaced(kPassReport, "    AVX2 peak          -1889", "    AVX2 peak          -1888"), 34,
         "MATCH where AVX2 peak -1888 differs from the scalar checksum -1889"},
        {"MISMATCH with equal checksums", replaced(kPassReport, "MATCH\n\nRESULT: PASS\n", "MISMATCH\n"), 34,
         "MISMATCH where every checksum is -1889"},
        {"explicit size of 0", replaced(kPassReport, share, "explicit 0 MiB (capped at 80% of available)"), 7,
         "an explicit size of 0 MiB or below"},
        {"explicit size below 0", replaced(kPassReport, share, "explicit -64 MiB (capped at 80% of available)"), 7,
         "an explicit size of 0 MiB or below"},
        {"-0", replaced(kPassReport, "    scalar checksum    -1889", "    scalar checksum    -0"), 31, "-0 is not"},
        {"buffer below the floor",
         replaced(replaced(kPassReport, share, explicit_line), "256.06 MiB (268500977 bytes)", "16.00 MiB (16777216 bytes)"),
         24, "a buffer of 16777216 bytes, outside the 32 MiB floor"},
        {"buffer above the cap",
         replaced(replaced(kPassReport, share, explicit_line), "256.06 MiB (268500977 bytes)",
                  "4096.00 MiB (4294967297 bytes)"),
         24, "outside the 32 MiB floor (33554432 bytes) and the 4096 MiB cap (4294967296 bytes)"},
        {"MiB and bytes", replaced(kPassReport, "256.06 MiB", "256.07 MiB"), 24,
         "256.07 MiB, but 268500977 bytes are 256.06 MiB"},
        {"share line and bytes", replaced(kPassReport, "-> 256.1 MiB", "-> 300.0 MiB"), 24,
         "the buffer policy line (line 7) gives 300.0 MiB"},
        {"fixed policy and bytes", replaced(kPassReport, share, "fixed 37.45 MiB (--normal)"), 24,
         "the fixed policy's buffer is 39269171 bytes"},
        {"AVX2 usable without the silicon", replaced(kPassReport, "AVX2 silicon       yes", "AVX2 silicon       no"),
         16, "AVX2 usable on a processor without AVX2 silicon"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParseResult r = parse_report(c.text);
        ASSERT_FALSE(r.ok);
        const std::string text = describe(r.error);
        EXPECT_EQ(r.error.line, c.line) << text;
        EXPECT_NE(text.find(c.why), std::string::npos) << text;
        // rfind with position 0 is a starts-with test: the message must open with the line number
        // and the quoted line.
        EXPECT_EQ(text.rfind("line " + std::to_string(c.line) + ": \"    ", 0), 0U) << "names the line: " << text;
    }
    // Their valid neighbours parse.
    EXPECT_TRUE(parse_report(replaced(kPassReport, share, explicit_line)).ok);
    // An explicit size is not tied to the buffer bytes, which stay 256.06 MiB here, so even 1 MiB
    // parses; only 0 and below are refused.
    EXPECT_TRUE(parse_report(replaced(kPassReport, share, "explicit 1 MiB (capped at 80% of available)")).ok);
    EXPECT_TRUE(parse_report(fixed_length_report(0)).ok) << "a checksum off the known answer is no parse error";
}

TEST(ParseReport, FiguresAtTheirBoundsAreAccepted) {
    // Both bounds are inclusive: exactly 100000.00 GB/s and 10000000000.000 ns a block are
    // accepted and read back as those values.
    const ParseResult r =
        parse_report(replaced(replaced(kPassReport, "14.02 GB/s", "100000.00 GB/s"), "0.412 ns", "10000000000.000 ns"));
    ASSERT_TRUE(r.ok) << r.error.expected;
    EXPECT_EQ(r.report.single_gbps, 100000.0);
    EXPECT_EQ(r.report.arena_ns_per_block, 1e10);
}

// Windows PowerShell 5.1's `>` writes UTF-16LE with a byte order mark;
// other editors add a UTF-8 one.
TEST(ParseReport, ByteOrderMarksAndUtf16) {
    const std::string crlf = with_crlf(kPassReport);
    std::string utf16 = "\xFF\xFE";
    // Puts a zero byte after each byte of the CR LF text, after the two-byte mark, which is the
    // little-endian two-byte form of single-byte characters.
    for (const char c : crlf) utf16 += std::string{c, '\0'};
    const nlohmann::ordered_json plain = parsed_json(kPassReport);
    for (const std::string& text : {"\xEF\xBB\xBF" + kPassReport, utf16}) {
        EXPECT_EQ(parsed_json(text), plain);
    }
    // Dropping the last byte leaves an odd byte count, which cannot be whole two-byte units.
    const ParseResult odd = parse_report(utf16.substr(0, utf16.size() - 1));
    EXPECT_FALSE(odd.ok) << "a cut UTF-16 text is not a report";
}

TEST(ParseReport, ErrorMessageFormat) {
    // The third field, empty here, adds nothing to the message.
    EXPECT_EQ(describe(ParseError{7, "\"x\"", ""}), "line 7: expected \"x\"");
}

TEST(ReportCsv, HeaderIsTheJsonKeysAndNullIsEmpty) {
    ParseResult r = parse_report(first_lines(kPassReport, 21));
    ASSERT_TRUE(r.ok);
    // A vendor with a comma and quotes, and a source with a comma, must each be wrapped in quotes,
    // with inner quotes doubled.
    r.report.vendor = "Odd, \"Inc\"";
    const nlohmann::ordered_json j = to_json("my,file.txt", r.report);
    const std::string csv = to_csv({j, j});
    const std::string header = csv.substr(0, csv.find('\n'));
    std::string keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys += (keys.empty() ? "" : ",") + it.key();
    EXPECT_EQ(header, keys);
    // The row runs from just after the header's line feed up to the next line feed.
    const std::string row = csv.substr(header.size() + 1, csv.find('\n', header.size() + 1) - header.size() - 1);
    // policy_requested_mb is null, so an empty field sits between share and 1.6.
    EXPECT_EQ(row.rfind("\"my,file.txt\"," + std::string(companion_version()) +
                            ",beast,true,15.6,11.2,share,,1.6,256.1,\"Odd, \"\"Inc\"\"\",6,",
                        0),
              0u)
        << row;
    // In a report cut after section [2], the eleven fields from threads to invariant are null, so
    // twelve commas lead up to the outcome.
    EXPECT_NE(row.find(",,,,,,,,,,,,incomplete"), std::string::npos) << row;
    // Header, line feed, then two identical rows each ending in a line feed: nothing else is
    // written.
    EXPECT_EQ(csv.size(), header.size() + 2 * (row.size() + 1) + 1);
}

// A spreadsheet ends a record at a bare carriage return too: such a field is
// quoted like one with a line feed.
TEST(ReportCsv, LineBreaksOfEveryKindAreQuoted) {
    const std::vector<nlohmann::ordered_json> rows = {{{"a", "cr\rhere"}, {"b", "lf\nhere"}, {"c", "plain"}}};
    // With an explicit column list the columns come out in that order. Fields holding a bare CR or
    // an LF are quoted, and plain text is not.
    EXPECT_EQ(to_csv({"a", "b", "c"}, rows), "a,b,c\n\"cr\rhere\",\"lf\nhere\",plain\n");
}

}  // namespace
}  // namespace korvanex::report
