// The report's expected lines, as patterns: literal text where the report is
// fixed, regular expressions where it carries measured or machine-dependent
// numbers. Shared by the black-box tests.
#pragma once

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "host.h"
#include "run_process.h"

namespace korvanex::testing {

// Number patterns of the report's conversions.
inline const std::string kUnsigned = R"(\d+)";
inline const std::string kFixed1 = R"(\d+\.\d)";
inline const std::string kFixed2 = R"(\d+\.\d\d)";
inline const std::string kFixed3 = R"(\d+\.\d{3})";

// `text` as a pattern that matches exactly itself.
inline std::string lit(const std::string& text) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\-])");
    return std::regex_replace(text, special, R"(\$&)");
}

// What a run is expected to print; every string is a pattern. The defaults
// are those of a run on this machine.
struct ReportShape {
    std::string mode = "normal";
    std::string priority = "normal";
    std::string policy;  // the text after "buffer policy      "
    std::string buffer;  // the text after the buffer line's label
    std::string checksum;
    int threads = own_processor_count();  // the team size of section [3], and the logical lanes
    std::string vendor = R"(\S.{0,11})";
    std::string signature = "family " + kUnsigned + ", model " + kUnsigned + ", stepping " + kUnsigned;
    std::string avx2_silicon = "(yes|no)";
    bool avx2_usable = host_avx2_usable();
    bool stops_after_arena = false;  // the test buffer could not be reserved
    bool stops_after_single_thread = false;  // the all-thread team could not be started
    bool arena_failed = false;
};

inline std::vector<std::string> expected_report(const ReportShape& s) {
    std::vector<std::string> lines = {
        lit("KORVANEX"),
        lit("==============================="),
        "",
        lit("    mode               ") + s.mode,
        lit("    priority           ") + s.priority,
        lit("    memory             ") + kFixed1 + " GiB total, " + kFixed1 + " GiB available",
        lit("    buffer policy      ") + s.policy,
        "",
        lit("[1] PHYSICAL SYSTEM CORE TOPOLOGY (CPUID LANES)"),
        lit("    vendor             ") + s.vendor,
        lit("    signature          ") + s.signature,
        lit("    logical lanes      " + std::to_string(s.threads) + " (OS-reported)"),
        lit("    CPUID max leaf     ") + kUnsigned,
        lit("    cache line         ") + kUnsigned + " bytes",
        lit("    AVX2 silicon       ") + s.avx2_silicon,
        lit("    AVX2 usable        ") + (s.avx2_usable ? "yes" : "no"),
        lit("    AVX-512F           ") + "(yes|no)",
        "",
        lit("[2] MONOTONIC ARENA ALLOCATION SPEED"),
        s.arena_failed ? lit("    0.000 ns/block, 0 blocks, median of 7 runs")
                       : "    " + kFixed3 + lit(" ns/block, 500000 blocks, median of 7 runs"),
        "",
    };
    if (s.stops_after_arena) return lines;

    const std::string t = std::to_string(s.threads);
    const std::vector<std::string> throughput_head = {
        lit("[3] PEAK HARDWARE AVX2 THROUGHPUT"),
        lit("    mode               " + s.mode + ", " + t + (s.threads > 1 ? " threads" : " thread")),
        lit("    buffer             ") + s.buffer,
    };
    lines.insert(lines.end(), throughput_head.begin(), throughput_head.end());
    if (!s.avx2_usable) {
        const std::vector<std::string> rest = {
            lit("    throughput         not measured: AVX2 is not usable here"),
            "",
            lit("[4] ARITHMETIC CHECKSUM INVARIANT VALIDATION"),
            lit("    scalar checksum    ") + s.checksum,
            lit("    AVX2 checksum      not measured: AVX2 is not usable here"),
            lit("    invariant          UNSUPPORTED"),
        };
        lines.insert(lines.end(), rest.begin(), rest.end());
        return lines;
    }
    lines.push_back(lit("    single thread      ") + kFixed2 + lit(" GB/s, median of 5 x 8 passes"));
    if (s.stops_after_single_thread) return lines;
    if (s.threads > 1) {
        lines.push_back(lit("    peak (" + t + " threads)  ") + kFixed2 + lit(" GB/s, median of 5 x 8 passes"));
        lines.push_back(lit("    scaling            ") + kFixed2 + "x over one thread");
    } else {
        lines.push_back(lit("    peak               one logical processor"));
    }
    lines.push_back(lit("    pass wall time     ") + kFixed3 + " ms single, " + kFixed3 + " ms peak");
    lines.push_back("");
    lines.push_back(lit("[4] ARITHMETIC CHECKSUM INVARIANT VALIDATION"));
    lines.push_back(lit("    scalar checksum    ") + s.checksum);
    lines.push_back(lit("    AVX2 single        ") + s.checksum);
    if (s.threads > 1) lines.push_back(lit("    AVX2 peak          ") + s.checksum);
    lines.push_back(lit("    invariant          MATCH"));
    lines.push_back("");
    lines.push_back(lit("RESULT: PASS"));
    return lines;
}

// Checks the output line by line against the patterns; each line must match
// its pattern in full, and the output must end with a newline.
inline void expect_lines(const std::string& output, const std::vector<std::string>& patterns) {
    EXPECT_TRUE(!output.empty() && output.back() == '\n') << "output does not end with a newline";
    const std::vector<std::string> lines = split_lines(output);
    const std::size_t common = lines.size() < patterns.size() ? lines.size() : patterns.size();
    for (std::size_t i = 0; i < common; ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(patterns[i])))
            << "line " << i + 1 << ": \"" << lines[i] << "\"\n  expected pattern: " << patterns[i];
    }
    EXPECT_EQ(lines.size(), patterns.size()) << "whole output:\n" << output;
}

// The priority line's two possible values: the raise may be refused to an
// unprivileged user.
inline const std::string kAnyPriority = R"((high \(process priority class\)|normal))";

// A buffer sized as a share of memory: its length, and so its checksum,
// depend on this machine.
inline const std::string kSharePolicy =
    kFixed2 + lit("% of total RAM -> ") + kFixed1 + lit(" MiB (32 MiB floor, 4096 MiB cap, 40% of available)");
inline const std::string kAnyBuffer = kFixed2 + lit(" MiB (") + kUnsigned + lit(" bytes), xorshift32");
inline const std::string kAnyChecksum = "-?" + kUnsigned;

// The runs most black-box tests are built on, as they print on this machine:
// the two small ones, "--normal" and "--size-mb 1", then the default one.
inline ReportShape normal_run_shape() {
    ReportShape shape;
    shape.mode = "normal";
    shape.priority = "normal";
    shape.policy = lit("fixed 37.45 MiB (--normal)");
    shape.buffer = lit("37.45 MiB (39269171 bytes), xorshift32");
    shape.checksum = "1945";
    return shape;
}

inline ReportShape floor_run_shape() {
    ReportShape shape;
    shape.mode = "beast";
    shape.priority = kAnyPriority;
    shape.policy = lit("explicit 1 MiB (capped at 80% of available)");
    shape.buffer = lit("32.00 MiB (33554432 bytes), xorshift32");
    shape.checksum = "2076";
    return shape;
}

// A run with no option: beast mode, the buffer a share of memory.
inline ReportShape default_run_shape() {
    ReportShape shape;
    shape.mode = "beast";
    shape.priority = kAnyPriority;
    shape.policy = kSharePolicy;
    shape.buffer = kAnyBuffer;
    shape.checksum = kAnyChecksum;
    return shape;
}

// The emulator warns on standard error about model features it cannot
// emulate; everything else there is the program's.
inline std::string without_emulator_warnings(const std::string& err) {
    std::string kept;
    for (const std::string& line : split_lines(err)) {
        if (line.rfind(std::string(kEmulator) + ": warning:", 0) != 0) kept += line + "\n";
    }
    return kept;
}

}  // namespace korvanex::testing
